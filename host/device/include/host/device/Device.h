#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The phone's device services: model and system version, the main screen and the interface
// orientation, network interfaces and reachability, the advertising and vendor identifiers and
// the web engine's user agent.
//
// Every answer comes from one in-memory device profile. It starts from the defaults below (a 2x
// portrait phone on Wi-Fi without an advertising service); tests and the settings loader change
// it through the setters. Thread-safe: every function may be called from any thread.
namespace host::device {

// The main screen in points, with its scale factor (pixels per point).
struct Screen {
    double widthPoints = 375;
    double heightPoints = 667;
    float scale = 2.0f;
};

// Interface orientations, numbered as the platform numbers them.
enum Orientation : int32_t {
    PORTRAIT = 1,
    PORTRAIT_UPSIDE_DOWN = 2,
    LANDSCAPE_RIGHT = 3,
    LANDSCAPE_LEFT = 4,
};

// The user-interface idioms, numbered as the platform numbers them.
constexpr int32_t IDIOM_PHONE = 0;
constexpr int32_t IDIOM_PAD = 1;
// A device that does not answer the idiom query (a test control: no real device reports it).
constexpr int32_t IDIOM_UNSPECIFIED = -1;

// Reachability flags of a route, as the platform numbers them.
constexpr uint32_t REACHABILITY_REACHABLE = 1u << 1;
constexpr uint32_t REACHABILITY_IS_WWAN = 1u << 18;

// The advertising-identifier service of the platform. Its identifier is its own UUID text and
// is given whatever the tracking flag says.
struct AdvertisingService {
    bool trackingEnabled = true;
    std::optional<std::string> identifier;
};

// A link-level (MAC) address.
using LinkAddress = std::array<uint8_t, 6>;

// Phones report this address for their Wi-Fi interface instead of the real one.
constexpr LinkAddress PLACEHOLDER_LINK_ADDRESS = {0x02, 0, 0, 0, 0, 0};

// The machine model; by default the machine name of `uname` ("x86_64"). Empty when unknown.
std::string machineModel();
// The system version; by default VERSION_ID of /etc/os-release, else the kernel release.
std::string systemVersion();
// The main screen, or none on a device without one.
std::optional<Screen> mainScreen();
// The application's interface (status-bar) orientation; PORTRAIT by default.
int32_t statusBarOrientation();
// The interface idiom of the device; IDIOM_PHONE by default.
int32_t interfaceIdiom();
// The link-level address of the named interface, or none when the device has no such interface.
// By default only "en0" exists, with PLACEHOLDER_LINK_ADDRESS.
std::optional<LinkAddress> linkAddress(const std::string& interfaceName);
// The flags of the default route, or none when they cannot be read; REACHABILITY_REACHABLE (a
// Wi-Fi route) by default.
std::optional<uint32_t> reachabilityFlags();
// The advertising-identifier service, or none when the platform has none (the default).
std::optional<AdvertisingService> advertisingService();
// The vendor identifier (upper-case UUID text), or none. By default a new one made on first use,
// kept for the life of the process: like the phone's, it does not survive on its own.
std::optional<std::string> identifierForVendor();
// The user agent of the platform's web view.
std::string webViewUserAgent();

// A new random (version 4) UUID in upper-case text: 36 characters, groups of 8, 4, 4, 4 and 12
// hexadecimal digits separated by "-".
std::string makeUUIDString();

void setMachineModel(std::string model);
void setSystemVersion(std::string version);
void setMainScreen(std::optional<Screen> screen);
void setStatusBarOrientation(int32_t orientation);
void setInterfaceIdiom(int32_t idiom);
// Adds, changes or (with none) removes an interface.
void setLinkAddress(const std::string& interfaceName, std::optional<LinkAddress> address);
void setReachabilityFlags(std::optional<uint32_t> flags);
void setAdvertisingService(std::optional<AdvertisingService> service);
void setIdentifierForVendor(std::optional<std::string> identifier);
void setWebViewUserAgent(std::string userAgent);

// Returns the whole profile to its defaults (a new vendor identifier included). For tests.
void resetProfileForTesting();

} // namespace host::device
