#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "host/base/ThreadAnnotations.h"

namespace cloud {

// What tests set beside the scripts: requests held on arrival, the remote log level that session
// refreshes name, and the avatar files served. Thread-safe.
class Controls {
public:
    // Longest a held request waits; release() or stop() end it sooner.
    static constexpr int64_t MAX_HOLD_MILLIS = 30000;

    void hold(const std::string& path);
    void release(const std::string& path);
    // Releases every held path and holds nothing from now on.
    void releaseAll();
    // Waits while `path` is held, at most MAX_HOLD_MILLIS.
    void waitWhileHeld(const std::string& path);

    void setDeviceLogLevel(const std::string& level);
    std::string deviceLogLevel() const;

    void setAvatarFile(const std::string& name, const std::string& bytes);
    std::optional<std::string> avatarFile(const std::string& name) const;

private:
    mutable host::base::Mutex m_mutex;
    std::condition_variable m_released;
    std::set<std::string> m_held TESSEL_GUARDED_BY(m_mutex);
    bool m_stopped TESSEL_GUARDED_BY(m_mutex) = false;
    std::string m_deviceLogLevel TESSEL_GUARDED_BY(m_mutex);
    std::map<std::string, std::string> m_avatars TESSEL_GUARDED_BY(m_mutex);
};

} // namespace cloud
