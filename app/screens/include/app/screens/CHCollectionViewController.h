#pragma once

#include "app/core/CHChannel.h"
#include "app/core/CHVideo.h"
#include "app/screens/CHSharedControls.h"
#include "host/base/Calendar.h"
#include "host/ui/CollectionView.h"
#include "host/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A tile of a grid: a video or a channel.
using CHGridItem = std::variant<std::shared_ptr<CHVideo>, std::shared_ptr<CHChannel>>;

// Equal records (the records' own equality), or both null of the same kind.
bool CHGridItemsEqual(const CHGridItem& a, const CHGridItem& b);

// How the root view controller brings a tile on screen and finds its view.
class CHTitleCardControllerProtocol {
public:
    virtual ~CHTitleCardControllerProtocol() = default;
    virtual std::shared_ptr<host::ui::View> titleCardCellViewForItem(const CHGridItem& item) = 0;
    virtual void scrollToRelatedCellForItem(const CHGridItem& item) = 0;
};

// The root view controller's side of video playback. Optional methods: default no-ops, and the
// "responds to" answer says whether the receiver implements it.
class CHPlayVideoDelegateProtocol {
public:
    virtual ~CHPlayVideoDelegateProtocol() = default;
    virtual bool respondsToPlayVideo() const { return true; }
    virtual void hasRequestedToPlayVideo(host::ui::ViewController& viewController, const std::shared_ptr<CHVideo>& video,
                                         const std::shared_ptr<CHChannel>& channel,
                                         const std::vector<std::shared_ptr<CHVideo>>& playlist,
                                         const std::shared_ptr<host::ui::View>& openedFromView, int64_t selectedTileIndex,
                                         bool playAllEnabled) {
        (void)viewController, (void)video, (void)channel, (void)playlist, (void)openedFromView,
            (void)selectedTileIndex, (void)playAllEnabled;
    }
};

// The root view controller's side of opening a channel page. The "responds to" answer says whether
// the receiver implements the call.
class CHChannelDelegateProtocol {
public:
    virtual ~CHChannelDelegateProtocol() = default;
    virtual bool respondsToOpenChannelViewForChannelRepresentedByCell() const { return true; }
    virtual void openChannelViewForChannel(const std::shared_ptr<CHChannel>& channel,
                                           const std::shared_ptr<host::ui::View>& representedByCell,
                                           const std::shared_ptr<host::ui::View>& inView) {
        (void)channel, (void)representedByCell, (void)inView;
    }
    // Opens the channel zooming from a picture (the banner's watch-now button).
    virtual bool respondsToOpenChannelViewForChannelWithImage() const { return true; }
    virtual void openChannelViewForChannel(const std::shared_ptr<CHChannel>& channel,
                                           const std::shared_ptr<const host::ui::Image>& image,
                                           host::ui::Rect imageFrame, host::ui::Point imageCenter,
                                           const std::shared_ptr<host::ui::View>& inView) {
        (void)channel, (void)image, (void)imageFrame, (void)imageCenter, (void)inView;
    }
};

