// Five tables of kilobits per second, 32 resolution rows by 6 quality
// columns; a row of zeros has no value of its own.
#include "sdk/api/BitRate.h"

#include <array>
#include <limits>

namespace {

using Row = std::array<int32_t, 6>;
using Table = std::array<Row, 32>;

constexpr Table MakeTableA() {
    Table t{};
    t[0] = {512, 768, 1024, 1536, 2048, 2560};      // D1
    t[1] = {384, 512, 768, 1024, 1536, 2048};       // HD1
    t[2] = {384, 512, 768, 1024, 1536, 2048};       // BCIF
    t[3] = {64, 192, 384, 512, 768, 1024};          // CIF
    t[4] = {64, 128, 192, 384, 448, 512};           // QCIF
    t[5] = {512, 768, 896, 1280, 1536, 2048};       // VGA
    t[6] = {256, 384, 512, 640, 768, 1024};         // QVGA
    t[7] = {512, 768, 896, 1280, 1536, 2048};       // SVCD
    t[8] = {64, 128, 192, 384, 448, 512};           // QQVGA
    t[9] = {64, 128, 256, 448, 512, 768};           // ND1
    t[10] = {896, 1024, 1536, 2048, 3072, 4096};    // 650TVL
    t[11] = {1024, 1536, 2048, 2560, 3072, 4096};   // 720P
    t[12] = {1024, 1536, 2048, 3072, 4096, 5120};   // 960
    t[13] = {1024, 2048, 3072, 4096, 6144, 8192};   // UXGA
    t[14] = {1024, 2048, 3072, 4096, 6144, 8192};   // 1080P
    t[15] = {1177, 2355, 3532, 4710, 7065, 10240};  // WUXGA
    t[16] = {1280, 2560, 3840, 5120, 7680, 10240};  // 2_5M
    t[17] = {1536, 3072, 4096, 6144, 8192, 10240};  // 3M
    t[18] = {2048, 3072, 4096, 6144, 8192, 10240};  // 5M
    t[19] = {1024, 1536, 2048, 2560, 3072, 4096};
    t[20] = {1536, 3072, 4096, 6144, 8192, 10240};
    t[25] = {512, 768, 1024, 1536, 2048, 2560};
    t[26] = {1024, 1536, 2048, 2560, 3072, 4096};
    return t;
}

constexpr Table kTableA = MakeTableA();

// H.264 on fisheye kinds.
constexpr Table MakeTableB() {
    Table t = kTableA;
    t[11] = {1536, 2048, 2560, 3072, 4096, 6096};
    return t;
}

// Sports cameras, either encoder.
constexpr Table MakeTableC() {
    Table t = kTableA;
    t[0] = {512, 768, 1024, 1536, 2048, 3072};
    t[11] = {2048, 3072, 4096, 5120, 6144, 8192};
    t[14] = {2048, 4096, 6144, 8192, 12288, 19456};
    t[15] = {640, 1024, 1536, 2048, 3072, 4096};
    t[16] = {640, 1024, 1536, 2048, 3072, 4096};
    return t;
}

// H.264 on the two camera families of kinds 5 and 6.
constexpr Table MakeTableD() {
    Table t = kTableA;
    t[0] = {384, 576, 768, 1152, 1536, 1920};
    t[3] = {48, 144, 288, 384, 576, 768};
    t[4] = {48, 96, 144, 288, 336, 384};
    t[11] = {768, 1152, 1536, 1920, 2304, 3072};
    t[15] = {640, 1024, 1536, 2048, 3072, 4096};
    t[16] = {640, 1024, 1536, 2048, 3072, 4096};
    t[17] = {640, 1024, 1536, 2048, 3072, 4096};
    t[18] = {720, 1024, 1536, 2048, 3072, 5120};
    return t;
}

// H.265 on every kind but sports cameras: half of table A, except one cell.
constexpr Table MakeTableE() {
    Table t = kTableA;
    for (auto& row : t)
        for (auto& v : row) v /= 2;
    t[15][1] = 1176;
    return t;
}

constexpr Table kTableB = MakeTableB();
constexpr Table kTableC = MakeTableC();
constexpr Table kTableD = MakeTableD();
constexpr Table kTableE = MakeTableE();

constexpr int kH265 = 8;

}  // namespace

int32_t KIV_CalcBitRate(int nEncType, int nResolution, int nQuality, int nGOP, int nFrameRate, int nStandard,
                        int nDevType) {
    const int row = (nResolution >= 0 && nResolution < 32) ? nResolution : 11;
    const int col = (nQuality >= 1 && nQuality <= 6) ? nQuality - 1 : 3;
    const int64_t interval = (nGOP >= 0 && nGOP <= 12) ? nGOP : 10;
    const int64_t base = nStandard == 0 ? 25 : 30;
    const bool h265 = nEncType == kH265;

    const Table* table;
    if (nDevType == 5 || nDevType == 6)
        table = h265 ? &kTableE : &kTableD;
    else if (nDevType == 8)
        table = &kTableC;
    else if (nDevType == 9 || nDevType == 10)
        table = h265 ? &kTableE : &kTableB;
    else
        table = h265 ? &kTableE : &kTableA;

    int64_t v = (*table)[row][col];
    if (v < 1) v = 8192;

    // In 64 bits: a large frame rate would overflow 32. The divisor is at
    // least 9.
    int64_t r = v * (interval * nFrameRate + 9) / (base * interval + 9);
    if (nDevType == 8 && h265) r /= 2;
    if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (r < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}
