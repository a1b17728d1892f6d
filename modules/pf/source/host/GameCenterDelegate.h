#pragma once

#include <memory>
#include <string>

#include "host/game/GameCenterViewController.h"
#include "host/ui/ViewController.h"
#include "pf/GameCenter.h"

namespace pf {

// Shows the game service's leaderboard and achievement views from the root view controller and
// remembers the leaderboard and time scope the user ended on, so the next view opens there.
// Holds no listener. Owned by a std::shared_ptr (the views link back to it weakly). Main thread
// only.
class GameCenterDelegate : public GameCenterViews,
                           public host::game::GameCenterControllerDelegate,
                           public std::enable_shared_from_this<GameCenterDelegate> {
public:
    explicit GameCenterDelegate(GameCenterListener* listener) : m_listener(listener) {}

    void showLeaderboard() override;
    void showAchievements() override;
    // Opens the view in `state`, when the platform has one: tells the listener, sets the
    // remembered leaderboard and time scope and presents it animated.
    void showGCView(host::game::GameCenterViewState state);

    // The root view controller, read now.
    std::shared_ptr<host::ui::ViewController> appViewController() const;
    void presentGameCenterViewController(const std::shared_ptr<host::ui::ViewController>& controller);
    void dismissGameCenterViewController(const std::shared_ptr<host::ui::ViewController>& controller);

    // Dismisses the view, keeps the leaderboard and time scope it ended on, and tells the listener
    // that it closed.
    void gameCenterViewControllerDidFinish(host::game::GameCenterViewController& controller) override;

    GameCenterListener* listener() const override { return m_listener; }
    void setListener(GameCenterListener* listener) override { m_listener = listener; }
    // The leaderboard identifier; empty for none (the platform's default leaderboard).
    const std::string& category() const override { return m_category; }
    void setCategory(std::string category) override { m_category = std::move(category); }
    int timeScope() const override { return m_timeScope; }
    void setTimeScope(int scope) override { m_timeScope = scope; }

private:
    GameCenterListener* m_listener = nullptr;
    std::string m_category;
    int m_timeScope = host::game::LEADERBOARD_TIME_SCOPE_ALL_TIME;
};

} // namespace pf
