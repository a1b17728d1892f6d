/*
 * Finds the view controller that ad screens present over, and follows its chain of presented
 * controllers to the top to present new screens there. It also caches the device idiom and turns
 * URL text into URLs and query maps. The provider and the idiom cache are process-wide, and only
 * resetForTesting clears them.
 */
#include "ads/detail/AdsUtils.h"

#include "ads/AdsPresentation.h"
#include "host/device/Device.h"
#include "host/ui/Application.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"
#include "lang/UTF.h"

namespace kcs::ads {
namespace {

RootViewControllerProvider& provider() {
    // Allocated once and never freed, so the provider stays usable during static destruction.
    static auto* hook = new RootViewControllerProvider();
    return *hook;
}

// -1 until the idiom has been read.
int& cachedIdiomIsPad() {
    static int value = -1;
    return value;
}

// Percent-encodes a path, keeping its "/" separators.
std::string encodePath(const std::string& path) {
    std::string out;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        // Each segment between slashes is encoded on its own and the slashes are put back; a
        // leading or trailing slash survives as an empty segment.
        out += host::base::percentEncode(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

} // namespace

void setRootViewControllerProvider(RootViewControllerProvider hook) {
    provider() = std::move(hook);
}

std::shared_ptr<host::ui::ViewController> getRootViewController() {
    return AdsUtils::getRootViewController();
}

bool isSimulator() {
    return AdsUtils::isSimulator();
}

AdsUtils::Controller AdsUtils::getRootViewController() {
    // A provider that answers null falls through to the window lookup below.
    if (const auto& hook = provider()) {
        if (Controller controller = hook()) return controller;
    }
    auto& app = host::ui::Application::sharedApplication();
    std::shared_ptr<host::ui::Window> window = app.keyWindow();
    // A key window above the normal level, such as an alert's, is passed over for the first
    // window; with no windows the result is null.
    if (window && window->windowLevel() != host::ui::WINDOW_LEVEL_NORMAL) {
        const auto windows = app.windows();
        window = windows.empty() ? nullptr : windows.front();
    }
    return window ? window->rootViewController() : nullptr;
}

AdsUtils::Controller AdsUtils::getCurrentViewController() {
    Controller controller = getRootViewController();
    // Follows presentedViewController until a controller presents nothing, so new screens land on
    // top of whatever is already shown.
    while (controller) {
        Controller presented = controller->presentedViewController();
        if (!presented) break;
        controller = std::move(presented);
    }
    return controller;
}

AdsUtils::Controller AdsUtils::getPresentedViewController(const Controller& controller) {
    return controller ? controller->presentedViewController() : nullptr;
}

void AdsUtils::presentViewController(const Controller& controller, bool animated) {
    if (Controller current = getCurrentViewController()) current->presentViewController(controller, animated, nullptr);
}

void AdsUtils::dismissViewController(const Controller& controller, bool animated) {
    if (controller) controller->dismissViewControllerAnimated(animated, nullptr);
}

bool AdsUtils::interfaceIdiomIsIpad() {
    int& cached = cachedIdiomIsPad();
    // The first call asks the device and stores 1 or 0; later calls reuse that until
    // resetForTesting stores -1.
    if (cached < 0) cached = host::device::interfaceIdiom() == host::device::IDIOM_PAD ? 1 : 0;
    return cached == 1;
}

bool AdsUtils::isSimulator() {
    const std::string model = host::device::machineModel();
    return model == "iPhone Simulator" || model == "iPad Simulator";
}

std::optional<host::base::Url> AdsUtils::stringToURL(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    if (!text->empty() && text->front() == '/') return host::base::Url::parse("file://" + encodePath(*text));
    return host::base::Url::parse(*text);
}

std::optional<std::map<std::string, std::string>> AdsUtils::parseArgsFromURL(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const size_t question = text->find('?');
    // "x?" gives none, but "x?b" passes this check and gives an empty map.
    if (question == std::string::npos || question + 1 == text->size()) return std::nullopt;
    std::map<std::string, std::string> args;
    size_t start = question + 1;
    while (true) {
        const size_t amp = text->find('&', start);
        const std::string part = text->substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const size_t equals = part.find('=');
        // Split at the first "=", so "a=b=c" gives key "a" and value "b=c"; in "x?a=1&b&a=2" the
        // "b" part is skipped and the later "a" wins, leaving {"a": "2"}.
        if (equals != std::string::npos) args[part.substr(0, equals)] = part.substr(equals + 1);
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return args;
}

void AdsUtils::resetForTesting() {
    cachedIdiomIsPad() = -1;
    provider() = nullptr;
}

std::string decodeBridgeArgument(const std::string& text) {
    std::optional<std::string> decoded = host::base::percentDecode(text);
    // An empty input also gives an empty result, so a caller cannot tell it from a failure.
    if (!decoded || !lang::isValidUTF8(*decoded)) return "";
    return *decoded;
}

} // namespace kcs::ads
