/*
 * Checks the view that shows ads from other networks through an AdsSdk bridge. load reads the ad
 * record, picks the bridge type from adType and rewardable, and parses the first entry of the
 * sdkConfig list into the network name, its configuration and the ad and link ids. The adaptor's
 * reports become listener events: a ready report is state 3, shown is state 1, hidden is state 0,
 * and a failure is state 4. The view keeps ready, visible, shown and closed flags, which decide
 * what show, hide and later reports do. A poke timer nudges an adaptor that has not answered, and
 * the view is built to survive a listener that drops it inside a report.
 */
#include "AdsSdkView.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "FakeAdaptor.h"
#include "FakeView.h"
#include "ads/detail/Ad.h"
#include "ads/detail/ViewFactory.h"
#include "host/base/RunLoop.h"
#include "testsupport/Fixture.h"

namespace kcs::ads {
namespace {

using Strings = std::vector<std::string>;
using Record = std::map<std::string, std::string>;

// The config object and both ids are what the tests expect to see in the adaptor's map and in the
// impression and click events.
const char* const NETWORK = R"([{"sdk":"FakeNet","config":{"appId":"a1"},"adId":"ad-7","linkId":"link-9"}])";

// Builds an otherSDK record; the three fixed keys overwrite any key of the same name in extra.
Record ad(const std::string& adType, const std::string& sdkConfig = NETWORK, Record extra = {}) {
    extra["type"] = "otherSDK";
    extra["adType"] = adType;
    extra["sdkConfig"] = sdkConfig;
    return extra;
}

class AdsSdkViewTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        env.manualClock();
        fakes.add("FakeNetSdk");
        // No content cache is given; caching is covered in its own test file.
        view = std::make_shared<AdsSdkView>(&listener, nullptr);
    }
    void TearDown() override {
        view.reset();
        // Lets the deferred release of the adaptor run before the next test.
        host::base::MainRunLoop::shared().runFor(0);
    }

    std::shared_ptr<FakeAdaptor> adaptor() const { return fakes.latest(); }
    AdsSdkInterfaceDelegate& report() const { return *adaptor()->delegate; }
    // Loads `record` and lets its adaptor answer ready.
    void loadReady(const Record& record) {
        view->load(record);
        ASSERT_TRUE(adaptor());
        // Clearing the events afterwards means each test sees only what follows readiness.
        report().onAdReady(true);
        listener.events.clear();
    }
    // Each call advances the default event processor by one second, which is how the poke timer's
    // delay is counted.
    static void seconds(int count) {
        for (int i = 0; i < count; ++i) lang::event::EventProcessor::updateDefault(1.0f);
    }
    Strings errors() { return env.log().messages(lang::log::ERROR, "Ads/AdsSdkView"); }

    FakeAdaptorRegistration fakes;
    RecordingViewListener listener;
    std::shared_ptr<AdsSdkView> view;
};

