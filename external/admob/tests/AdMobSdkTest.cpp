/*
 * Drives the ad network adaptors against a recording client fake. Each test creates an adaptor
 * with make, calls run(ms) to let scheduled reports and animations proceed, and compares the
 * fake's recorded calls and the journal of delegate reports. The journal holds reports as text
 * lines such as "ready", "not ready", "shown", "hidden" and "hidden completed". resetNetwork
 * clears the device profile, the root-controller provider and the fake between tests, and loops
 * call admob::resetForTesting before each case so onlyCall sees exactly one load.
 */
#include "admob/AdMobSdk.h"

#include <gtest/gtest.h>

#include "AdMobSdkAdaptors.h"
#include "AdaptorTest.h"
#include "ads/AdsPresentation.h"
#include "host/device/Device.h"
#include "host/vendor/AdMobClient.h"

namespace kcs::ads {
namespace {

using adaptortest::Config;
using adaptortest::Strings;
namespace admob = host::vendor::admob;

const char* const AD_ID = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
// AD_ID_MD5 is the expected md5HashedAdId for AD_ID, and EMPTY_MD5 the one for empty input, which
// is sent when tracking is off or the identifier is empty.
const char* const AD_ID_MD5 = "f2d1311ca5c1ecb214c19a26e9ddbad0";
const char* const EMPTY_MD5 = "d41d8cd98f00b204e9800998ecf8427e";

// The device profile and the ad screens' utilities are reset with the network.
class AdMobSdkTest : public adaptortest::AdaptorTest {
protected:
    void resetNetwork() override {
        // Resetting these keeps a simulator model or tracking setting from one test out of the
        // next.
        host::device::resetProfileForTesting();
        kcs::ads::setRootViewControllerProvider(nullptr);
        admob::resetForTesting();
    }

    void make(int adType, const Config& config) {
        adaptor = AdMobSdk::createSdk(adType);
        ASSERT_TRUE(adaptor);
        // The delegate is set before load so that the immediate not-ready report for a missing
        // appId reaches the journal.
        adaptor->setDelegate(&journal);
        adaptor->load(config);
    }
    // Expects exactly one recorded call and returns a default RecordedCall when there is none, so
    // later field checks fail instead of indexing an empty list.
    admob::RecordedCall onlyCall() {
        const auto calls = admob::callsForTesting();
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? admob::RecordedCall() : calls[0];
    }
};

TEST_F(AdMobSdkTest, FactoryServesInterstitialsAndBannersOnly) {
    EXPECT_TRUE(dynamic_cast<AdMobSdkInterstitial*>(AdMobSdk::createSdk(ADS_SDK_INTERSTITIAL).get()));
    EXPECT_TRUE(dynamic_cast<AdMobSdkBanner*>(AdMobSdk::createSdk(ADS_SDK_BANNER).get()));
    // Rewarded video and an unknown type such as 7 get no adaptor.
    EXPECT_FALSE(AdMobSdk::createSdk(ADS_SDK_REWARDED_VIDEO));
    EXPECT_FALSE(AdMobSdk::createSdk(7));
}

TEST_F(AdMobSdkTest, AdvertisingIdIsHashedOnlyWithTrackingOn) {
    EXPECT_EQ(AdMobSdk::md5HashedAdId(), EMPTY_MD5); // no advertising service
    host::device::setAdvertisingService(host::device::AdvertisingService{true, AD_ID});
    EXPECT_EQ(AdMobSdk::md5HashedAdId(), AD_ID_MD5);
    host::device::setAdvertisingService(host::device::AdvertisingService{false, AD_ID});
    EXPECT_EQ(AdMobSdk::md5HashedAdId(), EMPTY_MD5);
    // Tracking on with an empty identifier hashes empty input, the same as tracking off.
    host::device::setAdvertisingService(host::device::AdvertisingService{true, ""});
    EXPECT_EQ(AdMobSdk::md5HashedAdId(), EMPTY_MD5);
}

TEST_F(AdMobSdkTest, BannerZonesChooseTheSizeAndTheTestDevice) {
    host::device::setAdvertisingService(host::device::AdvertisingService{true, AD_ID});
    // Traced through load: "HD" alone gives the large size and no test device because its first
    // zone is not a demo zone; "demo-banners,,x" splits to demo-banners and x; ", ," splits to
    // nothing; "HDX" is not "HD", and as the first zone it hides demo-banners.
    const struct {
        const char* zoneId;
        host::ui::Size size;
        Strings testDevices;
    } cases[] = {
        {"HD", {728, 90}, {}},
        {"demo-banners HD", {728, 90}, {AD_ID_MD5}},
        {"demo-banners,,x", {320, 50}, {AD_ID_MD5}},
        {", ,", {320, 50}, {}},
        {"a,b", {320, 50}, {}},
        {"HDX demo-banners", {320, 50}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoneId);
        admob::resetForTesting();
        make(ADS_SDK_BANNER, {{"appId", "unit-b"}, {"zoneId", c.zoneId}});
        const auto call = onlyCall();
        EXPECT_EQ(call.what, "banner load");
        EXPECT_EQ(call.adUnitId, "unit-b");
        EXPECT_EQ(call.size, c.size);
        EXPECT_EQ(call.testDevices, c.testDevices);
    }
    // The whole text is the interstitial's zone.
    for (const char* zone : {"demo-interstitials", "demo-interstitials HD"}) {
        // The interstitial passes the whole zoneId, so "demo-interstitials HD" matches no demo
        // zone and names no test device.
        admob::resetForTesting();
        make(ADS_SDK_INTERSTITIAL, {{"appId", "unit-i"}, {"zoneId", zone}});
        EXPECT_EQ(onlyCall().testDevices, std::string(zone) == "demo-interstitials" ? Strings{AD_ID_MD5} : Strings{})
            << zone;
    }
    // On the simulator the test device is the network's simulator id.
    admob::resetForTesting();
    // With this machine model the simulator's fixed id replaces the hashed identifier.
    host::device::setMachineModel("iPhone Simulator");
    make(ADS_SDK_BANNER, {{"appId", "unit-b"}, {"zoneId", "demo-banners"}});
    EXPECT_EQ(onlyCall().testDevices, Strings{admob::SIMULATOR_TEST_DEVICE_ID});
}

TEST_F(AdMobSdkTest, OnlyTheExactTextTrueMarksTheRequestChildDirected) {
    const struct {
        const char* value; // null: absent
        bool childDirected;
    } cases[] = {{"true", true}, {"TRUE", false}, {"1", false}, {nullptr, false}};
    // Each case runs for both ad types, since both adaptors read coppaEnabled through the same
    // helper.
    for (const int adType : {ADS_SDK_BANNER, ADS_SDK_INTERSTITIAL}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.value ? c.value : "(absent)");
            admob::resetForTesting();
            Config config{{"appId", "unit"}};
            if (c.value) config["coppaEnabled"] = c.value;
            make(adType, config);
            EXPECT_EQ(onlyCall().childDirected, c.childDirected);
        }
    }
}

