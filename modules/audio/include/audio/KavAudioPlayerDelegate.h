#pragma once

#include <cstdint>
#include <memory>

namespace pf {

// Watches the platform's audio-session interruptions (a call, an alarm, another application
// taking the audio) for an audio output: a beginning calls the begin handler; an end activates
// the audio session again, then calls the end handler. Destroying it deactivates the session.
// Handlers run on the thread that posts the interruption; the object holds no lock. Create and
// destroy it on one thread, not while an interruption is being delivered.
class KavAudioPlayerDelegate {
public:
    using InterruptionHandler = void (*)();

    // Starts watching. A null handler is skipped.
    static std::unique_ptr<KavAudioPlayerDelegate> initWithBeginIterruptionHandler(InterruptionHandler begin,
                                                                                   InterruptionHandler end);
    // Deactivates the audio session, then stops watching.
    ~KavAudioPlayerDelegate();
    KavAudioPlayerDelegate(const KavAudioPlayerDelegate&) = delete;
    KavAudioPlayerDelegate& operator=(const KavAudioPlayerDelegate&) = delete;

    // Switches the shared audio session on or off; a failure is logged, never thrown.
    void setAudioSessionActive(bool active);

private:
    struct Observation;

    KavAudioPlayerDelegate(InterruptionHandler begin, InterruptionHandler end);
    void onAudioSessionInterrupted(uint64_t type);

    InterruptionHandler _beginInterruption;
    InterruptionHandler _endInterruption;
    std::unique_ptr<Observation> m_observation;
};

} // namespace pf
