/*
 * Runs the date-of-birth and gender dialog. SAgeQueryController builds a panel of three date
 * buttons, each with a drop-down picker, plus a gender row, a DONE button, two legal links and a
 * close button. It lays the panel out by hand on each layout pass of its root SBaseView and shows
 * it over the root view controller's view inside a fading dimming view. The controller is the
 * pickers' data source and delegate and the tap recognizer's delegate. Picker choices fill m_dob,
 * which decides whether the gender row shows and whether DONE is enabled. DONE or close fades the
 * dialog out, then calls SAgeQueryDelegate, which logs analytics, stores adult answers and runs
 * its callbacks.
 */
#include "AgeQuery.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>

#include "AccountToolkit.h"
#include "core/Platform.h"
#include "host/base/Calendar.h"
#include "host/base/PlatformLog.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/ui/Application.h"
#include "host/ui/Canvas.h"
#include "host/ui/Image.h"
#include "host/ui/Window.h"
#include "io/Registry.h"
#include "lang/Analytics.h"
#include "lang/Log.h"
#include "pf/AdDeviceFacts.h"

namespace kcs::identity {

using host::ui::Button;
using host::ui::Color;
using host::ui::Font;
using host::ui::Image;
using host::ui::Rect;

namespace {

constexpr const char* OPEN_SANS = "OpenSans";
constexpr const char* OPEN_SANS_CONDENSED_BOLD = "OpenSans-CondensedBold";
// At this age or older the gender row appears and answers are stored; younger answers are logged
// blank.
constexpr int ADULT_AGE = 13;
// The earliest year the year picker offers.
constexpr int FIRST_YEAR = 1900;
// Row 0 of each picker is a blank "not chosen" row, so 31 days and 12 months follow it.
constexpr int DAY_ROWS = 32;
constexpr int MONTH_ROWS = 13;
// Factor applied once to the layout sizes on a pad; see create.
constexpr double PAD_SCALE = 1.5;

const Color WHITE{1, 1, 1, 1};
const Color BLACK{0, 0, 0, 1};
const Color CLEAR{0, 0, 0, 0};

// The once flag sits beside the sizes so that replacing the state also allows the pad scaling to
// run again.
struct LayoutState {
    SAgeQueryController::LayoutSizes sizes;
    std::once_flag scaled;
};

// Returns the pointer by reference so resetLayoutSizesForTesting can swap in a new state; the
// state is heap-allocated and never freed.
LayoutState*& layoutState() {
    static LayoutState* state = new LayoutState();
    return state;
}

std::string text(const char* key, const char* defaultText) { return kcs::core::localizedString(key, defaultText); }

// Placeholder titles shown on the date buttons while their picker is at row 0.
std::string dayTitle() { return text("kavel_id_date_field_day", "Day"); }
std::string monthTitle() { return text("kavel_id_date_field_month", "Month"); }
std::string yearTitle() { return text("kavel_id_date_field_year", "Year"); }

// Codes follow SGenderView: 1 for male, 2 for female, and 0 for not chosen, which gives an empty
// name.
std::string genderText(int gender) {
    if (gender == 2) return "female";
    if (gender == 1) return "male";
    return "";
}

// The answer is stored under the registry's "id" object, beside its "accountUUID".
void writeToRegistry(const std::string& dateOfBirth, const std::string& gender) {
    // Errors from opening or writing the registry are logged as warnings and swallowed, so the
    // analytics event and the callback still follow.
    try {
        io::RegistryAccessor accessor;
        util::JSON& id = io::RegistryAccessor::getRoot()["id"];
        id["dob"] = util::JSON(dateOfBirth);
        id["gender"] = util::JSON(gender);
    } catch (const std::exception& e) {
        // The record names this source and line as the platform code always has.
        lang::log::write("", "AgeGenderQuery_ios", "writeToRegistry", 25, lang::log::WARNING,
                         "Failed to write to registry: %s", e.what());
    }
}

} // namespace

// Answers.

void SAgeQueryDelegate::onCompletedWithAge(int age, const std::string& dateOfBirth, int gender) {
    // Under 13, nothing is stored, both parameters are logged as empty strings, and no advertising
    // data is added. Otherwise the answer is stored and the date is logged. The gender is logged
    // only when one was chosen. The advertising id and tracking flag are logged only when the id
    // is non-empty. The callback receives the gender name, not its code.
    std::string genderName = genderText(gender);
    std::map<std::string, std::string> parameters;
    if (age < ADULT_AGE) {
        parameters["dob_gender_birth_date"] = "";
        parameters["dob_gender_gender"] = "";
    } else {
        writeToRegistry(dateOfBirth, genderName);
        parameters["dob_gender_birth_date"] = dateOfBirth;
        if (!genderName.empty()) parameters["dob_gender_gender"] = genderName;
        const std::string advertisingId = kcs::ads::getAdvertisingId();
        if (!advertisingId.empty()) {
            parameters["adv_id"] = advertisingId;
            parameters["adv_tracking_allowed"] = kcs::ads::isAdvertisingTrackingEnabled() ? "true" : "false";
        }
    }
    lang::analytics::logEvent("dob_gender_result", parameters);
    if (m_onCompleted) m_onCompleted(age, dateOfBirth, genderName);
}

void SAgeQueryDelegate::onCancelled() {
    lang::analytics::logEvent("dob_gender_cancel", {});
    if (m_onCancelled) m_onCancelled();
}

// Views.

void SBaseView::layoutSubviews() {
    // Each layout pass of the root view runs the controller's doLayout through this handler.
    if (m_handler) m_handler();
}

// The buttons are created only after the view is owned by a shared_ptr, because createGenderButton
// calls shared_from_this. The title keeps its measured width but takes the gender row's height.
std::shared_ptr<SGenderView> SGenderView::initWithGenderChangedHandler(Handler handler) {
    const auto& sizes = SAgeQueryController::layoutSizes();
    auto view = std::make_shared<SGenderView>();
    view->m_handler = std::move(handler);
    view->m_spacing = static_cast<float>(sizes.genderGap);
    view->m_titleLabel = std::make_shared<host::ui::Label>();
    auto& title = *view->m_titleLabel;
    title.setText(text("kavel_id_gender", "Gender"));
    title.setTextColor(WHITE);
    title.setBackgroundColor(CLEAR);
    title.setFont(Font::fontWithName(OPEN_SANS, sizes.textFontSize));
    title.sizeToFit();
    title.setFrame(Rect(title.frame().origin, host::ui::Size{title.frame().width(), sizes.genderRowHeight}));
    view->m_maleButton = view->createGenderButton(text("kavel_id_male", "Male"));
    view->m_femaleButton = view->createGenderButton(text("kavel_id_female", "Female"));
    view->addSubview(view->m_titleLabel);
    view->addSubview(view->m_maleButton);
    view->addSubview(view->m_femaleButton);
    return view;
}

std::shared_ptr<Button> SGenderView::createGenderButton(const std::string& title) {
    const auto& sizes = SAgeQueryController::layoutSizes();
    auto button = std::make_shared<Button>(host::ui::ButtonType::CUSTOM);
    // The title moves right by genderTitleInset (left +, right −), opening a gap after the radio
    // image; the content insets pad both ends.
    button->setTitleEdgeInsets({0, sizes.genderTitleInset, 0, -sizes.genderTitleInset});
    button->setContentEdgeInsets({0, sizes.genderContentInset, 0, sizes.genderContentInset});
    button->setAdjustsImageWhenHighlighted(false);
    button->setTitle(title, host::ui::CONTROL_STATE_NORMAL);
    button->setTitleColor(WHITE, host::ui::CONTROL_STATE_NORMAL);
    button->titleLabel()->setFont(Font::fontWithName(OPEN_SANS, sizes.textFontSize));
    button->setImage(Image::imageNamed("agequery_radio_button_off"), host::ui::CONTROL_STATE_NORMAL);
    button->sizeToFit();
    // The target holds a weak pointer, so the button does not keep its gender view alive.
    std::weak_ptr<SGenderView> weak = std::static_pointer_cast<SGenderView>(shared_from_this());
    button->addTarget(
        [weak](host::ui::Control& sender) {
            if (auto self = weak.lock()) self->buttonTapped(sender);
        },
        host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    return button;
}

void SGenderView::buttonTapped(host::ui::Control& sender) {
    // Any sender other than the male button counts as female.
    bool male = &sender == m_maleButton.get();
    m_maleButton->setImage(Image::imageNamed(male ? "agequery_radio_button_on" : "agequery_radio_button_off"),
                           host::ui::CONTROL_STATE_NORMAL);
    m_femaleButton->setImage(Image::imageNamed(male ? "agequery_radio_button_off" : "agequery_radio_button_on"),
                             host::ui::CONTROL_STATE_NORMAL);
    m_gender = male ? 1 : 2;
    if (m_handler) {
        Handler handler = m_handler; // the handler may drop this view
        handler(m_gender);
    }
}

void SGenderView::setTextColor(Color color) {
    m_titleLabel->setTextColor(color);
    m_maleButton->setTitleColor(color, host::ui::CONTROL_STATE_NORMAL);
    m_femaleButton->setTitleColor(color, host::ui::CONTROL_STATE_NORMAL);
}

// Like SHVBox::computeSize, except labels also take their measured height, rounded.
float SGenderView::computeSize() {
    double sum = 0;
    for (const auto& view : subviews()) {
        if (auto* label = dynamic_cast<host::ui::Label*>(view.get())) {
            host::ui::Size size = host::ui::measureText(label->attributedText(), 0, 1);
            Rect f = label->frame();
            label->setFrame(Rect(f.minX(), f.minY(), std::floor(size.width + 0.5), std::floor(size.height + 0.5)).integral());
        }
        sum += view->frame().width();
    }
    if (subviews().size() >= 2) sum += static_cast<double>(m_spacing) * static_cast<double>(subviews().size() - 1);
    return static_cast<float>(sum);
}

void SGenderView::layoutSubviews() {
    double width = bounds().width();
    double height = bounds().height();
    // Centres the row. When the content is wider than the view, it starts at x 0 instead. Example:
    // width 300 and content 200 give x = 50. Each subview is centred vertically, or put at the top
    // when it is taller than the view.
    double x = (width - std::min(width, static_cast<double>(computeSize()))) / 2;
    for (const auto& view : subviews()) {
        Rect f = view->frame();
        double y = f.height() > height ? 0 : (height - f.height()) / 2;
        view->setFrame(Rect(x, y, f.width(), f.height()));
        x += f.width() + static_cast<double>(m_spacing);
    }
}

// User interaction is switched on so the label receives the touches that open its URL.
SLinkLabel::SLinkLabel(std::string url) : m_url(std::move(url)) {
    setBackgroundColor(CLEAR);
    setUserInteractionEnabled(true);
}

void SLinkLabel::touchesBegan(const host::ui::Touches& touches) {
    (void)touches;
    // Saves the current colour so the end or cancel of the touch can restore it.
    m_color = textColor();
    setTextColor(m_highlightColor);
    setNeedsDisplay();
}

// Moving the finger does not remove the highlight; touchesEnded decides whether it counts.
void SLinkLabel::touchesMoved(const host::ui::Touches& touches) { (void)touches; }

void SLinkLabel::touchesCancelled(const host::ui::Touches& touches) {
    (void)touches;
    setTextColor(m_color);
    setNeedsDisplay();
}

// Always restores the colour. The URL opens only when the first touch belongs to this label and
// ends within its bounds, edges included. An empty URL never opens.
void SLinkLabel::touchesEnded(const host::ui::Touches& touches) {
    setTextColor(m_color);
    setNeedsDisplay();
    if (touches.empty() || m_url.empty()) return;
    const auto& touch = touches.front();
    if (touch->view.lock().get() != this) return;
    host::ui::Point p = touch->locationInView(this);
    Rect b = bounds();
    if (p.x >= 0 && p.x <= b.width() && p.y >= 0 && p.y <= b.height()) {
        host::ui::Application::sharedApplication().openURL(m_url);
    }
}

void SLinkLabel::drawRect(host::ui::Canvas& canvas, const Rect& rect) {
    Label::drawRect(canvas, rect);
    // The underline sits just below the baseline: the label's bottom plus the font's descender
    // (about a quarter of the size, negative).
    double descender = -font().pointSize * 0.25;
    // Example: a 16-point font in a 22-high label puts the one-point line at y = 22 + 0.5 − 4 =
    // 18.5, in the current text colour.
    canvas.fillRect(Rect(0, bounds().height() + 0.5 + descender, bounds().width(), 1), textColor());
}

// The controller.

const SAgeQueryController::LayoutSizes& SAgeQueryController::layoutSizes() { return layoutState()->sizes; }

// Puts back unscaled sizes and a fresh once flag, so the next create applies the pad scaling
// again.
void SAgeQueryController::resetLayoutSizesForTesting() {
    LayoutState*& state = layoutState();
    delete state;
    state = new LayoutState();
}

std::shared_ptr<SAgeQueryController> SAgeQueryController::create() {
    LayoutState* state = layoutState();
    // The once flag is used up on every idiom, so a non-pad run never scales. On a pad each listed
    // size is multiplied by 1.5, so 12 becomes 18. Sizes outside the list keep their value.
    std::call_once(state->scaled, [state] {
        if (host::device::interfaceIdiom() != host::device::IDIOM_PAD) return;
        LayoutSizes& s = state->sizes;
        for (double* value : {&s.textFontSize, &s.doneFontSize, &s.genderRowHeight, &s.genderGap, &s.genderTitleInset,
                              &s.genderContentInset, &s.dateTitleInsetRight, &s.closeSide, &s.closeMargin,
                              &s.titleTop, &s.titleHeight, &s.dateGap, &s.dateToGenderGap, &s.genderToDoneGap,
                              &s.doneToTermsGap, &s.termsToPrivacyGap}) {
            *value *= PAD_SCALE;
        }
    });
    // init uses shared_from_this, so it can only run once the shared_ptr owns the controller, not
    // from the constructor.
    std::shared_ptr<SAgeQueryController> controller(new SAgeQueryController());
    controller->init();
    return controller;
}

SAgeQueryController::~SAgeQueryController() {
    // The controls outlive the controller only inside a dimming view; none may call back into it.
    if (m_doneButton) m_doneButton->removeAllTargets();
    if (m_closeButton) m_closeButton->removeAllTargets();
    for (auto* button : {m_dayButton.get(), m_monthButton.get(), m_yearButton.get()}) {
        if (button) button->removeAllTargets();
    }
}

// Fills grey, multiplies the image over it so its colours drop to half, then keeps only the
// image's alpha shape. The result is the disabled DONE background. A null image, a failed context
// or a failed render returns the original.
std::shared_ptr<const Image> SAgeQueryController::tintedImage(const std::shared_ptr<const Image>& image) {
    if (!image) return image;
    auto context = host::ui::makeImageContext(image->size(), false, image->scale());
    if (!context) return image;
    Rect rect(0, 0, image->size().width, image->size().height);
    host::ui::Canvas& canvas = context->canvas();
    canvas.fillRect(rect, Color{0.5, 0.5, 0.5, 1});
    canvas.drawImage(*image, rect, host::ui::BlendMode::MULTIPLY, 1);
    canvas.drawImage(*image, rect, host::ui::BlendMode::DESTINATION_IN, 1);
    auto tinted = context->image();
    return tinted ? tinted : image;
}

std::shared_ptr<Button> SAgeQueryController::makeDateButton(const std::string& title) {
    const LayoutSizes& sizes = layoutSizes();
    auto button = std::make_shared<Button>(host::ui::ButtonType::CUSTOM);
    button->setAdjustsImageWhenHighlighted(false);
    button->titleLabel()->setFont(Font::fontWithName(OPEN_SANS, sizes.textFontSize));
    button->setBackgroundImage(Image::imageNamed("agequery_dmy_button"), host::ui::CONTROL_STATE_NORMAL);
    button->setTitleEdgeInsets({0, 0, 0, sizes.dateTitleInsetRight});
    button->setTitleColor(BLACK, host::ui::CONTROL_STATE_NORMAL);
    // A weak pointer, so the button's target does not keep the controller alive.
    std::weak_ptr<SAgeQueryController> weak = std::static_pointer_cast<SAgeQueryController>(shared_from_this());
    button->addTarget(
        [weak](host::ui::Control& sender) {
            if (auto self = weak.lock()) self->buttonTapped(sender);
        },
        host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    button->setTitle(title, host::ui::CONTROL_STATE_NORMAL);
    return button;
}

// The aliasing shared_ptr constructors make the data-source and delegate pointers share the
// controller's ownership while pointing at its interfaces. The width starts at 0; doLayout and
// togglePicker match it to the date button.
std::shared_ptr<host::ui::PickerView> SAgeQueryController::createStyledPicker() {
    auto self = std::static_pointer_cast<SAgeQueryController>(shared_from_this());
    auto picker = std::make_shared<host::ui::PickerView>(Rect(0, 0, 0, PICKER_HEIGHT));
    picker->setDataSource(std::shared_ptr<host::ui::PickerViewDataSource>(self, self.get()));
    picker->setDelegate(std::shared_ptr<host::ui::PickerViewDelegate>(self, self.get()));
    picker->layer()->setCornerRadius(5);
    picker->layer()->setBorderWidth(1);
    picker->layer()->setBorderColor(Color{0.5, 0.5, 0.5, 1});
    picker->setOpaque(true);
    picker->setBackgroundColor(WHITE);
    return picker;
}

void SAgeQueryController::init() {
    const LayoutSizes& sizes = layoutSizes();
    auto self = std::static_pointer_cast<SAgeQueryController>(shared_from_this());
    std::weak_ptr<SAgeQueryController> weak = self;
    setModalTransitionStyle(host::ui::ModalTransitionStyle::CROSS_DISSOLVE);

    m_titleLabel = std::make_shared<host::ui::Label>();
    m_titleLabel->setText(text("kavel_id_age_gender_title", "Please enter your date of birth"));
    m_titleLabel->setBackgroundColor(CLEAR);
    m_titleLabel->setTextColor(WHITE);
    m_titleLabel->setFont(Font::fontWithName(OPEN_SANS, sizes.textFontSize));
    m_titleLabel->setNumberOfLines(0);
    m_titleLabel->setTextAlignment(host::ui::TextAlignment::CENTER);

    m_genderView = SGenderView::initWithGenderChangedHandler([weak](int gender) {
        if (auto controller = weak.lock()) controller->onGenderChanged(gender);
    });

    // Taken once: the year rows and the year titles use this year for as long as the controller
    // lives.
    m_currentYear = host::base::Calendar::current().components(host::base::Date::now()).year;
    m_monthArray = SUtils::monthArray();

    m_dayButton = makeDateButton(dayTitle());
    m_monthButton = makeDateButton(monthTitle());
    m_yearButton = makeDateButton(yearTitle());

    m_dayPicker = createStyledPicker();
    m_monthPicker = createStyledPicker();
    m_yearPicker = createStyledPicker();

    m_doneButton = std::make_shared<Button>(host::ui::ButtonType::CUSTOM);
    auto doneImage = Image::imageNamed("agequery_done_button");
    m_doneButton->setBackgroundImage(doneImage, host::ui::CONTROL_STATE_NORMAL);
    m_doneButton->setBackgroundImage(tintedImage(doneImage), host::ui::CONTROL_STATE_DISABLED);
    m_doneButton->setBackgroundImage(Image::imageNamed("agequery_done_button_down"), host::ui::CONTROL_STATE_HIGHLIGHTED);
    m_doneButton->setTitle(text("kavel_id_done", "DONE"), host::ui::CONTROL_STATE_NORMAL);
    // DONE starts disabled; didSelectRow and onGenderChanged enable it once the answers are
    // enough.
    m_doneButton->setEnabled(false);
    m_doneButton->titleLabel()->setFont(Font::fontWithName(OPEN_SANS_CONDENSED_BOLD, sizes.doneFontSize));
    m_doneButton->setTitleColor(BLACK, host::ui::CONTROL_STATE_NORMAL);
    m_doneButton->setTitleColor(Color{0, 0, 0, 0.5}, host::ui::CONTROL_STATE_DISABLED);
    m_doneButton->addTarget(
        [weak](host::ui::Control&) {
            if (auto controller = weak.lock()) controller->doneButtonTapped();
        },
        host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    m_doneButton->sizeToFit();

    std::string site = legalPagesBaseUrl();
    m_tosLabel = std::make_shared<SLinkLabel>(site + "/eula");
    m_ppLabel = std::make_shared<SLinkLabel>(site + "/privacy");
    m_tosLabel->setText(text("kavel_id_terms_of_service", "Terms of Service"));
    m_ppLabel->setText(text("kavel_id_privacy_policy", "Privacy Policy"));
    for (auto* link : {m_tosLabel.get(), m_ppLabel.get()}) {
        link->setTextColor(WHITE);
        link->setFont(Font::fontWithName(OPEN_SANS, sizes.textFontSize));
        link->sizeToFit();
    }

    m_closeButton = std::make_shared<Button>(host::ui::ButtonType::CUSTOM);
    auto closeImage = Image::imageNamed("agequery_close_button");
    m_closeButton->setImage(closeImage, host::ui::CONTROL_STATE_NORMAL);
    // Pins the image to the top right of a closeSide square. With closeSide 30 and a 20 × 20
    // image, the left and bottom insets are 10. A missing image counts as 0 × 0.
    host::ui::Size closeSize = closeImage ? closeImage->size() : host::ui::Size{};
    m_closeButton->setImageEdgeInsets(
        {0, sizes.closeSide - closeSize.width, sizes.closeSide - closeSize.height, 0});
    m_closeButton->addTarget(
        [weak](host::ui::Control&) {
            if (auto controller = weak.lock()) controller->closeButtonTapped();
        },
        host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);

    // The gender row stays hidden until a complete date of 13 or more is chosen; the pickers show
    // only when their button is tapped.
    m_genderView->setHidden(true);
    m_dayPicker->setHidden(true);
    m_monthPicker->setHidden(true);
    m_yearPicker->setHidden(true);

    m_background = std::make_shared<host::ui::ImageView>(Image::imageNamed("agequery_background"));
    m_background->setUserInteractionEnabled(true);
    m_background->setClipsToBounds(true);
    // The background image's own size sets the panel size, which doLayout then centres.
    m_background->sizeToFit();
    m_tapRecognizer = std::make_shared<host::ui::TapGestureRecognizer>([weak](host::ui::GestureRecognizer& recognizer) {
        // Acts only when the tap has ended; earlier recognizer states are ignored.
        if (recognizer.state() != host::ui::GestureState::ENDED) return;
        if (auto controller = weak.lock()) controller->handleTap();
    });
    m_tapRecognizer->setDelegate(std::shared_ptr<host::ui::GestureRecognizerDelegate>(self, self.get()));
    m_background->addGestureRecognizer(m_tapRecognizer);
    // The pickers are added last, so an open picker draws over the buttons and rows below it.
    for (const std::shared_ptr<host::ui::View>& view :
         std::initializer_list<std::shared_ptr<host::ui::View>>{m_titleLabel, m_dayButton, m_monthButton, m_yearButton,
                                                                m_doneButton, m_genderView, m_tosLabel, m_ppLabel,
                                                                m_closeButton, m_dayPicker, m_monthPicker, m_yearPicker}) {
        m_background->addSubview(view);
    }
}

// The background is the root's only subview; the root calls doLayout through a weak pointer on
// every layout pass.
void SAgeQueryController::loadView() {
    std::weak_ptr<SAgeQueryController> weak = std::static_pointer_cast<SAgeQueryController>(shared_from_this());
    auto root = std::make_shared<SBaseView>([weak] {
        if (auto controller = weak.lock()) controller->doLayout();
    });
    root->addSubview(m_background);
    setView(root);
}

// The panel is centred in the root view, and every frame below is in panel coordinates of width W.
// The pickers only get the width of their button here; togglePicker positions them when shown.
void SAgeQueryController::doLayout() {
    const LayoutSizes& s = layoutSizes();
    Rect bounds = view()->bounds();
    Rect panel = m_background->frame();
    m_background->setFrame(Rect(bounds.minX() + (bounds.width() - panel.width()) / 2,
                                bounds.minY() + (bounds.height() - panel.height()) / 2, panel.width(), panel.height()));
    double W = panel.width();

    m_titleLabel->setFrame(Rect(0, s.titleTop, W, s.titleHeight).integral());

    const std::pair<Button*, host::ui::PickerView*> pairs[] = {
        {m_dayButton.get(), m_dayPicker.get()}, {m_monthButton.get(), m_monthPicker.get()},
        {m_yearButton.get(), m_yearPicker.get()}};
    for (auto [button, picker] : pairs) {
        button->sizeToFit();
        Rect p = picker->frame();
        picker->setFrame(Rect(p.minX(), p.minY(), button->frame().width(), p.height()));
    }
    double y = s.titleTop + s.titleHeight;
    // Centres the three buttons with two gaps. Example: W 400, buttons 100, 120 and 80, dateGap
    // 10: x = (400 − 300 − 20) / 2 = 40, so the buttons start at 40, 150 and 280.
    double x = (W - m_dayButton->frame().width() - m_monthButton->frame().width() - m_yearButton->frame().width() -
                2 * s.dateGap) / 2;
    for (auto [button, picker] : pairs) {
        (void)picker;
        Rect f = button->frame();
        button->setFrame(Rect(x, y, f.width(), f.height()).integral());
        x += f.width() + s.dateGap;
    }

    // The gender row is placed even while hidden, so DONE and the links keep their places when it
    // appears.
    m_genderView->setFrame(Rect(0, m_yearButton->frame().maxY() + s.dateToGenderGap, W, s.genderRowHeight));
    Rect done = m_doneButton->frame();
    m_doneButton->setFrame(
        Rect((W - done.width()) / 2, m_genderView->frame().maxY() + s.genderToDoneGap, done.width(), done.height()).integral());
    Rect tos = m_tosLabel->frame();
    m_tosLabel->setFrame(
        Rect((W - tos.width()) / 2, m_doneButton->frame().maxY() + s.doneToTermsGap, tos.width(), tos.height()).integral());
    Rect pp = m_ppLabel->frame();
    m_ppLabel->setFrame(
        Rect((W - pp.width()) / 2, m_tosLabel->frame().maxY() + s.termsToPrivacyGap, pp.width(), pp.height()).integral());
    // The close button sits in the panel's top-right corner, closeMargin in from both edges.
    m_closeButton->setFrame(Rect(W - s.closeSide - s.closeMargin, s.closeMargin, s.closeSide, s.closeSide));
}

// Showing and hiding.

std::shared_ptr<host::ui::ViewController> SAgeQueryController::getRootViewController() {
    // Prefers the key window when it is at the normal level, then the first window. It falls back
    // to the key window at any level, and returns null with no windows.
    auto& app = host::ui::Application::sharedApplication();
    auto key = app.keyWindow();
    if (key && key->windowLevel() == host::ui::WINDOW_LEVEL_NORMAL) return key->rootViewController();
    auto windows = app.windows();
    if (!windows.empty()) return windows.front()->rootViewController();
    return key ? key->rootViewController() : nullptr;
}

uint32_t SAgeQueryController::supportedInterfaceOrientations() const {
    auto root = getRootViewController();
    // Follows the root controller, except when the root is this controller, which would call
    // itself.
    return root && root.get() != this ? root->supportedInterfaceOrientations()
                                      : ViewController::supportedInterfaceOrientations();
}

bool SAgeQueryController::shouldAutorotate() const {
    auto root = getRootViewController();
    return root && root.get() != this ? root->shouldAutorotate() : ViewController::shouldAutorotate();
}

// Nothing shows without a root controller. The dimming view covers the root view and resizes with
// it. The dialog fills the dimming view, so doLayout centres the panel over the root view. It
// starts fully transparent and fades in.
void SAgeQueryController::present() {
    auto root = getRootViewController();
    if (!root) return;
    const auto& rootView = root->view();
    auto dimming = std::make_shared<host::ui::View>(rootView->bounds());
    dimming->setBackgroundColor(Color{0, 0, 0, 0.5});
    dimming->setAutoresizingMask(host::ui::FLEXIBLE_WIDTH | host::ui::FLEXIBLE_HEIGHT);
    const auto& dialog = view();
    dialog->setFrame(dimming->bounds());
    dialog->setAutoresizingMask(host::ui::FLEXIBLE_WIDTH | host::ui::FLEXIBLE_HEIGHT);
    dimming->addSubview(dialog);
    dimming->setAlpha(0);
    rootView->addSubview(dimming);
    {
        // Stored under the mutex because cleanUpThreadSafe reads it from any thread.
        host::base::MutexLock lock(m_dimmingMutex);
        m_dimmingView = dimming;
    }
    host::ui::View::animateWithDuration(FADE_SECONDS, [dimming] { dimming->setAlpha(1); });
}

void SAgeQueryController::dismiss() {
    // Does nothing if the view was never loaded or never presented. Otherwise the dimming view
    // fades out and is removed when the animation completes, whatever the finished flag says.
    if (!isViewLoaded()) return;
    auto dimming = view()->superview();
    if (!dimming) return;
    host::ui::View::animateWithDuration(
        FADE_SECONDS, [dimming] { dimming->setAlpha(0); }, [dimming](bool) { dimming->removeFromSuperview(); });
}

// Only the read of the stored view takes the lock; the removal is posted to the main run loop. It
// logs and removes the view only when it is still attached, so a dialog already dismissed is left
// alone.
void SAgeQueryController::cleanUpThreadSafe() {
    std::weak_ptr<host::ui::View> dimming;
    {
        host::base::MutexLock lock(m_dimmingMutex);
        dimming = m_dimmingView;
    }
    host::base::MainRunLoop::shared().post([dimming] {
        auto view = dimming.lock();
        if (!view || !view->superview()) return;
        host::base::platformLog("WARNING: AgeGenderQuery destroyed while shown!");
        view->removeFromSuperview();
    });
}

// Settings.

void SAgeQueryController::setCancellable(bool cancellable) { m_closeButton->setHidden(!cancellable); }

void SAgeQueryController::setTitleText(const char* title) {
    // A null or empty title keeps the localized default.
    if (title == nullptr || *title == '\0') return;
    m_titleLabel->setText(title);
}

void SAgeQueryController::setTextColor(Color color) {
    m_titleLabel->setTextColor(color);
    m_genderView->setTextColor(color);
    m_tosLabel->setTextColor(color);
    m_ppLabel->setTextColor(color);
}

void SAgeQueryController::setButtonTextColor(Color color) {
    m_doneButton->setTitleColor(color, host::ui::CONTROL_STATE_NORMAL);
    // The disabled title uses the same colour at half alpha.
    m_doneButton->setTitleColor(Color{color.red, color.green, color.blue, 0.5}, host::ui::CONTROL_STATE_DISABLED);
    for (auto* button : {m_dayButton.get(), m_monthButton.get(), m_yearButton.get()}) {
        button->setTitleColor(color, host::ui::CONTROL_STATE_NORMAL);
    }
}

void SAgeQueryController::setHighlightColor(Color color) {
    m_tosLabel->setHighlightColor(color);
    m_ppLabel->setHighlightColor(color);
}

void SAgeQueryController::setRequiresGender(bool requiresGender) {
    // Unchanged values return early; otherwise the DONE check is re-run with the current gender.
    if (requiresGender == m_requiresGender) return;
    m_requiresGender = requiresGender;
    onGenderChanged(m_genderView->gender());
}

// Pickers.

int SAgeQueryController::numberOfComponentsInPickerView(host::ui::PickerView& picker) {
    (void)picker;
    return 1;
}

int SAgeQueryController::numberOfRowsInComponent(host::ui::PickerView& picker, int component) {
    (void)component;
    if (&picker == m_dayPicker.get()) return DAY_ROWS;
    if (&picker == m_monthPicker.get()) return MONTH_ROWS;
    // Row r shows year m_currentYear − r + 1, so the last row, m_currentYear − 1899, shows 1900.
    if (&picker == m_yearPicker.get()) return m_currentYear - (FIRST_YEAR - 2);
    return 0;
}

std::optional<std::string> SAgeQueryController::titleForRow(host::ui::PickerView& picker, int row, int component) {
    (void)component;
    // Row 0 is the blank row. nullopt marks an unknown picker, for which viewForRow returns null.
    if (row <= 0) return std::string();
    if (&picker == m_dayPicker.get()) return std::to_string(row);
    if (&picker == m_monthPicker.get()) {
        return row <= static_cast<int>(m_monthArray.size()) ? m_monthArray[static_cast<size_t>(row - 1)] : std::string();
    }
    if (&picker == m_yearPicker.get()) return std::to_string(m_currentYear - row + 1);
    return std::nullopt;
}

std::shared_ptr<host::ui::View> SAgeQueryController::viewForRow(host::ui::PickerView& picker, int row, int component,
                                                                std::shared_ptr<host::ui::View> reusingView) {
    std::optional<std::string> title = titleForRow(picker, row, component);
    if (!title) return nullptr;
    // A reused view that is not a label is replaced by a new label.
    auto label = std::dynamic_pointer_cast<host::ui::Label>(reusingView);
    if (!label) label = std::make_shared<host::ui::Label>();
    label->setBackgroundColor(CLEAR);
    label->setTextAlignment(host::ui::TextAlignment::CENTER);
    label->setFont(Font::fontWithName(OPEN_SANS, layoutSizes().textFontSize));
    label->setText(*title);
    return label;
}

// Row 0 resets that part of the date to 0 and puts back the placeholder title. After each change,
// the gender row shows only for a complete date with an age of 13 or more. DONE needs a valid,
// non-future date and, for such an adult with gender required, a chosen gender.
void SAgeQueryController::didSelectRow(host::ui::PickerView& picker, int row, int component) {
    (void)component;
    if (&picker == m_dayPicker.get()) {
        m_dob.day = row;
        m_dayButton->setTitle(row > 0 ? std::to_string(row) : dayTitle(), host::ui::CONTROL_STATE_NORMAL);
    } else if (&picker == m_monthPicker.get()) {
        m_dob.month = row;
        m_monthButton->setTitle(row > 0 ? *titleForRow(picker, row, 0) : monthTitle(), host::ui::CONTROL_STATE_NORMAL);
    } else if (&picker == m_yearPicker.get()) {
        m_dob.year = row > 0 ? m_currentYear - row + 1 : 0;
        m_yearButton->setTitle(row > 0 ? std::to_string(m_dob.year) : yearTitle(), host::ui::CONTROL_STATE_NORMAL);
    } else {
        return;
    }
    bool complete = m_dob.day != 0 && m_dob.month != 0 && m_dob.year != 0;
    int age = complete ? ageFromBirthday(m_dob.day, m_dob.month, m_dob.year) : 0;
    m_genderView->setHidden(!(complete && age >= ADULT_AGE));
    bool enabled = validateBirthday(m_dob.day, m_dob.month, m_dob.year);
    if (enabled && age >= ADULT_AGE && m_requiresGender) enabled = m_genderView->gender() != 0;
    m_doneButton->setEnabled(enabled);
    view()->setNeedsLayout();
}

void SAgeQueryController::onGenderChanged(int gender) {
    if (!m_requiresGender) return;
    // Does nothing when gender is not required; setRequiresGender runs this check as well.
    bool valid = validateBirthday(m_dob.day, m_dob.month, m_dob.year);
    // A gender is asked of users of 13 or more only; a younger user cannot choose one.
    bool needsGender = valid && ageFromBirthday(m_dob.day, m_dob.month, m_dob.year) >= ADULT_AGE;
    m_doneButton->setEnabled(valid && (!needsGender || gender != 0));
}

bool SAgeQueryController::validateBirthday(int day, int month, int year) {
    // The text the date formatter of format "ddMMyyyy" would read, parsed in GMT.
    char formatted[32];
    // The length check rejects years that print as more than four characters, such as 12345 or a
    // negative year. Day 7 and month 4 print as "0704" before the year.
    std::snprintf(formatted, sizeof formatted, "%02d%02d%04d", day, month, year);
    if (std::string(formatted).size() != 8) return false;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > host::base::daysInMonth(year, month)) return false;
    // Days since the epoch times 86,400,000 ms gives that date's midnight GMT, so today's date
    // passes and any later date fails.
    int64_t midnightMillis = host::base::daysFromCivil(year, month, day) * 86400000;
    return midnightMillis <= host::base::Date::now().millisSince1970();
}

int SAgeQueryController::ageFromBirthday(int day, int month, int year) {
    host::base::Calendar calendar = host::base::Calendar::current();
    host::base::DateComponents wanted;
    wanted.year = year;
    wanted.month = month;
    wanted.day = day;
    // The components go through the current calendar and back. The age is the year difference,
    // less one if this year's birthday has not come yet. Born month 6 day 10 with today month 6
    // day 9 counts one year less.
    host::base::DateComponents birth = calendar.components(calendar.dateFromComponents(wanted));
    host::base::DateComponents now = calendar.components(host::base::Date::now());
    int age = now.year - birth.year;
    if (now.month < birth.month || (now.month == birth.month && now.day < birth.day)) --age;
    return age;
}

void SAgeQueryController::buttonTapped(host::ui::Control& sender) {
    host::ui::PickerView* target = nullptr;
    if (&sender == m_dayButton.get()) target = m_dayPicker.get();
    if (&sender == m_monthButton.get()) target = m_monthPicker.get();
    if (&sender == m_yearButton.get()) target = m_yearPicker.get();
    if (!target) return;
    // Opening one picker closes the other two.
    for (auto* picker : {m_dayPicker.get(), m_monthPicker.get(), m_yearPicker.get()}) {
        if (picker != target) picker->setHidden(true);
    }
    togglePicker(*target, static_cast<Button&>(sender));
    // While a picker is open, the gender row, DONE and the links stop taking touches, so a tap
    // that closes a picker triggers nothing beneath it.
    setPickerDependentsEnabled();
}

// An open picker closes. A closed one takes its button's width and is centred on the button,
// covering it.
void SAgeQueryController::togglePicker(host::ui::PickerView& picker, Button& button) {
    if (!picker.isHidden()) {
        picker.setHidden(true);
        return;
    }
    Rect b = button.frame();
    Rect p = picker.frame();
    picker.setFrame(Rect(p.minX(), p.minY(), b.width(), p.height()));
    picker.setCenter({b.midX(), b.midY()});
    picker.setHidden(false);
}

bool SAgeQueryController::anyPickerShown() const {
    return !m_dayPicker->isHidden() || !m_monthPicker->isHidden() || !m_yearPicker->isHidden();
}

void SAgeQueryController::setPickerDependentsEnabled() {
    bool enabled = !anyPickerShown();
    m_genderView->setUserInteractionEnabled(enabled);
    m_doneButton->setUserInteractionEnabled(enabled);
    m_tosLabel->setUserInteractionEnabled(enabled);
    m_ppLabel->setUserInteractionEnabled(enabled);
}

// Closes every picker and gives touches back to the rest of the panel.
void SAgeQueryController::handleTap() {
    m_dayPicker->setHidden(true);
    m_monthPicker->setHidden(true);
    m_yearPicker->setHidden(true);
    setPickerDependentsEnabled();
}

bool SAgeQueryController::gestureRecognizerShouldReceiveTouch(host::ui::GestureRecognizer& recognizer,
                                                              const host::ui::Touch& touch) {
    (void)recognizer;
    (void)touch;
    // The background tap only receives touches while a picker is open, so ordinary taps on the
    // panel reach its controls.
    return anyPickerShown();
}

bool SAgeQueryController::gestureRecognizerShouldBegin(host::ui::GestureRecognizer& recognizer) {
    (void)recognizer;
    return true;
}

bool SAgeQueryController::shouldRecognizeSimultaneouslyWith(host::ui::GestureRecognizer& recognizer,
                                                            host::ui::GestureRecognizer& other) {
    (void)recognizer;
    (void)other;
    // Lets the background tap run alongside any other recognizer.
    return true;
}

// Re-validates in case the date went stale. Under 13, the gender is sent as 0 whatever was chosen.
// The date is zero-padded year-month-day, so month 4 and day 7 end in "-04-07". The fade-out
// starts before the delegate is called.
void SAgeQueryController::doneButtonTapped() {
    if (!validateBirthday(m_dob.day, m_dob.month, m_dob.year)) return;
    auto self = shared_from_this(); // the delegate may drop the controller
    int age = ageFromBirthday(m_dob.day, m_dob.month, m_dob.year);
    int gender = age >= ADULT_AGE ? m_genderView->gender() : 0;
    char dateOfBirth[32];
    std::snprintf(dateOfBirth, sizeof dateOfBirth, "%04d-%02d-%02d", m_dob.year, m_dob.month, m_dob.day);
    dismiss();
    if (auto delegate = m_delegate.lock()) delegate->onCompletedWithAge(age, dateOfBirth, gender);
}

void SAgeQueryController::closeButtonTapped() {
    // Keeps the controller alive while the delegate runs, as in doneButtonTapped.
    auto self = shared_from_this();
    dismiss();
    if (auto delegate = m_delegate.lock()) delegate->onCancelled();
}

} // namespace kcs::identity
