// Small helpers shared by the whole SDK: bounded string copy and compare,
// line and substring search, a string splitter, local-time conversions and
// the SDK's time-stamp text, appending to a file, the processor count, a
// bit-rate meter and Base64.
#pragma once

#include <cstdint>
#include <ctime>

// ---- strings ----

// -1 for a null destination or size < 1. A source of |nSize| or more
// characters is cut to nSize - 1 plus NUL and 1 is returned; otherwise the
// rest of the destination up to nSize bytes is zero-filled and 0 returned.
int StrCopyN(char* pDest, const char* pSrc, int nSize);
// -1 when the lengths differ; else 0 when equal ignoring ASCII case, or the
// difference of the first differing characters.
int StrCmpNoCase(const char* a, const char* b);
// 1 when |text| ends with |suffix| (a null suffix counts as a match); 0 for a null text.
int StrEndWith(const char* text, const char* suffix);
// The position after the first line end ("\n", "\r" or "\r\n"), or null.
const char* NextLine(const char* text);
// First position i < n (n <= 0 or >= strlen: the whole text) where the pattern
// matches ignoring case (characters equal or 32 apart); null when none.
const char* StrFindNoCase(const char* text, const char* pattern, int n);

// Splits a private copy of a text at every separator into at most 128 parts.
// Empty parts between separators are kept; an empty rest after the last is not.
class StrArray {
public:
    StrArray(const char* text, const char* separator);
    StrArray(const StrArray&) = delete;
    StrArray& operator=(const StrArray&) = delete;
    virtual ~StrArray();

    const char* GetAt(int i) const;  // null outside 0 .. count - 1
    int GetCount() const { return m_nPartCount; }

    static constexpr int kMaxParts = 128;

private:
    int m_nPartCount = 0;
    char** m_ppParts;
    char* m_pCopy = nullptr;
};

// ---- time (local time) ----

struct SDateTime {
    int nYear;   // four digits
    int nMonth;  // 1 - 12
    int nDay;
    int nHour;
    int nMinute;
    int nSecond;
};

// Seconds since the epoch of a local time; the daylight-saving flag comes from the current local time.
time_t MakeTime(const SDateTime* pTime);
time_t MakeTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond);
int ToDateTime(time_t t, SDateTime* pTime);
// Prints year, month, day, hour, minute, second (ints, in that order) with |format|.
char* FormatTime(time_t t, char* pBuf, const char* format);
// "%04d-%02d-%02d %02d:%02d:%02d-%03d" of wall-clock ms (0: now); the buffer holds 24 characters.
char* GetTimeString(char* pBuf, uint64_t nMs = 0);

// ---- files and system ----

// Appends the bytes to the file; 0, or -1 when it cannot be opened.
int AppendToFile(const char* path, const void* pData, int nLen);
// Processors online, at least 1.
int GetCPUCount();

// ---- bit-rate meter ----

// Bytes per second over a window of 1 to 10 seconds, in samples of 100 ms.
class CBitStatistics {
public:
    explicit CBitStatistics(int nWindowSec = 1);
    CBitStatistics(const CBitStatistics&) = delete;
    CBitStatistics& operator=(const CBitStatistics&) = delete;
    virtual ~CBitStatistics();

    int Init(int nWindowSec);
    int AddBytes(uint64_t n);
    uint64_t GetBytesPerSecond();

    int GetWindow() const { return m_nWindow; }

    static constexpr int kSamples = 50;

private:
    int m_nWindow = 1;
    uint64_t* m_pBytes;
    uint64_t* m_pTimes;
    int m_nPos = 0;
    uint64_t m_nLastSample = 0;
    uint64_t m_nCurBytes = 0;
};

// ---- Base64 (RFC 4648 alphabet, "=" padding) ----

// Writes the text and a NUL into pOut; returns the characters written + 1.
int Base64EncodeTo(char* pOut, const void* pData, int n);
// new[] text of 4 * ceil(n / 3) + 1 bytes.
char* Base64Encode(const void* pData, int n);
char* Base64EncodeStr(const char* text);
// new[] buffer with the decoded bytes and a NUL; null for a null text or n < 1.
// Characters outside the alphabet count as zero bits.
char* Base64Decode(const char* text, int n);
char* Base64DecodeStr(const char* text);
