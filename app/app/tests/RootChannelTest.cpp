/*
 * Checks the main view controller's channel page: opening and refreshing a channel through the
 * fake client, closing it, the retry queue with its bad-network overlay, the notification prompt
 * and the version label. CountingRoot counts logo animation restarts by overriding the start
 * method and forwarding to the base. The fixture builds a CountingRoot, loads content, then zeroes
 * the logo counter and the client's channel request log, so each test counts only its own.
 * RootPromptTest reuses this fixture and also resets the notifications manager on teardown.
 */
#include <gtest/gtest.h>

#include "RootTest.h"
#include "app/app/CHMainViewController.h"
#include "app/core/CHNotificationsManager.h"
#include "host/ui/TouchDriver.h"

namespace app_test {
namespace {

// The root with its logo restarts counted.
class CountingRoot : public CHMainViewController {
public:
    void startAnimateZibbsEyesLogoAndFirstTimeUseTimer() override {
        ++logoStarts;
        // Forwards after counting, so the root's behaviour is unchanged.
        CHMainViewController::startAnimateZibbsEyesLogoAndFirstTimeUseTimer();
    }
    int logoStarts = 0;
};

class RootChannelTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        counting = build<CountingRoot>();
        loadContent();
        // Reset after loadContent so that counts from loading are not seen by the test body.
        counting->logoStarts = 0;
        client->channelRequests.clear();
    }
    void TearDown() override {
        counting.reset();
        RootTest::TearDown();
    }
    std::shared_ptr<CHChannel> channel(const std::string& id) {
        return CHModel::sharedInstance().contentManager().channelForChannelIdentifier(id);
    }
    // The channel page is attached exactly when the root is its parent.
    bool isChild() { return root->channelViewController->parentViewController() == root; }

    std::shared_ptr<CountingRoot> counting;
};

TEST_F(RootChannelTest, OpeningRefreshesTheChannelAndEndsTheOpening) {
    ASSERT_TRUE(channel("ch-1"));
    root->openChannelViewForChannel(channel("ch-1"), nullptr, nullptr);
    // The opening is marked and the page attached synchronously; the refresh and the end of the
    // opening wait for the run loop.
    EXPECT_TRUE(root->channelOpeningInProgress);
    EXPECT_TRUE(isChild());
    EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStateChannelPage);
    run(0);
    EXPECT_FALSE(root->channelOpeningInProgress);
    EXPECT_EQ(client->channelRequests, std::vector<std::string>{"ch-1"});
    ASSERT_TRUE(root->currentlyOpenChannel());
    EXPECT_EQ(*root->currentlyOpenChannel()->identifier, "ch-1");
    EXPECT_EQ(root->badNetworkRetryManager->queuedCount(), 0u);
}

TEST_F(RootChannelTest, RefreshedRecordReplacesOnlyTheSameOpenChannel) {
    auto first = channel("ch-1");
    root->openChannelViewForChannel(first, nullptr, nullptr);
    run(0);
    ASSERT_TRUE(root->currentlyOpenChannel());
    // The open channel is no longer the object that was passed in: the record returned by the
    // refresh has replaced it.
    EXPECT_NE(root->currentlyOpenChannel().get(), first.get()); // the refreshed record

    root->dismissOpenChannelViewAnimated(false);
    run(0);
    root->openChannelViewForChannel(channel("ch-2"), nullptr, nullptr);
    // The refresh for ch-2 is still pending; its late answer must not refill a closed page.
    root->dismissOpenChannelViewAnimated(false); // closed before the refresh answers
    run(0);
    EXPECT_EQ(root->channelViewController->channel(), nullptr);
    EXPECT_EQ(root->currentlyOpenChannel(), nullptr);
}

TEST_F(RootChannelTest, SecondOpeningDuringTheFirstOnlyRunsItsBlock) {
    root->openChannelViewForChannel(channel("ch-1"), nullptr, nullptr);
    int blocks = 0;
    root->openChannelViewForChannel(channel("ch-2"), nullptr, nullptr, [&blocks] { ++blocks; });
    // While an opening is in progress, further calls only run their block, even with a null
    // channel, and request nothing.
    EXPECT_EQ(blocks, 1);
    root->openChannelViewForChannel(nullptr, nullptr, nullptr, [&blocks] { ++blocks; });
    EXPECT_EQ(blocks, 2);
    run(0);
    EXPECT_EQ(*root->currentlyOpenChannel()->identifier, "ch-1");
    EXPECT_EQ(client->channelRequests, std::vector<std::string>{"ch-1"});
}

