/*
 * Supplies text, time, file and Base64 helpers as free functions, plus two classes that own heap
 * arrays: a text splitter and a byte-rate meter. Both time formatters go through ToDateTime, so
 * they print local time. Time stamps default to XClock::WallMs, while the meter measures with
 * XClock::NowMs. The meter takes no lock, so threads sharing one must serialise their calls. The
 * allocating Base64 functions hand over new[] arrays that the caller frees with delete[].
 */
#include "sdk/runtime/XRunUtils.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"

int StrCopyN(char* pDest, const char* pSrc, int nSize) {
    if (!pDest || nSize < 1) return -1;
    if (!pSrc) {
        memset(pDest, 0, static_cast<size_t>(nSize));
        return 0;
    }
    // strnlen stops at nSize, so a source without a NUL is not read past that. With nSize 4, "abc"
    // fits whole, while "abcd" gives length 4 and is cut to "abc".
    size_t len = strnlen(pSrc, static_cast<size_t>(nSize));
    if (len >= static_cast<size_t>(nSize)) {
        memcpy(pDest, pSrc, static_cast<size_t>(nSize) - 1);
        pDest[nSize - 1] = 0;
        return 1;
    }
    memcpy(pDest, pSrc, len);
    memset(pDest + len, 0, static_cast<size_t>(nSize) - len);
    return 0;
}

static bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int StrCmpNoCase(const char* a, const char* b) {
    if (!a || !b) return a == b ? 0 : -1;
    size_t n = strlen(a);
    if (n != strlen(b)) return -1;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x == y) continue;
        // Both must be letters before bit 0x20 is ignored; otherwise '@' (0x40) and '`' (0x60)
        // would count as equal.
        if (IsAsciiLetter(x) && IsAsciiLetter(y) && (x | 0x20) == (y | 0x20)) continue;
        // The difference is of the characters as they stand, without case folding: 'B' against 'a'
        // gives 66 - 97 = -31.
        return static_cast<signed char>(x) - static_cast<signed char>(y);
    }
    return 0;
}

int StrEndWith(const char* text, const char* suffix) {
    if (!text) return 0;
    if (!suffix) return 1;
    size_t n = strlen(text), m = strlen(suffix);
    if (m > n) return 0;
    return memcmp(text + n - m, suffix, m) == 0 ? 1 : 0;
}

