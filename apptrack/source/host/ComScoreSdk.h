#pragma once

#include "AppTrackSdkInterface.h"

namespace kcs {

// The audience-measurement adaptor over host/vendor's measurement client. Its key is the
// publisher id and its second argument the publisher secret; an empty one of either selects both
// deployment defaults. Only the first load of the process does anything; the client's work runs
// on the main queue. Main thread only.
class ComScoreSdk : public AppTrackSdkInterface {
public:
    // The settings that hold the defaults, and their documented values.
    static constexpr const char* PUBLISHER_ID_SETTING = "measurementPublisherId";
    static constexpr const char* DEFAULT_PUBLISHER_ID = "14792508";
    static constexpr const char* PUBLISHER_SECRET_SETTING = "measurementPublisherSecret";
    static constexpr const char* DEFAULT_PUBLISHER_SECRET = "7c3e9b2f4a6d0e8b1f5c3a7e9d2b4f60";

    bool isEnabledByDefault() override { return true; }
    void load(const std::string& key, const std::string& publisherId, bool debugMode) override;

    // Clears the process-wide loaded flag and drops the foreground observers.
    static void resetForTesting();
};

} // namespace kcs
