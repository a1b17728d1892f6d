/*
 * Tests RunCloud::start. It reads the app's run file, a catalogue folder and caller overrides,
 * then starts a server on a local port with a newly made client secret. The first test signs in
 * with that secret and checks the merged configuration, the five-second preroll ad and the
 * catalogue's static files. It also shows that a second run gets its own secret and port. The
 * second test checks that each unusable run file fails with an error beginning with the file's
 * path.
 */
#include <gtest/gtest.h>

#include <set>

#include "CloudTestSupport.h"
#include "cloud/Catalogue.h"
#include "cloud/RunCloud.h"
#include "testsupport/Golden.h"
#include "testsupport/Paths.h"
#include "testsupport/TempDir.h"

namespace cloud::test {
namespace {

std::string appRunFile() {
    // Resolves three levels up from this source file's folder, so the path does not depend on the
    // working directory.
    return (testsupport::sourceFilePath(__FILE__).parent_path() / "../../../app/app/run-cloud.json").string();
}

// A session login of "Zibbstv" signed with `secret`; the access token, or "" when refused.
std::string signIn(httplib::Client& client, const std::string& secret) {
    auto result = client.Post("/session/1/apps/Zibbstv/sessions",
                              loginBody(accessParameters("Zibbstv", secret, "install-1"), nullptr).dump(),
                              "application/json");
    // A failed connection and any status other than 200 both give "", so callers can test for
    // refusal with one comparison.
    if (!result || result->status != 200) return "";
    return json::parse(result->body)["userAuth"]["accessToken"].get<std::string>();
}

TEST(RunCloudTest, ServesTheAppsRunFileWithAFreshSecretTheCatalogueAndTheFiveSecondPreroll) {
    std::string error;
    // The arguments are the run file, the catalogue folder and a map of config values laid over
    // the run file's own.
    auto cloud = RunCloud::start({appRunFile(), testsupport::buildPath("tools/cloud/catalogue"), {{"channel.app.ios.minimumRequiredVersion",
                                                                          std::string("2.5")}}},
                                 error);
    ASSERT_TRUE(cloud) << error;
    EXPECT_EQ(cloud->baseUrl().rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(cloud->appId(), "Zibbstv");
    // The secret must be 32 characters, every one a lower-case hexadecimal digit.
    EXPECT_EQ(cloud->clientSecret().size(), 32u);
    EXPECT_EQ(cloud->clientSecret().find_first_not_of("0123456789abcdef"), std::string::npos);

    httplib::Client client(cloud->baseUrl());
    EXPECT_EQ(signIn(client, VECTOR_SECRET), "") << "the built-in test secret is not the run's";
    const std::string token = signIn(client, cloud->clientSecret());
    ASSERT_FALSE(token.empty());

    auto config = client.Get("/configuration/1.0/sessions/my", {{"X-Access-Token", token}});
    ASSERT_TRUE(config && config->status == 200);
    const json values = json::parse(config->body)["config"];
    EXPECT_EQ(values["channel.videoAdsRatio"], "0");
    EXPECT_EQ(values["channel.first_time_ad_skip_video_amount"], "0");
    EXPECT_EQ(values["channel.app.ios.enableAgeGating"], "ALL");
    EXPECT_EQ(values["channel.app.ios.minimumRequiredVersion"], "2.5") << "the caller's value wins";
    for (const char* page : {"aboutPage", "ageRatingsPage", "forParentsPage", "creditsPage"})
        EXPECT_TRUE(values.contains(std::string("channel.app.urls.") + page)) << page;

    // Form pairs of an ad request, some empty. The answer's "content" member holds the VAST
    // document checked below.
    const std::vector<std::pair<std::string, std::string>> form = {
        {"did", "d"}, {"mn", "Apple"}, {"sw", "750"}, {"sh", "1334"}, {"sdk", "3.4.0"}, {"ia", ""},
        {"cs", "{}"}, {"si", "1"},     {"ctx", "ChannelInterstitial"}};
    auto ad = client.Post("/ads/1.0/ad", {{"X-Access-Token", token}}, formEncode(form),
                          "application/x-www-form-urlencoded");
    ASSERT_TRUE(ad && ad->status == 200);
    const std::string vast = json::parse(ad->body)["content"];
    EXPECT_NE(vast.find("<Duration>00:00:05</Duration>"), std::string::npos) << vast;
    // The clip's address must carry this run's own base URL, port included.
    EXPECT_NE(vast.find(cloud->baseUrl() + "/creatives/clip-5s.mp4"), std::string::npos);

    CatalogueMedia media;
    // The same catalogue is read directly to pick an image path that the server must serve under
    // /static/.
    ASSERT_TRUE(readCatalogueMedia(testsupport::buildPath("tools/cloud/catalogue"), media, error)) << error;
    ASSERT_FALSE(media.images.empty());
    auto image = client.Get(("/static/" + media.images.front().path).c_str());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 200);

    std::string again;
    // Started while the first run is still alive, with an empty catalogue folder and no overrides.
    // The new secret and port show the two runs are independent.
    auto second = RunCloud::start({appRunFile(), "", {}}, again);
    ASSERT_TRUE(second) << again;
    EXPECT_NE(second->clientSecret(), cloud->clientSecret());
    EXPECT_NE(second->baseUrl(), cloud->baseUrl());
}

TEST(RunCloudTest, RefusesARunFileItCannotUseNamingTheFile) {
    testsupport::TempDir dir;
    // Each run file content must be refused with its message, placed after the path prefix.
    const struct {
        const char* content;
        const char* error;
    } cases[] = {
        {"[]", "not a JSON object"},
        {"{\"app\": \"A\",", "not a JSON object"},
        {"{\"config\": {}}", "\"app\" must be a non-empty string"},
        {"{\"app\": \"\"}", "\"app\" must be a non-empty string"},
        {"{\"app\": \"A\", \"secret\": \"s\"}", "unknown member \"secret\""},
        {"{\"app\": \"A\", \"config\": {\"k\": [1]}}", "config value \"k\" must be a string, number or bool"},
        {"{\"app\": \"A\", \"adRotation\": []}", "\"adRotation\" must be an object"},
        {"{\"app\": \"A\", \"adRotation\": {\"p\": \"vast-5s\"}}", "\"adRotation\" of \"p\" must be an array"},
        {"{\"app\": \"A\", \"adRotation\": {\"p\": [5]}}", "an answer of \"p\" must be a fixture name or an object"},
    };
    for (const auto& c : cases) {
        dir.write("run.json", c.content);
        std::string error;
        EXPECT_FALSE(RunCloud::start({dir.file("run.json"), "", {}}, error)) << c.content;
        // rfind at 0 checks that the error starts with the file path and ": ".
        EXPECT_EQ(error.rfind(dir.file("run.json") + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(RunCloud::start({dir.file("missing.json"), "", {}}, error));
    // error is reused here; start overwrites it, so the whole missing-file text can be compared
    // exactly.
    EXPECT_EQ(error, dir.file("missing.json") + ": cannot be read");

    dir.write("run.json", "{\"app\": \"A\"}");
    // A valid run file still fails when the catalogue folder is absent.
    EXPECT_FALSE(RunCloud::start({dir.file("run.json"), dir.file("no-catalogue"), {}}, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace cloud::test
