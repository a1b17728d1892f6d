/*
 * Checks CHPlumeAnalytics against the events it hands to the lang::analytics framework. A
 * CapturingListener, registered by the fixture, collects every record, and taken() drains it so
 * each action is matched to at most one event. The tests cover event names and parameter maps, and
 * ad-skip reasons picked from a result mask. They also cover view-change events, location and
 * context strings, launch source and type across a second wrapper, and session length from the
 * application delegate. The last checks are that events with invalid text are dropped and that
 * numbers are formatted the same under a decimal-comma locale.
 */
#include "PlumeTestSupport.h"

#include "app/core/CHApplicationLaunchState.h"
#include "app/core/CHPlumeAnalytics.h"
#include "app/core/CHVideo.h"

#include "host/base/Calendar.h"
#include "lang/Analytics.h"

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <locale>

namespace {

using Parameters = std::map<std::string, std::string>;

// Every analytics event handed to the framework, in order.
class CapturingListener : public lang::analytics::Listener {
public:
    // Appends in arrival order; taken() later swaps the whole vector out, so nothing here is ever
    // removed one by one.
    void onEvent(const lang::analytics::Record& record) override { events.emplace_back(record.name, record.parameters); }
    std::vector<std::pair<std::string, Parameters>> events;
};

// Serves as the application delegate, so CHApplicationLaunchState reads its resumed flag and
// activation time; the session test installs it on the shared application.
class LaunchStateDelegate : public host::ui::ApplicationDelegate, public CHApplicationLaunchState {
public:
    bool appWasResumed() const override { return resumed; }
    std::optional<host::base::Date> timeActivated() const override { return activated; }
    bool resumed = false;
    std::optional<host::base::Date> activated;
};

class PlumeAnalyticsTest : public plumetest::PlumeTest {
protected:
    PlumeAnalyticsTest() {
        // Added in the constructor and removed in the destructor, so one test's events never reach
        // another test's listener.
        lang::analytics::addListener(&listener);
        analytics = std::make_shared<CHPlumeAnalytics>(nullptr);
        video = std::make_shared<CHVideo>();
        video->identifier = "v1";
        video->secondaryId = "episode-one";
    }
    ~PlumeAnalyticsTest() override { lang::analytics::removeListener(&listener); }

    // The one event sent since the last call, or none.
    std::optional<std::pair<std::string, Parameters>> taken() {
        // Swapping the vector out leaves it empty, so each call sees only what came after the
        // previous one; the check below fails the test when a single action sent two or more
        // events.
        auto events = std::exchange(listener.events, {});
        EXPECT_LE(events.size(), 1u);
        if (events.empty()) return std::nullopt;
        return events.front();
    }

