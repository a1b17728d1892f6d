#pragma once

#include "app/core/CHPlume.h"
#include "app/core/CHVideo.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

// From where the playing video was started, as the analytics wrapper keeps it (`currentContext`).
struct CHAnalyticsContextFields {
    int64_t baseContext = CHPlumeAnalyticsBaseContextChannels;
    std::optional<std::string> channelIdentifier;
    std::optional<std::string> videoIdentifier;
    bool recommendations = false;
    bool playAll = false;
    // 1-based position of the tapped tile; 0 when none.
    int64_t panelIndex = 0;
    std::optional<std::string> deepLinkUrl;
};

// What the analytics of a launch need of the pending deep link.
struct CHLinkLaunchFields {
    // 0 when a deep link opened the app, else a reminder notification did.
    int64_t analyticsLaunchSource = 0;
    // The link's text; none when the link had none.
    std::optional<std::string> link;
};

// The ads wrapper's targeting: both ad placements follow the targeted channel.
class CHAdsTargeting {
public:
    virtual ~CHAdsTargeting() = default;
    virtual void updateTargetedChannelToChannelWithIdentifier(const std::optional<std::string>& channelId) = 0;
};

// The app core's way to the parts the app wires up at start-up: the analytics wrapper (its view,
// context and named events), the ads wrapper, the deep-link manager's payload and the
// application's launch state. The app installs an adapter over the real parts; tests install a
// recording one. Until then the default answers with the facade's analytics wrapper for the view,
// and with "none" (no ads, no payload, no transition, not resumed) for the rest, sending nothing.
// Main thread only.
class CHServiceSeam {
public:
    using Parameters = std::map<std::string, std::string>;

    virtual ~CHServiceSeam() = default;

    // The installed seam, else the default one.
    static CHServiceSeam& shared();
    // Installs `seam` for the process; null brings back the default.
    static void setShared(std::shared_ptr<CHServiceSeam> seam);

    // The analytics wrapper whose `currentView` the helpers set and observe. Never null.
    virtual std::shared_ptr<CHPlumeAnalytics> plumeAnalytics() { return CHPlume::sharedInstance().plumeAnalytics(); }
    // The ads wrapper; null until it exists.
    virtual std::shared_ptr<CHAdsTargeting> plumeAds() { return nullptr; }

    // The analytics wrapper's play context; null when none is set.
    virtual std::shared_ptr<CHAnalyticsContextFields> currentContext() { return nullptr; }
    virtual void setCurrentContext(std::shared_ptr<CHAnalyticsContextFields> context) { (void)context; }

    // The analytics wrapper's named events (the wrapper adds "group_id" and the context).
    virtual void sendEventWithName(const std::string& name, const Parameters& parameters) {
        (void)name;
        (void)parameters;
    }
    virtual void submitPlumeAnalyticsTargetedChannelChangedForChannelIdentifier(
        const std::optional<std::string>& channelId) {
        (void)channelId;
    }
    // `status`: 0 subscribed, 1 unsubscribed.
    virtual void submitPlumeAnalyticsNotificationSubscriptionStatus(int64_t status, const std::string& channelId,
                                                                    const std::string& dialog) {
        (void)status;
        (void)channelId;
        (void)dialog;
    }
    virtual void submitPlumeAnalyticsVideoWatchedDuration(int64_t seconds, const std::shared_ptr<CHVideo>& video,
                                                          double proportionOfTotal, bool autoplayEnabled,
                                                          const std::optional<std::string>& channelId) {
        (void)seconds, (void)video, (void)proportionOfTotal, (void)autoplayEnabled, (void)channelId;
    }
    virtual void submitPlumeAnalyticsStartTime(int64_t seconds, const std::shared_ptr<CHVideo>& video,
                                               const std::optional<std::string>& channelId, bool playAllEnabled) {
        (void)seconds, (void)video, (void)channelId, (void)playAllEnabled;
    }
    virtual void submitPlumeAnalyticsFirstTimeStartedForVideo(const std::shared_ptr<CHVideo>& video,
                                                              const std::optional<std::string>& channelId,
                                                              bool playAllEnabled) {
        (void)video, (void)channelId, (void)playAllEnabled;
    }
    virtual void submitPlumeAnalyticsFirstTimeCompletedForVideo(const std::shared_ptr<CHVideo>& video,
                                                                const std::optional<std::string>& channelId,
                                                                bool playAllEnabled) {
        (void)video, (void)channelId, (void)playAllEnabled;
    }
    virtual void submitPlumeAnalyticsFirstViewForTheDayForVideo(const std::shared_ptr<CHVideo>& video,
                                                                const std::optional<std::string>& channelId,
                                                                bool playAllEnabled) {
        (void)video, (void)channelId, (void)playAllEnabled;
    }
    // `source`: 1 reminder, 2 deep link, 3 home screen; `launchType`: 1 fresh, 2 resumed.
    virtual void submitPlumeAnalyticsAppOpenedFromSource(int64_t source, int64_t launchType,
                                                         const std::optional<std::string>& deepLinkUrl) {
        (void)source, (void)launchType, (void)deepLinkUrl;
    }
    virtual void submitShowAdSkippedForReason(int64_t reasonMask, int64_t placementType,
                                              const std::shared_ptr<CHVideo>& video,
                                              const std::optional<std::string>& channelId, bool playAllEnabled) {
        (void)reasonMask, (void)placementType, (void)video, (void)channelId, (void)playAllEnabled;
    }

    // The deep-link manager: whether a link's screens are being opened, and the pending payload.
    virtual bool openLinkViewTransitionInProgress() { return false; }
    virtual std::optional<CHLinkLaunchFields> linkPayload() { return std::nullopt; }

    // The application delegate's launch state: the activation resumed a running app.
    virtual bool appWasResumed() { return false; }
};