// Only otherSDK records whose adType is interstitial or banner and that have an sdkConfig key
// qualify, even when the list is empty. The static check and the instance's acceptance must agree.
TEST_F(AdsSdkViewTest, EligibleForOtherNetworksInterstitialsAndBannersWithANetworkEntry) {
    const struct {
        Record ad;
        bool eligible;
    } cases[] = {
        {ad("interstitial"), true},
        {ad("banner", "[]"), true},
        {ad("expandable"), false},
        {{{"type", "otherSDK"}, {"adType", "interstitial"}}, false},
        {{{"type", "ad"}, {"adType", "banner"}, {"sdkConfig", NETWORK}}, false},
        {{{"type", "otherSDK"}, {"sdkConfig", NETWORK}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AdsSdkView::isEligible(c.ad), c.eligible) << c.ad.at("type");
        EXPECT_EQ(view->acceptance(c.ad), c.eligible);
    }
}

TEST_F(AdsSdkViewTest, ViewFactoryMakesThisViewForOtherNetworksAds) {
    // With no makers set, the factory has only its built-in choice to go by, so an otherSDK banner
    // must come out as this view.
    ViewFactory::setMakersForTesting({});
    Ad record;
    record.ad = ad("banner");
    const auto made = ViewFactory::createView("Top", &listener, record, nullptr, nullptr);
    ASSERT_TRUE(std::dynamic_pointer_cast<AdsSdkView>(made));
    EXPECT_EQ(made->listener, &listener);
}

TEST_F(AdsSdkViewTest, InterstitialRunsFromReadyToClosedWithItsReports) {
    view->load(ad("interstitial"));
    ASSERT_TRUE(view->getBridgeForTesting());
    EXPECT_EQ(view->getBridgeForTesting()->getAdTypeForTesting(), ADS_SDK_INTERSTITIAL);
    EXPECT_EQ(adaptor()->calls, (Strings{"setDelegate", "load"}));
    EXPECT_EQ(adaptor()->config, (Record{{"appId", "a1"}}));
    EXPECT_TRUE(view->isLoading());
    EXPECT_FALSE(view->isReady());

    // The ready report carries an empty placement even when one is set.
    view->placement = "earlier";
    report().onAdReady(true);
    EXPECT_EQ(listener.events, Strings{"state 3 []"});
    EXPECT_TRUE(view->isReady());
    EXPECT_FALSE(view->isLoading());

    EXPECT_TRUE(view->show("Preroll"));
    EXPECT_TRUE(view->isVisible());
    // A second show while visible is refused and does not present again.
    EXPECT_FALSE(view->show("Preroll")); // already visible
    EXPECT_EQ(adaptor()->calls.back(), "present");
    report().onAdShown();
    report().onClick();
    report().onUrlOpenRequest("https://example.test/page");
    report().onAdSizeChanged(10, 20);
    // hide does nothing for an interstitial and does not dismiss the adaptor.
    EXPECT_FALSE(view->hide("Preroll")); // not a banner
    EXPECT_EQ(adaptor()->calls.back(), "present");
    report().onAdHidden(true);
    // The shown report sends the impression with the ad id before state 1, and a click carries the
    // link id. Each event names the placement given to show, until the close empties it.
    EXPECT_EQ(listener.events, (Strings{"state 3 []", "impression ad-7 [Preroll]", "state 1 [Preroll]",
                                        "click link-9 [Preroll]", "open https://example.test/page [Preroll]",
                                        "size 10x20 [Preroll]", "state 0 [Preroll]"}));
    for (View* reported : listener.views) EXPECT_EQ(reported, view.get());
    EXPECT_TRUE(view->placement.empty());
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(view->isReady());
    EXPECT_TRUE(view->closed);

    // Closed: ready reports are refused, also after a new load, until reset.
    listener.events.clear();
    // Once closed, ready reports are logged and dropped, even after a new load, until reset clears
    // the closed flag.
    report().onAdReady(true);
    view->load(ad("interstitial"));
    report().onAdReady(true);
    EXPECT_TRUE(listener.events.empty());
    EXPECT_EQ(errors(), (Strings{"onAdReady while ad is hidden", "onAdReady while ad is hidden"}));
    EXPECT_FALSE(view->isReady());
    view->reset();
    view->load(ad("interstitial"));
    report().onAdReady(true);
    EXPECT_EQ(listener.events, Strings{"state 3 []"});
}

// A record with rewardable "true" makes a rewarded-video bridge. The record's rewardable and
// uiProperties join the network's configuration, and the hidden report sends videoComplete with
// 100 or 0 where the impression would be.
TEST_F(AdsSdkViewTest, RewardedInterstitialReportsTheVideoCompletionInPlaceOfTheImpression) {
    for (const bool completed : {true, false}) {
        SCOPED_TRACE(completed);
        view = std::make_shared<AdsSdkView>(&listener, nullptr);
        listener.events.clear();
        loadReady(ad("interstitial", NETWORK, {{"rewardable", "true"}, {"uiProperties", R"({"skin":"dark"})"}}));
        EXPECT_EQ(view->getBridgeForTesting()->getAdTypeForTesting(), ADS_SDK_REWARDED_VIDEO);
        EXPECT_EQ(adaptor()->config,
                  (Record{{"appId", "a1"}, {"rewardable", "true"}, {"uiProperties", R"({"skin":"dark"})"}}));
        ASSERT_TRUE(view->show("Midroll"));
        report().onAdShown();
        report().onAdHidden(completed);
        EXPECT_EQ(listener.events, (Strings{"state 1 [Midroll]",
                                            std::string("videoComplete ") + (completed ? "100" : "0") + " ad-7 [Midroll]",
                                            "state 0 [Midroll]"}));
    }
}

TEST_F(AdsSdkViewTest, BannerIsHiddenThroughTheAdaptorWhileVisible) {
    // Rewardable makes no difference for a banner: the bridge stays a banner.
    view->load(ad("banner", NETWORK, {{"rewardable", "true"}}));
    EXPECT_EQ(view->getBridgeForTesting()->getAdTypeForTesting(), ADS_SDK_BANNER);
    view = std::make_shared<AdsSdkView>(&listener, nullptr);

    loadReady(ad("banner"));
    // A banner's hide answers true even before it is shown; only a hide while visible reaches the
    // adaptor, as dismiss.
    EXPECT_TRUE(view->hide("Top")); // a banner answers true, visible or not
    EXPECT_TRUE(view->show("Top"));
    report().onAdSizeChanged(640, 100);
    report().onAdShown();
    EXPECT_TRUE(view->hide("Top"));
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(adaptor()->calls, (Strings{"setDelegate", "load", "present", "dismiss"}));
    report().onAdHidden(true);
    // No videoComplete is sent for a banner: its shown report gives the impression, and the hidden
    // report only gives state 0.
    EXPECT_EQ(listener.events, (Strings{"size 640x100 [Top]", "impression ad-7 [Top]", "state 1 [Top]", "state 0 [Top]"}));
}

TEST_F(AdsSdkViewTest, EdgeCasesOfLoadShowAndHide) {
    // An empty network list fails at once, with the placement emptied and no timer.
    EXPECT_FALSE(view->show("Preroll"));
    EXPECT_EQ(view->placement, "Preroll");
    // An empty list ends the load in the same call with state 4 and starts no poke timer.
    view->load(ad("interstitial", "[]"));
    EXPECT_EQ(listener.events, Strings{"state 4 []"});
    EXPECT_FALSE(view->isPokeTimerRunningForTesting());
    EXPECT_FALSE(view->isLoading());
    EXPECT_TRUE(fakes.made.empty());

    // Show before ready answers false and keeps the placement given.
    listener.events.clear();
    view->load(ad("interstitial"));
    EXPECT_FALSE(view->show("Midroll"));
    EXPECT_EQ(view->placement, "Midroll");
    EXPECT_EQ(adaptor()->calls, (Strings{"setDelegate", "load"}));

    // Hidden without having been shown: failed, not closed.
    report().onAdReady(true);
    EXPECT_TRUE(view->show("Midroll"));
    // A hidden report that comes before any shown report counts as a failure, state 4, and does
    // not close the view.
    report().onAdHidden(false);
    EXPECT_EQ(listener.events, (Strings{"state 3 []", "state 4 []"}));
    EXPECT_FALSE(view->closed);

    // Ready while the ad is on screen: logged, nothing changes.
    listener.events.clear();
    view->load(ad("interstitial"));
    report().onAdReady(true);
    ASSERT_TRUE(view->show("Midroll"));
    report().onAdShown();
    listener.events.clear();
    // A readiness report while the ad is on screen is logged and changes neither state nor flags.
    report().onAdReady(false);
    EXPECT_EQ(errors(), Strings{"onAdReady while ad is visible"});
    EXPECT_TRUE(listener.events.empty());
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->isReady());
}

