#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/base/Shutdown.h"
#include "host/base/ThreadAnnotations.h"
#include "host/net/UrlProtocol.h"
#include "host/net/UrlSession.h"

namespace host::net {

// What a URL protocol told its client, carried to the delegate thread.
struct ProtocolEvent {
    enum class Kind { RESPONSE, DATA, FINISH, FAILURE, REDIRECT } kind = Kind::FINISH;
    UrlResponse response; // RESPONSE, REDIRECT
    UrlCacheStoragePolicy policy = UrlCacheStoragePolicy::ALLOWED;
    std::string data;
    UrlError error;
    UrlRequest request; // REDIRECT
};

// The delegate thread: one curl multi handle that runs every transfer of every session, and the
// only thread that calls a session delegate. Work from other threads arrives as posted commands
// (curl_multi_wakeup ends the wait). Never destroyed: the end of the process (stopAllThreads)
// stops its thread and joins it; transfers still running then are left without a word to anyone.
class Loop {
public:
    static Loop& shared();

    // Runs `command` on the delegate thread, after the current curl call returns. Any thread.
    void post(std::function<void()> command);
    // The process-wide share of cookies. Thread-safe (curl locks it through our callbacks).
    CURLSH* share() const { return m_share; }

    // Delegate thread only.
    void start(const std::shared_ptr<DataTask>& task);
    void cancel(DataTask* task);
    void invalidate(const std::shared_ptr<UrlSession>& session);
    // An event of the protocol that runs `task`; dropped unless that protocol (`generation`) still
    // runs it.
    void protocolEvent(const std::shared_ptr<DataTask>& task, uint64_t generation, ProtocolEvent event);

private:
    Loop();
    // The end of the process: stop asks the thread to leave its loop; join waits for that until
    // `deadline` and joins it, or names it when it is still busy.
    void stop();
    std::vector<std::string> join(host::base::ShutdownClock::time_point deadline);
    void run();
    void drainMessages();
    void checkTimeouts();
    long nextWaitMillis();
    void done(DataTask::State& state, CURLcode result);
    bool followRedirect(DataTask::State& state);
    void finish(DataTask::State& state, std::optional<UrlError> error);
    // Hands the task to the registered protocol that takes it; false when none does.
    bool startProtocol(const std::shared_ptr<DataTask>& task);

    static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* loop);
    static void unlockShare(CURL*, curl_lock_data data, void* loop);

    CURLM* m_multi = nullptr;
    CURLSH* m_share = nullptr;
    std::mutex m_shareMutexes[CURL_LOCK_DATA_LAST];

    host::base::Mutex m_mutex;
    std::vector<std::function<void()>> m_commands TESSEL_GUARDED_BY(m_mutex);
    bool m_stopping TESSEL_GUARDED_BY(m_mutex) = false;
    bool m_ended TESSEL_GUARDED_BY(m_mutex) = false; // the thread has left its loop
    std::condition_variable m_endedChanged;

    std::map<CURL*, std::shared_ptr<DataTask>> m_running; // delegate thread only
    std::map<DataTask*, std::shared_ptr<DataTask>> m_protocolLoads; // delegate thread only
    std::thread m_thread;
};

} // namespace host::net
