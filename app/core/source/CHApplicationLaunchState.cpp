/*
 * Static helpers that reach the launch state through the shared application's delegate and answer
 * its questions, giving false or no date whenever that delegate is not a launch state.
 */
#include "app/core/CHApplicationLaunchState.h"

#include "host/ui/Application.h"

const CHApplicationLaunchState* CHApplicationLaunchState::current() {
    return dynamic_cast<const CHApplicationLaunchState*>(host::ui::Application::sharedApplication().delegate().get());
}

bool CHApplicationLaunchState::currentAppWasResumed() {
    const CHApplicationLaunchState* state = current();
    return state && state->appWasResumed();
}

std::optional<host::base::Date> CHApplicationLaunchState::currentTimeActivated() {
    const CHApplicationLaunchState* state = current();
    return state ? state->timeActivated() : std::nullopt;
}