// A missing, "expandable" or "video" adType stops load before any bridge is made. A missing
// sdkConfig stops it only after the bridge exists, so nothing loads and nothing is reported.
TEST_F(AdsSdkViewTest, RecordsWithoutAUsableAdTypeOrNetworkListDoNothing) {
    for (const Record& record : {Record{{"type", "otherSDK"}, {"sdkConfig", NETWORK}}, ad("expandable"), ad("video")}) {
        view->load(record);
        EXPECT_FALSE(view->getBridgeForTesting());
    }
    view->load({{"type", "otherSDK"}, {"adType", "interstitial"}});
    EXPECT_TRUE(view->getBridgeForTesting()); // made before the network list is looked for
    EXPECT_FALSE(view->isLoading());
    EXPECT_TRUE(fakes.made.empty());
    EXPECT_TRUE(listener.events.empty());
}

// Each case first loads the good list, then loads a bad one. Errors before the first element leave
// the earlier name, configuration and ad id in place. A type error inside the element keeps what
// was read before it and empties the rest. A non-string sdk leaves the name empty, so no adaptor
// is found and the bridge fails at once.
TEST_F(AdsSdkViewTest, MalformedNetworkListIsLoggedAndLoadsWithWhatWasRead) {
    const struct {
        const char* sdkConfig;
        const char* name;   // what the adaptor look-up got
        Record config;      // what reached the adaptor
        const char* adId;
    } cases[] = {
        // Before the first element is read: the strings of the earlier load stand.
        {"not json", "FakeNet", {{"appId", "a1"}}, "ad-7"},
        {"{\"sdk\":\"FakeNet\"}", "FakeNet", {{"appId", "a1"}}, "ad-7"},
        {"[5]", "FakeNet", {{"appId", "a1"}}, "ad-7"},
        // A type error in the configuration keeps the name and empties the rest.
        {R"([{"sdk":"FakeNet","config":7,"adId":"ad-8"}])", "FakeNet", {}, ""},
        {R"([{"sdk":3,"config":{"appId":"a2"}}])", "", {}, ""},
        {R"([{"sdk":"FakeNet","config":{"appId":"a2"},"adId":5}])", "FakeNet", {{"appId", "a2"}, {"rewardable", "true"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sdkConfig);
        view = std::make_shared<AdsSdkView>(&listener, nullptr);
        view->load(ad("interstitial", NETWORK, {{"rewardable", "true"}}));
        env.log().clear();
        listener.events.clear();
        const size_t made = fakes.made.size();
        view->load(ad("interstitial", c.sdkConfig, {{"rewardable", "true"}}));
        const auto logged = errors();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].rfind("Error parsing sdkConfig: ", 0), 0u) << logged[0];
        EXPECT_EQ(view->networkName, c.name);
        EXPECT_EQ(view->adId, c.adId);
        // An empty name finds no adaptor: the bridge answers not ready at once.
        EXPECT_EQ(view->isLoading(), !std::string(c.name).empty());
        if (std::string(c.name).empty()) {
            EXPECT_EQ(listener.events, Strings{"state 4 []"});
            EXPECT_EQ(fakes.made.size(), made);
        } else {
            ASSERT_EQ(fakes.made.size(), made + 1);
            Record expected = c.config;
            // The record's rewardable reaches the adaptor next to a configuration read from the
            // list, so it is added where appId was read.
            if (expected.count("appId") && !expected.count("rewardable")) expected["rewardable"] = "true";
            EXPECT_EQ(adaptor()->config, expected);
        }
    }
}

