/*
 * Moves a PlayerItem's media time by anchoring it: reanchor records an uptime, a position and a
 * rate, and the item's time is derived from these, so nothing ticks while it plays. A single
 * timer, rescheduled by scheduleWake, wakes the player at the earliest due event: a stall's end, a
 * periodic observer's next boundary, a scripted stall or failure, or the item's end. onWake
 * handles these in that order and then reschedules. m_generation grows on each change of rate,
 * item or position, which lets onWake notice that a callout changed the player, and stop.
 */
#include "host/media/Player.h"

#include "TimeMath.h"
#include "host/base/Clock.h"
#include "host/base/NotificationCenter.h"
#include "host/media/MediaNotifications.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace host::media {
namespace {

// Milliseconds of uptime until an item moving at `rate` from `nowNanos` reaches `targetNanos`;
// 0 when it is due now.
int64_t millisUntil(int64_t targetNanos, int64_t nowNanos, double rate) {
    if (targetNanos <= nowNanos) return 0;
    // Media nanoseconds are divided by the rate: 10 ms of media at rate 2 is 5 ms of uptime, and
    // rounding to nearest makes 2.4 ms due in 2.
    double millis = std::round(static_cast<double>(targetNanos - nowNanos) / (NANOS_PER_MILLI * rate));
    // Capped at 1e15 so the conversion stays inside int64 even at a tiny rate.
    return millis > 1e15 ? static_cast<int64_t>(1e15) : static_cast<int64_t>(millis);
}

// Whole milliseconds of uptime until the media time reaches `targetNanos`: a periodic boundary
// that falls between two ticks of the clock is met at the later one, as a real clock meets it.
int64_t millisUntilReached(int64_t targetNanos, int64_t nowNanos, double rate) {
    if (targetNanos <= nowNanos) return 0;
    // Rounding up turns 2.4 ms into 3, so the boundary has already passed when the observer fires.
    double millis = std::ceil(static_cast<double>(targetNanos - nowNanos) / (NANOS_PER_MILLI * rate));
    return millis > 1e15 ? static_cast<int64_t>(1e15) : static_cast<int64_t>(millis);
}

} // namespace

std::shared_ptr<Player> Player::create() {
    return std::make_shared<Player>();
}

std::shared_ptr<Player> Player::playerWithItem(std::shared_ptr<PlayerItem> item) {
    auto player = create();
    player->replaceCurrentItem(std::move(item));
    return player;
}

Player::~Player() {
    // The item is frozen at its present position, at rate 0, and forgets this player, so another
    // player can take it.
    if (m_wakeTimer) m_wakeTimer->invalidate();
    if (auto item = m_currentItem.get()) {
        item->reanchor(host::base::uptimeMillis(), 0);
        item->m_player.reset();
    }
}

bool Player::shouldMove(const PlayerItem& item) const {
    // Only a positive rate on a ready item that is neither stalled nor failed moves the time;
    // otherwise the time stands at its anchor.
    return m_rateValue > 0 && item.isReady() && !item.m_stalled && !item.m_playbackFailed;
}

void Player::setRate(float rate) {
    bool wasPlaying = m_rateValue > 0;
    m_rateValue = rate;
    ++m_generation;
    // update() runs before the rate property is set, so the property's observers see the item
    // already re-anchored; time observers get an extra call only when playing starts or stops, so
    // a change from 1 to 2 posts none.
    update();
    if (wasPlaying != (rate > 0)) postObserverCall();
    m_rate.set(rate);
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
    std::shared_ptr<PlayerItem> old = m_currentItem.get();
    if (item == old) return;
    if (item) {
        // An item belongs to at most one player; passing another player's item throws and changes
        // nothing.
        auto owner = item->m_player.lock();
        if (owner && owner.get() != this)
            throw std::invalid_argument("the item is another player's current item");
    }
    int64_t now = host::base::uptimeMillis();
    if (old) {
        // The outgoing item is frozen at its current position and detached before the new item is
        // attached.
        old->reanchor(now, 0);
        old->m_player.reset();
    }
    // A seek still pending on the old item completes with false.
    finishPendingSeek(false);
    ++m_generation;
    if (item) {
        item->m_player = weak_from_this();
        // Anchored at rate 0 here; update() then starts the item moving if the player's rate and
        // the item allow it.
        item->reanchor(now, 0);
    }
    m_currentItem.set(std::move(item));
    update();
}

