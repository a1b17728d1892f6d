/*
 * Runs the main thread's event loop of posted blocks, delayed blocks, timers and display links,
 * all on a millisecond uptime clock. Any thread may post or stop; those queues sit behind m_mutex,
 * and m_wake wakes a sleeping loop. runUntilTime asks nextEventMillis for the next event, sleeps
 * or sets a manual clock to that time, then lets runOnce run the queue, then timers, then frames.
 * runEntry catches exceptions from every entry and reports them.
 */
#include "host/base/RunLoop.h"

#include "host/base/Clock.h"
#include "host/base/MainThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <tuple>

namespace host::base {
namespace {

// The input is clamped to 1e12 seconds before scaling so the product fits in int64; for example,
// 0.0004 s rounds to 0 ms and 1.5 s gives 1500 ms.
int64_t secondsToMillis(double seconds) {
    if (!(seconds > 0)) return 0; // negative and NaN delays mean "now"
    return static_cast<int64_t>(std::llround(std::min(seconds, 1e12) * 1000.0));
}

// Frame k of a display link falls at origin + k * 1000 / 60 ms, rounded to the millisecond, so
// every second holds exactly 60 frames.
int64_t frameTime(int64_t originMillis, int64_t frame) {
    // Adding half the rate before dividing rounds to the nearest millisecond; at 60 frames per
    // second, frame 1 is (1000+30)/60 = 17 ms and frame 2 is (2030)/60 = 33 ms.
    return originMillis +
           (frame * 1000 + DisplayLink::FRAMES_PER_SECOND / 2) / DisplayLink::FRAMES_PER_SECOND;
}

// The first frame time strictly after `now`.
int64_t nextFrameAfter(int64_t originMillis, int64_t now) {
    // Integer division can land a frame early, and the loop then steps forward; for example, with
    // origin 0 and now 17, the estimate is frame 1, frameTime(1) = 17 is not after now, so frame 2
    // at 33 is returned.
    int64_t frame = std::max<int64_t>(0, (now - originMillis) * DisplayLink::FRAMES_PER_SECOND / 1000);
    while (frameTime(originMillis, frame) <= now) ++frame;
    return frameTime(originMillis, frame);
}

void writeFailureToStandardError(const std::string& what) {
    std::fprintf(stderr, "MainRunLoop: an entry threw and was dropped: %s\n", what.c_str());
}

} // namespace

// Timer

Timer::Timer(int64_t intervalMillis, bool repeats, Block block, RunLoopMode mode)
    : m_intervalMillis(intervalMillis), m_repeats(repeats), m_block(std::move(block)), m_mode(mode) {}

std::shared_ptr<Timer> Timer::scheduledTimer(double intervalSeconds, bool repeats, Block block,
                                             RunLoopMode mode) {
    HOST_ASSERT_MAIN_THREAD();
    int64_t interval = secondsToMillis(intervalSeconds);
    // A zero interval is raised to 1 ms for a repeating timer, so the catch-up division in runOnce
    // never divides by zero and the timer cannot refire within one pass.
    if (repeats) interval = std::max<int64_t>(interval, 1);
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(block), mode);
    MainRunLoop::shared().addTimer(timer);
    return timer;
}

void Timer::invalidate() {
    HOST_ASSERT_MAIN_THREAD();
    m_valid = false;
    // Clearing the block releases what it captures at once; runOnce drops the timer from its list
    // at the end of a pass.
    m_block = nullptr;
}

// DisplayLink

std::shared_ptr<DisplayLink> DisplayLink::create(Callback callback) {
    return std::make_shared<DisplayLink>(std::move(callback));
}

void DisplayLink::addToRunLoop(RunLoopMode mode) {
    HOST_ASSERT_MAIN_THREAD();
    // An invalidated link is never re-added; calling again on an added link only changes its mode
    // and keeps its origin, so its frames stay on the same grid.
    if (!m_valid) return;
    m_mode = mode;
    if (!m_added) {
        m_added = true;
        m_originMillis = uptimeMillis();
        m_nextFrameMillis = nextFrameAfter(m_originMillis, m_originMillis);
        MainRunLoop::shared().addDisplayLink(shared_from_this());
    }
}

void DisplayLink::invalidate() {
    HOST_ASSERT_MAIN_THREAD();
    m_valid = false;
    m_callback = nullptr;
}

// MainRunLoop

MainRunLoop& MainRunLoop::shared() {
    static auto* loop = new MainRunLoop; // global workers joined at exit may still post to it
    return *loop;
}

void MainRunLoop::setFailureHandler(FailureHandler handler) {
    MutexLock lock(m_mutex);
    m_failureHandler = std::move(handler);
}

template <class F>
void MainRunLoop::runEntry(const F& entry) {
    std::string what;
    try {
        entry();
        return;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "an exception of unknown type";
    }
    FailureHandler handler;
    {
        MutexLock lock(m_mutex);
        handler = m_failureHandler;
    }
    if (handler) {
        handler(what);
    } else {
        writeFailureToStandardError(what);
    }
}

