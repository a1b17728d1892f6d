/*
 * Exercises the notification prompt's multi-step flow against a local cloud server that serves the
 * age-gating configuration. Each test builds the prompt hidden in a root controller and opens it
 * for a channel. It then drives the prompt with yes() and cross() taps, birth-date picks and the
 * relay's permission answers, while RecordingServices captures subscription events and the close
 * block counts closes. TransitionTable walks the paths through invitation, verification,
 * birth-date check, error, system permission and confirmation. DialogViewTest checks the dialog
 * view's geometry, fonts and colours on its own.
 */
#include "app/screens/CHNotificationsViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "LoopbackSession.h"
#include "ScreensTest.h"
#include "app/core/CHModel.h"
#include "app/core/CHNotificationsManager.h"
#include "app/core/CHPlume.h"
#include "cloud/CloudServer.h"
#include "core/Configuration.h"
#include "host/base/NotificationCenter.h"
#include "host/base/UserDefaults.h"
#include "host/ui/ViewDump.h"
#include "io/FileSystem.h"
#include "lang/Analytics.h"

namespace screens_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using host::base::Color;
using host::base::Date;
using host::ui::Point;
using host::ui::Rect;
using Prompt = CHNotificationsViewController;

// Device sizes in points. The 480 pt tall phone and the landscape phone lead to different box
// sizes in DialogFrameSizes and BoxSizes.
constexpr Device PHONE{host::device::IDIOM_PHONE, 320, 568};
constexpr Device SMALL_PHONE{host::device::IDIOM_PHONE, 320, 480};
constexpr Device PHONE_LANDSCAPE{host::device::IDIOM_PHONE, 568, 320};
constexpr Device TABLET{host::device::IDIOM_PAD, 768, 1024};
// The path the configuration client requests. gate() scripts the cloud server's answer on it.
constexpr const char* CONFIGURATION_PATH = "/configuration/1.0/sessions/my";

using apptest::LoopbackSession;

// The subscription events the model sends through the facade's analytics wrapper, as
// "on|off channel dialog". Main thread.
class RecordingServices : public lang::analytics::Listener {
public:
    // The listener is added in the constructor and removed in the destructor. Copies are deleted
    // because a copy would skip the registering constructor yet still unregister in its
    // destructor.
    RecordingServices() { lang::analytics::addListener(this); }
    ~RecordingServices() override { lang::analytics::removeListener(this); }
    RecordingServices(const RecordingServices&) = delete;
    RecordingServices& operator=(const RecordingServices&) = delete;

    void onEvent(const lang::analytics::Record& record) override {
        // Only the notification status record is kept. It is turned into "on" or "off", the
        // channel id and the dialog name, for example "off c1 register_dialog".
        if (record.name != "Zibb_app_notification_status") return;
        const auto& p = record.parameters;
        events.push_back((p.at("subscription_status") == "subscribed" ? "on " : "off ") + p.at("channel_id") + " " +
                         p.at("exit_dialog"));
    }
    std::vector<std::string> events;
};

// The application delegate's part in the permission request: it tells the reminder manager once
// the test has the user answer the system's question.
class PermissionRelay : public host::ui::ApplicationDelegate {
public:
    // Counts the system permission requests so TransitionTable can check the system was asked once
    // before a grant or refuse step.
    void didRegisterUserNotificationSettings(host::ui::Application&, const host::ui::UserNotificationSettings&) override {
        ++asked;
    }
    void answer(bool granted) {
        // Posts the granted or refused notification that the manager singleton, created in SetUp
        // and again for each row, is subscribed to.
        host::base::NotificationCenter::defaultCenter().post(granted ? CHUserDidRegisterToNotifications
                                                                     : CHUserDidNotRegisterToNotifications);
    }
    int asked = 0;
};

// The default title is the one the message-text tests expect.
std::shared_ptr<CHChannel> channel(const std::string& id, const std::string& title = "Rabbits") {
    auto c = std::make_shared<CHChannel>();
    c->identifier = id;
    c->title = title;
    return c;
}

class NotificationPromptTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        // A fixed time zone, applied through tzset, makes the local calendar used by the
        // birth-date checks the same on every machine.
        env.setEnv("TZ", "Europe/Berlin");
        ::tzset();
        io::resetRootsForTesting();
        useFreshModel();
        CHNotificationsManager::resetForTesting();
        // Identity and analytics wrappers are built over null, so the model's calls through them
        // still reach lang::analytics, where RecordingServices listens.
        CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(nullptr));
        CHPlume::sharedInstance().setPlumeAnalytics(std::make_shared<CHPlumeAnalytics>(nullptr));
        std::string error;
        // The server must be running before useConfiguration, because the client is pointed at its
        // base URL.
        ASSERT_TRUE(cloud.start(error)) << error;
        useConfiguration();
        // The relay becomes the application delegate before the manager is created, so permission
        // requests are counted from the first opening on.
        host::ui::Application::sharedApplication().setDelegate(relay);
        CHNotificationsManager::sharedInstance();  // listens for the permission's answer
    }
    void TearDown() override {
        // Teardown runs roughly in reverse of SetUp: views first, then the delegate and Plume
        // pieces, then the server and singletons. tzset runs last so the C library re-reads the
        // zone after the base teardown.
        prompt.reset();
        root.reset();
        host::ui::Application::sharedApplication().setDelegate(nullptr);
        CHPlume::sharedInstance().setPlumeConfiguration(nullptr);
        CHPlume::sharedInstance().setPlumeAnalytics(nullptr);
        CHPlume::sharedInstance().setPlumeIdentityWrapper(nullptr);
        cloud.stop();
        CHNotificationsManager::resetForTesting();
        CHModel::resetForTesting();
        ScreensTest::TearDown();
        io::resetRootsForTesting();
        ::tzset();
    }

    // A fresh configuration client, so no answer of an earlier script is kept.
    void useConfiguration() {
        // The loopback session sends the configuration requests to the local cloud server instead
        // of the network.
        CHPlume::sharedInstance().setPlumeConfiguration(std::make_shared<CHPlumeConfiguration>(
            std::make_shared<kcs::Configuration>(std::make_shared<LoopbackSession>(cloud.baseUrl()))));
    }
    // The configuration answers `values` (a JSON object's members), or fails with 503.
    void gate(const std::optional<std::string>& values) {
        // Clearing first means only the new answer is served, and ALWAYS keeps serving it for
        // repeated fetches. For example, values "a": "b" give the body {"config": {"a": "b"}}, and
        // nullopt gives 503 with an empty object.
        cloud.clearScripts();
        cloud::ScriptedAnswer answer;
        answer.times = cloud::ScriptedAnswer::ALWAYS;
        answer.status = values ? 200 : 503;
        answer.body = values ? "{\"config\": {" + *values + "}}" : "{}";
        answer.headers = {{"Content-Type", "application/json"}};
        cloud.script(CONFIGURATION_PATH, {answer});
        // The client is rebuilt after scripting so it fetches the new answer instead of reusing an
        // old one.
        useConfiguration();
    }

    void build(const Device& device) {
        // The old prompt is released before a new one takes its place. The new one starts hidden
        // until open() shows it.
        prompt.reset();
        useDevice(device);
        root = std::make_shared<host::ui::ViewController>();
        showInWindow(root);
        prompt = std::make_shared<Prompt>();
        root->addChildViewController(prompt);
        root->view()->addSubview(prompt->view());
        prompt->view()->setFrame(root->view()->bounds());
        prompt->view()->setHidden(true);
        // The close block holds only a weak pointer, so it never keeps a replaced prompt's view
        // alive. It counts every close and hides the overlay if the view still exists.
        std::weak_ptr<host::ui::View> overlay = prompt->view();
        prompt->setCloseNotificationPromptBlock([this, overlay] {
            ++closes;
            if (auto view = overlay.lock()) view->setHidden(true);
        });
        layout();
    }
    void layout() {
        // Marks the view for layout and forces it now, so frames can be read without a loop run.
        prompt->view()->setNeedsLayout();
        prompt->view()->layoutIfNeeded();
    }
    void open(const std::shared_ptr<CHChannel>& c) {
        // Loads the dialog and shows the overlay. The 400 ms run lets the grow-in animation, which
        // ends by 350 ms in ShowViewGrowsTheDialogIn, finish before any check.
        prompt->reloadNotificationDialogForChannelId(c);
        prompt->view()->setHidden(false);
        layout();
        run(400);
    }
    // Runs the SDK tick and the main loop until the dialog changes from `from`.
    bool waitForDialogOtherThan(const std::string& from) {
        // A false return means the dialog never changed while the condition was polled. yes()
        // turns that into a test failure.
        if (!env.runUntil([&] { return prompt->currentNotificationDialog != from; })) return false;
        run(400);
        return true;
    }
    // The user's taps; each returns the dialog that follows.
    std::string yes() {
        // The dialog is recorded first so the check below can tell whether the tap moved it on.
        // The tap finds the button by accessibility identifier, so the same call works on every
        // dialog that shows it.
        const std::string before = prompt->currentNotificationDialog;
        EXPECT_TRUE(host::ui::TouchDriver::tapAccessibilityIdentifier(CHNotificationView::CONFIRMATION_IDENTIFIER));
        run(0);
        // Past the invitation the configuration answers first (unless the user already agreed).
        if (before == Prompt::REGISTER_DIALOG && prompt->currentNotificationDialog == before) {
            EXPECT_TRUE(waitForDialogOtherThan(before));
        }
        // A final 400 ms lets the next dialog's animation settle before the caller reads it.
        run(400);
        return prompt->currentNotificationDialog;
    }
    void cross() {
        // Fires the close button's action directly instead of by touch. run(0) lets work posted by
        // the action run.
        prompt->notificationBackgroundView->closeButton->sendActionsForControlEvents(
            host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
        run(0);
    }
    void pickBirthDate(Date date) { prompt->birthDateCheckView->datePicker->pickDateForTesting(date); }
    // Local time in the fixed test zone with zero seconds. It is used for both the wall clock and
    // the birth dates.
    static Date at(int year, int month, int day, int hour = 0, int minute = 0) {
        return host::base::Calendar::current().dateFromComponents({year, month, day, hour, minute, 0});
    }
    CHModel& model() { return CHModel::sharedInstance(); }
    // The stored response as a number. The rows use 0 for not asked, 1 after a grant, 2 after
    // closing the prompt and 3 after the system refusal.
    int32_t response() { return static_cast<int32_t>(model().userCustomNotificationResponse.get()); }
    Rect box() { return prompt->notificationBackgroundView->visibleFrameView->frame(); }

    // Created with the fixture, so its listener is registered before SetUp and removed only when
    // the fixture is destroyed.
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
    std::shared_ptr<PermissionRelay> relay = std::make_shared<PermissionRelay>();
    cloud::CloudServer cloud{cloud::CloudData::defaults()};
    std::shared_ptr<host::ui::ViewController> root;
    std::shared_ptr<Prompt> prompt;
    // Number of times the close block ran. It is reset for each table row.
    int closes = 0;
};

