/*
 * Tests for the video history manager: counting starts and completions, the watched notification,
 * ordering records by last watch time, resolving watched ids to catalogue videos, day-window
 * queries across a daylight-saving change, the new-video rule, and archive round trips. Each test
 * uses the fixture's own manager and catalogue. It sets the fixture's wall clock before every
 * start, so each record gets a chosen last watch time. The helpers build bare videos and channels,
 * and they turn record or video lists into ordered id lists, so each expectation is one comparison
 * of strings.
 */
#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHVideoHistoryManager.h"

#include "host/base/NotificationCenter.h"

#include "AppCoreTest.h"
#include "ArchiveText.h"

#include <gtest/gtest.h>

namespace {

using host::base::Date;
using host::base::KeyedUnarchiver;

// Both are elapsed milliseconds, so DAY is always 86,400,000 ms. The daylight-saving test sets
// this against calendar days.
constexpr int64_t HOUR = 3600000;
constexpr int64_t DAY = 24 * HOUR;

// Only the id and channel ids are set; the title, dates and other fields keep their defaults.
std::shared_ptr<CHVideo> video(const char* id, std::vector<std::string> channelIds = {}) {
    auto made = std::make_shared<CHVideo>();
    made->identifier = id;
    made->channelIds = std::move(channelIds);
    return made;
}

std::shared_ptr<CHChannel> channel(const char* id, CHVideoList videos) {
    auto made = std::make_shared<CHChannel>();
    made->identifier = id;
    made->videos = std::move(videos);
    return made;
}

// Keeps list order. A record without an identifier shows as "(none)", so it still takes its place
// in the comparison.
std::vector<std::string> ids(const CHVideoUserHistoryList& records) {
    std::vector<std::string> result;
    for (const auto& record : records) result.push_back(record->identifier.value_or("(none)"));
    return result;
}

std::vector<std::string> ids(const CHVideoList& videos) {
    std::vector<std::string> result;
    for (const auto& video : videos) result.push_back(video->identifier.value_or("(none)"));
    return result;
}

class VideoHistoryManagerTest : public AppCoreTest {
protected:
    // Starts `videoId` at `date`.
    void startAt(const char* videoId, Date date) {
        wallClock.set(date);
        history.increaseNumberOfTimesStartedWatchingVideoWithId(videoId);
    }

    CHVideoHistoryManager history;
    CHContentManager catalogue;
};

TEST_F(VideoHistoryManagerTest, AStartPostsTheNewTimeBeforeTheCountChanges) {
    struct Heard {
        std::shared_ptr<CHVideoUserHistory> record;
        int32_t count;
        std::optional<Date> time;
    };
    std::vector<Heard> heard;
    // The observer copies the count and time at the moment of posting. A later change to the
    // shared record cannot alter what was heard.
    auto token = host::base::NotificationCenter::defaultCenter().addObserver(
        ChannelNotificationVideoWatched, nullptr, [&heard](const host::base::Notification& note) {
            auto record = std::static_pointer_cast<CHVideoUserHistory>(note.object);
            heard.push_back({record, record->numberOfTimesStartedWatching, record->lastTimeWatched()});
        });

    EXPECT_EQ(history.increaseNumberOfTimesStartedWatchingVideoWithId("v1"), 1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].record, history.userHistoryForVideoId("v1"));
    // A count of 0 together with the new time shows the time is set before the post and the count
    // is raised after it.
    EXPECT_EQ(heard[0].count, 0);
    EXPECT_EQ(heard[0].time, wallClock.now());
    wallClock.advanceMillis(5000);
    EXPECT_EQ(history.increaseNumberOfTimesStartedWatchingVideoWithId("v1"), 2);
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(history.userHistoryForVideoId("v1")->lastTimeWatched(), wallClock.now());
    // Two starts of one video count as one video watched.
    EXPECT_EQ(history.totalNumberOfVideosWatched(), 1);

    // Completions count only started videos, and post nothing.
    EXPECT_EQ(history.increaseNumberOfTimesWatchedUntilEndVideoWithId("v2"), 0);
    EXPECT_EQ(history.totalNumberOfVideosWatched(), 1);
    EXPECT_FALSE(history.isVideoWatchedForVideoId("v2"));
    EXPECT_EQ(history.increaseNumberOfTimesWatchedUntilEndVideoWithId("v1"), 1);
    EXPECT_EQ(heard.size(), 2u);

