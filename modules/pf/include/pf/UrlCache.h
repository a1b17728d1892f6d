#pragma once

namespace pf {

// Switches on the caching URL protocol for the process: https GET answers that the server lets
// live at least seven days are kept in the caches folder and served again without the network.
// Registering twice registers once. Thread-safe.
void registerCachedURLProtocol();
// Switches it off again; stored files stay.
void unregisterCachedURLProtocol();

} // namespace pf
