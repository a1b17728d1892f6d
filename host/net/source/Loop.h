#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/net/UrlSession.h"

namespace host::net {

// The delegate thread: one curl multi handle that runs every transfer of every session, and the
// only thread that calls a session delegate. Work from other threads arrives as posted commands
// (curl_multi_wakeup ends the wait). Lives until process exit, when it ends its transfers without
// calling anyone and joins its thread.
class Loop {
public:
    static Loop& shared();
    ~Loop();

    // Runs `command` on the delegate thread, after the current curl call returns. Any thread.
    void post(std::function<void()> command);
    // The process-wide share of cookies. Thread-safe (curl locks it through our callbacks).
    CURLSH* share() const { return m_share; }

    // Delegate thread only.
    void start(const std::shared_ptr<DataTask>& task);
    void cancel(DataTask* task);
    void invalidate(const std::shared_ptr<UrlSession>& session);

private:
    Loop();
    void run();
    void drainMessages();
    void checkTimeouts();
    long nextWaitMillis();
    void done(DataTask::State& state, CURLcode result);
    bool followRedirect(DataTask::State& state);
    void finish(DataTask::State& state, std::optional<UrlError> error);

    static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* loop);
    static void unlockShare(CURL*, curl_lock_data data, void* loop);

    CURLM* m_multi = nullptr;
    CURLSH* m_share = nullptr;
    std::mutex m_shareMutexes[CURL_LOCK_DATA_LAST];

    std::mutex m_mutex;
    std::vector<std::function<void()>> m_commands; // guarded by m_mutex
    bool m_stopping = false;                       // guarded by m_mutex

    std::map<CURL*, std::shared_ptr<DataTask>> m_running; // delegate thread only
    std::thread m_thread;
};

} // namespace host::net
