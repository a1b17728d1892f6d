/*
 * Tests CHNotificationsManager, which turns a channel subscription into one reminder per future
 * video and keeps it in the platform's local-notification schedule. A new manager reads that
 * schedule back, and relaunch() resets the platform and the shared manager to act as a new
 * process. The fixture's catalogue gives c1 a past video, a soon (one hour), a later (two days)
 * and an undated one, and gives c2 one video a day ahead. Further tests cover duplicates,
 * cancelling, which channel to offer reminders for, the reminder switch, the permission answer,
 * links without a URL scheme, and managers tied to a model other than the process's.
 */
#include "ServicesTest.h"

#include "host/base/Url.h"

namespace {

constexpr int64_t HOUR = 3600000;
constexpr int64_t DAY = 24 * HOUR;

class RemindersTest : public ServicesTest {
protected:
    RemindersTest() {
        now = host::base::Date::now();
        model().contentManager().channels.set(
            {channel("c1", {video("past", {"c1"}, now.addingMillis(-DAY)), video("soon", {"c1"}, now.addingMillis(HOUR)),
                            video("later", {"c1"}, now.addingMillis(2 * DAY)), video("undated", {"c1"})}),
             channel("c2", {video("c2-next", {"c2"}, now.addingMillis(DAY))})});
    }

    static std::vector<std::string> ids(const std::vector<std::shared_ptr<CHNotification>>& list) {
        std::vector<std::string> result;
        for (const auto& n : list) result.push_back(n->identifer().value_or("<none>"));
        return result;
    }
    std::vector<std::string> scheduledIds() const {
        std::vector<std::string> result;
        // Reads the identifier key from the userInfo of each scheduled platform notification; at()
        // throws if one lacks it.
        for (const auto& n : app().scheduledLocalNotifications()) result.push_back(n.userInfo.at("identifier"));
        return result;
    }
    // A new process: the platform reads its schedule back and a new manager wraps it.
    CHNotificationsManager& relaunch() {
        app().resetForTesting();
        CHNotificationsManager::resetForTesting();
        return CHNotificationsManager::sharedInstance();
    }
    void watch(const std::string& channelId, int videos) {
        CHVideoList list;
        for (int i = 0; i < videos; ++i) {
            // Ids run channelId-w0, -w1 and so on; each is counted as started in the watch
            // history, and three such videos are what the offering test needs.
            auto v = video(channelId + "-w" + std::to_string(i), {channelId});
            list.push_back(v);
            model().videoHistoryManager().increaseNumberOfTimesStartedWatchingVideoWithId(*v->identifier);
        }
        auto channels = model().contentManager().channels.get();
        // Appends the channel, so c1 and c2 from the fixture stay in the catalogue.
        channels.push_back(channel(channelId, list));
        model().contentManager().channels.set(channels);
    }

