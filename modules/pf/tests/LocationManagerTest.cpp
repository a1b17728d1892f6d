/*
 * Tests the LocationManager helper over the device location double it exposes through
 * locManager(). Construction maps an accuracy level and a distance filter to platform values.
 * startUpdating and stopUpdating switch updates and the status. Events raised on the platform side
 * go to each listener of the parent LocationImpl in list order. Every RecordingLocationListener
 * appends "name event" to one shared journal, so ordering across listeners can be checked;
 * platformLines holds the logged lines.
 */
#include "host/LocationManager.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ViewHelperTestSupport.h"

namespace pf {
namespace {

namespace device = host::device;

class RecordingLocationListener : public LocationListener {
public:
    RecordingLocationListener(std::string name, std::vector<std::string>& journal) : m_name(std::move(name)), m_journal(journal) {}
    void onLocationDenied() override { note("denied"); }
    void onLocationUpdated(const GeoCoordinate& c) override {
        note("updated " + std::to_string(c.latitude) + "," + std::to_string(c.longitude));
    }
    void onRegionEntered(const Region& r) override { note("entered " + describe(r)); }
    void onRegionExited(const Region& r) override { note("exited " + describe(r)); }

private:
    // std::to_string prints doubles with six decimals (48.5 becomes 48.500000) and the radius as
    // an int.
    static std::string describe(const Region& r) {
        return std::to_string(r.id) + " " + std::to_string(r.center.latitude) + "," +
               std::to_string(r.center.longitude) + " r" + std::to_string(r.radius);
    }
    void note(const std::string& what) { m_journal.push_back(m_name + " " + what); }

    std::string m_name;
    std::vector<std::string>& m_journal;
};

class LocationManagerTest : public ViewHelperTest {
protected:
    // The order first, second is the order in which listeners hear each event.
    LocationManagerTest() { parent.listeners = {&first, &second}; }

    // Defaults to a 10 m filter and accuracy level 1.
    std::shared_ptr<LocationManager> make(float filter = 10, int accuracy = 1) {
        return std::make_shared<LocationManager>(filter, accuracy, &parent);
    }