void Player::itemDidChange() {
    // Re-evaluates movement and the wake timer; the generation bump makes a running onWake stop at
    // its next check.
    ++m_generation;
    update();
}

Time Player::currentTime() const {
    auto item = m_currentItem.get();
    return item ? item->currentTime() : Time::invalid();
}

void Player::update() {
    auto item = m_currentItem.get();
    if (item) {
        bool wasMoving = item->m_anchorRate > 0;
        bool moving = shouldMove(*item);
        item->reanchor(host::base::uptimeMillis(), moving ? m_rateValue : 0);
        // Starting to move restarts every observer's boundary count from the present position, so
        // no boundary passed while standing still gets fired.
        if (moving && !wasMoving) resetObserverIndexes(item->m_anchorNanos);
    }
    scheduleWake();
}

void Player::scheduleWake() {
    // Any earlier timer is dropped first, so at most one wake is pending.
    if (m_wakeTimer) {
        m_wakeTimer->invalidate();
        m_wakeTimer.reset();
    }
    auto item = m_currentItem.get();
    // An item that is not ready has no events, so no timer is set.
    if (!item || !item->isReady()) return;
    int64_t now = host::base::uptimeMillis();
    int64_t delay = std::numeric_limits<int64_t>::max();
    // A stall ends after a fixed span of uptime, even at rate 0.
    if (item->m_stalled) delay = std::max<int64_t>(0, item->m_stallEndUptimeMillis - now);
    double rate = item->m_anchorRate;
    if (rate > 0) {
        int64_t current = item->nowNanos(now);
        auto consider = [&](int64_t target) { delay = std::min(delay, millisUntil(target, current, rate)); };
        for (const auto& observer : m_observers) {
            // Boundary k of an observer falls at k times its interval in media time.
            delay = std::min(delay, millisUntilReached(observer->m_nextIndex * observer->m_intervalNanos, current, rate));
        }
        if (item->m_script) {
            const MediaScript& script = *item->m_script;
            for (size_t i = 0; i < script.stalls.size(); ++i) {
                int64_t at = toNanos(Time::makeWithSeconds(script.stalls[i].atSeconds, NANOS_PER_SECOND));
                // A scripted stall that is already done, or more than half a millisecond behind,
                // is not waited for.
                if (!item->m_stallsDone[i] && at + HALF_MILLI_NANOS >= current) consider(at);
            }
            if (script.failAtSeconds) {
                int64_t at = toNanos(Time::makeWithSeconds(*script.failAtSeconds, NANOS_PER_SECOND));
                if (at + HALF_MILLI_NANOS >= current) consider(at);
            }
        }
        // The maximum int64 duration stands for no end, so no end is scheduled.
        if (item->m_durationNanos != std::numeric_limits<int64_t>::max()) consider(item->m_durationNanos);
    } else if (m_rateValue > 0 && !item->m_stalled && !item->m_playbackFailed &&
               item->m_anchorNanos >= item->m_durationNanos) {
        delay = 0; // playing at the end: it ends again at once
    }
    // Nothing is due: no timer is set until an update schedules one.
    if (delay == std::numeric_limits<int64_t>::max()) return;
    std::weak_ptr<Player> weakSelf = weak_from_this();
    m_wakeTimer = host::base::Timer::scheduledTimer(
        static_cast<double>(delay) / 1000.0, false,
        [weakSelf](host::base::Timer&) {
            // The timer holds only a weak reference, so it does not keep the player alive; the
            // destructor also invalidates it.
            if (auto self = weakSelf.lock()) self->onWake();
        },
        host::base::RunLoopMode::COMMON);
}

