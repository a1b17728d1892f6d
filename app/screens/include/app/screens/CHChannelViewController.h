#pragma once

#include "app/core/CHAnalyticsHelpers.h"
#include "app/screens/CHChannelReceiveNotificationView.h"
#include "app/screens/CHCollectionViewController.h"
#include "app/screens/CHFeaturedViewController.h"
#include "host/base/Observable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The root view controller's side of closing the channel page. The "responds to" answer says
// whether the receiver implements the call.
class CHChannelViewDelegate {
public:
    virtual ~CHChannelViewDelegate() = default;
    virtual bool respondsToDismissOpenChannelViewAnimated() const { return true; }
    virtual void dismissOpenChannelViewAnimated(bool animated) { (void)animated; }
};

// One channel full-size: its themed background and logo in a title bar, its episodes as title
// cards, play-all and the channel's impression once the theme is shown on screen. One page serves
// every channel in turn. Main thread only.
class CHChannelViewControllerCommon : public CHCollectionViewController, public host::ui::CollectionViewDataSource {
public:
    // `mainViewState` while the channel page is the root's current child.
    static constexpr int64_t CHANNEL_PAGE_STATE = 10;
    static constexpr double TILE_SPACING = 16;

    std::string className() const override { return "CHChannelViewControllerCommon"; }

    void init() override;
    std::vector<CHGridItem> elementsArray() const override;
    std::shared_ptr<CHChannel> channel() const override { return observableChannel.get(); }
    double verticalCellPadding() const override { return TILE_SPACING; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void playAllButtonTapped(CHRoundedButton& button) override;

    // Stores `channel` (none closes it). Every set shows the theme again and reloads the grid; a
    // channel with another identifier also goes back to the top.
    virtual void setChannel(const std::shared_ptr<CHChannel>& channel);
    // Sends the channel's impression (a CHChannelImpressionSource) when the page is on screen.
    void sendChannelImpressionAnalyticsWithSource(int64_t source);
    void showTheme();
    void showThemeWithCompletionBlock(std::function<void(bool)> completion);
    // Loads the theme's pictures for the orientation; `completion` (may be null) gets whether
    // every picture the theme names loaded, once.
    void showThemeForPortraitOrientation(bool portrait, std::function<void(bool)> completion);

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

    std::weak_ptr<CHChannelViewDelegate> delegate;
    // Not owned: the root view controller owns the page.
    std::weak_ptr<CHMainViewControllerDelegateProtocol> mainViewControllerDelegate;
    host::base::Observable<std::shared_ptr<CHChannel>> observableChannel;
    // 0 the last theme load failed, 1 loading (or nothing to load), 2 shown.
    int themeDisplayStatus = 0;
    std::shared_ptr<host::ui::ImageView> backgroundImageView;
    std::shared_ptr<host::ui::ImageView> defaultBackgroundImageView;
    std::shared_ptr<host::ui::View> titleContainerView;
    std::shared_ptr<host::ui::ImageView> titleImageView;
    std::shared_ptr<host::ui::Button> backButton;
    std::shared_ptr<host::ui::Label> backButtonLabel;
    std::unique_ptr<CHImpressionAnalyticsHelper> impressionAnalyticsHelper;

protected:
    // Whether `channel` replaces the page's channel by one with another identifier.
    bool isNewChannel(const std::shared_ptr<CHChannel>& channel) const;
    bool isPhonePortrait();

private:
    void channelChanged(const std::shared_ptr<CHChannel>& channel);

    host::base::ObservationToken m_channelObservation;
    // Counts theme loads; completions of an earlier one are dropped.
    uint64_t m_themeGeneration = 0;
};

// The channel page with its back button, the reminder switch panel at the end of the list and
// closing by the back button or a swipe to the right. Made with
// `create<CHChannelViewController>(rootViewController)`.
class CHChannelViewController : public CHChannelViewControllerCommon, public CHChannelReceiveNotificationProtocol {
public:
    static constexpr const char* FOOTER_IDENTIFIER = "FooterView";
    static constexpr double FOOTER_HEIGHT = 60;

    std::string className() const override { return "CHChannelViewController"; }

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void willRotateToInterfaceOrientation(int32_t orientation, double durationSeconds) override;
    void setChannel(const std::shared_ptr<CHChannel>& channel) override;
    void scrollViewDidScroll(host::ui::ScrollView& scrollView) override;

    std::shared_ptr<host::ui::CollectionReusableView> viewForSupplementaryElementOfKind(
        host::ui::CollectionView& view, const std::string& kind, const host::ui::IndexPath& indexPath) override;
    std::optional<host::ui::Size> referenceSizeForFooterInSection(host::ui::CollectionView& view,
                                                                  host::ui::CollectionViewLayout& layout,
                                                                  int64_t section) override;
    void didEndDisplayingSupplementaryView(host::ui::CollectionView& view, host::ui::CollectionReusableView& supplementary,
                                           const std::string& kind, const host::ui::IndexPath& indexPath) override;

    // Sets the reminder switch from the model's subscription of `channelId`.
    void switchNotificationReceiveAccordingChannelId(const std::string& channelId);
    void notificationSwitchSubscribed(bool subscribed) override;
    void notificationButtonPressed();
    void backButtonPressed();
    void swipeRightDetected();
    void closeChannel();

    std::shared_ptr<CHChannelReceiveNotificationView> channelReceiveNotificationView;
    bool didScroll = false;
    bool didRotate = false;

private:
    void footerRequested();
    void footerLeft();
    void layoutAgain();
    void openNotificationView();
};
