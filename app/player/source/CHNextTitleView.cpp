/*
 * Builds a bordered, shadowed title card carrying a previous or next glyph, and slides it sideways
 * and back on a repeating loop. initWithAlignment constructs the view and builds the card with the
 * glyph label nested inside it, so the glyph travels with the card. layoutSubviews places the
 * glyph and refreshes the shadow from the card's current bounds, and setImageUrl fills the card.
 * startAnimationFromPosition resets the card and either starts the endless loop at once or first
 * slides the card in from an offset. stopAnimation cancels both and snaps the card back onto the
 * view's bounds.
 */
#include "app/player/CHNextTitleView.h"

#include "app/screens/CHSharedControls.h"
#include "host/base/BindWeak.h"
#include "host/base/RunLoop.h"
#include "host/ui/Image.h"
#include "host/vendor/ImageLoader.h"

#include <cmath>

using host::base::Color;
using host::ui::Rect;
using host::ui::View;

// The view is owned by a shared_ptr before build runs, which the weak_from_this calls in the
// animation methods need.
std::shared_ptr<CHNextTitleView> CHNextTitleView::initWithAlignment(int alignment) {
    std::shared_ptr<CHNextTitleView> view(new CHNextTitleView(alignment));
    view->build();
    return view;
}

void CHNextTitleView::build() {
    setBackgroundColor(Color{0, 0, 0, 0});
    // The card is the part that moves; the outer view stays put behind it with a transparent
    // background.
    animatingImageView = std::make_shared<host::ui::ImageView>();
    animatingImageView->setBackgroundColor(Color{0.5, 0, 0.5, 1});
    animatingImageView->setUserInteractionEnabled(false);
    auto imageLayer = animatingImageView->layer();
    imageLayer->setBorderColor(Color{1, 1, 1, 1});
    imageLayer->setBorderWidth(1.5);
    // A zero offset with radius 5 spreads the shadow evenly on all sides; layoutSubviews supplies
    // the matching shadow path.
    imageLayer->setShadowOffset(host::ui::Size{0, 0});
    imageLayer->setShadowRadius(5);
    imageLayer->setShadowColor(Color{0, 0, 0, 1});
    imageLayer->setShadowOpacity(1.0);
    addSubview(animatingImageView);

    nextIconLabel = std::make_shared<host::ui::Label>();
    nextIconLabel->setBackgroundColor(Color{0, 0, 0, 0});
    const host::ui::Font font = host::ui::Font::fontWithName("VideoPlayer", 22);
    nextIconLabel->setFont(font);
    nextIconLabel->setTextColor(Color{1, 1, 1, 1});
    nextIconLabel->setTextAlignment(host::ui::TextAlignment::CENTER);
    // Left alignment shows the "previous" glyph and any other alignment shows "next"; a missing
    // glyph leaves the label empty rather than failing.
    const std::string glyph =
        CHSymbolFontManager::symbolicCharacterForKey(m_viewAlignment == ALIGNMENT_LEFT ? "previous" : "next", "VideoPlayer")
            .value_or("");
    nextIconLabel->setAttributedText(
        {host::ui::TextRun{glyph, font, Color{1, 1, 1, 1}, host::ui::TextShadow{Color{0, 0, 0, 1}, {1.5, 2.0}, 2.0}}});
    // Nested in the card rather than the outer view, so the glyph slides along with it.
    animatingImageView->addSubview(nextIconLabel);
}

// Turns a distance into a signed x offset, positive for right alignment and negative otherwise,
// whatever sign is passed; e.g. -12 gives 12 when right aligned and -12 when not.
double CHNextTitleView::outward(float magnitude) const {
    const double size = std::fabs(static_cast<double>(magnitude));
    return m_viewAlignment == ALIGNMENT_RIGHT ? size : -size;
}

