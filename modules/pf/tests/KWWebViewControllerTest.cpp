/*
 * Tests drive a KWWebViewController over a simulated web view in a UI test environment. Each test
 * builds the controller with a 300 by 200 frame at (10, 20), adds its view to a container and
 * registers a RecordingListener. The tests then load pages, simulate navigations from chosen
 * frames and origins, and advance the main run loop so loads and animations can finish. Results
 * are read from what the web view records (evaluated scripts, loads, alpha, frames), from the
 * listener's lines and from the URLs the application was asked to open. Bridge calls arrive as
 * navigations to js-call: and wv-call: URLs, and every one of them is refused as a navigation.
 */
#include "host/KWWebViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WebViewScripts.h"
#include "host/base/Bundle.h"
#include "host/ui/Application.h"
#include "testsupport/UiEnvironment.h"

namespace pf {
namespace {

using host::web::FrameInfo;
using host::web::NavigationType;
using host::web::WebError;

// Writes every listener call as one line; answers link taps with `linkAnswer`.
class RecordingListener : public WebViewListener {
public:
    RecordingListener() : WebViewListener(reinterpret_cast<WebView*>(this)) {}
    void onPageLoadEnded(bool success, const std::string& title, WebView* webView) override {
        // The controller must hand back the same pointer the listener was constructed with; each
        // callback asserts this.
        EXPECT_EQ(webView, getWebView());
        // A failed load has no title, so it reads as: ended false ''.
        lines.push_back(std::string("ended ") + (success ? "true" : "false") + " '" + title + "'");
    }
    int onLinkTapped(const std::string& url, WebView* webView) override {
        EXPECT_EQ(webView, getWebView());
        lines.push_back("link " + url);
        // The returned int decides what happens to the tap. Tests set it per case to a LINK_*
        // constant or to an unlisted value such as 7.
        return linkAnswer;
    }
    void onMessageFromPage(const std::string& message, WebView* webView) override {
        EXPECT_EQ(webView, getWebView());
        lines.push_back("message " + message);
    }

    // Defaults to loading, so tests that don't care about taps see ordinary navigation.
    int linkAnswer = LINK_LOAD;
    std::vector<std::string> lines;
};

// The first script evaluated after each finished load. callNativeFunction sends a message by
// adding and removing an iframe whose src is js-call: plus the message, which produces the
// navigation the controller intercepts.
const char* const NATIVE_FUNCTION_GOLDEN =
    "function callNativeFunction(message) { var iframe = document.createElement('IFRAME'); "
    "iframe.setAttribute('src', 'js-call:' + message); document.documentElement.appendChild(iframe); "
    "iframe.parentNode.removeChild(iframe); iframe = null; }";
// The second script evaluated after each load: the wv-call: counterpart, plus guards that create
// Kavel, Kavel.Platform and Kavel.Platform.WebView only where undefined, then version 1 and show
// and hide.
const char* const WEB_VIEW_FUNCTION_AND_NAMESPACE_GOLDEN =
    "function callWebViewFunction(functionName) { var iframe = document.createElement('IFRAME'); "
    "iframe.setAttribute('src', 'wv-call:' + functionName); document.documentElement.appendChild(iframe); "
    "iframe.parentNode.removeChild(iframe); iframe = null; }\n"
    "if (typeof(Kavel) == 'undefined') { Kavel = {}; };\n"
    "if (typeof(Kavel.Platform) == 'undefined') { Kavel.Platform = {}; };\n"
    "if (typeof(Kavel.Platform.WebView) == 'undefined') { Kavel.Platform.WebView = {}; };\n"
    "Kavel.Platform.WebView.version = 1;\n"
    "Kavel.Platform.WebView.show = function() { callWebViewFunction('Kavel.Platform.WebView.show');};\n"
    "Kavel.Platform.WebView.hide = function() { callWebViewFunction('Kavel.Platform.WebView.hide');};\n";
// Queued when the page hides the view. Through setTimeout 0 the page's onVisibilityChanged, if it
// is a function, gets false on the page's next turn rather than during the bridge call.
const char* const HIDDEN_GOLDEN =
    "function webViewAsyncExecute() {if (typeof Kavel.Platform.WebView.onVisibilityChanged === 'function') "
    "{Kavel.Platform.WebView.onVisibilityChanged(false);}}; setTimeout(webViewAsyncExecute, 0);";
// The same wrapper as HIDDEN_GOLDEN, passing true; it is queued after show.
const char* const SHOWN_GOLDEN =
    "function webViewAsyncExecute() {if (typeof Kavel.Platform.WebView.onVisibilityChanged === 'function') "
    "{Kavel.Platform.WebView.onVisibilityChanged(true);}}; setTimeout(webViewAsyncExecute, 0);";

constexpr const char* PAGE = "https://pages.example/game/index.html";
// Scheme and host of PAGE with no port. A bridge sender must match it exactly, so the :8443
// variant below is refused.
constexpr const char* PAGE_ORIGIN = "https://pages.example";

class KWWebViewControllerTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        // The bundle holds a nested page, a top-level page, a file with no extension and a file
        // whose bytes are not UTF-8, one for each local-load case.
        bundle.write("pages/help/index.html", "<html><title>Help</title></html>");
        bundle.write("index.html", "<html><title>Top</title></html>");
        bundle.write("readme", "<p>read me</p>");
        bundle.write("latin1.html", "caf\xE9");
        env.useMainBundle(bundle.path());
        // The observer is set before any load, so the first page end is already recorded.
        controller->setWebViewObserver(&listener);
        // The web view sits among the container's subviews, so show can move it in front of
        // siblings.
        container->addSubview(controller->view());
    }
    void TearDown() override { controller.reset(); }

