/*
 * Checks language selection and localized lookup, the account id's fallback to the installation
 * id, avatar addresses and the device maker. The fixture points the process-wide main bundle at a
 * temp folder holding two language folders plus x.lproj folders outside them, and points the app
 * data root at a second temp folder. It also clears the cached language; TearDown clears it again
 * and restores both globals. Tests run with LANGUAGE=pt unless they set their own.
 */
#include "core/Platform.h"

#include <gtest/gtest.h>

#include <memory>

#include "host/base/Bundle.h"
#include "io/FileSystem.h"
#include "io/Registry.h"
#include "pf/DeviceID.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

namespace kcs::core {
namespace {

using util::JSON;

class PlatformTest : public testing::Test {
protected:
    void SetUp() override {
        // The app's bundle is "app"; the folders named "x.lproj" lie outside its language folders.
        m_bundle.write("app/plumedata/zh-Hans.lproj/Localizable.strings.json", R"({"hello":"ni hao"})");
        m_bundle.write("app/plumedata/pt.lproj/Localizable.strings.json", R"({"hello":"ola"})");
        m_bundle.write("app/x.lproj/Localizable.strings.json", R"({"hello":"outside"})");
        m_bundle.write("x.lproj/Localizable.strings.json", R"({"hello":"outside"})");
        // Saved so TearDown can put back the process-wide main bundle that this fixture's temp
        // folder replaces.
        m_mainBundle = host::base::Bundle::mainBundle();
        host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(m_bundle.file("app")));
        // Drops any language cached by an earlier test, so the first lookup here reads LANGUAGE,
        // which m_language has already set to pt because members are built before SetUp runs.
        detail::resetLanguageForTesting();
        m_appDataRoot = io::AppDataFileSystem::getRootPath();
        io::AppDataFileSystem::setRootPath(m_data.path());
    }
    void TearDown() override {
        detail::resetLanguageForTesting();
        host::base::Bundle::setMainBundle(m_mainBundle);
        io::AppDataFileSystem::setRootPath(m_appDataRoot);
    }

    static void setRegistry(const std::string& json) {
        io::RegistryAccessor accessor;
        io::RegistryAccessor::getRoot() = JSON::parse(json);
    }
    static std::string registry() {
        io::RegistryAccessor accessor;
        return io::RegistryAccessor::getRoot().toString();
    }

    testsupport::TempDir m_bundle;
    testsupport::TempDir m_data;
    testsupport::ScopedEnv m_language{"LANGUAGE", "pt"};
    std::shared_ptr<host::base::Bundle> m_mainBundle;
    std::string m_appDataRoot;
};

TEST_F(PlatformTest, TheDeviceLanguageIsGivenInServerForm) {
    // Device form first, server form second: pt and both Chinese scripts gain a region, fi passes
    // unchanged, and de_DE comes back with a hyphen.
    const struct {
        const char* device;
        const char* server;
    } cases[] = {{"pt", "pt_BR"}, {"zh-Hant", "zh_TW"}, {"zh-Hans", "zh_CN"}, {"fi", "fi"}, {"de_DE", "de-DE"}};
    for (const auto& c : cases) {
        testsupport::ScopedEnv language("LANGUAGE", c.device);
        // Without this the value cached on the first pass would be returned for every case;
        // setLanguage("auto") must then give the same device-derived value.
        detail::resetLanguageForTesting();
        EXPECT_EQ(getLanguage(), c.server) << c.device;
        setLanguage("auto");
        EXPECT_EQ(getLanguage(), c.server) << c.device;
    }
}

TEST_F(PlatformTest, ASelectedLanguageOpensItsFolderInTheBundle) {
    setLanguage("zh_CN");
    EXPECT_EQ(getLanguage(), "zh_CN");
    EXPECT_EQ(localizedString("hello", "fallback"), "ni hao");
    setLanguage("pt_BR");
    EXPECT_EQ(getLanguage(), "pt_BR");
    EXPECT_EQ(localizedString("hello", "fallback"), "ola");
}

TEST_F(PlatformTest, MissingTextsAndLanguagesGiveTheFallback) {
    setLanguage("zh_CN");
    EXPECT_EQ(localizedString("missing", "fallback"), "fallback");
    // fi has no folder, and each name with ".." must give the fallback rather than the "outside"
    // text in the x.lproj files written above the language folders.
    for (const char* language : {"fi", "../x", "../../x", "zh-Hans/../../x"}) {
        setLanguage(language);
        EXPECT_EQ(localizedString("hello", "fallback"), "fallback") << language;
    }
}

TEST_F(PlatformTest, TheFirstLookupSelectsTheDeviceLanguageOnce) {
    // This first lookup fixes pt from the fixture's LANGUAGE; the zh-Hans set after it is never
    // read.
    EXPECT_EQ(localizedString("hello", "fallback"), "ola");
    testsupport::ScopedEnv language("LANGUAGE", "zh-Hans");
    EXPECT_EQ(localizedString("hello", "fallback"), "ola");
    setLanguage("fi"); // no folder: later lookups fall back, the device language is not taken again
    EXPECT_EQ(localizedString("hello", "fallback"), "fallback");
}

TEST_F(PlatformTest, TheAccountIdIsTheInstallationIdUnlessAStringIsStored) {
    // A non-string stored id is replaced by the installation id and written back, so the second
    // call returns it too; the installation id is also saved under "tessel".
    setRegistry(R"({"id":{"accountUUID":5}})");
    const std::string id = getAccountUUID();
    EXPECT_EQ(id, pf::getInstallationId());
    EXPECT_EQ(getAccountUUID(), id);
    EXPECT_EQ(registry(), R"({"id":{"accountUUID":")" + id + R"("},"tessel":{"installationID":")" + id + R"("}})");

    setRegistry(R"({"id":{"accountUUID":"stored"}})");
    EXPECT_EQ(getAccountUUID(), "stored");
    setRegistry("{}");
    EXPECT_EQ(getAccountUUID(), pf::getInstallationId());
    // An "id" entry that is not an object makes the read throw rather than fall back.
    setRegistry(R"({"id":5})");
    EXPECT_THROW(getAccountUUID(), JSON::BadType);
}

TEST_F(PlatformTest, OnlyTheFirstSocialNetworkHasAvatarsAndTheIdCannotChangeTheAddress) {
    EXPECT_EQ(getSocialAvatarUrl(SOCIAL_NETWORK_FACEBOOK, "1234"),
              "https://graph.facebook.com/v2.7/1234/picture?type=normal");
    // The id is percent-encoded as one path segment: '/', '?', '#' and space become escapes while
    // '.' stays, so it cannot add path parts, a query or a fragment. Networks 0 and 2 give an
    // empty string.
    EXPECT_EQ(getSocialAvatarUrl(1, "a/../b?c#d e"),
              "https://graph.facebook.com/v2.7/a%2F..%2Fb%3Fc%23d%20e/picture?type=normal");
    EXPECT_EQ(getSocialAvatarUrl(0, "1234"), "");
    EXPECT_EQ(getSocialAvatarUrl(2, "1234"), "");
    EXPECT_EQ(getDeviceManufacturer(), "Apple");
}

} // namespace
} // namespace kcs::core
