/*
 * Watches the shared audio session for interruptions by registering with the default notification
 * center, using that session as the sender. The callback reads the interruption type from the
 * notification's userInfo: a beginning calls the begin handler, and an end reactivates the session
 * before calling the end handler. setAudioSessionActive logs a failure or an exception with a
 * fixed tag, function text and line constant. The destructor deactivates the session, then ends
 * the watch by resetting the token.
 */
#include "audio/KavAudioPlayerDelegate.h"

#include <any>
#include <exception>

#include "host/base/NotificationCenter.h"
#include "host/media/AudioSession.h"
#include "host/media/MediaNotifications.h"
#include "lang/Log.h"

namespace pf {
namespace {

constexpr const char* TAG = "AudioSession";
// The function text carried by both kinds of failure record; the test expects exactly this string.
constexpr const char* SET_ACTIVE_FUNCTION = "-[KavAudioPlayerDelegate setAudioSessionActive:]";
// The source lines the audio session's failures have always been reported with.
constexpr int SET_ACTIVE_FAILED_LINE = 78;
constexpr int SET_ACTIVE_THREW_LINE = 83;

} // namespace

// The token keeps the registration alive; resetting it ends the watch.
struct KavAudioPlayerDelegate::Observation {
    host::base::NotificationToken token;
};

std::unique_ptr<KavAudioPlayerDelegate> KavAudioPlayerDelegate::initWithBeginIterruptionHandler(
    InterruptionHandler begin, InterruptionHandler end) {
    // Plain new is used because the constructor is private, which std::make_unique cannot reach.
    return std::unique_ptr<KavAudioPlayerDelegate>(new KavAudioPlayerDelegate(begin, end));
}

KavAudioPlayerDelegate::KavAudioPlayerDelegate(InterruptionHandler begin, InterruptionHandler end)
    : _beginInterruption(begin), _endInterruption(end), m_observation(std::make_unique<Observation>()) {
    // The callback captures this, so the token must be reset before the object is gone; the
    // destructor does that.
    m_observation->token = host::base::NotificationCenter::defaultCenter().addObserver(
        host::media::AUDIO_SESSION_INTERRUPTION_NOTIFICATION, &host::media::AudioSession::sharedInstance(),
        [this](const host::base::Notification& notification) {
            auto found = notification.userInfo.find(host::media::AUDIO_SESSION_INTERRUPTION_TYPE_KEY);
            if (found == notification.userInfo.end()) return;
            // A notification without the key, or whose type is not stored as uint64_t, is ignored.
            const auto* type = std::any_cast<uint64_t>(&found->second);
            if (type) onAudioSessionInterrupted(*type);
        });
}

KavAudioPlayerDelegate::~KavAudioPlayerDelegate() {
    // Deactivation happens while the watch is still in place, and only then is the registration
    // dropped.
    setAudioSessionActive(false);
    m_observation->token.reset();
}

void KavAudioPlayerDelegate::onAudioSessionInterrupted(uint64_t type) {
    if (type == host::media::AUDIO_SESSION_INTERRUPTION_TYPE_BEGAN) {
        if (_beginInterruption) _beginInterruption();
    } else if (type == host::media::AUDIO_SESSION_INTERRUPTION_TYPE_ENDED) {
        // Activating first means the end handler already sees an active session.
        setAudioSessionActive(true);
        if (_endInterruption) _endInterruption();
    }
}

void KavAudioPlayerDelegate::setAudioSessionActive(bool active) {
    try {
        std::optional<host::media::MediaError> error;
        // A failure is logged only when an error was filled in; a failure with no error stays
        // silent.
        if (!host::media::AudioSession::sharedInstance().setActive(active, &error) && error) {
            lang::log::write(TAG, __FILE__, SET_ACTIVE_FUNCTION, SET_ACTIVE_FAILED_LINE, lang::log::ERROR,
                             "setActive failed: %s", error->description.c_str());
        }
    } catch (const std::exception& e) {
        lang::log::write(TAG, __FILE__, SET_ACTIVE_FUNCTION, SET_ACTIVE_THREW_LINE, lang::log::ERROR,
                         "setActive threw an execption: %s", e.what());
    }
}

} // namespace pf
