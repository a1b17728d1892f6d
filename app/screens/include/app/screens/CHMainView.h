#pragma once

#include "app/screens/CHSharedControls.h"
#include "app/screens/CHTitleBarViewController.h"
#include "host/base/Color.h"
#include "host/base/Url.h"
#include "host/ui/Control.h"
#include "host/ui/Image.h"
#include "host/ui/Label.h"
#include "host/ui/ScrollView.h"
#include "host/ui/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the main view asks of the root view controller. The main view asks the "responds to"
// answer before the headings, the displayed page, the two taps and the opening question, and takes
// a missing answer as no headings, offset 0, no action and NO. Main thread only.
class CHMainViewProtocol {
public:
    virtual ~CHMainViewProtocol() = default;

    virtual bool respondsToMainViewPageHeadingStrings() const { return true; }
    // One heading per page; the count is the number of pages. Read at every layout pass, so it
    // hands out the owner's list rather than a copy.
    virtual const std::vector<std::string>& mainViewPageHeadingStrings() {
        static const std::vector<std::string> none;
        return none;
    }
    virtual bool respondsToMainViewCurrentlyDisplayedPage() const { return true; }
    // The page on screen: 1 TV guide, 2 featured, 3 channels, 4 my history.
    virtual int64_t mainViewCurrentlyDisplayedPage() { return 0; }
    virtual bool respondsToInfoButtonTapped() const { return true; }
    virtual void infoButtonTapped(host::ui::Control& button) { (void)button; }
    virtual bool respondsToCloseButtonTapped() const { return true; }
    virtual void closeButtonTapped(host::ui::Control& button) { (void)button; }
    virtual bool respondsToIsChannelOpeningInProgress() const { return true; }
    virtual bool isChannelOpeningInProgress() { return false; }
    // Asked without a "responds to" check.
    virtual bool orientationIsPortrait() = 0;
    virtual bool isVideoPlayerOpen() = 0;
};

// The sponsored look of the featured channel, as the root view controller hands it to the main
// view: the main view reads the two colours and the picture, the root the bar colour and logo.
struct CHSponsoredDisplayAttributes {
    std::optional<host::base::Color> startGradientColor;
    std::optional<host::base::Color> endGradientColor;
    std::optional<host::base::Url> backgroundImageUrl;
    std::optional<host::base::Color> navigationBarColor;
    std::optional<host::base::Url> logoUrl;
};

// A top-to-bottom gradient (brand red by default) with a picture over it that fills the view.
// Main thread only.
class CHMainBackgroundView : public host::ui::View {
public:
    static constexpr const char* DEFAULT_START_HEX = "#b21c13";
    static constexpr const char* DEFAULT_END_HEX = "#4a1101";

    static std::shared_ptr<CHMainBackgroundView> create();
    std::string className() const override { return "CHMainBackgroundView"; }
    std::shared_ptr<host::ui::Layer> makeLayer() const override;
    void layoutSubviews() override;

    // Both given: the gradient becomes the pair (stops unchanged) and the view is redrawn;
    // otherwise nothing changes.
    void setGradientStartColor(const std::optional<host::base::Color>& startColor,
                               const std::optional<host::base::Color>& endColor);
    host::ui::GradientLayer& gradientLayer() const;

    std::shared_ptr<host::ui::ImageView> imageView;
};

// The hand of the first-time-use hint with the touch mark at its fingertip. Main thread only.
class CHCanScrollIndicatorView : public host::ui::View {
public:
    static std::shared_ptr<CHCanScrollIndicatorView> create();
    std::string className() const override { return "CHCanScrollIndicatorView"; }
    void layoutSubviews() override;

    void showTouch() { touchImageView->setHidden(false); }
    void hideTouch() { touchImageView->setHidden(true); }

    std::shared_ptr<host::ui::ImageView> handImageView;
    std::shared_ptr<host::ui::ImageView> touchImageView;
};

// The main screen's frame shared by every page: the title-bar picture with the logo, the tab strip
// the root hands in, the four pages side by side in a paging scroll view over the brand gradient
// and the sponsored background, and the overlays the root hands in (channel page, info screen,
// bad-network screen, notification prompt). It animates the channel page open and closed and
// shows the sponsored theme; it decides nothing about navigation.
//
// Made by `create<View>(frame)`, which constructs the view and then builds it, so the building
// can call the subclass's hooks. The hosted views belong to their controllers and are held weakly.
// Main thread only.
class CHMainViewCommon : public host::ui::View {
public:
    // The tab strip's height and the title-bar shadow's.
    static constexpr double TAB_STRIP_HEIGHT = 40;
    static constexpr double SHADOW_HEIGHT = 10;
    // Without a usable title-bar picture the bar is a plain bar this high below the status bar.
    static constexpr double FALLBACK_TITLE_BAR_HEIGHT = 44;
    static constexpr double LOGO_WIDTH_PHONE = 150;
    static constexpr double LOGO_WIDTH_TABLET = 173;
    // The logo pauses this long between two blinks.
    static constexpr double LOGO_BLINK_PAUSE_SECONDS = 30.0;
    static constexpr double CHANNEL_OPEN_SECONDS = 0.4;
    static constexpr double CHANNEL_CLOSE_SECONDS = 0.45;
    // The tile's picture grows until it is this much taller than the main view, fading out.
    static constexpr double CHANNEL_SNAPSHOT_GROWTH = 1.2;
    // The spinner's centre, as a part of the pages' height from their top.
    static constexpr double LOADING_INDICATOR_HEIGHT_RATIO = 0.45;