    host::web::WebView& webView() { return *controller->webView(); }
    // Advances the main run loop; the default of 10 ms is enough for the scripted loads here to
    // finish.
    void run(int64_t millis = 10) { loop.runFor(millis); }
    // Loads PAGE and lets it finish; forgets what that recorded.
    void loadPage() {
        controller->loadUrl(PAGE);
        run();
        listener.lines.clear();
    }
    // Returns the scripts evaluated after the first `count`. `count` must not exceed the current
    // size. Taking the size just before show leaves exactly SHOWN_GOLDEN.
    std::vector<std::string> scriptsSince(size_t count) {
        const auto& all = webView().scriptsForTesting();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(count), all.end());
    }

    // The clock starts at 0 and moves only as the loop runs, so animation progress at 250 ms or
    // 500 ms is deterministic.
    host::base::ManualClock& clock = env.manualClock(0);
    host::base::MainRunLoop& loop = host::base::MainRunLoop::shared();
    host::ui::Application& app = host::ui::Application::sharedApplication();
    testsupport::TempDir bundle;
    RecordingListener listener;
    std::shared_ptr<host::ui::View> container = std::make_shared<host::ui::View>(host::ui::Rect(0, 0, 400, 600));
    std::shared_ptr<KWWebViewController> controller =
        KWWebViewController::initWithFrame(host::ui::Rect(10, 20, 300, 200), false);
};

// A new view stays invisible (alpha 0) until the page asks to be shown. Only the transparent
// option makes it non-opaque with a fully clear background.
TEST_F(KWWebViewControllerTest, TheViewStartsInvisibleAndTheTransparentOptionClearsItsBackground) {
    EXPECT_EQ(webView().frame(), host::ui::Rect(10, 20, 300, 200));
    EXPECT_EQ(webView().alpha(), 0);
    EXPECT_TRUE(webView().isOpaque());
    EXPECT_EQ(webView().delegate().get(), controller.get());

    auto transparent = KWWebViewController::initWithFrame(host::ui::Rect(0, 0, 50, 50), true);
    ASSERT_TRUE(transparent->view());
    EXPECT_EQ(transparent->webView()->alpha(), 0);
    EXPECT_FALSE(transparent->webView()->isOpaque());
    EXPECT_EQ(transparent->webView()->backgroundColor(), (host::ui::Color{0, 0, 0, 0}));
}

// Each finished load evaluates the two bridge scripts and then document.title, whose answer
// becomes the reported title.
TEST_F(KWWebViewControllerTest, EveryFinishedLoadInjectsTheBridgeThenReportsTheTitle) {
    host::web::WebView::scriptPageForTesting(PAGE, {.title = "Game"});
    controller->loadUrl(PAGE);
    run();
    EXPECT_EQ(webView().scriptsForTesting(),
              (std::vector<std::string>{NATIVE_FUNCTION_GOLDEN, WEB_VIEW_FUNCTION_AND_NAMESPACE_GOLDEN,
                                        "document.title"}));
    EXPECT_EQ(listener.lines, std::vector<std::string>{"ended true 'Game'"});

    // The reload ends a new page, so the three scripts run again and the total goes from 3 to 6.
    controller->reload();
    run();
    EXPECT_EQ(webView().scriptsForTesting().size(), 6u); // injected again into the new page
    EXPECT_EQ(listener.lines.back(), "ended true 'Game'");
}