const char* NextLine(const char* text) {
    if (!text) return nullptr;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') return p + 1;
        // Reading p[1] stays inside the text, since *p is not the NUL. A line end that closes the
        // text yields a pointer to the empty rest, not null.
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
    // n limits where a match may start, not where it ends: in "xxAB" with pattern "ab" and n = 3,
    // the match at 2 is found although it reaches index 3.
    for (int i = 0; i < n && i + plen <= len; ++i) {
        int k = 0;
        for (; k < plen; ++k) {
            int d = static_cast<unsigned char>(text[i + k]) - static_cast<unsigned char>(pattern[k]);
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
    // An empty separator must skip the loop: strstr would match it at p each time without
    // advancing. The whole text then becomes one part.
    if (sepLen > 0) {
        while (m_nPartCount < kMaxParts) {
            char* s = strstr(p, separator);
            if (!s) break;
            *s = 0;
            // Parts point into m_pCopy, where each separator's first byte became a NUL, so they
            // live as long as this object and are not freed singly. "a,,b," split at "," gives
            // "a", "" and "b".
            m_ppParts[m_nPartCount++] = p;
            p = s + sepLen;
        }
    }
    // Once kMaxParts parts are stored, the remaining text is dropped.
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

time_t MakeTime(const SDateTime* pTime) {
    if (!pTime) return 0;
    time_t now = time(nullptr);
    tm t{};
    // Filling t from the current time supplies tm_isdst; the date and time fields are then all
    // overwritten.
    localtime_r(&now, &t);
    t.tm_year = pTime->nYear - 1900;
    t.tm_mon = pTime->nMonth - 1;
    t.tm_mday = pTime->nDay;
    t.tm_hour = pTime->nHour;
    t.tm_min = pTime->nMinute;
    t.tm_sec = pTime->nSecond;
    return mktime(&t);
}

time_t MakeTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    SDateTime dt{nYear, nMonth, nDay, nHour, nMinute, nSecond};
    return MakeTime(&dt);
}

int ToDateTime(time_t t, SDateTime* pTime) {
    if (!pTime) return 0;
    tm lt{};
    localtime_r(&t, &lt);
    *pTime = SDateTime{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec};
    return 0;
}

char* FormatTime(time_t t, char* pBuf, const char* format) {
    if (!pBuf) return pBuf;
    SDateTime dt;
    ToDateTime(t, &dt);
    // The callers' formats print the leading fields only; all six are passed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    sprintf(pBuf, format ? format : "%04d-%02d-%02d %02d:%02d:%02d", dt.nYear, dt.nMonth, dt.nDay, dt.nHour,
            dt.nMinute, dt.nSecond);
#pragma GCC diagnostic pop
    return pBuf;
}

char* GetTimeString(char* pBuf, uint64_t nMs) {
    if (!pBuf) return pBuf;
    if (nMs == 0) nMs = XClock::WallMs();
    time_t secs = static_cast<time_t>(nMs / 1000);
    SDateTime dt;
    ToDateTime(secs, &dt);
    char tmp[80];
    snprintf(tmp, sizeof tmp, "%04d-%02d-%02d %02d:%02d:%02d-%03d", dt.nYear, dt.nMonth, dt.nDay, dt.nHour,
             dt.nMinute, dt.nSecond, static_cast<int>(nMs % 1000));
    // The usual text has 19 + 4 = 23 characters, which with the NUL fills the 24 bytes exactly;
    // anything longer is cut.
    StrCopyN(pBuf, tmp, 24);
    return pBuf;
}

int AppendToFile(const char* path, const void* pData, int nLen) {
    if (!path) return -1;
    FILE* f = fopen(path, "ab");
    if (!f) return -1;
    // With no data the file is still created if absent, and 0 is returned.
    if (pData && nLen > 0) fwrite(pData, 1, static_cast<size_t>(nLen), f);
    fclose(f);
    return 0;
}

int GetCPUCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : static_cast<int>(n);
}

CBitStatistics::CBitStatistics(int nWindowSec)
    : m_pBytes(new uint64_t[kSamples]), m_pTimes(new uint64_t[kSamples]) {
    Init(nWindowSec);
}

CBitStatistics::~CBitStatistics() {
    delete[] m_pBytes;
    delete[] m_pTimes;
}

int CBitStatistics::Init(int nWindowSec) {
    // Clamps the window to 1..10 seconds: 15 becomes 10, and 0 becomes 1.
    m_nWindow = nWindowSec > 10 ? 10 : (nWindowSec <= 0 ? 1 : nWindowSec);
    memset(m_pBytes, 0, sizeof(uint64_t) * kSamples);
    memset(m_pTimes, 0, sizeof(uint64_t) * kSamples);
    m_nPos = 0;
    m_nCurBytes = 0;
    m_nLastSample = XClock::NowMs();
    return 1;
}

int CBitStatistics::AddBytes(uint64_t n) {
    // The bytes of the call that closes a sample belong to that sample.
    m_nCurBytes += n;
    uint64_t now = XClock::NowMs();
    // Unsigned 32-bit subtraction stays right when the low half of the clock wraps: from
    // 0xFFFFFFF0 to 0x50 gives 96 ms.
    uint32_t elapsed = static_cast<uint32_t>(now) - static_cast<uint32_t>(m_nLastSample);
    // A sample closes only inside a call, so after a pause it covers the whole gap. When the ring
    // is full, the oldest sample is overwritten.
    if (elapsed >= 100) {
        m_pBytes[m_nPos] = m_nCurBytes;
        m_pTimes[m_nPos] = now;
        m_nPos = (m_nPos + 1) % kSamples;
        m_nLastSample = now;
        m_nCurBytes = 0;
    }
    return 1;
}