// ---- The flow -------------------------------------------------------------------------------------

TEST_F(NotificationPromptTest, InvitationForAChannel) {
    // Opening for a channel shows the invitation with the channel's title in the message, in a
    // size-3 box with the green button and the simple gradient over an 80% black backdrop.
    build(PHONE);
    open(channel("c1"));
    EXPECT_EQ(prompt->currentNotificationDialog, Prompt::REGISTER_DIALOG);
    const auto& dialog = *prompt->notificationBackgroundView;
    EXPECT_EQ(dialog.titleLabel->text(), CHLocalizedString("notification_registration_dialog"));
    EXPECT_EQ(dialog.messageLabel->text(), "Do you want to hear when Rabbits has a new episode?");
    EXPECT_FALSE(dialog.messageLabel->isHidden());
    EXPECT_EQ(dialog.viewFrameSize, 3);
    EXPECT_TRUE(dialog.buttonColorGreen);
    EXPECT_TRUE(dialog.backgroundGradientColorIsSimple);
    EXPECT_EQ(prompt->animatedZibbsTVLogo->superview(), dialog.visibleFrameView);
    EXPECT_TRUE(prompt->animatedZibbsTVLogo->isAnimatingZibbsEyes);
    const Rect b = dialog.visibleFrameView->bounds();
    // The animated logo sits inside the box, 20 pt below the box's centre, with its eye animation
    // running.
    EXPECT_EQ(prompt->animatedZibbsTVLogo->center(), (Point{b.midX(), b.midY() + 20}));
    EXPECT_EQ(dialog.alpha(), 1);
    EXPECT_EQ(prompt->view()->backgroundColor(), (Color{0, 0, 0, 0.8}));
}

// reload alone starts the animation. The model alpha is already 1 while the presentation alpha
// starts at 0, is near halfway (within 0.25) at 150 ms, and reaches 1 with the identity transform
// by 350 ms.
TEST_F(NotificationPromptTest, ShowViewGrowsTheDialogIn) {
    build(PHONE);
    prompt->reloadNotificationDialogForChannelId(channel("c1"));
    const auto& dialog = *prompt->notificationBackgroundView;
    EXPECT_EQ(dialog.alpha(), 1);
    EXPECT_EQ(dialog.presentationAlpha(), 0);
    run(150);
    EXPECT_TRUE(Near(dialog.presentationAlpha(), 0.5, 0.25));
    run(200);
    EXPECT_EQ(dialog.presentationAlpha(), 1);
    EXPECT_EQ(dialog.transform(), host::ui::AffineTransform::identity());
}

// One path through the flow: the response stored before, the configuration answer, the steps, the
// dialog after each step, the analytics events, the response after and the close count.
struct Row {
    const char* name;
    int32_t responseBefore;
    std::optional<std::string> gate;  // none: the fetch fails
    std::vector<std::string> steps;    // "yes", "cross", "enter", "adult", "child", "grant", "refuse"
    std::vector<std::string> dialogs;  // the dialog after each step
    std::vector<std::string> events;
    int32_t responseAfter;
    int closes;
};

