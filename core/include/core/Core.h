#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The application's entry points into the SDK's runtime: start-up, the log callback and the
// per-frame tick.
namespace kcs::core {

// The application's log callback: takes one line (terminated, ending in a newline, valid only
// during the call); its result is ignored.
using LogCallback = int (*)(char*);

// What initDefaultPaths is told; the names only appear in its log line.
struct PathParameters {
    std::string publisherName;
    std::string productName;
    std::string absolutePath;
};

// initDefaultPaths with the two names and an empty absolute path. Main thread, during launch.
void initialize(const std::string& publisherName, const std::string& productName);

// Logs the parameters at INFO with an empty tag on every call. The first call of the process also
// sets the framework's default folders: the host's caches folder (with a "/" at its end) as the
// cache root, the host's app-data folder as the app-data root (each only when the host has one),
// and the main bundle's folder as the io module's bundle path, and removes from the app-data
// folder the temporary files of writers whose process has ended. Main thread, during launch.
void initDefaultPaths(const PathParameters& parameters);

// Makes the SDK's one log listener (kcs::TesselLogger) on first use, registers it, and sends every
// later line to `callback` in place of any earlier one; null silences the logger. Any thread.
void setLogCallback(LogCallback callback);

// The per-frame tick: advances the default event processor by the seconds since the previous
// tick (uptime clock), clamped to [0, 0.2], so every due SDK event, callback and timer runs inside
// this call. The first tick of the process advances by 0.2. An exception from an event listener
// leaves here and keeps the previous tick's time, so the next tick measures from it. Main thread.
void update();

// How long shutdown waits for the SDK's threads in all.
constexpr int64_t SHUTDOWN_WAIT_MILLIS = 5000;

// For the end of the process, once the application's own threads that use the SDK have ended:
// asks every thread the SDK and its host start to stop (the global queues' workers, which drop
// the blocks still queued; the URL session's thread; every service's delivery thread; every task
// dispatcher's workers, which finish their queued jobs, and the threads that finish dispatchers in
// the background; the process-wide queue of blocking requests, whose waiting requests fail at
// once), runs every registered ShutdownStep (the workers of the layers above end there; on a
// thread of their own), and joins all of them, waiting at most SHUTDOWN_WAIT_MILLIS in all.
// Requests and jobs made afterwards are refused or get no answer. Returns true when every one of
// these threads ended and was joined, so none is at work while static objects are destroyed;
// otherwise logs one WARNING naming those left behind and returns false, and the caller must end
// the process without destroying static objects (flush its files, then _exit). Main thread.
bool shutdown();

// A step that shutdown runs, registered while this object lives: a service above this layer ends
// its own threads there. Destruction waits while shutdown runs the step, so the step may use its
// owner. Any thread.
class ShutdownStep {
public:
    explicit ShutdownStep(std::function<void()> step);
    ~ShutdownStep();
    ShutdownStep(const ShutdownStep&) = delete;
    ShutdownStep& operator=(const ShutdownStep&) = delete;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

namespace detail {

// Test control: the next tick is again the first of the process. Main thread.
void resetUpdateForTesting();
// Test control: the next initDefaultPaths sets the folders again. Main thread.
void resetDefaultPathsForTesting();

} // namespace detail
} // namespace kcs::core
