// The JSON command texts the sports camera screen writes itself: the
// "ManualSnapMode" command of each shooting function, the "WdrConfig"
// write and the clock setting. Each is formatted into a fixed buffer; a text that would not fit
// is refused, never cut.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>

#include "sdk/runtime/XTime.h"

enum class SnapFunction { kBurst, kTimeLapse, kRecording, kSelfTimer, kSlowMotion, kSinglePhoto };

// The buffer the screen formats its commands in.
constexpr size_t kSportsCommandBuffer = 512;

// The camera's session id as a command carries it: "0x" and 1 to 8
// hexadecimal digits as given, anything else the empty text.
std::string SportsSessionText(const std::string& session);

// The "ManualSnapMode" text of |function| with SnapStatus |status| (time-lapse,
// recording and slow motion; the others have their own) and the option
// |value|, for the session text |session| (already checked). Nullopt when
// it would not fit |capacity| bytes with its terminating NUL.
std::optional<std::string> FormatSnapCommand(SnapFunction function, int status, int value,
                                             const std::string& session,
                                             size_t capacity = kSportsCommandBuffer);

// The "WdrConfig" write with "Enable" |enable|.
std::optional<std::string> FormatWdrCommand(int enable, const std::string& session,
                                            size_t capacity = kSportsCommandBuffer);

// Fills |out| with the local time of |seconds| (weekday and daylight flag
// 0) and returns 1.
int SecondsToSystemTime(time_t seconds, SDK_SYSTEM_TIME* out);

// The "OPTimeSetting" command that sets the camera's clock to the local
// time of |seconds|.
std::string FormatClockCommand(time_t seconds);
