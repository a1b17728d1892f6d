/*
 * Shows recommended videos as a grid of 16:9 thumbnails under a heading, sized so two tiles fit
 * across and two down, and reports a tapped video through selectedBlock.
 * fetchRecommendedVideosForCurrentVideo asks recommendedVideosSource for a video's
 * recommendations; by default that source is the content manager adapter below. When there is no
 * id or the fetch fails, it falls back to the featured channel's videos minus the current one.
 * Every reply is checked against a generation counter, so only the latest request changes the
 * list. The controller is also the collection view's data source and delegate, and takes cell
 * sizes and gaps from the phone or tablet spacing value.
 */
#include "app/player/CHPostRecommendViewController.h"

#include "app/core/CHChannel.h"
#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "app/screens/CHCollectionViewController.h"
#include "app/screens/CHSharedControls.h"
#include "host/base/BindWeak.h"
#include "host/ui/Image.h"
#include "host/vendor/ImageLoader.h"

#include <algorithm>

using host::ui::Rect;
using host::ui::Size;

namespace {

// The recommendations of the app model's content manager, read at each fetch.
class ContentManagerRecommendations : public CHRecommendedVideosSource {
public:
    // Passes success straight through and turns the optional HTTP error into its text, or an empty
    // string when there is none; an empty onFailure is not called.
    void fetchRecommendedVideosForVideoWithId(const std::string& identifier,
                                              std::function<void(const CHVideoList& videos)> onSuccess,
                                              std::function<void(const std::string& error)> onFailure) override {
        CHModel::sharedInstance().contentManager().fetchRecommendedVideosForVideoWithId(
            identifier, std::move(onSuccess), [onFailure = std::move(onFailure)](const std::optional<CHHttpError>& error) {
                if (onFailure) onFailure(error ? error->text : std::string());
            });
    }
};

} // namespace

// make_shared ownership is required, because viewDidLoad calls shared_from_this and the fetch
// calls weak_from_this.
std::shared_ptr<CHPostRecommendViewController> CHPostRecommendViewController::create() {
    auto controller = std::make_shared<CHPostRecommendViewController>();
    controller->recommendedVideosSource = std::make_shared<ContentManagerRecommendations>();
    return controller;
}

float CHPostRecommendViewController::postRecommendationViewCellSpacing() { return CHIsPhone() ? 7.0f : 15.0f; }
float CHPostRecommendViewController::postRecommendationPromptLabelHeight() { return CHIsPhone() ? 26.0f : 90.0f; }

void CHPostRecommendViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setHidden(true);
    view()->setBackgroundColor(host::base::Color{0, 0, 0, 0});

    postRecommendationPromptLabel = std::make_shared<host::ui::Label>();
    postRecommendationPromptLabel->setBackgroundColor(host::base::Color{0, 0, 0, 0});
    postRecommendationPromptLabel->setText(CHLocalizedString("videoplayer_recommended_heading"));
    postRecommendationPromptLabel->setFont(host::ui::Font::fontWithName(CHLocalizedString("font_name"), CHIsPhone() ? 19 : 32));
    postRecommendationPromptLabel->setTextColor(host::base::Color{1, 1, 1, 1});
    postRecommendationPromptLabel->setTextAlignment(host::ui::TextAlignment::CENTER);
    view()->addSubview(postRecommendationPromptLabel);

    postRecCollectionView = std::make_shared<host::ui::CollectionView>(view()->bounds(),
                                                                       std::make_shared<host::ui::CollectionViewFlowLayout>());
    // Clipping is off so the cell shadows, offset 6 by 4, can extend past the grid.
    postRecCollectionView->setClipsToBounds(false);
    view()->addSubview(postRecCollectionView);
    // The factory makes CHCollectionViewCell, which cellForItemAtIndexPath relies on when it casts
    // dequeued cells.
    postRecCollectionView->registerClassForCellWithReuseIdentifier([] { return CHCollectionViewCell::create(); },
                                                                   CELL_IDENTIFIER);
    postRecCollectionView->setBackgroundColor(host::base::Color{0, 0, 0, 0});
    postRecCollectionView->setShowsHorizontalScrollIndicator(false);
    postRecCollectionView->setShowsVerticalScrollIndicator(false);
    postRecCollectionView->setHidden(false);
    // The aliasing constructor hands the collection view base-interface pointers that share the
    // controller's ownership. shared_from_this throws std::bad_weak_ptr if the controller is not
    // owned by a shared_ptr.
    auto self = std::static_pointer_cast<CHPostRecommendViewController>(shared_from_this());
    postRecCollectionView->setDataSource(std::shared_ptr<host::ui::CollectionViewDataSource>(self, self.get()));
    postRecCollectionView->setDelegate(std::shared_ptr<host::ui::CollectionViewDelegate>(self, self.get()));
}

