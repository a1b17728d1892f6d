/*
 * Recognises the generated clip names "clip-<N>s.mp4" and writes the VAST document that plays such
 * a clip, leaving "{base}" and "{outside}" for the caller to fill in.
 */
#include "AdClips.h"

#include <cstdio>
#include <string_view>

namespace cloud {

std::optional<int> clipCreativeSeconds(const std::string& name) {
    constexpr std::string_view PREFIX = "clip-", SUFFIX = "s.mp4";
    // The strict length test leaves at least one character between prefix and suffix, so digits[0]
    // below exists; "clip-s.mp4" fails here.
    if (name.size() <= PREFIX.size() + SUFFIX.size() || name.compare(0, PREFIX.size(), PREFIX) != 0 ||
        name.compare(name.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0)
        return std::nullopt;
    const std::string digits = name.substr(PREFIX.size(), name.size() - PREFIX.size() - SUFFIX.size());
    // Two digits at most and no leading zero give each N exactly one name: "clip-5s.mp4" gives 5,
    // while "clip-05s.mp4" and "clip-61s.mp4" give none.
    if (digits.size() > 2 || digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int seconds = std::stoi(digits);
    if (seconds > MAX_CLIP_SECONDS) return std::nullopt;
    return seconds;
}

std::string clipVast(int seconds) {
    char duration[32];
    // The duration as hours, minutes and seconds: 60 gives "00:01:00" and 5 gives "00:00:05".
    std::snprintf(duration, sizeof duration, "00:%02d:%02d", seconds / 60, seconds % 60);
    const std::string id = "clip-" + std::to_string(seconds) + "s";
    std::string tracking;
    // Each event gets its own pixel path, such as "{outside}/pixel/clip-5s-midpoint", so the
    // request log shows which quartiles a player reached.
    for (const char* event : {"start", "firstQuartile", "midpoint", "thirdQuartile", "complete"})
        tracking += std::string(R"(<Tracking event=")") + event + R"("><![CDATA[{outside}/pixel/)" + id + "-" + event +
                    "]]></Tracking>";
    return R"(<?xml version="1.0" encoding="UTF-8"?><VAST version="2.0"><Ad id=")" + id + R"("><InLine>)" +
           R"(<AdSystem>Tessel</AdSystem><AdTitle>)" + id + "</AdTitle>" +
           R"(<Impression><![CDATA[{outside}/pixel/)" + id + "-impression]]></Impression>" +
           "<Creatives><Creative><Linear><Duration>" + duration + "</Duration><TrackingEvents>" + tracking +
           "</TrackingEvents>" + R"(<VideoClicks><ClickThrough><![CDATA[{outside}/landing/)" + id +
           "]]></ClickThrough></VideoClicks>" +
           R"(<MediaFiles><MediaFile delivery="progressive" type="video/mp4" width="640" height="360">)" +
           "<![CDATA[{base}/creatives/" + id + ".mp4]]></MediaFile></MediaFiles></Linear></Creative></Creatives>" +
           "</InLine></Ad></VAST>";
}

} // namespace cloud
