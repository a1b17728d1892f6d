// Pictures of the tile pages drawn by host/render. The PNGs stay beside the test binary in
// "screenshots/" for a look by eye; the assertions read the view tree's text dump and a few pixels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "ScreensTest.h"
#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "app/core/CHTheme.h"
#include "app/core/CHVideoHistoryManager.h"
#include "app/screens/CHChannelsViewController.h"
#include "app/screens/CHFeaturedViewController.h"
#include "app/screens/CHMyHistoryViewController.h"
#include "host/base/UserDefaults.h"
#include "host/ui/Image.h"
#include "host/ui/ViewDump.h"
#include "host/vendor/ImageLoader.h"

namespace screens_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using host::base::Color;

// Thumbnails are red, the banner is green and the root backdrop is dark blue, so every sampled
// pixel shows which layer covers that point.
constexpr Color RED{0.9, 0.1, 0.1, 1};
constexpr Color GREEN{0.1, 0.8, 0.2, 1};
constexpr Color BACKDROP{0.05, 0.1, 0.4, 1};

// Makes a 16 x 16 RGBA image of a single colour. Each channel is scaled by 255 and truncated, so
// 0.9 becomes 229.
std::shared_ptr<const host::ui::Image> solid(const Color& c) {
    const int side = 16;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < side * side; ++i) {
        pixels.push_back(static_cast<uint8_t>(c.red * 255));
        pixels.push_back(static_cast<uint8_t>(c.green * 255));
        pixels.push_back(static_cast<uint8_t>(c.blue * 255));
        pixels.push_back(255);
    }
    return host::ui::Image::imageWithBitmap(host::ui::Bitmap{side, side, std::move(pixels)});
}

// Compares red, green and blue only, each within 0.12. Alpha is ignored, which lets rendering
// rounding and blended shadows still match.
bool closeTo(const Color& actual, const Color& expected) {
    const double tolerance = 0.12;
    return std::fabs(actual.red - expected.red) < tolerance && std::fabs(actual.green - expected.green) < tolerance &&
           std::fabs(actual.blue - expected.blue) < tolerance;
}

// The small and medium thumbnails share one URL, so one scripted image serves a tile whichever
// size it asks for.
std::shared_ptr<CHVideo> video(const std::string& id) {
    auto v = std::make_shared<CHVideo>();
    v->identifier = id;
    v->channelIds = {"featured", "c0"};
    v->renditionUrl = host::base::Url::parse("https://media.test/" + id + ".m3u8");
    v->thumbnailUrlSmall = host::base::Url::parse("https://img.test/" + id + ".png");
    v->thumbnailUrlMedium = host::base::Url::parse("https://img.test/" + id + ".png");
    return v;
}

class PageScreenshotTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        // User defaults are written to a file in the test's temp area, so view counts and flags do
        // not carry over between tests.
        host::base::UserDefaults::configureStandard(env.temp().file("defaults"));
        // The featured page reports its view: an SDK facade without a session, so nothing leaves.
        CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(nullptr));
        CHPlume::sharedInstance().setPlumeAnalytics(std::make_shared<CHPlumeAnalytics>(nullptr));
        // Clears the model singleton before the channels are filled in, so each test starts with
        // the same content.
        CHModel::resetForTesting();
        useDevice(Device{host::device::IDIOM_PHONE, 320, 568});
        auto& loader = host::vendor::ImageLoader::shared();
        for (int i = 0; i < 6; ++i) {
            // Scripts six video and six channel thumbnails in red. Only c0 and c1 are actually
            // referenced, but the extra entries cost nothing.
            loader.scriptUrlForTesting("https://img.test/v" + std::to_string(i) + ".png", {solid(RED), std::nullopt, 0});
            loader.scriptUrlForTesting("https://img.test/c" + std::to_string(i) + ".png", {solid(RED), std::nullopt, 0});
        }
        loader.scriptUrlForTesting("https://img.test/banner.png", {solid(GREEN), std::nullopt, 0});
        auto channel = std::make_shared<CHChannel>();
        channel->identifier = "c0";
        channel->thumbnailUrl = host::base::Url::parse("https://img.test/c0.png");
        for (int i = 0; i < 6; ++i) channel->videos.push_back(video("v" + std::to_string(i)));
        auto second = std::make_shared<CHChannel>();
        second->identifier = "c1";
        second->thumbnailUrl = host::base::Url::parse("https://img.test/c1.png");
        // Two channels: c0 holds the six videos and c1 holds none. The channels grid should
        // therefore show exactly two tiles.
        CHModel::sharedInstance().contentManager().channels.set({channel, second});
    }
    // The page and root are released first, while the analytics and identity objects they may
    // report to still exist. Only after that are those objects and the model cleared.
    void TearDown() override {
        page.reset();
        root.reset();
        CHPlume::sharedInstance().setPlumeAnalytics(nullptr);
        CHPlume::sharedInstance().setPlumeAds(nullptr);
        CHPlume::sharedInstance().setPlumeIdentityWrapper(nullptr);
        CHModel::resetForTesting();
        ScreensTest::TearDown();
    }
    // Each call builds a new root, so calling show() again, as the shadow test's loop does,
    // replaces the previous screen.
    void show(const std::shared_ptr<CHCollectionViewController>& controller) {
        root = std::make_shared<host::ui::ViewController>();
        showInWindow(root);
        root->view()->setBackgroundColor(BACKDROP);
        page = controller;
        root->addChildViewController(page);
        root->view()->addSubview(page->view());
        page->view()->setFrame(root->view()->bounds());
        page->view()->layoutIfNeeded();
        // Laying out the collection view makes the cells ask for their images. run(50) then lets
        // the scripted loads complete, and the final window layout takes in any size changes.
        page->thumbnailCollectionView->layoutIfNeeded();
        run(50);  // the images' completions
        window->layoutIfNeeded();
    }
    // Renders the screen, keeps the PNG, and returns the picture.
    host::render::Frame shoot(const std::string& name) {
        // The directory sits beside the bundle path. A failed write is reported with its error,
        // but the frame is still returned for the colour checks.
        const std::filesystem::path dir = std::filesystem::path(bundlePath()).parent_path() / "screenshots";
        std::filesystem::create_directories(dir);
        auto frame = host::render::renderScreen();
        std::string error;
        EXPECT_TRUE(frame.writePng((dir / (name + ".png")).string(), error)) << error;
        return frame;
    }
    // The colour at a point of the screen (points, scale 2).
    static Color at(const host::render::Frame& frame, double x, double y) {
        // The frame is drawn at scale 2 and coordinates are truncated, so (160, 60) reads pixel
        // (320, 120).
        return frame.colorAt(static_cast<int>(x * 2), static_cast<int>(y * 2));
    }

    std::shared_ptr<host::ui::ViewController> root;
    std::shared_ptr<CHCollectionViewController> page;
};

TEST_F(PageScreenshotTest, FeaturedPageWithBanner) {
    auto featured = std::make_shared<CHChannel>();
    featured->identifier = "featured";
    // The featured channel reuses c0's six videos, so its tiles use the same red thumbnails.
    featured->videos = CHModel::sharedInstance().contentManager().channels.get()[0]->videos;
    featured->channelBanner = std::make_shared<CHChannelBanner>();
    featured->channelBanner->portraitImage = host::base::Url::parse("https://img.test/banner.png");
    featured->channelBanner->landscapeImage = featured->channelBanner->portraitImage;
    CHModel::sharedInstance().contentManager().featuredChannel.set(featured);
    show(CHCollectionViewController::create<CHFeaturedViewController>(nullptr));
    auto frame = shoot("featured");

    const std::string dump = host::ui::dumpViewTree(*window);
    // The banner's frame starts 250 points above its container's origin, yet the screen at y 60 is
    // green, so the content is shown scrolled to reveal it.
    EXPECT_THAT(dump, HasSubstr("CHFeaturedBanner frame=(0,-250,320,250) id=FeaturedBanner"));
    EXPECT_THAT(dump, HasSubstr("text=\"Watch now\" id=FeaturedBannerButton"));
    // The banner is pulled into view: the play-all button hides.
    EXPECT_THAT(dump, HasSubstr("hidden text=\"" + CHLocalizedString("play_all_button")));
    EXPECT_TRUE(closeTo(at(frame, 160, 60), GREEN)) << "banner";
    // The white line along the banner's lower edge, which rises by the 60-point cut-away from left
    // to right; the button sits in the middle.
    for (double x : {10.0, 40.0, 70.0, 250.0, 280.0, 310.0}) {
        // At x 10 the edge is at 250 - 1.875 = 248.125. At x 310 it is at 250 - 58.125 = 191.875.
        const double edge = 250 - 60 * x / 320;
        EXPECT_TRUE(closeTo(at(frame, x, edge - 0.6), Color{1, 1, 1, 1})) << "white line at x " << x;
        EXPECT_TRUE(closeTo(at(frame, x, edge - 4), GREEN)) << "banner above the line at x " << x;
    }
    // The first tile, one per row, below the banner: the white frame, then the picture.
    EXPECT_TRUE(closeTo(at(frame, 17, 250 + 16 + 0.5), Color{1, 1, 1, 1})) << "frame";
    // 250 + 16 + 40 = 306, inside the first tile's picture, which runs the width of the phone.
    EXPECT_TRUE(closeTo(at(frame, 160, 250 + 16 + 40), RED)) << "title card";
}

