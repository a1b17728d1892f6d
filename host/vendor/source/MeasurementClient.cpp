/*
 * Logs each measurement call as a space-separated string in one process-wide list behind a mutex.
 * Tests read the list in order with callsForTesting and clear it with resetForTesting.
 */
#include "host/vendor/MeasurementClient.h"

#include "host/base/ThreadAnnotations.h"

namespace host::vendor {
namespace {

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

void MeasurementClient::addClient(const PublisherConfiguration& configuration) {
    // The line joins the publisher id, secret, application name and the auto-update mode as a
    // number, in that order. A test expecting it must match the order and the single spaces.
    add("publisher " + configuration.publisherId + " " + configuration.publisherSecret + " " +
        configuration.applicationName + " " + std::to_string(configuration.usagePropertiesAutoUpdateMode));
}

void MeasurementClient::start() { add("start"); }

// The level is logged as its decimal number, for example "logLevel 2".
void MeasurementClient::setLogLevel(int level) { add("logLevel " + std::to_string(level)); }

void MeasurementClient::notifyEnteredForeground() { add("enteredForeground"); }

void MeasurementClient::notifyLeftForeground() { add("leftForeground"); }

std::vector<std::string> MeasurementClient::callsForTesting() {
    Record& r = record();
    host::base::MutexLock lock(r.mutex);
    return r.calls;
}

void MeasurementClient::resetForTesting() {
    Record& r = record();
    host::base::MutexLock lock(r.mutex);
    r.calls.clear();
}

} // namespace host::vendor
