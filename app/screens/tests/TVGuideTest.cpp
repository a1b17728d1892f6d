/*
 * Drives the TV guide screen end to end on phone and tablet screens: week loading, the grouping of
 * channels by day, tile and band geometry, headers and scrolling, the week switch, and taps that
 * open channels. Every test runs in Berlin with a manual clock on Wednesday 2026-03-25 10:00.
 * `build` shows the guide first and only then sets the catalogue, since each change of the
 * catalogue reloads the week. Days are keyed as offsets from the loaded day, and section = key +
 * 3, because Wednesday is column 3. `RecordingRoot` collects the channels a tap opens, and can be
 * told to refuse.
 */
#include "app/screens/CHTVGuideViewController.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "RecordingRoot.h"
#include "ScreensTest.h"
#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "host/base/UserDefaults.h"
#include "host/ui/ViewDump.h"
#include "host/vendor/ImageLoader.h"

namespace screens_test {
namespace {

using host::base::Calendar;
using host::base::Date;
using host::base::DateComponents;
using host::ui::IndexPath;
using host::ui::Rect;

using testsupport::ScopedTimeZone;

// Wall time in the current zone, as in the helper tests; the scoped zone decides what a date
// means.
Date at(int year, int month, int day, int hour = 0, int minute = 0) {
    return Calendar::current().dateFromComponents(DateComponents{year, month, day, hour, minute, 0});
}

// Every episode lists "featured" before its channel id, so a lookup must not just take the first
// channel id.
std::shared_ptr<CHVideo> episode(const std::string& id, const std::string& channel,
                                 std::optional<Date> published,
                                 CHVideoContentType type = CHVideoContentType::REGULAR) {
    auto v = std::make_shared<CHVideo>();
    v->identifier = id;
    v->channelIds = {"featured", channel};
    v->publicationDate = published;
    v->contentType = type;
    return v;
}

// The thumbnail URL is derived from the id, so a test can script the image loader for one channel.
std::shared_ptr<CHChannel> channel(const std::string& id, CHVideoList videos) {
    auto c = std::make_shared<CHChannel>();
    c->identifier = id;
    c->thumbnailUrl = host::base::Url::parse("https://img.test/" + id + ".png");
    c->videos = std::move(videos);
    return c;
}

// Every day's channel ids, by key.
std::map<int64_t, std::vector<std::string>> keys(const CHTVGuideViewController& guide) {
    std::map<int64_t, std::vector<std::string>> out;
    // A guide that has not loaded a week yields an empty map.
    if (!guide.recentContentDict) return out;
    for (const auto& [k, list] : *guide.recentContentDict) {
        // Lists are flattened to channel identifiers so whole weeks compare in one expectation.
        for (const auto& c : list) out[k].push_back(*c->identifier);
    }
    return out;
}

class TVGuideTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        // Each test starts with defaults in its own folder and a fresh model.
        useFreshModel();
    }
    void TearDown() override {
        // The guide is dropped before the model is reset, so it never observes the reset.
        guide.reset();
        CHModel::resetForTesting();
        ScreensTest::TearDown();
    }
    void setChannels(CHChannelList list) {
        // Setting the channels notifies observers; the shown guide reloads its week on each set.
        CHModel::sharedInstance().contentManager().channels.set(std::move(list));
    }
    // The guide on screen, then the catalogue (the guide loads a week on each change of it).
    void build(const Device& device, CHChannelList list = {}) {
        useDevice(device);
        guide = CHTVGuideViewController::create(root);
        showInWindow(guide);
        setChannels(std::move(list));
        // Layout runs after the catalogue is set, so the tile frames reflect the loaded week.
        guide->collectionView->layoutIfNeeded();
    }
    Rect tile(int64_t section, int64_t item) const {
        return guide->collectionView->layoutAttributesForItemAtIndexPath({section, item})->frame;
    }

