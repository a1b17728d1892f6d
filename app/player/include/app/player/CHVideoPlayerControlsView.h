#pragma once

#include "app/player/CHNextVideoPreviewView.h"
#include "app/screens/CHSharedControls.h"
#include "host/ui/Control.h"
#include "host/ui/GestureRecognizer.h"
#include "host/ui/Label.h"
#include "host/ui/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the player controls report: every tap, switch change and knob drag.
class CHAVPlayerControlsViewDelegate {
public:
    virtual ~CHAVPlayerControlsViewDelegate() = default;
    virtual void stopStartButtonPressed() {}
    virtual void closeButtonPressed() {}
    virtual void nextVideoButtonPressed() {}
    virtual void previousVideoButtonPressed() {}
    virtual void sliderStartedToMove() {}
    virtual void sliderMovedToProportion(double proportion) { (void)proportion; }
    virtual void sliderFinishedMovingAtProportion(double proportion) { (void)proportion; }
    // 0 when the switch is now on, 1 when it is now off.
    virtual void autoplaySwitchSetToPosition(int position) { (void)position; }
    virtual bool shouldPermitAutoplaySwitchToBecomeVisible() { return true; }
};

// A button with thin separator lines on both sides, hidden until asked for. Main thread only.
class AVPlayerButton : public host::ui::Button {
public:
    static std::shared_ptr<AVPlayerButton> create();
    std::string className() const override { return "AVPlayerButton"; }
    void layoutSubviews() override;

    std::shared_ptr<host::ui::View> leftBorderView;
    std::shared_ptr<host::ui::View> rightBorderView;
};

// The knob's face: a light top-to-bottom gradient.
class CHKnobGradientView : public host::ui::View {
public:
    CHKnobGradientView();
    std::string className() const override { return "CHKnobGradientView"; }
    std::shared_ptr<host::ui::Layer> makeLayer() const override;
};

// The draggable knob: a large touch area around a small visible face. Main thread only.
class CHVideoPlayerKnobView : public host::ui::View {
public:
    CHVideoPlayerKnobView(host::ui::Size touchableSize, host::ui::Size visibleSize);
    std::string className() const override { return "CHVideoPlayerKnobView"; }
    void layoutSubviews() override;

    host::ui::Size touchableSize() const { return m_touchableSize; }
    host::ui::Size visibleSize() const { return m_visibleSize; }
    double offsetToVisibleX() const { return visibleKnobView->frame().origin.x; }

    std::shared_ptr<CHKnobGradientView> visibleKnobView;

private:
    host::ui::Size m_touchableSize;
    host::ui::Size m_visibleSize;
};

// The autoplay switch, with the looks the player gives it (kept for the renderer).
class CHAutoplaySwitch : public host::ui::Switch {
public:
    std::string className() const override { return "CHAutoplaySwitch"; }
};

// The overlay laid over the whole player: top bar with the close button; bottom area with the
// progress bar and knob, the time labels, the play / previous / next buttons and the autoplay
// switch group; the next-video preview card above it. No playback logic: everything goes to the
// delegate. Main thread only.
class CHVideoPlayerControlsView : public host::ui::View {
public:
    // Bits of `adjacentVideoButtonVisibility`.
    static constexpr unsigned NEXT_VIDEO_BUTTON = 1;
    static constexpr unsigned PREVIOUS_VIDEO_BUTTON = 2;
    // How long the previous and next buttons slide, in seconds.
    static constexpr double ADJACENT_BUTTON_ANIMATION_SECONDS = 0.35;

    static std::shared_ptr<CHVideoPlayerControlsView> create(const host::ui::Rect& frame = {});
    std::string className() const override { return "CHVideoPlayerControlsView"; }

    void layoutSubviews() override;
    bool pointInside(host::ui::Point point) const override;

    float progress() const { return m_progress; }
    // Clamped into [0, 1]; NaN reads as 0.
    void setProgress(float progress);
    int startStopButtonMode() const { return m_startStopButtonMode; }
    void setStopStartButtonMode(int mode, bool animated);
    void showNextTitlecardPreview(const std::string& url, int secondsRemaining);
    void hideNextTitlecardPreview();
    void showProgressBar();
    void hideProgressBar();
    float playerControlsTopViewHeight() const;
    float playerControlsBottomViewHeightWithoutProgressBar() const;
    float playerControlsBottomViewHeightWithProgressBar() const;
    bool autoplayEnabled() const { return autoPlaySwitch->isOn(); }
    void setAutoplayEnabled(bool enabled) { autoPlaySwitch->setOn(enabled, false); }
    void showAutoplayControls();
    void hideAutoplayControls();
    void disableControls();
    void enableControls();
    void setNextVideoPreviewSelectedBlock(std::function<void()> block);
    unsigned adjacentVideoButtonVisibility() const { return m_adjacentVideoButtonVisibility; }
    void setAdjacentVideoButtonVisibility(unsigned visibility);
    float touchOffsetFromProgressX() const { return m_touchOffsetFromProgressX; }

    void knobTouched(host::ui::GestureRecognizer& recognizer);

    std::weak_ptr<CHAVPlayerControlsViewDelegate> delegate;
    std::shared_ptr<host::ui::View> playerControlsTopContainerView;
    std::shared_ptr<host::ui::View> playerControlsBottomContainerView;
    std::shared_ptr<host::ui::View> playerControlsBackgroundView;
    std::shared_ptr<host::ui::Button> closeButton;
    std::shared_ptr<AVPlayerButton> stopStartButton;
    std::shared_ptr<AVPlayerButton> previousButton;
    std::shared_ptr<AVPlayerButton> nextButton;
    std::shared_ptr<host::ui::View> progressViewBackground;
    std::shared_ptr<host::ui::View> progressView;
    std::shared_ptr<CHVideoPlayerKnobView> knobView;
    std::shared_ptr<host::ui::Label> elapsedTimeLabel;
    std::shared_ptr<host::ui::Label> totalTimeLabel;
    std::shared_ptr<CHAutoplaySwitch> autoPlaySwitch;
    std::shared_ptr<host::ui::Label> autoplayIconLabel;
    std::shared_ptr<CHSlightlyLargerLabel> autoplayTextLabel;
    std::shared_ptr<CHNextVideoPreviewView> nextVideoPreviewView;
    std::shared_ptr<host::ui::LongPressGestureRecognizer> knobRecognizer;

protected:
    explicit CHVideoPlayerControlsView(const host::ui::Rect& frame) : View(frame) {}
    void initNextPreviewView();
    void initPlayerControls();
    void initCloseButton();
    void layoutPlayerControls();
    void layoutCloseButton();
    void layoutNextPreviewView();
    void updateProgressBarViews();
    void animateAutoplayControlButtons();

private:
    float m_progress = 0;
    int m_startStopButtonMode = 0;
    unsigned m_adjacentVideoButtonVisibility = 0;
    float m_touchOffsetFromProgressX = 0;
    std::function<void()> m_nextVideoPreviewSelectedBlock;
};
