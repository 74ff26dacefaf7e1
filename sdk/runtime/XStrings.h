// Text helpers shared by the whole SDK: bounded copy and compare, line and
// substring search, a splitter, the key of a dotted version text, and
// printf-style formatting into a string.
#pragma once

#include <string>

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

// Fills |buf| (64 bytes) with the parts of a dotted version text from the
// fourth on, joined without separators, when the text has more than five
// parts; "" otherwise. Returns |buf|.
char* GetVersionKey(const char* version, char* buf);

// printf-style text of any length ("" when the format fails).
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
