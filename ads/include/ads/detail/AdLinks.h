#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The ad manager's readers of the ad record's JSON members, apart from the manager so that tests
// and fuzzing can call them. Any thread.
namespace kcs::ads {

// An ad carries at most this many outside links of each kind; a few pixels per party is the
// practice, and each one is a request the device sends for somebody else.
constexpr size_t MAX_TRACKING_LINKS = 20;

// The network name of an "sdkConfig" text: the "sdk" String of the first element of the Array;
// empty for an empty Array or a first element without "sdk". Any other shape is logged at ERROR
// ("Error parsing sdkConfig: %s") and gives an empty name.
std::string readSdkName(const std::string& sdkConfig);

// Appends the Strings of the "impression" and "click" Arrays of a "trackingLinks" Object text to
// the two lists, at most MAX_TRACKING_LINKS each (the rest dropped with one WARNING). A parse or
// type error is logged at ERROR ("Error parsing tracking links: %s"); links appended before it
// stay.
void readTrackingLinks(const std::string& text, std::vector<std::string>& impressionLinks,
                       std::vector<std::string>& clickLinks);

// The scheme of `url` in lower case: the text before the first ":" when it is an RFC 3986 scheme
// (a letter, then letters, digits, "+", "-" or "."), else empty.
std::string urlScheme(const std::string& url);

} // namespace kcs::ads
