#pragma once

#include <memory>
#include <string>

#include "host/ui/Canvas.h"
#include "host/ui/Control.h"
#include "host/ui/Image.h"
#include "host/ui/Label.h"
#include "host/ui/ProgressView.h"
#include "host/ui/View.h"

namespace kcs::ads {

// Receives the overlay's button taps. Main thread.
class AdsVideoOverlayDelegate {
public:
    virtual void onSkipped() = 0;
    virtual void onLinkTapped() = 0;

protected:
    ~AdsVideoOverlayDelegate() = default;
};

// A label on a background tiled with a pattern image, under its text. Main thread only.
class PatternLabel : public host::ui::Label {
public:
    explicit PatternLabel(std::shared_ptr<const host::ui::Image> pattern) : m_pattern(std::move(pattern)) {}
    std::string className() const override { return "PatternLabel"; }
    const std::shared_ptr<const host::ui::Image>& pattern() const { return m_pattern; }
    void drawRect(host::ui::Canvas& canvas, const host::ui::Rect& rect) override;

private:
    std::shared_ptr<const host::ui::Image> m_pattern;
};

// The time left and a bar of the progress, slid in over the bottom of a playing video ad.
// Main thread only.
class VideoProgressView : public host::ui::View {
public:
    VideoProgressView();
    std::string className() const override { return "VideoProgressView"; }

    // No text, progress 0.
    void reset();
    // Shown as "m:ss" (minutes within the hour); negative counts as 0.
    void setElapsedTime(int seconds);
    // From 0 to 1.
    void setProgress(float progress);
    // Lays the label at the left and the bar after it, centred on the label.
    void setFrame(const host::ui::Rect& frame);

    const std::shared_ptr<host::ui::Label>& label() const { return m_label; }
    const std::shared_ptr<host::ui::ProgressView>& bar() const { return m_bar; }

private:
    std::shared_ptr<host::ui::Label> m_label;
    std::shared_ptr<host::ui::ProgressView> m_bar;
};

// The controls laid over a playing video ad: the skip button with its countdown, the link button,
// the advertisement label and the progress bar. The video ad screen feeds it the ad's settings and
// the playback times; taps go to the delegate. Main thread only.
class AdsVideoOverlay : public host::ui::View {
public:
    AdsVideoOverlay();
    std::string className() const override { return "AdsVideoOverlay"; }

    // Resets every setting to its default, then reads "userClosable", "minViewTimeSeconds",
    // "linkDisabled", "rewardable" and "showAdsLabel" (present or not) from the JSON object text,
    // in that order, stopping at the first malformed value.
    void setProperties(const std::string& properties);
    // The base frame, then every control's frame for the device's idiom.
    void setFrame(const host::ui::Rect& frame);
    void updateProgressViewFrame(const host::ui::Rect& frame);
    void updateControls();
    void updateSkipImages(bool close);

    // Playback reports, in seconds.
    void onStart(double duration);
    void onUpdate(double current, double duration);
    void onTap(bool playing);
    // The screen or the application went away.
    void onHidden();
    void onEnd();
    // Playback stalled: the user may skip at once.
    void enableSkipButton();

    AdsVideoOverlayDelegate* delegate() const { return m_delegate; }
    void setDelegate(AdsVideoOverlayDelegate* delegate) { m_delegate = delegate; }

    void skipTapped();
    void linkTapped();

    const std::shared_ptr<host::ui::Label>& skipLabel() const { return m_skipLabel; }
    const std::shared_ptr<host::ui::Label>& adsLabel() const { return m_adsLabel; }
    const std::shared_ptr<host::ui::Button>& skipButton() const { return m_skipButton; }
    const std::shared_ptr<host::ui::Button>& linkButton() const { return m_linkButton; }
    const std::shared_ptr<VideoProgressView>& progressView() const { return m_progressView; }
    bool isSkippable() const { return m_skippable; }
    int skipCountdownSecs() const { return m_skipCountdownSecs; }

private:
    bool m_linkDisabled = false;
    bool m_skippable = true;
    bool m_showAdsLabel = false;
    int m_skipCountdownSecs = 0;
    bool m_shouldShowProgress = false;
    bool m_didOpenLink = false;
    bool m_skipIsClose = false;
    std::shared_ptr<host::ui::Label> m_skipLabel;
    std::shared_ptr<host::ui::Label> m_adsLabel;
    std::shared_ptr<host::ui::Button> m_skipButton;
    std::shared_ptr<host::ui::Button> m_linkButton;
    std::shared_ptr<VideoProgressView> m_progressView;
    AdsVideoOverlayDelegate* m_delegate = nullptr;
};

// `value` rounded down to an int, kept within the int range; 0 for NaN.
int clampedInt(double value);

} // namespace kcs::ads
