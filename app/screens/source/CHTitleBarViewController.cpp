/*
 * Builds a horizontal strip of text buttons for a title bar, plus a shadow view and an animated
 * logo view. The controller keeps the label list, the selected index and a fractional scroll
 * index. loadButtons rebuilds one button per label inside the view's non-scrolling strip, and
 * CHTitleBarView::layoutSubviews places those buttons at even steps. Scroll index updates move the
 * strip on phones, fade the themed band and select the nearest button, while taps select a button
 * and report its index through titleBarButtonTappedBlock. Around rotation, the strip offset is
 * saved as a count of page widths and rebuilt against the new page width.
 */
#include "app/screens/CHTitleBarViewController.h"

#include "app/core/ColorExtensions.h"
#include "host/base/BindWeak.h"
#include "host/base/RunLoop.h"
#include "host/ui/Image.h"

#include <cmath>
#include <cstdlib>

using host::base::Color;
using host::ui::Rect;
using host::ui::Size;

namespace {

// Fully transparent color for every backdrop that should let the view behind it show through.
constexpr Color CLEAR{0, 0, 0, 0};
// Label alpha for every button except the selected one, which uses 1.0.
constexpr double UNSELECTED_ALPHA = 0.6;

// std::atoi yields 0 when the localized text does not start with digits, so such a font size key
// gives a point size of 0.
int localizedInteger(const char* key) { return std::atoi(CHLocalizedString(key).c_str()); }

} // namespace

// ---- CHTitleBarButton -----------------------------------------------------------------------------

std::shared_ptr<CHTitleBarButton> CHTitleBarButton::create() {
    // The built-in title label stays hidden, and customFontFriendlyLabel draws the text instead;
    // layoutSubviews sizes it to the button. Clipping is off on both the button and the label, so
    // text is not cut at the button's edges.
    auto button = std::make_shared<CHTitleBarButton>();
    button->titleLabel()->setHidden(true);
    button->setBackgroundColor(CLEAR);
    button->setClipsToBounds(false);
    button->customFontFriendlyLabel = std::make_shared<CHSlightlyLargerLabel>();
    auto& label = button->customFontFriendlyLabel;
    label->setTextAlignment(host::ui::TextAlignment::CENTER);
    label->setTextColor(Color{1, 1, 1, 1});
    label->setBackgroundColor(CLEAR);
    label->setClipsToBounds(false);
    button->addSubview(label);
    return button;
}

// The font name and both point sizes come from localized strings and are read again on every call,
// so each language can set its own font.
std::string CHTitleBarButton::fontName() const { return CHLocalizedString("font_name"); }
int CHTitleBarButton::selectedFontPointSize() const { return localizedInteger("titlebar_font_size_selected"); }
int CHTitleBarButton::unselectedFontPointSize() const { return localizedInteger("titlebar_font_size_unselected"); }

// Font size and alpha always change together. Selected shows the selected size at alpha 1, and
// unselected shows the unselected size at 0.6. buttonHighlighted mirrors the last call.
void CHTitleBarButton::showAsHighlighted(bool highlighted) {
    if (highlighted) {
        buttonHighlighted = true;
        customFontFriendlyLabel->setFont(host::ui::Font::fontWithName(fontName(), selectedFontPointSize()));
        customFontFriendlyLabel->setAlpha(1.0);
    } else {
        customFontFriendlyLabel->setFont(host::ui::Font::fontWithName(fontName(), unselectedFontPointSize()));
        customFontFriendlyLabel->setAlpha(UNSELECTED_ALPHA);
        buttonHighlighted = false;
    }
}

// The base button lays out first, then the custom label is stretched over the whole button.
void CHTitleBarButton::layoutSubviews() {
    Button::layoutSubviews();
    customFontFriendlyLabel->setFrame(bounds());
}

// ---- CHTitleBarView -------------------------------------------------------------------------------

std::shared_ptr<CHTitleBarView> CHTitleBarView::create() {
    // Subviews are added back to front, so the themed band sits under the button strip, and both
    // start transparent over the fixed hex background. Scrolling is disabled on the strip, so only
    // code moves it, through setContentOffset.
    auto view = std::make_shared<CHTitleBarView>();
    view->setBackgroundColor(colorFromHexString(std::string(BACKGROUND_HEX), 1.0));
    view->themedBackgroundView = std::make_shared<host::ui::View>();
    view->themedBackgroundView->setBackgroundColor(CLEAR);
    view->themedBackgroundView->setHidden(true);
    view->addSubview(view->themedBackgroundView);
    view->titleButtonScrollView = std::make_shared<host::ui::ScrollView>();
    auto& strip = view->titleButtonScrollView;
    strip->setScrollEnabled(false);
    strip->setShowsHorizontalScrollIndicator(false);
    strip->setShowsVerticalScrollIndicator(false);
    strip->setBackgroundColor(CLEAR);
    view->addSubview(strip);
    return view;
}

