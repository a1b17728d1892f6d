#pragma once

// The platform side of the social services: the service interface, the records that travel between
// the manager, the services and their callers, the manager with its multi-service queue, and the
// conversions between the facade's records and these.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/base/Color.h"
#include "host/base/ThreadAnnotations.h"
#include "host/base/Url.h"
#include "social/Social.h"

namespace host::ui {
class ViewController;
}

namespace kcs {

using StringMap = std::map<std::string, std::string>;

// Codes of the social errors; the domain is the service name.
constexpr int SOCIAL_ERROR_UNSUPPORTED_SERVICE = 2000;
constexpr int SOCIAL_ERROR_NOT_AUTHENTICATED = 2002;
constexpr int SOCIAL_ERROR_UNKNOWN_REQUEST = 2003;
constexpr int SOCIAL_ERROR_FRIENDS_NOT_LOADED = 2004;

struct PlatformError {
    std::string domain;
    int code = 0;
    friend bool operator==(const PlatformError&, const PlatformError&) = default;
};

// Requests.
struct SocialServiceRequest {
    virtual ~SocialServiceRequest() = default;
    virtual const char* className() const { return "SocialServiceRequest"; }
};

struct SocialGetUserProfileRequest : SocialServiceRequest {
    const char* className() const override { return "SocialGetUserProfileRequest"; }
};

struct SocialSharingRequest : SocialServiceRequest {
    const char* className() const override { return "SocialSharingRequest"; }
    int sharingType = 0;
    std::optional<std::string> title;
    std::optional<std::string> text;
    std::optional<host::base::Url> imageURL;
    std::optional<host::base::Url> url;
    std::optional<StringMap> serviceMentions;
};

struct SocialGetFriendsRequest : SocialServiceRequest {
    const char* className() const override { return "SocialGetFriendsRequest"; }
    int friendsType = 0;
    std::optional<std::string> pagination;
};

struct SocialAppRequest : SocialServiceRequest {
    const char* className() const override { return "SocialAppRequest"; }
    std::vector<std::string> userIds;
    std::string title;
    std::string message;
    int interactionMode = 0;
    std::optional<StringMap> customParams;
};

struct SocialAppInviteRequest : SocialServiceRequest {
    const char* className() const override { return "SocialAppInviteRequest"; }
    std::optional<host::base::Url> appLinkUrl;
    std::optional<host::base::Url> previewImageUrl;
};

// Results carried in a response's `result`.
struct SocialResult {
    virtual ~SocialResult() = default;
};

struct SocialSharingResult : SocialResult {
    std::optional<std::string> sharedPostId;
};

struct SocialUser : SocialResult {
    std::optional<std::string> userId;
    std::optional<std::string> userName;
    std::optional<std::string> name;
    std::optional<std::string> profileImageURL;
    std::optional<StringMap> customParams;
};

struct SocialUserProfile : SocialUser {
    std::optional<std::string> accessToken;
    std::optional<std::string> appId;
};

struct SocialGetFriendsResult : SocialResult {
    std::vector<SocialUser> friends;
    std::optional<std::string> nextPage;
};

struct SocialAppRequestResult : SocialResult {
    std::optional<bool> canceled;
};

struct SocialServiceResponse {
    std::optional<std::string> serviceName;
    std::shared_ptr<SocialResult> result;
    std::optional<PlatformError> error;
    int socialNetworkReturnCode = 0;
    std::optional<std::string> socialNetworkMessage;
};

using ResponsePtr = std::shared_ptr<const SocialServiceResponse>;
using RequestPtr = std::shared_ptr<const SocialServiceRequest>;
using LoginCompletion = std::function<void(const std::optional<std::string>& userId, const std::optional<PlatformError>& error)>;
using AccountsCompletion =
    std::function<void(const std::vector<std::string>& accounts, bool granted, const std::optional<PlatformError>& error)>;
using RequestCompletion = std::function<void(const ResponsePtr& response)>;

// What every social service offers.
class BaseSocialService {
public:
    virtual ~BaseSocialService() = default;

