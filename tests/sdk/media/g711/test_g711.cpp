// G.711 A-law encoding of talk audio, checked by the emulated device's own
// decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ReqSim.h"
#include "sdk/media/g711/G711.h"

namespace {

TEST(ALaw, KnownCodes) {
    // Positive samples as ITU-T G.711; a negative sample takes the code of
    // its magnitude with bit 7 cleared.
    struct {
        int16_t sample;
        uint8_t code;
    } cases[] = {
        {0, 0xD5},      {8, 0xD5},      {-8, 0x55},   {15, 0xD5},    {16, 0xD4},  {-16, 0x54}, {32767, 0xAA},
        {-32768, 0x2A}, {-32767, 0x2A}, {4096, 0x85}, {-4096, 0x05}, {256, 0xC5}, {255, 0xDA}, {1000, 0xFA},
    };
    for (const auto& c : cases) EXPECT_EQ(G711a_EncodeSample(c.sample), c.code) << "sample " << c.sample;
}

TEST(ALaw, EncodeCountsHalfTheBytesAndIgnoresAnOddOne) {
    const int16_t pcm[3] = {8, -8, 1000};
    uint8_t out[4] = {0x11, 0x11, 0x11, 0x11};
    int count = -1;
    EXPECT_EQ(G711a_Encode(pcm, out, 5, &count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(out[0], 0xD5);
    EXPECT_EQ(out[1], 0x55);
    EXPECT_EQ(out[2], 0x11);
}

TEST(ALaw, DecodedBackWithinOneQuantisationStep) {
    // Every 16-bit value through the encoder and the device's own decoder.
    for (int s = -32768; s <= 32767; ++s) {
        const int back = devemu::ReqSim::ALawToLinear(G711a_EncodeSample(static_cast<int16_t>(s)));
        const int mag = s < 0 ? -s : s;
        const int step = mag < 512 ? 16 : 16 << static_cast<int>(std::log2(mag / 256));
        ASSERT_LE(std::abs(back - s), step) << "sample " << s << " decoded " << back;
    }
}

}  // namespace
