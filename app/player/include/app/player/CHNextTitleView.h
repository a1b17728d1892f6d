#pragma once

#include "host/ui/Label.h"
#include "host/ui/View.h"

#include <memory>
#include <string>

// The title card of an adjacent video that peeks in from a screen edge of the player: it slides
// in from beyond the edge, then nudges out and back in an endless loop until stopped. The player
// view places it, starts it and turns a drag of it into playing its video. Main thread only.
class CHNextTitleView : public host::ui::View {
public:
    // `viewAlignment`: the card at the right edge (next video) or at the left edge (previous).
    static constexpr int ALIGNMENT_RIGHT = 0;
    static constexpr int ALIGNMENT_LEFT = 1;
    // How long each slide and nudge leg takes, and the pause before each, in seconds.
    static constexpr double LEG_SECONDS = 1.5;
    static constexpr double LEG_PAUSE_SECONDS = 0.1;

    static std::shared_ptr<CHNextTitleView> initWithAlignment(int alignment);
    std::string className() const override { return "CHNextTitleView"; }

    void layoutSubviews() override;
    // Loads `url` into the image, with the placeholder until it arrives.
    void setImageUrl(const std::string& url);
    // Position 0: slide in from outside the edge, then nudge; any other: nudge from rest.
    void startAnimationFromPosition(int position, double initialDelaySeconds);
    // One out-and-back nudge, repeated while no leg is interrupted and the card lives.
    void animateIndefinitelyWithInitialDelayInSeconds(double initialDelaySeconds);
    // Stops all movement (ending the loop) and puts the image back over the card.
    void stopAnimation();

    int viewAlignment() const { return m_viewAlignment; }
    float animationRange() const { return m_animationRange; }
    void setAnimationRange(float range) { m_animationRange = range; }
    float animationStartOffset() const { return m_animationStartOffset; }
    void setAnimationStartOffset(float offset) { m_animationStartOffset = offset; }
    // Plain state for the player view; the card never reads them.
    bool playAnimationInProgress = false;
    bool interactionInProgress = false;

    std::shared_ptr<host::ui::ImageView> animatingImageView;
    std::shared_ptr<host::ui::Label> nextIconLabel;

private:
    explicit CHNextTitleView(int alignment) : View(host::ui::Rect{}), m_viewAlignment(alignment) {}
    void build();
    // The signed horizontal offset for `magnitude`: outward from the card's edge.
    double outward(float magnitude) const;

    int m_viewAlignment;
    float m_animationRange = 40;
    float m_animationStartOffset = 50;
};
