#pragma once

#include <memory>
#include <string>

#include "pf/VideoPlayerImplBase.h"

namespace pf {

// The framework's full-screen movie player: plays one movie from a URL or from a file of the
// application bundle over a backing view with a busy indicator and a close button, retries a slow
// load once (20 s, then 40 s), reports the playback time every 0.1 s, and shows timed and tappable
// image overlays. Everything it sees goes to its observer. The object is also the platform's view
// controller (std::dynamic_pointer_cast to host::ui::ViewController); showThePlayer puts its
// backing view over the key window's root view. Main thread only.
class MoviePlayer {
public:
    // `observer` (not owned, null for none) stays valid while the player lives.
    static std::shared_ptr<MoviePlayer> create(VideoPlayerImplBase* observer);
    virtual ~MoviePlayer() = default;

    // Starts `url` (UTF-8) at `startPos` seconds, reporting to `observer`; `userControl` shows the
    // player's own controls. A "file:" URL names a bundle resource (the text after "file:" without
    // its extension, of the extension's type); one the bundle lacks reports VIDEO_FINISH_ERROR.
    virtual void playMovieAtURL(const std::string& url, VideoPlayerImplBase* observer, bool userControl,
                                float startPos) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual bool isPaused() const = 0;
    // Ends the movie with VIDEO_FINISH_CLOSED.
    virtual void closeVideo() = 0;
    // Takes the player off screen without telling the observer.
    virtual void closePlayer() = 0;
    // The next load gets the first attempt's time-out again.
    virtual void firstAttempt() = 0;
    virtual void showThePlayer() = 0;
    virtual void hideThePlayer() = 0;

    // Whether the system shows extra buttons (version 6.0 or later).
    virtual bool supportExtraButton() const = 0;
    // Position 0 left, 1 centre, anything else right; tapping it reports `identifier`.
    virtual void addExtraButtonWithIdentifier(const std::string& identifier, const std::string& imageName,
                                              int position) = 0;
    // A cell of a three-by-three grid (0-2 the middle row, 3-5 the top, 6-8 the bottom, each left,
    // centre, right), shown for `seconds` each time; `text` is not shown.
    virtual void addExtraLayer(const std::string& imageName, const std::string& text, int position,
                               float seconds) = 0;
};

} // namespace pf
