#pragma once

namespace kcs::identity::detail {

// Installs, once per process, the identity layer's answer to an HTTP 401 of the cloud clients.
// Any thread.
void installRefreshHooks();

} // namespace kcs::identity::detail
