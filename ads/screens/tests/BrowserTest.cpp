/*
 * Tests for the embedded ad browser. Each test builds a VTREmbeddedBrowser whose hide callback
 * counts calls and then drops the browser, and keeps its VTRBrowserController to drive loads,
 * toolbar layout, history buttons, error alerts, navigation policy, the action sheet and
 * dismissal. Time advances only through the fixture's run(), so a present or a scripted load
 * completes only after enough milliseconds have been run. Results are read from the web view's
 * test hooks, the shared application's list of opened URLs and the general pasteboard. Load and
 * present come before run(), so the transition has finished before any tap is simulated.
 */
#include "VTRBrowserController.h"

#include <gtest/gtest.h>

#include "AdScreenFixture.h"
#include "host/ui/AlertView.h"

namespace kcs::ads {
namespace {

using host::web::FrameInfo;
using host::web::NavigationType;
using host::web::WebError;
using host::web::WebView;

// Milliseconds run() is given so one present or dismiss transition completes; the
// deferred-dismissal test waits two of these plus 100.
constexpr int64_t TRANSITION_MILLIS = 400;

class BrowserTest : public AdScreenTest {
protected:
    // Every test starts with a landscape status bar, set before the browser exists.
    void SetUp() override {
        AdScreenTest::SetUp();
        host::device::setStatusBarOrientation(host::device::LANDSCAPE_RIGHT);
        // The callback resets `browser` itself, so a test can prove the browser was released and
        // that the hide ran exactly once.
        browser = lang::makePtr<VTREmbeddedBrowser>([this] {
            ++hiddenCalls;
            browser.reset(); // as the manager does
        });
        // The controller is held apart from the browser so tests can reach it directly, or drop it
        // and watch it die with the browser.
        controller = browser->controller();
    }
    // The browser is released before the controller, and both before the base fixture's teardown.
    void TearDown() override {
        browser.reset();
        controller.reset();
        AdScreenTest::TearDown();
    }
    // Load, present, then wait one transition, so the controller is shown and the first load is
    // recorded when the test goes on.
    void showPage(const std::string& url = "https://landing.example/") {
        browser->load(url);
        browser->present();
        run(TRANSITION_MILLIS);
    }
    // URLs the shared application was asked to open; tests use it to see what was handed out of
    // the browser.
    std::vector<std::string> openedUrls() { return host::ui::Application::sharedApplication().openedURLs(); }

