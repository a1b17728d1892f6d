#pragma once

namespace kcs::ads {

// Hands the ad screens to the ad service: the rich-media and video views it builds for loaded
// ads, and the in-app browser it opens links in. The application calls it once at start-up,
// before it makes its ad manager. Main thread only.
void installAdScreens();

} // namespace kcs::ads
