/*
 * Shows the catalogue's channels as a grid of upright tiles. The controller is its own collection
 * data source, and the base supplies the layout-delegate role, so item count, cells, sizes,
 * insets, spacing and taps all come from this class. A tap is passed on through the weakly held
 * channel delegate. It is built by `createPlain`, which constructs it and then calls `init`, so it
 * has no play-all button and no play-video delegate.
 */
#pragma once

#include "app/screens/CHCollectionViewController.h"
#include "host/base/Observable.h"

// The channels page: one upright tile per catalogue channel; a tap opens the channel's page.
// Made with `createPlain<CHChannelsViewController>()`. Main thread only.
class CHChannelsViewController : public CHCollectionViewController, public host::ui::CollectionViewDataSource {
public:
    std::string className() const override { return "CHChannelsViewController"; }

    // The base looks items up here to find index paths for scroll-to and title-card views.
    std::vector<CHGridItem> elementsArray() const override;
    // The base shifts a scroll-to by half of this value.
    double verticalCellPadding() const override;
    double horizontalCellPadding() const;
    // Held weakly, so the grid never keeps the root view controller alive.
    void setDelegate(const std::shared_ptr<CHChannelDelegateProtocol>& delegate) { m_delegate = delegate; }

    void viewDidLoad() override;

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
    void didSelectItemAtIndexPath(host::ui::CollectionView& view, const host::ui::IndexPath& indexPath) override;

    // Returns the base's grid view by reference.
    const std::shared_ptr<host::ui::CollectionView>& channelsCollectionView() const { return thumbnailCollectionView; }

    // `createPlain` calls this after construction; the view is not loaded yet.
    void init() override;

private:
    std::shared_ptr<CHChannel> channelAt(int64_t row) const;

    std::weak_ptr<CHChannelDelegateProtocol> m_delegate;
    host::base::ObservationToken m_channelsObservation;
};
