/*
 * Drives the ad service of the test server over HTTP and checks which ad form fields it refuses,
 * which calls need a token, the order in which ad answers are given, and how fixture answers name
 * the server's two origins. The fixture takes a token in SetUp. adForm builds one valid request
 * that tests copy and change, postForm sends any form with or without that token, and ad posts a
 * placement's form and parses the JSON answer. Tests that queue answers or set rotations change
 * server state that later ad calls in the same test use up in order.
 */
#include <gtest/gtest.h>

#include "CloudTestSupport.h"

namespace cloud::test {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

class AdsServiceTest : public CloudTest {
protected:
    // Every request that is meant to succeed carries this token, so the fixture stops at once if
    // none could be had rather than letting each test fail with 401.
    void SetUp() override {
        CloudTest::SetUp();
        token = accessToken();
        ASSERT_FALSE(token.empty());
    }
    // One request the service accepts, with only the placement (ctx) varying. Tests edit entries
    // by position, so index 2 must stay sw and index 7 must stay cs; inserting a pair before them
    // would make those cases change the wrong field.
    static Pairs adForm(const std::string& placement = "p1") {
        return {{"did", "d"}, {"mn", "Apple"}, {"sw", "750"}, {"sh", "1334"}, {"nt", "wifi"}, {"sdk", "3.4.0"},
                {"ia", ""},   {"cs", R"({"ppi":"326"})"}, {"si", "1"}, {"ctx", placement}};
    }
    // The pairs go URL-encoded as a form body; with authorised false no headers are sent at all,
    // which is how the 401 cases are made.
    httplib::Result postForm(const std::string& path, const Pairs& pairs, bool authorised = true) {
        httplib::Headers headers;
        if (authorised) headers = tokenHeader(token);
        return m_client->Post(path.c_str(), headers, formEncode(pairs), "application/x-www-form-urlencoded");
    }
    // A failed or non-200 answer marks the test failed but lets it go on: a transport failure
    // gives a null json, while a non-200 body is still parsed.
    json ad(const std::string& placement) {
        auto result = postForm("/ads/1.0/ad", adForm(placement));
        EXPECT_TRUE(result && result->status == 200);
        return result ? json::parse(result->body) : json();
    }

    std::string token;
};

TEST_F(AdsServiceTest, AdRequestsBreakingTheRulesAreRefused) {
    // Each case starts from a fresh copy of the valid form and makes exactly one change, so a 400
    // can only come from that change.
    auto with = [](std::function<void(Pairs&)> change) {
        Pairs pairs = adForm();
        change(pairs);
        return pairs;
    };
    // Removes every pair with the key and keeps the rest in order.
    auto drop = [](Pairs& p, const std::string& key) {
        p.erase(std::remove_if(p.begin(), p.end(), [&](const auto& kv) { return kv.first == key; }), p.end());
    };
    const struct {
        const char* name;
        Pairs pairs;
    } cases[] = {
        {"no did", with([&](Pairs& p) { drop(p, "did"); })},
        {"no ctx", with([&](Pairs& p) { drop(p, "ctx"); })},
        {"two ctx", with([](Pairs& p) { p.emplace_back("ctx", "p2"); })},
        {"two sd", with([](Pairs& p) { p.emplace_back("sd", "1"); p.emplace_back("sd", "2"); })},
        {"sw not decimal", with([](Pairs& p) { p[2].second = "7.5"; })},
        {"vw without vh", with([](Pairs& p) { p.emplace_back("vw", "320"); })},
        {"ps not a flag", with([](Pairs& p) { p.emplace_back("ps", "yes"); })},
        {"cs not strings", with([](Pairs& p) { p[7].second = R"({"ppi":326})"; })},
        {"cs not an object", with([](Pairs& p) { p[7].second = "[]"; })},
        {"unknown field", with([](Pairs& p) { p.emplace_back("zz", "1"); })},
    };
    // ASSERT stops at a transport failure, since result would then be empty; the case name shows
    // which change failed.
    for (const auto& c : cases) {
        auto result = postForm("/ads/1.0/ad", c.pairs);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, 400) << c.name;
    }
    // Control case: every optional field at once, with cad given twice, must still pass. So
    // repetition is refused for sd and ctx but allowed for cad, and vw is accepted once vh comes
    // with it.
    Pairs full = adForm();
    for (const auto& extra : Pairs{{"sd", "3"}, {"pi", "P1"}, {"ps", "true"}, {"vw", "320"}, {"vh", "50"},
                                   {"cad", "a"}, {"cad", "b"}})
        full.push_back(extra);
    auto accepted = postForm("/ads/1.0/ad", full);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 200);
}

TEST_F(AdsServiceTest, EveryAdServiceCallButTheConversionNeedsAToken) {
    // Each call is made without the token; only the download tracking call is expected to succeed,
    // with 200.
    EXPECT_EQ(postForm("/ads/1.0/ad", adForm(), false)->status, 401);
    EXPECT_EQ(postForm("/ads/1.0/gameList", {{"did", "d"}}, false)->status, 401);
    EXPECT_EQ(postForm("/ads/1.0/track/image", {{"ctx", "p"}, {"did", "d"}, {"adId", "a"}, {"cs", "{}"}, {"sdk", "3.4.0"}},
                       false)->status, 401);
    EXPECT_EQ(postForm("/ads/1.0/track/download", {{"did", "d"}}, false)->status, 200);
}