    CapturingListener listener;
    std::shared_ptr<CHPlumeAnalytics> analytics;
    std::shared_ptr<CHVideo> video;
    // The clock starts at 1781085600000 ms, which the session test reads back as end_timestamp
    // 1781085600, in whole seconds.
    host::base::ManualWallClock wallClock{host::base::Date(1781085600000)};
};

TEST_F(PlumeAnalyticsTest, EachEventHasItsNameAndParameters) {
    // This context fills the context parameter of every case below: base channels, channel c and
    // panel 3 give "channels > c > 3".
    auto context = std::make_shared<CHPlumeAnalyticsContext>();
    context->channelIdentifier = "c";
    context->panelIndex = 3;
    analytics->setCurrentContext(context);
    struct Case {
        std::function<void(CHPlumeAnalytics&)> submit;
        std::string name;
        Parameters parameters;
    };
    // Shared by the three cases whose methods take only a video, a channel and the play-all flag;
    // false is written as the text "false", and group_id is zibbstv in every full parameter map in
    // this file.
    const Parameters videoParameters{{"video_name", "episode-one"}, {"video_id", "v1"}, {"play_all_turned_on", "false"},
                                     {"context", "channels > c > 3"}, {"channel_id", "c"}, {"group_id", "zibbstv"}};
    // Subscription status 0 becomes subscribed, 1 becomes unsubscribed and any other number, such
    // as 7, an empty string; a missing channel or exit dialog becomes an empty string.
    const std::vector<Case> cases{
        {[&](CHPlumeAnalytics& a) { a.submitPlumeAnalyticsVideoWatchedDuration(61, video, 0.5, true, "c"); },
         "Zibb_video_viewed",
         {{"video_name", "episode-one"}, {"video_id", "v1"}, {"watched_length_sec", "61"}, {"watched_length_%", "0.50"},
          {"play_all_turned_on", "true"}, {"context", "channels > c > 3"}, {"channel_id", "c"}, {"group_id", "zibbstv"}}},
        {[&](CHPlumeAnalytics& a) {
             // A null video and a missing channel leave video_name, video_id and channel_id empty,
             // and a NaN share is written as 0.00; shares always carry two decimals, so 0.5
             // becomes 0.50.
             a.submitPlumeAnalyticsVideoWatchedDuration(0, nullptr, std::numeric_limits<double>::quiet_NaN(), false,
                                                        std::nullopt);
         },
         "Zibb_video_viewed",
         {{"video_name", ""}, {"video_id", ""}, {"watched_length_sec", "0"}, {"watched_length_%", "0.00"},
          {"play_all_turned_on", "false"}, {"context", "channels > c > 3"}, {"channel_id", ""}, {"group_id", "zibbstv"}}},
        {[&](CHPlumeAnalytics& a) { a.submitPlumeAnalyticsVideoWatchedDuration(5, video, 1.0, false, "c"); },
         "Zibb_video_viewed",
         {{"video_name", "episode-one"}, {"video_id", "v1"}, {"watched_length_sec", "5"}, {"watched_length_%", "1.00"},
          {"play_all_turned_on", "false"}, {"context", "channels > c > 3"}, {"channel_id", "c"}, {"group_id", "zibbstv"}}},
        {[&](CHPlumeAnalytics& a) { a.submitPlumeAnalyticsStartTime(12, video, "c", true); },
         "Zibb_video_play_start_time",
         {{"start_time", "12"}, {"video_name", "episode-one"}, {"video_id", "v1"}, {"play_all_turned_on", "true"},
          {"context", "channels > c > 3"}, {"channel_id", "c"}, {"group_id", "zibbstv"}}},
        {[&](CHPlumeAnalytics& a) { a.submitPlumeAnalyticsFirstTimeStartedForVideo(video, "c", false); },
         "Zibb_video_first_time_started", videoParameters},
        {[&](CHPlumeAnalytics& a) { a.submitPlumeAnalyticsFirstTimeCompletedForVideo(video, "c", false); },
         "Zibb_video_first_time_completed", videoParameters},
        {[&](CHPlumeAnalytics& a) { a.submitPlumeAnalyticsFirstViewForTheDayForVideo(video, "c", false); },
         "Zibb_video_viewed_daily", videoParameters},
        {[&](CHPlumeAnalytics& a) { a.submitPlumeAnalyticsTargetedChannelChangedForChannelIdentifier("c9"); },
         "Zibb_target_channel_change",
         {{"channel_id", "c9"}, {"group_id", "zibbstv"}}},
        {[&](CHPlumeAnalytics& a) { a.submitPlumeAnalyticsNotificationSubscriptionStatus(0, "c", "dialog-1"); },
         "Zibb_app_notification_status",
         {{"channel_id", "c"}, {"subscription_status", "subscribed"}, {"exit_dialog", "dialog-1"}, {"group_id", "zibbstv"}}},
        {[&](CHPlumeAnalytics& a) { a.submitPlumeAnalyticsNotificationSubscriptionStatus(1, std::nullopt, std::nullopt); },
         "Zibb_app_notification_status",
         {{"channel_id", ""}, {"subscription_status", "unsubscribed"}, {"exit_dialog", ""}, {"group_id", "zibbstv"}}},
        {[&](CHPlumeAnalytics& a) { a.submitPlumeAnalyticsNotificationSubscriptionStatus(7, "c", "d"); },
         "Zibb_app_notification_status",
         {{"channel_id", "c"}, {"subscription_status", ""}, {"exit_dialog", "d"}, {"group_id", "zibbstv"}}},
    };
    // The case index is streamed into every failure message, so a mismatch names the case that
    // sent it.
    for (size_t i = 0; i < cases.size(); ++i) {
        cases[i].submit(*analytics);
        const auto event = taken();
        ASSERT_TRUE(event) << i;
        EXPECT_EQ(event->first, cases[i].name) << i;
        EXPECT_EQ(event->second, cases[i].parameters) << i;
    }
    // Without a current context the context parameter is still present, but empty.
    analytics->setCurrentContext(nullptr);
    analytics->submitPlumeAnalyticsFirstTimeStartedForVideo(video, "c", false);
    EXPECT_EQ(taken()->second.at("context"), "");
}

TEST_F(PlumeAnalyticsTest, AdSkipReasons) {
    // Masks with several bits set report one reason in a fixed order: 6 (bits 2 and 4) gives
    // FirstTimeUse, 12 (bits 4 and 8) gives VideoAdsRatio, 40 (bits 8 and 32) gives VideoNoAds,
    // and the lone bits 16 and 64 fall to Other.
    const std::vector<std::pair<CHPlumeAdsResult, std::string>> reasons{
        {6, "FirstTimeUse"}, {12, "VideoAdsRatio"}, {8, "VideoNoAds"}, {16, "Other"}, {64, "Other"}, {40, "VideoNoAds"}};
    for (const auto& [mask, reason] : reasons) {
        analytics->submitShowAdSkippedForReason(mask, CHAdPlacementTypeMidroll, video, "c", true);
        const auto event = taken();
        ASSERT_TRUE(event) << mask;
        EXPECT_EQ(event->first, "Zibb_video_ad_skipped");
        EXPECT_EQ(event->second.at("reason"), reason) << mask;
        EXPECT_EQ(event->second.at("ad_unit"), "mid-roll");
    }
    analytics->submitShowAdSkippedForReason(6, CHAdPlacementTypePreroll, video, "c", true);
    EXPECT_EQ(taken()->second.at("ad_unit"), "pre-roll");
    // A result of CHPlumeAdsResultShow sends no skip event at all.
    analytics->submitShowAdSkippedForReason(CHPlumeAdsResultShow, CHAdPlacementTypePreroll, video, "c", true);
    EXPECT_EQ(taken(), std::nullopt);
}

TEST_F(PlumeAnalyticsTest, OnlyAChangedLocationIsAViewChange) {
    int notified = 0;
    // Counts observer calls; each of the three setCurrentView calls below notifies, including the
    // two that send no event.
    auto token = analytics->currentView.observe([&](const auto&, const auto&) { ++notified; });
    analytics->setCurrentView(std::make_shared<CHPlumeAnalyticsView>());
    EXPECT_EQ(taken(), std::nullopt) << "nil and a bare channels view are both \"channels\"";
    auto history = std::make_shared<CHPlumeAnalyticsView>();
    history->baseContext = CHPlumeAnalyticsBaseContextHistory;
    analytics->setCurrentView(history);
    const auto event = taken();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->first, "Zibb_app_view_changed");
    EXPECT_EQ(event->second, (Parameters{{"from", "channels"}, {"to", "history"}, {"group_id", "zibbstv"}}));
    // The copy is a new object with the same location, so it replaces the stored view without
    // sending a view change.
    analytics->setCurrentView(std::make_shared<CHPlumeAnalyticsView>(*history));
    EXPECT_EQ(taken(), std::nullopt);
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(analytics->currentView.get()->baseContext, CHPlumeAnalyticsBaseContextHistory);
}

