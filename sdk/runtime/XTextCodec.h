// Text encodings: Base64, percent-encoding for URLs, and UTF-8 <-> GB 18030
// (the SDK's "gb2312").
#pragma once

#include <string>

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

// ---- percent-encoding ----

// Percent-encodes every byte but ASCII letters, digits and ! ( ) * - . / _
// ("%XX", upper-case hex). "" for null.
std::string UrlEncode(const char* text);

// Turns "%XX" (hex digits of either case) back into the byte; every other
// character, and a percent sign without two hex digits behind it, is copied
// as it stands. "" for null.
std::string UrlDecode(const char* text);

// ---- UTF-8 and GB 18030 ----

// Converts UTF-8 to GB 18030 into |buf| of |size| bytes, always
// NUL-terminated; text that does not fit is cut at a character boundary;
// text that is not valid UTF-8 gives "". Returns |buf|.
char* Utf8ToGB2312(const char* text, char* buf, int size);

// Converts GB 18030 to UTF-8 into |buf|: at most |size| - 2 bytes and a NUL,
// cut at a character boundary; text that is not valid GB 18030 gives "".
// Returns |buf|.
char* GB2312ToUtf8(const char* text, char* buf, int size);