void MainRunLoop::post(std::function<void()> block) {
    {
        MutexLock lock(m_mutex);
        m_queue.push_back(std::move(block));
    }
    m_wake.notify_all();
}

void MainRunLoop::postAfter(int64_t delayMillis, std::function<void()> block) {
    if (delayMillis <= 0) {
        post(std::move(block));
        return;
    }
    int64_t due = uptimeMillis() + delayMillis;
    {
        MutexLock lock(m_mutex);
        // The sequence number breaks ties in the ordered map, so blocks due in the same
        // millisecond run in the order they were posted.
        m_delayed.emplace(std::make_pair(due, m_nextSequence++), std::move(block));
    }
    m_wake.notify_all();
}

void MainRunLoop::setMode(RunLoopMode mode) {
    HOST_ASSERT_MAIN_THREAD();
    // COMMON only marks sources that run in every mode, so the loop itself never enters it and
    // such a call is ignored.
    if (mode != RunLoopMode::COMMON) m_mode = mode;
}

bool MainRunLoop::isActive(RunLoopMode sourceMode) const {
    return sourceMode == RunLoopMode::COMMON || sourceMode == m_mode;
}

void MainRunLoop::addTimer(const std::shared_ptr<Timer>& timer) {
    MutexLock lock(m_mutex);
    timer->m_fireTimeMillis = uptimeMillis() + timer->m_intervalMillis;
    timer->m_sequence = m_nextSequence++;
    m_timers.push_back(timer);
}

void MainRunLoop::addDisplayLink(const std::shared_ptr<DisplayLink>& link) {
    m_displayLinks.push_back(link);
}

bool MainRunLoop::hasDueBlocks(int64_t now) const {
    return !m_queue.empty() || (!m_delayed.empty() && m_delayed.begin()->first.first <= now);
}

bool MainRunLoop::hasPendingBlocks() const {
    MutexLock lock(m_mutex);
    return hasDueBlocks(uptimeMillis());
}

bool MainRunLoop::runOnce() {
    HOST_ASSERT_MAIN_THREAD();
    int64_t now = uptimeMillis();
    bool ran = false;

    // Main queue: what was posted before this pass, delayed blocks now due after it. Taken only when
    // there is something: a deque allocates as it is made, and an idle pass allocates nothing.
    std::optional<std::deque<std::function<void()>>> batch;
    {
        MutexLock lock(m_mutex);
        // Due delayed blocks join the back of the queue, so they run after everything posted
        // earlier, ordered by due time and then by sequence.
        while (!m_delayed.empty() && m_delayed.begin()->first.first <= now) {
            m_queue.push_back(std::move(m_delayed.begin()->second));
            m_delayed.erase(m_delayed.begin());
        }
        // The queue is swapped out whole, so blocks posted while this batch runs wait for the next
        // pass instead of extending this one.
        if (!m_queue.empty()) batch.emplace().swap(m_queue);
    }
    if (batch) {
        for (auto& block : *batch) {
            if (block) runEntry(block);
            ran = true;
        }
    }

    // Timers due at the start of the pass, earliest first.
    std::vector<std::shared_ptr<Timer>> due;
    for (const auto& timer : m_timers) {
        if (timer->m_valid && isActive(timer->m_mode) && timer->m_fireTimeMillis <= now) due.push_back(timer);
    }
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return std::tie(a->m_fireTimeMillis, a->m_sequence) < std::tie(b->m_fireTimeMillis, b->m_sequence);
    });
    for (const auto& timer : due) {
        // Invalidated, or already fired by a nested pass, during an earlier block of this pass.
        if (!timer->m_valid || timer->m_fireTimeMillis > now) continue;
        // The block is copied first because invalidate below clears m_block for a one-shot timer.
        Timer::Block block = timer->m_block;
        if (timer->m_repeats) {
            int64_t behind = now - timer->m_fireTimeMillis;
            // A repeating timer skips the ticks it missed instead of firing once for each; with
            // interval 100, due 1000 and now 1250, behind is 250 and the next time is 1000 +
            // (2+1)*100 = 1300.
            timer->m_fireTimeMillis += (behind / timer->m_intervalMillis + 1) * timer->m_intervalMillis;
        } else {
            timer->invalidate();
        }
        if (block) runEntry([&] { block(*timer); });
        ran = true;
    }

    // Display-link frames, of the links there at the start of the pass. The list is walked in place
    // (an idle pass allocates nothing): a callback may add a link, which waits for the next pass,
    // and the links that went invalid are dropped only once no walk is under way.
    struct WalkGuard {
        int& walks;
        explicit WalkGuard(int& w) : walks(w) { ++walks; }
        ~WalkGuard() { --walks; }
    };
    {
        WalkGuard walking(m_displayLinkWalks);
        // count limits the walk to links present at the start; the second test stops it if a
        // callback shrinks the list.
        for (size_t i = 0, count = m_displayLinks.size(); i < count && i < m_displayLinks.size(); ++i) {
            std::shared_ptr<DisplayLink> link = m_displayLinks[i];
            if (!link->m_valid || link->m_nextFrameMillis > now) continue;
            int64_t frame = link->m_nextFrameMillis;
            // The next frame is set before the paused and mode checks, so a skipped link does not
            // pile up missed frames; with origin 0, a due frame of 17 and now 70, the next frame
            // becomes 83 and the callback sees 17.
            link->m_nextFrameMillis = nextFrameAfter(link->m_originMillis, now);
            if (link->m_paused || !isActive(link->m_mode)) continue; // the frame is skipped
            link->m_timestampMillis = frame;
            DisplayLink::Callback callback = link->m_callback;
            if (callback) runEntry([&] { callback(*link); });
            ran = true;
        }
    }

    std::erase_if(m_timers, [](const auto& timer) { return !timer->m_valid; });
    // Nested passes leave the removal to the outermost walk, whose index would otherwise skip or
    // repeat links.
    if (m_displayLinkWalks == 0) std::erase_if(m_displayLinks, [](const auto& link) { return !link->m_valid; });
    return ran;
}

