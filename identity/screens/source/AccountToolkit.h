#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/base/Settings.h"
#include "host/ui/Geometry.h"
#include "host/ui/Label.h"
#include "host/ui/Nib.h"
#include "host/ui/View.h"

// What every account screen and the age query share: the device kind, the nib choice, centring,
// month names, the inset label, the error popup and the two-row box. Main thread only, unless a
// function says otherwise.
namespace kcs::identity {

// The deployment setting naming the web site of the "/eula" and "/privacy" pages, and its
// default. Only https addresses are taken; any other value gives the default.
constexpr const char* LEGAL_PAGES_BASE_URL_SETTING = "legalPagesBaseUrl";
constexpr const char* DEFAULT_LEGAL_PAGES_BASE_URL = "https://tessel.example";

// The site of the legal pages in `settings` (the process's by default), without a trailing "/".
// Any thread.
std::string legalPagesBaseUrl(const host::base::Settings& settings = host::base::Settings::shared());

// A phone: the phone idiom, or a device that does not answer the idiom query. Any thread.
bool isPhoneDevice();

// Class operations of the account views.
class SUtils {
public:
    // True when the main bundle's "UISupportedInterfaceOrientations" lists a portrait
    // orientation (upright or upside down).
    static bool isPortraitOrientation();
    // Moves `view` on the screen: centred vertically (and horizontally on a pad) in a portrait
    // application; centred horizontally on a phone in a landscape one; then made integral.
    static void centerFrameInView(host::ui::View& view);
    // The twelve localized month names, looked up afresh on every call.
    static std::vector<std::string> monthArray();
    // The nib of `className`: with "_portrait" on a phone in a portrait application.
    static std::string nibNameForClass(const std::string& className);
};

// The first top-level view of the nib chosen for `className`, or null when the nib is missing or
// its first view is not a `T`.
template <typename T>
std::shared_ptr<T> loadAccountView(const std::string& className) {
    auto views = host::ui::Nib::loadNibNamed(SUtils::nibNameForClass(className), nullptr);
    if (views.empty()) return nullptr;
    return std::dynamic_pointer_cast<T>(views.front());
}

// A label that draws its text below a top inset: 10 points on a phone, 15 on a pad.
class SLabel : public host::ui::Label {
public:
    using Label::Label;
    std::string className() const override { return "SLabel"; }
    static double topInset();
    // The rectangle the text is drawn into within `rect`.
    static host::ui::Rect textRect(const host::ui::Rect& rect);
    void drawRect(host::ui::Canvas& canvas, const host::ui::Rect& rect) override;
};

// The bubble that shows a field's error below the field's error icon.
class SErrorPopup : public host::ui::ImageView {
public:
    static std::shared_ptr<SErrorPopup> create();
    std::string className() const override { return "SErrorPopup"; }

    void layoutSubviews() override;
    // The text's size within 220 × 90 points (330 × 135 on a pad) plus a margin of 20 (30) on
    // both axes.
    host::ui::Size naturalSize() const;
    void setText(const std::string& text);
    std::string text() const;
    // Places the popup under the right end of `rect` (the icon's frame).
    void anchorToRect(const host::ui::Rect& rect);
    const std::shared_ptr<SLabel>& label() const { return m_label; }

private:
    std::shared_ptr<SLabel> m_label;
};

// Lines its subviews up in one row, or in two rows when they do not fit its width.
class SHVBox : public host::ui::View {
public:
    using View::View;
    std::string className() const override { return "SHVBox"; }

    void setSpacing(float spacing) { m_spacing = spacing; setNeedsLayout(); }
    float spacing() const { return m_spacing; }
    bool isTwoRowLayout() const { return m_twoRowLayout; }
    float contentSize() const { return m_contentSize; }

    void layoutSubviews() override;
    float computeSize();
    void setupTwoRowLayout();
    // The number of subviews of the first row: at least one when there are subviews.
    int calculateElementsInFirstRow();
    void setupLayoutForFirstRow(int count);
    void setupLayoutForSecondRow(int count);
    // Places subviews [first, end) left to right from `position`.
    void setUpRowElementsStartingAtIndex(int first, int end, host::ui::Point position);

private:
    float m_spacing = 0;
    bool m_twoRowLayout = false;
    float m_contentSize = 0;
    float m_size = 0;
};

} // namespace kcs::identity