TEST_F(KWWebViewControllerTest, TheNamespaceScriptDefinesOnlyWhatIsMissing) {
    // With an empty second argument only the guard line and the version line appear. The Kavel
    // golden also carries show and hide.
    EXPECT_EQ(webview_scripts::namespaceScript("App", {}, 2.5),
              "if (typeof(App) == 'undefined') { App = {}; };\nApp.version = 2.5;\n");
}

TEST_F(KWWebViewControllerTest, LocalPagesComeFromTheBundleOnly) {
    struct Case {
        const char* path;
        std::optional<std::string> file; // the bundle file loaded, none for no load
    };
    const Case cases[] = {
        {"pages/help/index.html", "pages/help/index.html"},
        {"index.html", "index.html"},       // no slash: the bundle's top
        {"readme", "readme"},               // no dot: no type
        {"pages/help/missing.html", std::nullopt},
        {"../index.html", std::nullopt},    // climbs out of the bundle
        {"/etc/passwd", std::nullopt},      // absolute
        {"latin1.html", std::nullopt},      // not UTF-8
    };
    controller->loadLocalUrl("pages/help/index.html");
    run();
    EXPECT_EQ(listener.lines, std::vector<std::string>{"ended true 'Help'"});
    EXPECT_EQ(webView().mainFrame().origin, "file://");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // loadLocalUrl records its load synchronously, so the loop needs no run() between cases.
        const size_t before = webView().loadsForTesting().size();
        controller->loadLocalUrl(c.path);
        const auto& loads = webView().loadsForTesting();
        if (!c.file) {
            EXPECT_EQ(loads.size(), before);
            continue;
        }
        ASSERT_EQ(loads.size(), before + 1);
        EXPECT_EQ(loads.back().html, bundle.read(*c.file));
        EXPECT_EQ(loads.back().baseUrl, "file://" + bundle.file(*c.file));
    }
}

TEST_F(KWWebViewControllerTest, APageMessageArrivesPercentDecoded) {
    loadPage();
    // js-call: navigations are refused (false) while their percent-decoded text goes to the
    // listener. %E2%98%85 becomes the three bytes expected at the end of the message.
    EXPECT_FALSE(webView().simulateNavigationForTesting("js-call:hello%20world%E2%98%85", NavigationType::OTHER,
                                                        false, FrameInfo{true, PAGE_ORIGIN}));
    // Text that does not decode to UTF-8 has no message to pass on.
    EXPECT_FALSE(webView().simulateNavigationForTesting("js-call:bad%zz", NavigationType::OTHER, false,
                                                        FrameInfo{true, PAGE_ORIGIN}));
    // %FF decodes to a byte that is not valid UTF-8, and bad%zz has no valid escape, so neither
    // reaches the listener.
    EXPECT_FALSE(webView().simulateNavigationForTesting("js-call:%FF", NavigationType::OTHER, false,
                                                        FrameInfo{true, PAGE_ORIGIN}));
    EXPECT_EQ(listener.lines, std::vector<std::string>{"message hello world\xE2\x98\x85"});
    // Refused bridge navigations add no load; the single one is PAGE.
    EXPECT_EQ(webView().loadsForTesting().size(), 1u);

    // Without a listener the message is dropped, and the navigation still refused.
    controller->setWebViewObserver(nullptr);
    EXPECT_FALSE(webView().simulateNavigationForTesting("js-call:x", NavigationType::OTHER, false,
                                                        FrameInfo{true, PAGE_ORIGIN}));
}

