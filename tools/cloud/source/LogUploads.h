#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/base/ThreadAnnotations.h"
#include "cloud/CloudServer.h"

namespace cloud {

// The remote-log uploads accepted, per device tag. Thread-safe.
class LogUploads {
public:
    void add(const std::string& tag, std::vector<LogEntry> upload);
    std::vector<std::vector<LogEntry>> forTag(const std::string& tag) const;

private:
    mutable host::base::Mutex m_mutex;
    std::map<std::string, std::vector<std::vector<LogEntry>>> m_byTag TESSEL_GUARDED_BY(m_mutex);
};

} // namespace cloud
