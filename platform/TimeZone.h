// The phone's time-zone abbreviation as the phone shows it: "GMT" for UTC,
// else "GMT+h" or "GMT-h", with ":mm" when the offset has minutes
// ("GMT+5:30"). Built from the local UTC offset of the wall clock's now;
// tests set the abbreviation instead. Main thread.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::string TimeZoneAbbreviation();
// The abbreviation for an offset east of UTC, in seconds.
std::string TimeZoneAbbreviationForOffset(long offsetSeconds);
// Replaces the system's answer (nullopt restores it).
void SetTimeZoneAbbreviationForTests(std::optional<std::string> abbreviation);

}  // namespace platform
