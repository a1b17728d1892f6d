/*
 * Keeps a watch history per video id, stores it in a keyed archive, and answers history questions
 * against the content catalogue. Each CHVideoUserHistory holds a start count, a completion count
 * and the last time watched, and setting that time posts ChannelNotificationVideoWatched. The
 * manager creates a record on the first start and raises the completion count only on an existing
 * record. After each change it calls the optional change handler. The queries build on
 * orderedVideoHistory, latest watched first, and map records back to videos through
 * CHContentManager.
 */
#include "app/core/CHVideoHistoryManager.h"

#include "app/core/CHContentManager.h"

#include "host/base/NotificationCenter.h"

#include "ArchiveCoding.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace {

// A week of seconds, in milliseconds: videos published since then count as new.
constexpr int64_t NEW_VIDEO_WINDOW_MILLIS = 604800LL * 1000;
// One hour: a publication must lie at least this far past the start of the new-video week to count
// as new.
constexpr int64_t MILLIS_PER_HOUR = 3600000;

// Counts stop at INT32_MAX instead of wrapping to a negative number. 41 becomes 42, but INT32_MAX
// stays INT32_MAX.
int32_t saturatingIncrement(int32_t count) {
    return count == std::numeric_limits<int32_t>::max() ? count : count + 1;
}

} // namespace

// The date is stored straight into m_lastTimeWatched, so decoding posts no watched notification,
// unlike setLastTimeWatched.
CHVideoUserHistory::CHVideoUserHistory(const host::base::KeyedUnarchiver& coder) {
    app_archive::decodeOptional(coder, "identifier", identifier);
    app_archive::decodeInt32(coder, "numberOfTimesStartedWatching", numberOfTimesStartedWatching);
    app_archive::decodeInt32(coder, "numberOfTimesWatchedUntilEnd", numberOfTimesWatchedUntilEnd);
    app_archive::decodeOptional(coder, "lastTimeWatched", m_lastTimeWatched);
}

void CHVideoUserHistory::encodeWithCoder(host::base::KeyedArchiver& coder) const {
    coder.encodeObject("identifier", identifier);
    coder.encodeInteger("numberOfTimesStartedWatching", numberOfTimesStartedWatching);
    coder.encodeInteger("numberOfTimesWatchedUntilEnd", numberOfTimesWatchedUntilEnd);
    coder.encodeObject("lastTimeWatched", m_lastTimeWatched);
}

void CHVideoUserHistory::setLastTimeWatched(std::optional<host::base::Date> date) {
    m_lastTimeWatched = date;
    // weak_from_this().lock() is null when the record is not owned by a shared_ptr, so the posted
    // object can be empty. Records the manager creates are made with make_shared.
    host::base::NotificationCenter::defaultCenter().post(ChannelNotificationVideoWatched, weak_from_this().lock());
}

CHVideoHistoryManager::CHVideoHistoryManager(const host::base::KeyedUnarchiver& coder) {
    // Without the key the history stays empty. Entries that fail to decode as records are dropped
    // by decodeUserHistory.
    if (coder.containsValueForKey("userHistory")) userHistory = decodeUserHistory(coder.decodeObject("userHistory"));
}

void CHVideoHistoryManager::encodeWithCoder(host::base::KeyedArchiver& coder) const {
    host::base::ArchiveDictionary records;
    for (const auto& [videoId, record] : userHistory) {
        // Null entries are skipped, so the archive holds only real records.
        if (record) records.emplace(videoId, host::base::ArchiveValue(record));
    }
    coder.encodeObject("userHistory", std::move(records));
}

std::map<std::string, std::shared_ptr<CHVideoUserHistory>> CHVideoHistoryManager::decodeUserHistory(
    const host::base::ArchiveValue& stored) {
    std::map<std::string, std::shared_ptr<CHVideoUserHistory>> records;
    // A stored value that is not a dictionary yields an empty history instead of an error.
    if (const auto* dictionary = stored.as<host::base::ArchiveDictionary>()) {
        for (const auto& [videoId, value] : *dictionary) {
            if (auto record = value.asRecord<CHVideoUserHistory>()) records.emplace(videoId, std::move(record));
        }
    }
    return records;
}

void CHVideoHistoryManager::changed() const {
    // The handler is optional. When none is set, a change is only seen by later reads.
    if (m_changeHandler) m_changeHandler();
}

int32_t CHVideoHistoryManager::increaseNumberOfTimesStartedWatchingVideoWithId(const std::string& videoId) {
    // operator[] inserts a null slot for a new id, which the next line fills. The first start of
    // any video therefore creates its record.
    auto& record = userHistory[videoId];
    if (!record) record = std::make_shared<CHVideoUserHistory>(videoId);
    auto held = record; // an observer of the notification cannot pull it away
    // The date is set before the count, so observers of the watched notification still see the old
    // start count.
    held->setLastTimeWatched(host::base::Date::now());
    held->numberOfTimesStartedWatching = saturatingIncrement(held->numberOfTimesStartedWatching);
    changed();
    return held->numberOfTimesStartedWatching;
}

