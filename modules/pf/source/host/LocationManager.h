#pragma once

#include <memory>
#include <vector>

#include "host/device/LocationManager.h"
#include "pf/Location.h"

namespace pf {

// Runs the platform's location manager for the location facade: positions, an access denial and
// region entries and exits go to the listeners of its parent, in order. Holds no parent.
// Main thread only.
class LocationManager : public LocationService {
public:
    // The most regions the platform monitors at once; callers keep within it.
    static constexpr int MAX_MONITORED_REGIONS = 20;
    // The coordinate before any position is known.
    static constexpr GeoCoordinate NO_POSITION{1000, 1000};

    // A hundred metres of accuracy, a distance filter of 100 metres, no parent.
    LocationManager();
    // `distanceFilter` in metres; `accuracyLevel` as setAccuracy takes it.
    LocationManager(float distanceFilter, int accuracyLevel, LocationImpl* parent);
    ~LocationManager() override;
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    static bool isSupported();
    static bool isGpsAvailable() { return true; }
    static int maxNumOfMonitoredRegions() { return MAX_MONITORED_REGIONS; }
    // A circular region with the region's center and radius, identified by its id in decimal.
    static host::device::Region toCLCircularRegion(const Region* region);
    // The region whose id is the identifier's leading integer (0 without one), with the platform
    // region's center ((0, 0) without one) and its radius in whole metres.
    static Region toRegion(const host::device::Region& region);

    void startUpdating() override;
    // Stops updates; the status goes back to 0.
    void stopUpdating() override;
    // Below 1 metre, no filter.
    void setDistanceFilter(float meters) override;
    // 0 a kilometre, 2 the best, anything else a hundred metres.
    void setAccuracy(int level) override;
    void setParent(LocationImpl* parent) override { m_parent = parent; }
    // 1 while positions arrive, else 0.
    int getStatus() const override { return m_status; }
    // The last position, NO_POSITION before the platform knew one. Valid while this helper lives.
    const GeoCoordinate* currentLocation() const override { return &m_coordinate; }

    void startMonitoringForRegions(const std::vector<Region>& regions) override;
    void stopMonitoringAllRegions() override;
    int numOfMonitoredRegions() const override;

    // The platform's events.
    void didUpdateToLocation(const std::optional<host::device::Location>& newLocation,
                             const std::optional<host::device::Location>& oldLocation);
    void didFailWithError(const host::device::LocationError& error);
    void didStartMonitoringForRegion(const host::device::Region& region);
    void didEnterRegion(const host::device::Region& region);
    void didExitRegion(const host::device::Region& region);
    void monitoringDidFailForRegion(const std::optional<host::device::Region>& region,
                                    const host::device::LocationError& error);

    const std::shared_ptr<host::device::LocationManager>& locManager() const { return m_locManager; }

private:
    class PlatformDelegate;

    // The parent's listeners as they are now; none without a parent.
    std::vector<LocationListener*> listeners() const;

    std::shared_ptr<host::device::LocationManager> m_locManager;
    int m_status = 0;
    GeoCoordinate m_coordinate = NO_POSITION;
    LocationImpl* m_parent = nullptr;
    // The platform manager's delegate, forwarding to this helper; it links to it weakly, so
    // events after this helper is gone are dropped.
    std::shared_ptr<PlatformDelegate> m_platformDelegate;
};

} // namespace pf
