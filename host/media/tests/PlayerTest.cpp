/*
 * Drives Player and PlayerItem over scripted media on the fixture's loop, whose runFor moves the
 * clock forward by the given milliseconds. The tests check what observers see: periodic time
 * ticks, rate changes, likely-to-keep-up flips, and end or failure notifications. Scripts set
 * durations, load and keep-up delays, stall windows, failure times and errors. Seeks are checked
 * for exact landing, clamping, completion on a later turn and being superseded. Further cases
 * cover an observer that tears down its own player, chained observation through the current item,
 * and an item held by one player at a time.
 */
#include "MediaTestSupport.h"

#include "host/base/NotificationCenter.h"
#include "host/base/Observable.h"
#include "host/media/MediaNotifications.h"
#include "host/media/Player.h"
#include "host/media/PlayerItem.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace host::media {
namespace {

using host::base::NotificationCenter;
using host::base::uptimeMillis;

class PlayerTest : public MediaTest {
protected:
    // A ready item of `script` as the current item of a new player.
    std::shared_ptr<Player> readyPlayer(MediaScript script,
                                        const std::string& text = "https://media.test/a.m3u8") {
        // The item is kept in the fixture so observer lambdas can compare a notification's object
        // with it and tests can query it later.
        item = PlayerItem::playerItemWithURL(scripted(text, std::move(script)));
        auto player = Player::playerWithItem(item);
        settle();
        EXPECT_EQ(item->status().get(), PlayerItemStatus::READY_TO_PLAY);
        return player;
    }

