#pragma once

#include "app/player/CHAVPlayerView.h"
#include "app/player/CHNextTitleView.h"
#include "app/player/CHVideoPlayerControlsView.h"
#include "host/base/RunLoop.h"
#include "host/ui/Control.h"
#include "host/ui/GestureRecognizer.h"
#include "host/ui/View.h"

#include <memory>
#include <string>

// What the player view reports about a dragged title card. A default method stands for one the
// delegate does not answer.
class CHVideoPlayerViewProtocol {
public:
    virtual ~CHVideoPlayerViewProtocol() = default;
    // The next card, released past its threshold, has slid to the centre.
    virtual void nextTitleViewCentered() {}
    // The same for the previous card.
    virtual void previousTitleViewCentered() {}
    // A card's zoom and fade has ended; the card is hidden and reset.
    virtual void titleViewPlayAnimationComplete() {}
};

// The full-screen player's view: the video surface, the next and previous title cards at the
// right and left edges, the controls overlay, the buffering spinner, and the recommendation and
// bad-network views the controller hands over. It lays them out, cross-fades between the surface
// and the recommendations, hides the controls after a while, and turns a card dragged towards the
// centre into a request to play its video. No playback logic. Main thread only.
class CHVideoPlayerView : public host::ui::View {
public:
    // Side arguments of `showTitleViewOnSide`.
    static constexpr int SIDE_NEXT = 0;
    static constexpr int SIDE_PREVIOUS = 1;
    // The controls hide themselves this long after they were shown with a timer.
    static constexpr double CONTROLS_DISAPPEAR_SECONDS = 5.0;
    static constexpr double CONTROLS_FADE_SECONDS = 0.2;
    static constexpr double CROSS_FADE_SECONDS = 0.4;
    // A released card springs back with these, or slides to the centre and then zooms away.
    static constexpr double SPRING_BACK_SECONDS = 0.5;
    static constexpr double SPRING_DAMPING = 0.5;
    static constexpr double SPRING_VELOCITY = 0.5;
    static constexpr double SLIDE_TO_CENTRE_SECONDS = 0.5;
    static constexpr double ZOOM_DELAY_SECONDS = 1.0;
    static constexpr double ZOOM_SECONDS = 2.0;
    static constexpr double ZOOM_SCALE = 5.0;

    static std::shared_ptr<CHVideoPlayerView> create(const host::ui::Rect& frame = {});
    ~CHVideoPlayerView() override;
    std::string className() const override { return "CHVideoPlayerView"; }

    void layoutSubviews() override;

    // Replaces the recommendation view (held weakly: the controller owns it) and puts the new one
    // on top.
    std::shared_ptr<host::ui::View> postRecommendationView() const { return m_postRecommendationView.lock(); }
    void setPostRecommendationView(const std::shared_ptr<host::ui::View>& view);
    // Replaces the network-error overlay and puts the new one on top.
    const std::shared_ptr<host::ui::View>& badNetworkView() const { return m_badNetworkView; }
    void setBadNetworkView(const std::shared_ptr<host::ui::View>& view);

    // Cross-fades from the video surface to the recommendations and back.
    void showPostRecommendationViewAnimated(bool animated);
    void hidePostRecommendationViewAnimated(bool animated);
    bool postRecommendationViewIsVisible() const;

    // The size of both title cards: 16:9, as high as the room between the bars (phone) or the
    // recommendation grid under its heading (tablet).
    host::ui::Size nextAndPreviousTitleCardSize() const;
    void showNextTitleViewOnRightWithImageUrl(const std::string& url, int startPosition);
    void showPrevTitleViewOnLeftWithImageUrl(const std::string& url, int startPosition);
    // Places the card of `side` so that a slice of it shows at its edge, and starts it moving. An
    // empty URL or a card already showing changes nothing.
    void showTitleViewOnSide(int side, const std::string& url, int startPosition);
    // Hide a card and stop it, unless it is playing.
    void hideNextTitleView();
    void hidePrevTitleView();

    void showPlayerControlsWithTimer(bool withTimer);
    void hidePlayerControlsAnimated(bool animated);
    // Arms the auto-hide of visible controls. Unforced, a countdown already running goes on.
    void startControlsDisappearTimerForcedRestart(bool forced);
    void stopControlsDisappearTimer();
    void controlsDisappearTimerFired();
    const std::shared_ptr<host::base::Timer>& controlsDisappearTimer() const {
        return m_controlsDisappearTimer;
    }

    void startAnimatingVideoBufferingInProgressView();
    void stopAnimatingVideoBufferingInProgressView();

    // Drag handling of the two cards.
    void nextTitleViewMoved(host::ui::PanGestureRecognizer& recognizer);
    void previousTitleViewMoved(host::ui::PanGestureRecognizer& recognizer);

    std::weak_ptr<CHVideoPlayerViewProtocol> delegate;
    std::shared_ptr<CHAVPlayerView> avPlayerView;
    std::shared_ptr<CHVideoPlayerControlsView> videoPlayerControlsView;
    std::shared_ptr<CHNextTitleView> nextTitleView;
    std::shared_ptr<CHNextTitleView> previousTitleView;
    std::shared_ptr<host::ui::ActivityIndicatorView> videoBufferingInProgressView;
    // Where each card's frame began its drag.
    host::ui::Point nextTitleViewOriginalPosition;
    host::ui::Point previousTitleViewOriginalPosition;

protected:
    explicit CHVideoPlayerView(const host::ui::Rect& frame) : View(frame) {}
    void initWithFrame();

private:
    void titleViewMoved(int side, host::ui::PanGestureRecognizer& recognizer);
    void springBackTitleView(int side);
    void playTitleView(int side);
    std::shared_ptr<CHNextTitleView> titleViewOnSide(int side) const;
    std::weak_ptr<CHVideoPlayerView> weakSelf();

    std::weak_ptr<host::ui::View> m_postRecommendationView;
    std::shared_ptr<host::ui::View> m_badNetworkView;
    std::shared_ptr<host::base::Timer> m_controlsDisappearTimer;
};
