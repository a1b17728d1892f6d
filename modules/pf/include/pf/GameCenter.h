#pragma once

namespace pf {

// Whether the platform's game services are supported: always true. Thread-safe.
bool isGameCenterSupported();

} // namespace pf
