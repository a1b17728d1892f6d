#pragma once

#include <string>

namespace kcs::ads {

// What the video ad screen reports. Main thread.
class VTRVideoPlayerControllerDelegate {
public:
    // `failed`: the video ended by a load or playback error.
    virtual void onVideoEnded(bool failed, float percentCompleted) = 0;
    virtual void onVideoTrackEvent(const std::string& event) = 0;
    virtual void onCustomControlClicked(const std::string& control, float percentCompleted) = 0;
    virtual void onEndCardReady(bool ok) = 0;
    virtual void onEndCardClick(const std::string& url) = 0;
    virtual void onEndCardTrackEvent(const std::string& type, const std::string& eventId) = 0;

protected:
    ~VTRVideoPlayerControllerDelegate() = default;
};

} // namespace kcs::ads
