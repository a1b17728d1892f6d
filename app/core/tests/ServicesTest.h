#pragma once

#include "AppCoreTest.h"

#include "app/core/CHContentGateway.h"
#include "app/core/CHNotificationsManager.h"
#include "app/core/CHServiceSeam.h"

#include "host/base/AppFolders.h"
#include "host/base/Bundle.h"
#include "host/base/Dispatch.h"
#include "host/ui/Application.h"

#include <optional>
#include <string>
#include <vector>

// Stands in for the wrappers: records every call as one line, owns its own analytics wrapper
// and scripts the ads, the deep-link payload and the launch state.
class RecordingServices : public CHServiceSeam {
public:
    class Ads : public CHAdsTargeting {
    public:
        explicit Ads(std::vector<std::string>& calls) : m_calls(calls) {}
        void updateTargetedChannelToChannelWithIdentifier(const std::optional<std::string>& id) override {
            m_calls.push_back("ads " + id.value_or("<none>"));
        }

    private:
        std::vector<std::string>& m_calls;
    };

    std::shared_ptr<CHPlumeAnalytics> plumeAnalytics() override { return analytics; }
    std::shared_ptr<CHAdsTargeting> plumeAds() override { return ads; }
    std::shared_ptr<CHAnalyticsContextFields> currentContext() override { return context; }
    void setCurrentContext(std::shared_ptr<CHAnalyticsContextFields> value) override { context = std::move(value); }

    void sendEventWithName(const std::string& name, const Parameters& parameters) override {
        std::string line = name;
        for (const auto& [key, value] : parameters) line += " " + key + "=" + value;
        calls.push_back(line);
    }
    void submitPlumeAnalyticsTargetedChannelChangedForChannelIdentifier(const std::optional<std::string>& id) override {
        calls.push_back("target " + text(id));
    }
    void submitPlumeAnalyticsNotificationSubscriptionStatus(int64_t status, const std::string& channelId,
                                                            const std::string& dialog) override {
        calls.push_back("status " + std::to_string(status) + " " + channelId + " " + dialog);
        if (onStatus) onStatus();
    }
    void submitPlumeAnalyticsVideoWatchedDuration(int64_t seconds, const std::shared_ptr<CHVideo>& video,
                                                  double proportion, bool autoplay,
                                                  const std::optional<std::string>& channelId) override {
        char share[32];
        std::snprintf(share, sizeof share, "%.2f", proportion);
        calls.push_back("viewed " + std::to_string(seconds) + " " + videoId(video) + " " + share + " " +
                        flag(autoplay) + " " + text(channelId));
    }
    void submitPlumeAnalyticsStartTime(int64_t seconds, const std::shared_ptr<CHVideo>& video,
                                       const std::optional<std::string>& channelId, bool playAll) override {
        calls.push_back("start_time " + std::to_string(seconds) + " " + videoId(video) + " " + text(channelId) + " " +
                        flag(playAll));
    }
    void submitPlumeAnalyticsFirstTimeStartedForVideo(const std::shared_ptr<CHVideo>& video,
                                                      const std::optional<std::string>& channelId,
                                                      bool playAll) override {
        calls.push_back("first_started " + videoId(video) + " " + text(channelId) + " " + flag(playAll));
    }
    void submitPlumeAnalyticsFirstTimeCompletedForVideo(const std::shared_ptr<CHVideo>& video,
                                                        const std::optional<std::string>& channelId,
                                                        bool playAll) override {
        calls.push_back("first_completed " + videoId(video) + " " + text(channelId) + " " + flag(playAll));
    }
    void submitPlumeAnalyticsFirstViewForTheDayForVideo(const std::shared_ptr<CHVideo>& video,
                                                        const std::optional<std::string>& channelId,
                                                        bool playAll) override {
        calls.push_back("daily " + videoId(video) + " " + text(channelId) + " " + flag(playAll));
    }
    void submitPlumeAnalyticsAppOpenedFromSource(int64_t source, int64_t launchType,
                                                 const std::optional<std::string>& link) override {
        calls.push_back("landed " + std::to_string(source) + " " + std::to_string(launchType) + " " + text(link));
    }
    void submitShowAdSkippedForReason(int64_t mask, int64_t placement, const std::shared_ptr<CHVideo>& video,
                                      const std::optional<std::string>& channelId, bool playAll) override {
        calls.push_back("ad_skipped " + std::to_string(mask) + " " + std::to_string(placement) + " " + videoId(video) +
                        " " + text(channelId) + " " + flag(playAll));
    }
    bool openLinkViewTransitionInProgress() override { return transition; }
    std::optional<CHLinkLaunchFields> linkPayload() override { return payload; }
    bool appWasResumed() override { return resumed; }

