#include "core/IdentitySession.h"

#include <strings.h>

#include <algorithm>

#include "host/base/ThreadAnnotations.h"

#include "net/HttpResponse.h"

namespace kcs::core {
namespace {

struct RefreshHooks {
    host::base::Mutex mutex;
    std::vector<std::shared_ptr<const SessionRefreshHook>> hooks TESSEL_GUARDED_BY(mutex); // in the order added

    std::vector<std::shared_ptr<const SessionRefreshHook>> snapshot() {
        host::base::MutexLock lock(mutex);
        return hooks;
    }
};

// Never destroyed, so handles released while the process exits still find it.
RefreshHooks& refreshHooks() {
    static auto* instance = new RefreshHooks;
    return *instance;
}

// True while this thread runs a hook.
thread_local bool t_insideHook = false;

void removeHook(const std::shared_ptr<const SessionRefreshHook>& hook) {
    RefreshHooks& all = refreshHooks();
    host::base::MutexLock lock(all.mutex);
    all.hooks.erase(std::remove(all.hooks.begin(), all.hooks.end(), hook), all.hooks.end());
}

} // namespace

SessionRefreshHookHandle& SessionRefreshHookHandle::operator=(SessionRefreshHookHandle&& other) noexcept {
    if (this != &other) {
        reset();
        m_hook = std::move(other.m_hook);
    }
    return *this;
}

SessionRefreshHookHandle::~SessionRefreshHookHandle() {
    reset();
}

void SessionRefreshHookHandle::reset() {
    if (!m_hook) return;
    removeHook(m_hook);
    m_hook.reset();
}

SessionRefreshHookHandle addSessionRefreshHook(SessionRefreshHook hook) {
    auto shared = std::make_shared<const SessionRefreshHook>(std::move(hook));
    RefreshHooks& all = refreshHooks();
    {
        host::base::MutexLock lock(all.mutex);
        all.hooks.push_back(shared);
    }
    return SessionRefreshHookHandle(shared);
}

bool refreshSessionAfter(int status, IdentitySessionBase* session, const std::vector<std::string>& rejectedLines) {
    if (status != 401 || session == nullptr || t_insideHook) return false;
    for (const auto& hook : refreshHooks().snapshot()) {
        if (!*hook) continue;
        SessionRefresh answer;
        t_insideHook = true;
        try {
            answer = (*hook)(*session, rejectedLines);
        } catch (...) {
            t_insideHook = false;
            throw;
        }
        t_insideHook = false;
        if (answer == SessionRefresh::NOT_MY_KIND) continue;
        return answer == SessionRefresh::RESEND;
    }
    return false;
}

std::optional<std::string> accessTokenFromLines(const std::vector<std::string>& lines) {
    std::optional<std::string> token;
    for (const std::string& line : lines) {
        std::optional<net::HeaderField> field = net::splitHeaderLine(line);
        if (!field || strcasecmp(field->name.c_str(), ACCESS_TOKEN_FIELD) != 0) continue;
        token = field->value.substr(std::min(field->value.find_first_not_of(" \t"), field->value.size()));
    }
    return token;
}

} // namespace kcs::core
