/*
 * Exercises the watch-history screen against the shared model. The fixture fills the catalogue
 * with two channels and records video starts through the history manager under a manual clock. It
 * then builds the page in a window and reads tiles from its collection view's layout. Taps are
 * sent at tile centres in window coordinates, and each play request lands in the recording root
 * passed to the page's factory. The tests cover the empty-state hint, tile geometry per device,
 * the channel and playlist a tap sends, live reaction to catalogue changes, and that a released
 * page stops observing.
 */
#include "app/screens/CHMyHistoryViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecordingRoot.h"
#include "ScreensTest.h"
#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHVideoHistoryManager.h"
#include "host/base/UserDefaults.h"
#include "host/vendor/ImageLoader.h"

namespace screens_test {
namespace {

using host::base::Date;
using host::ui::IndexPath;
using host::ui::Rect;

// Every video is listed under "featured" and its own channel, and always gets a small thumbnail
// URL. Only playable videos get a rendition URL, and that is what makes a tap on v2 record no
// play.
std::shared_ptr<CHVideo> video(const std::string& id, const std::string& channelId, bool playable) {
    auto v = std::make_shared<CHVideo>();
    v->identifier = id;
    v->channelIds = {"featured", channelId};
    if (playable) v->renditionUrl = host::base::Url::parse("https://media.test/" + id + ".m3u8");
    v->thumbnailUrlSmall = host::base::Url::parse("https://img.test/" + id + ".png");
    return v;
}

class MyHistoryTest : public ScreensTest {
protected:
    // Catalogue used by every test: c1 holds v1 (playable) and v2 (not playable), and c2 holds v3
    // (playable).
    void SetUp() override {
        ScreensTest::SetUp();
        useFreshModel();
        auto c1 = std::make_shared<CHChannel>();
        c1->identifier = "c1";
        c1->videos = {video("v1", "c1", true), video("v2", "c1", false)};
        auto c2 = std::make_shared<CHChannel>();
        c2->identifier = "c2";
        c2->videos = {video("v3", "c2", true)};
        CHModel::sharedInstance().contentManager().channels.set({c1, c2});
    }
    // The page and root are released before the shared model is reset, so no live controller still
    // refers to the model during the reset.
    void TearDown() override {
        page.reset();
        root.reset();
        CHModel::resetForTesting();
        ScreensTest::TearDown();
    }
    // The page is a child of a root shown in a window and sized to the device. One loop run plus
    // forced layout on the page and its collection view makes tile frames and item counts readable
    // at once. Passing the recorder to create is what routes the page's play requests into
    // recorder->plays.
    void build(const Device& device) {
        useDevice(device);
        root = std::make_shared<host::ui::ViewController>();
        showInWindow(root);
        page = CHCollectionViewController::create<CHMyHistoryViewController>(recorder);
        root->addChildViewController(page);
        root->view()->addSubview(page->view());
        page->view()->setFrame(root->view()->bounds());
        run(0);
        page->view()->layoutIfNeeded();
        page->thumbnailCollectionView->layoutIfNeeded();
    }
    // Starts the videos in order, a minute apart (the latest comes first in the history).
    void watch(const std::vector<std::string>& ids) {
        for (const auto& id : ids) {
            // Each start is strictly later than the one before, so a video watched again moves to
            // the front. For example, v1, v2, v3, v1 reads back as v1, v3, v2.
            clock.advanceMillis(60000);
            CHModel::sharedInstance().videoHistoryManager().increaseNumberOfTimesStartedWatchingVideoWithId(id);
        }
    }
    Rect tile(int64_t i) const {
        // The frame comes from the layout attributes, so it is in collection-view coordinates and
        // must be converted before a tap.
        return page->thumbnailCollectionView->layoutAttributesForItemAtIndexPath(IndexPath::forItem(i, 0))->frame;
    }
    void tapTile(int64_t i) {
        // Converting to nullptr gives window coordinates for the touch driver. The ASSERT stops
        // the test if the driver reports that the tap did not happen.
        const Rect t = page->thumbnailCollectionView->convertRectToView(tile(i), nullptr);
        ASSERT_TRUE(host::ui::TouchDriver::tap(host::ui::Point{t.midX(), t.midY()}));
    }

