// The sports camera's reports as the camera sends them (read or pushed):
// the battery report (level, charging flag, session id and the card's free
// space) and the operation mode; the session id as the commands carry it.
//
// Input: the report's JSON text.
#include <cstdlib>
#include <string>

#include "app/sports/SportsCommands.h"
#include "app/sports/SportsVideoCameraVC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto r = ParseSportsBatteryReport(text.c_str(), "free ")) {
        if (r->freeText && r->freeText->rfind("free ", 0) != 0) abort();
        if (r->session) {
            const std::string s = SportsSessionText(*r->session);
            if (s.size() > 10) abort();
            auto cmd = FormatSnapCommand(SnapFunction::kBurst, 1, 10, s);
            if (!cmd || cmd->size() >= kSportsCommandBuffer) abort();
        }
    }
    if (auto m = ParseSportsOperationMode(text.c_str(), 3)) {
        if (!m->hasValue && m->opValue != 3) abort();
    }
    return 0;
}
