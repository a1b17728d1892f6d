/*
 * Sends analytics events for launches, view changes, video playback, ad skips, sessions, channel
 * targeting and notification subscriptions. Every event goes through sendEventWithName. It drops
 * the event if the name or any parameter is not valid UTF-8, or if the identity wrapper does not
 * permit analytics, and otherwise restarts the session and logs the event. Location strings are
 * words joined with " > ": contextString describes where playback started, and
 * locationStringFromAnalyticsContext describes where the user is. setCurrentView stores the new
 * view and reports the change. The launch event marks the app as used, both in memory and in user
 * defaults.
 */
#include "app/core/CHPlumeAnalytics.h"

#include "app/core/CHApplicationLaunchState.h"
#include "app/core/CHPlume.h"
#include "app/core/CHVideo.h"

#include "analytics/SessionManager.h"
#include "host/base/Calendar.h"
#include "host/base/UserDefaults.h"
#include "lang/UTF.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace {

constexpr const char* GROUP_ID = "zibbstv";
// Example: "channels > c1 > v1".
constexpr const char* SEPARATOR = " > ";

// A separator is added only once text is non-empty, so an empty first word adds nothing: {"", "b"}
// gives "b".
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        if (!text.empty()) text += SEPARATOR;
        text += word;
    }
    return text;
}

// Absent values become empty strings, so every parameter key is still sent.
std::string text(const std::optional<std::string>& value) { return value.value_or(""); }
std::string flag(bool value) { return value ? "true" : "false"; }
// "%ld": integers never take a locale's grouping.
std::string integer(int64_t value) { return std::to_string(value); }

// "%.2f" in the "C" locale, whatever the process's locale; a non-finite proportion reads 0.00.
std::string twoDecimals(double value) {
    // Example: 0.456 gives "0.46", and NaN gives "0.00".
    if (!std::isfinite(value)) value = 0;
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 2);
    // Fails only for magnitudes too long for 64 characters, which also read "0.00".
    if (result.ec != std::errc()) return "0.00";
    return std::string(buffer, result.ptr);
}

// Whole seconds since 1970, rounded to the nearest with halves away from zero.
int64_t roundedSeconds(const host::base::Date& date) {
    return static_cast<int64_t>(std::llround(date.timeIntervalSince1970()));
}

// A new session manager on the facade's identity, or on null when there is no wrapper.
std::shared_ptr<kcs::analytics::SessionManager> facadeSessionManager() {
    auto wrapper = CHPlume::sharedInstance().plumeIdentityWrapper();
    return std::make_shared<kcs::analytics::SessionManager>(wrapper ? wrapper->plumeIdentity() : nullptr);
}

} // namespace

// Starts with the base context, adds the video id only when playing all or from recommendations,
// then adds play_all or a positive panel index. Other base contexts add no opening word. Example:
// channels, channel "c1", video "v1", recommendations, panel 3 give "channels > c1 > v1 >
// recommendations > 3".
std::string CHPlumeAnalyticsContext::contextString() const {
    std::vector<std::string> words;
    if (baseContext == CHPlumeAnalyticsBaseContextDeepLink) {
        words.push_back("deep_link");
        if (deepLinkUrl) words.push_back(deepLinkUrl->absoluteString());
    } else if (baseContext == CHPlumeAnalyticsBaseContextChannels) {
        words.push_back("channels");
        if (channelIdentifier) words.push_back(*channelIdentifier);
    } else if (baseContext == CHPlumeAnalyticsBaseContextHistory) {
        words.push_back("history");
    }
    if (videoIdentifier && (playAll || recommendations)) {
        words.push_back(*videoIdentifier);
        if (recommendations) words.push_back("recommendations");
    }
    if (playAll) {
        words.push_back("play_all");
    } else if (panelIndex > 0) {
        words.push_back(integer(panelIndex));
    }
    return joined(words);
}

CHPlumeAnalytics::CHPlumeAnalytics() : CHPlumeAnalytics(facadeSessionManager()) {}

