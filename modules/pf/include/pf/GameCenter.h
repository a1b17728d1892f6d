#pragma once

#include <memory>
#include <string>

namespace pf {

// Whether the platform's game services are supported: always true. Thread-safe.
bool isGameCenterSupported();

// Hears the game-centre view. Main thread.
class GameCenterListener {
public:
    virtual ~GameCenterListener() = default;
    virtual void onGameCenterViewOpening() {}
    virtual void onGameCenterViewClosed() {}
};

// The game service's leaderboard and achievement views, shown from the key window's root view
// controller; remembers the leaderboard and time scope the user ended on, so the next view opens
// there. Holds no listener. Main thread only.
class GameCenterViews {
public:
    // `listener` (not owned) may be null.
    static std::shared_ptr<GameCenterViews> create(GameCenterListener* listener);
    virtual ~GameCenterViews() = default;

    // Each tells the listener that a view opens, then presents it, animated; nothing when the
    // platform has no such view.
    virtual void showLeaderboard() = 0;
    virtual void showAchievements() = 0;

    virtual GameCenterListener* listener() const = 0;
    virtual void setListener(GameCenterListener* listener) = 0;
    // The leaderboard identifier; empty for the platform's default leaderboard.
    virtual const std::string& category() const = 0;
    virtual void setCategory(std::string category) = 0;
    // The platform's leaderboard time scope: 0 today, 1 this week, 2 all time.
    virtual int timeScope() const = 0;
    virtual void setTimeScope(int scope) = 0;
};

} // namespace pf
