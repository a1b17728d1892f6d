#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "analytics/EventQueue.h"
#include "core/AsyncServiceBase.h"
#include "host/base/ThreadAnnotations.h"
#include "lang/Analytics.h"
#include "lang/Signal.h"
#include "lang/Thread.h"

namespace google::protobuf {
class MessageLite;
}

namespace kcs::core {
class ShutdownStep;
}

namespace kcs {
class Configuration;
class IdentitySessionBase;
class ServiceRequest;
} // namespace kcs

namespace kcs::analytics {

// The generated messages of analyticsevents.proto.
class Event;
class EventLog;
class StoredLogs;

// The next wait of the dispatcher's worker, as a value: the waits are 10000 ms during the first
// 60 s after the first start when the period is longer, the period after that.
struct WaitSchedule {
    // A start shortens the first wait to this, once, when the period is longer.
    static constexpr int FIRST_WAIT_MILLIS = 10000;
    // The shorter first wait applies this long after each start.
    static constexpr int64_t FIRST_PERIOD_MILLIS = 60000;

    int64_t firstPeriodDeadline = 0; // uptime milliseconds
    int currentWaitMs = 0;
    bool firstStart = true;

    // What `start` does at uptime `nowMillis`.
    void onStart(int64_t nowMillis);
    // The length of the wait that begins at `nowMillis`; the period once the first 60 s are over.
    int nextWait(int64_t nowMillis, int periodMs);
};

// The server-time offset in seconds for a server time and the device's wall-clock time, both in
// seconds since 1970: 0 within 3600 s either way, else the difference. None when the server
// time is 0 (never synchronised) or the difference does not fit the offset.
std::optional<int> serverTimeOffset(unsigned long long serverSeconds, int64_t deviceSeconds);

// Moves queued analytics events to the collection service. A worker thread of its own wakes
// periodically, or at once on another batch of pushes, converts the queued events into logs, keeps
// every log in the stored-log file until the service has answered it, and uploads each log as one
// request. Logs stay in the file across offline periods, server errors and restarts.
// start, stop and the destructor on the main thread; onQueueChanged on any thread; the stored-log
// operations on the worker, holding getMutex() (tests may call them on one thread of their own).
class EventDispatcher : public EventQueueListener, public core::AsyncServiceBase {
public:
    // The stored-log file in the application-data folder.
    static constexpr const char* STORED_LOGS_FILE = "kcs_analog.pb";
    static constexpr const char* TAG = "Analytics::EventDispatcher";
    // The worker waits this long at most for the server time, which arrives on the event thread.
    static constexpr int SERVER_TIME_WAIT_MILLIS = 30000;
    // ... and this long for one upload's answer: longer than the transport's own time-out, which a
    // request without a time-out of its own gets.
    static constexpr int UPLOAD_WAIT_MILLIS = 120000;

    // Registers itself with `queue` (not owned, outlives this). Starts nothing.
    EventDispatcher(std::shared_ptr<IdentitySessionBase> session, EventQueue* queue, int periodMs,
                    int maxStoredBytes);
    // Unregisters from the queue and ends the worker, which first writes what is still queued to
    // the file. Returns within one bounded wait of the worker (a login, a server time, an upload).
    ~EventDispatcher() override;
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // Enables uploading and starts the worker on first use.
    void start();
    // Disables uploading and wakes the worker, which then only writes queued events to the file.
    void stop();
    // Ends the worker for good once it has written what is still queued to the file, and the
    // delivery threads of this dispatcher; a later start starts nothing. kcs::core::shutdown runs
    // it at the end of the process, so that no thread of the dispatcher outlives `main`. Returns
    // within one bounded wait of the worker. Main thread.
    void shutdown();
    // Wakes the worker after another batch of pushes; pops change nothing.
    void onQueueChanged(bool popped) override;

    // ---- the stored-log file and the wire format; the caller holds getMutex() ----

    // Replaces `logs` with the file's content, keeping what was decoded from a damaged file. A
    // missing or zero-length file holds no logs and is not reported; a damaged one logs the
    // WARNING "Could not read persisted events: %s". Returns false only when the file exists but could not be read: it
    // must then be neither saved over nor cleared. Never throws.
    bool loadStoredLogs(StoredLogs& logs);
    // Writes `logs` (trimmed first, in place, when its compressed form is over maxStoredBytes) as
    // the whole file, synchronised to storage. Throws io::IOException when it cannot.
    void saveStoredLogs(StoredLogs& logs);
    // Removes the oldest content of `logs` until its serialized size comes down to about `ratio`
    // times its present size: whole oldest logs first, then the oldest events of the first log.
    static void trimStoredLogs(StoredLogs& logs, float ratio);
    // Leaves the file empty (zero length), synchronised. Throws io::IOException when it cannot.
    void clearStoredLogs();
    // The message serialized (missing required fields allowed) and gzip-compressed at level 9.
    static std::string serializeCompressed(const google::protobuf::MessageLite& message);
    // Writes `bytes` as the whole new file content, synchronised. Throws io::IOException.
    void writeStoredLogs(const std::string& bytes);
    // The log key of an access token: for a kcs::Session and a token, the token, "," and the
    // encoded session value; otherwise the token itself ("" for "").
    std::string makeLogKey(const std::string& accessToken);
    // The local-time text of `millis` since 1970, such as "2016-03-01T10:55:07.042+0200"; empty
    // when the time cannot be formatted.
    static std::string formatTimestamp(int64_t millis);
    // The message of one queued record, its time moved by `offsetSeconds`.
    static Event toProtoEvent(const lang::analytics::Record& record, int offsetSeconds);