// The enableAgeGating value decides whether the birth date is asked. NO, and COUNTRY without
// ageGating "1", skip straight to the system permission. ALL, COUNTRY with "1", an unrecognised
// value (the match is case-sensitive), a missing key and a failed fetch all lead to verification.
TEST_F(NotificationPromptTest, TransitionTable) {
    const std::string ALL = R"("channel.app.ios.enableAgeGating": "ALL")";
    const std::string NO = R"("channel.app.ios.enableAgeGating": "NO")";
    // nullptr leaves out the ageGating member, which gives the "COUNTRY missing" row.
    auto country = [](const char* value) {
        std::string members = R"("channel.app.ios.enableAgeGating": "COUNTRY")";
        if (value) members += std::string(R"(, "channel.app.ageGating": ")") + value + "\"";
        return members;
    };
    const std::string none = Prompt::DIALOG_NONE;
    const std::string reg = Prompt::REGISTER_DIALOG;
    const std::string verify = Prompt::BIRTHDAY_VERIFICATION_DIALOG;
    const std::string check = Prompt::BIRTHDAY_CHECK_DIALOG;
    const std::string error = Prompt::BIRTHDAY_ERROR_DIALOG;
    const std::string ios = Prompt::IOS_PERMISSION_DIALOG;
    const std::string done = Prompt::CONFIRMATION_DIALOG;
    // A stored response of 1 skips the gate even though the fetch fails, and yes goes straight to
    // confirmation. A stored 2 still shows the invitation, and closing it again records a second
    // off event.
    const std::vector<Row> rows = {
        {"cross on the invitation", 0, ALL, {"cross"}, {reg}, {"off c1 register_dialog"}, 2, 1},
        {"already granted skips the gate", 1, std::nullopt, {"yes", "yes"}, {done, done}, {"on c1 confirmation_dialog"}, 1, 1},
        {"ALL", 0, ALL, {"yes"}, {verify}, {}, 0, 0},
        {"COUNTRY 1", 0, country("1"), {"yes"}, {verify}, {}, 0, 0},
        {"COUNTRY 0", 0, country("0"), {"yes"}, {ios}, {}, 0, 0},
        {"COUNTRY missing", 0, country(nullptr), {"yes"}, {ios}, {}, 0, 0},
        {"NO", 0, NO, {"yes"}, {ios}, {}, 0, 0},
        {"failed fetch", 0, std::nullopt, {"yes"}, {verify}, {}, 0, 0},
        {"unknown value", 0, R"("channel.app.ios.enableAgeGating": "all")", {"yes"}, {verify}, {}, 0, 0},
        {"missing key", 0, R"("other": "x")", {"yes"}, {verify}, {}, 0, 0},
        {"cross on the verification", 0, ALL, {"yes", "cross"}, {verify, verify},
         {"off c1 birthday_verification_dialog"}, 2, 1},
        {"cross on the birth date", 0, ALL, {"yes", "enter", "cross"}, {verify, check, check},
         {"off c1 birthday_check_dialog"}, 2, 1},
        {"too young, ok", 0, ALL, {"yes", "enter", "child", "yes"}, {verify, check, error, error},
         {"off c1 birthday_error_dialog"}, 2, 1},
        {"too young, cross", 0, ALL, {"yes", "enter", "child", "cross"}, {verify, check, error, error},
         {"off c1 birthday_error_dialog"}, 2, 1},
        {"adult, granted, ok", 0, ALL, {"yes", "enter", "adult", "grant", "yes"}, {verify, check, ios, done, done},
         {"on c1 confirmation_dialog"}, 1, 1},
        {"system refusal", 0, NO, {"yes", "refuse"}, {ios, ios}, {"off c1 IOS_permission_dialog"}, 3, 1},
        {"confirmation closed by its cross", 0, NO, {"yes", "grant", "cross"}, {ios, done, done},
         {"on c1 confirmation_dialog"}, 1, 1},
        {"a decline after an earlier one", 2, NO, {"cross"}, {reg}, {"off c1 register_dialog"}, 2, 1},
    };
    ::host::base::ManualWallClock wall(at(2026, 6, 14, 9));
    // Each row gets its own defaults file, model and manager, so responses and subscriptions from
    // earlier rows do not carry over. The manager is recreated at once so it listens before the
    // row's permission answer.
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        host::base::UserDefaults::configureStandard(env.temp().file("defaults" + std::to_string(++index)));
        relay->asked = 0;
        CHModel::resetForTesting();
        CHNotificationsManager::resetForTesting();
        CHNotificationsManager::sharedInstance();
        services->events.clear();
        closes = 0;
        // Set before gate and build so the prompt sees the row's earlier response when it opens.
        model().userCustomNotificationResponse.set(static_cast<CHUserNotificationResponse>(row.responseBefore));
        gate(row.gate);
        build(PHONE);
        open(channel("c1"));
        // Every row must start from the invitation. Otherwise its step list would not match the
        // dialogs.
        ASSERT_EQ(prompt->currentNotificationDialog, reg);
        for (size_t i = 0; i < row.steps.size(); ++i) {
            const std::string& step = row.steps[i];
            // "enter" is the same tap as "yes", made on the verification dialog to reach the
            // birth-date check. "adult" and "child" pick a date and then confirm it. Any other
            // step, that is "grant" or "refuse", first checks that the system was asked once and
            // then posts the answer.
            if (step == "yes") {
                yes();
            } else if (step == "cross") {
                cross();
            } else if (step == "enter") {
                yes();
            } else if (step == "adult" || step == "child") {
                // The adult date lies decades before the clock and the child date only a few
                // years, so they fall on either side of the age limit.
                pickBirthDate(step == "adult" ? at(1990, 1, 1) : at(2020, 1, 1));
                yes();
            } else {
                EXPECT_EQ(relay->asked, 1);
                relay->answer(step == "grant");
                run(400);
            }
            EXPECT_EQ(prompt->currentNotificationDialog, row.dialogs[i]) << "after " << step;
        }
        EXPECT_EQ(services->events, row.events);
        EXPECT_EQ(response(), row.responseAfter);
        EXPECT_EQ(closes, row.closes);
        // A row counts as subscribed when its only event starts with "on ". The channel must then
        // be in the subscribed list only, in the unsubscribed list only after an off event, and in
        // neither when no event was sent.
        const bool subscribed = row.events.size() == 1 && row.events[0].rfind("on ", 0) == 0;
        EXPECT_EQ(model().isSubscribedNotificationChannelId("c1"), subscribed);
        EXPECT_EQ(model().isUnsubscribedNotificationChannelId("c1"), !row.events.empty() && !subscribed);
    }
}

