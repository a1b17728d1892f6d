#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cloud/CloudServer.h"
#include "core/Core.h"
#include "core/Registry.h"
#include "core/ServerLogger.h"
#include "io/FileSystem.h"
#include "lang/event/EventProcessor.h"
#include "testsupport/Fixture.h"

namespace kcs::testing {

constexpr const char* APP_ID = "Zibbstv";
constexpr const char* SECRET = "0123456789ABCDEF0123456789ABCDEF";
const std::string SESSION_LOGIN_PATH = std::string("/session/1/apps/") + APP_ID + "/sessions";
const std::string ACCESS_PATH = "/identity/2.0/access";
const std::string ACCOUNT_REFRESH_PATH = "/identity/3.0/refresh";
const std::string PROFILE_PATH = "/identity/3.0/profile/own";
const std::string CONFIG_PATH = "/configuration/1.0/sessions/my";

// The framework environment with the loopback cloud, and the process-wide state an identity
// touches (the SDK's default paths, the app-data root, the remote logger) put back at the end.
class CloudIdentityTest : public testsupport::FrameworkTest {
protected:
    explicit CloudIdentityTest(cloud::CloudData data = cloud::CloudData::defaults()) : m_cloud(std::move(data)) {}

    void SetUp() override {
        reset();
        ASSERT_TRUE(m_cloud.start());
    }
    void TearDown() override {
        m_cloud.stop();
        ServerLogger::getInstance().setSession({}, "OFF");
        reset();
    }
    static void reset() {
        core::detail::resetDefaultPathsForTesting();
        io::resetRootsForTesting();
    }

    // Runs the event thread's due calls a few times.
    static void update() {
        for (int i = 0; i < 3; ++i) lang::event::EventProcessor::updateDefault(0.02f);
    }

    // Every text a request carried: path, query, body and each header line except those named
    // `except`.
    static std::string everything(const cloud::RecordedRequest& request, const std::string& except = "") {
        std::string text = request.path + "?" + request.query + " " + request.body;
        for (const auto& [name, value] : request.headers) {
            if (name != except) text += " " + name + ": " + value;
        }
        return text;
    }

    cloud::CloudServer m_cloud;
};

} // namespace kcs::testing
