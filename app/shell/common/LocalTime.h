// Local-time texts of the platform's wall clock (strftime formats).
#pragma once

#include <ctime>
#include <string>

#include "platform/RunLoop.h"

namespace shell_common {

inline std::string LocalTimeText(const char* format) {
    const int64_t ms = platform::WallMs();
    const time_t secs = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    struct tm tm;
    localtime_r(&secs, &tm);
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

}  // namespace shell_common
