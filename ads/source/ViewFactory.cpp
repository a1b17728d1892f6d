/*
 * Chooses and builds the view for an ad record. Eligibility is tested in a fixed order. A record
 * with a renderer and a banner image or rich-media ad gets a RendererView; rich-media, video and
 * other-SDK ads then go to makers. Makers come from three process-wide sets under one mutex:
 * testing replacements, installed ones and the built-in network view. These are merged slot by
 * slot into a copy for each call, so the makers run without the lock. Rich-media views are also
 * positioned and sized here.
 */
#include "ads/detail/ViewFactory.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "AdsSdkView.h"
#include "ads/detail/Ad.h"
#include "ads/detail/Config.h"
#include "ads/detail/RendererView.h"
#include "ads/detail/ViewEligibility.h"
#include "lang/Log.h"

namespace kcs::ads {

namespace {

const char* const TAG = "Ads/ViewFactory";
// An ad's size beyond this many pixels is malformed and counts as not given.
constexpr int MAX_AD_SIDE = 10000;

std::string valueOf(const std::map<std::string, std::string>& ad, const char* key) {
    const auto found = ad.find(key);
    return found == ad.end() ? std::string() : found->second;
}

bool has(const std::map<std::string, std::string>& ad, const char* key, std::initializer_list<const char*> values) {
    const auto found = ad.find(key);
    if (found == ad.end()) return false;
    return std::any_of(values.begin(), values.end(), [&](const char* value) { return found->second == value; });
}

// The ad's "width" or "height"; 0 when absent, malformed, negative or beyond MAX_AD_SIDE.
int adSide(const std::map<std::string, std::string>& ad, const char* key) {
    // toInt yields 0 for text that is not a whole number, so absent and malformed sides both come
    // out 0.
    const int value = toInt(valueOf(ad, key));
    return value < 0 || value > MAX_AD_SIDE ? 0 : value;
}

int clampToInt(int64_t value) {
    // Used for position arithmetic done in 64 bits, where a far-off coordinate minus half a width
    // could leave the int range.
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// floor(d × side + 0.5) in float, kept within the int range.
int scaled(float d, int side) {
    const float value = std::floor(d * static_cast<float>(side) + 0.5f);
    if (!(value >= 0.0f)) return 0; // negative or NaN
    if (value >= 2147483520.0f) return INT_MAX; // the largest float below 2^31
    return static_cast<int>(value);
}

// Built-in makers: the network view. The rich-media and video views are the ad screens', which
// install their makers.
ViewFactory::Makers builtInMakers() {
    ViewFactory::Makers makers;
    makers.network = [](ViewListener* listener, ContentCache* cache) -> std::shared_ptr<View> {
        return std::make_shared<AdsSdkView>(listener, cache);
    };
    return makers;
}

// Each slot: the one replaced for a test, else the installed one, else the built-in one.
void fillFrom(ViewFactory::Makers& makers, const ViewFactory::Makers& fallback) {
    if (!makers.richMedia) makers.richMedia = fallback.richMedia;
    if (!makers.video) makers.video = fallback.video;
    if (!makers.network) makers.network = fallback.network;
}

std::mutex g_makersMutex;
ViewFactory::Makers& installedMakers() {
    static ViewFactory::Makers instance = builtInMakers();
    return instance;
}
ViewFactory::Makers& testingMakers() {
    static ViewFactory::Makers instance;
    return instance;
}

ViewFactory::Makers currentMakers() {
    std::lock_guard lock(g_makersMutex);
    // Testing slots take precedence; only their empty slots fall back to the installed set.
    ViewFactory::Makers makers = testingMakers();
    fillFrom(makers, installedMakers());
    return makers;
}

} // namespace

namespace internal {

bool videoViewIsEligible(const std::map<std::string, std::string>& ad) {
    return has(ad, "type", {"ad"}) && has(ad, "adType", {"interstitial"}) && has(ad, "contentType", {"video", "vast"});
}

bool richMediaViewIsEligible(const std::map<std::string, std::string>& ad) {
    return has(ad, "type", {"ad"}) && has(ad, "adType", {"banner", "expandable", "interstitial"}) &&
           has(ad, "contentType", {"rich-media", "image", "inline-rich-media"});
}

bool adsSdkViewIsEligible(const std::map<std::string, std::string>& ad) {
    return has(ad, "type", {"otherSDK"}) && has(ad, "adType", {"interstitial", "banner"}) && ad.count("sdkConfig") != 0;
}

} // namespace internal

std::shared_ptr<View> ViewFactory::createView(const std::string& placement, ViewListener* listener, const Ad& record,
                                              const std::shared_ptr<Config>& config, ContentCache* cache) {
    const auto& ad = record.ad;
    const Makers makers = currentMakers();
    std::shared_ptr<View> view;
    // Tested before rich media, so a banner image ad with a renderer never reaches the rich-media
    // maker, even though it also qualifies there.
    if (record.renderer && RendererView::isEligible(ad)) {
        view = std::make_shared<RendererView>(listener, record.renderer, placement);
    } else if (internal::richMediaViewIsEligible(ad)) {
        int x = record.viewX;
        int y = record.viewY;
        int width = record.viewWidth;
        int height = record.viewHeight;
        float scale = 1.0f;
        const int adWidth = adSide(ad, "width");
        const int adHeight = adSide(ad, "height");
        // With a view size given, the ad is scaled to fit inside it, keeping its aspect: a 320×100
        // view and a 640×100 ad give min(0.5, 1.0) = 0.5; with either ad side 0 the scale stays 1.
        if (width != 0 && height != 0) {
            if (adWidth >= 1 && adHeight >= 1)
                scale = std::min(static_cast<float>(width) / static_cast<float>(adWidth),
                                 static_cast<float>(height) / static_cast<float>(adHeight));
        } else {
            // Otherwise the ad's own size is scaled by the dp factor (ppi × 0.00625): at 320 ppi
            // that factor is 2, so a 300×250 ad becomes 600×500.
            const float d = getDpScale();
            width = scaled(d, adWidth);
            height = scaled(d, adHeight);
            // A given point is taken as the centre: (400, 300) with 600×500 gives (100, 50).
            if (x != 0 || y != 0) {
                x = clampToInt(int64_t{x} - width / 2);
                y = clampToInt(int64_t{y} - height / 2);
            } else {
                // With no point, the view sits at the top right: a screen 1080 wide and a width of
                // 600 give x = 480; without a config, x becomes −width.
                const int screenWidth = config ? config->getScreenWidth() : 0;
                x = clampToInt(int64_t{screenWidth} - width);
                y = 0;
            }
        }
        // Any placement name containing "NewsFeed" is passed to the maker as a news-feed view. An
        // interstitial is built even with a zero size; other rich-media ads need both sides
        // non-zero.
        const bool newsFeed = placement.find("NewsFeed") != std::string::npos;
        // A rich-media ad that cannot be sized ends here: no other kind is tried.
        if ((has(ad, "adType", {"interstitial"}) || (width != 0 && height != 0)) && makers.richMedia)
            view = makers.richMedia(listener, newsFeed, x, y, width, height, scale);
    } else if (internal::videoViewIsEligible(ad)) {
        if (makers.video) view = makers.video(listener, cache);
    } else if (internal::adsSdkViewIsEligible(ad)) {
        if (makers.network) view = makers.network(listener, cache);
    }
    // Reached when no kind matches, or when the chosen maker slot is empty or returns null.
    if (!view) LANG_LOG(TAG, lang::log::ERROR, "Failed to create view for %s", placement.c_str());
    return view;
}

void ViewFactory::installMakers(Makers makers) {
    std::lock_guard lock(g_makersMutex);
    // Empty slots in the new set keep the previously installed makers, so installing only the
    // rich-media maker keeps the built-in network view.
    fillFrom(makers, installedMakers());
    installedMakers() = std::move(makers);
}

void ViewFactory::setMakersForTesting(Makers replacement) {
    std::lock_guard lock(g_makersMutex);
    // Replaced whole, unlike installMakers: an empty set here restores the installed makers.
    testingMakers() = std::move(replacement);
}

} // namespace kcs::ads
