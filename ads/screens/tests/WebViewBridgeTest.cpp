/*
 * Tests the WebView handle, which wraps a screen controller reached through impl(). Reports raised
 * on the controller's delegate are forwarded to a Listener, and handle calls such as
 * setRichMediaStandard, setFrame, load, present and dismiss reach the controller.
 * RecordingListener turns each callback into one journal string, so a test compares the whole
 * sequence at once. The fixture's run is called so deferred loads and transitions can finish
 * before the checks.
 */
#include "ads/detail/WebView.h"

#include <gtest/gtest.h>

#include "AdScreenFixture.h"
#include "AdsWebViewDelegate.h"

namespace kcs::ads {
namespace {

// Writes every listener call as one line; may release the handle it listens to on "hidden".
class RecordingListener : public WebView::Listener {
public:
    void onPageLoaded(WebView&, bool ok) override { journal.push_back(ok ? "loaded" : "failed"); }
    void onLinkClicked(WebView&, const std::string& url) override { journal.push_back("link " + url); }
    void onTrackEvent(WebView&, const std::string& type, const std::string& id) override {
        journal.push_back("track " + type + "|" + id);
    }
    void onVideoEnded(WebView&, const std::string& id, float percent) override {
        // The percent is cut to an int, so 90.0f is journaled as "videoEnded v1 90".
        journal.push_back("videoEnded " + id + " " + std::to_string(static_cast<int>(percent)));
    }
    void onVideoStarted(WebView&) override { journal.push_back("videoStarted"); }
    void onExpanded(WebView&) override { journal.push_back("expanded"); }
    void onCollapsed(WebView&) override { journal.push_back("collapsed"); }
    void onHidden(WebView& view) override {
        journal.push_back("hidden");
        // The handle is cleared only when owner holds this very view. This lets a test check that
        // dropping the last handle from inside the hidden callback is tolerated.
        if (owner && owner->get() == &view) owner->reset();
    }

    std::vector<std::string> journal;
    lang::Ptr<WebView>* owner = nullptr;
};

class WebViewBridgeTest : public AdScreenTest {};

// The delegate calls are made in an order unlike the listener's method order, and the journal must
// match the call order exactly. A page load reported with false becomes "failed".
TEST_F(WebViewBridgeTest, EveryReportReachesTheListenerWithItsArguments) {
    auto view = lang::makePtr<WebView>(false);
    RecordingListener listener;
    view->setListener(&listener);
    auto& delegate = *view->impl().delegate();
    delegate.onWebViewHidden();
    delegate.onWebViewExpanded();
    delegate.onWebViewCollapsed();
    delegate.onWebViewLinkClicked("https://x");
    delegate.onKavelTrackEvent("click", "7");
    delegate.onVideoEnded("v1", 90.0f);
    delegate.onVideoStarted();
    delegate.onWebViewPageLoaded(false);
    EXPECT_EQ(listener.journal, (std::vector<std::string>{"hidden", "expanded", "collapsed", "link https://x",
                                                          "track click|7", "videoEnded v1 90", "videoStarted",
                                                          "failed"}));
}

// The first load finishes before any listener is set, so its report is dropped. Setting nullptr
// afterwards keeps the listener, so only the second load is journaled.
TEST_F(WebViewBridgeTest, ReportsBeforeAListenerAreDroppedAndNullKeepsTheListener) {
    auto view = lang::makePtr<WebView>(false);
    view->loadHtml("<p>ad</p>");
    run(10);
    RecordingListener listener;
    view->setListener(&listener);
    view->setListener(nullptr);
    view->loadHtml("<p>ad</p>");
    run(10);
    EXPECT_EQ(listener.journal, std::vector<std::string>{"loaded"});
}

// The expected values show that "kavel" reads back as standard 1 and "none" as animation 3. A
// 640x100 frame is not full screen, and a scale of 4.0f shows as a transform scale of 2.0.
TEST_F(WebViewBridgeTest, HandleCallsReachTheScreen) {
    auto view = lang::makePtr<WebView>(false);
    auto& controller = *view->impl().controller();
    view->setRichMediaStandard("kavel");
    view->setUIProperties(R"({"animation":"none"})");
    view->setFrame(0, 100, 640, 100);
    view->setScale(4.0f);
    EXPECT_EQ(controller.richMediaStandard(), 1);
    EXPECT_EQ(controller.animation(), 3);
    EXPECT_FALSE(controller.isFullScreen());
    EXPECT_DOUBLE_EQ(controller.webView()->transform().a, 2.0);
    view->load("https://ad.example/banner");
    EXPECT_EQ(controller.webView()->loadsForTesting().back().url, "https://ad.example/banner");
    view->present();
    run(10);
    EXPECT_TRUE(controller.visible());
    view->dismiss(false);
    run(10);
    EXPECT_FALSE(controller.visible());
}

// With newsFeed set, versions below 9 get CLASSIC and later ones get WEBKIT. Without newsFeed the
// result is CLASSIC even at "12". The "12" case would fail under a plain string comparison against
// "9.0".
TEST_F(WebViewBridgeTest, NewsFeedPicksTheNewerFamilyFromVersionNine) {
    const struct {
        const char* version;
        bool newsFeed;
        AdsWebViewProvider::Family family;
    } cases[] = {
        {"8.4", true, AdsWebViewProvider::Family::CLASSIC},
        {"9.0", true, AdsWebViewProvider::Family::WEBKIT},
        {"12", true, AdsWebViewProvider::Family::WEBKIT},
        {"12", false, AdsWebViewProvider::Family::CLASSIC},
    };
    for (const auto& c : cases) {
        host::device::setSystemVersion(c.version);
        auto view = lang::makePtr<WebView>(c.newsFeed);
        EXPECT_EQ(view->impl().controller()->webView()->family(), c.family) << c.version << " " << c.newsFeed;
    }
}

// Once the handle is reset, only the presenter keeps the controller alive. Dismissing through the
// root must then release the controller, which the weak_ptr shows by expiring, and must not call
// the listener.
TEST_F(WebViewBridgeTest, ADestroyedHandleSilencesAScreenStillPresented) {
    auto view = lang::makePtr<WebView>(false);
    RecordingListener listener;
    view->setListener(&listener);
    view->present();
    run(400);
    std::weak_ptr<VTRWebViewController> controller = view->impl().controller();
    view.reset();
    ASSERT_FALSE(controller.expired()); // the presenter still holds it
    root->dismissViewControllerAnimated(true, nullptr);
    run(400);
    EXPECT_TRUE(controller.expired());
    EXPECT_TRUE(listener.journal.empty());
}

TEST_F(WebViewBridgeTest, AListenerMayReleaseTheHandleWhenHidden) {
    // Both paths are checked: with no frame the screen is full screen, and with a 640x100 frame it
    // is inline. run(1000) covers the animated dismissal in either mode.
    for (bool fullScreen : {true, false}) {
        auto view = lang::makePtr<WebView>(false);
        RecordingListener listener;
        listener.owner = &view;
        view->setListener(&listener);
        if (!fullScreen) view->setFrame(0, 0, 640, 100);
        view->present();
        run(400);
        view->dismiss(true);
        run(1000);
        EXPECT_FALSE(view) << fullScreen;
        EXPECT_EQ(listener.journal, std::vector<std::string>{"hidden"}) << fullScreen;
    }
}

} // namespace
} // namespace kcs::ads
