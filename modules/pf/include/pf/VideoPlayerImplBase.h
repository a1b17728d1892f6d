#pragma once

#include <string>

namespace pf {

// How a movie start ended, as `VideoPlayerImplBase::onPlaybackFinished` reports it.
enum VideoFinishCode : int {
    // The movie played to its end.
    VIDEO_FINISH_ENDED = 0,
    // The user left the player's own controls, or the owner closed the video.
    VIDEO_FINISH_CLOSED = 2,
    // Loading failed: the load time-out passed twice, the network was unavailable, or preparing failed.
    VIDEO_FINISH_LOAD_FAILED = 4,
    // Any other playback error, or a bundle movie that does not exist.
    VIDEO_FINISH_ERROR = 6,
};

// What the movie player tells the player facade's implementation. The player holds a plain
// pointer to it, which must stay valid while the player lives. Main thread only.
class VideoPlayerImplBase {
public:
    virtual ~VideoPlayerImplBase() = default;

    // Playback has really started; once per start.
    virtual void onPlaybackStarted() = 0;
    // Every 0.1 s while playing, with the playback time in seconds.
    virtual void onPlaybackTime(float seconds) = 0;
    virtual void onPlaybackPaused(float seconds) = 0;
    // Playing again, also at the first start.
    virtual void onPlaybackResumed(float seconds) = 0;
    // `code` is a VideoFinishCode; the time reached and the movie's duration in seconds.
    virtual void onPlaybackFinished(int code, float seconds, float durationSeconds) = 0;
    virtual void onCloseButtonPressed() = 0;
    virtual void onExtraButtonPressed(const std::string& buttonId) = 0;

    // The close button's images by bundle name; an empty normal image gives a button titled "x".
    std::string closeButtonImageName;
    std::string closeButtonPressedImageName;
};

} // namespace pf