    host::base::Date now;
};

TEST_F(RemindersTest, SubscribingSchedulesEachFutureVideoOnceAndANewManagerReadsThemBack) {
    // Subscribing a second time must not schedule a second copy of any reminder.
    model().subscribeNotificationForChannelId("c1", "dialog");
    model().subscribeNotificationForChannelId("c1", "dialog");

    auto& manager = relaunch();
    // Only dated future videos get reminders: past and undated are skipped, leaving soon and later
    // in release order.
    ASSERT_EQ(ids(manager.notifications()), (std::vector<std::string>{"soon", "later"}));
    const auto& soon = *manager.notifications()[0];
    // Each reminder fires one minute after its video's release, so soon fires at now + HOUR +
    // 60000 ms.
    EXPECT_EQ(soon.fireDate(), now.addingMillis(HOUR + 60000));
    EXPECT_EQ(manager.notifications()[1]->fireDate(), now.addingMillis(2 * DAY + 60000));
    EXPECT_EQ(soon.title(), "New on Tessel: Show c1");
    EXPECT_EQ(soon.body(), "Title soon is out now. Come and watch!");
    EXPECT_EQ(soon.notificationLink(), "tessel://video/soon");
    EXPECT_EQ(soon.badgeNumber(), 1);
    EXPECT_EQ(soon.systemNotification().userInfo,
              (std::map<std::string, std::string>{{"identifier", "soon"}, {"notification-link", "tessel://video/soon"}}));
    EXPECT_TRUE(manager.containsNotificationForVideoId("later"));
    EXPECT_FALSE(manager.containsNotificationForVideoId("past"));
}

TEST_F(RemindersTest, UserInfoKeepsBothKeysWhateverTheOrderAndANoneLinkIsEmpty) {
    CHNotification linkFirst;
    linkFirst.setNotificationLink(std::nullopt);
    linkFirst.setIdentifer("v");
    CHNotification idFirst;
    idFirst.setIdentifer("v");
    idFirst.setNotificationLink("");
    // Setting the link before or after the identifier gives the same userInfo, and a nullopt link
    // reads back as an empty string, just like one set to "".
    EXPECT_EQ(linkFirst.systemNotification().userInfo, idFirst.systemNotification().userInfo);
    EXPECT_EQ(linkFirst.notificationLink(), "");
    EXPECT_EQ(CHNotification().identifer(), std::nullopt);
}

TEST_F(RemindersTest, OnlySubscribedCatalogueChannelsGetReminders) {
    auto& manager = CHNotificationsManager::sharedInstance();
    manager.subscribeComingSoonsInChannelId("c1"); // not subscribed
    model().userCustomNotificationSelectedChannelIds = {"gone"};
    manager.subscribeComingSoonsInChannelId("gone"); // not in the catalogue
    // The featured channel is selected but is not in the channels list, so it gets no reminders
    // either.
    model().contentManager().featuredChannel.set(channel("featured", {video("f", {}, now.addingMillis(DAY))}));
    model().userCustomNotificationSelectedChannelIds.push_back("featured");
    manager.subscribeComingSoonsInChannelId("featured");
    EXPECT_TRUE(manager.notifications().empty());
    EXPECT_TRUE(app().scheduledLocalNotifications().empty());
}

TEST_F(RemindersTest, TurningAChannelOffAndOnTwiceLeavesOneScheduledCopy) {
    for (int round = 0; round < 2; ++round) {
        model().subscribeNotificationForChannelId("c1", "dialog");
        model().unsubscribeNotificationForChannelId("c1", "dialog");
        // Gone from the platform at once: a crash before the next save fires nothing.
        EXPECT_EQ(scheduledIds(), std::vector<std::string>());
    }
    model().subscribeNotificationForChannelId("c1", "dialog");
    // After two off-on rounds, one more subscribe leaves exactly one copy of each reminder.
    EXPECT_EQ(scheduledIds(), (std::vector<std::string>{"soon", "later"}));
    CHNotificationsManager::sharedInstance().save();
    EXPECT_EQ(ids(relaunch().notifications()), (std::vector<std::string>{"soon", "later"}));
}

TEST_F(RemindersTest, CancellingOneReminderRemovesItsPlatformCopy) {
    model().subscribeNotificationForChannelId("c1", "dialog");
    auto& manager = CHNotificationsManager::sharedInstance();
    // Cancelling removes the reminder from the manager's list and from the platform schedule; the
    // first is soon, so only later remains.
    manager.cancelNotification(manager.notifications()[0]);
    EXPECT_EQ(scheduledIds(), std::vector<std::string>{"later"});
    manager.cancelNotification(std::make_shared<CHNotification>()); // not in the list: nothing
    EXPECT_EQ(ids(manager.notifications()), std::vector<std::string>{"later"});
    manager.cancelAllNotifications();
    EXPECT_TRUE(manager.notifications().empty());
    EXPECT_TRUE(scheduledIds().empty());
}

TEST_F(RemindersTest, DuplicatesReadBackAreDroppedAndUnscheduled) {
    CHNotification first;
    first.setIdentifer("v1");
    first.setBody("first");
    CHNotification copy;
    copy.setIdentifer("v1");
    copy.setBody("copy");
    CHNotification other;
    other.setIdentifer("v2");
    // Schedules directly on the platform: v1 with body first, then its copy twice, and v2 once.
    for (const auto* n : {&first, &copy, &other, &copy}) n->schedule();

    auto& manager = relaunch();
    // On read-back the first copy of each identifier wins, here the one with body first, and the
    // platform keeps one copy of each.
    ASSERT_EQ(ids(manager.notifications()), (std::vector<std::string>{"v1", "v2"}));
    EXPECT_EQ(manager.notifications()[0]->body(), "first");
    EXPECT_EQ(scheduledIds(), (std::vector<std::string>{"v1", "v2"}));
}

TEST_F(RemindersTest, WhichChannelToOffer) {
    struct Case {
        const char* name;
        int watchedInC3;
        CHUserNotificationResponse response;
        bool subscribed;
        std::optional<std::string> offered;
    };
    // A channel is offered only when three of its videos were watched, the user has neither
    // declined nor refused, and it is not already subscribed; the featured channel listed first on
    // the video is never offered.
    const Case cases[] = {
        {"three videos watched", 3, CHUserNotificationResponse::NOT_ASKED, false, "c3"},
        {"accepted before", 3, CHUserNotificationResponse::ACCEPTED, false, "c3"},
        {"two videos watched", 2, CHUserNotificationResponse::NOT_ASKED, false, std::nullopt},
        {"declined in the app", 3, CHUserNotificationResponse::DECLINED, false, std::nullopt},
        {"refused by the system", 3, CHUserNotificationResponse::REFUSED, false, std::nullopt},
        {"already subscribed", 3, CHUserNotificationResponse::NOT_ASKED, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh model so watch history and answers do not carry over.
        CHModel::resetForTesting();
        model().contentManager().featuredChannel.set(channel("featured"));
        watch("c3", c.watchedInC3);
        model().userCustomNotificationResponse.set(c.response);
        if (c.subscribed) model().userCustomNotificationSelectedChannelIds = {"c3"};
        auto& manager = CHNotificationsManager::sharedInstance();
        EXPECT_EQ(manager.whichChannelIdAskForNotificationsForVideo(*video("v", {"featured", "c3"})), c.offered);
        EXPECT_EQ(manager.shouldAskUserToAllowNotificationsForChannelId("c3"), c.offered.has_value());
    }
    // A missing channel id is never asked about.
    EXPECT_FALSE(CHNotificationsManager::sharedInstance().shouldAskUserToAllowNotificationsForChannelId(std::nullopt));
}

TEST_F(RemindersTest, TheReminderSwitchActsOnTheUsersAnswer) {
    auto& manager = CHNotificationsManager::sharedInstance();
    model().userCustomNotificationSelectedChannelIds = {"c1"};
    // Before the user accepts, the switch opens the notification view and sends no analytics
    // events.
    for (auto response : {CHUserNotificationResponse::NOT_ASKED, CHUserNotificationResponse::DECLINED}) {
        model().userCustomNotificationResponse.set(response);
        EXPECT_TRUE(manager.shouldOpenNotificationViewForChannel("c1"));
    }
    EXPECT_TRUE(events.lines().empty());

    // Once accepted, each call toggles the subscription without opening the view: c1 was selected,
    // so the first call unsubscribes and the second subscribes again, scheduling soon and later.
    model().userCustomNotificationResponse.set(CHUserNotificationResponse::ACCEPTED);
    EXPECT_FALSE(manager.shouldOpenNotificationViewForChannel("c1"));
    EXPECT_FALSE(manager.shouldOpenNotificationViewForChannel("c1"));
    const std::string status = "Zibb_app_notification_status channel_id=c1 exit_dialog=CHNotificationDialogNone";
    EXPECT_EQ(events.lines(), (std::vector<std::string>{status + " subscription_status=unsubscribed",
                                                      status + " subscription_status=subscribed"}));
    EXPECT_EQ(scheduledIds(), (std::vector<std::string>{"soon", "later"}));
    EXPECT_TRUE(app().openedURLs().empty());

    // A refused answer is reset to NOT_ASKED, the system settings URL is opened and the view is
    // still opened.
    model().userCustomNotificationResponse.set(CHUserNotificationResponse::REFUSED);
    EXPECT_TRUE(manager.shouldOpenNotificationViewForChannel("c1"));
    EXPECT_EQ(model().userCustomNotificationResponse.get(), CHUserNotificationResponse::NOT_ASKED);
    EXPECT_EQ(app().openedURLs(), std::vector<std::string>{host::ui::APPLICATION_OPEN_SETTINGS_URL_STRING});
}

// Tells the test which kinds the platform granted.
class PermissionDelegate : public host::ui::ApplicationDelegate {
public:
    std::optional<uint32_t> granted;
    void didRegisterUserNotificationSettings(host::ui::Application&,
                                             const host::ui::UserNotificationSettings& settings) override {
        granted = settings.types;
    }
};

TEST_F(RemindersTest, SwitchingOnAsksForAlertBadgeAndSoundAndTheAnswerReachesTheModel) {
    auto delegate = std::make_shared<PermissionDelegate>();
    app().setDelegate(delegate);
    // The test answer grants every bit, so the 7 the delegate receives is exactly what the switch
    // asked for.
    app().setNotificationPermissionAnswerForTesting(0xff);
    auto& manager = CHNotificationsManager::sharedInstance();
    manager.switchOnNotifications();
    // The registration callback is posted to the main loop, so one turn delivers it.
    host::base::MainRunLoop::shared().runOnce();
    EXPECT_EQ(delegate->granted, 7u);

    auto& center = host::base::NotificationCenter::defaultCenter();
    // The platform's refusal and acceptance notifications set the model's response directly.
    center.post(CHUserDidNotRegisterToNotifications);
    EXPECT_EQ(model().userCustomNotificationResponse.get(), CHUserNotificationResponse::REFUSED);
    center.post(CHUserDidRegisterToNotifications);
    EXPECT_EQ(model().userCustomNotificationResponse.get(), CHUserNotificationResponse::ACCEPTED);

    // A manager that is gone hears nothing.
    CHNotificationsManager::resetForTesting();
    center.post(CHUserDidNotRegisterToNotifications);
    EXPECT_EQ(model().userCustomNotificationResponse.get(), CHUserNotificationResponse::ACCEPTED);
}

TEST_F(RemindersTest, WithoutARegisteredSchemeTheLinkIsNoURL) {
    host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(dir.file("empty")));
    // Without a scheme the reminder link keeps its "://video/" path with nothing before it, which
    // Url::parse rejects.
    EXPECT_EQ(CHNotificationsManager::getPlistBundleURLScheme(), std::nullopt);
    model().subscribeNotificationForChannelId("c2", "dialog");
    auto reminders = CHNotificationsManager::sharedInstance().notifications();
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0]->notificationLink(), "://video/c2-next");
    // Opening the tapped reminder finds no link in it, so the app shows its first page.
    EXPECT_EQ(host::base::Url::parse(*reminders[0]->notificationLink()), std::nullopt);
}

} // namespace