TEST_F(RootChannelTest, FailedRefreshWaitsInTheRetryQueueBehindTheOverlay) {
    client->failChannel = true;
    root->openChannelViewForChannel(channel("ch-1"), nullptr, nullptr);
    run(0);
    // A failed refresh is queued once for retry and shows the root's overlay in the bad-network
    // state.
    EXPECT_EQ(root->badNetworkRetryManager->queuedCount(), 1u);
    EXPECT_FALSE(root->badNetworkViewController->view()->isHidden());
    EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStateBadNetwork);

    client->failChannel = false;
    root->badNetworkViewController->retryButtonTappedAction();
    run(1000);
    EXPECT_EQ(root->badNetworkRetryManager->queuedCount(), 0u);
    EXPECT_TRUE(root->badNetworkViewController->view()->isHidden());
    // The retry repeats the same request, and success returns the root to the channel page.
    EXPECT_EQ(client->channelRequests, (std::vector<std::string>{"ch-1", "ch-1"}));
    EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStateChannelPage);
}

TEST_F(RootChannelTest, ClosingClearsTheChannelAtOnceAndRemovesThePageAfterwards) {
    root->openChannelViewForChannel(channel("ch-1"), nullptr, nullptr);
    run(0);
    root->dismissOpenChannelViewAnimated(false);
    // Non-animated closing clears the channel at once but detaches the page only on the next run.
    EXPECT_EQ(root->channelViewController->channel(), nullptr);
    EXPECT_TRUE(isChild());
    run(0);
    EXPECT_FALSE(isChild());
    EXPECT_NE(root->mainChildViewControllerState(), CHMainChildStateChannelPage);
}

TEST_F(RootChannelTest, ClosingWithNoTileZoomsIntoAZeroRectangle) {
    root->openChannelViewForChannel(channel("ch-1"), nullptr, nullptr);
    run(0);
    root->dismissOpenChannelViewAnimated(true);
    run(1000);
    EXPECT_FALSE(isChild());
}

TEST_F(RootChannelTest, CloseDuringANewOpeningKeepsTheNewPage) {
    root->openChannelViewForChannel(channel("ch-1"), nullptr, nullptr);
    run(0);
    // The new opening follows the close before the run loop turns; the deferred removal must not
    // detach the new page.
    root->dismissOpenChannelViewAnimated(false);
    root->openChannelViewForChannel(channel("ch-2"), nullptr, nullptr);
    run(0);
    EXPECT_TRUE(isChild());
    ASSERT_TRUE(root->currentlyOpenChannel());
    EXPECT_EQ(*root->currentlyOpenChannel()->identifier, "ch-2");
}

TEST_F(RootChannelTest, RetryCountPicksTheOverlayAndRestartsTheLogoPerHide) {
    auto& player = *root->avPlayerViewController;
    // A positive count shows the root's overlay; zero hides it, and by the end of the hide the
    // logo has been started twice.
    root->storedRetryOperationsCountChanged(int64_t{1});
    EXPECT_FALSE(root->badNetworkViewController->view()->isHidden());
    root->storedRetryOperationsCountChanged(int64_t{0});
    run(1000);
    EXPECT_TRUE(root->badNetworkViewController->view()->isHidden());
    EXPECT_EQ(counting->logoStarts, 2);

    root->presentViewController(root->avPlayerViewController, false, nullptr);
    run(0);
    ASSERT_TRUE(root->isVideoPlayerOpen());
    // With the video player presented, the player's overlay is shown instead of the root's.
    root->storedRetryOperationsCountChanged(int64_t{2});
    EXPECT_FALSE(player.badNetworkViewController->view()->isHidden());
    EXPECT_TRUE(root->badNetworkViewController->view()->isHidden());
    root->storedRetryOperationsCountChanged(int64_t{-1});
    run(1000);
    EXPECT_TRUE(player.badNetworkViewController->view()->isHidden());
    EXPECT_EQ(counting->logoStarts, 2); // below zero hides without restarting
}

} // namespace
} // namespace app_test

namespace app_test {
namespace {

class RootPromptTest : public RootChannelTest {
protected:
    void TearDown() override {
        CHNotificationsManager::resetForTesting();
        RootChannelTest::TearDown();
    }
    bool promptShown() { return !root->notificationsPromptViewController->view()->isHidden(); }
};

TEST_F(RootPromptTest, ChannelSwitchOpensThePromptUnlessRemindersWereAccepted) {
    auto& model = CHModel::sharedInstance();
    // With reminders accepted, no prompt is shown; the channel is subscribed directly.
    model.userCustomNotificationResponse.set(CHUserNotificationResponse::ACCEPTED);
    root->openNotificationViewForChannel(channel("ch-1"));
    EXPECT_FALSE(promptShown());
    EXPECT_TRUE(model.isSubscribedNotificationChannelId("ch-1")); // toggled by the manager instead

    model.userCustomNotificationResponse.set(CHUserNotificationResponse::NOT_ASKED);
    // A null channel shows no prompt even when reminders were never asked for.
    root->openNotificationViewForChannel(nullptr);
    EXPECT_FALSE(promptShown());
    root->openNotificationViewForChannel(channel("ch-2"));
    EXPECT_TRUE(promptShown());
    EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStateNotificationPrompt);
}

TEST_F(RootPromptTest, ClosingThePromptHidesItOverTheOpenChannel) {
    root->openChannelViewForChannel(channel("ch-1"), nullptr, nullptr);
    run(0);
    root->openNotificationViewForChannel(channel("ch-1"));
    ASSERT_TRUE(promptShown());
    root->notificationsPromptViewController->closeNotificationPromptBlock();
    EXPECT_FALSE(promptShown());
    // Closing the prompt returns the state to the open channel page.
    EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStateChannelPage);
}

