/*
 * Converts a dial's angle and turns to whole seconds, 5 to a degree, and formats seconds as text.
 * The preview and the release agree except at exactly 90 degrees, where a strict release counts
 * one turn more.
 */
#include "app/smart/SmartCountdownMath.h"

#include <cstdio>

std::string SmartCountdownMath::CountdownText(int64_t s) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return buf;
}

int64_t SmartCountdownMath::ReleaseSeconds(float angle, int turns, bool strictAtNoon) {
    // At 90 degrees with no turns, strict measures from 450 and gives 1800 s, otherwise 0.
    const bool before = angle >= 0 && (strictAtNoon ? angle < 90 : angle <= 90);
    const float a0 = before ? 90.0f : 450.0f;
    return static_cast<int64_t>((a0 - angle) * 5.0f + 1800.0f * static_cast<float>(turns));
}

std::string SmartCountdownMath::PreviewText(float angle, int turns) {
    const float a0 = (angle >= 0 && angle <= 90) ? 90.0f : 450.0f;
    const int64_t secs = static_cast<int64_t>((a0 - angle) * 5 + 1800.0f * static_cast<float>(turns));
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    return buf;
}
