/*
 * Plays the phone's location services from one process-wide set of facts. ApplyLocationValue
 * checks a whole request, replaces the facts and passes new positions to InjectLocations, which
 * posts them to the registered managers. A manager decides in Deliver, when the posted task runs,
 * whether its delegate still gets them. The geocoder answers from the same facts. The shared state
 * has no lock, so the calls belong on the main thread.
 */
#include "platform/Location.h"

#include <algorithm>
#include <cmath>

#include "platform/RunLoop.h"

namespace platform {

namespace {

// Weak entries let InjectLocations reach the managers without keeping them alive.
std::vector<std::weak_ptr<LocationManager>>& Managers() {
    static std::vector<std::weak_ptr<LocationManager>> all;
    return all;
}

int& Requests() {
    static int n = 0;
    return n;
}

bool Authorized(LocationAuthorization a) {
    return a == LocationAuthorization::AuthorizedAlways || a == LocationAuthorization::AuthorizedWhenInUse;
}

// Names must match exactly; on failure the output is left untouched.
bool AuthorizationFrom(const PValue& v, LocationAuthorization* out) {
    static const std::pair<const char*, LocationAuthorization> kNames[] = {
        {"notDetermined", LocationAuthorization::NotDetermined},
        {"restricted", LocationAuthorization::Restricted},
        {"denied", LocationAuthorization::Denied},
        {"always", LocationAuthorization::AuthorizedAlways},
        {"whenInUse", LocationAuthorization::AuthorizedWhenInUse}};
    if (v.type() != PValue::Type::String) return false;
    for (const auto& n : kNames)
        if (v.Bytes() == n.first) {
            *out = n.second;
            return true;
        }
    return false;
}

bool IsNumber(const PValue& v) {
    return v.type() == PValue::Type::Int || v.type() == PValue::Type::Real;
}

}  // namespace

LocationFacts& CurrentLocationFacts() {
    static LocationFacts facts;
    return facts;
}

std::shared_ptr<LocationManager> LocationManager::Create() {
    // The constructor is private, which rules out make_shared. Expired entries are dropped below,
    // so the registry shrinks when the next manager is created.
    std::shared_ptr<LocationManager> m(new LocationManager());
    auto& all = Managers();
    all.erase(std::remove_if(all.begin(), all.end(), [](const auto& w) { return w.expired(); }), all.end());
    all.push_back(m);
    return m;
}

LocationManager::~LocationManager() = default;

bool LocationManager::LocationServicesEnabled() {
    return CurrentLocationFacts().enabled;
}

LocationAuthorization LocationManager::AuthorizationStatus() {
    return CurrentLocationFacts().authorization;
}

void LocationManager::RequestWhenInUseAuthorization() {
    LocationFacts& f = CurrentLocationFacts();
    // A settled answer stays, so asking again changes nothing. The delegate is not told of the
    // outcome.
    if (f.authorization == LocationAuthorization::NotDetermined) f.authorization = f.promptAnswer;
}

void LocationManager::StartUpdatingLocation() {
    // Set even when the start is refused below: the posted failure checks it, and later positions
    // can arrive once the facts allow them.
    updating_ = true;
    std::weak_ptr<LocationManager> weak = weak_from_this();
    const LocationFacts& f = CurrentLocationFacts();
    if (!f.enabled || !Authorized(f.authorization)) {
        RunLoop::Main().Post([weak] {
            auto m = weak.lock();
            // The manager may have been destroyed or stopped before the loop gets here; then no
            // failure is reported.
            if (m && m->updating_ && m->delegate_) m->delegate_->DidFailWithError(*m, "kCLErrorDenied");
        });
        return;
    }
    if (f.current) {
        // Copied now, so the task delivers the position as it was at the start call. Without a
        // current position nothing is posted, and the manager waits for InjectLocations.
        const Location at = *f.current;
        RunLoop::Main().Post([weak, at] {
            if (auto m = weak.lock()) m->Deliver({at});
        });
    }
}

void LocationManager::StopUpdatingLocation() {
    updating_ = false;
}

void LocationManager::Deliver(const std::vector<Location>& locations) {
    const LocationFacts& f = CurrentLocationFacts();
    // Checked at delivery, not at posting: a stop or a withdrawn authorisation in between drops
    // the positions without an error.
    if (!updating_ || !delegate_ || !f.enabled || !Authorized(f.authorization)) return;
    delegate_->DidUpdateLocations(*this, locations);
}

void InjectLocations(const std::vector<Location>& locations) {
    // ApplyLocationValue relies on this when its request has no "update": the current position
    // stays.
    if (locations.empty()) return;
    CurrentLocationFacts().current = locations.front();
    for (const auto& w : Managers()) {
        // Posted to stopped managers too, since Deliver does the filtering. A manager started
        // before the task runs therefore gets these positions as well.
        RunLoop::Main().Post([w, locations] {
            if (auto m = w.lock()) m->Deliver(locations);
        });
    }
}

std::shared_ptr<Geocoder> Geocoder::Create() {
    return std::shared_ptr<Geocoder>(new Geocoder());
}

// The position is ignored. The placemarks are copied at the call, so later changes to the facts do
// not alter a pending answer; an empty list gives the error text, otherwise the error is empty.
void Geocoder::ReverseGeocodeLocation(const Location&, Completion done) {
    Requests()++;
    const std::vector<Placemark> marks = CurrentLocationFacts().placemarks;
    // The request keeps its geocoder until the answer is handed over.
    RunLoop::Main().Post([self = shared_from_this(), marks, done = std::move(done)] {
        if (done) done(marks, marks.empty() ? "kCLErrorGeocodeFoundNoResult" : "");
    });
}

int Geocoder::RequestCount() {
    return Requests();
}

bool ApplyLocationValue(const PValue& v, std::string* error) {
    auto fail = [error](const char* what) {
        if (error) *error = what;
        return false;
    };
    if (v.type() != PValue::Type::Dict) return fail("the body must be a JSON object");
    // Changes go to a copy, so a failure at any later member leaves the shared facts as they were.
    // Members left out keep their present values.
    LocationFacts f = CurrentLocationFacts();
    if (const PValue* e = v.Find("enabled")) {
        if (e->type() != PValue::Type::Bool) return fail("\"enabled\" must be true or false");
        f.enabled = e->AsBool();
    }
    if (const PValue* a = v.Find("authorization"))
        if (!AuthorizationFrom(*a, &f.authorization)) return fail("unknown \"authorization\"");
    if (const PValue* a = v.Find("prompt"))
        if (!AuthorizationFrom(*a, &f.promptAnswer)) return fail("unknown \"prompt\"");
    if (const PValue* p = v.Find("placemarks")) {
        if (p->type() != PValue::Type::Array || p->AsArray().size() > 16)
            return fail("\"placemarks\" must be a list of at most 16 objects");
        // The new list replaces the old one; an empty list makes the geocoder answer with its
        // error.
        f.placemarks.clear();
        for (const PValue& m : p->AsArray()) {
            if (m.type() != PValue::Type::Dict) return fail("a placemark must be an object");
            Placemark pm;
            // Pairs each key with the field it fills. A missing key leaves nullopt, while an empty
            // text counts as present.
            const std::pair<const char*, std::optional<std::string>*> parts[] = {
                {"locality", &pm.locality},
                {"subLocality", &pm.subLocality},
                {"subThoroughfare", &pm.subThoroughfare},
                {"thoroughfare", &pm.thoroughfare}};
            for (const auto& part : parts)
                if (const PValue* s = m.Find(part.first)) {
                    if (s->type() != PValue::Type::String || s->Bytes().size() > 256)
                        return fail("placemark parts must be texts of at most 256 bytes");
                    *part.second = s->Bytes();
                }
            f.placemarks.push_back(pm);
        }
    }
    std::vector<Location> update;
    if (const PValue* u = v.Find("update")) {
        if (u->type() != PValue::Type::Array || u->AsArray().empty() || u->AsArray().size() > 16)
            return fail("\"update\" must be a list of 1 to 16 positions");
        for (const PValue& p : u->AsArray()) {
            // The type test comes first, so an entry that is not an object yields null and fails
            // the check below. The limits are inclusive: latitude 90 passes, 90.5 does not.
            const PValue* lat = p.type() == PValue::Type::Dict ? p.Find("latitude") : nullptr;
            const PValue* lon = p.type() == PValue::Type::Dict ? p.Find("longitude") : nullptr;
            if (!lat || !lon || !IsNumber(*lat) || !IsNumber(*lon) || std::abs(lat->AsReal()) > 90 ||
                std::abs(lon->AsReal()) > 180)
                return fail("a position needs \"latitude\" and \"longitude\" in range");
            update.push_back({lat->AsReal(), lon->AsReal()});
        }
    }
    // The facts are stored before the positions are injected, because InjectLocations writes the
    // current position into them; the other order would overwrite it with the old one.
    CurrentLocationFacts() = f;
    InjectLocations(update);
    return true;
}

}  // namespace platform
