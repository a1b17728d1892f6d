#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/CloudServer.h"

namespace cloud {

// The remote-log uploads accepted, per device tag. Thread-safe.
class LogUploads {
public:
    void add(const std::string& tag, std::vector<LogEntry> upload);
    std::vector<std::vector<LogEntry>> forTag(const std::string& tag) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<std::vector<LogEntry>>> m_byTag;  // guarded by m_mutex
};

} // namespace cloud