TEST_F(PageScreenshotTest, ChannelsGrid) {
    auto grid = CHCollectionViewController::createPlain<CHChannelsViewController>();
    show(grid);
    auto frame = shoot("channels");
    const std::string dump = host::ui::dumpViewTree(*window);
    // The channels grid has no play-all button, not even a hidden one.
    EXPECT_THAT(dump, Not(HasSubstr("play_all_button")));
    // Item 1 is the second channel, c1. It has no videos, but its own thumbnail is red.
    const auto tile = grid->thumbnailCollectionView->layoutAttributesForItemAtIndexPath(host::ui::IndexPath::forItem(1, 0))->frame;
    EXPECT_TRUE(closeTo(at(frame, tile.midX(), tile.midY()), RED));
    // With only two channels, the lower right of the screen shows the backdrop.
    EXPECT_TRUE(closeTo(at(frame, 300, 500), BACKDROP)) << "no third tile";
}

TEST_F(PageScreenshotTest, HistoryWithCounts) {
    auto& history = CHModel::sharedInstance().videoHistoryManager();
    // v0 is started once, v1 twice and v2 three times, which gives the three counts 1, 2 and 3
    // that the dump must show.
    for (const char* id : {"v0", "v1", "v1", "v2", "v2", "v2"}) {
        history.increaseNumberOfTimesStartedWatchingVideoWithId(id);
    }
    show(CHCollectionViewController::create<CHMyHistoryViewController>(nullptr));
    auto frame = shoot("history");
    const std::string dump = host::ui::dumpViewTree(*window);
    for (const char* count : {"text=\"1\"", "text=\"2\"", "text=\"3\""}) EXPECT_THAT(dump, HasSubstr(count));
    EXPECT_THAT(dump, HasSubstr("id=play_all_button"));
    // The first-time message is present but hidden, because the history is not empty.
    EXPECT_THAT(dump, HasSubstr("hidden text=\"" + CHLocalizedString("my_history_first_time")));
    // The first tile, two per row on a portrait phone: 136 x 76.5 at (16, 16).
    EXPECT_TRUE(closeTo(at(frame, 16 + 68, 16 + 20), RED)) << "title card";
    // Three videos at two per row fill only two rows, so y 400 shows the backdrop.
    EXPECT_TRUE(closeTo(at(frame, 160, 400), BACKDROP)) << "no third row";
}

TEST_F(PageScreenshotTest, HistoryTilesCastTheirShadow) {
    CHModel::sharedInstance().videoHistoryManager().increaseNumberOfTimesStartedWatchingVideoWithId("v0");
    for (const Device& device : {Device{host::device::IDIOM_PHONE, 320, 568}, Device{host::device::IDIOM_PAD, 1024, 768}}) {
        // The device width labels the failures of each pass of the loop.
        SCOPED_TRACE(device.width);
        useDevice(device);
        auto history = CHCollectionViewController::create<CHMyHistoryViewController>(nullptr);
        show(history);
        auto frame = shoot("history-shadow-" + std::to_string(static_cast<int>(device.width)));
        auto& grid = *history->thumbnailCollectionView;
        const auto tile =
            grid.convertRectToView(grid.layoutAttributesForItemAtIndexPath(host::ui::IndexPath::forItem(0, 0))->frame, nullptr);
        // Black at alpha 0.6 over the backdrop, 6 points to the right and 4 down.
        const Color shadow{BACKDROP.red * 0.4, BACKDROP.green * 0.4, BACKDROP.blue * 0.4, 1};
        // 3 points right lies inside the 6-point shadow offset, and 2 points down lies inside the
        // 4-point offset.
        EXPECT_TRUE(closeTo(at(frame, tile.maxX() + 3, tile.midY()), shadow)) << "right of the tile";
        EXPECT_TRUE(closeTo(at(frame, tile.midX(), tile.maxY() + 2), shadow)) << "below the tile";
        EXPECT_TRUE(closeTo(at(frame, tile.maxX() + 9, tile.midY()), BACKDROP)) << "past the shadow";
        EXPECT_TRUE(closeTo(at(frame, tile.midX(), tile.maxY() + 7), BACKDROP)) << "past the shadow";
        // The shadow falls only right and down, so just left of the tile the backdrop shows.
        EXPECT_TRUE(closeTo(at(frame, tile.minX() - 2, tile.midY()), BACKDROP)) << "nothing to the left";
    }
}

} // namespace
} // namespace screens_test