    // A fixed starting time makes the timestamps written by watch() the same on every run.
    host::base::ManualWallClock clock{Date(1'790'000'000'000)};
    std::shared_ptr<host::ui::ViewController> root;
    std::shared_ptr<CHMyHistoryViewController> page;
    std::shared_ptr<RecordingRoot> recorder = std::make_shared<RecordingRoot>();
};

// The hint is inset 10 pt on each side (320 - 2 * 10 = 300 wide). Its 80 pt height is centred on
// 45% of the screen height: 568 * 0.45 - 40 = 215.6. A single start then hides it and shows
// play-all without a rebuild, so the page follows history changes live.
TEST_F(MyHistoryTest, EmptyHistoryShowsTheHintUntilAFirstVideoIsWatched) {
    build(Device{host::device::IDIOM_PHONE, 320, 568});
    EXPECT_FALSE(page->hintMessageLabel->isHidden());
    const Rect hint = page->hintMessageLabel->frame();
    EXPECT_EQ(hint.origin.x, 10);
    EXPECT_TRUE(Near(hint.origin.y, 568 * 0.45 - 40));
    EXPECT_EQ(hint.size, (host::ui::Size{300, 80}));
    EXPECT_TRUE(page->playAllButton->isHidden());
    EXPECT_EQ(page->thumbnailCollectionView->numberOfItemsInSection(0), 0);

    watch({"v1"});
    EXPECT_TRUE(page->hintMessageLabel->isHidden());
    EXPECT_FALSE(page->playAllButton->isHidden());
    EXPECT_EQ(page->thumbnailCollectionView->numberOfItemsInSection(0), 1);
}

// Tile height is width * 9 / 16 (136 -> 76.5, 168 -> 94.5, 236 -> 132.75), and the first tile is
// inset 16 pt on both axes.
TEST_F(MyHistoryTest, TileSizes) {
    watch({"v1", "v3"});
    struct Case {
        Device device;
        double width;
        double height;
    };
    for (const Case& c : {Case{{host::device::IDIOM_PHONE, 320, 568}, 136, 76.5},
                          Case{{host::device::IDIOM_PHONE, 568, 320}, 168, 94.5},
                          Case{{host::device::IDIOM_PAD, 1024, 768}, 236, 132.75}}) {
        build(c.device);
        EXPECT_EQ(tile(0).size, (host::ui::Size{c.width, c.height})) << c.device.width;
        EXPECT_EQ(tile(0).origin, (host::ui::Point{16, 16}));
    }
    // The cell checks read the last build, the tablet. Tile 0 is v3, the latest start, which was
    // started once, so its count reads "1".
    auto cell = std::dynamic_pointer_cast<CHCollectionViewCell>(
        page->thumbnailCollectionView->cellForItemAtIndexPath(IndexPath::forItem(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->viewCountLabel->text(), "1");
    EXPECT_FALSE(cell->viewCountLabel->isHidden());
    EXPECT_EQ(cell->borderMargin.top, 2);
    EXPECT_EQ(cell->layer()->shadowOffset(), (host::ui::Size{6, 4}));
    EXPECT_TRUE(cell->bannerNewHidden);
    EXPECT_TRUE(cell->comingSoonView->isHidden());
}

// The tiles are v1, v3, v2. Tapping v3 plays it in c2, its own channel rather than "featured",
// with the whole history as the playlist. Three taps yield only two plays because v2 has no
// rendition URL.
TEST_F(MyHistoryTest, TapPlaysInTheVideosOwnChannelWithTheWholeHistory) {
    watch({"v1", "v2", "v3", "v1"});  // history: v1, v3, v2
    build(Device{host::device::IDIOM_PAD, 1024, 768});
    ASSERT_EQ(page->watchedVideosHistory.size(), 3u);
    tapTile(1);  // v3 of c2
    tapTile(2);  // v2: not playable
    tapTile(0);  // v1 of c1
    ASSERT_EQ(recorder->plays.size(), 2u);
    EXPECT_EQ(recorder->plays[0].video, "v3");
    EXPECT_EQ(recorder->plays[0].channel, "c2");
    EXPECT_EQ(recorder->plays[0].playlist, (std::vector<std::string>{"v1", "v3", "v2"}));
    EXPECT_TRUE(recorder->plays[0].fromView);
    EXPECT_EQ(recorder->plays[0].tileIndex, 1);
    EXPECT_FALSE(recorder->plays[0].playAll);
    EXPECT_EQ(recorder->plays[1].channel, "c1");

    // Play all starts at tile 0 and its playlist leaves out the unplayable v2, giving v1 and v3.
    page->playAllButtonTapped(*page->playAllButton);
    ASSERT_EQ(recorder->plays.size(), 3u);
    EXPECT_EQ(recorder->plays[2].video, "v1");
    EXPECT_EQ(recorder->plays[2].playlist, (std::vector<std::string>{"v1", "v3"}));
    EXPECT_EQ(recorder->plays[2].tileIndex, 0);
    EXPECT_TRUE(recorder->plays[2].playAll);

    // With the recorder's answers set to false, neither a tap nor play all adds a play, so the
    // count stays at three.
    recorder->answers = false;
    tapTile(0);
    page->playAllButtonTapped(*page->playAllButton);
    EXPECT_EQ(recorder->plays.size(), 3u);
}

// Removing c2 drops v3 from the history as soon as the channels are set, with no rebuild or loop
// run in between.
TEST_F(MyHistoryTest, CatalogueRefreshChangesTheListAtOnce) {
    watch({"v1", "v3"});
    build(Device{host::device::IDIOM_PHONE, 320, 568});
    EXPECT_EQ(page->watchedVideosHistory.size(), 2u);
    auto channels = CHModel::sharedInstance().contentManager().channels.get();
    channels.pop_back();  // c2 gone
    CHModel::sharedInstance().contentManager().channels.set(channels);
    EXPECT_EQ(page->watchedVideosHistory.size(), 1u);
    EXPECT_EQ(page->thumbnailCollectionView->numberOfItemsInSection(0), 1);
}

TEST_F(MyHistoryTest, PageGoneStopsObserving) {
    build(Device{host::device::IDIOM_PHONE, 320, 568});
    // The weak pointer shows nothing else keeps the page alive once it leaves its parent. The
    // history start and the catalogue change that follow must then run without reaching the
    // destroyed page.
    std::weak_ptr<CHMyHistoryViewController> weak = page;
    page->view()->removeFromSuperview();
    page->removeFromParentViewController();
    page.reset();
    EXPECT_TRUE(weak.expired());
    watch({"v1"});
    CHModel::sharedInstance().contentManager().channels.set({});
}

} // namespace
} // namespace screens_test
