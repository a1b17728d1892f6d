#include "host/base/KeyedArchive.h"

#include <gtest/gtest.h>

#include "testsupport/Paths.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace host::base {
namespace {

// A pixel record: a URL and a kind.
struct Pixel : Archivable {
    std::optional<Url> url;
    int64_t type = -1;

    Pixel() = default;
    explicit Pixel(const KeyedUnarchiver& coder) {
        if (coder.containsValueForKey("url")) url = coder.decodeUrl("url");
        if (coder.containsValueForKey("type")) type = coder.decodeInteger("type");
    }
    std::string archiveClassName() const override { return "TestPixel"; }
    void encodeWithCoder(KeyedArchiver& coder) const override {
        coder.encodeObject("url", url);
        coder.encodeInteger("type", type);
    }
};

// A record with a property of every kind; its defaults differ from the stored values.
struct Episode : Archivable {
    std::optional<std::string> title = std::string("untitled");
    std::optional<std::string> secondaryId = std::string("default id");
    bool adsPermitted = true;
    int64_t contentType = 7;
    double rating = 0.5;
    std::optional<Date> publicationDate;
    std::optional<Color> tint;
    std::vector<std::shared_ptr<Pixel>> events;
    ArchiveDictionary history;
    ArchiveArray channelIds;
    std::shared_ptr<Episode> next;

    Episode() = default;
    explicit Episode(const KeyedUnarchiver& coder) {
        if (coder.containsValueForKey("title")) title = coder.decodeString("title");
        if (coder.containsValueForKey("secondaryId")) secondaryId = coder.decodeString("secondaryId");
        if (coder.containsValueForKey("adsPermitted")) adsPermitted = coder.decodeBool("adsPermitted");
        if (coder.containsValueForKey("contentType")) contentType = coder.decodeInteger("contentType");
        if (coder.containsValueForKey("rating")) rating = coder.decodeDouble("rating");
        publicationDate = coder.decodeDate("publicationDate");
        tint = coder.decodeColor("tint");
        if (const auto* list = coder.decodeObject("events").as<ArchiveArray>()) {
            for (const auto& element : *list) events.push_back(element.asRecord<Pixel>());
        }
        if (const auto* map = coder.decodeObject("history").as<ArchiveDictionary>()) history = *map;
        if (const auto* list = coder.decodeObject("channelIds").as<ArchiveArray>()) channelIds = *list;
        next = coder.decodeObjectOfClass<Episode>("next");
    }
    std::string archiveClassName() const override { return "TestEpisode"; }
    void encodeWithCoder(KeyedArchiver& coder) const override {
        coder.encodeObject("title", title);
        coder.encodeObject("secondaryId", secondaryId);
        coder.encodeBool("adsPermitted", adsPermitted);
        coder.encodeInteger("contentType", contentType);
        coder.encodeDouble("rating", rating);
        coder.encodeObject("publicationDate", publicationDate);
        coder.encodeObject("tint", tint);
        ArchiveArray list;
        for (const auto& pixel : events) list.emplace_back(pixel);
        coder.encodeObject("events", std::move(list));
        coder.encodeObject("history", history);
        coder.encodeObject("channelIds", channelIds);
        coder.encodeObject("next", next);
    }
};

// A record that keeps whatever it finds under the keys it knows, as it was stored.
struct Bag : Archivable {
    static constexpr const char* KEYS[] = {"a-inner", "b-leaf-again", "bytes", "colour", "dict", "doubles",
                                           "flags", "integers", "key \"quoted\"\n", "no-bytes", "strings",
                                           "empty", "leaf", "url", "when", "title"};
    ArchiveDictionary fields;

