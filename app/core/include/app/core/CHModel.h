#pragma once

#include "app/core/CHContentManager.h"
#include "app/core/CHVideoHistoryManager.h"

#include "host/base/Calendar.h"
#include "host/base/KeyedArchive.h"
#include "host/base/Observable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The user's answer about coming-episode reminders.
enum class CHUserNotificationResponse : int32_t {
    NOT_ASKED = 0,
    ACCEPTED = 1,
    // Declined in the app's own prompt.
    DECLINED = 2,
    // Refused in the system's prompt.
    REFUSED = 3,
};

// One activation of the app. Main thread only.
class CHSession : public host::base::Archivable {
public:
    static constexpr const char* CLASS_NAME = "CHSession";

    CHSession() = default;
    explicit CHSession(host::base::Date startDate) : startDate(startDate) {}
    explicit CHSession(const host::base::KeyedUnarchiver& coder);

    std::string archiveClassName() const override { return CLASS_NAME; }
    void encodeWithCoder(host::base::KeyedArchiver& coder) const override;

    // The start date as "YYYY-MM-DD hh:mm:ss +0000" (UTC), or "(null)".
    std::string description() const;

    // When the app became active.
    std::optional<host::base::Date> startDate;
};

using CHSessionList = std::vector<std::shared_ptr<CHSession>>;

// The log of usage sessions, oldest first, at most MAX_SESSIONS after each start.
// Main thread only.
class CHSessionManager : public host::base::Archivable {
public:
    static constexpr const char* CLASS_NAME = "CHSessionManager";
    // The log covers the recent past only; older sessions are dropped as new ones start.
    static constexpr size_t MAX_SESSIONS = 100;

    CHSessionManager() = default;
    // Reads a stored log; entries of another class are dropped.
    explicit CHSessionManager(const host::base::KeyedUnarchiver& coder);

    std::string archiveClassName() const override { return CLASS_NAME; }
    void encodeWithCoder(host::base::KeyedArchiver& coder) const override;

    // Appends a session starting now, then drops the oldest beyond MAX_SESSIONS.
    void startSession();
    // A copy of the log, oldest first.
    CHSessionList sessions() const { return mutableSessions; }
    // The latest sessions that started strictly later than `days` calendar days before now,
    // newest first; the walk back stops at the first session that did not.
    CHSessionList sessionsWithinThePastNumberOfDays(int days) const;

    CHSessionList mutableSessions;
};

// The app's one persistent root: usage sessions, watch history, the catalogue, the ad counter
// and the user's reminder choices. Loaded once from the user defaults' "model" value and written
// back whole by `save`; besides the app's own saves, each counted start or completion of a video
// schedules one save DELAYED_SAVE_MILLIS later, so a crash does not lose the session's history.
// Main thread only.
class CHModel : public host::base::Archivable, public std::enable_shared_from_this<CHModel> {
public:
    static constexpr const char* CLASS_NAME = "CHModel";
    // The user-defaults key of the archive.
    static constexpr const char* USER_DEFAULTS_KEY = "model";
    // Watch counts reach disk this long after they change: late enough to gather the start and
    // the quartile counts of one video in one write, soon enough that a kill loses little.
    static constexpr int64_t DELAYED_SAVE_MILLIS = 2000;

    // A new model with the defaults.
    CHModel();
    // Reads a stored model. Keys that are missing or of another kind keep their defaults, so
    // archives of older versions and damaged values still give a model; the older "userHistory"
    // dictionary fills the history when "videoHistoryManager" gives none. Null, which refuses
    // the archive, when not one key is held in a kind it takes: such an archive is no model.
    static std::shared_ptr<CHModel> decodedFrom(const host::base::KeyedUnarchiver& coder);
    // Unhooks its parts, which may outlive it (a pending fetch holds the catalogue).
    ~CHModel() override;
    CHModel(const CHModel&) = delete;
    CHModel& operator=(const CHModel&) = delete;

    // The process's model, read from the standard user defaults on the first call (a new model
    // when nothing or nothing readable is stored; logged at ERROR, as is a defaults file that was
    // not taken as it stood). The user defaults must be configured first.
    static CHModel& sharedInstance();
    // Forgets the process's model and any save it scheduled; the next `sharedInstance` reads the
    // user defaults again.
    static void resetForTesting();
    // Lets archives name every class of the model. Idempotent; `sharedInstance` calls it.
    static void registerArchivableClasses();
    // The model stored in `data`, or a new one when `data` is none or not a readable model.
    static std::shared_ptr<CHModel> modelFromArchiveData(const std::optional<host::base::Data>& data);

    std::string archiveClassName() const override { return CLASS_NAME; }
    void encodeWithCoder(host::base::KeyedArchiver& coder) const override;

    // The archive of the whole model.
    host::base::Data archivedData() const;
    // Writes the whole model to the standard user defaults under USER_DEFAULTS_KEY and drops a
    // scheduled save. A failure is logged at ERROR once for each new reason.
    void save();

    // Whether `channelId` is in the subscribed (unsubscribed) list.
    bool isSubscribedNotificationChannelId(const std::string& channelId) const;
    bool isUnsubscribedNotificationChannelId(const std::string& channelId) const;

    // Targets ads and analytics at `channelId` when it differs from the stored id (a missing id
    // always differs): stores it, retargets the ads when `specialAds` is set and the ads wrapper
    // exists, and sends the targeted-channel event. Does not save.
    void setTargetedChannelIdentifier(const std::optional<std::string>& channelId, bool specialAds);
    // Record the user's reminder choice for a channel made in `dialog`: move the id between the
    // two lists (subscribing appends even when it is listed already), send the subscription
    // status, save, then schedule (remove) the channel's coming-episode reminders.
    void subscribeNotificationForChannelId(const std::string& channelId, const std::string& dialog);
    void unsubscribeNotificationForChannelId(const std::string& channelId, const std::string& dialog);

    CHSessionManager& sessionManager() const { return *m_sessionManager; }
    CHVideoHistoryManager& videoHistoryManager() const { return *m_videoHistoryManager; }
    CHContentManager& contentManager() const { return *m_contentManager; }

    // An older log of usage sessions, kept as stored (the live log is `sessionManager`).
    CHSessionList sessions;
    // Videos started since the last pre-roll ad was shown.
    int32_t videosConsecutivelyWatchedUninterruptedByPrerollAds = 0;
    // The main screen shows its first-use hint until the user first scrolls or picks a page.
    bool showFirstTimeUseAnimation = true;
    // The channel that ads and analytics target.
    std::optional<std::string> targetedChannelIdentifier;
    host::base::Observable<CHUserNotificationResponse> userCustomNotificationResponse{
        CHUserNotificationResponse::NOT_ASKED};
    // Channels whose reminders the user turned on, and off.
    std::vector<std::string> userCustomNotificationSelectedChannelIds;
    std::vector<std::string> userCustomNotificationUnsubscribedChannelIds;

private:
    // Hooks the history's changes to a delayed save and tells the catalogue the reminder answer.
    void connectParts();
    void scheduleSave();

    std::shared_ptr<CHSessionManager> m_sessionManager;
    std::shared_ptr<CHVideoHistoryManager> m_videoHistoryManager;
    std::shared_ptr<CHContentManager> m_contentManager;
    bool m_saveScheduled = false;
    // Counts saves, so that a scheduled save finds out that one ran meanwhile.
    uint64_t m_saveGeneration = 0;
};
