/*
 * Drives the channel page controller inside a window on simulated phone and tablet screens and
 * checks its frames, tile sizes, theme loading, impressions and the reminder panel. The fixture
 * swaps the content gateway's HTTP client for a recording one so impression pixels can be counted,
 * and scripts the shared image loader so theme pictures answer with a chosen image, error and
 * delay. Each test calls build() to place a fresh page under a fresh root, then open() or
 * setChannel() to hand it a channel, and run() to let posted work and scripted loads finish before
 * checking. A recording root acts as the page's delegate, logs plays, dismissals and prompts, and
 * its answers flag decides whether those requests are granted.
 */
#include "app/screens/CHChannelViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "RecordingContentClient.h"
#include "RecordingRoot.h"
#include "ScreensTest.h"
#include "app/core/CHContentGateway.h"
#include "app/core/CHHttpClient.h"
#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "app/core/CHTheme.h"
#include "host/base/UserDefaults.h"
#include "host/ui/Image.h"
#include "host/ui/ViewDump.h"
#include "host/vendor/ImageLoader.h"

namespace screens_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using host::base::Color;
using host::ui::IndexPath;
using host::ui::Point;
using host::ui::Rect;
using host::ui::Size;

// Screen sizes in points; the phone is also used turned sideways, and the tile cases check that
// separately.
constexpr Device PHONE{host::device::IDIOM_PHONE, 320, 568};
constexpr Device PHONE_LANDSCAPE{host::device::IDIOM_PHONE, 568, 320};
constexpr Device TABLET{host::device::IDIOM_PAD, 1024, 768};
constexpr Color RED{0.9, 0.1, 0.1, 1};
constexpr Color BLUE{0.1, 0.2, 0.9, 1};

// Builds an 8×8 opaque bitmap of one color, four bytes per pixel in red, green, blue, alpha order;
// each part is scaled by 255 and truncated, so RED's 0.9 becomes 229.
std::shared_ptr<const host::ui::Image> solid(const Color& c) {
    const int side = 8;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < side * side; ++i) {
        for (double part : {c.red, c.green, c.blue}) pixels.push_back(static_cast<uint8_t>(part * 255));
        pixels.push_back(255);
    }
    return host::ui::Image::imageWithBitmap(host::ui::Bitmap{side, side, std::move(pixels)});
}

// Video in channel c1 whose thumbnail URLs end in -s.png and -m.png; without playable it has no
// rendition URL, and comingSoon marks it coming soon with a publication date three hours ahead.
std::shared_ptr<CHVideo> video(const std::string& id, bool playable = true, bool comingSoon = false) {
    auto v = std::make_shared<CHVideo>();
    v->identifier = id;
    v->channelIds = {"c1"};
    if (playable) v->renditionUrl = host::base::Url::parse("https://media.test/" + id + ".m3u8");
    v->thumbnailUrlSmall = host::base::Url::parse("https://img.test/" + id + "-s.png");
    v->thumbnailUrlMedium = host::base::Url::parse("https://img.test/" + id + "-m.png");
    if (comingSoon) {
        v->contentType = CHVideoContentType::COMING_SOON;
        v->publicationDate = host::base::Date::now().addingMillis(3 * 3600 * 1000);
    }
    return v;
}

// Theme with a blue background color; the flags drop the two background pictures or the logo,
// whose URLs come from prefix, so "a" gives a-bg-p.png, a-bg-l.png and a-logo.png, the ones SetUp
// scripts.
std::shared_ptr<CHTheme> theme(const std::string& prefix, bool background = true, bool logo = true) {
    auto t = std::make_shared<CHTheme>();
    t->backgroundColor = BLUE;
    if (background) {
        t->backgroundPortraitImageUrl = host::base::Url::parse("https://img.test/" + prefix + "-bg-p.png");
        t->backgroundLandscapeImageUrl = host::base::Url::parse("https://img.test/" + prefix + "-bg-l.png");
    }
    if (logo) t->logoUrl = host::base::Url::parse("https://img.test/" + prefix + "-logo.png");
    return t;
}

// Channel with the given number of playable videos named from its id (c1v0, c1v1, …), an optional
// theme and one impression event whose pixel URL ends in the channel id, which the pixel checks
// match on.
std::shared_ptr<CHChannel> channel(const std::string& id, size_t videos, std::shared_ptr<CHTheme> look = nullptr) {
    auto c = std::make_shared<CHChannel>();
    c->identifier = id;
    c->title = "Channel " + id;
    for (size_t i = 0; i < videos; ++i) c->videos.push_back(video(id + "v" + std::to_string(i)));
    c->theme = std::move(look);
    auto impression = std::make_shared<CHEvent>();
    impression->type = CHEventType::IMPRESSION;
    impression->url = host::base::Url::parse("https://pixel.test/" + id);
    c->events = {impression};
    return c;
}

