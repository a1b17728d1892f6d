/*
 * Declares the my-history page's controller, which is both a collection view controller and the
 * data source of its own grid. The item count, cells, sizes, insets and spacings come from the
 * data-source overrides below, and a tapped card arrives through didSelectItemAtIndexPath. The
 * watched episodes sit in watchedVideosHistory and the empty-history hint in hintMessageLabel. A
 * notification-centre token and a channels observation token are kept as members.
 */
#pragma once

#include "app/screens/CHCollectionViewController.h"
#include "host/base/NotificationCenter.h"
#include "host/base/Observable.h"

// The my-history page: the watched episodes as title cards with their watch counts, a play-all
// button that replays the history, and a hint while the history is empty. Made with
// `create<CHMyHistoryViewController>(rootViewController)`. Main thread only.
class CHMyHistoryViewController : public CHCollectionViewController, public host::ui::CollectionViewDataSource {
public:
    std::string className() const override { return "CHMyHistoryViewController"; }

    std::vector<CHGridItem> elementsArray() const override;
    // Overrides the base controller's vertical cell padding with a fixed 16.
    double verticalCellPadding() const override { return 16; }
    void init() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void playAllButtonTapped(CHRoundedButton& button) override;

    // Takes the history again and reloads the grid.
    void refresh();

    // The size, inset and spacing answers are optionals, so each may be left empty for a given
    // section or item.
    int64_t numberOfItemsInSection(host::ui::CollectionView& view, int64_t section) override;
    std::shared_ptr<host::ui::CollectionViewCell> cellForItemAtIndexPath(host::ui::CollectionView& view,
                                                                         const host::ui::IndexPath& indexPath) override;
    std::optional<host::ui::Size> sizeForItemAtIndexPath(host::ui::CollectionView& view,
                                                         host::ui::CollectionViewLayout& layout,
                                                         const host::ui::IndexPath& indexPath) override;
    std::optional<host::ui::EdgeInsets> insetForSectionAtIndex(host::ui::CollectionView& view,
                                                               host::ui::CollectionViewLayout& layout,
                                                               int64_t section) override;
    std::optional<double> minimumLineSpacingForSectionAtIndex(host::ui::CollectionView& view,
                                                              host::ui::CollectionViewLayout& layout,
                                                              int64_t section) override;
    std::optional<double> minimumInteritemSpacingForSectionAtIndex(host::ui::CollectionView& view,
                                                                   host::ui::CollectionViewLayout& layout,
                                                                   int64_t section) override;
    void didSelectItemAtIndexPath(host::ui::CollectionView& view, const host::ui::IndexPath& indexPath) override;

    // The watched episodes as last taken; refresh takes them again before reloading the grid.
    CHVideoList watchedVideosHistory;
    std::shared_ptr<host::ui::Label> hintMessageLabel;

private:
    // takeHistory fills watchedVideosHistory; updateHint then shows hintMessageLabel only while
    // that history is empty.
    void takeHistory();
    void updateHint();

    // Kept as members, so both registrations stay with the controller's instance.
    host::base::NotificationToken m_watchedToken;
    host::base::ObservationToken m_channelsObservation;
};