    template <typename V>
    static std::shared_ptr<V> create(const host::ui::Rect& frame) {
        auto view = std::make_shared<V>();
        view->setFrame(frame);
        static_cast<CHMainViewCommon&>(*view).initWithFrame();
        return view;
    }

    std::string className() const override { return "CHMainViewCommon"; }
    void layoutSubviews() override;

    std::shared_ptr<CHMainViewProtocol> delegate() const { return m_delegate.lock(); }
    // The root view controller owns this view, so the link back is weak.
    void setDelegate(std::weak_ptr<CHMainViewProtocol> delegate) { m_delegate = std::move(delegate); }

    // The hosted views. Setting a different view removes the current one from its superview and
    // adds the new one in its place in the stacking order; the same view again does nothing.
    void setNavigationBarView(const std::shared_ptr<host::ui::View>& view);
    void setTvGuideView(const std::shared_ptr<host::ui::View>& view);
    void setFeaturedChannelView(const std::shared_ptr<host::ui::View>& view);
    void setChannelsView(const std::shared_ptr<host::ui::View>& view);
    void setMyHistoryView(const std::shared_ptr<host::ui::View>& view);
    void setChannelView(const std::shared_ptr<host::ui::View>& view);
    void setInfoView(const std::shared_ptr<host::ui::View>& view);
    void setBadNetworkView(const std::shared_ptr<host::ui::View>& view);
    void setNotificationsPromptView(const std::shared_ptr<host::ui::View>& view);
    std::shared_ptr<host::ui::View> navigationBarView() const { return m_navigationBarView.lock(); }
    std::shared_ptr<host::ui::View> tvGuideView() const { return m_tvGuideView.lock(); }
    std::shared_ptr<host::ui::View> featuredChannelView() const { return m_featuredChannelView.lock(); }
    std::shared_ptr<host::ui::View> channelsView() const { return m_channelsView.lock(); }
    std::shared_ptr<host::ui::View> myHistoryView() const { return m_myHistoryView.lock(); }
    std::shared_ptr<host::ui::View> channelView() const { return m_channelView.lock(); }
    std::shared_ptr<host::ui::View> infoView() const { return m_infoView.lock(); }
    std::shared_ptr<host::ui::View> badNetworkView() const { return m_badNetworkView.lock(); }
    std::shared_ptr<host::ui::View> notificationsPromptView() const { return m_notificationsPromptView.lock(); }

    // Opens the channel page zooming out of the tile: its snapshot, frame and centre (in
    // `inView`'s coordinates). `completion` may be null.
    void showChannelViewAnimated(bool animated, const std::shared_ptr<host::ui::View>& representedByCell,
                                 const std::shared_ptr<host::ui::View>& inView, std::function<void()> completion);
    // Opens the channel page: 0.4 s zoom out of `image` when animated with an image and a view,
    // else at once with the completion posted to the main queue.
    void showChannelViewAnimated(bool animated, const std::shared_ptr<const host::ui::Image>& representedByImage,
                                 host::ui::Rect imageFrame, host::ui::Point imageCenter,
                                 const std::shared_ptr<host::ui::View>& inView, std::function<void()> completion);
    // Closes the channel page into the tile at `rect` / `point` (main view coordinates) in 0.45 s,
    // or at once with the completion posted. A channel opening that began meanwhile keeps the page.
    void hideChannelViewAnimated(bool animated, host::ui::Point toCenterPoint, host::ui::Rect toRect,
                                 std::function<void()> completion);
    // Shows the sponsored background when the attributes have both colours and the picture (the
    // completion gets whether the picture loaded), else hides it and posts YES. A picture still
    // loading from an earlier call is dropped.
    void showTheme(const std::shared_ptr<CHSponsoredDisplayAttributes>& attributes,
                   std::function<void(bool success)> completion);

    // The height kept free at the top of the title bar for the status bar.
    virtual double usefulStatusBarHeight() const { return 0; }
    // The title-bar picture chosen by the last layout pass ("" before the first).
    const std::string& titleBarImageName() const { return m_titleBarImageName; }

