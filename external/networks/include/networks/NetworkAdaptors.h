#pragma once

namespace kcs::ads {

// Registers the adaptor factory of every ad network the app can show, under its class name, for
// AdsSdk's look-up. Idempotent; the process entry calls it at start-up, tests as they need it.
// Main thread.
void registerNetworkAdaptors();

} // namespace kcs::ads