void CHNextTitleView::layoutSubviews() {
    View::layoutSubviews();
    const Rect imageBounds = animatingImageView->bounds();
    // The shadow path tracks the card's current bounds, so it is rebuilt on every layout.
    animatingImageView->layer()->setShadowPath(host::ui::BezierPath::rect(imageBounds));
    nextIconLabel->sizeToFit();
    const double side = nextIconLabel->frame().size.width + 10;
    const double margin = CHIsPhone() ? 10 : 15;
    // Right alignment puts the square glyph box at the card's left edge and other alignments at
    // its right. E.g. a 200-point card, a 20-point glyph (side 30) and margin 15 give x = 200 - 30
    // - 15 = 155. The box is centred vertically.
    const double x = m_viewAlignment == ALIGNMENT_RIGHT ? margin : imageBounds.size.width - side - margin;
    nextIconLabel->setFrame(Rect(x, imageBounds.size.height / 2 - side / 2, side, side));
    setNeedsDisplay();
}

void CHNextTitleView::setImageUrl(const std::string& url) {
    host::vendor::ImageLoader::shared().load(animatingImageView, url, host::ui::Image::imageNamed("titlecard_placeholder"),
                                             false, nullptr);
}

void CHNextTitleView::stopAnimation() {
    // Cancels any in-flight slide before putting the card back on the view's bounds rect, which
    // undoes any offset.
    animatingImageView->layer()->removeAllAnimations();
    animatingImageView->setFrame(bounds());
}

// Position 0 first slides the card in from m_animationStartOffset; any other position starts the
// loop straight away with the card at the origin.
void CHNextTitleView::startAnimationFromPosition(int position, double initialDelaySeconds) {
    stopAnimation();
    Rect frame = animatingImageView->frame();
    frame.origin = {0, 0};
    animatingImageView->setFrame(frame);
    if (position != 0) {
        animateIndefinitelyWithInitialDelayInSeconds(initialDelaySeconds);
        return;
    }
    const host::ui::Size size = bounds().size;
    animatingImageView->setFrame(Rect(outward(m_animationStartOffset), 0, size.width, size.height));
    // The closures capture only a weak pointer, so a pending animation does not keep the view
    // alive.
    std::weak_ptr<View> weakSelf = weak_from_this();
    View::animateWithDuration(LEG_SECONDS, initialDelaySeconds + LEG_PAUSE_SECONDS,
                              host::ui::ANIMATION_ALLOW_USER_INTERACTION,
                              host::base::bindWeak(weakSelf,
                                                   [](CHNextTitleView& self) {
                                                       Rect moved = self.animatingImageView->frame();
                                                       moved.origin = {0, 0};
                                                       self.animatingImageView->setFrame(moved);
                                                   }),
                              host::base::bindWeak(weakSelf, [](CHNextTitleView& self, bool finished) {
                                  // An interrupted slide-in does not start the loop.
                                  if (!finished) return;
                                  self.animateIndefinitelyWithInitialDelayInSeconds(0);
                              }));
}

// One cycle has two legs of LEG_SECONDS each. After the delay plus a pause the card moves out by
// m_animationRange, and after another pause it returns to x = 0.
void CHNextTitleView::animateIndefinitelyWithInitialDelayInSeconds(double initialDelaySeconds) {
    std::weak_ptr<View> weakSelf = weak_from_this();
    auto moveTo = [weakSelf](double x) {
        return host::base::bindWeak(weakSelf, [x](CHNextTitleView& self) {
            Rect moved = self.animatingImageView->frame();
            moved.origin = {x, 0};
            self.animatingImageView->setFrame(moved);
        });
    };
    View::animateWithDuration(
        LEG_SECONDS, initialDelaySeconds + LEG_PAUSE_SECONDS, host::ui::ANIMATION_ALLOW_USER_INTERACTION,
        moveTo(outward(m_animationRange)),
        host::base::bindWeak(weakSelf, [weakSelf, moveTo](CHNextTitleView&, bool finished) {
            // Each leg goes on only if the previous one finished, so an interrupted leg ends the
            // loop.
            if (!finished) return;
            View::animateWithDuration(
                LEG_SECONDS, LEG_PAUSE_SECONDS, host::ui::ANIMATION_ALLOW_USER_INTERACTION, moveTo(0),
                [weakSelf](bool finished) {
                    if (!finished) return;
                    // The next cycle is queued on the main run loop rather than called from inside
                    // this completion, so cycles do not nest inside one another.
                    host::base::dispatchAsyncMain(host::base::bindWeak(weakSelf, [](CHNextTitleView& self) {
                        self.animateIndefinitelyWithInitialDelayInSeconds(0);
                    }));
                });
        }));
}
