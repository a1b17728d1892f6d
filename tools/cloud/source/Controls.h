#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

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
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::set<std::string> m_held;                    // guarded by m_mutex
    bool m_stopped = false;                          // guarded by m_mutex
    std::string m_deviceLogLevel;                    // guarded by m_mutex
    std::map<std::string, std::string> m_avatars;    // guarded by m_mutex
};

} // namespace cloud
