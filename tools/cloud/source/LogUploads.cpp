#include "LogUploads.h"

#include <utility>

namespace cloud {
namespace {

// A device uploads every 5 s at most; this keeps the last hour and a half of one device's uploads.
constexpr size_t MAX_UPLOADS_PER_TAG = 1000;

} // namespace

void LogUploads::add(const std::string& tag, std::vector<LogEntry> upload) {
    host::base::MutexLock lock(m_mutex);
    auto& uploads = m_byTag[tag];
    if (uploads.size() == MAX_UPLOADS_PER_TAG) uploads.erase(uploads.begin());
    uploads.push_back(std::move(upload));
}

std::vector<std::vector<LogEntry>> LogUploads::forTag(const std::string& tag) const {
    host::base::MutexLock lock(m_mutex);
    auto it = m_byTag.find(tag);
    return it == m_byTag.end() ? std::vector<std::vector<LogEntry>>{} : it->second;
}

} // namespace cloud
