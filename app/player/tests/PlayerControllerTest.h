#pragma once

#include "LoopbackSession.h"
#include "PlayerTest.h"
#include "RecordingContentClient.h"
#include "app/core/CHContentGateway.h"
#include "app/core/CHHttpClient.h"
#include "app/core/CHHttpRealClient.h"
#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "app/core/CHPlumeAds.h"
#include "app/core/CHVideoHistoryManager.h"
#include "app/player/CHVideoPlayerViewController.h"
#include "cloud/CloudServer.h"
#include "host/base/Dispatch.h"
#include "host/base/UserDefaults.h"
#include "host/media/Asset.h"
#include "host/media/TestCatalogue.h"
#include "lang/Analytics.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace player_test {

using Strings = std::vector<std::string>;

using apptest::LoopbackSession;

// The SDK's ad manager as a recording fake: placement states as the test reports them, every
// show recorded and accepted.
class FakeAdsManager : public CHPlumeAdsManager {
public:
    struct Record {
        Strings shows;
        std::map<std::string, int> states;
        StateChangedCallback callback;
    };
    explicit FakeAdsManager(std::shared_ptr<Record> record) : m_record(std::move(record)) {}
    void startSession() override {}
    void addPlacement(const std::string&) override {}
    void setStateChangedCallback(StateChangedCallback callback) override { m_record->callback = std::move(callback); }
    void setTargetingParameters(const std::string&, const std::map<std::string, std::string>&) override {}
    void setTrackingParameters(const std::string&, const std::map<std::string, std::string>&) override {}
    bool show(const std::string& placement) override {
        m_record->shows.push_back(placement);
        return true;
    }
    int getState(const std::string& placement) override {
        auto it = m_record->states.find(placement);
        return it == m_record->states.end() ? 4 : it->second;
    }
    void refresh(const std::string&) override {}

private:
    std::shared_ptr<Record> m_record;
};

// Hears the analytics events the player's helper sends through the facade's analytics wrapper, one
// short line each: "viewed <video> <seconds> <share> autoplay|manual", "completed <video>" and
// "skipped <reason> <ad unit> <video>". Main thread.
class RecordingServices : public lang::analytics::Listener {
public:
    RecordingServices() { lang::analytics::addListener(this); }
    ~RecordingServices() override { lang::analytics::removeListener(this); }
    RecordingServices(const RecordingServices&) = delete;
    RecordingServices& operator=(const RecordingServices&) = delete;

    void onEvent(const lang::analytics::Record& record) override {
        auto value = [&](const char* key) {
            auto it = record.parameters.find(key);
            return it == record.parameters.end() ? std::string("<none>") : it->second;
        };
        const std::string playAll = value("play_all_turned_on") == "true" ? "autoplay" : "manual";
        if (record.name == "Zibb_video_viewed") {
            calls.push_back("viewed " + value("video_id") + " " + value("watched_length_sec") + " " +
                            value("watched_length_%") + " " + playAll);
        } else if (record.name == "Zibb_video_first_time_completed") {
            calls.push_back("completed " + value("video_id"));
        } else if (record.name == "Zibb_video_ad_skipped") {
            calls.push_back("skipped " + value("reason") + " " + value("ad_unit") + " " + value("video_id"));
        }
    }
    static std::string id(const std::shared_ptr<CHVideo>& video) {
        return video && video->identifier ? *video->identifier : "<none>";
    }
    // The lines starting with `prefix`.
    Strings with(const std::string& prefix) const {
        Strings found;
        for (const auto& call : calls) {
            if (call.rfind(prefix, 0) == 0) found.push_back(call);
        }
        return found;
    }

    Strings calls;
    std::shared_ptr<CHPlumeAnalytics> analytics = std::make_shared<CHPlumeAnalytics>(nullptr);
};

// Keeps the recommendation fetches unanswered.
struct HeldRecommendations : CHRecommendedVideosSource {
    Strings fetches;
    void fetchRecommendedVideosForVideoWithId(const std::string& identifier, std::function<void(const CHVideoList&)>,
                                              std::function<void(const std::string&)>) override {
        fetches.push_back(identifier);
    }
};

