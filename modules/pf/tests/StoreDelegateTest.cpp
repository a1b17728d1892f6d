/*
 * Checks StoreDelegate, which presents a store page from the root controller and reports the
 * page's life to a StoreListener. Showing is reported at once. The page's finish dismisses it,
 * reports finished and clears the listener, and a failed connection also clears it, so a listener
 * hears at most one ending. present() makes the helper the page's delegate before asking it to
 * present the page, the order the tests rely on.
 */
#include "host/StoreDelegate.h"

#include <memory>
#include <string>
#include <vector>

#include "ViewHelperTestSupport.h"
#include "host/store/StoreProductViewController.h"

namespace pf {
namespace {

using host::store::StoreProductViewController;

// Records each event as one word, in the order the helper delivers them.
class RecordingStoreListener : public StoreListener {
public:
    void onStoreFailedToConnect() override { events.push_back("failed"); }
    void onStorePageShown() override { events.push_back("shown"); }
    void onStorePageFinished() override { events.push_back("finished"); }
    std::vector<std::string> events;
};

class StoreDelegateTest : public ViewHelperTest {
protected:
    // Prepares a page as the store facade does and has the helper present it.
    void present() {
        // The helper becomes the page's delegate before presenting it, so the page's finish is
        // delivered back to the helper.
        page->setDelegate(store);
        store->presentStoreViewController(page);
        run();
    }

    std::shared_ptr<StoreDelegate> store = std::make_shared<StoreDelegate>();
    std::shared_ptr<StoreProductViewController> page = std::make_shared<StoreProductViewController>();
    RecordingStoreListener listener;
};

TEST_F(StoreDelegateTest, ThePageIsShownFromTheRootAndItsFinishDismissesItAndForgetsTheListener) {
    store->setListener(&listener);
    present();
    EXPECT_EQ(root->presentedViewController(), page);
    EXPECT_EQ(listener.events, std::vector<std::string>{"shown"});

    page->finishForTesting();
    run();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(listener.events, (std::vector<std::string>{"shown", "finished"}));
    EXPECT_EQ(store->listener(), nullptr);

    store->failedToConnectToStore();
    // The finish already cleared the listener, so a later failure adds no third event.
    EXPECT_EQ(listener.events.size(), 2u);
}

TEST_F(StoreDelegateTest, AFailedConnectionIsReportedOnceAndForgetsTheListener) {
    store->setListener(&listener);
    store->failedToConnectToStore();
    // The second failure finds the listener already cleared, so "failed" is recorded only once.
    store->failedToConnectToStore();
    EXPECT_EQ(listener.events, std::vector<std::string>{"failed"});
    EXPECT_EQ(store->listener(), nullptr);
}

TEST_F(StoreDelegateTest, WithoutAListenerThePageStillComesAndGoes) {
    present();
    EXPECT_EQ(root->presentedViewController(), page);
    page->finishForTesting();
    run();
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(StoreDelegateTest, APageThatOutlivesTheHelperFinishesSilently) {
    store->setListener(&listener);
    present();
    store.reset();
    page->finishForTesting();
    run();
    EXPECT_EQ(listener.events, std::vector<std::string>{"shown"});
    // With the helper destroyed, the page's finish reaches no one: no event is added and the page
    // stays presented on the root.
    EXPECT_EQ(root->presentedViewController(), page);
}

} // namespace
} // namespace pf
