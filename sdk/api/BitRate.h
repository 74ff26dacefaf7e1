// The bit-rate estimate of an encoding setting, shown by the picture and
// encoding settings screen beside the values the user picks.
#pragma once

#include <cstdint>

// Kilobits per second that a device of kind |nDevType| will use for the
// setting: |nEncType| 8 is H.265 (any other value H.264), |nResolution| the
// resolution index, |nQuality| 1 (lowest) to 6, |nGOP| the key-frame
// interval, |nFrameRate| frames per second, |nStandard| 0 for a base frame
// rate of 25 (any other value: 30). Pure; any input is accepted.
int32_t KIV_CalcBitRate(int nEncType, int nResolution, int nQuality, int nGOP, int nFrameRate, int nStandard,
                        int nDevType);
