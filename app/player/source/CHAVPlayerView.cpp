/*
 * The video surface of the player: it holds the media player's layer, fitted at 16:9 and centred
 * in its bounds, a clear button over the whole view that passes taps to the delegate, and an
 * age-rating badge that fades in, holds and fades out. create builds the view and then runs
 * initWithFrame to add the badge and the button. setPlayer swaps in a new player layer beneath
 * them. The show and hide methods fade the whole surface, and layoutSubviews places the layer,
 * badge and button on every pass.
 */
#include "app/player/CHAVPlayerView.h"

#include "host/base/BindWeak.h"

#include "app/screens/CHSharedControls.h"

using host::ui::Rect;

namespace {
// The video's 16:9 frame as height over width, in single precision as the layout always was.
constexpr float VIDEO_HEIGHT_PER_WIDTH = 0.5625f;
constexpr double SURFACE_FADE_SECONDS = 0.2;
} // namespace

std::shared_ptr<CHAVPlayerView> CHAVPlayerView::create(const Rect& frame) {
    std::shared_ptr<CHAVPlayerView> view(new CHAVPlayerView(frame));
    // weak_from_this only yields a live pointer once a shared_ptr owns the view, so the setup that
    // captures it runs here, after construction.
    view->initWithFrame();
    return view;
}

void CHAVPlayerView::initWithFrame() {
    ageRatingImageView = std::make_shared<host::ui::ImageView>();
    ageRatingImageView->setBackgroundColor(host::base::Color{0, 0, 0, 0});
    ageRatingImageView->setHidden(true);
    addSubview(ageRatingImageView);

    surfaceButton = std::make_shared<host::ui::Button>();
    surfaceButton->setBackgroundColor(host::base::Color{0, 0, 0, 0});
    std::weak_ptr<View> weakSelf = weak_from_this();
    surfaceButton->addTarget(weakSelf, &CHAVPlayerView::surfaceButtonWasTapped,
                             host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    addSubview(surfaceButton);
    setBackgroundColor(host::base::Color{0, 0, 0, 1});
}

std::shared_ptr<host::media::Player> CHAVPlayerView::player() const {
    return videoPlayerLayer ? videoPlayerLayer->player() : nullptr;
}

void CHAVPlayerView::setPlayer(std::shared_ptr<host::media::Player> player) {
    // Removing the old layer first leaves only one player layer, and index 0 keeps it under the
    // badge and the button.
    if (videoPlayerLayer) videoPlayerLayer->removeFromSuperlayer();
    videoPlayerLayer = host::media::PlayerLayer::playerLayerWithPlayer(std::move(player));
    layer()->insertSublayer(videoPlayerLayer, 0);
    setNeedsDisplay();
}

void CHAVPlayerView::surfaceButtonWasTapped() {
    if (auto target = delegate.lock()) target->playerViewWasTapped();
}

void CHAVPlayerView::showAgeRatingImage(std::shared_ptr<const host::ui::Image> image) {
    // A badge still in its timeline from an earlier call starts over; the stopped steps report
    // unfinished and leave the new badge alone.
    ageRatingImageView->layer()->removeAllAnimations();
    ageRatingImageView->setImage(std::move(image));
    ageRatingImageView->setAlpha(0);
    ageRatingImageView->setHidden(false);
    std::weak_ptr<host::ui::ImageView> weakBadge = ageRatingImageView;
    View::animateWithDuration(
        AGE_RATING_FADE_IN_SECONDS,
        host::base::bindWeak(weakBadge, [](host::ui::ImageView& badge) { badge.setAlpha(1); }),
        [weakBadge](bool finished) {
            // The hold and fade-out only follow a fade-in that ran to its end, so a badge
            // restarted by a later call is not scheduled twice.
            if (!finished) return;
            View::animateWithDuration(
                AGE_RATING_FADE_OUT_SECONDS, AGE_RATING_HOLD_SECONDS, 0,
                host::base::bindWeak(weakBadge, [](host::ui::ImageView& badge) { badge.setAlpha(0); }),
                host::base::bindWeak(weakBadge, [](host::ui::ImageView& badge, bool finished) {
                    if (!finished) return;
                    badge.setHidden(true);
                    badge.setAlpha(1);
                }));
        });
}

void CHAVPlayerView::showWithAnimation(bool animated, std::function<void(bool)> completion) {
    if (!animated) {
        setHidden(false);
        return;
    }
    // Unhidden before the fade so that the rise to alpha 1 can be seen.
    setHidden(false);
    std::weak_ptr<View> weakSelf = weak_from_this();
    View::animateWithDuration(SURFACE_FADE_SECONDS,
                              host::base::bindWeak(weakSelf, [](View& self) { self.setAlpha(1.0); }),
                              [completion](bool finished) {
                                  if (completion) completion(finished);
                              });
}

void CHAVPlayerView::hideWithAnimation(bool animated, std::function<void(bool)> completion) {
    if (!animated) {
        setHidden(true);
        return;
    }
    std::weak_ptr<View> weakSelf = weak_from_this();
    View::animateWithDuration(SURFACE_FADE_SECONDS,
                              host::base::bindWeak(weakSelf, [](View& self) { self.setAlpha(0); }),
                              [weakSelf, completion](bool finished) {
                                  // Hidden only after the fade, whether or not it finished; the
                                  // completion then gets the finished flag.
                                  if (auto self = weakSelf.lock()) self->setHidden(true);
                                  if (completion) completion(finished);
                              });
}

void CHAVPlayerView::layoutSubviews() {
    View::layoutSubviews();
    const Rect bounds = this->bounds();
    if (videoPlayerLayer) {
        videoPlayerLayer->setVideoGravity(host::media::VideoGravity::RESIZE);
        const float width = static_cast<float>(bounds.size.width);
        const float height = static_cast<float>(bounds.size.height);
        // The frame is as wide as the view unless 16:9 at that width would be too tall. For
        // 1024x768, the height is 576 and y is 96. For 800x400, the height is 400, the width is
        // about 711.1 and x is about 44.4.
        float frameWidth = width;
        float frameHeight = width * VIDEO_HEIGHT_PER_WIDTH;
        if (height < width * VIDEO_HEIGHT_PER_WIDTH) {
            frameHeight = height;
            frameWidth = height / VIDEO_HEIGHT_PER_WIDTH;
        }
        const float x = width * 0.5f - frameWidth * 0.5f;
        const float y = (height - frameHeight) * 0.5f;
        videoPlayerLayer->setFrame(Rect{{x, y}, {frameWidth, frameHeight}});
    }
    const bool phone = CHIsPhone();
    // Fixed corner rects: a smaller badge near the top-left on phones and a larger, lower one on
    // tablets.
    ageRatingImageView->setFrame(phone ? Rect{{12, 45}, {40, 40}} : Rect{{20, 110}, {60, 60}});
    // Sized to the full bounds so a tap anywhere on the surface reaches surfaceButtonWasTapped.
    surfaceButton->setFrame(bounds);
}