class ChannelPageTest : public ScreensTest {
protected:
    // Saves the gateway's HTTP client before installing the recording one, so TearDown can put it
    // back; every a and b theme picture is scripted to answer with a red image and no error after
    // a delay of 10.
    void SetUp() override {
        ScreensTest::SetUp();
        useFreshAppState();
        // Starts the recorder in the channel-page state; the impression test changes it to see
        // pixels stop.
        recorder->state = CHChannelViewControllerCommon::CHANNEL_PAGE_STATE;
        previousClient = CHContentGateway::sharedInstance().httpClient();
        CHContentGateway::sharedInstance().setHttpClient(pixels);
        auto& loader = host::vendor::ImageLoader::shared();
        for (const char* prefix : {"a", "b"}) {
            const std::string p = prefix;
            for (const char* part : {"-bg-p.png", "-bg-l.png", "-logo.png"}) {
                loader.scriptUrlForTesting("https://img.test/" + p + part, {solid(RED), std::nullopt, 10});
            }
        }
    }
    // Page and root are released first, so the gateway, analytics and model are reset only after
    // the views that used them are gone.
    void TearDown() override {
        page.reset();
        root.reset();
        CHContentGateway::sharedInstance().setHttpClient(previousClient);
        CHPlume::sharedInstance().setPlumeAnalytics(nullptr);
        CHPlume::sharedInstance().setPlumeIdentityWrapper(nullptr);
        CHModel::resetForTesting();
        ScreensTest::TearDown();
    }
    // Can be called more than once in a test: each call replaces root and page with fresh ones
    // sized to the device's bounds, with the recorder as both delegates.
    void build(const Device& device) {
        useDevice(device);
        root = std::make_shared<host::ui::ViewController>();
        showInWindow(root);
        page = CHCollectionViewController::create<CHChannelViewController>(recorder);
        page->delegate = recorder;
        page->mainViewControllerDelegate = recorder;
        root->addChildViewController(page);
        root->view()->addSubview(page->view());
        page->view()->setFrame(root->view()->bounds());
        layout();
    }
    // Lays out after setChannel so the grid's items and frames are current; tests that check state
    // before any run call setChannel directly instead.
    void open(const std::shared_ptr<CHChannel>& c) {
        page->setChannel(c);
        layout();
    }
    // Drains posted work, forces the page and its grid to lay out, then drains again for anything
    // the layout posted.
    void layout() {
        run(0);
        page->view()->setNeedsLayout();
        page->view()->layoutIfNeeded();
        page->thumbnailCollectionView->layoutIfNeeded();
        run(0);
    }
    // Tile frame from the grid's layout, in the grid's own coordinates.
    Rect tile(int64_t item) const {
        return page->thumbnailCollectionView->layoutAttributesForItemAtIndexPath(IndexPath::forItem(item, 0))->frame;
    }
    void tapTile(int64_t item) {
        page->thumbnailCollectionView->layoutIfNeeded();
        // Converting to a null view gives window coordinates for the touch driver; the ASSERT ends
        // only this helper, not the calling test.
        const Rect t = page->thumbnailCollectionView->convertRectToView(tile(item), nullptr);
        ASSERT_TRUE(host::ui::TouchDriver::tap(Point{t.midX(), t.midY()}));
    }
    std::vector<std::string> loadsOf(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& url : host::vendor::ImageLoader::shared().loadRecordForTesting()) {
            if (url.rfind("https://img.test/" + prefix + "-", 0) == 0) found.push_back(url.substr(16));
        }
        return found;
    }

    // The channel service's pixels, recorded; nothing else is answered.
    std::shared_ptr<apptest::RecordingContentClient> pixels = std::make_shared<apptest::RecordingContentClient>();
    // Client found at SetUp, put back in TearDown.
    std::shared_ptr<CHHttpClient> previousClient;
    // Holds plays, dismissals, prompts and the answers flag; the page uses it as delegate and
    // main-view delegate.
    std::shared_ptr<RecordingRoot> recorder = std::make_shared<RecordingRoot>();
    std::shared_ptr<host::ui::ViewController> root;
    std::shared_ptr<CHChannelViewController> page;
};

