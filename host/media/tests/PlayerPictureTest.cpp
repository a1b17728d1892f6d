/*
 * Checks the picture and caption helpers. The tests cover how pictureRect fits a 16:9 picture into
 * a view under each gravity, and how minutesAndSeconds formats a time. They also cover how
 * placeholderCaption names the current item, from its URL or from the movie's own title, and adds
 * its current time and duration as the item loads and plays.
 */
#include "MediaTestSupport.h"
#include "MovieFileBuilder.h"

#include "host/media/Player.h"
#include "host/media/PlayerItem.h"
#include "host/media/PlayerPicture.h"
#include "testsupport/TempDir.h"

#include <cmath>

namespace host::media {
namespace {

TEST(PlayerPictureTest, GravityPlacesTheSixteenByNinePicture) {
    struct Case {
        double width;
        double height;
        VideoGravity gravity;
        PictureRect expected;
    };
    // In 1024x768, RESIZE_ASPECT keeps the width, so the height is 1024 x 9/16 = 576, centred at y
    // = (768 - 576) / 2 = 96. RESIZE_ASPECT_FILL keeps the height instead, so the width is 768 x
    // 16/9 = 1365.33 and x = (1024 - 1365.33) / 2 = -170.67, past both edges. A zero width gives a
    // zero-width rect at full height.
    const Case cases[] = {
        {1024, 768, VideoGravity::RESIZE, {0, 0, 1024, 768}},
        {1024, 768, VideoGravity::RESIZE_ASPECT, {0, 96, 1024, 576}},
        {1024, 768, VideoGravity::RESIZE_ASPECT_FILL, {-170.66666666666666, 0, 1365.3333333333333, 768}},
        {1600, 600, VideoGravity::RESIZE_ASPECT, {266.66666666666669, 0, 1066.6666666666667, 600}},
        {1600, 600, VideoGravity::RESIZE_ASPECT_FILL, {0, -150, 1600, 900}},
        {0, 600, VideoGravity::RESIZE_ASPECT, {0, 0, 0, 600}},
    };
    for (const Case& c : cases) {
        PictureRect rect = pictureRect(c.width, c.height, c.gravity);
        EXPECT_DOUBLE_EQ(rect.x, c.expected.x);
        EXPECT_DOUBLE_EQ(rect.y, c.expected.y);
        EXPECT_DOUBLE_EQ(rect.width, c.expected.width);
        EXPECT_DOUBLE_EQ(rect.height, c.expected.height);
    }
}

TEST(PlayerPictureTest, MinutesAndSeconds) {
    // Fractions are dropped (75.9 s shows as 01:15). Minutes are not folded into hours (7200 s is
    // 120:00). A time that is not finite shows as --:--.
    EXPECT_EQ(minutesAndSeconds(0), "00:00");
    EXPECT_EQ(minutesAndSeconds(75.9), "01:15");
    EXPECT_EQ(minutesAndSeconds(7200), "120:00");
    EXPECT_EQ(minutesAndSeconds(NAN), "--:--");
    EXPECT_EQ(minutesAndSeconds(INFINITY), "--:--");
}

using PlayerCaptionTest = MediaTest;

TEST_F(PlayerCaptionTest, CaptionNamesTheItemByItsLastTwoPathComponentsAndItsTimes) {
    auto player = Player::create();
    // A player without an item has an empty caption.
    EXPECT_EQ(placeholderCaption(*player), "");
    // The name is the last two path components with the query dropped and "%20" decoded to a
    // blank. Until the item is ready, its duration shows as --:--.
    auto item = PlayerItem::playerItemWithURL(
        scripted("https://media.test/show/episode%201/index.m3u8?sig=2", MediaScript{.durationSeconds = 95}));
    player->replaceCurrentItem(item);
    EXPECT_EQ(placeholderCaption(*player), "episode 1/index.m3u8\n00:00 / --:--");
    settle();
    player->play();
    // 61.5 s of play shows as 01:01, the half second dropped, against the scripted 95 s.
    loop.runFor(61500);
    EXPECT_EQ(placeholderCaption(*player), "episode 1/index.m3u8\n01:01 / 01:35");

    // A single component stands alone, a bare root gives an empty name, and a trailing slash is
    // ignored ("a/b/c/" gives "b/c").
    const std::pair<const char*, const char*> names[] = {
        {"https://media.test/clip.mp4", "clip.mp4"},
        {"https://media.test/", ""},
        {"file:///cache/ads/22A4E5.mp4", "ads/22A4E5.mp4"},
        {"https://media.test/a/b/c/", "b/c"},
    };
    for (const auto& [url, name] : names) {
        player->replaceCurrentItem(PlayerItem::playerItemWithURL(scripted(url, MediaScript{.durationSeconds = 5})));
        settle();
        EXPECT_EQ(placeholderCaption(*player), std::string(name) + "\n00:00 / 00:05") << url;
    }
}

TEST_F(PlayerCaptionTest, AMovieThatNamesItselfIsCaptionedByItsTitle) {
    testsupport::TempDir dir;
    // A cache file named by a hash, holding a creative that carries its own name.
    dir.write("22A4E5.mp4", box("ftyp", "isom") + box("moov", movieHeader(0, 1000, 5000) + titleData("clip-5s.mp4")));
    // The caption takes the title stored inside the movie rather than the hash-named path, which
    // the URL table above would render as "ads/22A4E5.mp4".
    auto player = Player::playerWithItem(PlayerItem::playerItemWithURL(url("file://" + dir.path() + "/22A4E5.mp4")));
    settle();
    EXPECT_EQ(placeholderCaption(*player), "clip-5s.mp4\n00:00 / 00:05");
}

} // namespace
} // namespace host::media
