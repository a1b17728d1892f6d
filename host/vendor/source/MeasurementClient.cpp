#include "host/vendor/MeasurementClient.h"

#include <mutex>

namespace host::vendor {
namespace {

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

void MeasurementClient::addClient(const PublisherConfiguration& configuration) {
    add("publisher " + configuration.publisherId + " " + configuration.publisherSecret + " " +
        configuration.applicationName + " " + std::to_string(configuration.usagePropertiesAutoUpdateMode));
}

void MeasurementClient::start() { add("start"); }

void MeasurementClient::setLogLevel(int level) { add("logLevel " + std::to_string(level)); }

void MeasurementClient::notifyEnteredForeground() { add("enteredForeground"); }

void MeasurementClient::notifyLeftForeground() { add("leftForeground"); }

std::vector<std::string> MeasurementClient::callsForTesting() {
    std::lock_guard lock(record().mutex);
    return record().calls;
}

void MeasurementClient::resetForTesting() {
    std::lock_guard lock(record().mutex);
    record().calls.clear();
}

} // namespace host::vendor