// Reads the used-before flag once; later changes go through setAppLaunchedPreviously.
CHPlumeAnalytics::CHPlumeAnalytics(std::shared_ptr<kcs::analytics::SessionManager> sessionManager)
    : m_sessionManager(std::move(sessionManager)),
      m_appLaunchedPreviously(host::base::UserDefaults::standardUserDefaults().boolForKey(APP_USED_PREVIOUSLY_KEY)) {}

CHPlumeAnalytics::~CHPlumeAnalytics() = default;

// With a null session manager, start and stop do nothing.
void CHPlumeAnalytics::start() {
    if (m_sessionManager) m_sessionManager->start();
}

void CHPlumeAnalytics::stop() {
    if (m_sessionManager) m_sessionManager->stop();
}

// Takes the previous view before storing the new one, so the change event has both ends.
void CHPlumeAnalytics::setCurrentView(std::shared_ptr<CHPlumeAnalyticsView> view) {
    const std::shared_ptr<CHPlumeAnalyticsView> previous = currentView.get();
    currentView.set(view);
    submitPlumeAnalyticsViewChangedFromAnalyticsView(previous.get(), view.get());
}

// Keeps the in-memory flag and the stored default in step.
void CHPlumeAnalytics::setAppLaunchedPreviously(bool launched) {
    m_appLaunchedPreviously = launched;
    host::base::UserDefaults::standardUserDefaults().setBool(APP_USED_PREVIOUSLY_KEY, launched);
}

bool CHPlumeAnalytics::validParameters(const Parameters& parameters) {
    for (const auto& [key, value] : parameters) {
        if (!lang::isValidUTF8(key) || !lang::isValidUTF8(value)) return false;
    }
    return true;
}

// A dropped event returns before the session is started. The event is logged through the static
// logEvent, not through m_sessionManager.
void CHPlumeAnalytics::sendEventWithName(const std::string& name, const Parameters& parameters) {
    if (!validParameters(parameters) || !lang::isValidUTF8(name)) return;
    auto wrapper = CHPlume::sharedInstance().plumeIdentityWrapper();
    if (!wrapper || !wrapper->analyticsPermitted()) return;
    // An event after stop starts the session again.
    start();
    kcs::analytics::SessionManager::logEvent(name, parameters);
}

// A null view reads as a default-constructed view. Base contexts without a case, such as deep
// link, give an empty string. Example: TV guide with channel "c1" and video "v1" gives "tvguide >
// c1 > v1".
std::string CHPlumeAnalytics::locationStringFromAnalyticsContext(const CHPlumeAnalyticsView* view) {
    static const CHPlumeAnalyticsView channels;
    if (!view) view = &channels;
    std::vector<std::string> words;
    switch (view->baseContext) {
    case CHPlumeAnalyticsBaseContextChannels:
        words.push_back("channels");
        if (view->channelIdentifier) words.push_back(*view->channelIdentifier);
        if (view->videoIdentifier) words.push_back(*view->videoIdentifier);
        break;
    case CHPlumeAnalyticsBaseContextHistory:
        words.push_back("history");
        if (view->videoIdentifier) words.push_back(*view->videoIdentifier);
        break;
    case CHPlumeAnalyticsBaseContextTVGuide:
        words.push_back("tvguide");
        if (view->channelIdentifier) words.push_back(*view->channelIdentifier);
        if (view->videoIdentifier) words.push_back(*view->videoIdentifier);
        break;
    case CHPlumeAnalyticsBaseContextInfo:
        words.push_back("info");
        if (view->infoPage) words.push_back(*view->infoPage);
        break;
    default:
        break;
    }
    return joined(words);
}

// Empty when no playback context is set.
std::string CHPlumeAnalytics::contextText() const {
    return m_currentContext ? m_currentContext->contextString() : "";
}

// Shared by the first-started, first-completed and daily-view events; a null video sends an empty
// name and id.
void CHPlumeAnalytics::sendVideoEvent(const std::string& name, const std::shared_ptr<CHVideo>& video,
                                      const std::optional<std::string>& channelIdentifier, bool playAllEnabled) {
    sendEventWithName(name, {{"video_name", video ? text(video->secondaryId) : ""},
                             {"video_id", video ? text(video->identifier) : ""},
                             {"play_all_turned_on", flag(playAllEnabled)},
                             {"context", contextText()},
                             {"channel_id", text(channelIdentifier)},
                             {"group_id", GROUP_ID}});
}

