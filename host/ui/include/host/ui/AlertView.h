#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ui/Control.h"
#include "host/ui/View.h"

namespace host::ui {

class AlertView;
class Window;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    // A button was tapped; the alert is dismissed right after.
    virtual void clickedButtonAtIndex(AlertView& alert, int buttonIndex) {
        (void)alert;
        (void)buttonIndex;
    }
    virtual void didDismissWithButtonIndex(AlertView& alert, int buttonIndex) {
        (void)alert;
        (void)buttonIndex;
    }
};

// A modal message with buttons, shown in a key window of its own at alert level above the app's
// windows; dismissing it hands the key window back. A shown alert keeps itself alive until it is
// dismissed, and holds itself and its delegate while it calls the delegate. Buttons carry the
// accessibility identifiers "alert-button-<index>", so the touch driver can tap them.
// Main thread only.
class AlertView : public View {
public:
    // `cancelButtonTitle`, when given, is button 0; the others follow in order.
    AlertView(std::string title, std::string message, std::optional<std::string> cancelButtonTitle,
              std::vector<std::string> otherButtonTitles);
    ~AlertView() override;
    std::string className() const override { return "AlertView"; }

    const std::string& title() const { return m_title; }
    const std::string& message() const { return m_message; }
    // Not owned.
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { m_delegate = std::move(delegate); }
    int addButtonWithTitle(std::string title);
    int numberOfButtons() const { return static_cast<int>(m_buttonTitles.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return m_cancelButtonIndex; }
    bool isVisible() const { return m_window != nullptr; }
    // The window the alert is shown in while visible.
    const std::shared_ptr<Window>& alertWindow() const { return m_window; }

    void show();
    // Hides the alert; the delegate hears `didDismissWithButtonIndex` on the next turn.
    void dismissWithClickedButtonIndex(int index, bool animated);
    // What a tap on a button does: `clickedButtonAtIndex`, then the dismissal.
    void tapButtonAtIndex(int index);

    std::string dumpText() const override { return m_title + (m_message.empty() ? "" : ": " + m_message); }
    void layoutSubviews() override;

protected:
    virtual Rect alertFrameInScreen(Rect screen) const;
    void setCancelButtonIndex(int index) { m_cancelButtonIndex = index; }
    std::vector<std::string> m_buttonTitles;

private:
    void rebuildButtons();

    std::string m_title;
    std::string m_message;
    int m_cancelButtonIndex = -1;
    std::weak_ptr<AlertViewDelegate> m_delegate;
    std::shared_ptr<Window> m_window;
    std::weak_ptr<Window> m_previousKeyWindow;
    std::vector<std::shared_ptr<Button>> m_buttons;
};

// A choice of actions sliding up from the bottom; on a pad it may come without a cancel button,
// and a tap outside it dismisses it with the cancel index (-1 without one).
class ActionSheet : public AlertView {
public:
    ActionSheet(std::string title, std::optional<std::string> cancelButtonTitle,
                std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles);
    std::string className() const override { return "ActionSheet"; }
    int destructiveButtonIndex() const { return m_destructiveButtonIndex; }
    void showInView(const std::shared_ptr<View>& view) {
        (void)view;
        show();
    }
    void tapOutsideForTesting() { dismissWithClickedButtonIndex(cancelButtonIndex(), true); }

protected:
    Rect alertFrameInScreen(Rect screen) const override;

private:
    int m_destructiveButtonIndex = -1;
};

} // namespace host::ui
