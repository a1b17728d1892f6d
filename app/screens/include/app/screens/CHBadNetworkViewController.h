#pragma once

#include "app/screens/CHSharedControls.h"
#include "host/ui/Label.h"
#include "host/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>

// The overlay that blocks the screen while content failed to load, with a Retry button. Its
// owner adds it as a child, hides its view and shows it while loads wait for a retry.
// Main thread only.
class CHBadNetworkViewController : public host::ui::ViewController {
public:
    static constexpr double FADE_SECONDS = 0.25;

    std::string className() const override { return "CHBadNetworkViewController"; }
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

    void setRetryButtonTappedAction(std::function<void()> action) { retryButtonTappedAction = std::move(action); }
    // Fades the overlay in and brings it to the front of its parent's view; dropped while a show
    // runs; cuts a running hide short.
    void show();
    // Fades the overlay out and then hides it; dropped (with its block) while a hide runs; a show
    // cuts it short and leaves the overlay visible. `completion` may be null.
    void hideWithCompletionHandler(std::function<void()> completion);
    void retryButtonTapped();
    void cancelButtonTapped();

    std::shared_ptr<host::ui::Label> errorMessageLabel;
    std::shared_ptr<host::ui::ImageView> badNetworkErrorImageView;
    std::shared_ptr<CHRoundedButton> retryButton;
    std::function<void()> retryButtonTappedAction;
    std::function<void()> cancelButtonTappedAction;
    bool showAnimationInProgress = false;
    bool hideAnimationInProgress = false;

private:
    void initButtons();
};

// A plain action button with a large label and rounded corners.
class CHBadNetworkActionButton : public host::ui::Button {
public:
    static std::shared_ptr<CHBadNetworkActionButton> initWithFrame(const host::ui::Rect& frame);
    std::string className() const override { return "CHBadNetworkActionButton"; }
    void layoutSubviews() override;

    std::shared_ptr<CHSlightlyLargerLabel> buttonLabel;

    using host::ui::Button::Button;
};

// The screen that asks for an update when the installed version is below the required one. Its
// only button opens the app's page in the store. Main thread only.
class CHForcedUpdateViewController : public host::ui::ViewController {
public:
    // The store's host: the deployment setting of this name, else the default.
    static constexpr const char* APP_STORE_HOST_SETTING = "appStoreHost";
    static constexpr const char* DEFAULT_APP_STORE_HOST = "store.invalid";

    std::string className() const override { return "CHForcedUpdateViewController"; }
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    uint32_t supportedInterfaceOrientations() const override;
    int32_t preferredInterfaceOrientationForPresentation() const override { return 1; }

    // Opens the store link of the bundle's name.
    void updateButtonTapped();
    // "itms-apps://<store host>/app/<name>", the name encoded as one path segment.
    static std::string appStoreLinkForName(const std::string& name);

    std::shared_ptr<host::ui::Label> messageLabel;
    std::shared_ptr<host::ui::ImageView> centerImageView;
    std::shared_ptr<CHRoundedButton> updateButton;
};
