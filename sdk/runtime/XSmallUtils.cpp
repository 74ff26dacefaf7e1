/*
 * Formats, converts and hashes text, and moves whole files between disk and memory. Fixed-size
 * results go into buffers the caller supplies, while URL texts and file contents come back in
 * std::string. Both charset functions clear the buffer and hand Convert a limit that leaves room
 * for the NUL; UrlDecode relies on HexValue to turn down what is not a hex digit. Nothing is kept
 * between calls.
 */
#include "sdk/runtime/XSmallUtils.h"

#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdk/runtime/XMD5.h"
#include "sdk/runtime/XRunUtils.h"

char* GetVersionKey(const char* version, char* buf) {
    const int kSize = 64;
    buf[0] = 0;
    StrArray parts(version, ".");
    // Six parts are the least that pass: "1.2.3.4.5.6" gives "456". StrArray drops an empty rest,
    // so "1.2.3.4.5." has only five and gives "".
    if (parts.GetCount() <= 5) return buf;
    std::string key;
    for (int i = 3; i < parts.GetCount(); ++i) key += parts.GetAt(i);
    snprintf(buf, kSize, "%s", key.c_str());
    return buf;
}

char* FormatDate(time_t t, char* buf, const char* format) {
    struct tm tmv {};
    localtime_r(&t, &tmv);
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections. A result of 64 or
    // more characters is cut.
    snprintf(buf, 64, format ? format : "%04d-%02d-%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday);
    return buf;
}

namespace {

// Converts |text| with iconv into |buf|, writing at most |limit| bytes and a
// NUL behind them. Output that does not fit is cut at a character boundary;
// input that is not valid in the source encoding gives "".
void Convert(const char* to, const char* from, const char* text, char* buf, size_t limit) {
    buf[0] = 0;
    if (!text) return;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    char* in = const_cast<char*>(text);
    size_t inLeft = strlen(text);
    char* out = buf;
    size_t outLeft = limit;
    size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
    // A full buffer (E2BIG) keeps what was converted; an invalid or incomplete sequence discards
    // it. errno is read before iconv_close, which may change it.
    bool bad = rc == static_cast<size_t>(-1) && errno != E2BIG;
    iconv_close(cd);
    *(bad ? buf : out) = 0;
}

}  // namespace

char* Utf8ToGB2312(const char* text, char* buf, int size) {
    if (!buf || size < 1) return buf;
    memset(buf, 0, size);
    Convert("GB18030", "UTF-8", text, buf, size - 1);
    return buf;
}

char* GB2312ToUtf8(const char* text, char* buf, int size) {
    if (!buf || size < 1) return buf;
    memset(buf, 0, size);
    // Sizes below 2 are caught because size - 2 would wrap to a huge size_t. With size 10 the
    // limit is 8: two three-byte characters fit, a third does not.
    Convert("UTF-8", "GB18030", text, buf, size < 2 ? 0 : size - 2);
    return buf;
}

std::string UrlEncode(const char* text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    if (!text) return out;
    // Unsigned bytes keep c >> 4 within 0..15, and stopping at the NUL keeps strchr from matching
    // its own terminator.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            strchr("!()*-./_", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string UrlDecode(const char* text) {
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p; ++p) {
        // p[1] is checked before p[2] is read, so a trailing "%" or "%X"
        // never reads past the end.
        int hi, lo;
        if (*p == '%' && (hi = HexValue(p[1])) >= 0 && (lo = HexValue(p[2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            // With the loop's own step this passes all three characters, so decoded output is not
            // scanned again: "%2541" gives "%41".
            p += 2;
        } else {
            out += *p;
        }
    }
    return out;
}

int MD5String(char* buf, const char* text, int /*unused*/) {
    uint8_t digest[16];
    if (!text) text = "";
    XMD5Digest(digest, text, strlen(text));
    // Each NUL is overwritten by the next pair; the last one lands in buf[32].
    for (int i = 0; i < 16; ++i) snprintf(buf + 2 * i, 3, "%02x", digest[i]);
    return 0;
}

bool ReadWholeFile(const char* path, std::string& text, long maxSize) {
    text.clear();
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return false;
    // Stays -1 when the seek fails, which the test below rejects; an empty file has size 0 and
    // succeeds.
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    bool ok = size >= 0 && (maxSize < 0 || size <= maxSize) && fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        text.resize(size);
        ok = fread(text.data(), 1, size, f) == static_cast<size_t>(size);
    }
    fclose(f);
    if (!ok) text.clear();
    return ok;
}

bool SaveJsonFile(const char* path, const cJSON* json) {
    if (!path || !*path || !json) return false;
    char* text = cJSON_Print(json);
    if (!text) return false;
    // With the name removed first, fopen creates a new file, and a process that still has the old
    // one open keeps the old content.
    unlink(path);
    FILE* f = fopen(path, "wb");
    size_t len = strlen(text);
    bool ok = f && fwrite(text, 1, len, f) == len;
    // fclose flushes buffered bytes, so a write error may show only here.
    if (f) ok = (fclose(f) == 0) && ok;
    free(text);
    return ok;
}

void InitFFmpegAndLock(void* /*unused*/) {}