namespace {

// A model of the test's own, apart from the process's model.
class RemindersOfAModelTest : public RemindersTest {
protected:
    RemindersOfAModelTest() {
        // own gets its own catalogue, o1 with one video a day ahead, and its own selection.
        own->contentManager().channels.set({channel("o1", {video("o1-next", {"o1"}, now.addingMillis(DAY))})});
        own->userCustomNotificationSelectedChannelIds = {"o1"};
    }

    std::shared_ptr<CHModel> own = std::make_shared<CHModel>();
};

TEST_F(RemindersOfAModelTest, AManagerFollowsTheModelItIsHanded) {
    // The manager is given an accessor to own instead of the shared model.
    CHNotificationsManager manager([this]() -> CHModel& { return *own; });

    // The catalogue, subscriptions and history are the handed model's, not the process's.
    manager.subscribeComingSoonsInChannelId("o1");
    // c1 exists only in the process's catalogue, so this schedules nothing.
    manager.subscribeComingSoonsInChannelId("c1");
    EXPECT_EQ(ids(manager.notifications()), (std::vector<std::string>{"o1-next"}));
    for (const char* watched : {"w0", "w1", "w2"}) {
        own->videoHistoryManager().increaseNumberOfTimesStartedWatchingVideoWithId(watched);
    }
    own->contentManager().channels.set({channel("o2", {video("w0", {"o2"}), video("w1", {"o2"}), video("w2", {"o2"})})});
    // Three watched videos in own's history allow o2 for this manager but not for the shared one,
    // whose model has no such history.
    EXPECT_TRUE(manager.shouldAllowNotificationsForChannelId("o2"));
    EXPECT_FALSE(CHNotificationsManager::sharedInstance().shouldAllowNotificationsForChannelId("o2"));

    // The platform's answer reaches the handed model only.
    CHNotificationsManager::resetForTesting();
    host::base::NotificationCenter::defaultCenter().post(CHUserDidNotRegisterToNotifications);
    EXPECT_EQ(own->userCustomNotificationResponse.get(), CHUserNotificationResponse::REFUSED);
    host::base::NotificationCenter::defaultCenter().post(CHUserDidRegisterToNotifications);
    EXPECT_EQ(own->userCustomNotificationResponse.get(), CHUserNotificationResponse::ACCEPTED);
    // The process's model keeps NOT_ASKED.
    EXPECT_EQ(model().userCustomNotificationResponse.get(), CHUserNotificationResponse::NOT_ASKED);
}

TEST_F(RemindersOfAModelTest, ACatalogueAsksItsOwnModelAndNothingOnceTheModelIsGone) {
    model().userCustomNotificationResponse.set(CHUserNotificationResponse::ACCEPTED);
    model().userCustomNotificationSelectedChannelIds = {"c2"};
    const CHChannelList fetched = model().contentManager().channels.get();

    // The process's model accepted reminders; the catalogue's own model did not.
    own->contentManager().addNotificationsFromFetchedChannels(fetched);
    // The catalogue's own model has not accepted, so nothing is scheduled although the process's
    // model has.
    EXPECT_TRUE(CHNotificationsManager::sharedInstance().notifications().empty());
    own->userCustomNotificationResponse.set(CHUserNotificationResponse::ACCEPTED);
    own->contentManager().addNotificationsFromFetchedChannels(fetched);
    // Once own accepts, the reminder follows the process model's selection, c2, not own's o1.
    EXPECT_EQ(ids(CHNotificationsManager::sharedInstance().notifications()), (std::vector<std::string>{"c2-next"}));

    // A pending fetch may keep the catalogue longer than its model.
    CHNotificationsManager::sharedInstance().cancelAllNotifications();
    // Keeps the catalogue alive past its model; the later call finds no model and adds nothing.
    auto catalogue = own->contentManager().shared_from_this();
    own.reset();
    catalogue->addNotificationsFromFetchedChannels(fetched);
    EXPECT_TRUE(CHNotificationsManager::sharedInstance().notifications().empty());
}

} // namespace