TEST_F(AdsServiceTest, QueueGoesBeforeRotationBeforeNoFill) {
    // The queued answer is served once, ahead of the rotation; after it the rotation entries
    // image-banner and cached are answered in turn and then start again.
    m_server->setAdRotation("p1", {"image-banner", "cached"});
    m_server->queueAdAnswer("p1", R"({"type":"ad","adId":"queued"})");
    EXPECT_EQ(ad("p1")["adId"], "queued");
    EXPECT_EQ(ad("p1")["adId"], "image-1");
    EXPECT_EQ(ad("p1")["type"], "cached");
    EXPECT_EQ(ad("p1")["adId"], "image-1"); // the rotation cycles
    // A placement with no queue or rotation gets only the no-fill answer with a 60 second retry,
    // while ChannelInterstitial alternates a vast answer and a video one with no setup in this
    // test.
    EXPECT_EQ(ad("unknown"), json({{"nextAvailableSeconds", 60}}));
    EXPECT_EQ(ad("ChannelInterstitial")["contentType"], "vast");
    EXPECT_EQ(ad("ChannelInterstitial")["contentType"], "video");
}

TEST_F(AdsServiceTest, FixturesNameBothOrigins) {
    // A queued answer can also be a fixture name: image-banner expands to a full ad whose creative
    // is on baseUrl and whose tracking links are on outsideBaseUrl.
    m_server->queueAdAnswer("p1", "image-banner");
    const json banner = ad("p1");
    EXPECT_EQ(banner["content"], m_server->baseUrl() + "/creatives/banner.png");
    EXPECT_EQ(banner["trackingLinks"]["impression"][0], m_server->outsideBaseUrl() + "/pixel/image-impression");
    EXPECT_EQ(banner["linkEmbeddable"], true);
    EXPECT_EQ(banner["nextAvailableSeconds"], 5);
    m_server->queueAdAnswer("p1", "vast-wrapper");
    const std::string vast = ad("p1")["content"];
    // The vast-wrapper fixture must have its {outside} placeholder replaced by the outside origin,
    // with none of the placeholder text left.
    EXPECT_NE(vast.find(m_server->outsideBaseUrl() + "/vast/inline.xml"), std::string::npos);
    EXPECT_EQ(vast.find("{outside}"), std::string::npos);

    // A second client aimed at the outside origin shows that the server records which origin each
    // request came in on: the pixel hit is marked outside, and the earlier ad request made through
    // m_client is not.
    httplib::Client outside(m_server->outsideBaseUrl());
    auto pixel = outside.Get("/pixel/image-impression");
    ASSERT_TRUE(pixel);
    EXPECT_EQ(pixel->status, 200);
    const auto recorded = m_server->requests("/pixel/image-impression");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_TRUE(recorded[0].outside);
    EXPECT_FALSE(m_server->requests("/ads/1.0/ad").at(0).outside);
}

TEST_F(AdsServiceTest, TrackingAndGameList) {
    // A valid image tracking form. Index 4 is cs, which the noWidth case edits; a cs without width
    // is refused with 400.
    const Pairs track = {{"ctx", "p"}, {"did", "d"}, {"adId", "a"}, {"unseenAds", "2"},
                         {"cs", R"({"width":"750","height":"1334"})"}, {"sdk", "3.4.0"}};
    auto ok = postForm("/ads/1.0/track/image", track);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, "OK");
    Pairs noWidth = track;
    noWidth[4].second = R"({"height":"1334"})";
    EXPECT_EQ(postForm("/ads/1.0/track/image", noWidth)->status, 400);
    Pairs linkWithAdId = track;
    // The same image fields, adId included, are refused on the link tracking path.
    EXPECT_EQ(postForm("/ads/1.0/track/link", linkWithAdId)->status, 400);

    // The game list answer flattens the games into numbered game_N members beside gameCount and a
    // ttl of 86400 seconds, one day.
    m_server->setGames({{"One", "one"}});
    auto list = postForm("/ads/1.0/gameList", {{"did", "d"}});
    EXPECT_EQ(json::parse(list->body),
              json({{"gameCount", 1}, {"game_0", {{"name", "One"}, {"scheme", "one"}}}, {"ttl", 86400}}));
}

TEST_F(AdsServiceTest, CreativesAreServedWithoutAToken) {
    // Creatives are fetched without tokenHeader, and each named file must come back non-empty.
    for (const char* name : {"banner.png", "page.html", "endcard.html", "clip.mp4", "inline.xml"}) {
        auto result = m_client->Get((std::string("/creatives/") + name).c_str());
        ASSERT_TRUE(result) << name;
        EXPECT_EQ(result->status, 200) << name;
        EXPECT_FALSE(result->body.empty()) << name;
    }
    auto png = m_client->Get("/creatives/banner.png");
    // A PNG file starts with one signature byte followed by the letters PNG, so bytes 1 to 3
    // confirm a real image; a name outside the set gives 404.
    EXPECT_EQ(png->body.substr(1, 3), "PNG");
    EXPECT_EQ(m_client->Get("/creatives/missing.gif")->status, 404);
}

} // namespace
} // namespace cloud::test
