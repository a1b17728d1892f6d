/*
 * Tests the shared app model, which is archived as a keyed JSON archive into user defaults under
 * one key and read back by sharedInstance after resetForTesting. The archive's "objects" list
 * holds the model's own record first, with its properties under "fields", alongside the records it
 * refers to; the helpers here rewrite that JSON to build legacy, wrong-kind and damaged archives.
 * Tests check which properties survive a read, that unreadable stores fall back to a new model
 * with one error line, how sessions are kept and counted, and when counted video events are saved
 * on the main run loop. The base fixture supplies the defaults, the folder, the wall clock and the
 * captured log lines.
 */
#include "app/core/CHModel.h"

#include "host/base/RunLoop.h"
#include "host/base/UserDefaults.h"

#include "util/JSON.h"

#include "AppCoreTest.h"
#include "ArchiveText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

using host::base::Data;
using host::base::Date;
using host::base::MainRunLoop;
using host::base::UserDefaults;

// One day in milliseconds, for moving the wall clock.
constexpr int64_t DAY = 24 * 3600000LL;

class ModelTest : public AppCoreTest {
protected:
    // Stores `data` as the model value and reads the shared model from it afresh.
    CHModel& loadFrom(const Data& data) {
        // Storing alone is not enough: the model already read must be reset so the next
        // sharedInstance reads this value.
        defaults().setData(CHModel::USER_DEFAULTS_KEY, data);
        CHModel::resetForTesting();
        return CHModel::sharedInstance();
    }

    // A model with a value of its own in every property.
    static std::shared_ptr<CHModel> filledModel() {
        auto model = std::make_shared<CHModel>();
        // Every property gets a non-default value so that expectDefaults and the wrong-kind test
        // can tell a kept value from a default.
        model->sessions = {std::make_shared<CHSession>(Date(1000))};
        model->videosConsecutivelyWatchedUninterruptedByPrerollAds = 3;
        model->showFirstTimeUseAnimation = false;
        model->targetedChannelIdentifier = "c1";
        // The session starts at the wall clock's current time, which the reload test compares
        // against.
        model->sessionManager().startSession();
        model->videoHistoryManager().increaseNumberOfTimesStartedWatchingVideoWithId("v1");
        model->userCustomNotificationResponse.set(CHUserNotificationResponse::DECLINED);
        auto channel = std::make_shared<CHChannel>();
        channel->identifier = "c1";
        auto video = std::make_shared<CHVideo>();
        video->identifier = "v1";
        channel->videos = {video};
        model->contentManager().channels.set({channel});
        model->userCustomNotificationSelectedChannelIds = {"c1"};
        model->userCustomNotificationUnsubscribedChannelIds = {"c2", "c3"};
        return model;
    }

    static void expectDefaults(const CHModel& model) {
        EXPECT_TRUE(model.sessions.empty());
        EXPECT_EQ(model.videosConsecutivelyWatchedUninterruptedByPrerollAds, 0);
        EXPECT_TRUE(model.showFirstTimeUseAnimation);
        EXPECT_EQ(model.targetedChannelIdentifier, std::nullopt);
        EXPECT_TRUE(model.sessionManager().sessions().empty());
        EXPECT_EQ(model.videoHistoryManager().totalNumberOfVideosWatched(), 0);
        EXPECT_EQ(model.userCustomNotificationResponse.get(), CHUserNotificationResponse::NOT_ASKED);
        EXPECT_TRUE(model.contentManager().channels.get().empty());
        EXPECT_EQ(model.contentManager().featuredChannel.get(), nullptr);
        EXPECT_TRUE(model.userCustomNotificationSelectedChannelIds.empty());
        EXPECT_TRUE(model.userCustomNotificationUnsubscribedChannelIds.empty());
    }