TEST_F(AdMobSdkTest, MissingAppIdIsLoggedAndNotReady) {
    const struct {
        int adType;
        const char* tag;
        const char* message;
    } cases[] = {{ADS_SDK_BANNER, "Ads/AdMobSdkBanner", "invalid appId"},
                 {ADS_SDK_INTERSTITIAL, "Ads/AdMobSdkInterstitial", "invalid appid"}};
    for (const auto& c : cases) {
        // An absent appId and an empty one take the same path; a zoneId alongside changes nothing.
        for (const Config& config : {Config{}, Config{{"appId", ""}, {"zoneId", "HD"}}}) {
            journal.lines.clear();
            env.log().clear();
            make(c.adType, config);
            EXPECT_EQ(journal.lines, Strings{"not ready"});
            // The two adaptors log under their own tags with differently cased messages, checked
            // as written.
            EXPECT_EQ(env.log().messages(lang::log::ERROR, c.tag), Strings{c.message});
        }
    }
    // No case reaches the network client.
    EXPECT_TRUE(admob::callsForTesting().empty());
}

TEST_F(AdMobSdkTest, BannerSlidesInFromAboveRightAlignedAndOutAgain) {
    make(ADS_SDK_BANNER, {{"appId", "unit-b"}});
    // Before the fill delay has passed, poke reports not ready; after it, bannerDidReceiveAd
    // reports ready.
    adaptor->poke();
    run(host::vendor::UNSCRIPTED_FILL_DELAY_MILLIS);
    EXPECT_EQ(journal.lines, (Strings{"not ready", "ready"}));
    adaptor->poke(); // a banner is never ready on a poke
    EXPECT_EQ(journal.lines.back(), "not ready");

    journal.lines.clear();
    adaptor->present();
    // 640x100 is the 320x50 banner at a screen scale of 2.
    EXPECT_EQ(journal.lines, (Strings{"size 640x100", "shown"}));
    const auto banner = static_cast<AdMobSdkBanner&>(*adaptor).getBannerForTesting();
    ASSERT_EQ(banner->superview(), root->view());
    EXPECT_EQ(banner->rootViewController(), root);
    // The start is x = 55, right-aligned in the root view, and y = −50, one height above the top
    // edge.
    EXPECT_EQ(banner->presentationFrame(), host::ui::Rect(55, -50, 320, 50));
    // Halfway through the 0.7 s slide the banner lies between start and end; after 700 ms it rests
    // at y = 0.
    run(350);
    EXPECT_GT(banner->presentationFrame().origin.y, -50);
    EXPECT_LT(banner->presentationFrame().origin.y, 0);
    run(350);
    EXPECT_EQ(banner->presentationFrame(), host::ui::Rect(55, 0, 320, 50));

    adaptor->present(); // already shown: silent
    EXPECT_EQ(journal.lines.size(), 2u);

    adaptor->dismiss();
    // At 699 ms the slide-out is unfinished, so the banner is still in the root view; the
    // following run(1) and run(0) reach the end and let its completion run.
    run(699);
    EXPECT_EQ(banner->superview(), root->view());
    run(1);
    run(0);
    EXPECT_FALSE(banner->superview());
    // The completion put the frame back at y = 0 after removing the view.
    EXPECT_EQ(banner->frame(), host::ui::Rect(55, 0, 320, 50));
    EXPECT_EQ(journal.lines, (Strings{"size 640x100", "shown", "hidden completed"}));
    adaptor->dismiss(); // in no view: nothing
    run(1000);
    EXPECT_EQ(journal.lines.size(), 3u);
}

