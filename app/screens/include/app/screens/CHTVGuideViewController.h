/*
 * Declares the guide's week-switch button, the phone's day header and the guide controller that
 * ties them together. The controller is at once the collection view's data source, the flow-layout
 * delegate read by both layouts, the phone layout's current-week source and the week switch's
 * delegate, so every layout and tap question ends up in this one object. Content is a map from day
 * offsets to channel lists, filled by loadWeekContentFromDate, and sections reach it through their
 * day index. isThisWeek is the one flag the layouts, the switch and the loading all rely on, and
 * both of its defaults start on the current week.
 */
#pragma once

#include "app/core/CHChannel.h"
#include "app/screens/CHCollectionViewController.h"
#include "app/screens/CHSharedControls.h"
#include "app/screens/CHTVGuideLayouts.h"
#include "host/base/Calendar.h"
#include "host/base/Observable.h"
#include "host/ui/CollectionView.h"
#include "host/ui/ViewController.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The receiver of the switch's taps; CHTVGuideViewController implements it and so gets one call
// per tap.
class CHTVGuideViewWeekSwitchDelegate {
public:
    virtual ~CHTVGuideViewWeekSwitchDelegate() = default;
    virtual void currentWeekTapped() = 0;
    virtual void nextWeekTapped() = 0;
};

// The floating this-week / next-week button.
class CHTVGuideWeekSwitchView : public host::ui::View {
public:
    static std::shared_ptr<CHTVGuideWeekSwitchView> create();
    std::string className() const override { return "CHTVGuideWeekSwitchView"; }
    void layoutSubviews() override;
    // Tells the delegate first, then turns the button to the other week.
    void changeSelectedValue();

    // Weak, so the button never keeps its delegate alive.
    std::weak_ptr<CHTVGuideViewWeekSwitchDelegate> delegate;
    std::shared_ptr<CHRoundedButton> switchButton;
    // Starts on this week, matching the controller's isThisWeek default.
    bool isCurrentWeek = true;
    // Empty optionals mean no chevron glyph has been set.
    std::optional<std::string> chevronRight;
    std::optional<std::string> chevronLeft;
};

// A day's header on the phone.
class CHTVGuideSectionHeaderView : public host::ui::CollectionReusableView {
public:
    CHTVGuideSectionHeaderView();
    std::string className() const override { return "CHTVGuideSectionHeaderView"; }
    std::string dumpText() const override { return textLabel->text(); }
    void layoutSubviews() override;

    std::shared_ptr<host::ui::View> containerView;
    std::shared_ptr<CHSlightlyLargerLabel> textLabel;
};

