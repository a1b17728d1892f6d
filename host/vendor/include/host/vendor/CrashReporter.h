#pragma once

#include <string>
#include <vector>

#include "host/base/Settings.h"

// The crash-reporting client package. On Linux it is a recording no-op: it installs no handler
// and sends nothing anywhere; it only keeps, in order, what it was asked to do, for tests to read
// back.
namespace host::vendor {

// The deployment setting that holds the crash reporter's app identifier.
constexpr const char* CRASH_REPORTER_APP_ID_SETTING = "crashReporterAppId";

// The client's shared manager. Thread-safe.
class CrashReporter {
public:
    // The identifier of a deployment without a valid one of its own.
    static constexpr const char* NO_APP_IDENTIFIER = "00000000000000000000000000000000";

    static CrashReporter& sharedManager();

    // The "crashReporterAppId" value of `settings` when it is 32 lowercase hexadecimal digits, else
    // NO_APP_IDENTIFIER.
    static std::string appIdentifierFromSettings(const host::base::Settings& settings = host::base::Settings::shared());

    void configureWithIdentifier(const std::string& appIdentifier);
    void startManager();

    // Every call since the start or the last reset, oldest first, as text: "configure <identifier>",
    // "start".
    std::vector<std::string> callsForTesting() const;
    void resetForTesting();
};

} // namespace host::vendor
