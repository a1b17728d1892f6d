#pragma once

#include <functional>
#include <string>

// The platform log: the diagnostics of platform-side code (one formatted line each). By default a
// line goes to standard error; a sink installed here (a test's capture, the app's forwarder) takes
// its place. Thread-safe.
namespace host::base {

using PlatformLogSink = std::function<void(const std::string& line)>;

// Installs `sink` (null restores standard error) and returns the one it replaces. Never call it
// from inside a sink.
PlatformLogSink setPlatformLogSink(PlatformLogSink sink);
void platformLog(const std::string& line);

} // namespace host::base
