/*
 * Lays out and drives the video player's overlay controls. A top bar holds a close button. A
 * bottom bar holds play/pause, previous and next buttons, an autoplay switch with caption, and a
 * progress track with time labels and a draggable knob. A next-video preview card sits above the
 * bars. create builds the preview first, then the bar controls, then the close button, which needs
 * the top bar to exist. Button and switch events go to the weakly held delegate, and knob drags
 * update m_progress and report proportions to it. layoutSubviews recomputes every frame from the
 * bounds, and animateAutoplayControlButtons slides the previous and next buttons out from, or back
 * behind, the play button.
 */
#include "app/player/CHVideoPlayerControlsView.h"

#include "app/core/ColorExtensions.h"
#include "host/base/BindWeak.h"
#include "host/device/Device.h"
#include "host/ui/Image.h"

#include <algorithm>
#include <cmath>

using host::base::Color;
using host::ui::Point;
using host::ui::Rect;
using host::ui::Size;
using host::ui::View;

namespace {
constexpr Color CLEAR{0, 0, 0, 0};
constexpr Color WHITE{1, 1, 1, 1};
// 80% black, used for both bars.
constexpr Color BAR_BLACK{0, 0, 0, 0.8};
constexpr const char* GLYPH_FONT = "VideoPlayer";
// The knob takes the touch at once, so a press behaves as a drag.
constexpr double KNOB_PRESS_SECONDS = 0.0001;
// Spring settings for the knob growing on touch and shrinking on release.
constexpr double KNOB_SPRING_SECONDS = 0.4;
constexpr double KNOB_SPRING_DAMPING = 0.4;
constexpr double KNOB_SPRING_VELOCITY = 0.5;
// Height of the track and time-label row; the bottom height with progress bar adds the same 16.
constexpr double PROGRESS_ROW_HEIGHT = 16;

std::string glyph(const std::string& key) {
    // An unknown key gives an empty title rather than an error.
    return CHSymbolFontManager::symbolicCharacterForKey(key, GLYPH_FONT).value_or("");
}

// Parses with alpha 1, and text that fails to parse becomes white.
Color hex(const char* text) { return colorFromHexString(std::string(text), 1).value_or(WHITE); }

// Whether the main screen's longer side, to the nearest whole point, is 480.
bool isSmallestScreen() {
    auto screen = host::device::mainScreen();
    // Without a main screen the normal layout is used.
    if (!screen) return false;
    return std::lround(std::max(screen->widthPoints, screen->heightPoints)) == 480;
}

// Takes the frame by value and returns a copy shifted by dx.
Rect moved(Rect frame, double dx) {
    frame.origin.x += dx;
    return frame;
}
} // namespace

std::shared_ptr<AVPlayerButton> AVPlayerButton::create() {
    auto button = std::make_shared<AVPlayerButton>();
    // Pointers to the two members let both separators share one setup. Each starts hidden in
    // half-transparent grey and is shown by the controls view when needed.
    for (auto* line : {&button->leftBorderView, &button->rightBorderView}) {
        *line = std::make_shared<View>();
        (*line)->setBackgroundColor(Color{0.5, 0.5, 0.5, 0.5});
        (*line)->setHidden(true);
        button->addSubview(*line);
    }
    return button;
}

void AVPlayerButton::layoutSubviews() {
    Button::layoutSubviews();
    const Size size = bounds().size;
    // One-point lines flush with the left and right edges, full height.
    leftBorderView->setFrame(Rect(0, 0, 1, size.height));
    rightBorderView->setFrame(Rect(size.width - 1, 0, 1, size.height));
}

CHKnobGradientView::CHKnobGradientView() {
    // The cast assumes the layer came from makeLayer below; the gradient runs from white to
    // #CDCDCD across locations 0 to 1.
    auto gradient = std::static_pointer_cast<host::ui::GradientLayer>(layer());
    gradient->colors = {hex("#FFFFFF"), hex("#CDCDCD")};
    gradient->locations = {0, 1};
}

std::shared_ptr<host::ui::Layer> CHKnobGradientView::makeLayer() const {
    return std::make_shared<host::ui::GradientLayer>();
}