// The poke comes only on the 61st one-second update, because the first update after load only
// starts the count. It is sent once: the not-ready answer gives state 4, and three more delays
// bring no second poke.
TEST_F(AdsSdkViewTest, AdaptorIsPokedOnceSixtySecondsAfterALoadWithoutAnswer) {
    view->load(ad("interstitial"));
    adaptor()->onPoke = [](FakeAdaptor& self) { self.delegate->onAdReady(false); };
    // The first update after the load starts the count, as for every event-processor delay.
    seconds(AdsSdkView::POKE_DELAY_SECONDS);
    EXPECT_EQ(adaptor()->calls, (Strings{"setDelegate", "load"}));
    seconds(1);
    EXPECT_EQ(adaptor()->calls, (Strings{"setDelegate", "load", "poke"}));
    EXPECT_EQ(listener.events, Strings{"state 4 []"});
    seconds(3 * AdsSdkView::POKE_DELAY_SECONDS);
    EXPECT_EQ(adaptor()->calls.size(), 3u);

    // A readiness report stops the timer; so does reset.
    const auto pokes = [](const std::shared_ptr<FakeAdaptor>& fake) {
        return std::count(fake->calls.begin(), fake->calls.end(), "poke");
    };
    view->load(ad("interstitial"));
    const auto answered = adaptor();
    // A ready report stops the timer, so two full delays pass without a poke.
    report().onAdReady(true);
    seconds(2 * AdsSdkView::POKE_DELAY_SECONDS);
    EXPECT_EQ(pokes(answered), 0);
    view->load(ad("interstitial"));
    const auto dropped = adaptor();
    // reset also stops the timer of the adaptor it drops.
    view->reset();
    seconds(2 * AdsSdkView::POKE_DELAY_SECONDS);
    EXPECT_EQ(pokes(dropped), 0);
}

