#pragma once

#include "host/media/Player.h"
#include "host/media/PlayerLayer.h"
#include "host/ui/Control.h"
#include "host/ui/Label.h"
#include "host/ui/View.h"

#include <functional>
#include <memory>

// Told when the video surface is tapped.
class CHAVPlayerViewDelegate {
public:
    virtual ~CHAVPlayerViewDelegate() = default;
    virtual void playerViewWasTapped() = 0;
};

// The surface the player's video is drawn on: the video layer in a centred 16:9 frame on black, a
// transparent full-size button that reports taps, and the age-rating badge shown for a few seconds
// when a video starts. Main thread only.
class CHAVPlayerView : public host::ui::View {
public:
    // How long the badge fades in, stays and fades out, in seconds.
    static constexpr double AGE_RATING_FADE_IN_SECONDS = 0.2;
    static constexpr double AGE_RATING_HOLD_SECONDS = 3.0;
    static constexpr double AGE_RATING_FADE_OUT_SECONDS = 0.5;

    static std::shared_ptr<CHAVPlayerView> create(const host::ui::Rect& frame = {});
    std::string className() const override { return "CHAVPlayerView"; }

    // The player shown; setting one puts a new video layer at the bottom of the view's layer.
    std::shared_ptr<host::media::Player> player() const;
    void setPlayer(std::shared_ptr<host::media::Player> player);

    // Shows `image` (may be null: an empty badge) for a few seconds. A second call while one is
    // showing restarts the timeline; the first one's late steps do not touch the new badge.
    void showAgeRatingImage(std::shared_ptr<const host::ui::Image> image);

    // Fades the surface in or out over 0.2 s (or only unhides / hides it) and then calls
    // `completion` (may be null) with whether the fade finished.
    void showWithAnimation(bool animated, std::function<void(bool)> completion);
    void hideWithAnimation(bool animated, std::function<void(bool)> completion);

    void surfaceButtonWasTapped();
    void layoutSubviews() override;

    std::shared_ptr<host::media::PlayerLayer> videoPlayerLayer;
    std::shared_ptr<host::ui::Button> surfaceButton;
    std::shared_ptr<host::ui::ImageView> ageRatingImageView;
    std::weak_ptr<CHAVPlayerViewDelegate> delegate;

protected:
    explicit CHAVPlayerView(const host::ui::Rect& frame) : View(frame) {}
    void initWithFrame();
};