// The TV guide: one week of new episodes as seven day sections of channel tiles, this week or
// next. Made with `create(rootViewController)`. Main thread only.
class CHTVGuideViewController : public host::ui::ViewController,
                                public host::ui::CollectionViewDataSource,
                                public host::ui::CollectionViewDelegateFlowLayout,
                                public CHTVGuideIPhoneLayoutDelegate,
                                public CHTVGuideViewWeekSwitchDelegate,
                                public CHTitleCardControllerProtocol {
public:
    // Reuse identifiers for the channel tiles and the day headers.
    static constexpr const char* CELL_IDENTIFIER = "cell";
    static constexpr const char* HEADER_IDENTIFIER = "HeaderView";

    // Delegate: the root view controller, held weakly.
    static std::shared_ptr<CHTVGuideViewController> create(
        const std::shared_ptr<CHChannelDelegateProtocol>& delegate);

    std::string className() const override { return "CHTVGuideViewController"; }
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void didRotateFromInterfaceOrientation(int32_t fromOrientation) override;

    std::shared_ptr<host::ui::View> titleCardCellViewForItem(const CHGridItem& item) override;
    void scrollToRelatedCellForItem(const CHGridItem& item) override;

    // Layouts.
    bool isCurrentWeek() override { return isThisWeek; }
    // The tablet layout reads only the tile size and the line spacing from these, since its
    // delegate type is this same flow-layout protocol; the phone's flow layout reads all of them.
    std::optional<host::ui::Size> sizeForItemAtIndexPath(host::ui::CollectionView& view,
                                                         host::ui::CollectionViewLayout& layout,
                                                         const host::ui::IndexPath& indexPath) override;
    std::optional<double> minimumLineSpacingForSectionAtIndex(host::ui::CollectionView& view,
                                                              host::ui::CollectionViewLayout& layout,
                                                              int64_t section) override;
    std::optional<double> minimumInteritemSpacingForSectionAtIndex(host::ui::CollectionView& view,
                                                                   host::ui::CollectionViewLayout& layout,
                                                                   int64_t section) override;
    std::optional<host::ui::EdgeInsets> insetForSectionAtIndex(host::ui::CollectionView& view,
                                                               host::ui::CollectionViewLayout& layout,
                                                               int64_t section) override;
    std::optional<host::ui::Size> referenceSizeForHeaderInSection(host::ui::CollectionView& view,
                                                                  host::ui::CollectionViewLayout& layout,
                                                                  int64_t section) override;

    // Data source and delegate.
    int64_t numberOfSectionsInCollectionView(host::ui::CollectionView& view) override;
    int64_t numberOfItemsInSection(host::ui::CollectionView& view, int64_t section) override;
    std::shared_ptr<host::ui::CollectionViewCell> cellForItemAtIndexPath(
        host::ui::CollectionView& view, const host::ui::IndexPath& indexPath) override;
    std::shared_ptr<host::ui::CollectionReusableView> viewForSupplementaryElementOfKind(
        host::ui::CollectionView& view, const std::string& kind,
        const host::ui::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(host::ui::CollectionView& view,
                                  const host::ui::IndexPath& indexPath) override;
    void scrollViewWillBeginDragging(host::ui::ScrollView& scrollView) override;
    void scrollViewDidScroll(host::ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(host::ui::ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(host::ui::ScrollView& scrollView) override;

    // Week switch.
    void currentWeekTapped() override;
    void nextWeekTapped() override;

    // The week of `base`: day offset from its midnight to the channels publishing that day.
    void loadWeekContentFromDate(host::base::Date base);
    // The member form works from the guide's own state, and the static form takes the date
    // explicitly, so callers can ask about a week that is not loaded.
    int64_t dayIndexForSection(int64_t section) const;
    static int64_t dayIndexForSectionForDate(int64_t section, host::base::Date date);
    int64_t numberOfItemsPerRowForSection(int64_t section) const;
    host::ui::Size cellSizeForSection(int64_t section) const;
    void scrollToToday();
    void scrollToSectionForDay(int64_t section);
    std::vector<host::ui::IndexPath> indexPathsForChannel(const CHGridItem& item) const;
    std::optional<host::ui::IndexPath> likelyIndexPathOfQueriedChannel(const CHGridItem& item) const;
    static std::optional<host::base::Date> publishTimeForComingSoonVideoInChannelForToday(
        const CHChannel& channel);
    void buttonWasTapped();
    void setIsThisWeek(bool thisWeek);

    // Weak, so the guide never keeps the root view controller alive.
    std::weak_ptr<CHChannelDelegateProtocol> delegate;
    std::shared_ptr<host::ui::CollectionView> collectionView;
    // None until the first load.
    std::optional<std::map<int64_t, CHChannelList>> recentContentDict;
    // isCurrentWeek returns this, so the phone layout colours today's band only while it is true.
    bool isThisWeek = true;
    bool userHasScrolledAtLeastOnce = false;
    int64_t lastOpenedChannelDayIndex = 0;
    // Only the tablet uses this weekday row, the switch footer's partner and the column lines
    // below.
    std::shared_ptr<CHTVGuideIPadHeaderViewController> header;
    std::shared_ptr<CHTVGuideWeekSwitchView> footer;
    std::shared_ptr<CHTVGuideCollectionBackground> backgroundLines;

private:
    void init();
    void channelsChanged();
    // The channel of a tile, or null for the empty-day tile or a stale path.
    std::shared_ptr<CHChannel> channelAt(const host::ui::IndexPath& indexPath) const;

    // Kept as a member, so the observation lives exactly as long as the controller.
    host::base::ObservationToken m_channelsObservation;
};