    // ---- the worker's steps ----

    // One pass: load, convert, store, upload, store what stays.
    void processEvents(float ratio, int timeoutMs);
    // Converts queued events and stores them without uploading, asking for the server time or
    // asking the session for its token (which may log in): they go into the log without a key,
    // which is filled when it is sent.
    void persistPendingEvents();
    // Moves every queued event into the log of the current session (created when missing) and
    // copies that log into `converted` when it holds events. With `online` it asks for the server
    // time and the session's token; without, it uses neither, and the events go into the log
    // without a key. Returns true when an event was moved.
    bool popAndConvertPendingEvents(StoredLogs& logs, EventLog& converted, bool online = true);
    // The first log whose key starts with `token`; with no token, the first log whose key is empty.
    static bool findEventLogForToken(const StoredLogs& logs, const std::string& token, int& index);
    // Sends every log that holds events; `retained` receives what must stay stored. Logs without
    // events are dropped.
    void uploadStoredLogs(std::shared_ptr<StoredLogs> logs, std::shared_ptr<StoredLogs> retained, int timeoutMs);
    // Builds the upload request of `log` (filling an empty key) and hands it to `onRequest`, on
    // this thread or later on the event thread; otherwise calls `onError` with the reason.
    void makeRequest(EventLog& log, std::function<void(ServiceRequest)> onRequest,
                     std::function<void(const std::string&)> onError, int timeoutMs);
    // The request for the chosen collection service.
    ServiceRequest createServiceRequest();

    // The recursive lock of the stored-log file and of every operation on stored logs.
    host::base::RecursiveMutex& getMutex() TESSEL_RETURN_CAPABILITY(m_mutex) { return m_mutex; }

    // Shortens the bounded waits for tests.
    void setWaitBoundsForTesting(int serverTimeWaitMillis, int uploadWaitMillis);
    // Lets a test run passes on a thread of its own, with no worker.
    void enableUploadsForTesting() { m_running = true; }

private:
    struct Waiter;

    void waitAndProcessPendingEvents();
    // The session's access token; "" when reading it throws kcs::Exception.
    std::string currentAccessToken();
    // Waits for `waiter` at most `millis`, or until destruction releases it.
    bool waitFor(const std::shared_ptr<Waiter>& waiter, int millis);
    // Saves `logs`; on failure keeps them as the copy the next pass starts from. True when saved.
    bool saveOrKeep(StoredLogs& logs, bool clear) TESSEL_REQUIRES(m_mutex);

    host::base::RecursiveMutex m_mutex;
    lang::Signal m_wakeSignal;
    std::shared_ptr<IdentitySessionBase> m_session;
    lang::Ptr<lang::Thread> m_worker;
    EventQueue* m_queue;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_processing{false};
    std::atomic<int64_t> m_firstPeriodDeadline{0};
    bool m_serverTimeSynced TESSEL_GUARDED_BY(m_mutex) = false;
    bool m_firstStart = true;        // main thread
    int m_serverTimeOffset TESSEL_GUARDED_BY(m_mutex) = 0;
    const int m_maxStoredBytes;
    std::atomic<int> m_currentWaitMs;
    const int m_periodMs;
    std::unique_ptr<Configuration> m_configuration;
    std::atomic<bool> m_backendKnown{false};
    std::atomic<bool> m_legacyBackend{false};
    std::atomic<bool> m_loopAlive{false};
    bool m_shutDown = false; // main thread
    std::atomic<int> m_serverTimeWaitMillis{SERVER_TIME_WAIT_MILLIS};
    std::atomic<int> m_uploadWaitMillis{UPLOAD_WAIT_MILLIS};

    // The wait the worker is in (server time or upload), so destruction can release it.
    host::base::Mutex m_waitMutex;
    std::shared_ptr<Waiter> m_currentWait TESSEL_GUARDED_BY(m_waitMutex);

    // The logs of the last pass whose save failed (disk full): the next pass starts from them
    // instead of the older file.
    std::unique_ptr<StoredLogs> m_unsavedLogs TESSEL_GUARDED_BY(m_mutex);

    // Registers shutdown with the end of the process; made after the rest, and the destructor's
    // first step removes it.
    std::unique_ptr<core::ShutdownStep> m_shutdownStep;
    // Last: destroyed first, so no answer reaches the members above while they go.
    core::ServiceLifetime m_lifetime{*this};
};

} // namespace kcs::analytics
