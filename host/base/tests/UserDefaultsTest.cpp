#include "host/base/UserDefaults.h"

#include "testsupport/HostFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace host::base {
namespace {

class UserDefaultsTest : public testsupport::HostTest {
protected:
    const testsupport::TempDir& dir = env.temp();
};

TEST_F(UserDefaultsTest, ValuesSurviveAReload) {
    Data model{0, 1, 2, 0xff, '"'};
    {
        UserDefaults defaults(dir.path());
        defaults.setData("model", model);
        defaults.setBool("analytics_app_used_previously", true);
        defaults.setString("name", "Zibbs \"quoted\"");
        defaults.setInteger("count", -42);
        defaults.setString("gone", "x");
        defaults.removeObjectForKey("gone");
        EXPECT_EQ(defaults.lastError(), "");
    }
    UserDefaults reloaded(dir.path());
    EXPECT_EQ(reloaded.dataForKey("model"), model);
    EXPECT_TRUE(reloaded.boolForKey("analytics_app_used_previously"));
    EXPECT_EQ(reloaded.stringForKey("name"), "Zibbs \"quoted\"");
    EXPECT_EQ(reloaded.integerForKey("count"), -42);
    EXPECT_FALSE(reloaded.hasValueForKey("gone"));
    EXPECT_EQ(reloaded.lastError(), "");
}

TEST_F(UserDefaultsTest, MissingKeysAndOtherKindsReadAsNothing) {
    UserDefaults defaults(dir.path());
    defaults.setString("text", "1");
    defaults.setBool("flag", true);
    EXPECT_EQ(defaults.dataForKey("text"), std::nullopt);
    EXPECT_EQ(defaults.stringForKey("flag"), std::nullopt);
    EXPECT_EQ(defaults.integerForKey("flag"), 1);
    EXPECT_FALSE(defaults.boolForKey("text"));
    EXPECT_FALSE(defaults.boolForKey("missing"));
    EXPECT_EQ(defaults.stringForKey("missing"), std::nullopt);
}

TEST_F(UserDefaultsTest, ADamagedFileIsSetAsideAndReportedBeforeAFreshStoreIsWritten) {
    {
        UserDefaults defaults(dir.path());
        defaults.setData("model", Data{1, 2, 3});
        defaults.setBool("flag", true);
    }
    std::string good = dir.read(UserDefaults::FILE_NAME);
    std::string flipped = good;
    flipped[0] = '[';
    const std::string aside = dir.file(std::string(UserDefaults::FILE_NAME) + ".damaged");
    struct Case {
        const char* name;
        std::string content;
        bool flagRead; // what could be read is kept
    };
    for (const Case& c : {Case{"truncated", good.substr(0, good.size() / 2), false}, Case{"flipped", flipped, false},
                          Case{"wrong type", "[1, 2]", false},
                          Case{"bad data", R"({"model": {"$data": "not base64!"}, "flag": true})", true},
                          Case{"foreign entry", R"({"model": 1.5, "flag": true})", true}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(aside);
        dir.write(UserDefaults::FILE_NAME, c.content);
        UserDefaults defaults(dir.path());
        EXPECT_FALSE(defaults.hasValueForKey("model"));
        EXPECT_EQ(defaults.boolForKey("flag"), c.flagRead);
        EXPECT_NE(defaults.lastError().find("damaged"), std::string::npos);
        EXPECT_NE(defaults.lastError().find(aside), std::string::npos);
        // Kept aside whole, before anything was saved.
        EXPECT_FALSE(std::filesystem::exists(dir.file(UserDefaults::FILE_NAME)));
        EXPECT_EQ(dir.read(std::string(UserDefaults::FILE_NAME) + ".damaged"), c.content);
        defaults.setInteger("n", 1);
        EXPECT_EQ(defaults.lastError(), "");
        UserDefaults fresh(dir.path());
        EXPECT_EQ(fresh.lastError(), "");
        EXPECT_EQ(fresh.integerForKey("n"), 1);
        EXPECT_EQ(dir.read(std::string(UserDefaults::FILE_NAME) + ".damaged"), c.content);
    }
}

TEST_F(UserDefaultsTest, AFileThatCannotBeReadIsKeptAndNeverSavedOver) {
    // Run as root a mode-000 file still reads, so these stand for the unreadable file.
    dir.write("other.json", R"({"flag": true})");
    const std::string file = dir.file(UserDefaults::FILE_NAME);
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"link", [&] { std::filesystem::create_symlink(dir.file("other.json"), file); }},
        {"folder", [&] { std::filesystem::create_directory(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        c.plant();
        const auto type = std::filesystem::symlink_status(file).type();
        UserDefaults defaults(dir.path());
        EXPECT_FALSE(defaults.boolForKey("flag"));
        const std::string reason = defaults.lastError();
        EXPECT_NE(reason.find(file + " cannot be read"), std::string::npos) << reason;
        defaults.setBool("flag", false);
        EXPECT_EQ(defaults.lastError(), reason);
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), type);
        EXPECT_FALSE(std::filesystem::exists(file + ".damaged"));
    }
    EXPECT_EQ(dir.read("other.json"), R"({"flag": true})");
}

TEST_F(UserDefaultsTest, WriteFailureIsReported) {
    UserDefaults defaults(dir.file("missing-folder"));
    defaults.setBool("flag", true);
    EXPECT_NE(defaults.lastError().find("missing-folder"), std::string::npos);
    EXPECT_TRUE(defaults.boolForKey("flag")); // still held in memory
}

TEST_F(UserDefaultsTest, StandardStoreNeedsAFolderFirst) {
    EXPECT_THROW(UserDefaults::standardUserDefaults(), std::logic_error);
    UserDefaults::configureStandard(dir.path());
    UserDefaults::standardUserDefaults().setInteger("n", 3);
    EXPECT_EQ(UserDefaults(dir.path()).integerForKey("n"), 3);
}

} // namespace
} // namespace host::base