// Padding before the first and after the last button. On a phone it centres one button: a bar 320
// wide with a button width of 80 gives (320 - 80) * 0.5 = 120, so the first button spans 120 to
// 200. Tablets use the fixed TABLET_MARGIN.
double CHTitleBarView::titleScrollViewPageSize() const {
    if (CHIsPhone()) return (bounds().width() - BUTTON_WIDTH) * 0.5;
    return TABLET_MARGIN;
}

// On a phone the gap is the page size minus one button, so one step of BUTTON_WIDTH + spacing
// equals the page size (320 bar, 80 button: gap 40, step 120). On a tablet the buttons spread
// evenly between the two margins, and zero or one button means no gap.
double CHTitleBarView::buttonSpacing() const {
    if (CHIsPhone()) return (bounds().width() - BUTTON_WIDTH) * 0.5 - BUTTON_WIDTH;
    const double n = static_cast<double>(titleButtons.size());
    if (n <= 1) return 0;
    return (bounds().width() - 2 * TABLET_MARGIN - n * BUTTON_WIDTH) / (n - 1);
}

// Both backdrops fill the bar. Buttons start one page in and advance by width plus spacing. The
// content size pads both ends, e.g. three buttons on the 320 phone bar give 2*120 + 3*80 + 2*40 =
// 560.
void CHTitleBarView::layoutSubviews() {
    View::layoutSubviews();
    const Rect b = bounds();
    titleButtonScrollView->setFrame(Rect(0, 0, b.width(), b.height()));
    themedBackgroundView->setFrame(Rect(0, 0, b.width(), b.height()));
    const double spacing = buttonSpacing();
    const double page = titleScrollViewPageSize();
    double x = page;
    for (const auto& button : titleButtons) {
        button->setFrame(Rect(x, 0, BUTTON_WIDTH, b.height()));
        x += BUTTON_WIDTH + spacing;
    }
    const double n = static_cast<double>(titleButtons.size());
    titleButtonScrollView->setContentSize(
        Size{2 * page + n * BUTTON_WIDTH + spacing * std::max(0.0, n - 1), b.height()});
}

// ---- CHTitleBarViewController ---------------------------------------------------------------------

void CHTitleBarViewController::loadView() { setView(CHTitleBarView::create()); }

// The cast relies on loadView having installed a CHTitleBarView as this controller's view.
CHTitleBarView& CHTitleBarViewController::titleBarView() { return static_cast<CHTitleBarView&>(*view()); }

// Starts with the first item selected; with no buttons yet this only records index 0.
void CHTitleBarViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setSelectedItemIndex(0);
}

// Every button is rebuilt, then layout is requested, because the new buttons have no frames yet.
void CHTitleBarViewController::setTitleButtonLabels(std::vector<std::string> labels) {
    m_titleButtonLabels = std::move(labels);
    loadButtons();
    view()->setNeedsLayout();
}