int32_t CHVideoHistoryManager::increaseNumberOfTimesWatchedUntilEndVideoWithId(const std::string& videoId) {
    auto found = userHistory.find(videoId);
    // Finishing a video that has no start record creates nothing and returns 0, which keeps every
    // completion tied to a start record.
    if (found == userHistory.end() || !found->second) return 0;
    auto held = found->second;
    held->numberOfTimesWatchedUntilEnd = saturatingIncrement(held->numberOfTimesWatchedUntilEnd);
    changed();
    return held->numberOfTimesWatchedUntilEnd;
}

CHVideoUserHistoryList CHVideoHistoryManager::orderedVideoHistory() const {
    CHVideoUserHistoryList ordered;
    ordered.reserve(userHistory.size());
    for (const auto& [videoId, record] : userHistory) {
        if (record) ordered.push_back(record);
    }
    // Latest first; a record without a date sorts after every dated one, so the order is a strict
    // weak ordering, and the sort is stable so equal dates keep the id order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        const auto& dateA = a->lastTimeWatched();
        const auto& dateB = b->lastTimeWatched();
        // When a date is missing, the result is true only for a dated a against an undated b.
        // Undated records go last, and two undated records compare equal.
        if (!dateA || !dateB) return dateA.has_value() && !dateB.has_value();
        return *dateA > *dateB;
    });
    return ordered;
}

CHVideoList CHVideoHistoryManager::watchedVideosHistory(const CHContentManager& catalogue) const {
    // Linear scan in which the first matching video in the list wins.
    auto firstWithId = [](const CHVideoList& videos, const std::string& videoId) -> std::shared_ptr<CHVideo> {
        for (const auto& video : videos) {
            if (video && video->identifier == videoId) return video;
        }
        return nullptr;
    };
    CHVideoList found;
    std::unordered_set<std::string> listed;
    for (const auto& record : orderedVideoHistory()) {
        if (!record->identifier) continue;
        const std::string& videoId = *record->identifier;
        std::shared_ptr<CHVideo> video;
        // Regular channels are searched in order before the featured channel, and the first
        // channel holding the id supplies the video.
        for (const auto& channel : catalogue.channels.get()) {
            if (channel && (video = firstWithId(channel->videos, videoId))) break;
        }
        if (!video) {
            if (const auto& featured = catalogue.featuredChannel.get()) video = firstWithId(featured->videos, videoId);
        }
        // listed keeps a video from appearing twice, and records whose video is in no channel are
        // left out. The result keeps the latest-first order.
        if (video && listed.insert(videoId).second) found.push_back(std::move(video));
    }
    return found;
}

CHVideoUserHistoryList CHVideoHistoryManager::uniqueVideosWatchedWithinThePastNumberOfDays(
    int days, const std::string& channelId, const CHContentManager& catalogue) const {
    // Counts back in calendar days: with days 7 the cut-off is the same clock time seven days
    // earlier. Only records watched strictly after it count.
    host::base::Date cutOff = host::base::Calendar::current().dateByAddingDays(host::base::Date::now(), -days);
    CHVideoUserHistoryList recent;
    for (const auto& record : orderedVideoHistory()) {
        const auto& watched = record->lastTimeWatched();
        if (!watched || *watched <= cutOff) continue;
        // Records whose video is no longer in the catalogue are dropped, as are those whose video
        // does not list channelId.
        auto video = catalogue.videoForVideoIdentifier(record->identifier);
        if (!video) continue;
        const auto& channelIds = video->channelIds;
        if (std::find(channelIds.begin(), channelIds.end(), channelId) != channelIds.end()) recent.push_back(record);
    }
    return recent;
}

host::base::Date CHVideoHistoryManager::lastTimeAnyVideoWasWatched() const {
    auto ordered = orderedVideoHistory();
    // Undated records sort last, so an undated first record means no record is dated. In that
    // case, as with no history at all, the result is distantPast.
    if (ordered.empty() || !ordered.front()->lastTimeWatched()) return host::base::Date::distantPast();
    return *ordered.front()->lastTimeWatched();
}

std::shared_ptr<CHVideoUserHistory> CHVideoHistoryManager::userHistoryForVideoId(
    const std::optional<std::string>& videoId) const {
    if (!videoId) return nullptr;
    auto found = userHistory.find(*videoId);
    // A key that is present but holds null also returns null.
    return found == userHistory.end() ? nullptr : found->second;
}

bool CHVideoHistoryManager::isVideoWatchedForVideoId(const std::optional<std::string>& videoId) const {
    // Watched here means a record exists, which any start creates. The video need not have been
    // watched to the end.
    return userHistoryForVideoId(videoId) != nullptr;
}

bool CHVideoHistoryManager::isNewVideo(const CHVideo& video) const {
    // An undated video, or one already in the history, is never new.
    if (!video.publicationDate || isVideoWatchedForVideoId(video.identifier)) return false;
    // Whole hours from the week start to the publication, toward zero, must be at least one;
    // compared without subtracting, so a stored date far from now cannot overflow.
    host::base::Date weekStart = host::base::Date::now().addingMillis(-NEW_VIDEO_WINDOW_MILLIS);
    // With now at day 7 noon, weekStart is day 0 noon. A video published at day 0 12:30 is not
    // new, while one at 13:00 or later is, including dates after now.
    return *video.publicationDate >= weekStart.addingMillis(MILLIS_PER_HOUR);
}
