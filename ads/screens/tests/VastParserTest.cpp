/*
 * Tests VTRVastParser, which reads a VAST XML document into key and text pairs. Tracking URLs go
 * under their event names, structural elements under their own names, and each supported media
 * file becomes its type, delivery and URL. The fixture routes the platform log into lines, so
 * every test can check how many lines a parse wrote and what they say. parse() fails the test if
 * no parser is made and then returns an empty result. The cases cover where elements count,
 * trimming and decoding of text, broken documents, entity declarations, outside DTDs, a size limit
 * and the accepted video types.
 */
#include "ads/detail/VTRVastParser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/base/PlatformLog.h"
#include "testsupport/TempDir.h"

namespace kcs::ads {
namespace {

using Pairs = std::multimap<std::string, std::string>;

class VastParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink captures every platform log line through this fixture; TearDown removes it so
        // it cannot outlive the fixture.
        host::base::setPlatformLogSink([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override { host::base::setPlatformLogSink(nullptr); }

    Pairs parse(const std::string& document) {
        auto parser = VTRVastParser::initWithData(document);
        EXPECT_NE(parser, nullptr);
        // An absent parser yields an empty result after the expectation above has already failed.
        return parser ? parser->parse() : Pairs{};
    }

    std::vector<std::string> lines;
};

// An inline ad: impression and error outside the creative, a linear creative with events,
// clicks and two media files, and a companion whose own click is not the ad's.
const char* INLINE = R"(<?xml version="1.0" encoding="UTF-8"?>
<VAST version="3.0">
  <Ad id="1"><InLine>
    <AdSystem>Test</AdSystem>
    <Impression><![CDATA[ https://px.test/imp ]]></Impression>
    <Error>https://px.test/err</Error>
    <Creatives>
      <Creative><Linear>
        <Duration>00:00:30</Duration>
        <TrackingEvents>
          <Tracking event="start">https://px.test/start</Tracking>
          <Tracking event="firstQuartile">https://px.test/q1</Tracking>
          <Tracking event="complete">https://px.test/c1</Tracking>
          <Tracking event="complete">https://px.test/c2</Tracking>
          <Tracking>https://px.test/no-event</Tracking>
        </TrackingEvents>
        <VideoClicks>
          <ClickThrough>https://land.test/</ClickThrough>
          <ClickTracking>https://px.test/click</ClickTracking>
        </VideoClicks>
        <MediaFiles>
          <MediaFile delivery="progressive" type="video/mp4" width="640">https://cdn.test/a.mp4</MediaFile>
          <MediaFile delivery="streaming" type="video/quicktime">https://cdn.test/b.mov</MediaFile>
        </MediaFiles>
      </Linear></Creative>
      <Creative><CompanionAds><Companion>
        <CompanionClickThrough>https://land.test/companion</CompanionClickThrough>
        <Impression>https://px.test/companion-imp</Impression>
      </Companion></CompanionAds></Creative>
    </Creatives>
  </InLine></Ad>
</VAST>)";

// From the inline ad: the impression and error outside the creative, each tracking event that has
// an event attribute (both completes kept, the one without dropped), both clicks, type, delivery
// and URL for each media file, and the companion's impression but not its click-through.
TEST_F(VastParserTest, InlineDocumentYieldsEveryKeyInDocumentOrder) {
    // Pairs is a multimap, so equality compares keys in sorted order, and only the order among
    // equal keys, such as the two completes or the two media files, checks document order.
    const Pairs expected{
        {"Impression", "https://px.test/imp"},
        {"Error", "https://px.test/err"},
        {"start", "https://px.test/start"},
        {"firstQuartile", "https://px.test/q1"},
        {"complete", "https://px.test/c1"},
        {"complete", "https://px.test/c2"},
        {"ClickThrough", "https://land.test/"},
        {"ClickTracking", "https://px.test/click"},
        {"type", "video/mp4"},
        {"delivery", "progressive"},
        {"MediaFile", "https://cdn.test/a.mp4"},
        {"type", "video/quicktime"},
        {"delivery", "streaming"},
        {"MediaFile", "https://cdn.test/b.mov"},
        {"Impression", "https://px.test/companion-imp"},
    };
    EXPECT_EQ(parse(INLINE), expected);
    EXPECT_TRUE(lines.empty());
}

// One structure case; name serves as the SCOPED_TRACE label.
struct Case {
    const char* name;
    std::string document;
    Pairs expected;
};

// Wraps `inner` in an ad's linear creative; `before` goes ahead of the creatives.
std::string linear(const std::string& inner, const std::string& ad = "InLine", const std::string& before = "") {
    // For example linear("x") gives <VAST><Ad><InLine><Creatives><Creative><Linear>x</Linear>…
    // with the same closing tags, and a before text sits just ahead of <Creatives>.
    return "<VAST><Ad><" + ad + ">" + before + "<Creatives><Creative><Linear>" + inner +
           "</Linear></Creative></Creatives></" + ad + "></Ad></VAST>";
}

// The VASTAdTagURI counts only inside a Wrapper, whose media files are dropped while its tracking
// stays; an unsupported type drops the whole media file; trimmed blank text and prefixed names add
// nothing; a missing delivery is kept empty; tracking named like a structure key or empty is
// dropped; ClickThrough counts only in a Linear within a Creative.
TEST_F(VastParserTest, DocumentsCollectOnlyWhatTheirStructureAllows) {
    const std::vector<Case> cases = {
        {"a wrapper gives its next URI and no media file",
         linear("<MediaFiles><MediaFile type=\"video/mp4\" delivery=\"progressive\">https://cdn.test/w.mp4"
                "</MediaFile></MediaFiles><TrackingEvents><Tracking event=\"start\">https://px.test/w"
                "</Tracking></TrackingEvents>",
                "Wrapper", "<VASTAdTagURI><![CDATA[https://ads.test/next]]></VASTAdTagURI>"),
         {{"VASTAdTagURI", "https://ads.test/next"}, {"start", "https://px.test/w"}}},
        {"a next URI outside a wrapper is ignored",
         "<VAST><Ad><InLine><VASTAdTagURI>https://ads.test/next</VASTAdTagURI></InLine></Ad></VAST>",
         {}},
        {"an unsupported type is skipped",
         linear("<MediaFiles><MediaFile type=\"video/3gpp\" delivery=\"progressive\">https://cdn.test/a.3gp"
                "</MediaFile><MediaFile type=\"video/m4v\" delivery=\"progressive\">https://cdn.test/b.m4v"
                "</MediaFile></MediaFiles>"),
         {{"type", "video/m4v"}, {"delivery", "progressive"}, {"MediaFile", "https://cdn.test/b.m4v"}}},
        {"text is trimmed and blank text adds nothing",
         "<VAST><Ad><InLine><Impression>\n\t  https://px.test/a  \r\n</Impression><Error>  \n </Error>"
         "<Impression/></InLine></Ad></VAST>",
         {{"Impression", "https://px.test/a"}}},
        {"CDATA is text and entities are decoded",
         "<VAST><Impression><![CDATA[https://px.test/a?x=1&y=<2>]]></Impression>"
         "<Error>https://px.test/e?a=1&amp;b=2</Error></VAST>",
         {{"Impression", "https://px.test/a?x=1&y=<2>"}, {"Error", "https://px.test/e?a=1&b=2"}}},
        {"a prefixed name matches nothing",
         "<VAST xmlns:v=\"urn:v\"><v:Impression>https://px.test/ns</v:Impression><v:Wrapper/>"
         "<VASTAdTagURI>https://ads.test/next</VASTAdTagURI></VAST>",
         {}},
        {"a media file without delivery records it empty",
         linear("<MediaFiles><MediaFile type=\"video/mp4\">https://cdn.test/a.mp4</MediaFile></MediaFiles>"),
         {{"type", "video/mp4"}, {"delivery", ""}, {"MediaFile", "https://cdn.test/a.mp4"}}},
        {"tracking events never pose as the ad's structure",
         linear("<TrackingEvents><Tracking event=\"MediaFile\">https://evil.test/v.mp4</Tracking>"
                "<Tracking event=\"delivery\">progressive</Tracking><Tracking event=\"\">x</Tracking>"
                "<Tracking event=\"skip\">https://px.test/skip</Tracking></TrackingEvents>"),
         {{"skip", "https://px.test/skip"}}},
        {"clicks count only inside a creative's linear part",
         "<VAST><Ad><InLine><Creatives><Creative><NonLinearAds><NonLinear><ClickThrough>https://land.test/"
         "</ClickThrough></NonLinear></NonLinearAds></Creative><Linear><ClickThrough>https://land.test/2"
         "</ClickThrough></Linear></Creatives></InLine></Ad></VAST>",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.document), c.expected);
    }
    // None of these documents may log anything.
    EXPECT_EQ(lines, std::vector<std::string>{});
}

// For a mismatched close tag, a truncated document, empty input, plain text and an undefined
// entity, whatever was read before the error is returned and exactly one line is logged, starting
// with "Parse error: " and naming a line.
TEST_F(VastParserTest, BrokenDocumentsKeepWhatWasReadAndLogOneLine) {
    const std::vector<std::pair<std::string, Pairs>> cases = {
        {"<VAST><Impression>https://px.test/a</Impression><Error>https://px.test/e</Impression></VAST>",
         {{"Impression", "https://px.test/a"}}},
        {"<VAST><Impression>https://px.test/a</Impression><Error>https://px.test/e", {{"Impression", "https://px.test/a"}}},
        {"", {}},
        {"not xml at all", {}},
        {"<VAST><Impression>&undefined;</Impression></VAST>", {}},
    };
    for (const auto& [document, expected] : cases) {
        SCOPED_TRACE(document);
        lines.clear();
        EXPECT_EQ(parse(document), expected);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Parse error: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("line "), std::string::npos) << lines[0];
    }
}

// Each of the 40 entities expands to eight copies of the one before, so a39 would stand for 8^39
// copies of the URL; the parser refuses entity declarations outright, so even the ordinary
// impression before the reference is not returned.
TEST_F(VastParserTest, EntityBombEndsAtOnceWithNothing) {
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE VAST [<!ENTITY a0 \"https://px.test/a\">";
    for (int i = 1; i < 40; ++i) {
        const std::string prev = "&a" + std::to_string(i - 1) + ";";
        bomb += "<!ENTITY a" + std::to_string(i) + " \"" + prev + prev + prev + prev + prev + prev + prev + prev + "\">";
    }
    bomb += "]><VAST><Impression>https://px.test/before</Impression><Impression>&a39;</Impression></VAST>";

    EXPECT_TRUE(parse(bomb).empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Parse error: entity declarations are not allowed (line 1, column", 0), 0u) << lines[0];
}

// An inline entity pointing at a local file is refused like any declaration; with an outside DTD
// declaring it, the undeclared reference adds nothing, the text before it is kept, and no logged
// line may carry the file's text.
TEST_F(VastParserTest, ExternalEntitiesNeverBringInALocalFile) {
    testsupport::TempDir dir;
    dir.write("secret.txt", "SECRET-TEXT");
    dir.write("secret.dtd", "<!ENTITY leak SYSTEM \"file://" + dir.file("secret.txt") + "\">");

    const std::string declared = "<!DOCTYPE VAST [<!ENTITY leak SYSTEM \"file://" + dir.file("secret.txt") +
                                 "\">]><VAST><Impression>x&leak;</Impression></VAST>";
    EXPECT_TRUE(parse(declared).empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("entity declarations are not allowed"), std::string::npos) << lines[0];

    // An outside DTD is never read: its entity stays unknown and its text never shows.
    lines.clear();
    const std::string outside = "<!DOCTYPE VAST SYSTEM \"file://" + dir.file("secret.dtd") +
                                "\"><VAST><Impression>https://px.test/a&leak;</Impression></VAST>";
    EXPECT_EQ(parse(outside), (Pairs{{"Impression", "https://px.test/a"}}));
    for (const auto& line : lines) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
}

TEST_F(VastParserTest, DocumentsOverOneMebibyteAreRefusedUnread) {
    const std::string head = "<VAST><Impression>https://px.test/a</Impression>";
    const std::string tail = "</VAST>";
    // Padding with spaces between the elements brings the document to exactly MAX_DOCUMENT_BYTES
    // while its content stays the same.
    std::string atLimit = head + std::string(VTRVastParser::MAX_DOCUMENT_BYTES - head.size() - tail.size(), ' ') + tail;
    ASSERT_EQ(atLimit.size(), VTRVastParser::MAX_DOCUMENT_BYTES);
    // The limit is inclusive: a document of exactly the limit is parsed normally and logs nothing.
    EXPECT_EQ(parse(atLimit), (Pairs{{"Impression", "https://px.test/a"}}));
    EXPECT_TRUE(lines.empty());

    // One space inserted after head keeps the XML well formed and makes the document 1048577
    // bytes, so the refusal can only come from its length.
    atLimit.insert(head.size(), " ");
    EXPECT_TRUE(parse(atLimit).empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Parse error: document of 1048577 bytes is over the limit of 1048576 bytes");
}

// Matching is exact: a capitalised type, a trailing space, webm, 3gpp and empty are all refused,
// while mp4, m4v and quicktime are accepted.
TEST_F(VastParserTest, SupportedVideoTypes) {
    for (const char* type : {"video/mp4", "video/m4v", "video/quicktime"}) {
        EXPECT_TRUE(VTRVastParser::isVideoTypeSupported(type)) << type;
    }
    for (const char* type : {"video/3gpp", "Video/MP4", "video/mp4 ", "video/webm", ""}) {
        EXPECT_FALSE(VTRVastParser::isVideoTypeSupported(type)) << type;
    }
}

} // namespace
} // namespace kcs::ads
