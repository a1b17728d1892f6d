#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/AsyncServiceBase.h"
#include "core/TaskDispatcher.h"
#include "host/base/ThreadAnnotations.h"
#include "lang/Log.h"
#include "util/JSON.h"

namespace kcs {

class IdentitySessionBase;

// Sends the process's log records to the session service, so that the log of one test device can
// be read remotely: records up to the level that the session's configuration names are uploaded
// as JSON every 5 seconds and whenever ten are waiting. Thread-safe: records arrive on any
// thread, the 5-second flush runs on the event thread, uploads on one dispatcher worker, answers
// on the delivery thread.
class ServerLogger : public lang::log::Listener, public core::AsyncServiceBase {
public:
    // Waiting uploads beyond this many batches are dropped, so a stalled server cannot grow memory.
    static constexpr size_t MAX_WAITING_BATCHES = 100;
    // Records waiting that make the logging thread start an upload at once.
    static constexpr size_t FLUSH_RECORD_COUNT = 10;
    // The flush cycle's period.
    static constexpr float FLUSH_INTERVAL_SECONDS = 5.0f;

    // The process's one logger, created on first call, registered as a log listener and never
    // destroyed.
    static ServerLogger& getInstance();

    // Starts the delivery thread and registers this as a log listener. Dormant until a session
    // with a level is set.
    ServerLogger();
    // Unregisters the listener first, so no record reaches a logger being destroyed; a pending
    // flush cycle then finds it gone.
    ~ServerLogger() override;
    ServerLogger(const ServerLogger&) = delete;
    ServerLogger& operator=(const ServerLogger&) = delete;

    // Stores `session`, takes the upload path from it when it is live, sets the level from
    // `levelName` ("ERROR", "WARN", "INFO", "DEBUG"; anything else is 0) and starts the flush
    // cycle once, when the level is 1 to 4 and a path is known. Any thread.
    void setSession(std::weak_ptr<IdentitySessionBase> session, const std::string& levelName);
    // Empties the stored session unless `session` is set and a different live session is stored.
    // Any thread.
    void clearSession(IdentitySessionBase* session);

    // Keeps the record when collecting and its level is accepted; ten waiting records upload.
    void onLog(const lang::log::Record& record) override;

    // Takes the waiting records and queues their upload; with `repeat`, schedules the next cycle.
    void flush(bool repeat);

    // The number of a level name (exact, case-sensitive; 0 for any other name).
    static int32_t levelFromName(const std::string& name);
    // The name of a level number: "OFF" outside 1 to 4.
    static const char* levelName(int32_t level);

    std::string getPathForTesting();
    int32_t getLevelForTesting() const { return m_level.load(); }
    bool isRunningForTesting() const { return m_running.load(); }
    bool hasSessionForTesting();
    size_t getPendingCountForTesting();
    uint64_t getDroppedBatchesForTesting() const { return m_droppedBatches.load(); }
    // Batches queued whose upload has not had its outcome yet.
    size_t getWaitingBatchesForTesting() const { return m_waitingBatches.load(); }

private:
    // What the 5-second closure holds: the logger while it lives. Guarded by its own mutex, so a
    // closure never runs a flush of a logger under destruction.
    struct Liveness {
        host::base::Mutex mutex;
        ServerLogger* logger TESSEL_GUARDED_BY(mutex) = nullptr;
    };

    void scheduleFlush();
    void doFlush(bool repeat, std::vector<util::JSON> records);
    void batchDone() { --m_waitingBatches; }

    host::base::Mutex m_recordsMutex;
    host::base::Mutex m_sendMutex;
    host::base::Mutex m_sessionMutex;
    std::string m_path TESSEL_GUARDED_BY(m_sessionMutex);
    std::vector<util::JSON> m_pending TESSEL_GUARDED_BY(m_recordsMutex);
    std::weak_ptr<IdentitySessionBase> m_session TESSEL_GUARDED_BY(m_sessionMutex);
    std::atomic<bool> m_running{false};            // written under m_sessionMutex
    std::atomic<int32_t> m_level{0};               // written under m_sessionMutex
    std::atomic<size_t> m_waitingBatches{0};       // from flush until the upload's outcome
    std::atomic<uint64_t> m_droppedBatches{0};
    const std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
    TaskDispatcher m_dispatcher{true, false, 1, 1};
    // Last: destroyed first, so no answer reaches the members above while they go.
    core::ServiceLifetime m_lifetime{*this};
};

} // namespace kcs

namespace kcs::core {

// The first six characters of the Base64url text of the CRC-32 of `id`, least significant byte
// first. Any thread.
std::string deviceTagFromId(const std::string& id);
// The tag of this device's identifier, read once per process. Any thread.
std::string getDeviceTag();

} // namespace kcs::core
