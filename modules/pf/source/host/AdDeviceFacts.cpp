#include "pf/AdDeviceFacts.h"

#include <cmath>

#include "host/base/Bundle.h"
#include "host/device/Device.h"
#include "pf/DeviceInfo.h"

namespace kcs::ads {
namespace {

struct PixelSize {
    int width = 0;
    int height = 0;
};

// The product in single precision, the rounding in double, as the platform's own code does it:
// 187.5 points at scale 3 give 563.
int toPixels(double points, float scale) {
    const float product = static_cast<float>(points) * scale;
    return static_cast<int>(std::floor(static_cast<double>(product) + 0.5));
}

PixelSize screenPixels() {
    std::optional<host::device::Screen> screen = host::device::mainScreen();
    if (!screen) return {};
    double width = screen->widthPoints;
    double height = screen->heightPoints;
    const int32_t orientation = host::device::statusBarOrientation();
    const bool landscape =
        orientation == host::device::LANDSCAPE_RIGHT || orientation == host::device::LANDSCAPE_LEFT;
    if (landscape && width < height) std::swap(width, height);
    return {toPixels(width, screen->scale), toPixels(height, screen->scale)};
}

} // namespace

bool isAdvertisingTrackingEnabled() {
    std::optional<host::device::AdvertisingService> service = host::device::advertisingService();
    return service && service->trackingEnabled;
}

std::string getAdvertisingId() {
    std::optional<host::device::AdvertisingService> service = host::device::advertisingService();
    if (!service || !service->identifier) return "";
    return *service->identifier;
}

std::string getBundleId() {
    return host::base::Bundle::mainBundle()->bundleIdentifier().value_or("");
}

bool isUserAgentAvailable() {
    return true;
}

std::string getUserAgent() {
    return host::device::webViewUserAgent();
}

std::string getNetworkType() {
    std::optional<uint32_t> flags = host::device::reachabilityFlags();
    if (!flags) return "";
    return (*flags & host::device::REACHABILITY_IS_WWAN) != 0 ? "cellular" : "wifi";
}

int getScreenWidth() {
    return screenPixels().width;
}

int getScreenHeight() {
    return screenPixels().height;
}

int getScreenPpi() {
    return pf::DeviceInfo::getScreenDpi();
}

} // namespace kcs::ads
