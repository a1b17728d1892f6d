/*
 * Checks the recommendation controller's grid geometry, how it chooses which videos to list, and
 * how it handles stale answers. ScriptedSource stores each fetch's success and failure callbacks,
 * so a test answers fetches in any order, or after the controller is gone. SetUp points user
 * defaults at a temporary file, resets the shared model and gives the controller a 568 × 268 view.
 * TearDown destroys the controller before resetting the model and the defaults, so nothing is left
 * holding the shared model when it is reset.
 */
#include "app/player/CHPostRecommendViewController.h"

#include <gtest/gtest.h>

#include "PlayerTest.h"
#include "app/core/CHChannel.h"
#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "host/base/UserDefaults.h"

namespace player_test {
namespace {

using host::ui::Rect;

std::shared_ptr<CHVideo> video(const std::string& id) {
    auto v = std::make_shared<CHVideo>();
    v->identifier = id;
    return v;
}

CHVideoList videos(std::initializer_list<const char*> ids) {
    CHVideoList list;
    for (const char* id : ids) list.push_back(video(id));
    return list;
}

// Keeps each fetch's answers for the test to give.
struct ScriptedSource : CHRecommendedVideosSource {
    struct Fetch {
        std::string identifier;
        std::function<void(const CHVideoList&)> success;
        std::function<void(const std::string&)> failure;
    };
    // Fetches are kept in call order; tests index them to answer a given request.
    std::vector<Fetch> fetches;
    void fetchRecommendedVideosForVideoWithId(const std::string& identifier, std::function<void(const CHVideoList&)> onSuccess,
                                              std::function<void(const std::string&)> onFailure) override {
        fetches.push_back({identifier, std::move(onSuccess), std::move(onFailure)});
    }
};

class RecommendationsTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        host::base::UserDefaults::configureStandard(env.temp().file("defaults"));
        CHModel::resetForTesting();
        controller = CHPostRecommendViewController::create();
        source = std::make_shared<ScriptedSource>();
        controller->recommendedVideosSource = source;
        controller->view()->setFrame(Rect(0, 0, 568, 268));
        controller->view()->layoutIfNeeded();
    }
    void TearDown() override {
        controller.reset();
        CHModel::resetForTesting();
        host::base::UserDefaults::resetStandardForTesting();
        PlayerTest::TearDown();
    }
    // The row count comes from the controller's data source, and the identifiers are read from
    // recommendedVideos up to that count, so the result matches what the grid lists.
    std::vector<std::string> shownIds() const {
        std::vector<std::string> ids;
        const auto count = controller->numberOfItemsInSection(*controller->postRecCollectionView, 0);
        for (int64_t i = 0; i < count; ++i) ids.push_back(*controller->recommendedVideos[static_cast<size_t>(i)]->identifier);
        return ids;
    }
    std::shared_ptr<CHPostRecommendViewController> controller;
    std::shared_ptr<ScriptedSource> source;
};

TEST_F(RecommendationsTest, PhoneGridFillsTheHeightBelowTheHeadingWithTwoRowsOfSixteenByNine) {
    // The heading label takes the top 26 points, and the grid starts 2 points lower at 28, filling
    // the remaining 240. Each tile is (240 − 7) / 2 = 116.5 points high, so the grid is two tiles
    // of 116.5 × 16 / 9 plus a 7-point gap wide, centred across 568.
    const Rect grid = controller->postRecCollectionView->frame();
    EXPECT_EQ(grid.origin.y, 28);
    EXPECT_EQ(grid.size.height, 240);
    EXPECT_TRUE(Near(grid.size.width, 7 + 233.0 * 16 / 9));
    EXPECT_TRUE(Near(grid.origin.x, (568 - grid.size.width) / 2));
    EXPECT_EQ(controller->postRecommendationPromptLabel->frame(), Rect(0, 0, 568, 26));
    // The controller's view starts out hidden.
    EXPECT_TRUE(controller->view()->isHidden());
    const auto tile = controller->sizeForItemAtIndexPath(*controller->postRecCollectionView,
                                                         *controller->postRecCollectionView->collectionViewLayout(), {0, 0});
    ASSERT_TRUE(tile);
    EXPECT_TRUE(Near(tile->height, 116.5));
    EXPECT_TRUE(Near(tile->width, 116.5 * 16 / 9, 0.05));
}

