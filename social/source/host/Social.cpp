/*
 * Public social facade. A leaked singleton passes each call to SocialServiceManager, converting
 * the public request and response records through SocialServiceUtils on the way. Impl holds two
 * event links that forward resume and suspend to the manager's onActivate, plus the login
 * parameters that login passes to the service. Requests whose service is not configured are
 * answered at once with status 2 and never reach a service. Once a service answers, the common
 * fields are converted first and then a per-call fill step adds the type-specific result.
 */
#include "social/Social.h"

#include <mutex>

#include "core/AsyncServiceBase.h"
#include "lang/event/EventProcessor.h"
#include "social/detail/SocialPlatform.h"

namespace kcs {

// The event links and the login parameters.
class Social::Impl {
public:
    // Construction happens inside getInstance's first call, which may run on any thread, so the
    // links are either made now or posted to the event thread.
    Impl() {
        auto& processor = lang::event::EventProcessor::getDefault();
        if (processor.isEventThread()) {
            listen();
        } else {
            // Links are made on the event thread; the first caller may be any thread.
            processor.post(0, -1, [this] { listen(); });
        }
    }

    // Makes the two links once; event thread.
    void listen() {
        // listen can run from the posted task and from every later getInstance call on the event
        // thread; a non-empty list makes each repeat a no-op.
        std::lock_guard lock(m_mutex);
        if (!m_links.empty()) return;
        auto& processor = lang::event::EventProcessor::getDefault();
        // Resume maps to onActivate(true) and suspend to onActivate(false), both sent to the
        // manager rather than to this object.
        m_links.push_back(processor.doListen(
            core::resumeEvent, [] { SocialServiceManager::sharedInstance().onActivate(true); }, true, nullptr));
        m_links.push_back(processor.doListen(
            core::suspendEvent, [] { SocialServiceManager::sharedInstance().onActivate(false); }, true, nullptr));
    }

    std::map<std::string, std::string> parameters() {
        std::lock_guard lock(m_mutex);
        // Returns a copy taken under the lock, so the caller never holds a reference that
        // setParameters could change underneath it.
        return m_parameters;
    }

