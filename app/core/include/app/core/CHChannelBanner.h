#pragma once

#include "app/core/CHEvent.h"

#include "host/base/KeyedArchive.h"
#include "host/base/Url.h"

#include <optional>
#include <string>

// The banner of the featured channel and the link it opens. Equal only to itself.
// Main thread only.
class CHChannelBanner : public host::base::Archivable {
public:
    static constexpr const char* CLASS_NAME = "CHChannelBanner";

    CHChannelBanner() = default;
    // Reads a stored banner; keys that are missing or of another kind keep their defaults.
    explicit CHChannelBanner(const host::base::KeyedUnarchiver& coder);

    std::string archiveClassName() const override { return CLASS_NAME; }
    void encodeWithCoder(host::base::KeyedArchiver& coder) const override;

    std::shared_ptr<CHEvent> eventForType(CHEventType type) const { return ::eventForType(events, type); }

    // Fire the first IMPRESSION (CLICK) pixel; false when there is none.
    bool submitImpressionAnalyticsEvent() const;
    bool submitClickAnalyticsEvent() const;
    // Fires `event`'s URL (when it has one); false only for a null event.
    bool submitAnalyticEventForEvent(const std::shared_ptr<CHEvent>& event) const;

    std::optional<std::string> bannerId = std::string();
    std::optional<std::string> bannerName = std::string();
    std::optional<host::base::Url> landscapeImage;
    std::optional<host::base::Url> portraitImage;
    // The link's kind; the featured page acts on "CHANNEL_LINK".
    std::optional<std::string> action = std::string();
    // The link's target: a channel id for "CHANNEL_LINK".
    std::optional<std::string> target = std::string();
    CHEventList events;
};