    lang::Ptr<VTREmbeddedBrowser> browser;
    std::shared_ptr<VTRBrowserController> controller;
    int hiddenCalls = 0;
};

TEST_F(BrowserTest, TextWithoutSchemeLoadsAsHttpAndIsKeptAsGiven) {
    browser->load("example.com/x");
    EXPECT_EQ(controller->webView()->loadsForTesting().at(0).url, "http://example.com/x");
    EXPECT_EQ(controller->url(), "example.com/x");
    browser->load("https://example.com/y");
    EXPECT_EQ(controller->webView()->loadsForTesting().at(1).url, "https://example.com/y");
}

// Worked layout for a 568x320 view: the toolbar takes 44 points at the top and the web view the
// other 320-44=276. Buttons are 30x30 at y=7, which centers them in 44. Close sits 15 from the
// left; action sits 15 from the right at 568-15-30=523, and forward, back and refresh each step 45
// further left (478, 433, 388). The spinner is 40 left of refresh at 348.
TEST_F(BrowserTest, ToolbarLayoutInLandscape) {
    controller->view()->setFrame(host::ui::Rect(0, 0, 568, 320));
    controller->doLayout();
    using host::ui::Rect;
    EXPECT_EQ(controller->toolbar()->frame(), Rect(0, 0, 568, 44));
    EXPECT_EQ(controller->webView()->frame(), Rect(0, 44, 568, 276));
    EXPECT_EQ(controller->closeButton()->frame(), Rect(15, 7, 30, 30));
    EXPECT_EQ(controller->actionButton()->frame(), Rect(523, 7, 30, 30));
    EXPECT_EQ(controller->fwdButton()->frame(), Rect(478, 7, 30, 30));
    EXPECT_EQ(controller->backButton()->frame(), Rect(433, 7, 30, 30));
    EXPECT_EQ(controller->refreshButton()->frame(), Rect(388, 7, 30, 30));
    EXPECT_EQ(controller->spinner()->frame(), Rect(348, 7, 30, 30));
    // Toolbar order is close, spinner, then the others, with action last; six subviews in all.
    const auto& items = controller->toolbar()->subviews();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0], controller->closeButton());
    EXPECT_EQ(items[1], controller->spinner());
    EXPECT_EQ(items[5], controller->actionButton());
    // The toolbar is the view's first subview and the web view its second.
    EXPECT_EQ(controller->view()->subviews().at(0), controller->toolbar());
    EXPECT_EQ(controller->view()->subviews().at(1), controller->webView());
    EXPECT_EQ(controller->closeButton()->backgroundImageForState(host::ui::CONTROL_STATE_NORMAL)->name(),
              "ads_browser_back.png");
    EXPECT_EQ(controller->actionButton()->backgroundImageForState(host::ui::CONTROL_STATE_HIGHLIGHTED)->name(),
              "ads_browser_open_in_browser_down.png");
    EXPECT_EQ(controller->supportedInterfaceOrientations(), host::ui::ORIENTATION_MASK_LANDSCAPE);
    EXPECT_TRUE(controller->prefersStatusBarHidden());
}

// Both pages are scripted before showing, so link navigations between them finish within the 200
// ms waits below.
TEST_F(BrowserTest, BackAndForwardFollowTheHistoryAndTheSpinnerThePendingLoads) {
    WebView::scriptPageForTesting("https://a.example/", {100});
    WebView::scriptPageForTesting("https://b.example/", {100});
    showPage("https://a.example/");
    run(200);
    EXPECT_FALSE(controller->backButton()->isEnabled());
    // A main-frame link click from the page's own origin; 10 ms later the load is pending and the
    // spinner runs, and after 200 ms more the count is back to 0.
    controller->webView()->simulateNavigationForTesting("https://b.example/", NavigationType::LINK_CLICKED, true,
                                                        {true, "https://a.example"});
    run(10);
    EXPECT_TRUE(controller->spinner()->isAnimating());
    EXPECT_EQ(controller->pendingLoads(), 1);
    run(200);
    EXPECT_FALSE(controller->spinner()->isAnimating());
    EXPECT_EQ(controller->pendingLoads(), 0);
    EXPECT_TRUE(controller->backButton()->isEnabled());
    EXPECT_FALSE(controller->fwdButton()->isEnabled());

    // Tapping by accessibility identifier goes through the real button wiring; going back enables
    // forward.
    ASSERT_TRUE(host::ui::TouchDriver::tapAccessibilityIdentifier("ads_browser_backward"));
    run(200);
    EXPECT_EQ(controller->webView()->currentUrl(), "https://a.example/");
    EXPECT_TRUE(controller->fwdButton()->isEnabled());
    ASSERT_TRUE(host::ui::TouchDriver::tapAccessibilityIdentifier("ads_browser_forward"));
    run(200);
    EXPECT_EQ(controller->webView()->currentUrl(), "https://b.example/");

    // Finishes and failures never drive the count below zero.
    controller->didFinishLoad(*controller->webView());
    controller->didFinishLoad(*controller->webView());
    EXPECT_EQ(controller->pendingLoads(), 0);
}

