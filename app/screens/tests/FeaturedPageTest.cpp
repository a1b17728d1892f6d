/*
 * Drives the featured page as a child of a root view controller in a window, and checks its grid,
 * banner, playback, sponsor header and channel links through the shared content model. Each test
 * publishes a featured channel with setFeatured and then calls build, which lays the page out for
 * one device. Later setFeatured calls reach the live page, so the page must follow model changes
 * by itself. A RecordingRoot acts as channel and main-view delegate and records plays, opened
 * channels and scrolls. The two lambdas passed to create collect banner impressions and clicks by
 * banner id.
 */
#include "app/screens/CHFeaturedViewController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "RecordingRoot.h"
#include "ScreensTest.h"
#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "app/core/CHTheme.h"
#include "host/base/UserDefaults.h"
#include "host/ui/Image.h"
#include "host/vendor/ImageLoader.h"

namespace screens_test {
namespace {

using host::ui::IndexPath;
using host::ui::Point;
using host::ui::Rect;
using host::ui::Size;

// Phone portrait, phone landscape and tablet landscape screens in points; the phone pair swaps
// width and height so one idiom is laid out both ways.
constexpr Device PHONE{host::device::IDIOM_PHONE, 320, 568};
constexpr Device PHONE_LANDSCAPE{host::device::IDIOM_PHONE, 568, 320};
constexpr Device TABLET{host::device::IDIOM_PAD, 1024, 768};

// Builds a featured-channel video whose URLs all derive from id; with playable false it gets no
// rendition URL, which is what makes it unplayable in UnplayableVideosAreSkipped.
std::shared_ptr<CHVideo> video(const std::string& id, bool playable = true) {
    auto v = std::make_shared<CHVideo>();
    v->identifier = id;
    v->channelIds = {"featured"};
    if (playable) v->renditionUrl = host::base::Url::parse("https://media.test/" + id + ".m3u8");
    v->thumbnailUrlSmall = host::base::Url::parse("https://img.test/" + id + "-s.png");
    v->thumbnailUrlMedium = host::base::Url::parse("https://img.test/" + id + "-m.png");
    return v;
}

// A banner with id b1, so impressions and clicks can be matched by that id; action and target
// decide whether Watch now opens a channel, and the default target c1 is the channel SetUp
// registers.
std::shared_ptr<CHChannelBanner> banner(const std::string& action = "CHANNEL_LINK", const std::string& target = "c1") {
    auto b = std::make_shared<CHChannelBanner>();
    b->bannerId = "b1";
    b->action = action;
    b->target = target;
    b->portraitImage = host::base::Url::parse("https://img.test/banner-p.png");
    b->landscapeImage = host::base::Url::parse("https://img.test/banner-l.png");
    return b;
}

// The featured page as the root view controller holds it, with the banner's pixels recorded.
class FeaturedPageTest : public ScreensTest {
protected:
    // Registers channel c1 in the content manager so a CHANNEL_LINK banner aimed at it resolves;
    // the fresh app state keeps model data from one test out of the next.
    void SetUp() override {
        ScreensTest::SetUp();
        useFreshAppState();
        auto c1 = std::make_shared<CHChannel>();
        c1->identifier = "c1";
        CHModel::sharedInstance().contentManager().channels.set({c1});
    }
    // Drops the page before the root, and clears the analytics and identity wrappers before
    // resetting the model, so no singleton keeps a reference into the next test.
    void TearDown() override {
        page.reset();
        root.reset();
        CHPlume::sharedInstance().setPlumeAnalytics(nullptr);
        CHPlume::sharedInstance().setPlumeIdentityWrapper(nullptr);
        CHModel::resetForTesting();
        ScreensTest::TearDown();
    }
    // Publishes a new featured channel through the content manager's observable value; because the
    // page reacts to that value, calling this after build changes the live page.
    void setFeatured(std::vector<std::shared_ptr<CHVideo>> videos, std::shared_ptr<CHChannelBanner> channelBanner,
                     std::shared_ptr<CHTheme> theme = nullptr) {
        auto channel = std::make_shared<CHChannel>();
        channel->identifier = "featured";
        channel->videos = std::move(videos);
        channel->channelBanner = std::move(channelBanner);
        channel->theme = std::move(theme);
        CHModel::sharedInstance().contentManager().featuredChannel.set(channel);
    }
    // Order matters: the device is set before the root is shown, and the page's frame is copied
    // from the root's bounds only after both views are in the hierarchy, so layout sees the final
    // screen size.
    void build(const Device& device) {
        useDevice(device);
        root = std::make_shared<host::ui::ViewController>();
        showInWindow(root);
        page = CHCollectionViewController::create<CHFeaturedViewController>(
            recorder, [this](const CHChannelBanner& b) { impressions.push_back(*b.bannerId); },
            [this](const CHChannelBanner& b) { clicks.push_back(*b.bannerId); });
        page->channelDelegateProtocol = recorder;
        page->mainViewControllerDelegate = recorder;
        root->addChildViewController(page);
        root->view()->addSubview(page->view());
        page->view()->setFrame(root->view()->bounds());
        layout();
    }
    // run(0) lets queued main-loop work, such as reactions to model changes, happen before layout
    // is forced on the page and then on its grid.
    void layout() {
        run(0);
        page->view()->layoutIfNeeded();
        page->thumbnailCollectionView->layoutIfNeeded();
    }
    // Frame of a grid item in the collection view's own coordinates, read from the layout rather
    // than from a visible cell.
    Rect tile(int64_t item, int64_t section = 0) const {
        return page->thumbnailCollectionView->layoutAttributesForItemAtIndexPath(IndexPath::forItem(item, section))->frame;
    }
    // Converts the tile to window coordinates (a null target view) and taps its centre through the
    // touch driver, so both hit-testing and the page's selection handling run.
    void tapTile(int64_t item, int64_t section) {
        const Rect t = page->thumbnailCollectionView->convertRectToView(tile(item, section), nullptr);
        ASSERT_TRUE(host::ui::TouchDriver::tap(Point{t.midX(), t.midY()}));
    }
    void scrollTo(double y) { page->thumbnailCollectionView->setContentOffset(Point{0, y}); }
    // Only direct subviews of the grid are checked, so the banner counts as present only while it
    // sits inside the collection view itself.
    bool inGrid(const std::string& identifier) {
        for (const auto& sub : page->thumbnailCollectionView->subviews()) {
            if (sub->accessibilityIdentifier() == identifier) return true;
        }
        return false;
    }