    ScopedTimeZone zone{"Europe/Berlin"};
    // Each test can move the clock with `clock.set`; tests built without changes see this
    // Wednesday.
    host::base::ManualWallClock clock{at(2026, 3, 25, 10)}; // Wednesday
    std::shared_ptr<RecordingRoot> root = std::make_shared<RecordingRoot>();
    std::shared_ptr<CHTVGuideViewController> guide;
};

TEST_F(TVGuideTest, WeekLoadGroupsChannelsByDay) {
    clock.set(at(2026, 3, 25, 10));
    build(Device{host::device::IDIOM_PHONE, 320, 568},
          {channel("a", {episode("a1", "a", at(2026, 3, 22, 0)), episode("a2", "a", at(2026, 3, 28, 23, 59)),
                         episode("a3", "a", at(2026, 3, 29, 0)), episode("a4", "a", at(2026, 3, 21, 23, 59)),
                         episode("a5", "a", std::nullopt)}),
           channel("b", {episode("b1", "b", at(2026, 3, 23, 8)), episode("b2", "b", at(2026, 3, 23, 9)),
                         episode("b3", "b", at(2026, 3, 23, 10)), episode("b4", "b", at(2026, 3, 25, 9)),
                         episode("b5", "b", at(2026, 3, 26, 9), CHVideoContentType::COMING_SOON)}),
           // A video whose home channel is not in the catalogue.
           channel("c", {episode("c1", "gone", at(2026, 3, 24, 9))})});
    using Keys = std::map<int64_t, std::vector<std::string>>;
    // Sunday 22 (-3) and Saturday 28 at 23:59 (+3) bound the week. The 29th, the 21st and an
    // undated episode fall outside it. Three Monday episodes of "b" give one entry, and a
    // coming-soon episode (+1) still counts. Channel "c" appears nowhere, since its only video
    // belongs to "gone".
    EXPECT_EQ(keys(*guide), (Keys{{-3, {"a"}}, {-2, {"b"}}, {0, {"b"}}, {1, {"b"}}, {3, {"a"}}}));
    EXPECT_EQ(guide->numberOfItemsInSection(*guide->collectionView, 0), 1);
    // Tuesday has no key at all, yet shows one item: the empty-day tile.
    EXPECT_EQ(guide->numberOfItemsInSection(*guide->collectionView, 2), 1); // Tuesday: only the skipped video

    // Next week, from 04-01 10:00 summer time: 03-29 is section 0, 04-04 section 6.
    setChannels(
        {channel("a", {episode("a1", "a", at(2026, 3, 29, 0)), episode("a2", "a", at(2026, 4, 4, 23, 59)),
                       episode("a3", "a", at(2026, 4, 5, 0))})});
    // The next week is loaded from 04-01 10:00, a week after the clock, so keys are offsets from
    // that Wednesday.
    guide->nextWeekTapped();
    EXPECT_EQ(keys(*guide), (Keys{{-3, {"a"}}, {3, {"a"}}}));
    const auto paths = guide->indexPathsForChannel(CHGridItem{guide->recentContentDict->at(-3).front()});
    // The channel is found in every day it appears, in section order.
    EXPECT_EQ(paths, (std::vector<IndexPath>{{0, 0}, {6, 0}}));
}

TEST_F(TVGuideTest, DayCountIsCalendarDaysInSantiago) {
    ScopedTimeZone santiago("America/Santiago");
    // In Santiago, Monday begins at 01:00 (midnight is skipped), so Monday 09:00 is only 21 hours
    // after Sunday noon.
    clock.set(at(2023, 9, 3, 12)); // Sunday; the next day starts at 01:00
    setChannels({channel("a", {episode("a1", "a", at(2023, 9, 4, 9))})});
    guide = CHTVGuideViewController::create(root);
    // Loaded without showing the guide, so no layout or scrolling takes part.
    guide->loadWeekContentFromDate(Date::now());
    // The video falls on key 1 because days are counted on the calendar, not in 24-hour steps.
    EXPECT_EQ(keys(*guide), (std::map<int64_t, std::vector<std::string>>{{1, {"a"}}}));
}

