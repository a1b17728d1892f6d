#pragma once

#include "LoopbackSession.h"
#include "app/core/CHDeepLinkManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "app/core/CHPlumeAds.h"

#include "host/base/RunLoop.h"
#include "host/base/UserDefaults.h"
#include "testsupport/UiEnvironment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace plumetest {

using apptest::LoopbackSession;

// The SDK ad manager as a recording fake: each call as text, placement states scripted by the
// test, show answers scripted per placement.
class FakeAdsManager : public CHPlumeAdsManager {
public:
    struct Record {
        std::vector<std::string> calls;
        std::map<std::string, int> states;
        std::map<std::string, bool> showAnswers;
        std::map<std::string, std::map<std::string, std::string>> targeting;
        std::map<std::string, std::map<std::string, std::string>> tracking;
        StateChangedCallback callback;
        // Runs inside show() and refresh(), after the call is recorded.
        std::function<void(const std::string& call)> onCall;
    };

    explicit FakeAdsManager(std::shared_ptr<Record> record) : m_record(std::move(record)) {}

    void startSession() override { m_record->calls.push_back("startSession"); }
    void addPlacement(const std::string& placement) override { m_record->calls.push_back("addPlacement " + placement); }
    void setStateChangedCallback(StateChangedCallback callback) override {
        m_record->calls.push_back("setStateChangedCallback");
        m_record->callback = std::move(callback);
    }
    void setTargetingParameters(const std::string& placement, const std::map<std::string, std::string>& parameters) override {
        m_record->calls.push_back("setTargetingParameters " + placement);
        m_record->targeting[placement] = parameters;
    }
    void setTrackingParameters(const std::string& placement, const std::map<std::string, std::string>& parameters) override {
        m_record->calls.push_back("setTrackingParameters " + placement);
        m_record->tracking[placement] = parameters;
    }
    bool show(const std::string& placement) override {
        m_record->calls.push_back("show " + placement);
        if (m_record->onCall) m_record->onCall(m_record->calls.back());
        auto it = m_record->showAnswers.find(placement);
        return it == m_record->showAnswers.end() || it->second;
    }
    int getState(const std::string& placement) override {
        auto it = m_record->states.find(placement);
        return it == m_record->states.end() ? 4 : it->second;
    }
    void refresh(const std::string& placement) override {
        m_record->calls.push_back("refresh " + placement);
        if (m_record->onCall) m_record->onCall(m_record->calls.back());
    }

private:
    std::shared_ptr<Record> m_record;
};

// A fresh app core with the SDK facade reset: a manual clock, a temporary data root, no shared
// model, no pending link, and a facade whose identity has no session, so nothing reaches a
// network unless a test installs a loopback session. Everything is put back at the end.
class PlumeTest : public ::testing::Test {
protected:
    PlumeTest() {
        env.manualClock();
        host::base::UserDefaults::configureStandard(env.temp().path());
        CHModel::registerArchivableClasses();
        CHModel::resetForTesting();
        CHDeepLinkManager::sharedInstance().setLinkPayload(nullptr);
        CHPlume& plume = CHPlume::sharedInstance();
        plume.setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(nullptr));
        plume.setPlumeConfiguration(std::make_shared<CHPlumeConfiguration>(nullptr));
        plume.setPlumeAnalytics(nullptr);
        plume.setPlumeTracking(nullptr);
        plume.setPlumeAds(nullptr);
        // The ads block posted when the facade was first made belongs to no test.
        host::base::MainRunLoop::shared().resetForTesting();
    }
    ~PlumeTest() override {
        CHPlume& plume = CHPlume::sharedInstance();
        plume.setPlumeAds(nullptr);
        plume.setPlumeAnalytics(nullptr);
        plume.setPlumeTracking(nullptr);
        plume.setPlumeConfiguration(nullptr);
        plume.setPlumeIdentityWrapper(nullptr);
        CHPlumeTracking::resetForTesting();
        CHDeepLinkManager::sharedInstance().setLinkPayload(nullptr);
        CHModel::resetForTesting();
    }

    // Runs what the main queue holds now.
    static void runMainQueue() { host::base::MainRunLoop::shared().runFor(0); }

    testsupport::UiEnvironment env;
};

} // namespace plumetest
