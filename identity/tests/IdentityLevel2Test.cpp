/*
 * Tests IdentityLevel2 against the test cloud from CloudIdentityTest. AccountIdentity is a minimal
 * subclass whose refresh token lives under TOKEN_KEY and whose automatic login always throws. Each
 * test makes a device identity and an account identity that rests on it, then checks the requests
 * the cloud recorded, the stored cloud values and the avatar files under the app data root. The
 * avatar tests build profiles with setAvatars, which feeds JSON to User::fromJson and hands the
 * result to setUser.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "IdentityTestSupport.h"
#include "core/Exception.h"
#include "identity/IdentityLevel2.h"
#include "io/FileSystem.h"
#include "util/JSON.h"

namespace kcs {
namespace {

using namespace kcs::testing;

constexpr const char* TOKEN_KEY = "AccountRefreshToken";

// An account identity as a kind would make one: its own registry key, and no automatic login.
class AccountIdentity : public IdentityLevel2 {
public:
    using IdentityLevel2::IdentityLevel2;
    using IdentityLevel2::setUser;
    std::string getRefreshTokenKey() override { return TOKEN_KEY; }
    // Throwing here is what lets the tests see KavelLoginRequiredException whenever no usable
    // refresh token is stored.
    void automaticLogin() override { throw KavelLoginRequiredException("login required"); }
};

class IdentityLevel2Test : public CloudIdentityTest {
protected:
    void SetUp() override {
        CloudIdentityTest::SetUp();
        // The empty locale, channel, definition and build id take the constructor defaults.
        m_level1 = std::make_shared<KavelDeviceIdentity>(m_cloud.baseUrl(), APP_ID, "1.2", SECRET, "", "", "", "");
        m_account = std::make_unique<AccountIdentity>(m_level1);
    }

    std::string avatarUrl(const std::string& name) const { return m_cloud.baseUrl() + "/avatars/" + name; }

    // A profile whose avatars are (url, hash, size) at dimensions 64, 128, ...
    void setAvatars(const std::vector<std::tuple<std::string, std::string, int>>& avatars) {
        std::vector<util::JSON> assets;
        // Dimensions double with each avatar, so three avatars get 64, 128 and 256.
        int dimension = 64;
        for (const auto& [url, hash, size] : avatars) {
            util::JSON asset(util::JSON::Members{});
            asset["url"] = util::JSON(url);
            asset["hash"] = util::JSON(hash);
            asset["size"] = util::JSON(static_cast<int64_t>(size));
            asset["dimension"] = util::JSON(static_cast<int64_t>(dimension));
            dimension *= 2;
            assets.push_back(std::move(asset));
        }
        util::JSON profile(util::JSON::Members{});
        profile["personal"]["imageAssets"] = util::JSON(std::move(assets));
        m_account->setUser(User::fromJson(profile));
    }

    std::string localPath(const std::string& name) const {
        return io::AppDataFileSystem::getRootPath() + "/avatarAssets/" + name;
    }
    std::string fileText(const std::string& name) const {
        std::ifstream file(localPath(name), std::ios::binary);
        // A missing file yields an empty string, because the stream reads nothing.
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    static std::string failureOf(const std::function<void()>& call) {
        try {
            // Only Exception and its subclasses are caught; the result is the message with the
            // code in parentheses, or "none" when nothing is thrown.
            call();
        } catch (const Exception& e) {
            return std::string(e.what()) + " (" + std::to_string(e.getCode()) + ")";
        }
        return "none";
    }

    std::shared_ptr<KavelDeviceIdentity> m_level1;
    std::unique_ptr<AccountIdentity> m_account;
};

TEST_F(IdentityLevel2Test, CurrentPathsGoToVersionThree) {
    // The cases expect these paths to match regardless of case, and a trailing slash or any other
    // path to fall back to 2.0.
    const std::pair<const char*, const char*> cases[] = {
        {"sfid/login", "3.0"}, {"Guest/Upgrade", "3.0"}, {"PROFILE/OWN", "3.0"}, {"refresh", "3.0"},
        {"profile", "2.0"},    {"refresh/", "2.0"},      {"access", "2.0"},      {"", "2.0"},
    };
    for (const auto& [path, version] : cases) EXPECT_EQ(IdentityRequest::versionForPath(path), version) << path;
}

TEST_F(IdentityLevel2Test, OwnLoginExchangesTheStoredTokenThenFetchesTheProfile) {
    const std::string stored = m_cloud.issueSessionRefreshToken(APP_ID, "account-1");
    core::setCloudValue(TOKEN_KEY, stored);
    m_account->login();
    EXPECT_EQ(m_account->getAccountId(), "account-1");
    const std::string fresh = core::getCloudValue(TOKEN_KEY);
    // The refresh exchange hands back a new refresh token, which replaces the old one in the
    // store.
    EXPECT_EQ(fresh, m_account->getStoredRefreshToken());
    EXPECT_NE(fresh, stored);
    EXPECT_FALSE(m_account->getStoredAccessToken().empty());

    const auto refresh = m_cloud.requests(ACCOUNT_REFRESH_PATH);
    ASSERT_EQ(refresh.size(), 1u);
    // The exchange is authorised with the device identity's access token and sends both refresh
    // tokens in the form body.
    EXPECT_EQ(refresh[0].header("X-Access-Token"), m_level1->getStoredAccessToken());
    EXPECT_EQ(refresh[0].body, "level1RefreshToken=" + m_level1->getStoredRefreshToken() + "&refreshToken=" + stored);
    const auto profile = m_cloud.requests(PROFILE_PATH);
    ASSERT_EQ(profile.size(), 1u);
    EXPECT_EQ(profile[0].header("X-Access-Token"), m_account->getStoredAccessToken());
    // The profile request carries the account's own access token and no segment header.
    for (const auto& [name, value] : profile[0].headers) EXPECT_NE(name, "Kavel-Sgs");
    EXPECT_EQ(util::JSON::parse(m_account->getCachedProfile()).at("accountId").getString(), "account-1");

    // A refresh token the service refuses (403) is forgotten; no automatic login is possible.
    core::setCloudValue(TOKEN_KEY, "tcloud-rt-unknown");
    EXPECT_THROW(m_account->login(), KavelLoginRequiredException);
    // The refused token is erased from the store.
    EXPECT_EQ(core::getCloudValue(TOKEN_KEY), "");
}

TEST_F(IdentityLevel2Test, WithoutATokenTheLevel1IdentityServesAsFallback) {
    EXPECT_THROW(m_account->login(), KavelLoginRequiredException);
    // Login signs in the device first and, finding no stored token, sends no refresh request.
    EXPECT_EQ(m_cloud.requests(ACCESS_PATH).size(), 1u); // the device was signed in first
    EXPECT_TRUE(m_cloud.requests(ACCOUNT_REFRESH_PATH).empty());
    EXPECT_THROW(m_account->getValidAccessToken(false), KavelLoginRequiredException);
    // Only when true is passed does the device's access token stand in for the account's.
    EXPECT_EQ(m_account->getValidAccessToken(true), m_level1->getStoredAccessToken());

    m_account->logout();
    // logout also signs out the device identity.
    EXPECT_FALSE(m_level1->hasAccessToken());
    EXPECT_EQ(core::getCloudValue(TOKEN_KEY), "");
}

TEST_F(IdentityLevel2Test, AFetchedProfileThatIsNotAnObjectStoresNothing) {
    const std::string stored = m_cloud.issueSessionRefreshToken(APP_ID, "account-1");
    core::setCloudValue(TOKEN_KEY, stored);
    m_account->login();
    const std::string cached = m_account->getCachedProfile();
    // A cut-off object and a JSON array fail the same way, with code -1, and neither changes the
    // cached profile or the account.
    for (const std::string body : {"{\"accountId\":", "[1]"}) {
        m_cloud.script(PROFILE_PATH, {cloud::ScriptedAnswer{200, {{"Content-Type", "application/json"}}, body}});
        EXPECT_EQ(failureOf([&] { m_account->fetchProfile(); }), "JSON parse error when parsing user profile (-1)");
        EXPECT_EQ(m_account->getCachedProfile(), cached);
        EXPECT_EQ(m_account->getAccountId(), "account-1");
    }
    m_cloud.script(PROFILE_PATH, {cloud::ScriptedAnswer{500, {}, "down"}});
    EXPECT_EQ(failureOf([&] { m_account->fetchProfile(); }), "Failed to fetch user profile (500)");
}

TEST_F(IdentityLevel2Test, AMatchingAvatarIsReusedAndAMissingOneDownloadedAgain) {
    m_cloud.setAvatarFile("a.png", "12345");
    setAvatars({{avatarUrl("a.png"), "h1", 5}});
    m_account->fetchAvatarAssets();
    EXPECT_EQ(fileText("a.png"), "12345");
    // Each downloaded avatar's hash is stored under avatarAsset# plus the file name, and its local
    // path is recorded for the asset's dimension.
    EXPECT_EQ(core::getCloudValue("avatarAsset#a.png"), "h1");
    EXPECT_EQ(m_account->getUser().getImagePaths().at(64), localPath("a.png"));

    setAvatars({{avatarUrl("a.png"), "h1", 5}}); // a new profile, paths not yet known
    m_account->fetchAvatarAssets();
    // With the same hash and the file present, the file is reused without a second request.
    EXPECT_EQ(m_cloud.requests("/avatars/a.png").size(), 1u);
    EXPECT_EQ(m_account->getUser().getImagePaths().at(64), localPath("a.png"));

    std::filesystem::remove(localPath("a.png"));
    m_account->fetchAvatarAssets();
    EXPECT_EQ(m_cloud.requests("/avatars/a.png").size(), 2u);
    EXPECT_EQ(fileText("a.png"), "12345");
    // A stored hash whose file is gone logs exactly one warning and triggers a fresh download.
    const auto warnings = env.log().messages(lang::log::WARNING, "");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Unable to open local file while it was supposed to exist: Failed to open file " +
                                    localPath("a.png") + " : ",
                                0),
              0u);
}

TEST_F(IdentityLevel2Test, AFailedDownloadKeepsThePreviousFileAndEndsTheWalk) {
    m_cloud.setAvatarFile("a.png", "12345");
    m_cloud.setAvatarFile("b.png", "xy");
    setAvatars({{avatarUrl("a.png"), "h1", 5}});
    m_account->fetchAvatarAssets();

    struct Case {
        cloud::ScriptedAnswer answer;
        std::string failure;
    };
    const std::string url = avatarUrl("a.png");
    // A wrong length in either direction, or an oversized body, gives Incorrect filesize; an error
    // status gives the URL and body, with the status as the code.
    const Case cases[] = {
        {{200, {}, "123"}, "Incorrect filesize (-1)"},                  // short
        {{200, {}, "1234567"}, "Incorrect filesize (-1)"},              // more than promised
        {{404, {}, "gone"}, "Unable to load resource " + url + " : gone (404)"},
        {{503, {}, "<p>try later</p>"}, "Unable to load resource " + url + " : <p>try later</p> (503)"}, // longer
        {{200, {}, std::string(200'000, 'x')}, "Incorrect filesize (-1)"},  // cut off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        m_cloud.script("/avatars/a.png", {c.answer});
        setAvatars({{url, "h2", 5}, {avatarUrl("b.png"), "hb", 2}});
        EXPECT_EQ(failureOf([&] { m_account->fetchAvatarAssets(); }), c.failure);
        // A failed download leaves the old file and the old hash in place.
        EXPECT_EQ(fileText("a.png"), "12345");
        EXPECT_EQ(core::getCloudValue("avatarAsset#a.png"), "h1");
        // The first failure ends the walk, so b.png is never requested.
        EXPECT_TRUE(m_cloud.requests("/avatars/b.png").empty());
    }
    const auto files = std::distance(std::filesystem::directory_iterator(localPath("")),
                                     std::filesystem::directory_iterator());
    // Only a.png remains, so a failed download leaves no extra file in the folder.
    EXPECT_EQ(files, 1); // no temporary file left behind
}

TEST_F(IdentityLevel2Test, UnsafeAvatarNamesAreRefusedBeforeAnyFileIsTouched) {
    // The dot names, a 256-character name and a name with an embedded NUL are all refused.
    const std::string names[] = {"..", ".", std::string(256, 'n'), std::string("a\0b", 3)};
    for (const auto& name : names) {
        SCOPED_TRACE(name.size());
        setAvatars({{m_cloud.baseUrl() + "/avatars/" + name, "h", 1}});
        EXPECT_EQ(failureOf([&] { m_account->fetchAvatarAssets(); }), "Unable to save file to device (-1)");
    }
    // Each name is refused before any request is sent, and the avatar folder is never created.
    EXPECT_TRUE(m_cloud.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(io::AppDataFileSystem::getRootPath() + "/avatarAssets"));
}

} // namespace
} // namespace kcs