// The proportion is sent as given, with two decimals: 0.5 is sent as "0.50", not scaled to a
// percentage.
void CHPlumeAnalytics::submitPlumeAnalyticsVideoWatchedDuration(int64_t seconds, const std::shared_ptr<CHVideo>& video,
                                                                double proportionOfTotal, bool autoplayEnabled,
                                                                const std::optional<std::string>& originatingChannelId) {
    sendEventWithName("Zibb_video_viewed", {{"video_name", video ? text(video->secondaryId) : ""},
                                            {"video_id", video ? text(video->identifier) : ""},
                                            {"watched_length_sec", integer(seconds)},
                                            {"watched_length_%", twoDecimals(proportionOfTotal)},
                                            {"play_all_turned_on", flag(autoplayEnabled)},
                                            {"context", contextText()},
                                            {"channel_id", text(originatingChannelId)},
                                            {"group_id", GROUP_ID}});
}

void CHPlumeAnalytics::submitPlumeAnalyticsStartTime(int64_t seconds, const std::shared_ptr<CHVideo>& video,
                                                     const std::optional<std::string>& channelIdentifier,
                                                     bool playAllEnabled) {
    sendEventWithName("Zibb_video_play_start_time", {{"start_time", integer(seconds)},
                                                     {"video_name", video ? text(video->secondaryId) : ""},
                                                     {"video_id", video ? text(video->identifier) : ""},
                                                     {"play_all_turned_on", flag(playAllEnabled)},
                                                     {"context", contextText()},
                                                     {"channel_id", text(channelIdentifier)},
                                                     {"group_id", GROUP_ID}});
}

void CHPlumeAnalytics::submitPlumeAnalyticsFirstTimeStartedForVideo(const std::shared_ptr<CHVideo>& video,
                                                                    const std::optional<std::string>& channelIdentifier,
                                                                    bool playAllEnabled) {
    sendVideoEvent("Zibb_video_first_time_started", video, channelIdentifier, playAllEnabled);
}

void CHPlumeAnalytics::submitPlumeAnalyticsFirstTimeCompletedForVideo(const std::shared_ptr<CHVideo>& video,
                                                                      const std::optional<std::string>& channelIdentifier,
                                                                      bool playAllEnabled) {
    sendVideoEvent("Zibb_video_first_time_completed", video, channelIdentifier, playAllEnabled);
}

void CHPlumeAnalytics::submitPlumeAnalyticsFirstViewForTheDayForVideo(const std::shared_ptr<CHVideo>& video,
                                                                      const std::optional<std::string>& channelIdentifier,
                                                                      bool playAllEnabled) {
    sendVideoEvent("Zibb_video_viewed_daily", video, channelIdentifier, playAllEnabled);
}

// Unknown source or launch-type values send empty strings. A fresh launch reads "first_time_use"
// until this method has run once, and "restart" after that. The flag is set even when the event
// itself was dropped.
void CHPlumeAnalytics::submitPlumeAnalyticsAppOpenedFromSource(int64_t source, int64_t launchType,
                                                               const std::optional<std::string>& deepLinkUrl) {
    std::string sourceText;
    if (source == CHAppLaunchSourcePushNotification) sourceText = "push_notification";
    if (source == CHAppLaunchSourceDeepLink) sourceText = "deep_link";
    if (source == CHAppLaunchSourceHomescreen) sourceText = "os_homescreen";
    std::string type;
    if (launchType == CHAppLaunchTypeResume) type = "resume";
    if (launchType == CHAppLaunchTypeFresh) type = m_appLaunchedPreviously ? "restart" : "first_time_use";
    const auto& view = currentView.get();
    sendEventWithName("Zibb_app_landed", {{"source", sourceText},
                                          {"type", type},
                                          {"channel_id", view ? text(view->channelIdentifier) : ""},
                                          {"video_id", view ? text(view->videoIdentifier) : ""},
                                          {"target", locationStringFromAnalyticsContext(view.get())},
                                          {"deepLinkUrl", text(deepLinkUrl)},
                                          {"group_id", GROUP_ID}});
    setAppLaunchedPreviously(true);
}