TEST_F(ChannelPageTest, LayoutUnderTheStatusBar) {
    build(PHONE);
    open(channel("c1", 8));
    // On the phone the title bar starts below a 20-point status bar and is 65 tall, so the grid
    // starts at 85 and keeps 568 − 85 = 483; the 60-point panel sits at 568 − 60 = 508.
    EXPECT_EQ(page->titleContainerView->frame(), Rect(0, 20, 320, 65));
    EXPECT_EQ(page->titleImageView->frame(), Rect(60, 5, 200, 55));
    EXPECT_EQ(page->backButton->frame(), Rect(0, 0, 65, 65));
    EXPECT_EQ(page->backButtonLabel->frame(), Rect(0, 0, 65, 65));
    EXPECT_EQ(page->thumbnailCollectionView->frame(), Rect(0, 85, 320, 483));
    EXPECT_EQ(page->channelReceiveNotificationView->frame(), Rect(0, 508, 320, 60));
    EXPECT_EQ(page->backgroundImageView->frame(), Rect(0, 0, 320, 568));

    // With the bar hidden the tablet's title bar starts at 0 and is 95 tall, so the grid fills 768
    // − 95 = 673.
    host::ui::Application::sharedApplication().setStatusBarHidden(true);
    build(TABLET);
    open(channel("c1", 8));
    EXPECT_EQ(page->titleContainerView->frame(), Rect(0, 0, 1024, 95));
    EXPECT_EQ(page->titleImageView->frame(), Rect(60, 15, 904, 65));
    EXPECT_EQ(page->thumbnailCollectionView->frame(), Rect(0, 95, 1024, 673));
}

// The full-screen player as the page sees it: it hides the status bar as it comes on screen.
class StatusBarHidingController : public host::ui::ViewController {
public:
    // Hiding the bar here makes the page lay out under a hidden bar while this controller is
    // presented.
    void viewWillAppear(bool) override { host::ui::Application::sharedApplication().setStatusBarHidden(true); }
};

TEST_F(ChannelPageTest, FramesAreTheSameBeforeAndAfterThePlayer) {
    auto& app = host::ui::Application::sharedApplication();
    // Same check on each device, with the bar shown at the start of each pass.
    for (const Device& device : {TABLET, PHONE}) {
        SCOPED_TRACE(device.width);
        app.setStatusBarHidden(false);
        build(device);
        open(channel("c1", 5));
        auto frames = [&] {
            return std::vector<Rect>{page->titleContainerView->frame(), page->titleImageView->frame(),
                                     page->backButton->frame(), page->thumbnailCollectionView->frame(),
                                     page->channelReceiveNotificationView->frame()};
        };
        const auto before = frames();
        // Bar shown: the title starts under it at 20.
        EXPECT_EQ(before[0].minY(), 20);

        root->presentViewController(std::make_shared<StatusBarHidingController>(), false, nullptr);
        run(0);
        // The page appears again as the player leaves: it reloads and lays itself out while the
        // bar is still hidden.
        root->dismissViewControllerAnimated(false, nullptr);
        run(0);
        EXPECT_EQ(page->titleContainerView->frame().minY(), 0);
        // The main view shows the bar again at its next layout.
        app.setStatusBarHidden(false);
        run(0);
        // Once the bar returns every frame matches the first layout, so nothing from the
        // hidden-bar pass is kept.
        EXPECT_EQ(frames(), before);
    }
}

TEST_F(ChannelPageTest, ALayoutPassLeavesExactlyOneFooter) {
    build(TABLET);
    // An empty grid's footer first, as while a channel's list is still on its way.
    open(channel("c1", 0));
    // Switching to five videos must replace the empty grid's footer rather than add a second.
    open(channel("c2", 5));
    page->thumbnailCollectionView->layoutIfNeeded();
    std::vector<Rect> footers;
    // Footers are found by class name among the grid's subviews, so a stale footer left in the
    // view tree would be counted even if the grid no longer reports it.
    for (const auto& view : page->thumbnailCollectionView->subviews()) {
        if (view->className() == "CollectionReusableView") footers.push_back(view->frame());
    }
    // Two rows of 180-point tiles with their 16-point gaps.
    EXPECT_EQ(footers, std::vector<Rect>{Rect(0, 408, 1024, 60)});
    EXPECT_EQ(page->thumbnailCollectionView->visibleSupplementaryViewsOfKind(host::ui::ELEMENT_KIND_SECTION_FOOTER).size(),
              1u);
    // A visible footer gives the play-all button 60 of padding.
    EXPECT_EQ(page->playAllButton->padding(), 60);
}