    // The archive of `model` with the model's own field `key` replaced by `json` (removed when
    // `json` is empty).
    static Data withModelField(const CHModel& model, const std::string& key, const std::string& json) {
        return withModelFields(model, {{key, json}});
    }
    // objects[0] is taken to be the model's own record; a change with empty JSON erases the key,
    // which must then exist, and any other change replaces or adds it.
    static Data withModelFields(const CHModel& model, const std::vector<std::pair<std::string, std::string>>& changes) {
        util::JSON archive = util::JSON::parse(asText(model.archivedData()));
        util::JSON& fields = archive["objects"].getArray()[0]["fields"];
        for (const auto& [key, json] : changes) {
            if (json.empty()) {
                fields.getMembers().erase(fields.findMember(key));
            } else {
                fields[key] = util::JSON::parse(json);
            }
        }
        std::string text = archive.toString();
        return Data(text.begin(), text.end());
    }

    // A value of another kind for each of the model's keys.
    static std::vector<std::pair<std::string, std::string>> wrongKinds() {
        // Each value is JSON of a kind the key does not take, such as text where a count belongs
        // or null where a manager belongs.
        return {{"sessions", R"("sessions")"},
                {"videosConsecutivelyWatchedUninterruptedByPrerollAds", R"("3")"},
                {"showFirstTimeUseAnimation", R"({"$dict":{}})"},
                {"targetedChannelIdentifier", "7"},
                {"sessionManager", "null"},
                {"videoHistoryManager", "[]"},
                {"userCustomNotificationResponse", R"({"$date":2})"},
                {"contentManager", "true"},
                {"userCustomNotificationSelectedChannelIds", R"("c1")"},
                {"userCustomNotificationUnsubscribedChannelIds", "null"}};
    }
};

// A first launch neither finds nor stores a model value; reading it writes nothing back.
TEST_F(ModelTest, AFirstLaunchGivesANewModel) {
    CHModel& model = CHModel::sharedInstance();
    expectDefaults(model);
    // Repeated calls give the same instance until a reset.
    EXPECT_EQ(&CHModel::sharedInstance(), &model);
    EXPECT_FALSE(defaults().hasValueForKey(CHModel::USER_DEFAULTS_KEY));
}

TEST_F(ModelTest, TheModelSurvivesAReloadFromTheUserDefaultsFile) {
    Data archived = filledModel()->archivedData();
    CHModel& saved = loadFrom(archived);
    // The save writes the defaults file, and configureStandard then reads the file anew, so the
    // model below comes from disk rather than memory.
    saved.save();
    UserDefaults::configureStandard(dir.path()); // read the file again
    CHModel::resetForTesting();
    CHModel& model = CHModel::sharedInstance();
    // The round trip is exact, byte for byte.
    EXPECT_EQ(model.archivedData(), archived);
    ASSERT_EQ(model.sessions.size(), 1u);
    EXPECT_EQ(model.sessions[0]->startDate, Date(1000));
    EXPECT_EQ(model.videosConsecutivelyWatchedUninterruptedByPrerollAds, 3);
    EXPECT_FALSE(model.showFirstTimeUseAnimation);
    EXPECT_EQ(model.targetedChannelIdentifier, "c1");
    ASSERT_EQ(model.sessionManager().sessions().size(), 1u);
    // The session manager's session kept its start from filledModel, taken while the clock read
    // the same time.
    EXPECT_EQ(model.sessionManager().sessions()[0]->startDate, wallClock.now());
    EXPECT_EQ(model.videoHistoryManager().userHistoryForVideoId("v1")->numberOfTimesStartedWatching, 1);
    EXPECT_EQ(model.userCustomNotificationResponse.get(), CHUserNotificationResponse::DECLINED);
    EXPECT_EQ(model.contentManager().videoForVideoIdentifier("v1")->identifier, "v1");
    EXPECT_TRUE(model.isSubscribedNotificationChannelId("c1"));
    EXPECT_FALSE(model.isSubscribedNotificationChannelId("c2"));
    EXPECT_TRUE(model.isUnsubscribedNotificationChannelId("c3"));
    EXPECT_FALSE(model.isUnsubscribedNotificationChannelId("c1"));
}