void Player::onWake() {
    auto self = shared_from_this(); // a callout may drop the last other reference
    m_wakeTimer.reset();
    auto item = m_currentItem.get();
    if (!item) return;
    uint64_t generation = m_generation;
    int64_t now = host::base::uptimeMillis();
    // True once a callout has changed the rate, a seek, the item or the timing; onWake then
    // returns and leaves scheduling to the call that made the change.
    auto changed = [&] { return m_generation != generation || m_currentItem.get() != item; };

    // The stall ends first, so the rest of this wake runs with the item moving again.
    if (item->m_stalled && now >= item->m_stallEndUptimeMillis) {
        item->m_stalled = false;
        update();
        generation = m_generation;
        // likelyToKeepUp comes back only once its delay has passed, and its observers may change
        // the player.
        if (item->m_likelyDelayPassed) {
            item->m_likelyToKeepUp.set(true);
            if (changed()) return;
        }
    }

    double rate = item->m_anchorRate;
    if (rate > 0) {
        // Re-anchoring at the present makes current the exact media time of this wake.
        item->reanchor(now, rate);
        int64_t current = item->m_anchorNanos;
        auto due = [&](int64_t target) { return millisUntil(target, current, rate) == 0; };

        // A block may add or remove observers: walk a copy, kept between wake-ups so a tick does
        // not allocate one.
        std::vector<TimeObserverToken>& observers = m_wakeObservers;
        observers.assign(m_observers.begin(), m_observers.end());
        for (const auto& observer : observers) {
            if (!observer->m_active ||
                millisUntilReached(observer->m_nextIndex * observer->m_intervalNanos, current, rate) != 0) {
                continue;
            }
            // A late wake fires once and skips the boundaries it missed: with an interval of 1 s,
            // next index 2 and current at 4.2 s, this gives max(3, 5) = 5, so the next call comes
            // at 5 s.
            observer->m_nextIndex = std::max(observer->m_nextIndex + 1,
                                             (current + HALF_MILLI_NANOS) / observer->m_intervalNanos + 1);
            observer->m_block(Time::make(current, NANOS_PER_SECOND));
            if (changed()) {
                observers.clear();
                return;
            }
        }
        observers.clear();

        if (item->m_script) {
            const MediaScript& script = *item->m_script;
            if (script.failAtSeconds) {
                int64_t at = toNanos(Time::makeWithSeconds(*script.failAtSeconds, NANOS_PER_SECOND));
                // Failure is checked before stalls: it drops the rate to 0 as setRate would, marks
                // the item failed so it stops moving, and posts the failure with the item as
                // sender.
                if (at + HALF_MILLI_NANOS >= current && due(at)) {
                    item->m_playbackFailed = true;
                    item->m_error = script.playbackError;
                    m_rateValue = 0;
                    ++m_generation;
                    update();
                    postObserverCall();
                    m_rate.set(0.0f);
                    host::base::NotificationCenter::defaultCenter().post(
                        PLAYER_ITEM_FAILED_TO_PLAY_TO_END_TIME_NOTIFICATION, item,
                        {{PLAYER_ITEM_FAILED_TO_PLAY_TO_END_TIME_ERROR_KEY, script.playbackError}});
                    return;
                }
            }
            for (size_t i = 0; i < script.stalls.size(); ++i) {
                int64_t at = toNanos(Time::makeWithSeconds(script.stalls[i].atSeconds, NANOS_PER_SECOND));
                if (item->m_stallsDone[i] || at + HALF_MILLI_NANOS < current || !due(at)) continue;
                item->m_stallsDone[i] = true;
                item->m_stalled = true;
                // A forSeconds of 1.5 ends the stall 1500 ms after this wake; a negative length
                // ends it at once.
                item->m_stallEndUptimeMillis =
                    now + std::max<int64_t>(0, std::llround(script.stalls[i].forSeconds * 1000.0));
                ++m_generation;
                update();
                // The flag is cleared after update(), so its observers see the item already
                // stopped.
                item->m_likelyToKeepUp.set(false);
                return;
            }
        }
    }

    // Reaching the end pins the time exactly at the duration, drops the rate to 0 and posts
    // did-play-to-end; the 1e-9 floor keeps a rate of 0 from dividing by zero.
    if (m_rateValue > 0 && item->isReady() && !item->m_stalled && !item->m_playbackFailed &&
        item->m_durationNanos != std::numeric_limits<int64_t>::max() &&
        millisUntil(item->m_durationNanos, item->nowNanos(now), std::max(rate, 1e-9)) == 0) {
        item->reanchor(now, 0);
        item->m_anchorNanos = item->m_durationNanos;
        m_rateValue = 0;
        ++m_generation;
        update();
        postObserverCall();
        m_rate.set(0.0f);
        host::base::NotificationCenter::defaultCenter().post(PLAYER_ITEM_DID_PLAY_TO_END_TIME_NOTIFICATION,
                                                             item);
        return;
    }
    scheduleWake();
}

