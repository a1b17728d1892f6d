/*
 * Unit tests for the video-player, main-view and impression analytics helpers, built on the
 * ServicesTest fixture. The fixture's fake client records pixel URLs and its recorder gives each
 * analytics event as a line, with parameters listed alphabetically in every expected line. The
 * tests drive the helpers with video "v" in channel "c1". They check the pixels fired, the event
 * lines, the current analytics view or context, and the watch history the helpers update.
 * Table-driven tests clear the recorded pixels or events before each case, so each expectation
 * covers only that case.
 */
#include "ServicesTest.h"

#include "app/core/CHAnalyticsHelpers.h"

#include <cmath>
#include <limits>

namespace {

using Strings = std::vector<std::string>;
// NaN and infinity feed the duration and elapsed-time cases, which must produce no marks and no
// absurd numbers.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

class AnalyticsHelpersTest : public ServicesTest {
protected:
    AnalyticsHelpersTest() {
        tracked = video("v", {"c1"});
        tracked->events = {event(CHEventType::PROGRESS, "http://127.0.0.1/p"),
                           event(CHEventType::START, "http://127.0.0.1/start"),
                           event(CHEventType::END, "http://127.0.0.1/end")};
        home = channel("c1");
    }

    // Builds an analytics view from a base context, a channel and an optional video, as the view
    // and impression tests set them.
    std::shared_ptr<CHPlumeAnalyticsView> view(int64_t base, std::optional<std::string> channelId,
                                               std::optional<std::string> videoId = std::nullopt) {
        auto v = std::make_shared<CHPlumeAnalyticsView>();
        v->baseContext = base;
        v->channelIdentifier = std::move(channelId);
        v->videoIdentifier = std::move(videoId);
        return v;
    }
    std::string currentView() const {
        const auto& v = analytics->currentView.get();
        if (!v) return "<none>";
        return std::to_string(v->baseContext) + " " + text(v->channelIdentifier) + " " + text(v->videoIdentifier);
    }
    static std::string text(const std::optional<std::string>& value) { return value.value_or("<none>"); }

