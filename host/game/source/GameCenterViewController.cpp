/*
 * Creates game-centre views only while a process-wide availability flag is set, and lets tests
 * play the user's leaderboard choice and Done tap.
 */
#include "host/game/GameCenterViewController.h"

namespace host::game {
namespace {

bool& availableFlag() {
    // A plain static with no lock; the header limits use to the main thread.
    static bool available = true;
    return available;
}

} // namespace

std::shared_ptr<GameCenterViewController> GameCenterViewController::create() {
    if (!availableFlag()) return nullptr;
    return std::make_shared<GameCenterViewController>();
}

void GameCenterViewController::setAvailableForTesting(bool available) { availableFlag() = available; }

void GameCenterViewController::chooseLeaderboardForTesting(std::string identifier, int timeScope) {
    m_leaderboardIdentifier = std::move(identifier);
    m_timeScope = timeScope;
}

void GameCenterViewController::finishForTesting() {
    // Keeps the controller alive through the callback even if the delegate drops its last
    // reference to it.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock()) delegate->gameCenterViewControllerDidFinish(*this);
}

} // namespace host::game
