#pragma once

#include "host/base/Observable.h"
#include "host/base/RunLoop.h"
#include "host/media/PlayerItem.h"
#include "host/media/Time.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace host::media {

class PeriodicTimeObserver;
// Names one periodic time observer for removal.
using TimeObserverToken = std::shared_ptr<PeriodicTimeObserver>;

// Plays one item at a time on a simulated timeline: the current item's time follows the uptime
// clock times the rate while the rate is above 0 and the item is ready and not stalled. A timer
// on the main run loop wakes the player at the next observer tick, stall, failure or end.
// At the end of the item its time is its duration, the rate goes to 0, and then
// PLAYER_ITEM_DID_PLAY_TO_END_TIME_NOTIFICATION is posted with the item as object; at a scripted
// failure the rate goes to 0 and PLAYER_ITEM_FAILED_TO_PLAY_TO_END_TIME_NOTIFICATION follows.
// A stall stops the time and clears "likely to keep up" but leaves the rate.
// Main thread only.
class Player : public std::enable_shared_from_this<Player> {
public:
    static std::shared_ptr<Player> create();
    static std::shared_ptr<Player> playerWithItem(std::shared_ptr<PlayerItem> item);
    ~Player();

    // Observe only; change it with play, pause and setRate. Every set notifies.
    host::base::Observable<float>& rate() { return m_rate; }
    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }
    // Negative rates play nothing (the time stands), as for a stream that cannot reverse.
    void setRate(float rate);

    // Observe only (observeChain reaches the item's flags through it); change it with
    // replaceCurrentItem.
    host::base::Observable<std::shared_ptr<PlayerItem>>& currentItem() { return m_currentItem; }
    const host::base::Observable<std::shared_ptr<PlayerItem>>& currentItem() const { return m_currentItem; }
    // Makes `item` (or none) current. The old item keeps its time; a pending seek completes with
    // false. Throws std::invalid_argument when `item` is another player's current item.
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);

    // The current item's time; invalid without an item.
    Time currentTime() const;

    // Moves the current item's time to `time`, kept within [0, duration] once the duration is
    // known. The simulated media lands exactly on `time`, which every tolerance allows. The
    // completion runs on the main queue, never inside this call: true once the seek is done,
    // false when another seek or an item change came first, or there is no item.
    using SeekCompletion = std::function<void(bool finished)>;
    void seekToTime(Time time, SeekCompletion completion = nullptr);
    void seekToTime(Time time, Time toleranceBefore, Time toleranceAfter,
                    SeekCompletion completion = nullptr);

    // Calls `block` on the main queue with the current time at each multiple of `interval` while
    // the time moves, and once when playback starts, when it stops and after each seek. The player
    // holds `block` until the observer is removed, so a block must capture its owner weakly.
    // An invalid or non-positive interval is a programmer error (std::invalid_argument).
    TimeObserverToken addPeriodicTimeObserverForInterval(Time interval, std::function<void(Time)> block);
    // Ends the observation; the block is not called again. Removing twice does nothing.
    void removeTimeObserver(const TimeObserverToken& token);

    bool allowsExternalPlayback() const { return m_allowsExternalPlayback; }
    void setAllowsExternalPlayback(bool allows) { m_allowsExternalPlayback = allows; }

    // Stops playback as an incoming call does: the rate goes to 0.
    void interruptForTesting() { setRate(0.0f); }

    Player() = default;

private:
    friend class PlayerItem;
    struct PendingSeek {
        uint64_t id = 0;
        SeekCompletion completion;
    };

    // Whether the item's time is to move now.
    bool shouldMove(const PlayerItem& item) const;
    // Re-anchors the current item at now and schedules the next wake-up.
    void update();
    // The current item got ready or failed.
    void itemDidChange();
    void scheduleWake();
    void onWake();
    void resetObserverIndexes(int64_t nowNanos);
    // Posts one call of every observer with the time at which it runs.
    void postObserverCall();
    void callObservers();
    void finishPendingSeek(bool finished);

    float m_rateValue = 0.0f; // the rate the timeline uses; m_rate tells observers
    host::base::Observable<float> m_rate{0.0f};
    host::base::Observable<std::shared_ptr<PlayerItem>> m_currentItem;
    std::vector<TimeObserverToken> m_observers;
    std::vector<TimeObserverToken> m_wakeObservers; // onWake's copy of m_observers
    std::shared_ptr<host::base::Timer> m_wakeTimer;
    PendingSeek m_pendingSeek;
    uint64_t m_nextSeekId = 0;
    // Changes with every change of item, rate or time from outside the timeline, so that a wake-up
    // that calls out notices it and stops.
    uint64_t m_generation = 0;
    bool m_allowsExternalPlayback = true;
};

// One periodic observer's interval, block and the index of the next multiple it waits for.
class PeriodicTimeObserver {
public:
    PeriodicTimeObserver(int64_t intervalNanos, std::function<void(Time)> block)
        : m_intervalNanos(intervalNanos), m_block(std::move(block)) {}

private:
    friend class Player;
    int64_t m_intervalNanos;
    std::function<void(Time)> m_block;
    int64_t m_nextIndex = 1;
    bool m_active = true;
};

} // namespace host::media