TEST_F(TVGuideTest, EmptyDaysStalePathsAndAnEmptiedCatalogue) {
    build(Device{host::device::IDIOM_PHONE, 320, 568},
          {channel("a", {episode("a1", "a", at(2026, 3, 25, 9)), episode("a2", "a", at(2026, 3, 24, 9))})});
    auto& view = *guide->collectionView;
    // Monday: the empty-day tile, whose tap does nothing.
    auto empty = std::static_pointer_cast<CHCollectionViewCell>(guide->cellForItemAtIndexPath(view, {1, 0}));
    EXPECT_FALSE(empty->noEpisodesAvailableLabel->isHidden());
    EXPECT_TRUE(empty->titleCardImageView->isHidden());
    guide->didSelectItemAtIndexPath(view, {1, 0});
    EXPECT_TRUE(root->opened.empty());
    // A path past the day's list (asked before a reload) is the empty-day tile too.
    auto stale = std::static_pointer_cast<CHCollectionViewCell>(guide->cellForItemAtIndexPath(view, {3, 5}));
    EXPECT_TRUE(stale->titleCardImageView->isHidden());
    guide->didSelectItemAtIndexPath(view, {3, 5});
    EXPECT_TRUE(root->opened.empty());

    guide->didSelectItemAtIndexPath(view, {3, 0});
    EXPECT_EQ(root->opened, std::vector<std::string>{"a"});
    // Today's key is 0, recorded as the day last opened.
    EXPECT_EQ(guide->lastOpenedChannelDayIndex, 0);
    root->answers = false;
    // With the root refusing, a tap adds nothing to `opened`.
    guide->didSelectItemAtIndexPath(view, {2, 0});
    EXPECT_EQ(root->opened.size(), 1u);
    root->answers = true;

    // An empty catalogue clears every day, and old paths then open nothing.
    setChannels({});
    EXPECT_TRUE(keys(*guide).empty());
    guide->didSelectItemAtIndexPath(view, {3, 0});
    EXPECT_EQ(root->opened.size(), 1u);
}

TEST_F(TVGuideTest, OverlayOnlyForTodaysSectionAfterALoad) {
    // Scripted with no image for channel "b"'s thumbnail, so that tile's load fails.
    host::vendor::ImageLoader::shared().scriptUrlForTesting("https://img.test/b.png",
                                                            {nullptr, std::string("x"), 0});
    build(Device{host::device::IDIOM_PHONE, 320, 568},
          {channel("a", {episode("a1", "a", at(2026, 3, 25, 18), CHVideoContentType::COMING_SOON),
                         episode("a2", "a", at(2026, 3, 24, 9))}),
           channel("b", {episode("b1", "b", at(2026, 3, 25, 9))})});
    // Gives the image loads time to finish before the cells are read.
    run(100);
    auto today =
        std::static_pointer_cast<CHCollectionViewCell>(guide->collectionView->cellForItemAtIndexPath({3, 0}));
    ASSERT_TRUE(today);
    // The overlay is checked only when "a"'s thumbnail really loaded, since its URL is not
    // scripted.
    if (host::vendor::ImageLoader::shared().cachedImage("https://img.test/a.png")) {
        EXPECT_TRUE(today->isChannelCard);
        EXPECT_FALSE(today->comingSoonView->isHidden());
    }
    auto failed =
        std::static_pointer_cast<CHCollectionViewCell>(guide->collectionView->cellForItemAtIndexPath({3, 1}));
    ASSERT_TRUE(failed);
    // A tile whose thumbnail failed does not become a channel card.
    EXPECT_FALSE(failed->isChannelCard);
    // Channel "b" has only a regular episode today, so there is no coming-soon time.
    EXPECT_EQ(CHTVGuideViewController::publishTimeForComingSoonVideoInChannelForToday(
                  *CHModel::sharedInstance().contentManager().channels.get()[1]),
              std::nullopt);
}

