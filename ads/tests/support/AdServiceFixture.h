#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ads/detail/AdRequester.h"
#include "ads/detail/Config.h"
#include "cloud/CloudServer.h"
#include "host/base/AppFolders.h"
#include "host/base/Dispatch.h"
#include "host/device/Device.h"
#include "identity/KavelDeviceIdentity.h"
#include "io/FileSystem.h"
#include "lang/event/EventProcessor.h"
#include "testsupport/UiEnvironment.h"

namespace kcs::ads {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The loopback cloud with its ad service, a level-1 identity signed in to it, and the ad code's
// process-wide facts forgotten before and after; the host's UI is reset by the environment.
class AdServiceTest : public testsupport::UiTest {
protected:
    static constexpr const char* APP_ID = "Zibbstv";
    static constexpr const char* SECRET = "0123456789ABCDEF0123456789ABCDEF";
    // What each pump moves the SDK's updates on by.
    static constexpr float PUMP_SECONDS = 0.01f;

    void SetUp() override {
        env.setTickSeconds(PUMP_SECONDS);
        io::AppDataFileSystem::setRootPath(host::base::appDataFolder()); // this test's registry
        resetFacts();
        host::device::setWebViewUserAgent("TesselAgent/1.0");
        ASSERT_TRUE(cloud.start());
        identity = std::make_shared<KavelDeviceIdentity>(cloud.baseUrl(), APP_ID, "1.0", SECRET, "", "", "", "");
        identity->login();
    }
    void TearDown() override {
        identity.reset();
        cloud.stop();
        // Late posts of the objects gone find nothing.
        ASSERT_TRUE(host::base::drainGlobalAndMainQueues());
        lang::event::EventProcessor::updateDefault(PUMP_SECONDS);
        resetFacts();
    }
    static void resetFacts() {
        Config::resetDeviceParametersForTesting();
        AdRequester::resetUserAgentHeaderForTesting();
    }

    // Runs the SDK's updates and the main loop until `done` holds, then once more, so that what the
    // last update started runs too (the manager makes a view in the update after the one that
    // handles its answer); for at most `timeoutMillis` of real time.
    [[nodiscard]] bool pumpUntil(const std::function<bool()>& done,
                                 int64_t timeoutMillis = testsupport::HostEnvironment::WAIT_MILLIS) {
        const bool held = done() || env.runUntil(done, timeoutMillis);
        if (held) env.turn();
        return held;
    }
    void pump(int64_t millis) { (void)pumpUntil([] { return false; }, millis); }
    // Runs the SDK's updates until the cloud has made its answer to every request it received.
    [[nodiscard]] bool pumpUntilAnswered() {
        return pumpUntil([this] {
            for (const auto& request : cloud.requests())
                if (request.status == 0) return false;
            return true;
        });
    }

    // The decoded form pairs of a recorded request, in order.
    static Pairs formOf(const cloud::RecordedRequest& request) {
        Pairs pairs;
        size_t start = 0;
        const std::string& body = request.body;
        while (start <= body.size() && !body.empty()) {
            const size_t amp = body.find('&', start);
            const std::string part = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
            const size_t equals = part.find('=');
            pairs.emplace_back(decode(part.substr(0, equals)),
                               equals == std::string::npos ? "" : decode(part.substr(equals + 1)));
            if (amp == std::string::npos) break;
            start = amp + 1;
        }
        return pairs;
    }
    static std::string decode(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i] == '+' ? ' ' : text[i];
            }
        }
        return out;
    }
    static std::vector<std::string> keysOf(const Pairs& pairs) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : pairs) keys.push_back(key);
        return keys;
    }
    static std::string valueOf(const Pairs& pairs, const std::string& key) {
        for (const auto& [k, v] : pairs)
            if (k == key) return v;
        return "<absent>";
    }
    std::vector<cloud::RecordedRequest> requestsTo(const std::string& path) { return cloud.requests(path); }
    std::vector<std::string> logLines(int level, const std::string& tag) { return env.log().messages(level, tag); }

    cloud::CloudServer cloud;
    std::shared_ptr<KavelDeviceIdentity> identity;
};

// Records the requester's events as they reach the event thread.
struct RequesterEvents {
    struct StateChange {
        AdRequester::State state;
        std::map<std::string, std::string> ad;
    };
    struct Tracking {
        std::string path;
        bool ok;
        std::string voucherId;
        int unseenAds;
    };

    explicit RequesterEvents(AdRequester& requester) {
        auto& processor = lang::event::EventProcessor::getDefault();
        stateLink = processor.doListen(
            requester.stateEvent,
            [this](const std::string&, AdRequester::State state, const std::map<std::string, std::string>& ad) {
                states.push_back({state, ad});
            },
            true, nullptr);
        trackingLink = processor.doListen(
            requester.trackingEvent,
            [this](const std::string&, const std::string& path, bool ok, const std::string& voucher, int unseen) {
                tracking.push_back({path, ok, voucher, unseen});
            },
            true, nullptr);
    }

    std::vector<StateChange> states;
    std::vector<Tracking> tracking;
    lang::Ptr<lang::event::Link> stateLink;
    lang::Ptr<lang::event::Link> trackingLink;
};

} // namespace kcs::ads