// Old buttons are detached before the list is replaced. Each new button is highlighted from the
// current selected index. Taps reach titleButtonTapped through a weak controller reference, so the
// buttons do not keep the controller alive.
void CHTitleBarViewController::loadButtons() {
    CHTitleBarView& bar = titleBarView();
    for (const auto& button : bar.titleButtons) button->removeFromSuperview();
    std::vector<std::shared_ptr<CHTitleBarButton>> buttons;
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    for (size_t i = 0; i < m_titleButtonLabels.size(); ++i) {
        auto button = CHTitleBarButton::create();
        button->setAccessibilityLabel(m_titleButtonLabels[i]);
        button->addTarget(weakSelf, &CHTitleBarViewController::titleButtonTapped,
                          host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
        button->customFontFriendlyLabel->setText(m_titleButtonLabels[i]);
        button->showAsHighlighted(static_cast<int64_t>(i) == m_selectedItemIndex);
        bar.titleButtonScrollView->addSubview(button);
        buttons.push_back(button);
    }
    bar.titleButtons = std::move(buttons);
}

// scrollIndex is fractional while paging, e.g. 1.4 between the second and third item. The strip
// follows it exactly, while selection snaps to the nearest index: lround(1.4) is 1 and lround(1.5)
// is 2.
void CHTitleBarViewController::setScrollIndex(double scrollIndex) {
    m_scrollIndex = scrollIndex;
    alignTitleBarButtonsViewWithSelectedIndex();
    setSelectedItemIndex(std::lround(scrollIndex));
}

void CHTitleBarViewController::setSelectedItemIndex(int64_t index) {
    m_selectedItemIndex = index;
    updateHighlightedButton();
}

// Before the view loads only the index is kept; loadButtons applies it to the buttons it creates.
void CHTitleBarViewController::updateHighlightedButton() {
    if (!isViewLoaded()) return;
    const auto& buttons = titleBarView().titleButtons;
    for (size_t i = 0; i < buttons.size(); ++i) buttons[i]->showAsHighlighted(static_cast<int64_t>(i) == m_selectedItemIndex);
}

// No color hides the band and makes it transparent, while a color shows it; the band's alpha is
// set separately by alignTitleBarButtonsViewWithSelectedIndex.
void CHTitleBarViewController::setThemedBackgroundColor(std::optional<Color> color) {
    auto& band = titleBarView().themedBackgroundView;
    band->setBackgroundColor(color ? color : std::optional<Color>(CLEAR));
    band->setHidden(!color.has_value());
}

// The tapped control is matched by identity against the current buttons, and a control not in the
// list is ignored. Selection is updated before the callback runs.
void CHTitleBarViewController::titleButtonTapped(host::ui::Control& button) {
    const auto& buttons = titleBarView().titleButtons;
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i].get() != &button) continue;
        const auto index = static_cast<int64_t>(i);
        setSelectedItemIndex(index);
        if (titleBarButtonTappedBlock) titleBarButtonTappedBlock(index);
        return;
    }
}

// The offset is re-applied after layout because buttonSpacing depends on the new bounds.
void CHTitleBarViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    alignTitleBarButtonsViewWithSelectedIndex();
}

// On phones the offset is the scroll index times the page step, so index 1 moves by one page and
// centres the second button; that offset is then saved for rotation. On every device the band is
// opaque at index 1 and fades linearly toward index 0 or 2, e.g. index 0.5 gives alpha 0.5.
void CHTitleBarViewController::alignTitleBarButtonsViewWithSelectedIndex() {
    if (!isViewLoaded()) return;
    CHTitleBarView& bar = titleBarView();
    if (CHIsPhone()) {
        bar.titleButtonScrollView->setContentOffset(
            host::ui::Point{(CHTitleBarView::BUTTON_WIDTH + bar.buttonSpacing()) * m_scrollIndex, 0}, false);
        saveContentScrollViewPosition();
    }
    bar.themedBackgroundView->setAlpha(1 - std::fabs(m_scrollIndex - 1));
}

// The offset is stored in pages, e.g. offset 240 over a 120 page gives 2.0, so it can be rebuilt
// when the page width changes.
void CHTitleBarViewController::saveContentScrollViewPosition() {
    CHTitleBarView& bar = titleBarView();
    const double page = bar.titleScrollViewPageSize();
    // A bar as wide as one button has no page size; keep the last position then.
    if (page != 0) m_contentPageTempStorage = bar.titleButtonScrollView->contentOffset().x / page;
}

// Rebuilds the offset from the stored page count at the current page size; 2.0 pages at a new page
// of 200 gives offset 400.
void CHTitleBarViewController::loadContentScrollViewPosition() {
    CHTitleBarView& bar = titleBarView();
    bar.titleButtonScrollView->setContentOffset(
        host::ui::Point{m_contentPageTempStorage * bar.titleScrollViewPageSize(), 0}, false);
}

// The position is saved under the old bounds before rotating and restored under the new ones while
// the rotation animates.
void CHTitleBarViewController::willRotateToInterfaceOrientation(int32_t, double) { saveContentScrollViewPosition(); }

void CHTitleBarViewController::willAnimateRotationToInterfaceOrientation(int32_t, double) {
    loadContentScrollViewPosition();
}

// ---- CHTitleBarShadowView -------------------------------------------------------------------------