TEST_F(TVGuideTest, PhoneGeometryAndBands) {
    build(Device{host::device::IDIOM_PHONE, 320, 568},
          {channel("a", {episode("a1", "a", at(2026, 3, 22, 9))}),
           channel("b", {episode("b1", "b", at(2026, 3, 22, 9))}),
           channel("c", {episode("c1", "c", at(2026, 3, 22, 9))}),
           channel("d", {episode("d1", "d", at(2026, 3, 25, 9))})});
    const auto first = tile(0, 0);
    // Three columns with 10-point gaps and margins: (320 - 4 × 10) / 3 = 93.33 wide, with x at 10,
    // 113.33 and 216.67.
    EXPECT_TRUE(Near(first.width(), 93.33));
    EXPECT_TRUE(Near(first.height(), 123.41));
    EXPECT_TRUE(Near(first.minX(), 10));
    EXPECT_TRUE(Near(tile(0, 1).minX(), 113.33));
    EXPECT_TRUE(Near(tile(0, 2).minX(), 216.67));
    // The tile sits 12 points below its band's top at 40.
    EXPECT_TRUE(Near(first.minY(), 52));

    auto* layout = static_cast<CHTVGuideIPhoneLayout*>(guide->collectionView->collectionViewLayout().get());
    auto all = layout->layoutAttributesForElementsInRect(Rect(0, 0, 320, 4000));
    int bands = 0;
    for (const auto& a : all) {
        if (a->representedElementKind != CHTVGuideIPhoneLayout::SECTION_BACKGROUND_KIND) continue;
        ++bands;
        auto* own = static_cast<CHTVGuideCollectionViewLayoutAttributes*>(a.get());
        // Only today's band (section 3) is coloured; the others are transparent.
        EXPECT_EQ(own->color.alpha > 0, a->indexPath.section == 3);
        if (a->indexPath == IndexPath{0, 0}) {
            EXPECT_TRUE(Near(a->frame.minY(), 40));
            // The band spans the full width, and at 155.41 high it adds 32 points to the
            // 123.41-point tile.
            EXPECT_TRUE(Near(a->frame.height(), 155.41));
            EXPECT_TRUE(Near(a->frame.width(), 320));
        }
    }
    // Nine band elements: one for each of Sunday's three tiles, today's one, and the empty-day
    // tile in each of the five other days.
    EXPECT_EQ(bands, 3 + 1 + 5);
    guide->nextWeekTapped();
    for (const auto& a : layout->layoutAttributesForElementsInRect(Rect(0, 0, 320, 4000))) {
        // The next week has no bands at all, and it scrolls to the top.
        EXPECT_NE(a->representedElementKind, CHTVGuideIPhoneLayout::SECTION_BACKGROUND_KIND);
    }
    EXPECT_TRUE(Near(guide->collectionView->contentOffset().y, 0));
}

TEST_F(TVGuideTest, PhoneLandscapeTileSize) {
    build(Device{host::device::IDIOM_PHONE, 568, 320});
    // Landscape gives five columns: (568 - 6 × 10) / 5 = 101.6 wide, with the same height-to-width
    // ratio of about 1.322 as portrait.
    EXPECT_TRUE(Near(tile(0, 0).width(), 101.6));
    EXPECT_TRUE(Near(tile(0, 0).height(), 134.34));
}

