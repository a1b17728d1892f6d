#include "host/device/Device.h"

#include <sys/random.h>
#include <sys/utsname.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <random>

namespace host::device {
namespace {

struct Profile {
    std::string machineModel;
    std::string systemVersion;
    std::optional<Screen> mainScreen = Screen{};
    int32_t statusBarOrientation = PORTRAIT;
    int32_t interfaceIdiom = IDIOM_PHONE;
    std::map<std::string, LinkAddress> linkAddresses = {{"en0", PLACEHOLDER_LINK_ADDRESS}};
    std::optional<uint32_t> reachabilityFlags = REACHABILITY_REACHABLE;
    std::optional<AdvertisingService> advertisingService;
    std::optional<std::string> identifierForVendor;
    std::string webViewUserAgent;
};

std::string unameMachine() {
    utsname names{};
    if (uname(&names) != 0) return "";
    return names.machine;
}

// VERSION_ID of /etc/os-release without its quotes, else the kernel release.
std::string readSystemVersion() {
    std::ifstream osRelease("/etc/os-release");
    std::string line;
    const std::string key = "VERSION_ID=";
    while (std::getline(osRelease, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        if (!value.empty()) return value;
    }
    utsname names{};
    if (uname(&names) != 0) return "";
    return names.release;
}

Profile defaultProfile() {
    Profile profile;
    profile.machineModel = unameMachine();
    profile.systemVersion = readSystemVersion();
    profile.identifierForVendor = makeUUIDString();
    profile.webViewUserAgent = "Mozilla/5.0 (X11; Linux " + profile.machineModel + ") TesselHost/1.0 Mobile";
    return profile;
}

std::mutex g_mutex;

// Call with g_mutex held.
Profile& profile() {
    static Profile instance = defaultProfile(); // guarded by g_mutex
    return instance;
}

template <class T>
T read(T Profile::*member) {
    std::lock_guard lock(g_mutex);
    return profile().*member;
}

template <class T>
void write(T Profile::*member, T value) {
    std::lock_guard lock(g_mutex);
    profile().*member = std::move(value);
}

} // namespace

std::string machineModel() {
    return read(&Profile::machineModel);
}
std::string systemVersion() {
    return read(&Profile::systemVersion);
}
std::optional<Screen> mainScreen() {
    return read(&Profile::mainScreen);
}
int32_t statusBarOrientation() {
    return read(&Profile::statusBarOrientation);
}
int32_t interfaceIdiom() {
    return read(&Profile::interfaceIdiom);
}
std::optional<uint32_t> reachabilityFlags() {
    return read(&Profile::reachabilityFlags);
}
std::optional<AdvertisingService> advertisingService() {
    return read(&Profile::advertisingService);
}
std::optional<std::string> identifierForVendor() {
    return read(&Profile::identifierForVendor);
}
std::string webViewUserAgent() {
    return read(&Profile::webViewUserAgent);
}

std::optional<LinkAddress> linkAddress(const std::string& interfaceName) {
    std::lock_guard lock(g_mutex);
    const auto& addresses = profile().linkAddresses;
    auto found = addresses.find(interfaceName);
    if (found == addresses.end()) return std::nullopt;
    return found->second;
}

std::string makeUUIDString() {
    // Straight from the kernel's random source: identifiers made on many devices must not collide.
    std::array<uint8_t, 16> bytes;
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n > 0) {
            filled += static_cast<size_t>(n);
        } else if (errno != EINTR) {
            break;
        }
    }
    if (filled < bytes.size()) {
        std::random_device device; // the same source through another door
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(device());
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4: random
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant

    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 0x0F];
    }
    return text;
}

void setMachineModel(std::string model) {
    write(&Profile::machineModel, std::move(model));
}
void setSystemVersion(std::string version) {
    write(&Profile::systemVersion, std::move(version));
}
void setMainScreen(std::optional<Screen> screen) {
    write(&Profile::mainScreen, screen);
}
void setStatusBarOrientation(int32_t orientation) {
    write(&Profile::statusBarOrientation, orientation);
}
void setInterfaceIdiom(int32_t idiom) {
    write(&Profile::interfaceIdiom, idiom);
}
void setReachabilityFlags(std::optional<uint32_t> flags) {
    write(&Profile::reachabilityFlags, flags);
}
void setAdvertisingService(std::optional<AdvertisingService> service) {
    write(&Profile::advertisingService, std::move(service));
}
void setIdentifierForVendor(std::optional<std::string> identifier) {
    write(&Profile::identifierForVendor, std::move(identifier));
}
void setWebViewUserAgent(std::string userAgent) {
    write(&Profile::webViewUserAgent, std::move(userAgent));
}

void setLinkAddress(const std::string& interfaceName, std::optional<LinkAddress> address) {
    std::lock_guard lock(g_mutex);
    auto& addresses = profile().linkAddresses;
    if (address) {
        addresses[interfaceName] = *address;
    } else {
        addresses.erase(interfaceName);
    }
}

void resetProfileForTesting() {
    Profile fresh = defaultProfile();
    std::lock_guard lock(g_mutex);
    profile() = std::move(fresh);
}

} // namespace host::device
