#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host::device {

class LocationManager;

// A position in degrees.
struct LocationCoordinate {
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const LocationCoordinate&, const LocationCoordinate&) = default;
};

// A position report.
struct Location {
    LocationCoordinate coordinate;
    friend bool operator==(const Location&, const Location&) = default;
};

// A monitored region. A circular region has a center and a radius in metres; other kinds have
// neither.
struct Region {
    std::string identifier;
    std::optional<LocationCoordinate> center;
    double radiusMeters = 0;
    friend bool operator==(const Region&, const Region&) = default;
};

// Errors of the location services, with codes as the platform numbers them.
inline constexpr const char* LOCATION_ERROR_DOMAIN = "kCLErrorDomain";
constexpr int64_t LOCATION_ERROR_LOCATION_UNKNOWN = 0;
constexpr int64_t LOCATION_ERROR_DENIED = 1;
constexpr int64_t LOCATION_ERROR_NETWORK = 2;
constexpr int64_t LOCATION_ERROR_REGION_MONITORING_FAILURE = 5;

struct LocationError {
    std::string domain = LOCATION_ERROR_DOMAIN;
    int64_t code = 0;
    std::string description;
    friend bool operator==(const LocationError&, const LocationError&) = default;
};

// Desired accuracies in metres, as the platform gives them.
constexpr double LOCATION_ACCURACY_BEST = -1;
constexpr double LOCATION_ACCURACY_HUNDRED_METERS = 100;
constexpr double LOCATION_ACCURACY_KILOMETER = 1000;
// The distance filter that reports every movement.
constexpr double DISTANCE_FILTER_NONE = -1;

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    // A new position; either location may be missing.
    virtual void didUpdateToLocation(LocationManager& manager, const std::optional<Location>& newLocation,
                                     const std::optional<Location>& oldLocation) {
        (void)manager;
        (void)newLocation;
        (void)oldLocation;
    }
    virtual void didFailWithError(LocationManager& manager, const LocationError& error) {
        (void)manager;
        (void)error;
    }
    virtual void didStartMonitoringForRegion(LocationManager& manager, const Region& region) {
        (void)manager;
        (void)region;
    }
    virtual void didEnterRegion(LocationManager& manager, const Region& region) {
        (void)manager;
        (void)region;
    }
    virtual void didExitRegion(LocationManager& manager, const Region& region) {
        (void)manager;
        (void)region;
    }
    // The region may be missing.
    virtual void monitoringDidFailForRegion(LocationManager& manager, const std::optional<Region>& region,
                                            const LocationError& error) {
        (void)manager;
        (void)region;
        (void)error;
    }
};

// The platform's location manager. There is no positioning on Linux: the manager records its
// settings, updates and monitored regions, and a test delivers positions, errors and region
// events, which reach the delegate (when still alive) on the test's thread. The last known
// position and whether location services are enabled are the device's, shared by every manager.
// Main thread only.
class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    LocationManager() = default;
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    // The device's last known position, or none.
    std::optional<Location> location() const;
    static bool locationServicesEnabled();

    // Not owned: a delegate that is gone hears nothing.
    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) { m_delegate = std::move(delegate); }
    double desiredAccuracy() const { return m_desiredAccuracy; }
    void setDesiredAccuracy(double meters) { m_desiredAccuracy = meters; }
    double distanceFilter() const { return m_distanceFilter; }
    void setDistanceFilter(double meters) { m_distanceFilter = meters; }

    void startUpdatingLocation() { m_updating = true; }
    void stopUpdatingLocation() { m_updating = false; }
    bool isUpdatingLocation() const { return m_updating; }

    // Monitoring replaces a region of the same identifier.
    void startMonitoringForRegion(const Region& region);
    void stopMonitoringForRegion(const Region& region);
    const std::vector<Region>& monitoredRegions() const { return m_monitored; }

    // Test controls. A delivered position also becomes the device's last known one.
    void deliverLocationForTesting(const std::optional<Location>& location);
    void failForTesting(const LocationError& error);
    void startMonitoringForTesting(const Region& region);
    void enterRegionForTesting(const Region& region);
    void exitRegionForTesting(const Region& region);
    void failMonitoringForTesting(const std::optional<Region>& region, const LocationError& error);
    static void setLastKnownLocationForTesting(std::optional<Location> location);
    static void setLocationServicesEnabledForTesting(bool enabled);
    // No last known position, services enabled.
    static void resetForTesting();

private:
    std::weak_ptr<LocationManagerDelegate> m_delegate;
    double m_desiredAccuracy = LOCATION_ACCURACY_BEST;
    double m_distanceFilter = DISTANCE_FILTER_NONE;
    bool m_updating = false;
    std::vector<Region> m_monitored;
};

} // namespace host::device