TEST_F(PlumeAnalyticsTest, LocationAndContextStrings) {
    auto view = [](int64_t base, std::optional<std::string> channel, std::optional<std::string> video,
                   std::optional<std::string> page) {
        return CHPlumeAnalyticsView{base, std::move(channel), std::move(video), std::move(page)};
    };
    // History drops the channel, tvguide and channels keep channel and video, info shows only the
    // page, and base contexts 4 and 5 give an empty string; a null view counts as a bare channels
    // view.
    const std::vector<std::pair<CHPlumeAnalyticsView, std::string>> locations{
        {view(0, std::nullopt, std::nullopt, std::nullopt), "channels"},
        {view(0, "c", "v", std::nullopt), "channels > c > v"},
        {view(1, "c", "v", std::nullopt), "history > v"},
        {view(2, "c", "v", std::nullopt), "tvguide > c > v"},
        {view(3, "c", "v", "credits"), "info > credits"},
        {view(4, "c", "v", "credits"), ""},
        {view(5, "c", "v", "credits"), ""},
    };
    for (const auto& [v, expected] : locations) {
        EXPECT_EQ(CHPlumeAnalytics::locationStringFromAnalyticsContext(&v), expected) << v.baseContext;
    }
    EXPECT_EQ(CHPlumeAnalytics::locationStringFromAnalyticsContext(nullptr), "channels");

    auto context = [](int64_t base, std::optional<std::string> channel, std::optional<std::string> video,
                      bool recommendations, bool playAll, int64_t panel, std::optional<std::string> link) {
        CHPlumeAnalyticsContext c;
        c.baseContext = base;
        c.channelIdentifier = std::move(channel);
        c.videoIdentifier = std::move(video);
        c.recommendations = recommendations;
        c.playAll = playAll;
        c.panelIndex = panel;
        if (link) c.deepLinkUrl = host::base::Url::parse(*link);
        return c;
    };
    // Context strings follow other rules than locations: channels shows the video only with
    // recommendations and omits panel 0, history shows video and play_all but no panel, base 4
    // becomes deep_link with its URL, base 2 gives nothing, and base 5 keeps only the panel.
    const std::vector<std::pair<CHPlumeAnalyticsContext, std::string>> contexts{
        {context(0, "c", std::nullopt, false, false, 3, std::nullopt), "channels > c > 3"},
        {context(0, "c", "v", true, false, 2, std::nullopt), "channels > c > v > recommendations > 2"},
        {context(1, std::nullopt, std::nullopt, false, true, 0, std::nullopt), "history > play_all"},
        {context(4, std::nullopt, std::nullopt, false, false, 1, "tessel://video/v1"), "deep_link > tessel://video/v1 > 1"},
        {context(0, "c", "v", false, false, 0, std::nullopt), "channels > c"},
        {context(1, "c", "v", false, true, 4, std::nullopt), "history > v > play_all"},
        {context(2, "c", std::nullopt, false, false, 0, std::nullopt), ""},
        {context(5, "c", std::nullopt, false, false, 2, std::nullopt), "2"},
    };
    for (const auto& [c, expected] : contexts) EXPECT_EQ(c.contextString(), expected);
}