    std::shared_ptr<host::ui::ViewController> root;
    std::shared_ptr<CHFeaturedViewController> page;
    // Created once per fixture; WatchNowOpensTheLinkedChannel replaces it per case, and build
    // hands whichever pointer is current to the page.
    std::shared_ptr<RecordingRoot> recorder = std::make_shared<RecordingRoot>();
    std::vector<std::string> impressions;
    std::vector<std::string> clicks;
};

// Without a banner on a tablet the grid has two sections: the first holds up to two large tiles
// and the rest go to the second, e.g. 1 video gives 1 and 0, and 5 videos give 2 and 3.
TEST_F(FeaturedPageTest, TabletWithoutBannerSplitsTwoLargeTilesFromTheRest) {
    struct Case {
        size_t videos;
        int64_t first;
        int64_t second;
    };
    for (const Case& c : {Case{1, 1, 0}, Case{5, 2, 3}}) {
        std::vector<std::shared_ptr<CHVideo>> videos;
        for (size_t i = 0; i < c.videos; ++i) videos.push_back(video("v" + std::to_string(i)));
        setFeatured(videos, nullptr);
        build(TABLET);
        auto& grid = *page->thumbnailCollectionView;
        ASSERT_EQ(grid.numberOfSections(), 2);
        EXPECT_EQ(grid.numberOfItemsInSection(0), c.first);
        EXPECT_EQ(grid.numberOfItemsInSection(1), c.second);
    }
    // Both sizes keep a 9:16 height-to-width ratio: 488 × 0.5625 = 274.5 and 236 × 0.5625 =
    // 132.75. They read the grid left by the last case, the five-video one.
    EXPECT_EQ(tile(0).size, (Size{488, 274.5}));
    EXPECT_EQ(tile(0, 1).size, (Size{236, 132.75}));

    // The first tile of section 1 is the third video overall, so the play reports v2 at tile index
    // 2 with the whole five-video list, and not as play-all.
    tapTile(0, 1);
    ASSERT_EQ(recorder->plays.size(), 1u);
    EXPECT_EQ(recorder->plays[0].video, "v2");
    EXPECT_EQ(recorder->plays[0].tileIndex, 2);
    EXPECT_EQ(recorder->plays[0].playlist.size(), 5u);
    EXPECT_FALSE(recorder->plays[0].playAll);
}

// With a single section, tile size depends on the device and the banner; each expected size is
// 16:9, e.g. 288 × 162 on the portrait phone and 168 × 94.5 on the landscape phone.
TEST_F(FeaturedPageTest, TileSizesPerDevice) {
    struct Case {
        Device device;
        bool banner;
        Size size;
    };
    for (const Case& c : {Case{PHONE, false, {288, 162}}, Case{PHONE_LANDSCAPE, false, {168, 94.5}},
                          Case{TABLET, true, {236, 132.75}}}) {
        setFeatured({video("v0"), video("v1")}, c.banner ? banner() : nullptr);
        build(c.device);
        EXPECT_EQ(page->thumbnailCollectionView->numberOfSections(), 1) << c.device.width;
        EXPECT_EQ(tile(0).size, c.size) << c.device.width;
    }
}

// v0 and v2 have no rendition URL.
TEST_F(FeaturedPageTest, UnplayableVideosAreSkipped) {
    setFeatured({video("v0", false), video("v1"), video("v2", false), video("v3")}, nullptr);
    build(PHONE);
    // Tapping the unplayable first tile starts nothing. Play-all then starts at the first playable
    // video, and its playlist holds only the playable ones, in order.
    tapTile(0, 0);
    EXPECT_TRUE(recorder->plays.empty());
    page->playAllButtonTapped(*page->playAllButton);
    ASSERT_EQ(recorder->plays.size(), 1u);
    EXPECT_EQ(recorder->plays[0].video, "v1");
    EXPECT_EQ(recorder->plays[0].playlist, (std::vector<std::string>{"v1", "v3"}));
    EXPECT_EQ(recorder->plays[0].tileIndex, 0);
    EXPECT_TRUE(recorder->plays[0].playAll);

    // A delegate that does not answer, and a list with nothing playable, start nothing.
    recorder->answers = false;
    page->playAllButtonTapped(*page->playAllButton);
    recorder->answers = true;
    setFeatured({video("v0", false)}, nullptr);
    page->playAllButtonTapped(*page->playAllButton);
    EXPECT_EQ(recorder->plays.size(), 1u);
}

// The banner is reported once when first shown. Removing it clears the inset and the offset, shows
// the play-all button, and gives the bannerVisible observer a single false. Bringing the banner
// back puts it in the grid again without a second impression.
TEST_F(FeaturedPageTest, BannerImpressionOnceAndResetWhenLost) {
    setFeatured({video("v0")}, banner());
    build(PHONE);
    ASSERT_TRUE(page->featuredBanner);
    EXPECT_TRUE(inGrid("FeaturedBanner"));
    EXPECT_EQ(impressions, (std::vector<std::string>{"b1"}));
    // On the phone the header is 250 tall, so the grid is inset by 250 and scrolled to -250, which
    // shows the whole banner above the first tile.
    EXPECT_EQ(page->thumbnailCollectionView->contentInset().top, 250);
    EXPECT_EQ(page->thumbnailCollectionView->contentOffset().y, -250);
    EXPECT_TRUE(page->featuredBannerVisible);

    std::vector<bool> seen;
    auto token = page->bannerVisible.observe([&seen](bool, bool now) { seen.push_back(now); });
    setFeatured({video("v0")}, nullptr);
    EXPECT_FALSE(page->featuredBanner);
    EXPECT_FALSE(inGrid("FeaturedBanner"));
    EXPECT_EQ(page->thumbnailCollectionView->contentInset().top, 0);
    EXPECT_EQ(page->thumbnailCollectionView->contentOffset().y, 0);
    EXPECT_FALSE(page->playAllButton->isHidden());
    EXPECT_EQ(seen, (std::vector<bool>{false}));

    setFeatured({video("v0")}, banner());
    EXPECT_TRUE(page->featuredBanner);
    EXPECT_TRUE(inGrid("FeaturedBanner"));
    EXPECT_EQ(impressions.size(), 1u);
}

// Pulling past the top makes the banner grow with the pull: at offset -300 it starts at -300 and
// is 300 tall. Scrolling to 0 restores the 250 frame and marks the banner not visible. Beyond 0
// its height is 0, never negative.
TEST_F(FeaturedPageTest, PullingStretchesTheBannerAndScrollingUpHidesIt) {
    setFeatured({video("v0"), video("v1"), video("v2"), video("v3"), video("v4")}, banner());
    build(PHONE);
    const double h = 250;
    EXPECT_EQ(page->featuredBanner->frame(), Rect(0, -h, 320, h));
    EXPECT_TRUE(page->playAllButton->isHidden());
    const int before = recorder->scrolls;
    scrollTo(-h - 50);
    EXPECT_EQ(page->featuredBanner->frame(), Rect(0, -h - 50, 320, h + 50));
    // The scroll is also passed on to the delegate, which counts it.
    EXPECT_GT(recorder->scrolls, before);
    scrollTo(0);
    EXPECT_EQ(page->featuredBanner->frame(), Rect(0, -h, 320, h));
    EXPECT_FALSE(page->bannerVisible.get());
    EXPECT_FALSE(page->playAllButton->isHidden());
    scrollTo(40);  // past the content start: no negative height
    EXPECT_EQ(page->featuredBanner->frame().size.height, 0);
    EXPECT_FALSE(page->playAllButton->isHidden());
}

// Per device: the header height, the banner's cut-away, the button height (the width is 100 in
// every case) and its rotation in degrees, atan2(b, a) × 180 / π. The button centre sits half the
// cut-away above the header's bottom, e.g. on the tablet (512, 350 - 93/2 = 303.5). The 480-wide
// phone gets 180, the 568-wide phone 200.
TEST_F(FeaturedPageTest, BannerHeightsAndButton) {
    struct Case {
        Device device;
        double height;
        double cutAway;
        double buttonHeight;
        double degrees;
    };
    for (const Case& c : {Case{TABLET, 350, 93, 43, -4}, Case{PHONE, 250, 60, 32, -11},
                          Case{PHONE_LANDSCAPE, 200, 60, 32, -6},
                          Case{{host::device::IDIOM_PHONE, 480, 320}, 180, 60, 32, -6}}) {
        setFeatured({video("v0")}, banner());
        build(c.device);
        EXPECT_EQ(page->getHeaderHeight(), c.height) << c.device.width;
        auto& b = *page->featuredBanner;
        b.layoutIfNeeded();
        EXPECT_EQ(b.cutAway, c.cutAway);
        EXPECT_EQ(b.bannerButton->bounds().size, (Size{100, c.buttonHeight}));
        EXPECT_TRUE(Near(std::atan2(b.bannerButton->transform().b, b.bannerButton->transform().a) * 180 / std::numbers::pi,
                         c.degrees));
        EXPECT_EQ(b.bannerButton->center(), (Point{c.device.width / 2, c.height - c.cutAway / 2}));
        EXPECT_EQ(b.bannerButton->accessibilityIdentifier(), "FeaturedBannerButton");
        // Two motion effects on the banner image.
        EXPECT_EQ(b.bannerImageView->motionEffects().size(), 2u);
    }
}

// A 60-point sponsor header pushes the first tile down only when the theme is sponsored and has a
// logo; otherwise the tile starts at 16.
TEST_F(FeaturedPageTest, SponsorHeaderAndLogoPrefetch) {
    auto theme = [](bool sponsored, bool logo) {
        auto t = std::make_shared<CHTheme>();
        t->isSponsored = sponsored;
        if (logo) t->logoUrl = host::base::Url::parse("https://img.test/logo.png");
        return t;
    };
    struct Case {
        bool sponsored;
        bool logo;
        double header;
    };
    for (const Case& c : {Case{true, true, 60}, Case{true, false, 0}, Case{false, true, 0}}) {
        setFeatured({video("v0")}, nullptr, theme(c.sponsored, c.logo));
        build(PHONE);
        EXPECT_EQ(tile(0).origin.y, c.header + 16) << c.sponsored << c.logo;
    }

    // The logo prefetch answers true when there is nothing to fetch (not sponsored, or no logo
    // URL) or when the scripted load brings an image, and false when the load fails.
    auto& loader = host::vendor::ImageLoader::shared();
    struct Prefetch {
        bool sponsored;
        bool logo;
        bool loads;
        bool answer;
    };
    for (const Prefetch& p : {Prefetch{true, true, true, true}, Prefetch{true, true, false, false},
                              Prefetch{true, false, false, true}, Prefetch{false, true, false, true}}) {
        // Each case resets the shared image loader and scripts the logo URL with a 10 ms load that
        // brings either an image or an error.
        loader.resetForTesting();
        if (p.loads) {
            loader.scriptUrlForTesting("https://img.test/logo.png",
                                       {host::ui::Image::imageNamed("titlecard_placeholder"), std::nullopt, 10});
        } else {
            loader.scriptUrlForTesting("https://img.test/logo.png", {nullptr, "gone", 10});
        }
        setFeatured({video("v0")}, nullptr, theme(p.sponsored, p.logo));
        std::optional<bool> answer;
        page->loadSponsoredLogoForceReload(true, [&answer](bool ok) { answer = ok; });
        EXPECT_FALSE(answer);  // always later, on the main queue
        run(100);
        EXPECT_EQ(answer, std::optional<bool>(p.answer)) << p.sponsored << p.logo << p.loads;
    }
    // A call with no completion is also run through the loop.
    page->loadSponsoredLogoForceReload(false, nullptr);
    run(100);
}

// Watch now opens a channel only when the action is CHANNEL_LINK, the target is the registered
// channel c1 and the delegate answers. Otherwise no channel opens, no click is counted and no
// analytics view is set.
TEST_F(FeaturedPageTest, WatchNowOpensTheLinkedChannel) {
    struct Case {
        std::string action;
        std::string target;
        bool answers;
        bool opens;
    };
    for (const Case& c : {Case{"CHANNEL_LINK", "c1", true, true}, Case{"URL_LINK", "c1", true, false},
                          Case{"CHANNEL_LINK", "elsewhere", true, false}, Case{"CHANNEL_LINK", "c1", false, false}}) {
        recorder = std::make_shared<RecordingRoot>();
        recorder->answers = c.answers;
        clicks.clear();
        // Clears the analytics view, so a view found after the tap can only come from this case's
        // opening.
        CHPlume::sharedInstance().plumeAnalytics()->setCurrentView(nullptr);
        setFeatured({video("v0")}, banner(c.action, c.target));
        build(TABLET);
        page->featuredBanner->layoutIfNeeded();
        // Taps the button's centre in window coordinates, after layout has given it its final
        // place.
        ASSERT_TRUE(host::ui::TouchDriver::tap(
            page->featuredBanner->convertPointToView(page->featuredBanner->bannerButton->center(), nullptr)));
        auto view = CHPlume::sharedInstance().plumeAnalytics()->currentView.get();
        if (!c.opens) {
            EXPECT_TRUE(recorder->opened.empty()) << c.action << c.target;
            EXPECT_TRUE(clicks.empty());
            EXPECT_FALSE(view);
            continue;
        }
        EXPECT_EQ(recorder->opened, (std::vector<std::string>{"c1"}));
        EXPECT_TRUE(recorder->openedWithImage);
        EXPECT_EQ(recorder->openedFrame, page->featuredBanner->bannerButton->frame());
        // Centre of the tablet banner button: 1024/2 = 512 across and 350 - 93/2 = 303.5 down.
        EXPECT_EQ(recorder->openedCenter, (Point{512, 350 - 93 / 2.0}));
        EXPECT_EQ(recorder->openedIn, page->featuredBanner);
        EXPECT_EQ(clicks, (std::vector<std::string>{"b1"}));
        ASSERT_TRUE(view);
        EXPECT_EQ(view->channelIdentifier, std::optional<std::string>("c1"));
        EXPECT_EQ(view->baseContext, CHPlumeAnalyticsBaseContextChannels);
        EXPECT_FALSE(view->videoIdentifier);
        EXPECT_FALSE(view->infoPage);
    }
}

// Once the page is removed from the hierarchy and released, neither the model observer nor the
// pending banner load may keep it alive; the later model change and the scripted load then finish
// with the page gone.
TEST_F(FeaturedPageTest, PageGoneStopsObservingAndDropsLoads) {
    setFeatured({video("v0")}, banner());
    host::vendor::ImageLoader::shared().scriptUrlForTesting(
        "https://img.test/banner-p.png", {host::ui::Image::imageNamed("titlecard_placeholder"), std::nullopt, 100});
    build(PHONE);
    std::weak_ptr<CHFeaturedViewController> weak = page;
    page->view()->removeFromSuperview();
    page->removeFromParentViewController();
    page.reset();
    EXPECT_TRUE(weak.expired());
    // Published after the page is released, then run for 200 ms so the 100 ms scripted banner load
    // also completes.
    setFeatured({video("v1")}, nullptr);
    run(200);
}

} // namespace
} // namespace screens_test
