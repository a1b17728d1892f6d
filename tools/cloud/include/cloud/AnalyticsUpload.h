#pragma once

#include <string>
#include <utility>
#include <vector>

namespace cloud {

// One analytics upload as the stand-in decoded it.
struct AnalyticsUpload {
    struct Event {
        std::string name;
        std::string timestamp;
        std::vector<std::pair<std::string, std::string>> params; // in the order sent
    };

    std::string path;
    int status = 0;           // the answer given
    bool decoded = false;     // false: the body was no event log (answered 400)
    bool initialized = false; // every required field was present
    std::string key;
    std::vector<Event> events;
};

} // namespace cloud
