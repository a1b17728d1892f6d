#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ui/View.h"

namespace host::ui {
class LongPressGestureRecognizer;
}

namespace host::web {

// Error domains and the codes the system compares against.
inline constexpr const char* URL_ERROR_DOMAIN = "NSURLErrorDomain";
inline constexpr const char* WEB_KIT_ERROR_DOMAIN = "WebKitErrorDomain";
inline constexpr int32_t URL_ERROR_CANCELLED = -999;
// The page interrupted its own load (a navigation replaced it).
inline constexpr int32_t WEB_KIT_ERROR_FRAME_LOAD_INTERRUPTED = 102;

// A failed load: domain, code and the text an alert shows. A value.
struct WebError {
    std::string domain;
    int32_t code = 0;
    std::string localizedDescription;

    // -999 of the URL domain, "cancelled".
    static WebError cancelled();
    friend bool operator==(const WebError&, const WebError&) = default;
};

// Why a navigation happens, as the platform numbers it.
enum class NavigationType : int32_t {
    LINK_CLICKED = 0,
    FORM_SUBMITTED = 1,
    BACK_FORWARD = 2,
    RELOAD = 3,
    FORM_RESUBMITTED = 4,
    OTHER = 5,
};

// A frame of the page: the main frame or a sub-frame (an IFRAME), with the origin of its document
// ("scheme://host[:port]", "file://" for a file, "null" for a document without one).
struct FrameInfo {
    bool isMainFrame = true;
    std::string origin;
    friend bool operator==(const FrameInfo&, const FrameInfo&) = default;
};

// What the delegate is asked about: the URL text, the frame it would load in, and the frame whose
// page started it (none when the app's code started it: a load, reload, back or forward).
struct WebRequest {
    std::string url;
    bool targetsMainFrame = true;
    std::optional<FrameInfo> sourceFrame;
};

// The origin of `url` as FrameInfo names it: lower-case scheme and host with the port when one is
// written; "file://" for file URLs; "null" for anything without a host (about:blank, data:, text
// that is no URL).
std::string originOfUrl(const std::string& url);

class WebView;

// Hears of a web view's navigations and loads. Main thread; the web view holds the delegate (and
// itself) while it calls, so a call may drop either.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // True lets the navigation happen.
    virtual bool shouldStartLoad(WebView& webView, const WebRequest& request, NavigationType type) {
        (void)webView;
        (void)request;
        (void)type;
        return true;
    }
    virtual void didStartLoad(WebView& webView) { (void)webView; }
    virtual void didFinishLoad(WebView& webView) { (void)webView; }
    virtual void didFailLoad(WebView& webView, const WebError& error) {
        (void)webView;
        (void)error;
    }
};

// What a scripted URL does when loaded (see WebView::scriptPageForTesting).
struct PageScript {
    // Uptime between the load's start and its finish or failure.
    int64_t latencyMillis = 0;
    // The load fails with this error instead of finishing.
    std::optional<WebError> failure = {};
    // The load stays pending until a test finishes or fails it.
    bool held = false;
    // "document.title" of the page once loaded.
    std::optional<std::string> title = {};
};

// The inner scroll view of a web view: it only stores what the code sets. Main thread only.
class WebScrollView : public host::ui::View {
public:
    std::string className() const override { return "WebScrollView"; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }

private:
    bool m_scrollEnabled = true;
    bool m_bounces = true;
};

// Data the page turns into links, as the platform's bits.
enum DataDetectorTypes : uint32_t {
    DATA_DETECTOR_NONE = 0,
    DATA_DETECTOR_PHONE_NUMBER = 1 << 0,
    DATA_DETECTOR_LINK = 1 << 1,
};

// A web view that never fetches a page and never runs script: nothing a page holds can act. It
// records what the code asks (loads, scripts), asks its delegate about every navigation, and plays
// the load events in the platform's order:
//   - a load is put to the delegate (type OTHER) inside the call; refused, nothing more happens;
//   - allowed, a pending load is failed with -999 first, then the new load starts on the next turn
//     and finishes (or fails, as scripted for its URL) after the scripted latency, 0 by default;
//   - `stopLoading` fails a pending load with -999.
// Delegate calls arrive on later turns of the main run loop, never inside the call that caused
// them (except the policy question). Tests play the page's part through the ForTesting calls.
// Main thread only.
class WebView : public host::ui::View {
public:
    WebView();
    explicit WebView(const host::ui::Rect& frame);
    ~WebView() override;

    std::string className() const override { return "WebView"; }
    // The title of the page shown, else its URL.
    std::string dumpText() const override;

    // Not owned.
    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<WebViewDelegate> delegate() const { return m_delegate.lock(); }

    // Loading.
    void loadRequest(const std::string& url);
    // `baseUrl` none: the page has no base ("about:blank").
    void loadHTMLString(const std::string& html, const std::optional<std::string>& baseUrl);
    // Loads the page shown (or the one loading) again, asking with RELOAD.
    void reload();
    void stopLoading();
    bool canGoBack() const;
    bool canGoForward() const;
    void goBack();
    void goForward();
    bool isLoading() const { return m_pending.has_value(); }
    // The URL of the load under way, else of the page shown; none before the first load.
    std::optional<std::string> currentUrl() const;
    // The main frame with the origin of the page shown (or loading when none is shown yet).
    FrameInfo mainFrame() const;