    explicit Bag(const KeyedUnarchiver& coder) {
        for (const char* key : KEYS) {
            if (coder.containsValueForKey(key)) fields[key] = coder.decodeObject(key);
        }
    }
    std::string archiveClassName() const override { return "TestRecord"; }
    void encodeWithCoder(KeyedArchiver& coder) const override {
        for (const auto& [key, value] : fields) coder.encodeObject(key, value);
    }
};

class KeyedArchiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerArchivableClass<Pixel>("TestPixel");
        registerArchivableClass<Episode>("TestEpisode");
        registerArchivableClass<Bag>("TestRecord");
    }

    static std::shared_ptr<Episode> fullEpisode() {
        auto episode = std::make_shared<Episode>();
        episode->title = "Zibbs \xE2\x98\x85 \"live\"";
        episode->secondaryId = std::nullopt; // a stored none
        episode->adsPermitted = false;
        episode->contentType = -3;
        episode->rating = 2.0;
        episode->publicationDate = Date(1774785909123);
        episode->tint = Color{0.25, 0.5, 1, 0.75};
        auto pixel = std::make_shared<Pixel>();
        pixel->url = Url::parse("https://track.example/p?x=1");
        pixel->type = 1;
        episode->events = {pixel, pixel};
        episode->history = {{"v1", ArchiveValue(int64_t{3})}, {"v2", ArchiveValue(pixel)}};
        episode->channelIds = {"featured", "abc", ArchiveValue(std::nan("")), ArchiveValue(-INFINITY)};
        episode->next = std::make_shared<Episode>();
        return episode;
    }

    static std::string text(const Data& data) { return std::string(data.begin(), data.end()); }
    static Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }
};

TEST_F(KeyedArchiveTest, EveryKindSurvivesARoundTrip) {
    Data data = KeyedArchiver::archivedDataWithRootObject(fullEpisode());
    std::string error;
    auto episode = KeyedUnarchiver::unarchiveObjectOfClass<Episode>(data, &error);
    ASSERT_TRUE(episode) << error;
    EXPECT_EQ(episode->title, "Zibbs \xE2\x98\x85 \"live\"");
    EXPECT_EQ(episode->secondaryId, std::nullopt); // stored none, not the default
    EXPECT_FALSE(episode->adsPermitted);
    EXPECT_EQ(episode->contentType, -3);
    EXPECT_EQ(episode->rating, 2.0);
    EXPECT_EQ(episode->publicationDate, Date(1774785909123));
    EXPECT_EQ(episode->tint, (Color{0.25, 0.5, 1, 0.75}));
    ASSERT_EQ(episode->events.size(), 2u);
    ASSERT_TRUE(episode->events[0]);
    EXPECT_EQ(episode->events[0]->url->absoluteString(), "https://track.example/p?x=1");
    EXPECT_EQ(episode->events[0]->type, 1);
    EXPECT_EQ(episode->events[0], episode->events[1]); // one record, reached twice
    EXPECT_EQ(episode->history.at("v2").asRecord<Pixel>(), episode->events[0]);
    EXPECT_EQ(*episode->history.at("v1").as<int64_t>(), 3);
    ASSERT_EQ(episode->channelIds.size(), 4u);
    EXPECT_EQ(*episode->channelIds[1].as<std::string>(), "abc");
    EXPECT_TRUE(std::isnan(*episode->channelIds[2].as<double>()));
    EXPECT_EQ(*episode->channelIds[3].as<double>(), -INFINITY);
    ASSERT_TRUE(episode->next);
    EXPECT_EQ(episode->next->title, "untitled");
    EXPECT_EQ(episode->next->next, nullptr);
}