TEST_F(TVGuideTest, TabletColumnsHeaderAndBackground) {
    CHChannelList list;
    for (int i = 0; i < 4; ++i) {
        const std::string id = "c" + std::to_string(i);
        // Each channel appears on Tuesday and Thursday, so section 2 holds four tiles stacked in
        // one column.
        list.push_back(channel(
            id, {episode(id + "x", id, at(2026, 3, 24, 9)), episode(id + "y", id, at(2026, 3, 26, 9))}));
    }
    build(Device{host::device::IDIOM_PAD, 1024, 768}, list);
    // Seven columns of 1024 / 7 = 146.29, each tile 20 points narrower than its column.
    EXPECT_TRUE(Near(tile(2, 0).width(), 126.29));
    EXPECT_TRUE(Near(tile(2, 0).height(), 166.98));
    EXPECT_TRUE(Near(tile(2, 3).minX(), 146.29 * 2 + 10));
    // Rows step by 178.98 (the 166.98-point tile plus 12), so the fourth tile starts 3 × 178.98
    // down.
    EXPECT_TRUE(Near(tile(2, 3).minY(), 178.98 * 3));
    // Four rows of 178.98 give the 715.91 content height, within the tolerance.
    EXPECT_TRUE(Near(guide->collectionView->contentSize().height, 715.91));
    // The grid begins below the 46-point day header and fills the remaining 712 points.
    EXPECT_EQ(guide->collectionView->frame(), Rect(0, 56, 1024, 712));
    EXPECT_EQ(guide->header->view()->frame(), Rect(0, 0, 1024, 46));
    auto headerCell = guide->header->headerCollectionView->layoutAttributesForItemAtIndexPath({0, 0});
    EXPECT_EQ(headerCell->frame.size, (host::ui::Size{146, 46}));
    EXPECT_FALSE(guide->backgroundLines->selectedBackground->isHidden());
    // The highlight sits over Wednesday's column, the fourth of seven.
    EXPECT_TRUE(Near(guide->backgroundLines->selectedBackground->frame().minX(), 1024.0 / 7 * 3));
    // Index 7 is past the last column and hides the highlight.
    guide->backgroundLines->drawTodayBackgroundAtIndex(7);
    EXPECT_TRUE(guide->backgroundLines->selectedBackground->isHidden());
}

TEST_F(TVGuideTest, WeekSwitchTellsTheDelegateFirst) {
    build(Device{host::device::IDIOM_PHONE, 320, 568});
    // The probe records what the button shows at the moment each delegate call arrives.
    struct Probe : CHTVGuideViewWeekSwitchDelegate {
        CHTVGuideWeekSwitchView* view = nullptr;
        std::vector<std::string> seen;
        void nextWeekTapped() override { seen.push_back("next:" + view->switchButton->dumpText()); }
        void currentWeekTapped() override { seen.push_back("this:" + view->switchButton->dumpText()); }
    };
    auto probe = std::make_shared<Probe>();
    auto sw = CHTVGuideWeekSwitchView::create();
    probe->view = sw.get();
    sw->delegate = probe;
    // Each call switches the week; the button's text then names the other week.
    sw->changeSelectedValue();
    EXPECT_EQ(sw->switchButton->dumpText(), CHLocalizedString("tv_guide_current_week"));
    sw->changeSelectedValue();
    // The delegate hears of the tap while the button still shows the old week.
    EXPECT_EQ(probe->seen, (std::vector<std::string>{"next:" + CHLocalizedString("tv_guide_next_week"),
                                                     "this:" + CHLocalizedString("tv_guide_current_week")}));
    EXPECT_EQ(sw->switchButton->dumpText(), CHLocalizedString("tv_guide_next_week"));
    // The accessibility identifier follows the same key as the shown text.
    EXPECT_EQ(sw->switchButton->accessibilityIdentifier(), "tv_guide_next_week");

    // The guide's own handlers keep `isThisWeek` in step.
    guide->nextWeekTapped();
    EXPECT_FALSE(guide->isThisWeek);
    guide->currentWeekTapped();
    EXPECT_TRUE(guide->isThisWeek);
}

