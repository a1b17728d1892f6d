#pragma once

#include "app/core/CHChannelBanner.h"
#include "app/screens/CHCollectionViewController.h"
#include "host/base/Observable.h"

#include <functional>

// The root view controller's side of the main screen's vertical scrolling. The "responds to"
// answer says whether the receiver implements the call.
class CHMainViewControllerDelegateProtocol {
public:
    virtual ~CHMainViewControllerDelegateProtocol() = default;
    virtual bool respondsToVerticalScrollViewDidScroll() const { return true; }
    virtual void verticalScrollViewDidScroll() {}
    // What is on screen (10: the channel page); the user asked for a channel's reminders.
    virtual int64_t mainViewState() { return 0; }
    virtual bool respondsToOpenNotificationViewForChannel() const { return true; }
    virtual void openNotificationViewForChannel(const std::shared_ptr<CHChannel>& channel) { (void)channel; }
};

// What the banner asks of its page.
class CHFeaturedBannerProtocol {
public:
    virtual ~CHFeaturedBannerProtocol() = default;
    virtual bool respondsToOrientationIsPortrait() const { return true; }
    // The layout is a phone's portrait layout.
    virtual bool orientationIsPortrait() = 0;
    virtual bool respondsToWatchNowButtonTapped() const { return true; }
    virtual void watchNowButtonTapped() = 0;
};

// The sponsor's logo above the featured grid.
class CHFeaturedCollectionViewHeader : public host::ui::CollectionReusableView {
public:
    static constexpr const char* IDENTIFIER = "FeaturedHeaderView";
    CHFeaturedCollectionViewHeader();
    std::string className() const override { return "CHFeaturedCollectionViewHeader"; }
    void layoutSubviews() override;

    std::shared_ptr<host::ui::ImageView> sponsoredLogoImageView;
};

// The featured channel's banner: a picture with a diagonal lower edge, a slight tilt parallax and
// a rotated watch-now button. Made by `initWithCutAway`.
class CHFeaturedBanner : public host::ui::View {
public:
    static constexpr const char* IDENTIFIER = "FeaturedBanner";
    static constexpr const char* BUTTON_IDENTIFIER = "FeaturedBannerButton";

    static std::shared_ptr<CHFeaturedBanner> initWithCutAway(double cutAway);
    std::string className() const override { return "CHFeaturedBanner"; }
    void layoutSubviews() override;

    void positionButtonForCurrentOrientation();
    void switchToImageForUrl(const std::string& url);
    void loadImageForUrl(const std::string& url);
    void parallaxBanner();
    void bannerButtonTapped();

    std::shared_ptr<CHRoundedButton> bannerButton;
    std::weak_ptr<CHFeaturedBannerProtocol> delegate;
    std::shared_ptr<host::ui::View> containerView;
    std::shared_ptr<host::ui::ImageView> bannerImageView;
    std::shared_ptr<host::ui::ShapeLayer> headerMaskLayer;
    std::shared_ptr<host::ui::ShapeLayer> whiteLine;
    double cutAway = 0;
};

// The featured channel's episodes as title cards, with the sponsor's logo above them. Layout hooks
// are overridden by `CHFeaturedViewController`. Main thread only.
class CHFeaturedViewControllerCommon : public CHCollectionViewController, public host::ui::CollectionViewDataSource {
public:
    std::string className() const override { return "CHFeaturedViewControllerCommon"; }

    std::vector<CHGridItem> elementsArray() const override;
    std::shared_ptr<CHChannel> channel() const override;
    double verticalCellPadding() const override { return 16; }
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

    virtual std::shared_ptr<CHVideo> getVideoAtIndexPath(const host::ui::IndexPath& indexPath,
                                                         const std::shared_ptr<CHChannel>& channel);
    virtual std::string getThumbnailUrlAtIndexPath(const host::ui::IndexPath& indexPath,
                                                   const std::shared_ptr<CHChannel>& channel, const CHVideo& video);
    virtual double getItemWidthForSection(int64_t section, double collectionWidth);
    virtual int64_t getNumberOfItemsInSection(int64_t section);
    virtual bool hasSponsorHeader() const;

