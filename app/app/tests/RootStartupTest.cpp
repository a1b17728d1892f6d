/*
 * Tests the concrete root's startup and player paths: fresh and resumed activations, deep links,
 * failed loads waiting for a retry, player presentation and dismissal, and the forced-update
 * screen. StartupRoot records impressions, closed channel pages and prompt-hook calls before
 * passing each on to the real root. The fixture installs a launch state as the application
 * delegate so each activation can be made fresh or resumed. It also adds a scripted configuration
 * for the version check, a client whose channel list can fail, and a listener that keeps the
 * landing analytics events. Tests call start(), optionally link(), then activate(), and use
 * settle() to let queued work and 5 s of manual time run.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "RootTest.h"
#include "app/app/CHMainViewController.h"
#include "app/core/CHApplicationLaunchState.h"
#include "app/core/CHDeepLinkManager.h"
#include "app/core/CHNotificationsManager.h"
#include "app/core/CHVideoModel.h"
#include "core/Configuration.h"
#include "host/base/Dispatch.h"
#include "host/media/MediaSource.h"
#include "host/media/TestCatalogue.h"
#include "host/vendor/AttributionClient.h"
#include "lang/Analytics.h"
#include "testsupport/LogCapture.h"

namespace app_test {
namespace {

using Strings = std::vector<std::string>;

template <typename Record>
std::string idOf(const std::shared_ptr<Record>& record) {
    // Yields "-" for a null record or one without an identifier, so expectations can compare plain
    // strings.
    return record && record->identifier ? *record->identifier : "-";
}

// The application delegate as the launch state, with answers the test sets.
class TestLaunchState : public host::ui::ApplicationDelegate, public CHApplicationLaunchState {
public:
    // Read during an activation to decide between a fresh launch and a resume.
    bool appWasResumed() const override { return resumed; }
    std::optional<host::base::Date> timeActivated() const override { return activated; }

    bool resumed = false;
    std::optional<host::base::Date> activated;
};

// The remote configuration answering every key with `value` on a later turn of the main loop.
class ScriptedConfiguration : public kcs::Configuration {
public:
    ScriptedConfiguration() : kcs::Configuration(nullptr) {}
    using kcs::Configuration::fetch;
    // The answer is copied at call time, so changing `value` later does not affect a fetch already
    // posted. It arrives on a later loop turn, so a check sees it only after the loop runs, and
    // the error callback is not called.
    void fetch(const std::string& key, const ValueCallback& onValue, const ErrorCallback&) override {
        const std::string answer = *value;
        host::base::MainRunLoop::shared().post([key, answer, onValue] {
            if (onValue) onValue(key, answer);
        });
    }
    // The tests set "99" before a check that raises the update screen and "" before one that
    // clears it.
    std::shared_ptr<std::string> value = std::make_shared<std::string>("");
};

// The fixture catalogue whose channel list can fail.
class StartupClient : public RootClient {
public:
    void retrieveChannelsWithSuccessHandler(OptionalJSONBlock success, FailureBlock failure) override {
        if (failList) {
            // Failure is reported with no payload on a later main-queue turn; the success handler
            // is not called.
            host::base::dispatchAsyncMain([failure] { failure(std::nullopt); });
            return;
        }
        RootClient::retrieveChannelsWithSuccessHandler(std::move(success), std::move(failure));
    }
    bool failList = false;
};

// The launch events as "<type> <channel>/<video>".
class LaunchEvents : public lang::analytics::Listener {
public:
    // Registered for the object's whole life; copying is deleted so the same listener is never
    // registered or removed twice.
    LaunchEvents() { lang::analytics::addListener(this); }
    ~LaunchEvents() override { lang::analytics::removeListener(this); }
    LaunchEvents(const LaunchEvents&) = delete;
    LaunchEvents& operator=(const LaunchEvents&) = delete;
    void onEvent(const lang::analytics::Record& record) override {
        // Other analytics events are ignored.
        if (record.name != "Zibb_app_landed") return;
        auto value = [&](const char* key) {
            auto it = record.parameters.find(key);
            // A missing key shows as "?", while a present but empty video_id gives a line such as
            // "first_time_use featured/".
            return it == record.parameters.end() ? std::string("?") : it->second;
        };
        lines.push_back(value("type") + " " + value("channel_id") + "/" + value("video_id"));
    }
    Strings lines;
};

// The root with its impressions, channel closings and notification-prompt hooks noted.
class StartupRoot : public CHMainViewController {
public:
    void sendImpressionAnalyticsWithSource(int64_t source) override {
        // Each hook records first and then calls the base, so the root behaves as the real one.
        impressions.push_back(source);
        CHMainViewController::sendImpressionAnalyticsWithSource(source);
    }
    void dismissOpenChannelViewAnimated(bool animated) override {
        // The channel is read before the base closes it, so the entry names the page being closed.
        closings.push_back(idOf(currentlyOpenChannel()) + (animated ? " animated" : ""));
        CHMainViewController::dismissOpenChannelViewAnimated(animated);
    }
    void showNotificationPromptIfNeededForVideo(const std::shared_ptr<CHVideo>& video) override {
        prompts.push_back(idOf(video));
        CHMainViewController::showNotificationPromptIfNeededForVideo(video);
    }
    int64_t impressionsOf(int64_t source) const {
        // Counts how many recorded impressions carry `source`.
        return std::count(impressions.begin(), impressions.end(), source);
    }

    std::vector<int64_t> impressions;
    Strings closings;
    Strings prompts;
};

// The concrete root on the fixture catalogue, activated through the shared application with a
// launch state the test sets, scripted media for every video and a scripted least version.
class RootStartupTest : public RootTest {
protected:
    void SetUp() override {
        // Installed before the base setup so the failing client is the one in place from its
        // start.
        client = startupClient;
        RootTest::SetUp();
        run(0); // the facade's own ads wrapper, made on its first turn, is replaced below
        auto& plume = CHPlume::sharedInstance();
        // The shared services are reset so state from an earlier test cannot leak into this one.
        plume.setPlumeAds(nullptr);
        plume.setPlumeTracking(nullptr);
        plume.setPlumeConfiguration(std::make_shared<CHPlumeConfiguration>(configuration));
        CHPlumeTracking::resetForTesting();
        host::vendor::AttributionClient::resetForTesting();
        host::media::setHttpFetch(nullptr);
        host::media::TestCatalogue::shared().setDefault(host::media::MediaScript{});
        CHDeepLinkManager::sharedInstance().setLinkPayload(nullptr);
        // The launch state must be the delegate before any activation, since activate() changes
        // its answers through it.
        host::ui::Application::sharedApplication().setDelegate(launchState);
    }
    void TearDown() override {
        // The typed reference is dropped before the base teardown releases the root and window.
        starting.reset();
        // Cleared before the base teardown so the shared application does not keep the launch
        // state.
        host::ui::Application::sharedApplication().setDelegate(nullptr);
        RootTest::TearDown();
        auto& plume = CHPlume::sharedInstance();
        plume.setPlumeConfiguration(nullptr);
        plume.setPlumeTracking(nullptr);
        plume.setPlumeAds(nullptr);
        CHPlumeTracking::resetForTesting();
        host::vendor::AttributionClient::resetForTesting();
        host::media::TestCatalogue::shared().resetForTesting();
        CHDeepLinkManager::sharedInstance().setLinkPayload(nullptr);
        CHNotificationsManager::resetForTesting();
    }

    // The root on `device`, its view loaded and laid out; in the window (and appeared) unless
    // `inWindow` is false.
    std::shared_ptr<StartupRoot> start(const Device& device = Device{}, bool inWindow = true) {
        // Device is applied before the root is created so its view is built for that screen.
        useDevice(device);
        starting = CHMainViewControllerCommon::create<StartupRoot>();
        root = starting;
        if (inWindow) {
            showInWindow(starting);
        } else {
            // Outside a window the view is sized to the screen and laid out but never appears, so
            // work waiting for the first appearance stays pending.
            starting->view()->setFrame(host::ui::Application::sharedApplication().screenBounds());
            starting->view()->layoutIfNeeded();
        }
        return starting;
    }
    // A new activation: the app resigns (when active) and becomes active again.
    void activate(bool resumed) {
        // Set before the activation, because it is read while the app becomes active.
        launchState->resumed = resumed;
        auto& app = host::ui::Application::sharedApplication();
        // Resigning first makes becomeActive a new activation even when the app is already active.
        app.resignActiveForTesting();
        app.becomeActiveForTesting();
    }
    void link(const std::string& url) {
        CHDeepLinkManager::sharedInstance().setLinkPayloadWithUrl(url, CHLinkPayloadTypeDeepLink);
    }
    // Lets loads, media checks and animations finish (5 s of manual time).
    void settle() {
        // Fifty rounds of draining the global and main queues and then advancing 100 ms: 50 × 100
        // ms gives the 5 s.
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(host::base::drainGlobalAndMainQueues(10000));
            run(100);
        }
    }
    std::shared_ptr<CHChannel> channel(const std::string& id) {
        return CHModel::sharedInstance().contentManager().channelForChannelIdentifier(id);
    }
    std::shared_ptr<CHVideo> video(const std::string& id) {
        return CHModel::sharedInstance().contentManager().videoForVideoIdentifier(id);
    }
    // Opens the channel page as a tap on its tile does.
    void openChannel(const std::string& id) {
        // Opened with no source view or completion.
        starting->openChannelViewForChannel(channel(id), nullptr, nullptr);
        settle();
    }
    // Presents the player with `id` as a tap on its tile does.
    void play(const std::string& id) {
        auto v = video(id);
        // The channel comes from the video's model and its videos serve as the playlist, with no
        // source view, index 0 and not play-all.
        auto c = CHVideoModel::channel(*v);
        starting->hasRequestedToPlayVideo(*starting->channelViewController, v, c, c->videos, nullptr, 0, false);
        settle();
        ASSERT_EQ(playing(), id);
    }
    // The presented player's video, else "-".
    std::string playing() {
        auto& player = starting->avPlayerViewController;
        // The player counts only while it is the presented controller; a dismissed player can
        // still hold its video.
        return starting->presentedViewController() == player ? idOf(player->currentVideo()) : "-";
    }
    std::string targeted() { return CHModel::sharedInstance().targetedChannelIdentifier.value_or("-"); }
    size_t forcedUpdateChildren() {
        // Counts the update screens attached as children, by class name, so a duplicate would
        // show.
        return std::count_if(starting->childViewControllers().begin(), starting->childViewControllers().end(),
                             [](const auto& child) { return child->className() == "CHForcedUpdateViewController"; });
    }
    Strings refusals() {
        Strings found;
        for (const auto& line : logs.lines()) {
            // Collects captured log lines containing "Attempt to"; the tests expect none.
            if (line.find("Attempt to") != std::string::npos) found.push_back(line);
        }
        return found;
    }
    size_t trackingLaunches() { return host::vendor::AttributionClient::callsForTesting().size(); }

    std::shared_ptr<StartupClient> startupClient = std::make_shared<StartupClient>();
    std::shared_ptr<TestLaunchState> launchState = std::make_shared<TestLaunchState>();
    std::shared_ptr<ScriptedConfiguration> configuration = std::make_shared<ScriptedConfiguration>();
    std::shared_ptr<StartupRoot> starting;
    // A fresh launch shows the featured page with its impression, starts install tracking once, and
    // targets the featured channel once this launch's load brought it.
    void expectFreshLaunch() {
        EXPECT_EQ(starting->currentPage(), CHMainViewPageFeatured);
        // Checked before settle: the theme-loaded impression is the only one recorded by then.
        EXPECT_EQ(starting->impressions, std::vector<int64_t>{CHImpressionSourceThemeLoaded});
        EXPECT_EQ(trackingLaunches(), 1u);
        settle();
        EXPECT_EQ(starting->mainChildViewControllerState(), CHMainChildStateFeatured);
        // The featured channel is targeted only after settle, once this launch's load has brought
        // it.
        EXPECT_EQ(targeted(), "featured");
    }

    // Constructed with the fixture, so it hears every landing event of the test.
    LaunchEvents launches;
    testsupport::LogCapture logs;
};

TEST_F(RootStartupTest, FreshLaunchShowsTheFeaturedPageAndAResumeKeepsThePageLeft) {
    start();
    activate(false);
    expectFreshLaunch();
    EXPECT_EQ(launches.lines, Strings{"first_time_use featured/"});

    starting->setCurrentPage(CHMainViewPageMyHistory);
    CHModel::sharedInstance().setTargetedChannelIdentifier(std::string("ch-2"), false);
    starting->impressions.clear();
    // A resume with the page and target set beforehand shows that neither is reset.
    activate(true);
    EXPECT_EQ(starting->impressions, std::vector<int64_t>{CHImpressionSourceActivated});
    settle();
    EXPECT_EQ(starting->currentPage(), CHMainViewPageMyHistory);
    EXPECT_EQ(targeted(), "ch-2");
    EXPECT_EQ(trackingLaunches(), 1u);
    ASSERT_EQ(launches.lines.size(), 2u);
    // Only the type is checked; "resume " with its space is seven characters.
    EXPECT_EQ(launches.lines[1].substr(0, 7), "resume ");
}

TEST_F(RootStartupTest, AColdLaunchWithALinkTheAppCannotReadIsAFreshLaunch) {
    const struct {
        const char* name;
        std::optional<std::string> url;
        CHLinkPayloadType type;
    } cases[] = {
        {"a reminder without a link", std::nullopt, CHLinkPayloadTypeNotification},
        {"a link of another scheme", "https://www.example.com/video/v-1", CHLinkPayloadTypeDeepLink},
        {"a link that does not parse", "::no url", CHLinkPayloadTypeDeepLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case so expectFreshLaunch can expect exactly one tracking launch.
        CHPlumeTracking::resetForTesting();
        host::vendor::AttributionClient::resetForTesting();
        start();
        // Moved off the featured page first so the launch has to bring it back.
        starting->setCurrentPage(CHMainViewPageTVGuide);
        CHDeepLinkManager::sharedInstance().setLinkPayloadWithUrl(c.url, c.type);
        ASSERT_TRUE(CHDeepLinkManager::sharedInstance().linkPayload());
        activate(false);
        expectFreshLaunch();
        // The target and featured channel are cleared so the next case's launch must load and
        // target them anew.
        CHModel::sharedInstance().setTargetedChannelIdentifier(std::nullopt, false);
        CHModel::sharedInstance().contentManager().featuredChannel.set(nullptr);
    }
}

TEST_F(RootStartupTest, FailedLoadsWaitOnceEachAndEveryActivationDropsWaitingSteps) {
    start();
    startupClient->failList = true;
    // Two loads fail, list and featured channel, and each is queued once for a retry.
    startupClient->failChannel = true; // the featured channel too
    link("tessel://video/v-102");
    activate(false);
    // The video link cannot resolve without the channel list, so it waits in a delayed block.
    ASSERT_TRUE(starting->delayedDeepLinkOpenVideoBlock);
    settle();
    EXPECT_EQ(starting->badNetworkRetryManager->queuedCount(), 2u);
    EXPECT_EQ(starting->mainChildViewControllerState(), CHMainChildStateBadNetwork);

    CHDeepLinkManager::sharedInstance().setLinkPayload(nullptr);
    // The activation drops the delayed link, since the payload is now gone, while the queue keeps
    // two entries.
    activate(true); // re-runs both, and the new loads replace them under the same keys
    EXPECT_FALSE(starting->delayedDeepLinkOpenVideoBlock);
    settle();
    EXPECT_EQ(starting->badNetworkRetryManager->queuedCount(), 2u);

    startupClient->failList = false;
    startupClient->failChannel = false;
    // The retry runs both queued loads, which now succeed, and the overlay goes.
    starting->badNetworkViewController->retryButtonTappedAction();
    settle();
    EXPECT_EQ(starting->badNetworkRetryManager->queuedCount(), 0u);
    EXPECT_TRUE(starting->badNetworkViewController->view()->isHidden());
    EXPECT_TRUE(video("v-102"));
    // The video is loaded but not played, because the link was dropped earlier.
    EXPECT_EQ(playing(), "-");
}

TEST_F(RootStartupTest, WaitingStepsDoNotKeepTheRootAlive) {
    for (bool catalogue : {false, true}) {
        SCOPED_TRACE(catalogue ? "waits for the first appearance" : "waits for the channel list");
        start(Device{}, false);
        // Loaded content lets the link resolve, so it waits for the first appearance instead of
        // for the list.
        if (catalogue) loadContent();
        link("tessel://video/v-102");
        activate(false);
        if (catalogue) settle();
        ASSERT_TRUE(catalogue ? bool(starting->viewAppearedStartupBlock) : bool(starting->delayedDeepLinkOpenVideoBlock));
        std::weak_ptr<StartupRoot> held = starting;
        starting.reset();
        root.reset();
        // The waiting block holds no strong reference, so freeing the root's owners frees it.
        EXPECT_TRUE(held.expired());
        settle();
        // Leaves the app inactive so the next round's activation starts from the same state.
        host::ui::Application::sharedApplication().resignActiveForTesting();
    }
}

// A link followed from an activation, from the state the case sets up.
struct LinkCase {
    const char* name;
    const char* url;
    // Before the activation.
    bool catalogue = true;
    bool appeared = true;
    int64_t pageBefore = 0;
    const char* channelOpen = nullptr;
    const char* playerOpen = nullptr;
    bool failList = false;     // the list fails: the bad-network overlay is up when the video comes
    bool forcedUpdate = false; // the update screen is up
    // After it.
    int64_t page = CHMainViewPageChannels;
    const char* channel = "-";
    const char* playing = "-";
    const char* landed = "";      // the launch event's channel/video
    Strings closings = {};        // channel pages closed on the way
    Strings prompts = {};         // videos the prompt hook heard of (a dismissed player)
};

// Lets gtest print a case by its name.
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class RootLinkTest : public RootStartupTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(RootLinkTest, MovesTheMainScreenToTheDestination) {
    const LinkCase& c = GetParam();
    // `appeared` is used twice: whether the root is put in a window, and whether the activation
    // counts as a resume.
    start(Device{}, c.appeared);
    if (c.catalogue) loadContent();
    if (c.pageBefore) starting->setCurrentPage(c.pageBefore);
    if (c.channelOpen) openChannel(c.channelOpen);
    if (c.playerOpen) play(c.playerOpen);
    if (c.forcedUpdate) {
        *configuration->value = "99";
        // Raises the update screen before the link, so the link arrives beneath it.
        starting->checkIfAppIsLatestVersion();
        settle();
        ASSERT_EQ(starting->mainChildViewControllerState(), CHMainChildStateForcedUpdate);
    }
    startupClient->failList = c.failList;
    // Cleared so only the activation's impressions and log lines are counted.
    starting->impressions.clear();
    logs.clear();

    link(c.url);
    // Held before activating so its transition flag can still be read after the link is handled.
    auto payload = CHDeepLinkManager::sharedInstance().linkPayload();
    // A resumed app sends its activation impression with a source of its own.
    activate(c.appeared);
    settle();
    if (!c.appeared) {
        EXPECT_EQ(playing(), "-") << "before the first appearance";
        // Before appearing, nothing has played and the link's transition is still in progress.
        EXPECT_TRUE(payload->openLinkViewTransitionInProgress());
        showInWindow(starting);
        settle();
    }

    EXPECT_EQ(starting->currentPage(), c.page);
    EXPECT_EQ(idOf(starting->currentlyOpenChannel()), c.channel);
    EXPECT_EQ(playing(), c.playing);
    EXPECT_FALSE(payload->openLinkViewTransitionInProgress());
    ASSERT_FALSE(launches.lines.empty());
    // The event's type is dropped up to its first space, leaving "channel/video".
    EXPECT_EQ(launches.lines.back().substr(launches.lines.back().find(' ') + 1), c.landed);
    // The activation's impression goes out only when the link played nothing.
    if (c.appeared) {
        // true counts as 1: one activation impression when nothing played, none when a video did.
        EXPECT_EQ(starting->impressionsOf(CHImpressionSourceActivated), std::string(c.playing) == "-");
    }
    EXPECT_EQ(starting->closings, c.closings);
    EXPECT_EQ(starting->prompts, c.prompts);
    // Each prompt entry comes from a dismissed player that reported its video watched.
    EXPECT_EQ(starting->impressionsOf(CHImpressionSourceVideoWatched), int64_t(c.prompts.size()));
    EXPECT_EQ(refusals(), Strings{});
    if (c.forcedUpdate) {
        EXPECT_EQ(forcedUpdateChildren(), 1u);
    }
}

// Each case runs under its own name.
INSTANTIATE_TEST_SUITE_P(
    Links, RootLinkTest,
    ::testing::Values(
        LinkCase{.name = "ColdStartVideoPlaysAfterTheFirstAppearance", .url = "tessel://video/v-102", .appeared = false,
                 .channel = "ch-1", .playing = "v-102", .landed = "ch-1/v-102"},
        LinkCase{.name = "WarmVideoPlaysAtOnce", .url = "tessel://video/v-201", .channel = "ch-2", .playing = "v-201",
                 .landed = "ch-2/v-201"},
        LinkCase{.name = "VideoNotListedYetWaitsForTheList", .url = "tessel://video/v-103", .catalogue = false,
                 .channel = "ch-1", .playing = "v-103", .landed = "ch-1/v-103"},
        LinkCase{.name = "VideoNeverListedCompletesWithoutAVideo", .url = "tessel://video/v-999", .catalogue = false,
                 .landed = "/"},
        LinkCase{.name = "PageOnlyClosesTheChannelAndThePlayer", .url = "tessel://history", .channelOpen = "ch-1",
                 .playerOpen = "v-102", .page = CHMainViewPageMyHistory, .landed = "/", .closings = {"ch-1"},
                 .prompts = {"v-102"}},
        LinkCase{.name = "UnreadableLinkKeepsThePage", .url = "other://video/v-102", .pageBefore = CHMainViewPageMyHistory,
                 .page = CHMainViewPageMyHistory, .landed = "/"},
        LinkCase{.name = "ChannelOverAnotherClosesItFirst", .url = "tessel://channel/ch-1", .channelOpen = "ch-2",
                 .channel = "ch-1", .landed = "ch-1/", .closings = {"ch-2"}},
        LinkCase{.name = "ChannelOverItselfStaysOpen", .url = "tessel://channel/ch-1", .channelOpen = "ch-1",
                 .channel = "ch-1", .landed = "ch-1/"},
        LinkCase{.name = "VideoWhileThePlayerIsOpenReplacesIt", .url = "tessel://video/v-201", .playerOpen = "v-102",
                 .channel = "ch-2", .playing = "v-201", .landed = "ch-2/v-201", .prompts = {"v-102"}},
        LinkCase{.name = "VideoBehindTheBadNetworkScreenIsNotPlayed", .url = "tessel://video/v-102",
                 .failList = true, .channel = "ch-1", .landed = "ch-1/"},
        LinkCase{.name = "VideoBehindTheUpdateScreenIsNotPlayed", .url = "tessel://video/v-102", .forcedUpdate = true,
                 .channel = "ch-1", .landed = "ch-1/"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// A play request from a tile, by device.
struct PresentCase {
    const char* name;
    Device device;
    bool playAll;
    bool fromHistory;
    bool zoomSource;         // the animator zooms from the tile
    int32_t orientation;     // the device's orientation afterwards
};

TEST_F(RootStartupTest, PresentingZoomsFromTheTileExceptOnAPhoneInPortrait) {
    const PresentCase cases[] = {
        {"phone in portrait", Device{}, false, false, false, host::device::LANDSCAPE_RIGHT},
        {"phone in landscape", Device{host::device::IDIOM_PHONE, 667, 375}, false, true, true,
         host::device::PORTRAIT},
        {"tablet in portrait, play all", Device{host::device::IDIOM_PAD, 768, 1024}, true, false, true,
         host::device::PORTRAIT},
    };
    for (const PresentCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto& app = host::ui::Application::sharedApplication();
        // Application and device state are reset per case so one case's orientation cannot carry
        // into the next.
        app.resetForTesting();
        host::device::resetProfileForTesting();
        start(c.device);
        loadContent();
        auto tile = std::make_shared<host::ui::View>(host::ui::Rect(20, 100, 120, 80));
        starting->view()->addSubview(tile);
        auto v = video("v-102");
        auto ch = channel("ch-1");
        // The cast gives both branches one type for the conditional.
        host::ui::ViewController& from = c.fromHistory ? static_cast<host::ui::ViewController&>(*starting->myHistoryViewController)
                                                       : *starting->channelViewController;
        auto& player = *starting->avPlayerViewController;

        // Passed tile index 1; the analytics context is expected to report panel 2.
        starting->hasRequestedToPlayVideo(from, v, ch, ch->videos, tile, 1, c.playAll);
        EXPECT_EQ(idOf(player.currentVideo()), "v-102");
        EXPECT_EQ(player.myHistoryPlaylistInUse, c.fromHistory);
        EXPECT_EQ(player.modalPresentationStyle(), host::ui::ModalPresentationStyle::CUSTOM);
        EXPECT_EQ(player.transitioningDelegate(), starting->videoPlayerAnimator);
        // Play-all presents without animating the source view.
        EXPECT_EQ(starting->videoPlayerAnimator->animateSourceViewWithVideoPlayer, !c.playAll);
        // The tile is kept as the zoom source except on a phone in portrait.
        EXPECT_EQ(starting->videoPlayerAnimator->sourceViewBlock() == tile, c.zoomSource);
        EXPECT_EQ(app.deviceOrientation(), c.orientation);
        settle();
        EXPECT_EQ(playing(), "v-102");
        EXPECT_GT(player.avPlayer->rate().get(), 0.f);
        auto context = CHPlume::sharedInstance().plumeAnalytics()->currentContext();
        ASSERT_TRUE(context);
        EXPECT_EQ(context->panelIndex, 2);
        EXPECT_EQ(context->playAll, c.playAll);

        // Each case tears down its player, window and root so the next starts clean.
        starting->dismissVideoPlayerAnimated(false);
        settle();
        window.reset();
        root.reset();
        starting.reset();
        run(0);
    }
}

TEST_F(RootStartupTest, APlayerClosedWithItsAnimationShowsWhenALinkOpensItAgain) {
    start(Device{host::device::IDIOM_PHONE, 667, 375});
    loadContent();
    openChannel("ch-1");
    play("v-102");
    starting->videoPlayerCloseButtonTapped();
    settle();
    ASSERT_EQ(playing(), "-");
    link("tessel://video/v-102");
    activate(true);
    settle();
    ASSERT_EQ(playing(), "v-102");
    // The reopened player's view is visible even though the last close hid it with its animation.
    EXPECT_FALSE(starting->avPlayerViewController->view()->isHidden());
}

TEST_F(RootStartupTest, ClosingThePlayerClearsItAndReportsTheVideoWatched) {
    start(Device{host::device::IDIOM_PHONE, 667, 375});
    loadContent();
    openChannel("ch-1");
    auto tapped = std::make_shared<host::ui::View>(host::ui::Rect(20, 100, 120, 80));
    starting->view()->addSubview(tapped);
    starting->hasRequestedToPlayVideo(*starting->channelViewController, video("v-102"), channel("ch-1"),
                                      channel("ch-1")->videos, tapped, 1, false);
    settle();
    ASSERT_EQ(playing(), "v-102");
    ASSERT_TRUE(starting->videoPlayerAnimator->videoPlayerIsOpenAndWasOpenedWithAnAnimation);
    // Retargeted away so the close can be seen retargeting the still-open channel.
    CHModel::sharedInstance().setTargetedChannelIdentifier(std::string("ch-2"), false);
    starting->impressions.clear();

    starting->videoPlayerCloseButtonTapped();
    // The close pauses synchronously while the video is still held.
    EXPECT_TRUE(starting->avPlayerViewController->avPlayer->rate().get() == 0.f); // paused at once
    EXPECT_EQ(idOf(starting->avPlayerViewController->currentVideo()), "v-102");
    run(0);
    // It zooms back into the video's tile on the page now shown, not into the view it came from.
    starting->channelViewController->view()->layoutIfNeeded();
    auto back = starting->videoPlayerAnimator->sourceViewBlock();
    EXPECT_TRUE(back);
    EXPECT_NE(back, tapped);
    EXPECT_EQ(back, starting->channelViewController->titleCardCellViewForItem(CHGridItem(video("v-102"))));
    settle();
    EXPECT_EQ(playing(), "-");
    EXPECT_EQ(starting->avPlayerViewController->currentVideo(), nullptr);
    // Closing records one watched impression and calls the prompt hook for the video.
    EXPECT_EQ(starting->impressions, std::vector<int64_t>{CHImpressionSourceVideoWatched});
    EXPECT_EQ(targeted(), "ch-1"); // the channel still open
    EXPECT_EQ(starting->prompts, Strings{"v-102"});
    EXPECT_EQ(refusals(), Strings{});

    // Closing a player that is not shown completes nothing.
    starting->dismissVideoPlayerAnimated(false);
    settle();
    EXPECT_EQ(starting->prompts, Strings{"v-102"});
}

TEST_F(RootStartupTest, ARequestWhileThePlayerLeavesPlaysAfterItHasLeft) {
    start(Device{host::device::IDIOM_PHONE, 667, 375});
    loadContent();
    play("v-102");
    starting->dismissVideoPlayerAnimated(true);
    // Requested while the animated dismissal is still under way.
    starting->hasRequestedToPlayVideo(*starting->channelViewController, video("v-201"), channel("ch-2"),
                                      channel("ch-2")->videos, nullptr, 0, false);
    settle();
    EXPECT_EQ(playing(), "v-201");
    // Only the first video reached the prompt hook.
    EXPECT_EQ(starting->prompts, Strings{"v-102"});
    EXPECT_EQ(refusals(), Strings{});
}

TEST_F(RootStartupTest, PlayerCallbacksRetargetOrOpenTheChannelBeneathThePlayer) {
    start();
    loadContent();
    starting->setCurrentPage(CHMainViewPageFeatured);
    play("v-201");
    CHModel::sharedInstance().setTargetedChannelIdentifier(std::string("featured"), false);

    // A null channel leaves the target as it was.
    starting->videoPlayerOriginatingChannelChangedToChannel(nullptr);
    EXPECT_EQ(targeted(), "featured");
    starting->videoPlayerOriginatingChannelChangedToChannel(channel("ch-2"));
    EXPECT_EQ(targeted(), "ch-2");

    // With either the video or the channel missing, the main screen stays where it was.
    starting->videoPlayerPostRecommendationVideoSelected(nullptr, channel("ch-1"));
    starting->videoPlayerPostRecommendationVideoSelected(video("v-101"), nullptr);
    EXPECT_EQ(starting->currentPage(), CHMainViewPageFeatured);

    // The main screen opens the channel beneath the player, which stays.
    starting->videoPlayerPostRecommendationVideoSelected(video("v-101"), channel("ch-1"));
    settle();
    EXPECT_EQ(starting->currentPage(), CHMainViewPageChannels);
    EXPECT_EQ(idOf(starting->currentlyOpenChannel()), "ch-1");
    EXPECT_EQ(playing(), "v-201");
    EXPECT_EQ(starting->prompts, Strings{});

    // This callback alone does not take the presented player away.
    starting->videoPlayerDismissed();
    EXPECT_EQ(playing(), "v-201");
}

TEST_F(RootStartupTest, OneUpdateScreenUntilACheckPasses) {
    start();
    loadContent();
    play("v-102");
    // Shown before the check so raising the update screen can be seen hiding it.
    starting->badNetworkViewController->show();
    *configuration->value = "99";
    starting->checkIfAppIsLatestVersion();
    settle();
    ASSERT_TRUE(starting->forcedUpdateVC);
    auto screen = starting->forcedUpdateVC;
    EXPECT_EQ(playing(), "-");
    EXPECT_EQ(starting->avPlayerViewController->modalPresentationStyle(), host::ui::ModalPresentationStyle::FULL_SCREEN);
    EXPECT_TRUE(starting->badNetworkViewController->view()->isHidden());
    // The update screen is the topmost subview and covers the root's bounds.
    EXPECT_EQ(starting->view()->subviews().back(), screen->view());
    EXPECT_EQ(screen->view()->frame(), starting->view()->bounds());
    EXPECT_EQ(starting->mainChildViewControllerState(), CHMainChildStateForcedUpdate);

    // Asked again with the screen up, also while the bad-network overlay ranks above it.
    for (bool overlay : {false, true}) {
        SCOPED_TRACE(overlay ? "overlay shown" : "update screen on top");
        if (overlay) {
            starting->badNetworkViewController->show();
            ASSERT_EQ(starting->mainChildViewControllerState(), CHMainChildStateBadNetwork);
        }
        starting->checkIfAppIsLatestVersion();
        settle();
        // A repeat check keeps the same screen instead of adding another.
        EXPECT_EQ(starting->forcedUpdateVC, screen);
        EXPECT_EQ(forcedUpdateChildren(), 1u);
    }

    *configuration->value = "";
    // An empty answer passes the check, removing the screen and its view.
    starting->checkIfAppIsLatestVersion();
    settle();
    EXPECT_FALSE(starting->forcedUpdateVC);
    EXPECT_EQ(forcedUpdateChildren(), 0u);
    EXPECT_EQ(screen->view()->superview(), nullptr);
    EXPECT_NE(starting->mainChildViewControllerState(), CHMainChildStateForcedUpdate);
}

} // namespace
} // namespace app_test
