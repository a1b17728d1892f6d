/*
 * Holds the app's stored state (sessions, counters, notification channel lists and three owned
 * parts) and reads and writes it as a keyed archive under one user-defaults key. sharedInstance
 * builds the single process model under a mutex on first use, decoded from stored data when that
 * works and new otherwise, and logs store errors after the lock is released. The video history
 * part asks for a delayed save and the content part asks whether reminders were accepted, through
 * hooks that connectParts installs and the destructor removes. save bumps a generation counter, so
 * a delayed save that finds the counter changed skips itself.
 */
#include "app/core/CHModel.h"

#include "app/core/CHChannel.h"
#include "app/core/CHChannelBanner.h"
#include "app/core/CHEvent.h"
#include "app/core/CHTheme.h"
#include "app/core/CHVideo.h"

#include "host/base/BindWeak.h"
#include "host/base/Calendar.h"
#include "host/base/RunLoop.h"
#include "host/base/UserDefaults.h"
#include "lang/Log.h"

#include "ArchiveCoding.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr const char* TAG = "CHModel";

// The user defaults' last failure that was logged. Main thread.
std::string& lastReportedStoreProblem() {
    // Allocated and never freed, so it stays usable during static destruction; the mutex and slot
    // below follow the same pattern.
    static auto* problem = new std::string;
    return *problem;
}

// The process's model, made on first use; reset only by tests.
std::mutex& sharedModelMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<CHModel>& sharedModelSlot() { // guarded by sharedModelMutex()
    static auto* slot = new std::shared_ptr<CHModel>;
    return *slot;
}

} // namespace

// ---- CHSession ----

CHSession::CHSession(const host::base::KeyedUnarchiver& coder) {
    // A missing key leaves startDate empty, which description prints as "(null)".
    app_archive::decodeOptional(coder, "startDate", startDate);
}

void CHSession::encodeWithCoder(host::base::KeyedArchiver& coder) const {
    coder.encodeObject("startDate", startDate);
}

std::string CHSession::description() const {
    if (!startDate) return "(null)";
    // Formatted in UTC; a formatting failure also yields "(null)".
    return host::base::formatDate(*startDate, "%04Y-%m-%d %H:%M:%S %z", host::base::TimeZone::UTC).value_or("(null)");
}

// ---- CHSessionManager ----

CHSessionManager::CHSessionManager(const host::base::KeyedUnarchiver& coder) {
    app_archive::decodeRecords(coder, "sessions", mutableSessions);
}

void CHSessionManager::encodeWithCoder(host::base::KeyedArchiver& coder) const {
    coder.encodeObject("sessions", app_archive::encodeRecords(mutableSessions));
}

void CHSessionManager::startSession() {
    // Sessions stay oldest-first because each new one is appended.
    mutableSessions.push_back(std::make_shared<CHSession>(host::base::Date::now()));
    // Keeps only the newest MAX_SESSIONS: with a limit of 3 and 4 entries, the first entry is
    // erased.
    if (mutableSessions.size() > MAX_SESSIONS) {
        mutableSessions.erase(mutableSessions.begin(), mutableSessions.end() - MAX_SESSIONS);
    }
}

// Walks from the newest session back and stops at the first one that is null, has no start date or
// started at or before now minus days. It relies on start order, so the result is newest-first;
// for days = 7 it holds the sessions begun within the last week.
CHSessionList CHSessionManager::sessionsWithinThePastNumberOfDays(int days) const {
    host::base::Date cutOff = host::base::Calendar::current().dateByAddingDays(host::base::Date::now(), -days);
    CHSessionList recent;
    for (auto it = mutableSessions.rbegin(); it != mutableSessions.rend(); ++it) {
        if (!*it || !(*it)->startDate || *(*it)->startDate <= cutOff) break;
        recent.push_back(*it);
    }
    return recent;
}

// ---- CHModel ----

CHModel::CHModel()
    : m_sessionManager(std::make_shared<CHSessionManager>()),
      m_videoHistoryManager(std::make_shared<CHVideoHistoryManager>()),
      m_contentManager(std::make_shared<CHContentManager>()) {
    // The hooks are installed only after all three parts exist.
    connectParts();
}

