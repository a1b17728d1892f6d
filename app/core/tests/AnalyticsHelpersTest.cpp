#include "ServicesTest.h"

#include "app/core/CHAnalyticsHelpers.h"

#include <cmath>
#include <limits>

namespace {

using Strings = std::vector<std::string>;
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

    std::shared_ptr<CHPlumeAnalyticsView> view(int64_t base, std::optional<std::string> channelId,
                                               std::optional<std::string> videoId = std::nullopt) {
        auto v = std::make_shared<CHPlumeAnalyticsView>();
        v->baseContext = base;
        v->channelIdentifier = std::move(channelId);
        v->videoIdentifier = std::move(videoId);
        return v;
    }
    std::string currentView() const {
        const auto& v = services->analytics->currentView.get();
        if (!v) return "<none>";
        return std::to_string(v->baseContext) + " " + RecordingServices::text(v->channelIdentifier) + " " +
               RecordingServices::text(v->videoIdentifier);
    }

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
        client->pixels.clear();
        player.handleAnalyticsEventsForFootageTimeBetweenTime(c.previous, c.current, tracked, c.duration, home, false);
        EXPECT_EQ(client->pixels, c.pixels);
    }
    EXPECT_EQ(model().videoHistoryManager().userHistoryForVideoId("v"), nullptr);
    EXPECT_TRUE(services->calls.empty());
}

TEST_F(AnalyticsHelpersTest, PlayingThroughPassesEachMarkOnceAndCountsTheCompletion) {
    player.sendVideoStartAnalyticsAndUpdateStatsForVideo(tracked, home, true);
    for (int round = 0; round < 2; ++round) {
        client->pixels.clear();
        services->calls.clear();
        for (int64_t at = 0; at < 1000; at += 50) {
            player.handleAnalyticsEventsForFootageTimeBetweenTime(at, at + 50, tracked, 1000, home, true);
        }
        const std::string p = "http://127.0.0.1/p?event=";
        EXPECT_EQ(client->pixels, (Strings{p + "Q25", p + "Q50", p + "Q75", "http://127.0.0.1/end", p + "END"}));
        // Only the first completion ever is an event.
        EXPECT_EQ(services->calls, round == 0 ? Strings{"first_completed v c1 true"} : Strings{});
    }
    EXPECT_EQ(model().videoHistoryManager().userHistoryForVideoId("v")->numberOfTimesWatchedUntilEnd, 2);
}

TEST_F(AnalyticsHelpersTest, StartsCountTimeTheWaitAndTheFirstViewOfEachDay) {
    player.timeUserAttemptedToStartVideo = host::base::Date::now().addingMillis(-2600);
    player.sendVideoStartAnalyticsAndUpdateStatsForVideo(tracked, home, true);
    EXPECT_EQ(services->calls, (Strings{"start_time 3 v c1 true", "daily v c1 true", "first_started v c1 true"}));
    EXPECT_EQ(client->pixels, Strings{"http://127.0.0.1/start"});
    EXPECT_EQ(player.timeUserAttemptedToStartVideo, std::nullopt);

    services->calls.clear();
    wallClock.set(at(2026, 6, 10, 23, 59));
    player.sendVideoStartAnalyticsAndUpdateStatsForVideo(tracked, nullptr, false);
    player.sendVideoStartAnalyticsAndUpdateStatsForVideo(video("other"), home, false);
    EXPECT_EQ(services->calls, (Strings{"first_started other c1 false"}));

    services->calls.clear();
    wallClock.set(at(2026, 6, 11, 0, 1));
    player.sendVideoStartAnalyticsAndUpdateStatsForVideo(tracked, nullptr, false);
    EXPECT_EQ(services->calls, (Strings{"daily v <none> false"}));
    EXPECT_EQ(tracked->numberOfTimesWatched(), 3);
}

TEST_F(AnalyticsHelpersTest, StoppingSendsWholeSecondsAndASaneProportion) {
    struct Case {
        double duration, elapsed;
        bool finished;
        const char* sent;
    };
    const Case cases[] = {
        {10, 5, false, "viewed 5 v 0.50 false c1"},   {10, 61.9, false, "viewed 61 v 6.19 false c1"},
        {0, 5, false, "viewed 5 v 0.00 false c1"},    {0, 5, true, "viewed 5 v 1.00 false c1"},
        {10, NaN, false, "viewed 0 v 0.00 false c1"}, {NaN, NaN, false, "viewed 0 v 0.00 false c1"},
        {10, -3, false, "viewed 0 v 0.00 false c1"},  {INF, 5, false, "viewed 5 v 0.00 false c1"},
        {10, INF, false, "viewed 0 v 0.00 false c1"}, {1e-300, 1e300, false, "viewed 9000000000000000000 v 0.00 false c1"},
    };
    for (const auto& c : cases) {
        services->calls.clear();
        player.sendVideoStoppedPlayingAnalyticsForVideo(tracked, home, c.duration, c.elapsed, c.finished, false);
        EXPECT_EQ(services->calls, Strings{c.sent}) << c.duration << " " << c.elapsed;
    }
}