// What the root view controller hears.
struct RecordingDelegate : CHAVPlayerViewControllerDelegate {
    Strings calls;
    void videoPlayerOriginatingChannelChangedToChannel(const std::shared_ptr<CHChannel>& channel) override {
        calls.push_back("channel " + (channel && channel->identifier ? *channel->identifier : "<none>"));
    }
    void videoPlayerCloseButtonTapped() override { calls.push_back("close"); }
    void videoPlayerPostRecommendationVideoSelected(const std::shared_ptr<CHVideo>& video,
                                                    const std::shared_ptr<CHChannel>&) override {
        calls.push_back("selected " + RecordingServices::id(video));
    }
    void videoPlayerDismissed() override { calls.push_back("dismissed"); }
};

// The player controller as the root of a 568 x 320 landscape phone's window, on the manual clock,
// with the media of the test catalogue, the real ads wrapper over the recording fake (both
// placements ready, no ratio, no ad-free videos), the analytics heard by a recording listener and the
// pixels sent to the loopback cloud.
class PlayerControllerTest : public PlayerTest {
protected:
    static constexpr const char* PRE = CHPlumeAds::PREROLL_PLACEMENT;
    static constexpr const char* MID = CHPlumeAds::MIDROLL_PLACEMENT;

    void SetUp() override {
        // The ads block the facade posted when it was first made belongs to no test.
        CHPlume::sharedInstance();
        host::base::MainRunLoop::shared().resetForTesting();
        PlayerTest::SetUp();
        CHModel::registerArchivableClasses();
        CHModel::resetForTesting();
        host::media::TestCatalogue::shared().resetForTesting();
        ASSERT_TRUE(server.start());
        CHPlume& plume = CHPlume::sharedInstance();
        plume.setPlumeIdentityWrapper(
            std::make_shared<CHPlumeIdentityWrapper>(std::make_shared<LoopbackSession>(server.baseUrl())));
        client = std::make_shared<apptest::RecordingContentClient>(std::make_shared<CHHttpRealClient>());
        previousClient = CHContentGateway::sharedInstance().httpClient();
        CHContentGateway::sharedInstance().setHttpClient(client);
        plume.setPlumeAnalytics(services->analytics);
        useAds();

        channel = std::make_shared<CHChannel>();
        channel->identifier = "home";
        a = makeVideo("A");
        a->adCuePoints = {15000, 30000};
        a->ageRating = "FI_7";
        b = makeVideo("B", false);
        c = makeVideo("C");
        playlist = {a, b, c};

        controller = CHVideoPlayerViewController::create();
        controller->delegate = delegate;
        window = std::make_shared<host::ui::Window>(host::ui::Application::sharedApplication().screenBounds());
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        view = controller->playerView();
        view->layoutIfNeeded();
        if (holdsRecommendations()) controller->postRecommendationViewController->recommendedVideosSource = recommendations;
        run(0);
    }

    // Whether the recommendation fetches are kept unanswered (`recommendations`) instead of going
    // through the app model's content manager to the loopback cloud.
    virtual bool holdsRecommendations() const { return true; }

    void TearDown() override {
        window.reset();
        view.reset();
        controller.reset();
        host::base::drainGlobalAndMainQueues();
        CHPlume& plume = CHPlume::sharedInstance();
        plume.setPlumeAds(nullptr);
        plume.setPlumeIdentityWrapper(nullptr);
        plume.setPlumeAnalytics(nullptr);
        CHContentGateway::sharedInstance().setHttpClient(previousClient);
        server.stop();
        host::media::TestCatalogue::shared().resetForTesting();
        host::media::Asset::setPlayableWaitMillisForTesting(0);
        CHModel::resetForTesting();
        PlayerTest::TearDown();
        host::base::UserDefaults::resetStandardForTesting();
    }

    // A fresh wrapper over a fresh fake; `ready` reports both placements ready.
    void useAds(bool ready = true) {
        record = std::make_shared<FakeAdsManager::Record>();
        ads = std::make_shared<CHPlumeAds>(std::make_unique<FakeAdsManager>(record), nullptr);
        ads->setVideoAdsRatio(0);
        ads->setAmountOfAdFreeVideosToShowToNewUser(0);
        if (ready) {
            report(PRE, 3);
            report(MID, 3);
        }
        CHPlume::sharedInstance().setPlumeAds(ads);
    }
    void report(const std::string& placement, int state) {
        record->states[placement] = state;
        if (record->callback) record->callback(placement, state);
    }
    // The ad shows, closes, and its placement is ready again.
    void closeAd(const std::string& placement) {
        report(placement, 1);
        report(placement, 0);
        report(placement, 3);
        settle();
    }

