// The main pages moved by a finger on a phone held upright: wherever a drag leaves them, the root's
// page, the page on screen and the title bar agree once the pages are at rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RootTest.h"
#include "app/app/CHMainViewController.h"
#include "app/core/CHTheme.h"
#include "host/ui/TouchDriver.h"

namespace app_test {
namespace {

using host::ui::Point;
using host::ui::TouchDriver;

constexpr const char* FEATURED_PIXEL = "https://pixels.test/featured?e=imp";

// Long enough for any snap and the title bar's move to end.
constexpr int64_t SETTLE_MILLIS = 1000;

class RootPagingTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        concrete = build<CHMainViewController>();
        root->setCurrentPage(2);
        auto featured = std::make_shared<CHChannel>();
        featured->identifier = "featured";
        auto impression = std::make_shared<CHEvent>();
        impression->type = CHEventType::IMPRESSION;
        impression->url = host::base::Url::parse(FEATURED_PIXEL);
        featured->events = {impression};
        featured->theme = std::make_shared<CHTheme>();
        CHModel::sharedInstance().contentManager().featuredChannel.set(featured);
        run(0);
        views = CHPlume::sharedInstance().plumeAnalytics()->currentView.observe(
            [this](const auto&, const auto&) { ++viewChanges; });
    }
    void TearDown() override {
        views.reset();
        concrete.reset();
        RootTest::TearDown();
    }

    size_t impressions() const {
        size_t count = 0;
        for (const auto& url : client->pixels) count += url.rfind(FEATURED_PIXEL, 0) == 0 ? 1 : 0;
        return count;
    }
    double offset() { return mainView().contentScrollView->contentOffset().x; }
    // The title bar's highlighted buttons, by index.
    std::vector<size_t> highlighted() {
        std::vector<size_t> out;
        const auto& buttons = root->navigationBarViewController->titleBarView().titleButtons;
        for (size_t i = 0; i < buttons.size(); ++i) {
            if (buttons[i]->buttonHighlighted) out.push_back(i);
        }
        return out;
    }
    // The centre of page `page`'s title in the window.
    Point titleCentre(int64_t page) {
        const auto& button = *root->navigationBarViewController->titleBarView().titleButtons.at(size_t(page - 1));
        const auto b = button.bounds();
        return button.convertPointToView(Point{b.midX(), b.midY()}, nullptr);
    }
    // The root's page, the state, the page whose view is on screen, the content at rest on it and
    // the highlighted title all say `page`.
    void expectAtRestOn(int64_t page) {
        EXPECT_EQ(root->currentPage(), page);
        EXPECT_EQ(root->mainChildViewControllerState(), page);
        EXPECT_DOUBLE_EQ(offset(), double(page - 1) * pageWidth());
        const std::shared_ptr<host::ui::View> pages[] = {mainView().tvGuideView(), mainView().featuredChannelView(),
                                                         mainView().channelsView(), mainView().myHistoryView()};
        EXPECT_DOUBLE_EQ(pages[page - 1]->frame().minX(), offset());
        EXPECT_EQ(highlighted(), std::vector<size_t>{size_t(page - 1)});
        EXPECT_FALSE(mainView().contentScrollView->isDecelerating());
    }

    std::shared_ptr<CHMainViewController> concrete;
    host::base::ObservationToken views;
    int viewChanges = 0;
};

TEST_F(RootPagingTest, EveryDragLeavesThePageTheContentAndTheTitleBarAgreeingAndTheNextTitleTapGoesThere) {
    ASSERT_EQ(root->themeLoadStatus, 2);
    ASSERT_EQ(pageWidth(), 375);
    struct Case {
        const char* name;
        int64_t from;
        Point start;
        Point end;
        double seconds;
        int64_t to;
    };
    // Drags on the phone's 375-point pages; a finger moving right shows the page on the left.
    const Case cases[] = {
        {"exactly one page right", 2, {0, 400}, {375, 400}, 0.3, 1},
        {"exactly one page left", 1, {370, 400}, {-5, 400}, 0.3, 2},
        {"slowly, exactly one page", 3, {0, 400}, {375, 400}, 3.0, 2},
        {"past the first page", 1, {10, 400}, {370, 400}, 0.1, 1},
        {"on to and past the first page", 2, {0, 400}, {370, 400}, 0.1, 1},
        {"past the last page", 3, {370, 400}, {-300, 400}, 0.1, 4},
        {"slowly past the last page", 4, {300, 400}, {100, 400}, 2.0, 4},
        {"a fling over two pages", 1, {370, 400}, {-300, 400}, 0.1, 3},
        {"half a page snaps back", 2, {300, 400}, {150, 400}, 2.0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As a tap on its title would, so the analytics see each visit.
        root->titleButtonTappedAtIndex(c.from - 1);
        run(SETTLE_MILLIS);
        ASSERT_DOUBLE_EQ(offset(), double(c.from - 1) * pageWidth());
        const int views = viewChanges;
        const size_t pixels = impressions();

        ASSERT_TRUE(TouchDriver::drag(c.start, c.end, c.seconds));
        run(SETTLE_MILLIS);
        expectAtRestOn(c.to);
        // The page is taken once: one analytics view for a new page, an impression for a new visit
        // to the featured page.
        EXPECT_EQ(viewChanges - views, c.to != c.from ? 1 : 0);
        EXPECT_EQ(impressions() - pixels, c.to == 2 && c.from != 2 ? 1u : 0u);

        const int64_t next = c.to < 4 ? c.to + 1 : c.to - 1;
        ASSERT_TRUE(TouchDriver::tap(titleCentre(next)));
        run(SETTLE_MILLIS);
        expectAtRestOn(next);
    }
}

} // namespace
} // namespace app_test
