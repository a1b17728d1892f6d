#pragma once

#include <optional>
#include <string>

namespace cloud {

// The video creatives "clip-<N>s.mp4", N seconds long, N from 1 to this.
constexpr int MAX_CLIP_SECONDS = 60;

// The seconds N of a creative name "clip-<N>s.mp4" (N from 1 to MAX_CLIP_SECONDS, no leading zero);
// none for any other name.
std::optional<int> clipCreativeSeconds(const std::string& name);

// An inline VAST document of one linear ad of `seconds` on "{base}/creatives/clip-<seconds>s.mp4",
// with its impression, quartile and click pixels and its landing page on "{outside}".
std::string clipVast(int seconds);

} // namespace cloud
