#include "ads/detail/RichMediaView.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The script-tag test written again with signed positions (-1: not found).
long long findText(const std::string& text, const std::string& needle, long long from) {
    const long long size = static_cast<long long>(text.size());
    const long long length = static_cast<long long>(needle.size());
    for (long long i = from < 0 ? 0 : from; i + length <= size; ++i) {
        if (text.compare(static_cast<size_t>(i), needle.size(), needle) == 0) return i;
    }
    return -1;
}

bool referenceLoadsMraidScript(const std::string& html) {
    const long long name = findText(html, "mraid.js", 0);
    if (name < 0) return false;
    long long open = -1;
    for (long long i = name; i >= 0; --i) {
        if (html[static_cast<size_t>(i)] == '<') {
            open = i;
            break;
        }
    }
    if (open < 0 || findText(html, "script", open + 1) != open + 1) return false;
    const long long source = findText(html, "src", open + 8);
    if (source < 0 || !(source < name - 4)) return false;
    const long long close = findText(html, ">", open);
    return close >= 0 && close > name;
}

} // namespace

// Inline ad content comes from the ad service: any bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string html(reinterpret_cast<const char*>(data), size);
    if (kcs::ads::RichMediaView::loadsMraidScript(html) != referenceLoadsMraidScript(html)) std::abort();
    const std::string plain = kcs::ads::RichMediaView::wrapPage("", false);
    const std::string centred = kcs::ads::RichMediaView::wrapPage("", true);
    for (bool centre : {false, true}) {
        const std::string page = kcs::ads::RichMediaView::wrapPage(html, centre);
        const std::string& empty = centre ? centred : plain;
        if (page.size() != empty.size() + html.size()) std::abort();
        if (page.find(html) == std::string::npos || page.rfind("<html>", 0) != 0) std::abort();
        if (page.compare(page.size() - 14, 14, "</body></html>") != 0) std::abort();
    }
    return 0;
}
