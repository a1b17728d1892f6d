/*
 * Tests how ViewFactory picks a view for an ad record and where it places rich-media views. Every
 * maker is replaced by one that records a line describing its arguments instead of building a real
 * screen. The fixture sets a main screen 640 pixels wide with a dp scale of 2.0375, so a 320 by 50
 * banner comes out as 652 by 102 pixels. Each case compares the recorded lines with the expected
 * ones. It expects a view exactly when a maker was asked, and otherwise one error line naming the
 * placement. The last test checks each kind's eligibility rule directly against a table.
 */
#include "ads/detail/ViewFactory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AdServiceFixture.h"
#include "FakeView.h"
#include "ads/detail/Ad.h"
#include "ads/detail/RendererView.h"
#include "ads/detail/ViewEligibility.h"
#include "core/ContentCache.h"
#include "host/device/Device.h"

namespace kcs::ads {
namespace {

using Record = std::map<std::string, std::string>;

class ViewFactoryTest : public AdServiceTest {
protected:
    void SetUp() override {
        AdServiceTest::SetUp();
        // The dp scale here is 326 / 160 = 2.0375, and every rich-media size below is multiplied
        // by it.
        host::device::setMainScreen(host::device::Screen{314, 557, 2.038f}); // 640 pixels wide, 326 ppi
        config = std::make_shared<Config>(identity);
        ASSERT_EQ(config->getScreenWidth(), 640);
        ViewFactory::Makers makers;
        // Each maker records its arguments as one line; rich media writes the newsFeed flag,
        // position, size and scale, e.g. "richMedia -12,0 652x102 scale 1.00".
        makers.richMedia = [this](ViewListener* l, bool newsFeed, int x, int y, int w, int h, float scale) {
            char line[160];
            std::snprintf(line, sizeof line, "richMedia%s %d,%d %dx%d scale %.2f", newsFeed ? " newsFeed" : "", x, y, w,
                          h, static_cast<double>(scale));
            return made(line, l, nullptr);
        };
        makers.video = [this](ViewListener* l, ContentCache* c) { return made("video", l, c); };
        makers.network = [this](ViewListener* l, ContentCache* c) { return made("network", l, c); };
        // These makers stay in force until TearDown clears them.
        ViewFactory::setMakersForTesting(makers);
    }
    void TearDown() override {
        ViewFactory::setMakersForTesting({});
        // Waits until the Config no longer reports an install tracker before the Config is
        // released.
        EXPECT_TRUE(pumpUntil([&] { return !config->hasInstallTrackerForTesting(); }));
        config.reset();
        AdServiceTest::TearDown();
    }

    // Common body of every maker. It records the line and checks that the factory passed on the
    // fixture's listener; for video and network views it also checks the fixture's cache. With
    // answerEmpty set, the maker fails by returning null.
    std::shared_ptr<View> made(const std::string& line, ViewListener* l, ContentCache* c) {
        asked.push_back(line);
        EXPECT_EQ(l, &listener) << line;
        if (line == "video" || line == "network") {
            EXPECT_EQ(c, cache) << line;
        }
        return answerEmpty ? nullptr : std::make_shared<FakeView>(l);
    }

    // Builds an Ad from the record, the renderer and the current frame, then asks the factory for
    // a view for the placement.
    std::shared_ptr<View> create(const std::string& placement, const Record& ad,
                                 RendererView::Renderer renderer = nullptr) {
        Ad record;
        record.ad = ad;
        record.renderer = std::move(renderer);
        record.viewX = frame[0];
        record.viewY = frame[1];
        record.viewWidth = frame[2];
        record.viewHeight = frame[3];
        return ViewFactory::createView(placement, &listener, record, config, cache);
    }