TEST_F(KWWebViewControllerTest, BridgeCallsFromOtherFramesOrOriginsAreRefusedSilently) {
    loadPage();
    // Alpha is set to 1 first, so a hide that got through would show as alpha 0.
    webView().setAlpha(1);
    const FrameInfo senders[] = {
        {false, PAGE_ORIGIN},               // an IFRAME of the page, an ad for instance
        {true, "https://ads.example"},      // the main frame after it went elsewhere
        {true, "https://pages.example:8443"},
        {true, "null"},
    };
    // Each sender tries both bridges. None may deliver a message or change visibility.
    for (const FrameInfo& sender : senders) {
        SCOPED_TRACE(sender.origin);
        EXPECT_FALSE(webView().simulateNavigationForTesting("js-call:steal", NavigationType::OTHER, false, sender));
        EXPECT_FALSE(webView().simulateNavigationForTesting("wv-call:Kavel.Platform.WebView.hide",
                                                            NavigationType::OTHER, false, sender));
    }
    EXPECT_TRUE(listener.lines.empty());
    EXPECT_EQ(webView().alpha(), 1);
    EXPECT_EQ(webView().loadsForTesting().size(), 1u);

    // A bundle page speaks from the file origin.
    controller->loadLocalUrl("index.html");
    run();
    listener.lines.clear();
    EXPECT_FALSE(webView().simulateNavigationForTesting("js-call:local", NavigationType::OTHER, false,
                                                        FrameInfo{true, "file://"}));
    EXPECT_FALSE(webView().simulateNavigationForTesting("js-call:remote", NavigationType::OTHER, false,
                                                        FrameInfo{true, PAGE_ORIGIN}));
    EXPECT_EQ(listener.lines, std::vector<std::string>{"message local"});
}

// The origin the bridge accepts is the one of the page the main frame ends up showing, not the one
// asked for.
TEST_F(KWWebViewControllerTest, AfterARedirectTheBridgeBelongsToThePageTheMainFrameShows) {
    const FrameInfo shown{true, "https://cdn.example"};
    auto send = [this](const std::string& url, const FrameInfo& sender) {
        return webView().simulateNavigationForTesting(url, NavigationType::OTHER, false, sender);
    };
    controller->loadUrl(PAGE);
    // The server sends the load on to another host.
    ASSERT_TRUE(webView().simulateNavigationForTesting("https://cdn.example/game/index.html", NavigationType::OTHER,
                                                       true, FrameInfo{true, PAGE_ORIGIN}));
    run();
    listener.lines.clear();
    EXPECT_FALSE(send("js-call:ready", shown));
    EXPECT_FALSE(send("wv-call:Kavel.Platform.WebView.show", shown));
    EXPECT_EQ(webView().alpha(), 1);
    EXPECT_FALSE(send("js-call:first-asked", FrameInfo{true, PAGE_ORIGIN}));
    EXPECT_EQ(listener.lines, std::vector<std::string>{"message ready"});

    // A load that never arrives leaves the bridge with the page still shown.
    host::web::WebView::scriptPageForTesting("https://other.example/",
                                             {0, WebError{host::web::URL_ERROR_DOMAIN, -1009, "offline"}});
    controller->loadUrl("https://other.example/");
    // Both during and after the failed load, cdn.example stays accepted and other.example is never
    // accepted. The failure itself is reported as ended false ''.
    EXPECT_FALSE(send("js-call:while-loading", shown));
    run();
    EXPECT_FALSE(send("js-call:after-failure", shown));
    EXPECT_FALSE(send("js-call:never-shown", FrameInfo{true, "https://other.example"}));
    EXPECT_EQ(listener.lines, (std::vector<std::string>{"message ready", "message while-loading", "ended false ''",
                                                        "message after-failure"}));
}

