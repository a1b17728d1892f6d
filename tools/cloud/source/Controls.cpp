/*
 * Holds named request paths, a log level and avatar bytes, all under one mutex. hold() marks a
 * path, waitWhileHeld() blocks its caller until release() or releaseAll() clears that path or the
 * time limit passes, and releaseAll() also stops any later hold() from taking effect.
 */
#include "Controls.h"

#include <chrono>

namespace cloud {

void Controls::hold(const std::string& path) {
    host::base::MutexLock lock(m_mutex);
    // After releaseAll() a hold is ignored, so no request arriving later blocks until the time
    // limit.
    if (!m_stopped) m_held.insert(path);
}

void Controls::release(const std::string& path) {
    {
        host::base::MutexLock lock(m_mutex);
        m_held.erase(path);
    }
    // The wait is signalled after the lock is dropped; each waiter checks its own path again.
    m_released.notify_all();
}

void Controls::releaseAll() {
    {
        host::base::MutexLock lock(m_mutex);
        m_held.clear();
        m_stopped = true;
    }
    m_released.notify_all();
}

void Controls::waitWhileHeld(const std::string& path) {
    // The deadline is set before the lock is taken, so time spent waiting for the mutex counts
    // against the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(MAX_HOLD_MILLIS);
    host::base::MutexLock lock(m_mutex);
    // The loop checks again after each wake-up, because notify_all() also wakes waiters whose
    // paths are still held.
    while (m_held.count(path)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        lock.waitFor(m_released, deadline - now);
    }
}

void Controls::setDeviceLogLevel(const std::string& level) {
    host::base::MutexLock lock(m_mutex);
    m_deviceLogLevel = level;
}

std::string Controls::deviceLogLevel() const {
    host::base::MutexLock lock(m_mutex);
    return m_deviceLogLevel;
}

void Controls::setAvatarFile(const std::string& name, const std::string& bytes) {
    host::base::MutexLock lock(m_mutex);
    m_avatars[name] = bytes;
}

std::optional<std::string> Controls::avatarFile(const std::string& name) const {
    host::base::MutexLock lock(m_mutex);
    auto it = m_avatars.find(name);
    if (it == m_avatars.end()) return std::nullopt;
    return it->second;
}

} // namespace cloud
