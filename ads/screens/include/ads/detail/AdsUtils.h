#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/base/Url.h"

namespace host::ui {
class ViewController;
}

namespace kcs::ads {

// Where ad screens present and dismiss themselves, device questions, and the URL helpers of the
// ad screens. Main thread only.
class AdsUtils {
public:
    using Controller = std::shared_ptr<host::ui::ViewController>;

    // The installed provider's answer when it gives one; else the key window's root controller,
    // taken from the first window when the key window is not at the normal level. Null when
    // there is no such window or root.
    static Controller getRootViewController();
    // The topmost controller presented from getRootViewController.
    static Controller getCurrentViewController();
    // What `controller` presents, or null.
    static Controller getPresentedViewController(const Controller& controller);
    static void presentViewController(const Controller& controller, bool animated);
    static void dismissViewController(const Controller& controller, bool animated);

    // The device's idiom is the pad's; read once per process.
    static bool interfaceIdiomIsIpad();
    static bool isSimulator();

    // None for none and for text that is no URL; a text beginning with "/" becomes the file URL
    // of that path.
    static std::optional<host::base::Url> stringToURL(const std::optional<std::string>& text);
    // The "key=value" pairs after the first "?", split at "&"; values stay encoded, a later key
    // replaces an earlier one, parts without "=" are skipped. None for none, for text without
    // "?" and for text that ends with its first "?".
    static std::optional<std::map<std::string, std::string>> parseArgsFromURL(const std::optional<std::string>& text);

    // Forgets the idiom read and the installed provider.
    static void resetForTesting();
};

// The percent-decoding of a bridge argument: empty for a bad escape or for bytes that are not
// UTF-8 once decoded.
std::string decodeBridgeArgument(const std::string& text);

} // namespace kcs::ads
