#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "AnalyticsTestSupport.h"
#include "analytics/SessionManager.h"
#include "cloud/CloudServer.h"
#include "host/device/Device.h"
#include "lang/event/EventProcessor.h"
#include "pf/DeviceID.h"
#include "pf/Keychain.h"
#include "testsupport/Fixture.h"

namespace kcs::analytics {
namespace {

using test::FakeSession;

// The listener set is process-wide: every manager is destroyed (and so stopped) in the test.
class SessionManagerTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        io::resetRootsForTesting();
        host::device::resetProfileForTesting();
        // The shared keychain controller remembers the last value per key for the whole process.
        pf::KavKeychain::setString("forgotten", pf::VENDOR_IDENTIFIER_KEY);
        pf::KavKeychain::removeStringForKey(pf::VENDOR_IDENTIFIER_KEY);
        env.manualClock();
        ASSERT_TRUE(m_cloud.start());
    }
    void TearDown() override {
        m_cloud.stop();
        host::device::resetProfileForTesting();
        io::resetRootsForTesting();
    }

    // A session whose token the stand-in does not know: uploads are refused with 401 and kept.
    std::shared_ptr<FakeSession> session() { return std::make_shared<FakeSession>(m_cloud.baseUrl(), "tcloud-unknown"); }

    StoredLogs stored() {
        EventQueue queue(30);
        EventDispatcher reader(nullptr, &queue, 60000, 5000000);
        StoredLogs logs;
        std::lock_guard lock(reader.getMutex());
        reader.loadStoredLogs(logs);
        return logs;
    }

    static std::vector<std::string> names(const StoredLogs& logs) {
        std::vector<std::string> result;
        for (const auto& log : logs.logs()) {
            for (const auto& event : log.events()) result.push_back(event.name());
        }
        return result;
    }

    cloud::CloudServer m_cloud;
};

TEST_F(SessionManagerTest, EveryStartSendsPlatformIdsAndTheListenerIsRegisteredOnce) {
    {
        SessionManager manager(session());
        manager.start();
        manager.start();
        EXPECT_EQ(manager.queueForTesting().size(), 1); // one "PlatformIDs"
        SessionManager::logEvent("watched", {{"episode", "1"}});
        EXPECT_EQ(manager.queueForTesting().size(), 2); // one listener
        manager.stop();
        SessionManager::logEvent("while stopped", {});
        manager.start();
        // The stop hands the queue to the dispatcher's thread, which writes it to the file when it
        // wakes: only the file, read below, says what arrived.
    } // destroying a started manager writes its queue to the file
    const auto events = names(stored());
    EXPECT_EQ(events, (std::vector<std::string>{"PlatformIDs", "watched", "PlatformIDs"}));
    const StoredLogs logs = stored();
    ASSERT_GE(logs.logs(0).events(0).params_size(), 1);
    EXPECT_EQ(logs.logs(0).events(0).params(0).key(), "IOS_IDFV");
}

TEST_F(SessionManagerTest, ADeviceWithoutIdentifiersSendsNoPlatformIds) {
    host::device::setIdentifierForVendor(std::nullopt);
    {
        SessionManager manager(session());
        manager.start();
        EXPECT_EQ(manager.queueForTesting().size(), 0);
    }
    EXPECT_TRUE(names(stored()).empty());
}

} // namespace
} // namespace kcs::analytics
