/*
 * Tests GameCenterDelegate against a fake Game Center view presented from the ViewHelperTest root
 * controller. Showing the leaderboard or achievements presents a view in the matching state and
 * tells the listener it is opening. Finishing the view dismisses it, tells the listener it closed
 * and keeps the chosen leaderboard, so the next showing reopens with the same identifier and time
 * scope. Further tests cover an unavailable view and a view that outlives its helper.
 */
#include "host/GameCenterDelegate.h"

#include <memory>
#include <string>
#include <vector>

#include "ViewHelperTestSupport.h"
#include "pf/GameCenter.h"

namespace pf {
namespace {

using host::game::GameCenterViewController;
using host::game::GameCenterViewState;

// Records listener calls in order so tests can check that opening and closing each happen once.
class RecordingGameCenterListener : public GameCenterListener {
public:
    void onGameCenterViewOpening() override { events.push_back("opening"); }
    void onGameCenterViewClosed() override { events.push_back("closed"); }
    std::vector<std::string> events;
};

class GameCenterDelegateTest : public ViewHelperTest {
protected:
    // run() lets the queued presentation happen; null means nothing, or something other than a
    // Game Center view, is presented.
    std::shared_ptr<GameCenterViewController> shown() {
        run();
        return std::dynamic_pointer_cast<GameCenterViewController>(root->presentedViewController());
    }

    RecordingGameCenterListener listener;
    std::shared_ptr<GameCenterDelegate> helper = std::make_shared<GameCenterDelegate>(&listener);
};

TEST_F(GameCenterDelegateTest, TheLeaderboardReopensWhereTheUserLeftIt) {
    helper->showLeaderboard();
    auto view = shown();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->viewState(), GameCenterViewState::LEADERBOARDS);
    // Before any choice the leaderboard identifier is empty and the time scope is all time.
    EXPECT_EQ(view->leaderboardIdentifier(), "");
    EXPECT_EQ(view->leaderboardTimeScope(), host::game::LEADERBOARD_TIME_SCOPE_ALL_TIME);
    EXPECT_EQ(listener.events, std::vector<std::string>{"opening"});

    view->chooseLeaderboardForTesting("weekly-stars", host::game::LEADERBOARD_TIME_SCOPE_WEEK);
    view->finishForTesting();
    view.reset();
    run();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(listener.events, (std::vector<std::string>{"opening", "closed"}));
    // After the view closes, the helper keeps the leaderboard the user chose as its category for
    // the next showing.
    EXPECT_EQ(helper->category(), "weekly-stars");

    helper->showLeaderboard();
    view = shown();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->leaderboardIdentifier(), "weekly-stars");
    EXPECT_EQ(view->leaderboardTimeScope(), host::game::LEADERBOARD_TIME_SCOPE_WEEK);
}

TEST_F(GameCenterDelegateTest, AchievementsOpenTheAchievementsState) {
    helper->showAchievements();
    auto view = shown();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->viewState(), GameCenterViewState::ACHIEVEMENTS);
}

TEST_F(GameCenterDelegateTest, WithoutAViewNothingOpensAndNothingIsReported) {
    GameCenterViewController::setAvailableForTesting(false);
    helper->showLeaderboard();
    EXPECT_FALSE(shown());
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(GameCenterDelegateTest, AViewThatOutlivesTheHelperFinishesSilently) {
    helper->showLeaderboard();
    auto view = shown();
    ASSERT_TRUE(view);
    // Destroying the helper while its view is open leaves the later finish without any listener
    // call, so only "opening" is recorded.
    helper.reset();
    view->finishForTesting();
    run();
    EXPECT_EQ(listener.events, std::vector<std::string>{"opening"});
}

TEST(GameCenterTest, GameServicesAreSupported) { EXPECT_TRUE(isGameCenterSupported()); }

} // namespace
} // namespace pf
