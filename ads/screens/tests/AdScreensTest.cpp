/*
 * Checks that, once the ad screens are installed, the view factory builds a RichMediaView for a
 * rich-media banner and a VideoView for a VAST interstitial, and that EmbeddedBrowser::make gives
 * the platform's embedded browser.
 */
#include "ads/AdScreens.h"

#include <gtest/gtest.h>

#include "AdServiceFixture.h"
#include "FakeView.h"
#include "VTRBrowserController.h"
#include "VideoView.h"
#include "ads/detail/Ad.h"
#include "ads/detail/EmbeddedBrowser.h"
#include "ads/detail/RichMediaView.h"
#include "ads/detail/ViewFactory.h"
#include "host/device/Device.h"

namespace kcs::ads {
namespace {

using Record = std::map<std::string, std::string>;

// The service builds the ad screens' views and browser once they are installed.
class AdScreensTest : public AdServiceTest {
protected:
    void SetUp() override {
        AdServiceTest::SetUp();
        host::device::setMainScreen(host::device::Screen{314, 557, 2.038f}); // 640 pixels wide, 326 ppi
        config = std::make_shared<Config>(identity);
        installAdScreens();
    }
    void TearDown() override {
        // Waits for the config's install tracker to finish before the config is released.
        EXPECT_TRUE(pumpUntil([&] { return !config->hasInstallTrackerForTesting(); }));
        config.reset();
        AdServiceTest::TearDown();
    }
    std::shared_ptr<View> create(const Record& ad) {
        Ad record;
        record.ad = ad;
        // The factory picks the view type from the record's keys alone.
        return ViewFactory::createView("P", &listener, record, config, nullptr);
    }

    std::shared_ptr<Config> config;
    RecordingViewListener listener;
};

TEST_F(AdScreensTest, TheFactoryMakesTheScreensViewsAndTheManagerTheirBrowser) {
    const auto richMedia = std::dynamic_pointer_cast<RichMediaView>(
        create({{"type", "ad"}, {"adType", "banner"}, {"contentType", "rich-media"}, {"width", "320"}, {"height", "50"}}));
    ASSERT_NE(richMedia, nullptr);
    // The factory hands the view the test's listener.
    EXPECT_EQ(richMedia->listener, &listener);
    EXPECT_EQ(std::vector<int>({richMedia->x, richMedia->y, richMedia->w, richMedia->h}),
              std::vector<int>({-12, 0, 652, 102}));
    EXPECT_NE(std::dynamic_pointer_cast<VideoView>(create({{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "vast"}})),
              nullptr);
    int hidden = 0;
    const lang::Ptr<EmbeddedBrowser> browser = EmbeddedBrowser::make([&] { ++hidden; });
    ASSERT_TRUE(browser);
    EXPECT_NE(dynamic_cast<VTREmbeddedBrowser*>(browser.get()), nullptr);
    // Making the browser alone does not call its hidden callback.
    EXPECT_EQ(hidden, 0);
}

} // namespace
} // namespace kcs::ads