std::shared_ptr<CHTitleBarShadowView> CHTitleBarShadowView::create() {
    // A 40% black line on top, then a gradient from that same black to clear below it. Neither
    // child takes touches.
    auto view = std::make_shared<CHTitleBarShadowView>();
    view->topLineView = std::make_shared<host::ui::View>();
    view->topLineView->setBackgroundColor(Color{0, 0, 0, 0.4});
    view->topLineView->setUserInteractionEnabled(false);
    view->addSubview(view->topLineView);
    view->gradientView = std::make_shared<host::ui::View>();
    view->gradientView->setBackgroundColor(CLEAR);
    view->gradientView->setUserInteractionEnabled(false);
    view->addSubview(view->gradientView);
    view->gradientLayer = std::make_shared<host::ui::GradientLayer>();
    view->gradientLayer->colors = {Color{0, 0, 0, 0.4}, CLEAR};
    view->gradientLayer->locations = {0, 1.0};
    view->gradientView->layer()->addSublayer(view->gradientLayer);
    return view;
}

// The line is thickBorderHeight() tall and the gradient view fills the rest. The gradient layer is
// sized by hand to the gradient view's bounds.
void CHTitleBarShadowView::layoutSubviews() {
    View::layoutSubviews();
    const double width = bounds().width();
    topLineView->setFrame(Rect(0, 0, width, thickBorderHeight()));
    gradientView->setFrame(Rect(0, thickBorderHeight(), width, bounds().height() - thickBorderHeight()));
    gradientLayer->setFrame(gradientView->bounds());
}

// ---- CHAnimatedZibbsTVLogo ------------------------------------------------------------------------

std::shared_ptr<CHAnimatedZibbsTVLogo> CHAnimatedZibbsTVLogo::create() {
    // Shows the first frame image at aspect fit until a blink cycle starts.
    auto logo = std::make_shared<CHAnimatedZibbsTVLogo>();
    logo->logoImageView = std::make_shared<host::ui::ImageView>(host::ui::Image::imageNamed("1_zibbs_eyes_open"));
    logo->logoImageView->setContentMode(host::ui::ContentMode::SCALE_ASPECT_FIT);
    logo->logoImageView->setUserInteractionEnabled(true);
    logo->addSubview(logo->logoImageView);
    return logo;
}

void CHAnimatedZibbsTVLogo::layoutSubviews() {
    View::layoutSubviews();
    logoImageView->setFrame(bounds());
}

// Starting while already on does nothing. A new cycle is launched only after the last one has
// completed; while a cycle is still scheduled, its next step sees the flag set again and carries
// on.
void CHAnimatedZibbsTVLogo::startAnimatingZibbsEyesLogo() {
    if (isAnimatingZibbsEyes) return;
    isAnimatingZibbsEyes = true;
    if (isAnimationCompleted) animateZibbsEyesLogo();
}

// Only clears the flag, so the scheduled cycle marks itself completed at its next step.
void CHAnimatedZibbsTVLogo::stopAnimateZibbsEyesLogo() { isAnimatingZibbsEyes = false; }

// One blink cycle plays the frames once over FRAMES_SECONDS, stops after CYCLE_STOP_SECONDS, waits
// delayInSeconds and then runs again. isAnimationCompleted stays false while a cycle is scheduled,
// which keeps start from launching a second chain.
void CHAnimatedZibbsTVLogo::animateZibbsEyesLogo() {
    if (!isAnimatingZibbsEyes) {
        isAnimationCompleted = true;
        return;
    }
    isAnimationCompleted = false;
    std::vector<std::shared_ptr<const host::ui::Image>> frames;
    // Names listed twice hold that frame twice as long, and images that fail to load are skipped.
    for (const char* name : {"1_zibbs_eyes_open", "1_zibbs_eyes_open", "2_zibbs_right_eye", "2_zibbs_right_eye",
                             "3_zibbs_left_eye", "3_zibbs_left_eye", "4_zibbs_closed_eyes"}) {
        if (auto image = host::ui::Image::imageNamed(name)) frames.push_back(image);
    }
    logoImageView->setAnimationImages(std::move(frames));
    logoImageView->setAnimationDuration(FRAMES_SECONDS);
    logoImageView->setAnimationRepeatCount(1);
    logoImageView->startAnimating();
    // Both delayed steps capture only a weak reference to the logo.
    std::weak_ptr<CHAnimatedZibbsTVLogo> weak = std::static_pointer_cast<CHAnimatedZibbsTVLogo>(shared_from_this());
    host::base::MainRunLoop::shared().postAfter(
        static_cast<int64_t>(CYCLE_STOP_SECONDS * 1000),
        host::base::bindWeak(weak, [weak](CHAnimatedZibbsTVLogo& self) {
            self.logoImageView->stopAnimating();
            host::base::MainRunLoop::shared().postAfter(
                static_cast<int64_t>(std::llround(self.delayInSeconds * 1000)),
                host::base::bindWeak(weak, &CHAnimatedZibbsTVLogo::animateZibbsEyesLogo));
        }));
}