// The file was written by the app's first archive writer; it must read, and write again byte for byte.
TEST_F(KeyedArchiveTest, AnArchiveFromTheFirstWriterReadsAndWritesAgainByteForByte) {
    std::ifstream file(testsupport::sourcePath("host/base/tests/data/keyed-archive-v1.json"), std::ios::binary);
    ASSERT_TRUE(file);
    Data stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string error;
    auto root = KeyedUnarchiver::unarchiveObjectOfClass<Bag>(stored, &error);
    ASSERT_TRUE(root) << error;

    const ArchiveDictionary& fields = root->fields;
    auto leaf = fields.at("b-leaf-again").asRecord<Bag>();
    ASSERT_TRUE(leaf);
    EXPECT_EQ(fields.at("a-inner").asRecord<Bag>()->fields.at("leaf").asRecord<Bag>(), leaf); // one record
    EXPECT_EQ(leaf->fields.at("url").as<Url>()->absoluteString(), "https://track.example/p?x=1&y=%C3%A9#top");
    EXPECT_EQ(*leaf->fields.at("when").as<Date>(), Date::distantPast());
    EXPECT_EQ(*fields.at("bytes").as<Data>(), (Data{0, 1, 2, 250, 255}));
    EXPECT_EQ(*fields.at("colour").as<Color>(), (Color{0.25, 0.7, 1, 0.1}));
    const auto& doubles = *fields.at("doubles").as<ArchiveArray>();
    EXPECT_EQ(*doubles[2].as<double>(), 0.1);
    EXPECT_TRUE(std::signbit(*doubles[1].as<double>()));
    EXPECT_EQ(*doubles[10].as<double>(), 5e-324);
    EXPECT_TRUE(std::isnan(*doubles[13].as<double>()));
    EXPECT_EQ(*fields.at("integers").as<ArchiveArray>()->at(2).as<int64_t>(), std::numeric_limits<int64_t>::min());
    const auto& strings = *fields.at("strings").as<ArchiveArray>();
    EXPECT_EQ(*strings[3].as<std::string>(), "controls \b\f\n\r\t \x01\x1f \x7f");
    EXPECT_EQ(*strings[4].as<std::string>(), std::string("nul \0 byte", 10));
    EXPECT_EQ(*strings[5].as<std::string>(), "UTF-8 \xE2\x98\x85 \xF0\x9F\x98\x80");
    EXPECT_EQ(*strings[6].as<std::string>(), "bad \xEF\xBF\xBD\xEF\xBF\xBD( \xEF\xBF\xBD end"); // U+FFFD
    EXPECT_EQ(*fields.at("key \"quoted\"\n").as<std::string>(), "v");
    EXPECT_TRUE(fields.at("dict").as<ArchiveDictionary>()->at("").as<ArchiveDictionary>()->empty());

    EXPECT_EQ(text(KeyedArchiver::archivedDataWithRootObject(root)), text(stored));
}

// Doubles are written as the first writer wrote them, which is not always the shortest form, and
// read back to the same value.
TEST_F(KeyedArchiveTest, DoublesAreWrittenAsTheFirstWriterWroteThem) {
    const struct {
        double value;
        const char* written;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {5.0, "5.0"},
        {100.0, "100.0"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3, "0.3333333333333333"},
        {1e-4, "0.0001"},
        {0.000123, "0.000123"},
        {1e-5, "1e-05"},
        {1e15, "1e+15"},
        {9007199254740992.0, "9.007199254740992e+15"},
        {1e20, "1e+20"},
        {1e100, "1e+100"},
        {1.2345678901234568e+17, "1.2345678901234568e+17"},
        // Longer than the shortest digits that read back the same.
        {1404.63288, "1404.6328799999999"},
        {4.39213692, "4.3921369200000004"},
        {22.2456391, "22.245639100000002"},
        {5.405727442245318e+16, "5.4057274422453184e+16"},
        {-3.5912667368320655e-182, "-3.5912667368320656e-182"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        auto episode = std::make_shared<Episode>();
        episode->rating = c.value;
        const Data data = KeyedArchiver::archivedDataWithRootObject(episode);
        EXPECT_NE(text(data).find(std::string("\"rating\":") + c.written + ",\"secondaryId\""), std::string::npos)
            << text(data);
        auto read = KeyedUnarchiver::unarchiveObjectOfClass<Episode>(data);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->rating, c.value);
        EXPECT_EQ(std::signbit(read->rating), std::signbit(c.value));
    }
}