    std::shared_ptr<Config> config;
    RecordingViewListener listener;
    ContentCache* cache = reinterpret_cast<ContentCache*>(0x1000); // only passed on
    std::vector<std::string> asked;
    bool answerEmpty = false;
    // The x, y, width and height of the frame the ad is placed in; most cases leave it all zeros.
    int frame[4] = {0, 0, 0, 0};
};

// A rich-media ad record; an empty width or height leaves that key out.
Record richMedia(const std::string& adType, const std::string& width, const std::string& height) {
    Record ad{{"type", "ad"}, {"adType", adType}, {"contentType", "rich-media"}};
    if (!width.empty()) ad["width"] = width;
    if (!height.empty()) ad["height"] = height;
    return ad;
}

TEST_F(ViewFactoryTest, PicksTheKindAndPlacesRichMedia) {
    // A banner needs both sizes as whole numbers in range: a malformed, negative or int-max width
    // gets no view, and so does an unsized banner unless a frame is set. An interstitial ignores
    // its sizes and gets 640,0 0x0. A placement containing NewsFeed anywhere, matched by case,
    // turns on the newsFeed flag. Video goes only to interstitials, network needs sdkConfig, and a
    // record without a type gets nothing.
    const struct {
        const char* name;
        std::string placement;
        Record ad;
        // Sizes are scaled by 2.0375 and rounded: 320x50 gives 652x102, 10000x10 gives 20375x20,
        // and 1x1 gives 2x2. With no frame, x = 640 - width, so 640 - 652 = -12. A point frame
        // centres the view: 400 - 652 / 2 = 74 and 300 - 102 / 2 = 249. A full frame is used as
        // given, with scale 2 for a 320x50 ad in 640x100 and 1 for an unsized ad.
        std::array<int, 4> frame;
        std::vector<std::string> asked; // empty: no view
    } cases[] = {
        {"banner at top right", "P", richMedia("banner", "320", "50"), {}, {"richMedia -12,0 652x102 scale 1.00"}},
        {"interstitial unsized", "P", richMedia("interstitial", "", ""), {}, {"richMedia 640,0 0x0 scale 1.00"}},
        {"banner unsized", "P", richMedia("banner", "", "50"), {}, {}},
        {"banner malformed", "P", richMedia("banner", "320px", "50"), {}, {}},
        {"width at int max", "P", richMedia("banner", "2147483647", "50"), {}, {}},
        {"width below 0", "P", richMedia("banner", "-5", "50"), {}, {}},
        {"interstitial huge", "P", richMedia("interstitial", "2147483647", "-5"), {}, {"richMedia 640,0 0x0 scale 1.00"}},
        {"largest side", "P", richMedia("banner", "10000", "10"), {}, {"richMedia -19735,0 20375x20 scale 1.00"}},
        {"NewsFeed first", "NewsFeedTop", richMedia("banner", "320", "50"), {}, {"richMedia newsFeed -12,0 652x102 scale 1.00"}},
        {"NewsFeed inside", "MyNewsFeedA", richMedia("banner", "320", "50"), {}, {"richMedia newsFeed -12,0 652x102 scale 1.00"}},
        {"NewsFeed last", "MyNewsFeed", richMedia("banner", "320", "50"), {}, {"richMedia newsFeed -12,0 652x102 scale 1.00"}},
        {"newsfeed lower case", "newsfeed", richMedia("banner", "320", "50"), {}, {"richMedia -12,0 652x102 scale 1.00"}},
        {"set frame", "P", richMedia("banner", "320", "50"), {5, 6, 640, 100}, {"richMedia 5,6 640x100 scale 2.00"}},
        {"set frame, unsized ad", "P", richMedia("banner", "", ""), {5, 6, 640, 100}, {"richMedia 5,6 640x100 scale 1.00"}},
        {"set point", "P", richMedia("banner", "320", "50"), {400, 300, 0, 0}, {"richMedia 74,249 652x102 scale 1.00"}},
        {"image banner", "P", Record{{"type", "ad"}, {"adType", "banner"}, {"contentType", "image"}, {"width", "320"}, {"height", "50"}}, {}, {"richMedia -12,0 652x102 scale 1.00"}},
        {"inline expandable", "P", Record{{"type", "ad"}, {"adType", "expandable"}, {"contentType", "inline-rich-media"}, {"width", "1"}, {"height", "1"}}, {}, {"richMedia 638,0 2x2 scale 1.00"}},
        {"video", "P", Record{{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "video"}}, {}, {"video"}},
        {"vast", "P", Record{{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "vast"}}, {}, {"video"}},
        {"video banner", "P", Record{{"type", "ad"}, {"adType", "banner"}, {"contentType", "video"}}, {}, {}},
        {"network", "P", Record{{"type", "otherSDK"}, {"adType", "banner"}, {"sdkConfig", "{}"}}, {}, {"network"}},
        {"network without sdkConfig", "P", Record{{"type", "otherSDK"}, {"adType", "banner"}}, {}, {}},
        {"no type", "P", Record{{"adType", "interstitial"}, {"contentType", "video"}}, {}, {}},
        {"empty record", "P", Record{}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorded lines and the log are cleared per case, so each case sees only its own.
        asked.clear();
        env.log().clear();
        std::copy(c.frame.begin(), c.frame.end(), frame);
        const auto view = create(c.placement, c.ad);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(view != nullptr, !c.asked.empty());
        const auto errors = logLines(lang::log::ERROR, "Ads/ViewFactory");
        // The factory logs exactly one error, naming the placement, when no maker was asked, and
        // none otherwise.
        const auto expected = c.asked.empty() ? std::vector<std::string>{"Failed to create view for " + c.placement}
                                              : std::vector<std::string>{};
        EXPECT_EQ(errors, expected);
    }
}

TEST_F(ViewFactoryTest, RendererTakesImageAndRichMediaBannersOnly) {
    // A renderer that accepts anything, so the only question is whether the factory hands it the
    // ad.
    const auto renderer = [](const std::string&, const std::string&, const std::vector<uint8_t>&) { return true; };
    const auto imageBanner = Record{{"type", "ad"}, {"adType", "banner"}, {"contentType", "image"}};
    // An image banner with a renderer gets a RendererView without asking any maker; the view keeps
    // the listener and accepts the record.
    const auto view = create("P", imageBanner, renderer);
    ASSERT_NE(std::dynamic_pointer_cast<RendererView>(view), nullptr);
    EXPECT_EQ(view->listener, &listener);
    EXPECT_TRUE(view->acceptance(imageBanner));
    EXPECT_TRUE(asked.empty());
    // An interstitial goes on to the rich-media view.
    create("P", richMedia("interstitial", "", ""), renderer);
    EXPECT_EQ(asked, std::vector<std::string>{"richMedia 640,0 0x0 scale 1.00"});
}

TEST_F(ViewFactoryTest, AMakerThatFailsIsTheFactorysFailure) {
    // The video maker is asked and returns null; the factory passes the null on and logs the same
    // error as when no kind fits.
    answerEmpty = true;
    EXPECT_EQ(create("Pre", Record{{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "vast"}}), nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{"video"});
    EXPECT_EQ(logLines(lang::log::ERROR, "Ads/ViewFactory"), std::vector<std::string>{"Failed to create view for Pre"});
}

TEST_F(ViewFactoryTest, WithoutTheAdScreensARichMediaOrVideoAdGetsNoView) {
    // With no makers, neither the rich-media nor the video view can be built, so both records fail
    // with one error each.
    ViewFactory::setMakersForTesting({});
    EXPECT_EQ(create("P", richMedia("banner", "320", "50")), nullptr);
    EXPECT_EQ(create("Pre", Record{{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "vast"}}), nullptr);
    EXPECT_EQ(logLines(lang::log::ERROR, "Ads/ViewFactory"),
              (std::vector<std::string>{"Failed to create view for P", "Failed to create view for Pre"}));
}

// Each row gives a record and whether the renderer, rich-media, video and network views accept it.
// Values match exactly, so "Video" and "ad " are refused. The renderer takes banners with image or
// rich-media content. Rich media also takes inline-rich-media banners and image expandables. Video
// takes interstitials with video or vast. Network takes otherSDK records with an sdkConfig key,
// even an empty one, but not expandables.
TEST(ViewEligibilityTest, EachKindAcceptsItsTable) {
    const struct {
        Record ad;
        bool renderer, richMedia, video, network;
    } cases[] = {
        {{{"type", "ad"}, {"adType", "banner"}, {"contentType", "image"}}, true, true, false, false},
        {{{"type", "ad"}, {"adType", "banner"}, {"contentType", "rich-media"}}, true, true, false, false},
        {{{"type", "ad"}, {"adType", "banner"}, {"contentType", "inline-rich-media"}}, false, true, false, false},
        {{{"type", "ad"}, {"adType", "expandable"}, {"contentType", "image"}}, false, true, false, false},
        {{{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "video"}}, false, false, true, false},
        {{{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "vast"}}, false, false, true, false},
        {{{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "Video"}}, false, false, false, false},
        {{{"type", "otherSDK"}, {"adType", "interstitial"}, {"sdkConfig", ""}}, false, false, false, true},
        {{{"type", "otherSDK"}, {"adType", "expandable"}, {"sdkConfig", "{}"}}, false, false, false, false},
        {{{"type", "ad"}, {"adType", "banner"}, {"sdkConfig", "{}"}}, false, false, false, false},
        {{{"adType", "banner"}, {"contentType", "image"}}, false, false, false, false},
        {{{"type", "ad"}, {"contentType", "image"}}, false, false, false, false},
        {{{"type", "ad"}, {"adType", "banner"}}, false, false, false, false},
        {{{"type", "ad "}, {"adType", "banner"}, {"contentType", "image"}}, false, false, false, false},
    };
    for (const auto& c : cases) {
        std::string text;
        // On failure, each check prints the record as key=value pairs.
        for (const auto& [k, v] : c.ad) text += k + "=" + v + " ";
        EXPECT_EQ(RendererView::isEligible(c.ad), c.renderer) << text;
        EXPECT_EQ(internal::richMediaViewIsEligible(c.ad), c.richMedia) << text;
        EXPECT_EQ(internal::videoViewIsEligible(c.ad), c.video) << text;
        EXPECT_EQ(internal::adsSdkViewIsEligible(c.ad), c.network) << text;
    }
}

} // namespace
} // namespace kcs::ads
