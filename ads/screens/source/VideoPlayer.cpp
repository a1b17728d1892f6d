/*
 * Forwards each call of the video ad handle to the platform screen held in Impl: the listener goes
 * to Impl's delegate, loading, modes and presentation to its controller. parseVast stands apart,
 * making a fresh VAST reader for each call.
 */
#include "VideoPlayer.h"

#include <memory>

#include "VideoPlayerImpl.h"
#include "ads/detail/VTRVastParser.h"

namespace kcs::ads {

// Impl is given this handle, so it can pass it back with reports.
VideoPlayer::VideoPlayer() : m_impl(new Impl(this)) {}

VideoPlayer::~VideoPlayer() = default;

void VideoPlayer::setListener(Listener* listener) {
    m_impl->delegate->setListener(listener);
}

bool VideoPlayer::load(const std::string& url) {
    return m_impl->controller->load(url);
}

void VideoPlayer::loadEndCard(const std::string& landingPage, const std::string& rmStandard) {
    m_impl->controller->loadEndCard(landingPage, rmStandard);
}

void VideoPlayer::setMode(int mode, const std::string& properties) {
    m_impl->controller->setMode(mode, properties);
}

void VideoPlayer::present() {
    m_impl->controller->present();
}

void VideoPlayer::dismiss() {
    m_impl->controller->dismiss();
}

std::multimap<std::string, std::string> VideoPlayer::parseVast(const std::string& document) {
    auto parser = VTRVastParser::initWithData(document);
    // No reader means no pairs: an empty multimap, not an error.
    if (!parser) return {};
    return parser->parse();
}

} // namespace kcs::ads