TEST_F(RootPromptTest, AfterPlaybackWithNothingWatchedNoPromptButTheLogoRestarts) {
    auto video = std::make_shared<CHVideo>();
    video->identifier = "v1";
    video->channelIds = {"ch-1"};
    // A video with no recorded watching shows no prompt, yet the logo still restarts once.
    root->showNotificationPromptIfNeededForVideo(video);
    EXPECT_FALSE(promptShown());
    EXPECT_EQ(counting->logoStarts, 1);
}

TEST_F(RootPromptTest, AfterPlaybackThePromptAsksForTheOpenChannelElseTheVideosChannel) {
    auto& history = CHModel::sharedInstance().videoHistoryManager();
    // Three watch starts are recorded, enough for the video's channel to be offered below.
    for (const char* id : {"v-101", "v-102", "v-103"}) history.increaseNumberOfTimesStartedWatchingVideoWithId(id);
    auto video = CHModel::sharedInstance().contentManager().videoForVideoIdentifier("v-101");
    ASSERT_TRUE(video);

    // Nothing open: the video's channel, watched enough, is offered.
    root->showNotificationPromptIfNeededForVideo(video);
    EXPECT_TRUE(promptShown());
    EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStateNotificationPrompt);
    root->notificationsPromptViewController->closeNotificationPromptBlock();
    EXPECT_FALSE(promptShown());

    // An open channel decides instead: ch-2 was not watched enough.
    root->openChannelViewForChannel(channel("ch-2"), nullptr, nullptr);
    run(0);
    root->showNotificationPromptIfNeededForVideo(video);
    EXPECT_FALSE(promptShown());
    root->dismissOpenChannelViewAnimated(false);
    run(0);
    root->openChannelViewForChannel(channel("ch-1"), nullptr, nullptr);
    run(0);
    const int logoStarts = counting->logoStarts;
    // With ch-1 open, a null video still leads to the prompt, because the open channel decides;
    // the logo restarts once more.
    root->showNotificationPromptIfNeededForVideo(nullptr);
    EXPECT_TRUE(promptShown());
    EXPECT_EQ(counting->logoStarts, logoStarts + 1);
}

TEST_F(RootPromptTest, ClosingThePromptResyncsTheChannelPagesSwitch) {
    root->openChannelViewForChannel(channel("ch-1"), nullptr, nullptr);
    run(0);
    auto& toggle = *root->channelViewController->channelReceiveNotificationView->notificationSwitch;
    ASSERT_FALSE(toggle.isOn());
    root->openNotificationViewForChannel(channel("ch-1"));
    ASSERT_TRUE(promptShown());
    // The prompt's answer lands in the model; the switch follows when the prompt closes.
    CHModel::sharedInstance().subscribeNotificationForChannelId("ch-1", "test");
    // Turned off by hand so that the check below proves that closing the prompt reads the switch
    // state back from the model.
    toggle.setOn(false);
    root->notificationsPromptViewController->closeNotificationPromptBlock();
    EXPECT_TRUE(toggle.isOn());
    CHModel::sharedInstance().unsubscribeNotificationForChannelId("ch-1", "test");
    root->notificationsPromptViewController->closeNotificationPromptBlock();
    EXPECT_FALSE(toggle.isOn());
}

TEST_F(RootPromptTest, DoubleTapOnTheLogoShowsTheVersion) {
    auto& logo = *mainView().titleBarLogoImageView;
    ASSERT_TRUE(root->infoViewController->versionNumberLabel->isHidden());
    // The logo's centre converted to window coordinates, where the touch driver taps.
    const auto center = logo.convertPointToView({logo.bounds().size.width / 2, logo.bounds().size.height / 2}, nullptr);
    host::ui::TouchDriver::doubleTap(center);
    // After the double tap and 500 ms, the version label is visible.
    run(500);
    EXPECT_FALSE(root->infoViewController->versionNumberLabel->isHidden());
}

} // namespace
} // namespace app_test
