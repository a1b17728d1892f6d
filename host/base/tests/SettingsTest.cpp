#include "host/base/Settings.h"

#include "testsupport/HostFixture.h"
#include "testsupport/TempDir.h"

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

TEST(SettingsTest, ANamedFileThatIsMissingOrNotAFileIsAnError) {
    testsupport::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo.json").c_str(), 0600), 0);
    for (const char* name : {"absent.json", "fifo.json", ""}) {
        Settings settings = Settings::load(dir.file(name)); // "" names the folder itself
        EXPECT_NE(settings.loadError().find("cannot read settings file"), std::string::npos) << name;
        EXPECT_EQ(settings.getString("registryKey", "k"), "k");
    }
}

TEST(SettingsTest, SharedSettingsComeFromTheFileNamedByTheEnvironment) {
    testsupport::HostEnvironment env;
    env.temp().write("deploy.json", R"({"registryKey": "from file"})");
    env.setEnv(Settings::PATH_VARIABLE, env.temp().file("deploy.json").c_str());
    EXPECT_EQ(Settings::shared().getString("registryKey", "default"), "from file");
}

} // namespace
} // namespace host::base