    // One player serves every call in a test, so state it keeps, such as
    // timeUserAttemptedToStartVideo, carries over from one call to the next.
    CHVideoPlayerAnalyticsHelper player;
    std::shared_ptr<CHVideo> tracked;
    std::shared_ptr<CHChannel> home;
};

TEST_F(AnalyticsHelpersTest, ProgressPixelsFireForEachMarkPassedInOrder) {
    struct Case {
        const char* name;
        int64_t previous, current;
        double duration;
        Strings pixels;
    };
    const std::string p = "http://127.0.0.1/p?event=";
    // Marks sit at 25, 50 and 75 percent of the duration. A mark fires when previous is at or
    // before it and current is past it: 250 to 251 of 1000 passes Q25, while 249 to 250 does not.
    // A zero, negative, NaN or infinite duration fires nothing.
    const Case cases[] = {
        {"seek from 10 % to 80 %", 100, 800, 1000, {p + "Q25", p + "Q50", p + "Q75"}},
        {"previous exactly at a mark", 250, 251, 1000, {p + "Q25"}},
        {"current exactly at a mark", 249, 250, 1000, {}},
        {"backwards", 800, 100, 1000, {}},
        {"duration 0", 0, 1000000, 0, {}},
        {"negative duration", 0, 1000000, -1000, {}},
        {"duration NaN", 0, 1000000, NaN, {}},
        {"endless duration", 0, 1000000, INF, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the expectation covers only that call's pixels.
        client->pixels.clear();
        player.handleAnalyticsEventsForFootageTimeBetweenTime(c.previous, c.current, tracked, c.duration, home, false);
        EXPECT_EQ(client->pixels, c.pixels);
    }
    // Passing marks alone creates no history record and logs no event.
    EXPECT_EQ(model().videoHistoryManager().userHistoryForVideoId("v"), nullptr);
    EXPECT_TRUE(events.lines().empty());
}

TEST_F(AnalyticsHelpersTest, PlayingThroughPassesEachMarkOnceAndCountsTheCompletion) {
    // Starting first creates the history record whose completion count the two rounds raise.
    player.sendVideoStartAnalyticsAndUpdateStatsForVideo(tracked, home, true);
    for (int round = 0; round < 2; ++round) {
        client->pixels.clear();
        events.clear();
        // Steps of 50 over a duration of 1000 cross each mark once. The run to 1000 then fires the
        // end pixel followed by the progress END pixel.
        for (int64_t at = 0; at < 1000; at += 50) {
            player.handleAnalyticsEventsForFootageTimeBetweenTime(at, at + 50, tracked, 1000, home, true);
        }
        const std::string p = "http://127.0.0.1/p?event=";
        EXPECT_EQ(client->pixels, (Strings{p + "Q25", p + "Q50", p + "Q75", "http://127.0.0.1/end", p + "END"}));
        // Only the first completion ever is an event.
        EXPECT_EQ(events.lines(),
                  round == 0 ? Strings{"Zibb_video_first_time_completed channel_id=c1 play_all_turned_on=true video_id=v"}
                             : Strings{});
    }
    // Both rounds count as completions, even though only the first one logged an event.
    EXPECT_EQ(model().videoHistoryManager().userHistoryForVideoId("v")->numberOfTimesWatchedUntilEnd, 2);
}

TEST_F(AnalyticsHelpersTest, StartsCountTimeTheWaitAndTheFirstViewOfEachDay) {
    // An attempt 2600 ms before now is reported as start_time=3, and the attempt time is cleared
    // once reported.
    player.timeUserAttemptedToStartVideo = host::base::Date::now().addingMillis(-2600);
    player.sendVideoStartAnalyticsAndUpdateStatsForVideo(tracked, home, true);
    // On the first start of the day, viewed_daily and first_time_started follow the start-time
    // event.
    EXPECT_EQ(events.lines(),
              (Strings{"Zibb_video_play_start_time channel_id=c1 play_all_turned_on=true start_time=3 video_id=v",
                       "Zibb_video_viewed_daily channel_id=c1 play_all_turned_on=true video_id=v",
                       "Zibb_video_first_time_started channel_id=c1 play_all_turned_on=true video_id=v"}));
    EXPECT_EQ(client->pixels, Strings{"http://127.0.0.1/start"});
    EXPECT_EQ(player.timeUserAttemptedToStartVideo, std::nullopt);

    events.clear();
    // One minute before midnight on the same day, tracked logs nothing because it was already
    // viewed that day and already started once. "other" logs only its first start, since
    // viewed_daily is already sent for the day whatever the video.
    wallClock.set(at(2026, 6, 10, 23, 59));
    player.sendVideoStartAnalyticsAndUpdateStatsForVideo(tracked, nullptr, false);
    player.sendVideoStartAnalyticsAndUpdateStatsForVideo(video("other"), home, false);
    EXPECT_EQ(events.lines(),
              (Strings{"Zibb_video_first_time_started channel_id=c1 play_all_turned_on=false video_id=other"}));

    events.clear();
    // Two minutes later, past midnight, the first start of the new day logs viewed_daily again.
    // With no channel, the line has no channel_id.
    wallClock.set(at(2026, 6, 11, 0, 1));
    player.sendVideoStartAnalyticsAndUpdateStatsForVideo(tracked, nullptr, false);
    EXPECT_EQ(events.lines(), (Strings{"Zibb_video_viewed_daily play_all_turned_on=false video_id=v"}));
    // Three starts of tracked in all, counted whether or not the video was finished.
    EXPECT_EQ(tracked->numberOfTimesWatched(), 3);
}

TEST_F(AnalyticsHelpersTest, StoppingSendsWholeSecondsAndASaneProportion) {
    struct Case {
        double duration, elapsed;
        bool finished;
        const char* share;
        const char* seconds;
    };
    // The share is elapsed over duration to two places, and is not capped: 61.9 over 10 gives
    // 6.19. Seconds truncate, so 61.9 gives 61. A zero duration gives 1.00 only when finished.
    // NaN, infinite or negative inputs give 0.00, and 0 seconds where the elapsed time is bad. A
    // huge elapsed time caps the seconds at 9000000000000000000.
    const Case cases[] = {
        {10, 5, false, "0.50", "5"},   {10, 61.9, false, "6.19", "61"}, {0, 5, false, "0.00", "5"},
        {0, 5, true, "1.00", "5"},     {10, NaN, false, "0.00", "0"},   {NaN, NaN, false, "0.00", "0"},
        {10, -3, false, "0.00", "0"},  {INF, 5, false, "0.00", "5"},    {10, INF, false, "0.00", "0"},
        {1e-300, 1e300, false, "0.00", "9000000000000000000"},
    };
    for (const auto& c : cases) {
        events.clear();
        player.sendVideoStoppedPlayingAnalyticsForVideo(tracked, home, c.duration, c.elapsed, c.finished, false);
        EXPECT_EQ(events.lines(), Strings{std::string("Zibb_video_viewed channel_id=c1 play_all_turned_on=false video_id=v "
                                                     "watched_length_%=") +
                                         c.share + " watched_length_sec=" + c.seconds})
            << c.duration << " " << c.elapsed;
    }
}

TEST_F(AnalyticsHelpersTest, AdSkipsNameTheChannel) {
    // A shown ad logs no skip event. Reasons 6 and 8 log FirstTimeUse and VideoNoAds, positions 0
    // and 1 give pre-roll and mid-roll, and a null channel leaves out channel_id.
    player.submitShowAdsSkippedAnalyticsForReason(CHPlumeAdsResultShow, 0, tracked, home, true); // shown: nothing
    player.submitShowAdsSkippedAnalyticsForReason(6, 0, tracked, home, true);
    player.submitShowAdsSkippedAnalyticsForReason(8, 1, tracked, nullptr, false);
    EXPECT_EQ(events.lines(),
              (Strings{"Zibb_video_ad_skipped ad_unit=pre-roll channel_id=c1 play_all_turned_on=true reason=FirstTimeUse "
                       "video_id=v",
                       "Zibb_video_ad_skipped ad_unit=mid-roll play_all_turned_on=false reason=VideoNoAds video_id=v"}));
}

TEST_F(AnalyticsHelpersTest, TheNextVideosContextRecordsWhereTheUserCameFrom) {
    auto next = video("next");
    // With no current context, the call creates none.
    player.updateContextForNewVideo(next, home, tracked, home, 2, false, false);
    EXPECT_EQ(analytics->currentContext(), nullptr); // no context: nothing

    auto context = std::make_shared<CHPlumeAnalyticsContext>();
    context->playAll = true;
    context->panelIndex = 4;
    analytics->setCurrentContext(context);
    // With play-all on, the context stays exactly as it was, panelIndex 4 included.
    player.updateContextForNewVideo(next, channel("c2"), tracked, home, 2, false, true);
    EXPECT_EQ(context->panelIndex, 4); // play-all keeps its context

    context->baseContext = CHPlumeAnalyticsBaseContextHistory;
    // The same context object is rewritten. The base is kept, and the channel and video become
    // those the user came from, home and tracked. Recommendations go on, play-all goes off, and
    // panelIndex becomes one more than the 2 passed.
    player.updateContextForNewVideo(next, channel("c2"), tracked, home, 2, true, false);
    EXPECT_EQ(analytics->currentContext(), context); // changed in place
    EXPECT_EQ(context->baseContext, CHPlumeAnalyticsBaseContextHistory);
    EXPECT_EQ(context->channelIdentifier, "c1");
    EXPECT_EQ(context->videoIdentifier, "v");
    EXPECT_TRUE(context->recommendations);
    EXPECT_FALSE(context->playAll);
    EXPECT_EQ(context->panelIndex, 3);

    // With a null previous channel and 0 passed, the base resets to channels and the channel is
    // cleared. The video becomes "next" and panelIndex 0.
    player.updateContextForNewVideo(next, home, next, nullptr, 0, false, true);
    EXPECT_EQ(context->baseContext, CHPlumeAnalyticsBaseContextChannels); // left the recommendations
    EXPECT_EQ(context->channelIdentifier, std::nullopt);
    EXPECT_EQ(context->videoIdentifier, "next");
    EXPECT_FALSE(context->recommendations);
    EXPECT_EQ(context->panelIndex, 0);
}

TEST_F(AnalyticsHelpersTest, APlayingVideosViewKeepsTheAreaAndNamesAnUnknownChannel) {
    // With no prior view the base is 0. Later calls keep the current view's base of 1 and take the
    // new channel and video ids. A channel without an id is named "unknown". While a deep link to
    // video w is opening, the view is left unchanged.
    player.updatePlumeAnalyticsViewForVideo(tracked, home);
    EXPECT_EQ(currentView(), "0 c1 v");
    analytics->setCurrentView(view(CHPlumeAnalyticsBaseContextHistory, std::nullopt));
    player.updatePlumeAnalyticsViewForVideo(tracked, channel("x"));
    EXPECT_EQ(currentView(), "1 x v");
    auto anonymous = std::make_shared<CHChannel>();
    anonymous->identifier = std::nullopt;
    player.updatePlumeAnalyticsViewForVideo(tracked, anonymous);
    EXPECT_EQ(currentView(), "1 unknown v");
    setLink(std::make_shared<CHDeepLink>("tessel://video/w"), true);
    player.updatePlumeAnalyticsViewForVideo(video("w"), home);
    EXPECT_EQ(currentView(), "1 unknown v");
}

TEST_F(AnalyticsHelpersTest, PageViewsAndTheFeaturedBannersImpression) {
    auto featured = channel("featured");
    featured->channelBanner = std::make_shared<CHChannelBanner>();
    featured->channelBanner->events = {event(CHEventType::IMPRESSION, "http://127.0.0.1/banner")};
    model().contentManager().featuredChannel.set(featured);
    CHMainViewAnalyticsHelper main;
    struct Case {
        int64_t page;
        std::shared_ptr<CHChannel> channel;
        bool bannerVisible;
        const char* view;
        size_t bannerPixels;
    };
    // Page 1 gives base 2, and pages 2 and 3 give base 0 with the channel. Page 4 gives base 1 and
    // page 7 gives base 0, both without a channel. On page 2 a null channel falls back to the
    // featured one. Only in that case, and with the banner visible, does the banner impression
    // pixel fire.
    const Case cases[] = {
        {1, home, false, "2 c1 v", 0},          {2, home, true, "0 c1 v", 0},
        {2, nullptr, false, "0 featured v", 0}, {2, nullptr, true, "0 featured v", 1},
        {3, home, true, "0 c1 v", 0},           {4, home, true, "1 <none> v", 0},
        {7, home, true, "0 <none> v", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        client->pixels.clear();
        main.featuredBannerVisible = c.bannerVisible;
        main.updatePlumeAnalyticsViewForDisplayedPage(c.page, c.channel, tracked);
        EXPECT_EQ(currentView(), c.view);
        EXPECT_EQ(client->pixels.size(), c.bannerPixels);
    }
    // A null video leaves the view without a video id.
    main.updatePlumeAnalyticsViewForDisplayedPage(3, home, nullptr);
    EXPECT_EQ(currentView(), "0 c1 <none>");
}

TEST_F(AnalyticsHelpersTest, NothingChangesViewOrTargetDuringALinkTransition) {
    CHMainViewAnalyticsHelper main;
    main.featuredBannerVisible = true;
    auto featured = channel("featured");
    featured->channelBanner = std::make_shared<CHChannelBanner>();
    featured->channelBanner->events = {event(CHEventType::IMPRESSION, "http://127.0.0.1/banner")};
    model().contentManager().featuredChannel.set(featured);
    home->specialAds = true;
    auto ads = installAds();
    // The transition flag is set, so every call below is held back: no view, no target, no
    // impression, no pixel, no event and no ads call.
    setLink(std::make_shared<CHNotificationLink>("tessel://video/v"), true);

    main.updatePlumeAnalyticsViewForDisplayedPage(2, nullptr, nullptr);
    main.changeTargetedChannelToChannel(home);
    CHImpressionAnalyticsHelper impression(home);
    EXPECT_FALSE(impression.shouldSendImpressionAnalyticsWhenChannelViewIsVisible(true, true));
    EXPECT_EQ(currentView(), "<none>");
    EXPECT_EQ(model().targetedChannelIdentifier, std::nullopt);
    EXPECT_TRUE(client->pixels.empty());
    EXPECT_TRUE(events.lines().empty());
    EXPECT_TRUE(ads->calls.empty());

    // Once the link's screens are open, the same calls count again.
    CHDeepLinkManager::sharedInstance().linkPayload()->setOpenLinkViewTransitionInProgress(false);
    // With the transition over, the same target change now logs its event.
    main.changeTargetedChannelToChannel(home);
    EXPECT_EQ(events.lines(), Strings{"Zibb_target_channel_change channel_id=c1"});
}

TEST_F(AnalyticsHelpersTest, TheTargetedChannelFallsBackToTheFeaturedOne) {
    CHMainViewAnalyticsHelper main;
    // With neither a channel nor a featured channel, nothing is logged.
    main.changeTargetedChannelToChannel(nullptr); // no featured channel either
    auto featured = channel("featured");
    featured->specialAds = true;
    model().contentManager().featuredChannel.set(featured);
    auto ads = installAds();
    // A null channel falls back to the featured channel. The second change to home repeats the
    // first and logs nothing.
    main.changeTargetedChannelToChannel(nullptr);
    main.changeTargetedChannelToChannel(home);
    main.changeTargetedChannelToChannel(home);
    EXPECT_EQ(events.lines(), (Strings{"Zibb_target_channel_change channel_id=featured",
                                     "Zibb_target_channel_change channel_id=c1"}));
    // Only the featured channel has special ads.
    EXPECT_EQ(ads->calls, (Strings{"setTargetingParameters ChannelInterstitial", "setTargetingParameters ChannelMidroll"}));
    // The pre-roll targeting names the featured channel, the only one here with special ads.
    EXPECT_EQ(ads->targeting[CHPlumeAds::PREROLL_PLACEMENT].at("channel"), "featured");
}

TEST_F(AnalyticsHelpersTest, TheTappedTilesContext) {
    struct Case {
        const char* name;
        std::shared_ptr<CHOpenFromExternalLinkProtocol> payload;
        bool transition;
        bool history, playAll;
        int64_t base;
        std::optional<std::string> channelId, videoId, link;
    };
    // The base is 0 for a channel tile and 1 from history, which carries no ids. A link counts
    // only while its transition runs: 4 for a deep link and 5 for a reminder, and only the deep
    // link records its URL. In every case panelIndex is one more than the 2 passed.
    const Case cases[] = {
        {"channel tile", nullptr, false, false, false, 0, "c1", "v", std::nullopt},
        {"history with play-all", nullptr, false, true, true, 1, std::nullopt, std::nullopt, std::nullopt},
        {"link pending, not opening", std::make_shared<CHDeepLink>("tessel://video/v"), false, false, false, 0, "c1",
         "v", std::nullopt},
        {"deep link", std::make_shared<CHDeepLink>("tessel://video/v"), true, false, false, 4, "c1", "v",
         "tessel://video/v"},
        {"reminder", std::make_shared<CHNotificationLink>("tessel://video/v"), true, false, false, 5, "c1", "v",
         std::nullopt},
    };
    CHMainViewAnalyticsHelper main;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setLink(c.payload, c.transition);
        main.updatePlumeCurrentContextForChannel(home, tracked, c.history, c.playAll, 2);
        ASSERT_TRUE(analytics->currentContext());
        const auto& context = *analytics->currentContext();
        EXPECT_EQ(context.baseContext, c.base);
        EXPECT_EQ(context.channelIdentifier, c.channelId);
        EXPECT_EQ(context.videoIdentifier, c.videoId);
        EXPECT_EQ(context.deepLinkUrl ? std::optional(context.deepLinkUrl->absoluteString()) : std::nullopt, c.link);
        EXPECT_FALSE(context.recommendations);
        EXPECT_EQ(context.panelIndex, 3);
        EXPECT_EQ(context.playAll, c.playAll);
    }
}

TEST_F(AnalyticsHelpersTest, TheLaunchNamesItsSourceTypeAndLink) {
    // Read from the application's delegate.
    auto delegate = std::make_shared<LaunchStateDelegate>();
    // The resumed flag each case sets on this delegate decides between resume and the other launch
    // types.
    app().setDelegate(delegate);
    struct Case {
        std::shared_ptr<CHOpenFromExternalLinkProtocol> payload;
        bool resumed;
        const char* sent;
    };
    // The source follows the payload: home screen without one, deep link, or push notification.
    // The type is first_time_use or resume without a payload, and restart or resume with one. A
    // deep link without a URL sends no deepLinkUrl.
    const Case cases[] = {
        {nullptr, false, "source=os_homescreen target=channels type=first_time_use"},
        {nullptr, true, "source=os_homescreen target=channels type=resume"},
        {std::make_shared<CHDeepLink>("tessel://channel/c1"), false,
         "deepLinkUrl=tessel://channel/c1 source=deep_link target=channels type=restart"},
        {std::make_shared<CHDeepLink>(std::nullopt), true, "source=deep_link target=channels type=resume"},
        {std::make_shared<CHNotificationLink>("tessel://video/v"), false,
         "source=push_notification target=channels type=restart"},
    };
    CHMainViewAnalyticsHelper main;
    for (const auto& c : cases) {
        events.clear();
        setLink(c.payload, false);
        delegate->resumed = c.resumed;
        main.submitLaunchAnalytics();
        EXPECT_EQ(events.lines(), Strings{std::string("Zibb_app_landed ") + c.sent});
    }
}

TEST_F(AnalyticsHelpersTest, AnImpressionIsSentOncePerVisit) {
    home->events = {event(CHEventType::IMPRESSION, "http://127.0.0.1/imp")};
    CHImpressionAnalyticsHelper helper(home);
    // The channel page asks whenever it shows.
    auto sendIfDue = [&](bool visible = true) {
        if (helper.shouldSendImpressionAnalyticsWhenChannelViewIsVisible(visible, true)) {
            helper.sendChannelImpressionAnalyticsWithEventSource(CHChannelImpressionSourceOnThemeLoaded);
        }
        auto sent = client->pixels;
        client->pixels.clear();
        return sent.size();
    };
    EXPECT_FALSE(helper.shouldSendImpressionAnalyticsWhenChannelViewIsVisible(true, false));
    analytics->setCurrentView(view(0, "c1"));
    // Once the channel's own view is current, the first check sends and remembers the URL. Asking
    // again in the same view sends nothing.
    EXPECT_EQ(sendIfDue(), 1u);
    EXPECT_EQ(helper.lastChannelImpressionSentUrlString, "http://127.0.0.1/imp");
    EXPECT_EQ(sendIfDue(), 0u);

    struct Step {
        const char* name;
        std::shared_ptr<CHPlumeAnalyticsView> next;
        bool pageShows;
        size_t sent;
    };
    // Setting an equal view again keeps the visit. Any other view, including one of the channel's
    // own videos, ends it, so coming back to view(0, "c1") sends once more. Steps where the page
    // is not showing send nothing.
    const Step steps[] = {
        {"same view again", view(0, "c1"), true, 0},
        {"a video of the channel starts", view(0, "c1", "v"), false, 0},
        {"back from the player", view(0, "c1"), true, 1},
        {"another channel", view(0, "c2"), false, 0},
        {"from there to the guide", view(2, "c3"), false, 0},
        {"back to the channel", view(0, "c1"), true, 1},
        {"history", view(1, std::nullopt), false, 0},
        {"and back", view(0, "c1"), true, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        analytics->setCurrentView(step.next);
        EXPECT_EQ(sendIfDue(step.pageShows), step.sent);
    }

    // The app resigning active also ends the visit.
    host::base::NotificationCenter::defaultCenter().post(host::base::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION);
    EXPECT_EQ(sendIfDue(), 1u);

    // New content: a new impression URL sends again within the same visit.
    home->events = {event(CHEventType::IMPRESSION, "http://127.0.0.1/imp2")};
    // A changed impression URL is sent even within the same visit, and is then the one remembered.
    EXPECT_EQ(sendIfDue(), 1u);
    EXPECT_EQ(sendIfDue(), 0u);
    EXPECT_EQ(helper.lastChannelImpressionSentUrlString, "http://127.0.0.1/imp2");
}

TEST_F(AnalyticsHelpersTest, AnImpressionHelperWithoutAChannelDoesNothingAndStopsObservingWhenGone) {
    auto helper = std::make_unique<CHImpressionAnalyticsHelper>();
    EXPECT_FALSE(helper->shouldSendImpressionAnalyticsWhenChannelViewIsVisible(true, true));
    helper->sendChannelImpressionAnalyticsWithEventSource(1);
    EXPECT_FALSE(helper->impressionAnalyticsSentFlag);
    // Destroying the helper before the view changes and the resign notification checks that they
    // send nothing.
    helper.reset();
    analytics->setCurrentView(view(0, "c1"));
    analytics->setCurrentView(view(0, "c2"));
    host::base::NotificationCenter::defaultCenter().post(host::base::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION);
    EXPECT_TRUE(client->pixels.empty());
}

} // namespace