    std::shared_ptr<PlayerItem> item;
};

TEST_F(PlayerTest, FortySecondItemTicksEachSecondThenEndsWithRateZeroAndOneEndNotification) {
    auto player = readyPlayer(MediaScript{.durationSeconds = 40});
    EXPECT_EQ(item->duration().seconds(), 40);
    EXPECT_EQ(item->duration().timescale, ASSET_DURATION_TIMESCALE);

    std::vector<double> ticks;
    auto observer = player->addPeriodicTimeObserverForInterval(
        Time::make(1, 1), [&](Time time) { ticks.push_back(time.seconds()); });
    std::vector<std::string> events;
    auto rateToken = player->rate().observe(
        [&](float, float rate) { events.push_back("rate " + std::to_string(int(rate))); });
    // A null object means the observer hears every item's end, so the lambda itself tells this
    // item from another.
    auto endToken = NotificationCenter::defaultCenter().addObserver(
        PLAYER_ITEM_DID_PLAY_TO_END_TIME_NOTIFICATION, nullptr, [&](const host::base::Notification& n) {
            events.push_back(n.object.get() == item.get() ? "end of the item" : "end of another");
            // The end notification arrives with the time already at the full duration.
            EXPECT_EQ(player->currentTime().seconds(), 40);
        });

    player->play();
    // 20 s past the end, to show that no ticks or events follow the stop.
    loop.runFor(60000);

    // 42 ticks in all: one on play, one at each whole second 1 to 40, and one more at 40 when
    // playback stops.
    std::vector<double> expected{0}; // the start
    for (int second = 1; second <= 40; ++second) expected.push_back(second);
    expected.push_back(40); // the stop
    EXPECT_EQ(ticks, expected);
    // The rate drops to zero before the end notification is posted.
    EXPECT_EQ(events, (std::vector<std::string>{"rate 1", "rate 0", "end of the item"}));
    EXPECT_EQ(player->currentTime().seconds(), 40);
}

TEST_F(PlayerTest, TenthOfASecondObserverTicksAtTheFirstMillisecondPastEachBoundaryAndNotWhilePaused) {
    auto player = readyPlayer(MediaScript{.durationSeconds = 40});
    Time interval = Time::makeWithSeconds(0.1f, 1000000000);
    // 0.1f is slightly above 0.1 as a float, so 0.1f x 1e9 is about 100000001.49 and the value
    // rounds to 100000001 ns.
    ASSERT_EQ(interval.value, 100000001);
    std::vector<int64_t> tickUptimes;
    std::vector<long> tickMillis;
    auto observer = player->addPeriodicTimeObserverForInterval(interval, [&](Time time) {
        tickUptimes.push_back(uptimeMillis());
        tickMillis.push_back(std::lround(time.seconds() * 1000));
    });

    player->play();
    loop.runFor(1000);
    // The interval is a hair over 0.1 s: boundary k lies just past k x 100 ms, so the clock meets
    // it a millisecond later.
    std::vector<int64_t> expected{0};
    // Ticks at uptime 0, 101, 201 ... 901: ten in the first second.
    for (int64_t ms = 101; ms < 1000; ms += 100) expected.push_back(ms);
    EXPECT_EQ(tickUptimes, expected);
    // Media time and uptime agree here because playback began at uptime 0.
    EXPECT_EQ(tickMillis, std::vector<long>(expected.begin(), expected.end()));

    player->pause();
    tickUptimes.clear();
    loop.runFor(1000);
    // Pausing reports the stop time once and then the observer stays silent.
    EXPECT_EQ(tickUptimes, std::vector<int64_t>{1000}); // the stop, then nothing
    EXPECT_EQ(player->currentTime().seconds(), 1.0);

    player->play();
    tickMillis.clear();
    loop.runFor(250);
    // Boundaries count from media time zero, not from the resume. Boundary 11 is at 11 x 100000001
    // ns, just past 1100 ms, so the tick lands at 1101. Boundary 13 (1301) lies beyond the 1250
    // reached.
    EXPECT_EQ(tickMillis, (std::vector<long>{1000, 1101, 1201})); // start, then the next boundaries
}

TEST_F(PlayerTest, StatusAndLikelyToKeepUpComeAfterTheirDelays) {
    item = PlayerItem::playerItemWithURL(
        scripted("https://media.test/slow.m3u8",
                 MediaScript{.loadDelayMillis = 500, .likelyToKeepUpDelayMillis = 300}));
    auto player = Player::playerWithItem(item);
    // Before loading, the duration is indefinite.
    EXPECT_TRUE(item->duration().isIndefinite());

    loop.runFor(499);
    settle();
    // One millisecond before the 500 ms load delay, the status is still unknown.
    EXPECT_EQ(item->status().get(), PlayerItemStatus::UNKNOWN);
    loop.runFor(1);
    settle();
    EXPECT_EQ(item->status().get(), PlayerItemStatus::READY_TO_PLAY);
    EXPECT_FALSE(item->isPlaybackLikelyToKeepUp());
    // Keep-up follows 300 ms after readiness: still false at 799 ms, true at 800 ms.
    loop.runFor(299);
    EXPECT_FALSE(item->isPlaybackLikelyToKeepUp());
    loop.runFor(1);
    EXPECT_TRUE(item->isPlaybackLikelyToKeepUp());
}

TEST_F(PlayerTest, TimeWaitsForTheItemToBeReady) {
    item = PlayerItem::playerItemWithURL(
        scripted("https://media.test/slow.m3u8", MediaScript{.loadDelayMillis = 2000}));
    auto player = Player::playerWithItem(item);
    player->play();
    loop.runFor(2000);
    settle();
    // Playing before the item is ready does not advance time during the 2000 ms load; afterwards,
    // 3000 ms of play gives 3 s.
    EXPECT_EQ(player->currentTime().seconds(), 0);
    loop.runFor(3000);
    EXPECT_EQ(player->currentTime().seconds(), 3);
}

TEST_F(PlayerTest, StallWindowFreezesTimeAndClearsLikelyToKeepUpWhileTheRateStays) {
    // One stall window starting at media time 10, during which time stays at 10 from uptime 10000
    // to 12000.
    auto player = readyPlayer(MediaScript{.durationSeconds = 40, .stalls = {{10, 2}}});
    std::vector<std::string> likely;
    auto token = item->playbackLikelyToKeepUp().observe([&](bool, bool value) {
        likely.push_back(std::to_string(uptimeMillis()) + (value ? " yes" : " no"));
    });
    std::vector<double> ticks;
    auto observer = player->addPeriodicTimeObserverForInterval(Time::make(1, 1),
                                                               [&](Time t) { ticks.push_back(t.seconds()); });

    player->play();
    loop.runFor(11000);
    EXPECT_EQ(player->currentTime().seconds(), 10);
    // The rate stays 1 throughout the stall; only time and the keep-up flag show it.
    EXPECT_EQ(player->rate().get(), 1.0f);
    EXPECT_EQ(ticks.back(), 10);
    loop.runFor(1000);
    EXPECT_EQ(player->currentTime().seconds(), 10);
    loop.runFor(3000);
    // 15000 ms of uptime minus the 2000 ms stall gives media time 13.
    EXPECT_EQ(player->currentTime().seconds(), 13);
    EXPECT_EQ(likely, (std::vector<std::string>{"10000 no", "12000 yes"}));
    // 10 is ticked once: a frozen time produces no repeated ticks.
    EXPECT_EQ(ticks, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

TEST_F(PlayerTest, InterruptionSetsTheRateToZeroAndStopsTheTime) {
    auto player = readyPlayer(MediaScript{});
    std::vector<float> rates;
    auto token = player->rate().observe([&](float, float rate) { rates.push_back(rate); });
    player->play();
    loop.runFor(5000);
    player->interruptForTesting();
    loop.runFor(5000);
    EXPECT_EQ(rates, (std::vector<float>{1, 0}));
    // After the interruption, time stays at the 5 s reached.
    EXPECT_EQ(player->currentTime().seconds(), 5);
}

TEST_F(PlayerTest, ExactSeekLandsAndCompletesOnALaterTurn) {
    auto player = readyPlayer(MediaScript{.durationSeconds = 40});
    std::vector<double> ticks;
    auto observer = player->addPeriodicTimeObserverForInterval(Time::make(1, 1),
                                                               [&](Time t) { ticks.push_back(t.seconds()); });
    std::vector<bool> results;
    // Zero tolerances make the seek exact. The time moves at once, but the completion waits for a
    // later turn.
    player->seekToTime(Time::make(12500, 1000), Time::zero(), Time::zero(), [&](bool finished) {
        results.push_back(finished);
        // The periodic observer has already reported the seek's time by the moment the completion
        // runs.
        EXPECT_EQ(ticks, std::vector<double>{12.5}); // the observers hear of the seek first
    });
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(player->currentTime().seconds(), 12.5);
    loop.runOnce();
    EXPECT_EQ(results, std::vector<bool>{true});

    player->play();
    loop.runFor(1000);
    // Play starts with another 12.5, then ticks at the next whole second, 13, only half a second
    // later.
    EXPECT_EQ(ticks, (std::vector<double>{12.5, 12.5, 13}));
}

TEST_F(PlayerTest, SeekCompletesFalseWhenSupersededOrTheItemChangesOrThereIsNoItem) {
    auto player = readyPlayer(MediaScript{.durationSeconds = 40});
    auto other = PlayerItem::playerItemWithURL(scripted("https://media.test/b.m3u8", MediaScript{}));
    std::vector<std::string> results;
    auto record = [&](std::string name) {
        return [&results, name](bool f) { results.push_back(name + (f ? " true" : " false")); };
    };

    // Both completions arrive on the same turn, the superseded one first with false.
    player->seekToTime(Time::make(5, 1), record("first"));
    player->seekToTime(Time::make(7, 1), record("second"));
    loop.runOnce();
    EXPECT_EQ(results, (std::vector<std::string>{"first false", "second true"}));
    EXPECT_EQ(player->currentTime().seconds(), 7);

    results.clear();
    player->seekToTime(Time::make(9, 1), record("before the change"));
    player->replaceCurrentItem(other);
    loop.runOnce();
    EXPECT_EQ(results, std::vector<std::string>{"before the change false"});
    // The seek moved the old item's time before the item was replaced, yet its completion still
    // reports false.
    EXPECT_EQ(item->currentTime().seconds(), 9); // the old item keeps its time

    results.clear();
    player->replaceCurrentItem(nullptr);
    // Even with no item, the completion is deferred to the next turn rather than run inside the
    // call.
    player->seekToTime(Time::make(1, 1), record("no item"));
    EXPECT_TRUE(results.empty());
    loop.runOnce();
    EXPECT_EQ(results, std::vector<std::string>{"no item false"});
}

TEST_F(PlayerTest, SeekStaysWithinTheItem) {
    auto player = readyPlayer(MediaScript{.durationSeconds = 40});
    // Targets are clamped to [0, duration]: 100 s gives 40, and -3 s gives 0.
    player->seekToTime(Time::make(100, 1));
    EXPECT_EQ(player->currentTime().seconds(), 40);
    player->seekToTime(Time::make(-3, 1));
    EXPECT_EQ(player->currentTime().seconds(), 0);
}

TEST_F(PlayerTest, ObserverBlockMayRemoveItselfTheItemAndTheLastReferenceToThePlayer) {
    auto player = readyPlayer(MediaScript{.durationSeconds = 40});
    std::weak_ptr<Player> weakPlayer = player;
    TimeObserverToken token;
    std::vector<double> ticks;
    // weakPlayer is captured by value, so the block does not keep the player alive. The test's
    // `player` is captured by reference, so resetting it inside the block drops the last strong
    // reference.
    token = player->addPeriodicTimeObserverForInterval(Time::make(1, 1), [&, weakPlayer](Time t) {
        ticks.push_back(t.seconds());
        if (t.seconds() < 3) return;
        // The locked pointer holds the player until the block returns; only then can it be
        // destroyed.
        auto p = weakPlayer.lock();
        p->removeTimeObserver(token);
        p->replaceCurrentItem(nullptr);
        player.reset();
    });
    player->play();
    loop.runFor(10000);
    // Ticks stop at 3 because the observer removed itself.
    EXPECT_EQ(ticks, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_TRUE(weakPlayer.expired());
}

TEST_F(PlayerTest, FailureAtAMediaTimeStopsWithTheFailedToPlayToEndNotification) {
    MediaError error{FOUNDATION_ERROR_DOMAIN, -11819, "media services were reset"};
    auto player =
        readyPlayer(MediaScript{.durationSeconds = 40, .failAtSeconds = 5.0, .playbackError = error});
    std::vector<std::string> events;
    auto rateToken = player->rate().observe(
        [&](float, float rate) { events.push_back("rate " + std::to_string(int(rate))); });
    // This observer is registered for this item alone, while the end observer listens to every
    // item.
    auto failToken = NotificationCenter::defaultCenter().addObserver(
        PLAYER_ITEM_FAILED_TO_PLAY_TO_END_TIME_NOTIFICATION, item.get(),
        [&](const host::base::Notification& n) {
            // The error travels in userInfo as a MediaError; any_cast throws if it is stored as
            // another type.
            auto reported =
                std::any_cast<MediaError>(n.userInfo.at(PLAYER_ITEM_FAILED_TO_PLAY_TO_END_TIME_ERROR_KEY));
            events.push_back("failed " + std::to_string(reported.code));
        });
    auto endToken = NotificationCenter::defaultCenter().addObserver(
        PLAYER_ITEM_DID_PLAY_TO_END_TIME_NOTIFICATION, nullptr,
        [&](const host::base::Notification&) { events.push_back("end"); });

    player->play();
    loop.runFor(60000);
    // A failure stops the rate and posts the failure notification instead of the end one: no "end"
    // is recorded.
    EXPECT_EQ(events, (std::vector<std::string>{"rate 1", "rate 0", "failed -11819"}));
    EXPECT_EQ(player->currentTime().seconds(), 5);
    EXPECT_EQ(item->error(), error);
}

TEST_F(PlayerTest, ItemsThatCannotPlayFailWithTheirError) {
    struct Case {
        const char* name;
        MediaScript script;
        int64_t code;
    };
    // Three ways to fail: an unplayable asset, an error while loading, or an error of the item
    // itself.
    const Case cases[] = {
        {"unplayable", MediaScript{.unplayable = true}, ERROR_FILE_FORMAT_NOT_RECOGNIZED},
        {"load error", MediaScript{.loadError = MediaError{URL_ERROR_DOMAIN, -1004, "refused"}}, -1004},
        {"item error", MediaScript{.itemError = MediaError{FOUNDATION_ERROR_DOMAIN, -11821, "cannot decode"}},
         -11821},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        item = PlayerItem::playerItemWithURL(
            scripted("https://media.test/case" + std::to_string(&c - cases), c.script));
        auto player = Player::playerWithItem(item);
        player->play();
        settle();
        loop.runFor(1000);
        EXPECT_EQ(item->status().get(), PlayerItemStatus::FAILED);
        ASSERT_TRUE(item->error());
        EXPECT_EQ(item->error()->code, c.code);
        // A failed item never advances, even after play and 1000 ms.
        EXPECT_EQ(player->currentTime().seconds(), 0);
    }
}

TEST_F(PlayerTest, LiveItemPlaysOnWithoutAnEnd) {
    // An infinite duration makes a live item: an hour of play keeps the rate at 1 and never ends.
    auto player = readyPlayer(MediaScript{.durationSeconds = INFINITY});
    EXPECT_TRUE(item->duration().isPositiveInfinity());
    player->play();
    loop.runFor(3600 * 1000);
    EXPECT_EQ(player->currentTime().seconds(), 3600);
    EXPECT_EQ(player->rate().get(), 1.0f);
}

TEST_F(PlayerTest, ChainedObservationReachesTheCurrentItemsLikelyToKeepUpFlag) {
    auto player = Player::create();
    std::vector<std::string> seen;
    auto token = host::base::observeChain<PlayerItem, bool>(
        player->currentItem(),
        [](PlayerItem& i) -> host::base::Observable<bool>& { return i.playbackLikelyToKeepUp(); },
        [&](const std::optional<bool>&, const std::optional<bool>& value) {
            // With no current item, the value is empty and shows as "none".
            seen.push_back(!value ? "none" : *value ? "yes" : "no");
        });
    item = PlayerItem::playerItemWithURL(scripted("https://media.test/a.m3u8", MediaScript{}));
    player->replaceCurrentItem(item);
    settle();
    player->replaceCurrentItem(nullptr);
    // The player starts empty, yet nothing is reported until an item arrives. Setting it shows
    // "no", readiness after settle shows "yes", and removing it shows "none".
    EXPECT_EQ(seen, (std::vector<std::string>{"no", "yes", "none"}));
}

TEST_F(PlayerTest, AnItemBelongsToOnePlayerAtATime) {
    auto player = readyPlayer(MediaScript{});
    auto second = Player::create();
    // While the first player still holds the item, a second player's attempt to take it throws.
    EXPECT_THROW(second->replaceCurrentItem(item), std::invalid_argument);
    player->replaceCurrentItem(nullptr);
    second->replaceCurrentItem(item);
    EXPECT_EQ(second->currentItem().get(), item);
}

TEST_F(PlayerTest, ExternalPlaybackCanBeSwitchedOff) {
    auto player = Player::create();
    // External playback is allowed by default.
    EXPECT_TRUE(player->allowsExternalPlayback());
    player->setAllowsExternalPlayback(false);
    EXPECT_FALSE(player->allowsExternalPlayback());
}

} // namespace
} // namespace host::media
