/*
 * Formats a UTC offset as a GMT-style abbreviation, using the local offset at the current
 * wall-clock time unless an override is set. The override is a single static optional, which
 * TimeZoneAbbreviation checks before it reads the clock.
 */
#include "platform/TimeZone.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/RunLoop.h"

namespace platform {

namespace {
std::optional<std::string>& Override() {
    static std::optional<std::string> o;
    return o;
}
}  // namespace

std::string TimeZoneAbbreviationForOffset(long offset) {
    if (offset == 0) return "GMT";
    const char sign = offset < 0 ? '-' : '+';
    const long a = std::labs(offset);
    // The sign was taken before labs, so -12600 becomes 12600, h is 3 and m is 30: "GMT-3:30".
    const long h = a / 3600, m = (a % 3600) / 60;
    char buf[32];
    if (m)
        std::snprintf(buf, sizeof buf, "GMT%c%ld:%02ld", sign, h, m);
    else
        std::snprintf(buf, sizeof buf, "GMT%c%ld", sign, h);
    return buf;
}

std::string TimeZoneAbbreviation() {
    if (Override()) return *Override();
    const int64_t ms = WallMs();
    const time_t secs = static_cast<time_t>(ms / 1000);
    struct tm tm;
    localtime_r(&secs, &tm);
    return TimeZoneAbbreviationForOffset(tm.tm_gmtoff);
}

void SetTimeZoneAbbreviationForTests(std::optional<std::string> abbreviation) {
    Override() = std::move(abbreviation);
}

}  // namespace platform
