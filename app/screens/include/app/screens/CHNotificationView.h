#pragma once

#include "app/screens/CHSharedControls.h"
#include "host/ui/Image.h"
#include "host/ui/Label.h"
#include "host/ui/Layer.h"
#include "host/ui/Pickers.h"
#include "host/ui/View.h"

#include <memory>
#include <string>

// The notification prompt's dialog: a box of one of five sizes with a title, a message, a close
// cross at its corner and one main button. The prompt fills in the texts and the actions; the
// view owns geometry, colours and fonts. Made by `create`. Main thread only.
class CHNotificationView : public host::ui::View {
public:
    static constexpr const char* CONFIRMATION_IDENTIFIER = "notification_confirmation_button";

    static std::shared_ptr<CHNotificationView> create();
    std::string className() const override { return "CHNotificationView"; }
    void layoutSubviews() override;

    // `bounds` itself when it is taller than wide; otherwise with x and y, and width and height,
    // swapped.
    static host::ui::Rect portraitBoundsFromBounds(const host::ui::Rect& bounds);

    // Stores the box size (0 to 4; other values keep the box as it is) and lays the box out.
    void setViewFrameSize(int size);
    void recalculateVisibleFrame();
    // Green or the brand red for the main button; the two-colour or four-colour box background.
    void setButtonColorGreen(bool green);
    void setBackgroundGradientColorIsSimple(bool simple);

    std::shared_ptr<host::ui::View> containerView;
    std::shared_ptr<host::ui::View> visibleFrameView;
    std::shared_ptr<host::ui::GradientLayer> gradient;
    std::shared_ptr<CHAnimatedButton> closeButton;
    std::shared_ptr<CHRoundedButton> confirmationButton;
    std::shared_ptr<host::ui::Label> titleLabel;
    std::shared_ptr<host::ui::Label> messageLabel;
    int viewFrameSize = 0;
    bool buttonColorGreen = false;
    bool backgroundGradientColorIsSimple = true;
};

// The date picker page of the parents' birth-date check.
class CHNotificationBirthDateCheckView : public host::ui::View {
public:
    static std::shared_ptr<CHNotificationBirthDateCheckView> create();
    std::string className() const override { return "CHNotificationBirthDateCheckView"; }
    void layoutSubviews() override;

    std::shared_ptr<host::ui::DatePicker> datePicker;
};

// The picture shown to a user who is too young.
class CHNotificationBirthDateErrorView : public host::ui::View {
public:
    static std::shared_ptr<CHNotificationBirthDateErrorView> create();
    std::string className() const override { return "CHNotificationBirthDateErrorView"; }
    void layoutSubviews() override;

    std::shared_ptr<host::ui::ImageView> birthDateErrorImageView;
};