    std::shared_ptr<host::ui::View> mainContentContainerView;
    std::shared_ptr<CHMainBackgroundView> mainBackgroundView;
    std::shared_ptr<CHMainBackgroundView> sponsoredBackgroundView;
    std::shared_ptr<host::ui::ImageView> titleBarImageView;
    std::shared_ptr<CHAnimatedZibbsTVLogo> titleBarLogoImageView;
    std::shared_ptr<host::ui::ScrollView> contentScrollView;
    std::shared_ptr<CHTitleBarShadowView> titleBarShadow;
    std::shared_ptr<host::ui::ActivityIndicatorView> loadingIndicatorView;

protected:
    // Builds the tree; `create` calls it once after construction.
    virtual void initWithFrame();
    // Hooks of the concrete view, called while building and at the start of each layout pass.
    virtual void initCanScrollIndicator() {}
    virtual void initInfoButtonsAndStatusBar() {}
    virtual void adjustStatusBarOnLayout() {}

private:
    void setPageView(std::weak_ptr<host::ui::View>& slot, const std::shared_ptr<host::ui::View>& view);
    void setBelowShadow(std::weak_ptr<host::ui::View>& slot, const std::shared_ptr<host::ui::View>& view);
    void setOnTop(std::weak_ptr<host::ui::View>& slot, const std::shared_ptr<host::ui::View>& view,
                  host::ui::View& parent);
    void showChannelViewAtOnce(std::function<void()> completion);
    double titleBarHeight(double width);

    std::weak_ptr<CHMainViewProtocol> m_delegate;
    std::weak_ptr<host::ui::View> m_navigationBarView;
    std::weak_ptr<host::ui::View> m_tvGuideView;
    std::weak_ptr<host::ui::View> m_featuredChannelView;
    std::weak_ptr<host::ui::View> m_channelsView;
    std::weak_ptr<host::ui::View> m_myHistoryView;
    std::weak_ptr<host::ui::View> m_channelView;
    std::weak_ptr<host::ui::View> m_infoView;
    std::weak_ptr<host::ui::View> m_badNetworkView;
    std::weak_ptr<host::ui::View> m_notificationsPromptView;
    std::string m_titleBarImageName;
};

// The main view of the app: the base plus the info and close buttons, the strip under the status
// bar, the can-scroll hint and the info screen's zoom. Main thread only.
class CHMainView : public CHMainViewCommon {
public:
    static constexpr double INFO_ZOOM_SECONDS = 0.4;
    static constexpr double INFO_ZOOM_SCALE = 0.01;
    static constexpr double BUTTON_FONT_SIZE = 25;
    static constexpr double STATUS_BAR_STRIP_ALPHA = 0.4;
    // The hint: the featured page is dragged this far left, then back; the hand rests, returns.
    static constexpr double HINT_DRAG_SECONDS = 0.7;
    static constexpr double HINT_RETURN_SECONDS = 0.3;
    static constexpr double HINT_HAND_DELAY_SECONDS = 0.7;
    static constexpr double HINT_HAND_SECONDS = 0.7;
    static constexpr double HINT_DISTANCE_PHONE = 100;
    static constexpr double HINT_DISTANCE_TABLET = 200;

    std::string className() const override { return "CHMainView"; }
    void layoutSubviews() override;

    // The smaller side of the status bar's frame (0 while it is hidden).
    double actualStatusBarHeight() const;
    // 20 while there is a status bar, else 0.
    double usefulStatusBarHeight() const override;

    // Zooms the info screen out of the info button (0.4 s) and back into the close button.
    // Neither button takes touches during either zoom. `completion` may be null.
    void showInfoViewWithCompletionHandler(std::function<void()> completion);
    void hideInfoViewWithCompletionHandler(std::function<void()> completion);

    // Starts the looping hint unless it runs; `stopFirstTimeUseAnimation` ends it at once, the
    // hand hidden at its resting place.
    void animateFirstTimeUse();
    void stopFirstTimeUseAnimation();

    // The buttons' actions: forwarded to the delegate when it answers them.
    void infoButtonTapped(host::ui::Control& button);
    void closeButtonTapped(host::ui::Control& button);

    std::shared_ptr<CHAnimatedButton> openInfoViewButton;
    std::shared_ptr<CHAnimatedButton> closeButton;
    std::shared_ptr<host::ui::View> statusBarBackgroundView;
    std::shared_ptr<CHCanScrollIndicatorView> canScrollIndicatorView;
    host::ui::Rect canScrollIndicatorViewOriginatingFrame;
    bool firstTimeUserCurrentlyAnimating = false;

protected:
    void initCanScrollIndicator() override;
    void initInfoButtonsAndStatusBar() override;
    void adjustStatusBarOnLayout() override;

private:
    void setButtonsTakeTouches(bool take);
    void hintDragLeg(uint64_t generation, double featuredX, double distance);
    bool hintIsCurrent(uint64_t generation) const { return generation == m_hintGeneration; }
    void endHint(uint64_t generation);

    // Bumped by each start and stop of the hint: a leg of an earlier run ends without going on.
    uint64_t m_hintGeneration = 0;
};