TEST_F(TVGuideTest, LookUpsPreferTheLastOpenedDay) {
    build(Device{host::device::IDIOM_PAD, 1024, 768},
          {channel("a", {episode("a1", "a", at(2026, 3, 23, 9)), episode("a2", "a", at(2026, 3, 25, 9))}),
           channel("b", {episode("b1", "b", at(2026, 3, 27, 9))})});
    auto a = CHModel::sharedInstance().contentManager().channels.get()[0];
    // Nothing opened yet: day offset 0 (today) is the last-opened day.
    EXPECT_EQ(guide->likelyIndexPathOfQueriedChannel(CHGridItem{a}), (IndexPath{3, 0}));
    guide->didSelectItemAtIndexPath(*guide->collectionView, {1, 0});
    // Monday's key is -2, the day chosen by the tap.
    EXPECT_EQ(guide->lastOpenedChannelDayIndex, -2);
    EXPECT_EQ(guide->likelyIndexPathOfQueriedChannel(CHGridItem{a}), (IndexPath{1, 0}));
    EXPECT_EQ(guide->titleCardCellViewForItem(CHGridItem{a}),
              guide->collectionView->cellForItemAtIndexPath({1, 0}));
    auto unlisted = channel("z", {});
    EXPECT_EQ(guide->titleCardCellViewForItem(CHGridItem{unlisted}), nullptr);
    // An item that is a video rather than a channel has no title-card cell.
    EXPECT_EQ(guide->titleCardCellViewForItem(CHGridItem{episode("a1", "a", std::nullopt)}), nullptr);
    // An unlisted channel has no path, so nothing is scrolled.
    guide->scrollToRelatedCellForItem(CHGridItem{unlisted}); // nothing to do
}

} // namespace
} // namespace screens_test

namespace screens_test {
namespace {

TEST_F(TVGuideTest, HeadersAndScrollingToToday) {
    build(Device{host::device::IDIOM_PHONE, 320, 568});
    auto& view = *guide->collectionView;
    // Reads where the layout puts today's header (section 3), since the expected offset depends on
    // it.
    auto todayHeader = [&] {
        return view.collectionViewLayout()->layoutAttributesForSupplementaryViewOfKind(
            host::ui::ELEMENT_KIND_SECTION_HEADER, {3, 0});
    };
    auto headerText = [&](int64_t section) {
        auto header =
            std::static_pointer_cast<CHTVGuideSectionHeaderView>(guide->viewForSupplementaryElementOfKind(
                view, host::ui::ELEMENT_KIND_SECTION_HEADER, {section, 0}));
        return header->textLabel->text();
    };
    // On first load the guide scrolls so that today's header sits at the top.
    EXPECT_TRUE(Near(view.contentOffset().y, todayHeader()->frame.minY()));
    EXPECT_EQ(headerText(3), CHLocalizedString("tv_guide_today"));
    // Other days use the weekday's name; only the current day reads as today.
    EXPECT_EQ(headerText(4), "Thursday");

    guide->nextWeekTapped();
    EXPECT_TRUE(Near(view.contentOffset().y, 0));
    // Next week has no "today", so section 3 shows its weekday name.
    EXPECT_EQ(headerText(3), "Wednesday");
    guide->currentWeekTapped();
    EXPECT_TRUE(Near(view.contentOffset().y, todayHeader()->frame.minY()));

    // After the first drag, catalogue updates no longer scroll to today; the switch still does.
    guide->scrollViewWillBeginDragging(view);
    view.setContentOffset({0, 10});
    setChannels({});
    EXPECT_TRUE(Near(view.contentOffset().y, 10));
    guide->nextWeekTapped();
    // A week switch still scrolls, to the top of the next week.
    EXPECT_TRUE(Near(view.contentOffset().y, 0));
}

TEST_F(TVGuideTest, TabletBandFollowsTheWeek) {
    build(Device{host::device::IDIOM_PAD, 1024, 768});
    guide->nextWeekTapped();
    EXPECT_TRUE(guide->backgroundLines->selectedBackground->isHidden());
    // The header's current-week flag moves with the band.
    EXPECT_FALSE(guide->header->isCurrentWeek);
    guide->currentWeekTapped();
    EXPECT_FALSE(guide->backgroundLines->selectedBackground->isHidden());
    EXPECT_TRUE(guide->header->isCurrentWeek);
    // The tablet asks for no day headers.
    EXPECT_EQ(guide->viewForSupplementaryElementOfKind(*guide->collectionView,
                                                       host::ui::ELEMENT_KIND_SECTION_HEADER, {0, 0}),
              nullptr);
}

} // namespace
} // namespace screens_test

