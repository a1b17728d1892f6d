/*
 * Tests the AdColony adaptor against the scripted network client. Its testing hooks record each
 * call as a name with its arguments, list the live interstitials, and script what the next load or
 * configuration reports. Each adaptor reports to a Journal that turns delegate calls into strings
 * such as "ready", "shown", "hidden completed" and "not ready". resetNetwork clears both the
 * adaptor's stored zones and the client, so the one-time configuration starts afresh in each test.
 * run lets queued network answers arrive, and makeReady brings the fixture's adaptor to a loaded
 * ad.
 */
#include "adcolony/AdColonySdk.h"

#include <gtest/gtest.h>

#include "AdaptorTest.h"
#include "host/vendor/AdColonyClient.h"

namespace kcs::ads {
namespace {

using namespace adaptortest;
namespace adcolony = host::vendor::adcolony;
using host::vendor::AdLoadScript;

class AdColonySdkTest : public AdaptorTest {
protected:
    // Both must be reset: clearing only the client would leave the zones stored by an earlier test
    // and skip configure.
    void resetNetwork() override {
        AdColonySdk::resetForTesting();
        adcolony::resetForTesting();
    }

    // The delegate is set before load, so an answer reported at once still reaches the journal.
    std::shared_ptr<AdsSdkInterface> make(const Config& config, Journal& heard) {
        auto made = AdColonySdk::createSdk(ADS_SDK_INTERSTITIAL);
        made->setDelegate(&heard);
        made->load(config);
        return made;
    }
    void makeReady() {
        adaptor = make({{"appId", "app-1"}, {"zoneId", "zone-1"}}, journal);
        run(host::vendor::UNSCRIPTED_FILL_DELAY_MILLIS);
        ASSERT_EQ(journal.take(), Strings{"ready"});
    }
    static Strings callNames() {
        Strings names;
        for (const auto& call : adcolony::callsForTesting()) names.push_back(call.what);
        return names;
    }
    static std::shared_ptr<adcolony::Interstitial> onlyAd() {
        const auto ads = adcolony::interstitialsForTesting();
        EXPECT_EQ(ads.size(), 1u);
        return ads.empty() ? nullptr : ads.front();
    }
};

// Even the unknown type 9 gets an AdColony adaptor, so the factory ignores its argument.
TEST_F(AdColonySdkTest, FactoryServesEveryAdType) {
    for (const int adType : {ADS_SDK_INTERSTITIAL, ADS_SDK_BANNER, ADS_SDK_REWARDED_VIDEO, 9})
        EXPECT_TRUE(dynamic_cast<AdColonySdk*>(AdColonySdk::createSdk(adType).get())) << adType;
}

TEST_F(AdColonySdkTest, FirstConfigurationServesEveryLaterAdaptorWithoutConfiguringAgain) {
    // The leading comma yields no word, so the adaptor's zone is "zone-1", the first real word.
    adaptor = make({{"appId", "app-1"}, {"zoneId", ",zone-1, zone-2"}}, journal);
    EXPECT_EQ(static_cast<AdColonySdk&>(*adaptor).zoneIdForTesting(), "zone-1");
    run(host::vendor::UNSCRIPTED_FILL_DELAY_MILLIS);
    EXPECT_EQ(journal.take(), Strings{"ready"});

    Journal second;
    const auto later = make({{"appId", "app-2"}, {"zoneId", "zone-2"}}, second);
    run(host::vendor::UNSCRIPTED_FILL_DELAY_MILLIS);
    EXPECT_EQ(second.lines, Strings{"ready"});

    const auto calls = adcolony::callsForTesting();
    // The second adaptor, with another appId, only requests: the zones stored from the first
    // configuration already contain "zone-2".
    ASSERT_EQ(callNames(), (Strings{"configure", "request", "request"}));
    EXPECT_EQ(calls[0].appId, "app-1");
    EXPECT_EQ(calls[0].zoneIds, (Strings{"zone-1", "zone-2"}));
    EXPECT_EQ(calls[1].zoneIds, Strings{"zone-1"});
    EXPECT_EQ(calls[2].zoneIds, Strings{"zone-2"});
}

TEST_F(AdColonySdkTest, LoadsBeforeTheFirstConfigurationCompletesConfigureAgain) {
    // The network will report only "zone-1", and both loads start before either configuration
    // completes, so each one configures.
    adcolony::scriptKnownZonesForTesting(Strings{"zone-1"});
    adaptor = make({{"appId", "app-1"}, {"zoneId", "zone-1"}}, journal);
    Journal second;
    const auto other = make({{"appId", "app-1"}, {"zoneId", "zone-9"}}, second);
    run(host::vendor::UNSCRIPTED_FILL_DELAY_MILLIS);
    EXPECT_EQ(journal.lines, Strings{"ready"});
    EXPECT_EQ(second.lines, Strings{"not ready"}); // the network does not know the zone: no request
    EXPECT_EQ(callNames(), (Strings{"configure", "configure", "request"}));
}

TEST_F(AdColonySdkTest, MissingKeysOrNoZoneWordAreNotReadyWithoutACall) {
    // Missing "appId", missing "zoneId", and zone text without a word must all report not ready,
    // leave the zone empty and make no call.
    const Config cases[] = {{}, {{"appId", "app-1"}}, {{"zoneId", "zone-1"}}, {{"appId", "app-1"}, {"zoneId", " ,, "}},
                            {{"appId", "app-1"}, {"zoneId", ""}}};
    for (const auto& config : cases) {
        adaptor = make(config, journal);
        run(0);
        EXPECT_EQ(journal.take(), Strings{"not ready"});
        EXPECT_EQ(static_cast<AdColonySdk&>(*adaptor).zoneIdForTesting(), "");
    }
    EXPECT_TRUE(adcolony::callsForTesting().empty());
}

TEST_F(AdColonySdkTest, FailedRequestLogsTheNetworksDescriptionAndSuggestion) {
    adcolony::scriptNextLoadForTesting(AdLoadScript::failed(3));
    adaptor = make({{"appId", "app-1"}, {"zoneId", "zone-1"}}, journal);
    run(1); // configured, then the request's answer
    EXPECT_EQ(journal.take(), Strings{"not ready"});
    const adcolony::RequestError error = adcolony::requestErrorFor(3);
    EXPECT_EQ(env.log().messages(lang::log::ERROR, "ads/AdColony"),
              Strings{"Request failed with error: " + error.description + " and suggestion: " + error.recoverySuggestion});
    adaptor->poke();
    adaptor->present(); // no ad: nothing shown, nothing said
    // After take(), this "not ready" comes from poke alone; present without an ad adds nothing.
    EXPECT_EQ(journal.lines, Strings{"not ready"});
    EXPECT_EQ(callNames(), (Strings{"configure", "request"}));
}

TEST_F(AdColonySdkTest, PresentedAdOpensAndClosesOverTheRootController) {
    makeReady();
    adaptor->poke();
    adaptor->present();
    run(0);
    EXPECT_TRUE(adcolony::closeShownForTesting());
    adaptor->poke();
    // "shown" and "hidden completed" come from the open and close handlers, and the final poke
    // reports not ready because close dropped the ad.
    EXPECT_EQ(journal.lines, (Strings{"ready", "shown", "hidden completed", "not ready"}));
    const auto calls = adcolony::callsForTesting();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].what, "show");
    EXPECT_EQ(calls[2].shownOver.lock(), root);
}

