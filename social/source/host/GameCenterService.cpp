/*
 * Adapts the platform's local-player game service to the social service interface under the
 * "Platform" name. Everything hinges on whether the local player is authenticated. Login answers
 * at once when the player is already signed in; otherwise it installs an authenticate handler that
 * presents any sign-in view and answers once. startRequest answers NOT_AUTHENTICATED until the
 * player is signed in, then serves only profile and friends requests, answering UNKNOWN_REQUEST
 * for anything else. Logout, account access and the URL and activation hooks do nothing, and the
 * preferred account is kept under the service's mutex.
 */
#include "GameCenterService.h"

#include <atomic>

#include "host/game/LocalPlayer.h"
#include "host/ui/ViewController.h"
#include "pf/GameCenter.h"

namespace kcs {
namespace {

host::game::LocalPlayer& localPlayer() { return host::game::LocalPlayer::localPlayer(); }

} // namespace

// Availability is decided per class from platform support, before any instance exists.
bool GameCenterService::isAvailable() { return pf::isGameCenterSupported(); }

std::string GameCenterService::classServiceName() { return Social::toServiceName(Social::PLATFORM); }

GameCenterService::GameCenterService() : m_serviceName(classServiceName()), m_displayName("Game Center") {}

// This service takes no URLs and always reports that it did not handle one.
bool GameCenterService::onOpenUrl(const std::optional<host::base::Url>&, const Social::AppLinkData*, const std::string&) {
    return false;
}

void GameCenterService::onActivate(bool) {}

bool GameCenterService::isLoggedIn() { return localPlayer().isAuthenticated(); }

void GameCenterService::loginWithParams(const StringMap&, LoginCompletion completion) {
    if (localPlayer().isAuthenticated()) {
        onLoginHandler(completion);
        return;
    }
    // The platform calls the handler on every sign-in change; this login answers only once.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    localPlayer().setAuthenticateHandler(
        [completion = std::move(completion), answered](const std::shared_ptr<host::ui::ViewController>& viewController,
                                                       const std::optional<host::game::Error>&) {
            // A non-null view controller means the user must sign in: it is shown over the top
            // controller, and the answer waits for a later call of the handler. If there is no top
            // controller, nothing is shown yet.
            if (viewController) {
                if (auto top = SocialServiceUtils::topViewController()) top->presentViewController(viewController, true, nullptr);
                return;
            }
            // exchange sets the flag and returns its old value, so only the first call without a
            // view controller reaches onLoginHandler. A later sign-out call is dropped. The error
            // argument is ignored; the outcome is read from the player's state.
            if (answered->exchange(true)) return;
            onLoginHandler(completion);
        });
}

// A null completion is skipped. Otherwise it receives the playerID, or NOT_AUTHENTICATED in the
// "Platform" domain.
void GameCenterService::onLoginHandler(const LoginCompletion& completion) {
    if (!completion) return;
    auto& player = localPlayer();
    if (player.isAuthenticated()) {
        completion(player.playerID(), std::nullopt);
    } else {
        completion(std::nullopt, PlatformError{classServiceName(), SOCIAL_ERROR_NOT_AUTHENTICATED});
    }
}

void GameCenterService::logout() {}

bool GameCenterService::supportMultipleAccounts() { return false; }

bool GameCenterService::isAccountAvailable() { return true; }

void GameCenterService::accessAccountWithCompletionHandler(AccountsCompletion) {}

// Reads and writes of the preferred account both take the mutex, so they may come from different
// threads.
std::optional<std::string> GameCenterService::preferredAccount() const {
    std::lock_guard lock(m_mutex);
    return m_preferredAccount;
}

void GameCenterService::setPreferredAccount(const std::optional<std::string>& account) {
    std::lock_guard lock(m_mutex);
    m_preferredAccount = account;
}

// Each answer of this service starts here, so it always names its service.
std::shared_ptr<SocialServiceResponse> GameCenterService::newResponse() const {
    auto response = std::make_shared<SocialServiceResponse>();
    response->serviceName = m_serviceName;
    return response;
}

