/*
 * Runs the analytics worker that moves queued records into the stored-log file and on to the
 * collection service. The worker loop sleeps for the wait that WaitSchedule gives, or until a push
 * sets m_wakeSignal. Each pass loads the file, or the copy kept after a failed save, converts the
 * queue into the current session's log, saves, and uploads every log with a bounded Waiter. It
 * then rewrites the file with only the logs that must stay. m_mutex guards the file, the offset
 * and m_unsavedLogs; m_running and m_processing decide whether a pass uploads or only persists;
 * shutdown releases any wait before joining the worker.
 */
#include "analytics/EventDispatcher.h"

#include <algorithm>

#include "analytics/analyticsevents.pb.h"
#include "core/Configuration.h"
#include "core/Core.h"
#include "core/Exception.h"
#include "core/IdentitySession.h"
#include "core/NetworkTime.h"
#include "core/ServiceRequest.h"
#include "lang/Log.h"
#include "lang/Time.h"

namespace kcs::analytics {
namespace {

// A pass converts while stored logs wait only when the queue is fuller than this.
constexpr float PROCESS_RATIO = 0.8f;
// The destructor checks this often whether the worker has left its loop.
constexpr unsigned STOP_POLL_MILLIS = 10;
// Fetched at most once per dispatcher; after that m_backendKnown holds the answer.
constexpr const char* BACKEND_KEY = "AnalyticsUseLegacyBackend";

} // namespace

// One bounded wait of the worker: a server time or one upload's answer. Callbacks hold a share, so
// a late one touches only its own waiter, never the worker's stack or another upload.
struct EventDispatcher::Waiter {
    // Set by whichever callback finishes, or by shutdown to release the worker early.
    lang::Signal done;
    // Stored before done is set, so the worker reads it only after the wait has ended.
    std::atomic<bool> succeeded{false};
};

// Each start moves the deadline to now + 60 s, but only the first start whose wait exceeds 10000
// ms shortens it. Example: with period 60000 and a start at uptime 5000, the deadline is 65000 and
// the wait is 10000.
void WaitSchedule::onStart(int64_t nowMillis) {
    firstPeriodDeadline = nowMillis + FIRST_PERIOD_MILLIS;
    if (firstStart && currentWaitMs > FIRST_WAIT_MILLIS) {
        currentWaitMs = FIRST_WAIT_MILLIS;
        firstStart = false;
    }
}

// Example: with deadline 65000, a call at 20000 returns 10000, and a call at 70000 returns the
// period, 60000. A period of 10000 or less is never shortened, so every wait is the period.
int WaitSchedule::nextWait(int64_t nowMillis, int periodMs) {
    if (nowMillis >= firstPeriodDeadline) currentWaitMs = periodMs;
    return currentWaitMs;
}

EventDispatcher::EventDispatcher(std::shared_ptr<IdentitySessionBase> session, EventQueue* queue, int periodMs,
                                 int maxStoredBytes)
    : core::AsyncServiceBase(false),
      m_session(std::move(session)),
      m_queue(queue),
      m_maxStoredBytes(maxStoredBytes),
      m_currentWaitMs(periodMs),
      m_periodMs(periodMs),
      m_configuration(std::make_unique<Configuration>(m_session, this)),
      m_shutdownStep(std::make_unique<core::ShutdownStep>([this] { shutdown(); })) {
    // Registered last, because a pusher on another thread may call onQueueChanged as soon as this
    // returns.
    m_queue->addListener(this);
}

EventDispatcher::~EventDispatcher() {
    m_shutdownStep.reset(); // waits for the end of the process if it is running the step
    // Unregistered before shutdown, so no pushing thread touches m_wakeSignal while the worker
    // ends.
    m_queue->removeListener(this);
    shutdown();
}

// Flags come first so that the loop leaves and its last step only persists. With m_processing
// false, a woken wait persists instead of uploading.
void EventDispatcher::shutdown() {
    m_shutDown = true;
    m_processing = false;
    m_wakeSignal.set();
    // With no worker (enableUploadsForTesting only), m_loopAlive is false and the poll ends at
    // once. A second call finds m_running already false.
    if (m_running) {
        m_running = false;
        while (m_loopAlive) {
            {
                host::base::MutexLock lock(m_waitMutex);
                // Set again on every poll, because after one release the worker may enter another
                // wait (a server time, then an upload).
                if (m_currentWait) m_currentWait->done.set();
            }
            m_wakeSignal.set();
            lang::Thread::sleep(STOP_POLL_MILLIS);
        }
    }
    m_worker.reset(); // joins
    stopNetworkThread();
    // Reset only after the worker has been joined, since the worker's makeRequest fetches through
    // it.
    m_configuration.reset();
}

void EventDispatcher::start() {
    if (m_shutDown) return;
    m_processing = true;
    // The schedule is computed on a copy and written back field by field.
    WaitSchedule schedule{m_firstPeriodDeadline.load(), m_currentWaitMs.load(), m_firstStart};
    schedule.onStart(lang::getUptimeMillis());
    m_firstPeriodDeadline = schedule.firstPeriodDeadline;
    m_currentWaitMs = schedule.currentWaitMs;
    m_firstStart = schedule.firstStart;
    // stop never ends the worker, so a later start only re-enables processing and moves the
    // deadline.
    if (!m_worker) {
        m_running = true;
        m_worker = new lang::Thread([this] { waitAndProcessPendingEvents(); }, true);
    }
}

void EventDispatcher::stop() {
    m_processing = false;
    m_wakeSignal.set();
}

void EventDispatcher::onQueueChanged(bool popped) {
    // Pops come from the worker's own conversion; waking on them would only start another pass.
    if (!popped) m_wakeSignal.set();
}

void EventDispatcher::setWaitBoundsForTesting(int serverTimeWaitMillis, int uploadWaitMillis) {
    m_serverTimeWaitMillis = serverTimeWaitMillis;
    m_uploadWaitMillis = uploadWaitMillis;
}

void EventDispatcher::waitAndProcessPendingEvents() {
    lang::Thread::setCurrentThreadName("analytics");
    m_loopAlive = true;
    // Catches everything, so a failed persist never ends the loop or the thread.
    auto persistQuietly = [this] {
        try {
            persistPendingEvents();
        } catch (const std::exception& e) {
            LANG_LOG(TAG, lang::log::WARNING, "Failed to persist events: %s", e.what());
        } catch (...) {
            LANG_LOG(TAG, lang::log::WARNING, "Failed to persist events: %s", "unknown error");
        }
    };
    while (m_running) {
        // firstStart is passed as false because nextWait does not read it.
        WaitSchedule schedule{m_firstPeriodDeadline.load(), m_currentWaitMs.load(), false};
        const int wait = schedule.nextWait(lang::getUptimeMillis(), m_periodMs);
        m_currentWaitMs = wait;
        m_wakeSignal.wait(static_cast<unsigned>(std::max(wait, 0)));
        // Reset right after the wait, not after the pass, so a push during the pass leaves the
        // signal set and the next wait returns at once.
        m_wakeSignal.reset();
        if (m_processing && m_running) {
            try {
                // A timeout of 0 gives each request none of its own, so each upload is bounded by
                // m_uploadWaitMillis.
                processEvents(PROCESS_RATIO, 0);
            } catch (const std::exception& e) {
                LANG_LOG(TAG, lang::log::WARNING, "Failed to process events: %s", e.what());
            } catch (...) {
                LANG_LOG(TAG, lang::log::WARNING, "Failed to process events: %s", "unknown error");
            }
        } else {
            persistQuietly();
        }
    }
    // One last persist after the loop, so records queued at shutdown reach the file before
    // m_loopAlive releases shutdown's poll.
    persistQuietly();
    m_loopAlive = false;
}

bool EventDispatcher::saveOrKeep(StoredLogs& logs, bool clear) {
    try {
        if (clear) {
            clearStoredLogs();
        } else {
            saveStoredLogs(logs); // trims `logs` in place first, so a kept copy keeps the cap too
        }
        m_unsavedLogs.reset();
        return true;
    } catch (const std::exception& e) {
        LANG_LOG(TAG, lang::log::WARNING, "Failed to persist events: %s", e.what());
        // When clearing fails, an empty copy is kept, so the next pass does not reload the stale
        // file content it meant to clear.
        m_unsavedLogs = std::make_unique<StoredLogs>(clear ? StoredLogs() : logs);
        return false;
    }
}

void EventDispatcher::persistPendingEvents() {
    host::base::RecursiveMutexLock lock(m_mutex);
    // An empty queue leaves the file untouched.
    if (m_queue->empty()) return;
    StoredLogs logs;
    if (m_unsavedLogs) {
        logs = *m_unsavedLogs;
    } else if (!loadStoredLogs(logs)) {
        return; // the file could not be read: the events wait in the queue
    }
    EventLog scratch;
    // Offline conversion: no token and no server time. The records go into the log without a key,
    // and the converted copy is not used.
    popAndConvertPendingEvents(logs, scratch, false);
    saveOrKeep(logs, false);
}

void EventDispatcher::processEvents(float ratio, int timeoutMs) {
    auto logs = std::make_shared<StoredLogs>();
    bool fileCurrent = false; // the file holds exactly `logs`
    {
        host::base::RecursiveMutexLock lock(m_mutex);
        if (m_unsavedLogs) {
            *logs = *m_unsavedLogs;
        } else {
            if (!loadStoredLogs(*logs)) return; // neither saved over nor cleared; events wait
            fileCurrent = true;
        }
        EventLog converted;
        bool moved = false;
        if (logs->logs_size() == 0) {
            moved = popAndConvertPendingEvents(*logs, converted);
        } else if (static_cast<float>(m_queue->size()) / static_cast<float>(m_queue->maxSize()) > ratio) {
            moved = popAndConvertPendingEvents(*logs, converted);
        }
        if (logs->logs_size() == 0) {
            // An empty file already matches; only a kept unsaved copy means the file still holds
            // older content.
            if (!fileCurrent) saveOrKeep(*logs, true);
            return;
        }
        // Saved only when something changed or the logs came from m_unsavedLogs; the result
        // records whether the file now matches.
        if (moved || !fileCurrent) fileCurrent = saveOrKeep(*logs, false);
    }

    auto retained = std::make_shared<StoredLogs>();
    // Runs without m_mutex, since each log may wait up to the upload bound.
    uploadStoredLogs(logs, retained, timeoutMs);

    host::base::RecursiveMutexLock lock(m_mutex);
    // Every log kept and the file already holding them: nothing to rewrite.
    if (fileCurrent && retained->logs_size() == logs->logs_size()) return;
    // Everything sent empties the file; otherwise only the retained logs are written.
    saveOrKeep(*retained, retained->logs_size() == 0);
}

std::string EventDispatcher::currentAccessToken() {
    try {
        return m_session ? m_session->getAccessToken() : std::string();
    } catch (const Exception&) {
        return "";
    }
}

// Prefix comparison, because makeLogKey puts the token first in a session key.
bool EventDispatcher::findEventLogForToken(const StoredLogs& logs, const std::string& token, int& index) {
    for (int i = 0; i < logs.logs_size(); ++i) {
        const std::string& key = logs.logs(i).key();
        // Without a token only a log that has no key yet is taken, never another session's.
        const bool matches = token.empty() ? key.empty() : key.compare(0, token.size(), token) == 0;
        if (matches) {
            index = i;
            return true;
        }
    }
    return false;
}

bool EventDispatcher::waitFor(const std::shared_ptr<Waiter>& waiter, int millis) {
    {
        host::base::MutexLock lock(m_waitMutex);
        m_currentWait = waiter;
    }
    // Not running means no wait at all and a result of false, which callers treat as failure.
    const bool done = m_running && waiter->done.wait(static_cast<unsigned>(std::max(millis, 0)));
    host::base::MutexLock lock(m_waitMutex);
    m_currentWait.reset();
    return done;
}

bool EventDispatcher::popAndConvertPendingEvents(StoredLogs& logs, EventLog& converted, bool online) {
    host::base::RecursiveMutexLock lock(m_mutex);
    int index = 0;
    // Offline the log is the one without a key: asking for a token may log in.
    const std::string token = online ? currentAccessToken() : std::string();
    const bool found = findEventLogForToken(logs, token, index);
    // A new log is appended when none matches; it is removed again below if nothing goes into it.
    EventLog* target = found ? logs.mutable_logs(index) : logs.add_logs();

    // Skipped when the queue is empty, and after the first successful sync.
    if (online && !m_serverTimeSynced && !m_queue->empty()) {
        try {
            auto waiter = std::make_shared<Waiter>();
            NetworkTime time(m_session);
            time.sync(
                [waiter](unsigned long long) {
                    waiter->succeeded = true;
                    waiter->done.set();
                },
                [waiter](int, const std::string&) { waiter->done.set(); });
            // A time-out, a failed sync or a release by shutdown all end up in the catch below,
            // leaving the offset unchanged.
            if (!waitFor(waiter, m_serverTimeWaitMillis) || !waiter->succeeded) {
                throw Exception("Cannot syncs with the server time");
            }
            // With no offset, m_serverTimeSynced stays false, so the next conversion tries again.
            if (auto offset = serverTimeOffset(time.getTime(), lang::getWallClockSeconds())) {
                m_serverTimeOffset = *offset;
                m_serverTimeSynced = true;
            }
        } catch (const std::exception&) {
            // Converted with the offset known so far; the next conversion tries again.
        }
    }

    bool moved = false;
    while (!m_queue->empty()) {
        lang::analytics::Record record;
        m_queue->pop(record);
        *target->add_events() = toProtoEvent(record, m_serverTimeOffset);
        moved = true;
    }
    if (target->events_size() > 0) {
        // The token again: the wait for the server time may have outlived the first.
        target->set_key(makeLogKey(online ? currentAccessToken() : std::string()));
        converted = *target;
    } else if (!found) {
        logs.mutable_logs()->RemoveLast();
    }
    return moved;
}

void EventDispatcher::uploadStoredLogs(std::shared_ptr<StoredLogs> logs, std::shared_ptr<StoredLogs> retained,
                                       int timeoutMs) {
    for (int i = 0; i < logs->logs_size(); ++i) {
        EventLog& log = *logs->mutable_logs(i);
        if (log.events_size() == 0) continue; // left empty by trimming: nothing to send
        bool keep = true;
        try {
            // When not running, keep stays true and the log is retained unsent.
            if (m_running) {
                auto upload = std::make_shared<Waiter>();
                std::weak_ptr<IdentitySessionBase> session = m_session;
                makeRequest(
                    log,
                    [this, upload, session](ServiceRequest request) {
                        // The request may arrive later on the event thread, after a stop or a
                        // shutdown has begun.
                        if (!m_running) {
                            upload->done.set();
                            return;
                        }
                        httpPost(
                            session, request,
                            [upload](net::HttpResponse response) {
                                const int status = response.statusCode;
                                // Accepted, or refused for good; any other answer is sent again.
                                if ((status >= 200 && status <= 299) || status == 400) upload->succeeded = true;
                                upload->done.set();
                            },
                            [upload](const net::HttpError&&) { upload->done.set(); }, false);
                    },
                    [upload](const std::string&) { upload->done.set(); }, timeoutMs);
                // Example: a timeout of 0 gives 120000; a timeout of 90000 gives max(120000,
                // 180000) = 180000.
                const int bound = std::max(m_uploadWaitMillis.load(), timeoutMs > 0 ? timeoutMs * 2 : 0);
                // No answer within the bound (a refresh after 401 that failed ends with none): kept.
                keep = !(waitFor(upload, bound) && upload->succeeded);
            }
        } catch (const std::exception&) {
            // Any failure to start the request keeps the log for the next pass.
            keep = true;
        }
        if (keep) *retained->add_logs() = log;
    }
}

void EventDispatcher::makeRequest(EventLog& log, std::function<void(ServiceRequest)> onRequest,
                                  std::function<void(const std::string&)> onError, int timeoutMs) {
    // Unlike currentAccessToken, exceptions from getAccessToken propagate from this call.
    const std::string token = m_session ? m_session->getAccessToken() : std::string();
    if (token.empty()) {
        onError("Cannot send analytics events without a valid access token");
        return;
    }
    // Set on the stored log itself, so a retained copy keeps the key it was sent with.
    if (log.key().empty()) log.set_key(makeLogKey(token));

    auto build = [this, timeoutMs](const EventLog& message) {
        ServiceRequest request = createServiceRequest();
        request.setTimeout(timeoutMs);
        const ProtoBufBody body(serializeCompressed(message));
        request.setBody(CompressGzip(body));
        return request;
    };
    if (m_backendKnown) {
        onRequest(build(log));
        return;
    }
    // The callback builds from a copy, since it may run on the event thread after the worker has
    // stopped waiting.
    auto copy = std::make_shared<EventLog>(log);
    m_configuration->fetch(
        BACKEND_KEY,
        [this, copy, build, onRequest](const std::string&, const std::string& value) {
            // Any value other than "false" selects the legacy backend.
            m_legacyBackend = value != "false";
            m_backendKnown = true;
            onRequest(build(*copy));
        },
        [onError](const std::string& message) {
            onError("Failed to resolve the AnalyticsUseLegacyBackend. Error: " + message);
        });
}

ServiceRequest EventDispatcher::createServiceRequest() {
    // The legacy request has a fixed path; the other request names the session's application id in
    // its path.
    if (m_legacyBackend) return ServiceRequest("collector", "1.0", "events");
    return ServiceRequest("hoarder", "1",
                          "events/apps/" + m_session->getSessionParameters()[IdentitySessionParameters::APPLICATION_ID]);
}

} // namespace kcs::analytics
