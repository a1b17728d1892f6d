/*
 * Registry of social services and a queue of multi-service requests, shared by the whole process
 * through a leaked singleton. configure maps enum values to class names, and createService builds
 * each available class once, keyed by service name. startRequest queues entries and runs only the
 * head one. Each name in the head entry is asked, and countDown gathers the answers until none
 * remain outstanding, then calls the handler and starts the next entry. A single mutex guards the
 * services, the share flag and the queue, and callbacks into services or handlers always run with
 * it released.
 */
#include "social/detail/SocialPlatform.h"

#include "GameCenterService.h"
#include "host/base/PlatformLog.h"

namespace kcs {

void socialLog(const std::string& format, const std::string& argument) {
    std::string line = format;
    // Only the first "%@" is replaced; for example "a %@ b %@" with "x" gives "a x b %@".
    auto at = line.find("%@");
    if (at != std::string::npos) line.replace(at, 2, argument);
    host::base::platformLog(line);
}

const SocialServiceClass* findSocialServiceClass(const std::string& className) {
    // Only GameCenterService has an entry, so the FacebookService and DigitsService names that
    // configure asks for get no class and create nothing.
    static const SocialServiceClass classes[] = {
        {"GameCenterService", &GameCenterService::isAvailable, &GameCenterService::classServiceName,
         [] { return std::shared_ptr<BaseSocialService>(std::make_shared<GameCenterService>()); }},
    };
    for (const auto& entry : classes) {
        if (className == entry.className) return &entry;
    }
    return nullptr;
}

SocialServiceManager& SocialServiceManager::sharedInstance() {
    static auto* manager = new SocialServiceManager;
    return *manager;
}

void SocialServiceManager::configure(const std::vector<Social::Service>* services) {
    if (!services) return;
    for (auto service : *services) {
        // The flag is overwritten in order. {OTHERS, v} with v unlisted ends with sharing to
        // others disabled, and a later OTHERS turns it back on.
        switch (service) {
        case Social::FACEBOOK: createService("FacebookService"); break;
        case Social::OTHERS: setShareToOtherEnabled(true); break;
        case Social::PLATFORM: createService("GameCenterService"); break;
        case Social::DIGITS: createService("DigitsService"); break;
        default: setShareToOtherEnabled(false); break;
        }
    }
}

void SocialServiceManager::createService(const std::string& className) {
    const auto* serviceClass = findSocialServiceClass(className);
    if (!serviceClass || !serviceClass->isAvailable()) return;
    {
        host::base::MutexLock lock(m_mutex);
        // The lock is released before create, so construction runs unlocked. If another thread
        // registers the same name in between, emplace keeps the first service.
        if (m_socialServices.count(serviceClass->serviceName())) return;
    }
    auto service = serviceClass->create();
    host::base::MutexLock lock(m_mutex);
    m_socialServices.emplace(service->serviceName(), service);
}

bool SocialServiceManager::isOtherEnabled() const {
    host::base::MutexLock lock(m_mutex);
    return m_shareToOtherEnabled;
}

void SocialServiceManager::setShareToOtherEnabled(bool enabled) {
    host::base::MutexLock lock(m_mutex);
    m_shareToOtherEnabled = enabled;
}

unsigned int SocialServiceManager::getNumOfServices() const {
    host::base::MutexLock lock(m_mutex);
    return static_cast<unsigned int>(m_socialServices.size());
}

std::vector<std::string> SocialServiceManager::getServiceNames() const {
    host::base::MutexLock lock(m_mutex);
    std::vector<std::string> names;
    for (const auto& [name, service] : m_socialServices) names.push_back(name);
    return names;
}

std::shared_ptr<BaseSocialService> SocialServiceManager::socialServiceForName(const std::string& name) const {
    host::base::MutexLock lock(m_mutex);
    auto found = m_socialServices.find(name);
    return found == m_socialServices.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<BaseSocialService>> SocialServiceManager::servicesSnapshot() const {
    // Services are copied out so that the callbacks below run unlocked and may call back into the
    // manager.
    host::base::MutexLock lock(m_mutex);
    std::vector<std::shared_ptr<BaseSocialService>> services;
    for (const auto& [name, service] : m_socialServices) services.push_back(service);
    return services;
}

bool SocialServiceManager::onOpenUrl(const std::optional<host::base::Url>& url, const Social::AppLinkData* appLinkData,
                                     const std::string& sourceApplication) {
    bool handled = false;
    for (const auto& service : servicesSnapshot()) {
        // Every service is offered the URL even after one has handled it; the result is true if
        // any did.
        if (service->onOpenUrl(url, appLinkData, sourceApplication)) handled = true;
    }
    return handled;
}

void SocialServiceManager::onActivate(bool active) {
    for (const auto& service : servicesSnapshot()) service->onActivate(active);
}

void SocialServiceManager::startRequest(const RequestPtr& request, const std::vector<std::string>& serviceNames,
                                        MultiRequestCompletion completion) {
    auto entry = std::make_shared<SocialServiceRequestMetaData>();
    entry->request = request;
    entry->services = serviceNames;
    entry->handler = std::move(completion);
    bool first;
    {
        host::base::MutexLock lock(m_mutex);
        m_pendingRequests.push(entry);
        // Only the entry that finds the queue empty starts itself; the rest wait until countDown
        // finishes the entry ahead of them.
        first = m_pendingRequests.size() == 1;
    }
    if (first) startRequestWithMetaData(entry);
}

void SocialServiceManager::startRequestWithMetaData(const std::shared_ptr<SocialServiceRequestMetaData>& entry) {
    if (!entry) return;
    {
        host::base::MutexLock lock(m_mutex);
        // Each name counts once. For {"Platform", "Nope"} outstanding is 2, and the handler runs
        // once both have counted down.
        entry->outstanding = entry->services.size();
        entry->responses.clear();
    }
    if (entry->services.empty()) {
        // Nothing to ask: complete at once so the entries behind it move on.
        countDown(entry, nullptr);
        return;
    }
    for (const auto& name : entry->services) {
        auto service = socialServiceForName(name);
        // An unregistered name is answered synchronously with SOCIAL_ERROR_UNSUPPORTED_SERVICE, so
        // it still fills its slot in the handler's list.
        if (!service) {
            socialLog("SocialServiceManager - unsupported service: %@", name);
            auto response = std::make_shared<SocialServiceResponse>();
            response->serviceName = name;
            response->error = PlatformError{name, SOCIAL_ERROR_UNSUPPORTED_SERVICE};
            countDown(entry, response);
            continue;
        }
        // A service that answers twice counts its entry down once.
        auto answered = std::make_shared<std::once_flag>();
        // The shared once_flag drops any second answer from the same service. Capturing this
        // relies on the manager never being deleted.
        service->startRequest(entry->request, [this, entry, answered](const ResponsePtr& response) {
            std::call_once(*answered, [&] {
                auto error = response && response->error
                                 ? response->error->domain + " " + std::to_string(response->error->code)
                                 : std::string("(null)");
                auto line = std::string("response serviceName: ") +
                            (response && response->serviceName ? *response->serviceName : "(null)") +
                            ", error: " + error;
                host::base::platformLog(line);
                countDown(entry, response);
            });
        });
    }
}

void SocialServiceManager::countDown(const std::shared_ptr<SocialServiceRequestMetaData>& entry,
                                     const ResponsePtr& response) {
    std::vector<ResponsePtr> responses;
    std::shared_ptr<SocialServiceRequestMetaData> next;
    {
        host::base::MutexLock lock(m_mutex);
        // Only non-null responses are stored and counted; the null from the empty-services case
        // only runs the completion check.
        if (response) {
            entry->responses.push_back(response);
            --entry->outstanding;
        }
        if (entry->outstanding > 0) return;
        responses = entry->responses;
        // The finished entry is popped only if it is still at the head, and the new head becomes
        // the next entry to run.
        if (m_pendingRequests.top() == entry) m_pendingRequests.pop();
        next = m_pendingRequests.top();
    }
    // The handler runs unlocked, before the next entry starts; startRequestWithMetaData returns at
    // once on a null entry.
    if (entry->handler) entry->handler(responses);
    startRequestWithMetaData(next);
}

void SocialServiceManager::addServiceForTesting(const std::shared_ptr<BaseSocialService>& service) {
    host::base::MutexLock lock(m_mutex);
    // Unlike createService, this replaces any service already under that name.
    m_socialServices[service->serviceName()] = service;
}

void SocialServiceManager::resetForTesting() {
    host::base::MutexLock lock(m_mutex);
    m_shareToOtherEnabled = false;
    m_socialServices.clear();
    // Drops every queued entry without calling its handler.
    m_pendingRequests = Queue<SocialServiceRequestMetaData>(3);
}

} // namespace kcs
