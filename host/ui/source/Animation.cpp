/*
 * Turns view property changes made inside animation blocks into timed records. Each animate call
 * pushes a context onto a process-wide stack and runs the caller's block. A call to
 * `animateProperty` during the block adds a from/to record to the view's layer, tagged with the
 * block's group. The block's context is then popped. A group left with no live records completes
 * on the next loop turn. Otherwise a timer firing after delay plus duration strips the group's
 * records from layers still alive and reports whether any record was removed early.
 * `curveProgress` and `interpolate` map an elapsed fraction to an eased value.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "AnimationInternal.h"
#include "host/base/Clock.h"
#include "host/base/MainThread.h"
#include "host/base/RunLoop.h"

namespace host::ui {
namespace {

// What property changes inside the current animation block turn into.
struct AnimationContext {
    // False for `transitionWithView` and `performWithoutAnimation`, so changes inside them add no
    // per-property records.
    bool enabled = true;
    int64_t durationMillis = 0;
    int64_t delayMillis = 0;
    AnimationCurve curve = AnimationCurve::EASE_IN_OUT;
    double damping = 1;
    std::shared_ptr<AnimationGroup> group;
};

// Blocks nest; only the innermost context, at the back, decides how a change is recorded.
std::vector<AnimationContext>& contextStack() {
    static auto* stack = new std::vector<AnimationContext>;
    return *stack;
}

// Rounds to the nearest millisecond. 0.3 s gives 300, 0.0004 s gives 0, and zero, negative or NaN
// input gives 0.
int64_t toMillis(double seconds) { return seconds > 0 ? static_cast<int64_t>(std::llround(seconds * 1000)) : 0; }

// Bisects for the parameter s whose x equals t, then returns y at s. Forty halvings narrow s to
// about 1e-12. For the control points used here, x rises with s, so the bisection converges.
double cubicBezier(double x1, double y1, double x2, double y2, double t) {
    auto coordinate = [](double p1, double p2, double s) {
        double u = 1 - s;
        // One coordinate of a cubic Bézier whose end points are fixed at 0 and 1.
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (coordinate(x1, x2, s) < t) {
            lo = s;
        } else {
            hi = s;
        }
    }
    return coordinate(y1, y2, s);
}

// Runs `animations` inside a context for `group`, then arranges the group's completion.
void runAnimations(AnimationContext context, const std::function<void()>& animations) {
    auto group = context.group;
    // The completion timer waits for the delay plus the duration.
    int64_t span = context.delayMillis + context.durationMillis;
    contextStack().push_back(std::move(context));
    // Pops the context even if the block throws.
    struct Pop {
        ~Pop() { contextStack().pop_back(); }
    } pop;
    if (animations) animations();
    // When the block left no live records in the group, completion is posted with finished=true
    // instead of waiting out the span.
    if (group->liveRecords == 0) {
        AnimationGroup::finishLater(group, true);
        return;
    }
    host::base::MainRunLoop::shared().postAfter(span, [group] {
        for (const auto& weakLayer : group->layers) {
            if (auto layer = weakLayer.lock()) layer->removeAnimationsOfGroup(group.get());
        }
        // `done` may already be set through `finishLater`; this keeps the completion to a single
        // run.
        if (group->done) return;
        group->done = true;
        auto completion = std::move(group->completion);
        // Reports false if any record was removed before its end.
        if (completion) completion(!group->anyRemoved);
    });
}

AnimationCurve curveOf(uint32_t options) {
    // Bits 16–19 choose the curve: options 0x20000 gives ease-out, and 0 or unknown values give
    // ease-in-out.
    switch ((options >> 16) & 0xF) {
    case 1:
        return AnimationCurve::EASE_IN;
    case 2:
        return AnimationCurve::EASE_OUT;
    case 3:
        return AnimationCurve::LINEAR;
    default:
        return AnimationCurve::EASE_IN_OUT;
    }
}

} // namespace

void AnimationGroup::finishLater(const std::shared_ptr<AnimationGroup>& group, bool finished) {
    // Calls after the first are ignored. The completion always runs on a later turn, never inside
    // this call.
    if (group->done) return;
    group->done = true;
    host::base::MainRunLoop::shared().post([group, finished] {
        auto completion = std::move(group->completion);
        if (completion) completion(finished);
    });
}

AnimatedValue interpolate(const AnimatedValue& from, const AnimatedValue& to, double p) {
    auto mix = [p](double a, double b) { return a + (b - a) * p; };
    // Values of different kinds do not blend; the result jumps to the end value.
    if (from.index() != to.index()) return to;
    if (auto* a = std::get_if<double>(&from)) return mix(*a, std::get<double>(to));
    if (auto* a = std::get_if<Point>(&from)) {
        const auto& b = std::get<Point>(to);
        return Point{mix(a->x, b.x), mix(a->y, b.y)};
    }
    if (auto* a = std::get_if<Rect>(&from)) {
        const auto& b = std::get<Rect>(to);
        // A null rect on either side snaps to the target.
        if (a->isNull() || b.isNull()) return to;
        return Rect(mix(a->origin.x, b.origin.x), mix(a->origin.y, b.origin.y), mix(a->size.width, b.size.width),
                    mix(a->size.height, b.size.height));
    }
    if (auto* a = std::get_if<AffineTransform>(&from)) {
        const auto& b = std::get<AffineTransform>(to);
        return AffineTransform{mix(a->a, b.a), mix(a->b, b.b), mix(a->c, b.c),
                               mix(a->d, b.d), mix(a->tx, b.tx), mix(a->ty, b.ty)};
    }
    // Anything else is taken as `Color`; `std::get` throws if `to` is not one.
    const auto& a = std::get<Color>(from);
    const auto& b = std::get<Color>(to);
    return Color{mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue), mix(a.alpha, b.alpha)};
}

double curveProgress(AnimationCurve curve, double damping, double t) {
    // The ends are exact: t ≤ 0 gives 0 and t ≥ 1 gives 1, so a finished record lands on its end
    // value.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    switch (curve) {
    case AnimationCurve::LINEAR:
        return t;
    case AnimationCurve::EASE_IN:
        return cubicBezier(0.42, 0, 1, 1, t);
    case AnimationCurve::EASE_OUT:
        return cubicBezier(0, 0, 0.58, 1, t);
    case AnimationCurve::SPRING: {
        // A damped spring that has all but settled by the end of the duration.
        const double omega = 12;
        // Damping is clamped to [0.05, 1]. At 1 the spring is critically damped and never
        // overshoots; below 1 it oscillates around 1 before settling.
        double zeta = std::clamp(damping, 0.05, 1.0);
        // At t=1 this gives 1 − 13e^-12, which is within about 1e-4 of 1.
        if (zeta >= 1) return 1 - (1 + omega * t) * std::exp(-omega * t);
        double wd = omega * std::sqrt(1 - zeta * zeta);
        return 1 - std::exp(-zeta * omega * t) * (std::cos(wd * t) + zeta * omega / wd * std::sin(wd * t));
    }
    case AnimationCurve::EASE_IN_OUT:
    default:
        return cubicBezier(0.42, 0, 0.58, 1, t);
    }
}

void View::animateWithDuration(double durationSeconds, std::function<void()> animations, Completion completion) {
    HOST_ASSERT_MAIN_THREAD();
    // The short form means no delay and options 0, that is, ease-in-out.
    animateWithDuration(durationSeconds, 0, 0, std::move(animations), std::move(completion));
}

void View::animateWithDuration(double durationSeconds, double delaySeconds, uint32_t options,
                               std::function<void()> animations, Completion completion) {
    HOST_ASSERT_MAIN_THREAD();
    AnimationContext context;
    context.durationMillis = toMillis(durationSeconds);
    context.delayMillis = toMillis(delaySeconds);
    context.curve = curveOf(options);
    context.group = std::make_shared<AnimationGroup>();
    context.group->completion = std::move(completion);
    runAnimations(std::move(context), animations);
}

void View::animateWithDuration(double durationSeconds, double delaySeconds, double damping, double initialVelocity,
                               uint32_t options, std::function<void()> animations, Completion completion) {
    HOST_ASSERT_MAIN_THREAD();
    (void)initialVelocity;
    (void)options;
    AnimationContext context;
    context.durationMillis = toMillis(durationSeconds);
    context.delayMillis = toMillis(delaySeconds);
    // The spring curve is always used; the velocity and the options are ignored.
    context.curve = AnimationCurve::SPRING;
    context.damping = damping;
    context.group = std::make_shared<AnimationGroup>();
    context.group->completion = std::move(completion);
    runAnimations(std::move(context), animations);
}

void View::transitionWithView(const std::shared_ptr<View>& view, double durationSeconds, uint32_t options,
                              std::function<void()> animations, Completion completion) {
    HOST_ASSERT_MAIN_THREAD();
    AnimationContext context;
    // Changes in the block apply without records. Only the dissolve record below animates, and
    // only when any of bits 20–23 is set and the duration is positive.
    context.enabled = false;
    context.durationMillis = toMillis(durationSeconds);
    context.group = std::make_shared<AnimationGroup>();
    context.group->completion = std::move(completion);
    auto group = context.group;
    bool dissolve = (options & (0xF << 20)) != 0;
    // The lambda runs inside `runAnimations`, before this function returns, so the captured
    // references still point at live arguments.
    runAnimations(std::move(context), [&] {
        if (animations) animations();
        if (view && dissolve && durationSeconds > 0) {
            // A 0-to-1 record under the key "transition" starts now, with no delay. It belongs to
            // the group, so the group's completion waits for it.
            AnimationRecord record{0.0, 1.0, host::base::uptimeMillis(), toMillis(durationSeconds),
                                   AnimationCurve::EASE_IN_OUT, 1, group};
            view->layer()->addAnimation("transition", std::move(record));
        }
    });
}

void View::performWithoutAnimation(const std::function<void()>& actions) {
    HOST_ASSERT_MAIN_THREAD();
    AnimationContext context;
    context.enabled = false;
    // The group has no completion; property changes inside are not recorded, because the context
    // is disabled.
    context.group = std::make_shared<AnimationGroup>();
    contextStack().push_back(std::move(context));
    struct Pop {
        ~Pop() { contextStack().pop_back(); }
    } pop;
    if (actions) actions();
}

bool View::areAnimationsEnabledNow() {
    const auto& stack = contextStack();
    // True only inside a block whose innermost context is enabled and has a positive duration; a
    // zero-duration animate call records nothing.
    return !stack.empty() && stack.back().enabled && stack.back().durationMillis > 0;
}

void View::animateProperty(const char* key, AnimatedValue from, AnimatedValue to) {
    // When animations are off or the value does not change, no record is added.
    if (!areAnimationsEnabledNow() || from == to) return;
    const AnimationContext& context = contextStack().back();
    // The start time includes the delay, so the record begins only after it.
    AnimationRecord record{std::move(from), std::move(to), host::base::uptimeMillis() + context.delayMillis,
                           context.durationMillis, context.curve, context.damping, context.group};
    layer()->addAnimation(key, std::move(record));
}

} // namespace host::ui
