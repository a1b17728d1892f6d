/*
 * Builds a translucent bottom strip with a localized label and an on/off switch, lays them out
 * inside a fixed HEIGHT band, and fades the whole panel in or out. When the user flips the switch,
 * the event reaches notificationSwitchChanged through a weakly bound target. That method passes
 * the new state to the delegate, but only if the delegate still exists and answers
 * respondsToNotificationSwitchSubscribed. setSwitchOn and setSwitchOff set the switch without
 * animation, so a controller can mirror stored state before the panel is shown.
 */
#include "app/screens/CHChannelReceiveNotificationView.h"

#include "app/screens/CHSharedControls.h"
#include "host/base/BindWeak.h"
#include "host/ui/Image.h"

using host::base::Color;
using host::ui::Point;
using host::ui::Rect;

namespace {

constexpr Color CLEAR{0, 0, 0, 0};
constexpr Color WHITE{1, 1, 1, 1};

} // namespace

// Returns a fully built panel: the clear panel holds the dark background view, and the label and
// switch live inside that background, so layoutSubviews positions both relative to it. The panel
// is owned by a shared_ptr before the switch target is bound, because the weak pointer needs a
// shared owner.
std::shared_ptr<CHChannelReceiveNotificationView> CHChannelReceiveNotificationView::initWithFrame(const Rect& frame) {
    auto panel = std::make_shared<CHChannelReceiveNotificationView>();
    panel->setFrame(frame);
    panel->setBackgroundColor(CLEAR);
    panel->backgroundView = std::make_shared<host::ui::View>();
    panel->backgroundView->setBackgroundColor(Color{0, 0, 0, 0.6});
    panel->addSubview(panel->backgroundView);

    panel->notificationLabel = std::make_shared<host::ui::Label>();
    panel->notificationLabel->setBackgroundColor(CLEAR);
    // The font is 18 points on a phone and 26 otherwise, with the family taken from the localized
    // font_name entry.
    panel->notificationLabel->setFont(host::ui::Font::fontWithName(CHLocalizedString("font_name"), CHIsPhone() ? 18 : 26));
    panel->notificationLabel->setText(CHLocalizedString("channel_receive_notification"));
    panel->notificationLabel->setTextColor(WHITE);
    panel->backgroundView->addSubview(panel->notificationLabel);

    auto toggle = std::make_shared<host::ui::Switch>();
    // The same grey is used for both the active and inactive track, so only the on tint and the
    // thumb images tell the two states apart.
    const Color grey{124.0 / 255, 124.0 / 255, 124.0 / 255, 1};
    toggle->activeColor = grey;
    toggle->inactiveColor = grey;
    toggle->setOnTintColor(Color{0, 171.0 / 255, 1.0 / 255, 1});
    toggle->thumbTintColor = WHITE;
    toggle->onThumbTintColor = WHITE;
    toggle->onThumbImage = host::ui::Image::imageNamed("autoplay_on_ball");
    toggle->offThumbImage = host::ui::Image::imageNamed("autoplay_off_ball");
    toggle->activeBorderColor = WHITE;
    toggle->inactiveBorderColor = WHITE;
    // The switch holds the panel only weakly, so the control the panel owns does not keep the
    // panel alive.
    std::weak_ptr<CHChannelReceiveNotificationView> weakPanel = panel;
    toggle->addTarget(
        host::base::bindWeak(weakPanel,
                             [](CHChannelReceiveNotificationView& self, host::ui::Control& sender) {
                                 self.notificationSwitchChanged(static_cast<host::ui::Switch&>(sender));
                             }),
        host::ui::CONTROL_EVENT_VALUE_CHANGED);
    toggle->setAccessibilityIdentifier(SWITCH_IDENTIFIER);
    panel->notificationSwitch = toggle;
    panel->backgroundView->addSubview(toggle);
    return panel;
}

// The background spans the full width at HEIGHT. The label starts 15 in and is width−60 wide. The
// 60×30 switch is centred at x = width−45. Example: with width 320, the label runs from 15 to 275,
// the switch from 245 to 305, and both are centred vertically in the band.
void CHChannelReceiveNotificationView::layoutSubviews() {
    CollectionReusableView::layoutSubviews();
    const double width = bounds().width();
    backgroundView->setFrame(Rect(0, 0, width, HEIGHT));
    notificationLabel->setFrame(Rect(15, 0, width - 60, backgroundView->frame().height()));
    notificationSwitch->setFrame(Rect(0, 0, 60, 30));
    notificationSwitch->setCenter(Point{width + 15 - 60, backgroundView->frame().midY()});
}

void CHChannelReceiveNotificationView::setSwitchOn() { notificationSwitch->setOn(true, false); }

void CHChannelReceiveNotificationView::setSwitchOff() { notificationSwitch->setOn(false, false); }

void CHChannelReceiveNotificationView::showAnimated(bool animated) { fadeTo(1, animated); }

void CHChannelReceiveNotificationView::hideAnimated(bool animated) { fadeTo(0, animated); }

// Without animation the alpha is set immediately. Otherwise the change runs inside a FADE_SECONDS
// animation block that holds the view only weakly.
void CHChannelReceiveNotificationView::fadeTo(double alpha, bool animated) {
    if (!animated) {
        setAlpha(alpha);
        return;
    }
    std::weak_ptr<host::ui::View> weakSelf = weak_from_this();
    host::ui::View::animateWithDuration(
        FADE_SECONDS,
        host::base::bindWeak(weakSelf, [alpha](host::ui::View& self) { self.setAlpha(alpha); }));
}

// The delegate is a weak reference that is locked per call. Nothing is sent when it is gone or
// does not respond; otherwise it receives the switch's new isOn state.
void CHChannelReceiveNotificationView::notificationSwitchChanged(host::ui::Switch& sender) {
    auto target = delegate.lock();
    if (target && target->respondsToNotificationSwitchSubscribed()) target->notificationSwitchSubscribed(sender.isOn());
}
