/*
 * Keeps received requests in one deque of (number, request) pairs under one mutex, oldest first.
 * arrive() gives each request the next number and wakes every waitFor() caller. answered() later
 * writes the status into the record with that number. list() and waitFor() read only the records
 * still kept, so a request dropped as the oldest no longer counts for either.
 */
#include "RequestLog.h"

#include <algorithm>
#include <chrono>

#include "Text.h"

namespace cloud {

std::string RecordedRequest::header(const std::string& name) const {
    return findHeader(headers, name);
}

void RecordedRequest::keepBody(std::string_view whole) {
    bodySize = whole.size();
    // bodySize keeps the whole length while only the first MAX_KEPT_BODY_BYTES are stored; a
    // shorter body is kept whole.
    body = whole.substr(0, MAX_KEPT_BODY_BYTES);
}

uint64_t RequestLog::arrive(RecordedRequest request) {
    uint64_t id = 0;
    {
        host::base::MutexLock lock(m_mutex);
        id = m_nextId++;
        // The oldest record goes first, so the deque never holds more than MAX_KEPT: the 10,001st
        // request drops number 1.
        if (m_records.size() == MAX_KEPT) m_records.pop_front();
        m_records.emplace_back(id, std::move(request));
    }
    m_arrived.notify_all();
    return id;
}

void RequestLog::answered(uint64_t id, int status) {
    host::base::MutexLock lock(m_mutex);
    // The search runs newest first, where a recent number sits; a number already dropped or
    // cleared is ignored without error.
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
        if (it->first == id) {
            it->second.status = status;
            return;
        }
    }
}

std::vector<RecordedRequest> RequestLog::list(const std::optional<std::string>& path) const {
    host::base::MutexLock lock(m_mutex);
    std::vector<RecordedRequest> out;
    for (const auto& [id, request] : m_records) {
        if (!path || request.path == *path) out.push_back(request);
    }
    return out;
}

size_t RequestLog::countLocked(const std::string& path) const {
    return static_cast<size_t>(std::count_if(m_records.begin(), m_records.end(),
                                             [&](const auto& record) { return record.second.path == path; }));
}

bool RequestLog::waitFor(const std::string& path, size_t count, int64_t timeoutMillis) const {
    // A negative timeout becomes 0, so the call only checks the count once; a longer one is cut to
    // MAX_WAIT_MILLIS.
    const auto timeout = std::chrono::milliseconds(std::clamp<int64_t>(timeoutMillis, 0, CloudServer::MAX_WAIT_MILLIS));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    host::base::MutexLock lock(m_mutex);
    // The count is checked again after every wake, whether the wake was spurious or came from a
    // request to another path. A count of 0 returns true at once.
    while (countLocked(path) < count) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        lock.waitFor(m_arrived, deadline - now);
    }
    return true;
}

void RequestLog::clear() {
    host::base::MutexLock lock(m_mutex);
    // m_nextId is not reset, so numbers go on rising after a clear and answered() finds nothing
    // for a number given out before it.
    m_records.clear();
}

} // namespace cloud
