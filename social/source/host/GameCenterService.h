/*
 * Declares the game platform's player service as a BaseSocialService. The manager's class table
 * probes it with isAvailable, keys it by classServiceName and builds it with the default
 * constructor. Besides the BaseSocialService overrides, it offers getUserProfile and getFriends,
 * which take the matching request type and a completion.
 */
#pragma once

#include "social/detail/SocialPlatform.h"

namespace kcs {

// The game platform's player services as a social service, kept under "Platform": sign-in of the
// local player, its profile and its friends. Holds no sign-in state of its own.
class GameCenterService : public BaseSocialService {
public:
    static bool isAvailable();
    static std::string classServiceName();

    GameCenterService();

    bool onOpenUrl(const std::optional<host::base::Url>& url, const Social::AppLinkData* appLinkData,
                   const std::string& sourceApplication) override;
    void onActivate(bool active) override;
    bool isLoggedIn() override;
    void loginWithParams(const StringMap& params, LoginCompletion completion) override;
    void logout() override;
    bool supportMultipleAccounts() override;
    bool isAccountAvailable() override;
    void accessAccountWithCompletionHandler(AccountsCompletion completion) override;
    void startRequest(const RequestPtr& request, RequestCompletion completion) override;
    // Both names are fixed at construction, and these accessors return copies of them.
    std::string serviceName() const override { return m_serviceName; }
    std::string displayName() const override { return m_displayName; }
    std::optional<std::string> preferredAccount() const override;
    void setPreferredAccount(const std::optional<std::string>& account) override;
    // Keeps no account cache, so this is always empty; brandColor below is always empty as well.
    std::optional<std::vector<std::string>> cachedAccounts() const override { return std::nullopt; }
    std::optional<host::base::Color> brandColor() const override { return std::nullopt; }

    void getUserProfile(const SocialGetUserProfileRequest& request, const RequestCompletion& completion);
    void getFriends(const SocialGetFriendsRequest& request, const RequestCompletion& completion);

private:
    static void onLoginHandler(const LoginCompletion& completion);
    std::shared_ptr<SocialServiceResponse> newResponse() const;

    const std::string m_serviceName;
    const std::string m_displayName;
    // Mutable so that const members such as preferredAccount can still lock it.
    mutable std::mutex m_mutex;
    std::optional<std::string> m_preferredAccount;
};

} // namespace kcs
