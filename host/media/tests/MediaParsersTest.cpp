/*
 * Table tests of the time type, the playlist parser, the URI resolver and the movie file readers.
 * They cover rounding seconds into a timescale, times that are not numbers and how they order, the
 * playlist limits and error texts, and relative references against a playlist URL. The movie cases
 * read the duration and title from ISO boxes. Those files are built with the box helpers, so each
 * malformed case differs from a good file in one field.
 */
#include "MovieFileBuilder.h"
#include "host/media/MediaParsers.h"
#include "host/media/Time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace host::media {
namespace {

TEST(TimeTest, MakeWithSecondsRoundsToTheNearestValue) {
    struct Case {
        double seconds;
        int32_t timescale;
        int64_t value;
    };
    // Each value is seconds × timescale rounded to the nearest whole unit: 12.5 × 600 = 7500,
    // (1/3) × 600 = 200, 0.0004 × 1000 = 0.4 gives 0, and ±0.0005 × 1000 gives ±1.
    const Case cases[] = {
        {0.1f, 1000000000, 100000001}, // the single-precision tenth is a little above 0.1
        {0.1, 1000000000, 100000000},
        {12.5, 600, 7500},
        {1.0 / 3, 600, 200},
        {0.0004, 1000, 0},
        {0.0005, 1000, 1},
        {-0.0005, 1000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        Time time = Time::makeWithSeconds(c.seconds, c.timescale);
        EXPECT_TRUE(time.isNumeric());
        EXPECT_EQ(time.value, c.value);
        EXPECT_EQ(time.timescale, c.timescale);
    }
}

TEST(TimeTest, TimesThatAreNotNumbers) {
    EXPECT_TRUE(std::isnan(Time::invalid().seconds()));
    EXPECT_TRUE(std::isnan(Time::indefinite().seconds()));
    EXPECT_TRUE(std::isinf(Time::positiveInfinity().seconds()));
    // A zero timescale or NaN seconds gives an invalid time. An infinite value gives positive
    // infinity, and so does a finite one too large for the value field, since 1e300 × 600 is past
    // int64.
    EXPECT_FALSE(Time::makeWithSeconds(1, 0).isValid());
    EXPECT_FALSE(Time::makeWithSeconds(NAN, 600).isValid());
    EXPECT_TRUE(Time::makeWithSeconds(INFINITY, 600).isPositiveInfinity());
    EXPECT_TRUE(Time::makeWithSeconds(1e300, 600).isPositiveInfinity());
}

TEST(TimeTest, ComparisonIsExactAcrossTimescales) {
    // Times compare by their value, not their fields: 1/2 equals 300/600, and 299/600 is below it.
    EXPECT_EQ(Time::make(1, 2), Time::make(300, 600));
    EXPECT_LT(Time::make(299, 600), Time::make(1, 2));
    // The largest finite value still orders below positive infinity.
    EXPECT_LT(Time::make(INT64_MAX, 1000000000), Time::positiveInfinity());
    // Times that are not numbers order above positive infinity, and invalid and indefinite compare
    // equal to each other.
    EXPECT_LT(Time::positiveInfinity(), Time::indefinite());
    EXPECT_EQ(Time::invalid(), Time::indefinite());
    EXPECT_GT(Time::make(-1, 1), Time::make(INT64_MIN, 1));
}

// One playlist case. It gives whether parsing succeeds; on success, the master flag, the variant
// URI, the summed duration and the live flag; on failure, the exact error text.
struct PlaylistCase {
    const char* name;
    std::string text;
    bool ok;
    bool master;
    std::string variant;
    double duration;
    bool live;
    const char* error;
};

TEST(PlaylistTest, ParsesMasterAndMediaPlaylistsAndRefusesBrokenOnes) {
    // The "#EXTM3U\n" header is 8 bytes, so the text is MAX_PLAYLIST_BYTES + 8 bytes, past the
    // limit.
    std::string huge = "#EXTM3U\n" + std::string(MAX_PLAYLIST_BYTES, '#');
    std::string manySegments = "#EXTM3U\n";
    // i runs from 0 to MAX_PLAYLIST_SEGMENTS inclusive, which gives one tag more than the limit.
    for (size_t i = 0; i <= MAX_PLAYLIST_SEGMENTS; ++i)
        manySegments += "#EXTINF:1\n"; // the tag alone keeps it under the size limit
    // Several cases carry rules beyond their names. The master keeps its first variant even with a
    // higher bandwidth after it. A media playlist without #EXT-X-ENDLIST is live, and its segments
    // are still summed (6 + 6 = 12). CRLF endings, a title after the comma and a leading
    // byte-order mark are accepted. Errors name the 1-based line. Two durations of 10^308 each
    // parse, but their sum passes the largest double.
    const PlaylistCase cases[] = {
        {"master with two variants",
         "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow/index.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=2000000\nhigh/index.m3u8\n",
         true, true, "low/index.m3u8", 0, false, ""},
        {"three segments",
         "#EXTM3U\r\n#EXT-X-TARGETDURATION:10\r\n#EXTINF:10.0,\r\na.ts\r\n#EXTINF:9.5,title\r\nb.ts\r\n"
         "#EXTINF:4,\r\nc.ts\r\n#EXT-X-ENDLIST\r\n",
         true, false, "", 23.5, false, ""},
        {"live", "#EXTM3U\n#EXTINF:6,\na.ts\n#EXTINF:6,\nb.ts\n", true, false, "", 12, true, ""},
        {"byte-order mark", "\xEF\xBB\xBF#EXTM3U\n#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n", true, false, "", 1,
         false, ""},
        {"no header", "#EXTINF:10,\na.ts\n#EXT-X-ENDLIST\n", false, false, "", 0, false, "no #EXTM3U header"},
        {"empty", "", false, false, "", 0, false, "no #EXTM3U header"},
        {"duration not a number", "#EXTM3U\n#EXTINF:ten,\na.ts\n", false, false, "", 0, false,
         "malformed #EXTINF duration on line 2"},
        {"negative duration", "#EXTM3U\n#EXTINF:-1,\na.ts\n", false, false, "", 0, false,
         "malformed #EXTINF duration on line 2"},
        {"infinite duration", "#EXTM3U\n#EXTINF:inf,\na.ts\n", false, false, "", 0, false,
         "malformed #EXTINF duration on line 2"},
        {"durations add up past any number",
         "#EXTM3U\n#EXTINF:1" + std::string(308, '0') + ",\na.ts\n#EXTINF:1" + std::string(308, '0') +
             ",\nb.ts\n",
         false, false, "", 0, false, "segment durations add up past any number"},
        {"master without a URI", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-ENDLIST\n", false, false, "",
         0, false, "master playlist without a variant URI"},
        {"variants and segments", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n#EXTINF:1,\na.ts\n", false,
         false, "", 0, false, "playlist mixes variants and segments"},
        {"no segments", "#EXTM3U\n#EXT-X-ENDLIST\n", false, false, "", 0, false,
         "media playlist without segments"},
        {"oversized", huge, false, false, "", 0, false, "playlist larger than 1048576 bytes"},
        {"too many segments", manySegments, false, false, "", 0, false, "more than 100000 segments"},
    };
    for (const PlaylistCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        std::optional<PlaylistInfo> info = parsePlaylist(c.text, &error);
        // ASSERT rather than EXPECT, because the field checks below dereference `info`.
        ASSERT_EQ(info.has_value(), c.ok) << error;
        if (!c.ok) {
            EXPECT_EQ(error, c.error);
            continue;
        }
        EXPECT_EQ(info->isMaster, c.master);
        EXPECT_EQ(info->variantUri, c.variant);
        EXPECT_DOUBLE_EQ(info->durationSeconds, c.duration);
        EXPECT_EQ(info->live, c.live);
    }
}

TEST(PlaylistTest, RelativeUrisResolveAgainstThePlaylist) {
    const std::pair<const char*, const char*> cases[] = {
        {"low/index.m3u8", "https://cdn.test/show/ep1/low/index.m3u8"},
        {"../ep2/index.m3u8", "https://cdn.test/show/ep2/index.m3u8"},
        {"/root.m3u8", "https://cdn.test/root.m3u8"},
        {"//other.test/a.m3u8", "https://other.test/a.m3u8"},
        {"http://plain.test/x/./y.m3u8", "http://plain.test/x/y.m3u8"},
        {"v.m3u8?token=1", "https://cdn.test/show/ep1/v.m3u8?token=1"},
    };
    // The base's query is dropped and its directory kept. A rooted path replaces the whole path,
    // and a scheme-relative reference takes https from the base. Dot segments are removed, and the
    // reference's own query is kept.
    for (const auto& [reference, expected] : cases) {
        EXPECT_EQ(resolveUriReference("https://cdn.test/show/ep1/master.m3u8?sig=a", reference), expected)
            << reference;
    }
    // A base without a scheme can't anchor the reference, so no URL is produced.
    EXPECT_EQ(resolveUriReference("relative/master.m3u8", "v.m3u8"), std::nullopt);
}

TEST(MovieFileTest, ReadsTheDurationFromTheMovieHeader) {
    struct Case {
        const char* name;
        std::string bytes;
        double seconds;
    };
    // The duration is the header's units over its time scale: 24000 / 600 = 40, 7200 × 90000 /
    // 90000 = 7200, and 12345 / 1000 = 12.345. The last case's 32-bit size of 0 makes the movie
    // box run to the end of the file.
    const Case cases[] = {
        {"version 0", movieFile(movieHeader(0, 600, 24000)), 40},
        {"version 1", movieFile(movieHeader(1, 90000, 7200ull * 90000)), 7200},
        {"64-bit movie box size", movieFile(movieHeader(0, 1000, 12345), true), 12.345},
        {"movie box to the end", box("ftyp", "isom") + be(0, 4) + "moov" + movieHeader(0, 1, 3), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        std::optional<double> duration = parseMovieDuration(c.bytes, &error);
        ASSERT_TRUE(duration) << error;
        EXPECT_DOUBLE_EQ(*duration, c.seconds);
    }
}

TEST(MovieFileTest, RefusesMalformedFilesWithoutReadingPastTheirEnd) {
    std::string good = movieFile(movieHeader(0, 600, 24000));
    std::string pastParent = box("moov", movieHeader(0, 600, 1));
    // Byte 3 is the low byte of the 32-bit size, so the movie box now claims 4 bytes fewer than
    // the header box it holds.
    pastParent[3] = static_cast<char>(pastParent[3] - 4); // the movie box now ends inside its header child
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    // Several cases hinge on a single value. The truncated file is cut halfway, inside the movie
    // box. A 64-bit size of UINT64_MAX is refused as running past its parent. A size of 4 can't
    // cover its own 8-byte header. A header payload of 12 bytes can't hold the scale and duration.
    // A duration field of all ones, in either width, means unknown.
    const Case cases[] = {
        {"empty", "", "no movie box"},
        {"no movie box", box("ftyp", "isom") + box("mdat", "data"), "no movie box"},
        {"no movie header", box("moov", box("trak", "")), "no movie header box"},
        {"truncated file", good.substr(0, good.size() / 2), "box runs past its parent"},
        {"child past its parent", pastParent, "box runs past its parent"},
        {"size below header", be(4, 4) + "moov", "box size below its header's"},
        {"truncated 64-bit size", be(1, 4) + "moov" + be(0, 4), "truncated 64-bit box size"},
        {"huge 64-bit size", be(1, 4) + "moov" + be(UINT64_MAX, 8), "box runs past its parent"},
        {"short header payload", box("moov", box("mvhd", be(0, 4) + be(0, 8))), "truncated movie header"},
        {"version 2", box("moov", box("mvhd", be(0x02000000, 4) + std::string(40, '\0'))),
         "unknown movie header version 2"},
        {"time scale 0", box("moov", movieHeader(0, 0, 10)), "movie time scale is 0"},
        {"unknown duration", box("moov", movieHeader(0, 600, UINT32_MAX)), "movie duration is unknown"},
        {"unknown 64-bit duration", box("moov", movieHeader(1, 600, UINT64_MAX)),
         "movie duration is unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // A refused file yields no duration at all, and the error text tells which check refused
        // it.
        EXPECT_FALSE(parseMovieDuration(c.bytes, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(MovieFileTest, ReadsTheTitleFromTheUserDataNameItem) {
    const std::string header = movieHeader(0, 600, 24000);
    auto named = [&](const std::string& item) { return box("moov", header + box("udta", item)); };
    // The length field is written separately from the text here, so the two can disagree. The
    // value after the length is the same one titleData writes.
    auto nameItem = [](uint64_t length, const std::string& text) {
        return box("\xA9nam", be(length, 2) + be(0x15C7, 2) + text);
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> title;
    };
    // A title is read only from user data inside the movie box, and it may follow other items.
    // Only the first text of the name item is used. An empty text, a length past the item and text
    // over MAX_MOVIE_TITLE_BYTES all give no title. So do control characters and bytes that are
    // not UTF-8, including the overlong \xC0\xAF.
    const Case cases[] = {
        {"title", box("moov", header + titleData("clip-5s.mp4")), "clip-5s.mp4"},
        {"after other user data", named(box("\xA9" "cmt", "x") + nameItem(6, "Rocket")), "Rocket"},
        {"UTF-8", box("moov", titleData("Pip & Dot \xE2\x80\x94 Teil 2")), "Pip & Dot \xE2\x80\x94 Teil 2"},
        {"only the first text", named(nameItem(3, "One" + be(3, 2) + be(0x15C7, 2) + "Two")), "One"},
        {"longest", box("moov", titleData(std::string(MAX_MOVIE_TITLE_BYTES, 'a'))),
         std::string(MAX_MOVIE_TITLE_BYTES, 'a')},
        {"no user data", movieFile(header), std::nullopt},
        {"user data outside the movie box", box("moov", header) + titleData("x"), std::nullopt},
        {"no name item", named(box("\xA9" "cmt", "x")), std::nullopt},
        {"empty", named(nameItem(0, "")), std::nullopt},
        {"length past the item", named(nameItem(9, "Rocket")), std::nullopt},
        {"no room for the length", named(box("\xA9nam", "ab")), std::nullopt},
        {"too long", box("moov", titleData(std::string(MAX_MOVIE_TITLE_BYTES + 1, 'a'))), std::nullopt},
        {"control character", box("moov", titleData("a\nb")), std::nullopt},
        {"not UTF-8", box("moov", titleData("caf\xE9")), std::nullopt},
        {"overlong UTF-8", box("moov", titleData("\xC0\xAF")), std::nullopt},
        {"malformed user data box", box("moov", header + box("udta", be(99, 4) + "\xA9nam")), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The title reader returns only an optional with no error text, so a malformed item looks
        // the same as a missing one.
        EXPECT_EQ(parseMovieTitle(c.bytes), c.title);
    }
}

} // namespace
} // namespace host::media
