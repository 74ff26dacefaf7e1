#include "app/albums/PlaceLookup.h"

#include "app/shell/common/AppLog.h"

using namespace platform;

void PlaceLookup::Start(Deliver deliver) {
    deliver_ = std::move(deliver);
    locationManager = LocationManager::Create();
    if (!LocationManager::LocationServicesEnabled()) {
        AppLog("location services are off: no place");
        return;
    }
    locationManager->SetDesiredAccuracy(LocationManager::kAccuracyBest);
    if (mode_ == Mode::EveryUpdate) locationManager->SetDistanceFilter(0.01);
    locationManager->SetDelegate(this);
    locationManager->RequestWhenInUseAuthorization();
    locationManager->StartUpdatingLocation();
}

std::string PlaceLookup::PlaceText(const Placemark& p) {
    std::string out;
    for (const auto* part : {&p.locality, &p.subLocality, &p.subThoroughfare, &p.thoroughfare})
        if (*part) out += **part;
    return out;
}

void PlaceLookup::DidUpdateLocations(LocationManager& m, const std::vector<Location>& at) {
    if (at.empty()) return;
    if (mode_ == Mode::FirstPlace) m.StopUpdatingLocation();
    geocodes++;
    const Mode mode = mode_;
    // The delivery holds its screen weakly; the geocoder keeps itself.
    Geocoder::Create()->ReverseGeocodeLocation(
        at.front(), [mode, deliver = deliver_](const std::vector<Placemark>& marks, const std::string&) {
            if (!deliver) return;
            if (mode == Mode::EveryUpdate) {
                if (!marks.empty()) deliver(PlaceText(marks.front()));
                return;
            }
            for (const Placemark& p : marks) {
                const std::string text = PlaceText(p);
                if (!text.empty()) {
                    deliver(text);
                    return;
                }
            }
        });
}

void PlaceLookup::DidFailWithError(LocationManager&, const std::string& error) {
    AppLog("location failed: " + error);
}
