/*
 * Builds and shows a modal alert in a window of its own. Button titles, gathered by the
 * constructor and `addButtonWithTitle`, become `Button` subviews each time `show` runs; they are
 * stacked under a fixed text area, and the window becomes key. A tap tells the delegate
 * `clickedButtonAtIndex` at once. Dismissal then hides the window, gives key status back to the
 * earlier key window if it is still visible, and posts `didDismissWithButtonIndex` to a later turn
 * of the main run loop. A process-wide list holds each shown alert until it is dismissed.
 * `ActionSheet` orders its buttons differently and pins its frame to the bottom edge.
 */
#include "host/ui/AlertView.h"

#include <algorithm>

#include "host/base/RunLoop.h"
#include "host/ui/Application.h"
#include "host/ui/Window.h"

namespace host::ui {
namespace {

// Alerts on screen keep themselves alive here until dismissed.
std::vector<std::shared_ptr<AlertView>>& shownAlerts() {
    static auto* alerts = new std::vector<std::shared_ptr<AlertView>>;
    return *alerts;
}

constexpr double ALERT_WIDTH = 270;
constexpr double BUTTON_HEIGHT = 44;
constexpr double TEXT_HEIGHT = 80;

} // namespace

AlertView::AlertView(std::string title, std::string message, std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : m_title(std::move(title)), m_message(std::move(message)) {
    // A cancel title, when given, always gets index 0, ahead of the other titles; without one the
    // cancel index keeps its default.
    if (cancelButtonTitle) {
        m_cancelButtonIndex = 0;
        m_buttonTitles.push_back(*cancelButtonTitle);
    }
    for (auto& t : otherButtonTitles) m_buttonTitles.push_back(std::move(t));
}

AlertView::~AlertView() = default;

int AlertView::addButtonWithTitle(std::string title) {
    m_buttonTitles.push_back(std::move(title));
    return numberOfButtons() - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    // Negative or too-large indexes give an empty string instead of reading past the vector.
    if (index < 0 || index >= numberOfButtons()) return "";
    return m_buttonTitles[static_cast<size_t>(index)];
}

Rect AlertView::alertFrameInScreen(Rect screen) const {
    // The height is the text area plus one row per button, with at least one row: two buttons give
    // 80 + 88 = 168, and none gives 124. The 270-wide frame is centred on the screen.
    double height = TEXT_HEIGHT + BUTTON_HEIGHT * std::max(1, numberOfButtons());
    return Rect(screen.midX() - ALERT_WIDTH / 2, screen.midY() - height / 2, ALERT_WIDTH, height);
}

void AlertView::rebuildButtons() {
    // Dropping the old buttons first lets `show` rebuild from the current titles without leaving
    // duplicates behind.
    for (auto& b : m_buttons) b->removeFromSuperview();
    m_buttons.clear();
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto button = std::make_shared<Button>(ButtonType::SYSTEM);
        button->setTitle(m_buttonTitles[static_cast<size_t>(i)], CONTROL_STATE_NORMAL);
        button->setAccessibilityIdentifier("alert-button-" + std::to_string(i));
        // The target holds the alert weakly, so the button it owns does not keep it alive. `i` is
        // captured by value, so each button reports its own index.
        std::weak_ptr<View> weak = weak_from_this();
        button->addTarget([weak, i](Control&) {
            if (auto self = weak.lock()) static_cast<AlertView&>(*self).tapButtonAtIndex(i);
        },
                          CONTROL_EVENT_TOUCH_UP_INSIDE);
        addSubview(button);
        m_buttons.push_back(button);
    }
    setNeedsLayout();
}

void AlertView::layoutSubviews() {
    // Buttons fill the full width, 44 high, starting under the text: the first is at y=80, the
    // second at y=124.
    double y = TEXT_HEIGHT;
    for (auto& b : m_buttons) {
        b->setFrame(Rect(0, y, bounds().width(), BUTTON_HEIGHT));
        y += BUTTON_HEIGHT;
    }
}

void AlertView::show() {
    // A second `show` while the alert is on screen does nothing.
    if (m_window) return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    Application& app = Application::sharedApplication();
    // Remembered weakly so that dismissal can hand key status back.
    m_previousKeyWindow = app.keyWindow();
    Rect screen = app.screenBounds();
    m_window = std::make_shared<Window>(screen);
    m_window->setWindowLevel(WINDOW_LEVEL_ALERT);
    rebuildButtons();
    setFrame(alertFrameInScreen(screen));
    m_window->addSubview(self);
    m_window->makeKeyAndVisible();
    // Lays out the buttons now so that their frames are set before `show` returns.
    layoutIfNeeded();
    // Once the caller drops its reference, this list entry is what keeps the alert alive.
    shownAlerts().push_back(self);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated) {
    (void)animated;
    if (!m_window) return;
    // Erasing from `shownAlerts` below may drop the last other reference; `self` keeps the alert
    // alive to the end.
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    // `m_window` is emptied before any other step, so a nested call reached during removal returns
    // early.
    auto window = std::move(m_window);
    m_window.reset();
    removeFromSuperview();
    window->setHidden(true);
    // Key status goes back only to a previous window that still exists and is not hidden.
    if (auto previous = m_previousKeyWindow.lock(); previous && !previous->isHidden()) previous->makeKeyWindow();
    auto& alerts = shownAlerts();
    alerts.erase(std::remove(alerts.begin(), alerts.end(), self), alerts.end());
    std::weak_ptr<AlertViewDelegate> weakDelegate = m_delegate;
    // The posted task holds the alert until it runs. It looks up the delegate only then, so a
    // delegate gone by that time gets no call.
    host::base::MainRunLoop::shared().post([self, weakDelegate, index] {
        if (auto delegate = weakDelegate.lock()) delegate->didDismissWithButtonIndex(*self, index);
    });
}

void AlertView::tapButtonAtIndex(int index) {
    // Taps after dismissal, and indexes out of range, are ignored.
    if (!m_window || index < 0 || index >= numberOfButtons()) return;
    auto self = shared_from_this();
    // `clickedButtonAtIndex` runs synchronously while the alert is still on screen;
    // `didDismissWithButtonIndex` comes later.
    if (auto delegate = m_delegate.lock()) delegate->clickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

ActionSheet::ActionSheet(std::string title, std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : AlertView(std::move(title), "", std::nullopt, {}) {
    // Sheet order: the destructive title first, then the others, then cancel. A destructive title,
    // two others and a cancel title give indexes 0, 1–2 and 3.
    if (destructiveButtonTitle) m_destructiveButtonIndex = addButtonWithTitle(*destructiveButtonTitle);
    for (auto& t : otherButtonTitles) addButtonWithTitle(std::move(t));
    // The cancel button comes last in a sheet.
    if (cancelButtonTitle) setCancelButtonIndex(addButtonWithTitle(*cancelButtonTitle));
}

Rect ActionSheet::alertFrameInScreen(Rect screen) const {
    // A fixed 44 at the top plus one row per button, with no minimum, spanning the screen width at
    // the bottom edge: three buttons give 176 high, with its top at maxY − 176.
    double height = 44 + BUTTON_HEIGHT * numberOfButtons();
    return Rect(0, screen.maxY() - height, screen.width(), height);
}

} // namespace host::ui
