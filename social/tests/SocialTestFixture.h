/*
 * Fixture for the social tests: each test begins and ends with the local player and service
 * manager reset. It also collects the platform log's lines through a sink for the test to read.
 */
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "host/base/PlatformLog.h"
#include "host/game/LocalPlayer.h"
#include "social/detail/SocialPlatform.h"
#include "testsupport/UiEnvironment.h"

namespace kcs {

// The UI environment on a manual clock, no social services, a signed-out local player answering
// at once, and the platform log's lines.
using Responses = std::vector<ResponsePtr>;

class SocialTest : public testsupport::UiTest {
protected:
    SocialTest() {
        env.manualClock();
        reset();
        // Lines are added and read under the mutex because the sink can be called from other
        // threads.
        host::base::setPlatformLogSink([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~SocialTest() override {
        // Removes the sink first, since it captures this fixture.
        host::base::setPlatformLogSink(nullptr);
        reset();
    }

    static void reset() {
        host::game::LocalPlayer::localPlayer().resetForTesting();
        SocialServiceManager::sharedInstance().resetForTesting();
    }

    std::vector<std::string> platformLines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    host::game::LocalPlayer& player = host::game::LocalPlayer::localPlayer();
    SocialServiceManager& manager = SocialServiceManager::sharedInstance();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace kcs