    static std::string text(const std::optional<std::string>& value) { return value.value_or("<none>"); }
    static std::string flag(bool value) { return value ? "true" : "false"; }
    static std::string videoId(const std::shared_ptr<CHVideo>& video) {
        return video ? text(video->identifier) : "<no video>";
    }

    std::vector<std::string> calls;
    std::shared_ptr<CHPlumeAnalytics> analytics = std::make_shared<CHPlumeAnalytics>(nullptr);
    std::shared_ptr<CHAdsTargeting> ads;
    std::shared_ptr<CHAnalyticsContextFields> context;
    bool transition = false;
    std::optional<CHLinkLaunchFields> payload;
    bool resumed = false;
    std::function<void()> onStatus;
};

// The channel service as the test scripts it; pixels are recorded, not sent.
class PixelRecordingClient : public CHHttpClient {
public:
    std::optional<util::JSON> channelList;
    bool fail = false;
    std::vector<std::string> pixels;

    void retrieveChannelsWithSuccessHandler(OptionalJSONBlock success, FailureBlock failure) override {
        host::base::dispatchAsyncMain([this, success, failure] {
            if (fail) return failure(CHHttpError{"URLError", -1009, "offline"});
            success(channelList ? &*channelList : nullptr);
        });
    }
    void retrieveChannelWithChannelId(const std::string&, OptionalJSONBlock, FailureBlock failure) override {
        host::base::dispatchAsyncMain([failure] { failure(std::nullopt); });
    }
    void sendAnalyticsEventWithUrl(const std::string& url) override { pixels.push_back(url); }
    void fetchRecommendedVideosForVideoWithId(const std::string&, OptionalJSONBlock, FailureBlock failure) override {
        host::base::dispatchAsyncMain([failure] { failure(std::nullopt); });
    }
};

// An app core with the wrappers recorded, pixels recorded, the app's bundle (scheme "tessel",
// English texts).
class ServicesTest : public AppCoreTest {
protected:
    ServicesTest() {
        previousBundle = host::base::Bundle::mainBundle();
        host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(TESSEL_FIXTURE_BUNDLE));
        previousClient = CHContentGateway::sharedInstance().httpClient();
        CHContentGateway::sharedInstance().setHttpClient(client);
        CHServiceSeam::setShared(services);
        // No production identity: the analytics wrapper's events reach no session.
        CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(nullptr));
        // The ads block posted when the facade was first made belongs to no test.
        host::base::MainRunLoop::shared().resetForTesting();
    }
    ~ServicesTest() override {
        resetReminders();
        CHPlume::sharedInstance().setPlumeIdentityWrapper(nullptr);
        CHServiceSeam::setShared(nullptr);
        CHContentGateway::sharedInstance().setHttpClient(previousClient);
        host::base::Bundle::setMainBundle(previousBundle);
    }

    CHModel& model() const { return CHModel::sharedInstance(); }
    host::ui::Application& app() const { return host::ui::Application::sharedApplication(); }

    static std::shared_ptr<CHEvent> event(CHEventType type, const std::string& url) {
        auto e = std::make_shared<CHEvent>();
        e->type = type;
        e->url = host::base::Url::parse(url);
        return e;
    }
    static std::shared_ptr<CHVideo> video(const std::string& id, std::vector<std::string> channelIds = {},
                                          std::optional<host::base::Date> published = std::nullopt) {
        auto v = std::make_shared<CHVideo>();
        v->identifier = id;
        v->title = "Title " + id;
        v->channelIds = std::move(channelIds);
        v->publicationDate = published;
        return v;
    }
    static std::shared_ptr<CHChannel> channel(const std::string& id, CHVideoList videos = {}) {
        auto c = std::make_shared<CHChannel>();
        c->identifier = id;
        c->title = "Show " + id;
        c->videos = std::move(videos);
        return c;
    }

    testsupport::ScopedEnv language{"LANGUAGE", "en"};
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
    std::shared_ptr<PixelRecordingClient> client = std::make_shared<PixelRecordingClient>();

private:
    std::shared_ptr<host::base::Bundle> previousBundle;
    std::shared_ptr<CHHttpClient> previousClient;
};
