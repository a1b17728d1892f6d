#include "host/vendor/CrashReporter.h"

#include <mutex>

namespace host::vendor {
namespace {

constexpr size_t APP_IDENTIFIER_LENGTH = 32;

struct Record {
    std::mutex mutex;
    std::vector<std::string> calls; // guarded by mutex
};

Record& record() {
    static Record* instance = new Record;
    return *instance;
}

void add(std::string call) {
    std::lock_guard lock(record().mutex);
    record().calls.push_back(std::move(call));
}

} // namespace

CrashReporter& CrashReporter::sharedManager() {
    static CrashReporter* instance = new CrashReporter;
    return *instance;
}

std::string CrashReporter::appIdentifierFromSettings(const host::base::Settings& settings) {
    std::string identifier = settings.getString(CRASH_REPORTER_APP_ID_SETTING, "");
    if (identifier.size() != APP_IDENTIFIER_LENGTH ||
        identifier.find_first_not_of("0123456789abcdef") != std::string::npos)
        return NO_APP_IDENTIFIER;
    return identifier;
}

void CrashReporter::configureWithIdentifier(const std::string& appIdentifier) { add("configure " + appIdentifier); }

void CrashReporter::startManager() { add("start"); }

std::vector<std::string> CrashReporter::callsForTesting() const {
    std::lock_guard lock(record().mutex);
    return record().calls;
}

void CrashReporter::resetForTesting() {
    std::lock_guard lock(record().mutex);
    record().calls.clear();
}

} // namespace host::vendor
