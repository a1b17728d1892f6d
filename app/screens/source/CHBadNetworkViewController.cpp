/*
 * Builds two dimmed full-screen overlays and the rounded label button. The bad-network screen
 * shows a message, a globe image and a retry button, and fades in and out through show and
 * hideWithCompletionHandler. The forced-update screen shows a message, an image and a button that
 * opens the store page named after the app's bundle. Each screen creates its controls in
 * viewDidLoad and sizes them in viewWillLayoutSubviews, so layout expects viewDidLoad to have run.
 * Button taps go to optional std::function actions, and an unset action does nothing.
 */
#include "app/screens/CHBadNetworkViewController.h"

#include "host/base/BindWeak.h"
#include "host/base/Bundle.h"
#include "host/base/Settings.h"
#include "host/base/Url.h"
#include "host/ui/Application.h"
#include "host/ui/Image.h"

using host::base::Color;
using host::ui::Point;
using host::ui::Rect;

namespace {

// RGBA components from 0 to 1; DIMMED_BLACK is 90% opaque, so the screen underneath still shows
// faintly.
constexpr Color CLEAR{0, 0, 0, 0};
constexpr Color WHITE{1, 1, 1, 1};
constexpr Color DIMMED_BLACK{0, 0, 0, 0.9};

} // namespace

// ---- CHBadNetworkViewController -------------------------------------------------------------------

void CHBadNetworkViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setBackgroundColor(DIMMED_BLACK);

    errorMessageLabel = std::make_shared<host::ui::Label>();
    errorMessageLabel->setBackgroundColor(CLEAR);
    errorMessageLabel->setTextColor(WHITE);
    errorMessageLabel->setText(CHLocalizedString("network_error_dialog_message"));
    errorMessageLabel->setFont(host::ui::Font::fontWithName("OpenSans", 17));
    errorMessageLabel->setNumberOfLines(0);
    errorMessageLabel->setTextAlignment(host::ui::TextAlignment::CENTER);
    view()->addSubview(errorMessageLabel);

    // The retry button is added before the image view, so the image sits above it in subview
    // order.
    initButtons();

    badNetworkErrorImageView = std::make_shared<host::ui::ImageView>(host::ui::Image::imageNamed("connection_phone_globe"));
    badNetworkErrorImageView->setBackgroundColor(CLEAR);
    badNetworkErrorImageView->setContentMode(host::ui::ContentMode::SCALE_ASPECT_FIT);
    view()->addSubview(badNetworkErrorImageView);
}