void GameCenterService::startRequest(const RequestPtr& request, RequestCompletion completion) {
    // Authentication is checked before the request type, so a signed-out player gets
    // NOT_AUTHENTICATED even for an unknown request.
    if (!localPlayer().isAuthenticated()) {
        if (completion) {
            auto response = newResponse();
            response->error = PlatformError{m_serviceName, SOCIAL_ERROR_NOT_AUTHENTICATED};
            completion(response);
        }
        return;
    }
    // The handler is chosen by the request's dynamic type. A null request fails both casts and is
    // logged as "(null)".
    if (auto profile = std::dynamic_pointer_cast<const SocialGetUserProfileRequest>(request)) {
        getUserProfile(*profile, completion);
        return;
    }
    if (auto friends = std::dynamic_pointer_cast<const SocialGetFriendsRequest>(request)) {
        getFriends(*friends, completion);
        return;
    }
    socialLog("GameCenterService - Unknown request type: %@", request ? request->className() : "(null)");
    if (completion) {
        auto response = newResponse();
        response->error = PlatformError{m_serviceName, SOCIAL_ERROR_UNKNOWN_REQUEST};
        completion(response);
    }
}

// The profile is answered synchronously: the alias fills both name and userName, and accessToken
// and appId stay unset.
void GameCenterService::getUserProfile(const SocialGetUserProfileRequest&, const RequestCompletion& completion) {
    if (!completion) return;
    auto& player = localPlayer();
    auto profile = std::make_shared<SocialUserProfile>();
    profile->userId = player.playerID();
    profile->name = player.alias();
    profile->userName = player.alias();
    auto response = newResponse();
    response->result = profile;
    completion(response);
}

// Only copies are captured for the asynchronous callbacks, so they never read `request` after
// getFriends returns. Pagination is not read and nextPage is never set.
void GameCenterService::getFriends(const SocialGetFriendsRequest& request, const RequestCompletion& completion) {
    if (!completion) return;
    int friendsType = request.friendsType;
    auto serviceName = m_serviceName;
    // Both helpers fill the same response and call the completion, and each path below calls
    // exactly one of them.
    auto fail = [completion, serviceName](std::shared_ptr<SocialServiceResponse> response) {
        response->error = PlatformError{serviceName, SOCIAL_ERROR_FRIENDS_NOT_LOADED};
        completion(response);
    };
    auto answer = [completion](std::shared_ptr<SocialServiceResponse> response, std::vector<SocialUser> users) {
        auto result = std::make_shared<SocialGetFriendsResult>();
        result->friends = std::move(users);
        response->result = result;
        completion(response);
    };
    auto response = newResponse();
    localPlayer().loadFriends([=](const std::vector<std::string>& ids, const std::optional<host::game::Error>& error) {
        if (error) {
            fail(response);
            return;
        }
        // Type 0 returns ids only, with no second load: ids {"A","B"} give two users with only
        // userId set.
        if (friendsType == 0) {
            std::vector<SocialUser> users;
            for (const auto& id : ids) {
                SocialUser user;
                user.userId = id;
                users.push_back(std::move(user));
            }
            answer(response, std::move(users));
            return;
        }
        // Any other type loads each id's player to add the display name and alias. A load error
        // here also gives FRIENDS_NOT_LOADED.
        host::game::LocalPlayer::loadPlayersForIdentifiers(
            ids, [=](const std::vector<host::game::Player>& players, const std::optional<host::game::Error>& loadError) {
                if (loadError) {
                    fail(response);
                    return;
                }
                std::vector<SocialUser> users;
                for (const auto& player : players) {
                    SocialUser user;
                    user.userId = player.playerID;
                    user.name = player.displayName;
                    user.userName = player.alias;
                    users.push_back(std::move(user));
                }
                answer(response, std::move(users));
            });
    });
}

} // namespace kcs
