// The sports camera's battery report as the camera sends it (read or
// pushed): level, charging flag, session id and the card's free space.
//
// Input: the report's JSON text.
#include <cstdlib>
#include <string>

#include "app/sports/SportsVideoCameraVC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto r = ParseSportsBatteryReport(text.c_str(), "free ")) {
        if (r->freeText && r->freeText->rfind("free ", 0) != 0) abort();
    }
    return 0;
}