// The decoding factory registered for CHModel starts from a default model and overwrites each
// field whose key decodes in the expected kind. taken counts those keys; if none decodes, it
// returns null so the caller treats the archive as unreadable.
std::shared_ptr<CHModel> CHModel::decodedFrom(const host::base::KeyedUnarchiver& coder) {
    auto model = std::make_shared<CHModel>();
    int taken = 0; // keys held in a kind they were taken in
    taken += app_archive::decodeRecords(coder, "sessions", model->sessions);
    taken += app_archive::decodeInt32(coder, "videosConsecutivelyWatchedUninterruptedByPrerollAds",
                                      model->videosConsecutivelyWatchedUninterruptedByPrerollAds);
    taken += app_archive::decodeBool(coder, "showFirstTimeUseAnimation", model->showFirstTimeUseAnimation);
    taken += app_archive::decodeOptional(coder, "targetedChannelIdentifier", model->targetedChannelIdentifier);
    // The three parts are always there: none or another kind keeps the new, empty part.
    if (auto manager = coder.decodeObjectOfClass<CHSessionManager>("sessionManager")) {
        model->m_sessionManager = std::move(manager);
        ++taken;
    }
    if (auto history = coder.decodeObjectOfClass<CHVideoHistoryManager>("videoHistoryManager")) {
        model->m_videoHistoryManager = std::move(history);
        ++taken;
    } else if (coder.containsValueForKey("userHistory")) {
        const host::base::ArchiveValue& legacy = coder.decodeObject("userHistory");
        model->m_videoHistoryManager =
            std::make_shared<CHVideoHistoryManager>(CHVideoHistoryManager::decodeUserHistory(legacy));
        taken += legacy.as<host::base::ArchiveDictionary>() != nullptr;
    }
    // The response stays NOT_ASKED when its key is missing and is stored through the setter.
    CHUserNotificationResponse response = CHUserNotificationResponse::NOT_ASKED;
    taken += app_archive::decodeInt32(coder, "userCustomNotificationResponse", response);
    model->userCustomNotificationResponse.set(response);
    if (auto content = coder.decodeObjectOfClass<CHContentManager>("contentManager")) {
        model->m_contentManager = std::move(content);
        ++taken;
    }
    taken += app_archive::decodeStrings(coder, "userCustomNotificationSelectedChannelIds",
                                        model->userCustomNotificationSelectedChannelIds);
    taken += app_archive::decodeStrings(coder, "userCustomNotificationUnsubscribedChannelIds",
                                        model->userCustomNotificationUnsubscribedChannelIds);
    if (taken == 0) return nullptr;
    // Run again because decoding may have replaced the parts the constructor hooked up.
    model->connectParts();
    return model;
}

CHModel::~CHModel() {
    // Both hooks capture the raw model pointer; clearing them keeps parts that outlive the model
    // through other shared owners from calling into it.
    m_videoHistoryManager->setChangeHandler(nullptr);
    m_contentManager->setRemindersAcceptedQuery(nullptr);
}

// The keys must match the ones decodedFrom reads.
void CHModel::encodeWithCoder(host::base::KeyedArchiver& coder) const {
    coder.encodeObject("sessions", app_archive::encodeRecords(sessions));
    coder.encodeInteger("videosConsecutivelyWatchedUninterruptedByPrerollAds",
                        videosConsecutivelyWatchedUninterruptedByPrerollAds);
    coder.encodeBool("showFirstTimeUseAnimation", showFirstTimeUseAnimation);
    coder.encodeObject("targetedChannelIdentifier", targetedChannelIdentifier);
    coder.encodeObject("sessionManager", m_sessionManager);
    coder.encodeObject("videoHistoryManager", m_videoHistoryManager);
    coder.encodeInteger("userCustomNotificationResponse", static_cast<int32_t>(userCustomNotificationResponse.get()));
    coder.encodeObject("contentManager", m_contentManager);
    coder.encodeObject("userCustomNotificationSelectedChannelIds",
                       app_archive::encodeStrings(userCustomNotificationSelectedChannelIds));
    coder.encodeObject("userCustomNotificationUnsubscribedChannelIds",
                       app_archive::encodeStrings(userCustomNotificationUnsubscribedChannelIds));
}

void CHModel::registerArchivableClasses() {
    // call_once makes registration happen exactly once even when both loaders race to call it
    // before unarchiving.
    static std::once_flag once;
    std::call_once(once, [] {
        using host::base::registerArchivableClass;
        registerArchivableClass(CHModel::CLASS_NAME, &CHModel::decodedFrom);
        registerArchivableClass<CHSessionManager>(CHSessionManager::CLASS_NAME);
        registerArchivableClass<CHSession>(CHSession::CLASS_NAME);
        registerArchivableClass<CHVideoHistoryManager>(CHVideoHistoryManager::CLASS_NAME);
        registerArchivableClass<CHVideoUserHistory>(CHVideoUserHistory::CLASS_NAME);
        registerArchivableClass<CHContentManager>(CHContentManager::CLASS_NAME);
        registerArchivableClass<CHChannel>(CHChannel::CLASS_NAME);
        registerArchivableClass<CHVideo>(CHVideo::CLASS_NAME);
        registerArchivableClass<CHTheme>(CHTheme::CLASS_NAME);
        registerArchivableClass<CHChannelBanner>(CHChannelBanner::CLASS_NAME);
        registerArchivableClass<CHEvent>(CHEvent::CLASS_NAME);
    });
}

// Never returns null: no data or data that fails to decode both give a new model.
std::shared_ptr<CHModel> CHModel::modelFromArchiveData(const std::optional<host::base::Data>& data) {
    registerArchivableClasses();
    std::shared_ptr<CHModel> model;
    // A value that cannot be read (damaged, or written by something else) starts a new model, as
    // a first launch does.
    if (data) model = host::base::KeyedUnarchiver::unarchiveObjectOfClass<CHModel>(*data);
    return model ? model : std::make_shared<CHModel>();
}

