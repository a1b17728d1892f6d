#pragma once

#include "AppCoreTest.h"
#include "PlumeTestSupport.h"
#include "RecordingContentClient.h"

#include "app/core/CHApplicationLaunchState.h"
#include "app/core/CHContentGateway.h"
#include "app/core/CHDeepLinkManager.h"
#include "app/core/CHNotificationsManager.h"
#include "app/core/CHPlume.h"
#include "app/core/CHPlumeAds.h"

#include "host/base/AppFolders.h"
#include "host/base/Bundle.h"
#include "host/base/Dispatch.h"
#include "host/ui/Application.h"
#include "testsupport/AnalyticsRecorder.h"
#include "testsupport/Paths.h"

#include <optional>
#include <string>
#include <vector>

// The application delegate's side of a launch.
class LaunchStateDelegate : public host::ui::ApplicationDelegate, public CHApplicationLaunchState {
public:
    bool appWasResumed() const override { return resumed; }
    std::optional<host::base::Date> timeActivated() const override { return std::nullopt; }
    bool resumed = false;
};

// The channel service as the test scripts it; pixels are recorded, not sent.
class PixelRecordingClient : public apptest::RecordingContentClient {
public:
    std::optional<util::JSON> channelList;
    bool fail = false;

    void retrieveChannelsWithSuccessHandler(OptionalJSONBlock success, FailureBlock failure) override {
        host::base::dispatchAsyncMain([this, success, failure] {
            if (fail) return failure(CHHttpError{"URLError", -1009, "offline"});
            success(channelList ? &*channelList : nullptr);
        });
    }
    void retrieveChannelWithChannelId(const std::string&, OptionalJSONBlock, FailureBlock failure) override {
        host::base::dispatchAsyncMain([failure] { failure(std::nullopt); });
    }
    void fetchRecommendedVideosForVideoWithId(const std::string&, OptionalJSONBlock, FailureBlock failure) override {
        host::base::dispatchAsyncMain([failure] { failure(std::nullopt); });
    }
};

// An app core with the real analytics wrapper (no session: its events reach the recorder only),
// pixels recorded, no ads wrapper, no pending link, and the app's bundle (scheme "tessel",
// English texts).
class ServicesTest : public AppCoreTest {
protected:
    ServicesTest() {
        previousBundle = host::base::Bundle::mainBundle();
        host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(testsupport::sourcePath("app/resources/bundle")));
        previousClient = CHContentGateway::sharedInstance().httpClient();
        CHContentGateway::sharedInstance().setHttpClient(client);
        CHPlume& plume = CHPlume::sharedInstance();
        // No production identity: the analytics wrapper's events reach no session.
        plume.setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(nullptr));
        plume.setPlumeAnalytics(analytics);
        plume.setPlumeAds(nullptr);
        CHDeepLinkManager::sharedInstance().setLinkPayload(nullptr);
        // The ads block posted when the facade was first made belongs to no test.
        host::base::MainRunLoop::shared().resetForTesting();
    }
    ~ServicesTest() override {
        resetReminders();
        CHDeepLinkManager::sharedInstance().setLinkPayload(nullptr);
        CHPlume& plume = CHPlume::sharedInstance();
        plume.setPlumeAds(nullptr);
        plume.setPlumeAnalytics(nullptr);
        plume.setPlumeIdentityWrapper(nullptr);
        CHContentGateway::sharedInstance().setHttpClient(previousClient);
        host::base::Bundle::setMainBundle(previousBundle);
    }

    CHModel& model() const { return CHModel::sharedInstance(); }
    host::ui::Application& app() const { return host::ui::Application::sharedApplication(); }

    // Installs an ads wrapper over a recording SDK manager; returns its record, emptied of the
    // wrapper's set-up.
    std::shared_ptr<plumetest::FakeAdsManager::Record> installAds() {
        auto record = std::make_shared<plumetest::FakeAdsManager::Record>();
        CHPlume::sharedInstance().setPlumeAds(
            std::make_shared<CHPlumeAds>(std::make_unique<plumetest::FakeAdsManager>(record), nullptr));
        record->calls.clear();
        record->targeting.clear();
        return record;
    }
    // Makes `link` the pending link, its screens being opened when `inTransition`.
    static void setLink(std::shared_ptr<CHOpenFromExternalLinkProtocol> link, bool inTransition) {
        if (link) link->setOpenLinkViewTransitionInProgress(inTransition);
        CHDeepLinkManager::sharedInstance().setLinkPayload(std::move(link));
    }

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
    testsupport::AnalyticsRecorder events;
    std::shared_ptr<CHPlumeAnalytics> analytics = std::make_shared<CHPlumeAnalytics>(nullptr);
    std::shared_ptr<PixelRecordingClient> client = std::make_shared<PixelRecordingClient>();

private:
    std::shared_ptr<host::base::Bundle> previousBundle;
    std::shared_ptr<CHHttpClient> previousClient;
};
