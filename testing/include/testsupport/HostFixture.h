#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/base/AppFolders.h"
#include "host/base/Clock.h"
#include "host/base/RunLoop.h"
#include "host/base/Settings.h"
#include "host/base/UserDefaults.h"
#include "testsupport/TempDir.h"

namespace testsupport {

// What a test of anything built on host/base starts from, and what it leaves when it ends: a
// temporary data root ($TESSEL_DATA_ROOT) and keychain folder ($TESSEL_KEYCHAIN_DIR), neither
// created yet; no settings file ($TESSEL_SETTINGS unset); environment overrides restored on exit;
// a manual clock on request; and the host's shared state reset on entry and on exit (the main run
// loop, the standard user defaults, extended attributes). Create it on the test's thread.
class HostEnvironment {
public:
    static constexpr const char* KEYCHAIN_DIR_VARIABLE = "TESSEL_KEYCHAIN_DIR";

    HostEnvironment() : m_dataRoot(m_temp.file("data")), m_keychainDir(m_temp.file("keychain")) {
        setEnv(host::base::DATA_ROOT_VARIABLE, m_dataRoot.c_str());
        setEnv(KEYCHAIN_DIR_VARIABLE, m_keychainDir.c_str());
        setEnv(host::base::Settings::PATH_VARIABLE, nullptr);
        resetHost();
    }
    virtual ~HostEnvironment() {
        resetHost();
        m_clock.reset();
        while (!m_env.empty()) m_env.pop_back(); // the latest override first
    }
    HostEnvironment(const HostEnvironment&) = delete;
    HostEnvironment& operator=(const HostEnvironment&) = delete;

    // A scratch folder of the test's own, removed at the end (the two roots sit inside it).
    const TempDir& temp() const { return m_temp; }
    const std::string& dataRoot() const { return m_dataRoot; }
    const std::string& keychainDir() const { return m_keychainDir; }

    // Sets (or, with null, unsets) `name` until the environment ends.
    void setEnv(const char* name, const char* value) {
        m_env.push_back(std::make_unique<ScopedEnv>(name, value));
    }

    // Installs a manual clock at `startMillis` on first call and returns it; later calls return the
    // same clock. It replaces the uptime clock until the environment ends.
    host::base::ManualClock& manualClock(int64_t startMillis = 1'000'000) {
        if (!m_clock) m_clock.emplace(startMillis);
        return *m_clock;
    }

    // How long a wait on another thread or the loopback stand-in may take before the test fails:
    // far above what any answer needs, so a busy machine never trips it.
    static constexpr int64_t WAIT_MILLIS = 60'000;

    // Turns the environment (see `turn`) until `condition` holds or `timeoutMillis` of real time
    // have passed; returns the condition's last answer. For answers that other threads deliver in
    // real time, which a manual clock does not wait for; manual time does not move. Main thread only.
    [[nodiscard]] bool runUntil(const std::function<bool()>& condition, int64_t timeoutMillis = WAIT_MILLIS) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
        for (;;) {
            turn();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            // Gives the answering threads the processor before the next turn.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // One pass of the main run loop at the current time.
    virtual void turn() { host::base::MainRunLoop::shared().runOnce(); }

    // The host's test resets.
    static void resetHost() {
        host::base::MainRunLoop::shared().resetForTesting();
        host::base::UserDefaults::resetStandardForTesting();
        host::base::refuseExtendedAttributes(false);
    }

private:
    TempDir m_temp;
    std::string m_dataRoot;
    std::string m_keychainDir;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
    std::optional<host::base::ManualClock> m_clock;
};

// A test of a host folder: `env` is live from construction to destruction.
class HostTest : public ::testing::Test {
protected:
    HostEnvironment env;
};

} // namespace testsupport
