#include "sdk/device/DevPTZ.h"

namespace {

// Indexed by the API command. The diagonals do not follow the keypad order.
constexpr int kDevPTZCmd[EPTZ_COUNT] = {
    2,   // up: "DirectionUp"
    8,   // down: "DirectionDown"
    4,   // left: "DirectionLeft"
    6,   // right: "DirectionRight"
    1,   // left-up: "DirectionLeftUp"
    7,   // left-down: "DirectionLeftDown"
    3,   // right-up: "DirectionRightUp"
    9,   // right-down: "DirectionRightDown"
    14,  // "ZoomWide"
    15,  // "ZoomTile"
    13,  // "FocusFar"
    12,  // "FocusNear"
    11,  // "IrisLarge"
    10,  // "IrisSmall"
};

}  // namespace

int GetDevPTZCmd(int apiCommand) {
    // Unsigned compare: negative numbers fall outside the table too.
    if (static_cast<unsigned>(apiCommand) >= static_cast<unsigned>(EPTZ_COUNT)) return -1;
    return kDevPTZCmd[apiCommand];
}