TEST_F(AnalyticsHelpersTest, AdSkipsNameTheChannel) {
    player.submitShowAdsSkippedAnalyticsForReason(6, 0, tracked, home, true);
    player.submitShowAdsSkippedAnalyticsForReason(8, 1, tracked, nullptr, false);
    EXPECT_EQ(services->calls, (Strings{"ad_skipped 6 0 v c1 true", "ad_skipped 8 1 v <none> false"}));
}

TEST_F(AnalyticsHelpersTest, TheNextVideosContextRecordsWhereTheUserCameFrom) {
    auto next = video("next");
    player.updateContextForNewVideo(next, home, tracked, home, 2, false, false);
    EXPECT_EQ(services->context, nullptr); // no context: nothing

    auto context = std::make_shared<CHAnalyticsContextFields>();
    context->playAll = true;
    context->panelIndex = 4;
    services->context = context;
    player.updateContextForNewVideo(next, channel("c2"), tracked, home, 2, false, true);
    EXPECT_EQ(context->panelIndex, 4); // play-all keeps its context

    context->baseContext = CHPlumeAnalyticsBaseContextHistory;
    player.updateContextForNewVideo(next, channel("c2"), tracked, home, 2, true, false);
    EXPECT_EQ(services->context, context); // changed in place
    EXPECT_EQ(context->baseContext, CHPlumeAnalyticsBaseContextHistory);
    EXPECT_EQ(context->channelIdentifier, "c1");
    EXPECT_EQ(context->videoIdentifier, "v");
    EXPECT_TRUE(context->recommendations);
    EXPECT_FALSE(context->playAll);
    EXPECT_EQ(context->panelIndex, 3);

    player.updateContextForNewVideo(next, home, next, nullptr, 0, false, true);
    EXPECT_EQ(context->baseContext, CHPlumeAnalyticsBaseContextChannels); // left the recommendations
    EXPECT_EQ(context->channelIdentifier, std::nullopt);
    EXPECT_EQ(context->videoIdentifier, "next");
    EXPECT_FALSE(context->recommendations);
    EXPECT_EQ(context->panelIndex, 0);
}

TEST_F(AnalyticsHelpersTest, APlayingVideosViewKeepsTheAreaAndNamesAnUnknownChannel) {
    player.updatePlumeAnalyticsViewForVideo(tracked, home);
    EXPECT_EQ(currentView(), "0 c1 v");
    services->analytics->setCurrentView(view(CHPlumeAnalyticsBaseContextHistory, std::nullopt));
    player.updatePlumeAnalyticsViewForVideo(tracked, channel("x"));
    EXPECT_EQ(currentView(), "1 x v");
    auto anonymous = std::make_shared<CHChannel>();
    anonymous->identifier = std::nullopt;
    player.updatePlumeAnalyticsViewForVideo(tracked, anonymous);
    EXPECT_EQ(currentView(), "1 unknown v");
    services->transition = true;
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
    services->transition = true;

    main.updatePlumeAnalyticsViewForDisplayedPage(2, nullptr, nullptr);
    main.changeTargetedChannelToChannel(home);
    CHImpressionAnalyticsHelper impression(home);
    EXPECT_FALSE(impression.shouldSendImpressionAnalyticsWhenChannelViewIsVisible(true, true));
    EXPECT_EQ(currentView(), "<none>");
    EXPECT_TRUE(client->pixels.empty());
    EXPECT_TRUE(services->calls.empty());
}

TEST_F(AnalyticsHelpersTest, TheTargetedChannelFallsBackToTheFeaturedOne) {
    CHMainViewAnalyticsHelper main;
    main.changeTargetedChannelToChannel(nullptr); // no featured channel either
    auto featured = channel("featured");
    featured->specialAds = true;
    model().contentManager().featuredChannel.set(featured);
    services->ads = std::make_shared<RecordingServices::Ads>(services->calls);
    main.changeTargetedChannelToChannel(nullptr);
    main.changeTargetedChannelToChannel(home);
    main.changeTargetedChannelToChannel(home);
    EXPECT_EQ(services->calls, (Strings{"ads featured", "target featured", "target c1"}));
}