    virtual bool onOpenUrl(const std::optional<host::base::Url>& url, const Social::AppLinkData* appLinkData,
                           const std::string& sourceApplication) = 0;
    virtual void onActivate(bool active) = 0;
    virtual bool isLoggedIn() = 0;
    virtual void loginWithParams(const StringMap& params, LoginCompletion completion) = 0;
    virtual void logout() = 0;
    virtual bool supportMultipleAccounts() = 0;
    virtual bool isAccountAvailable() = 0;
    virtual void accessAccountWithCompletionHandler(AccountsCompletion completion) = 0;
    virtual void startRequest(const RequestPtr& request, RequestCompletion completion) = 0;
    virtual std::string serviceName() const = 0;
    virtual std::string displayName() const = 0;
    virtual std::optional<std::string> preferredAccount() const = 0;
    virtual void setPreferredAccount(const std::optional<std::string>& account) = 0;
    virtual std::optional<std::vector<std::string>> cachedAccounts() const = 0;
    virtual std::optional<host::base::Color> brandColor() const = 0;
};

// A service class found by name: its class-level availability and service name, and a factory.
struct SocialServiceClass {
    const char* className;
    bool (*isAvailable)();
    std::string (*serviceName)();
    std::shared_ptr<BaseSocialService> (*create)();
};

// The classes of this program by name; null for a name without a class.
const SocialServiceClass* findSocialServiceClass(const std::string& className);

// A small FIFO.
template <class T>
class Queue {
public:
    Queue() = default;
    explicit Queue(size_t capacity) { (void)capacity; }
    void push(std::shared_ptr<T> element) { m_elements.push_back(std::move(element)); }
    // The first element, or null when empty.
    std::shared_ptr<T> top() const { return m_elements.empty() ? nullptr : m_elements.front(); }
    // Removes and returns the first element; null and no change when empty.
    std::shared_ptr<T> pop() {
        if (m_elements.empty()) return nullptr;
        auto first = std::move(m_elements.front());
        m_elements.pop_front();
        return first;
    }
    size_t size() const { return m_elements.size(); }

private:
    std::deque<std::shared_ptr<T>> m_elements;
};

using MultiRequestCompletion = std::function<void(const std::vector<ResponsePtr>& responses)>;

struct SocialServiceRequestMetaData {
    RequestPtr request;
    std::vector<std::string> services;
    MultiRequestCompletion handler;
    // Progress, guarded by the manager's mutex (the manager's, so no annotation can name it).
    size_t outstanding = 0;
    std::vector<ResponsePtr> responses;
};

// The process-wide registry of services and the multi-service dispatcher. Thread-safe: one mutex
// guards the services and the queue, and no service or completion is called while it is held.
class SocialServiceManager {
public:
    static SocialServiceManager& sharedInstance();

    void configure(const std::vector<Social::Service>* services);
    void createService(const std::string& className);
    bool isOtherEnabled() const;
    void setShareToOtherEnabled(bool enabled);
    unsigned int getNumOfServices() const;
    // The names kept, in key order.
    std::vector<std::string> getServiceNames() const;
    std::shared_ptr<BaseSocialService> socialServiceForName(const std::string& name) const;
    bool onOpenUrl(const std::optional<host::base::Url>& url, const Social::AppLinkData* appLinkData,
                   const std::string& sourceApplication);
    void onActivate(bool active);
    // Sends `request` to each named service and hands all answers to `completion` together. One
    // such request runs at a time; later ones wait in push order.
    void startRequest(const RequestPtr& request, const std::vector<std::string>& serviceNames,
                      MultiRequestCompletion completion);
    void startRequestWithMetaData(const std::shared_ptr<SocialServiceRequestMetaData>& entry);

    // Keeps `service` under its name, replacing any service kept there.
    void addServiceForTesting(const std::shared_ptr<BaseSocialService>& service);
    // No services, flag off, nothing queued.
    void resetForTesting();

private:
    SocialServiceManager() = default;
    std::vector<std::shared_ptr<BaseSocialService>> servicesSnapshot() const;
    void countDown(const std::shared_ptr<SocialServiceRequestMetaData>& entry, const ResponsePtr& response);

    mutable host::base::Mutex m_mutex;
    bool m_shareToOtherEnabled TESSEL_GUARDED_BY(m_mutex) = false;
    std::map<std::string, std::shared_ptr<BaseSocialService>> m_socialServices TESSEL_GUARDED_BY(m_mutex);
    Queue<SocialServiceRequestMetaData> m_pendingRequests TESSEL_GUARDED_BY(m_mutex){3};
};

// Conversions and platform helpers of the social services.
struct SocialServiceUtils {
    static host::base::Color disabledGray();
    static host::base::Color textGray();
    static host::base::Color borderGray();
    static std::string convertString(const std::string& text);
    static std::vector<std::string> convertServices(const std::vector<std::string>& names);
    static std::vector<std::string> convertStringVector(const std::vector<std::string>& strings);
    static StringMap convertStringMap(const StringMap& map);

    static std::shared_ptr<SocialSharingRequest> convertSharingRequest(const Social::SharingRequest& request);
    static std::shared_ptr<SocialGetFriendsRequest> convertGetFriendsRequest(const Social::GetFriendsRequest& request);
    static std::shared_ptr<SocialAppRequest> convertAppRequest(const Social::AppRequest& request);
    static std::shared_ptr<SocialAppInviteRequest> convertAppInviteRequest(const Social::AppInviteRequest& request);

    static void convertSocialServiceResponse(const SocialServiceResponse& from, Social::Response& to);
    static void convertSocialUser(const SocialUser& from, Social::User& to);
    static void convertSocialUserProfile(const SocialUserProfile* from, Social::GetUserProfileResponse* to);
    static void convertSocialSharingResult(const SocialSharingResult* from, Social::SharingResponse* to);
    static void convertSocialGetFriendsResult(const SocialGetFriendsResult* from, Social::GetFriendsResponse* to);

    // The deepest presented controller of the key window's (or else the last window's) root.
    static std::shared_ptr<host::ui::ViewController> topViewController();
    static StringMap parseURLQueryString(const std::string& query);
};

// Writes one line to the platform log, "%@" replaced by `argument`.
void socialLog(const std::string& format, const std::string& argument);

} // namespace kcs
