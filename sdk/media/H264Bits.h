// Reading the fields of an H.264 unit's payload: its bytes with the
// emulation prevention bytes removed, read as bits and exp-Golomb codes.
#pragma once

#include <cstddef>
#include <cstdint>

// The payload bytes of a unit (after its one-byte header) with emulation
// prevention bytes removed, at most kMax of them: the fields read from it
// (parameter sets, slice headers) lie well within that. Reads past the end
// give zeros and set Over().
class CH264Rbsp {
public:
    static constexpr size_t kMax = 2048;

    CH264Rbsp(const uint8_t* p, size_t n) {
        int zeros = 0;
        for (size_t i = 0; i < n && m_nLen < kMax; ++i) {
            if (zeros >= 2 && p[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = p[i] == 0 ? zeros + 1 : 0;
            m_buf[m_nLen++] = p[i];
        }
    }

    uint32_t Bit() {
        if (m_nPos >= m_nLen * 8) {
            m_bOver = true;
            return 0;
        }
        const uint32_t b = (m_buf[m_nPos / 8] >> (7 - m_nPos % 8)) & 1;
        ++m_nPos;
        return b;
    }
    uint32_t Bits(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i) v = v << 1 | Bit();
        return v;
    }
    // Unsigned exp-Golomb; at most 32 bits of value.
    uint32_t Ue() {
        uint32_t zeros = 0;
        while (Bit() == 0) {
            if (m_bOver || ++zeros > 31) {
                m_bOver = true;
                return 0;
            }
        }
        return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Bits(zeros));
    }
    int64_t Se() {
        const uint64_t k = Ue();
        const int64_t v = static_cast<int64_t>((k + 1) / 2);
        return (k & 1) ? v : -v;
    }
    bool Over() const { return m_bOver; }

private:
    uint8_t m_buf[kMax];
    size_t m_nLen = 0;
    size_t m_nPos = 0;
    bool m_bOver = false;
};
