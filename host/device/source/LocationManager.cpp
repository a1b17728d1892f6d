/*
 * Keeps one process-wide device location state, shared by every LocationManager, beside each
 * manager's own list of monitored regions and weak delegate. Reads of the last-known location and
 * the services flag go to the shared state, while region monitoring touches only the manager's
 * list. The testing entry points play the platform's part: each takes a strong reference to the
 * manager and, when the delegate is still alive, calls the matching delegate method. Because they
 * call shared_from_this, the manager must be owned by a std::shared_ptr when they are used.
 */
#include "host/device/LocationManager.h"

#include <algorithm>

namespace host::device {
namespace {

// Defaults are no location known and services enabled; resetForTesting restores exactly these by
// assigning a fresh value.
struct DeviceLocation {
    std::optional<Location> lastKnown;
    bool servicesEnabled = true;
};

DeviceLocation& deviceLocation() {
    // Allocated once and never freed, so every manager reaches the same state for the life of the
    // process.
    static auto* state = new DeviceLocation;
    return *state;
}

} // namespace

std::optional<Location> LocationManager::location() const { return deviceLocation().lastKnown; }

bool LocationManager::locationServicesEnabled() { return deviceLocation().servicesEnabled; }

void LocationManager::startMonitoringForRegion(const Region& region) {
    // Removing by identifier first makes a second start for the same identifier replace the region
    // and move it to the end: a, b, then a again leaves b, a.
    stopMonitoringForRegion(region);
    m_monitored.push_back(region);
}

void LocationManager::stopMonitoringForRegion(const Region& region) {
    // Matches by identifier alone, ignoring the rest of the region; an unknown identifier leaves
    // the list unchanged.
    std::erase_if(m_monitored, [&](const Region& r) { return r.identifier == region.identifier; });
}

void LocationManager::deliverLocationForTesting(const std::optional<Location>& location) {
    auto old = deviceLocation().lastKnown;
    // An empty location still reaches the delegate as the new one, but the last-known location
    // keeps its previous value.
    if (location) deviceLocation().lastKnown = location;
    // Holds the manager alive while the delegate runs, even if the delegate drops the last outside
    // reference.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock()) delegate->didUpdateToLocation(*this, location, old);
}

void LocationManager::failForTesting(const LocationError& error) {
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock()) delegate->didFailWithError(*this, error);
}

void LocationManager::startMonitoringForTesting(const Region& region) {
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock()) delegate->didStartMonitoringForRegion(*this, region);
}

void LocationManager::enterRegionForTesting(const Region& region) {
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock()) delegate->didEnterRegion(*this, region);
}

void LocationManager::exitRegionForTesting(const Region& region) {
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock()) delegate->didExitRegion(*this, region);
}

void LocationManager::failMonitoringForTesting(const std::optional<Region>& region, const LocationError& error) {
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock()) delegate->monitoringDidFailForRegion(*this, region, error);
}

void LocationManager::setLastKnownLocationForTesting(std::optional<Location> location) {
    deviceLocation().lastKnown = std::move(location);
}

void LocationManager::setLocationServicesEnabledForTesting(bool enabled) { deviceLocation().servicesEnabled = enabled; }

void LocationManager::resetForTesting() { deviceLocation() = DeviceLocation(); }

} // namespace host::device
