/*
 * Connects a VideoPlayer handle to the platform video screen. Impl builds the delegate first and
 * then the controller around it, so the controller's reports go through the delegate to whatever
 * listener the handle set. On destruction Impl detaches the delegate from the controller before it
 * releases either one.
 */
#pragma once

#include <memory>
#include <string>

#include "VTRVideoPlayerController.h"
#include "VideoPlayer.h"

namespace kcs::ads {

// Forwards the screen's reports to the handle's listener. Main thread only.
class AdsVideoPlayerDelegate final : public VTRVideoPlayerControllerDelegate {
public:
    explicit AdsVideoPlayerDelegate(VideoPlayer* iface) : m_iface(iface) {}
    // Until a listener is set, or once it is set back to null, every report below is dropped.
    void setListener(VideoPlayer::Listener* listener) { m_listener = listener; }

    void onVideoEnded(bool failed, float percent) override {
        if (m_listener) m_listener->onVideoEnded(*m_iface, failed, percent);
    }
    void onVideoTrackEvent(const std::string& event) override {
        if (m_listener) m_listener->onVideoTrackEvent(*m_iface, event);
    }
    void onCustomControlClicked(const std::string& control, float percent) override {
        if (m_listener) m_listener->onCustomControlClicked(*m_iface, control, percent);
    }
    void onEndCardReady(bool ok) override {
        if (m_listener) m_listener->onEndCardReady(*m_iface, ok);
    }
    void onEndCardClick(const std::string& url) override {
        if (m_listener) m_listener->onEndCardClick(*m_iface, url);
    }
    void onEndCardTrackEvent(const std::string& type, const std::string& id) override {
        if (m_listener) m_listener->onEndCardTrackEvent(*m_iface, type, id);
    }

private:
    VideoPlayer* m_iface;                       // owns the Impl that owns this
    VideoPlayer::Listener* m_listener = nullptr; // not owned
};

class VideoPlayer::Impl : public lang::Object {
public:
    // The delegate member is declared before the controller, so it already exists when its raw
    // pointer goes to initWithDelegate.
    explicit Impl(VideoPlayer* iface)
        : delegate(std::make_unique<AdsVideoPlayerDelegate>(iface)),
          controller(VTRVideoPlayerController::initWithDelegate(delegate.get())) {}
    // A screen still on show outlives the handle and reports nothing more.
    ~Impl() override {
        // Detaching comes first, so the controller, which may be shared and live on, stops calling
        // into the delegate before the delegate is destroyed two lines later.
        controller->resetDelegate();
        controller.reset();
        delegate.reset();
    }

    std::unique_ptr<AdsVideoPlayerDelegate> delegate;
    std::shared_ptr<VTRVideoPlayerController> controller;
};

} // namespace kcs::ads