TEST_F(ModelTest, TheLegacyHistoryKeyFillsTheHistoryAndIsNotWrittenBack) {
    auto model = filledModel();
    // Starts from an archive without the new key, then copies the manager's records into the
    // model's fields.
    Data legacy = withModelField(*model, "videoHistoryManager", "");
    {
        // Move the records to the model's own "userHistory", as older versions stored them.
        util::JSON archive = util::JSON::parse(asText(legacy));
        auto& objects = archive["objects"].getArray();
        for (auto& object : objects) {
            // The history manager's record is found by its class among the objects, apart from the
            // model's own record.
            if (object["$class"].getString() == "CHVideoHistoryManager") {
                objects[0]["fields"]["userHistory"] = object["fields"]["userHistory"];
            }
        }
        std::string text = archive.toString();
        legacy = Data(text.begin(), text.end());
    }
    // Confirms the legacy archive no longer names the new key.
    ASSERT_EQ(asText(legacy).find("\"videoHistoryManager\""), std::string::npos);

    CHModel& loaded = loadFrom(legacy);
    EXPECT_EQ(loaded.videoHistoryManager().userHistoryForVideoId("v1")->numberOfTimesStartedWatching, 1);
    util::JSON saved = util::JSON::parse(asText(loaded.archivedData()));
    const util::JSON& fields = saved.at("objects").getArray()[0].at("fields");
    // Saving writes the history under the new key only, so the legacy key is read but never
    // written.
    EXPECT_TRUE(fields.has("videoHistoryManager"));
    EXPECT_FALSE(fields.has("userHistory"));

    // An archive without either key has an empty history.
    EXPECT_EQ(loadFrom(withModelField(*model, "videoHistoryManager", "")).videoHistoryManager()
                  .totalNumberOfVideosWatched(), 0);
}

TEST_F(ModelTest, EachKeyOfAWrongKindKeepsItsDefaultAndLogsNothing) {
    auto model = filledModel();
    for (const auto& [wrongKey, stored] : wrongKinds()) {
        SCOPED_TRACE(wrongKey);
        CHModel& loaded = loadFrom(withModelField(*model, wrongKey, stored));
        const std::string key = wrongKey;
        // The wrong key must fall back to its default, and every other key must keep its filled
        // value.
        auto expectKept = [&](const char* name, bool keptFilled) {
            EXPECT_EQ(keptFilled, key != name) << name;
        };
        expectKept("sessions", !loaded.sessions.empty());
        expectKept("videosConsecutivelyWatchedUninterruptedByPrerollAds",
                   loaded.videosConsecutivelyWatchedUninterruptedByPrerollAds == 3);
        expectKept("showFirstTimeUseAnimation", !loaded.showFirstTimeUseAnimation);
        expectKept("sessionManager", loaded.sessionManager().sessions().size() == 1);
        expectKept("videoHistoryManager", loaded.videoHistoryManager().totalNumberOfVideosWatched() == 1);
        expectKept("userCustomNotificationResponse",
                   loaded.userCustomNotificationResponse.get() == CHUserNotificationResponse::DECLINED);
        expectKept("contentManager", loaded.contentManager().channels.get().size() == 1);
        expectKept("userCustomNotificationSelectedChannelIds", loaded.userCustomNotificationSelectedChannelIds.size() == 1);
        expectKept("userCustomNotificationUnsubscribedChannelIds",
                   loaded.userCustomNotificationUnsubscribedChannelIds.size() == 2);
        // Its default is none, and a stored none is kept as none.
        EXPECT_EQ(loaded.targetedChannelIdentifier, key == "targetedChannelIdentifier" ? std::nullopt
                                                                                        : std::optional<std::string>("c1"));
    }
    // A number beyond the 32-bit range is expected to be clamped: 5000000000 reads as INT32_MAX.
    EXPECT_EQ(loadFrom(withModelField(*model, "userCustomNotificationResponse", "5000000000"))
                  .userCustomNotificationResponse.get(),
              static_cast<CHUserNotificationResponse>(INT32_MAX));
}

