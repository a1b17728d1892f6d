/*
 * Archives an analytics event's url and type, maps server type names to event types, and finds the
 * first event of a given type in a list.
 */
#include "app/core/CHEvent.h"

#include "ArchiveCoding.h"

#include <algorithm>

CHEvent::CHEvent(const host::base::KeyedUnarchiver& coder) {
    app_archive::decodeOptional(coder, "url", url);
    app_archive::decodeInt32(coder, "type", type);
}

void CHEvent::encodeWithCoder(host::base::KeyedArchiver& coder) const {
    coder.encodeObject("url", url);
    // The enum is stored as a 32-bit integer, which the constructor reads back with decodeInt32.
    coder.encodeInteger("type", static_cast<int32_t>(type));
}

CHEventType CHEvent::eventTypeFromString(const std::optional<std::string>& type) {
    // Matching is exact and case-sensitive, so "start" or a missing name both give UNKNOWN.
    if (!type) return CHEventType::UNKNOWN;
    if (*type == "IMPRESSION") return CHEventType::IMPRESSION;
    if (*type == "START") return CHEventType::START;
    if (*type == "PROGRESS") return CHEventType::PROGRESS;
    if (*type == "END") return CHEventType::END;
    if (*type == "CLICK") return CHEventType::CLICK;
    return CHEventType::UNKNOWN;
}

bool hasEventType(const CHEventList& events, CHEventType type) {
    return eventForType(events, type) != nullptr;
}

std::shared_ptr<CHEvent> eventForType(const CHEventList& events, CHEventType type) {
    // Null entries are skipped and the first match in list order wins; hasEventType relies on this
    // returning null when nothing matches.
    auto found = std::find_if(events.begin(), events.end(),
                              [type](const auto& event) { return event && event->type == type; });
    return found == events.end() ? nullptr : *found;
}
