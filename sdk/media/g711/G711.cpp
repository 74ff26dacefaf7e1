#include "sdk/media/g711/G711.h"

#include <array>

namespace {

// The A-law code of a non-negative sample of the 16-bit range: 13-bit
// magnitude, segment by the highest set bit, four quantisation bits, even
// bits inverted (XOR 0x55); bit 7 set marks a positive value.
constexpr uint8_t PositiveALaw(int sample) {
    int v = sample >> 3;  // 13-bit magnitude
    constexpr int kSegEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int seg = 0;
    while (seg < 8 && v > kSegEnd[seg]) ++seg;
    if (seg >= 8) return static_cast<uint8_t>(0x7F ^ 0xD5);
    int code = seg << 4;
    code |= (seg < 2 ? v >> 1 : v >> seg) & 0x0F;
    return static_cast<uint8_t>(code ^ 0xD5);
}

// Entry i: the code of the positive sample i * 16.
constexpr std::array<uint8_t, 2048> MakeTable() {
    std::array<uint8_t, 2048> t{};
    for (int i = 0; i < 2048; ++i) t[i] = PositiveALaw(i * 16);
    return t;
}

constexpr std::array<uint8_t, 2048> kALawTable = MakeTable();

}  // namespace

uint8_t G711a_EncodeSample(int16_t sample) {
    int mag = sample < 0 ? -static_cast<int>(sample) : sample;
    if (mag > 32767) mag = 32767;
    uint8_t code = kALawTable[mag >> 4];
    return sample < 0 ? static_cast<uint8_t>(code & 0x7F) : code;
}

int G711a_Encode(const int16_t* pcm, uint8_t* out, int inLen, int* outCount) {
    const int n = inLen > 0 ? inLen / 2 : 0;
    for (int i = 0; i < n; ++i) out[i] = G711a_EncodeSample(pcm[i]);
    if (outCount) *outCount = n;
    return 1;
}
