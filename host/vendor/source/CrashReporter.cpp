/*
 * Turns the crash reporter app identifier from settings into either a valid identifier or
 * NO_APP_IDENTIFIER. It logs configure and start calls as plain strings in a process-wide list
 * behind a mutex, which tests read and clear.
 */
#include "host/vendor/CrashReporter.h"

#include "host/base/ThreadAnnotations.h"

namespace host::vendor {
namespace {

constexpr size_t APP_IDENTIFIER_LENGTH = 32;

struct Record {
    host::base::Mutex mutex;
    std::vector<std::string> calls TESSEL_GUARDED_BY(mutex);
};

Record& record() {
    static Record* instance = new Record;
    return *instance;
}

void add(std::string call) {
    Record& r = record();
    host::base::MutexLock lock(r.mutex);
    r.calls.push_back(std::move(call));
}

} // namespace

CrashReporter& CrashReporter::sharedManager() {
    static CrashReporter* instance = new CrashReporter;
    return *instance;
}

std::string CrashReporter::appIdentifierFromSettings(const host::base::Settings& settings) {
    std::string identifier = settings.getString(CRASH_REPORTER_APP_ID_SETTING, "");
    // Only exactly 32 characters drawn from digits and lowercase a to f pass. A missing setting
    // falls back to NO_APP_IDENTIFIER because its default has length 0, and so does a 32-character
    // value with one uppercase letter.
    if (identifier.size() != APP_IDENTIFIER_LENGTH ||
        identifier.find_first_not_of("0123456789abcdef") != std::string::npos)
        return NO_APP_IDENTIFIER;
    return identifier;
}

// Logged as "configure " followed by the identifier, which tests compare literally.
void CrashReporter::configureWithIdentifier(const std::string& appIdentifier) { add("configure " + appIdentifier); }

void CrashReporter::startManager() { add("start"); }

std::vector<std::string> CrashReporter::callsForTesting() const {
    Record& r = record();
    host::base::MutexLock lock(r.mutex);
    return r.calls;
}

void CrashReporter::resetForTesting() {
    Record& r = record();
    host::base::MutexLock lock(r.mutex);
    r.calls.clear();
}

} // namespace host::vendor
