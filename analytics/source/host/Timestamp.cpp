/*
 * Formats an event time in milliseconds as a local-time date string; a date that cannot be
 * formatted yields an empty string.
 */
#include "analytics/EventDispatcher.h"

#include "host/base/Calendar.h"

namespace kcs::analytics {

std::string EventDispatcher::formatTimestamp(int64_t millis) {
    return host::base::formatDate(host::base::Date(millis), "%Y-%m-%dT%H:%M:%S.%f%z", host::base::TimeZone::LOCAL)
        .value_or(std::string());
}

} // namespace kcs::analytics
