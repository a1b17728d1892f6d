/*
 * Tests VTRWebViewController directly through a RecordingScreenDelegate, whose journal holds one
 * line per report, and a test WebView. The test WebView records loads and injected scripts and can
 * simulate navigations, finishes, failures and scripted pages. make() builds a fresh regular or
 * end-card controller into the fixture member, while the delegate and its journal are shared
 * across calls. Tests advance time with run to let transitions and timers fire. They then check
 * visibility, the journal, the scripts run in the page and the view geometry.
 */
#include "VTRWebViewController.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "AdScreenFixture.h"
#include "host/ui/GestureRecognizer.h"

namespace kcs::ads {
namespace {

using host::web::FrameInfo;
using host::web::NavigationType;
using host::web::WebError;
using host::web::WebView;
using Controller = VTRWebViewController;

// The time waited for a present or dismiss transition to complete. Tests wait this long before
// checking visible().
constexpr int64_t TRANSITION_MILLIS = 400;
const char* const PAGE = "https://ad.example/page";
// These are the exact scripts the page receives when the screen becomes visible or hidden. They
// are compared text for text against scriptsForTesting, so any change to the controller's wording
// must be copied here.
const char* const VISIBLE_TRUE =
    "if (typeof Kavel.Platform.WebView.onVisibilityChanged === 'function'){Kavel.Platform.WebView.onVisibilityChanged(true);}";
const char* const VISIBLE_FALSE =
    "if (typeof Kavel.Platform.WebView.onVisibilityChanged === 'function'){Kavel.Platform.WebView.onVisibilityChanged(false);}";

class WebViewControllerTest : public AdScreenTest {
protected:
    // Replaces the fixture's controller, so the previous one is released unless something else
    // still holds it. The delegate is not replaced, which is why tests clear journal() between
    // parts.
    std::shared_ptr<Controller> make(bool endCard = false) {
        controller = endCard ? Controller::initEndCardWithDelegate(delegate) : Controller::initWithDelegate(delegate, false);
        return controller;
    }
    std::vector<std::string>& journal() { return delegate->journal; }
    const std::vector<std::string>& scripts() { return controller->webView()->scriptsForTesting(); }
    size_t count(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
    // Presents full screen and lets the transition end.
    void presentFullScreen() {
        controller->present();
        run(TRANSITION_MILLIS);
        ASSERT_TRUE(controller->visible());
    }
    // The controller is released before the base fixture tears down, so it does not outlive that
    // teardown.
    void TearDown() override {
        controller.reset();
        AdScreenTest::TearDown();
    }

    std::shared_ptr<RecordingScreenDelegate> delegate = std::make_shared<RecordingScreenDelegate>();
    std::shared_ptr<Controller> controller;
};

// Each case first applies `all` and then the case's JSON. The expectations show that each call
// first resets every property to its default (animation 0, close delay 0, closable true, hide
// delay 0). It then reads keys until one has the wrong type, and later keys stay at their
// defaults. For example, with "minViewTimeSeconds":"3" the animation is 1 but both delays stay 0.
// The value 3.9 is truncated to 3. Unknown animation names, malformed JSON and an array all leave
// the defaults.
TEST_F(WebViewControllerTest, UiPropertiesResetThenReadUntilAWrongType) {
    const std::string all =
        R"({"animation":"fade","minViewTimeSeconds":3,"userClosable":false,"scrollable":true,"autoHideSeconds":5})";
    const struct {
        std::string json;
        int animation;
        double closeSeconds;
        bool closable;
        double hideSeconds;
    } cases[] = {
        {"", 0, 0, true, 0},
        {all, 1, 3, false, 5},
        {R"({"animation":"fade-in"})", 2, 0, true, 0},
        {R"({"animation":"none"})", 3, 0, true, 0},
        {R"({"animation":"bounce"})", 0, 0, true, 0},
        {R"({"animation":"fade","minViewTimeSeconds":"3","autoHideSeconds":5})", 1, 0, true, 0},
        {R"({"minViewTimeSeconds":3,"userClosable":"no","autoHideSeconds":5})", 0, 3, true, 0},
        {R"({"animation":7,"minViewTimeSeconds":3})", 0, 0, true, 0},
        {R"({"minViewTimeSeconds":3.9})", 0, 3, true, 0},
        {"{", 0, 0, true, 0},
        {"[1]", 0, 0, true, 0},
    };
    make();
    for (const auto& c : cases) {
        controller->setUIProperties(all); // each reading starts from the defaults
        controller->setUIProperties(c.json);
        EXPECT_EQ(controller->animation(), c.animation) << c.json;
        EXPECT_EQ(controller->closeButtonTimeoutSeconds(), c.closeSeconds) << c.json;
        EXPECT_EQ(controller->isClosable(), c.closable) << c.json;
        EXPECT_EQ(controller->hideTimeoutSeconds(), c.hideSeconds) << c.json;
    }
}

// A new controller's scroll view does not scroll, and "scrollable":true turns scrolling on.
TEST_F(WebViewControllerTest, ScrollingIsOffUntilThePropertiesAllowIt) {
    make();
    EXPECT_FALSE(controller->webView()->scrollView()->isScrollEnabled());
    controller->setUIProperties(R"({"scrollable":true})");
    EXPECT_TRUE(controller->webView()->scrollView()->isScrollEnabled());
}

// "plain" maps to 0, "kavel" to 1 and "mraid" to 2. Only "mraid" allows inline playback without
// user action. The bridge script is injected once per load and once per loadHTML, so for "kavel"
// the count goes from 1 to 2. The other standards inject none.
TEST_F(WebViewControllerTest, StandardsSetMediaFlagsAndBindingsRunBeforeTheLoad) {
    const struct {
        const char* standard;
        int rms;
        bool inlinePlayback;
        bool requiresUserAction;
        bool bridge;
    } cases[] = {
        {"plain", 0, false, true, false},
        {"kavel", 1, false, true, true},
        {"mraid", 2, true, false, false},
    };
    for (const auto& c : cases) {
        make();
        controller->setRichMediaStandard(c.standard);
        EXPECT_EQ(controller->richMediaStandard(), c.rms);
        EXPECT_EQ(controller->webView()->allowsInlineMediaPlayback(), c.inlinePlayback) << c.standard;
        EXPECT_EQ(controller->webView()->mediaPlaybackRequiresUserAction(), c.requiresUserAction) << c.standard;
        controller->load(PAGE);
        ASSERT_EQ(controller->webView()->loadsForTesting().size(), 1u);
        EXPECT_EQ(controller->webView()->loadsForTesting()[0].url, PAGE);
        EXPECT_EQ(count(scripts(), Controller::bridgeScript()), c.bridge ? 1u : 0u) << c.standard;
        controller->loadHTML("<p>ad</p>", std::nullopt);
        EXPECT_EQ(count(scripts(), Controller::bridgeScript()), c.bridge ? 2u : 0u) << c.standard;
    }
}

// Each case uses a fresh "kavel" controller that has loaded PAGE. The journal is cleared after the
// load, and late "loaded" lines are filtered out, so only the navigation's reports remain. A
// user's link tap is refused and reported as a link. A script navigation is allowed. js-call:track
// from the page's main frame is reported with percent-decoded arguments, so "a%20b" becomes "a b".
// Missing arguments give empty fields, and a bad escape such as "%zz" empties only that field.
// Senders in a sub-frame or with another origin are ignored, and playVideo and unknown commands
// are refused silently.
TEST_F(WebViewControllerTest, NavigationPolicy) {
    const FrameInfo pageFrame{true, "https://ad.example"};
    const struct {
        const char* name;
        std::string url;
        NavigationType type;
        bool mainFrameTarget;
        FrameInfo source;
        bool allowed;
        std::vector<std::string> journal;
    } cases[] = {
        {"user link tap", "https://shop.example/x", NavigationType::LINK_CLICKED, true, pageFrame, false,
         {"link https://shop.example/x"}},
        {"script navigation", "https://ad.example/next", NavigationType::OTHER, true, pageFrame, true, {}},
        {"custom track", "js-call:track?type=custom&id=a%20b", NavigationType::OTHER, false, pageFrame, false,
         {"track custom|a b"}},
        {"track without args", "js-call:track", NavigationType::OTHER, false, pageFrame, false, {"track |"}},
        {"bad escape", "js-call:track?type=impression&id=%zz", NavigationType::OTHER, false, pageFrame, false,
         {"track impression|"}},
        {"sub-frame", "js-call:track?type=click&id=1", NavigationType::OTHER, false, {false, "https://ad.example"},
         false, {}},
        {"foreign origin", "js-call:track?type=click&id=1", NavigationType::OTHER, false,
         {true, "https://evil.example"}, false, {}},
        {"play video", "js-call:playVideo?url=https%3A%2F%2Fv&id=1", NavigationType::OTHER, false, pageFrame, false, {}},
        {"unknown command", "js-call:open?url=x", NavigationType::OTHER, false, pageFrame, false, {}},
    };
    for (const auto& c : cases) {
        make();
        controller->setRichMediaStandard("kavel");
        controller->load(PAGE);
        run(10);
        journal().clear();
        EXPECT_EQ(controller->webView()->simulateNavigationForTesting(c.url, c.type, c.mainFrameTarget, c.source),
                  c.allowed)
            << c.name;
        run(10);
        std::vector<std::string> reports;
        for (const auto& line : journal())
            if (line != "loaded") reports.push_back(line);
        EXPECT_EQ(reports, c.journal) << c.name;
        // Only an allowed navigation moves currentUrl; a refused one leaves the page at PAGE.
        EXPECT_EQ(controller->webView()->currentUrl(), c.allowed ? c.url : PAGE) << c.name;
    }
}

// Tracks the bridge's accepted origin, which follows the page the main frame shows, not the page
// it was sent to. Id 7 from "null" is accepted. After the navigation is asked for, 8 from "null"
// still counts because the new page has not arrived yet. After run(10), 9 from "null" is dropped
// and 10 from other.example is accepted. gone.example is scripted to fail offline, so 11 from it
// is dropped and 12 from other.example still counts.
TEST_F(WebViewControllerTest, BridgeFollowsThePageTheMainFrameShows) {
    make();
    controller->setRichMediaStandard("kavel");
    controller->loadHTML("<p>ad</p>", std::nullopt); // no base: the page's origin is "null"
    run(10);
    auto& web = *controller->webView();
    auto track = [&web](int id, const FrameInfo& sender) {
        web.simulateNavigationForTesting("js-call:track?type=impression&id=" + std::to_string(id),
                                         NavigationType::OTHER, false, sender);
    };
    track(7, {true, "null"});
    // The page sends its main frame elsewhere (a redirect, say); until that page is there, the
    // page shown keeps the bridge.
    EXPECT_TRUE(web.simulateNavigationForTesting("https://other.example/", NavigationType::OTHER, true, {true, "null"}));
    track(8, {true, "null"});
    run(10);
    track(9, {true, "null"});
    track(10, {true, "https://other.example"});
    // A page the frame is sent to that never arrives gets nothing; the page shown keeps it.
    const WebError offline{"NSURLErrorDomain", -1009, "offline"};
    WebView::scriptPageForTesting("https://gone.example/", {0, offline});
    EXPECT_TRUE(web.simulateNavigationForTesting("https://gone.example/", NavigationType::OTHER, true,
                                                 {true, "https://other.example"}));
    run(10);
    track(11, {true, "https://gone.example"});
    track(12, {true, "https://other.example"});
    EXPECT_EQ(journal(), (std::vector<std::string>{"loaded", "track impression|7", "track impression|8",
                                                   "track impression|10", "track impression|12"}));

    // The second part makes a fresh controller with no standard set, so the page has no bridge.
    make();
    controller->loadHTML("<p>ad</p>", std::nullopt); // a plain page has no bridge at all
    run(10);
    journal().clear();
    controller->webView()->simulateNavigationForTesting("js-call:track?type=impression&id=7", NavigationType::OTHER,
                                                        false, {true, "null"});
    EXPECT_TRUE(journal().empty());
}

// In the first part, a failure before the page finishes reports "failed" and logs the domain, code
// and description. In the second part, once the page has finished and reported "loaded", later
// finishes and failures add nothing to the journal. A later non-cancel failure is still logged,
// and a cancellation is not. In the third part, a cancellation before the finish is not reported
// either.
TEST_F(WebViewControllerTest, FailuresAreReportedOnlyBeforeThePageLoaded) {
    make();
    WebView::scriptPageForTesting(PAGE, {0, std::nullopt, true});
    const WebError offline{"NSURLErrorDomain", -1009, "The Internet connection appears to be offline."};
    controller->load(PAGE);
    run(10);
    ASSERT_TRUE(controller->webView()->failLoadForTesting(offline));
    run(10);
    EXPECT_EQ(journal(), std::vector<std::string>{"failed"});
    EXPECT_EQ(platformLines, std::vector<std::string>{"webView didFailLoadOrNavigation: Error Domain=NSURLErrorDomain "
                                                      "Code=-1009 \"The Internet connection appears to be offline.\""});

    controller->load(PAGE);
    run(10);
    ASSERT_TRUE(controller->webView()->finishLoadForTesting());
    run(10);
    controller->webView()->simulateNavigationForTesting("https://ad.example/2", NavigationType::OTHER, true,
                                                        {true, "https://ad.example"});
    ASSERT_TRUE(controller->webView()->finishLoadForTesting()); // a second finish reports nothing
    controller->webView()->simulateNavigationForTesting("https://ad.example/3", NavigationType::OTHER, true,
                                                        {true, "https://ad.example"});
    ASSERT_TRUE(controller->webView()->failLoadForTesting(offline));
    controller->webView()->simulateNavigationForTesting("https://ad.example/4", NavigationType::OTHER, true,
                                                        {true, "https://ad.example"});
    ASSERT_TRUE(controller->webView()->failLoadForTesting(WebError::cancelled()));
    run(10);
    EXPECT_EQ(journal(), (std::vector<std::string>{"failed", "loaded"}));
    EXPECT_EQ(platformLines.size(), 2u); // the late failure is logged, the cancellation is not

    controller->load(PAGE);
    run(10);
    ASSERT_TRUE(controller->webView()->failLoadForTesting(WebError::cancelled()));
    run(10);
    EXPECT_EQ(journal(), (std::vector<std::string>{"failed", "loaded"}));
}

// Relative paths and the file, javascript, data and ftp schemes, as well as text that is not a
// URL, all fail. Nothing is loaded and no bridge script is injected, even for "kavel". The
// "failed" report comes only after run, never during the load call.
TEST_F(WebViewControllerTest, OnlyWebUrlsAreLoadedAndTheRestFailOnTheNextTurn) {
    for (const char* url : {"/private/page.html", "file:///etc/passwd", "javascript:alert(1)", "data:text/html,hi",
                            "ftp://ad.example/x", "not a url"}) {
        make();
        controller->setRichMediaStandard("kavel");
        controller->load(url);
        EXPECT_TRUE(journal().empty()) << url;
        run(10);
        EXPECT_EQ(journal(), std::vector<std::string>{"failed"}) << url;
        EXPECT_TRUE(controller->webView()->loadsForTesting().empty()) << url;
        EXPECT_TRUE(scripts().empty()) << url;
        journal().clear();
    }
    make();
    // The scheme check ignores case, so an upper-case HTTPS URL is loaded.
    controller->load("HTTPS://ad.example/x");
    EXPECT_EQ(controller->webView()->loadsForTesting().size(), 1u);
}

// With no minimum view time, the button is added to the controller's view at once, with its normal
// and highlighted images. With 3 seconds it is still absent at 2990ms and present at 3000ms. It
// then fades from alpha 0 to 1 within 100ms. Tapping it by its accessibility identifier dismisses
// the screen and reports hidden once.
TEST_F(WebViewControllerTest, FullScreenShowsTheCloseButtonAfterTheMinimumViewTime) {
    make();
    presentFullScreen();
    ASSERT_TRUE(controller->closeButton()); // no delay: at once
    EXPECT_EQ(controller->closeButton()->superview(), controller->view());
    EXPECT_EQ(controller->closeButton()->imageForState(host::ui::CONTROL_STATE_NORMAL)->name(), "ads_close.png");
    EXPECT_EQ(controller->closeButton()->imageForState(host::ui::CONTROL_STATE_HIGHLIGHTED)->name(),
              "ads_close_down.png");

    make();
    controller->setUIProperties(R"({"minViewTimeSeconds":3})");
    controller->present();
    run(2990);
    EXPECT_FALSE(controller->closeButton());
    run(10);
    ASSERT_TRUE(controller->closeButton());
    EXPECT_DOUBLE_EQ(controller->closeButton()->presentationAlpha(), 0); // fades in
    run(100);
    EXPECT_DOUBLE_EQ(controller->closeButton()->presentationAlpha(), 1);

    ASSERT_TRUE(host::ui::TouchDriver::tapAccessibilityIdentifier("ads-close"));
    run(TRANSITION_MILLIS);
    EXPECT_FALSE(controller->visible());
    EXPECT_EQ(journal(), std::vector<std::string>{"hidden"});
}

// With userClosable false, no close button appears even after ten seconds.
TEST_F(WebViewControllerTest, UserClosableFalseShowsNoButton) {
    make();
    controller->setUIProperties(R"({"userClosable":false})");
    presentFullScreen();
    run(10000);
    EXPECT_FALSE(controller->closeButton());
}

// With a 5-second auto-hide, the screen is still visible at 4990ms and gone once the 10ms
// remaining and the transition have run. In the second part, a tap on the page cancels the hide
// timer, so the screen stays up for ten seconds more.
TEST_F(WebViewControllerTest, AutoHideDismissesUnlessThePageIsTapped) {
    make();
    controller->setUIProperties(R"({"autoHideSeconds":5})");
    controller->present();
    run(4990);
    EXPECT_TRUE(controller->visible());
    run(10 + TRANSITION_MILLIS);
    EXPECT_FALSE(controller->visible());
    EXPECT_EQ(journal(), std::vector<std::string>{"hidden"});

    make();
    controller->setUIProperties(R"({"autoHideSeconds":5})");
    presentFullScreen();
    ASSERT_TRUE(host::ui::TouchDriver::tap({100, 300}));
    EXPECT_FALSE(controller->hasHideTimerForTesting());
    run(10000);
    EXPECT_TRUE(controller->visible());
    EXPECT_FALSE(controller->hasHideTimerForTesting());
}

// A 640x100 frame at y 100 makes the ad inline, and its view frame is halved to (0, 50, 320, 50).
// An inline view goes into the root view and ignores the close-delay, auto-hide and closable
// properties: no button is shown and no timer is started.
TEST_F(WebViewControllerTest, InlineAdNeverGetsCloseButtonOrAutoHide) {
    make();
    controller->setUIProperties(R"({"minViewTimeSeconds":1,"autoHideSeconds":2,"userClosable":true})");
    controller->setX(0, 100, 640, 100);
    EXPECT_FALSE(controller->isFullScreen());
    EXPECT_EQ(controller->view()->frame(), host::ui::Rect(0, 50, 320, 50));
    controller->present();
    run(10000);
    EXPECT_TRUE(controller->visible());
    EXPECT_EQ(controller->view()->superview(), root->view());
    EXPECT_FALSE(controller->closeButton());
    EXPECT_FALSE(controller->hasHideTimerForTesting());
    EXPECT_FALSE(controller->hasCloseButtonTimerForTesting());
}

// Expected timings per animation. The default slides in over 700ms from y -50 to 50, so y is 0 and
// alpha 1 at mid-presentation. "fade" fades in and out over 300ms, with alpha 0.5 at the midpoint.
// "fade-in" fades in but is dismissed at once, and "none" is instant both ways.
TEST_F(WebViewControllerTest, InlineAnimationsOnTheClock) {
    const host::ui::Rect frame(0, 50, 320, 50);
    const struct {
        const char* animation;
        // At mid-presentation: the view's alpha and y; when the presentation takes.
        double midAlpha, midY;
        int64_t inMillis;
        // How long an animated dismissal keeps the view.
        int64_t outMillis;
    } cases[] = {
        {"", 1, (-50 + 50) / 2.0, 700, 700},
        {"fade", 0.5, 50, 300, 300},
        {"fade-in", 0.5, 50, 300, 0},
        {"none", 1, 50, 0, 0},
    };
    for (const auto& c : cases) {
        make();
        controller->setUIProperties(std::string(R"({"animation":")") + c.animation + "\"}");
        // The default case sends an empty animation name and then resets the properties with an
        // empty string.
        if (!*c.animation) controller->setUIProperties("");
        controller->setX(0, 100, 640, 100);
        controller->present();
        const auto& view = controller->view();
        if (c.inMillis > 0) {
            run(c.inMillis / 2);
            EXPECT_NEAR(view->presentationAlpha(), c.midAlpha, 0.02) << c.animation;
            EXPECT_NEAR(view->presentationFrame().minY(), c.midY, 1) << c.animation;
        }
        // Added to the half already run, this waits one and a half presentation times, which is
        // past the end.
        run(c.inMillis);
        EXPECT_EQ(view->presentationFrame(), frame) << c.animation;
        EXPECT_DOUBLE_EQ(view->presentationAlpha(), 1) << c.animation;

        controller->dismissAnimated(true);
        if (c.outMillis > 0) {
            run(c.outMillis / 2);
            EXPECT_EQ(view->superview(), root->view()) << c.animation;
            run(c.outMillis);
        }
        // After the dismissal the view has left its superview, and its frame and alpha are
        // restored. Hidden is reported exactly once.
        run(10);
        EXPECT_FALSE(view->superview()) << c.animation;
        EXPECT_EQ(view->frame(), frame) << c.animation; // put back for the next presentation
        EXPECT_DOUBLE_EQ(view->alpha(), 1) << c.animation;
        EXPECT_EQ(journal(), std::vector<std::string>{"hidden"}) << c.animation;
        journal().clear();
    }
}

// A dismissal asked for 100ms into the 400ms presentation is held back, so the screen is still
// visible right after the call. It runs once the presentation ends. Hidden is reported once, and
// the UI framework logs no warnings.
TEST_F(WebViewControllerTest, DismissalDuringThePresentationRunsWhenItHasAppeared) {
    make();
    controller->present();
    run(100);
    controller->dismissAnimated(true);
    EXPECT_TRUE(controller->visible());
    run(TRANSITION_MILLIS * 2 + 100);
    EXPECT_FALSE(controller->visible());
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(journal(), std::vector<std::string>{"hidden"});
    EXPECT_TRUE(uiWarnings.empty());
}

// An end card is gone after 1ms even though an animated dismissal was asked for.
TEST_F(WebViewControllerTest, EndCardDismissalIsNeverAnimated) {
    make(true);
    EXPECT_TRUE(controller->isEndCard());
    presentFullScreen();
    controller->dismissAnimated(true);
    run(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(journal(), std::vector<std::string>{"hidden"});
}

// The visible-true script runs only when the presentation transition completes. A second dismissal
// during the first adds no report. The visible-false script runs once and is the last script sent.
TEST_F(WebViewControllerTest, VisibilityIsToldToThePageAndHiddenReportedOnce) {
    make();
    controller->setRichMediaStandard("kavel");
    controller->present();
    EXPECT_EQ(count(scripts(), VISIBLE_TRUE), 0u);
    run(TRANSITION_MILLIS);
    EXPECT_EQ(count(scripts(), VISIBLE_TRUE), 1u);
    controller->dismissAnimated(true);
    controller->dismissAnimated(true);
    run(TRANSITION_MILLIS);
    EXPECT_EQ(count(scripts(), VISIBLE_FALSE), 1u);
    EXPECT_EQ(journal(), std::vector<std::string>{"hidden"});
    EXPECT_EQ(scripts().back(), VISIBLE_FALSE);

    // Dismissing a screen that is not shown reports it hidden at once.
    controller->dismissAnimated(true);
    EXPECT_EQ(journal(), (std::vector<std::string>{"hidden", "hidden"}));
}

// An asynchronous script is wrapped in a named function and posted with setTimeout at 0. A
// synchronous script is passed as it is.
TEST_F(WebViewControllerTest, AsyncScriptsAreWrapped) {
    make();
    controller->executeJavaScript("a()", true);
    controller->executeJavaScript("b()", false);
    EXPECT_EQ(scripts(), (std::vector<std::string>{"function VantrelAsyncExec() {a()}; setTimeout(VantrelAsyncExec, 0);",
                                                   "b()"}));
}

// The close button's side is 50 on phone and 60 on pad. Each gravity is paired with fractions that
// place the button within the view's bounds, at fraction times (bound minus side). For example,
// gravity 48 gives x = 0.5 * (width - 50) on phone. The image insets also differ by idiom.
TEST_F(WebViewControllerTest, CloseButtonGeometryByIdiomAndGravity) {
    const struct {
        int gravity;
        double x, y; // as fractions: 0 start, 0.5 centre, 1 end
    } gravities[] = {{5, 1, 0}, {9, 0, 0}, {17, 0.5, 0}, {48, 0.5, 0.5}, {6, 1, 1}, {10, 0, 1}, {18, 0.5, 1}};
    for (bool pad : {false, true}) {
        // AdsUtils is reset so each idiom pass starts from a fresh state.
        AdsUtils::resetForTesting();
        host::device::setInterfaceIdiom(pad ? host::device::IDIOM_PAD : host::device::IDIOM_PHONE);
        make();
        presentFullScreen();
        const double side = pad ? 60 : 50;
        const host::ui::Rect bounds = controller->view()->bounds();
        for (const auto& g : gravities) {
            controller->mraid().closeGravity = g.gravity;
            controller->layoutCloseButton();
            EXPECT_EQ(controller->closeButton()->frame(),
                      host::ui::Rect(g.x * (bounds.width() - side), g.y * (bounds.height() - side), side, side))
                << "pad " << pad << " gravity " << g.gravity;
        }
        const host::ui::EdgeInsets insets = controller->closeButton()->imageEdgeInsets();
        EXPECT_EQ(std::vector<double>({insets.top, insets.left, insets.bottom, insets.right}),
                  pad ? std::vector<double>({23, 7, 1, 17}) : std::vector<double>({15, 15, 11, 11}));
        // The screen is dismissed without animation so the next idiom can present again.
        controller->dismissAnimated(false);
        run(10);
    }
}

// Once the screen is shown, every long-press recognizer on the scroll view is disabled, including
// one added before presentation.
TEST_F(WebViewControllerTest, LongPressesAreOffOnceShown) {
    make();
    auto longPress = std::make_shared<host::ui::LongPressGestureRecognizer>();
    controller->webView()->scrollView()->addGestureRecognizer(longPress);
    presentFullScreen();
    for (const auto& r : controller->webView()->scrollView()->gestureRecognizers()) {
        if (dynamic_cast<host::ui::LongPressGestureRecognizer*>(r.get())) {
            EXPECT_FALSE(r->isEnabled());
        }
    }
    EXPECT_FALSE(longPress->isEnabled());
}

// The root dismisses the screen itself and the test then drops its reference. The weak_ptr
// expiring shows that the pending close-button and auto-hide timers do not keep the controller
// alive. Running past both timers then reaches no delegate call.
TEST_F(WebViewControllerTest, TimersHoldTheScreenWeakly) {
    make();
    controller->setUIProperties(R"({"minViewTimeSeconds":3,"autoHideSeconds":5})");
    presentFullScreen();
    std::weak_ptr<Controller> weak = controller;
    root->dismissViewControllerAnimated(false, nullptr);
    run(10);
    controller.reset();
    EXPECT_TRUE(weak.expired());
    run(10000); // the timers find nothing to call
    EXPECT_TRUE(journal().empty()); // nothing asked for that dismissal
}

} // namespace
} // namespace kcs::ads
