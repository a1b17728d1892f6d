#pragma once

#include "host/base/KeyedArchive.h"
#include "host/base/Url.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The kind of a tracking pixel, as the channel service names it. Values read from an archive may
// lie outside the named ones; they then match no pixel kind.
enum class CHEventType : int32_t {
    UNKNOWN = -1,
    IMPRESSION = 0,
    START = 1,
    PROGRESS = 2,
    END = 3,
    CLICK = 4,
};

// One tracking pixel of a channel, video or banner: the URL to fire and its kind. Equal only to
// itself. Main thread only.
class CHEvent : public host::base::Archivable {
public:
    static constexpr const char* CLASS_NAME = "CHEvent";

    CHEvent() = default;
    // Reads a stored pixel; keys that are missing or of another kind keep their defaults.
    explicit CHEvent(const host::base::KeyedUnarchiver& coder);

    // The kind that a type string of the service names: "IMPRESSION", "START", "PROGRESS", "END"
    // or "CLICK", compared exactly (case included); UNKNOWN for any other string and for none.
    static CHEventType eventTypeFromString(const std::optional<std::string>& type);

    std::string archiveClassName() const override { return CLASS_NAME; }
    void encodeWithCoder(host::base::KeyedArchiver& coder) const override;

    std::optional<host::base::Url> url;
    CHEventType type = CHEventType::UNKNOWN;
};

using CHEventList = std::vector<std::shared_ptr<CHEvent>>;

// Whether any event of `events` is of `type`.
bool hasEventType(const CHEventList& events, CHEventType type);
// The first event of `events` of `type`, or null.
std::shared_ptr<CHEvent> eventForType(const CHEventList& events, CHEventType type);
