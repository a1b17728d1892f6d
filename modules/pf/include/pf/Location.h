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

class LocationManager;

// The location facade's state that its helper reads: the helper it owns, and the listeners that
// hear it, in order (not owned: each stays alive while listed). Main thread.
struct LocationImpl {
    std::shared_ptr<LocationManager> manager;
    std::vector<LocationListener*> listeners;
};

} // namespace pf
