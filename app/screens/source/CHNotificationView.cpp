/*
 * Builds and lays out a modal notification dialog. An outer view holds a full-size container, and
 * the container holds a shadowed, rounded box with a close button beside it. The box carries a
 * gradient layer, a title, a message and a rounded confirmation button. The integer frame size
 * chooses both the box size (recalculateVisibleFrame) and where the labels sit inside it
 * (layoutSubviews), so setViewFrameSize followed by a layout pass reshapes the dialog. The two
 * small subclasses fill the box with a date picker or an image, sized from its portrait-normalised
 * bounds.
 */
#include "app/screens/CHNotificationView.h"

#include "app/core/ColorExtensions.h"

#include <vector>

using host::base::Color;
using host::ui::Point;
using host::ui::Rect;

namespace {

constexpr Color CLEAR{0, 0, 0, 0};
constexpr Color WHITE{1, 1, 1, 1};

// Parses at full opacity; any string the parser rejects becomes white instead of failing.
Color hex(const char* text) { return colorFromHexString(std::string(text), 1.0).value_or(WHITE); }

// Keeps the given order, so colour i pairs with location i of a gradient.
std::vector<Color> hexes(std::initializer_list<const char*> texts) {
    std::vector<Color> colors;
    for (const char* text : texts) colors.push_back(hex(text));
    return colors;
}

// A fresh shared pair on every call; CHRoundedButton::updateGradient compares the colours
// themselves, so an equal pair repaints nothing.
std::shared_ptr<CHButtonGradientColors> gradientColors(const char* start, const char* end) {
    auto colors = std::make_shared<CHButtonGradientColors>();
    colors->startColor = hex(start);
    colors->endColor = hex(end);
    return colors;
}

} // namespace

std::shared_ptr<CHNotificationView> CHNotificationView::create() {
    const bool phone = CHIsPhone();
    auto view = std::make_shared<CHNotificationView>();
    view->containerView = std::make_shared<host::ui::View>();
    view->containerView->setBackgroundColor(CLEAR);
    view->addSubview(view->containerView);

    // The box is a child of the container, and the close button is added next to it rather than
    // inside it, so the button's centre can sit on the box's corner.
    view->visibleFrameView = std::make_shared<host::ui::View>();
    auto& box = view->visibleFrameView->layer();
    box->setCornerRadius(5);
    box->setShadowColor(Color{0, 0, 0, 1});
    box->setShadowOpacity(0.8);
    box->setShadowRadius(3);
    box->setShadowOffset(host::ui::Size{2, 2});
    view->containerView->addSubview(view->visibleFrameView);

    view->gradient = std::make_shared<host::ui::GradientLayer>();
    view->gradient->colors = hexes({"535453", "353535"});
    view->gradient->locations = {0, 1};
    view->gradient->setCornerRadius(5);
    // Index 0 draws the gradient beneath every subview of the box; its frame is matched to the box
    // bounds at the end of layoutSubviews.
    box->insertSublayer(view->gradient, 0);

    view->closeButton = CHAnimatedButton::initWithFrame(Rect());
    view->closeButton->titleLabel()->setFont(host::ui::Font::fontWithName("StandaloneOnly", phone ? 22 : 30));
    view->closeButton->setTitle(CHSymbolFontManager::symbolicCharacterForKey("close", "StandaloneOnly"),
                                host::ui::CONTROL_STATE_NORMAL);
    view->closeButton->setTitleColor(WHITE, host::ui::CONTROL_STATE_NORMAL);
    view->containerView->addSubview(view->closeButton);

    view->titleLabel = std::make_shared<host::ui::Label>();
    view->titleLabel->setFont(host::ui::Font::fontWithName(CHLocalizedString("font_name"), phone ? 18 : 26));
    view->titleLabel->setBackgroundColor(CLEAR);
    view->titleLabel->setTextColor(WHITE);
    view->titleLabel->setNumberOfLines(0);
    view->titleLabel->setTextAlignment(host::ui::TextAlignment::CENTER);
    view->visibleFrameView->addSubview(view->titleLabel);

    view->messageLabel = std::make_shared<host::ui::Label>();
    view->messageLabel->setFont(host::ui::Font::fontWithName("OpenSans", phone ? 11 : 18));
    view->messageLabel->setBackgroundColor(CLEAR);
    view->messageLabel->setTextColor(WHITE);
    view->messageLabel->setNumberOfLines(0);
    view->messageLabel->setTextAlignment(host::ui::TextAlignment::CENTER);
    view->visibleFrameView->addSubview(view->messageLabel);

    view->confirmationButton = CHRoundedButton::init();
    view->confirmationButton->setBackgroundColor(CLEAR);
    // With this view as its container, the button's own layout marks this view for layout again,
    // and its show and hide movement is measured against this view's bounds.
    view->confirmationButton->setContainerView(view);
    view->confirmationButton->setAccessibilityIdentifier(CONFIRMATION_IDENTIFIER);
    // Places the button at its shown position without animation; layoutSubviews later sets its
    // centre inside the box anyway.
    view->confirmationButton->showAnimated(false);
    view->visibleFrameView->addSubview(view->confirmationButton);
    view->confirmationButton->setIcon(CHSymbolFontManager::symbolicCharacterForKey("checkmark", "StandaloneOnly"),
                                      "StandaloneOnly");
    return view;
}

