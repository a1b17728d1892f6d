/*
 * Tests the HyprMX adaptor against the scripted client: config checks, the single manager start
 * and its user id, inventory answers that reach every waiting adaptor only on the event thread,
 * refusals while an offer is on screen, and the display's completion, also after its adaptor is
 * gone. The fixture resets the adaptor state, the client and the device profile around each test.
 * make loads a new adaptor, deliver runs the main queue and then the event thread's turn, and
 * makeAvailable leaves one offer known to the fixture's adaptor.
 */
#include "hyprmx/HyprMXSdk.h"

#include <gtest/gtest.h>

#include "AdaptorTest.h"
#include "host/device/Device.h"
#include "host/vendor/HyprMXClient.h"

namespace kcs::ads {
namespace {

using namespace adaptortest;
namespace hyprmx = host::vendor::hyprmx;
using host::vendor::AdLoadScript;

const char* const AD_ID = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
// Both keys are present and non-empty, so a load with it passes the config check.
const Config VALID{{"appId", "distributor-1"}, {"zoneId", "property-1"}};

class HyprMXSdkTest : public AdaptorTest {
protected:
    // The device profile is reset too, so one test's advertising service does not reach the next.
    void resetNetwork() override {
        HyprMXSdk::resetForTesting();
        hyprmx::resetForTesting();
        host::device::resetProfileForTesting();
    }

    static std::shared_ptr<AdsSdkInterface> make(const Config& config, Journal& heard) {
        auto made = HyprMXSdk::createSdk(ADS_SDK_REWARDED_VIDEO);
        made->setDelegate(&heard);
        made->load(config);
        return made;
    }
    // The main queue's asks and the network's answers, then the event thread's turn.
    static void deliver() {
        // The main queue sends the asks and the client answers; the answers change the shared
        // state only when updateEvents delivers the RUN events.
        run(1);
        updateEvents();
    }
    // An offer is available, found by `adaptor`'s load.
    void makeAvailable() {
        // Taken by the check that make's load sends.
        hyprmx::scriptNextInventoryForTesting(AdLoadScript::filled());
        adaptor = make(VALID, journal);
        deliver();
        ASSERT_EQ(journal.take(), Strings{"ready"});
    }
    static Strings callNames() {
        Strings names;
        for (const auto& call : hyprmx::callsForTesting()) names.push_back(call.what);
        return names;
    }
    // Only the manager starts, with their ids, in call order.
    static std::vector<hyprmx::RecordedCall> initializations() {
        std::vector<hyprmx::RecordedCall> found;
        for (const auto& call : hyprmx::callsForTesting())
            if (call.what == "initialize") found.push_back(call);
        return found;
    }
};

TEST_F(HyprMXSdkTest, InvalidDelegateReportsNothingAndInvalidConfigIsNotReady) {
    // With no delegate set, load only logs "invalid delegate".
    const auto lone = HyprMXSdk::createSdk(ADS_SDK_INTERSTITIAL);
    ASSERT_TRUE(dynamic_cast<HyprMXSdk*>(lone.get()));
    lone->load(VALID);
    // Each config lacks a key or has an empty one; each answers "not ready" on the spot.
    for (const Config& config : {Config{}, Config{{"appId", "d"}}, Config{{"appId", "d"}, {"zoneId", ""}},
                                 Config{{"appId", ""}, {"zoneId", "p"}}}) {
        adaptor = make(config, journal);
        EXPECT_EQ(journal.take(), Strings{"not ready"});
    }
    // Nothing was queued, so delivering adds no line and the client saw no call at all.
    deliver();
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_TRUE(hyprmx::callsForTesting().empty());
    EXPECT_EQ(env.log().messages(lang::log::ERROR, "Ads/HyprMXSdk"),
              (Strings{"invalid delegate", "invalid config", "invalid config", "invalid config", "invalid config"}));
}

TEST_F(HyprMXSdkTest, ManagerStartsOnceWithTheFirstValidKeysAndTheAdvertisingIdWhileTracking) {
    // Tracking on: the user id is the advertising id, and the second load's other ids start
    // nothing new.
    host::device::setAdvertisingService(host::device::AdvertisingService{true, AD_ID});
    adaptor = make(VALID, journal);
    Journal second;
    const auto other = make({{"appId", "distributor-2"}, {"zoneId", "property-2"}}, second);
    const auto started = initializations();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].distributorId, "distributor-1");
    EXPECT_EQ(started[0].propertyId, "property-1");
    EXPECT_EQ(started[0].userId, AD_ID);
}

TEST_F(HyprMXSdkTest, WithTrackingOffEveryStartHasANewRandomUserId) {
    // Tracking off, with the same id on offer; resetting both sides forces two starts.
    host::device::setAdvertisingService(host::device::AdvertisingService{false, AD_ID});
    Strings userIds;
    for (int start = 0; start < 2; ++start) {
        HyprMXSdk::resetForTesting();
        hyprmx::resetForTesting();
        adaptor = make(VALID, journal);
        ASSERT_EQ(initializations().size(), 1u);
        userIds.push_back(initializations()[0].userId);
    }
    for (const auto& userId : userIds) {
        // 36 is the length of a UUID in its hyphenated text form.
        EXPECT_EQ(userId.size(), 36u);
        EXPECT_NE(userId, AD_ID);
    }
    EXPECT_NE(userIds[0], userIds[1]);
}

