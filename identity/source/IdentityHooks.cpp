#include "IdentityHooks.h"

#include "identity/Identity.h"

namespace kcs::identity::detail {

void installRefreshHooks() {
    // Installed for the life of the process; the handle is never destroyed.
    static auto* handle = new core::SessionRefreshHookHandle(core::addSessionRefreshHook(
        [](IdentitySessionBase& session, const std::vector<std::string>& rejectedLines) {
            // The facade answers through its implementation.
            if (auto* facade = dynamic_cast<Identity*>(&session)) {
                return facade->getIdentityImpl()->refreshAfterRejection(rejectedLines);
            }
            auto* identity = dynamic_cast<IdentityBase*>(&session);
            if (identity == nullptr) return core::SessionRefresh::NOT_MY_KIND;
            return identity->refreshAfterRejection(rejectedLines);
        }));
    (void)handle;
}

} // namespace kcs::identity::detail
