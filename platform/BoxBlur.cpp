/*
 * Blurs a picture by averaging a square window around each pixel, in two passes of running sums.
 * Sliding a window adds one value and drops another, so the work per pixel does not grow with the
 * window.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/Image.h"

namespace platform {

int BoxBlurSize(double amount) {
    if (!(amount >= 0 && amount <= 1)) amount = 0.5;
    int box = static_cast<int>(amount * 40);
    return box - box % 2 + 1;
}

Image BoxBlur(const Image& src, double amount) {
    if (src.Empty()) return src;
    const int w = src.Width(), h = src.Height();
    const int r = BoxBlurSize(amount) / 2;
    const uint64_t n = static_cast<uint64_t>(2 * r + 1) * static_cast<uint64_t>(2 * r + 1);
    Image out = src;
    // Sums over windows of the edge-extended picture: first along each row,
    // then down each column of those row sums.
    std::vector<uint32_t> rows(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = src.Row(y);
        for (int c = 0; c < 4; ++c) {
            uint32_t sum = 0;
            for (int k = -r; k <= r; ++k) sum += row[std::clamp(k, 0, w - 1) * 4 + c];
            for (int x = 0; x < w; ++x) {
                rows[(static_cast<size_t>(y) * w + x) * 4 + c] = sum;
                sum += row[std::clamp(x + r + 1, 0, w - 1) * 4 + c];
                sum -= row[std::clamp(x - r, 0, w - 1) * 4 + c];
            }
        }
    }
    for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 4; ++c) {
            auto at = [&](int y) {
                return rows[(static_cast<size_t>(std::clamp(y, 0, h - 1)) * w + x) * 4 + c];
            };
            uint64_t sum = 0;
            for (int k = -r; k <= r; ++k) sum += at(k);
            for (int y = 0; y < h; ++y) {
                // The one division comes here, so the row pass loses no precision; adding half of
                // n rounds to the nearest value.
                out.MutableRow(y)[x * 4 + c] = static_cast<uint8_t>((sum + n / 2) / n);
                sum += at(y + r + 1);
                sum -= at(y - r);
            }
        }
    }
    return out;
}

}  // namespace platform
