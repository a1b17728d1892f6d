/*
 * Exercises the application's local notification schedule. It covers saving it to a JSON file in
 * the app data folder, reading it back after resetForTesting, handling damaged or unreadable
 * files, delivery on a manual clock, and permission answers. The fixture installs a delegate that
 * journals each callback. It builds reminders relative to a ManualWallClock, so equal arguments
 * give equal notifications. advance moves the wall clock and the run loop together, which delivery
 * needs.
 */
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "UiTestFixture.h"
#include "host/base/Calendar.h"
#include "host/base/Files.h"

namespace host::ui {
namespace {

class NotificationDelegate : public ApplicationDelegate {
public:
    std::vector<std::string> journal;
    bool didFinishLaunchingWithOptions(Application&, const LaunchOptions& options) override {
        // The launch entry names a notification's body only when the launch options carry one, as
        // after a tap on a delivered notification.
        journal.push_back("launch" + (options.localNotification ? " with " + options.localNotification->alertBody : ""));
        return true;
    }
    void applicationDidBecomeActive(Application&) override { journal.push_back("active"); }
    void didReceiveLocalNotification(Application&, const LocalNotification& n) override {
        // userInfo.at throws if the link key is absent; reminder always sets it.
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
    // The wall clock moves only through advance, so two calls with the same body and delay build
    // equal notifications. Cancelling and the read-back comparison rely on that.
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
    // Cancels by an equal value, leaving only b. resetForTesting then makes the shared application
    // read the file anew.
    app.cancelLocalNotification(reminder("a", 60'000));
    app.resetForTesting();
    auto read = app.scheduledLocalNotifications();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], reminder("b", 120'000));
    struct stat st {};
    ASSERT_EQ(::stat(schedulePath().c_str(), &st), 0);
    // Only the owner may read and write the saved schedule.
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
    // Overwrites the middle byte of a valid file. The three cases damage the length, the bytes and
    // the field types in turn.
    flipped[flipped.size() / 2] = '\x01';
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"flipped byte", flipped},
        {"wrong type", R"({"version":1,"notifications":[{"fireDate":"soon"}]})"},
    };
    const std::string aside = schedulePath() + ".damaged";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(host::base::writeFileAtomically(schedulePath(), c.bytes));
        app.resetForTesting();
        app.setDelegate(delegate);
        logLines.clear();
        EXPECT_TRUE(app.scheduledLocalNotifications().empty());
        ASSERT_EQ(logLines.size(), 1u);
        EXPECT_EQ(logLines[0], "ERROR Damaged local notification schedule " + schedulePath() + "; kept aside as " + aside);
        // Set aside whole, and a new schedule takes the name.
        std::string kept;
        ASSERT_TRUE(host::base::readWholeFile(aside, kept));
        // The damaged bytes are set aside unchanged. Saving b afterward writes a fresh schedule
        // without touching the aside copy or logging again.
        EXPECT_EQ(kept, c.bytes);
        app.scheduleLocalNotification(reminder("b", 60'000));
        app.resetForTesting();
        ASSERT_EQ(app.scheduledLocalNotifications().size(), 1u);
        ASSERT_TRUE(host::base::readWholeFile(aside, kept));
        EXPECT_EQ(kept, c.bytes);
        EXPECT_EQ(logLines.size(), 1u);
    }
}

TEST_F(LocalNotificationTest, AScheduleFileThatCannotBeReadIsKeptAndNeverSavedOver) {
    // Run as root a mode-000 file still reads, so these stand for the unreadable file.
    const std::string other = host::base::appDataFolder() + "/other.json";
    ASSERT_TRUE(host::base::writeFileAtomically(other, "other"));
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(schedulePath().c_str(), 0600), 0); }},
        {"link", [&] { std::filesystem::create_symlink(other, schedulePath()); }},
        {"folder", [&] { std::filesystem::create_directory(schedulePath()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(schedulePath());
        c.plant();
        // The type is recorded before the application touches the path. It is compared after
        // schedule and cancel, so none of the three planted entries is replaced.
        const auto type = std::filesystem::symlink_status(schedulePath()).type();
        app.resetForTesting();
        app.setDelegate(delegate);
        logLines.clear();
        app.scheduleLocalNotification(reminder("a", 60'000));
        app.cancelAllLocalNotifications();
        ASSERT_EQ(logLines.size(), 1u);
        EXPECT_EQ(logLines[0].rfind("ERROR Cannot read the local notification schedule " + schedulePath() + " (", 0), 0u)
            << logLines[0];
        // The schedule and cancel calls together produce only this one error.
        EXPECT_NE(logLines[0].find("it is kept and not saved over"), std::string::npos);
        EXPECT_EQ(std::filesystem::symlink_status(schedulePath()).type(), type);
    }
    std::string kept;
    // The symlink's target still holds its text, so nothing was written through the link.
    ASSERT_TRUE(host::base::readWholeFile(other, kept));
    EXPECT_EQ(kept, "other");
    // Removes the planted path so later tests start without it.
    std::filesystem::remove_all(schedulePath());
}

TEST_F(LocalNotificationTest, DueNotificationGoesToTheActiveDelegate) {
    app.launchForTesting();
    app.becomeActiveForTesting();
    app.scheduleLocalNotification(reminder("a", 60'000));
    // After 59,999 ms the 60,000 ms reminder is still undelivered. The last millisecond delivers
    // it to the active delegate and takes it off the schedule.
    advance(59'999);
    EXPECT_EQ(delegate->journal, (std::vector<std::string>{"launch", "active"}));
    advance(1);
    EXPECT_EQ(delegate->journal.back(), "received a app://video/a");
    EXPECT_TRUE(app.scheduledLocalNotifications().empty());
}

TEST_F(LocalNotificationTest, NotificationsWaitForATapThatLaunchesOrActivates) {
    // The application was never launched, so the due notification waits in the delivered list;
    // tapping it launches with it, then activates.
    app.scheduleLocalNotification(reminder("cold", 1000));
    advance(1000);
    ASSERT_EQ(app.deliveredLocalNotificationsForTesting().size(), 1u);
    EXPECT_TRUE(app.tapDeliveredLocalNotificationForTesting(0));
    EXPECT_EQ(delegate->journal, (std::vector<std::string>{"launch with cold", "active"}));

    // In the background a tap delivers through didReceiveLocalNotification, then activates. The
    // list is empty afterward, so a second tap at 0 returns false.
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
    // The answer 0 is reported only after run(). With the override cleared, the second
    // registration reports 7.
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
