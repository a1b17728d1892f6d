/*
 * Tests the shared Application: which URLs it will open, its record of opened URLs, the order of
 * lifecycle calls to the delegate and the notifications, window ordering and the key window, and
 * the status bar frame. The fixture resets the singleton before and after each test, so settings
 * do not carry over between tests.
 */
#include "host/ui/Application.h"

#include <gtest/gtest.h>

#include "UiTestFixture.h"
#include "host/base/NotificationCenter.h"

namespace host::ui {
namespace {

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { app.resetForTesting(); }
    void TearDown() override { app.resetForTesting(); }

    Application& app = Application::sharedApplication();
};

TEST_F(ApplicationTest, CanOpenWellFormedUrlsOfInstalledSchemesOnly) {
    app.setInstalledSchemes({"https", "fooapp-hd"});
    // Scheme matching ignores case. A scheme must begin with a letter. A space anywhere makes a
    // URL malformed, and empty or scheme-less text never opens.
    const struct {
        const char* url;
        bool canOpen;
    } cases[] = {
        {"https://example.com/a?b=c", true},
        {"HTTPS://example.com", true},
        {"fooapp-hd://open", true},
        {"fooapp://open", false},
        {"http://example.com", false},
        {"https://example.com/a b", false},
        {"://open", false},
        {"1https://x", false},
        {"no scheme", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(app.canOpenURL(c.url), c.canOpen) << c.url;
}

TEST_F(ApplicationTest, OpenRecordsEveryUrlAndAnswersWhetherItOpened) {
    // openURL returns whether the URL opened but records every URL it is given, failures included.
    EXPECT_TRUE(app.openURL("https://example.com"));
    EXPECT_FALSE(app.openURL("fooapp://open"));
    EXPECT_FALSE(app.openURL("not a url"));
    EXPECT_EQ(app.openedURLs(),
              (std::vector<std::string>{"https://example.com", "fooapp://open", "not a url"}));
}

class RecordingDelegate : public ApplicationDelegate {
public:
    // Holds a reference to the test's journal, so the journal must outlive the delegate.
    explicit RecordingDelegate(std::vector<std::string>& journal) : m_journal(journal) {}
    bool didFinishLaunchingWithOptions(Application&, const LaunchOptions& options) override {
        m_journal.push_back(options.localNotification ? "delegate.launch(" + options.localNotification->alertBody + ")"
                                                      : "delegate.launch");
        return true;
    }
    void applicationDidBecomeActive(Application&) override { m_journal.push_back("delegate.active"); }
    void applicationWillResignActive(Application&) override { m_journal.push_back("delegate.resign"); }
    void applicationDidEnterBackground(Application&) override { m_journal.push_back("delegate.background"); }
    void applicationWillEnterForeground(Application&) override { m_journal.push_back("delegate.foreground"); }
    bool openURL(Application&, const std::string& url, const std::string&) override {
        m_journal.push_back("delegate.open " + url);
        return true;
    }

private:
    std::vector<std::string>& m_journal;
};

class ApplicationLifecycleTest : public UiTest {};

TEST_F(ApplicationLifecycleTest, TheDelegateHearsEachStepBeforeTheNotification) {
    std::vector<std::string> journal;
    Application& app = Application::sharedApplication();
    app.setDelegate(std::make_shared<RecordingDelegate>(journal));
    // The callback keeps only application notifications and strips their 13-character prefix, so
    // the journal reads "DidBecomeActiveNotification" and so on.
    auto token = host::base::NotificationCenter::defaultCenter().addObserver(
        "", nullptr, [&](const host::base::Notification& n) {
            if (n.name.rfind("UIApplication", 0) == 0) journal.push_back(n.name.substr(13));
        });
    LaunchOptions options;
    options.localNotification = LocalNotification{};
    options.localNotification->alertBody = "new episode";
    app.launchForTesting(options);
    app.becomeActiveForTesting();
    // A second activation while already active neither calls the delegate nor posts a
    // notification.
    app.becomeActiveForTesting(); // already active: nothing
    app.enterBackgroundForTesting();
    app.enterForegroundForTesting();
    // A URL from another application goes to the delegate's openURL and posts no notification.
    EXPECT_TRUE(app.openURLFromOtherApplicationForTesting("fooapp://video/1"));
    // Each delegate call comes just before its notification. Coming to the foreground is followed
    // by becoming active again.
    EXPECT_EQ(journal, (std::vector<std::string>{
                           "delegate.launch(new episode)", "DidFinishLaunchingNotification", "delegate.active",
                           "DidBecomeActiveNotification", "delegate.resign", "WillResignActiveNotification",
                           "delegate.background", "DidEnterBackgroundNotification", "delegate.foreground",
                           "WillEnterForegroundNotification", "delegate.active", "DidBecomeActiveNotification",
                           "delegate.open fooapp://video/1"}));
    EXPECT_EQ(app.applicationState(), ApplicationState::ACTIVE);
}

TEST_F(ApplicationLifecycleTest, WindowsByLevelAndTheKeyWindow) {
    Application& app = Application::sharedApplication();
    auto main = std::make_shared<Window>(app.screenBounds());
    auto alert = std::make_shared<Window>(app.screenBounds());
    alert->setWindowLevel(WINDOW_LEVEL_ALERT);
    alert->makeKeyAndVisible();
    main->makeKeyAndVisible();
    alert->makeKeyWindow();
    // Ordered by window level and not by the order they were shown: the alert was shown first but
    // comes last.
    EXPECT_EQ(app.windows(), (std::vector<std::shared_ptr<Window>>{main, alert}));
    EXPECT_EQ(app.keyWindow(), alert);
    EXPECT_TRUE(alert->isKeyWindow());
    alert->setHidden(true);
    EXPECT_EQ(app.windows(), (std::vector<std::shared_ptr<Window>>{main}));
    // Hiding the key window removes it from the list and leaves no key window; key status does not
    // fall back to the main window.
    EXPECT_EQ(app.keyWindow(), nullptr);
    alert.reset();
    main->makeKeyWindow();
    EXPECT_EQ(app.keyWindow(), main);
}

TEST_F(ApplicationLifecycleTest, StatusBarFrameFollowsCallsHidingAndOrientation) {
    Application& app = Application::sharedApplication();
    int changes = 0;
    auto token = host::base::NotificationCenter::defaultCenter().addObserver(
        APPLICATION_DID_CHANGE_STATUS_BAR_FRAME_NOTIFICATION, nullptr, [&](const auto&) { ++changes; });
    // 20 pt tall, as wide as the portrait screen.
    EXPECT_EQ(app.statusBarFrame(), Rect(0, 0, 375, 20));
    app.setInCallForTesting(true);
    // A call doubles the bar to 40 pt.
    EXPECT_EQ(app.statusBarFrame(), Rect(0, 0, 375, 40));
    app.setStatusBarHidden(true);
    EXPECT_EQ(app.statusBarFrame(), Rect());
    // Two change notifications: one for the call and one for hiding.
    EXPECT_EQ(changes, 2);
    app.setStatusBarHidden(false);
    host::device::setStatusBarOrientation(host::device::LANDSCAPE_LEFT);
    // In landscape the bar takes the longer side, 667, keeps the in-call height, and the screen
    // bounds swap width and height.
    EXPECT_EQ(app.statusBarFrame(), Rect(0, 0, 667, 40));
    EXPECT_EQ(app.screenBounds(), Rect(0, 0, 667, 375));
}

} // namespace
} // namespace host::ui