    void setParameters(const std::map<std::string, std::string>& parameters) {
        std::lock_guard lock(m_mutex);
        // Skips self-assignment, which would otherwise copy the map onto itself.
        if (&parameters != &m_parameters) m_parameters = parameters;
    }

private:
    std::mutex m_mutex;
    std::vector<lang::Ptr<lang::event::Link>> m_links;
    std::map<std::string, std::string> m_parameters;
};

namespace {

// Returns null when the service was never configured or its class was unavailable, because the
// manager registers only services it created.
std::shared_ptr<BaseSocialService> lookUp(Social::Service service) {
    return SocialServiceManager::sharedInstance().socialServiceForName(Social::toServiceName(service));
}

// Sends `request` to `service` and answers `callback` with a record of type R, filled by `fill`.
template <class R, class Callback, class Fill>
void startRequest(Social::Service service, RequestPtr request, const Callback& callback, Fill fill) {
    // Status 2 marks failure: 1 comes from a successful conversion and 0 from markCancelled. A
    // missing callback means a missing service is silently ignored.
    auto found = lookUp(service);
    if (!found) {
        if (callback) {
            R response;
            response.status = 2;
            response.service = Social::toService(Social::toServiceName(service));
            callback(response);
        }
        return;
    }
    found->startRequest(request, [callback, fill](const ResponsePtr& platformResponse) {
        // A null platform response produces no answer at all, so the callback may never run.
        if (!callback || !platformResponse) return;
        R response;
        // The order matters: the fill step runs after the common conversion, so it can overwrite
        // status, as markCancelled does by setting 0.
        SocialServiceUtils::convertSocialServiceResponse(*platformResponse, response);
        fill(*platformResponse, response);
        callback(response);
    });
}

} // namespace

Social* Social::getInstance() {
    // Never deleted, so the links and parameters live for the whole process.
    static Social* instance = new Social;
    // A first call off the event thread defers the links; the next call on it makes them.
    if (lang::event::EventProcessor::getDefault().isEventThread()) instance->m_impl->listen();
    return instance;
}

Social::Social() : m_impl(std::make_unique<Impl>()) {}

Social::~Social() = default;

void Social::configure(const std::vector<Service>& services) {
    // Passes the vector's address; an unknown enum value turns sharing to others off (see the
    // manager's switch).
    SocialServiceManager::sharedInstance().configure(&services);
}

unsigned int Social::getNumOfServices() { return SocialServiceManager::sharedInstance().getNumOfServices(); }

std::vector<Social::Service> Social::getServices() {
    std::vector<Service> services;
    for (const auto& name : SocialServiceManager::sharedInstance().getServiceNames()) services.push_back(toService(name));
    return services;
}

void Social::login(Service service, LoginCallback callback) {
    auto found = lookUp(service);
    if (!found) {
        socialLog("Service: '%@' appears to be invalid or unavailable", toServiceName(service));
        // An unknown service fails at once, with no user id.
        if (callback) callback(false, "");
        return;
    }
    found->loginWithParams(SocialServiceUtils::convertStringMap(m_impl->parameters()),
                           [callback](const std::optional<std::string>& userId, const std::optional<PlatformError>& error) {
                               // Success means no error; a missing user id becomes an empty string
                               // even on success.
                               if (callback) callback(!error, userId.value_or(""));
                           });
}

void Social::logout(Service service) {
    if (auto found = lookUp(service)) found->logout();
}

bool Social::isLoggedIn(Service service) {
    auto found = lookUp(service);
    return found && found->isLoggedIn();
}

void Social::share(const SharingRequest& request, Service service, SharingCallback callback) {
    startRequest<SharingResponse>(service, SocialServiceUtils::convertSharingRequest(request), callback,
                                  [](const SocialServiceResponse& from, SharingResponse& to) {
                                      // The cast yields null when the result is of another type or
                                      // absent; the converter then returns early and the response
                                      // keeps its defaults.
                                      SocialServiceUtils::convertSocialSharingResult(
                                          dynamic_cast<const SocialSharingResult*>(from.result.get()), &to);
                                  });
}

void Social::getUserProfile(Service service, GetUserProfileCallback callback) {
    startRequest<GetUserProfileResponse>(service, std::make_shared<SocialGetUserProfileRequest>(), callback,
                                         [](const SocialServiceResponse& from, GetUserProfileResponse& to) {
                                             SocialServiceUtils::convertSocialUserProfile(
                                                 dynamic_cast<const SocialUserProfile*>(from.result.get()), &to);
                                         });
}

void Social::getFriends(const GetFriendsRequest& request, Service service, GetFriendsCallback callback) {
    startRequest<GetFriendsResponse>(service, SocialServiceUtils::convertGetFriendsRequest(request), callback,
                                     [](const SocialServiceResponse& from, GetFriendsResponse& to) {
                                         SocialServiceUtils::convertSocialGetFriendsResult(
                                             dynamic_cast<const SocialGetFriendsResult*>(from.result.get()), &to);
                                     });
}

namespace {

void markCancelled(const SocialServiceResponse& from, Social::Response& to) {
    // A missing canceled flag counts as not cancelled, so the status set by the conversion (1 or
    // 2) stays.
    auto result = dynamic_cast<const SocialAppRequestResult*>(from.result.get());
    if (result && result->canceled.value_or(false)) to.status = 0;
}

} // namespace

void Social::appRequest(const AppRequest& request, Service service, ResponseCallback callback) {
    startRequest<Response>(service, SocialServiceUtils::convertAppRequest(request), callback, markCancelled);
}

void Social::appInvite(const AppInviteRequest& request, Service service, ResponseCallback callback) {
    startRequest<Response>(service, SocialServiceUtils::convertAppInviteRequest(request), callback, markCancelled);
}

bool Social::onOpenUrl(const std::string& url, const AppLinkData& appLinkData, const std::string& sourceApplication) {
    // The parsed URL goes through as an optional, and every registered service is offered it.
    return SocialServiceManager::sharedInstance().onOpenUrl(host::base::Url::parse(url), &appLinkData,
                                                            sourceApplication);
}

void Social::onActivate(bool active) { SocialServiceManager::sharedInstance().onActivate(active); }

std::map<std::string, std::string> Social::getParameters() { return m_impl->parameters(); }

void Social::setParameters(const std::map<std::string, std::string>& parameters) { m_impl->setParameters(parameters); }

} // namespace kcs
