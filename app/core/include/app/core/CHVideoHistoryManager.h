#pragma once

#include "app/core/CHVideo.h"

#include "host/base/Calendar.h"
#include "host/base/KeyedArchive.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CHContentManager;

// Posted on the default notification centre when a video starts, before its start count
// changes; the object is the video's CHVideoUserHistory.
inline constexpr const char* ChannelNotificationVideoWatched = "ChannelNotificationVideoWatched";

// What the user did with one video: when it last started and how often it started and ran to
// the end. Main thread only.
class CHVideoUserHistory : public host::base::Archivable,
                           public std::enable_shared_from_this<CHVideoUserHistory> {
public:
    static constexpr const char* CLASS_NAME = "CHVideoUserHistory";

    CHVideoUserHistory() = default;
    explicit CHVideoUserHistory(std::string identifier) : identifier(std::move(identifier)) {}
    // Reads a stored record without posting; keys that are missing or of another kind keep their
    // defaults, and counts are clamped to 32 bits.
    explicit CHVideoUserHistory(const host::base::KeyedUnarchiver& coder);

    std::string archiveClassName() const override { return CLASS_NAME; }
    void encodeWithCoder(host::base::KeyedArchiver& coder) const override;

    const std::optional<host::base::Date>& lastTimeWatched() const { return m_lastTimeWatched; }
    // Stores `date`, then posts ChannelNotificationVideoWatched with this record as its object.
    void setLastTimeWatched(std::optional<host::base::Date> date);

    // The video id.
    std::optional<std::string> identifier = std::string();
    int32_t numberOfTimesStartedWatching = 0;
    // Counted by the player at 95 % of the video's duration.
    int32_t numberOfTimesWatchedUntilEnd = 0;

private:
    std::optional<host::base::Date> m_lastTimeWatched;
};

using CHVideoUserHistoryList = std::vector<std::shared_ptr<CHVideoUserHistory>>;

// The watch history: one record per video id ever started. Records are never removed.
// Main thread only.
class CHVideoHistoryManager : public host::base::Archivable {
public:
    static constexpr const char* CLASS_NAME = "CHVideoHistoryManager";

    CHVideoHistoryManager() = default;
    // A history holding the records of `userHistory` (the model's legacy form).
    explicit CHVideoHistoryManager(std::map<std::string, std::shared_ptr<CHVideoUserHistory>> userHistory)
        : userHistory(std::move(userHistory)) {}
    // Reads a stored history; records of another class are dropped.
    explicit CHVideoHistoryManager(const host::base::KeyedUnarchiver& coder);
    // Not copyable: the change handler belongs to the one owner.
    CHVideoHistoryManager(const CHVideoHistoryManager&) = delete;
    CHVideoHistoryManager& operator=(const CHVideoHistoryManager&) = delete;

    std::string archiveClassName() const override { return CLASS_NAME; }
    void encodeWithCoder(host::base::KeyedArchiver& coder) const override;

    // Reads the records of a stored dictionary of CHVideoUserHistory, dropping other values.
    static std::map<std::string, std::shared_ptr<CHVideoUserHistory>> decodeUserHistory(
        const host::base::ArchiveValue& stored);

    // Called after every counted start and completion, so that the owner can save the history.
    void setChangeHandler(std::function<void()> handler) { m_changeHandler = std::move(handler); }

    // Counts a start of `videoId` now, making its record on the first start, and returns the new
    // start count. The record's new time is posted (ChannelNotificationVideoWatched) before the
    // count changes. Counts stop at the 32-bit maximum.
    int32_t increaseNumberOfTimesStartedWatchingVideoWithId(const std::string& videoId);
    // Counts a completion of `videoId` and returns the new count, or 0 (counting nothing) when
    // the video was never started.
    int32_t increaseNumberOfTimesWatchedUntilEndVideoWithId(const std::string& videoId);

    // How many different videos were ever started.
    int totalNumberOfVideosWatched() const { return static_cast<int>(userHistory.size()); }
    // Every record, latest `lastTimeWatched` first; records without a date come last, in id order.
    CHVideoUserHistoryList orderedVideoHistory() const;
    // The catalogue's videos of the records, in the order above: from the first catalogue
    // channel that lists the video, else from the featured channel; records whose video is in
    // neither are left out, and each video is listed once.
    CHVideoList watchedVideosHistory(const CHContentManager& catalogue) const;
    // The records, newest first, whose video `catalogue` lists in `channelId` and that were
    // watched strictly later than `days` calendar days before now.
    CHVideoUserHistoryList uniqueVideosWatchedWithinThePastNumberOfDays(int days, const std::string& channelId,
                                                                        const CHContentManager& catalogue) const;
    // When the latest video was started; the distant past when no record has a date.
    host::base::Date lastTimeAnyVideoWasWatched() const;
    std::shared_ptr<CHVideoUserHistory> userHistoryForVideoId(const std::optional<std::string>& videoId) const;
    bool isVideoWatchedForVideoId(const std::optional<std::string>& videoId) const;
    // Whether `video` counts as new: never started, and published at least one whole hour after
    // the moment 7 days before now (the future included). Without a publication date it is not.
    bool isNewVideo(const CHVideo& video) const;

    // Every record by video id.
    std::map<std::string, std::shared_ptr<CHVideoUserHistory>> userHistory;

private:
    void changed() const;

    std::function<void()> m_changeHandler;
};
