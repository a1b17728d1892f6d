#include "ads/detail/Ad.h"
#include "ads/detail/RendererView.h"
#include "ads/detail/RichMediaView.h"
#include "ads/detail/View.h"
#include "ads/detail/ViewEligibility.h"
#include "ads/detail/ViewFactory.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>

namespace {

// toInt as the ad code defines it, built independently.
int referenceToInt(const std::string& text) {
    if (text.find('\0') != std::string::npos) return 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') return 0;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// A few keys the views read, so that fuzzed records reach every branch.
const char* const KEYS[] = {"type", "adType", "contentType", "width", "height", "sdkConfig", "content"};

} // namespace

// Ad records come from the ad service: any keys and values. Input: a flag byte, then lines of
// "key=value"; a key of one digit stands for one of the keys above.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // One record for the whole run: its timers are made once.
    static kcs::ads::Ad& record = *new kcs::ads::Ad();
    record.ad.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        std::string key = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        if (key.size() == 1 && key[0] >= '0' && key[0] < '0' + static_cast<int>(std::size(KEYS))) key = KEYS[key[0] - '0'];
        record.ad[key] = value;
        if (kcs::ads::toInt(value) != referenceToInt(value)) std::abort();
        if (kcs::ads::toInt(key) != referenceToInt(key)) std::abort();
        start = end + 1;
    }
    // Without a renderer no record ever gets an image view.
    (void)kcs::ads::RendererView::isEligible(record.ad);
    const bool richMedia = kcs::ads::RichMediaView::isEligible(record.ad);
    const bool video = kcs::ads::internal::videoViewIsEligible(record.ad);
    const bool network = kcs::ads::internal::adsSdkViewIsEligible(record.ad);
    if (richMedia && (video || network)) std::abort();
    if (video && network) std::abort();

    record.viewX = (flags & 1) ? 100 : 0;
    record.viewWidth = record.viewHeight = (flags & 2) ? 320 : 0;
    int made = 0;
    kcs::ads::ViewFactory::Makers makers;
    makers.richMedia = [&](kcs::ads::ViewListener*, bool, int, int, int width, int height, float scale) {
        if (width < 0 || height < 0 || !(scale > 0.0f)) std::abort();
        ++made;
        return std::shared_ptr<kcs::ads::View>();
    };
    makers.video = [&](kcs::ads::ViewListener*, kcs::ContentCache*) {
        ++made;
        return std::shared_ptr<kcs::ads::View>();
    };
    makers.network = makers.video;
    kcs::ads::ViewFactory::setMakersForTesting(makers);
    if (kcs::ads::ViewFactory::createView("P", nullptr, record, nullptr, nullptr)) std::abort();
    // One maker at most; an unsized rich-media banner asks none.
    if (made > 1 || (!richMedia && made != static_cast<int>(video || network))) std::abort();
    kcs::ads::ViewFactory::setMakersForTesting({});
    return 0;
}
