// Pictures of the main screen over the loopback cloud's catalogue, drawn by host/render. The PNGs
// are kept as test artefacts for a look by eye; the assertions read the view tree's text dump and
// a few pixels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "LoopbackSession.h"
#include "RootTest.h"
#include "app/app/CHMainViewController.h"
#include "app/core/CHHttpRealClient.h"
#include "cloud/CloudServer.h"
#include "host/ui/ViewDump.h"
#include "testsupport/Golden.h"
#include "testsupport/Paths.h"

namespace app_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using host::base::Color;

// The catalogue's featured channel: its bar colour, and the colour its pictures are drawn in.
constexpr Color SPONSOR_BAR{0xB8 / 255.0, 0x40 / 255.0, 0x1F / 255.0, 1};
constexpr Color SPONSOR_PICTURE{0xE4 / 255.0, 0x57 / 255.0, 0x2E / 255.0, 1};

bool closeTo(const Color& actual, const Color& expected, double tolerance = 0.1) {
    return std::fabs(actual.red - expected.red) < tolerance && std::fabs(actual.green - expected.green) < tolerance &&
           std::fabs(actual.blue - expected.blue) < tolerance;
}

std::string text(const Color& c) {
    return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + ")";
}

std::string frameText(const host::ui::Rect& r) {
    auto number = [](double v) {
        std::ostringstream out;
        out << v;
        return out.str();
    };
    return "frame=(" + number(r.minX()) + "," + number(r.minY()) + "," + number(r.width()) + "," +
           number(r.height()) + ")";
}

class RootScreenshotTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        std::string error;
        ASSERT_TRUE(server.loadCatalogue(testsupport::buildPath("tools/cloud/catalogue"), error)) << error;
        ASSERT_TRUE(server.start(error)) << error;
        CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(
            std::make_shared<apptest::LoopbackSession>(server.baseUrl(), server.issueSessionAccessToken("Zibbstv", "account-1"))));
        CHContentGateway::sharedInstance().setHttpClient(std::make_shared<CHHttpRealClient>());
    }
    void TearDown() override {
        concrete.reset();
        RootTest::TearDown();
        server.stop();
    }

    // Loads the channel list and the featured channel from the stand-in into the model.
    bool loadChannelsAndFeatured() {
        auto& content = CHModel::sharedInstance().contentManager();
        auto channels = std::make_shared<bool>(false);
        auto featured = std::make_shared<bool>(false);
        content.retrieveChannelsWithCompletion([channels](bool ok, const auto&) { *channels = ok; });
        content.retrieveFeaturedChannelWithCompletion([featured](bool ok, const auto&) { *featured = ok; });
        return settle([&] { return *channels && *featured; });
    }

    // Runs the loop until `condition` holds. The loopback's answers come from the network
    // session's thread in real time: bounded at a minute, a safety net only (a loaded machine draws
    // the pictures slowly).
    bool settle(const std::function<bool()>& condition) { return env.runUntil(condition, 60'000); }

    cloud::CloudServer server;
    std::shared_ptr<CHMainViewController> concrete;
};

TEST_F(RootScreenshotTest, MainScreenOverTheCatalogue) {
    const struct {
        const char* name;
        Device device;
        const char* titleBar;  // the title-bar picture's frame
        const char* pages;     // the content scroll view's frame
    } cases[] = {
        {"main_screen_phone_portrait", Device{host::device::IDIOM_PHONE, 375, 667}, "frame=(0,0,375,64)",
         "frame=(0,104,375,563)"},
        {"main_screen_phone_landscape", Device{host::device::IDIOM_PHONE, 667, 375}, "frame=(0,0,667,44)",
         "frame=(0,84,667,291)"},
        {"main_screen_tablet", Device{host::device::IDIOM_PAD, 1024, 768}, "frame=(0,0,1024,67.5502)",
         "frame=(0,107.55,1024,660.45)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        concrete = build<CHMainViewController>(c.device);
        ASSERT_TRUE(loadChannelsAndFeatured());
        root->setCurrentPage(2);
        // The sponsored background and the featured logo arrive; then the tiles' pictures.
        ASSERT_TRUE(settle([&] { return root->themeLoadStatus == 2; }));
        std::set<std::string> missing;
        EXPECT_TRUE(settle([&] {
            missing.clear();
            auto& loader = host::vendor::ImageLoader::shared();
            for (const auto& url : loader.loadRecordForTesting()) {
                if (!loader.cachedImage(url)) missing.insert(url);
            }
            return missing.empty();
        })) << "pictures not loaded: " << ::testing::PrintToString(missing);
        window->layoutIfNeeded();

        const std::string dump = host::ui::dumpViewTree(*window);
        for (const char* key : {"tvguide_heading", "featured_heading", "channels_heading", "my_history_heading"}) {
            EXPECT_THAT(dump, HasSubstr("text=\"" + host::base::Bundle::mainBundle()->localizedString(key) + "\""));
        }
        EXPECT_THAT(dump, HasSubstr("ImageView " + std::string(c.titleBar)));
        EXPECT_THAT(dump, HasSubstr("ScrollView " + std::string(c.pages)));
        const double width = mainView().contentScrollView->frame().width();
        EXPECT_EQ(mainView().contentScrollView->contentOffset().x, width);
        EXPECT_THAT(dump, HasSubstr("CHMainBackgroundView " + std::string(c.pages) + "\n"));
        EXPECT_THAT(dump, Not(HasSubstr("nan")));
        for (const auto& page : {mainView().tvGuideView(), mainView().featuredChannelView(), mainView().channelsView(),
                                 mainView().myHistoryView()}) {
            ASSERT_TRUE(page);
            EXPECT_THAT(dump, HasSubstr(page->className() + " " + frameText(page->frame())));
        }
        EXPECT_FALSE(mainView().sponsoredBackgroundView->isHidden());
        EXPECT_TRUE(mainView().sponsoredBackgroundView->imageView->image());

        auto frame = host::render::renderScreen();
        std::string error;
        EXPECT_TRUE(frame.writePng(testsupport::artifactPath(std::string(c.name) + ".png"), error)) << error;
        // The sponsored colour band under the headings on the featured page, the sponsor's picture
        // (the channel's colour) in the page's corner left free by the tiles, and an opaque title bar.
        const double scale = 2;
        const double t = mainView().titleBarImageView->frame().height();
        const double bottom = mainView().bounds().height() - 3;
        const Color band = frame.colorAt(static_cast<int>(3 * scale), static_cast<int>((t + 30) * scale));
        EXPECT_TRUE(closeTo(band, SPONSOR_BAR)) << text(band);
        const Color corner = frame.colorAt(static_cast<int>(3 * scale), static_cast<int>(bottom * scale));
        EXPECT_TRUE(closeTo(corner, SPONSOR_PICTURE)) << text(corner);
        EXPECT_GT(frame.colorAt(static_cast<int>(3 * scale), static_cast<int>((t - 3) * scale)).alpha, 0.9);

        concrete.reset();
        root.reset();
        window.reset();
        CHModel::sharedInstance().contentManager().featuredChannel.set(nullptr);
        host::vendor::ImageLoader::shared().resetForTesting();
        run(0);
    }
}

TEST_F(RootScreenshotTest, FeaturedBannersImpressionAndWatchNowClickReachTheService) {
    constexpr const char* BANNER_PIXEL = "/pixel/banner/banner-rocket";
    concrete = build<CHMainViewController>(Device{host::device::IDIOM_PHONE, 667, 375});
    ASSERT_TRUE(loadChannelsAndFeatured());
    root->setCurrentPage(2);
    // The banner's first load on the root's featured page counts one impression.
    ASSERT_TRUE(root->featuredViewController->featuredBanner);
    ASSERT_TRUE(settle([&] { return !server.requests(BANNER_PIXEL).empty(); }));

    // "Watch now" opens the banner's channel and counts one click.
    root->featuredViewController->featuredBanner->bannerButton->sendActionsForControlEvents(
        host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    ASSERT_TRUE(settle([&] { return server.requests(BANNER_PIXEL).size() >= 2; }));
    run(1000);
    ASSERT_TRUE(root->currentlyOpenChannel());
    EXPECT_EQ(root->currentlyOpenChannel()->identifier, "ch-rocket");
    std::vector<std::string> events;
    for (const auto& request : server.requests(BANNER_PIXEL)) {
        EXPECT_EQ(request.method, "GET");
        events.push_back(request.query);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"event=impression", "event=click"}));
}

} // namespace
} // namespace app_test
