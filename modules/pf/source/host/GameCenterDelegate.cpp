#include "GameCenterDelegate.h"

#include "KeyWindowRoot.h"

namespace pf {

void GameCenterDelegate::showLeaderboard() { showGCView(host::game::GameCenterViewState::LEADERBOARDS); }

void GameCenterDelegate::showAchievements() { showGCView(host::game::GameCenterViewState::ACHIEVEMENTS); }

void GameCenterDelegate::showGCView(host::game::GameCenterViewState state) {
    auto controller = host::game::GameCenterViewController::create();
    if (!controller) return;
    if (m_listener) m_listener->onGameCenterViewOpening();
    controller->setLeaderboardIdentifier(m_category);
    controller->setLeaderboardTimeScope(m_timeScope);
    controller->setGameCenterDelegate(weak_from_this());
    controller->setViewState(state);
    presentGameCenterViewController(controller);
}

std::shared_ptr<host::ui::ViewController> GameCenterDelegate::appViewController() const {
    return keyWindowRootViewController();
}

void GameCenterDelegate::presentGameCenterViewController(const std::shared_ptr<host::ui::ViewController>& controller) {
    if (auto root = appViewController()) root->presentViewController(controller, true, nullptr);
}

void GameCenterDelegate::dismissGameCenterViewController(const std::shared_ptr<host::ui::ViewController>& controller) {
    (void)controller;
    if (auto root = appViewController()) root->dismissViewControllerAnimated(true, nullptr);
}

void GameCenterDelegate::gameCenterViewControllerDidFinish(host::game::GameCenterViewController& controller) {
    dismissGameCenterViewController(controller.shared_from_this());
    m_category = controller.leaderboardIdentifier();
    m_timeScope = controller.leaderboardTimeScope();
    if (m_listener) m_listener->onGameCenterViewClosed();
}

std::shared_ptr<GameCenterViews> GameCenterViews::create(GameCenterListener* listener) {
    return std::make_shared<GameCenterDelegate>(listener);
}

} // namespace pf