TEST_F(RecommendationsTest, FourTilesFillTwoColumnsOnTwoRows) {
    // The player's landscape phone view, whose single-precision tiles just fill the grid's width.
    controller->view()->setFrame(Rect(0, 0, 517, 290));
    controller->view()->layoutIfNeeded();
    controller->fetchRecommendedVideosForCurrentVideo(video("now"));
    source->fetches[0].success(videos({"a", "b", "c", "d"}));
    controller->postRecCollectionView->layoutIfNeeded();
    auto& layout = *controller->postRecCollectionView->collectionViewLayout();
    std::vector<Rect> frames;
    for (int64_t item = 0; item < 4; ++item) frames.push_back(layout.layoutAttributesForItemAtIndexPath({0, item})->frame);
    EXPECT_EQ(frames[0].origin.y, frames[1].origin.y);
    EXPECT_GT(frames[1].origin.x, frames[0].origin.x);
    EXPECT_EQ(frames[2].origin.y, frames[3].origin.y);
    EXPECT_GT(frames[2].origin.y, frames[0].origin.y);
}

TEST_F(RecommendationsTest, ShowsAtMostFourAndHidesTheHeadingExactlyWhenEmpty) {
    controller->fetchRecommendedVideosForCurrentVideo(video("now"));
    ASSERT_EQ(source->fetches.size(), 1u);
    EXPECT_EQ(source->fetches[0].identifier, "now");
    // Six answers are cut to the first four, and the heading shows while the list is not empty.
    source->fetches[0].success(videos({"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_FALSE(controller->postRecommendationPromptLabel->isHidden());
    controller->fetchRecommendedVideosForCurrentVideo(video("now"));
    // An empty success empties the grid and hides the heading.
    source->fetches[1].success({});
    EXPECT_TRUE(shownIds().empty());
    EXPECT_TRUE(controller->postRecommendationPromptLabel->isHidden());
}

TEST_F(RecommendationsTest, FailureFallsBackToTheFeaturedVideosWithoutTheCurrentOne) {
    auto featured = std::make_shared<CHChannel>();
    featured->identifier = "featured";
    // The current video appears twice in the featured list, and both copies are removed.
    featured->videos = videos({"x", "now", "y", "now"});
    CHModel::sharedInstance().contentManager().featuredChannel.set(featured);
    controller->fetchRecommendedVideosForCurrentVideo(video("now"));
    source->fetches[0].success(videos({"a"}));
    controller->fetchRecommendedVideosForCurrentVideo(video("now"));
    // On failure the featured channel's videos are listed in place of the failed answer, without
    // the current video.
    source->fetches[1].failure("offline");
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"x", "y"}));

    featured->videos = videos({"now"});
    controller->fetchRecommendedVideosForCurrentVideo(video("now"));
    // If removing the current video leaves the featured list empty, the grid is empty and the
    // heading hidden, until a later success with videos shows the heading again.
    source->fetches[2].failure("offline");
    EXPECT_TRUE(shownIds().empty());
    EXPECT_TRUE(controller->postRecommendationPromptLabel->isHidden());
    controller->fetchRecommendedVideosForCurrentVideo(video("now"));
    source->fetches[3].success(videos({"b"}));
    EXPECT_FALSE(controller->postRecommendationPromptLabel->isHidden());
}

TEST_F(RecommendationsTest, AnAnswerToAReplacedFetchIsDropped) {
    controller->fetchRecommendedVideosForCurrentVideo(video("first"));
    controller->fetchRecommendedVideosForCurrentVideo(video("second"));
    // Only the newest fetch counts. Both the late success and the late failure of the first fetch
    // are ignored, and the current video stays "second".
    source->fetches[1].success(videos({"new"}));
    source->fetches[0].success(videos({"stale"}));
    source->fetches[0].failure("late");
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"new"}));
    EXPECT_EQ(*controller->currentVideo->identifier, "second");
}

TEST_F(RecommendationsTest, AnswersAfterTheControllerIsGoneAreIgnored) {
    controller->fetchRecommendedVideosForCurrentVideo(video("now"));
    auto pending = source->fetches[0];
    std::weak_ptr<CHPostRecommendViewController> gone = controller;
    controller.reset();
    EXPECT_TRUE(gone.expired());
    // The callbacks outlive the controller here. With no expectations after them, the test checks
    // only that they can be called once it is destroyed.
    pending.success(videos({"a"}));
    pending.failure("late");
}

TEST_F(RecommendationsTest, TapsPassTheVideoAndIndexAndTapsBeyondTheListDoNothing) {
    controller->fetchRecommendedVideosForCurrentVideo(video("now"));
    source->fetches[0].success(videos({"a", "b", "c"}));
    std::vector<std::pair<std::string, int>> taps;
    controller->selectedBlock = [&](const std::shared_ptr<CHVideo>& v, int index) { taps.push_back({*v->identifier, index}); };
    controller->didSelectItemAtIndexPath(*controller->postRecCollectionView, {0, 2});
    // Index 3 is past the end of a three-item list, so the block is not called for it.
    controller->didSelectItemAtIndexPath(*controller->postRecCollectionView, {0, 3});
    EXPECT_EQ(taps, (std::vector<std::pair<std::string, int>>{{"c", 2}}));
}

} // namespace
} // namespace player_test
