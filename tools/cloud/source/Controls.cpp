#include "Controls.h"

#include <chrono>

namespace cloud {

void Controls::hold(const std::string& path) {
    std::lock_guard lock(m_mutex);
    if (!m_stopped) m_held.insert(path);
}

void Controls::release(const std::string& path) {
    {
        std::lock_guard lock(m_mutex);
        m_held.erase(path);
    }
    m_released.notify_all();
}

void Controls::releaseAll() {
    {
        std::lock_guard lock(m_mutex);
        m_held.clear();
        m_stopped = true;
    }
    m_released.notify_all();
}

void Controls::waitWhileHeld(const std::string& path) {
    std::unique_lock lock(m_mutex);
    m_released.wait_for(lock, std::chrono::milliseconds(MAX_HOLD_MILLIS), [&] { return !m_held.count(path); });
}

void Controls::setDeviceLogLevel(const std::string& level) {
    std::lock_guard lock(m_mutex);
    m_deviceLogLevel = level;
}

std::string Controls::deviceLogLevel() const {
    std::lock_guard lock(m_mutex);
    return m_deviceLogLevel;
}

void Controls::setAvatarFile(const std::string& name, const std::string& bytes) {
    std::lock_guard lock(m_mutex);
    m_avatars[name] = bytes;
}

std::optional<std::string> Controls::avatarFile(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    auto it = m_avatars.find(name);
    if (it == m_avatars.end()) return std::nullopt;
    return it->second;
}

} // namespace cloud
