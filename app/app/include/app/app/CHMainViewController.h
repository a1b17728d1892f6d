#pragma once

#include "app/app/CHMainViewControllerCommon.h"
#include "host/base/RunLoop.h"

#include <cstdint>
#include <memory>
#include <string>

// The window's root view controller: the base plus the page headings, the TV guide page, the
// notification prompt, the info screen's buttons, the rotation rules with the background picked
// by orientation, the first-time-use hint timer and the double tap on the title-bar logo.
// Made by `CHMainViewControllerCommon::create<CHMainViewController>()`. Main thread only.
class CHMainViewController : public CHMainViewControllerCommon {
public:
    // The hint plays after this long without scrolling, rotation, info screen or player.
    static constexpr double FIRST_TIME_USE_DELAY_SECONDS = 4.0;
    static constexpr int TITLE_LOGO_TAPS = 2;

    ~CHMainViewController() override;
    std::string className() const override { return "CHMainViewController"; }

    void viewDidLoad() override;
    void statusBarHeightChanged();
    uint32_t supportedInterfaceOrientations() const override;
    void willRotateToInterfaceOrientation(int32_t orientation, double durationSeconds) override;
    void didRotateFromInterfaceOrientation(int32_t fromOrientation) override;
    void verticalScrollViewDidScroll() override;
    void initNotificationsPromptViewController() override;
    void showNotificationPromptIfNeededForVideo(const std::shared_ptr<CHVideo>& video) override;
    void openNotificationViewForChannel(const std::shared_ptr<CHChannel>& channel) override;
    void infoButtonTapped(host::ui::Control& button) override;
    void closeButtonTapped(host::ui::Control& button) override;
    void startAnimateZibbsEyesLogoAndFirstTimeUseTimer() override;
    void startAnimateFirstTimeUseTimer();
    void animateFirstTimeUse();
    // Snaps the pages to the nearest page.
    void resetContentScrollViewToPage();
    void showThemeAndForceDataReload(bool force, std::function<void(bool)> completion) override;
    void showThemeForceDataReload(bool force, std::function<void(bool)> completion);
    void showThemeWithPortraitOrientation(bool portrait, bool force, std::function<void(bool)> completion);
    std::shared_ptr<CHTitleCardControllerProtocol> currentChannelsController() override;
    std::shared_ptr<CHTitleCardControllerProtocol> currentVideoTitleCardController() override;

    std::shared_ptr<host::base::Timer> animateFirstTimeUseTimer;

protected:
    void initWithNibName() override;

private:
    host::base::NotificationToken m_statusBarToken;
};
