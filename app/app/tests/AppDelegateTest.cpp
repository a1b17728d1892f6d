/*
 * Drives the app delegate through a simulated launch and life cycle, then checks its effects on
 * the shared application, the deep-link manager, the crash reporter, sessions, analytics, logging
 * and the run loop. The fixture resets the shared singletons before and after each test. It also
 * swaps the delegate's steps for recorders that log the order of calls, count update ticks and
 * note whether a link payload existed before any key window. Each test launches through launch(),
 * then drives activation, resignation, links, notifications or frames through the application's
 * testing hooks and the manual wall clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../../screens/tests/ScreensTest.h"
#include "app/app/AppDelegate.h"
#include "app/core/CHDeepLinkManager.h"
#include "app/core/CHNotificationsManager.h"
#include "core/Core.h"
#include "host/base/NotificationCenter.h"
#include "host/vendor/CrashReporter.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "testsupport/AnalyticsRecorder.h"
#include "testsupport/StderrCapture.h"

namespace {

using host::ui::Application;

// Used both as a notification's link and as an opened URL; the payload must hand it back unchanged
// through absoluteString().
constexpr const char* VIDEO_LINK = "tessel://video/v1";

// The delegate with its outside calls recorded, over a fresh app state on the manual clocks.
class AppDelegateTest : public screens_test::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        // Clearing the link payload here means that any payload seen during launch was set by that
        // launch.
        useFreshAppState();
        CHNotificationsManager::resetForTesting();
        CHDeepLinkManager::sharedInstance().setLinkPayload(nullptr);
        host::vendor::CrashReporter::sharedManager().resetForTesting();
        kcs::core::detail::resetUpdateForTesting();
    }
    void TearDown() override {
        // Clears the log callback and the analytics and identity objects on the shared CHPlume, so
        // that nothing set during a test reaches the next one; the base teardown runs after these
        // resets.
        kcs::core::setLogCallback(nullptr);
        CHDeepLinkManager::sharedInstance().setLinkPayload(nullptr);
        host::vendor::CrashReporter::sharedManager().resetForTesting();
        CHNotificationsManager::resetForTesting();
        CHPlume::sharedInstance().setPlumeAnalytics(nullptr);
        CHPlume::sharedInstance().setPlumeIdentityWrapper(nullptr);
        CHModel::resetForTesting();
        ScreensTest::TearDown();
    }

    // Steps that record their calls; the root is a plain view controller.
    AppDelegate::Steps recordingSteps() {
        AppDelegate::Steps steps;
        steps.initializeSdk = [this] {
            calls.push_back("initialize");
            // True only if a payload is already stored when the SDK starts and no key window
            // exists yet, which is how the first test proves the notification link is stored
            // before both.
            payloadBeforeWindow = CHDeepLinkManager::sharedInstance().linkPayload() != nullptr &&
                                  Application::sharedApplication().keyWindow() == nullptr;
        };
        steps.registerNetworkAdaptors = [this] { calls.push_back("adaptors"); };
        steps.makeRootViewController = [this] {
            calls.push_back("root");
            // A plain controller keeps launch free of real screens.
            return std::make_shared<host::ui::ViewController>();
        };
        // Only counts ticks and does not advance the SDK; a test that needs the real update wraps
        // the default step itself, as the clamped-first-tick test does.
        steps.update = [this] { ++ticks; };
        return steps;
    }

    std::shared_ptr<AppDelegate> launch(const host::ui::LaunchOptions& options = {}) {
        return launch(recordingSteps(), options);
    }
    std::shared_ptr<AppDelegate> launch(AppDelegate::Steps steps, const host::ui::LaunchOptions& options = {}) {
        auto delegate = std::make_shared<AppDelegate>(std::move(steps));
        // The delegate must be installed before launchForTesting, or the launch would run without
        // it.
        app().setDelegate(delegate);
        app().launchForTesting(options);
        return delegate;
    }

    static Application& app() { return Application::sharedApplication(); }
    static const std::shared_ptr<CHOpenFromExternalLinkProtocol>& payload() {
        return CHDeepLinkManager::sharedInstance().linkPayload();
    }

    std::vector<std::string> calls;
    bool payloadBeforeWindow = false;
    int ticks = 0;
    // 1,700,000,000,000 ms is 1,700,000,000 s, the start_timestamp the session analytics expect.
    host::base::ManualWallClock wall{host::base::Date(1'700'000'000'000)};
};

TEST_F(AppDelegateTest, LaunchStoresTheNotificationLinkFirstAndBuildsTheWindowLast) {
    host::ui::LaunchOptions options;
    options.localNotification = host::ui::LocalNotification{};
    options.localNotification->userInfo[AppDelegate::NOTIFICATION_LINK_KEY] = VIDEO_LINK;
    auto delegate = launch(options);

    // Exactly two crash reporter calls, in this order: configure with the no-identifier constant,
    // then start.
    EXPECT_EQ(host::vendor::CrashReporter::sharedManager().callsForTesting(),
              (std::vector<std::string>{std::string("configure ") + host::vendor::CrashReporter::NO_APP_IDENTIFIER,
                                        "start"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"initialize", "adaptors", "root"}));
    EXPECT_TRUE(payloadBeforeWindow);
    ASSERT_TRUE(payload());
    EXPECT_EQ(payload()->getSource(), CHLinkSourceNotification);
    EXPECT_EQ(payload()->link()->absoluteString(), VIDEO_LINK);

    EXPECT_TRUE(app().isGeneratingDeviceOrientationNotifications());
    EXPECT_EQ(app().statusBarStyle(), AppDelegate::STATUS_BAR_STYLE);
    ASSERT_TRUE(delegate->window());
    EXPECT_EQ(app().keyWindow(), delegate->window());
    EXPECT_TRUE(delegate->window()->rootViewController());
    EXPECT_EQ(delegate->window()->bounds().size.width, app().screenBounds().size.width);
    // Launch alone neither marks the app as resumed nor stamps an activation time; only becoming
    // active does.
    EXPECT_FALSE(delegate->appWasResumed());
    EXPECT_FALSE(delegate->timeActivated());
    EXPECT_EQ(CHApplicationLaunchState::current(), delegate.get());
}

TEST_F(AppDelegateTest, ActivationStampsTheTimeStartsASessionAndClearsTheBadge) {
    auto delegate = launch();
    app().setApplicationIconBadgeNumber(5);
    // Taken after launch so that the check below counts only the session started by this
    // activation.
    const size_t sessions = CHModel::sharedInstance().sessionManager().sessions().size();

    app().becomeActiveForTesting();
    EXPECT_EQ(delegate->timeActivated(), wall.now());
    EXPECT_EQ(CHModel::sharedInstance().sessionManager().sessions().size(), sessions + 1);
    EXPECT_EQ(app().applicationIconBadgeNumber(), 0);
    EXPECT_FALSE(CHApplicationLaunchState::currentAppWasResumed());

    // Resumed from the first resignation on, whatever follows.
    app().enterBackgroundForTesting();
    // Advancing 60 s makes the second stamp differ from the first, so the equality below proves
    // that foregrounding stamps the time again.
    wall.advanceMillis(60'000);
    app().enterForegroundForTesting();
    EXPECT_EQ(delegate->timeActivated(), wall.now());
    EXPECT_TRUE(CHApplicationLaunchState::currentAppWasResumed());
    app().resignActiveForTesting();
    app().becomeActiveForTesting();
    EXPECT_TRUE(delegate->appWasResumed());
}

TEST_F(AppDelegateTest, ResignationSavesReportsThenClearsTheLink) {
    auto delegate = launch();
    app().becomeActiveForTesting();
    wall.advanceMillis(90'000);
    app().openURLFromOtherApplicationForTesting(VIDEO_LINK);
    // With the saved model removed, savedFirst can only become true if resignation writes the
    // model before it posts the session event.
    host::base::UserDefaults::standardUserDefaults().removeObjectForKey(CHModel::USER_DEFAULTS_KEY);

    testsupport::AnalyticsRecorder analytics;
    bool savedFirst = false;
    bool linkStillThere = false;
    bool notYetResumed = false;
    // Samples the state at the moment the session event is posted: the model is already saved, the
    // link is still pending and the app is not yet marked resumed, so saving comes first, then
    // reporting, then clearing the link and marking the app resumed.
    analytics.setOnEvent([&] {
        savedFirst = host::base::UserDefaults::standardUserDefaults().dataForKey(CHModel::USER_DEFAULTS_KEY).has_value();
        linkStillThere = payload() != nullptr;
        notYetResumed = !delegate->appWasResumed();
    });
    app().resignActiveForTesting();

    // Activation was stamped at 1,700,000,000 s and the clock then moved 90,000 ms, so the session
    // ends at 1,700,000,090 s with a session_length of 90.
    const int64_t end = 1'700'000'090;
    EXPECT_EQ(analytics.named("Zibb_app_session_completed"),
              (std::vector<std::string>{"Zibb_app_session_completed end_timestamp=" + std::to_string(end) +
                                        " session_length=90 source=channels start_timestamp=1700000000"}));
    EXPECT_TRUE(savedFirst);
    EXPECT_TRUE(linkStillThere);
    EXPECT_TRUE(notYetResumed);
    EXPECT_FALSE(payload());
    EXPECT_TRUE(delegate->appWasResumed());
}

TEST_F(AppDelegateTest, ResignationBeforeAnyActivationCountsFromZero) {
    auto delegate = launch();
    testsupport::AnalyticsRecorder analytics;
    // Called directly, with no activation, so no time is stamped: start counts as 0 and the length
    // equals the whole end time, 1,700,000,000 s.
    delegate->applicationWillResignActive(app());
    EXPECT_EQ(analytics.named("Zibb_app_session_completed"),
              (std::vector<std::string>{"Zibb_app_session_completed end_timestamp=1700000000 "
                                        "session_length=1700000000 source=channels start_timestamp=0"}));
}

TEST_F(AppDelegateTest, LinksBecomeThePendingPayload) {
    auto delegate = launch();
    const struct {
        const char* what;
        std::function<void()> open;
        int64_t source; // -1: no payload
        const char* link;
    } cases[] = {
        {"url", [] { EXPECT_TRUE(app().openURLFromOtherApplicationForTesting(VIDEO_LINK, "other")); },
         CHLinkSourceDeepLink, VIDEO_LINK},
        {"malformed url", [] { EXPECT_TRUE(app().openURLFromOtherApplicationForTesting("not a link")); },
         CHLinkSourceDeepLink, nullptr},
        {"notification",
         [&] {
             host::ui::LocalNotification notification;
             notification.userInfo[AppDelegate::NOTIFICATION_LINK_KEY] = VIDEO_LINK;
             delegate->didReceiveLocalNotification(app(), notification);
         },
         CHLinkSourceNotification, VIDEO_LINK},
        {"notification without a link",
         [&] { delegate->didReceiveLocalNotification(app(), host::ui::LocalNotification{}); },
         CHLinkSourceNotification, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before each case so that the assertion below proves this case created the
        // payload.
        CHDeepLinkManager::sharedInstance().setLinkPayload(nullptr);
        c.open();
        ASSERT_TRUE(payload());
        EXPECT_EQ(payload()->getSource(), c.source);
        if (c.link) {
            ASSERT_TRUE(payload()->link());
            EXPECT_EQ(payload()->link()->absoluteString(), c.link);
        } else {
            EXPECT_FALSE(payload()->link());
        }
    }
}

TEST_F(AppDelegateTest, NotificationPermissionOfNoTypesCountsAsRefused) {
    auto delegate = launch();
    std::vector<std::string> posted;
    auto& center = host::base::NotificationCenter::defaultCenter();
    auto yes = center.addObserver(AppDelegate::DID_REGISTER_TO_NOTIFICATIONS, nullptr,
                                  [&](const host::base::Notification& n) { posted.push_back(n.name); });
    auto no = center.addObserver(AppDelegate::DID_NOT_REGISTER_TO_NOTIFICATIONS, nullptr,
                                 [&](const host::base::Notification& n) { posted.push_back(n.name); });
    // The settings value is a type mask: 0 posts the refusal notice, and 4 and 7 (any types set)
    // post the success notice, one notice per call in order.
    for (uint32_t types : {0u, 4u, 7u}) delegate->didRegisterUserNotificationSettings(app(), {types});
    EXPECT_EQ(posted, (std::vector<std::string>{AppDelegate::DID_NOT_REGISTER_TO_NOTIFICATIONS,
                                                AppDelegate::DID_REGISTER_TO_NOTIFICATIONS,
                                                AppDelegate::DID_REGISTER_TO_NOTIFICATIONS}));
}

TEST_F(AppDelegateTest, TicksOncePerFrameAndNeverWhileTracking) {
    auto delegate = launch();
    int frames = 0;
    auto counter = host::base::DisplayLink::create([&](host::base::DisplayLink&) { ++frames; });
    // A separate link in DEFAULT mode counts real frames, so the delegate's ticks can be compared
    // frame for frame.
    counter->addToRunLoop(host::base::RunLoopMode::DEFAULT);
    auto& loop = host::base::MainRunLoop::shared();
    loop.runFor(1000);
    // One second at about 60 Hz gives at least 59 frames.
    EXPECT_GE(frames, 59);
    EXPECT_EQ(ticks, frames);

    loop.setMode(host::base::RunLoopMode::TRACKING);
    loop.runFor(500);
    // No tick during 500 ms of TRACKING, so the delegate's link runs in default mode only.
    EXPECT_EQ(ticks, frames);
    loop.setMode(host::base::RunLoopMode::DEFAULT);
    loop.runFor(100);
    // At 60 Hz, 100 ms adds about six frames, so ticks stuck at the old count would fail this
    // check; it passes only if ticking resumed.
    EXPECT_GT(ticks, frames - 6);
    EXPECT_TRUE(delegate->displayLink()->isValid());
}

TEST_F(AppDelegateTest, FirstTickAdvancesTheSdkByTheClampedMaximum) {
    auto steps = recordingSteps();
    steps.update = [this] {
        ++ticks;
        // Calls the real update after counting, so this test sees the SDK's event processor
        // advance.
        AppDelegate::defaultSteps().update();
    };
    launch(steps);
    std::vector<std::string> ran;
    auto& events = lang::event::EventProcessor::getDefault();
    events.post(0, 0.2f, [&] { ran.push_back("0.2"); });
    events.post(0, 0.25f, [&] { ran.push_back("0.25"); });
    // A delay spent by one tick runs at the next: after two frames only a first tick of 0.2 s
    // can have run the first call, and the second stays 0.03 s short.
    host::base::MainRunLoop::shared().runUntil([&] { return ticks == 2; }, 100);
    EXPECT_EQ(ran, std::vector<std::string>{"0.2"});
}

TEST_F(AppDelegateTest, LogLinesReachStandardErrorUnchangedFromAnyThread) {
    launch();
    // Redirects standard error into a temporary file until restoreAndRead() puts it back and
    // returns what was written.
    testsupport::StderrToFile capture(env.temp().file("stderr"));
    char line[] = "[INFO] (Tag): as it is\n";
    // The callback returns the number of characters written: 23, which is sizeof(line) minus the
    // terminator, with the line passed through as it is.
    EXPECT_EQ(AppDelegate::logCallback(line), static_cast<int>(sizeof(line) - 1));
    std::thread worker([] { LANG_LOG("Worker", lang::log::WARNING, "from a worker %d", 7); });
    // Joined before reading, so the worker's formatted line is in the capture.
    worker.join();
    EXPECT_EQ(capture.restoreAndRead(), "[INFO] (Tag): as it is\n[WARNING] (Worker): from a worker 7\n");
}

} // namespace
