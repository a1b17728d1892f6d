/*
 * Tests the generated ad clips and the VAST fixture that points at them. Two helpers read fields
 * straight out of the served MP4 bytes: the movie header's duration and the name item's text. The
 * tests check that valid clip names are served with a matching duration and title, and that
 * malformed names get 404. They also check that a queued VAST answer comes back with every
 * placeholder filled, and that clipVast carries durations into the minutes.
 */
#include <gtest/gtest.h>

#include "AdClips.h"
#include "CloudTestSupport.h"

namespace cloud::test {
namespace {

// The duration in milliseconds of the movie header of a clip (time scale 1000).
uint32_t movieDurationMillis(const std::string& mp4) {
    // Reads the big-endian 32-bit value 20 bytes after the "mvhd" tag, so bytes 00 00 75 30 give
    // 30000; returns 0 when the tag or those bytes are missing.
    const size_t mvhd = mp4.find("mvhd");
    if (mvhd == std::string::npos || mp4.size() < mvhd + 24) return 0;
    uint32_t value = 0;
    for (size_t i = mvhd + 20; i < mvhd + 24; ++i) value = (value << 8) | static_cast<unsigned char>(mp4[i]);
    return value;
}

// The text of a clip's name item ("\xA9nam" in its user data), or empty.
std::string movieTitle(const std::string& mp4) {
    const size_t item = mp4.find("\xA9nam");
    if (item == std::string::npos || mp4.size() < item + 8) return {};
    // The two bytes after the tag give the text length, big-endian, and the text starts 8 bytes
    // after the tag.
    const size_t length = static_cast<size_t>(static_cast<unsigned char>(mp4[item + 4]) << 8 |
                                              static_cast<unsigned char>(mp4[item + 5]));
    return mp4.substr(item + 8, length);
}

using AdClipsTest = CloudTest;

TEST_F(AdClipsTest, ClipsOfOneToSixtySecondsAreServedWithTheirDuration) {
    for (int seconds : {1, 5, 9, 10, 59, 60}) {
        const std::string path = "/creatives/clip-" + std::to_string(seconds) + "s.mp4";
        auto result = m_client->Get(path.c_str());
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 200) << path;
        EXPECT_EQ(result->get_header_value("Content-Type"), "video/mp4");
        EXPECT_EQ(movieDurationMillis(result->body), static_cast<uint32_t>(seconds * 1000)) << path;
        EXPECT_EQ(movieTitle(result->body), path.substr(path.rfind('/') + 1));
    }
    const std::string clip = m_client->Get("/creatives/clip.mp4")->body;
    EXPECT_EQ(movieDurationMillis(clip), 30000u);
    // The movie box holds the header and the user data, and the file ends with it.
    const size_t moov = clip.find("moov") - 4;
    EXPECT_EQ(static_cast<size_t>(static_cast<unsigned char>(clip[moov + 2]) << 8 |
                                  static_cast<unsigned char>(clip[moov + 3])),
              clip.size() - moov);
    EXPECT_EQ(movieTitle(clip), "clip.mp4");
    // A zero duration, one over sixty, a leading zero, no digits, no "s", a wrong or extended
    // extension and a doubled dash must all miss.
    for (const char* name : {"clip-0s.mp4", "clip-61s.mp4", "clip-05s.mp4", "clip-100s.mp4", "clip-s.mp4",
                             "clip-5.mp4", "clip-5s.mp3", "clip--5s.mp4", "clip-5s.mp4x"})
        EXPECT_EQ(m_client->Get((std::string("/creatives/") + name).c_str())->status, 404) << name;
}

TEST_F(AdClipsTest, TheFiveSecondVastFixturePointsAtTheFiveSecondClip) {
    // The form's ctx value "p1" selects this queued answer.
    m_server->queueAdAnswer("p1", "vast-5s");
    const std::vector<std::pair<std::string, std::string>> form = {
        {"did", "d"}, {"mn", "Apple"}, {"sw", "750"}, {"sh", "1334"}, {"sdk", "3.4.0"},
        {"ia", ""},   {"cs", "{}"},    {"si", "1"},   {"ctx", "p1"}};
    auto result = m_client->Post("/ads/1.0/ad", tokenHeader(accessToken()), formEncode(form),
                                 "application/x-www-form-urlencoded");
    ASSERT_TRUE(result && result->status == 200);
    const json ad = json::parse(result->body);
    EXPECT_EQ(ad["contentType"], "vast");
    EXPECT_EQ(ad["adType"], "interstitial");
    const std::string vast = ad["content"];
    EXPECT_NE(vast.find("<Duration>00:00:05</Duration>"), std::string::npos);
    EXPECT_NE(vast.find("<![CDATA[" + m_server->baseUrl() + "/creatives/clip-5s.mp4]]>"), std::string::npos);
    EXPECT_NE(vast.find(m_server->outsideBaseUrl() + "/pixel/clip-5s-impression"), std::string::npos);
    EXPECT_EQ(vast.find('{'), std::string::npos) << "every placeholder filled in";
}

TEST(AdClipsDocumentTest, DurationsPastAMinuteCarryIntoTheMinutes) {
    EXPECT_NE(clipVast(60).find("<Duration>00:01:00</Duration>"), std::string::npos);
    // The fixture text keeps "{base}" unfilled; it is replaced only when the file is served.
    EXPECT_NE(clipVast(60).find("{base}/creatives/clip-60s.mp4"), std::string::npos);
}

} // namespace
} // namespace cloud::test
