// Pan/tilt/zoom commands: the function API numbers its movements 0-13, the
// device protocol names them by a device code 1-15 laid out like a numeric
// keypad (1-9 the eight directions around an unused centre 5, 10-15 the
// lens controls). GetDevPTZCmd is the one place where the first becomes the
// second.
#pragma once

// API PTZ commands.
enum {
    EPTZ_UP = 0,
    EPTZ_DOWN = 1,
    EPTZ_LEFT = 2,
    EPTZ_RIGHT = 3,
    EPTZ_LEFT_UP = 4,
    EPTZ_LEFT_DOWN = 5,
    EPTZ_RIGHT_UP = 6,
    EPTZ_RIGHT_DOWN = 7,
    EPTZ_ZOOM_WIDE = 8,
    EPTZ_ZOOM_TILE = 9,
    EPTZ_FOCUS_FAR = 10,
    EPTZ_FOCUS_NEAR = 11,
    EPTZ_IRIS_LARGE = 12,
    EPTZ_IRIS_SMALL = 13,
    EPTZ_COUNT = 14,
};

// The device code of an API command; -1 for any number outside 0-13.
int GetDevPTZCmd(int apiCommand);
