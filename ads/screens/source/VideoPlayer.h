#pragma once

#include <map>
#include <string>

#include "lang/Object.h"

namespace kcs::ads {

// The handle through which a video ad view drives the platform's video ad screen and reads VAST
// documents. Main thread only, except parseVast.
class VideoPlayer : public lang::Object {
public:
    // What the screen reports, on the main thread. Reports stop when the handle goes.
    class Listener {
    public:
        // `failed`: the video ended by a load or playback error. `percent` from 0 to 100.
        virtual void onVideoEnded(VideoPlayer& player, bool failed, float percent) = 0;
        virtual void onVideoTrackEvent(VideoPlayer& player, const std::string& event) = 0;
        virtual void onCustomControlClicked(VideoPlayer& player, const std::string& control, float percent) = 0;
        virtual void onEndCardReady(VideoPlayer& player, bool ok) = 0;
        virtual void onEndCardClick(VideoPlayer& player, const std::string& url) = 0;
        virtual void onEndCardTrackEvent(VideoPlayer& player, const std::string& type, const std::string& id) = 0;

    protected:
        ~Listener() = default;
    };

    class Impl;

    VideoPlayer();
    ~VideoPlayer() override;

    // Not owned; set before the first load.
    void setListener(Listener* listener);
    // True when loading started: none under way or done, and `url` is a URL or a path from "/".
    bool load(const std::string& url);
    // An end card: HTML for "mraid", else an http or https URL; onEndCardReady follows.
    void loadEndCard(const std::string& landingPage, const std::string& rmStandard);
    // Mode 2: with the overlay, set up from `properties` (JSON object text).
    void setMode(int mode, const std::string& properties);
    void present();
    void dismiss();

    // The pairs of one VAST document; empty when no reader could be made. Any thread; uses no
    // state of a handle.
    static std::multimap<std::string, std::string> parseVast(const std::string& document);
    static bool isAvailable() { return true; }

    // The platform screen, for tests of this folder.
    Impl& implForTesting() { return *m_impl; }

private:
    lang::Ptr<Impl> m_impl;
};

} // namespace kcs::ads
