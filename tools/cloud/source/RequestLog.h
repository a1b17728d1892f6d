#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/base/ThreadAnnotations.h"
#include "cloud/CloudServer.h"

namespace cloud {

// The record of the requests received, the newest 10,000 kept. Thread-safe.
class RequestLog {
public:
    static constexpr size_t MAX_KEPT = 10000;

    // Keeps `request` (status 0 until answered) and returns its number for answered().
    uint64_t arrive(RecordedRequest request);
    void answered(uint64_t id, int status);
    std::vector<RecordedRequest> list(const std::optional<std::string>& path) const;
    bool waitFor(const std::string& path, size_t count, int64_t timeoutMillis) const;
    void clear();

private:
    size_t countLocked(const std::string& path) const TESSEL_REQUIRES(m_mutex);

    mutable host::base::Mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::deque<std::pair<uint64_t, RecordedRequest>> m_records TESSEL_GUARDED_BY(m_mutex);
    uint64_t m_nextId TESSEL_GUARDED_BY(m_mutex) = 1;
};

} // namespace cloud
