/*
 * Runs the per-channel notification opt-in on one shared CHNotificationView that each step
 * reconfigures: invitation, an age gate decided by configuration fetches, the birth-date question
 * and picker, an underage error or the system's request, then a confirmation. Each show method
 * sets currentNotificationDialog, configures the dialog, wires close and confirm through
 * setButtonActions and animates in with showView; its reset partner hides it and drops the
 * actions. m_opening counts openings and closings, and deferred work captures it, so answers
 * arriving after a close or reopen do nothing. Model response changes arrive in responseChanged,
 * and closing calls closeNotificationPromptBlock.
 */
#include "app/screens/CHNotificationsViewController.h"

#include "app/core/CHModel.h"
#include "app/core/CHNotificationsManager.h"
#include "app/core/CHPlume.h"
#include "host/base/BindWeak.h"
#include "host/base/Calendar.h"
#include "host/base/RunLoop.h"

using host::ui::Point;
using host::ui::Rect;

namespace {

constexpr const char* NO_CHANNEL_TITLE = "this channel";
constexpr const char* TITLE_PLACEHOLDER = "<n>";

} // namespace

CHNotificationsViewController::~CHNotificationsViewController() = default;

void CHNotificationsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setHidden(false);
    // A translucent black overlay behind the dialog.
    view()->setBackgroundColor(host::base::Color{0, 0, 0, 0.8});
    // All four views are made once per load; only the dialog is attached here, and each of the
    // others is inserted into the box by the step that uses it.
    notificationBackgroundView = CHNotificationView::create();
    birthDateCheckView = CHNotificationBirthDateCheckView::create();
    birthDateErrorView = CHNotificationBirthDateErrorView::create();
    animatedZibbsTVLogo = CHAnimatedZibbsTVLogo::create();
    currentNotificationDialog = DIALOG_NONE;
    view()->addSubview(notificationBackgroundView);
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    // Kept in m_responseObservation; the closure reaches the controller only through weakSelf and
    // uses the new value, ignoring the old one.
    m_responseObservation =
        CHModel::sharedInstance().userCustomNotificationResponse.observe(host::base::bindWeak(
            weakSelf, [](CHNotificationsViewController& self, const CHUserNotificationResponse&,
                         const CHUserNotificationResponse& response) {
                self.responseChanged(static_cast<int32_t>(response));
            }));
}

void CHNotificationsViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    notificationBackgroundView->setFrame(view()->bounds());
    // Forces the dialog's layout now so its box bounds are current before the two birth-date views
    // are sized to them.
    notificationBackgroundView->layoutIfNeeded();
    const Rect box = notificationBackgroundView->visibleFrameView->bounds();
    birthDateCheckView->setFrame(box);
    birthDateErrorView->setFrame(box);
}

void CHNotificationsViewController::didRotateFromInterfaceOrientation(int32_t fromOrientation) {
    ViewController::didRotateFromInterfaceOrientation(fromOrientation);
    const Rect box = notificationBackgroundView->visibleFrameView->bounds();
    // Re-centres the logo 20 points below the box middle, as the invitation does; its size is not
    // recomputed here.
    animatedZibbsTVLogo->setCenter(Point{box.midX(), box.midY() + 20});
}

// ---- Texts ----------------------------------------------------------------------------------------

std::string CHNotificationsViewController::channelTitle() const {
    // Falls back to a generic phrase when there is no channel or it has no title.
    if (!originatingChannel || !originatingChannel->title) return NO_CHANNEL_TITLE;
    return *originatingChannel->title;
}