// Age is counted in calendar dates in the local zone, not in elapsed time. A birth at 23:30
// thirteen years ago on this date passes at 00:05, though fewer than thirteen full years have
// passed. One day short fails, a 29 February birth comes of age on 28 February of a common year,
// and a future date fails.
TEST_F(NotificationPromptTest, BirthDateCountsCalendarYears) {
    struct Case {
        const char* name;
        Date now;
        Date birth;
        std::string dialog;
    };
    const Case cases[] = {
        {"13 today, born late in the day", at(2026, 6, 14, 0, 5), at(2013, 6, 14, 23, 30), Prompt::IOS_PERMISSION_DIALOG},
        {"13 today, born early", at(2026, 6, 14, 23, 55), at(2013, 6, 14, 0, 1), Prompt::IOS_PERMISSION_DIALOG},
        {"one day short", at(2026, 6, 14, 23, 55), at(2013, 6, 15, 0, 1), Prompt::BIRTHDAY_ERROR_DIALOG},
        {"29 February, common year", at(2025, 2, 28, 8), at(2012, 2, 29, 20), Prompt::IOS_PERMISSION_DIALOG},
        {"29 February, a day early", at(2025, 2, 27, 8), at(2012, 2, 29, 20), Prompt::BIRTHDAY_ERROR_DIALOG},
        {"a future date", at(2026, 6, 14, 8), at(2045, 1, 1), Prompt::BIRTHDAY_ERROR_DIALOG},
    };
    // ALL makes the verification dialog appear for every case.
    gate(R"("channel.app.ios.enableAgeGating": "ALL")");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::host::base::ManualWallClock wall(c.now);
        build(PHONE);
        open(channel("c1"));
        ASSERT_EQ(yes(), Prompt::BIRTHDAY_VERIFICATION_DIALOG);
        ASSERT_EQ(yes(), Prompt::BIRTHDAY_CHECK_DIALOG);
        pickBirthDate(c.birth);
        // Passing the age check alone stores no response. Only a later answer or close changes it.
        EXPECT_EQ(yes(), c.dialog);
        // Nothing recorded yet either way.
        EXPECT_EQ(response(), 0);
    }
}

// Closing the invitation closes once, records one off event and stores 2. A later reset to
// NOT_ASKED from outside closes the prompt again, because the prompt observes the stored response,
// yet sends no second event.
TEST_F(NotificationPromptTest, OwnDeclineClosesAndUnsubscribesOnce) {
    build(PHONE);
    open(channel("c1"));
    cross();
    run(0);
    EXPECT_EQ(closes, 1);
    EXPECT_THAT(services->events, ElementsAre("off c1 register_dialog"));
    EXPECT_EQ(response(), 2);
    // A change made elsewhere still reaches the prompt: a reset to 0 closes, not declined.
    model().userCustomNotificationResponse.set(CHUserNotificationResponse::NOT_ASKED);
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(services->events.size(), 1u);
}

// A channel already in the selected list gets no dialog. The close is posted, so it only runs on
// the next loop pass, and nothing is recorded.
TEST_F(NotificationPromptTest, SubscribedChannelShowsNothingAndClosesLater) {
    model().userCustomNotificationSelectedChannelIds = {"c1"};
    build(PHONE);
    prompt->reloadNotificationDialogForChannelId(channel("c1"));
    prompt->view()->setHidden(false);
    EXPECT_EQ(closes, 0) << "posted, not inline";
    EXPECT_TRUE(prompt->notificationBackgroundView->isHidden());
    run(0);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(prompt->view()->isHidden());
    EXPECT_TRUE(services->events.empty());
    EXPECT_EQ(response(), 0);
    // Opened again before the posted close ran: only the newer opening counts.
    prompt->reloadNotificationDialogForChannelId(channel("c1"));
    prompt->reloadNotificationDialogForChannelId(channel("c2"));
    run(0);
    // The close posted for c1 has no effect because c2 was opened after it, so closes stays at 1
    // and c2's invitation stays up.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(prompt->currentNotificationDialog, Prompt::REGISTER_DIALOG);
}

// A null channel and a channel without an identifier both fall back to "this channel" in the
// texts. Both can be subscribed and declined, yet neither sends an event or adds to either list.
// NO gating keeps the path short.
TEST_F(NotificationPromptTest, NoChannelOrNoIdentifierRecordsNothing) {
    gate(R"("channel.app.ios.enableAgeGating": "NO")");
    auto anonymous = std::make_shared<CHChannel>();
    anonymous->identifier = std::nullopt;
    anonymous->title = std::nullopt;
    int index = 0;
    for (const auto& c : {std::shared_ptr<CHChannel>(), anonymous}) {
        // Fresh defaults, model and manager for each channel, so the first pass's grant does not
        // affect the second.
        host::base::UserDefaults::configureStandard(env.temp().file("defaults" + std::to_string(++index)));
        CHModel::resetForTesting();
        CHNotificationsManager::resetForTesting();
        CHNotificationsManager::sharedInstance();
        services->events.clear();
        build(PHONE);
        open(c);
        EXPECT_EQ(prompt->notificationBackgroundView->messageLabel->text(),
                  "Do you want to hear when this channel has a new episode?");
        ASSERT_EQ(yes(), Prompt::IOS_PERMISSION_DIALOG);
        relay->answer(true);
        run(400);
        EXPECT_EQ(prompt->currentNotificationDialog, Prompt::CONFIRMATION_DIALOG);
        EXPECT_EQ(prompt->notificationBackgroundView->messageLabel->text(),
                  "We will tell you when this channel has a new episode.");
        // Opened again after the grant, so closing it checks that the decline path records nothing
        // either.
        build(PHONE);
        open(c);
        cross();
        EXPECT_TRUE(services->events.empty());
        EXPECT_TRUE(model().userCustomNotificationSelectedChannelIds.empty());
        EXPECT_TRUE(model().userCustomNotificationUnsubscribedChannelIds.empty());
    }
}

