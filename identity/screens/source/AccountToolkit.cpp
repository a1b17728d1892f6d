/*
 * Supplies the helpers shared by the account screens and the age query. Device-kind and
 * declared-orientation checks pick the nib and the centring, and the legal-pages URL is read from
 * settings and held to https. Three views work alongside these. SLabel draws its text below a
 * device-dependent top inset, at the effective font scale. SErrorPopup puts an SLabel in a
 * stretchable bubble, sizes it from its text and anchors it under an icon's frame. SHVBox measures
 * its subviews and centres them in one row, or splits them into two rows when they are wider than
 * the box. Sizes come in phone/pad pairs selected by sizeIndex.
 */
#include "AccountToolkit.h"

#include <algorithm>
#include <cmath>

#include "core/Platform.h"
#include "host/base/Bundle.h"
#include "host/base/Settings.h"
#include "host/device/Device.h"
#include "host/ui/Application.h"
#include "host/ui/Canvas.h"

namespace kcs::identity {

using host::ui::Point;
using host::ui::Rect;
using host::ui::Size;

namespace {

// The Info.plist key read by isPortraitOrientation, and the two values it counts as portrait.
constexpr const char* ORIENTATIONS_KEY = "UISupportedInterfaceOrientations";
constexpr const char* PORTRAIT = "UIInterfaceOrientationPortrait";
constexpr const char* PORTRAIT_UPSIDE_DOWN = "UIInterfaceOrientationPortraitUpsideDown";

struct MonthName {
    const char* key;
    const char* defaultText;
};
// Entry 0 is January; monthArray keeps this order, and the age picker's month row n shows entry n
// − 1.
constexpr MonthName MONTHS[12] = {
    {"kavel_id_month_jan", "Jan"}, {"kavel_id_month_feb", "Feb"}, {"kavel_id_month_mar", "Mar"},
    {"kavel_id_month_apr", "Apr"}, {"kavel_id_month_may", "May"}, {"kavel_id_month_jun", "Jun"},
    {"kavel_id_month_jul", "Jul"}, {"kavel_id_month_aug", "Aug"}, {"kavel_id_month_sep", "Sep"},
    {"kavel_id_month_oct", "Oct"}, {"kavel_id_month_nov", "Nov"}, {"kavel_id_month_dec", "Dec"},
};

// Error popup sizes: phone, pad.
constexpr double POPUP_FONT_SIZE[2] = {12, 18};
// Text limits for naturalSize: wider text wraps within 220 (330) points, and taller text is cut to
// 90 (135).
constexpr double POPUP_MAX_WIDTH[2] = {220, 330};
constexpr double POPUP_MAX_HEIGHT[2] = {90, 135};
constexpr double POPUP_MARGIN[2] = {20, 30};
// anchorToRect never makes the bubble narrower than this, even for a short text.
constexpr double POPUP_MIN_WIDTH[2] = {211, 312};
// The popup's right edge lies this far right of the icon's; it overlaps the icon by 2 points.
constexpr double POPUP_RIGHT_OFFSET[2] = {8, 12};
constexpr double POPUP_OVERLAP = 2;
// Left and top cap insets of the bubble image; create derives the right and bottom caps from the
// image's size.
constexpr double POPUP_CAP_LEFT[2] = {40, 60};
constexpr double POPUP_CAP_TOP[2] = {20, 30};

// Index into the two-entry tables: 0 on a phone (including an unspecified idiom), 1 otherwise.
int sizeIndex() { return isPhoneDevice() ? 0 : 1; }

// The label's text measured with width argument 0 and one line, so SHVBox can size labels to their
// text.
double measuredWidth(const host::ui::Label& label) {
    return host::ui::measureText(label.attributedText(), 0, 1).width;
}

} // namespace

std::string legalPagesBaseUrl(const host::base::Settings& settings) {
    std::string url = settings.getString(LEGAL_PAGES_BASE_URL_SETTING, DEFAULT_LEGAL_PAGES_BASE_URL);
    constexpr std::string_view scheme = "https://";
    bool https = url.size() > scheme.size() && url.compare(0, scheme.size(), scheme) == 0 &&
                 url.find_first_of(" \t\r\n") == std::string::npos;
    if (!https) url = DEFAULT_LEGAL_PAGES_BASE_URL;
    while (url.size() > scheme.size() && url.back() == '/') url.pop_back();
    return url;
}

bool isPhoneDevice() {
    int32_t idiom = host::device::interfaceIdiom();
    // A device that returns the unspecified idiom is laid out as a phone.
    return idiom == host::device::IDIOM_PHONE || idiom == host::device::IDIOM_UNSPECIFIED;
}

// Reads the orientations the application declares, not the device's current one, so an app that
// lists both landscape and portrait counts as portrait.
bool SUtils::isPortraitOrientation() {
    for (const std::string& orientation : host::base::Bundle::mainBundle()->infoStringArray(ORIENTATIONS_KEY)) {
        if (orientation == PORTRAIT || orientation == PORTRAIT_UPSIDE_DOWN) return true;
    }
    return false;
}

// Uses the long and short screen sides, so the result is the same whichever way the screen bounds
// are reported. Example: a phone in a portrait app, screen 375 × 667, view 400 high: y = (667 −
// 400) / 2 = 133.5 and x stays as the nib set it. A pad in a landscape app, or a portrait app on
// any other idiom, keeps its position; only the integral step applies.
void SUtils::centerFrameInView(host::ui::View& view) {
    Rect screen = host::ui::Application::sharedApplication().screenBounds();
    double longSide = std::max(screen.width(), screen.height());
    double shortSide = std::min(screen.width(), screen.height());
    Rect frame = view.frame();
    double x = frame.minX(), y = frame.minY();
    double w = frame.width(), h = frame.height();
    int32_t idiom = host::device::interfaceIdiom();
    if (isPortraitOrientation()) {
        if (isPhoneDevice()) {
            y = (longSide - h) * 0.5;
        } else if (idiom == host::device::IDIOM_PAD) {
            x = (shortSide - w) * 0.5;
            y = (longSide - h) * 0.5;
        }
    } else if (isPhoneDevice()) {
        x = (longSide - w) * 0.5;
    }
    view.setFrame(Rect(x, y, w, h).integral());
}

std::vector<std::string> SUtils::monthArray() {
    std::vector<std::string> names;
    names.reserve(12);
    // Each name falls back to its English abbreviation when no localization exists.
    for (const MonthName& month : MONTHS) names.push_back(kcs::core::localizedString(month.key, month.defaultText));
    return names;
}

std::string SUtils::nibNameForClass(const std::string& className) {
    // A pad in a portrait app still gets the landscape nib; only phones use "_portrait".
    return isPortraitOrientation() && isPhoneDevice() ? className + "_portrait" : className;
}

double SLabel::topInset() { return isPhoneDevice() ? 10 : 15; }

// Example on a phone: a rect at y 0, 40 high gives a text rect at y 10, 30 high.
Rect SLabel::textRect(const Rect& rect) {
    double inset = topInset();
    return Rect(rect.minX(), rect.minY() + inset, rect.width(), rect.height() - inset);
}

// Draws into the whole bounds rather than the dirty rect. The runs are copied so that multiplying
// each run's point size by the effective font scale keeps shrink-to-fit working without changing
// the label's own text.
void SLabel::drawRect(host::ui::Canvas& canvas, const Rect& rect) {
    (void)rect;
    host::ui::AttributedString runs = attributedText();
    double scale = effectiveFontScale();
    if (scale != 1) {
        for (auto& run : runs) run.font.pointSize *= scale;
    }
    canvas.drawText(runs, textRect(bounds()), textAlignment(), numberOfLines(), lineBreakMode());
}

// The label is set to wrap words over at most two lines in OpenSans. The bubble's cap insets leave
// a one-point strip to stretch: a 60 × 40 phone image gets top 20, left 40, bottom 19 and right
// 19. Without the image, the popup has no background.
std::shared_ptr<SErrorPopup> SErrorPopup::create() {
    auto popup = std::make_shared<SErrorPopup>();
    int i = sizeIndex();
    popup->m_label = std::make_shared<SLabel>();
    SLabel& label = *popup->m_label;
    label.setTextAlignment(host::ui::TextAlignment::CENTER);
    label.setLineBreakMode(host::ui::LineBreakMode::WORD_WRAP);
    label.setNumberOfLines(2);
    label.setBackgroundColor(host::ui::Color{0, 0, 0, 0});
    label.setTextColor(host::ui::Color{1, 1, 1, 1});
    label.setOpaque(false);
    label.setFont(host::ui::Font::fontWithName("OpenSans", POPUP_FONT_SIZE[i]));
    popup->addSubview(popup->m_label);
    if (auto image = host::ui::Image::imageNamed("error_popup_one_row")) {
        popup->setImage(image->resizableImageWithCapInsets(
            host::ui::EdgeInsets{POPUP_CAP_TOP[i], POPUP_CAP_LEFT[i],
                                 std::max(0.0, image->size().height - POPUP_CAP_TOP[i] - 1),
                                 std::max(0.0, image->size().width - POPUP_CAP_LEFT[i] - 1)}));
    }
    return popup;
}

// The label fills the popup, so its centred text sits in the middle of the bubble.
void SErrorPopup::layoutSubviews() { m_label->setFrame(bounds()); }

Size SErrorPopup::naturalSize() const {
    int i = sizeIndex();
    // The text is measured within the maximum width, then both axes are capped. Example on a
    // phone: text of 150 × 34 gives 170 × 54; any height over 90 becomes 110.
    Size text = host::ui::measureText(m_label->attributedText(), POPUP_MAX_WIDTH[i], 0);
    double width = std::min(text.width, POPUP_MAX_WIDTH[i]);
    double height = std::min(text.height, POPUP_MAX_HEIGHT[i]);
    return {width + POPUP_MARGIN[i], height + POPUP_MARGIN[i]};
}

void SErrorPopup::setText(const std::string& text) {
    m_label->setText(text);
    // Redraws the bubble for the new text; the frame only changes on the next anchorToRect.
    setNeedsDisplay();
}

std::string SErrorPopup::text() const { return m_label->text(); }

// Example on a phone: icon frame right edge 300, bottom 50, natural width 180. The width becomes
// 211, x = 300 + 8 − 211 = 97 and y = 48. Only the left and top are clamped at 0.
void SErrorPopup::anchorToRect(const Rect& rect) {
    int i = sizeIndex();
    Size size = naturalSize();
    double width = std::max(size.width, POPUP_MIN_WIDTH[i]);
    double x = rect.maxX() + POPUP_RIGHT_OFFSET[i] - width;
    if (x <= 0) x = 0;
    double y = rect.maxY() - POPUP_OVERLAP;
    if (y <= 0) y = 0;
    setFrame(Rect(x, y, width, size.height).integral());
}

// computeSize also resizes labels to their text, so it must run before either placement. Content
// wider than the box switches to two rows; otherwise the one row is centred horizontally.
void SHVBox::layoutSubviews() {
    m_twoRowLayout = false;
    m_size = static_cast<float>(bounds().width());
    m_contentSize = computeSize();
    if (m_contentSize > m_size) {
        m_twoRowLayout = true;
        setupTwoRowLayout();
    } else {
        setUpRowElementsStartingAtIndex(0, static_cast<int>(subviews().size()), Point{(m_size - m_contentSize) * 0.5, 0});
    }
}

// Example: subviews 50 and 80 wide with spacing 10 give 50 + 80 + 10 = 140.
float SHVBox::computeSize() {
    double sum = 0;
    for (const auto& view : subviews()) {
        if (auto* label = dynamic_cast<host::ui::Label*>(view.get())) {
            Rect f = label->frame();
            label->setFrame(Rect(f.minX(), f.minY(), std::floor(measuredWidth(*label) + 0.5), f.height()));
        }
        sum += view->frame().width();
    }
    if (subviews().size() >= 2) sum += static_cast<double>(m_spacing) * static_cast<double>(subviews().size() - 1);
    return static_cast<float>(sum);
}

void SHVBox::setupTwoRowLayout() {
    // The first row must be placed before the second, which starts at the first subview's new x.
    int n = calculateElementsInFirstRow();
    setupLayoutForFirstRow(n);
    setupLayoutForSecondRow(n);
}

// Spacing is not counted here. Example: box 200, widths 120, 60 and 70: the running sums are 120,
// 180 and 250, so 2 subviews go in the first row.
int SHVBox::calculateElementsInFirstRow() {
    const auto& views = subviews();
    double sum = 0;
    for (size_t i = 0; i < views.size(); ++i) {
        sum += views[i]->frame().width();
        // The first subview always takes the first row, even when it alone is wider than the box:
        // an empty first row would leave the second one at a stale position.
        if (sum > m_size) return std::max(1, static_cast<int>(i));
    }
    return static_cast<int>(views.size());
}

void SHVBox::setupLayoutForFirstRow(int count) {
    const auto& views = subviews();
    double sum = 0;
    for (int i = 0; i < count && i < static_cast<int>(views.size()); ++i) sum += views[static_cast<size_t>(i)]->frame().width();
    // Centres the first row using the width sum without spacing.
    setUpRowElementsStartingAtIndex(0, count, Point{(m_size - sum) * 0.5, 0});
}

void SHVBox::setupLayoutForSecondRow(int count) {
    const auto& views = subviews();
    if (views.empty()) return;
    Rect first = views.front()->frame();
    // The second row starts at the first row's left edge, one first-subview height down.
    setUpRowElementsStartingAtIndex(count, static_cast<int>(views.size()), Point{first.minX(), first.height()});
}

// Works on a copy of the subview list. In one-row mode, a view shorter than the box is
// bottom-aligned: a 20-high view in a 30-high box gets y 10. In two-row mode, every view takes
// position.y.
void SHVBox::setUpRowElementsStartingAtIndex(int first, int end, Point position) {
    auto views = subviews();
    double boxHeight = bounds().height();
    double x = position.x;
    for (int i = std::max(0, first); i < end && i < static_cast<int>(views.size()); ++i) {
        auto& view = views[static_cast<size_t>(i)];
        Rect f = view->frame();
        double y = f.height() >= boxHeight || m_twoRowLayout ? position.y : boxHeight - f.height();
        view->setFrame(Rect(x, y, f.width(), f.height()));
        x += f.width() + static_cast<double>(m_spacing);
    }
}

} // namespace kcs::identity
