#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kcs {

// The SDK's entry to the social networks a user can be linked to. Each operation names a service by
// number and hands the service kept under its name a request; the answer comes through the
// caller's callback on the thread on which the service completes, or inside the call when the
// service is missing or answers at once. Exactly one answer per request with a callback.
class Social {
public:
    enum Service : int { FACEBOOK = 1, OTHERS = 2, PLATFORM = 3, DIGITS = 4 };

    struct User {
        std::string userId;
        std::string userName;
        std::string name;
        std::string profileImageURL;
        std::map<std::string, std::string> customParams;

        virtual std::string toString() const;
        virtual ~User() = default;
    };

    // status: 1 no error, 2 an error (or no such service), 0 cancelled or untouched.
    struct Response {
        virtual ~Response() = default;
        virtual std::string toString() const;

        int status = 0;
        Service service = Service(0);
        int socialNetworkReturnCode = -32767;
        std::string socialNetworkMessage;
    };

    struct GetUserProfileResponse : Response {
        std::string toString() const override;
        User user;
        std::string accessToken;
        std::string appId;
    };

    struct SharingResponse : Response {
        std::string toString() const override;
        std::string sharedPostId;
    };

    struct GetFriendsResponse : Response {
        std::string toString() const override;
        std::vector<User> friends;
        std::string nextPage;
    };

    struct SharingRequest {
        virtual ~SharingRequest() = default;
        int type = 0;
        std::string title;
        std::string text;
        std::string imageURL;
        std::string url;
    };

    // friendsType 0 asks for ids only, any other value for ids and names.
    struct GetFriendsRequest {
        int friendsType = 0;
        std::string pagination;
    };

    struct AppRequest {
        int interactionMode = 0;
        std::vector<std::string> userIds;
        std::string title;
        std::string message;
        std::map<std::string, std::string> customParams;
    };

    struct AppInviteRequest {
        std::string appLinkUrl;
        std::string previewImageUrl;
    };

    // Handed to the services' open-URL hook unread.
    struct AppLinkData {
        int value = 0;
        std::string text;
    };

    using LoginCallback = std::function<void(bool success, const std::string& userId)>;
    using SharingCallback = std::function<void(const SharingResponse&)>;
    using GetUserProfileCallback = std::function<void(const GetUserProfileResponse&)>;
    using GetFriendsCallback = std::function<void(const GetFriendsResponse&)>;
    using ResponseCallback = std::function<void(const Response&)>;

    // The one facade, created by the first call (from any thread); never destroyed.
    static Social* getInstance();

    // "Facebook", "Others", "Platform", "Digits" for 1 to 4; "" for any other number.
    static std::string toServiceName(Service service);
    // The number of a whole, case-sensitive name; 0 for any other text.
    static Service toService(const std::string& name);

    virtual ~Social();

    virtual void configure(const std::vector<Service>& services);
    virtual unsigned int getNumOfServices();
    virtual std::vector<Service> getServices();
    virtual void login(Service service, LoginCallback callback);
    virtual void logout(Service service);
    virtual bool isLoggedIn(Service service);
    virtual void share(const SharingRequest& request, Service service, SharingCallback callback);
    virtual void getUserProfile(Service service, GetUserProfileCallback callback);
    virtual void getFriends(const GetFriendsRequest& request, Service service, GetFriendsCallback callback);
    virtual void appRequest(const AppRequest& request, Service service, ResponseCallback callback);
    virtual void appInvite(const AppInviteRequest& request, Service service, ResponseCallback callback);
    virtual bool onOpenUrl(const std::string& url, const AppLinkData& appLinkData, const std::string& sourceApplication);
    virtual void onActivate(bool active);
    virtual std::map<std::string, std::string> getParameters();
    virtual void setParameters(const std::map<std::string, std::string>& parameters);

    class Impl;

private:
    Social();
    Social(const Social&) = delete;
    Social& operator=(const Social&) = delete;

    std::unique_ptr<Impl> m_impl;
};

} // namespace kcs