TEST_F(PlumeAnalyticsTest, LaunchTypesSurviveAReload) {
    auto here = std::make_shared<CHPlumeAnalyticsView>();
    here->channelIdentifier = "c";
    here->videoIdentifier = "v";
    analytics->setCurrentView(here);
    // A view with a channel and a video moves the location away from channels, which sends a
    // view-change event; clearing it here leaves only the launch event for taken().
    listener.events.clear();

    // Source 2 is deep_link and type 1 is first_time_use; target is the current view's location,
    // and the URL is passed on as deepLinkUrl.
    analytics->submitPlumeAnalyticsAppOpenedFromSource(2, 1, "tessel://video/v");
    auto event = taken();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->first, "Zibb_app_landed");
    EXPECT_EQ(event->second, (Parameters{{"source", "deep_link"}, {"type", "first_time_use"}, {"channel_id", "c"},
                                          {"video_id", "v"}, {"target", "channels > c > v"},
                                          {"deepLinkUrl", "tessel://video/v"}, {"group_id", "zibbstv"}}));
    // Source 1 is push_notification and type 2 is resume.
    analytics->submitPlumeAnalyticsAppOpenedFromSource(1, 2, std::nullopt);
    event = taken();
    EXPECT_EQ(event->second.at("source"), "push_notification");
    EXPECT_EQ(event->second.at("type"), "resume");

    // A new process reads the remembered launch.
    CHPlumeAnalytics reloaded(nullptr);
    // Launches recorded by the first wrapper are seen by a wrapper made afterwards.
    EXPECT_TRUE(reloaded.appLaunchedPreviously());
    // Type 1 gave first_time_use above but now reports restart, because a launch was already
    // recorded; source 3 is os_homescreen.
    reloaded.submitPlumeAnalyticsAppOpenedFromSource(3, 1, std::nullopt);
    event = taken();
    EXPECT_EQ(event->second.at("source"), "os_homescreen");
    EXPECT_EQ(event->second.at("type"), "restart");
    EXPECT_EQ(event->second.at("target"), "channels") << "a new wrapper has no view yet";
    // Unknown source and type numbers give empty strings, and the event is still sent.
    reloaded.submitPlumeAnalyticsAppOpenedFromSource(9, 9, std::nullopt);
    event = taken();
    EXPECT_EQ(event->second.at("source"), "");
    EXPECT_EQ(event->second.at("type"), "");
}

