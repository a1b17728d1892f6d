#pragma once

#include "lang/event/EventProcessor.h"
#include "testsupport/HostFixture.h"
#include "testsupport/LogCapture.h"

namespace testsupport {

// The host environment plus what the framework (modules/lang and the layers on it) shares: the
// log records of the test, and the framework's test resets on entry and on exit (the default
// event processor's pending calls). Create it on the test's thread.
class FrameworkEnvironment : public HostEnvironment {
public:
    FrameworkEnvironment() { resetFramework(); }
    ~FrameworkEnvironment() override { resetFramework(); }

    // Every record logged since the environment began (or since `log().clear()`).
    LogCapture& log() { return m_log; }

    // The default event processor's update by `tickSeconds` (one frame unless set), then one pass
    // of the main run loop.
    void turn() override {
        lang::event::EventProcessor::updateDefault(m_tickSeconds);
        HostEnvironment::turn();
    }
    // The span each `turn` updates the event processor by; 0 runs only what is already due.
    void setTickSeconds(float tickSeconds) { m_tickSeconds = tickSeconds; }

    // The framework's test resets.
    static void resetFramework() { lang::event::EventProcessor::resetDefaultForTesting(); }

private:
    // One frame (20 ms) of the SDK's update.
    static constexpr float FRAME_SECONDS = 0.02f;

    LogCapture m_log;
    float m_tickSeconds = FRAME_SECONDS;
};

// A test of a folder on the framework: `env` is live from construction to destruction.
class FrameworkTest : public ::testing::Test {
protected:
    FrameworkEnvironment env;
};

} // namespace testsupport
