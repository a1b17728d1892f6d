#include <cstdint>

#include "core/Core.h"
#include "lang/Time.h"
#include "lang/event/EventProcessor.h"

namespace kcs::core {
namespace {

// The uptime of the previous tick in milliseconds; 0 before the first. Main thread.
int64_t g_previousTickMillis = 0;

// The longest step one tick makes, so a stalled frame does not fire timers in a burst.
constexpr float MAX_TICK_SECONDS = 0.2f;

} // namespace

void update() {
    const int64_t now = lang::getUptimeMillis();
    float dt = static_cast<float>(now - g_previousTickMillis) * 0.001f;
    if (dt > MAX_TICK_SECONDS) dt = MAX_TICK_SECONDS;
    if (dt < 0) dt = 0;
    lang::event::EventProcessor::updateDefault(dt);
    g_previousTickMillis = now;
}

namespace detail {

void resetUpdateForTesting() {
    g_previousTickMillis = 0;
}

} // namespace detail
} // namespace kcs::core
