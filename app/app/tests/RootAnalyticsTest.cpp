/*
 * Checks the main view controller's analytics: which impression pixels it sends, with which source
 * word, and which analytics view it sets as the user changes pages, opens channels or the featured
 * theme loads. The fixture builds a CHMainViewController on a 667×375 landscape phone, starts it
 * on page 3, counts every change of the current analytics view and installs a plain featured
 * channel whose theme finishes loading on the first run. Helpers read back the pixels recorded by
 * the fake client. They simulate a swipe by setting the scroll offset and calling the
 * end-of-deceleration callback directly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "RootTest.h"
#include "app/app/CHMainViewController.h"
#include "app/core/CHTheme.h"
#include "host/ui/Image.h"

namespace app_test {
namespace {

using host::base::Color;
using host::base::Url;
using host::ui::Point;
using host::ui::Rect;

// Pixel URLs are matched by prefix in sent(), so each constant must be distinct as a prefix.
constexpr const char* FEATURED_PIXEL = "https://pixels.test/featured?e=imp";
constexpr const char* CHANNEL_PIXEL = "https://pixels.test/ch-1?e=imp";
constexpr const char* LOGO_URL = "https://img.test/logo.png";
constexpr const char* BACKGROUND_URL = "https://img.test/bg-l.png";
// The colour that the themed title band must take from a sponsored theme.
constexpr Color BAR{0.4, 0.1, 0.7, 1};

// An IMPRESSION event whose url is sent as a pixel when the root counts an impression for the
// channel that carries it.
std::shared_ptr<CHEvent> impression(const char* url) {
    auto event = std::make_shared<CHEvent>();
    event->type = CHEventType::IMPRESSION;
    event->url = Url::parse(url);
    return event;
}

// A featured channel with an impression pixel; sponsored with a background, a bar colour and a
// logo when asked, else a plain theme that loads at once.
std::shared_ptr<CHChannel> featuredChannel(bool sponsored = false) {
    auto channel = std::make_shared<CHChannel>();
    channel->identifier = "featured";
    channel->events = {impression(FEATURED_PIXEL)};
    auto theme = std::make_shared<CHTheme>();
    theme->isSponsored = sponsored;
    if (sponsored) {
        theme->backgroundGradientStartColor = Color{0, 0.5, 0, 1};
        theme->backgroundGradientEndColor = Color{0, 0, 0, 1};
        theme->navigationBarColor = BAR;
        theme->backgroundLandscapeImageUrl = Url::parse(BACKGROUND_URL);
        theme->logoUrl = Url::parse(LOGO_URL);
    }
    channel->theme = theme;
    return channel;
}

std::shared_ptr<const host::ui::Image> solid() {
    std::vector<uint8_t> pixels;
    // 64 identical RGBA pixels of 4 bytes each fill the 8×8 bitmap, giving a stand-alone loaded
    // image for loaders and zoom openings.
    for (int i = 0; i < 64; ++i) pixels.insert(pixels.end(), {20, 120, 200, 255});
    return host::ui::Image::imageWithBitmap(host::ui::Bitmap{8, 8, std::move(pixels)});
}

// The concrete root on a landscape phone, on page 3, with the featured channel above; the
// analytics views it sets are counted.
class RootAnalyticsTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        concrete = build<CHMainViewController>(Device{host::device::IDIOM_PHONE, 667, 375});
        root->setCurrentPage(3);
        views = analytics().currentView.observe([this](const auto&, const auto&) { ++viewChanges; });
        setFeatured(featuredChannel());
        // Lets the plain theme finish loading, so each test starts with themeLoadStatus at 2 while
        // on page 3.
        run(0);
    }
    void TearDown() override {
        views.reset();
        concrete.reset();
        RootTest::TearDown();
    }
    static CHPlumeAnalytics& analytics() { return *CHPlume::sharedInstance().plumeAnalytics(); }
    static void setFeatured(std::shared_ptr<CHChannel> channel) {
        CHModel::sharedInstance().contentManager().featuredChannel.set(std::move(channel));
    }
    // The pixels sent so far whose URL starts with `prefix`, with their source word.
    std::vector<std::string> sent(const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& url : client->pixels) {
            // rfind(prefix, 0) == 0 is a starts-with test; 7 is the length of "source=", so the
            // rest of the URL is the source word, for example "onThemeLoaded".
            if (url.rfind(prefix, 0) == 0) out.push_back(url.substr(url.find("source=") + 7));
        }
        return out;
    }
    std::optional<std::string> viewChannel() {
        auto view = analytics().currentView.get();
        return view ? view->channelIdentifier : std::nullopt;
    }
    void swipeTo(double pages) {
        auto& scroll = *mainView().contentScrollView;
        // The page number is the offset in pages plus one: swipeTo(1) lands on page 2, the
        // featured page, and swipeTo(3) on page 4.
        scroll.setContentOffset(Point{pages * pageWidth(), 0});
        root->scrollViewDidEndDecelerating(scroll);
    }

    std::shared_ptr<CHMainViewController> concrete;
    host::base::ObservationToken views;
    int viewChanges = 0;
};

TEST_F(RootAnalyticsTest, TitleTapToTheFeaturedPageCountsItsImpressionOncePerVisit) {
    ASSERT_EQ(root->themeLoadStatus, 2);
    EXPECT_TRUE(sent(FEATURED_PIXEL).empty()); // the theme loaded on another page

    // Index 1 is the featured page; index 0 leads to page 1.
    root->titleButtonTappedAtIndex(1);
    run(200);
    // The impression waits for the animated move to end: nothing at 200 ms, one pixel by 450 ms.
    EXPECT_TRUE(sent(FEATURED_PIXEL).empty()); // not before the move ends
    run(250);
    EXPECT_EQ(sent(FEATURED_PIXEL), std::vector<std::string>{"onThemeLoaded"});
    EXPECT_EQ(viewChannel(), "featured");
    EXPECT_EQ(analytics().currentView.get()->baseContext, CHPlumeAnalyticsBaseContextChannels);

    // A second impression in the same visit sends no pixel; only leaving and returning counts
    // again.
    root->sendImpressionAnalyticsWithSource(CHImpressionSourceActivated); // the same visit
    EXPECT_EQ(sent(FEATURED_PIXEL).size(), 1u);

    root->titleButtonTappedAtIndex(0);
    run(450);
    EXPECT_EQ(root->currentPage(), 1);
    EXPECT_EQ(analytics().currentView.get()->baseContext, CHPlumeAnalyticsBaseContextTVGuide);
    EXPECT_EQ(viewChannel(), std::nullopt);
    root->titleButtonTappedAtIndex(1); // a new visit
    run(450);
    EXPECT_EQ(sent(FEATURED_PIXEL), (std::vector<std::string>{"onThemeLoaded", "onThemeLoaded"}));
}

TEST_F(RootAnalyticsTest, SwipeCountsOnlyAChangedPage) {
    swipeTo(1);
    EXPECT_EQ(root->currentPage(), 2);
    EXPECT_EQ(sent(FEATURED_PIXEL), std::vector<std::string>{"onThemeLoaded"});
    const int changes = viewChanges;
    EXPECT_GT(changes, 0);

    // Ending on the page already shown changes neither the analytics view nor the pixels.
    swipeTo(1); // ended on its own page: no view, no impression
    EXPECT_EQ(viewChanges, changes);
    EXPECT_EQ(sent(FEATURED_PIXEL).size(), 1u);

    swipeTo(3);
    EXPECT_EQ(root->currentPage(), 4);
    EXPECT_EQ(analytics().currentView.get()->baseContext, CHPlumeAnalyticsBaseContextHistory);
    EXPECT_EQ(sent(FEATURED_PIXEL).size(), 1u);
}

TEST_F(RootAnalyticsTest, NoImpressionWhileTheThemeIsNotLoaded) {
    // 1 means the theme is still loading; set directly so that no load can complete it.
    root->themeLoadStatus = 1;
    swipeTo(1);
    EXPECT_EQ(root->currentPage(), 2);
    EXPECT_TRUE(sent(FEATURED_PIXEL).empty());
    EXPECT_EQ(viewChannel(), "featured"); // the view is still reported
}

TEST_F(RootAnalyticsTest, AnOpenChannelPageTakesTheImpression) {
    swipeTo(1);
    auto channel = std::make_shared<CHChannel>();
    channel->identifier = "ch-1";
    channel->events = {impression(CHANNEL_PIXEL)};
    root->openChannelViewForChannel(channel, nullptr, nullptr);
    ASSERT_EQ(root->mainChildViewControllerState(), CHMainChildStateChannelPage);
    root->sendImpressionAnalyticsWithSource(CHImpressionSourceVideoWatched);
    // With a channel page open, the impression goes to that channel's pixel with its own source
    // word, and the featured count stays at the one from the swipe.
    EXPECT_EQ(sent(CHANNEL_PIXEL), std::vector<std::string>{"onVideoWatched"});
    EXPECT_EQ(sent(FEATURED_PIXEL).size(), 1u);
    run(0);
}

TEST_F(RootAnalyticsTest, OpeningFromAnImageZoomsAndThenTargetsTheChannel) {
    swipeTo(1);
    auto channel = std::make_shared<CHChannel>();
    channel->identifier = "ch-1";
    auto& page = *root->channelViewController->view();
    auto banner = root->featuredViewController->view();
    const Rect tile{{100, 40}, {200, 100}};
    root->openChannelViewForChannel(channel, solid(), tile, Point{tile.midX(), tile.midY()}, banner);
    EXPECT_TRUE(root->channelOpeningInProgress);
    EXPECT_EQ(root->mainChildViewControllerState(), CHMainChildStateChannelPage);
    EXPECT_FALSE(page.isHidden());

    // Ignored while the first opening is in progress, so ch-1 stays the target.
    root->openChannelViewForChannel(featuredChannel(), solid(), tile, Point{}, banner); // ignored meanwhile
    run(200);
    const double scale = page.presentationTransform().a;
    // The zoom starts at the tile's scale, its 200-point width over the 667-point screen, so
    // midway the scale lies strictly between that and 1.
    EXPECT_GT(scale, 200 / 667.0);
    EXPECT_LT(scale, 1);
    EXPECT_TRUE(root->channelOpeningInProgress);
    run(250);
    // After 450 ms in all the zoom has ended: the page is untransformed, fills the main view, and
    // the analytics view and targeted channel both name ch-1.
    EXPECT_FALSE(root->channelOpeningInProgress);
    EXPECT_TRUE(page.transform().isIdentity());
    EXPECT_EQ(page.frame(), mainView().bounds());
    EXPECT_EQ(viewChannel(), "ch-1");
    EXPECT_EQ(CHModel::sharedInstance().targetedChannelIdentifier, "ch-1");
    ASSERT_TRUE(root->currentlyOpenChannel());
    EXPECT_EQ(*root->currentlyOpenChannel()->identifier, "ch-1");

    // Without a picture the page is shown at once and the opening ends on the next turn.
    root->dismissOpenChannelViewAnimated(false);
    run(0);
    root->openChannelViewForChannel(channel, nullptr, tile, Point{}, banner);
    EXPECT_FALSE(page.isHidden());
    // With no picture there is no zoom animation, but the opening still ends only after the next
    // run.
    EXPECT_TRUE(page.layer()->animations().empty());
    EXPECT_TRUE(root->channelOpeningInProgress);
    run(0);
    EXPECT_FALSE(root->channelOpeningInProgress);
}

TEST_F(RootAnalyticsTest, TitleBarTakesTheThemeColourAsSoonAsBothPartsStart) {
    auto& band = *root->navigationBarViewController->titleBarView().themedBackgroundView;
    EXPECT_TRUE(band.isHidden());
    auto& loader = host::vendor::ImageLoader::shared();
    loader.scriptUrlForTesting(BACKGROUND_URL, {solid(), std::nullopt, 100});
    loader.scriptUrlForTesting(LOGO_URL, {solid(), std::nullopt, 100});
    setFeatured(featuredChannel(true));
    // Right after the sponsored channel is set, both images are still loading (status 1), yet the
    // band already shows the bar colour.
    EXPECT_EQ(root->themeLoadStatus, 1);
    EXPECT_FALSE(band.isHidden());
    EXPECT_EQ(band.backgroundColor(), BAR);
    // The background is requested before the logo.
    EXPECT_EQ(loader.loadRecordForTesting(), (std::vector<std::string>{BACKGROUND_URL, LOGO_URL}));
    run(150);
    EXPECT_EQ(root->themeLoadStatus, 2);

    setFeatured(featuredChannel(false)); // not sponsored: no band
    // A non-sponsored theme hides the band again.
    EXPECT_TRUE(band.isHidden());
    run(0);
}

} // namespace
} // namespace app_test