    // Restoring a record does not post.
    auto restored = KeyedUnarchiver::unarchiveObjectOfClass<CHVideoUserHistory>(
        recordArchive("CHVideoUserHistory", R"("identifier":"v3","lastTimeWatched":{"$date":5})"));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->lastTimeWatched(), Date(5));
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(VideoHistoryManagerTest, CountersStopAtTheLargest32BitValue) {
    history.increaseNumberOfTimesStartedWatchingVideoWithId("v1");
    auto record = history.userHistoryForVideoId("v1");
    // The counters are pushed to the limit by hand, because reaching them by calls would take
    // billions of starts.
    record->numberOfTimesStartedWatching = INT32_MAX;
    record->numberOfTimesWatchedUntilEnd = INT32_MAX;
    EXPECT_EQ(history.increaseNumberOfTimesStartedWatchingVideoWithId("v1"), INT32_MAX);
    EXPECT_EQ(history.increaseNumberOfTimesWatchedUntilEndVideoWithId("v1"), INT32_MAX);
}

TEST_F(VideoHistoryManagerTest, HistoryIsOrderedLatestFirstWithUndatedRecordsLast) {
    EXPECT_TRUE(history.orderedVideoHistory().empty());
    EXPECT_EQ(history.lastTimeAnyVideoWasWatched(), Date::distantPast());

    startAt("ten", at(2026, 6, 10, 10));
    startAt("twelve", at(2026, 6, 10, 12));
    startAt("eleven", at(2026, 6, 10, 11));
    // These records are written straight into the map without a start, so they have no last watch
    // time.
    for (const char* undated : {"a-undated", "z-undated"}) {
        history.userHistory[undated] = std::make_shared<CHVideoUserHistory>(undated);
    }
    // This shares the 11:00 time of "eleven" but is started later, and the expected order puts it
    // first. Undated records follow in id order.
    startAt("also-eleven", at(2026, 6, 10, 11));
    EXPECT_EQ(ids(history.orderedVideoHistory()),
              (std::vector<std::string>{"twelve", "also-eleven", "eleven", "ten", "a-undated", "z-undated"}));
    EXPECT_EQ(history.lastTimeAnyVideoWasWatched(), at(2026, 6, 10, 12));
}

TEST_F(VideoHistoryManagerTest, WatchedVideosComeFromTheCatalogueThenTheFeaturedChannel) {
    auto inBoth1 = video("both");
    auto inBoth2 = video("both");
    // Two separate objects share the id "both". The expectations below show the one in the first
    // channel is returned.
    catalogue.channels.set({channel("c1", {video("x"), inBoth1}), channel("c2", {inBoth2, video("catalogue")})});
    auto featuredOnly = video("featured-only");
    catalogue.featuredChannel.set(channel("featured", {featuredOnly, video("catalogue")}));
    // "gone" is in neither the channels nor the featured channel, so it is left out of the result.
    startAt("gone", at(2026, 6, 9));
    startAt("featured-only", at(2026, 6, 10, 8));
    startAt("both", at(2026, 6, 10, 9));
    startAt("catalogue", at(2026, 6, 10, 7));

    CHVideoList watched = history.watchedVideosHistory(catalogue);
    EXPECT_EQ(ids(watched), (std::vector<std::string>{"both", "featured-only", "catalogue"}));
    EXPECT_EQ(watched[0], inBoth1);
    EXPECT_EQ(watched[1], featuredOnly);
    // "catalogue" is in both c2 and the featured channel. The c2 instance is returned because the
    // catalogue channels are searched before the featured channel.
    EXPECT_EQ(watched[2], catalogue.channels.get()[1]->videos[1]);
}

TEST_F(VideoHistoryManagerTest, RecentVideosOfAChannelUseCalendarDaysAcrossADaylightSavingChange) {
    // Now is 2026-11-01 12:00 in winter time; 30 calendar days back is 2026-10-02 12:00 in
    // summer time, 30 days and one hour of elapsed time earlier.
    Date now = at(2026, 11, 1, 12);
    Date cutOff = at(2026, 10, 2, 12);
    ASSERT_EQ(now.millisSince1970() - cutOff.millisSince1970(), 30 * DAY + HOUR);
    // "other-channel" is listed under c1 but its channelIds hold only c2. The c2 result shows
    // membership comes from each video's channelIds, not from which channel lists it.
    catalogue.channels.set({channel("c1", {video("at-cut-off", {"c1"}), video("after-cut-off", {"c1"}),
                                           video("thirty-days-of-hours", {"c1"}), video("day-31", {"c1"}),
                                           video("day-29", {"c1", "c2"}), video("other-channel", {"c2"})})});
    startAt("day-31", at(2026, 10, 1, 12));
    // The bound is exclusive: a start exactly at the cut-off is left out, and one millisecond
    // later is kept.
    startAt("at-cut-off", cutOff);
    startAt("after-cut-off", cutOff.addingMillis(1));
    // Now minus 30×24 h lands at cutOff plus one hour, so a window counted in elapsed time would
    // place this start on the boundary.
    startAt("thirty-days-of-hours", now.addingMillis(-30 * DAY)); // within: the day was 25 hours long
    startAt("day-29", at(2026, 10, 3, 12));
    startAt("other-channel", at(2026, 10, 30));
    startAt("not-in-catalogue", at(2026, 10, 31));
    wallClock.set(now);

    EXPECT_EQ(ids(history.uniqueVideosWatchedWithinThePastNumberOfDays(30, "c1", catalogue)),
              (std::vector<std::string>{"day-29", "thirty-days-of-hours", "after-cut-off"}));
    EXPECT_EQ(ids(history.uniqueVideosWatchedWithinThePastNumberOfDays(30, "c2", catalogue)),
              (std::vector<std::string>{"other-channel", "day-29"}));
}

