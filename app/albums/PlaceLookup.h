// The name of the place where the phone is, for what the upload screens
// send: location updates started once, the position turned into a place
// text by reverse geocoding. The text is the placemark's locality,
// sub-locality, sub-thoroughfare and thoroughfare, a missing or empty part
// adding nothing, joined by a space where the words meet ("Shanghai Xuhui 8
// Park Road") and without one where either side is Chinese or Japanese
// ("上海市徐汇区8号", "上海市Park Road").
//
// A screen keeps one lookup and hands it a delivery that holds the screen
// weakly: an answer that arrives after the screen has gone is dropped.
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Location.h"

class PlaceLookup : public platform::LocationManagerDelegate {
public:
    enum class Mode {
        // The first position only (updates stop), the first placemark whose
        // text is not empty; nothing delivered when none has one.
        FirstPlace,
        // Every position, the first placemark's text as it is (the video
        // upload's own lookup).
        EveryUpdate,
    };
    using Deliver = std::function<void(const std::string& place)>;

    explicit PlaceLookup(Mode mode = Mode::FirstPlace) : mode_(mode) {}
    // getLocationInformation: a new manager; with location services off
    // nothing more. |deliver| gets the place texts.
    void Start(Deliver deliver);
    static std::string PlaceText(const platform::Placemark& p);

    void DidUpdateLocations(platform::LocationManager& m, const std::vector<platform::Location>& at) override;
    void DidFailWithError(platform::LocationManager& m, const std::string& error) override;

    // Reverse-geocoding requests made by this lookup.
    int Geocodes() const { return geocodes; }

private:
    std::shared_ptr<platform::LocationManager> locationManager;
    int geocodes = 0;
    Mode mode_;
    Deliver deliver_;
};