// Show moves the web view in front of its siblings, queues SHOWN_GOLDEN and fades presentation
// alpha from 0 to 1 over roughly half a second: near 0.5 at 250 ms and 1 by 550 ms. Hide sets
// alpha to 0 at once and queues HIDDEN_GOLDEN.
TEST_F(KWWebViewControllerTest, ThePageHidesAndShowsTheViewAndHearsOfItOnItsNextTurn) {
    loadPage();
    auto sibling = std::make_shared<host::ui::View>();
    container->addSubview(sibling);
    // The scripts are counted before each call, so scriptsSince shows only what that call queued.
    size_t scripts = webView().scriptsForTesting().size();

    EXPECT_FALSE(webView().simulateNavigationForTesting("wv-call:Kavel.Platform.WebView.show", NavigationType::OTHER,
                                                        false, FrameInfo{true, PAGE_ORIGIN}));
    EXPECT_EQ(container->subviews().back(), controller->webView()); // to the front
    EXPECT_EQ(scriptsSince(scripts), std::vector<std::string>{SHOWN_GOLDEN});
    run(250);
    EXPECT_NEAR(webView().presentationAlpha(), 0.5, 0.2);
    run(300);
    EXPECT_EQ(webView().presentationAlpha(), 1);

    scripts = webView().scriptsForTesting().size();
    EXPECT_FALSE(webView().simulateNavigationForTesting("wv-call:Kavel.Platform.WebView.hide", NavigationType::OTHER,
                                                        false, FrameInfo{true, PAGE_ORIGIN}));
    EXPECT_EQ(webView().alpha(), 0);
    EXPECT_EQ(scriptsSince(scripts), std::vector<std::string>{HIDDEN_GOLDEN});

    // Other names do nothing.
    scripts = webView().scriptsForTesting().size();
    // An unknown name under the namespace queues no script and tells the listener nothing.
    EXPECT_FALSE(webView().simulateNavigationForTesting("wv-call:Kavel.Platform.WebView.close", NavigationType::OTHER,
                                                        false, FrameInfo{true, PAGE_ORIGIN}));
    EXPECT_EQ(scriptsSince(scripts), std::vector<std::string>{});
    EXPECT_TRUE(listener.lines.empty());
}