Rect CHNotificationView::portraitBoundsFromBounds(const Rect& bounds) {
    // Example: 1024x768 becomes 768x1024 with x and y swapped. A rect already taller than wide
    // comes back unchanged, and a square is swapped, which leaves its size the same.
    if (bounds.width() < bounds.height()) return bounds;
    return Rect(bounds.origin.y, bounds.origin.x, bounds.height(), bounds.width());
}

void CHNotificationView::setViewFrameSize(int size) {
    // The box frame changes at once; labels and buttons follow only on the next layoutSubviews.
    viewFrameSize = size;
    recalculateVisibleFrame();
}

void CHNotificationView::recalculateVisibleFrame() {
    const Rect b = bounds();
    const Rect p = portraitBoundsFromBounds(b);
    // Side margin: 15 on a phone, 150 otherwise.
    const double m = CHIsPhone() ? 15 : 150;
    Rect box = visibleFrameView->frame();
    // Example, phone bounds 375x667 with size 3: the portrait rect is the same, so the box is 345
    // wide and 667/3 ≈ 222.3 tall. Size 0 uses the portrait width but the unrotated height, so the
    // box spans the full height.
    switch (viewFrameSize) {
    case 0: box = Rect(0, 0, p.width(), b.height()); break;
    // Size 1 takes the bounds as they are, not the portrait bounds.
    case 1: box = Rect(0, 0, b.width() - 2 * m, b.height() * 2 / 3); break;
    case 2: box = Rect(0, 0, p.width() - 2 * m, p.height() / 2); break;
    case 3: box = Rect(0, 0, p.width() - 2 * m, p.height() / 3); break;
    case 4: box = Rect(0, 0, p.width() - 2 * m, p.height() / 4); break;
    // Any other size keeps the box's current size, but it is still re-centred below.
    default: break;
    }
    visibleFrameView->setFrame(box);
    // Centre in the outer view's coordinates, which match the container's because the container
    // sits at the origin with the same size.
    visibleFrameView->setCenter(Point{b.midX(), b.midY()});
}

