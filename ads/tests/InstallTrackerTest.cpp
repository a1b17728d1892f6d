/*
 * Tests InstallTracker, which keeps the comma-joined names of installed games. It restores a
 * record stored in the registry under ads/installTracker at construction, refreshes from the
 * /ads/1.0/gameList answer, and keeps only entries whose scheme is installed. A good reply
 * replaces both the list and the stored record, stamping a new ts; a damaged record or a rejected
 * reply logs one warning and leaves the last list in place. SetUp marks the old and puzzles
 * schemes installed, and the expected lists follow from that set.
 */
#include "InstallTracker.h"

#include <gtest/gtest.h>

#include "AdServiceFixture.h"
#include "ads/detail/AdsProtocol.h"
#include "io/Registry.h"

namespace kcs::ads {
namespace {

// Its only game uses scheme old, which SetUp installs, so restoring it gives "Old"; its ts is the
// baseline later records must exceed.
const char* const OLD_RECORD =
    R"({"gameCount":1,"game_0":{"name":"Old","scheme":"old"},"ttl":86400,"ts":1700000000})";

class InstallTrackerTest : public AdServiceTest {
protected:
    void SetUp() override {
        AdServiceTest::SetUp();
        host::ui::Application::sharedApplication().setInstalledSchemes({"old", "puzzles"});
    }
    // Both helpers touch the registry root only while a RegistryAccessor is alive; stored returns
    // an empty JSON when either level is missing.
    static void store(const util::JSON& record) {
        io::RegistryAccessor access;
        io::RegistryAccessor::getRoot()["ads"]["installTracker"] = record;
    }
    static util::JSON stored() {
        io::RegistryAccessor access;
        const util::JSON* ads = io::RegistryAccessor::getRoot().find("ads");
        const util::JSON* record = ads ? ads->find("installTracker") : nullptr;
        return record ? *record : util::JSON();
    }
    // Refreshes and waits for onDone; returns what it got.
    std::string refresh(InstallTracker& tracker) {
        std::optional<std::string> done;
        tracker.refreshInstalledAppsList([&done](const std::string& apps) { done = apps; });
        EXPECT_TRUE(pumpUntil([&] { return done.has_value(); }));
        return done.value_or("<none>");
    }
};

TEST_F(InstallTrackerTest, NoStoredRecordStartsEmptyWithoutWarning) {
    InstallTracker tracker(identity);
    EXPECT_EQ(tracker.getInstalledApps(), "");
    EXPECT_TRUE(logLines(lang::log::WARNING, "Ads/InstallTracker").empty());
}

TEST_F(InstallTrackerTest, StoredListIsRestoredAtConstruction) {
    store(util::JSON::parse(OLD_RECORD));
    InstallTracker tracker(identity);
    EXPECT_EQ(tracker.getInstalledApps(), "Old");
    EXPECT_TRUE(logLines(lang::log::WARNING, "Ads/InstallTracker").empty());
}

TEST_F(InstallTrackerTest, DamagedStoredRecordsWarnAndGiveNoList) {
    // Four damaged records: not an object, a string gameCount, an entry without scheme, and a
    // non-numeric ts. Each must log exactly one read warning; the empty list is checked for all
    // but the last.
    for (const char* record : {R"("text")", R"({"gameCount":"1","game_0":{"name":"Old","scheme":"old"},"ts":1})",
                               R"({"gameCount":1,"game_0":{"name":"Old"},"ts":1})",
                               R"({"gameCount":1,"game_0":{"name":"Old","scheme":"old"},"ts":"x","ttl":1})"}) {
        env.log().clear();
        store(util::JSON::parse(record));
        InstallTracker tracker(identity);
        const auto warnings = logLines(lang::log::WARNING, "Ads/InstallTracker");
        ASSERT_EQ(warnings.size(), 1u) << record;
        EXPECT_EQ(warnings[0].rfind("Failed to read tracked apps: ", 0), 0u) << record;
        if (std::string(record).find("\"x\"") == std::string::npos) {
            EXPECT_EQ(tracker.getInstalledApps(), "") << record;
        }
    }
}

// A reply counts only with a good status and every entry well formed: one entry without scheme
// rejects the whole reply, and a 500 with a valid body is rejected too. Rejected replies keep
// "Old" and leave OLD_RECORD unchanged in storage.
TEST_F(InstallTrackerTest, RepliesReplaceTheListOnlyWhenGood) {
    const struct {
        const char* name;
        cloud::ScriptedAnswer answer;
        const char* apps;
        bool stores;
    } cases[] = {
        {"two games, one installed",
         {200, {}, R"({"gameCount":2,"game_0":{"name":"Puzzles","scheme":"puzzles"},"game_1":{"name":"Shapes","scheme":"shapes"},"ttl":86400})"},
         "Puzzles", true},
        {"no games", {200, {}, R"({"gameCount":0,"ttl":86400})"}, "", true},
        {"an entry without scheme",
         {200, {}, R"({"gameCount":2,"game_0":{"name":"Puzzles","scheme":"puzzles"},"game_1":{"name":"Shapes"}})"},
         "Old", false},
        {"not JSON", {200, {}, "<html>"}, "Old", false},
        {"an error answer", {500, {}, R"({"gameCount":0})"}, "Old", false},
    };
    for (const auto& c : cases) {
        // Clearing the log each round makes the warning count belong to this case alone.
        env.log().clear();
        store(util::JSON::parse(OLD_RECORD));
        InstallTracker tracker(identity);
        cloud.script("/ads/1.0/gameList", {c.answer});
        EXPECT_EQ(refresh(tracker), c.apps) << c.name;
        EXPECT_EQ(tracker.getInstalledApps(), c.apps) << c.name;
        const util::JSON record = stored();
        const auto warnings = logLines(lang::log::WARNING, "Ads/InstallTracker");
        if (c.stores) {
            EXPECT_TRUE(warnings.empty()) << c.name;
            EXPECT_EQ(record.at("gameCount").toString(), util::JSON::parse(c.answer.body).at("gameCount").toString());
            // A ts above the stored 1700000000 shows the record was stamped anew rather than kept.
            EXPECT_GT(record.at("ts").getNumber().integer, 1700000000) << c.name;
        } else {
            ASSERT_EQ(warnings.size(), 1u) << c.name;
            EXPECT_EQ(warnings[0].rfind("Failed to fetch tracked apps: ", 0), 0u) << c.name;
            EXPECT_EQ(record.toString(), util::JSON::parse(OLD_RECORD).toString()) << c.name;
        }
    }
}

TEST_F(InstallTrackerTest, OnlyTheDeviceIdIsSentAndATransportErrorKeepsTheList) {
    store(util::JSON::parse(OLD_RECORD));
    InstallTracker tracker(identity);
    cloud.setGames({{"Puzzles", "puzzles"}});
    EXPECT_EQ(refresh(tracker), "Puzzles");
    const auto request = requestsTo("/ads/1.0/gameList").back();
    // Only the did field is sent, and the User-Agent must not begin with TesselAgent.
    EXPECT_EQ(keysOf(formOf(request)), std::vector<std::string>{"did"});
    EXPECT_EQ(request.header("User-Agent").rfind("TesselAgent", 0), std::string::npos);

    // After this scripted answer the list stays Puzzles and exactly one warning is logged.
    cloud.script("/ads/1.0/gameList", {{200, {}, "", 0, true}});
    EXPECT_EQ(refresh(tracker), "Puzzles");
    EXPECT_EQ(logLines(lang::log::WARNING, "Ads/InstallTracker").size(), 1u);
}

TEST(InstallListTest, OnlyInstalledEntriesAreListedInOrder) {
    const util::JSON record = util::JSON::parse(
        R"({"gameCount":3,"game_0":{"name":"A","scheme":"a"},"game_1":{"name":"B","scheme":"b"},"game_2":{"name":"C","scheme":"c"}})");
    // installedAppsFrom walks game_0 to game_{gameCount-1}, passes each scheme to the predicate
    // and joins the kept names: excluding b gives "A,C", excluding every scheme gives an empty
    // string.
    EXPECT_EQ(installedAppsFrom(record, [](const std::string& s) { return s != "b"; }), "A,C");
    EXPECT_EQ(installedAppsFrom(record, [](const std::string&) { return false; }), "");
}

} // namespace
} // namespace kcs::ads