// reset drops the bridge, detaches the adaptor, and clears ready and closed. It leaves shown,
// loading and visible as they were, and the adaptor is freed on the next turn.
TEST_F(AdsSdkViewTest, ResetDropsTheBridgeAndLeavesShownLoadingAndVisible) {
    loadReady(ad("interstitial"));
    ASSERT_TRUE(view->show("Preroll"));
    report().onAdShown();
    const std::weak_ptr<FakeAdaptor> loaded = fakes.made.back();
    view->loading = true;
    view->reset();
    EXPECT_FALSE(view->getBridgeForTesting());
    EXPECT_EQ(loaded.lock()->calls.back(), "setDelegate none");
    EXPECT_FALSE(view->isReady());
    EXPECT_FALSE(view->closed);
    EXPECT_TRUE(view->shown);
    EXPECT_TRUE(view->isLoading());
    EXPECT_TRUE(view->isVisible());
    host::base::MainRunLoop::shared().runFor(0);
    EXPECT_TRUE(loaded.expired());
}

// The listener drops the view on every state change. A ready or not-ready report made inside load
// must therefore leave load without touching the freed view.
TEST_F(AdsSdkViewTest, ListenerMayDropTheViewInsideAnyReport) {
    struct DroppingListener : RecordingViewListener {
        std::shared_ptr<AdsSdkView>* holder = nullptr;
        void onStateChanged(View& v, int state, const std::string& placement) override {
            RecordingViewListener::onStateChanged(v, state, placement);
            holder->reset();
        }
    };
    for (const bool ready : {true, false}) {
        DroppingListener dropping;
        dropping.holder = &view;
        view = std::make_shared<AdsSdkView>(&dropping, nullptr);
        fakes.onMake = [ready](FakeAdaptor& fake) {
            fake.onLoad = [ready](FakeAdaptor& self) { self.delegate->onAdReady(ready); };
        };
        view->load(ad("interstitial"));
        EXPECT_FALSE(view);
        EXPECT_EQ(dropping.events, Strings{ready ? "state 3 []" : "state 4 []"});
        // Runs the release the drop posted before the next round replaces the view.
        host::base::MainRunLoop::shared().runFor(0);
    }
    fakes.onMake = nullptr;

    DroppingListener dropping;
    dropping.holder = &view;
    view = std::make_shared<AdsSdkView>(&dropping, nullptr);
    view->load(ad("interstitial"));
    // Shown, then closed inside one adaptor call: the close drops the view.
    adaptor()->onPresent = [](FakeAdaptor& self) {
        if (self.delegate) self.delegate->onAdShown();
        if (self.delegate) self.delegate->onAdHidden(true);
        if (self.delegate) self.delegate->onClick();
    };
    // Set by hand, since this view has had no ready report.
    view->ready = true;
    view->show("Preroll");
    EXPECT_FALSE(view);
    EXPECT_EQ(dropping.events, (Strings{"impression ad-7 [Preroll]", "state 1 [Preroll]"}));
}

} // namespace
} // namespace kcs::ads
