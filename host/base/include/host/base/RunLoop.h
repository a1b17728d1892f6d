#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/base/BindWeak.h"
#include "host/base/ThreadAnnotations.h"

namespace host::base {

// The mode the main run loop runs in. Timers and display links are added for DEFAULT or COMMON;
// the loop itself is in DEFAULT or TRACKING (while the user drags). A source added for DEFAULT
// is held back while the loop is in TRACKING; COMMON sources run in both. Main-queue blocks run
// in every mode.
enum class RunLoopMode { DEFAULT, TRACKING, COMMON };

class MainRunLoop;

// A timer on the main run loop, one-shot or repeating. The run loop keeps it alive until it is
// invalidated; a one-shot timer invalidates itself just before its block runs. A repeating
// timer that falls behind fires once and then keeps to its original grid of fire times.
// Main thread only.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // Creates a timer that first fires `intervalSeconds` from now and adds it to the main run
    // loop in `mode`. A repeating timer's interval is at least one millisecond.
    static std::shared_ptr<Timer> scheduledTimer(double intervalSeconds, bool repeats, Block block,
                                                 RunLoopMode mode = RunLoopMode::DEFAULT);
    // The same with `method` of the object behind `weak`, which takes the timer or nothing; once the
    // object is gone the timer keeps its schedule but calls nothing.
    template <typename Base, typename Method>
        requires std::is_member_function_pointer_v<Method>
    static std::shared_ptr<Timer> scheduledTimer(double intervalSeconds, bool repeats, const std::weak_ptr<Base>& weak,
                                                 Method method, RunLoopMode mode = RunLoopMode::DEFAULT) {
        return scheduledTimer(intervalSeconds, repeats, Block(detail::bindWeakFor<Timer&>(weak, method)), mode);
    }

    // Stops the timer for good and drops its block; the run loop lets go of it. Idempotent.
    void invalidate();
    bool isValid() const { return m_valid; }
    bool repeats() const { return m_repeats; }
    int64_t intervalMillis() const { return m_intervalMillis; }
    int64_t fireTimeMillis() const { return m_fireTimeMillis; }

    Timer(int64_t intervalMillis, bool repeats, Block block, RunLoopMode mode);

private:
    friend class MainRunLoop;

    int64_t m_intervalMillis;
    bool m_repeats;
    Block m_block;
    RunLoopMode m_mode;
    bool m_valid = true;
    int64_t m_fireTimeMillis = 0;
    uint64_t m_sequence = 0;
};

// A frame timer that calls its callback once per display frame, 60 times a second, on the main
// run loop, in the modes it was added for. Frames missed while the loop was busy, paused or in
// another mode are skipped, not caught up. The run loop keeps it alive until it is invalidated.
// Main thread only.
class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    static constexpr int FRAMES_PER_SECOND = 60;

    using Callback = std::function<void(DisplayLink&)>;

    static std::shared_ptr<DisplayLink> create(Callback callback);

    // Starts the frames on the main run loop for `mode`. Adding it again changes only the mode.
    void addToRunLoop(RunLoopMode mode);
    void invalidate();
    bool isValid() const { return m_valid; }
    void setPaused(bool paused) { m_paused = paused; }
    bool isPaused() const { return m_paused; }
    // The uptime of the frame being delivered (or of the last one).
    int64_t timestampMillis() const { return m_timestampMillis; }

    explicit DisplayLink(Callback callback) : m_callback(std::move(callback)) {}

private:
    friend class MainRunLoop;

    Callback m_callback;
    RunLoopMode m_mode = RunLoopMode::DEFAULT;
    bool m_valid = true;
    bool m_paused = false;
    bool m_added = false;
    int64_t m_originMillis = 0;
    int64_t m_nextFrameMillis = 0;
    int64_t m_timestampMillis = 0;
};

