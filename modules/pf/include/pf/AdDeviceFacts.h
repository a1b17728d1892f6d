#pragma once

#include <string>

// The facts about the device that an ad request carries; the ad code builds its requests from
// them and the identity code reads the advertising identifier and its tracking flag. Each call
// asks the platform again; nothing is cached, none throws, and every function may be called from
// any thread.
namespace kcs::ads {

// False when the platform has no advertising-identifier service; otherwise its tracking flag.
bool isAdvertisingTrackingEnabled();
// The advertising identifier (36-character upper-case UUID text), whatever the tracking flag
// says; empty without the service or when the service gives none.
std::string getAdvertisingId();
// The application's bundle identifier, or empty.
std::string getBundleId();
// Always true: this platform can always tell its user agent.
bool isUserAgentAvailable();
// The platform web view's user agent, or empty. Costly: callers keep the first non-empty one.
std::string getUserAgent();
// "cellular" when the default route is a cellular one, else "wifi" (also when nothing is
// reachable); empty when the route's flags cannot be read.
std::string getNetworkType();
// The main screen's size in pixels: points times scale, rounded half up, with width and height
// exchanged when the interface is landscape and the bounds are portrait-shaped. 0 without a
// screen.
int getScreenWidth();
int getScreenHeight();
// The screen density: pf::DeviceInfo::getScreenDpi.
int getScreenPpi();

} // namespace kcs::ads