// Nothing of such a model can be kept: it is as unreadable as a damaged archive, and said so.
TEST_F(ModelTest, AModelWithEveryKeyOfAWrongKindIsUnreadable) {
    auto model = filledModel();
    const Data allWrong = withModelFields(*model, wrongKinds());
    // With every key unreadable the model archives exactly like a new one.
    EXPECT_EQ(CHModel::modelFromArchiveData(allWrong)->archivedData(), CHModel().archivedData());
    expectDefaults(loadFrom(allWrong));
    expectDefaults(loadFrom(recordArchive("CHModel", "")));
    // Two identical lines for the two loads through sharedInstance; the direct
    // modelFromArchiveData call adds none, and the stored data is never quoted.
    EXPECT_EQ(logs.lines(), std::vector<std::string>(
                                2, "ERROR CHModel: The stored model could not be read; starting a new one"));
    logs.clear();

    // One key that can be taken keeps the model, here the older form of the history.
    auto legacy = withModelFields(*model, wrongKinds());
    util::JSON archive = util::JSON::parse(asText(legacy));
    // Adds the legacy history key, readable as an empty dictionary, to the all-wrong archive.
    archive["objects"].getArray()[0]["fields"]["userHistory"] = util::JSON::parse(R"({"$dict":{}})");
    const std::string text = archive.toString();
    loadFrom(Data(text.begin(), text.end()));
    // That one readable key keeps the model, so nothing is logged.
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(ModelTest, DamagedArchivesGiveANewOrPartlyDefaultedModel) {
    auto model = filledModel();
    Data good = model->archivedData();
    std::string text = asText(good);

    // Every truncation and every flipped byte gives a model without a crash.
    for (size_t length = 0; length < good.size(); ++length) {
        ASSERT_NE(CHModel::modelFromArchiveData(Data(good.begin(), good.begin() + length)), nullptr);
    }
    for (size_t i = 0; i < good.size(); ++i) {
        Data flipped = good;
        // Flipping bit 0x20 toggles the case of an ASCII letter, one byte per try.
        flipped[i] ^= 0x20;
        ASSERT_NE(CHModel::modelFromArchiveData(flipped), nullptr);
    }
    // Losing only the last byte already makes the whole archive unreadable.
    expectDefaults(loadFrom(Data(good.begin(), good.end() - 1)));

    // Events where videos belong are dropped; the rest of the channel stays.
    std::string eventsAsVideos = text;
    size_t videoClass = eventsAsVideos.find(R"("$class":"CHVideo")");
    ASSERT_NE(videoClass, std::string::npos);
    // 18 is the length of "$class":"CHVideo" with its quotes, and the CHEvent text has the same
    // length, so the rest of the text stays in place.
    eventsAsVideos.replace(videoClass, 18, R"("$class":"CHEvent")");
    CHModel& partly = loadFrom(Data(eventsAsVideos.begin(), eventsAsVideos.end()));
    ASSERT_EQ(partly.contentManager().channels.get().size(), 1u);
    EXPECT_EQ(partly.contentManager().channels.get()[0]->identifier, "c1");
    EXPECT_TRUE(partly.contentManager().channels.get()[0]->videos.empty());
    // The damaged video list leaves the model's other properties as stored.
    EXPECT_EQ(partly.targetedChannelIdentifier, "c1");

    // A class this version does not know makes the whole archive unreadable.
    std::string unknown = text;
    size_t sessionClass = unknown.find(R"("$class":"CHSession")");
    ASSERT_NE(sessionClass, std::string::npos);
    // 20 is the length of "$class":"CHSession"; only the case of the last letter changes.
    unknown.replace(sessionClass, 20, R"("$class":"CHSessioN")");
    expectDefaults(loadFrom(Data(unknown.begin(), unknown.end())));

    // Empty text, JSON null, an empty object, a list, and an archive with a null root and no
    // objects all give a new model.
    for (const char* other : {"", "null", "{}", "[1,2]", R"({"format":"tessel-keyed-archive","version":1,"root":null,"objects":[]})"}) {
        expectDefaults(loadFrom(Data(other, other + std::strlen(other))));
    }
    expectDefaults(loadFrom(recordArchive("CHSession", "")));
    // A string where data belongs is unreadable too.
    defaults().setString(CHModel::USER_DEFAULTS_KEY, "not data");
    CHModel::resetForTesting();
    expectDefaults(CHModel::sharedInstance());
    // Each unreadable model was said once, and never quoted.
    const auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 8u);
    for (const auto& line : lines) EXPECT_EQ(line, "ERROR CHModel: The stored model could not be read; starting a new one");
    logs.clear();
}

