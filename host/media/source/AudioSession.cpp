/*
 * A process-wide simulated audio session. setActive logs each request, then throws or fails once
 * when a test armed that, and otherwise stores the new state. All state sits behind one mutex; the
 * test hooks arm the next call, read the log, post an interruption notification and clear
 * everything.
 */
#include "host/media/AudioSession.h"

#include "host/base/NotificationCenter.h"
#include "host/media/MediaNotifications.h"

#include <memory>

namespace host::media {

AudioSession& AudioSession::sharedInstance() {
    // Never deleted, so the raw pointer the interruption notification carries stays valid until
    // the process exits.
    static AudioSession* session = new AudioSession;
    return *session;
}

bool AudioSession::setActive(bool active, std::optional<MediaError>* error) {
    host::base::MutexLock lock(m_mutex);
    // Logged before any armed outcome, so the log includes calls that threw or failed.
    m_calls.push_back(active);
    // A pending throw wins over a pending failure; each is used once and leaves m_active as it
    // was.
    if (m_throwNextReason) {
        std::string reason = std::move(*m_throwNextReason);
        m_throwNextReason.reset();
        throw AudioSessionException(reason);
    }
    if (m_failNext) {
        m_failNext = false;
        if (error) *error = m_failNextError;
        m_failNextError.reset();
        return false;
    }
    m_active = active;
    return true;
}

bool AudioSession::isActive() const {
    host::base::MutexLock lock(m_mutex);
    return m_active;
}

std::vector<bool> AudioSession::setActiveCallsForTesting() const {
    host::base::MutexLock lock(m_mutex);
    return m_calls;
}

void AudioSession::failNextSetActiveForTesting(std::optional<MediaError> error) {
    host::base::MutexLock lock(m_mutex);
    m_failNext = true;
    m_failNextError = std::move(error);
}

void AudioSession::throwNextSetActiveForTesting(std::string reason) {
    host::base::MutexLock lock(m_mutex);
    m_throwNextReason = std::move(reason);
}

void AudioSession::postInterruptionForTesting(uint64_t type) {
    // The session lives as long as the process: the notification refers to it without owning it.
    std::shared_ptr<void> object(std::shared_ptr<void>(), this);
    host::base::NotificationCenter::defaultCenter().post(AUDIO_SESSION_INTERRUPTION_NOTIFICATION, object,
                                                         {{AUDIO_SESSION_INTERRUPTION_TYPE_KEY, type}});
}

void AudioSession::resetForTesting() {
    host::base::MutexLock lock(m_mutex);
    m_active = false;
    m_calls.clear();
    m_failNext = false;
    m_failNextError.reset();
    m_throwNextReason.reset();
}

} // namespace host::media