TEST_F(ChannelPageTest, TileSizesAndThumbnails) {
    struct Case {
        Device device;
        size_t videos;
        Size size;
        const char* thumbnail;
    };
    // Expected widths equal (screen width − 16 × (columns + 1)) / columns and heights are width ×
    // 9/16: two phone videos get one column, 320 − 32 = 288 by 162; five tablet videos get three,
    // (1024 − 64) / 3 = 320 by 180. Five videos switch the first tile to the small thumbnail,
    // fewer use the medium one.
    const Case cases[] = {
        {PHONE, 2, {288, 162}, "-m.png"},
        {PHONE, 4, {136, 76.5}, "-m.png"},
        {PHONE, 5, {136, 76.5}, "-s.png"},
        {PHONE_LANDSCAPE, 2, {260, 146.25}, "-m.png"},
        {PHONE_LANDSCAPE, 5, {168, 94.5}, "-s.png"},
        {TABLET, 3, {488, 274.5}, "-m.png"},
        {TABLET, 5, {320, 180}, "-s.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.device.width) + " " + std::to_string(c.videos));
        // Clears the load record so its first entry belongs to this case's first tile.
        host::vendor::ImageLoader::shared().resetForTesting();
        build(c.device);
        open(channel("c1", c.videos));
        EXPECT_TRUE(Near(tile(0).width(), c.size.width));
        EXPECT_TRUE(Near(tile(0).height(), c.size.height));
        // The first tile sits one 16-point gap in from the grid's top left.
        EXPECT_EQ(tile(0).origin, (Point{16, 16}));
        const auto& record = host::vendor::ImageLoader::shared().loadRecordForTesting();
        ASSERT_FALSE(record.empty());
        EXPECT_THAT(record.front(), HasSubstr(std::string("c1v0") + c.thumbnail));
    }
}

TEST_F(ChannelPageTest, SameChannelAgainReloadsWithoutGoingToTheTop) {
    build(PHONE);
    auto first = channel("c1", 12, theme("a"));
    open(first);
    // Scroll and the model's reminder list both change after the first open, to see which of them
    // the second open picks up.
    page->thumbnailCollectionView->setContentOffset(Point{0, 200});
    CHModel::sharedInstance().userCustomNotificationSelectedChannelIds = {"c1", "c2"};
    // Theme loads so far, to show the second open loads the theme again.
    const size_t themeLoads = loadsOf("a").size();

    // The same identifier in a fresh record: theme and grid again, nothing else.
    auto again = channel("c1", 3, theme("a"));
    open(again);
    EXPECT_EQ(page->thumbnailCollectionView->contentOffset().y, 200);
    // The switch stays off though the model now lists c1: a same-identifier open does not reread
    // it.
    EXPECT_FALSE(page->channelReceiveNotificationView->notificationSwitch->isOn());
    EXPECT_EQ(page->thumbnailCollectionView->numberOfItemsInSection(0), 3);
    run(20);
    EXPECT_GT(loadsOf("a").size(), themeLoads);
    EXPECT_EQ(page->themeDisplayStatus, 2);

    // Another identifier: back to the top, switch from the model.
    open(channel("c2", 12, theme("b")));
    // A different identifier resets the offset and takes the switch from the model, where c2 is
    // listed.
    EXPECT_EQ(page->thumbnailCollectionView->contentOffset().y, 0);
    EXPECT_TRUE(page->channelReceiveNotificationView->notificationSwitch->isOn());
    EXPECT_FALSE(page->didScroll);
    EXPECT_EQ(page->thumbnailCollectionView->numberOfItemsInSection(0), 12);

    // Closing: the helper forgets the channel, the page keeps its views.
    page->setChannel(nullptr);
    // Passing null clears the impression helper's channel.
    EXPECT_EQ(page->impressionAnalyticsHelper->channel, nullptr);
}

TEST_F(ChannelPageTest, ComingSoonAndUnplayableVideos) {
    build(PHONE);
    auto c = channel("c1", 0);
    // Four videos: playable coming soon, plain, unplayable, and unplayable coming soon.
    c->videos = {video("soon", true, true), video("plain"), video("none", false), video("soon2", false, true)};
    c->videos[1]->publicationDate = host::base::Date::now();  // new this week
    open(c);
    auto cell = [&](int64_t item) {
        return std::static_pointer_cast<CHCollectionViewCell>(
            page->thumbnailCollectionView->cellForItemAtIndexPath(IndexPath::forItem(item, 0)));
    };
    ASSERT_TRUE(cell(0) && cell(1));
    // The coming-soon tile shows its overlay and no new banner; the freshly published plain one
    // shows the banner.
    EXPECT_TRUE(cell(0)->bannerNewHidden);
    EXPECT_FALSE(cell(0)->comingSoonView->isHidden());
    EXPECT_FALSE(cell(1)->bannerNewHidden);
    EXPECT_TRUE(cell(1)->comingSoonView->isHidden());

    // Coming-soon and unplayable tiles start nothing.
    for (int64_t item : {0, 2, 3}) tapTile(item);
    EXPECT_TRUE(recorder->plays.empty());
    tapTile(1);
    ASSERT_EQ(recorder->plays.size(), 1u);
    EXPECT_EQ(recorder->plays[0].video, "plain");
    // A tap hands over every video of the channel as the playlist, with the tapped tile's index.
    EXPECT_THAT(recorder->plays[0].playlist, ElementsAre("soon", "plain", "none", "soon2"));
    EXPECT_EQ(recorder->plays[0].tileIndex, 1);
    EXPECT_FALSE(recorder->plays[0].playAll);
    // Playing a video hides its new banner.
    EXPECT_TRUE(cell(1)->bannerNewHidden);

    page->playAllButtonTapped(*page->playAllButton);
    ASSERT_EQ(recorder->plays.size(), 2u);
    EXPECT_EQ(recorder->plays[1].video, "soon");
    // Play all keeps only videos with a rendition URL, so the coming-soon one that has a URL stays
    // and leads the list while the two without drop out.
    EXPECT_THAT(recorder->plays[1].playlist, ElementsAre("soon", "plain"));
    EXPECT_TRUE(recorder->plays[1].playAll);

    // With the recorder declining, neither a tile tap nor play all adds a play.
    recorder->answers = false;
    tapTile(1);
    page->playAllButtonTapped(*page->playAllButton);
    EXPECT_EQ(recorder->plays.size(), 2u);
}

TEST_F(ChannelPageTest, ThemeOutcomes) {
    auto& loader = host::vendor::ImageLoader::shared();
    struct Case {
        const char* name;
        std::shared_ptr<CHTheme> look;
        std::function<void()> script;
        int status;
        size_t impressions;
    };
    // In these cases the status reads 1 while the theme is pending, then 2 once shown or when
    // there is nothing to load, and 0 when the background fails; one impression goes with each 2,
    // none with each 0.
    const Case cases[] = {
        {"no pictures", theme("x", false, false), [] {}, 2, 1},
        {"no theme", nullptr, [] {}, 2, 1},
        {"both load", theme("a"), [] {}, 2, 1},
        {"logo only", theme("a", false, true), [] {}, 2, 1},
        // The failed background ends last or first: the theme fails either way.
        {"background fails late", theme("f"),
         [&] {
             // The f pictures are not scripted in SetUp; each failing case sets its own order, a
             // missing image with an error after 30 or after 10.
             loader.scriptUrlForTesting("https://img.test/f-bg-p.png", {nullptr, "gone", 30});
             loader.scriptUrlForTesting("https://img.test/f-logo.png", {solid(RED), std::nullopt, 10});
         },
         0, 0},
        {"background fails early", theme("f"),
         [&] {
             loader.scriptUrlForTesting("https://img.test/f-bg-p.png", {nullptr, "gone", 10});
             loader.scriptUrlForTesting("https://img.test/f-logo.png", {solid(RED), std::nullopt, 30});
         },
         0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripts go in before the page exists so its first loads see them.
        c.script();
        build(PHONE);
        // Clears pixels left from earlier cases.
        pixels->pixels.clear();
        page->setChannel(channel("c1", 2, c.look));
        // Right after setChannel, before any run, the theme is pending and no pixel has gone out.
        EXPECT_EQ(page->themeDisplayStatus, 1);
        EXPECT_TRUE(pixels->pixels.empty()) << "nothing is sent before the answer";
        run(50);
        EXPECT_EQ(page->themeDisplayStatus, c.status);
        EXPECT_EQ(pixels->pixels.size(), c.impressions);
        if (c.look) {
            // The theme's background color is applied whatever the pictures did.
            EXPECT_EQ(page->backgroundImageView->backgroundColor(), BLUE);
        }
    }
}

TEST_F(ChannelPageTest, ThemeWithoutPicturesAnswersYesLater) {
    build(PHONE);
    page->setChannel(channel("c1", 2, theme("x", false, false)));
    run(0);
    std::vector<std::pair<bool, int>> answers;
    // Records the status seen inside the completion, showing it runs while the status still reads
    // 1.
    page->showThemeWithCompletionBlock([&](bool success) { answers.emplace_back(success, page->themeDisplayStatus); });
    EXPECT_TRUE(answers.empty()) << "posted, not called inline";
    run(0);
    EXPECT_EQ(answers, (std::vector<std::pair<bool, int>>{{true, 1}}));
    // No x picture is loaded first, since this theme has none to fetch.
    EXPECT_TRUE(host::vendor::ImageLoader::shared().loadRecordForTesting().empty() ||
                host::vendor::ImageLoader::shared().loadRecordForTesting().front().find("x-") == std::string::npos);
}

TEST_F(ChannelPageTest, AnEarlierChannelsThemeNeverLandsOnTheNextOne) {
    auto& loader = host::vendor::ImageLoader::shared();
    build(PHONE);
    // Channel a's pictures are still loading when channel b comes: with pictures, and without.
    for (bool nextHasPictures : {true, false}) {
        SCOPED_TRACE(nextHasPictures);
        loader.resetForTesting();
        // a's pictures take 100 and the switch comes at 10, so they land long after b is shown;
        // b's logo takes 10.
        loader.scriptUrlForTesting("https://img.test/a-bg-p.png", {solid(RED), std::nullopt, 100});
        loader.scriptUrlForTesting("https://img.test/a-logo.png", {solid(RED), std::nullopt, 100});
        loader.scriptUrlForTesting("https://img.test/b-logo.png", {solid(RED), std::nullopt, 10});
        pixels->pixels.clear();
        page->setChannel(channel("a", 2, theme("a")));
        run(10);
        auto next = channel(nextHasPictures ? "b" : "b2", 2, theme("b", false, nextHasPictures));
        page->setChannel(next);
        run(200);
        // None of a's late pictures reach the page, and only b's impression is sent.
        EXPECT_EQ(page->backgroundImageView->image(), nullptr) << "a's background";
        EXPECT_EQ(page->themeDisplayStatus, 2);
        ASSERT_EQ(pixels->pixels.size(), 1u);
        EXPECT_THAT(pixels->pixels[0], HasSubstr("https://pixel.test/b"));
        // Closing resets the page for the next pass.
        page->setChannel(nullptr);
    }
}

TEST_F(ChannelPageTest, ImpressionOnlyWhenVisibleAsTheCurrentChild) {
    struct Case {
        const char* name;
        bool inWindow;
        bool hidden;
        int64_t state;
        size_t impressions;
    };
    // Each case after the first breaks one condition for showing: another child state, a hidden
    // view, or no window; the theme shows in all, but only the first sends an impression.
    const Case cases[] = {
        {"visible", true, false, 10, 1},
        {"other child", true, false, 2, 0},
        {"hidden", true, true, 10, 0},
        {"no window", false, false, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(PHONE);
        recorder->state = c.state;
        page->view()->setHidden(c.hidden);
        // Taking the view out of the root leaves it without a window.
        if (!c.inWindow) page->view()->removeFromSuperview();
        pixels->pixels.clear();
        page->setChannel(channel("c1", 2, theme("a")));
        run(50);
        EXPECT_EQ(page->themeDisplayStatus, 2);
        EXPECT_EQ(pixels->pixels.size(), c.impressions);
    }
    // The root's own call once the page is shown sends it; a second one does not.
    recorder->state = 10;
    root->view()->addSubview(page->view());
    page->sendChannelImpressionAnalyticsWithSource(CHChannelImpressionSourceOnActivated);
    // The repeated call with the same source sends nothing more.
    page->sendChannelImpressionAnalyticsWithSource(CHChannelImpressionSourceOnActivated);
    EXPECT_EQ(pixels->pixels.size(), 1u);
}

TEST_F(ChannelPageTest, ShortListShowsThePanelAndLiftsPlayAll) {
    build(PHONE);
    open(channel("c1", 2));
    // Two tiles leave the footer visible, so play all has 60 of padding; after the panel's fade-in
    // the button centre sits 88 above the bottom.
    EXPECT_EQ(page->playAllButton->padding(), 60);
    run(400);
    EXPECT_EQ(page->channelReceiveNotificationView->presentationAlpha(), 1);
    EXPECT_TRUE(Near(page->playAllButton->center().y, 568 - 88));
    EXPECT_FALSE(page->didScroll);

    // The footer leaves: padding 0 and the panel fades out.
    auto& grid = *page->thumbnailCollectionView;
    auto footers = grid.visibleSupplementaryViewsOfKind(host::ui::ELEMENT_KIND_SECTION_FOOTER);
    ASSERT_EQ(footers.size(), 1u);
    // Called directly, as the grid would when the footer scrolls away.
    page->didEndDisplayingSupplementaryView(grid, *footers[0], host::ui::ELEMENT_KIND_SECTION_FOOTER,
                                            IndexPath::forItem(0, 0));
    EXPECT_EQ(page->playAllButton->padding(), 0);
    run(400);
    EXPECT_EQ(page->channelReceiveNotificationView->presentationAlpha(), 0);
    // Without padding the button drops by the 60, to 28 above the bottom.
    EXPECT_TRUE(Near(page->playAllButton->center().y, 568 - 28));

    // A new channel starts with the button down again.
    open(channel("c2", 40));
    // Padding is 0 right after opening a channel of forty tiles.
    EXPECT_EQ(page->playAllButton->padding(), 0);
}

TEST_F(ChannelPageTest, BackSwipeAndSwitch) {
    build(PHONE);
    auto c = channel("c1", 8);
    open(c);
    // The back button and a rightward drag from the left part of the screen both ask the recorder
    // to dismiss, each logged as true.
    ASSERT_TRUE(host::ui::TouchDriver::tapAccessibilityIdentifier("channel_back_button"));
    EXPECT_THAT(recorder->dismissals, ElementsAre(true));
    ASSERT_TRUE(host::ui::TouchDriver::drag(Point{40, 300}, Point{220, 305}, 0.2));
    run(0);
    EXPECT_THAT(recorder->dismissals, ElementsAre(true, true));

    // Shown without animation so its switch can be tapped at once.
    page->channelReceiveNotificationView->showAnimated(false);
    ASSERT_TRUE(host::ui::TouchDriver::tapAccessibilityIdentifier(CHChannelReceiveNotificationView::SWITCH_IDENTIFIER));
    // A switch tap asks the recorder to prompt for this channel's id.
    EXPECT_THAT(recorder->prompts, ElementsAre("c1"));

    // With the recorder declining, neither back nor switch is logged.
    recorder->answers = false;
    ASSERT_TRUE(host::ui::TouchDriver::tapAccessibilityIdentifier("channel_back_button"));
    ASSERT_TRUE(host::ui::TouchDriver::tapAccessibilityIdentifier(CHChannelReceiveNotificationView::SWITCH_IDENTIFIER));
    EXPECT_EQ(recorder->dismissals.size(), 2u);
    EXPECT_EQ(recorder->prompts.size(), 1u);
}

// ---- The reminder switch panel --------------------------------------------------------------------

class RecordingSwitchDelegate : public CHChannelReceiveNotificationProtocol {
public:
    // Keeps each value the panel reports, in order.
    void notificationSwitchSubscribed(bool subscribed) override { flips.push_back(subscribed); }
    std::vector<bool> flips;
};

TEST_F(ChannelPageTest, PanelLayout) {
    // Panel laid out alone at a phone and a tablet width; label and switch keep fixed insets from
    // the edges, so only their right-hand positions move.
    for (double width : {320.0, 1024.0}) {
        auto panel = CHChannelReceiveNotificationView::initWithFrame(Rect(0, 0, width, 60));
        panel->layoutIfNeeded();
        EXPECT_EQ(panel->backgroundView->frame(), Rect(0, 0, width, 60));
        EXPECT_EQ(panel->notificationLabel->frame(), Rect(15, 0, width - 60, 60));
        EXPECT_EQ(panel->notificationSwitch->center(), (Point{width - 45, 30}));
        EXPECT_EQ(panel->notificationSwitch->bounds().size, (Size{60, 30}));
    }
    // create() without a frame still sets text, identifier, tint and both thumb images.
    auto panel = CHChannelReceiveNotificationView::create();
    EXPECT_EQ(panel->notificationLabel->text(), CHLocalizedString("channel_receive_notification"));
    EXPECT_EQ(panel->notificationSwitch->accessibilityIdentifier(), "recieve_notification_switch");
    EXPECT_EQ(panel->notificationSwitch->onTintColor(), (Color{0, 171.0 / 255, 1.0 / 255, 1}));
    EXPECT_NE(panel->notificationSwitch->onThumbImage, nullptr);
    EXPECT_NE(panel->notificationSwitch->offThumbImage, nullptr);
}

TEST_F(ChannelPageTest, PanelSwitchAndFades) {
    build(PHONE);
    auto panel = CHChannelReceiveNotificationView::initWithFrame(Rect(0, 508, 320, 60));
    root->view()->addSubview(panel);
    panel->layoutIfNeeded();
    auto delegate = std::make_shared<RecordingSwitchDelegate>();
    panel->delegate = delegate;

    // Setting the switch from code does not notify the delegate.
    panel->setSwitchOn();
    EXPECT_TRUE(panel->notificationSwitch->isOn());
    panel->setSwitchOff();
    EXPECT_FALSE(panel->notificationSwitch->isOn());
    EXPECT_TRUE(delegate->flips.empty());

    const Point knob = panel->convertPointToView(panel->notificationSwitch->center(), nullptr);
    // Two taps on the knob report on, then off.
    ASSERT_TRUE(host::ui::TouchDriver::tap(knob));
    ASSERT_TRUE(host::ui::TouchDriver::tap(knob));
    EXPECT_THAT(delegate->flips, ElementsAre(true, false));

    // With no delegate a tap still flips the switch.
    panel->delegate.reset();
    ASSERT_TRUE(host::ui::TouchDriver::tap(knob));
    EXPECT_TRUE(panel->notificationSwitch->isOn());

    // The fade is roughly halfway by 150 and done by 350; showing without animation sets alpha 1
    // at once.
    panel->hideAnimated(true);
    run(150);
    EXPECT_TRUE(Near(panel->presentationAlpha(), 0.5, 0.2));
    run(200);
    EXPECT_EQ(panel->presentationAlpha(), 0);
    panel->showAnimated(false);
    EXPECT_EQ(panel->alpha(), 1);
}

// ---- Picture ---------------------------------------------------------------------------------------

TEST_F(ChannelPageTest, ScreenshotOfAThemedPage) {
    // Background and tile pictures answer with no delay, so the run below settles the whole
    // picture.
    auto& loader = host::vendor::ImageLoader::shared();
    loader.scriptUrlForTesting("https://img.test/a-bg-p.png", {solid(BLUE), std::nullopt, 0});
    for (int i = 0; i < 3; ++i) {
        loader.scriptUrlForTesting("https://img.test/c1v" + std::to_string(i) + "-m.png", {solid(RED), std::nullopt, 0});
    }
    build(PHONE);
    auto c = channel("c1", 3, theme("a"));
    // Gradient colors are set on the theme before opening, so the page sees them with the rest of
    // the theme.
    c->theme->backgroundGradientStartColor = Color{0.055, 0.64, 0.16, 1};
    c->theme->backgroundGradientEndColor = Color{0.03, 0.28, 0.08, 1};
    open(c);
    run(400);
    window->layoutIfNeeded();
    // The PNG goes to a screenshots folder beside the bundle path.
    const std::filesystem::path dir = std::filesystem::path(bundlePath()).parent_path() / "screenshots";
    std::filesystem::create_directories(dir);
    auto frame = host::render::renderScreen();
    std::string error;
    EXPECT_TRUE(frame.writePng((dir / "channel.png").string(), error)) << error;

    // The text dump checks panel frame, label text and identifiers independently of pixel colors.
    const std::string dump = host::ui::dumpViewTree(*window);
    EXPECT_THAT(dump, HasSubstr("CHChannelReceiveNotificationView frame=(0,508,320,60)"));
    EXPECT_THAT(dump, HasSubstr("text=\"" + CHLocalizedString("channel_receive_notification") + "\""));
    EXPECT_THAT(dump, HasSubstr("id=recieve_notification_switch"));
    EXPECT_THAT(dump, HasSubstr("id=play_all_button"));
    // Frame pixels are read at twice the point coordinates.
    auto at = [&frame](double x, double y) { return frame.colorAt(static_cast<int>(x * 2), static_cast<int>(y * 2)); };
    // The strip darkens the blue background; the first tile shows its picture.
    const Color strip = at(100, 540);
    EXPECT_LT(strip.blue, 0.6);
    EXPECT_LT(strip.red, 0.2);
    const Rect first = page->thumbnailCollectionView->convertRectToView(tile(0), nullptr);
    const Color card = at(first.midX(), first.midY());
    EXPECT_GT(card.red, 0.7);
    EXPECT_LT(card.blue, 0.35);
    // A point just below the 85-point title area near the right edge is expected to show the blue
    // background.
    const Color sky = at(300, 100 + 85);
    EXPECT_GT(sky.blue, 0.7);
}

} // namespace
} // namespace screens_test