std::string CHNotificationsViewController::textWithChannelTitle(const std::string& key) const {
    // One pass over the localized text: whatever the title holds stays as it is.
    const std::string text = CHLocalizedString(key);
    const std::string title = channelTitle();
    const std::string placeholder = TITLE_PLACEHOLDER;
    std::string result;
    size_t from = 0;
    // Example: "Follow <n> now" with the title "News" gives "Follow News now". Every occurrence is
    // replaced, and a text without the placeholder comes back unchanged.
    for (size_t at; (at = text.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
        result.append(text, from, at - from);
        result += title;
    }
    result.append(text, from, std::string::npos);
    return result;
}

std::string CHNotificationsViewController::channelIdentifier() const {
    // An empty string stands for no channel; callers then skip subscribing and unsubscribing.
    if (!originatingChannel || !originatingChannel->identifier) return "";
    return *originatingChannel->identifier;
}

bool CHNotificationsViewController::isSmallScreen() {
    // Measures the portrait-normalised size, so rotation does not change the answer: 480x320
    // becomes 320x480 and counts as small.
    return CHSmallScreenUtil::isLessThan3_5InchScreen(CHNotificationView::portraitBoundsFromBounds(view()->bounds()).size);
}

// ---- Buttons --------------------------------------------------------------------------------------

void CHNotificationsViewController::setButtonActions(void (CHNotificationsViewController::*close)(),
                                                     void (CHNotificationsViewController::*confirm)()) {
    // Drops the previous step's handlers first, so a button never carries two steps' actions at
    // once.
    removeButtonActions();
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    auto add = [&](const std::shared_ptr<host::ui::Control>& button,
                   void (CHNotificationsViewController::*action)()) {
        const auto token = button->addTarget(weakSelf, action, host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
        // Keeps the button and the token so removeButtonActions can detach exactly this handler
        // later.
        m_buttonActions.emplace_back(button, token);
    };
    add(notificationBackgroundView->closeButton, close);
    add(notificationBackgroundView->confirmationButton, confirm);
}

void CHNotificationsViewController::removeButtonActions() {
    for (const auto& [weakButton, token] : m_buttonActions) {
        // A button already destroyed is skipped; clearing the list makes a second call harmless.
        if (auto button = weakButton.lock()) button->removeTarget(token);
    }
    m_buttonActions.clear();
}

void CHNotificationsViewController::configureDialog(const std::string& title, const std::string& button,
                                                    int frameSize) {
    auto& dialog = *notificationBackgroundView;
    // Setting the frame size first resizes the box at once, so callers can read the new box bounds
    // right after this call.
    dialog.setViewFrameSize(frameSize);
    dialog.titleLabel->setText(title);
    // The button argument is a localization key, unlike title, which callers pass already
    // localized.
    dialog.confirmationButton->setText(CHLocalizedString(button));
    // Every step starts green; the error step turns the button red after this call.
    dialog.setButtonColorGreen(true);
}

// ---- Opening --------------------------------------------------------------------------------------

void CHNotificationsViewController::reloadNotificationDialogForChannelId(const std::shared_ptr<CHChannel>& channel) {
    view(); // the dialogs exist from here on
    // Invalidates every deferred step and close still pending from an earlier opening.
    ++m_opening;
    originatingChannel = channel;
    // The invitation of an earlier opening may still be up (closed by its cross): reset it too,
    // so its actions do not add to the next dialog's.
    resetShowNotificationRegisterView();
    resetConfirmationView();
    resetBirthDateVerificationView();
    resetShowBirthDateCheckView();
    resetShowBirthDateErrorView();
    const std::string channelId = channelIdentifier();
    // Unknown channel, or a channel not yet subscribed: show the invitation.
    if (channelId.empty() || !CHModel::sharedInstance().isSubscribedNotificationChannelId(channelId)) {
        showNotificationRegisterView();
        return;
    }
    // Nothing to ask: close again, so the overlay the root shows next does not stay up.
    currentNotificationDialog = DIALOG_NONE;
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    const uint64_t opening = m_opening;
    // Posted so the close runs after this call returns, and only if no other opening or close has
    // happened by then.
    host::base::MainRunLoop::shared().post(
        host::base::bindWeak(weakSelf, [opening](CHNotificationsViewController& self) {
            if (self.m_opening == opening) self.closeNotificationPromptWithReasonDeclined(false);
        }));
}

void CHNotificationsViewController::showNotificationRegisterView() {
    currentNotificationDialog = REGISTER_DIALOG;
    auto& dialog = *notificationBackgroundView;
    // Placed below the confirmation button so the logo never covers it.
    dialog.visibleFrameView->insertSubviewBelow(animatedZibbsTVLogo, dialog.confirmationButton.get());
    dialog.setHidden(false);
    // Frame size 1 on small screens, 3 otherwise.
    configureDialog(CHLocalizedString("notification_registration_dialog"), "yes_button", isSmallScreen() ? 1 : 3);
    dialog.messageLabel->setText(textWithChannelTitle("notification_registration_dialog_bodytext"));
    dialog.messageLabel->setHidden(false);
    dialog.setBackgroundGradientColorIsSimple(true);
    const Rect box = dialog.visibleFrameView->bounds();
    // The box bounds already have the new size, because configureDialog resized the box. The logo
    // takes the box's portrait-normalised size and sits 20 points below its middle.
    const Rect portrait = CHNotificationView::portraitBoundsFromBounds(box);
    animatedZibbsTVLogo->setFrame(Rect(0, 0, portrait.width(), portrait.height()));
    animatedZibbsTVLogo->setCenter(Point{box.midX(), box.midY() + 20});
    animatedZibbsTVLogo->startAnimatingZibbsEyesLogo();
    setButtonActions(&CHNotificationsViewController::closeButtonTapped,
                     &CHNotificationsViewController::confirmationButtonTapped);
    showView();
}

void CHNotificationsViewController::resetShowNotificationRegisterView() {
    hideView();
    // Stops the animation before detaching the logo; currentNotificationDialog is left unchanged.
    animatedZibbsTVLogo->stopAnimateZibbsEyesLogo();
    animatedZibbsTVLogo->removeFromSuperview();
    removeButtonActions();
}

// ---- Acceptance and the age gate ------------------------------------------------------------------

std::function<void()> CHNotificationsViewController::stepForThisOpening(void (CHNotificationsViewController::*step)()) {
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    const uint64_t opening = m_opening;
    // Example: confirm is tapped in opening 5, then the user closes before the fetch answers. The
    // close makes the count 6, so the step built at 5 does nothing.
    return host::base::bindWeak(weakSelf, [opening, step](CHNotificationsViewController& self) {
        if (self.m_opening == opening) (self.*step)();
    });
}

void CHNotificationsViewController::confirmationButtonTapped() {
    resetShowNotificationRegisterView();
    // A user who already accepted skips the age gate and goes straight to the confirmation.
    if (CHModel::sharedInstance().userCustomNotificationResponse.get() == CHUserNotificationResponse::ACCEPTED) {
        showConfirmationView();
        return;
    }
    // Built before the fetch, so each closure carries the opening that was current at the tap.
    auto verify = stepForThisOpening(&CHNotificationsViewController::showBirthDateVerificationView);
    auto ask = stepForThisOpening(&CHNotificationsViewController::showIOSNotificationPrompt);
    auto country = stepForThisOpening(&CHNotificationsViewController::performAgeGatingForCountry);
    CHPlume::sharedInstance().plumeConfiguration()->fetchValueForKey(
        AGE_GATING_KEY,
        [verify, ask, country](const std::string&, const std::string& value) {
            // "COUNTRY" defers to a second, per-country fetch; "NO" skips the age check and goes
            // to the system request.
            if (value == "COUNTRY") {
                country();
            } else if (value == "NO") {
                ask();
            } else {
                // "ALL", and any value the app does not know (the "" of a missing key too), asks
                // for the birth date, as a failed fetch does.
                verify();
            }
        },
        [verify](const std::string&) { verify(); });
}

void CHNotificationsViewController::performAgeGatingForCountry() {
    auto verify = stepForThisOpening(&CHNotificationsViewController::showBirthDateVerificationView);
    auto ask = stepForThisOpening(&CHNotificationsViewController::showIOSNotificationPrompt);
    CHPlume::sharedInstance().plumeConfiguration()->fetchValueForKey(
        COUNTRY_AGE_GATING_KEY,
        [verify, ask](const std::string&, const std::string& value) {
            // Only "1" asks for the birth date; any other value, empty included, goes to the
            // system request, while a failed fetch still asks.
            if (value == "1") {
                verify();
            } else {
                ask();
            }
        },
        [verify](const std::string&) { verify(); });
}

void CHNotificationsViewController::showBirthDateVerificationView() {
    currentNotificationDialog = BIRTHDAY_VERIFICATION_DIALOG;
    auto& dialog = *notificationBackgroundView;
    dialog.setHidden(false);
    configureDialog(CHLocalizedString("birthday_verification_dialog"), "enter_age_button", 4);
    dialog.messageLabel->setText(CHLocalizedString("birthday_verification_dialog_bodytext"));
    setButtonActions(&CHNotificationsViewController::closeButtonTapped, &CHNotificationsViewController::enterAgeTapped);
    showView();
}

void CHNotificationsViewController::resetBirthDateVerificationView() {
    hideView();
    removeButtonActions();
}

void CHNotificationsViewController::enterAgeTapped() {
    // Tears the question down before the picker step wires its own actions.
    resetBirthDateVerificationView();
    showBirthDateCheckView();
}

void CHNotificationsViewController::showBirthDateCheckView() {
    currentNotificationDialog = BIRTHDAY_CHECK_DIALOG;
    auto& dialog = *notificationBackgroundView;
    dialog.setHidden(false);
    // Not a phone: size 3. Small phone: size 0, a box of full screen height. Other phones: size 2.
    const int size = !CHIsPhone() ? 3 : (isSmallScreen() ? 0 : 2);
    configureDialog(CHLocalizedString("age_gate_title"), "age_gate_confirmation_button", size);
    // The picker goes below the confirmation button and fills the box; the message is hidden
    // because the picker takes its place, and the background switches to the four-stop gradient.
    dialog.visibleFrameView->insertSubviewBelow(birthDateCheckView, dialog.confirmationButton.get());
    birthDateCheckView->setFrame(dialog.visibleFrameView->bounds());
    dialog.messageLabel->setHidden(true);
    dialog.setBackgroundGradientColorIsSimple(false);
    setButtonActions(&CHNotificationsViewController::closeButtonTapped, &CHNotificationsViewController::doneButtonTapped);
    showView();
}

void CHNotificationsViewController::resetShowBirthDateCheckView() {
    hideView();
    birthDateCheckView->removeFromSuperview();
    // Unlike the other resets, this one also clears currentNotificationDialog; the next step sets
    // its own.
    currentNotificationDialog = DIALOG_NONE;
    removeButtonActions();
}

void CHNotificationsViewController::doneButtonTapped() {
    // Whole years between the calendar dates: the picker's time of day does not count.
    const int age = host::base::Calendar::current().yearsBetween(birthDateCheckView->datePicker->date(),
                                                                 host::base::Date::now());
    // The age is read before this reset takes the picker out of the box.
    resetShowBirthDateCheckView();
    // Fewer whole years than MINIMUM_AGE shows the error; that age or more goes on to the system
    // request.
    if (age < MINIMUM_AGE) {
        showBirthDateErrorView();
    } else {
        showIOSNotificationPrompt();
    }
}

void CHNotificationsViewController::showBirthDateErrorView() {
    currentNotificationDialog = BIRTHDAY_ERROR_DIALOG;
    auto& dialog = *notificationBackgroundView;
    dialog.setHidden(false);
    configureDialog(CHLocalizedString("underage_error_title"), "ok_button", 2);
    // Red, overriding the green that configureDialog just set.
    dialog.setButtonColorGreen(false);
    dialog.messageLabel->setText(CHLocalizedString("underage_error"));
    dialog.messageLabel->setHidden(false);
    dialog.setBackgroundGradientColorIsSimple(true);
    dialog.visibleFrameView->insertSubviewBelow(birthDateErrorView, dialog.confirmationButton.get());
    birthDateErrorView->setFrame(dialog.visibleFrameView->bounds());
    // Both buttons close as declined, so a user who was never asked is recorded as having
    // declined.
    setButtonActions(&CHNotificationsViewController::closeButtonTapped, &CHNotificationsViewController::closeButtonTapped);
    showView();
}

void CHNotificationsViewController::resetShowBirthDateErrorView() {
    hideView();
    birthDateErrorView->removeFromSuperview();
    removeButtonActions();
}

// ---- The system's request and the answer ----------------------------------------------------------

void CHNotificationsViewController::showIOSNotificationPrompt() {
    // Only the dialog is hidden; the translucent overlay stays while the system asks.
    notificationBackgroundView->setHidden(true);
    currentNotificationDialog = IOS_PERMISSION_DIALOG;
    // The answer comes back through the model's response and responseChanged.
    CHNotificationsManager::sharedInstance().switchOnNotifications();
}

void CHNotificationsViewController::responseChanged(int32_t response) {
    // Set while closeNotificationPromptWithReasonDeclined writes DECLINED itself; without this
    // check the write would re-enter the close.
    if (m_writingResponse) return;
    if (response == static_cast<int32_t>(CHUserNotificationResponse::ACCEPTED)) {
        showConfirmationView();
    } else {
        // NOT_ASKED closes without declining; any other value that is not ACCEPTED, DECLINED for
        // one, closes as declined and unsubscribes the channel.
        closeNotificationPromptWithReasonDeclined(response != static_cast<int32_t>(CHUserNotificationResponse::NOT_ASKED));
    }
}

void CHNotificationsViewController::showConfirmationView() {
    currentNotificationDialog = CONFIRMATION_DIALOG;
    auto& dialog = *notificationBackgroundView;
    dialog.setHidden(false);
    configureDialog(CHLocalizedString("channel_confirmation_dialog"), "ok_button", 4);
    dialog.messageLabel->setText(textWithChannelTitle("channel_confirmation_dialog_bodytext"));
    dialog.messageLabel->setHidden(false);
    dialog.setBackgroundGradientColorIsSimple(true);
    auto& model = CHModel::sharedInstance();
    const std::string channelId = channelIdentifier();
    // Subscribes only if the user accepted and a channel is known, passing this step's constant
    // along.
    if (model.userCustomNotificationResponse.get() == CHUserNotificationResponse::ACCEPTED && !channelId.empty()) {
        model.subscribeNotificationForChannelId(channelId, CONFIRMATION_DIALOG);
    }
    // Both buttons close without declining, so neither the response nor the subscription changes
    // on the way out.
    setButtonActions(&CHNotificationsViewController::closeButtonTappedLastScreen,
                     &CHNotificationsViewController::closeButtonTappedLastScreen);
    showView();
}

void CHNotificationsViewController::resetConfirmationView() {
    hideView();
    removeButtonActions();
}

// ---- Closing --------------------------------------------------------------------------------------

void CHNotificationsViewController::closeButtonTapped() { closeNotificationPromptWithReasonDeclined(true); }

void CHNotificationsViewController::closeButtonTappedLastScreen() { closeNotificationPromptWithReasonDeclined(false); }

void CHNotificationsViewController::closeNotificationPromptWithReasonDeclined(bool declined) {
    ++m_opening; // answers still on their way belong to a prompt that is gone
    animatedZibbsTVLogo->stopAnimateZibbsEyesLogo();
    auto& model = CHModel::sharedInstance();
    // Only a user never asked is marked declined, so an earlier acceptance is not overwritten.
    if (declined && model.userCustomNotificationResponse.get() == CHUserNotificationResponse::NOT_ASKED) {
        // Brackets the write so the observation's call back into responseChanged returns at once.
        m_writingResponse = true;
        model.userCustomNotificationResponse.set(CHUserNotificationResponse::DECLINED);
        m_writingResponse = false;
    }
    const std::string channelId = channelIdentifier();
    // Unsubscribes on decline, passing the step that was showing.
    if (declined && !channelId.empty()) model.unsubscribeNotificationForChannelId(channelId, currentNotificationDialog);
    // The owner's close callback is optional.
    if (closeNotificationPromptBlock) closeNotificationPromptBlock();
}

// ---- Showing and hiding the dialog ----------------------------------------------------------------

void CHNotificationsViewController::showView() {
    auto dialog = notificationBackgroundView;
    // Starts at 1% scale and fully transparent, then grows to full size and opacity over
    // SHOW_SECONDS.
    dialog->setTransform(host::ui::AffineTransform::makeScale(0.01, 0.01));
    dialog->setAlpha(0);
    dialog->setHidden(false);
    std::weak_ptr<CHNotificationView> weakDialog = dialog;
    host::ui::View::animateWithDuration(SHOW_SECONDS,
                                        host::base::bindWeak(weakDialog, [](CHNotificationView& view) {
                                            view.setAlpha(1);
                                            view.setTransform(host::ui::AffineTransform::identity());
                                        }));
}

void CHNotificationsViewController::hideView() {
    // Hides at once with no animation; the zero alpha matches the state showView starts from.
    notificationBackgroundView->setAlpha(0);
    notificationBackgroundView->setHidden(true);
}