// Archives are JSON to whoever wrote them by hand or damaged them: read as any JSON reader would.
TEST_F(KeyedArchiveTest, AnyWellFormedJsonSpellingReadsTheSame) {
    struct Case {
        const char* name;
        std::string archive;
        std::string title; // what the record holds under "title"
    };
    const std::string record = R"("objects":[{"$class":"TestRecord","fields":{"title":)";
    const Case cases[] = {
        {"spaces and a byte-order mark",
         "\xEF\xBB\xBF \r\n\t{ \"format\" : \"tessel-keyed-archive\" , \"version\" : 1 , \"root\" : { \"$ref\" : 0 } , " +
             record + R"( "a" } } ] } )",
         "a"},
        {"members in any order, version as a double",
         R"({"root":{"$ref":0},"version":1.0,)" + record + R"("b"}}],"format":"tessel-keyed-archive"})", "b"},
        {"the last of repeated keys",
         R"({"format":"tessel-keyed-archive","version":1,"root":{"$ref":0},)" + record +
             R"("x","title":"c"}}]})",
         "c"},
        {"escapes and surrogate pairs",
         R"({"format":"tessel-keyed-archive","version":1,"root":{"$ref":0},)" + record +
             R"("\u00e9\ud83d\ude00\/\u0000"}}]})",
         std::string("\xC3\xA9\xF0\x9F\x98\x80/\0", 8)},
        {"an unreferenced record nested deep",
         R"({"format":"tessel-keyed-archive","version":1,"root":{"$ref":0},)" + record + R"("d"}},)" +
             std::string(100000, '[') + std::string(100000, ']') + "]}",
         "d"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto read = KeyedUnarchiver::unarchiveObjectOfClass<Bag>(bytes(c.archive), &error);
        ASSERT_TRUE(read) << c.name << ": " << error;
        EXPECT_EQ(*read->fields.at("title").as<std::string>(), c.title) << c.name;
    }
}

TEST_F(KeyedArchiveTest, MissingKeysKeepTheirDefaults) {
    // An archive of an older version that knew only the title.
    auto episode = KeyedUnarchiver::unarchiveObjectOfClass<Episode>(bytes(
        R"({"format":"tessel-keyed-archive","version":1,"root":{"$ref":0},
            "objects":[{"$class":"TestEpisode","fields":{"title":"Old"}}]})"));
    ASSERT_TRUE(episode);
    EXPECT_EQ(episode->title, "Old");
    EXPECT_EQ(episode->secondaryId, "default id");
    EXPECT_TRUE(episode->adsPermitted);
    EXPECT_EQ(episode->contentType, 7);
    EXPECT_EQ(episode->rating, 0.5);
}

TEST_F(KeyedArchiveTest, ValuesOfAnotherKindReadAsNoneOrConvertBetweenNumbers) {
    auto episode = KeyedUnarchiver::unarchiveObjectOfClass<Episode>(bytes(
        R"({"format":"tessel-keyed-archive","version":1,"root":{"$ref":0},
            "objects":[{"$class":"TestEpisode","fields":{"title":5,"adsPermitted":0,"contentType":2.9,
                        "rating":true,"publicationDate":"yesterday","next":{"$ref":1}}},
                       {"$class":"TestPixel","fields":{}}]})"));
    ASSERT_TRUE(episode);
    EXPECT_EQ(episode->title, std::nullopt);
    EXPECT_FALSE(episode->adsPermitted);
    EXPECT_EQ(episode->contentType, 2);
    EXPECT_EQ(episode->rating, 1.0);
    EXPECT_EQ(episode->publicationDate, std::nullopt);
    EXPECT_EQ(episode->next, nullptr); // a pixel is not an episode
}

TEST_F(KeyedArchiveTest, DamagedArchivesAreRefusedWithAReason) {
    std::string good = text(KeyedArchiver::archivedDataWithRootObject(fullEpisode()));
    std::string flipped = good;
    flipped[good.find("TestPixel") + 4] ^= 0x20; // "TestpIxel": an unknown class
    std::string brokenSyntax = good;
    brokenSyntax[0] = 'x';
    const std::string header = R"({"format":"tessel-keyed-archive","version":1,)";
    std::string deep =
        header + R"("objects":[],"root":)" + std::string(300, '[') + std::string(300, ']') + "}";

    struct Case {
        const char* name;
        std::string archive;
        const char* reason;
    };
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() - 10), "not JSON"},
        {"flipped byte", flipped, "unknown class"},
        {"broken syntax", brokenSyntax, "not JSON"},
        {"wrong type", "[1,2,3]", "not a keyed archive"},
        {"other format", R"({"format":"other","version":1})", "not a keyed archive"},
        {"newer version", R"({"format":"tessel-keyed-archive","version":2,"root":null,"objects":[]})",
         "unsupported version"},
        {"root not a record", header + R"("root":"text","objects":[]})", "root is not a record"},
        {"bad reference", header + R"("root":{"$ref":3},"objects":[]})", "bad record reference"},
        {"cycle",
         header + R"("root":{"$ref":0},"objects":[{"$class":"TestEpisode","fields":{"next":{"$ref":0}}}]})",
         "reaches itself"},
        {"malformed record", header + R"("root":{"$ref":0},"objects":[{"$class":"TestEpisode"}]})",
         "malformed record"},
        {"malformed value",
         header + R"("root":{"$ref":0},"objects":[{"$class":"TestPixel","fields":{"url":{"$url":"a b"}}}]})",
         "malformed URL"},
        {"unknown tag",
         header + R"("root":{"$ref":0},"objects":[{"$class":"TestPixel","fields":{"x":{"$nope":1}}}]})",
         "malformed value"},
        {"too deep", deep, "nested too deeply"},
        {"unbalanced deep nesting", header + R"("root":null,"objects":[)" + std::string(100000, '['), "not JSON"},
        {"lone surrogate", header + R"("root":"\ud800","objects":[]})", "not JSON"},
        {"bytes that are no UTF-8", header + "\"root\":\"\xC3(\",\"objects\":[]}", "not JSON"},
        {"control character in a string", header + "\"root\":\"a\tb\",\"objects\":[]}", "not JSON"},
        {"leading zero", header + R"("root":01,"objects":[]})", "not JSON"},
        {"trailing text", header + R"("root":{"$ref":0},"objects":[]} x)", "not JSON"},
        {"date beyond 64 bits",
         header + R"("root":{"$ref":0},"objects":[{"$class":"TestPixel","fields":{"x":{"$date":9223372036854775808}}}]})",
         "malformed value"},
        {"integer beyond 63 bits", header + R"("root":9223372036854775808,"objects":[]})", "integer out of range"},
        {"colour component beyond a double",
         header + R"("root":{"$ref":0},"objects":[{"$class":"TestPixel","fields":{"x":{"$color":[0,0,0,1e400]}}}]})",
         "malformed colour"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(bytes(c.archive), &error), nullptr) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

