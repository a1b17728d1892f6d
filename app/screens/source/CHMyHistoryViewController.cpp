/*
 * Shows the user's watched-video history as a grid of thumbnails, with a centered hint label when
 * the history is empty and a play-all button otherwise. The history vector is rebuilt from the
 * shared model's history manager when the view appears, on each video-watched notification, and
 * whenever the content manager's channels change. The controller is its own collection data source
 * and layout delegate, so cell count, cell contents and cell sizes all read that one vector.
 * Tapping a cell or the play-all button hands a playlist to a weakly held play-video delegate.
 */
#include "app/screens/CHMyHistoryViewController.h"

#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHVideoHistoryManager.h"
#include "app/core/CHVideoModel.h"
#include "host/base/BindWeak.h"
#include "host/ui/Image.h"
#include "host/vendor/ImageLoader.h"

using host::ui::IndexPath;
using host::ui::Rect;
using host::ui::Size;

namespace {

// Used for all four section insets and for the spacing between rows; the item widths below
// subtract multiples of it.
constexpr double INSET = 16;

} // namespace

void CHMyHistoryViewController::init() {
    // Both callbacks hold the controller only through this weak pointer, and the returned tokens
    // are kept in members.
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    m_watchedToken = host::base::NotificationCenter::defaultCenter().addObserver(
        ChannelNotificationVideoWatched, nullptr,
        host::base::bindWeak(weakSelf, [](CHMyHistoryViewController& self, const host::base::Notification&) {
            self.refresh();
            // The layout pass is forced so viewWillLayoutSubviews can switch between hint and
            // play-all for the new history; the check keeps the callback away from a view that has
            // not loaded.
            if (self.isViewLoaded()) {
                self.view()->setNeedsLayout();
                self.view()->layoutIfNeeded();
            }
        }));
    m_channelsObservation = CHModel::sharedInstance().contentManager().channels.observe(
        weakSelf, &CHMyHistoryViewController::refresh);
}

void CHMyHistoryViewController::takeHistory() {
    CHModel& model = CHModel::sharedInstance();
    // Replaces the whole vector, so entries that have left the manager's history disappear too.
    watchedVideosHistory = model.videoHistoryManager().watchedVideosHistory(model.contentManager());
}

void CHMyHistoryViewController::refresh() {
    takeHistory();
    // Before viewDidLoad there is no grid, so only the data is refreshed.
    if (thumbnailCollectionView) thumbnailCollectionView->reloadData();
}

std::vector<CHGridItem> CHMyHistoryViewController::elementsArray() const {
    return std::vector<CHGridItem>(watchedVideosHistory.begin(), watchedVideosHistory.end());
}

void CHMyHistoryViewController::viewDidLoad() {
    CHCollectionViewController::viewDidLoad();
    auto self = shared_from_this();
    thumbnailCollectionView->setDataSource(
        std::shared_ptr<host::ui::CollectionViewDataSource>(self, static_cast<host::ui::CollectionViewDataSource*>(this)));
    thumbnailCollectionView->setDelegate(selfAsCollectionDelegate());
    hintMessageLabel = std::make_shared<host::ui::Label>();
    hintMessageLabel->setBackgroundColor(host::base::Color{0, 0, 0, 0});
    hintMessageLabel->setTextColor(host::base::Color{1, 1, 1, 1});
    hintMessageLabel->setTextAlignment(host::ui::TextAlignment::CENTER);
    // Zero lines lets the hint wrap to as many lines as it needs.
    hintMessageLabel->setNumberOfLines(0);
    hintMessageLabel->setText(CHLocalizedString("my_history_first_time"));
    hintMessageLabel->setFont(host::ui::Font::fontWithName("OpenSans", CHIsPhone() ? 18 : 28));
    hintMessageLabel->setAccessibilityIdentifier("my_history_first_time");
    view()->addSubview(hintMessageLabel);
}

void CHMyHistoryViewController::viewWillAppear(bool animated) {
    CHCollectionViewController::viewWillAppear(animated);
    // Only the vector is refreshed here; the grid is not reloaded.
    takeHistory();
}

void CHMyHistoryViewController::updateHint() {
    // Called from numberOfItemsInSection, so every grid reload brings the hint's visibility back
    // in step with the history.
    if (hintMessageLabel) hintMessageLabel->setHidden(!watchedVideosHistory.empty());
}

void CHMyHistoryViewController::viewWillLayoutSubviews() {
    CHCollectionViewController::viewWillLayoutSubviews();
    if (!watchedVideosHistory.empty()) {
        hintMessageLabel->setHidden(true);
        playAllButton->setHidden(false);
        playAllButton->showAnimated(false);
        return;
    }
    // On a phone 375 by 667 points, the frame is x 10, y 667 × 0.45 − 40 = 260.15, width 355,
    // height 80.
    const double m = CHIsPhone() ? 10 : 80;
    const Rect b = view()->bounds();
    hintMessageLabel->setFrame(Rect(m, b.height() * 0.45 - 40, b.width() - 2 * m, 80));
    hintMessageLabel->setHidden(false);
    playAllButton->setHidden(true);
}