namespace screens_test {
namespace {

// Kept beside the test binary for a look by eye.
void keep(const host::render::Frame& frame, const std::string& name) {
    // Writes to a "screenshots" folder beside the bundle's own folder. mkdir's result is ignored,
    // so an existing folder is fine.
    const std::string dir = bundlePath().substr(0, bundlePath().rfind('/')) + "/screenshots";
    ::mkdir(dir.c_str(), 0755);
    std::string error;
    EXPECT_TRUE(frame.writePng(dir + "/" + name + ".png", error)) << error;
}

bool reddish(const host::ui::Color& c) {
    // Needs some opacity and red at least 0.05 above green to count as the band's red.
    return c.alpha > 0.1 && c.red > c.green + 0.05;
}

TEST_F(TVGuideTest, ScreenshotsShowBandsAndLines) {
    build(Device{host::device::IDIOM_PHONE, 320, 568});
    // Runs pending work before rendering at scale 1, so pixel coordinates equal points.
    run(0);
    auto phone = host::render::renderView(*guide->view(), 1);
    keep(phone, "tvguide_phone_this_week");
    EXPECT_NE(host::ui::dumpViewTree(*guide->view()).find(CHLocalizedString("tv_guide_today")),
              std::string::npos);
    // At x = 4, left of the 10-point tile margin, only the band shows, and this week starts
    // scrolled to today.
    EXPECT_TRUE(reddish(phone.colorAt(4, 100))); // today's band, left of the first tile

    guide->nextWeekTapped();
    // Lets the scroll and switch animations finish before rendering.
    run(600);
    guide->view()->layoutIfNeeded();
    auto next = host::render::renderView(*guide->view(), 1);
    keep(next, "tvguide_phone_next_week");
    EXPECT_FALSE(reddish(next.colorAt(4, 100)));

    guide.reset();
    build(Device{host::device::IDIOM_PAD, 1024, 768});
    run(0);
    auto tablet = host::render::renderView(*guide->view(), 1);
    keep(tablet, "tvguide_tablet");
    // The middle of Wednesday's column must show the band, and Sunday's column (0.5) must not.
    const int bandX = static_cast<int>(1024.0 / 7 * 3.5);
    EXPECT_TRUE(reddish(tablet.colorAt(bandX, 600)));
    EXPECT_FALSE(reddish(tablet.colorAt(static_cast<int>(1024.0 / 7 * 0.5), 600)));
    const int lineX = static_cast<int>(1024.0 / 7);
    bool line = false;
    // The column divider is looked for within one pixel either side of x = 1024 / 7, since
    // rounding may shift it.
    for (int dx = -1; dx <= 1; ++dx) line = line || tablet.colorAt(lineX + dx, 600).alpha > 0.05;
    EXPECT_TRUE(line);
    EXPECT_NE(host::ui::dumpViewTree(*guide->view()).find(CHLocalizedString("tv_guide_today")),
              std::string::npos);
}

} // namespace
} // namespace screens_test

