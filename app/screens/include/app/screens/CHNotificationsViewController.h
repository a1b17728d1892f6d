#pragma once

#include "app/core/CHChannel.h"
#include "app/screens/CHNotificationView.h"
#include "app/screens/CHTitleBarViewController.h"
#include "host/base/Observable.h"
#include "host/ui/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The reminder prompt: a dimmed full-screen overlay with one dialog at a time. The invitation for
// a channel leads, depending on the remote configuration, through the parents' birth-date check
// to the system's permission request and then to the confirmation, where the channel is
// subscribed; declining at any step records the channel as unsubscribed. The root view controller
// makes it once, places its view over the main view and hides that view from the close block.
// Main thread only.
class CHNotificationsViewController : public host::ui::ViewController {
public:
    // The dialog ids, also the dialog of a subscription change.
    static constexpr const char* DIALOG_NONE = "dialog_none";
    static constexpr const char* REGISTER_DIALOG = "register_dialog";
    static constexpr const char* BIRTHDAY_VERIFICATION_DIALOG = "birthday_verification_dialog";
    static constexpr const char* BIRTHDAY_CHECK_DIALOG = "birthday_check_dialog";
    static constexpr const char* BIRTHDAY_ERROR_DIALOG = "birthday_error_dialog";
    static constexpr const char* IOS_PERMISSION_DIALOG = "IOS_permission_dialog";
    static constexpr const char* CONFIRMATION_DIALOG = "confirmation_dialog";
    // The remote configuration's age gate: "ALL", "COUNTRY" or "NO"; with "COUNTRY", the
    // country's answer "1" asks for the birth date.
    static constexpr const char* AGE_GATING_KEY = "channel.app.ios.enableAgeGating";
    static constexpr const char* COUNTRY_AGE_GATING_KEY = "channel.app.ageGating";
    static constexpr int MINIMUM_AGE = 13;
    static constexpr double SHOW_SECONDS = 0.3;

    std::string className() const override { return "CHNotificationsViewController"; }
    ~CHNotificationsViewController() override;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void didRotateFromInterfaceOrientation(int32_t fromOrientation) override;

    // Opens the flow for `channel` (may be null): the invitation, unless the channel is
    // subscribed already; then no dialog shows and a close (not declined) follows on the main queue.
    void reloadNotificationDialogForChannelId(const std::shared_ptr<CHChannel>& channel);
    void setCloseNotificationPromptBlock(std::function<void()> block) { closeNotificationPromptBlock = std::move(block); }

    // Button actions.
    void closeButtonTapped();
    void closeButtonTappedLastScreen();
    void confirmationButtonTapped();
    void enterAgeTapped();
    void doneButtonTapped();

    // Dialog steps and their resets.
    void showNotificationRegisterView();
    void showBirthDateVerificationView();
    void showBirthDateCheckView();
    void showBirthDateErrorView();
    void showIOSNotificationPrompt();
    void showConfirmationView();
    void performAgeGatingForCountry();
    void closeNotificationPromptWithReasonDeclined(bool declined);
    void resetShowNotificationRegisterView();
    void resetBirthDateVerificationView();
    void resetShowBirthDateCheckView();
    void resetShowBirthDateErrorView();
    void resetConfirmationView();
    void showView();
    void hideView();

    // The channel's title, or "this channel"; the text of `key` with each "<n>" replaced by it.
    std::string channelTitle() const;
    std::string textWithChannelTitle(const std::string& key) const;

    std::function<void()> closeNotificationPromptBlock;
    std::shared_ptr<CHChannel> originatingChannel;
    std::shared_ptr<CHNotificationView> notificationBackgroundView;
    std::shared_ptr<CHNotificationBirthDateCheckView> birthDateCheckView;
    std::shared_ptr<CHNotificationBirthDateErrorView> birthDateErrorView;
    std::shared_ptr<CHAnimatedZibbsTVLogo> animatedZibbsTVLogo;
    std::string currentNotificationDialog = DIALOG_NONE;

private:
    bool isSmallScreen();
    // The dialog's texts, size and looks.
    void configureDialog(const std::string& title, const std::string& button, int frameSize);
    // Buttons: each show step adds its two actions, each reset removes them again.
    void setButtonActions(void (CHNotificationsViewController::*close)(),
                          void (CHNotificationsViewController::*confirm)());
    void removeButtonActions();
    void responseChanged(int32_t response);
    // Runs `step` for the answer of the configuration, unless the prompt was opened again since.
    std::function<void()> stepForThisOpening(void (CHNotificationsViewController::*step)());
    std::string channelIdentifier() const;

    std::vector<std::pair<std::weak_ptr<host::ui::Control>, host::ui::Control::TargetToken>> m_buttonActions;
    host::base::ObservationToken m_responseObservation;
    // Set while the prompt writes the response itself, so its own observation ignores the write.
    bool m_writingResponse = false;
    // Counts openings; configuration answers of an earlier opening are dropped.
    uint64_t m_opening = 0;
};
