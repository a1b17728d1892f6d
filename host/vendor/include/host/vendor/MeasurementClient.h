#pragma once

#include <string>
#include <vector>

// The audience-measurement client package. On Linux it is a recording stand-in: it sends nothing
// anywhere and only keeps, in order, what it was asked to do, for tests to read back.
namespace host::vendor {

// A publisher the client reports for.
struct PublisherConfiguration {
    std::string publisherId;
    std::string publisherSecret;
    std::string applicationName;
    int usagePropertiesAutoUpdateMode = 0;
};

// The client's entry points. Thread-safe.
class MeasurementClient {
public:
    // Usage properties are updated only while the application is in the foreground.
    static constexpr int AUTO_UPDATE_FOREGROUND_ONLY = 20500;
    static constexpr int LOG_LEVEL_DEBUG = 30003;

    static void addClient(const PublisherConfiguration& configuration);
    static void start();
    static void setLogLevel(int level);
    static void notifyEnteredForeground();
    static void notifyLeftForeground();

    // Every call since the start or the last reset, oldest first, as text: "publisher <id> <secret>
    // <app name> <mode>" for a client added, "start", "logLevel <level>", "enteredForeground",
    // "leftForeground".
    static std::vector<std::string> callsForTesting();
    static void resetForTesting();
};

} // namespace host::vendor
