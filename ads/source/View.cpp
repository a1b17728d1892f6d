#include "ads/detail/View.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "pf/AdDeviceFacts.h"

namespace kcs::ads {

bool View::show(const std::string& placement) {
    this->placement = placement;
    return false;
}

bool View::hide(const std::string& placement) {
    this->placement = placement;
    return false;
}

float getDpScale() {
    return static_cast<float>(getScreenPpi()) * 0.00625f;
}

int toInt(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // Nothing read, or something after the number (an embedded NUL counts too).
    if (end == begin || end != begin + text.size()) return 0;
    // long is wider than int here: saturate at the int limits ourselves.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace kcs::ads
