#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "AdsWebViewProvider.h"
#include "VTRVideoPlayerControllerDelegate.h"
#include "host/base/RunLoop.h"
#include "host/ui/Control.h"
#include "host/ui/GestureRecognizer.h"
#include "host/ui/ViewController.h"
#include "host/web/WebView.h"

namespace kcs::ads {

class VTRVideoPlayerController;

// What the ad web screen reports. Main thread; the screen holds itself and the delegate while it
// calls, so a call may drop either.
class VTRWebViewControllerDelegate {
public:
    virtual ~VTRWebViewControllerDelegate() = default;
    virtual void onWebViewHidden() = 0;
    virtual void onWebViewExpanded() = 0;
    virtual void onWebViewCollapsed() = 0;
    virtual void onWebViewLinkClicked(const std::string& url) = 0;
    virtual void onKavelTrackEvent(const std::string& type, const std::string& eventId) = 0;
    virtual void onVideoEnded(const std::string& videoId, float percentCompleted) = 0;
    virtual void onVideoStarted() = 0;
    virtual void onWebViewPageLoaded(bool ok) = 0;
};

// The screen that shows an ad's web page, full screen (presented over the topmost controller) or
// inline (over the root controller's view, once a frame is set). It decides what the page may
// do: a user's link tap leaves as a link report and the page stays; bridge commands ("js-call:")
// are obeyed only from the main frame of the page this screen let in. Scripts it runs are fixed
// text. Timers and animations hold it weakly. Main thread only.
class VTRWebViewController : public host::ui::ViewController,
                             public host::web::WebViewDelegate,
                             public host::ui::GestureRecognizerDelegate {
public:
    // Rich-media standards.
    static constexpr int RMS_PLAIN = 0;
    static constexpr int RMS_KAVEL = 1;
    static constexpr int RMS_MRAID = 2;
    // Inline animations.
    static constexpr int ANIMATION_SLIDE = 0;
    static constexpr int ANIMATION_FADE = 1;
    static constexpr int ANIMATION_FADE_IN = 2;
    static constexpr int ANIMATION_NONE = 3;
    static constexpr double SLIDE_SECONDS = 0.7;
    static constexpr double FADE_SECONDS = 0.3;
    static constexpr double CLOSE_BUTTON_FADE_SECONDS = 0.1;
    // Close-button position bits.
    static constexpr int GRAVITY_TOP = 1;
    static constexpr int GRAVITY_BOTTOM = 2;
    static constexpr int GRAVITY_RIGHT = 4;
    static constexpr int GRAVITY_LEFT = 8;
    static constexpr int GRAVITY_CENTER_HORIZONTAL = 16;
    static constexpr int GRAVITY_CENTER_VERTICAL = 32;
    // A web view failure the screen reports when it refuses to load a URL itself.
    static constexpr int32_t URL_ERROR_UNSUPPORTED_URL = -1002;

    // MRAID states; their names go to the page.
    static constexpr int MRAID_LOADING = 0;
    static constexpr int MRAID_DEFAULT = 1;
    static constexpr int MRAID_EXPANDED = 2;
    static constexpr int MRAID_RESIZED = 3;
    static constexpr int MRAID_HIDDEN = 4;
    // mraid.open() is obeyed only this soon after a tap ended on the page.
    static constexpr int64_t MRAID_OPEN_TAP_WINDOW_MILLIS = 2000;

    // The MRAID host's part of the screen's state.
    struct Mraid {
        int state = MRAID_LOADING;
        int closeGravity = GRAVITY_TOP | GRAVITY_RIGHT;
        // The frame of the default state, saved when the ad leaves it.
        host::ui::Rect frame;
        // The page draws its own close control: the button stays but shows no image.
        bool customClose = false;
        // This screen shows the page of an expansion with a URL.
        bool secondPart = false;
        // In the first part: the second part, while it is open.
        std::shared_ptr<VTRWebViewController> secondPartController;
        // In the second part: the first part, which may be gone.
        std::weak_ptr<VTRWebViewController> firstPart;
        // Uptime of the last tap that ended on the page; none before one.
        std::optional<int64_t> lastTapMillis;
    };

    using Delegate = VTRWebViewControllerDelegate;

    // `isNewsFeed` picks the newer web view family when the system has it (9.0 or later).
    static std::shared_ptr<VTRWebViewController> initWithDelegate(std::weak_ptr<Delegate> delegate, bool isNewsFeed);
    // An end card: full screen, classic web view, never animates its dismissal.
    static std::shared_ptr<VTRWebViewController> initEndCardWithDelegate(std::weak_ptr<Delegate> delegate);
    ~VTRWebViewController() override;

    void setDelegate(std::weak_ptr<Delegate> delegate) { m_delegate = std::move(delegate); }

    // Pixels; switches to inline mode.
    void setX(float x, float y, float w, float h);
    void setScale(float scale);
    void setUIProperties(const std::string& json);
    void setRichMediaStandard(const std::string& standard);
    void setScrollable(bool scrollable);

    // Loads an http or https URL; anything else fails on the next turn without loading.
    void load(const std::string& url);
    void loadHTML(const std::string& html, const std::optional<std::string>& baseURL);
    void reload();
    void executeJavaScript(const std::string& script, bool async);
    void injectBindings();

    // Puts the page up over `parent` (present() picks it). A presentation that cannot start (no
    // parent, or one that does not take it) shows nothing and reports the page hidden on the next
    // turn of the main queue, so whoever waits on it hears it end.
    void present();
    void present(const std::shared_ptr<host::ui::ViewController>& parent, std::function<void()> completion);
    void dismissAnimated(bool animated);
    // The view is loaded and in a window.
    bool visible() const;

    void showCloseButtonAnimated(bool animated);
    void onCloseClicked();
    void onCloseButtonTimeout(host::base::Timer& timer);
    void onHideTimeout(host::base::Timer& timer);
    void handleTap();
    void layoutCloseButton();
    void doLayout();
    static void disableWebViewLongPressGestures(const host::ui::View& view);

    // The navigation policy; true lets the navigation happen.
    bool decidePolicy(const host::web::WebRequest& request, bool activatedByUser);
    // Whether a bridge command described by `request` comes from the main frame's page.
    bool isFromShownPage(const host::web::WebRequest& request) const;
    void didFinishLoadOrNavigation();
    void didFailLoadOrNavigation(const host::web::WebError& error);

    // View controller.
    std::string className() const override { return "VTRWebViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    bool prefersStatusBarHidden() const override { return true; }
    bool shouldAutorotate() const override;
    uint32_t supportedInterfaceOrientations() const override;

    // Web view delegate.
    bool shouldStartLoad(host::web::WebView& webView, const host::web::WebRequest& request,
                         host::web::NavigationType type) override;
    void didFinishLoad(host::web::WebView& webView) override;
    void didFailLoad(host::web::WebView& webView, const host::web::WebError& error) override;

    // Gesture recogniser delegate: recognises with others, ignores touches on controls.
    bool gestureRecognizerShouldReceiveTouch(host::ui::GestureRecognizer& recognizer, const host::ui::Touch& touch) override;
    bool shouldRecognizeSimultaneouslyWith(host::ui::GestureRecognizer& recognizer,
                                           host::ui::GestureRecognizer& other) override;

    const std::shared_ptr<AdsWebViewProvider>& webView() const { return m_webView; }
    const std::shared_ptr<host::ui::Button>& closeButton() const { return m_closeButton; }
    Mraid& mraid() { return m_mraid; }
    bool isFullScreen() const { return m_fullScreen; }
    bool isLoaded() const { return m_loaded; }
    bool isClosable() const { return m_closable; }
    bool isEndCard() const { return m_isEndCard; }
    int richMediaStandard() const { return m_rms; }
    int animation() const { return m_animation; }
    double closeButtonTimeoutSeconds() const { return m_closeButtonTimeoutSeconds; }
    double hideTimeoutSeconds() const { return m_hideTimeoutSeconds; }
    bool hasHideTimerForTesting() const { return m_hideTimer != nullptr; }
    bool hasCloseButtonTimerForTesting() const { return m_closeButtonTimer != nullptr; }

    // The page's video: plays the percent-decoded http or https "url" full screen, unless a video
    // of the page is playing; "id", "link" and "linkId" (decoded) come back with its reports.
    void mraidHandlePlayVideo(const std::map<std::string, std::string>& args);
    const std::shared_ptr<VTRVideoPlayerController>& videoPlayerForTesting() const { return m_videoPlayer; }

    // The own bridge script, run before every load of a "kavel" page.
    static const std::string& bridgeScript();

    // MRAID host. Commands come from the page through the navigation policy; the rest is what
    // the screen tells the page.
    using Args = std::map<std::string, std::string>;
    void mraidProcessCommand(const std::string& command);
    void mraidHandleClose();
    void mraidHandleExpand(const Args& args);
    void mraidHandleResize(const Args& args);
    void mraidHandleOpen(const Args& args);
    void mraidHandleCustomClose(const Args& args);
    // Makes this screen the second part of `first`'s expansion, showing `url`.
    void mraidLoadSecondPart(const std::string& url, const std::shared_ptr<VTRWebViewController>& first,
                             bool customClose);
    // The second part has closed.
    void mraidSecondPartClosed();
    void mraidFireChangeEvent(const std::string& json);
    void mraidFireStateChange(int state);
    void mraidFirePositionChange();
    void mraidSetReadyState();
    void fireViewableChange(bool viewable);
    // Width and height of the main screen in whole points, the larger side first.
    static std::pair<int, int> mainScreenSize();
    // The MRAID script, run before every load of an "mraid" page.
    static const std::string& mraidScript();

    VTRWebViewController() = default;

private:
    std::shared_ptr<VTRWebViewController> self();
    void setUp(std::weak_ptr<Delegate> delegate, bool isNewsFeed);
    void fireVisibilityChange(bool visible);
    // Calls `call` with the delegate, holding this screen and the delegate meanwhile.
    void tellDelegate(const std::function<void(Delegate&)>& call);
    void reportFailedPresentation();
    void failLater(const host::web::WebError& error);
    // Closes an expansion: the second part goes, or the first part collapses in place.
    void mraidCollapse();
    void mraidWatchTaps();

    std::weak_ptr<Delegate> m_delegate;
    std::shared_ptr<AdsWebViewProvider> m_webView;
    std::shared_ptr<host::ui::Button> m_closeButton;
    bool m_loaded = false;
    bool m_fullScreen = true;
    bool m_visibilityChangeExpected = false;
    bool m_dismissWhenVisible = false;
    bool m_isEndCard = false;
    bool m_closable = true;
    double m_closeButtonTimeoutSeconds = 0;
    std::shared_ptr<host::base::Timer> m_closeButtonTimer;
    double m_hideTimeoutSeconds = 0;
    std::shared_ptr<host::base::Timer> m_hideTimer;
    std::shared_ptr<host::ui::TapGestureRecognizer> m_tapRecognizer;
    // Notes the page's taps, so that mraid.open() follows only a user's tap.
    std::shared_ptr<host::ui::TapGestureRecognizer> m_mraidTapRecognizer;
    int m_rms = RMS_PLAIN;
    int m_animation = ANIMATION_SLIDE;
    Mraid m_mraid;
    // Counts loads, so a refused load's failure is dropped once another load began.
    uint64_t m_loadGeneration = 0;
    // The page's video and what its reports carry.
    class PageVideo;
    void dropVideoPlayer();
    std::unique_ptr<PageVideo> m_videoDelegate;
    std::shared_ptr<VTRVideoPlayerController> m_videoPlayer;
    bool m_pageVideoPlaying = false;
    std::string m_kavelVideoId;
    std::string m_kavelVideoLink;
    std::string m_kavelVideoLinkId;
};

} // namespace kcs::ads