// The title is inserted verbatim. Tags and a format specifier come through unchanged, so the title
// is neither parsed as markup nor used as a format string.
TEST_F(NotificationPromptTest, ChannelTitleIsPlainText) {
    build(PHONE);
    open(channel("c1", "<n> %@ <b>Bold</b>"));
    EXPECT_EQ(prompt->notificationBackgroundView->messageLabel->text(),
              "Do you want to hear when <n> %@ <b>Bold</b> has a new episode?");
}

// The box size follows the dialog and the screen. The invitation is 3 (1 on the 480 pt phone),
// verification is 4, the birth-date page is 2 on a phone, 0 on the small phone and 3 on a tablet,
// and the error page is 2.
TEST_F(NotificationPromptTest, DialogFrameSizes) {
    struct Case {
        const char* name;
        Device device;
        std::vector<std::string> steps;
        int size;
    };
    const Case cases[] = {
        {"invitation", PHONE, {}, 3},
        {"invitation, small screen", SMALL_PHONE, {}, 1},
        {"invitation, tablet", TABLET, {}, 3},
        {"verification", PHONE, {"yes"}, 4},
        {"birth date", PHONE, {"yes", "yes"}, 2},
        {"birth date, small screen", SMALL_PHONE, {"yes", "yes"}, 0},
        {"birth date, tablet", TABLET, {"yes", "yes"}, 3},
        {"too young", PHONE, {"yes", "yes", "child"}, 2},
    };
    gate(R"("channel.app.ios.enableAgeGating": "ALL")");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.device);
        open(channel("c1"));
        for (const auto& step : c.steps) {
            // Today as the birth date means age zero, so the following yes shows the error dialog.
            if (step == "child") pickBirthDate(Date::now());
            yes();
        }
        EXPECT_EQ(prompt->notificationBackgroundView->viewFrameSize, c.size);
    }
    // The birth-date page fills the box.
    build(PHONE);
    open(channel("c1"));
    yes();
    yes();
    EXPECT_EQ(prompt->birthDateCheckView->frame(), prompt->notificationBackgroundView->visibleFrameView->bounds());
    EXPECT_TRUE(prompt->notificationBackgroundView->messageLabel->isHidden());
    EXPECT_FALSE(prompt->notificationBackgroundView->backgroundGradientColorIsSimple);
    // A too-young date swaps the check page for the error page inside the box and turns the button
    // from green.
    pickBirthDate(Date::now());
    yes();
    EXPECT_EQ(prompt->birthDateCheckView->superview(), nullptr);
    EXPECT_FALSE(prompt->notificationBackgroundView->buttonColorGreen);
    EXPECT_EQ(prompt->birthDateErrorView->superview(), prompt->notificationBackgroundView->visibleFrameView);
}

// Reopening must not stack actions on the buttons. Target counts after three close-and-open cycles
// equal those after the first opening, and one more close runs the block exactly once.
TEST_F(NotificationPromptTest, NoDuplicateActionsAfterThreeOpenings) {
    build(PHONE);
    const auto& dialog = *prompt->notificationBackgroundView;
    open(channel("c1"));
    const size_t closeTargets = dialog.closeButton->targetCount();
    const size_t confirmTargets = dialog.confirmationButton->targetCount();
    for (int i = 0; i < 3; ++i) {
        cross();
        open(channel("c1"));
    }
    EXPECT_EQ(dialog.closeButton->targetCount(), closeTargets);
    EXPECT_EQ(dialog.confirmationButton->targetCount(), confirmTargets);
    const int before = closes;
    cross();
    EXPECT_EQ(closes, before + 1);
}