// Hits use the larger touchable size, while only the small visible knob centred inside it is
// drawn.
CHVideoPlayerKnobView::CHVideoPlayerKnobView(Size touchableSize, Size visibleSize)
    : m_touchableSize(touchableSize), m_visibleSize(visibleSize) {
    setBackgroundColor(CLEAR);
    visibleKnobView = std::make_shared<CHKnobGradientView>();
    visibleKnobView->setUserInteractionEnabled(false);
    // The corner radius is 20% of the visible height, e.g. 3.2 for the 16-point knob.
    visibleKnobView->layer()->setCornerRadius(visibleSize.height * 0.2);
    visibleKnobView->layer()->setShadowColor(Color{0, 0, 0, 1});
    visibleKnobView->layer()->setShadowOffset(Size{1, 1});
    visibleKnobView->layer()->setShadowOpacity(0.4);
    visibleKnobView->layer()->setShadowRadius(1);
    visibleKnobView->setClipsToBounds(false);
    addSubview(visibleKnobView);
}

void CHVideoPlayerKnobView::layoutSubviews() {
    View::layoutSubviews();
    // Bounds are reset to the touchable size on each layout, keeping the origin. A 44 x 44 area
    // with an 8 x 16 knob puts the knob at (18, 14).
    setBounds(Rect(bounds().origin, m_touchableSize));
    visibleKnobView->setFrame(Rect((m_touchableSize.width - m_visibleSize.width) / 2,
                                   (m_touchableSize.height - m_visibleSize.height) / 2, m_visibleSize.width,
                                   m_visibleSize.height));
}

std::shared_ptr<CHVideoPlayerControlsView> CHVideoPlayerControlsView::create(const Rect& frame) {
    // The view is owned by a shared_ptr before the init calls, as their weak_from_this calls need.
    // The close button comes last because it goes into the top container that initPlayerControls
    // creates.
    std::shared_ptr<CHVideoPlayerControlsView> view(new CHVideoPlayerControlsView(frame));
    view->initNextPreviewView();
    view->initPlayerControls();
    view->initCloseButton();
    view->setBackgroundColor(CLEAR);
    return view;
}

void CHVideoPlayerControlsView::initNextPreviewView() {
    nextVideoPreviewView = CHNextVideoPreviewView::create();
    nextVideoPreviewView->setHidden(true);
    // Hands over whatever block is stored at this point; setNextVideoPreviewSelectedBlock passes
    // later ones on.
    nextVideoPreviewView->setSelectedBlock(m_nextVideoPreviewSelectedBlock);
    addSubview(nextVideoPreviewView);
}