TEST_F(AdColonySdkTest, HandlersOfAnAdThisAdaptorDidNotPresentReportNothing) {
    makeReady();
    const auto ad = onlyAd();
    ASSERT_TRUE(ad);
    // Shown directly on the ad, so the adaptor's m_presented stays false and its handlers stay
    // silent.
    ASSERT_TRUE(ad->showWithPresentingViewController(root)); // shown by someone else
    run(0);
    EXPECT_TRUE(adcolony::closeShownForTesting());
    EXPECT_TRUE(journal.lines.empty());
    adaptor->poke(); // still this adaptor's ad
    EXPECT_EQ(journal.take(), Strings{"ready"});
    adaptor->present(); // shown before: it never opens, so the slot hears not ready
    EXPECT_EQ(journal.take(), Strings{"not ready"});
}

TEST_F(AdColonySdkTest, AnAdThatExpiresBeforePresentIsNotReady) {
    makeReady();
    // Expiring the ad runs its expire handler, which drops the ad and reports not ready at once.
    EXPECT_EQ(adcolony::expireAllForTesting(), 1);
    EXPECT_EQ(journal.take(), Strings{"not ready"});
    adaptor->present(); // the ad is gone: nothing
    EXPECT_TRUE(journal.lines.empty());

    // Expired without the handler having run yet: present checks first.
    const auto again = make({{"appId", "app-1"}, {"zoneId", "zone-1"}}, journal);
    run(host::vendor::UNSCRIPTED_FILL_DELAY_MILLIS);
    // markExpired leaves the handler unrun, so only present's own check reports not ready; the new
    // adaptor only requests, since the zones are still stored.
    onlyAd()->markExpired();
    again->present();
    EXPECT_EQ(journal.take(), (Strings{"ready", "not ready"}));
    EXPECT_EQ(callNames(), (Strings{"configure", "request", "request"}));
}

TEST_F(AdColonySdkTest, DismissCancelsTheAd) {
    makeReady();
    adaptor->present();
    run(0);
    adaptor->dismiss();
    // Cancelling makes the network close the ad, so the close handler reports "hidden completed"
    // and nothing is left shown.
    EXPECT_EQ(callNames(), (Strings{"configure", "request", "show", "cancel", "close"}));
    EXPECT_EQ(journal.lines, (Strings{"shown", "hidden completed"}));
    EXPECT_FALSE(adcolony::closeShownForTesting());
}

TEST_F(AdColonySdkTest, AdAndAdaptorDoNotKeepEachOtherAlive) {
    makeReady();
    std::weak_ptr<AdsSdkInterface> weak = adaptor;
    // The handlers hold both sides weakly, so releasing the last reference frees the adaptor, and
    // with it the one ad the network listed.
    adaptor.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(adcolony::interstitialsForTesting().empty());
}

} // namespace
} // namespace kcs::ads