// The main thread's run loop: the main queue (blocks posted from any thread, run in the order
// posted), delayed blocks, timers and display links. Blocks never run inside the call that posts
// them. It reads the uptime clock; with a manual clock installed, `runFor` and `runUntil` move
// manual time forward from one due event to the next instead of waiting.
// A block, timer or display-link callback that throws is consumed: the exception goes to the
// failure handler and the rest of the pass runs.
// `post`/`postAfter` are thread-safe; everything else is main thread only.
class MainRunLoop {
public:
    // Receives the text of an exception that left an entry of the loop.
    using FailureHandler = std::function<void(const std::string& what)>;

    static MainRunLoop& shared();

    // Replaces the failure handler; null restores the default, which writes the text to standard
    // error. Any thread.
    void setFailureHandler(FailureHandler handler);

    // Queues `block` on the main queue. Any thread.
    void post(std::function<void()> block);
    // Queues `block` on the main queue once `delayMillis` have passed (at once when <= 0).
    // Blocks due at the same time run in the order they were posted. Any thread.
    void postAfter(int64_t delayMillis, std::function<void()> block);

    RunLoopMode mode() const { return m_mode; }
    // Switches between DEFAULT and TRACKING (COMMON is not a mode the loop runs in).
    void setMode(RunLoopMode mode);

    // One pass at the current time: the main-queue blocks posted before the pass (delayed ones
    // now due included), then due timers in fire-time order, then due display-link frames.
    // Returns whether anything ran.
    bool runOnce();
    // Runs for `spanMillis` of uptime, then returns with the clock at the end of the span. A block
    // that keeps posting itself holds a manual-clock run at one instant, as it would busy the
    // real loop.
    void runFor(int64_t spanMillis);
    // Runs until `condition` holds (checked before each pass) or `timeoutMillis` of uptime have
    // passed; returns the condition's last answer. With a manual clock, time moves only to the
    // next scheduled event, so the condition must follow from the loop's own work.
    bool runUntil(const std::function<bool()>& condition, int64_t timeoutMillis);
    // Runs on the real clock until `stop` is called (from any thread).
    void run();
    void stop();

    // Whether main-queue blocks are waiting (delayed ones not yet due do not count). Any thread.
    bool hasPendingBlocks() const;
    // Drops every queued block, invalidates every timer and display link and restores the default
    // failure handler, so that a test starts from an empty loop.
    void resetForTesting();

private:
    void addTimer(const std::shared_ptr<Timer>& timer);
    void addDisplayLink(const std::shared_ptr<DisplayLink>& link);
    bool isActive(RunLoopMode sourceMode) const;
    // The uptime of the next event after `now` (a block already queued counts as `now`), or
    // `limitMillis` when nothing is due before it.
    int64_t nextEventMillis(int64_t now, int64_t limitMillis) const;
    void runUntilTime(int64_t endMillis, const std::function<bool()>& condition);
    void waitUntil(int64_t deadlineMillis);
    bool hasDueBlocks(int64_t now) const TESSEL_REQUIRES(m_mutex);
    // Runs one entry; an exception from it goes to the failure handler.
    template <class F>
    void runEntry(const F& entry);

    friend class Timer;
    friend class DisplayLink;

    mutable Mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue TESSEL_GUARDED_BY(m_mutex);
    std::map<std::pair<int64_t, uint64_t>, std::function<void()>> m_delayed TESSEL_GUARDED_BY(m_mutex);
    uint64_t m_nextSequence TESSEL_GUARDED_BY(m_mutex) = 0;
    bool m_stopRequested TESSEL_GUARDED_BY(m_mutex) = false;
    FailureHandler m_failureHandler TESSEL_GUARDED_BY(m_mutex);

    RunLoopMode m_mode = RunLoopMode::DEFAULT;
    std::vector<std::shared_ptr<Timer>> m_timers;
    std::vector<std::shared_ptr<DisplayLink>> m_displayLinks;
    // Passes walking `m_displayLinks` right now (a display-link callback may run a nested pass).
    int m_displayLinkWalks = 0;
};

// Whether the caller runs on the process's main thread. Any thread.
bool isMainThread();

// Shorthands for the main queue of the shared run loop. Any thread.
void dispatchAsyncMain(std::function<void()> block);
void dispatchAfterMain(double delaySeconds, std::function<void()> block);

} // namespace host::base