// Sums the closed samples inside the window and divides by the time since the oldest of them. With
// 1000 bytes stamped 1000 and 2000 bytes stamped 1500, a 1 s window at 2000 gives 3000 * 1000 /
// 1000 = 3000. Bytes of the open sample are not counted yet.
uint64_t CBitStatistics::GetBytesPerSecond() {
    uint64_t now = XClock::NowMs();
    uint64_t window = static_cast<uint64_t>(m_nWindow) * 1000;
    uint64_t from = now > window ? now - window : 0;
    uint64_t sum = 0, oldest = now;
    for (int i = 0; i < kSamples; ++i) {
        // A zero time marks a slot not filled since Init.
        if (m_pTimes[i] == 0 || m_pTimes[i] < from) continue;
        sum += m_pBytes[i];
        if (m_pTimes[i] < oldest) oldest = m_pTimes[i];
    }
    // Covers an empty window and samples stamped this very millisecond, which would divide by
    // zero.
    if (oldest >= now) return 0;
    return sum * 1000 / (now - oldest);
}

static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// pOut needs 4 * ceil(n / 3) + 1 bytes. The single byte 'M' (0x4D) splits into 19 and 16, giving
// "TQ==" and a return of 5.
int Base64EncodeTo(char* pOut, const void* pData, int n) {
    if (!pOut) return 0;
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    int o = 0;
    if (!p) n = 0;
    for (int i = 0; i < n; i += 3) {
        uint32_t v = static_cast<uint32_t>(p[i]) << 16;
        if (i + 1 < n) v |= static_cast<uint32_t>(p[i + 1]) << 8;
        if (i + 2 < n) v |= p[i + 2];
        pOut[o++] = kB64[(v >> 18) & 63];
        pOut[o++] = kB64[(v >> 12) & 63];
        pOut[o++] = i + 1 < n ? kB64[(v >> 6) & 63] : '=';
        pOut[o++] = i + 2 < n ? kB64[v & 63] : '=';
    }
    pOut[o] = 0;
    return o + 1;
}

char* Base64Encode(const void* pData, int n) {
    // Must precede the size computation, which would go wrong for a negative n.
    if (n < 0) n = 0;
    char* out = new char[static_cast<size_t>((n + 2) / 3) * 4 + 1];
    Base64EncodeTo(out, pData, n);
    return out;
}

char* Base64EncodeStr(const char* text) {
    return Base64Encode(text, text ? static_cast<int>(strlen(text)) : 0);
}

static int B64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
}

char* Base64Decode(const char* text, int n) {
    if (!text || n < 1) return nullptr;
    int pad = 0;
    for (int i = n - 1; i >= 0 && i >= n - 3 && text[i] == '='; --i) ++pad;
    // An upper bound that includes the NUL, not the decoded length. Without padding, up to three
    // symbols beyond the last full group can add two bytes, hence 4.
    int size = 3 * (n / 4) + (pad == 0 ? 4 : pad == 1 ? 3 : 2);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "ret_len[%d]", size);
    char* out = new char[static_cast<size_t>(size)];
    int o = 0;
    uint32_t acc = 0;
    int bits = 0;
    // For "TQ==", 19 and 16 make acc 1232 with 12 bits; shifting out 4 leaves 77, 'M'. Leftover
    // bits are discarded.
    for (int i = 0; i < n - pad; ++i) {
        acc = (acc << 6) | static_cast<uint32_t>(B64Value(text[i]));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (o < size - 1) out[o++] = static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    out[o] = 0;
    return out;
}

char* Base64DecodeStr(const char* text) {
    return Base64Decode(text, text ? static_cast<int>(strlen(text)) : 0);
}