TEST_F(ModelTest, AStoreThatWasNotReadWholeIsReportedOnceAndAFailedSaveEachTime) {
    CHModel::sharedInstance().save();
    const std::string file = dir.file(host::base::UserDefaults::FILE_NAME);
    // Damaged: set aside, reported, and the fresh store is saved.
    std::string text = dir.read(host::base::UserDefaults::FILE_NAME);
    // Replacing the first character damages the file's JSON.
    text[0] = '[';
    dir.write(host::base::UserDefaults::FILE_NAME, text);
    host::base::UserDefaults::configureStandard(dir.path());
    CHModel::resetForTesting();
    CHModel::sharedInstance().save();
    // Two saves but one line: the damage is reported when the store is read, not on each save.
    CHModel::sharedInstance().save();
    auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ERROR CHModel: User defaults: " + file + " is damaged; kept aside as " + file +
                            ".damaged, starting from what could be read");
    // The fresh store was saved, so reading the folder anew finds the model value.
    EXPECT_TRUE(host::base::UserDefaults(dir.path()).hasValueForKey(CHModel::USER_DEFAULTS_KEY));
    logs.clear();

    // Unreadable: kept, reported when read, and saves leave it alone without a line each.
    std::filesystem::remove(file);
    // A directory in place of the file makes the store unreadable.
    std::filesystem::create_directory(file);
    host::base::UserDefaults::configureStandard(dir.path());
    CHModel::resetForTesting();
    CHModel::sharedInstance().save();
    CHModel::sharedInstance().save();
    lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("ERROR CHModel: User defaults: " + file + " cannot be read", 0), 0u) << lines[0];
    // The saves left the directory as it was.
    EXPECT_TRUE(std::filesystem::is_directory(file));
    logs.clear();

    // A save that fails: said each time.
    std::filesystem::remove(file);
    // A store in a folder that does not exist cannot be saved; each failed save logs one line.
    host::base::UserDefaults::configureStandard(dir.file("no-such-folder"));
    CHModel::sharedInstance().save();
    lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("ERROR CHModel: The model was not saved: ", 0), 0u) << lines[0];
    logs.clear();
}

TEST_F(ModelTest, SessionsKeepTheLatestHundredAndCountBackInCalendarDays) {
    CHSessionManager manager;
    // 101 sessions one second apart, from Date(0) to Date(100000); the oldest is dropped and the
    // hundred latest stay, oldest first.
    for (int i = 0; i < 101; ++i) {
        wallClock.set(Date(1000 * i));
        manager.startSession();
    }
    ASSERT_EQ(manager.sessions().size(), 100u);
    EXPECT_EQ(manager.sessions().front()->startDate, Date(1000));
    EXPECT_EQ(manager.sessions().back()->startDate, Date(100000));

    CHSessionManager recent;
    Date now = at(2026, 6, 10, 12);
    // Sessions 10, 5 and 1 days before now.
    for (int daysAgo : {10, 5, 1}) {
        wallClock.set(now.addingMillis(-daysAgo * DAY));
        recent.startSession();
    }
    wallClock.set(now);
    // The 7-day window keeps the sessions 1 and 5 days ago, newest first, and leaves out the one
    // 10 days ago.
    auto within = recent.sessionsWithinThePastNumberOfDays(7);
    ASSERT_EQ(within.size(), 2u);
    EXPECT_EQ(within[0]->startDate, now.addingMillis(-DAY));
    EXPECT_EQ(within[1]->startDate, now.addingMillis(-5 * DAY));
    // A window of 0 days is empty, even with a session a day ago.
    EXPECT_TRUE(recent.sessionsWithinThePastNumberOfDays(0).empty());
    // The description prints the start in UTC with a +0000 offset.
    EXPECT_EQ(within[0]->description(), "2026-06-09 10:00:00 +0000");
    // A session without a start date prints (null).
    EXPECT_EQ(CHSession().description(), "(null)");
}

