// The operations of the content records that reach the shared model and the analytics.

#include "app/core/CHChannel.h"
#include "app/core/CHChannelBanner.h"
#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "app/core/CHVideo.h"
#include "app/core/CHVideoHistoryManager.h"

#include "QueryParameter.h"

#include <algorithm>

namespace {

// Hands the pixel to the content client, which sends it without reading an answer.
void fire(const host::base::Url& url) {
    // `fire` passes the pixel URL as its absolute string and leaves the sending to the content
    // manager. A failure there is not reported back to any caller in this file.
    CHModel::sharedInstance().contentManager().sendAnalyticsEventWithUrl(url.absoluteString());
}

// Fires `url` with `name`=`word` added to its query; false when that gives no URL.
bool fireWith(const host::base::Url& url, const char* name, const std::string& word) {
    // The parameter is added to the URL's string form, and the result is parsed again. When that
    // parse fails, nothing is sent and the false return is the only sign of it.
    auto withParameter = host::base::Url::parse(app_query::appendingQueryParameter(url.absoluteString(), name, word));
    if (!withParameter) return false;
    fire(*withParameter);
    return true;
}

// Maps the interval index to a quartile word, so 0 gives "START" and 2 gives "Q50". Any value
// outside 0 to 4 gives an empty word, and fireWith still appends it as "event=".
std::string progressWord(int64_t interval) {
    static constexpr const char* WORDS[] = {"START", "Q25", "Q50", "Q75", "END"};
    return interval >= 0 && interval < 5 ? WORDS[interval] : "";
}

// Any source other than the three named constants gives an empty word, and that empty word is
// still sent as the "source" parameter.
std::string impressionSourceWord(int64_t source) {
    switch (source) {
    case CHChannelImpressionSourceOnVideoWatched: return "onVideoWatched";
    case CHChannelImpressionSourceOnThemeLoaded: return "onThemeLoaded";
    case CHChannelImpressionSourceOnActivated: return "onActivated";
    default: return "";
    }
}

} // namespace

// Skips the "featured" and "promoted" ids and looks up only the first id left. It returns null
// when channelIds is empty or holds only those two ids.
std::shared_ptr<CHChannel> CHVideo::channel() const {
    auto eligible = std::find_if(channelIds.begin(), channelIds.end(),
                                 [](const std::string& id) { return id != "featured" && id != "promoted"; });
    if (eligible == channelIds.end()) return nullptr;
    return CHModel::sharedInstance().contentManager().channelForChannelIdentifier(*eligible);
}

int32_t CHVideo::numberOfTimesWatched() const {
    auto record = CHModel::sharedInstance().videoHistoryManager().userHistoryForVideoId(identifier);
    // A video with no history record counts as watched zero times.
    return record ? record->numberOfTimesStartedWatching : 0;
}

bool CHVideo::submitChannelAnalyticsEvent(CHEventType type) const {
    // Progress pixels need an "event" quartile word, so they are sent only by
    // submitChannelProgressAnalyticsEventForInterval. The result is true when at least one
    // matching event with a URL was sent.
    if (type == CHEventType::PROGRESS) return false;
    bool fired = false;
    for (const auto& event : events) {
        if (!event || event->type != type || !event->url) continue;
        fire(*event->url);
        fired = true;
    }
    return fired;
}

bool CHVideo::submitChannelProgressAnalyticsEventForInterval(int64_t interval) const {
    bool fired = false;
    for (const auto& event : events) {
        if (!event || event->type != CHEventType::PROGRESS || !event->url) continue;
        // fireWith comes before `|| fired` so that every progress event is still sent after one
        // has succeeded. Putting the flag first would short-circuit and skip the remaining events.
        fired = fireWith(*event->url, "event", progressWord(interval)) || fired;
    }
    return fired;
}

bool CHChannel::submitChannelImpressionAnalyticsEventWithSource(int64_t source) const {
    auto event = eventForType(CHEventType::IMPRESSION);
    if (!event) return false;
    // Returns true whenever an impression event exists, even when it has no URL or the URL with
    // the added source fails to parse.
    if (event->url) fireWith(*event->url, "source", impressionSourceWord(source));
    return true;
}

bool CHChannel::submitAnalyticsEvent(CHEventType type) const {
    auto event = eventForType(type);
    if (!event) return false;
    if (event->url) fire(*event->url);
    return true;
}

void CHChannel::submitPlumeAnalyticsChannelOpened() const {
    // A channel with no identifier is reported with an empty "channel_id".
    CHPlume::sharedInstance().plumeAnalytics()->sendEventWithName(
        "Zibb_target_channel_change", {{"channel_id", identifier.value_or("")}, {"group_id", "zibbstv"}});
}

bool CHChannelBanner::submitImpressionAnalyticsEvent() const {
    return submitAnalyticEventForEvent(eventForType(CHEventType::IMPRESSION));
}

bool CHChannelBanner::submitClickAnalyticsEvent() const {
    return submitAnalyticEventForEvent(eventForType(CHEventType::CLICK));
}

// Both banner submissions return true whenever the event exists, whether or not it carries a URL
// to send.
bool CHChannelBanner::submitAnalyticEventForEvent(const std::shared_ptr<CHEvent>& event) const {
    if (!event) return false;
    if (event->url) fire(*event->url);
    return true;
}