TEST_F(NotificationPromptTest, ScreenshotsOfTheInvitationAndTheBirthDate) {
    struct Case {
        const char* name;
        Device device;
        int yesTaps;
        const char* title;
        const char* button;
    };
    const Case cases[] = {
        {"prompt_invitation_phone", PHONE, 0, "notification_registration_dialog", "yes_button"},
        {"prompt_invitation_tablet", TABLET, 0, "notification_registration_dialog", "yes_button"},
        {"prompt_birthdate_phone", PHONE, 2, "age_gate_title", "age_gate_confirmation_button"},
        {"prompt_birthdate_tablet", TABLET, 2, "age_gate_title", "age_gate_confirmation_button"},
    };
    gate(R"("channel.app.ios.enableAgeGating": "ALL")");
    // PNGs go into a screenshots folder beside the bundle, created if missing, with one file per
    // case name.
    const std::filesystem::path dir = std::filesystem::path(bundlePath()).parent_path() / "screenshots";
    std::filesystem::create_directories(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.device);
        // A strong blue root background lets the corner check tell whether the backdrop dims the
        // screen.
        root->view()->setBackgroundColor(Color{0.2, 0.4, 0.9, 1});
        open(channel("c1"));
        for (int i = 0; i < c.yesTaps; ++i) yes();
        window->layoutIfNeeded();
        auto frame = host::render::renderScreen();
        std::string error;
        EXPECT_TRUE(frame.writePng((dir / (std::string(c.name) + ".png")).string(), error)) << error;

        // The view dump must contain the localized title and the button text, together with the
        // button's identifier.
        const std::string dump = host::ui::dumpViewTree(*window);
        EXPECT_THAT(dump, HasSubstr("text=\"" + CHLocalizedString(c.title) + "\""));
        EXPECT_THAT(dump, HasSubstr("text=\"" + CHLocalizedString(c.button) + "\" id=notification_confirmation_button"));
        // Frame pixels are read at twice the point position, as the code assumes two pixels per
        // point.
        auto at = [&frame](Point p) { return frame.colorAt(static_cast<int>(p.x * 2), static_cast<int>(p.y * 2)); };
        // The green button's pill, left of its text; the dimmed backdrop at the screen's corner.
        const auto& button = *prompt->notificationBackgroundView->confirmationButton;
        const Color pill = at(button.convertPointToView(Point{6, button.bounds().midY()}, nullptr));
        EXPECT_GT(pill.green, pill.red + 0.2) << pill.red << " " << pill.green << " " << pill.blue;
        const Color corner = at(Point{3, c.device.height - 3});
        // At the corner 3 pt inside the bottom-left, blue must stay under 0.3 against the root's
        // 0.9, which shows the backdrop covers the screen there.
        EXPECT_LT(corner.blue, 0.3);
    }
}

// ---- The dialog views -----------------------------------------------------------------------------

class DialogViewTest : public ScreensTest {
protected:
    // Creates the dialog view alone at full device size, with the box size applied before layout.
    std::shared_ptr<CHNotificationView> dialog(const Device& device, int size) {
        useDevice(device);
        auto view = CHNotificationView::create();
        view->setFrame(Rect(0, 0, device.width, device.height));
        view->setViewFrameSize(size);
        view->layoutIfNeeded();
        return view;
    }
};

// On the 320x568 phone, size 0 fills the screen. Sizes 1 to 4 are 290 wide (15 pt off each side)
// and the screen height divided by 1.5, 2, 3 or 4 high, for example 568 / 3 = 189.33. The
// landscape phone keeps the portrait box for size 3 but is 538 x 320 / 1.5 = 213.33 for size 1.
TEST_F(DialogViewTest, BoxSizes) {
    struct Case {
        Device device;
        int size;
        double width;
        double height;
    };
    const Case cases[] = {
        {PHONE, 0, 320, 568},           {PHONE, 1, 290, 378.67},          {PHONE, 2, 290, 284},
        {PHONE, 3, 290, 189.33},        {PHONE, 4, 290, 142},             {PHONE_LANDSCAPE, 3, 290, 189.33},
        {PHONE_LANDSCAPE, 1, 538, 213.33}, {TABLET, 4, 468, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.device.width) + " size " + std::to_string(c.size));
        auto view = dialog(c.device, c.size);
        const Rect box = view->visibleFrameView->frame();
        EXPECT_TRUE(Near(box.width(), c.width));
        EXPECT_TRUE(Near(box.height(), c.height));
        // The box is always centred on the screen, and the gradient always fills it.
        EXPECT_EQ(box.midX(), c.device.width / 2);
        EXPECT_EQ(box.midY(), c.device.height / 2);
        EXPECT_EQ(view->gradient->frame(), view->visibleFrameView->bounds());
    }
    // An unknown size keeps the box.
    auto view = dialog(PHONE, 3);
    view->setViewFrameSize(7);
    EXPECT_TRUE(Near(view->visibleFrameView->frame().height(), 189.33));
}

// In a size-3 box, 290 wide, the labels are inset 5 pt to 280 wide, and the title starts 10 pt
// down with the message right below it. The button is centred at x 145 with its centre 30 pt above
// the box bottom (189.33 - 30 = 159.33).
TEST_F(DialogViewTest, LabelsCloseAndMainButton) {
    auto three = dialog(PHONE, 3);
    auto near = [](const Rect& r, Rect expected) {
        return Near(r.origin.x, expected.origin.x) && Near(r.origin.y, expected.origin.y) &&
               Near(r.width(), expected.width()) && Near(r.height(), expected.height());
    };
    EXPECT_TRUE(near(three->titleLabel->frame(), Rect(5, 10, 280, 23.67))) << three->titleLabel->frame().height();
    EXPECT_TRUE(near(three->messageLabel->frame(), Rect(5, 33.67, 280, 47.33)));
    EXPECT_TRUE(Near(three->confirmationButton->center().y, 159.33));
    EXPECT_EQ(three->confirmationButton->frame().height(), 32);
    EXPECT_TRUE(Near(three->confirmationButton->center().x, 145));
    const Rect box = three->visibleFrameView->frame();
    // Above size 0 the close button is centred on the box's top-right corner. At size 0 it moves
    // 30 pt in on both axes so it stays wholly inside the full-screen box.
    EXPECT_EQ(three->closeButton->center(), (Point{box.maxX(), box.minY()}));
    EXPECT_EQ(three->closeButton->bounds().size, (host::ui::Size{30, 30}));

    auto four = dialog(PHONE, 4);
    EXPECT_TRUE(near(four->titleLabel->frame(), Rect(5, 10, 280, 35.5)));
    EXPECT_TRUE(near(four->messageLabel->frame(), Rect(5, 45.5, 280, 35.5)));

    auto zero = dialog(PHONE, 0);
    const Rect full = zero->visibleFrameView->frame();
    EXPECT_EQ(zero->closeButton->center(), (Point{full.maxX() - 30, full.minY() + 30}));
    const Rect cross = zero->closeButton->frame();
    EXPECT_TRUE(full.contains(cross.origin) && full.contains(Point{cross.maxX(), cross.maxY()}));

    // The message font: 11 pt until a size-1 layout, 10 pt from then on.
    EXPECT_EQ(four->messageLabel->font().pointSize, 11);
    // Going back to size 3 after a size-1 layout keeps the 10 pt font that size 1 set.
    four->setViewFrameSize(1);
    four->setNeedsLayout();
    four->layoutIfNeeded();
    four->setViewFrameSize(3);
    four->setNeedsLayout();
    four->layoutIfNeeded();
    EXPECT_EQ(four->messageLabel->font().pointSize, 10);
    EXPECT_EQ(four->messageLabel->font().fontName, "OpenSans");
}