TEST_F(HyprMXSdkTest, OneInventoryAnswerReachesEveryWaitingAdaptorOnlyOnTheEventThread) {
    // One held answer for each adaptor's check.
    hyprmx::scriptNextInventoryForTesting(AdLoadScript::held(true));
    hyprmx::scriptNextInventoryForTesting(AdLoadScript::held(true));
    adaptor = make(VALID, journal);
    Journal second;
    const auto other = make(VALID, second);
    // Only "initialize" runs inside load; both checks wait on the main queue until run(0).
    EXPECT_EQ(hyprmx::callsForTesting().size(), 1u); // the checks are asked on the main queue
    run(0);
    EXPECT_EQ(callNames(), (Strings{"initialize", "check", "check"}));

    // Releasing one answer is enough: it is the shared flag, and every member hears it.
    EXPECT_TRUE(hyprmx::releaseHeldInventoryForTesting());
    run(1);
    // The answer is queued as a RUN event, so neither the flag nor any journal has changed yet.
    EXPECT_FALSE(HyprMXSdk::isAvailableForTesting()); // answered, not yet delivered
    EXPECT_TRUE(journal.lines.empty());
    updateEvents();
    EXPECT_TRUE(HyprMXSdk::isAvailableForTesting());
    EXPECT_EQ(journal.take(), Strings{"ready"});
    EXPECT_EQ(second.lines, Strings{"ready"});

    adaptor->poke();
    EXPECT_EQ(journal.take(), Strings{"ready"});
}

TEST_F(HyprMXSdkTest, WhileOneAdaptorPresentsAnotherIsReadyButCannotPresent) {
    // The fixture's adaptor knows an offer is available.
    makeAvailable();
    adaptor->present();
    EXPECT_EQ(journal.take(), Strings{"shown"}); // at once, before the offer is up
    EXPECT_TRUE(HyprMXSdk::isPresentingForTesting());
    EXPECT_FALSE(HyprMXSdk::isAvailableForTesting());

    Journal second;
    // Loaded while presenting: it hears "ready" at once and sends no check, as the calls below
    // show.
    const auto other = make(VALID, second);
    EXPECT_EQ(second.take(), Strings{"ready"});
    // Refused because one offer is already on screen; poke then reads available, which is false.
    other->present();
    EXPECT_EQ(second.take(), Strings{"hidden"});
    other->poke();
    EXPECT_EQ(second.take(), Strings{"not ready"});
    run(0);
    // The display call runs only on the main queue's turn.
    EXPECT_EQ(callNames(), (Strings{"initialize", "check", "display"}));
}

TEST_F(HyprMXSdkTest, AfterACloseTheCloserHearsOnlyHiddenAndTheOthersTheNewInventory) {
    makeAvailable();
    Journal second;
    const auto other = make(VALID, second);
    EXPECT_EQ(second.take(), Strings{"ready"});
    adaptor->present();
    run(0);
    // Answers the check that the completion will send.
    hyprmx::scriptNextInventoryForTesting(AdLoadScript::filled());
    EXPECT_TRUE(hyprmx::closeOfferForTesting(true));
    // The close answer waits as a RUN event, so the flag clears only on the event thread's turn.
    EXPECT_TRUE(HyprMXSdk::isPresentingForTesting()); // not before the event thread's turn
    updateEvents();
    EXPECT_FALSE(HyprMXSdk::isPresentingForTesting());
    // The closer is excluded from the new inventory and hears nothing more after delivery.
    EXPECT_EQ(journal.take(), (Strings{"shown", "hidden completed"}));
    deliver();
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_EQ(second.lines, Strings{"ready"});
}

// The adaptor is detached and released while its offer is on screen; the completion then finds no
// adaptor, still clears presenting and asks for the inventory with nobody excluded.
TEST_F(HyprMXSdkTest, CompletionAfterItsAdaptorWasReleasedStillFreesTheNetwork) {
    makeAvailable();
    adaptor->present();
    EXPECT_EQ(journal.take(), Strings{"shown"});
    run(0);
    adaptor->setDelegate(nullptr);
    adaptor.reset();
    hyprmx::scriptNextInventoryForTesting(AdLoadScript::filled());
    EXPECT_TRUE(hyprmx::closeOfferForTesting(false));
    // The first delivery runs the completion and sends the check; the second brings the check's
    // answer.
    deliver(); // the completion, then the new check's answer
    deliver();
    EXPECT_FALSE(HyprMXSdk::isPresentingForTesting());
    EXPECT_TRUE(HyprMXSdk::isAvailableForTesting());
    EXPECT_TRUE(journal.lines.empty());

    Journal next;
    // An offer is already known, so load answers "ready" at once and present is accepted.
    adaptor = make(VALID, next);
    adaptor->present();
    EXPECT_EQ(next.take(), (Strings{"ready", "shown"}));
}

} // namespace
} // namespace kcs::ads
