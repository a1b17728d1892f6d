#include "host/base/Settings.h"

#include "host/base/Files.h"
#include "testsupport/HostFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>

namespace host::base {
namespace {

TEST(SettingsTest, ValuesOfTheRightTypeWinAndEverythingElseGivesTheDefault) {
    Settings settings = Settings::parse(
        R"({"productionBaseUrl": "https://cloud.example", "registryKey": 7, "flag": true, "count": 12,
            "huge": 18446744073709551615})");
    EXPECT_TRUE(settings.loadError().empty());
    EXPECT_EQ(settings.getString("productionBaseUrl", "d"), "https://cloud.example");
    EXPECT_EQ(settings.getString("registryKey", "default key"), "default key"); // wrong type
    EXPECT_EQ(settings.getString("clientSecret", "default secret"), "default secret");
    EXPECT_TRUE(settings.getBool("flag", false));
    EXPECT_EQ(settings.getInteger("count", 0), 12);
    EXPECT_EQ(settings.getInteger("huge", -1), -1);
    EXPECT_EQ(settings.getInteger("flag", -1), -1);
}

TEST(SettingsTest, BrokenFilesGiveDefaultsAndAnErrorThatQuotesNoValue) {
    testsupport::TempDir dir;
    for (const char* content : {R"({"clientSecret": "s3cr3t")", R"(["s3cr3t"])", "s3cr3t", ""}) {
        dir.write("settings.json", content);
        Settings settings = Settings::load(dir.file("settings.json"));
        EXPECT_EQ(settings.getString("clientSecret", "default"), "default") << content;
        EXPECT_NE(settings.loadError().find(dir.file("settings.json")), std::string::npos) << content;
        EXPECT_EQ(settings.loadError().find("s3cr3t"), std::string::npos) << content;
    }
}

TEST(SettingsTest, MissingFileIsNoError) {
    testsupport::TempDir dir;
    Settings settings = Settings::load(dir.file("absent.json"));
    EXPECT_TRUE(settings.loadError().empty());
    EXPECT_EQ(settings.getString("registryKey", "k"), "k");
}

TEST(SettingsTest, SharedSettingsComeFromTheFileNamedByTheEnvironment) {
    testsupport::HostEnvironment env;
    env.temp().write("deploy.json", R"({"registryKey": "from file"})");
    env.setEnv(Settings::PATH_VARIABLE, env.temp().file("deploy.json").c_str());
    EXPECT_EQ(Settings::shared().getString("registryKey", "default"), "from file");
}

TEST(AtomicFileTest, ReplacesTheTargetWithMode0600AndLeavesNoTemporaryFile) {
    testsupport::TempDir dir;
    std::string path = dir.file("data");
    dir.write("data", "old");
    dir.write("data.tmp", "stale");
    ::chmod(dir.file("data.tmp").c_str(), 0644);
    ASSERT_TRUE(writeFileAtomically(path, "new"));
    EXPECT_EQ(dir.read("data"), "new");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(::access(dir.file("data.tmp").c_str(), F_OK), 0);

    std::string error;
    EXPECT_FALSE(writeFileAtomically(dir.file("no/such/folder/data"), "x", &error));
    EXPECT_NE(error.find("no/such/folder"), std::string::npos);
}

} // namespace
} // namespace host::base
