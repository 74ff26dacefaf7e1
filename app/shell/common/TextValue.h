// Text helpers shared by this folder's sources: UTF-8 checks and decoding,
// and the leading integer of a text.
#pragma once

#include <climits>
#include <cstdint>
#include <string_view>

namespace shell_common {

// Decodes the UTF-8 sequence at |s[*i]| into |*cp| and moves |*i| past it.
// False (|*i| moved one byte) for a malformed sequence: a stray or missing
// continuation byte, an overlong form, a surrogate or a value above U+10FFFF.
inline bool NextCodePoint(std::string_view s, size_t* i, uint32_t* cp) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(*i);
    size_t len;
    uint32_t v, min;
    if (b0 < 0x80) {
        *cp = b0;
        ++*i;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, v = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, v = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, v = b0 & 0x07, min = 0x10000;
    } else {
        ++*i;
        return false;
    }
    if (s.size() - *i < len) {
        ++*i;
        return false;
    }
    for (size_t k = 1; k < len; ++k) {
        const unsigned char b = byte(*i + k);
        if ((b & 0xC0) != 0x80) {
            ++*i;
            return false;
        }
        v = (v << 6) | (b & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        ++*i;
        return false;
    }
    *cp = v;
    *i += len;
    return true;
}

inline bool IsValidUtf8(std::string_view s) {
    uint32_t cp;
    for (size_t i = 0; i < s.size();)
        if (!NextCodePoint(s, &i, &cp)) return false;
    return true;
}

// The text's leading 32-bit integer: blanks, a sign, digits; the nearest
// limit when it does not fit; 0 when there is none.
inline int32_t IntValue(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > int64_t{INT32_MAX} + 1) break;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace shell_common
