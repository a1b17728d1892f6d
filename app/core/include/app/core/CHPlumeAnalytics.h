#pragma once

#include "app/core/CHPlumeAds.h"

#include "host/base/Observable.h"
#include "host/base/Url.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kcs::analytics {
class SessionManager;
}

class CHVideo;

// The area of the app a view or a video start belongs to.
enum CHPlumeAnalyticsBaseContext : int64_t {
    CHPlumeAnalyticsBaseContextChannels = 0,
    CHPlumeAnalyticsBaseContextHistory = 1,
    CHPlumeAnalyticsBaseContextTVGuide = 2,
    CHPlumeAnalyticsBaseContextInfo = 3,
    CHPlumeAnalyticsBaseContextDeepLink = 4,
    CHPlumeAnalyticsBaseContextNotification = 5,
};

// Where the user is: a plain record.
struct CHPlumeAnalyticsView {
    int64_t baseContext = CHPlumeAnalyticsBaseContextChannels;
    std::optional<std::string> channelIdentifier;
    std::optional<std::string> videoIdentifier;
    std::optional<std::string> infoPage;
};

// From where the playing video was started: a plain record.
struct CHPlumeAnalyticsContext {
    int64_t baseContext = CHPlumeAnalyticsBaseContextChannels;
    std::optional<std::string> channelIdentifier;
    // The previous video, when started from the recommendations or by autoplay.
    std::optional<std::string> videoIdentifier;
    bool recommendations = false;
    bool playAll = false;
    // The 1-based position of the tapped tile; 0 for none.
    int64_t panelIndex = 0;
    std::optional<host::base::Url> deepLinkUrl;

    // The words of the context joined by " > ", such as "channels > c > 3".
    std::string contextString() const;
};

// How the app was opened, as the launch event reports it.
enum CHAppLaunchSource : int64_t {
    CHAppLaunchSourcePushNotification = 1,
    CHAppLaunchSourceDeepLink = 2,
    CHAppLaunchSourceHomescreen = 3,
};
enum CHAppLaunchType : int64_t {
    CHAppLaunchTypeFresh = 1,
    CHAppLaunchTypeResume = 2,
};
// A reminder subscription's new status.
enum CHNotificationSubscriptionStatus : int64_t {
    CHNotificationSubscriptionStatusSubscribed = 0,
    CHNotificationSubscriptionStatusUnsubscribed = 1,
};

// The app's named analytics events ("Zibb_..."), each with "group_id" and string parameters,
// handed to the SDK's analytics session; and where the user is (`currentView`, which screens
// observe) and from where the playing video was started. Main thread only.
class CHPlumeAnalytics {
public:
    using Parameters = std::map<std::string, std::string>;

    // The user-defaults boolean that remembers a launch event was ever sent.
    static constexpr const char* APP_USED_PREVIOUSLY_KEY = "analytics_app_used_previously";

    // With a session manager on the facade's identity.
    CHPlumeAnalytics();
    // With `sessionManager`, which may be null: events then still reach the analytics listeners,
    // and start and stop do nothing.
    explicit CHPlumeAnalytics(std::shared_ptr<kcs::analytics::SessionManager> sessionManager);
    ~CHPlumeAnalytics();
    CHPlumeAnalytics(const CHPlumeAnalytics&) = delete;
    CHPlumeAnalytics& operator=(const CHPlumeAnalytics&) = delete;

    // Starts or stops the SDK's analytics session; starting a started one does nothing.
    void start();
    void stop();

    // Stores `view` (telling the observers of `currentView`), then sends the view change from the
    // previous one.
    void setCurrentView(std::shared_ptr<CHPlumeAnalyticsView> view);
    void setCurrentContext(std::shared_ptr<CHPlumeAnalyticsContext> context) { m_currentContext = std::move(context); }
    const std::shared_ptr<CHPlumeAnalyticsContext>& currentContext() const { return m_currentContext; }
    bool appLaunchedPreviously() const { return m_appLaunchedPreviously; }
    // Stores `launched` and writes it to the user defaults.
    void setAppLaunchedPreviously(bool launched);

    // Drops the event when the parameters are not valid; otherwise starts the session and logs
    // the event to the SDK's analytics.
    void sendEventWithName(const std::string& name, const Parameters& parameters);
    // True when every key and value is valid UTF-8 (an empty map is valid).
    static bool validParameters(const Parameters& parameters);
    // The words of the place joined by " > ", such as "tvguide > c > v"; a null view reads as the
    // channels area.
    static std::string locationStringFromAnalyticsContext(const CHPlumeAnalyticsView* view);

    // The events. Missing texts are sent as "", booleans as "true" or "false", numbers in the
    // "C" locale.
    void submitPlumeAnalyticsVideoWatchedDuration(int64_t seconds, const std::shared_ptr<CHVideo>& video,
                                                  double proportionOfTotal, bool autoplayEnabled,
                                                  const std::optional<std::string>& originatingChannelId);
    void submitPlumeAnalyticsStartTime(int64_t seconds, const std::shared_ptr<CHVideo>& video,
                                       const std::optional<std::string>& channelIdentifier, bool playAllEnabled);
    void submitPlumeAnalyticsFirstTimeStartedForVideo(const std::shared_ptr<CHVideo>& video,
                                                      const std::optional<std::string>& channelIdentifier,
                                                      bool playAllEnabled);
    void submitPlumeAnalyticsFirstTimeCompletedForVideo(const std::shared_ptr<CHVideo>& video,
                                                        const std::optional<std::string>& channelIdentifier,
                                                        bool playAllEnabled);
    void submitPlumeAnalyticsFirstViewForTheDayForVideo(const std::shared_ptr<CHVideo>& video,
                                                        const std::optional<std::string>& channelIdentifier,
                                                        bool playAllEnabled);
    // Sends "Zibb_app_landed", then remembers that the app was launched.
    void submitPlumeAnalyticsAppOpenedFromSource(int64_t source, int64_t launchType,
                                                 const std::optional<std::string>& deepLinkUrl);
    // Sends nothing for a shown ad (exactly CHPlumeAdsResultShow).
    void submitShowAdSkippedForReason(CHPlumeAdsResult reason, int64_t placement, const std::shared_ptr<CHVideo>& video,
                                      const std::optional<std::string>& channelIdentifier, bool playAllEnabled);
    // From the application delegate's activation time (0 without one) to now.
    void submitSessionCompletedAnalytics();
    void submitPlumeAnalyticsTargetedChannelChangedForChannelIdentifier(const std::optional<std::string>& channelId);
    void submitPlumeAnalyticsNotificationSubscriptionStatus(int64_t status, const std::optional<std::string>& channelId,
                                                            const std::optional<std::string>& dialogId);
    // Sends the change only when the two locations differ.
    void submitPlumeAnalyticsViewChangedFromAnalyticsView(const CHPlumeAnalyticsView* oldView,
                                                          const CHPlumeAnalyticsView* newView);

    host::base::Observable<std::shared_ptr<CHPlumeAnalyticsView>> currentView;

private:
    void sendVideoEvent(const std::string& name, const std::shared_ptr<CHVideo>& video,
                        const std::optional<std::string>& channelIdentifier, bool playAllEnabled);
    std::string contextText() const;

    std::shared_ptr<kcs::analytics::SessionManager> m_sessionManager;
    bool m_appLaunchedPreviously = false;
    std::shared_ptr<CHPlumeAnalyticsContext> m_currentContext;
};