void CHPostRecommendViewController::viewWillLayoutSubviews() {
    ViewController::viewWillLayoutSubviews();
    const Rect bounds = view()->bounds();
    const double headingHeight = postRecommendationPromptLabelHeight();
    postRecommendationPromptLabel->setFrame(Rect(0, 0, bounds.size.width, headingHeight));
    // Invalidated here so item sizes are asked for again once the grid gets its new frame.
    postRecCollectionView->collectionViewLayout()->invalidateLayout();
    const double spacing = postRecommendationViewCellSpacing();
    const double top = headingHeight + 2;
    const double height = bounds.size.height - top;
    // The width fits two 16:9 tiles plus one gap. E.g. a phone view of 400 x 200 gives top 28,
    // height 172, width 7 + 165 * 16 / 9 = 300.3, and x = 49.8 to centre it.
    const double width = spacing + (height - spacing) * 16 / 9;
    postRecCollectionView->setFrame(Rect((bounds.size.width - width) * 0.5, top, width, height));
}

int64_t CHPostRecommendViewController::numberOfItemsInSection(host::ui::CollectionView&, int64_t) {
    // Caps the tiles at MAXIMUM_TILES; an empty list gives no cells.
    return static_cast<int64_t>(std::min(recommendedVideos.size(), MAXIMUM_TILES));
}

std::shared_ptr<host::ui::CollectionViewCell> CHPostRecommendViewController::cellForItemAtIndexPath(
    host::ui::CollectionView& view, const host::ui::IndexPath& indexPath) {
    auto cell = std::static_pointer_cast<CHCollectionViewCell>(view.dequeueReusableCellWithReuseIdentifier(CELL_IDENTIFIER, indexPath));
    const auto row = static_cast<size_t>(indexPath.item);
    // A row past the list gets no video and loads with an empty url and the placeholder.
    auto video = row < recommendedVideos.size() ? recommendedVideos[row] : nullptr;
    const std::string url = video && video->thumbnailUrlMedium ? video->thumbnailUrlMedium->absoluteString() : "";
    host::vendor::ImageLoader::shared().load(cell->titleCardImageView, url, host::ui::Image::imageNamed("titlecard_placeholder"),
                                             false, nullptr);
    cell->setBackgroundColor(host::base::Color{1, 1, 1, 1});
    cell->setBorderMargin(CHChannelCellBorderWidth{1.5, 1.5, 1.5, 1.5});
    cell->setShadowOffset(Size{6.0, 4.0});
    return cell;
}

void CHPostRecommendViewController::didSelectItemAtIndexPath(host::ui::CollectionView&, const host::ui::IndexPath& indexPath) {
    // Negative items are dropped before the size_t cast, which would turn them into huge indexes.
    if (!selectedBlock || indexPath.item < 0) return;
    const auto row = static_cast<size_t>(indexPath.item);
    // A tap beyond the list (a grid not yet reloaded) does nothing.
    if (row >= recommendedVideos.size()) return;
    // The block receives the video and its row, which is also its index in recommendedVideos.
    selectedBlock(recommendedVideos[row], static_cast<int>(row));
}

