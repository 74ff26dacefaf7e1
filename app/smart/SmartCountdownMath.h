// SmartCountdownMath: the countdown dials' arithmetic and texts. A dial's
// angle is in degrees with 90 at 12 o'clock, turning clockwise downwards;
// one turn is 1800 seconds.
#pragma once

#include <cstdint>
#include <string>

struct SmartCountdownMath {
    // The preview of a countdown while a dial is dragged: "hh:mm:ss".
    static std::string PreviewText(float angle, int turns);
    // The countdown label's text of |seconds| ("hh:mm:ss", hours not wrapped).
    static std::string CountdownText(int64_t seconds);
    // The seconds a release of a dial at |angle| sets; |strictAtNoon| for the
    // mains switch, whose 12 o'clock counts as a whole turn.
    static int64_t ReleaseSeconds(float angle, int turns, bool strictAtNoon);
};
