#pragma once

#include <memory>
#include <vector>

namespace pf {

// A position in degrees. (1000, 1000) means that no position is known yet.
struct GeoCoordinate {
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const GeoCoordinate&, const GeoCoordinate&) = default;
};

// A circular region to monitor: its id, center and radius in whole metres.
struct Region {
    long id = 0;
    GeoCoordinate center;
    int radius = 0;
    friend bool operator==(const Region&, const Region&) = default;
};

// Hears the location helper. Main thread.
class LocationListener {
public:
    virtual ~LocationListener() = default;
    // The user denied access to the location; updates have stopped.
    virtual void onLocationDenied() {}
    virtual void onLocationUpdated(const GeoCoordinate& coordinate) { (void)coordinate; }
    virtual void onRegionEntered(const Region& region) { (void)region; }
    virtual void onRegionExited(const Region& region) { (void)region; }
};

class LocationService;

// The location facade's state that its helper reads: the helper it owns, and the listeners that
// hear it, in order (not owned: each stays alive while listed). Main thread.
struct LocationImpl {
    std::shared_ptr<LocationService> manager;
    std::vector<LocationListener*> listeners;
};

// Runs the platform's location manager for a location facade: positions, an access denial and
// region entries and exits go to the listeners of its parent, in order. Holds no parent.
// Main thread only.
class LocationService {
public:
    // `distanceFilterMeters` below 1 means no filter; `accuracyLevel` as setAccuracy takes it;
    // `parent` (not owned) may be null.
    static std::shared_ptr<LocationService> create(float distanceFilterMeters, int accuracyLevel,
                                                   LocationImpl* parent);
    // Whether the platform offers location at all.
    static bool isLocationSupported();
    // The most regions the platform monitors at once.
    static int maxMonitoredRegions();
    virtual ~LocationService() = default;

    virtual void startUpdating() = 0;
    // Stops updates; the status goes back to 0.
    virtual void stopUpdating() = 0;
    virtual void setDistanceFilter(float meters) = 0;
    // 0 a kilometre, 2 the best, anything else a hundred metres.
    virtual void setAccuracy(int level) = 0;
    virtual void setParent(LocationImpl* parent) = 0;
    // 1 while positions arrive, else 0.
    virtual int getStatus() const = 0;
    // The last position, (1000, 1000) before the platform knew one. Valid while this object lives.
    virtual const GeoCoordinate* currentLocation() const = 0;
    virtual void startMonitoringForRegions(const std::vector<Region>& regions) = 0;
    virtual void stopMonitoringAllRegions() = 0;
    virtual int numOfMonitoredRegions() const = 0;
};

} // namespace pf
