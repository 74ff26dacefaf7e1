/*
 * Copies, compares, searches, splits and formats C strings without shared state. The compare and
 * search functions answer null pointers with a fixed result instead of reading them. StrArray cuts
 * its own copy of the text in place and hands out pointers into it, so the parts live only as long
 * as the object; GetVersionKey joins them before its local StrArray goes away.
 */
#include "sdk/runtime/XStrings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

int StrCopyN(char* pDest, const char* pSrc, int nSize) {
    if (!pDest || nSize < 1) return -1;
    if (!pSrc) {
        memset(pDest, 0, static_cast<size_t>(nSize));
        return 0;
    }
    // strnlen looks at no more than nSize bytes, so a longer source need not be terminated. With
    // nSize 4, "abcd" measures 4 and is stored as "abc".
    size_t len = strnlen(pSrc, static_cast<size_t>(nSize));
    if (len >= static_cast<size_t>(nSize)) {
        memcpy(pDest, pSrc, static_cast<size_t>(nSize) - 1);
        pDest[nSize - 1] = 0;
        return 1;
    }
    memcpy(pDest, pSrc, len);
    // len is below nSize here, so the fill covers at least one byte and is what terminates the
    // text.
    memset(pDest + len, 0, static_cast<size_t>(nSize) - len);
    return 0;
}

static bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int StrCmpNoCase(const char* a, const char* b) {
    if (!a || !b) return a == b ? 0 : -1;
    size_t n = strlen(a);
    // Unequal lengths give -1 whichever is longer, so the result tells equality, not a sort order.
    if (n != strlen(b)) return -1;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x == y) continue;
        // The letter test matters: '@' and '`' also differ only in bit 0x20 and must stay
        // different.
        if (IsAsciiLetter(x) && IsAsciiLetter(y) && (x | 0x20) == (y | 0x20)) continue;
        return static_cast<signed char>(x) - static_cast<signed char>(y);
    }
    return 0;
}

int StrEndWith(const char* text, const char* suffix) {
    if (!text) return 0;
    if (!suffix) return 1;
    size_t n = strlen(text), m = strlen(suffix);
    // Keeps n - m below from wrapping around.
    if (m > n) return 0;
    return memcmp(text + n - m, suffix, m) == 0 ? 1 : 0;
}

const char* NextLine(const char* text) {
    if (!text) return nullptr;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') return p + 1;
        // p[1] is at worst the closing NUL. A text that ends in a line end gives a pointer to that
        // NUL, not null.
        if (*p == '\r') return p[1] == '\n' ? p + 2 : p + 1;
    }
    return nullptr;
}

const char* StrFindNoCase(const char* text, const char* pattern, int n) {
    if (!text || !pattern) return nullptr;
    int len = static_cast<int>(strlen(text));
    int plen = static_cast<int>(strlen(pattern));
    if (n <= 0 || n >= len) n = len;
    if (n < plen) return nullptr;
    // n limits where a match may start, not where it ends: in "abcdef" with n = 3, "cd" is found
    // at 2.
    for (int i = 0; i < n && i + plen <= len; ++i) {
        int k = 0;
        for (; k < plen; ++k) {
            int d = static_cast<unsigned char>(text[i + k]) - static_cast<unsigned char>(pattern[k]);
            // Not limited to letters: '[' matches '{' here, but not in StrCmpNoCase.
            if (d != 0 && d != 32 && d != -32) break;
        }
        if (k == plen) return text + i;
    }
    return nullptr;
}

StrArray::StrArray(const char* text, const char* separator) : m_ppParts(new char*[kMaxParts]) {
    memset(m_ppParts, 0, sizeof(char*) * kMaxParts);
    if (!text) return;
    size_t n = strlen(text);
    m_pCopy = new char[n + 1];
    memcpy(m_pCopy, text, n + 1);
    size_t sepLen = separator ? strlen(separator) : 0;
    char* p = m_pCopy;
    if (sepLen > 0) {
        // Each separator found is overwritten with a NUL: "a,,b," split at "," gives "a", "" and
        // "b".
        while (m_nPartCount < kMaxParts) {
            char* s = strstr(p, separator);
            if (!s) break;
            *s = 0;
            m_ppParts[m_nPartCount++] = p;
            p = s + sepLen;
        }
    }
    // With a null or empty separator the rest is the whole text. Once all 128 slots are taken it
    // is dropped.
    if (m_nPartCount < kMaxParts && *p) m_ppParts[m_nPartCount++] = p;
}

StrArray::~StrArray() {
    delete[] m_pCopy;
    delete[] m_ppParts;
}

const char* StrArray::GetAt(int i) const {
    if (i < 0 || i >= m_nPartCount) return nullptr;
    return m_ppParts[i];
}

char* GetVersionKey(const char* version, char* buf) {
    const int kSize = 64;
    buf[0] = 0;
    StrArray parts(version, ".");
    if (parts.GetCount() <= 5) return buf;
    std::string key;
    for (int i = 3; i < parts.GetCount(); ++i) key += parts.GetAt(i);
    snprintf(buf, kSize, "%s", key.c_str());
    return buf;
}

std::string StrFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // vsnprintf uses up args, so the second pass for long texts needs its own copy.
    va_copy(again, args);
    char small[256];
    const int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    // n leaves out the NUL: 255 characters still fit, 256 take the second pass.
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else if (n > 0) {
        out.resize(static_cast<size_t>(n));
        // The NUL goes into the string's own terminator slot, hence size() + 1.
        vsnprintf(out.data(), out.size() + 1, format, again);
    }
    va_end(again);
    return out;
}
