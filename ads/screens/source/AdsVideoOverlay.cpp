/*
 * Lays out and drives the controls over a playing video ad: a skip button behind a countdown
 * label, a link button, an advertisement label, and a progress view that slides up from the bottom
 * edge on tap. All sizes come from one of two point tables, picked by the cached device idiom.
 * setProperties applies the ad's settings and shows the controls they allow. onStart, onUpdate,
 * onTap, onHidden and onEnd then follow playback, and button taps go to the delegate.
 */
#include "AdsVideoOverlay.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "ads/detail/AdsUtils.h"
#include "core/Platform.h"
#include "host/ui/Image.h"
#include "util/JSON.h"

namespace kcs::ads {

using host::base::Color;
using host::ui::Button;
using host::ui::ButtonType;
using host::ui::EdgeInsets;
using host::ui::Font;
using host::ui::Image;
using host::ui::Label;
using host::ui::Rect;
using host::ui::TextAlignment;

namespace {

// Points, by idiom: the tablet's first, the phone's second.
struct Sizes {
    double skipSide[2];   // the skip button's width and height
    EdgeInsets skipInsets;
    double countdownTop;
    double countdownSide;
    double linkWidth;
    double linkHeight;
    double linkRight;     // from the right edge to the link button's left edge
    double linkBottom;    // from the bottom edge to the link button's top edge
    double adsLabelHeight;
    double adsLabelTop;   // from the bottom edge
    double progressX;
    double progressHeight;
    double progressRight; // the width taken off W with the link button
    double progressRightNoLink;
    double countdownFont;
    double adsLabelFont;
    double timeLabelWidth;
    double timeLabelHeight;
    double timeLabelFont;
    double timeLabelGap;
};

const Sizes TABLET{{53, 59}, {23, 0, 0, 17}, 23, 30, 98, 75, 105, 75, 26, 26, 23, 62, 158, 46, 24, 22, 60, 36, 20, 23};
const Sizes PHONE{{35, 39}, {15, 0, 0, 11}, 15, 20, 65, 50, 70, 50, 20, 18, 15, 41, 105, 30, 16, 14, 40, 24, 13, 15};

const Sizes& sizes() {
    // The idiom is read once per process, so every later layout uses the same table.
    return AdsUtils::interfaceIdiomIsIpad() ? TABLET : PHONE;
}

const Color WHITE{1, 1, 1, 1};
const Color DARK_GREY{1.0 / 3, 1.0 / 3, 1.0 / 3, 1};
constexpr double SLIDE_SECONDS = 0.5;

std::string decimal(int value) {
    return std::to_string(value);
}

// With `background` the images become the button's background, as the link button uses; otherwise
// they are its foreground image, as the skip button uses.
void setButtonImages(Button& button, const char* normal, const char* highlighted, bool background) {
    if (background) {
        button.setBackgroundImage(Image::imageNamed(normal), host::ui::CONTROL_STATE_NORMAL);
        button.setBackgroundImage(Image::imageNamed(highlighted), host::ui::CONTROL_STATE_HIGHLIGHTED);
    } else {
        button.setImage(Image::imageNamed(normal), host::ui::CONTROL_STATE_NORMAL);
        button.setImage(Image::imageNamed(highlighted), host::ui::CONTROL_STATE_HIGHLIGHTED);
    }
}

} // namespace

int clampedInt(double value) {
    // The limits are compared as doubles, which hold both int limits exactly, so the cast only
    // ever sees values in range: 2.7 gives 2, -0.5 gives -1 and 1e12 gives INT_MAX.
    if (std::isnan(value)) return 0;
    const double down = std::floor(value);
    if (down <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (down >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(down);
}

void PatternLabel::drawRect(host::ui::Canvas& canvas, const Rect& rect) {
    const Rect area = bounds();
    // A tile with a zero side would never advance the loops below, so a missing or empty pattern
    // draws no background.
    if (m_pattern && m_pattern->size().width > 0 && m_pattern->size().height > 0) {
        const host::ui::Size tile = m_pattern->size();
        canvas.save();
        canvas.clipToRect(area);
        // Tiles start at the bounds' top-left corner, and the clip cuts the ones that cross the
        // right or bottom edge.
        for (double y = area.minY(); y < area.maxY(); y += tile.height)
            for (double x = area.minX(); x < area.maxX(); x += tile.width)
                canvas.drawImage(*m_pattern, Rect(x, y, tile.width, tile.height));
        canvas.restore();
    }
    Label::drawRect(canvas, rect);
}

VideoProgressView::VideoProgressView() {
    const Sizes& s = sizes();
    m_label = std::make_shared<PatternLabel>(Image::imageNamed("ads_progressbar_timer_bg"));
    m_label->View::setFrame(Rect(0, 0, s.timeLabelWidth, s.timeLabelHeight));
    m_label->setTextColor(WHITE);
    m_label->setClipsToBounds(true);
    m_label->setTextAlignment(TextAlignment::CENTER);
    m_label->setFont(Font::systemFontOfSize(s.timeLabelFont));
    m_bar = std::make_shared<host::ui::ProgressView>();
    m_bar->setProgressTintColor(DARK_GREY);
    addSubview(m_label);
    addSubview(m_bar);
}

void VideoProgressView::reset() {
    m_label->setText("");
    m_bar->setProgress(0);
}

void VideoProgressView::setElapsedTime(int seconds) {
    const int t = seconds < 0 ? 0 : seconds;
    char text[32];
    // 125 seconds shows "2:05"; 3725 also shows "2:05", because minutes wrap at 60.
    std::snprintf(text, sizeof text, "%d:%02d", (t / 60) % 60, t % 60);
    m_label->setText(text);
}

void VideoProgressView::setProgress(float progress) {
    m_bar->setProgress(progress);
}

void VideoProgressView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    const Rect label = m_label->frame();
    // On a phone, with a 40-point label and a 15-point gap, the bar starts at x = 55 and takes the
    // rest of the width.
    const double x = label.width() + sizes().timeLabelGap;
    const double barHeight = m_bar->frame().height();
    // The bar keeps its own height and is centred vertically on the label.
    m_bar->View::setFrame(Rect(x, (label.height() - barHeight) / 2, frame.width() - x, barHeight).integral());
}

AdsVideoOverlay::AdsVideoOverlay() {
    const Sizes& s = sizes();
    m_progressView = std::make_shared<VideoProgressView>();
    m_skipLabel = std::make_shared<PatternLabel>(Image::imageNamed("ads_skip_empty_dim"));
    m_skipLabel->setTextColor(WHITE);
    m_skipLabel->setOpaque(false);
    m_skipLabel->setClipsToBounds(true);
    m_skipLabel->setTextAlignment(TextAlignment::CENTER);
    m_skipLabel->setFont(Font::systemFontOfSize(s.countdownFont));

    m_adsLabel = std::make_shared<Label>();
    m_adsLabel->setText(kcs::core::localizedString("kavel_ads_label", "ADVERTISEMENT"));
    m_adsLabel->setBackgroundColor(Color{0, 0, 0, 0.5});
    m_adsLabel->setTextColor(WHITE);
    m_adsLabel->setClipsToBounds(true);
    m_adsLabel->setTextAlignment(TextAlignment::CENTER);
    m_adsLabel->setFont(Font::systemFontOfSize(s.adsLabelFont));

    m_skipButton = std::make_shared<Button>(ButtonType::CUSTOM);
    setButtonImages(*m_skipButton, "ads_skip", "ads_skip_down", false);
    m_linkButton = std::make_shared<Button>(ButtonType::CUSTOM);
    setButtonImages(*m_linkButton, "ads_gotobutton", "ads_gotobutton_down", true);
    // The overlay owns its buttons, so their actions may reach it through a plain pointer.
    m_skipButton->addTarget([this](host::ui::Control&) { skipTapped(); }, host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    m_linkButton->addTarget([this](host::ui::Control&) { linkTapped(); }, host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);

    for (const std::shared_ptr<View>& view : std::initializer_list<std::shared_ptr<View>>{
             m_adsLabel, m_skipLabel, m_skipButton, m_linkButton, m_progressView}) {
        view->setHidden(true);
        addSubview(view);
    }
}

void AdsVideoOverlay::setProperties(const std::string& properties) {
    // Each call starts from the defaults, so a setting missing from this text does not keep the
    // value from an earlier call.
    m_skippable = true;
    m_skipCountdownSecs = 0;
    m_linkDisabled = false;
    m_showAdsLabel = false;
    bool rewardable = false;
    if (!properties.empty()) {
        try {
            const util::JSON json = util::JSON::parse(properties);
            // Text that is not an object throws into the catch below, so the defaults stay and
            // rewardable stays false.
            json.checkType(util::JSON::Type::Object);
            if (const auto* value = json.find("userClosable")) m_skippable = value->getBool();
            if (const auto* value = json.find("minViewTimeSeconds"))
                m_skipCountdownSecs = clampedInt(value->getNumber().value);
            if (const auto* value = json.find("linkDisabled")) m_linkDisabled = value->getBool();
            if (const auto* value = json.find("rewardable")) rewardable = value->getBool();
            // Only the key's presence counts: "showAdsLabel": false still shows the label.
            m_showAdsLabel = json.has("showAdsLabel");
        } catch (const util::JSON::JSONException&) {
            // Malformed settings: what was read before stays.
        }
    }
    // A rewardable ad swaps the skip button's images for the close images.
    updateSkipImages(rewardable);
    updateControls();
    // The progress width depends on linkDisabled, so the frame is laid out again with the new
    // settings.
    updateProgressViewFrame(frame());
}

void AdsVideoOverlay::setFrame(const Rect& frame) {
    View::setFrame(frame);
    const Sizes& s = sizes();
    const double w = frame.width();
    const double h = frame.height();
    // Pinned to the top-right corner: on a phone the skip button is 35 by 39 at x = w - 35, and
    // the 20-point countdown label starts at the same x, 15 points down.
    m_skipButton->View::setFrame(Rect(w - s.skipSide[0], 0, s.skipSide[0], s.skipSide[1]));
    m_skipButton->setImageEdgeInsets(s.skipInsets);
    m_skipLabel->View::setFrame(Rect(w - s.skipSide[0], s.countdownTop, s.countdownSide, s.countdownSide));
    // On a phone the link button is 65 by 50, with its left edge 70 points from the right and its
    // top 50 points above the bottom.
    m_linkButton->View::setFrame(Rect(w - s.linkRight, h - s.linkBottom, s.linkWidth, s.linkHeight));
    m_adsLabel->View::setFrame(Rect(0, h - s.adsLabelTop, w, s.adsLabelHeight));
    updateProgressViewFrame(frame);
}

void AdsVideoOverlay::updateProgressViewFrame(const Rect& frame) {
    const Sizes& s = sizes();
    double y = frame.height();
    // A hidden progress view sits just below the bottom edge, ready to slide up; a shown one rests
    // with its bottom on the edge.
    if (!m_progressView->isHidden()) y -= m_progressView->frame().height();
    // On a phone 320 points wide, the progress view starts at x = 15 and is 215 points wide, or
    // 290 when the link button is disabled.
    const double width = frame.width() - (m_linkDisabled ? s.progressRightNoLink : s.progressRight);
    m_progressView->setFrame(Rect(s.progressX, y, width, s.progressHeight));
}

void AdsVideoOverlay::updateControls() {
    m_linkButton->setHidden(m_linkDisabled);
    m_adsLabel->setHidden(!m_showAdsLabel);
    // A skippable ad shows the countdown label while seconds remain and the skip button once none
    // do; an unskippable ad shows neither.
    if (m_skippable) {
        if (m_skipCountdownSecs <= 0) {
            m_skipLabel->setHidden(true);
            m_skipButton->setHidden(false);
        } else {
            m_skipLabel->setHidden(false);
            m_skipLabel->setText(decimal(m_skipCountdownSecs));
            m_skipButton->setHidden(true);
        }
    } else {
        m_skipLabel->setHidden(true);
        m_skipButton->setHidden(true);
    }
}

void AdsVideoOverlay::updateSkipImages(bool close) {
    // m_skipIsClose starts false to match the skip images the constructor sets, so an unchanged
    // choice does not reload images.
    if (close == m_skipIsClose) return;
    m_skipIsClose = close;
    if (close)
        setButtonImages(*m_skipButton, "ads_close", "ads_close_down", false);
    else
        setButtonImages(*m_skipButton, "ads_skip", "ads_skip_down", false);
}

void AdsVideoOverlay::onStart(double duration) {
    if (!m_skippable) return;
    // Rounded to the nearest second. A shorter video lowers the countdown: with 30 seconds asked
    // and a 14.6-second video, d is 15 and so is the countdown. A duration of 0 or less changes
    // nothing.
    const int d = clampedInt(duration + 0.5);
    if (d > 0 && d < m_skipCountdownSecs) m_skipCountdownSecs = d;
    if (m_skipCountdownSecs <= 0) m_skipLabel->setHidden(true);
    if (m_skipCountdownSecs > 0) m_skipButton->setHidden(true);
}

void AdsVideoOverlay::onUpdate(double current, double duration) {
    // The label shows the time left: a duration of 30 at current 12.3 gives 18.
    m_progressView->setElapsedTime(clampedInt(duration - current + 0.5));
    m_progressView->setProgress(duration > 0 ? static_cast<float>(current / duration) : 0.0f);
    if (m_skippable && !m_skipLabel->isHidden()) {
        // The subtraction is done in 64 bits, so a clamped INT_MIN cannot overflow it. With a
        // countdown of 5, current 3.4 leaves 2; at 4.6 nothing is left, and the button replaces
        // the label, after which this branch no longer runs.
        const int64_t left = int64_t{m_skipCountdownSecs} - clampedInt(current + 0.5);
        if (left > 0) {
            m_skipLabel->setText(decimal(static_cast<int>(left)));
        } else {
            m_skipLabel->setHidden(true);
            m_skipButton->setHidden(false);
        }
    }
}

void AdsVideoOverlay::onTap(bool playing) {
    if (!playing) return;
    // Each tap during playback toggles the view; taps while paused are ignored.
    m_shouldShowProgress = !m_shouldShowProgress;
    const double height = frame().height();
    Rect target = m_progressView->frame();
    if (m_shouldShowProgress) {
        // The view is unhidden before the slide so it is seen moving up; it is in view when its
        // top sits its own height above the bottom edge.
        m_progressView->setHidden(false);
        target.origin.y = height - target.height();
    } else {
        target.origin.y = height;
    }
    std::weak_ptr<View> weakSelf = weak_from_this();
    View::animateWithDuration(
        SLIDE_SECONDS, 0, host::ui::ANIMATION_BEGIN_FROM_CURRENT_STATE,
        [progress = m_progressView, target] { progress->View::setFrame(target); },
        [weakSelf](bool) {
            // The overlay is held weakly, so a slide that finishes after the overlay is gone does
            // nothing. The view is hidden only if no later tap has asked to show it again.
            auto self = std::static_pointer_cast<AdsVideoOverlay>(weakSelf.lock());
            if (self && !self->m_shouldShowProgress) self->m_progressView->setHidden(true);
        });
}

void AdsVideoOverlay::onHidden() {
    // Once the user has opened the link and the screen has gone away, a skippable ad lets them
    // skip at once, whatever the countdown.
    if (!m_didOpenLink || !m_skippable) return;
    m_skipLabel->setHidden(true);
    m_skipButton->setHidden(false);
}

void AdsVideoOverlay::onEnd() {
    for (const std::shared_ptr<View>& view : std::initializer_list<std::shared_ptr<View>>{
             m_adsLabel, m_skipLabel, m_skipButton, m_linkButton, m_progressView})
        view->setHidden(true);
    // A shown progress view is moved down by its height without animation, so the next onTap
    // slides it up from below the edge.
    if (m_shouldShowProgress) {
        Rect moved = m_progressView->frame();
        moved.origin.y += moved.height();
        m_progressView->View::setFrame(moved);
        m_shouldShowProgress = false;
    }
    // The next ad starts with no link opened, so onHidden waits for a new link tap.
    m_didOpenLink = false;
}

void AdsVideoOverlay::enableSkipButton() {
    // Clearing the countdown makes updateControls show the skip button at once, even for an ad set
    // as not user-closable.
    m_skippable = true;
    m_skipCountdownSecs = 0;
    updateControls();
}

void AdsVideoOverlay::skipTapped() {
    if (m_delegate) m_delegate->onSkipped();
}

void AdsVideoOverlay::linkTapped() {
    // Recorded before the delegate runs, so a later onHidden knows that a link was opened.
    m_didOpenLink = true;
    if (m_delegate) m_delegate->onLinkTapped();
}

} // namespace kcs::ads