// A rect at least as wide as tall is transposed: 568x320 becomes 320x568, and the square at (5, 7)
// becomes (7, 5). A portrait rect comes back unchanged.
TEST_F(DialogViewTest, PortraitBounds) {
    EXPECT_EQ(CHNotificationView::portraitBoundsFromBounds(Rect(0, 0, 568, 320)), Rect(0, 0, 320, 568));
    EXPECT_EQ(CHNotificationView::portraitBoundsFromBounds(Rect(5, 7, 100, 100)), Rect(7, 5, 100, 100));
    EXPECT_EQ(CHNotificationView::portraitBoundsFromBounds(Rect(0, 0, 320, 568)), Rect(0, 0, 320, 568));
}

// Channels are given as 8-bit hex values and divided by 255. The green and red sets are the
// button's two gradients.
TEST_F(DialogViewTest, ColoursAndBackgrounds) {
    auto view = dialog(PHONE, 3);
    auto hex = [](int r, int g, int b) { return Color{r / 255.0, g / 255.0, b / 255.0, 1}; };
    view->setButtonColorGreen(true);
    auto colors = view->confirmationButton->buttonGradientColors();
    EXPECT_EQ(colors->startColor, hex(0x0e, 0xa4, 0x2a));
    EXPECT_EQ(colors->endColor, hex(0x08, 0x48, 0x14));
    view->setButtonColorGreen(false);
    colors = view->confirmationButton->buttonGradientColors();
    EXPECT_EQ(colors->startColor, hex(0xb2, 0x1c, 0x13));
    EXPECT_EQ(colors->endColor, hex(0x4a, 0x11, 0x01));

    // The full background has four stops at 0, 0.3, 0.5 and 1, and the simple one keeps only its
    // first and last colours.
    view->setBackgroundGradientColorIsSimple(false);
    EXPECT_EQ(view->gradient->colors,
              (std::vector<Color>{hex(0x53, 0x54, 0x53), hex(0x75, 0x76, 0x75), hex(0xf8, 0xf8, 0xf8), hex(0x35, 0x35, 0x35)}));
    EXPECT_EQ(view->gradient->locations, (std::vector<double>{0, 0.3, 0.5, 1}));
    view->setBackgroundGradientColorIsSimple(true);
    EXPECT_EQ(view->gradient->colors, (std::vector<Color>{hex(0x53, 0x54, 0x53), hex(0x35, 0x35, 0x35)}));
    EXPECT_EQ(view->gradient->locations, (std::vector<double>{0, 1}));
}

// The picker takes the portrait bounds of the 290x284 page (284x290), centred, so it overhangs 3
// pt above and below and leaves 3 pt at each side.
TEST_F(DialogViewTest, BirthDateAndErrorPages) {
    useDevice(PHONE);
    auto check = CHNotificationBirthDateCheckView::create();
    check->setFrame(Rect(0, 0, 290, 284));
    check->layoutIfNeeded();
    EXPECT_EQ(check->datePicker->datePickerMode(), host::ui::DatePickerMode::DATE);
    // The portrait bounds of a box wider than tall: 284 x 290, centred.
    EXPECT_EQ(check->datePicker->frame(), Rect(3, -3, 284, 290));
    auto error = CHNotificationBirthDateErrorView::create();
    error->setFrame(Rect(0, 0, 290, 284));
    error->layoutIfNeeded();
    // The error image is centred across the page (18 pt each side) and sits 10 pt below the
    // vertical centre: (284 - 145) / 2 = 69.5, plus 10.
    EXPECT_EQ(error->birthDateErrorImageView->frame(), Rect(18, 79.5, 254, 145));

    useDevice(TABLET);
    auto wide = CHNotificationBirthDateCheckView::create();
    wide->setFrame(Rect(0, 0, 468, 341.33));
    wide->layoutIfNeeded();
    // On the tablet page the picker is 438 tall (468 - 30), with its centre 30 pt below the page's
    // middle.
    EXPECT_TRUE(Near(wide->datePicker->frame().height(), 468 - 30));
    EXPECT_TRUE(Near(wide->datePicker->center().y, 341.33 / 2 + 30));
}

} // namespace
} // namespace screens_test