// Each case gives the listener's answer, the tapped URL, whether the web view loads it and whether
// the application opens it. Every tap asks the listener once. LINK_LOAD and the unknown 7 both
// load. LINK_OPEN_WITH_SYSTEM opens only http links (in any letter case) and mailto; other schemes
// are neither opened nor loaded.
TEST_F(KWWebViewControllerTest, TheListenerDecidesLinkTapsAndOnlyWebAndMailLinksLeaveTheApp) {
    loadPage();
    struct Case {
        int answer;
        const char* url;
        bool loads;
        bool opened;
    };
    const Case cases[] = {
        {WebViewListener::LINK_DO_NOT_LOAD, "https://other.example/a", false, false},
        {WebViewListener::LINK_LOAD, "https://other.example/b", true, false},
        {7, "https://other.example/c", true, false},
        {WebViewListener::LINK_OPEN_WITH_SYSTEM, "https://other.example/d", false, true},
        {WebViewListener::LINK_OPEN_WITH_SYSTEM, "mailto:help@example.com", false, true},
        {WebViewListener::LINK_OPEN_WITH_SYSTEM, "HTTP://other.example/e", false, true},
        {WebViewListener::LINK_OPEN_WITH_SYSTEM, "tel:+4930123", false, false},
        {WebViewListener::LINK_OPEN_WITH_SYSTEM, "otherapp://buy?item=1", false, false},
        {WebViewListener::LINK_OPEN_WITH_SYSTEM, "javascript:alert(1)", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        app.clearOpenedURLs();
        listener.lines.clear();
        listener.linkAnswer = c.answer;
        const size_t loads = webView().loadsForTesting().size();
        EXPECT_EQ(webView().simulateNavigationForTesting(c.url, NavigationType::LINK_CLICKED, true,
                                                         FrameInfo{true, PAGE_ORIGIN}),
                  c.loads);
        EXPECT_EQ(listener.lines, std::vector<std::string>{std::string("link ") + c.url});
        EXPECT_EQ(webView().loadsForTesting().size(), loads + (c.loads ? 1 : 0));
        EXPECT_EQ(app.openedURLs(), c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{});
        // Stops any load a case started, so the next case begins with no load in flight.
        webView().stopLoading();
        run();
    }
}

// Other navigation types load without asking, and a link tap with no observer also loads. That
// makes 5 loads: PAGE, three types and the tap.
TEST_F(KWWebViewControllerTest, NavigationsThatAreNoLinkTapsLoadWithoutAskingTheListener) {
    loadPage();
    for (NavigationType type : {NavigationType::OTHER, NavigationType::FORM_SUBMITTED, NavigationType::RELOAD}) {
        EXPECT_TRUE(webView().simulateNavigationForTesting("https://pages.example/next", type, true,
                                                           FrameInfo{true, PAGE_ORIGIN}));
    }
    controller->setWebViewObserver(nullptr);
    EXPECT_TRUE(webView().simulateNavigationForTesting("https://other.example/", NavigationType::LINK_CLICKED, true,
                                                       FrameInfo{true, PAGE_ORIGIN}));
    EXPECT_TRUE(listener.lines.empty());
    EXPECT_EQ(webView().loadsForTesting().size(), 5u);
}

// The held page never finishes on its own. Starting PAGE cancels it, and the cancel reports
// success with the title then shown ('First') before PAGE reports its own end.
TEST_F(KWWebViewControllerTest, ACancelledLoadReportsSuccessWithTheTitleShownAndOtherFailuresReportFailure) {
    host::web::WebView::scriptPageForTesting(PAGE, {.title = "First"});
    host::web::WebView::scriptPageForTesting("https://pages.example/held", {.held = true});
    loadPage();
    controller->loadUrl("https://pages.example/held");
    run();
    controller->loadUrl(PAGE); // cancels the held load
    run();
    EXPECT_EQ(listener.lines, (std::vector<std::string>{"ended true 'First'", "ended true 'First'"}));

    listener.lines.clear();
    controller->loadUrl("https://pages.example/held");
    run();
    // Three failures give only two lines, so a load that has already failed is not reported a
    // second time.
    webView().failLoadForTesting(WebError{host::web::URL_ERROR_DOMAIN, -1009, "offline"});
    webView().failLoadForTesting(WebError{host::web::WEB_KIT_ERROR_DOMAIN, -999, "not a cancel"});
    controller->loadUrl("https://pages.example/held");
    run();
    webView().failLoadForTesting(WebError{host::web::WEB_KIT_ERROR_DOMAIN, -999, "not a cancel"});
    EXPECT_EQ(listener.lines, (std::vector<std::string>{"ended false ''", "ended false ''"}));
}

// relocateWithPoint keeps the size and resize keeps the origin. resizeWithFrame with 0 sets the
// presented frame at once. With 1.0 the model frame jumps to the target while the presented width
// moves from 200 to 400: near 300 at 500 ms and done by 1100 ms.
TEST_F(KWWebViewControllerTest, GeometryChangesKeepWhatTheyDoNotName) {
    controller->relocateWithPoint({5, 6});
    EXPECT_EQ(webView().frame(), host::ui::Rect(5, 6, 300, 200));
    controller->resize({100, 50});
    EXPECT_EQ(webView().frame(), host::ui::Rect(5, 6, 100, 50));
    controller->resizeWithFrame(host::ui::Rect(0, 0, 200, 150), 0);
    EXPECT_EQ(webView().presentationFrame(), host::ui::Rect(0, 0, 200, 150));
    controller->resizeWithFrame(host::ui::Rect(0, 0, 400, 150), 1.0);
    EXPECT_EQ(webView().frame(), host::ui::Rect(0, 0, 400, 150));
    run(500);
    EXPECT_NEAR(webView().presentationFrame().width(), 300, 60);
    run(600);
    EXPECT_EQ(webView().presentationFrame(), host::ui::Rect(0, 0, 400, 150));
}

// executeJavaScript returns the evaluated answer synchronously. asyncExecuteJavaScript wraps the
// code unchanged, including the %, in webViewAsyncExecute and runs it via setTimeout 0.
TEST_F(KWWebViewControllerTest, ScriptsRunNowOrOnThePagesNextTurn) {
    host::web::WebView::scriptAnswerForTesting("1 + 1", "2");
    EXPECT_EQ(controller->executeJavaScript("1 + 1"), "2");
    controller->asyncExecuteJavaScript("go(100 % 3);");
    EXPECT_EQ(webView().scriptsForTesting().back(),
              "function webViewAsyncExecute() {go(100 % 3);}; setTimeout(webViewAsyncExecute, 0);");
}

// The load is held, so it is still in flight when the controller goes. Destruction must stop it
// and clear the delegate, and no listener call may follow. The container is reset first so it no
// longer keeps the view in its hierarchy.
TEST_F(KWWebViewControllerTest, DestructionStopsTheLoadAndLetsGoOfTheWebView) {
    host::web::WebView::scriptPageForTesting(PAGE, {.held = true});
    controller->loadUrl(PAGE);
    run();
    std::shared_ptr<host::web::WebView> view = controller->webView();
    container.reset();
    controller.reset();
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(view->delegate(), nullptr);
    run();
    EXPECT_TRUE(listener.lines.empty());
}

} // namespace
} // namespace pf
