// The bit-rate estimate: table choice, clamping of the inputs, the frame-rate
// formula and its 64-bit arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "sdk/api/BitRate.h"

namespace {

constexpr int kH264 = 7;
constexpr int kH265 = 8;

// With interval 0 the formula is v x 9 / 9: the table cell itself.
int32_t Cell(int enc, int kind, int row, int quality) {
    return KIV_CalcBitRate(enc, row, quality, 0, 25, 0, kind);
}

TEST(BitRate, EdgeCases) {
    struct Case {
        int enc, row, q, gop, fps, standard, kind;
        int32_t want;
    } cases[] = {
        {kH264, 14, 6, 2, 25, 0, 0, 8192},            // 8192 x 59 / 59
        {kH264, 14, 6, 2, 15, 0, 0, 5415},            // 8192 x 39 / 59
        {kH265, 14, 6, 2, 25, 0, 8, 9728},            // 19456 / 2
        {kH264, 21, 3, 2, 15, 0, 0, 8192 * 39 / 59},  // zero row: 8192
        {kH264, 21, 3, 0, 60, 1, 0, 8192},
        {kH264, 40, 2, 0, 25, 0, 0, 1536},  // row 11, 720P
        {kH264, -1, 2, 0, 25, 0, 0, 1536},
        {kH264, 11, 0, 0, 25, 0, 0, 2560},  // quality 4
        {kH264, 11, 7, 0, 25, 0, 0, 2560},
        {kH264, 11, 4, 13, 25, 0, 0, 2560},  // interval 10: 2560 x 259 / 259
        {kH264, 11, 4, -3, 30, 1, 0, 2560},  // interval 10, base 30
        {kH264, 11, 4, 10, 20, 0, 0, 2560 * 209 / 259},
        {kH264, 11, 4, 10, 20, 1, 0, 2560 * 209 / 309},
        {kH264, 11, 4, 1, -20, 0, 0, 2560 * -11 / 34},  // toward zero
        {kH265, 11, 1, 3, 10, 0, 8, 2048 * 39 / 84 / 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KIV_CalcBitRate(c.enc, c.row, c.q, c.gop, c.fps, c.standard, c.kind), c.want)
            << "row " << c.row << " q " << c.q << " gop " << c.gop << " fps " << c.fps << " kind " << c.kind;
}

TEST(BitRate, IntervalZeroGivesTheCellForAnyFrameRate) {
    for (int fps : {1, 25, 60, 1000000}) EXPECT_EQ(KIV_CalcBitRate(kH264, 14, 6, 0, fps, 0, 0), 8192);
}

TEST(BitRate, TablesByKindAndEncoder) {
    struct Case {
        int enc, kind, row, q;
        int32_t want;
    } cases[] = {
        // Table A: ordinary kinds, H.264 (any type but 8 counts as H.264).
        {kH264, 0, 15, 1, 1177},
        {0, 3, 15, 2, 2355},
        {kH264, 7, 26, 6, 4096},
        {kH264, 0, 31, 1, 8192},  // a zero row
        // Table B: fisheye kinds, H.264; only row 11 differs.
        {kH264, 9, 11, 1, 1536},
        {kH264, 10, 11, 6, 6096},
        {kH264, 9, 14, 6, 8192},
        // Table C: sports cameras, either encoder (then halved for H.265).
        {kH264, 8, 0, 6, 3072},
        {kH264, 8, 11, 1, 2048},
        {kH264, 8, 14, 5, 12288},
        {kH264, 8, 16, 1, 640},
        {kH264, 8, 17, 1, 1536},
        {kH265, 8, 14, 5, 6144},
        // Table D: kinds 5 and 6, H.264.
        {kH264, 5, 0, 2, 576},
        {kH264, 6, 3, 1, 48},
        {kH264, 5, 4, 6, 384},
        {kH264, 6, 11, 5, 2304},
        {kH264, 5, 17, 6, 4096},
        {kH264, 6, 18, 1, 720},
        {kH264, 5, 14, 6, 8192},
        // Table E: H.265 on every other kind: A halved, row 15 Q2 its own.
        {kH265, 0, 15, 1, 588},
        {kH265, 0, 15, 2, 1176},
        {kH265, 0, 15, 3, 1766},
        {kH265, 5, 0, 1, 256},    // not table D halved (192)
        {kH265, 9, 11, 6, 2048},  // not table B halved (3048)
        {kH265, 12, 13, 5, 3072},
        {kH265, 0, 21, 1, 8192},  // zero row still gives 8192
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cell(c.enc, c.kind, c.row, c.q), c.want)
            << "enc " << c.enc << " kind " << c.kind << " row " << c.row << " q " << c.q;
}

TEST(BitRate, LargeFrameRatesClampInsteadOfOverflowing) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // 8192 x (12 x 2^31 + 9) / 369 is far beyond 32 bits.
    EXPECT_EQ(KIV_CalcBitRate(kH264, 14, 6, 12, std::numeric_limits<int>::max(), 1, 0), kMax);
    EXPECT_EQ(KIV_CalcBitRate(kH264, 14, 6, 12, std::numeric_limits<int>::min(), 1, 0), kMin);
    // Large but in range: exact in 64 bits (8192 x 1200009 / 369).
    EXPECT_EQ(KIV_CalcBitRate(kH264, 14, 6, 12, 100000, 1, 0), int32_t{26640850});
    // Halving comes before the clamp: the true value still does not fit.
    EXPECT_EQ(KIV_CalcBitRate(kH265, 14, 6, 12, std::numeric_limits<int>::max(), 1, 8), kMax);
}

}  // namespace