TEST_F(ModelTest, CountedStartsAndCompletionsAreSavedOnceTwoSecondsLater) {
    // Saves come 2000 ms after the first counted change, not after the last: changes at 0, 900,
    // 1500 and 1800 ms are not stored at 1999 ms and are all stored at 2000 ms.
    CHModel& model = CHModel::sharedInstance();
    MainRunLoop& loop = MainRunLoop::shared();
    model.videoHistoryManager().increaseNumberOfTimesStartedWatchingVideoWithId("v1");
    loop.runFor(900);
    model.videoHistoryManager().increaseNumberOfTimesStartedWatchingVideoWithId("v2");
    loop.runFor(600);
    model.videoHistoryManager().increaseNumberOfTimesWatchedUntilEndVideoWithId("v1");
    loop.runFor(300);
    model.videoHistoryManager().increaseNumberOfTimesStartedWatchingVideoWithId("v3");
    loop.runFor(199);
    EXPECT_FALSE(defaults().hasValueForKey(CHModel::USER_DEFAULTS_KEY));
    loop.runFor(1);
    ASSERT_TRUE(defaults().hasValueForKey(CHModel::USER_DEFAULTS_KEY));
    auto stored = CHModel::modelFromArchiveData(defaults().dataForKey(CHModel::USER_DEFAULTS_KEY));
    EXPECT_EQ(stored->videoHistoryManager().totalNumberOfVideosWatched(), 3);
    EXPECT_EQ(stored->videoHistoryManager().userHistoryForVideoId("v1")->numberOfTimesWatchedUntilEnd, 1);
    // Removing the value and running on shows the later changes left no second save scheduled.
    defaults().removeObjectForKey(CHModel::USER_DEFAULTS_KEY);
    loop.runFor(10000);
    EXPECT_FALSE(defaults().hasValueForKey(CHModel::USER_DEFAULTS_KEY));

    // A save in the meantime takes the scheduled one's place.
    model.videoHistoryManager().increaseNumberOfTimesStartedWatchingVideoWithId("v3");
    loop.runFor(500);
    // A save 500 ms after the change replaces the pending one, so nothing is written when that one
    // would have run.
    model.save();
    defaults().removeObjectForKey(CHModel::USER_DEFAULTS_KEY);
    loop.runFor(10000);
    EXPECT_FALSE(defaults().hasValueForKey(CHModel::USER_DEFAULTS_KEY));

    // A reset model's scheduled save does nothing.
    model.videoHistoryManager().increaseNumberOfTimesStartedWatchingVideoWithId("v4");
    // After a reset the old model's pending save writes nothing.
    CHModel::resetForTesting();
    loop.runFor(10000);
    EXPECT_FALSE(defaults().hasValueForKey(CHModel::USER_DEFAULTS_KEY));
}

TEST_F(ModelTest, TheReminderAnswerTellsItsObservers) {
    CHModel& model = CHModel::sharedInstance();
    std::vector<CHUserNotificationResponse> heard;
    // The token is held for the whole test; each set reports the new value, in order.
    auto token = model.userCustomNotificationResponse.observe(
        [&heard](CHUserNotificationResponse, CHUserNotificationResponse now) { heard.push_back(now); });
    model.userCustomNotificationResponse.set(CHUserNotificationResponse::REFUSED);
    model.userCustomNotificationResponse.set(CHUserNotificationResponse::NOT_ASKED);
    EXPECT_EQ(heard, (std::vector<CHUserNotificationResponse>{CHUserNotificationResponse::REFUSED,
                                                              CHUserNotificationResponse::NOT_ASKED}));
}

} // namespace