TEST_F(KeyedArchiveTest, FactoryThatThrowsRefusesTheArchive) {
    registerArchivableClass("TestRefusing", [](const KeyedUnarchiver&) -> std::shared_ptr<Archivable> {
        throw std::runtime_error("bad data");
    });
    std::string error;
    EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(
                  bytes(R"({"format":"tessel-keyed-archive","version":1,"root":{"$ref":0},
                            "objects":[{"$class":"TestRefusing","fields":{}}]})"),
                  &error),
              nullptr);
    EXPECT_NE(error.find("TestRefusing refused its data: bad data"), std::string::npos) << error;
}

TEST_F(KeyedArchiveTest, BytesTravelAsBase64AndDamagedBase64IsRefused) {
    // Every byte value, NUL and bytes that are no UTF-8 included.
    Data all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
    auto episode = std::make_shared<Episode>();
    episode->history = {{"body", ArchiveValue(all)}, {"empty", ArchiveValue(Data{})}};
    std::string archived = text(KeyedArchiver::archivedDataWithRootObject(episode));
    EXPECT_NE(archived.find(R"({"$data":"AAECAwQF)"), std::string::npos) << archived;
    auto read = KeyedUnarchiver::unarchiveObjectOfClass<Episode>(bytes(archived));
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->history.at("body").as<Data>());
    EXPECT_EQ(*read->history.at("body").as<Data>(), all);
    EXPECT_EQ(*read->history.at("empty").as<Data>(), Data{});
    EXPECT_EQ(read->history.at("body").as<std::string>(), nullptr); // bytes are not a string

    const std::string header = R"({"format":"tessel-keyed-archive","version":1,)";
    for (const char* body : {R"("AB$=")", R"("QUJD=")", "17"}) {
        std::string error;
        std::string archive = header + R"("root":{"$ref":0},"objects":[{"$class":"TestPixel","fields":{"x":{"$data":)" +
                              body + "}}}]}";
        EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(bytes(archive), &error), nullptr) << body;
        EXPECT_NE(error.find("malformed"), std::string::npos) << error;
    }
}

TEST_F(KeyedArchiveTest, ArchivingARecordThatReachesItselfThrows) {
    auto episode = std::make_shared<Episode>();
    episode->next = episode;
    EXPECT_THROW(KeyedArchiver::archivedDataWithRootObject(episode), std::logic_error);
    episode->next = nullptr; // break the cycle so the record can be freed
}

} // namespace
} // namespace host::base
