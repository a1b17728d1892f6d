#include "host/base/UserDefaults.h"

#include "testsupport/HostFixture.h"

#include <gtest/gtest.h>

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

TEST_F(UserDefaultsTest, DamagedFileStartsEmptyAndIsReplacedAtTheNextChange) {
    {
        UserDefaults defaults(dir.path());
        defaults.setData("model", Data{1, 2, 3});
        defaults.setBool("flag", true);
    }
    std::string good = dir.read(UserDefaults::FILE_NAME);
    std::string flipped = good;
    flipped[0] = '[';
    struct Case {
        const char* name;
        std::string content;
    };
    for (const Case& c : {Case{"truncated", good.substr(0, good.size() / 2)}, Case{"flipped", flipped},
                          Case{"wrong type", "[1, 2]"}}) {
        dir.write(UserDefaults::FILE_NAME, c.content);
        UserDefaults defaults(dir.path());
        EXPECT_FALSE(defaults.hasValueForKey("model")) << c.name;
        EXPECT_NE(defaults.lastError().find("damaged"), std::string::npos) << c.name;
        defaults.setBool("flag", false);
        EXPECT_EQ(UserDefaults(dir.path()).lastError(), "") << c.name;
    }

    dir.write(UserDefaults::FILE_NAME, R"({"model": {"$data": "not base64!"}, "flag": true})");
    UserDefaults partly(dir.path());
    EXPECT_FALSE(partly.hasValueForKey("model"));
    EXPECT_TRUE(partly.boolForKey("flag"));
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
