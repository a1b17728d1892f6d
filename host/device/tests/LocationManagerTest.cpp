/*
 * Tests LocationManager through a delegate that records every location update as a new and old
 * pair. Each test resets the shared device location before and after, since every manager reads
 * the same process-wide state.
 */
#include "host/device/LocationManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace host::device {
namespace {

class RecordingDelegate : public LocationManagerDelegate {
public:
    void didUpdateToLocation(LocationManager&, const std::optional<Location>& newLocation,
                             const std::optional<Location>& oldLocation) override {
        // Stores copies, so the recorded pairs stay valid after the manager's own values change.
        updates.emplace_back(newLocation, oldLocation);
    }
    std::vector<std::pair<std::optional<Location>, std::optional<Location>>> updates;
};

class LocationManagerTest : public ::testing::Test {
protected:
    void SetUp() override { LocationManager::resetForTesting(); }
    void TearDown() override { LocationManager::resetForTesting(); }
};

TEST_F(LocationManagerTest, ADeliveredPositionBecomesTheDevicesLastKnownOne) {
    // Held by std::shared_ptr because the testing delivery calls shared_from_this.
    auto manager = std::make_shared<LocationManager>();
    auto delegate = std::make_shared<RecordingDelegate>();
    manager->setDelegate(delegate);
    EXPECT_FALSE(manager->location());

    manager->deliverLocationForTesting(Location{{1, 2}});
    // The empty delivery is reported as new nothing and old {1, 2}, while the last-known location
    // stays {1, 2}.
    manager->deliverLocationForTesting(std::nullopt);
    ASSERT_EQ(delegate->updates.size(), 2u);
    EXPECT_EQ(delegate->updates[0].first, (Location{{1, 2}}));
    EXPECT_FALSE(delegate->updates[0].second);
    EXPECT_FALSE(delegate->updates[1].first);
    EXPECT_EQ(delegate->updates[1].second, (Location{{1, 2}}));
    // A fresh manager on the stack may read location, because that call needs no shared ownership.
    EXPECT_EQ(LocationManager().location(), (Location{{1, 2}})); // shared by every manager
}

TEST_F(LocationManagerTest, MonitoringARegionAgainReplacesItAndAGoneDelegateHearsNothing) {
    auto manager = std::make_shared<LocationManager>();
    manager->startMonitoringForRegion({"a", LocationCoordinate{1, 1}, 10});
    manager->startMonitoringForRegion({"b", std::nullopt, 0});
    // Region a is replaced and moved behind b, so it now sits at index 1 with its new centre and
    // radius.
    manager->startMonitoringForRegion({"a", LocationCoordinate{2, 2}, 20});
    ASSERT_EQ(manager->monitoredRegions().size(), 2u);
    EXPECT_EQ(manager->monitoredRegions()[1], (Region{"a", LocationCoordinate{2, 2}, 20}));
    manager->stopMonitoringForRegion({"b", std::nullopt, 0});
    EXPECT_EQ(manager->monitoredRegions().size(), 1u);

    auto delegate = std::make_shared<RecordingDelegate>();
    manager->setDelegate(delegate);
    // Only the manager's weak reference remains, so the lock in the delivery fails and no callback
    // runs; the test passes by not crashing.
    delegate.reset();
    manager->deliverLocationForTesting(Location{{3, 4}}); // no one to hear it
}

} // namespace
} // namespace host::device