void Player::seekToTime(Time time, SeekCompletion completion) {
    // Uses infinite tolerances, but the four-argument form ignores tolerances, so both forms seek
    // exactly.
    seekToTime(time, Time::positiveInfinity(), Time::positiveInfinity(), std::move(completion));
}

void Player::seekToTime(Time time, Time, Time, SeekCompletion completion) {
    auto item = m_currentItem.get();
    // A new seek cancels any pending one, whose completion gets false.
    finishPendingSeek(false);
    if (!item || !time.isNumeric()) {
        if (completion) host::base::dispatchAsyncMain([completion] { completion(false); });
        return;
    }
    int64_t target = std::max<int64_t>(0, toNanos(time));
    // Before the item is ready, only negative targets are clamped, to 0.
    if (item->isReady()) target = std::min(target, item->m_durationNanos);
    ++m_generation;
    // Re-anchoring first keeps the rate, so only the position jumps to target.
    item->reanchor(host::base::uptimeMillis(), item->m_anchorRate);
    item->m_anchorNanos = target;
    resetObserverIndexes(target);
    scheduleWake();

    // The id lets the posted completion find out that a later seek, or an item change, superseded
    // it.
    uint64_t id = ++m_nextSeekId;
    m_pendingSeek = PendingSeek{id, std::move(completion)};
    std::weak_ptr<Player> weakSelf = weak_from_this();
    host::base::dispatchAsyncMain([weakSelf, id] {
        auto self = weakSelf.lock();
        if (!self || self->m_pendingSeek.id != id) return;
        SeekCompletion done = std::move(self->m_pendingSeek.completion);
        self->m_pendingSeek = PendingSeek{};
        // Observers hear of the new time before the completion runs.
        self->callObservers();
        if (done) done(true);
    });
}

void Player::finishPendingSeek(bool finished) {
    // An id of 0 means no seek is pending.
    if (m_pendingSeek.id == 0) return;
    SeekCompletion done = std::move(m_pendingSeek.completion);
    m_pendingSeek = PendingSeek{};
    if (done) host::base::dispatchAsyncMain([done, finished] { done(finished); });
}

TimeObserverToken Player::addPeriodicTimeObserverForInterval(Time interval, std::function<void(Time)> block) {
    // A non-numeric or non-positive interval throws; anything below a nanosecond rounds up to 1
    // ns.
    if (!interval.isNumeric() || interval.value <= 0)
        throw std::invalid_argument("time observer interval must be positive");
    int64_t intervalNanos = std::max<int64_t>(1, toNanos(interval));
    auto observer = std::make_shared<PeriodicTimeObserver>(intervalNanos, std::move(block));
    if (auto item = m_currentItem.get()) {
        int64_t now = item->nowNanos(host::base::uptimeMillis());
        // The first boundary is the one after the present: an interval of 1 s at 2.0 s gives index
        // 3, and a boundary within half a millisecond counts as passed.
        observer->m_nextIndex = (now + HALF_MILLI_NANOS) / intervalNanos + 1;
    }
    m_observers.push_back(observer);
    scheduleWake();
    return observer;
}

void Player::removeTimeObserver(const TimeObserverToken& token) {
    if (!token) return;
    // Clearing m_active makes a copy being walked in onWake skip the removed observer.
    token->m_active = false;
    std::erase(m_observers, token);
}

void Player::resetObserverIndexes(int64_t nowNanos) {
    for (const auto& observer : m_observers) {
        observer->m_nextIndex = (nowNanos + HALF_MILLI_NANOS) / observer->m_intervalNanos + 1;
    }
}

void Player::postObserverCall() {
    std::weak_ptr<Player> weakSelf = weak_from_this();
    host::base::dispatchAsyncMain([weakSelf] {
        if (auto self = weakSelf.lock()) self->callObservers();
    });
}

void Player::callObservers() {
    if (!m_currentItem.get()) return;
    // Copied because a block may add or remove observers; each block gets the time at its own
    // call.
    std::vector<TimeObserverToken> observers = m_observers;
    for (const auto& observer : observers) {
        if (!observer->m_active) continue;
        observer->m_block(currentTime());
    }
}

} // namespace host::media
