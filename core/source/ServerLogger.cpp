/*
 * Ships this process's log records to a server while a test-device session is set. onLog turns
 * each record within the chosen level into a JSON object and queues it. flush takes the whole
 * queue as one batch, either when it reaches FLUSH_RECORD_COUNT or from the repeating timer cycle
 * that setSession starts, and hands it to the dispatcher. doFlush then posts the batch to the
 * session's logs path. With no live session a batch is dropped, and a failed upload can drop the
 * session too.
 */
#include "core/ServerLogger.h"

#include <utility>

#include "core/Crc32.h"
#include "core/IdentitySession.h"
#include "core/Request.h"
#include "core/ServiceRequest.h"
#include "core/Utils.h"
#include "lang/event/EventProcessor.h"
#include "util/BaseN.h"

namespace kcs {
namespace {

const char* const LOG_SERVICE = "session";
const char* const LOG_SERVICE_VERSION = "1";
// Six Base64url characters carry 36 bits of the CRC: enough to tell test devices apart.
constexpr size_t DEVICE_TAG_LENGTH = 6;

util::JSON makeRecord(const lang::log::Record& record) {
    util::JSON::Members members;
    members.emplace_back("level", util::JSON(ServerLogger::levelName(record.level)));
    members.emplace_back("message", util::JSON(record.message));
    members.emplace_back("tag", util::JSON(record.tag));
    members.emplace_back("time", util::JSON(static_cast<int64_t>(record.time)));
    return util::JSON(std::move(members));
}

} // namespace

ServerLogger& ServerLogger::getInstance() {
    // Never destroyed: threads still logging while the process exits find it alive.
    static ServerLogger* instance = new ServerLogger();
    return *instance;
}

ServerLogger::ServerLogger() : AsyncServiceBase(false) {
    m_liveness->logger = this;
    lang::log::addListener(this);
}

// Order matters: the listener goes first so no new record arrives, then the liveness link is cut
// under its mutex, which waits for a timer cycle already flushing, and only then the dispatcher
// stops.
ServerLogger::~ServerLogger() {
    lang::log::removeListener(this);
    {
        host::base::MutexLock lock(m_liveness->mutex);
        m_liveness->logger = nullptr;
    }
    m_dispatcher.stop();
}

// Unknown names, lowercase ones included, map to 0: setSession then starts nothing and onLog skips
// every record above 0.
int32_t ServerLogger::levelFromName(const std::string& name) {
    if (name == "ERROR") return 1;
    if (name == "WARN") return 2;
    if (name == "INFO") return 3;
    if (name == "DEBUG") return 4;
    return 0;
}

const char* ServerLogger::levelName(int32_t level) {
    switch (level) {
    case 1: return "ERROR";
    case 2: return "WARN";
    case 3: return "INFO";
    case 4: return "DEBUG";
    default: return "OFF";
    }
}

// The path is rebuilt only when the new session is alive, otherwise the old path stays. Flushing
// starts once, the first time the level is 1 to 4 and a path exists: "WARN" gives 2 and starts it,
// while a later "OFF" only sets the level to 0 and the timer keeps cycling.
void ServerLogger::setSession(std::weak_ptr<IdentitySessionBase> session, const std::string& levelName) {
    host::base::MutexLock lock(m_sessionMutex);
    m_session = std::move(session);
    if (std::shared_ptr<IdentitySessionBase> live = m_session.lock()) {
        m_path = "apps/" + live->getSessionParameters()[IdentitySessionParameters::APPLICATION_ID] +
                 "/test_devices/" + core::getDeviceTag() + "/logs";
    }
    const int32_t level = levelFromName(levelName);
    m_level = level;
    if (!m_running && level >= 1 && level <= 4 && !m_path.empty()) {
        m_running = true;
        scheduleFlush();
    }
}

// Only a different live stored session survives, so a late failure of an older session cannot drop
// a newer one; a null argument always clears.
void ServerLogger::clearSession(IdentitySessionBase* session) {
    host::base::MutexLock lock(m_sessionMutex);
    std::shared_ptr<IdentitySessionBase> stored = m_session.lock();
    if (session != nullptr && stored && stored.get() != session) return;
    m_session.reset();
}

void ServerLogger::onLog(const lang::log::Record& record) {
    // A record numbered above m_level is skipped: at level 3, records 1 to 3 pass and 4 is
    // dropped.
    if (record.level > m_level.load(std::memory_order_relaxed) || !m_running.load(std::memory_order_relaxed)) return;
    util::JSON object = makeRecord(record);
    size_t waiting = 0;
    {
        host::base::MutexLock lock(m_recordsMutex);
        m_pending.push_back(std::move(object));
        waiting = m_pending.size();
    }
    // The count is read under the lock but flush runs after it is released, since flush takes the
    // same mutex to swap the queue out.
    if (waiting >= FLUSH_RECORD_COUNT) flush(false);
}

void ServerLogger::flush(bool repeat) {
    std::vector<util::JSON> records;
    {
        host::base::MutexLock lock(m_recordsMutex);
        records.swap(m_pending);
    }
    if (!records.empty()) {
        // A batch counts against MAX_WAITING_BATCHES from here until batchDone; one over the limit
        // is dropped at once, still passing through batchDone, and counted in m_droppedBatches.
        if (++m_waitingBatches > MAX_WAITING_BATCHES) {
            batchDone();
            ++m_droppedBatches;
        } else {
            // The shared_ptr lets std::function copy the job without copying every record.
            auto shared = std::make_shared<std::vector<util::JSON>>(std::move(records));
            m_dispatcher.enqueue([this, repeat, shared] { doFlush(repeat, std::move(*shared)); });
        }
    }
    // Only the timer cycle passes repeat, so each cycle queues the next while m_running holds,
    // even when nothing was sent.
    if (repeat && m_running) scheduleFlush();
}

void ServerLogger::scheduleFlush() {
    // The cycle keeps only a weak token and checks logger under the liveness mutex, so once the
    // logger is destroyed it does nothing.
    std::weak_ptr<Liveness> token = m_liveness;
    std::function<void()> cycle = [token] {
        std::shared_ptr<Liveness> liveness = token.lock();
        if (!liveness) return;
        host::base::MutexLock lock(liveness->mutex);
        if (liveness->logger) liveness->logger->flush(true);
    };
    lang::event::EventProcessor::getDefault().enqueue(0, FLUSH_INTERVAL_SECONDS, lang::event::runEvent(),
                                                      std::move(cycle));
}

void ServerLogger::doFlush(bool repeat, std::vector<util::JSON> records) {
    (void)repeat;
    util::JSON::Members members;
    members.emplace_back("logs", util::JSON(std::move(records)));
    const util::JSON upload(std::move(members));

    // Taken before m_sessionMutex, never after it.
    host::base::MutexLock sendLock(m_sendMutex);
    std::shared_ptr<IdentitySessionBase> session;
    std::string path;
    {
        // Only copied here: setSession and clearSession never wait behind a send.
        host::base::MutexLock lock(m_sessionMutex);
        session = m_session.lock();
        path = m_path;
    }
    if (!session) {
        batchDone(); // no live session: the records are dropped
        return;
    }
    ServiceRequest request(LOG_SERVICE, LOG_SERVICE_VERSION, path);
    request.setBody(JsonBody(upload));
    std::weak_ptr<IdentitySessionBase> sent = session;
    httpPost(
        sent, request,
        [this, sent](const net::HttpResponse& response) {
            // A status of 400 or more drops the batch and the session it went with, if that one is
            // still stored.
            if (response.statusCode >= 400) {
                if (std::shared_ptr<IdentitySessionBase> live = sent.lock()) clearSession(live.get());
            }
            batchDone();
        },
        [this](const net::HttpError&) { batchDone(); },
        // Not sent (no token, a failed login): the records are dropped and so is the session.
        [this](const std::string&) {
            // Unlike the status path, this clears whatever session is stored now, not the one the
            // batch was meant for.
            batchDone();
            std::shared_ptr<IdentitySessionBase> stored;
            {
                host::base::MutexLock lock(m_sessionMutex);
                stored = m_session.lock();
            }
            if (stored) clearSession(stored.get());
        },
        true);
}

std::string ServerLogger::getPathForTesting() {
    host::base::MutexLock lock(m_sessionMutex);
    return m_path;
}

bool ServerLogger::hasSessionForTesting() {
    host::base::MutexLock lock(m_sessionMutex);
    return !m_session.expired();
}

size_t ServerLogger::getPendingCountForTesting() {
    host::base::MutexLock lock(m_recordsMutex);
    return m_pending.size();
}

} // namespace kcs

namespace kcs::core {

// The CRC goes low byte first; BaseN<3,4> turns each three bytes into four characters, so the
// first six characters cover the first three bytes and part of the fourth.
std::string deviceTagFromId(const std::string& id) {
    const uint32_t crc = crc32(id);
    const uint8_t bytes[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                              static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
    return util::BaseN<3, 4>::encode(bytes, sizeof(bytes)).substr(0, DEVICE_TAG_LENGTH);
}

std::string getDeviceTag() {
    // Read once: the identifier does not change while the process runs.
    static const std::string id = getDeviceId();
    return deviceTagFromId(id);
}

} // namespace kcs::core