// Returns the earliest time worth waking for, clamped between now and limitMillis; a nonempty
// queue means now. Paused links are left out so they do not keep waking the loop.
int64_t MainRunLoop::nextEventMillis(int64_t now, int64_t limitMillis) const {
    int64_t next = limitMillis;
    {
        MutexLock lock(m_mutex);
        if (!m_queue.empty()) return now;
        if (!m_delayed.empty()) next = std::min(next, m_delayed.begin()->first.first);
    }
    for (const auto& timer : m_timers) {
        if (timer->m_valid && isActive(timer->m_mode)) next = std::min(next, timer->m_fireTimeMillis);
    }
    for (const auto& link : m_displayLinks) {
        if (link->m_valid && !link->m_paused && isActive(link->m_mode)) {
            next = std::min(next, link->m_nextFrameMillis);
        }
    }
    return std::max(next, now);
}

// After each wake the loop rechecks the clock, the stop flag and the queues, so an early or
// spurious wake neither ends the wait too soon nor misses a post.
void MainRunLoop::waitUntil(int64_t deadlineMillis) {
    MutexLock lock(m_mutex);
    for (;;) {
        int64_t now = uptimeMillis();
        if (now >= deadlineMillis || m_stopRequested || hasDueBlocks(now)) return;
        lock.waitFor(m_wake, std::chrono::milliseconds(deadlineMillis - now));
    }
}

void MainRunLoop::runUntilTime(int64_t endMillis, const std::function<bool()>& condition) {
    for (;;) {
        // The condition is tested before each pass, and a stop request is consumed here, so one
        // stop ends one run call.
        if (condition && condition()) return;
        {
            MutexLock lock(m_mutex);
            if (m_stopRequested) {
                m_stopRequested = false;
                return;
            }
        }
        int64_t now = uptimeMillis();
        int64_t next = nextEventMillis(now, endMillis);
        if (next > now) {
            // With a manual clock installed, the clock is set to the next event time instead of
            // sleeping.
            if (ManualClock* manual = installedManualClock()) {
                manual->set(next);
            } else {
                waitUntil(next);
            }
        }
        if (uptimeMillis() >= endMillis) {
            runOnce(); // the events due at the very end of the span
            return;
        }
        runOnce();
    }
}

void MainRunLoop::runFor(int64_t spanMillis) {
    HOST_ASSERT_MAIN_THREAD();
    runUntilTime(uptimeMillis() + std::max<int64_t>(spanMillis, 0), nullptr);
}

bool MainRunLoop::runUntil(const std::function<bool()>& condition, int64_t timeoutMillis) {
    HOST_ASSERT_MAIN_THREAD();
    runUntilTime(uptimeMillis() + std::max<int64_t>(timeoutMillis, 0), condition);
    // The condition is evaluated again after the span, so the result reflects the final pass even
    // when the timeout ran out.
    return condition();
}

void MainRunLoop::run() {
    HOST_ASSERT_MAIN_THREAD();
    runUntilTime(INT64_MAX / 2, nullptr);
}

void MainRunLoop::stop() {
    {
        MutexLock lock(m_mutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
}

void MainRunLoop::resetForTesting() {
    HOST_ASSERT_MAIN_THREAD();
    {
        MutexLock lock(m_mutex);
        m_queue.clear();
        m_delayed.clear();
        m_stopRequested = false;
        m_failureHandler = nullptr;
    }
    // Invalidating before clearing also disables timers and links that are still held outside the
    // loop.
    for (const auto& timer : m_timers) timer->invalidate();
    for (const auto& link : m_displayLinks) link->invalidate();
    m_timers.clear();
    m_displayLinks.clear();
    m_mode = RunLoopMode::DEFAULT;
}

void dispatchAsyncMain(std::function<void()> block) {
    MainRunLoop::shared().post(std::move(block));
}

void dispatchAfterMain(double delaySeconds, std::function<void()> block) {
    // The same conversion as for timers applies, so a negative or NaN delay posts the block for
    // the next pass.
    MainRunLoop::shared().postAfter(secondsToMillis(delaySeconds), std::move(block));
}

} // namespace host::base