TEST_F(PlumeAnalyticsTest, SessionLengthRunsFromTheDelegatesActivation) {
    // No delegate supplies an activation time yet, so start_timestamp is 0 and session_length
    // equals the end time, 1781085600 s.
    analytics->submitSessionCompletedAnalytics();
    auto event = taken();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->first, "Zibb_app_session_completed");
    EXPECT_EQ(event->second, (Parameters{{"start_timestamp", "0"}, {"end_timestamp", "1781085600"},
                                          {"session_length", "1781085600"}, {"source", "channels"},
                                          {"group_id", "zibbstv"}}))
        << "no launch state";

    auto delegate = std::make_shared<LaunchStateDelegate>();
    // Activation at 1781085600000 - 90600 = 1781085509400 ms, which truncates to start_timestamp
    // 1781085509.
    delegate->activated = host::base::Date(1781085600000 - 90'600);
    host::ui::Application::sharedApplication().setDelegate(delegate);
    // The end becomes 1781085600400 ms, truncated to 1781085600; the length is 1781085600400 -
    // 1781085509400 = 91000 ms, so 91 s.
    wallClock.set(host::base::Date(1781085600400));
    analytics->submitSessionCompletedAnalytics();
    event = taken();
    EXPECT_EQ(event->second.at("start_timestamp"), "1781085509");
    EXPECT_EQ(event->second.at("end_timestamp"), "1781085600");
    EXPECT_EQ(event->second.at("session_length"), "91");
    // currentAppWasResumed reads the installed delegate's flag on every call, so the change below
    // shows at once.
    EXPECT_FALSE(CHApplicationLaunchState::currentAppWasResumed());
    delegate->resumed = true;
    EXPECT_TRUE(CHApplicationLaunchState::currentAppWasResumed());
}

TEST_F(PlumeAnalyticsTest, InvalidTextDropsTheEvent) {
    EXPECT_TRUE(CHPlumeAnalytics::validParameters({}));
    // Each map has a byte sequence in a key or a value that validParameters rejects; sending it
    // yields no event at all, not one with the text removed.
    for (const Parameters& parameters : {Parameters{{"k", "\xff"}}, Parameters{{"\xc3", "v"}},
                                         Parameters{{"k", "ok"}, {"k2", std::string("\xed\xa0\x80")}}}) {
        EXPECT_FALSE(CHPlumeAnalytics::validParameters(parameters));
        analytics->sendEventWithName("Zibb_custom", parameters);
        EXPECT_EQ(taken(), std::nullopt);
    }
    // A video id read from a link reaches the event as it is; a broken one loses the event.
    video->identifier = std::string("v\xc3");
    // The video identifier is taken as it is, so its broken bytes drop the whole event.
    analytics->submitPlumeAnalyticsFirstTimeStartedForVideo(video, "c", false);
    EXPECT_EQ(taken(), std::nullopt);
    // Well-formed non-ASCII text passes through unchanged.
    analytics->sendEventWithName("Zibb_custom", {{"k", "ü"}});
    EXPECT_EQ(taken()->second, (Parameters{{"k", "ü"}}));
}

TEST_F(PlumeAnalyticsTest, NumbersIgnoreADecimalCommaLocale) {
    // Copied into a string because the pointer setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Both spellings of the German UTF-8 locale are tried; if neither exists, the locale stays
    // unchanged and the test is skipped.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8")) {
        GTEST_SKIP() << "no German locale installed";
    }
    analytics->submitPlumeAnalyticsVideoWatchedDuration(1234567, video, 0.5, false, "c");
    // The old locale is restored before any assertion, so a failing ASSERT cannot leave later
    // tests in the German locale.
    std::setlocale(LC_ALL, previous.c_str());
    const auto event = taken();
    ASSERT_TRUE(event);
    // The expected strings use a point and no digit grouping, even though the event was built
    // under a decimal-comma locale.
    EXPECT_EQ(event->second.at("watched_length_%"), "0.50");
    EXPECT_EQ(event->second.at("watched_length_sec"), "1234567");
}

} // namespace
