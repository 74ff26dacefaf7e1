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

namespace {

// The code point of the UTF-8 sequence starting at s[at] (0 where it is not
// one), and its first byte's offset for a sequence ending at s[end - 1].
char32_t CodePointAt(const std::string& s, size_t at) {
    const auto b = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    const unsigned c = b(at);
    if (c < 0x80) return c;
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0;
    char32_t cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; i++) {
        if ((b(at + i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(at + i) & 0x3F);
    }
    return cp;
}

char32_t LastCodePoint(const std::string& s) {
    size_t at = s.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) at--;
    return CodePointAt(s, at);
}

// Scripts written without spaces between words: Chinese and Japanese
// characters, their punctuation and full-width forms.
bool WrittenWithoutSpaces(char32_t c) {
    return (c >= 0x2E80 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool IsBlank(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == 0x3000;
}

}  // namespace

std::string PlaceLookup::PlaceText(const Placemark& p) {
    std::string out;
    for (const auto* part : {&p.locality, &p.subLocality, &p.subThoroughfare, &p.thoroughfare}) {
        if (!*part || (*part)->empty()) continue;
        const std::string& next = **part;
        if (!out.empty()) {
            const char32_t before = LastCodePoint(out), after = CodePointAt(next, 0);
            // "上海市徐汇区" but "Shanghai Xuhui 8 Park Road": a space only
            // where neither side is written without spaces.
            if (!IsBlank(before) && !IsBlank(after) && !WrittenWithoutSpaces(before) &&
                !WrittenWithoutSpaces(after))
                out += ' ';
        }
        out += next;
    }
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
