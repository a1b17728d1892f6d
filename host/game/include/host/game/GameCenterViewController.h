#pragma once

#include <memory>
#include <string>

#include "host/ui/ViewController.h"

namespace host::game {

class GameCenterViewController;

// Which part of the game-centre view opens, as the platform numbers them.
enum class GameCenterViewState { LEADERBOARDS = 0, ACHIEVEMENTS = 1, CHALLENGES = 2 };
// Leaderboard time scopes, as the platform numbers them.
constexpr int LEADERBOARD_TIME_SCOPE_TODAY = 0;
constexpr int LEADERBOARD_TIME_SCOPE_WEEK = 1;
constexpr int LEADERBOARD_TIME_SCOPE_ALL_TIME = 2;

class GameCenterControllerDelegate {
public:
    virtual ~GameCenterControllerDelegate() = default;
    // The user tapped Done; the view stays on screen until someone dismisses it.
    virtual void gameCenterViewControllerDidFinish(GameCenterViewController& controller) { (void)controller; }
};

// The game service's leaderboard and achievement view. There is no game network on Linux: the
// view shows nothing; a test may make it unavailable, pick another leaderboard or time scope as
// the user would, and finish it. Main thread only.
class GameCenterViewController : public host::ui::ViewController {
public:
    // A new view, or none when the platform has no game-centre view.
    static std::shared_ptr<GameCenterViewController> create();
    // Whether `create` makes a view (true until a test says otherwise).
    static void setAvailableForTesting(bool available);

    std::string className() const override { return "GameCenterViewController"; }

    // Not owned: a delegate that is gone hears nothing.
    void setGameCenterDelegate(std::weak_ptr<GameCenterControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    // The leaderboard shown; empty for the default one.
    const std::string& leaderboardIdentifier() const { return m_leaderboardIdentifier; }
    void setLeaderboardIdentifier(std::string identifier) { m_leaderboardIdentifier = std::move(identifier); }
    int leaderboardTimeScope() const { return m_timeScope; }
    void setLeaderboardTimeScope(int scope) { m_timeScope = scope; }
    GameCenterViewState viewState() const { return m_viewState; }
    void setViewState(GameCenterViewState state) { m_viewState = state; }

    // The user switches to another leaderboard and time scope.
    void chooseLeaderboardForTesting(std::string identifier, int timeScope);
    // The user taps Done: the delegate, when still alive, hears it.
    void finishForTesting();

private:
    std::weak_ptr<GameCenterControllerDelegate> m_delegate;
    std::string m_leaderboardIdentifier;
    int m_timeScope = LEADERBOARD_TIME_SCOPE_ALL_TIME;
    GameCenterViewState m_viewState = GameCenterViewState::LEADERBOARDS;
};

} // namespace host::game
