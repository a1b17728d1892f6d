#pragma once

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

} // namespace pf
