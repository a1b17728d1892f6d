/*
 * Shows every channel from the content manager as a grid of thumbnails and opens the tapped
 * channel through a weak delegate. The count and the cells read the model's channels list on each
 * query, and init registers an observer that reloads the grid whenever that list changes, so the
 * grid follows the model. The number of columns depends on the status bar orientation, and the
 * paddings depend on whether the device is a phone.
 */
#include "app/screens/CHChannelsViewController.h"

#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "host/base/BindWeak.h"
#include "host/ui/Application.h"
#include "host/ui/Image.h"
#include "host/vendor/ImageLoader.h"

#include <cmath>

using host::ui::IndexPath;
using host::ui::Size;

// The registration is kept in m_channelsObservation. It can fire before the view has loaded, so
// the callback checks that the grid exists.
void CHChannelsViewController::init() {
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    m_channelsObservation = CHModel::sharedInstance().contentManager().channels.observe(host::base::bindWeak(
        weakSelf, [](CHChannelsViewController& self, const CHChannelList&, const CHChannelList&) {
            if (self.thumbnailCollectionView) self.thumbnailCollectionView->reloadData();
        }));
}

std::vector<CHGridItem> CHChannelsViewController::elementsArray() const {
    std::vector<CHGridItem> items;
    for (const auto& channel : CHModel::sharedInstance().contentManager().channels.get()) items.emplace_back(channel);
    return items;
}

// Returns null for a negative or past-the-end row; cellForItemAtIndexPath and
// didSelectItemAtIndexPath both rely on that.
std::shared_ptr<CHChannel> CHChannelsViewController::channelAt(int64_t row) const {
    const auto& channels = CHModel::sharedInstance().contentManager().channels.get();
    if (row < 0 || row >= static_cast<int64_t>(channels.size())) return nullptr;
    return channels[static_cast<size_t>(row)];
}

// The vertical padding is also the line spacing, and half of it is the extra shift in
// scrollToRelatedCellForItem.
double CHChannelsViewController::verticalCellPadding() const { return CHIsPhone() ? 12 : 45; }
double CHChannelsViewController::horizontalCellPadding() const { return CHIsPhone() ? 10 : 26; }

void CHChannelsViewController::viewDidLoad() {
    CHCollectionViewController::viewDidLoad();
    auto self = shared_from_this();
    thumbnailCollectionView->setDataSource(
        std::shared_ptr<host::ui::CollectionViewDataSource>(self, static_cast<host::ui::CollectionViewDataSource*>(this)));
    thumbnailCollectionView->setDelegate(selfAsCollectionDelegate());
}

int64_t CHChannelsViewController::numberOfItemsInSection(host::ui::CollectionView&, int64_t) {
    return static_cast<int64_t>(CHModel::sharedInstance().contentManager().channels.get().size());
}

std::shared_ptr<host::ui::CollectionViewCell> CHChannelsViewController::cellForItemAtIndexPath(
    host::ui::CollectionView& view, const IndexPath& indexPath) {
    auto cell = std::static_pointer_cast<CHCollectionViewCell>(
        view.dequeueReusableCellWithReuseIdentifier(CELL_IDENTIFIER, indexPath));
    auto channel = channelAt(indexPath.item);
    // A missing channel or thumbnail gives an empty URL, which is passed along with the
    // placeholder image.
    const std::string url = channel && channel->thumbnailUrl ? channel->thumbnailUrl->absoluteString() : std::string();
    host::vendor::ImageLoader::shared().load(cell->titleCardImageView, url,
                                             host::ui::Image::imageNamed("channels_placeholder"), true, nullptr);
    return cell;
}

std::optional<Size> CHChannelsViewController::sizeForItemAtIndexPath(host::ui::CollectionView& view,
                                                                     host::ui::CollectionViewLayout&, const IndexPath&) {
    // Three across only with the status bar exactly portrait; five otherwise (upside down too).
    const bool portrait = host::ui::Application::sharedApplication().statusBarOrientation() == 1;
    const double n = portrait ? 3 : 5;
    const double p = horizontalCellPadding();
    // The width is floored to whole points, and the height keeps a 90:119 ratio. Example: a
    // 768-wide grid in portrait on a tablet has p = 26, (768 − 104)/3 = 221.33, floored to 221,
    // and a height of 221·119/90 ≈ 292.2.
    const double width = std::floor((view.bounds().width() - (n + 1) * p) / n);
    return Size{width, width * 119 / 90};
}

std::optional<host::ui::EdgeInsets> CHChannelsViewController::insetForSectionAtIndex(host::ui::CollectionView&,
                                                                                     host::ui::CollectionViewLayout&,
                                                                                     int64_t) {
    return CHIsPhone() ? host::ui::EdgeInsets{12, 10, 12, 10} : host::ui::EdgeInsets{26, 26, 45, 26};
}

std::optional<double> CHChannelsViewController::minimumLineSpacingForSectionAtIndex(host::ui::CollectionView&,
                                                                                    host::ui::CollectionViewLayout&,
                                                                                    int64_t) {
    return verticalCellPadding();
}

// Nothing opens for a row without a channel, or when the delegate is gone or does not respond. The
// tapped cell and the grid are passed along with the channel.
void CHChannelsViewController::didSelectItemAtIndexPath(host::ui::CollectionView& view, const IndexPath& indexPath) {
    auto cell = view.cellForItemAtIndexPath(indexPath);
    auto channel = channelAt(indexPath.item);
    auto delegate = m_delegate.lock();
    if (!channel || !delegate || !delegate->respondsToOpenChannelViewForChannelRepresentedByCell()) return;
    delegate->openChannelViewForChannel(channel, cell, thumbnailCollectionView);
}
