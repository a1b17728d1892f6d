#pragma once

#include "app/screens/CHSharedControls.h"
#include "host/ui/Control.h"
#include "host/ui/Label.h"
#include "host/ui/ScrollView.h"
#include "host/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One title button: its heading drawn by a slightly larger label, large and opaque while selected.
class CHTitleBarButton : public host::ui::Button {
public:
    static std::shared_ptr<CHTitleBarButton> create();
    std::string className() const override { return "CHTitleBarButton"; }
    std::string dumpText() const override { return customFontFriendlyLabel->text(); }

    // Highlights (selected font size, alpha 1) or dims (unselected size, alpha 0.6).
    void showAsHighlighted(bool highlighted);
    // The localized "font_name".
    std::string fontName() const;
    // The integer values of the localized font sizes, read at every call.
    int selectedFontPointSize() const;
    int unselectedFontPointSize() const;

    void layoutSubviews() override;

    std::shared_ptr<CHSlightlyLargerLabel> customFontFriendlyLabel;
    bool buttonHighlighted = false;
};

// The title bar's view: a strip of buttons over a band of the sponsored colour.
class CHTitleBarView : public host::ui::View {
public:
    static constexpr double BUTTON_WIDTH = 107;
    // The margins of the tablet's spread-out buttons.
    static constexpr double TABLET_MARGIN = 15;
    static constexpr const char* BACKGROUND_HEX = "#830606";

    static std::shared_ptr<CHTitleBarView> create();
    std::string className() const override { return "CHTitleBarView"; }

    double buttonWidth() const { return BUTTON_WIDTH; }
    // Phone: (W - 107) / 2 - 107; tablet: the room left between the margins shared by the n - 1
    // gaps (0 for one button or none).
    double buttonSpacing() const;
    // Phone: (W - 107) / 2; tablet: 15.
    double titleScrollViewPageSize() const;

    void layoutSubviews() override;

    std::shared_ptr<host::ui::ScrollView> titleButtonScrollView;
    std::vector<std::shared_ptr<CHTitleBarButton>> titleButtons;
    std::shared_ptr<host::ui::View> themedBackgroundView;
};

// The bar across the top of the main screen: one button per page, following the pages' scroll.
class CHTitleBarViewController : public host::ui::ViewController {
public:
    std::string className() const override { return "CHTitleBarViewController"; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void willRotateToInterfaceOrientation(int32_t orientation, double durationSeconds) override;
    void willAnimateRotationToInterfaceOrientation(int32_t orientation, double durationSeconds) override;

    CHTitleBarView& titleBarView();

    const std::vector<std::string>& titleButtonLabels() const { return m_titleButtonLabels; }
    // Stores the headings and rebuilds the buttons.
    void setTitleButtonLabels(std::vector<std::string> labels);
    int64_t selectedItemIndex() const { return m_selectedItemIndex; }
    void setSelectedItemIndex(int64_t index);
    double scrollIndex() const { return m_scrollIndex; }
    // The content's position in pages: moves the strip (phone) and the band, then selects the
    // nearest page's button.
    void setScrollIndex(double scrollIndex);
    // The band shows `color`; none hides it.
    void setThemedBackgroundColor(std::optional<host::base::Color> color);
    void titleButtonTapped(host::ui::Control& button);

    std::function<void(int64_t index)> titleBarButtonTappedBlock;

private:
    void loadButtons();
    void updateHighlightedButton();
    void alignTitleBarButtonsViewWithSelectedIndex();
    void saveContentScrollViewPosition();
    void loadContentScrollViewPosition();

    std::vector<std::string> m_titleButtonLabels;
    int64_t m_selectedItemIndex = 0;
    double m_scrollIndex = 0;
    double m_contentPageTempStorage = 0;
};

// The line and gradient under the title bar.
class CHTitleBarShadowView : public host::ui::View {
public:
    static std::shared_ptr<CHTitleBarShadowView> create();
    static double thickBorderHeight() { return 1.0; }
    std::string className() const override { return "CHTitleBarShadowView"; }
    void layoutSubviews() override;

    std::shared_ptr<host::ui::View> topLineView;
    std::shared_ptr<host::ui::View> gradientView;
    std::shared_ptr<host::ui::GradientLayer> gradientLayer;
};

// The logo whose eyes blink: one cycle of 7 frames in 1.5 s, stopped at 2.0 s, then a pause of
// `delayInSeconds` before the next while it is asked to keep blinking.
class CHAnimatedZibbsTVLogo : public host::ui::View {
public:
    static constexpr double FRAMES_SECONDS = 1.5;
    static constexpr double CYCLE_STOP_SECONDS = 2.0;

    static std::shared_ptr<CHAnimatedZibbsTVLogo> create();
    std::string className() const override { return "CHAnimatedZibbsTVLogo"; }
    void layoutSubviews() override;

    void startAnimatingZibbsEyesLogo();
    void stopAnimateZibbsEyesLogo();

    std::shared_ptr<host::ui::ImageView> logoImageView;
    bool isAnimatingZibbsEyes = false;
    bool isAnimationCompleted = true;
    double delayInSeconds = 3.0;

private:
    void animateZibbsEyesLogo();
};
