/*
 * Wraps the platform location manager. A nested delegate forwards each platform event to the
 * owning LocationManager, which converts coordinates and regions into the framework's types and
 * calls the parent's listeners. Construction sets accuracy and a distance filter and seeds the
 * coordinate from the platform's last known position; the three-argument constructor then applies
 * the caller's accuracy and filter. Status turns to 1 on each position and back to 0 on stop or on
 * any error. The LocationService functions at the end create this helper and report support and
 * the region limit.
 */
#include "LocationManager.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "host/base/PlatformLog.h"

namespace pf {

// Holds a plain pointer to its owner and calls the matching owner method for each event, dropping
// the platform manager argument.
class LocationManager::PlatformDelegate : public host::device::LocationManagerDelegate {
public:
    explicit PlatformDelegate(LocationManager* owner) : m_owner(owner) {}

    void didUpdateToLocation(host::device::LocationManager&, const std::optional<host::device::Location>& newLocation,
                             const std::optional<host::device::Location>& oldLocation) override {
        m_owner->didUpdateToLocation(newLocation, oldLocation);
    }
    void didFailWithError(host::device::LocationManager&, const host::device::LocationError& error) override {
        m_owner->didFailWithError(error);
    }
    void didStartMonitoringForRegion(host::device::LocationManager&, const host::device::Region& region) override {
        m_owner->didStartMonitoringForRegion(region);
    }
    void didEnterRegion(host::device::LocationManager&, const host::device::Region& region) override {
        m_owner->didEnterRegion(region);
    }
    void didExitRegion(host::device::LocationManager&, const host::device::Region& region) override {
        m_owner->didExitRegion(region);
    }
    void monitoringDidFailForRegion(host::device::LocationManager&, const std::optional<host::device::Region>& region,
                                    const host::device::LocationError& error) override {
        m_owner->monitoringDidFailForRegion(region, error);
    }

private:
    LocationManager* m_owner;
};

LocationManager::LocationManager()
    : m_locManager(std::make_shared<host::device::LocationManager>()),
      m_platformDelegate(std::make_shared<PlatformDelegate>(this)) {
    // These defaults are applied before the delegate is attached; the three-argument constructor
    // overrides both afterwards.
    m_locManager->setDesiredAccuracy(host::device::LOCATION_ACCURACY_HUNDRED_METERS);
    setDistanceFilter(100);
    m_locManager->setDelegate(m_platformDelegate);
    // A position the platform cached before this helper existed counts as known at once.
    if (auto known = m_locManager->location()) {
        m_coordinate = {known->coordinate.latitude, known->coordinate.longitude};
    }
}

// Delegating first runs the default setup, including attaching the delegate, then replaces
// accuracy and filter with the caller's values.
LocationManager::LocationManager(float distanceFilter, int accuracyLevel, LocationImpl* parent) : LocationManager() {
    setAccuracy(accuracyLevel);
    setDistanceFilter(distanceFilter);
    m_parent = parent;
}

LocationManager::~LocationManager() = default;

bool LocationManager::isSupported() { return host::device::LocationManager::locationServicesEnabled(); }

host::device::Region LocationManager::toCLCircularRegion(const Region* region) {
    // A null region gives a default-constructed platform region.
    if (!region) return {};
    return host::device::Region{std::to_string(region->id),
                                host::device::LocationCoordinate{region->center.latitude, region->center.longitude},
                                static_cast<double>(region->radius)};
}

Region LocationManager::toRegion(const host::device::Region& region) {
    Region result;
    // Identifier "42" gives 42, "42abc" also gives 42 because strtol stops at the first non-digit,
    // and "abc" gives 0.
    result.id = std::strtol(region.identifier.c_str(), nullptr, 10);
    if (region.center) result.center = {region.center->latitude, region.center->longitude};
    // Whole metres; a radius an int cannot hold is clamped rather than overflowing.
    double radius = std::trunc(region.radiusMeters);
    // NaN compares false against every bound, so it needs its own case; 150.9 truncates to 150,
    // and 1e12 clamps to the int maximum.
    if (std::isnan(radius)) {
        result.radius = 0;
    } else if (radius >= static_cast<double>(std::numeric_limits<int>::max())) {
        result.radius = std::numeric_limits<int>::max();
    } else if (radius <= static_cast<double>(std::numeric_limits<int>::min())) {
        result.radius = std::numeric_limits<int>::min();
    } else {
        result.radius = static_cast<int>(radius);
    }
    return result;
}

void LocationManager::startUpdating() { m_locManager->startUpdatingLocation(); }

void LocationManager::stopUpdating() {
    m_status = 0;
    m_locManager->stopUpdatingLocation();
}

void LocationManager::setDistanceFilter(float meters) {
    // A filter of 0.5 metres turns filtering off; 1.5 is passed on as 1.5.
    m_locManager->setDistanceFilter(meters >= 1 ? static_cast<double>(meters) : host::device::DISTANCE_FILTER_NONE);
}

void LocationManager::setAccuracy(int level) {
    switch (level) {
    case 0:
        m_locManager->setDesiredAccuracy(host::device::LOCATION_ACCURACY_KILOMETER);
        break;
    case 2:
        m_locManager->setDesiredAccuracy(host::device::LOCATION_ACCURACY_BEST);
        break;
    default:
        m_locManager->setDesiredAccuracy(host::device::LOCATION_ACCURACY_HUNDRED_METERS);
        break;
    }
}

void LocationManager::startMonitoringForRegions(const std::vector<Region>& regions) {
    for (const auto& region : regions) m_locManager->startMonitoringForRegion(toCLCircularRegion(&region));
    // The log counts the regions passed in, not the platform's monitored set.
    host::base::platformLog("startMonitoringForRegions: number of regions to monitor: " + std::to_string(regions.size()));
}

void LocationManager::stopMonitoringAllRegions() {
    // auto takes a copy of the monitored set, so stopping regions inside the loop does not change
    // the collection being iterated.
    auto monitored = m_locManager->monitoredRegions();
    for (const auto& region : monitored) m_locManager->stopMonitoringForRegion(region);
    host::base::platformLog("stopMonitoringAllRegions");
}

int LocationManager::numOfMonitoredRegions() const { return static_cast<int>(m_locManager->monitoredRegions().size()); }

std::vector<LocationListener*> LocationManager::listeners() const {
    // Returns the parent's vector by value, so listeners added or removed during a callback do not
    // disturb a loop over this copy.
    return m_parent ? m_parent->listeners : std::vector<LocationListener*>();
}

void LocationManager::didUpdateToLocation(const std::optional<host::device::Location>& newLocation,
                                          const std::optional<host::device::Location>& oldLocation) {
    (void)oldLocation;
    // An absent new location gives (0, 0), not NO_POSITION; the old location is ignored.
    m_coordinate = newLocation ? GeoCoordinate{newLocation->coordinate.latitude, newLocation->coordinate.longitude}
                               : GeoCoordinate{0, 0};
    m_status = 1;
    // The coordinate is copied before the loop, so each listener receives this event's value.
    GeoCoordinate coordinate = m_coordinate;
    for (auto* listener : listeners()) listener->onLocationUpdated(coordinate);
}

void LocationManager::didFailWithError(const host::device::LocationError& error) {
    // Any error ends the running status and is logged; only a denial stops updates and informs the
    // listeners.
    m_status = 0;
    host::base::platformLog("Error: " + error.description);
    if (error.code != host::device::LOCATION_ERROR_DENIED) return;
    m_locManager->stopUpdatingLocation();
    for (auto* listener : listeners()) listener->onLocationDenied();
}

// The start of monitoring is accepted and ignored.
void LocationManager::didStartMonitoringForRegion(const host::device::Region& region) { (void)region; }

void LocationManager::didEnterRegion(const host::device::Region& region) {
    // Without a parent there are no listeners, so the conversion is skipped as well.
    if (!m_parent) return;
    Region converted = toRegion(region);
    for (auto* listener : listeners()) listener->onRegionEntered(converted);
}

void LocationManager::didExitRegion(const host::device::Region& region) {
    if (!m_parent) return;
    Region converted = toRegion(region);
    for (auto* listener : listeners()) listener->onRegionExited(converted);
}

void LocationManager::monitoringDidFailForRegion(const std::optional<host::device::Region>& region,
                                                 const host::device::LocationError& error) {
    (void)error;
    // Failures to monitor a region are only logged, with "(null)" when the platform gives no
    // region; the error itself is not reported.
    host::base::platformLog("monitoringDidFailForRegion: " + (region ? region->identifier : std::string("(null)")));
}

std::shared_ptr<LocationService> LocationService::create(float distanceFilterMeters, int accuracyLevel,
                                                        LocationImpl* parent) {
    // The factory behind LocationService: each call builds a separate helper with its own platform
    // manager.
    return std::make_shared<LocationManager>(distanceFilterMeters, accuracyLevel, parent);
}

bool LocationService::isLocationSupported() {
    return LocationManager::isSupported();
}

int LocationService::maxMonitoredRegions() {
    // Always 20, from MAX_MONITORED_REGIONS.
    return LocationManager::maxNumOfMonitoredRegions();
}

} // namespace pf