void CHVideoPlayerControlsView::initPlayerControls() {
    const bool phone = CHIsPhone();
    std::weak_ptr<View> weakView = weak_from_this();
    // Runs `call` on the delegate while both the view and the delegate live.
    auto forward = [weakView](void (CHAVPlayerControlsViewDelegate::*call)()) {
        return host::base::bindWeak(
            weakView, [call](std::shared_ptr<CHVideoPlayerControlsView> self, host::ui::Control&) {
                // The delegate is locked at tap time; if it is gone, the tap does nothing.
                if (auto target = self->delegate.lock()) ((*target).*call)();
            });
    };

    playerControlsBottomContainerView = std::make_shared<View>();
    playerControlsBottomContainerView->setBackgroundColor(CLEAR);
    addSubview(playerControlsBottomContainerView);
    auto& bottom = playerControlsBottomContainerView;

    playerControlsBackgroundView = std::make_shared<View>();
    playerControlsBackgroundView->setBackgroundColor(BAR_BLACK);
    bottom->addSubview(playerControlsBackgroundView);

    stopStartButton = AVPlayerButton::create();
    stopStartButton->setBackgroundColor(CLEAR);
    stopStartButton->addTarget(forward(&CHAVPlayerControlsViewDelegate::stopStartButtonPressed),
                               host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    stopStartButton->setTitleColor(WHITE, host::ui::CONTROL_STATE_NORMAL);
    // Mode 0 starts the button with the play glyph.
    setStopStartButtonMode(0, false);
    // Both separators on the play button start visible; animateAutoplayControlButtons fades them
    // along with the neighbouring buttons.
    stopStartButton->leftBorderView->setHidden(false);
    stopStartButton->rightBorderView->setHidden(false);
    bottom->addSubview(stopStartButton);

    previousButton = AVPlayerButton::create();
    nextButton = AVPlayerButton::create();
    // Previous and next share one setup. Both start hidden and appear only through
    // animateAutoplayControlButtons.
    for (auto& [button, key, call] :
         {std::tuple{previousButton, "previous", &CHAVPlayerControlsViewDelegate::previousVideoButtonPressed},
          std::tuple{nextButton, "next", &CHAVPlayerControlsViewDelegate::nextVideoButtonPressed}}) {
        button->setBackgroundColor(CLEAR);
        button->addTarget(forward(call), host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
        button->titleLabel()->setFont(host::ui::Font::fontWithName(GLYPH_FONT, phone ? 17 : 21));
        button->setTitleColor(WHITE, host::ui::CONTROL_STATE_NORMAL);
        button->setTitle(glyph(key), host::ui::CONTROL_STATE_NORMAL);
        button->leftBorderView->setHidden(true);
        button->rightBorderView->setHidden(true);
        button->setHidden(true);
        bottom->addSubview(button);
    }

    elapsedTimeLabel = std::make_shared<host::ui::Label>();
    totalTimeLabel = std::make_shared<host::ui::Label>();
    // Elapsed time is bold and total time regular; both sit on a dark grey strip beside the track.
    for (auto& [label, font] : {std::pair{elapsedTimeLabel, "OpenSans-Bold"}, std::pair{totalTimeLabel, "OpenSans"}}) {
        label->setBackgroundColor(hex("#494949"));
        label->setFont(host::ui::Font::fontWithName(font, 13));
        label->setTextColor(WHITE);
        label->setTextAlignment(host::ui::TextAlignment::CENTER);
        bottom->addSubview(label);
    }

    progressViewBackground = std::make_shared<View>();
    progressViewBackground->setBackgroundColor(hex("#838383"));
    progressView = std::make_shared<View>();
    progressView->setBackgroundColor(hex("#c61e16"));
    // Progress starts at 0 so layout has a value to read.
    m_progress = 0;
    bottom->addSubview(progressViewBackground);
    bottom->addSubview(progressView);

    knobView = std::make_shared<CHVideoPlayerKnobView>(Size{44, 44}, Size{8, 16});
    bottom->addSubview(knobView);

    playerControlsTopContainerView = std::make_shared<View>();
    playerControlsTopContainerView->setBackgroundColor(BAR_BLACK);
    addSubview(playerControlsTopContainerView);

    // Active and inactive colours are the same grey; the green tint marks the on state.
    autoPlaySwitch = std::make_shared<CHAutoplaySwitch>();
    const Color grey{124.0 / 255, 124.0 / 255, 124.0 / 255, 1};
    autoPlaySwitch->activeColor = grey;
    autoPlaySwitch->inactiveColor = grey;
    autoPlaySwitch->setOnTintColor(Color{0, 171.0 / 255, 1.0 / 255, 1});
    autoPlaySwitch->thumbTintColor = WHITE;
    autoPlaySwitch->onThumbTintColor = WHITE;
    autoPlaySwitch->onThumbImage = host::ui::Image::imageNamed("autoplay_on_ball");
    autoPlaySwitch->offThumbImage = host::ui::Image::imageNamed("autoplay_off_ball");
    autoPlaySwitch->activeBorderColor = WHITE;
    autoPlaySwitch->inactiveBorderColor = WHITE;
    autoPlaySwitch->addTarget(
        host::base::bindWeak(weakView,
                             [](std::shared_ptr<CHVideoPlayerControlsView> self, host::ui::Control& control) {
                                 // On maps to position 0 and off to position 1.
                                 const bool on = static_cast<host::ui::Switch&>(control).isOn();
                                 if (auto target = self->delegate.lock())
                                     target->autoplaySwitchSetToPosition(on ? 0 : 1);
                             }),
        host::ui::CONTROL_EVENT_VALUE_CHANGED);
    bottom->addSubview(autoPlaySwitch);

    autoplayIconLabel = std::make_shared<host::ui::Label>();
    autoplayIconLabel->setNumberOfLines(1);
    autoplayIconLabel->setFont(host::ui::Font::fontWithName(GLYPH_FONT, 22));
    autoplayIconLabel->setText(glyph("play_all"));
    autoplayIconLabel->setTextAlignment(host::ui::TextAlignment::RIGHT);
    autoplayIconLabel->setBackgroundColor(CLEAR);
    autoplayIconLabel->setTextColor(WHITE);
    bottom->addSubview(autoplayIconLabel);

    autoplayTextLabel = std::make_shared<CHSlightlyLargerLabel>();
    autoplayTextLabel->setNumberOfLines(1);
    autoplayTextLabel->setFont(host::ui::Font::fontWithName(CHLocalizedString("font_name"), 20));
    autoplayTextLabel->setText(CHLocalizedString("play_all_button"));
    autoplayTextLabel->setBackgroundColor(CLEAR);
    autoplayTextLabel->setTextColor(WHITE);
    autoplayTextLabel->setTextAlignment(host::ui::TextAlignment::CENTER);
    bottom->addSubview(autoplayTextLabel);

    // Bound weakly so the recognizer does not keep the view alive. With the near-zero press time,
    // every touch on the knob starts a drag.
    knobRecognizer = std::make_shared<host::ui::LongPressGestureRecognizer>(
        host::base::bindWeak(weakView, &CHVideoPlayerControlsView::knobTouched));
    knobRecognizer->minimumPressDuration = KNOB_PRESS_SECONDS;
    knobView->addGestureRecognizer(knobRecognizer);
}

void CHVideoPlayerControlsView::initCloseButton() {
    const bool phone = CHIsPhone();
    closeButton = std::make_shared<host::ui::Button>();
    closeButton->setBackgroundColor(CLEAR);
    closeButton->setTitleColor(WHITE, host::ui::CONTROL_STATE_NORMAL);
    closeButton->setTitle(glyph("done_close"), host::ui::CONTROL_STATE_NORMAL);
    closeButton->titleLabel()->setFont(host::ui::Font::fontWithName(GLYPH_FONT, phone ? 20 : 22));
    std::weak_ptr<View> weakView = weak_from_this();
    closeButton->addTarget(
        host::base::bindWeak(weakView,
                             [](std::shared_ptr<CHVideoPlayerControlsView> self, host::ui::Control&) {
                                 if (auto target = self->delegate.lock()) target->closeButtonPressed();
                             }),
        host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    // Goes into the top container, so initPlayerControls must already have run.
    playerControlsTopContainerView->addSubview(closeButton);
}

float CHVideoPlayerControlsView::playerControlsTopViewHeight() const { return CHIsPhone() ? 35 : 50; }
float CHVideoPlayerControlsView::playerControlsBottomViewHeightWithoutProgressBar() const { return CHIsPhone() ? 50 : 60; }
float CHVideoPlayerControlsView::playerControlsBottomViewHeightWithProgressBar() const {
    return playerControlsBottomViewHeightWithoutProgressBar() + 16;
}

void CHVideoPlayerControlsView::layoutSubviews() {
    View::layoutSubviews();
    // Order matters: layoutCloseButton reads the top container height that layoutPlayerControls
    // sets.
    layoutPlayerControls();
    layoutCloseButton();
    layoutNextPreviewView();
}

void CHVideoPlayerControlsView::layoutPlayerControls() {
    const bool phone = CHIsPhone();
    const double W = bounds().size.width;
    const double H = bounds().size.height;
    // u is a play-row button width and a the bar height. c is the space above the track: half the
    // 44-point touch height less half the 16-point row, so 14, which puts the top of the knob's
    // touch area at the container's top.
    const double u = phone ? 50 : 60;
    const double a = phone ? 47 : 60;
    const double c = knobView->touchableSize().height / 2 - 8;

    playerControlsTopContainerView->setFrame(Rect(0, 0, W, playerControlsTopViewHeight()));
    // E.g. on a phone the container is 47 + 16 + 14 = 77 high, and the bar fills its bottom 47
    // points.
    const double B = a + PROGRESS_ROW_HEIGHT + c;
    playerControlsBottomContainerView->setFrame(Rect(0, H - B, W, B));
    playerControlsBackgroundView->setFrame(Rect(0, B - a, W, a));

    // On the 480-point screen the play button sits at the left edge, one width further right when
    // the switch is on; on other screens it is centred.
    const double playX = isSmallestScreen() ? (autoPlaySwitch->isOn() ? u : 0) : W / 2 - u / 2;
    const Rect play(playX, B - a, u, a);
    stopStartButton->setFrame(play);
    // Previous and next sit one button width on either side, even while hidden.
    previousButton->setFrame(moved(play, -play.size.width));
    nextButton->setFrame(moved(play, play.size.width));

    // A 60 x 30 switch, 10 points from the right edge and centred in the bar; on a phone its y is
    // 30 + (47 - 30) / 2 = 38.5.
    const Rect switchFrame(W - 70, (B - a) + (a - 30) / 2, 60, 30);
    autoPlaySwitch->setFrame(switchFrame);
    autoPlaySwitch->setBounds(Rect(0, 0, 60, 30));
    autoPlaySwitch->setCenter(Point{switchFrame.origin.x + 30, switchFrame.origin.y + 15});

    autoplayTextLabel->sizeToFit();
    autoplayIconLabel->sizeToFit();
    const double iconWidth = autoplayIconLabel->frame().size.width;
    // The caption may only use the space between the next button plus icon and the switch. E.g. a
    // 480-wide smallest screen with the switch on: play ends at 100, next adds 50, and a 20-point
    // icon plus the 7 gap gives 177. With the switch at 410, the caption is at most 228 wide.
    const double left = play.origin.x + play.size.width + nextButton->frame().size.width + iconWidth + 7;
    const double captionWidth = std::min(autoplayTextLabel->frame().size.width, switchFrame.origin.x - 5 - left);
    // The caption ends 5 points left of the switch, 1 point higher than it; the icon goes 7 points
    // to the caption's left.
    const Rect caption(switchFrame.origin.x - captionWidth - 5, switchFrame.origin.y - 1, captionWidth, switchFrame.size.height);
    autoplayTextLabel->setFrame(caption);
    autoplayIconLabel->setFrame(Rect(caption.origin.x - iconWidth - 7, switchFrame.origin.y, iconWidth, switchFrame.size.height));

    // The track stops 85 points short of the right edge, which the 40-point elapsed and 45-point
    // total labels fill.
    const Rect track(0, c, W - 85, PROGRESS_ROW_HEIGHT);
    progressViewBackground->setFrame(track);
    elapsedTimeLabel->setFrame(Rect(track.origin.x + track.size.width, c, 40, PROGRESS_ROW_HEIGHT));
    totalTimeLabel->setFrame(Rect(track.origin.x + track.size.width + 40, c, 45, PROGRESS_ROW_HEIGHT));
    // Run after the track frame changes, because the fill and the knob are derived from it.
    updateProgressBarViews();
}

void CHVideoPlayerControlsView::layoutCloseButton() {
    const bool phone = CHIsPhone();
    const double topHeight = playerControlsTopContainerView->frame().size.height;
    // Centred on the top bar. Its 50-point height is taller than the phone's 35-point bar, so it
    // overhangs by 7.5 at top and bottom.
    closeButton->setFrame(Rect(phone ? 8 : 12, (topHeight - 50) / 2, phone ? 40 : 60, 50));
}

void CHVideoPlayerControlsView::layoutNextPreviewView() {
    const bool phone = CHIsPhone();
    const double width = phone ? 210 : 300;
    const double height = phone ? 122 : 180;
    const Size size = bounds().size;
    // Right aligned, with its bottom edge raised by the bottom bar height with progress, e.g. 122
    // + 66 on a phone.
    nextVideoPreviewView->setFrame(
        Rect(size.width - width, size.height - (height + playerControlsBottomViewHeightWithProgressBar()), width, height));
}

void CHVideoPlayerControlsView::setProgress(float progress) {
    // NaN becomes 0 and other values are clamped, e.g. 1.3 to 1 and -0.2 to 0.
    m_progress = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
    updateProgressBarViews();
}

void CHVideoPlayerControlsView::updateProgressBarViews() {
    const Rect track = progressViewBackground->frame();
    const double knobWidth = knobView->visibleSize().width;
    // A track no wider than the knob leaves no room to move: the knob stays at the start.
    const double travel = std::max(0.0, track.size.width - knobWidth);
    // The fill reaches the knob's centre. E.g. a 395-point track leaves 387 of travel, so 0.5
    // gives a fill of 193.5 + 4 = 197.5, with the knob centred at that x on the track row.
    const Rect fill(track.origin.x, track.origin.y, m_progress * travel + knobWidth / 2, PROGRESS_ROW_HEIGHT);
    progressView->setFrame(fill);
    knobView->setCenter(Point{track.origin.x + m_progress * travel + knobWidth / 2, fill.origin.y + fill.size.height / 2});
}

void CHVideoPlayerControlsView::setStopStartButtonMode(int mode, bool animated) {
    (void)animated;
    m_startStopButtonMode = mode;
    const double size = CHIsPhone() ? 16 : 20;
    // Modes 0 and 2 show play, 1 shows pause, and 3 shows replay at a fixed 22 points; any other
    // mode clears the title.
    switch (mode) {
    case 0:
    case 2:
        stopStartButton->setTitle(glyph("play"), host::ui::CONTROL_STATE_NORMAL);
        stopStartButton->titleLabel()->setFont(host::ui::Font::fontWithName(GLYPH_FONT, size));
        break;
    case 1:
        stopStartButton->setTitle(glyph("pause"), host::ui::CONTROL_STATE_NORMAL);
        stopStartButton->titleLabel()->setFont(host::ui::Font::fontWithName(GLYPH_FONT, size));
        break;
    case 3:
        stopStartButton->setTitle(glyph("replay"), host::ui::CONTROL_STATE_NORMAL);
        stopStartButton->titleLabel()->setFont(host::ui::Font::fontWithName(GLYPH_FONT, 22));
        break;
    default:
        stopStartButton->setTitle(std::nullopt, host::ui::CONTROL_STATE_NORMAL);
        break;
    }
}

void CHVideoPlayerControlsView::showNextTitlecardPreview(const std::string& url, int secondsRemaining) {
    nextVideoPreviewView->setTitlecardImageUrl(url);
    nextVideoPreviewView->setHidden(false);
    // setSecondsLeft skips a repeated count only when the label already has text.
    nextVideoPreviewView->setSecondsLeft(secondsRemaining);
}

void CHVideoPlayerControlsView::hideNextTitlecardPreview() { nextVideoPreviewView->setHidden(true); }

void CHVideoPlayerControlsView::showProgressBar() {
    // The casts give the initializer list one element type; hideProgressBar hides the same five
    // views.
    for (View* view : {progressView.get(), static_cast<View*>(progressViewBackground.get()), static_cast<View*>(elapsedTimeLabel.get()),
                       static_cast<View*>(totalTimeLabel.get()), static_cast<View*>(knobView.get())})
        view->setHidden(false);
}

void CHVideoPlayerControlsView::hideProgressBar() {
    for (View* view : {progressView.get(), static_cast<View*>(progressViewBackground.get()), static_cast<View*>(elapsedTimeLabel.get()),
                       static_cast<View*>(totalTimeLabel.get()), static_cast<View*>(knobView.get())})
        view->setHidden(true);
}

void CHVideoPlayerControlsView::showAutoplayControls() {
    // Only a live delegate can refuse; with no delegate the controls are shown.
    if (auto target = delegate.lock()) {
        if (!target->shouldPermitAutoplaySwitchToBecomeVisible()) return;
    }
    autoPlaySwitch->setHidden(false);
    autoplayIconLabel->setHidden(false);
    autoplayTextLabel->setHidden(false);
}

void CHVideoPlayerControlsView::hideAutoplayControls() {
    autoPlaySwitch->setHidden(true);
    autoplayIconLabel->setHidden(true);
    autoplayTextLabel->setHidden(true);
}

// Only the bottom container is affected; the close button in the top bar stays usable.
void CHVideoPlayerControlsView::disableControls() { playerControlsBottomContainerView->setUserInteractionEnabled(false); }
void CHVideoPlayerControlsView::enableControls() { playerControlsBottomContainerView->setUserInteractionEnabled(true); }

void CHVideoPlayerControlsView::setNextVideoPreviewSelectedBlock(std::function<void()> block) {
    // Kept so initNextPreviewView can hand it to a new preview; the copy is stored before the
    // move.
    m_nextVideoPreviewSelectedBlock = block;
    nextVideoPreviewView->setSelectedBlock(std::move(block));
}

// Only the close button, the bottom container and a visible preview count as inside; other points,
// such as the rest of the top bar, are not.
bool CHVideoPlayerControlsView::pointInside(Point point) const {
    // The close button's bounds are converted into this view's coordinates, since its frame is
    // relative to the top container.
    if (closeButton->convertRectToView(closeButton->bounds(), this).contains(point)) return true;
    if (playerControlsBottomContainerView->frame().contains(point)) return true;
    return !nextVideoPreviewView->isHidden() && nextVideoPreviewView->frame().contains(point);
}

void CHVideoPlayerControlsView::knobTouched(host::ui::GestureRecognizer& recognizer) {
    const Rect track = progressViewBackground->frame();
    const double knobWidth = knobView->visibleSize().width;
    // travel can be negative here; every use below guards against it.
    const double travel = track.size.width - knobWidth;
    // Locked once per event; while the delegate is null, the calls to it are skipped.
    auto target = delegate.lock();
    std::weak_ptr<CHVideoPlayerKnobView> weakKnob = knobView;
    switch (recognizer.state()) {
    case host::ui::GestureState::BEGAN: {
        View::animateWithDuration(
            KNOB_SPRING_SECONDS, 0, KNOB_SPRING_DAMPING, KNOB_SPRING_VELOCITY, 0,
            host::base::bindWeak(weakKnob,
                                 [](CHVideoPlayerKnobView& knob) {
                                     knob.setTransform(host::ui::AffineTransform::makeScale(1.5, 1.5));
                                 }),
            nullptr);
        if (target) target->sliderStartedToMove();
        const double x = recognizer.locationInView(playerControlsBottomContainerView.get()).x;
        // Stores the distance between the finger and the knob so the knob does not jump under the
        // finger. E.g. track at 0, travel 387, progress 0.5 and a touch at 200 store 200 - 193.5 =
        // 6.5.
        m_touchOffsetFromProgressX = static_cast<float>(x - track.origin.x - m_progress * std::max(0.0, travel));
        break;
    }
    case host::ui::GestureState::CHANGED: {
        const double touchX = recognizer.locationInView(playerControlsBottomContainerView.get()).x;
        // The knob follows the finger minus that offset, clamped to the track. Continuing the
        // example, a touch at 250 gives x = 243.5 and progress 243.5 / 387 = 0.629. With no travel
        // the progress is 0.
        const double x = std::clamp(touchX - m_touchOffsetFromProgressX, track.origin.x, track.origin.x + std::max(0.0, travel));
        setProgress(travel > 0 ? static_cast<float>((x - track.origin.x) / travel) : 0.0f);
        if (target) target->sliderMovedToProportion(m_progress);
        break;
    }
    case host::ui::GestureState::ENDED:
    case host::ui::GestureState::CANCELLED:
    case host::ui::GestureState::FAILED:
        // Ending, cancelling and failing all spring the knob back and report the final proportion.
        View::animateWithDuration(KNOB_SPRING_SECONDS, 0, KNOB_SPRING_DAMPING, KNOB_SPRING_VELOCITY,
                                  host::ui::ANIMATION_ALLOW_USER_INTERACTION,
                                  host::base::bindWeak(weakKnob,
                                                       [](CHVideoPlayerKnobView& knob) {
                                                           knob.setTransform(host::ui::AffineTransform{});
                                                       }),
                                  nullptr);
        if (target) target->sliderFinishedMovingAtProportion(m_progress);
        break;
    default:
        break;
    }
}

void CHVideoPlayerControlsView::setAdjacentVideoButtonVisibility(unsigned visibility) {
    m_adjacentVideoButtonVisibility = visibility;
    animateAutoplayControlButtons();
}

void CHVideoPlayerControlsView::animateAutoplayControlButtons() {
    const bool phone = CHIsPhone();
    const double u = phone ? 50 : 60;
    // Only the two low bits are used.
    const unsigned wanted = m_adjacentVideoButtonVisibility & 3;
    Rect target = stopStartButton->frame();
    // On the smallest screen the play button moves one width right when previous is wanted and to
    // x = 0 otherwise; elsewhere it keeps its place.
    if (isSmallestScreen()) target.origin.x = (wanted & PREVIOUS_VIDEO_BUTTON) ? u : 0;
    const double step = stopStartButton->frame().size.width;
    for (View* button : {static_cast<View*>(stopStartButton.get()), static_cast<View*>(previousButton.get()),
                         static_cast<View*>(nextButton.get())})
        button->layer()->removeAllAnimations();

    auto play = stopStartButton;
    auto previous = previousButton;
    auto next = nextButton;
    const Rect playNow = play->frame();
    // A hidden adjacent button starts behind the play button, transparent, with its line.
    auto emerge = [&](const std::shared_ptr<AVPlayerButton>& button, const std::shared_ptr<View>& line) {
        if (!button->isHidden()) return;
        button->setFrame(playNow);
        button->setAlpha(0);
        button->setHidden(false);
        line->setAlpha(0);
        line->setHidden(false);
    };
    // A visible adjacent button is placed beside the play button with its line shown.
    auto settle = [&](const std::shared_ptr<AVPlayerButton>& button, const std::shared_ptr<View>& line, double dx) {
        if (button->isHidden()) return;
        button->setFrame(moved(playNow, dx));
        button->setAlpha(1);
        line->setAlpha(1);
        line->setHidden(false);
    };
    auto& leftLine = play->leftBorderView;
    auto& rightLine = play->rightBorderView;
    // Buttons being shown start behind the play button, and buttons being removed start beside it,
    // so the animation always moves between the two. E.g. wanting only next settles previous and
    // makes next emerge; with both bits set, both emerge.
    switch (wanted) {
    case 0:
        settle(previous, leftLine, -step);
        settle(next, rightLine, step);
        break;
    case NEXT_VIDEO_BUTTON:
        settle(previous, leftLine, -step);
        emerge(next, rightLine);
        break;
    case PREVIOUS_VIDEO_BUTTON:
        settle(next, rightLine, step);
        emerge(previous, leftLine);
        break;
    default:
        emerge(previous, leftLine);
        emerge(next, rightLine);
        break;
    }
    std::weak_ptr<View> weakView = weak_from_this();
    // Wanted buttons slide one width out and fade in with their separator, and unwanted ones
    // collapse onto the play button and fade out. The block copies the shared_ptrs, which keeps
    // the buttons alive until it runs.
    View::animateWithDuration(
        ADJACENT_BUTTON_ANIMATION_SECONDS,
        [=] {
            play->setFrame(target);
            const bool wantPrevious = wanted & PREVIOUS_VIDEO_BUTTON;
            const bool wantNext = wanted & NEXT_VIDEO_BUTTON;
            previous->setFrame(wantPrevious ? moved(target, -step) : target);
            next->setFrame(wantNext ? moved(target, step) : target);
            previous->setAlpha(wantPrevious ? 1 : 0);
            next->setAlpha(wantNext ? 1 : 0);
            play->leftBorderView->setAlpha(wantPrevious ? 1 : 0);
            play->rightBorderView->setAlpha(wantNext ? 1 : 0);
        },
        host::base::bindWeak(weakView,
                             [wanted](std::shared_ptr<CHVideoPlayerControlsView> self, bool finished) {
                                 // Only a finished animation hides the faded buttons and
                                 // separators, so their hidden state then matches their zero
                                 // alpha.
                                 if (!finished) return;
                                 if (!(wanted & PREVIOUS_VIDEO_BUTTON)) {
                                     self->previousButton->setHidden(true);
                                     self->stopStartButton->leftBorderView->setHidden(true);
                                 }
                                 if (!(wanted & NEXT_VIDEO_BUTTON)) {
                                     self->nextButton->setHidden(true);
                                     self->stopStartButton->rightBorderView->setHidden(true);
                                 }
                             }));
}