    // Scripts: logged in order; the answer scripted for the exact text, else the built-ins
    // ("navigator.userAgent": host/device's web-view agent; "document.title": the page's scripted
    // title, else the <title> of its HTML), else empty.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    // The same; `completion` (may be null) gets the answer on the next turn.
    void evaluateJavaScript(const std::string& script,
                            std::function<void(const std::string& result, const std::optional<WebError>& error)> completion);

    // Properties, stored for the code that sets them.
    bool scalesPageToFit() const { return m_scalesPageToFit; }
    void setScalesPageToFit(bool scales) { m_scalesPageToFit = scales; }
    uint32_t dataDetectorTypes() const { return m_dataDetectorTypes; }
    void setDataDetectorTypes(uint32_t types) { m_dataDetectorTypes = types; }
    bool allowsInlineMediaPlayback() const { return m_allowsInlineMediaPlayback; }
    void setAllowsInlineMediaPlayback(bool allows) { m_allowsInlineMediaPlayback = allows; }
    bool mediaPlaybackRequiresUserAction() const { return m_mediaPlaybackRequiresUserAction; }
    void setMediaPlaybackRequiresUserAction(bool required) { m_mediaPlaybackRequiresUserAction = required; }
    // Fills the web view; carries the page's long-press recogniser.
    const std::shared_ptr<WebScrollView>& scrollView() const { return m_scrollView; }

    // White (nothing when not opaque), then the title or URL.
    void drawRect(host::ui::Canvas& canvas, const host::ui::Rect& rect) override;

    // ---- Test controls -------------------------------------------------------------------------

    // One load as begun: a URL, or HTML with its base.
    struct LoadRecord {
        std::optional<std::string> url;  // none for HTML
        std::optional<std::string> html;
        std::optional<std::string> baseUrl;
        NavigationType type = NavigationType::OTHER;
        friend bool operator==(const LoadRecord&, const LoadRecord&) = default;
    };
    // The loads the policy let through, oldest first.
    const std::vector<LoadRecord>& loadsForTesting() const { return m_loads; }
    // Every script evaluated, in order.
    const std::vector<std::string>& scriptsForTesting() const { return m_scripts; }

    // The page's own navigation of `url`: the delegate is asked with `type`; an allowed navigation
    // of the main frame becomes a load, one of a sub-frame never replaces the page. Returns the
    // delegate's answer.
    bool simulateNavigationForTesting(const std::string& url, NavigationType type, bool targetsMainFrame,
                                      const FrameInfo& sourceFrame);
    // Ends the pending load now (its start first, when it has not been reported yet). False when
    // no load is pending.
    bool finishLoadForTesting();
    bool failLoadForTesting(const WebError& error);

    // Process-wide scripts, kept until resetForTesting: what loading `url` does, and the answer to
    // a script text.
    static void scriptPageForTesting(const std::string& url, PageScript script);
    static void scriptAnswerForTesting(const std::string& script, std::string answer);
    static void resetForTesting();
    // The web views alive now, oldest first (for tests of code that makes its own).
    static std::vector<std::shared_ptr<WebView>> liveViewsForTesting();

private:
    struct Document {
        std::optional<std::string> url;  // none for HTML without a base
        std::optional<std::string> html;
        std::optional<std::string> baseUrl;
    };
    struct Load {
        uint64_t id = 0;
        Document document;
        NavigationType type = NavigationType::OTHER;
        std::optional<size_t> historyIndex; // a back or forward load goes to this entry
        bool reload = false;
        bool started = false;
    };

    void setUp();
    // Asks the delegate; true when allowed.
    bool ask(const WebRequest& request, NavigationType type);
    void begin(Load load);
    void start(uint64_t id);
    void complete(uint64_t id, const std::optional<WebError>& failure);
    void cancelPending();
    void goTo(size_t index);
    std::string titleOf(const Document& document) const;
    static std::string documentUrl(const Document& document);
    template <typename Call>
    void tellDelegate(Call call);

    std::weak_ptr<WebViewDelegate> m_delegate;
    std::shared_ptr<WebScrollView> m_scrollView;
    std::shared_ptr<host::ui::LongPressGestureRecognizer> m_longPress;
    bool m_scalesPageToFit = false;
    uint32_t m_dataDetectorTypes = DATA_DETECTOR_PHONE_NUMBER;
    bool m_allowsInlineMediaPlayback = false;
    bool m_mediaPlaybackRequiresUserAction = true;

    std::optional<Load> m_pending;
    std::optional<Document> m_shown;
    std::vector<Document> m_history;
    size_t m_historyIndex = 0; // the entry shown; meaningful when m_history is not empty
    uint64_t m_nextLoadId = 1;
    std::vector<LoadRecord> m_loads;
    std::vector<std::string> m_scripts;
};

} // namespace host::web