    int64_t numberOfSectionsInCollectionView(host::ui::CollectionView& view) override;
    int64_t numberOfItemsInSection(host::ui::CollectionView& view, int64_t section) override;
    std::shared_ptr<host::ui::CollectionViewCell> cellForItemAtIndexPath(host::ui::CollectionView& view,
                                                                         const host::ui::IndexPath& indexPath) override;
    std::shared_ptr<host::ui::CollectionReusableView> viewForSupplementaryElementOfKind(
        host::ui::CollectionView& view, const std::string& kind, const host::ui::IndexPath& indexPath) override;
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
    std::optional<host::ui::Size> referenceSizeForHeaderInSection(host::ui::CollectionView& view,
                                                                  host::ui::CollectionViewLayout& layout,
                                                                  int64_t section) override;
    void didSelectItemAtIndexPath(host::ui::CollectionView& view, const host::ui::IndexPath& indexPath) override;
    void scrollViewDidScroll(host::ui::ScrollView& scrollView) override;

    std::weak_ptr<CHMainViewControllerDelegateProtocol> mainViewControllerDelegate;
};

// The featured page: the grid laid out per device and orientation, the banner and the play-all
// button. Made with `create<CHFeaturedViewController>(rootViewController)`. Main thread only.
class CHFeaturedViewController : public CHFeaturedViewControllerCommon, public CHFeaturedBannerProtocol {
public:
    // Sends a banner's impression or click pixel.
    using BannerPixelSender = std::function<void(const CHChannelBanner&)>;
    CHFeaturedViewController() = default;
    // The pixel senders come with the page, so a banner shown at creation is counted too.
    CHFeaturedViewController(BannerPixelSender impression, BannerPixelSender click)
        : submitImpressionAnalyticsEvent(std::move(impression)), submitClickAnalyticsEvent(std::move(click)) {}
    std::string className() const override { return "CHFeaturedViewController"; }
    ~CHFeaturedViewController() override;

    void init() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void didRotateFromInterfaceOrientation(int32_t fromOrientation) override;
    void scrollViewDidScroll(host::ui::ScrollView& scrollView) override;
    void playAllButtonTapped(CHRoundedButton& button) override;

    std::shared_ptr<CHVideo> getVideoAtIndexPath(const host::ui::IndexPath& indexPath,
                                                 const std::shared_ptr<CHChannel>& channel) override;
    std::string getThumbnailUrlAtIndexPath(const host::ui::IndexPath& indexPath,
                                           const std::shared_ptr<CHChannel>& channel, const CHVideo& video) override;
    double getItemWidthForSection(int64_t section, double collectionWidth) override;
    int64_t getNumberOfItemsInSection(int64_t section) override;
    int64_t numberOfSectionsInCollectionView(host::ui::CollectionView& view) override;
    void didSelectItemAtIndexPath(host::ui::CollectionView& view, const host::ui::IndexPath& indexPath) override;

    // Reloads the grid and updates the banner.
    void refreshFeaturedChannel();
    // Prefetches the sponsor's logo; `completion` (may be null) gets whether it loaded.
    void loadSponsoredLogoForceReload(bool forceReload, std::function<void(bool)> completion);

    std::shared_ptr<CHButtonGradientColors> getButtonTheme() const;
    void loadPlayAllButtonTheme();
    double getHeaderHeight();
    std::string bannerImageUrl();
    void updateCollectionContentInfo();
    void loadChannelBanner();
    void updateChannelBanner();
    void rotateChannelBanner();
    void resetFeaturedBanner();
    void setFeaturedBannerVisible(bool visible);

    bool orientationIsPortrait() override;
    void watchNowButtonTapped() override;

    // The banner's impression and click pixels (null: nothing sent).
    BannerPixelSender submitImpressionAnalyticsEvent;
    BannerPixelSender submitClickAnalyticsEvent;

    std::shared_ptr<CHFeaturedBanner> featuredBanner;
    bool featuredBannerVisible = false;
    host::base::Observable<bool> bannerVisible{false};
    bool isAppResumed = true;
    bool didAppFinishedResuming = false;
    std::weak_ptr<CHChannelDelegateProtocol> channelDelegateProtocol;

private:
    void featuredChannelChanged();
    bool isPhonePortrait();

    host::base::ObservationToken m_featuredObservation;
};
