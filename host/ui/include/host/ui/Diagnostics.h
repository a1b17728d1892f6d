#pragma once

#include <functional>
#include <string>

// The UI stand-in's own warnings and errors (a refused image, a refused presentation, a damaged
// schedule file). The host cannot use the framework's logger; the application installs a sink
// that forwards to it. Without one, lines go to standard error as "<LEVEL> ui: <message>".
// Thread-safe.
namespace host::ui {

enum class LogLevel { WARNING, ERROR };

using LogSink = std::function<void(LogLevel level, const std::string& message)>;

// Installs `sink` (null restores the standard-error sink). Never call it from inside a sink.
void setLogSink(LogSink sink);
void logMessage(LogLevel level, const std::string& message);

} // namespace host::ui
