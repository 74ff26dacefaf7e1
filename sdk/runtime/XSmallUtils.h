// Small helpers shared across the SDK: version and date texts, UTF-8 <->
// GB 18030 conversion, percent-encoding for URLs, the MD5 hex digest, the
// one-time media library start-up.
#pragma once

#include <cjson/cJSON.h>

#include <ctime>
#include <string>

// Fills |buf| (64 bytes) with the parts of a dotted version text from the
// fourth on, joined without separators, when the text has more than five
// parts; "" otherwise. Returns |buf|.
char* GetVersionKey(const char* version, char* buf);

// Writes the local date of |t| with |format| (three ints: year, month 1-12,
// day; "%04d-%02d-%02d" when null) into |buf| (64 bytes); returns |buf|.
char* FormatDate(time_t t, char* buf, const char* format);

// Converts UTF-8 to GB 18030 (the SDK's "gb2312") into |buf| of |size| bytes,
// always NUL-terminated; text that does not fit is cut at a character
// boundary; text that is not valid UTF-8 gives "". Returns |buf|.
char* Utf8ToGB2312(const char* text, char* buf, int size);

// Converts GB 18030 to UTF-8 into |buf|: at most |size| - 2 bytes and a NUL,
// cut at a character boundary; text that is not valid GB 18030 gives "".
// Returns |buf|.
char* GB2312ToUtf8(const char* text, char* buf, int size);

// Percent-encodes every byte but ASCII letters, digits and ! ( ) * - . / _
// ("%XX", upper-case hex). "" for null.
std::string UrlEncode(const char* text);

// Turns "%XX" (hex digits of either case) back into the byte; every other
// character, and a percent sign without two hex digits behind it, is copied
// as it stands. "" for null.
std::string UrlDecode(const char* text);

// Writes the MD5 digest of |text| as 32 lower-case hex digits and a NUL into
// |buf| (33 bytes); returns 0. The last argument is not read.
int MD5String(char* buf, const char* text, int unused = 0);

// Reads the whole file into |text|. false when it cannot be opened or read,
// or when it is larger than |maxSize| bytes (checked before reading; a
// negative maxSize sets no limit).
bool ReadWholeFile(const char* path, std::string& text, long maxSize = -1);

// Prints |json| formatted and writes it, without a terminating NUL, as a
// new file in place of |path|. false when nothing could be written.
bool SaveJsonFile(const char* path, const cJSON* json);

// One-time media library start-up at SDK start. The codec and format
// libraries in use register their codecs, parsers, formats and protocols by
// themselves, so nothing is left to do here; the call stays for the start-up
// order of the registry. The argument is not read.
void InitFFmpegAndLock(void* unused);