CHModel& CHModel::sharedInstance() {
    std::string storeProblem;
    bool unreadableModel = false;
    CHModel* model = nullptr;
    {
        // Only one slot is ever filled, even under concurrent first calls; errors are copied into
        // locals so logging happens after the lock is released.
        std::lock_guard<std::mutex> lock(sharedModelMutex());
        auto& slot = sharedModelSlot();
        if (!slot) {
            auto& defaults = host::base::UserDefaults::standardUserDefaults();
            // The store reports what became of its file as a value; the model is its first reader.
            storeProblem = defaults.lastError();
            const auto data = defaults.dataForKey(USER_DEFAULTS_KEY);
            registerArchivableClasses();
            if (data) slot = host::base::KeyedUnarchiver::unarchiveObjectOfClass<CHModel>(*data);
            // Set only when data existed but failed to decode; absent data is a first launch and
            // is not logged.
            unreadableModel = data && !slot;
            if (!slot) slot = std::make_shared<CHModel>();
        }
        // The caller gets a raw reference; the slot keeps ownership until resetForTesting.
        model = slot.get();
    }
    // Logged outside the lock; the texts name files and never hold stored values.
    if (!storeProblem.empty()) {
        // Recording the problem here lets save skip logging the same text again.
        lastReportedStoreProblem() = storeProblem;
        LANG_LOG(TAG, lang::log::ERROR, "User defaults: %s", storeProblem.c_str());
    }
    if (unreadableModel) LANG_LOG(TAG, lang::log::ERROR, "The stored model could not be read; starting a new one");
    return *model;
}

void CHModel::resetForTesting() {
    lastReportedStoreProblem().clear();
    std::shared_ptr<CHModel> old;
    {
        std::lock_guard<std::mutex> lock(sharedModelMutex());
        // The old model is moved into a local, so its destructor runs only after the mutex is
        // released.
        old = std::move(sharedModelSlot());
        sharedModelSlot() = nullptr;
    }
    // A save it scheduled finds the model gone and does nothing.
}

host::base::Data CHModel::archivedData() const {
    // A non-owning handle: the archive is made before this call returns.
    std::shared_ptr<host::base::Archivable> root(std::shared_ptr<void>(), const_cast<CHModel*>(this));
    return host::base::KeyedArchiver::archivedDataWithRootObject(root);
}

void CHModel::save() {
    // Bumping the generation makes any pending delayed save skip; clearing the flag lets the next
    // change schedule again.
    ++m_saveGeneration;
    m_saveScheduled = false;
    auto& defaults = host::base::UserDefaults::standardUserDefaults();
    defaults.setData(USER_DEFAULTS_KEY, archivedData());
    // Each new failure is said once: a file kept unread fails every save the same way.
    const std::string error = defaults.lastError();
    // An error equal to the last one is not logged again. A success after a failure stores the
    // empty text silently, so a later failure is logged anew.
    if (error == lastReportedStoreProblem()) return;
    lastReportedStoreProblem() = error;
    if (!error.empty()) LANG_LOG(TAG, lang::log::ERROR, "The model was not saved: %s", error.c_str());
}

bool CHModel::isSubscribedNotificationChannelId(const std::string& channelId) const {
    const auto& ids = userCustomNotificationSelectedChannelIds;
    return std::find(ids.begin(), ids.end(), channelId) != ids.end();
}

bool CHModel::isUnsubscribedNotificationChannelId(const std::string& channelId) const {
    const auto& ids = userCustomNotificationUnsubscribedChannelIds;
    return std::find(ids.begin(), ids.end(), channelId) != ids.end();
}

void CHModel::connectParts() {
    // The destructor takes both hooks back, so the parts never call a model that is gone.
    m_videoHistoryManager->setChangeHandler([this] { scheduleSave(); });
    m_contentManager->setRemindersAcceptedQuery(
        [this] { return userCustomNotificationResponse.get() == CHUserNotificationResponse::ACCEPTED; });
}

void CHModel::scheduleSave() {
    // At most one save is pending; changes during the delay ride on it.
    if (m_saveScheduled) return;
    std::weak_ptr<CHModel> weakModel = weak_from_this();
    if (weakModel.expired()) return; // not shared: nothing can hold it until the delay is over
    m_saveScheduled = true;
    // The generation is captured by value: if it was 5 and save() runs directly before the delay
    // ends, it becomes 6 and the delayed call returns.
    uint64_t generation = m_saveGeneration;
    host::base::MainRunLoop::shared().postAfter(DELAYED_SAVE_MILLIS,
                                                host::base::bindWeak(weakModel, [generation](CHModel& model) {
                                                    if (model.m_saveGeneration != generation)
                                                        return; // saved meanwhile
                                                    model.save();
                                                }));
}
