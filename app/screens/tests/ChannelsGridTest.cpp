/*
 * Places the channels grid in a window on simulated devices and checks its tile sizes, reloads and
 * taps. setChannels writes channels carrying only an id and thumbnail URL into the shared model's
 * content manager, and build() creates the grid with a recording root as delegate and lays it out;
 * tile() reads frames from the grid's layout. The model is fresh for each test and reset
 * afterwards.
 */
#include "app/screens/CHChannelsViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecordingRoot.h"
#include "ScreensTest.h"
#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "host/base/UserDefaults.h"
#include "host/vendor/ImageLoader.h"

namespace screens_test {
namespace {

using host::ui::IndexPath;
using host::ui::Rect;

std::shared_ptr<CHChannel> channel(const std::string& id) {
    auto c = std::make_shared<CHChannel>();
    c->identifier = id;
    c->thumbnailUrl = host::base::Url::parse("https://img.test/" + id + ".png");
    return c;
}

class ChannelsGridTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        useFreshModel();
    }
    void TearDown() override {
        grid.reset();
        root.reset();
        CHModel::resetForTesting();
        ScreensTest::TearDown();
    }
    void setChannels(size_t count) {
        CHChannelList list;
        for (size_t i = 0; i < count; ++i) list.push_back(channel("c" + std::to_string(i)));
        // The grid reacts to this model change; the catalogue test shows the reload reaching it
        // even off screen.
        CHModel::sharedInstance().contentManager().channels.set(list);
    }
    void build(const Device& device, int32_t orientation = 0) {
        useDevice(device);
        // Zero leaves the status bar orientation as the device set it.
        if (orientation) host::device::setStatusBarOrientation(orientation);
        root = std::make_shared<host::ui::ViewController>();
        showInWindow(root);
        grid = CHCollectionViewController::createPlain<CHChannelsViewController>();
        grid->setDelegate(recorder);
        root->addChildViewController(grid);
        root->view()->addSubview(grid->view());
        grid->view()->setFrame(root->view()->bounds());
        grid->view()->layoutIfNeeded();
        grid->thumbnailCollectionView->layoutIfNeeded();
    }
    Rect tile(int64_t i) const {
        return grid->thumbnailCollectionView->layoutAttributesForItemAtIndexPath(IndexPath::forItem(i, 0))->frame;
    }

    std::shared_ptr<host::ui::ViewController> root;
    std::shared_ptr<CHChannelsViewController> grid;
    std::shared_ptr<RecordingRoot> recorder = std::make_shared<RecordingRoot>();
};

TEST_F(ChannelsGridTest, TileSizesFollowTheStatusBarAndDevice) {
    setChannels(12);
    struct Case {
        Device device;
        int32_t orientation;
        double width;
        double height;
        std::vector<double> xs;
    };
    // On the phone three columns of 93 start at 10 and step by 103.5; in every case the height is
    // about 1.322 times the width. Upside down the tiles shrink to 52 with five per row.
    const std::vector<Case> cases = {
        {{host::device::IDIOM_PHONE, 320, 568}, 0, 93, 122.97, {10, 113.5, 217}},
        {{host::device::IDIOM_PHONE, 568, 320}, 0, 101, 133.54, {}},
        {{host::device::IDIOM_PAD, 1024, 768}, 0, 173, 228.74, {}},
        {{host::device::IDIOM_PHONE, 320, 568}, host::device::PORTRAIT_UPSIDE_DOWN, 52, 68.76, {}},
    };
    for (const Case& c : cases) {
        build(c.device, c.orientation);
        EXPECT_EQ(tile(0).width(), c.width) << c.device.width;
        EXPECT_TRUE(Near(tile(0).height(), c.height)) << c.device.width;
        for (size_t i = 0; i < c.xs.size(); ++i) EXPECT_TRUE(Near(tile(static_cast<int64_t>(i)).origin.x, c.xs[i]));
        if (c.orientation == host::device::PORTRAIT_UPSIDE_DOWN) {
            EXPECT_EQ(tile(4).origin.y, tile(0).origin.y);  // five per row
            EXPECT_GT(tile(5).origin.y, tile(0).origin.y);
        }
    }
    // This grid has no play-all button and uses 12 for vertical cell padding.
    EXPECT_FALSE(grid->playAllButton);
    EXPECT_EQ(grid->verticalCellPadding(), 12);
}

TEST_F(ChannelsGridTest, CatalogueChangesReloadTheGridEvenOffScreen) {
    setChannels(0);
    build(Device{host::device::IDIOM_PHONE, 320, 568});
    EXPECT_EQ(grid->thumbnailCollectionView->numberOfItemsInSection(0), 0);
    // Off screen, the new list still reaches both the grid and its elements.
    grid->view()->removeFromSuperview();
    setChannels(4);
    EXPECT_EQ(grid->thumbnailCollectionView->numberOfItemsInSection(0), 4);
    EXPECT_EQ(grid->elementsArray().size(), 4u);
}

TEST_F(ChannelsGridTest, TapAsksTheRootToOpenTheChannelFromItsTile) {
    setChannels(3);
    // c1's thumbnail fails at once; the tap must still open c1 and its load is still recorded.
    host::vendor::ImageLoader::shared().scriptUrlForTesting("https://img.test/c1.png", {nullptr, std::string("x"), 0});
    build(Device{host::device::IDIOM_PHONE, 320, 568});
    const Rect second = tile(1);
    ASSERT_TRUE(host::ui::TouchDriver::tap(host::ui::Point{second.midX(), second.midY()}));
    EXPECT_EQ(recorder->opened, (std::vector<std::string>{"c1"}));
    // Along with the id, the root receives the tapped tile's cell and the grid's collection view.
    EXPECT_EQ(recorder->cells.back(), grid->titleCardCellViewForItem(CHModel::sharedInstance().contentManager().channels.get()[1]));
    EXPECT_EQ(recorder->views.back(), grid->thumbnailCollectionView);
    EXPECT_THAT(host::vendor::ImageLoader::shared().loadRecordForTesting(), ::testing::Contains("https://img.test/c1.png"));

    // A declining root gets nothing logged; once the recorder is released, a tap with no root
    // still goes through.
    recorder->answers = false;
    ASSERT_TRUE(host::ui::TouchDriver::tap(host::ui::Point{second.midX(), second.midY()}));
    EXPECT_EQ(recorder->opened.size(), 1u);
    std::weak_ptr<RecordingRoot> weak = recorder;
    recorder.reset();
    EXPECT_TRUE(weak.expired());  // held weakly
    ASSERT_TRUE(host::ui::TouchDriver::tap(host::ui::Point{second.midX(), second.midY()}));
}

} // namespace
} // namespace screens_test