// The base of every tile grid: a vertical collection view of title cards, the floating play-all
// button and the weak link to the root view controller. Made by `create<Grid>(delegate)`, which
// constructs the grid and then runs the initialiser (that loads the view, so a subclass's
// `viewDidLoad` runs inside it). Main thread only.
class CHCollectionViewController : public host::ui::ViewController,
                                   public host::ui::CollectionViewDelegateFlowLayout,
                                   public CHTitleCardControllerProtocol {
public:
    static constexpr const char* CELL_IDENTIFIER = "cell";
    static constexpr const char* PLAY_ALL_IDENTIFIER = "play_all_button";

    template <typename Grid, typename... Args>
    static std::shared_ptr<Grid> create(const std::shared_ptr<CHPlayVideoDelegateProtocol>& delegate, Args&&... args) {
        auto grid = std::make_shared<Grid>(std::forward<Args>(args)...);
        grid->initWithPlayAllButtonAndPlayVideoDelegate(delegate);
        return grid;
    }

    // A grid made with the plain initialiser: no play-all button and no play-video delegate.
    template <typename Grid, typename... Args>
    static std::shared_ptr<Grid> createPlain(Args&&... args) {
        auto grid = std::make_shared<Grid>(std::forward<Args>(args)...);
        grid->init();
        return grid;
    }

    std::string className() const override { return "CHCollectionViewController"; }

    // The items in order; the channel; the padding half of which a scroll-to shifts by.
    virtual std::vector<CHGridItem> elementsArray() const { return {}; }
    virtual std::shared_ptr<CHChannel> channel() const { return nullptr; }
    virtual double verticalCellPadding() const { return 0; }
    // Sent by the play-all button; the grids that play all override it.
    virtual void playAllButtonTapped(CHRoundedButton& button) { (void)button; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void didRotateFromInterfaceOrientation(int32_t fromOrientation) override;

    void scrollViewDidScroll(host::ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(host::ui::ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(host::ui::ScrollView& scrollView) override;

    // The item's index path, or none when the item is not in `elementsArray` or the grid does not
    // (yet) hold that many items.
    std::optional<host::ui::IndexPath> indexPathForObject(const CHGridItem& item);
    std::shared_ptr<host::ui::View> titleCardCellViewForItem(const CHGridItem& item) override;
    void scrollToRelatedCellForItem(const CHGridItem& item) override;

    std::shared_ptr<host::ui::CollectionView> thumbnailCollectionView;
    std::shared_ptr<CHRoundedButton> playAllButton;
    std::weak_ptr<CHPlayVideoDelegateProtocol> playVideoDelegate;

    // The plain initialiser; subclasses extend it (the view is not loaded here).
    virtual void init() {}

protected:
    void initWithPlayAllButtonAndPlayVideoDelegate(const std::shared_ptr<CHPlayVideoDelegateProtocol>& delegate);
    std::shared_ptr<host::ui::CollectionViewDelegate> selfAsCollectionDelegate();
};

// Inset of the title-card image inside its cell.
struct CHChannelCellBorderWidth {
    double top = 0;
    double bottom = 0;
    double left = 0;
    double right = 0;
};

// The dark strip behind the watch count: clear at the top to black at the bottom.
class CHCellGradientView : public host::ui::View {
public:
    std::string className() const override { return "CHCellGradientView"; }
    std::shared_ptr<host::ui::Layer> makeLayer() const override;
};

// The coming-soon overlay: in how many days or hours an episode comes, masked to the title card.
class CHComingSoonView : public host::ui::View {
public:
    static std::shared_ptr<CHComingSoonView> create();
    std::string className() const override { return "CHComingSoonView"; }
    void layoutSubviews() override;

    void setTimeAmount(int64_t amount);
    void setTimeUnit(int unit);
    void setIsChannelPanel(bool channelPanel);
    void setFontSize(double size);
    std::string messageLabelFontName() const;
    void createMaskedImageWithMask(const std::shared_ptr<const host::ui::Image>& mask);

    bool isChannelPanel = false;
    int timeUnit = 0; // 0 days, 1 hours
    int64_t timeAmount = 0;
    double fontSize = 16;
    std::shared_ptr<host::ui::Label> messageLabel;
    std::shared_ptr<host::ui::Layer> maskingLayer;

private:
    void updateMessage();
};

// The title card: image with a frame and shadow, watch count with its eye over a dark strip, and
// the coming-soon overlay.
class CHCollectionViewCellCommon : public host::ui::CollectionViewCell {
public:
    std::string className() const override { return "CHCollectionViewCellCommon"; }
    // Builds the subviews (the initialiser; constructors make no virtual calls).
    virtual void initWithFrame();
    void layoutSubviews() override;
    void prepareForReuse() override;

    void setBorderMargin(CHChannelCellBorderWidth margin);
    void setShadowOffset(host::ui::Size offset);
    void setViewCount(int64_t count);
    void setIsChannelCard(bool channelCard);
    virtual void setBannerNewHidden(bool hidden);
    // Shows in how many hours (under a day) or calendar days `publication` comes, masked by `mask`.
    // None hides the overlay.
    void showComingSoonOverlayWithPublicationDate(std::optional<host::base::Date> publication,
                                                  const std::shared_ptr<const host::ui::Image>& mask);
    void hideComingSoonOverlay();

    bool bannerNewHidden = true;
    bool isChannelCard = false;
    int64_t viewCount = 0;
    host::ui::Size shadowOffset;
    CHChannelCellBorderWidth borderMargin{1, 0, 1, 0};
    std::shared_ptr<host::ui::ImageView> titleCardImageView;
    std::shared_ptr<CHComingSoonView> comingSoonView;
    std::shared_ptr<host::ui::Label> viewCountLabel;
    std::shared_ptr<host::ui::Label> iconLabel;
    std::shared_ptr<CHCellGradientView> gradientView;
};

// The title card with the new-episode banner and the no-episodes placeholder.
class CHCollectionViewCell : public CHCollectionViewCellCommon {
public:
    static std::shared_ptr<CHCollectionViewCell> create();
    std::string className() const override { return "CHCollectionViewCell"; }
    void initWithFrame() override;
    void layoutSubviews() override;
    void setBannerNewHidden(bool hidden) override;

    std::shared_ptr<host::ui::ImageView> bannerNew;
    std::shared_ptr<host::ui::Label> noEpisodesAvailableLabel;
    std::shared_ptr<host::ui::ImageView> noEpisodesAvailableImageView;
};