// A video is new only if it is unwatched and was published at least one hour after now minus 7
// days. There is no upper bound, and no date means not new.
TEST_F(VideoHistoryManagerTest, NewVideosWerePublishedAWholeHourAfterTheWeekStart) {
    Date now = wallClock.now();
    Date weekStart = now.addingMillis(-7 * DAY);
    struct Case {
        const char* name;
        std::optional<Date> published;
        bool watched;
        bool isNew;
    } cases[] = {
        {"six days ago", now.addingMillis(-6 * DAY), false, true},
        {"six days ago, watched", now.addingMillis(-6 * DAY), true, false},
        {"half an hour after the week start", weekStart.addingMillis(HOUR / 2), false, false},
        {"one hour after the week start", weekStart.addingMillis(HOUR), false, true},
        {"just under one hour after", weekStart.addingMillis(HOUR - 1), false, false},
        {"half an hour before the week start", weekStart.addingMillis(-HOUR / 2), false, false},
        {"in the future", now.addingMillis(DAY), false, true},
        {"far future", Date(INT64_MAX), false, true},
        {"far past", Date(INT64_MIN), false, false},
        {"no date", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh manager, so the watched case cannot mark "v" for the cases after
        // it.
        CHVideoHistoryManager fresh;
        if (c.watched) fresh.increaseNumberOfTimesStartedWatchingVideoWithId("v");
        auto candidate = video("v");
        candidate->publicationDate = c.published;
        EXPECT_EQ(fresh.isNewVideo(*candidate), c.isNew) << c.name;
    }
}

TEST_F(VideoHistoryManagerTest, HistoryRoundTripsAndDropsRecordsOfAnotherClass) {
    startAt("v1", at(2026, 6, 1));
    history.increaseNumberOfTimesWatchedUntilEndVideoWithId("v1");
    // Written without a start, this record checks that a missing time stays missing after the
    // round trip.
    history.userHistory["v2"] = std::make_shared<CHVideoUserHistory>("v2");
    auto stored = std::make_shared<CHVideoHistoryManager>(history.userHistory);
    auto copy = roundTrip(stored);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->userHistory.size(), 2u);
    auto v1 = copy->userHistoryForVideoId("v1");
    EXPECT_EQ(v1->numberOfTimesStartedWatching, 1);
    EXPECT_EQ(v1->numberOfTimesWatchedUntilEnd, 1);
    EXPECT_EQ(v1->lastTimeWatched(), at(2026, 6, 1));
    EXPECT_EQ(copy->userHistoryForVideoId("v2")->lastTimeWatched(), std::nullopt);

    // Only "a" points at a history record. "b" points at the CHEvent and "c" is a bare number, so
    // both are dropped.
    auto mixed = KeyedUnarchiver::unarchiveObjectOfClass<CHVideoHistoryManager>(archiveText(
        R"([{"$class":"CHVideoHistoryManager","fields":{"userHistory":{"$dict":{"a":{"$ref":1},"b":{"$ref":2},"c":3}}}},)"
        R"({"$class":"CHVideoUserHistory","fields":{"identifier":"a","numberOfTimesStartedWatching":1e12,)"
        R"("numberOfTimesWatchedUntilEnd":-5000000000}},{"$class":"CHEvent","fields":{}}])"));
    ASSERT_NE(mixed, nullptr);
    ASSERT_EQ(mixed->userHistory.size(), 1u);
    // Stored counts beyond the 32-bit range are clamped: 1e12 gives INT32_MAX and -5,000,000,000
    // gives INT32_MIN.
    EXPECT_EQ(mixed->userHistory["a"]->numberOfTimesStartedWatching, INT32_MAX);
    EXPECT_EQ(mixed->userHistory["a"]->numberOfTimesWatchedUntilEnd, INT32_MIN);
}

} // namespace