void CHNotificationView::layoutSubviews() {
    View::layoutSubviews();
    const bool phone = CHIsPhone();
    const Rect b = bounds();
    containerView->setFrame(Rect(0, 0, b.width(), b.height()));
    containerView->setCenter(Point{b.midX(), b.midY()});
    // Must run before w and h are read, since they come from the box this call resizes.
    recalculateVisibleFrame();

    const double w = visibleFrameView->bounds().width();
    const double h = visibleFrameView->bounds().height();
    // Positions are in box coordinates with a 5-point inset on each side; the message starts 10
    // below the title's bottom.
    switch (viewFrameSize) {
    case 0:
    case 2:
        titleLabel->setFrame(Rect(5, 0, w - 10, h / 8));
        messageLabel->setFrame(Rect(5, h / 8 + 10, w - 10, h / 8));
        break;
    case 1:
        titleLabel->setFrame(Rect(5, 0, w - 10, h / 8));
        messageLabel->setFrame(Rect(5, h / 8 + 10, w - 10, h / 4));
        // From here on the message keeps this size, also for later boxes.
        messageLabel->setFont(host::ui::Font::fontWithName("OpenSans", phone ? 10 : 18));
        break;
    case 3:
        titleLabel->setFrame(Rect(5, 10, w - 10, h / 8));
        messageLabel->setFrame(Rect(5, h / 8 + 10, w - 10, h / 4));
        break;
    case 4:
        titleLabel->setFrame(Rect(5, 10, w - 10, h / 4));
        messageLabel->setFrame(Rect(5, h / 4 + 10, w - 10, h / 4));
        break;
    default: break;
    }

    const Rect box = visibleFrameView->frame();
    closeButton->setFrame(Rect(0, 0, 30, 30));
    // For size 0 the close button's centre sits 30 points in from the box's top-right corner; for
    // the other sizes it sits on the corner itself, half outside the box.
    if (viewFrameSize == 0) {
        closeButton->setCenter(Point{box.origin.x + box.width() - 30, box.origin.y + 30});
    } else {
        closeButton->setCenter(Point{box.origin.x + box.width(), box.origin.y});
    }

    // Lays the button out first so its pill is sized to the current text before its width is read
    // here.
    confirmationButton->layoutIfNeeded();
    confirmationButton->setFrame(Rect(0, 0, confirmationButton->visibleButtonView()->bounds().width(), phone ? 32 : 43));
    // Centred horizontally in the box, 30 (phone) or 40 points above its bottom edge.
    confirmationButton->setCenter(Point{w / 2, h - (phone ? 30 : 40)});
    gradient->setFrame(visibleFrameView->bounds());
}

void CHNotificationView::setButtonColorGreen(bool green) {
    buttonColorGreen = green;
    confirmationButton->setButtonGradientColors(green ? gradientColors("0ea42a", "084814")
                                                      : gradientColors("#b21c13", "#4a1101"));
}

void CHNotificationView::setBackgroundGradientColorIsSimple(bool simple) {
    backgroundGradientColorIsSimple = simple;
    // The simple variant is the two-stop gradient that create starts with; the other has four
    // stops, and colours and locations keep the same count.
    if (simple) {
        gradient->colors = hexes({"535453", "353535"});
        gradient->locations = {0, 1};
    } else {
        gradient->colors = hexes({"535453", "757675", "f8f8f8", "353535"});
        gradient->locations = {0, 0.3, 0.5, 1};
    }
}

std::shared_ptr<CHNotificationBirthDateCheckView> CHNotificationBirthDateCheckView::create() {
    auto view = std::make_shared<CHNotificationBirthDateCheckView>();
    view->datePicker = std::make_shared<host::ui::DatePicker>();
    view->datePicker->setDatePickerMode(host::ui::DatePickerMode::DATE);
    view->datePicker->setBackgroundColor(CLEAR);
    view->addSubview(view->datePicker);
    return view;
}

void CHNotificationBirthDateCheckView::layoutSubviews() {
    View::layoutSubviews();
    const Rect b = bounds();
    // Example, phone box 345x222: the portrait rect is 222x345, so the picker is 222 wide and 345
    // tall, centred on the box. Off a phone it is 30 shorter and centred 30 lower.
    const Rect p = CHNotificationView::portraitBoundsFromBounds(b);
    const double d = CHIsPhone() ? 0 : 30;
    datePicker->setFrame(Rect(0, 0, p.width(), p.height() - d));
    datePicker->setCenter(Point{b.midX(), b.midY() + d});
}

std::shared_ptr<CHNotificationBirthDateErrorView> CHNotificationBirthDateErrorView::create() {
    auto view = std::make_shared<CHNotificationBirthDateErrorView>();
    view->birthDateErrorImageView = std::make_shared<host::ui::ImageView>(host::ui::Image::imageNamed("wrenna_sad"));
    view->birthDateErrorImageView->setBackgroundColor(CLEAR);
    view->birthDateErrorImageView->setContentMode(host::ui::ContentMode::SCALE_ASPECT_FIT);
    view->addSubview(view->birthDateErrorImageView);
    return view;
}

void CHNotificationBirthDateErrorView::layoutSubviews() {
    View::layoutSubviews();
    const Rect b = bounds();
    const Rect p = CHNotificationView::portraitBoundsFromBounds(b);
    // The image is 30 narrower than the portrait width and half the portrait height, centred 10
    // points below the middle; aspect-fit keeps the picture's proportions inside that frame.
    birthDateErrorImageView->setFrame(Rect(0, 0, p.width() - 30, p.height() / 2));
    birthDateErrorImageView->setCenter(Point{b.midX(), b.midY() + 10});
}
