/*
 * Keeps a process-wide registry of protocol classes and picks the one that takes a request. A
 * later registration wins, because lookup walks the list from its end. Lookup copies the list
 * under the mutex and asks the classes without it.
 */
#include "host/net/UrlProtocol.h"

#include <algorithm>
#include <vector>

#include "host/base/ThreadAnnotations.h"

namespace host::net {
namespace {

struct Registry {
    host::base::Mutex mutex;
    std::vector<std::shared_ptr<UrlProtocolClass>> classes TESSEL_GUARDED_BY(mutex); // in registration order
};

// Allocated once and never deleted.
Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

} // namespace

// Carries over only the URL, cache policy, timeout and header fields; every other member keeps
// what UrlRequest(m_url) gives it.
UrlRequest UrlRequest::copyWithUrlPolicyTimeoutAndHeaders() const {
    UrlRequest copy(m_url);
    copy.m_cachePolicy = m_cachePolicy;
    copy.m_timeoutInterval = m_timeoutInterval;
    copy.m_fields = m_fields;
    return copy;
}

namespace url_protocols {

// Returns false for null or for a pointer already registered, since duplicates are found by
// pointer identity.
bool registerClass(std::shared_ptr<UrlProtocolClass> protocolClass) {
    if (!protocolClass) return false;
    auto& r = registry();
    host::base::MutexLock lock(r.mutex);
    if (std::find(r.classes.begin(), r.classes.end(), protocolClass) != r.classes.end()) return false;
    r.classes.push_back(std::move(protocolClass));
    return true;
}

// Matches by raw pointer; nothing happens when the class is not registered.
void unregisterClass(const UrlProtocolClass* protocolClass) {
    auto& r = registry();
    host::base::MutexLock lock(r.mutex);
    r.classes.erase(std::remove_if(r.classes.begin(), r.classes.end(),
                                   [&](const auto& c) { return c.get() == protocolClass; }),
                    r.classes.end());
}

// Newest first: if A then B are registered and both accept the request, B is returned; null when
// none does.
std::shared_ptr<UrlProtocolClass> classForRequest(const UrlRequest& request) {
    std::vector<std::shared_ptr<UrlProtocolClass>> classes;
    {
        auto& r = registry();
        host::base::MutexLock lock(r.mutex);
        classes = r.classes;
    }
    // Asked without the lock: a class may itself register or look at the registry.
    for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
        if ((*it)->canInitWithRequest(request)) return *it;
    }
    return nullptr;
}

void unregisterAllForTesting() {
    auto& r = registry();
    host::base::MutexLock lock(r.mutex);
    r.classes.clear();
}

} // namespace url_protocols
} // namespace host::net
