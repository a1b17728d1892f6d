/*
 * Checks the Unity Ads adaptor against the package's testing hooks: tests script ready, error,
 * started and finished reports and read what each Journal heard as lines such as "ready", "not
 * ready", "shown", "hidden" and "hidden completed". The package's recorded calls show when it was
 * initialized and what it showed over which root. resetNetwork forgets the shared delegate and the
 * package's state, so every test begins with the package not started.
 */
#include "unityads/UnityAdsSdk.h"

#include <functional>

#include <gtest/gtest.h>

#include "AdaptorTest.h"
#include "UnityAdsStaticDelegate.h"
#include "host/vendor/UnityAdsClient.h"

namespace kcs::ads {
namespace {

using namespace adaptortest;
namespace unityads = host::vendor::unityads;

// A valid config; its "video" placement is the one most tests make ready.
const Config VIDEO{{"appId", "game-1"}, {"zoneId", "video"}};

class UnityAdsSdkTest : public AdaptorTest {
protected:
    void resetNetwork() override {
        UnityAdsSdk::resetForTesting();
        unityads::resetForTesting();
    }

    // Sets the delegate before loading, because load reports through whatever delegate is set at
    // that moment.
    static std::shared_ptr<AdsSdkInterface> make(const Config& config, AdsSdkInterfaceDelegate& heard) {
        auto made = UnityAdsSdk::createSdk(ADS_SDK_REWARDED_VIDEO);
        made->setDelegate(&heard);
        made->load(config);
        return made;
    }
    static bool isMember(const std::shared_ptr<AdsSdkInterface>& adaptor) {
        const auto& shared = UnityAdsStaticDelegate::shared();
        // False when no shared delegate exists yet, since no adaptor can be a member then.
        return shared && shared->containsForTesting(static_cast<UnityAdsSdk*>(adaptor.get()));
    }
    // `adaptor` loaded the "video" placement, which is ready.
    void makeReady() {
        // The first valid load in a test only initializes the package, so it is the scripted
        // report that produces the single "ready".
        adaptor = make(VIDEO, journal);
        unityads::reportReadyForTesting("video");
        ASSERT_EQ(journal.take(), Strings{"ready"});
    }
};

TEST_F(UnityAdsSdkTest, FirstValidLoadStartsThePackageOnceAndWaitsForReady) {
    // Each of the three configs lacks appId, zoneId or both.
    for (const Config& config : {Config{}, Config{{"appId", "game-1"}}, Config{{"zoneId", "video"}}}) {
        adaptor = make(config, journal);
        EXPECT_EQ(journal.take(), Strings{"not ready"});
    }
    // Invalid loads never create the shared delegate.
    EXPECT_FALSE(UnityAdsStaticDelegate::shared());

    unityads::setReadyForTesting("video", true);
    // Although the placement is already ready, the initializing load does not ask, so nothing is
    // heard until a report arrives.
    adaptor = make(VIDEO, journal); // the first load waits for the report, even when ready
    EXPECT_TRUE(journal.lines.empty());
    Journal second;
    // Its different game id is ignored: the package is already initialized, so this load only
    // joins and asks isReady.
    const auto other = make({{"appId", "game-2"}, {"zoneId", "video"}}, second);
    EXPECT_EQ(second.lines, Strings{"ready"}); // a later one asks
    const auto calls = unityads::callsForTesting();
    // One call in total: the package is initialized once, by the first valid load.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "initialize");
    EXPECT_EQ(calls[0].id, "game-1");
}

TEST_F(UnityAdsSdkTest, ReadyReportsReachEveryAdaptorOfTheirPlacementOnly) {
    makeReady();
    Journal same;
    const auto samePlacement = make(VIDEO, same);
    // This adaptor joins an initialized package whose "video" placement the report made ready, so
    // its own load answers.
    EXPECT_EQ(same.take(), Strings{"ready"}); // at once: the placement is ready
    Journal elsewhere;
    const auto otherPlacement = make({{"appId", "game-1"}, {"zoneId", "rewarded"}}, elsewhere);
    // "rewarded" has had no ready report, so its load stays silent.
    EXPECT_TRUE(elsewhere.lines.empty());

    unityads::reportReadyForTesting("video");
    // The error report reaches every adaptor, and every adaptor ignores it.
    unityads::reportErrorForTesting(7, "no fill"); // errors say nothing
    EXPECT_EQ(journal.take(), Strings{"ready"});
    EXPECT_EQ(same.take(), Strings{"ready"});
    EXPECT_TRUE(elsewhere.lines.empty());

    // Poke is the only way this adaptor learns that its placement is not ready.
    otherPlacement->poke();
    EXPECT_EQ(elsewhere.lines, Strings{"not ready"});
}

TEST_F(UnityAdsSdkTest, PresentedAdStartsAndFinishesWithItsStateAndThenIgnoresReady) {
    const struct {
        int state;
        const char* hidden;
    } cases[] = {{unityads::FINISH_COMPLETED, "hidden completed"},
                 {unityads::FINISH_SKIPPED, "hidden"},
                 {unityads::FINISH_ERROR, "hidden"}};
    for (const auto& c : cases) {
        // Cleared each round; otherwise a later round's load, which finds the delegate already
        // made, would report ready on its own as well as through makeReady's report and break its
        // single-line check.
        unityads::setReadyForTesting("video", false);
        makeReady();
        // Before present, m_presented is false, so started and finished reports for the right
        // placement are ignored too.
        unityads::reportStartedForTesting("video"); // not presented: nothing
        unityads::reportFinishedForTesting("video", unityads::FINISH_COMPLETED);
        EXPECT_TRUE(journal.lines.empty());

        adaptor->present();
        // Runs the run loop, after which the shown placement's started report has produced
        // "shown".
        run(0);
        // Reports for another placement during the show change nothing.
        unityads::reportStartedForTesting("other");
        unityads::reportFinishedForTesting("other", unityads::FINISH_COMPLETED);
        unityads::reportFinishedForTesting("video", c.state);
        // After the finish, m_completed is set, so this ready report stays silent until the next
        // load.
        unityads::reportReadyForTesting("video"); // finished: ignored
        EXPECT_EQ(journal.take(), (Strings{"shown", c.hidden}));
        const auto calls = unityads::callsForTesting();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().what, "show");
        EXPECT_EQ(calls.back().id, "video");
        // The ad is shown over the root view controller that the test fixture provides.
        EXPECT_EQ(calls.back().shownOver.lock(), root);
    }
}

TEST_F(UnityAdsSdkTest, PresentOfAPlacementThatIsNotReadyIsNotReady) {
    adaptor = make(VIDEO, journal);
    adaptor->present();
    // A present that finds the placement not ready reports "not ready" instead of showing.
    EXPECT_EQ(journal.take(), Strings{"not ready"});
    unityads::reportStartedForTesting("video"); // not presented after all
    EXPECT_TRUE(journal.lines.empty());
    // Only the initialize call was recorded, so no show was asked for.
    EXPECT_EQ(unityads::callsForTesting().size(), 1u);
}

TEST_F(UnityAdsSdkTest, ADetachedAdaptorLeavesTheSetAndHearsNothing) {
    makeReady();
    EXPECT_TRUE(isMember(adaptor));
    adaptor->setDelegate(nullptr);
    // Clearing the delegate removes the adaptor from the shared set.
    EXPECT_FALSE(isMember(adaptor));
    adaptor->setDelegate(&journal); // a delegate alone does not bring it back
    unityads::reportReadyForTesting("video");
    // Without a new load the adaptor is no longer in the set, so the report never reaches it.
    EXPECT_TRUE(journal.lines.empty());
}

// Drops adaptors when it hears that it is ready, as a listener dropping its view would.
struct Dropper : Journal {
    // Logs first and then drops, so the "ready" line is recorded even for an adaptor that destroys
    // itself.
    void onAdReady(bool ready) override {
        Journal::onAdReady(ready);
        if (drop) drop();
    }
    std::function<void()> drop;
};

TEST_F(UnityAdsSdkTest, AdaptorsDestroyedByAnEarlierReportOfTheSameFanOutAreSkipped) {
    Dropper first;
    Journal second;
    Journal third;
    auto a = make(VIDEO, first);
    auto b = make(VIDEO, second);
    auto c = make(VIDEO, third);
    first.drop = [&] {
        // Dropping the last outside reference to a while its own report runs must not destroy it
        // mid-call; the snapshot the fan-out walks keeps it alive until the report returns.
        a.reset(); // itself: kept alive until its report returns
        b.reset();
    };
    unityads::reportReadyForTesting("video");
    EXPECT_EQ(first.lines, Strings{"ready"});
    // b was destroyed earlier in the same fan-out, so it is skipped rather than reached.
    EXPECT_TRUE(second.lines.empty());
    EXPECT_EQ(third.lines, Strings{"ready"});
    EXPECT_FALSE(a);
    // Only c is left in the set, so only c hears the second report.
    unityads::reportReadyForTesting("video");
    EXPECT_EQ(third.lines, (Strings{"ready", "ready"}));
}

} // namespace
} // namespace kcs::ads