TEST_F(AnalyticsHelpersTest, TheTappedTilesContext) {
    struct Case {
        const char* name;
        bool transition;
        std::optional<CHLinkLaunchFields> payload;
        bool history, playAll;
        int64_t base;
        std::optional<std::string> channelId, videoId, link;
    };
    const Case cases[] = {
        {"channel tile", false, std::nullopt, false, false, 0, "c1", "v", std::nullopt},
        {"history with play-all", false, std::nullopt, true, true, 1, std::nullopt, std::nullopt, std::nullopt},
        {"deep link", true, CHLinkLaunchFields{0, "tessel://video/v"}, false, false, 4, "c1", "v", "tessel://video/v"},
        {"reminder", true, CHLinkLaunchFields{1, "tessel://video/v"}, false, false, 5, "c1", "v", std::nullopt},
    };
    CHMainViewAnalyticsHelper main;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services->transition = c.transition;
        services->payload = c.payload;
        main.updatePlumeCurrentContextForChannel(home, tracked, c.history, c.playAll, 2);
        ASSERT_TRUE(services->context);
        const auto& context = *services->context;
        EXPECT_EQ(context.baseContext, c.base);
        EXPECT_EQ(context.channelIdentifier, c.channelId);
        EXPECT_EQ(context.videoIdentifier, c.videoId);
        EXPECT_EQ(context.deepLinkUrl, c.link);
        EXPECT_FALSE(context.recommendations);
        EXPECT_EQ(context.panelIndex, 3);
        EXPECT_EQ(context.playAll, c.playAll);
    }
}

TEST_F(AnalyticsHelpersTest, TheLaunchNamesItsSourceTypeAndLink) {
    struct Case {
        std::optional<CHLinkLaunchFields> payload;
        bool resumed;
        const char* sent;
    };
    const Case cases[] = {
        {std::nullopt, false, "landed 3 1 <none>"},
        {std::nullopt, true, "landed 3 2 <none>"},
        {CHLinkLaunchFields{0, "tessel://channel/c1"}, false, "landed 2 1 tessel://channel/c1"},
        {CHLinkLaunchFields{0, std::nullopt}, true, "landed 2 2 <none>"},
        {CHLinkLaunchFields{1, "tessel://video/v"}, false, "landed 1 1 <none>"},
    };
    CHMainViewAnalyticsHelper main;
    for (const auto& c : cases) {
        services->calls.clear();
        services->payload = c.payload;
        services->resumed = c.resumed;
        main.submitLaunchAnalytics();
        EXPECT_EQ(services->calls, Strings{c.sent});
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
    auto& analytics = *services->analytics;

    EXPECT_FALSE(helper.shouldSendImpressionAnalyticsWhenChannelViewIsVisible(true, false));
    analytics.setCurrentView(view(0, "c1"));
    EXPECT_EQ(sendIfDue(), 1u);
    EXPECT_EQ(helper.lastChannelImpressionSentUrlString, "http://127.0.0.1/imp");
    EXPECT_EQ(sendIfDue(), 0u);

    struct Step {
        const char* name;
        std::shared_ptr<CHPlumeAnalyticsView> next;
        bool pageShows;
        size_t sent;
    };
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
        analytics.setCurrentView(step.next);
        EXPECT_EQ(sendIfDue(step.pageShows), step.sent);
    }

    host::base::NotificationCenter::defaultCenter().post(host::base::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION);
    EXPECT_EQ(sendIfDue(), 1u);

    // New content: a new impression URL sends again within the same visit.
    home->events = {event(CHEventType::IMPRESSION, "http://127.0.0.1/imp2")};
    EXPECT_EQ(sendIfDue(), 1u);
    EXPECT_EQ(sendIfDue(), 0u);
    EXPECT_EQ(helper.lastChannelImpressionSentUrlString, "http://127.0.0.1/imp2");
}

TEST_F(AnalyticsHelpersTest, AnImpressionHelperWithoutAChannelDoesNothingAndStopsObservingWhenGone) {
    auto helper = std::make_unique<CHImpressionAnalyticsHelper>();
    EXPECT_FALSE(helper->shouldSendImpressionAnalyticsWhenChannelViewIsVisible(true, true));
    helper->sendChannelImpressionAnalyticsWithEventSource(1);
    EXPECT_FALSE(helper->impressionAnalyticsSentFlag);
    helper.reset();
    services->analytics->setCurrentView(view(0, "c1"));
    services->analytics->setCurrentView(view(0, "c2"));
    host::base::NotificationCenter::defaultCenter().post(host::base::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION);
    EXPECT_TRUE(client->pixels.empty());
}

} // namespace
