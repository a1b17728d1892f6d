#pragma once

#include "host/ui/CollectionView.h"
#include "host/ui/Control.h"
#include "host/ui/Label.h"

#include <memory>
#include <string>

// The channel page's side of the reminder switch. The "responds to" answer says whether the
// receiver implements the call.
class CHChannelReceiveNotificationProtocol {
public:
    virtual ~CHChannelReceiveNotificationProtocol() = default;
    virtual bool respondsToNotificationSwitchSubscribed() const { return true; }
    // The user moved the switch; `subscribed` is its new position (true: on).
    virtual void notificationSwitchSubscribed(bool subscribed) { (void)subscribed; }
};

// The dark strip at the bottom of the channel page with the reminder text and its on/off switch.
// Made by `initWithFrame`. Main thread only.
class CHChannelReceiveNotificationView : public host::ui::CollectionReusableView {
public:
    static constexpr double HEIGHT = 60;
    static constexpr double FADE_SECONDS = 0.3;
    static constexpr const char* SWITCH_IDENTIFIER = "recieve_notification_switch";

    static std::shared_ptr<CHChannelReceiveNotificationView> initWithFrame(const host::ui::Rect& frame);
    static std::shared_ptr<CHChannelReceiveNotificationView> create() { return initWithFrame(host::ui::Rect()); }
    std::string className() const override { return "CHChannelReceiveNotificationView"; }
    void layoutSubviews() override;

    // Set the switch without telling the delegate.
    void setSwitchOn();
    void setSwitchOff();
    // Fades in (out) in FADE_SECONDS, or at once.
    void showAnimated(bool animated);
    void hideAnimated(bool animated);

    std::weak_ptr<CHChannelReceiveNotificationProtocol> delegate;
    std::shared_ptr<host::ui::View> backgroundView;
    std::shared_ptr<host::ui::Label> notificationLabel;
    std::shared_ptr<host::ui::Switch> notificationSwitch;

private:
    void notificationSwitchChanged(host::ui::Switch& sender);
    void fadeTo(double alpha, bool animated);
};