    // The journal is declared before the listeners that hold a reference to it, so it is
    // constructed first and destroyed last.
    std::vector<std::string> journal;
    RecordingLocationListener first{"first", journal};
    RecordingLocationListener second{"second", journal};
    LocationImpl parent;
};

// With no fix, currentLocation is (1000, 1000). A default helper asks for hundred-metre accuracy
// with a 100 m filter. A last known location is reported at once, but the status stays 0.
TEST_F(LocationManagerTest, BeforeAPositionItReportsNoPositionAndStatus0) {
    LocationManager helper;
    EXPECT_EQ(*helper.currentLocation(), (GeoCoordinate{1000, 1000}));
    EXPECT_EQ(helper.getStatus(), 0);
    EXPECT_EQ(helper.locManager()->desiredAccuracy(), device::LOCATION_ACCURACY_HUNDRED_METERS);
    EXPECT_EQ(helper.locManager()->distanceFilter(), 100);

    device::LocationManager::setLastKnownLocationForTesting(device::Location{{48.1, 11.5}});
    LocationManager known;
    EXPECT_EQ(*known.currentLocation(), (GeoCoordinate{48.1, 11.5}));
    EXPECT_EQ(known.getStatus(), 0);
}

// Level 0 maps to kilometre, 1 to hundred metres and 2 to best; any other level, such as 7, maps
// to hundred metres. Filters below 1 m map to none, and the rest pass through in metres.
TEST_F(LocationManagerTest, AccuracyLevelsAndDistanceFiltersMapToThePlatform) {
    struct Case {
        int level;
        double accuracy;
    } accuracies[] = {{0, device::LOCATION_ACCURACY_KILOMETER},
                      {1, device::LOCATION_ACCURACY_HUNDRED_METERS},
                      {2, device::LOCATION_ACCURACY_BEST},
                      {7, device::LOCATION_ACCURACY_HUNDRED_METERS}};
    for (const auto& c : accuracies) {
        EXPECT_EQ(make(10, c.level)->locManager()->desiredAccuracy(), c.accuracy) << c.level;
    }
    struct Filter {
        float meters;
        double platform;
    } filters[] = {{0.5f, device::DISTANCE_FILTER_NONE}, {0, device::DISTANCE_FILTER_NONE}, {1, 1}, {250, 250}};
    for (const auto& f : filters) EXPECT_EQ(make(f.meters)->locManager()->distanceFilter(), f.platform) << f.meters;
}

// The first fix sets the status to 1. A delivery carrying no location still notifies, reporting
// (0, 0).
TEST_F(LocationManagerTest, PositionsReachEveryListenerInOrder) {
    auto helper = make();
    helper->startUpdating();
    EXPECT_TRUE(helper->locManager()->isUpdatingLocation());
    helper->locManager()->deliverLocationForTesting(device::Location{{52.5, 13.25}});
    EXPECT_EQ(helper->getStatus(), 1);
    EXPECT_EQ(*helper->currentLocation(), (GeoCoordinate{52.5, 13.25}));
    helper->locManager()->deliverLocationForTesting(std::nullopt);
    EXPECT_EQ(*helper->currentLocation(), (GeoCoordinate{0, 0}));
    EXPECT_EQ(journal, (std::vector<std::string>{"first updated 52.500000,13.250000", "second updated 52.500000,13.250000",
                                                 "first updated 0.000000,0.000000", "second updated 0.000000,0.000000"}));

    helper->stopUpdating();
    EXPECT_EQ(helper->getStatus(), 0);
    EXPECT_FALSE(helper->locManager()->isUpdatingLocation());
}

// Any error logs "Error: " with its message and drops the status to 0. Only a denial stops updates
// and tells each listener.
TEST_F(LocationManagerTest, DeniedAccessStopsUpdatesAndTellsListenersWhileOtherErrorsOnlyLog) {
    auto helper = make();
    helper->startUpdating();
    helper->locManager()->deliverLocationForTesting(device::Location{{1, 2}});
    journal.clear();

    helper->locManager()->failForTesting({device::LOCATION_ERROR_DOMAIN, device::LOCATION_ERROR_LOCATION_UNKNOWN,
                                          "The operation couldn't be completed. (kCLErrorDomain error 0.)"});
    EXPECT_EQ(helper->getStatus(), 0);
    EXPECT_TRUE(helper->locManager()->isUpdatingLocation());
    EXPECT_TRUE(journal.empty());

    helper->locManager()->failForTesting({device::LOCATION_ERROR_DOMAIN, device::LOCATION_ERROR_DENIED, "denied"});
    EXPECT_FALSE(helper->locManager()->isUpdatingLocation());
    EXPECT_EQ(journal, (std::vector<std::string>{"first denied", "second denied"}));
    EXPECT_EQ(platformLines, (std::vector<std::string>{
                                 "Error: The operation couldn't be completed. (kCLErrorDomain error 0.)", "Error: denied"}));
}

// Region ids go to the platform as decimal strings. A platform radius of 150.9 comes back
// truncated to 150. A monitoring failure logs the region's id.
TEST_F(LocationManagerTest, RegionsGoToThePlatformByIdAndComeBackInWholeMetres) {
    auto helper = make();
    helper->startMonitoringForRegions({Region{42, {48.5, 9.25}, 150}, Region{-7, {0, 0}, 30}});
    ASSERT_EQ(helper->numOfMonitoredRegions(), 2);
    EXPECT_EQ(helper->locManager()->monitoredRegions()[0],
              (device::Region{"42", device::LocationCoordinate{48.5, 9.25}, 150.0}));
    EXPECT_EQ(helper->locManager()->monitoredRegions()[1].identifier, "-7");

    device::Region platform{"42", device::LocationCoordinate{48.5, 9.25}, 150.9};
    helper->locManager()->startMonitoringForTesting(platform); // ignored
    helper->locManager()->enterRegionForTesting(platform);
    helper->locManager()->exitRegionForTesting(platform);
    EXPECT_EQ(journal, (std::vector<std::string>{"first entered 42 48.500000,9.250000 r150",
                                                 "second entered 42 48.500000,9.250000 r150",
                                                 "first exited 42 48.500000,9.250000 r150",
                                                 "second exited 42 48.500000,9.250000 r150"}));

    helper->locManager()->failMonitoringForTesting(platform, {device::LOCATION_ERROR_DOMAIN,
                                                              device::LOCATION_ERROR_REGION_MONITORING_FAILURE, "full"});
    helper->stopMonitoringAllRegions();
    EXPECT_EQ(helper->numOfMonitoredRegions(), 0);
    EXPECT_EQ(platformLines, (std::vector<std::string>{"startMonitoringForRegions: number of regions to monitor: 2",
                                                       "monitoringDidFailForRegion: 42", "stopMonitoringAllRegions"}));
}

// toRegion takes a leading number from the id ("17 north" gives 17, "home" gives 0) and uses (0,
// 0) when there is no center. It truncates the radius, clamps an overlarge one to int max and
// turns NaN into 0.
TEST_F(LocationManagerTest, PlatformRegionsWithoutANumberCenterOrSaneRadiusConvertSafely) {
    struct Case {
        device::Region platform;
        Region expected;
    } cases[] = {
        {{"home", std::nullopt, 12.5}, {0, {0, 0}, 12}},
        {{"17 north", device::LocationCoordinate{1, 2}, 1e12}, {17, {1, 2}, std::numeric_limits<int>::max()}},
        {{"3", std::nullopt, std::numeric_limits<double>::quiet_NaN()}, {3, {0, 0}, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(LocationManager::toRegion(c.platform), c.expected) << c.platform.identifier;
}

// A default-constructed helper has no parent, so events reach no listener and the status stays 0.
TEST_F(LocationManagerTest, WithoutAParentEventsReachNoOne) {
    LocationManager helper;
    helper.locManager()->deliverLocationForTesting(device::Location{{1, 2}});
    helper.locManager()->failForTesting({device::LOCATION_ERROR_DOMAIN, device::LOCATION_ERROR_DENIED, "denied"});
    helper.locManager()->enterRegionForTesting({"1", std::nullopt, 10});
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(helper.getStatus(), 0);
}

// The platform object outlives the helper, and events raised after the helper is gone are dropped.
TEST_F(LocationManagerTest, EventsAfterTheHelperIsGoneAreDropped) {
    auto helper = make();
    auto platform = helper->locManager();
    helper.reset();
    platform->deliverLocationForTesting(device::Location{{1, 2}});
    platform->enterRegionForTesting({"1", std::nullopt, 10});
    EXPECT_TRUE(journal.empty());
}

// Support follows whether location services are enabled, GPS is reported available even when they
// are off, and the region limit is 20.
TEST_F(LocationManagerTest, SupportFollowsTheLocationServicesAndTheLimitIs20) {
    EXPECT_TRUE(LocationManager::isSupported());
    device::LocationManager::setLocationServicesEnabledForTesting(false);
    EXPECT_FALSE(LocationManager::isSupported());
    EXPECT_TRUE(LocationManager::isGpsAvailable());
    EXPECT_EQ(LocationManager::maxNumOfMonitoredRegions(), 20);
}

} // namespace
} // namespace pf