    // A 40-second episode with its START, PROGRESS and END pixels on the loopback cloud; without a
    // stream when `stream` is false (a coming-soon entry).
    std::shared_ptr<CHVideo> makeVideo(const std::string& id, bool stream = true, host::media::MediaScript script = {}) {
        auto video = std::make_shared<CHVideo>();
        video->identifier = id;
        video->title = "Episode " + id;
        if (stream) {
            const std::string url = "http://127.0.0.1:9/media/" + id + ".mp4";
            video->renditionUrl = host::base::Url::parse(url);
            host::media::TestCatalogue::shared().set(url, script);
        }
        video->thumbnailUrlSmall = host::base::Url::parse("http://127.0.0.1:9/thumb/" + id + "-small.jpg");
        video->thumbnailUrlLarge = host::base::Url::parse("http://127.0.0.1:9/thumb/" + id + "-large.jpg");
        for (auto [type, name] : {std::pair{CHEventType::START, "start"}, std::pair{CHEventType::PROGRESS, "progress"},
                                  std::pair{CHEventType::END, "end"}}) {
            auto event = std::make_shared<CHEvent>();
            event->type = type;
            event->url = host::base::Url::parse(server.baseUrl() + "/pixel/" + id + "/" + name);
            video->events.push_back(event);
        }
        return video;
    }
    void setScript(const std::shared_ptr<CHVideo>& video, host::media::MediaScript script) {
        host::media::TestCatalogue::shared().set(video->renditionUrl->absoluteString(), script);
    }

    // Lets the item checks and everything they post run.
    void settle() { ASSERT_TRUE(host::base::drainGlobalAndMainQueues(10000)); }
    // Hands the controller `video` and starts it as the root view controller does, and lets the
    // item check answer.
    void start(const std::shared_ptr<CHVideo>& video, bool autoplay = true) {
        controller->setCurrentVideo(video, playlist, channel, false);
        controller->startPlaybackWithAutoplayEnabled(autoplay, nullptr);
        settle();
    }
    // Starts `video` and lets its pre-roll show and close.
    void startThroughPreroll(const std::shared_ptr<CHVideo>& video, bool autoplay = true) {
        start(video, autoplay);
        closeAd(PRE);
    }
    // Runs until the media time reaches `millis` (ticks come every 0.1 s while playing).
    void playTo(int64_t millis) {
        host::base::MainRunLoop::shared().runUntil([&] { return mediaMillis() >= millis; }, 200000);
        ASSERT_GE(mediaMillis(), millis);
    }
    // Runs until `condition` holds (at most 200 s of manual time).
    void runUntil(const std::function<bool()>& condition) {
        ASSERT_TRUE(host::base::MainRunLoop::shared().runUntil(condition, 200000));
    }
    int64_t mediaMillis() const { return std::lround(controller->avPlayer->currentTime().seconds() * 1000); }
    float rate() const { return controller->avPlayer->rate().get(); }
    CHVideoPlayerControlsView& controls() const { return *view->videoPlayerControlsView; }
    int counter() const { return CHModel::sharedInstance().videosConsecutivelyWatchedUninterruptedByPrerollAds; }
    int starts(const std::shared_ptr<CHVideo>& video) const { return video->numberOfTimesWatched(); }
    // How often a pixel whose URL ends with `tail` was fired.
    size_t pixels(const std::string& tail) const {
        return static_cast<size_t>(std::count_if(client->pixels.begin(), client->pixels.end(), [&](const std::string& url) {
            return url.size() >= tail.size() && url.compare(url.size() - tail.size(), tail.size(), tail) == 0;
        }));
    }
    void post(const char* name) { host::base::NotificationCenter::defaultCenter().post(name); }

    // The standard user defaults, before any member that reads them is made.
    struct StandardDefaults {
        explicit StandardDefaults(const std::string& path) { host::base::UserDefaults::configureStandard(path); }
    } standardDefaults{env.temp().file("defaults")};
    cloud::CloudServer server;
    // The real client, with every pixel it is asked to fire also noted.
    std::shared_ptr<apptest::RecordingContentClient> client;
    std::shared_ptr<CHHttpClient> previousClient;
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
    std::shared_ptr<FakeAdsManager::Record> record;
    std::shared_ptr<CHPlumeAds> ads;
    std::shared_ptr<HeldRecommendations> recommendations = std::make_shared<HeldRecommendations>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<CHChannel> channel;
    std::shared_ptr<CHVideo> a, b, c;
    CHVideoList playlist;
    std::shared_ptr<CHVideoPlayerViewController> controller;
    std::shared_ptr<CHVideoPlayerView> view;
};

} // namespace player_test