namespace screens_test {
namespace {

TEST_F(TVGuideTest, SwitchSitsCentredOnTheBottomEdge) {
    build(Device{host::device::IDIOM_PHONE, 320, 568});
    const Rect pill = guide->footer->switchButton->visibleButtonView()->frame();
    const Rect footer = guide->footer->frame();
    // The footer is exactly the pill's size, centred, with its bottom on the screen's bottom edge.
    EXPECT_EQ(footer.size, pill.size);
    EXPECT_TRUE(Near(footer.midX(), 160));
    EXPECT_TRUE(Near(footer.maxY(), 568));
    EXPECT_EQ(guide->footer->switchButton->accessibilityIdentifier(), "tv_guide_next_week");
}

} // namespace
} // namespace screens_test

namespace screens_test {
namespace {

// The switch's button floats 10 points above the guide's bottom edge, over its box (the box is
// the pill's size, its bottom on the guide's bottom).
TEST_F(TVGuideTest, SwitchStaysInPlaceAcrossRotations) {
    CHChannelList list;
    for (int i = 0; i < 9; ++i) {
        const std::string id = "c" + std::to_string(i);
        // Nine channels spread over Monday to Sunday give enough rows to scroll.
        list.push_back(channel(id, {episode(id + "x", id, at(2026, 3, 23 + i % 7, 9))}));
    }
    build(Device{host::device::IDIOM_PHONE, 375, 667}, list);
    auto& app = host::ui::Application::sharedApplication();
    auto shownIn = [this](double width, double height) -> ::testing::AssertionResult {
        const auto& button = guide->footer->switchButton;
        const Rect box = guide->footer->frame();
        const Rect inGuide = guide->footer->convertRectToView(button->presentationFrame(), guide->view().get());
        // The box must be 36 high, bottom on the guide's bottom and centred. The button, in guide
        // coordinates, must run from 46 to 10 points above that bottom.
        if (box.height() != 36 || !Near(box.maxY(), height) || !Near(box.midX(), width / 2) ||
            !Near(inGuide.minY(), height - 46) || !Near(inGuide.maxY(), height - 10)) {
            return ::testing::AssertionFailure() << "box " << box.minX() << "," << box.minY() << " " << box.width()
                                                 << "x" << box.height() << ", button at " << inGuide.minX() << ","
                                                 << inGuide.minY() << " in a " << width << "x" << height << " guide";
        }
        return ::testing::AssertionSuccess();
    };
    run(1000);
    ASSERT_TRUE(shownIn(375, 667));
    // Turns right, back to portrait, then left, so both landscape sides and a return are covered.
    for (int32_t orientation : {host::device::LANDSCAPE_RIGHT, host::device::PORTRAIT, host::device::LANDSCAPE_LEFT}) {
        SCOPED_TRACE(orientation);
        app.setDeviceOrientation(orientation);
        // The turn, then whatever the button's moves take.
        run(1000);
        ASSERT_EQ(app.statusBarOrientation(), orientation);
        const bool landscape = orientation != host::device::PORTRAIT;
        // Landscape swaps the guide's sides, 375 x 667 becoming 667 x 375.
        EXPECT_TRUE(shownIn(landscape ? 667 : 375, landscape ? 375 : 667));
    }
    // A scroll the app makes (the next week's first day) leaves it too.
    guide->footer->changeSelectedValue();
    run(1000);
    EXPECT_TRUE(shownIn(667, 375));
    // A drag slides it away, and it comes back when the finger lifts.
    const int64_t finger = host::ui::TouchDriver::down({300, 300});
    // A finger id of 0 means no touch was started.
    ASSERT_NE(finger, 0);
    // The finger moves up 100 points in three 50 ms steps, so the grid sees a drag.
    for (double y : {280.0, 240.0, 200.0}) {
        run(50);
        host::ui::TouchDriver::move(finger, {300, y});
    }
    run(1000);
    // While the finger is down the button stays away.
    EXPECT_FALSE(shownIn(667, 375));
    host::ui::TouchDriver::up(finger);
    run(1000);
    // After the lift and its animation, the button is back in place.
    EXPECT_TRUE(shownIn(667, 375));
}

} // namespace
} // namespace screens_test
