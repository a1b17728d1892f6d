/*
 * Restores and archives a channel banner through keyed coding: the constructor reads each optional
 * field and the event records under fixed keys, and encodeWithCoder writes the same keys back.
 */
#include "app/core/CHChannelBanner.h"

#include "ArchiveCoding.h"

CHChannelBanner::CHChannelBanner(const host::base::KeyedUnarchiver& coder) {
    app_archive::decodeOptional(coder, "bannerId", bannerId);
    app_archive::decodeOptional(coder, "bannerName", bannerName);
    app_archive::decodeOptional(coder, "landscapeImage", landscapeImage);
    app_archive::decodeOptional(coder, "portraitImage", portraitImage);
    app_archive::decodeOptional(coder, "action", action);
    app_archive::decodeOptional(coder, "target", target);
    app_archive::decodeRecords(coder, "events", events);
}

void CHChannelBanner::encodeWithCoder(host::base::KeyedArchiver& coder) const {
    coder.encodeObject("bannerId", bannerId);
    coder.encodeObject("bannerName", bannerName);
    coder.encodeObject("landscapeImage", landscapeImage);
    coder.encodeObject("portraitImage", portraitImage);
    coder.encodeObject("action", action);
    coder.encodeObject("target", target);
    // The event list goes through the record helpers on both sides, so the archived form reads
    // back as the same list.
    coder.encodeObject("events", app_archive::encodeRecords(events));
}