TEST_F(AdMobSdkTest, NetworkReportsMapToAdaptorReports) {
    // Banner: a failure with its code, and a tap that leaves the app.
    admob::scriptNextLoadForTesting(host::vendor::AdLoadScript::failed(2));
    make(ADS_SDK_BANNER, {{"appId", "unit-b"}});
    run(0);
    EXPECT_EQ(env.log().messages(lang::log::ERROR, "Ads/AdMobSdkBanner"), Strings{"failed to receive a banner. code: 2"});
    EXPECT_TRUE(admob::clickForTesting());
    EXPECT_EQ(journal.lines, (Strings{"not ready", "click"}));

    // Interstitial: not ready until loaded; present leads to shown, a tap, and the close.
    journal.lines.clear();
    make(ADS_SDK_INTERSTITIAL, {{"appId", "unit-i"}, {"zoneId", "z"}});
    // Before the fill, poke reports not ready and present reports hidden without completion,
    // giving the first two journal lines.
    adaptor->poke();
    adaptor->present();
    run(host::vendor::UNSCRIPTED_FILL_DELAY_MILLIS);
    adaptor->poke();
    // After the fill, both the load callback and poke report ready, then present shows the ad over
    // the test's root controller.
    adaptor->present();
    run(0);
    EXPECT_TRUE(admob::clickForTesting());
    // Closing the shown ad gives the dismiss report, mapped to hidden with completion.
    EXPECT_TRUE(admob::closeShownForTesting(false));
    EXPECT_EQ(journal.lines, (Strings{"not ready", "hidden", "ready", "ready", "shown", "click", "hidden completed"}));
    const auto calls = admob::callsForTesting();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 3].what, "interstitial present");
    EXPECT_EQ(calls[calls.size() - 3].shownOver.lock(), root);

    journal.lines.clear();
    admob::scriptNextLoadForTesting(host::vendor::AdLoadScript::failed(9));
    make(ADS_SDK_INTERSTITIAL, {{"appId", "unit-i"}});
    run(0);
    EXPECT_EQ(journal.lines, Strings{"not ready"});
    EXPECT_EQ(env.log().messages(lang::log::ERROR, "Ads/AdMobSdkInterstitial"),
              Strings{"failed to receive an interstitial. code: 9"});
}

TEST_F(AdMobSdkTest, DetachedAdaptorReportsNothing) {
    for (const int adType : {ADS_SDK_BANNER, ADS_SDK_INTERSTITIAL}) {
        journal.lines.clear();
        make(adType, {{"appId", "unit"}});
        // With the delegate cleared, neither the arriving fill nor poke or present adds to the
        // journal.
        adaptor->setDelegate(nullptr);
        run(host::vendor::UNSCRIPTED_FILL_DELAY_MILLIS);
        adaptor->poke();
        adaptor->present();
        EXPECT_TRUE(journal.lines.empty());
    }
}

} // namespace
} // namespace kcs::ads