// Cancelled and frame-load-interrupted failures show no alert, while other failures do, with title
// "Error", the error text as message and one "OK" button.
TEST_F(BrowserTest, OneErrorAlertAtATimeAndNoneForCancelledOrInterruptedLoads) {
    showPage();
    auto& web = *controller->webView();
    const struct {
        WebError error;
        bool alert;
    } cases[] = {
        {WebError::cancelled(), false},
        {{host::web::WEB_KIT_ERROR_DOMAIN, host::web::WEB_KIT_ERROR_FRAME_LOAD_INTERRUPTED, "interrupted"}, false},
        {{host::web::URL_ERROR_DOMAIN, -1009, "Offline"}, true},
    };
    for (const auto& c : cases) {
        controller->didFailLoad(web, c.error);
        // The error code is printed so a failing case can be told apart.
        EXPECT_EQ(controller->errorView() != nullptr, c.alert) << c.error.code;
    }
    auto alert = controller->errorView();
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "Offline");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    // A failure while an alert is up leaves that same alert in place.
    controller->didFailLoad(web, {host::web::URL_ERROR_DOMAIN, -1001, "Timed out"});
    EXPECT_EQ(controller->errorView(), alert); // the second failure shows nothing more
    EXPECT_TRUE(alert->isVisible());

    // After OK is tapped and the clock runs, the alert is gone and the next failure shows a new
    // one with its own message.
    alert->tapButtonAtIndex(0);
    run(10);
    EXPECT_EQ(controller->errorView(), nullptr);
    controller->didFailLoad(web, {host::web::URL_ERROR_DOMAIN, -1001, "Timed out"});
    ASSERT_TRUE(controller->errorView());
    EXPECT_EQ(controller->errorView()->message(), "Timed out");
    // The last alert is closed so the test ends with none on screen.
    controller->errorView()->tapButtonAtIndex(0);
    run(10);
}

// A store-scheme link in the main frame is refused in the web view and handed to the application
// instead; the browser then dismisses, the hide callback runs once, and the browser and controller
// are both freed.
TEST_F(BrowserTest, StoreLinkOfTheMainFrameLeavesAndTheBrowserIsReleasedOnce) {
    host::ui::Application::sharedApplication().setInstalledSchemes({"http", "https", "itms-apps", "tel"});
    showPage();
    // Only a weak reference is kept, so weak.expired() below shows the controller lives only as
    // long as the browser.
    std::weak_ptr<VTRBrowserController> weak = controller;
    controller.reset();
    auto& web = *weak.lock()->webView();
    const std::string store = "itms-apps://itunes.example/app/id1";
    EXPECT_FALSE(web.simulateNavigationForTesting(store, NavigationType::OTHER, true, {true, "https://landing.example"}));
    EXPECT_EQ(openedUrls(), std::vector<std::string>{store});
    run(TRANSITION_MILLIS);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(hiddenCalls, 1);
    EXPECT_FALSE(browser);
    EXPECT_TRUE(weak.expired());
    // A further second of run time brings no second hide.
    run(1000);
    EXPECT_EQ(hiddenCalls, 1);
}

// tel, mailto and sms are installed here and still refused, so being installed does not let a
// scheme leave the page; a store link is refused when it comes from a subframe. about:blank in a
// subframe is allowed. Nothing is opened, the page stays, and the browser is not hidden.
TEST_F(BrowserTest, OtherSchemesAndSubFrameStoreLinksAreRefusedAndThePageStays) {
    host::ui::Application::sharedApplication().setInstalledSchemes({"http", "https", "itms-apps", "tel", "mailto", "sms"});
    showPage();
    auto& web = *controller->webView();
    const FrameInfo page{true, "https://landing.example"};
    const struct {
        const char* url;
        bool mainFrame;
    } refused[] = {
        {"tel:+15555550100", true},      {"javascript:alert(1)", true},  {"mailto:a@example.com", true},
        {"sms:123", true},               {"file:///etc/passwd", true},   {"data:text/html,hi", true},
        {"itms-apps://itunes.example/app/id1", false},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(web.simulateNavigationForTesting(c.url, NavigationType::LINK_CLICKED, c.mainFrame, page)) << c.url;
    }
    EXPECT_TRUE(web.simulateNavigationForTesting("about:blank", NavigationType::OTHER, false, page));
    run(100);
    EXPECT_TRUE(openedUrls().empty());
    EXPECT_TRUE(controller->isVisible());
    EXPECT_EQ(web.currentUrl(), "https://landing.example/");
    EXPECT_EQ(hiddenCalls, 0);
}