// Show means nothing was skipped, so nothing is sent. Only one reason is named, checked in the
// order first-time use, ratio, no ads. Any other bit, such as placement not ready, reads "Other".
// Example: a mask with both VideoAdsRatio and VideoNoAds reports "VideoAdsRatio". Any placement
// other than pre-roll is reported as "mid-roll".
void CHPlumeAnalytics::submitShowAdSkippedForReason(CHPlumeAdsResult reason, int64_t placement,
                                                    const std::shared_ptr<CHVideo>& video,
                                                    const std::optional<std::string>& channelIdentifier,
                                                    bool playAllEnabled) {
    if (reason == CHPlumeAdsResultShow) return;
    std::string reasonText = "Other";
    if (reason & CHPlumeAdsResultFirstTimeUser) {
        reasonText = "FirstTimeUse";
    } else if (reason & CHPlumeAdsResultVideoAdsRatio) {
        reasonText = "VideoAdsRatio";
    } else if (reason & CHPlumeAdsResultVideoNoAds) {
        reasonText = "VideoNoAds";
    }
    sendEventWithName("Zibb_video_ad_skipped", {{"reason", reasonText},
                                                {"ad_unit", placement == CHAdPlacementTypePreroll ? "pre-roll" : "mid-roll"},
                                                {"video_name", video ? text(video->secondaryId) : ""},
                                                {"video_id", video ? text(video->identifier) : ""},
                                                {"play_all_turned_on", flag(playAllEnabled)},
                                                {"context", contextText()},
                                                {"channel_id", text(channelIdentifier)},
                                                {"group_id", GROUP_ID}});
}

// The length runs from the activation time to now; with no activation time the start is 0, so the
// length equals the end timestamp.
void CHPlumeAnalytics::submitSessionCompletedAnalytics() {
    const auto activated = CHApplicationLaunchState::currentTimeActivated();
    const int64_t start = activated ? roundedSeconds(*activated) : 0;
    const int64_t end = roundedSeconds(host::base::Date::now());
    sendEventWithName("Zibb_app_session_completed", {{"start_timestamp", integer(start)},
                                                     {"end_timestamp", integer(end)},
                                                     {"session_length", integer(end - start)},
                                                     {"source", locationStringFromAnalyticsContext(currentView.get().get())},
                                                     {"group_id", GROUP_ID}});
}

void CHPlumeAnalytics::submitPlumeAnalyticsTargetedChannelChangedForChannelIdentifier(
    const std::optional<std::string>& channelId) {
    sendEventWithName("Zibb_target_channel_change", {{"channel_id", text(channelId)}, {"group_id", GROUP_ID}});
}

// Status values other than subscribed and unsubscribed send an empty string.
void CHPlumeAnalytics::submitPlumeAnalyticsNotificationSubscriptionStatus(int64_t status,
                                                                          const std::optional<std::string>& channelId,
                                                                          const std::optional<std::string>& dialogId) {
    std::string statusText;
    if (status == CHNotificationSubscriptionStatusSubscribed) statusText = "subscribed";
    if (status == CHNotificationSubscriptionStatusUnsubscribed) statusText = "unsubscribed";
    sendEventWithName("Zibb_app_notification_status", {{"channel_id", text(channelId)},
                                                       {"subscription_status", statusText},
                                                       {"exit_dialog", text(dialogId)},
                                                       {"group_id", GROUP_ID}});
}

// Compares location strings rather than views, so moving between views with the same location
// sends nothing.
void CHPlumeAnalytics::submitPlumeAnalyticsViewChangedFromAnalyticsView(const CHPlumeAnalyticsView* oldView,
                                                                        const CHPlumeAnalyticsView* newView) {
    const std::string from = locationStringFromAnalyticsContext(oldView);
    const std::string to = locationStringFromAnalyticsContext(newView);
    if (from == to) return;
    sendEventWithName("Zibb_app_view_changed", {{"from", from}, {"to", to}, {"group_id", GROUP_ID}});
}