std::optional<Size> CHPostRecommendViewController::sizeForItemAtIndexPath(host::ui::CollectionView& view,
                                                                         host::ui::CollectionViewLayout&,
                                                                         const host::ui::IndexPath&) {
    const float spacing = postRecommendationViewCellSpacing();
    // Each tile gets half the grid on each axis, less one gap, and keeps 16:9 within that box
    // (0.0625 is 1/16). With the 300.3 x 172 grid above, w = 146.7 and h = 82.5, so the tiles fill
    // it exactly.
    const float w = (static_cast<float>(view.bounds().size.width) - spacing) * 0.5f;
    const float h = (static_cast<float>(view.bounds().size.height) - spacing) * 0.5f;
    return Size{std::min(w, h * 16 / 9), std::min(h, w * 9 * 0.0625f)};
}

std::optional<host::ui::EdgeInsets> CHPostRecommendViewController::insetForSectionAtIndex(host::ui::CollectionView&,
                                                                                          host::ui::CollectionViewLayout&,
                                                                                          int64_t) {
    // No section insets, so the tile sizes add up to the grid frame.
    return host::ui::EdgeInsets{};
}

std::optional<double> CHPostRecommendViewController::minimumLineSpacingForSectionAtIndex(host::ui::CollectionView&,
                                                                                         host::ui::CollectionViewLayout&,
                                                                                         int64_t) {
    // The same gap the grid width reserves is used between rows.
    return postRecommendationViewCellSpacing();
}

std::optional<double> CHPostRecommendViewController::minimumInteritemSpacingForSectionAtIndex(host::ui::CollectionView&,
                                                                                              host::ui::CollectionViewLayout&,
                                                                                              int64_t) {
    // The same gap is used between columns.
    return postRecommendationViewCellSpacing();
}

void CHPostRecommendViewController::showList(CHVideoList videos) {
    recommendedVideos = std::move(videos);
    // The null checks let this run before viewDidLoad; the heading hides when there is nothing to
    // recommend.
    if (postRecommendationPromptLabel) postRecommendationPromptLabel->setHidden(recommendedVideos.empty());
    if (postRecCollectionView) postRecCollectionView->reloadData();
}

void CHPostRecommendViewController::setRecommendedVideos(CHVideoList videos, std::shared_ptr<CHVideo> video) {
    recommendedVideos = std::move(videos);
    currentVideo = std::move(video);
    // Unlike showList, this leaves the heading's visibility as it is.
    if (postRecCollectionView) postRecCollectionView->reloadData();
}

void CHPostRecommendViewController::fetchRecommendedVideosForCurrentVideo(const std::shared_ptr<CHVideo>& video) {
    currentVideo = video;
    // Each call gets a new generation, and replies carrying an older one are dropped. E.g. calls A
    // then B get 1 and 2, so a late reply to A is ignored.
    const uint64_t generation = ++m_fetchGeneration;
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    // The fallback for every failure is the featured channel's videos minus any entry equal to the
    // current video. Without a featured channel the list is empty and the heading hides. The error
    // text is ignored.
    auto fallback = host::base::bindWeak(weakSelf, [generation, video](
                                                       std::shared_ptr<CHPostRecommendViewController> self,
                                                       const std::string&) {
        if (generation != self->m_fetchGeneration) return;
        CHVideoList featured;
        if (auto channel = CHModel::sharedInstance().contentManager().featuredChannel.get())
            featured = channel->videos;
        if (video) {
            // Compares with CHVideo's operator== and skips null entries.
            featured.erase(std::remove_if(featured.begin(), featured.end(),
                                          [&](const std::shared_ptr<CHVideo>& entry) { return entry && *entry == *video; }),
                           featured.end());
        }
        self->showList(std::move(featured));
    });
    // Without a video id there is nothing to ask for: as a failed fetch.
    if (!recommendedVideosSource || !video || !video->identifier) {
        // Runs synchronously here, so the list is updated before the call returns.
        fallback("");
        return;
    }
    recommendedVideosSource->fetchRecommendedVideosForVideoWithId(
        *video->identifier,
        host::base::bindWeak(
            weakSelf,
            [generation](std::shared_ptr<CHPostRecommendViewController> self, const CHVideoList& videos) {
                if (generation != self->m_fetchGeneration) return;
                self->showList(videos);
            }),
        fallback);
}
