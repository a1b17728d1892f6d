#pragma once

#include <memory>
#include <vector>

#include "host/ui/Layer.h"
#include "host/ui/View.h"

namespace host::ui {

// The animations started by one animation call, with its completion. Main thread only.
struct AnimationGroup {
    View::Completion completion;
    int liveRecords = 0;
    bool done = false;
    bool anyRemoved = false;
    std::vector<std::weak_ptr<Layer>> layers;

    // Runs the completion (once) on the next turn of the loop.
    static void finishLater(const std::shared_ptr<AnimationGroup>& group, bool finished);
};

// The value between `from` and `to` at `progress` (0 to 1) of the way.
AnimatedValue interpolate(const AnimatedValue& from, const AnimatedValue& to, double progress);
// The eased progress of `curve` at linear time `t` (0 to 1).
double curveProgress(AnimationCurve curve, double damping, double t);

} // namespace host::ui