// The sheet acts on the URL given to load, not on the current page: after the link to /other, both
// Open and Copy still use /offer.
TEST_F(BrowserTest, ActionSheetOpensOrCopiesTheGivenUrl) {
    showPage("https://landing.example/offer");
    controller->webView()->simulateNavigationForTesting("https://landing.example/other", NavigationType::LINK_CLICKED,
                                                        true, {true, "https://landing.example"});
    run(10);

    ASSERT_TRUE(host::ui::TouchDriver::tapAccessibilityIdentifier("ads_browser_open_in_browser"));
    auto sheet = controller->actionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->numberOfButtons(), 3); // a phone's sheet has "Cancel"
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Open in Safari");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Copy link");
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Cancel");
    sheet->tapButtonAtIndex(0);
    run(10);
    EXPECT_EQ(openedUrls(), std::vector<std::string>{"https://landing.example/offer"});
    EXPECT_EQ(controller->actionSheet(), nullptr);

    // Calling actionTapped directly opens the sheet without the touch driver.
    controller->actionTapped(controller->actionButton());
    controller->actionSheet()->tapButtonAtIndex(1);
    run(10);
    EXPECT_EQ(host::ui::Pasteboard::generalPasteboard().string(), "https://landing.example/offer");

    controller->actionTapped(controller->actionButton());
    controller->actionSheet()->tapButtonAtIndex(2);
    run(10);
    // Cancel opens nothing, so the list still holds only the first URL.
    EXPECT_EQ(openedUrls().size(), 1u);
}

// With the tablet idiom the sheet has two buttons, and a tap outside closes it without opening or
// copying anything.
TEST_F(BrowserTest, OnATabletTheSheetHasNoCancelAndAnOutsideTapDoesNothing) {
    host::device::setInterfaceIdiom(host::device::IDIOM_PAD);
    showPage();
    controller->actionTapped(controller->actionButton());
    auto sheet = controller->actionSheet();
    EXPECT_EQ(sheet->numberOfButtons(), 2);
    sheet->tapOutsideForTesting();
    run(10);
    EXPECT_EQ(controller->actionSheet(), nullptr);
    EXPECT_TRUE(openedUrls().empty());
    EXPECT_FALSE(host::ui::Pasteboard::generalPasteboard().string());
}

// A javascript: URL is never loaded into the web view, and "open in browser" then hands nothing to
// the application.
TEST_F(BrowserTest, OpenInTheSystemBrowserHandsOverOnlyWebUrls) {
    browser->load("javascript:alert(1)");
    browser->present();
    run(TRANSITION_MILLIS);
    EXPECT_TRUE(controller->webView()->loadsForTesting().empty());
    controller->actionTapped(controller->actionButton());
    controller->actionSheet()->tapButtonAtIndex(0);
    run(10);
    EXPECT_TRUE(openedUrls().empty());
}

// Close is tapped 100 ms into the presentation; the hide is held back and runs only after the
// presentation and the dismissal have both had time to finish (2*400+100 ms), with no UI warnings
// recorded by the fixture.
TEST_F(BrowserTest, DismissalDuringThePresentationIsDeferred) {
    browser->load("https://landing.example/");
    browser->present();
    run(100);
    controller->closeTapped();
    EXPECT_EQ(hiddenCalls, 0);
    run(TRANSITION_MILLIS * 2 + 100);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(hiddenCalls, 1);
    EXPECT_TRUE(uiWarnings.empty());
}

} // namespace
} // namespace kcs::ads
