// The phone's location services as the upload screens use them: a
// location manager that delivers positions to its delegate, and a reverse
// geocoder that turns a position into placemarks. The stand-in's facts (the
// services switch, the authorisation, the current position and the
// placemarks the geocoder answers with) come from tests or the control
// endpoint ("/location"). Deliveries and geocoder answers are posted to the
// main loop, never called inside the call that caused them. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/PList.h"

namespace platform {

struct Location {
    double latitude = 0, longitude = 0;
};

// The parts of a placemark the screens read; a missing part is nullopt.
struct Placemark {
    std::optional<std::string> locality, subLocality, subThoroughfare, thoroughfare;
};

enum class LocationAuthorization { NotDetermined, Restricted, Denied, AuthorizedAlways, AuthorizedWhenInUse };

class LocationManager;

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void DidUpdateLocations(LocationManager&, const std::vector<Location>&) {}
    virtual void DidFailWithError(LocationManager&, const std::string&) {}
};

class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static std::shared_ptr<LocationManager> Create();
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    // The phone-wide switch of location services.
    static bool LocationServicesEnabled();
    static LocationAuthorization AuthorizationStatus();

    // Not retained: the owner of the manager is its delegate and outlives it.
    void SetDelegate(LocationManagerDelegate* d) { delegate_ = d; }
    void SetDesiredAccuracy(double metres) { accuracy_ = metres; }
    void SetDistanceFilter(double metres) { distanceFilter_ = metres; }
    double DesiredAccuracy() const { return accuracy_; }
    double DistanceFilter() const { return distanceFilter_; }
    // Asks once: an undetermined authorisation takes the answer the facts
    // hold for the prompt.
    void RequestWhenInUseAuthorization();
    // With services on and the use authorised, the manager delivers the
    // current position (when there is one) and every later one until it is
    // stopped; otherwise its delegate hears of the failure.
    void StartUpdatingLocation();
    void StopUpdatingLocation();
    bool Updating() const { return updating_; }

    static constexpr double kAccuracyBest = -1;

private:
    LocationManager() = default;
    void Deliver(const std::vector<Location>& locations);
    friend void InjectLocations(const std::vector<Location>&);

    LocationManagerDelegate* delegate_ = nullptr;
    double accuracy_ = 100, distanceFilter_ = -1;
    bool updating_ = false;
};

// A geocoder serves one request; it keeps itself alive until its answer has
// been handed over.
class Geocoder : public std::enable_shared_from_this<Geocoder> {
public:
    using Completion = std::function<void(const std::vector<Placemark>&, const std::string& error)>;
    static std::shared_ptr<Geocoder> Create();
    void ReverseGeocodeLocation(const Location& where, Completion done);
    // Reverse-geocoding requests made in this process so far.
    static int RequestCount();

private:
    Geocoder() = default;
};

// ---- the stand-in's facts ----
struct LocationFacts {
    bool enabled = true;
    LocationAuthorization authorization = LocationAuthorization::NotDetermined;
    // What the user answers when asked for authorisation.
    LocationAuthorization promptAnswer = LocationAuthorization::AuthorizedWhenInUse;
    std::optional<Location> current;
    // The geocoder's answer for any position; none gives an error.
    std::vector<Placemark> placemarks;
};
LocationFacts& CurrentLocationFacts();
// Makes |locations| the latest update: the first becomes the current
// position and every updating manager gets them all.
void InjectLocations(const std::vector<Location>& locations);
// Endpoint form: {"enabled", "authorization" ("notDetermined", "restricted",
// "denied", "always", "whenInUse"), "prompt" (the same names),
// "placemarks": [{"locality", "subLocality", "subThoroughfare",
// "thoroughfare"}], "update": [{"latitude", "longitude"}]}; every member is
// optional. False with |error| for a wrong type or value (nothing applied).
bool ApplyLocationValue(const PValue& v, std::string* error);

}  // namespace platform
