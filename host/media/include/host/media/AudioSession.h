#pragma once

#include "host/base/ThreadAnnotations.h"
#include "host/media/MediaError.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace host::media {

// What the platform raises when switching the audio session fails badly; `what()` is its reason.
class AudioSessionException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Interruption types under AUDIO_SESSION_INTERRUPTION_TYPE_KEY.
constexpr uint64_t AUDIO_SESSION_INTERRUPTION_TYPE_ENDED = 0;
constexpr uint64_t AUDIO_SESSION_INTERRUPTION_TYPE_BEGAN = 1;

// The process's audio session. It records every activation request and lets tests script the
// answer and post interruptions (AUDIO_SESSION_INTERRUPTION_NOTIFICATION, delivered on the posting
// thread). Thread-safe.
class AudioSession {
public:
    static AudioSession& sharedInstance();

    // Switches the session on or off and records the request. Returns false, with `error` set
    // when a failure with an error is scripted, for a scripted failure; throws
    // AudioSessionException for a scripted throw. Scripted answers apply to the next call only.
    bool setActive(bool active, std::optional<MediaError>* error = nullptr);
    bool isActive() const;

    // Every setActive request since the last reset, in order.
    std::vector<bool> setActiveCallsForTesting() const;
    // The next setActive returns false, with `error` (or without one when none).
    void failNextSetActiveForTesting(std::optional<MediaError> error);
    // The next setActive throws AudioSessionException with `reason`.
    void throwNextSetActiveForTesting(std::string reason);
    // Posts AUDIO_SESSION_INTERRUPTION_NOTIFICATION with `type` on the calling thread. Any thread.
    void postInterruptionForTesting(uint64_t type);
    void resetForTesting();

private:
    AudioSession() = default;

    mutable host::base::Mutex m_mutex;
    bool m_active TESSEL_GUARDED_BY(m_mutex) = false;
    std::vector<bool> m_calls TESSEL_GUARDED_BY(m_mutex);
    bool m_failNext TESSEL_GUARDED_BY(m_mutex) = false;
    std::optional<MediaError> m_failNextError TESSEL_GUARDED_BY(m_mutex);
    std::optional<std::string> m_throwNextReason TESSEL_GUARDED_BY(m_mutex);
};

} // namespace host::media
