#include <sys/stat.h>

#include "UiTestFixture.h"
#include "host/base/Calendar.h"
#include "host/base/Files.h"

namespace host::ui {
namespace {

class NotificationDelegate : public ApplicationDelegate {
public:
    std::vector<std::string> journal;
    bool didFinishLaunchingWithOptions(Application&, const LaunchOptions& options) override {
        journal.push_back("launch" + (options.localNotification ? " with " + options.localNotification->alertBody : ""));
        return true;
    }
    void applicationDidBecomeActive(Application&) override { journal.push_back("active"); }
    void didReceiveLocalNotification(Application&, const LocalNotification& n) override {
        journal.push_back("received " + n.alertBody + " " + n.userInfo.at("notification-link"));
    }
    void didRegisterUserNotificationSettings(Application&, const UserNotificationSettings& s) override {
        journal.push_back("settings " + std::to_string(s.types));
    }
};

class LocalNotificationTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        app.setDelegate(delegate);
    }
    LocalNotification reminder(const std::string& body, int64_t inMillis) {
        LocalNotification n;
        n.fireDate = wall.now().addingMillis(inMillis);
        n.alertTitle = "Coming up";
        n.alertBody = body;
        n.applicationIconBadgeNumber = 1;
        n.userInfo = {{"notification-link", "app://video/" + body}, {"identifier", body}};
        return n;
    }
    // Moves both clocks, so the run loop's wake-up at the fire date finds the notification due.
    void advance(int64_t millis) {
        wall.advanceMillis(millis);
        run(millis);
    }
    std::string schedulePath() const { return host::base::appDataFolder() + "/LocalNotifications.json"; }

    host::base::ManualWallClock wall{host::base::Date(1'700'000'000'000)};
    Application& app = Application::sharedApplication();
    std::shared_ptr<NotificationDelegate> delegate = std::make_shared<NotificationDelegate>();
};

TEST_F(LocalNotificationTest, ScheduleIsReadBackByANewApplicationInA0600File) {
    app.scheduleLocalNotification(reminder("a", 60'000));
    app.scheduleLocalNotification(reminder("b", 120'000));
    app.cancelLocalNotification(reminder("a", 60'000));
    app.resetForTesting();
    auto read = app.scheduledLocalNotifications();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], reminder("b", 120'000));
    struct stat st {};
    ASSERT_EQ(::stat(schedulePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    app.cancelAllLocalNotifications();
    app.resetForTesting();
    EXPECT_TRUE(app.scheduledLocalNotifications().empty());
    EXPECT_TRUE(logLines.empty());
}

TEST_F(LocalNotificationTest, DamagedScheduleGivesAnEmptyScheduleAndOneError) {
    app.scheduleLocalNotification(reminder("a", 60'000));
    std::string good;
    ASSERT_TRUE(host::base::readWholeFile(schedulePath(), good));
    std::string flipped = good;
    flipped[flipped.size() / 2] = '\x01';
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"flipped byte", flipped},
        {"wrong type", R"({"version":1,"notifications":[{"fireDate":"soon"}]})"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(host::base::writeFileAtomically(schedulePath(), c.bytes));
        app.resetForTesting();
        app.setDelegate(delegate);
        logLines.clear();
        EXPECT_TRUE(app.scheduledLocalNotifications().empty()) << c.name;
        ASSERT_EQ(logLines.size(), 1u) << c.name;
        EXPECT_EQ(logLines[0].rfind("ERROR Damaged local notification schedule", 0), 0u) << logLines[0];
    }
}

TEST_F(LocalNotificationTest, DueNotificationGoesToTheActiveDelegate) {
    app.launchForTesting();
    app.becomeActiveForTesting();
    app.scheduleLocalNotification(reminder("a", 60'000));
    advance(59'999);
    EXPECT_EQ(delegate->journal, (std::vector<std::string>{"launch", "active"}));
    advance(1);
    EXPECT_EQ(delegate->journal.back(), "received a app://video/a");
    EXPECT_TRUE(app.scheduledLocalNotifications().empty());
}

TEST_F(LocalNotificationTest, NotificationsWaitForATapThatLaunchesOrActivates) {
    app.scheduleLocalNotification(reminder("cold", 1000));
    advance(1000);
    ASSERT_EQ(app.deliveredLocalNotificationsForTesting().size(), 1u);
    EXPECT_TRUE(app.tapDeliveredLocalNotificationForTesting(0));
    EXPECT_EQ(delegate->journal, (std::vector<std::string>{"launch with cold", "active"}));

    app.enterBackgroundForTesting();
    app.scheduleLocalNotification(reminder("warm", 1000));
    advance(1000);
    delegate->journal.clear();
    EXPECT_TRUE(app.tapDeliveredLocalNotificationForTesting(0));
    EXPECT_EQ(delegate->journal, (std::vector<std::string>{"received warm app://video/warm", "active"}));
    EXPECT_FALSE(app.tapDeliveredLocalNotificationForTesting(0));
}

TEST_F(LocalNotificationTest, PermissionAnswerComesOnALaterTurn) {
    app.setNotificationPermissionAnswerForTesting(0);
    app.registerUserNotificationSettings({7});
    EXPECT_TRUE(delegate->journal.empty());
    run();
    app.setNotificationPermissionAnswerForTesting(std::nullopt); // the settings file's default
    app.registerUserNotificationSettings({7});
    run();
    EXPECT_EQ(delegate->journal, (std::vector<std::string>{"settings 0", "settings 7"}));
}

} // namespace
} // namespace host::ui
