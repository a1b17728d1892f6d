/*
 * Runs on the ServicesTest fixture, whose client records pixel URLs, serves a set channel list and
 * can be told to fail, alongside an event log and stored defaults. Tests cover how videos find
 * their channel and watch count, and which events send pixels and with what query words. They also
 * cover how retargeting channels updates the ads targeting and logs an event. Subscribing and
 * unsubscribing must move ids, log the status, save, and then change reminders, in that order. A
 * channel-list fetch cancels reminders and reschedules them only after a successful fetch.
 */
#include "ServicesTest.h"

namespace {

// 24 × 3,600,000 = 86,400,000 milliseconds, which fits in an int.
constexpr int64_t DAY = 24 * 3600000;

using Strings = std::vector<std::string>;

class ServiceOperationsTest : public ServicesTest {};

// "featured" and "promoted" are skipped, and only the first ordinary id is looked up in the
// catalogue. If it is absent there, the result is none, even when a later id (c2 in the first
// case) would match. The featured channel is set to show it is never returned.
TEST_F(ServiceOperationsTest, AVideosChannelIsTheCatalogueChannelOfItsFirstOrdinaryId) {
    model().contentManager().channels.set({channel("c2")});
    model().contentManager().featuredChannel.set(channel("featured"));
    struct Case {
        std::vector<std::string> channelIds;
        std::optional<std::string> channel;
    };
    const Case cases[] = {
        {{"featured", "promoted", "c1", "c2"}, std::nullopt}, // only c1 is tried
        {{"featured", "promoted"}, std::nullopt},
        {{"featured", "c2", "c1"}, "c2"},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = video("v", c.channelIds)->channel();
        EXPECT_EQ(found ? found->identifier : std::nullopt, c.channel) << testing::PrintToString(c.channelIds);
    }
}

// The count is read from the history each time, so the same video object sees both increments.
TEST_F(ServiceOperationsTest, AVideosWatchCountComesFromTheHistory) {
    auto v = video("v");
    EXPECT_EQ(v->numberOfTimesWatched(), 0);
    model().videoHistoryManager().increaseNumberOfTimesStartedWatchingVideoWithId("v");
    model().videoHistoryManager().increaseNumberOfTimesStartedWatchingVideoWithId("v");
    EXPECT_EQ(v->numberOfTimesWatched(), 2);
}

// Every event of the asked type fires, in order. PROGRESS never fires through this call, even
// though a PROGRESS event is present, and a type with no event returns false.
TEST_F(ServiceOperationsTest, TypePixelsFireEveryMatchingEventButNeverProgress) {
    auto v = video("v");
    v->events = {event(CHEventType::START, "http://127.0.0.1/s1"), event(CHEventType::PROGRESS, "http://127.0.0.1/p"),
                 event(CHEventType::START, "http://127.0.0.1/s2")};
    EXPECT_FALSE(v->submitChannelAnalyticsEvent(CHEventType::PROGRESS));
    EXPECT_FALSE(v->submitChannelAnalyticsEvent(CHEventType::END));
    EXPECT_TRUE(v->submitChannelAnalyticsEvent(CHEventType::START));
    EXPECT_EQ(client->pixels, (Strings{"http://127.0.0.1/s1", "http://127.0.0.1/s2"}));
}

// Step 0 adds event=START, 1 adds Q25, 4 adds END, and 9 adds an empty value. Source 1 adds
// onVideoWatched, 2 adds onThemeLoaded, 3 adds onActivated, and 0 adds nothing after "=". The word
// joins with "&" after an existing query, otherwise with "?", and always goes before "#".
TEST_F(ServiceOperationsTest, ProgressAndSourceWordsJoinTheQueryBeforeAnyFragment) {
    struct Case {
        const char* url;
        int64_t step;
        const char* progressPixel;
        int64_t source;
        const char* impressionPixel;
    };
    const Case cases[] = {
        {"http://127.0.0.1/p?id=1", 1, "http://127.0.0.1/p?id=1&event=Q25", 2,
         "http://127.0.0.1/p?id=1&source=onThemeLoaded"},
        {"http://127.0.0.1/p", 4, "http://127.0.0.1/p?event=END", 1, "http://127.0.0.1/p?source=onVideoWatched"},
        {"http://127.0.0.1/p?id=1#top", 0, "http://127.0.0.1/p?id=1&event=START#top", 3,
         "http://127.0.0.1/p?id=1&source=onActivated#top"},
        {"http://127.0.0.1/p#top", 9, "http://127.0.0.1/p?event=#top", 0, "http://127.0.0.1/p?source=#top"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Cleared for each case, so each comparison sees exactly the two pixels from that case.
        client->pixels.clear();
        auto v = video("v");
        v->events = {event(CHEventType::PROGRESS, c.url)};
        EXPECT_TRUE(v->submitChannelProgressAnalyticsEventForInterval(c.step));
        auto ch = channel("c");
        // Only the first IMPRESSION event fires; the second URL never appears in pixels.
        ch->events = {event(CHEventType::IMPRESSION, c.url), event(CHEventType::IMPRESSION, "http://127.0.0.1/second")};
        EXPECT_TRUE(ch->submitChannelImpressionAnalyticsEventWithSource(c.source));
        EXPECT_EQ(client->pixels, (Strings{c.progressPixel, c.impressionPixel}));
    }
    // With no matching event, neither call sends anything and both return false.
    EXPECT_FALSE(video("none")->submitChannelProgressAnalyticsEventForInterval(1));
    EXPECT_FALSE(channel("none")->submitChannelImpressionAnalyticsEventWithSource(1));
}

TEST_F(ServiceOperationsTest, ChannelAndBannerPixels) {
    auto ch = channel("c");
    ch->events = {event(CHEventType::CLICK, "http://127.0.0.1/c1"), event(CHEventType::CLICK, "http://127.0.0.1/c2")};
    // Only the first CLICK event fires, so c2 is never sent. The banner likewise sends only b1.
    EXPECT_TRUE(ch->submitAnalyticsEvent(CHEventType::CLICK));
    EXPECT_FALSE(ch->submitAnalyticsEvent(CHEventType::START));
    CHChannelBanner banner;
    banner.events = {event(CHEventType::IMPRESSION, "http://127.0.0.1/b1"),
                     event(CHEventType::IMPRESSION, "http://127.0.0.1/b2")};
    EXPECT_TRUE(banner.submitImpressionAnalyticsEvent());
    EXPECT_FALSE(banner.submitClickAnalyticsEvent());
    EXPECT_FALSE(banner.submitAnalyticEventForEvent(nullptr));
    EXPECT_EQ(client->pixels, (Strings{"http://127.0.0.1/c1", "http://127.0.0.1/b1"}));

    // Opening a channel logs the same target-change event, carrying the channel id.
    ch->submitPlumeAnalyticsChannelOpened();
    EXPECT_EQ(events.lines(), Strings{"Zibb_target_channel_change channel_id=c"});
}

// The first call, made before the ads wrapper exists, records nothing, so the second "c1" still
// counts as a change. Only calls with special ads set the targeting, and each such call updates
// both placements.
TEST_F(ServiceOperationsTest, OnlyAChangedTargetSendsTheEventAndOnlySpecialAdsRetarget) {
    model().setTargetedChannelIdentifier("c1", true); // no ads wrapper yet: skipped
    model().setTargetedChannelIdentifier("c1", true);
    auto ads = installAds();
    // The ads' targeting as each call leaves it.
    std::vector<std::string> targets;
    // Runs as each event is logged and captures the preroll channel targeting at that moment.
    events.setOnEvent([&] {
        const auto& preroll = ads->targeting[CHPlumeAds::PREROLL_PLACEMENT];
        // Brackets make an empty channel value show as "[]", as opposed to having no channel key.
        targets.push_back(preroll.count("channel") ? "[" + preroll.at("channel") + "]" : "untargeted");
    });
    model().setTargetedChannelIdentifier("c2", false);
    model().setTargetedChannelIdentifier("c3", true);
    model().setTargetedChannelIdentifier(std::nullopt, true);
    model().setTargetedChannelIdentifier(std::nullopt, false); // a missing id always counts as a change
    const std::string change = "Zibb_target_channel_change";
    EXPECT_EQ(events.lines(), (Strings{change + " channel_id=c1", change + " channel_id=c2", change + " channel_id=c3",
                                     change, change}));
    // Retargeted before the event, and only with special ads; no channel targets "".
    EXPECT_EQ(targets, (Strings{"untargeted", "[c3]", "[]", "[]"}));
    EXPECT_EQ(ads->calls, (Strings{"setTargetingParameters ChannelInterstitial", "setTargetingParameters ChannelMidroll",
                                   "setTargetingParameters ChannelInterstitial", "setTargetingParameters ChannelMidroll"}));
    EXPECT_EQ(model().targetedChannelIdentifier, std::nullopt);
    EXPECT_EQ(defaults().dataForKey(CHModel::USER_DEFAULTS_KEY), std::nullopt); // not saved
}

// Tells the test, when the model is saved, how many reminders were already scheduled.
class SaveSpyChannel : public CHChannel {
public:
    // Mutable because encodeWithCoder is const.
    mutable std::vector<size_t> scheduledAtSave;
    void encodeWithCoder(host::base::KeyedArchiver& coder) const override {
        // Counts the reminders already scheduled when this channel is archived, which shows
        // whether saving came before scheduling.
        scheduledAtSave.push_back(host::ui::Application::sharedApplication().scheduledLocalNotifications().size());
        CHChannel::encodeWithCoder(coder);
    }
};

// Subscribing removes every copy of the id from the unsubscribed list and appends it to the
// selected list. It then logs the status, saves, and schedules a reminder for the channel's future
// video. The event hook checks that the id has already moved and nothing has been saved yet.
TEST_F(ServiceOperationsTest, SubscribingMovesTheIdSendsTheStatusSavesThenSchedules) {
    auto spy = std::make_shared<SaveSpyChannel>();
    spy->identifier = "c1";
    spy->videos = {video("next", {"c1"}, host::base::Date::now().addingMillis(DAY))};
    model().contentManager().channels.set({spy});
    model().userCustomNotificationUnsubscribedChannelIds = {"c1", "c9", "c1"};
    events.setOnEvent([&] {
        EXPECT_EQ(model().userCustomNotificationSelectedChannelIds, Strings{"c1"});
        EXPECT_EQ(defaults().dataForKey(CHModel::USER_DEFAULTS_KEY), std::nullopt);
    });

    model().subscribeNotificationForChannelId("c1", "dialog-a");
    EXPECT_EQ(model().userCustomNotificationUnsubscribedChannelIds, Strings{"c9"});
    // Nothing was scheduled while saving, so scheduling comes after the save.
    EXPECT_EQ(spy->scheduledAtSave, std::vector<size_t>{0});
    EXPECT_EQ(CHNotificationsManager::sharedInstance().notifications().size(), 1u);
    events.setOnEvent(nullptr);

    // A second subscribe appends the id again but does not add a second reminder.
    model().subscribeNotificationForChannelId("c1", "dialog-b");
    EXPECT_EQ(model().userCustomNotificationSelectedChannelIds, (Strings{"c1", "c1"}));
    EXPECT_EQ(CHNotificationsManager::sharedInstance().notifications().size(), 1u);

    // Unsubscribing removes every copy of the id from the selected list, appends it once to the
    // unsubscribed list and cancels the reminder.
    model().unsubscribeNotificationForChannelId("c1", "dialog-c");
    EXPECT_TRUE(model().userCustomNotificationSelectedChannelIds.empty());
    EXPECT_EQ(model().userCustomNotificationUnsubscribedChannelIds, (Strings{"c9", "c1"}));
    EXPECT_TRUE(CHNotificationsManager::sharedInstance().notifications().empty());
    const std::string status = "Zibb_app_notification_status channel_id=c1 exit_dialog=";
    EXPECT_EQ(events.lines(), (Strings{status + "dialog-a subscription_status=subscribed",
                                     status + "dialog-b subscription_status=subscribed",
                                     status + "dialog-c subscription_status=unsubscribed"}));
    // The saved model reflects the state after the last call.
    auto stored = CHModel::modelFromArchiveData(defaults().dataForKey(CHModel::USER_DEFAULTS_KEY));
    EXPECT_EQ(stored->userCustomNotificationUnsubscribedChannelIds, (Strings{"c9", "c1"}));
}

// Builds a two-channel list. Each channel holds one video whose id is the channel id plus "-next",
// published at the given time.
util::JSON catalogueJSON(int64_t publishedMillis) {
    std::string videoOf = R"({"id":"ID","title":"t","publicationTime":)" + std::to_string(publishedMillis) + "}";
    auto channelJSON = [&](const std::string& id) {
        std::string v = videoOf;
        // Puts the real id in place of the "ID" placeholder in the copied video text.
        v.replace(v.find("ID"), 2, id + "-next");
        return R"({"id":")" + id + R"(","title":"Show","videos":[)" + v + "]}";
    };
    return util::JSON::parse(R"({"data":[)" + channelJSON("c1") + "," + channelJSON("c2") + "]}");
}

// Each response value from 0 to 3 is tried on a fresh model. The fetch cancels every reminder,
// including "stale", and schedules again only for value 1. Since only c1 is selected, only c1-next
// is scheduled.
TEST_F(ServiceOperationsTest, AListFetchCancelsEveryReminderAndSchedulesOnlyWhenAccepted) {
    const int64_t tomorrow = host::base::Date::now().addingMillis(DAY).millisSince1970();
    for (int response = 0; response <= 3; ++response) {
        SCOPED_TRACE(response);
        CHModel::resetForTesting();
        CHNotificationsManager::sharedInstance().cancelAllNotifications();
        CHNotification stale;
        stale.setIdentifer("stale");
        stale.setFireDate(host::base::Date(tomorrow));
        CHNotificationsManager::sharedInstance().addNotification(std::make_shared<CHNotification>(stale));
        model().userCustomNotificationSelectedChannelIds = {"c1"};
        model().userCustomNotificationResponse.set(static_cast<CHUserNotificationResponse>(response));
        client->channelList = catalogueJSON(tomorrow);

        std::optional<bool> succeeded;
        model().contentManager().retrieveChannelsWithCompletion([&](bool ok, const CHChannelList&) {
            succeeded = ok;
            // The reminders are in place before the caller hears of the new list.
            EXPECT_EQ(app().scheduledLocalNotifications().size(), response == 1 ? 1u : 0u);
        });
        // Runs the queued work so the fetch completes and calls back before the checks below.
        host::base::MainRunLoop::shared().runOnce();
        ASSERT_EQ(succeeded, true);
        std::vector<std::string> scheduled;
        // Each scheduled reminder carries its video id under "identifier".
        for (const auto& n : app().scheduledLocalNotifications()) scheduled.push_back(n.userInfo.at("identifier"));
        EXPECT_EQ(scheduled, response == 1 ? Strings{"c1-next"} : Strings{});
    }
}

// Both a client failure and a reply without "data" report false. In either case the reminder
// already in place stays scheduled.
TEST_F(ServiceOperationsTest, AFailedListFetchLeavesTheRemindersAlone) {
    CHNotification kept;
    kept.setIdentifer("kept");
    kept.setFireDate(host::base::Date::now().addingMillis(DAY));
    CHNotificationsManager::sharedInstance().addNotification(std::make_shared<CHNotification>(kept));
    model().userCustomNotificationResponse.set(CHUserNotificationResponse::ACCEPTED);
    for (bool fail : {true, false}) {
        client->fail = fail;
        client->channelList = util::JSON::parse(R"({"nodata":1})");
        std::optional<bool> succeeded;
        model().contentManager().retrieveChannelsWithCompletion([&](bool ok, const CHChannelList&) { succeeded = ok; });
        host::base::MainRunLoop::shared().runOnce();
        EXPECT_EQ(succeeded, false);
        EXPECT_EQ(app().scheduledLocalNotifications().size(), 1u);
    }
}

} // namespace
