#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/ComScoreSdk.h"
#include "apptrack/AppTrackSdk.h"
#include "cloud/CloudServer.h"
#include "FakeSession.h"
#include "core/IdentitySession.h"
#include "host/AppTrackSdkInterface.h"
#include "host/vendor/AttributionClient.h"
#include "host/vendor/MeasurementClient.h"
#include "io/FileSystem.h"
#include "lang/event/EventProcessor.h"
#include "testsupport/Fixture.h"

namespace kcs::apptracktest {

// A session with a fixed token at the loopback cloud; scripted answers need no real sign-in.
using ScriptedSession = coretest::FakeSession;

// What the fake adaptors were asked, in order, as text.
inline std::vector<std::string>& fakeCalls() {
    static auto* calls = new std::vector<std::string>;
    return *calls;
}

// Every adaptor lookup and isEnabledByDefault question the fakes saw, as "<label> <what>".
inline std::vector<std::string>& fakeQuestions() {
    static auto* questions = new std::vector<std::string>;
    return *questions;
}

inline std::string bytes(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

// An adaptor that records its loads under `label`.
class FakeSdk : public AppTrackSdkInterface {
public:
    FakeSdk(std::string label, bool enabledByDefault) : m_label(std::move(label)), m_enabled(enabledByDefault) {}
    bool isEnabledByDefault() override {
        fakeQuestions().push_back(m_label + " isEnabledByDefault");
        return m_enabled;
    }
    void load(const std::string& key, const std::string& publisherId, bool debugMode) override {
        fakeCalls().push_back(m_label + " load " + key + " " + publisherId + (debugMode ? " debug" : ""));
    }

protected:
    std::string m_label;
    bool m_enabled;
};

// A fake that also reports sales and purchases with receipts.
class FakeSalesSdk : public FakeSdk, public AppTrackSdkSales, public AppTrackSdkReceiptSales {
public:
    using FakeSdk::FakeSdk;
    void sale(const std::string& token, const std::string& amount, const std::string& currency) override {
        fakeCalls().push_back(m_label + " sale " + token + " " + amount + " " + currency);
    }
    void saleWithReceipt(const std::string& token, const std::string& amount, const std::string& currency,
                         const std::vector<uint8_t>& receipt, const std::string& transactionId) override {
        fakeCalls().push_back(m_label + " saleWithReceipt " + token + " " + amount + " " + currency + " " +
                              bytes(receipt) + " " + transactionId);
    }
};

// The framework environment, the loopback cloud, the fakes "FakeOnSdk" (enabled by default),
// "FakeOffSdk" (not) and "FakeSalesSdk", a class "NoSuchSdk" whose lookups find no adaptor but are
// seen, and clean client stand-ins.
class AppTrackTest : public testsupport::FrameworkTest {
protected:
    static constexpr const char* CONFIGURATION_PATH = "/configuration/1.0/sessions/my";

    void SetUp() override {
        io::resetRootsForTesting();
        std::string error;
        ASSERT_TRUE(m_cloud.start(error)) << error;
        m_session = std::make_shared<ScriptedSession>(m_cloud.baseUrl());
        registerAppTrackSdkForTesting("FakeOnSdk", [] { return std::make_unique<FakeSdk>("FakeOn", true); });
        registerAppTrackSdkForTesting("FakeOffSdk", [] { return std::make_unique<FakeSdk>("FakeOff", false); });
        registerAppTrackSdkForTesting("FakeSalesSdk", [] { return std::make_unique<FakeSalesSdk>("FakeSales", true); });
        registerAppTrackSdkForTesting("NoSuchSdk", []() -> std::unique_ptr<AppTrackSdkInterface> {
            fakeQuestions().push_back("NoSuch lookup");
            return nullptr;
        });
        resetStandIns();
    }
    void TearDown() override {
        m_cloud.stop();
        resetStandIns();
        resetAppTrackSdksForTesting();
        io::resetRootsForTesting();
    }
    static void resetStandIns() {
        fakeCalls().clear();
        fakeQuestions().clear();
        host::vendor::AttributionClient::resetForTesting();
        host::vendor::MeasurementClient::resetForTesting();
        ComScoreSdk::resetForTesting();
    }

    // The configuration service answers every request with `config` (a JSON object's text).
    void serveConfiguration(const std::string& config, int64_t delayMillis = 0) {
        cloud::ScriptedAnswer answer;
        answer.times = cloud::ScriptedAnswer::ALWAYS;
        answer.status = 200;
        answer.body = R"({"config":)" + config + "}";
        answer.headers = {{"Content-Type", "application/json"}};
        answer.delayMillis = delayMillis;
        m_cloud.clearScripts();
        m_cloud.script(CONFIGURATION_PATH, {answer});
    }
    void failConfiguration() {
        cloud::ScriptedAnswer answer;
        answer.times = cloud::ScriptedAnswer::ALWAYS;
        answer.status = 503;
        answer.body = "{}";
        m_cloud.clearScripts();
        m_cloud.script(CONFIGURATION_PATH, {answer});
    }
    size_t configurationRequests() const { return m_cloud.requests(CONFIGURATION_PATH).size(); }

    // Runs event-thread updates until `condition` holds, for at most 10 s of real time (the
    // answers come over loopback HTTP).
    template <class F>
    static bool updateUntil(F condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            lang::event::EventProcessor::updateDefault(0.02f);
            std::this_thread::yield();
        }
        return true;
    }

    static void updateFor(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            lang::event::EventProcessor::updateDefault(0.02f);
            std::this_thread::yield();
        }
    }

    std::vector<std::string> errors() { return env.log().messages(lang::log::ERROR, "AppTrack"); }

    cloud::CloudServer m_cloud{cloud::CloudData::defaults()};
    std::shared_ptr<ScriptedSession> m_session;
};

} // namespace kcs::apptracktest