int64_t CHMyHistoryViewController::numberOfItemsInSection(host::ui::CollectionView&, int64_t) {
    updateHint();
    return static_cast<int64_t>(watchedVideosHistory.size());
}

std::shared_ptr<host::ui::CollectionViewCell> CHMyHistoryViewController::cellForItemAtIndexPath(
    host::ui::CollectionView& view, const IndexPath& indexPath) {
    auto cell = std::static_pointer_cast<CHCollectionViewCell>(
        view.dequeueReusableCellWithReuseIdentifier(CELL_IDENTIFIER, indexPath));
    const auto row = static_cast<size_t>(indexPath.item);
    // A row beyond the history gives a null video: the empty URL leaves the placeholder image and
    // the view count shows 0.
    auto video = row < watchedVideosHistory.size() ? watchedVideosHistory[row] : nullptr;
    const std::string url = video && video->thumbnailUrlSmall ? video->thumbnailUrlSmall->absoluteString() : "";
    host::vendor::ImageLoader::shared().load(cell->titleCardImageView, url,
                                             host::ui::Image::imageNamed("titlecard_placeholder"), true, nullptr);
    const double margin = CHIsPhone() ? 1.5 : 2;
    cell->setBorderMargin(CHChannelCellBorderWidth{margin, margin, margin, margin});
    cell->setShadowOffset(Size{6, 4});
    cell->setBackgroundColor(host::base::Color{1, 1, 1, 1});
    cell->setViewCount(video ? CHVideoModel::numberOfTimesWatched(*video) : 0);
    cell->setNeedsLayout();
    return cell;
}

std::optional<Size> CHMyHistoryViewController::sizeForItemAtIndexPath(host::ui::CollectionView& view,
                                                                      host::ui::CollectionViewLayout&, const IndexPath&) {
    const double w = view.bounds().width();
    double width;
    if (!CHIsPhone()) {
        // Widths leave room for two edge insets plus the gaps between columns: 4 columns need 80 =
        // 5 × 16, 2 need 48, 3 need 64. At w = 768 this gives 172 by 96.75, a 16:9 thumbnail.
        width = (w - 80) / 4;
    } else if (traitCollection().verticalSizeClass == host::ui::UserInterfaceSizeClass::REGULAR) {
        width = (w - 48) / 2;
    } else {
        width = (w - 64) / 3;
    }
    return Size{width, width * 9 / 16};
}

std::optional<host::ui::EdgeInsets> CHMyHistoryViewController::insetForSectionAtIndex(host::ui::CollectionView&,
                                                                                      host::ui::CollectionViewLayout&,
                                                                                      int64_t) {
    return host::ui::EdgeInsets{INSET, INSET, INSET, INSET};
}

std::optional<double> CHMyHistoryViewController::minimumLineSpacingForSectionAtIndex(host::ui::CollectionView&,
                                                                                     host::ui::CollectionViewLayout&,
                                                                                     int64_t) {
    return INSET;
}

std::optional<double> CHMyHistoryViewController::minimumInteritemSpacingForSectionAtIndex(
    host::ui::CollectionView&, host::ui::CollectionViewLayout&, int64_t) {
    // The widths above already reserve 16-point gaps between columns.
    return 0;
}

void CHMyHistoryViewController::didSelectItemAtIndexPath(host::ui::CollectionView& view, const IndexPath& indexPath) {
    auto delegate = playVideoDelegate.lock();
    // Nothing plays if the delegate is gone or does not handle playback.
    if (!delegate || !delegate->respondsToPlayVideo()) return;
    const auto row = static_cast<size_t>(indexPath.item);
    // A stale path (the history changed before the grid reloaded) plays nothing.
    if (indexPath.item < 0 || row >= watchedVideosHistory.size()) return;
    auto video = watchedVideosHistory[row];
    // Entries without a rendition URL cannot be played, so the tap is ignored.
    if (!video || !video->renditionUrl) return;
    auto playlist = watchedVideosHistory;  // the whole history, unfiltered
    // The index passed is the row in the unfiltered history, which matches the playlist handed
    // over.
    delegate->hasRequestedToPlayVideo(*this, video, CHVideoModel::channel(*video), playlist,
                                      view.cellForItemAtIndexPath(indexPath), indexPath.item, false);
}

void CHMyHistoryViewController::playAllButtonTapped(CHRoundedButton& button) {
    CHVideoList playlist;
    for (const auto& video : watchedVideosHistory) {
        // Unlike a cell tap, play-all drops unplayable entries, so this playlist can be shorter
        // than the history.
        if (video && video->renditionUrl) playlist.push_back(video);
    }
    auto delegate = playVideoDelegate.lock();
    if (playlist.empty() || !delegate || !delegate->respondsToPlayVideo()) return;
    auto first = playlist.front();
    // Playback starts at index 0 of the filtered list, with the button as the source view and the
    // final flag set to true.
    delegate->hasRequestedToPlayVideo(*this, first, CHVideoModel::channel(*first), playlist,
                                      std::static_pointer_cast<host::ui::View>(button.shared_from_this()), 0, true);
}