void CHBadNetworkViewController::initButtons() {
    retryButton = CHRoundedButton::init();
    retryButton->setBackgroundColor(CLEAR);
    retryButton->setText(CHLocalizedString("network_error_dialog_retry_button"));
    retryButton->setContainerView(view());
    // The button's target is held weakly, so it never keeps the controller alive.
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    retryButton->addTarget(weakSelf, &CHBadNetworkViewController::retryButtonTapped,
                           host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    retryButton->showAnimated(false);
    retryButton->setIcon(CHSymbolFontManager::symbolicCharacterForKey("retry", "StandaloneOnly"), "StandaloneOnly");
    view()->addSubview(retryButton);
}

void CHBadNetworkViewController::viewWillLayoutSubviews() {
    ViewController::viewWillLayoutSubviews();
    const double w = view()->bounds().width();
    const double h = view()->bounds().height();
    // The image is a 100-point band centred vertically. For example, with h = 600 and w = 320, top
    // is 250 and bottom is 350, and the image spans x 30 to 290.
    const double top = h * 0.5 - 50;
    const double bottom = top + 100;
    badNetworkErrorImageView->setFrame(Rect(w * 0.5 - 130, top, 260, 100));
    // Lays the button out first, so the visible button view's width is current before it is read.
    retryButton->layoutIfNeeded();
    retryButton->setFrame(Rect(0, 0, retryButton->visibleButtonView()->bounds().width(), CHIsPhone() ? 38 : 43));
    // The button is centred 40% of the way down the space below the image. In the example that is
    // 350 + 250 × 0.4 = 450.
    retryButton->setCenter(Point{w * 0.5, bottom + (h - bottom) * 0.4});
    errorMessageLabel->setFrame(Rect(0, 0, w - 60, 80));
    // The label is centred at 60% of the image's top, which is y 150 in the example, with a
    // 30-point margin on each side.
    errorMessageLabel->setCenter(Point{w * 0.5, top * 0.6});
}

void CHBadNetworkViewController::show() {
    // A show while one is fading in does nothing, because only the completion block clears the
    // flag.
    if (showAnimationInProgress) return;
    showAnimationInProgress = true;
    auto& v = view();
    // Stops any fade still running, such as a hide in progress, before the new fade starts.
    v->layer()->removeAllAnimations();
    // Only a hidden view is reset to alpha 0 and unhidden; a visible one fades from its current
    // alpha to 1.
    if (v->isHidden()) {
        v->setAlpha(0);
        v->setHidden(false);
    }
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    host::ui::View::animateWithDuration(
        FADE_SECONDS,
        host::base::bindWeak(weakSelf,
                             [](host::ui::ViewController& self) {
                                 self.view()->setAlpha(1);
                                 // Raises the overlay above its siblings in the parent's view, so
                                 // it covers whatever was added after it.
                                 if (auto parent = self.parentViewController()) {
                                     parent->view()->bringSubviewToFront(self.view().get());
                                 }
                             }),
        host::base::bindWeak(
            weakSelf, [](CHBadNetworkViewController& self, bool) { self.showAnimationInProgress = false; }));
}

void CHBadNetworkViewController::hideWithCompletionHandler(std::function<void()> completion) {
    // A hide while one is running returns at once, and its completion is never called.
    if (hideAnimationInProgress) return;
    hideAnimationInProgress = true;
    view()->layer()->removeAllAnimations();
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    host::ui::View::animateWithDuration(
        FADE_SECONDS,
        host::base::bindWeak(weakSelf, [](host::ui::ViewController& self) { self.view()->setAlpha(0); }),
        [weakSelf, completion](bool finished) {
            if (auto self = std::static_pointer_cast<CHBadNetworkViewController>(weakSelf.lock())) {
                // Only a finished fade hides the view and restores alpha 1, so the next show sees
                // a hidden view and fades it up from 0. An interrupted fade leaves the view
                // visible at whatever alpha it had reached.
                if (finished) {
                    self->view()->setHidden(true);
                    self->view()->setAlpha(1);
                }
                self->hideAnimationInProgress = false;
            }
            // Runs even if the fade was interrupted; an empty function is skipped.
            if (completion) completion();
        });
}

void CHBadNetworkViewController::retryButtonTapped() {
    if (retryButtonTappedAction) retryButtonTappedAction();
}

void CHBadNetworkViewController::cancelButtonTapped() {
    if (cancelButtonTappedAction) cancelButtonTappedAction();
}

// ---- CHBadNetworkActionButton ---------------------------------------------------------------------

std::shared_ptr<CHBadNetworkActionButton> CHBadNetworkActionButton::initWithFrame(const Rect& frame) {
    // The label is white KomikaTitle at size 45, and masking clips it to the 10-point rounded
    // corners.
    auto button = std::make_shared<CHBadNetworkActionButton>(frame);
    button->buttonLabel = std::make_shared<CHSlightlyLargerLabel>();
    button->buttonLabel->setTextColor(WHITE);
    button->buttonLabel->setFont(host::ui::Font::fontWithName("KomikaTitle", 45));
    button->buttonLabel->setTextAlignment(host::ui::TextAlignment::CENTER);
    button->addSubview(button->buttonLabel);
    button->layer()->setCornerRadius(10);
    button->layer()->setMasksToBounds(true);
    return button;
}

void CHBadNetworkActionButton::layoutSubviews() {
    Button::layoutSubviews();
    // The label fills the button on every layout, so it follows any frame change.
    buttonLabel->setFrame(bounds());
}

// ---- CHForcedUpdateViewController -----------------------------------------------------------------

uint32_t CHForcedUpdateViewController::supportedInterfaceOrientations() const {
    return host::ui::ORIENTATION_MASK_PORTRAIT | host::ui::ORIENTATION_MASK_LANDSCAPE;
}

void CHForcedUpdateViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setBackgroundColor(DIMMED_BLACK);

    messageLabel = std::make_shared<host::ui::Label>();
    messageLabel->setBackgroundColor(CLEAR);
    messageLabel->setFont(host::ui::Font::fontWithName("OpenSans", 20));
    messageLabel->setTextColor(WHITE);
    messageLabel->setText(CHLocalizedString("update_available_message"));
    messageLabel->setTextAlignment(host::ui::TextAlignment::CENTER);
    messageLabel->setNumberOfLines(0);
    view()->addSubview(messageLabel);

    centerImageView = std::make_shared<host::ui::ImageView>(host::ui::Image::imageNamed("wrenna_happy"));
    centerImageView->setContentMode(host::ui::ContentMode::SCALE_ASPECT_FIT);
    view()->addSubview(centerImageView);

    updateButton = CHRoundedButton::init();
    updateButton->setText(CHLocalizedString("update_button"));
    updateButton->setIcon(CHSymbolFontManager::symbolicCharacterForKey("update", "StandaloneOnly"), "StandaloneOnly");
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    updateButton->addTarget(weakSelf, &CHForcedUpdateViewController::updateButtonTapped,
                            host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    updateButton->setContainerView(view());
    updateButton->showAnimated(false);
    view()->addSubview(updateButton);
}

void CHForcedUpdateViewController::viewWillLayoutSubviews() {
    ViewController::viewWillLayoutSubviews();
    const double w = view()->bounds().width();
    const double h = view()->bounds().height();
    // A full-width, 80-point message band 50 points below the top, with a 160 × 180 image centred
    // in the view.
    messageLabel->setFrame(Rect(0, 50, w, 80));
    centerImageView->setFrame(Rect(0, 0, 160, 180));
    centerImageView->setCenter(Point{view()->bounds().midX(), view()->bounds().midY()});
    updateButton->layoutIfNeeded();
    const double buttonWidth = updateButton->visibleButtonView()->bounds().width();
    // The button is centred horizontally with its top 100 points above the bottom edge. For
    // example, with w = 320 and a 120-point button, x is 100. Its height is 36 on a phone and 43
    // otherwise.
    updateButton->setFrame(Rect(w * 0.5 - buttonWidth * 0.5, h - 100, buttonWidth, CHIsPhone() ? 36 : 43));
}

std::string CHForcedUpdateViewController::appStoreLinkForName(const std::string& name) {
    // The store host comes from settings, falling back to DEFAULT_APP_STORE_HOST when the setting
    // is absent.
    const std::string host =
        host::base::Settings::shared().getString(APP_STORE_HOST_SETTING, DEFAULT_APP_STORE_HOST);
    return "itms-apps://" + host + "/app/" + host::base::percentEncode(name);
}

void CHForcedUpdateViewController::updateButtonTapped() {
    // With no bundle name, the link ends at "/app/".
    const std::string name = host::base::Bundle::mainBundle()->name().value_or("");
    host::ui::Application::sharedApplication().openURL(appStoreLinkForName(name));
}
