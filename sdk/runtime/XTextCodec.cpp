/*
 * Turns bytes into Base64 and back, percent-encodes URL text and converts between UTF-8 and GB
 * 18030. Base64Encode sizes the buffer that Base64EncodeTo then fills; what it and Base64Decode
 * return was made with new[] and is the caller's to delete[]. The charset functions write into
 * caller memory through Convert, and the URL functions return std::string. No state is kept
 * between calls.
 */
#include "sdk/runtime/XTextCodec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "sdk/runtime/XLog.h"

static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64EncodeTo(char* pOut, const void* pData, int n) {
    if (!pOut) return 0;
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    int o = 0;
    // Null data counts as empty: the text is "" and the return value 1.
    if (!p) n = 0;
    for (int i = 0; i < n; i += 3) {
        // Three bytes form 24 bits, read out as four groups of six. The single byte 'M' (0x4D)
        // gives groups 19 and 16, so "TQ==", and the return value is 5.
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
    if (n < 0) n = 0;
    // For n = 4 this is two groups, (4 + 2) / 3 = 2, so 9 bytes with the NUL.
    char* out = new char[static_cast<size_t>((n + 2) / 3) * 4 + 1];
    Base64EncodeTo(out, pData, n);
    return out;
}

char* Base64EncodeStr(const char* text) {
    return Base64Encode(text, text ? static_cast<int>(strlen(text)) : 0);
}

// An unknown character gives 0, the same as 'A', so a line break inside the text is not skipped
// but takes up six bits.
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
    // i >= 0 keeps texts shorter than three characters in range.
    for (int i = n - 1; i >= 0 && i >= n - 3 && text[i] == '='; --i) ++pad;
    // An upper bound, not the decoded length: "TQ==" gets 3 + 2 = 5 bytes for one decoded byte and
    // its NUL. The larger reserve without padding covers unpadded input, where n = 6 gives 7 bytes
    // for 4 decoded ones.
    int size = 3 * (n / 4) + (pad == 0 ? 4 : pad == 1 ? 3 : 2);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "ret_len[%d]", size);
    char* out = new char[static_cast<size_t>(size)];
    int o = 0;
    uint32_t acc = 0;
    int bits = 0;
    for (int i = 0; i < n - pad; ++i) {
        // Old bits may shift out of acc, as only the lowest |bits| of them are still needed. Bits
        // left at the end are dropped: "TQ" holds 12 and yields one byte.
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

// Null and "" both give null, while Base64EncodeStr returns an allocated "" for them.
char* Base64DecodeStr(const char* text) {
    return Base64Decode(text, text ? static_cast<int>(strlen(text)) : 0);
}

namespace {

// Converts |text| with iconv into |buf|, writing at most |limit| bytes and a
// NUL behind them. Output that does not fit is cut at a character boundary;
// input that is not valid in the source encoding gives "".
void Convert(const char* to, const char* from, const char* text, char* buf, size_t limit) {
    // Set first, so that a null text or a failed iconv_open leaves "".
    buf[0] = 0;
    if (!text) return;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    char* in = const_cast<char*>(text);
    size_t inLeft = strlen(text);
    char* out = buf;
    size_t outLeft = limit;
    size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
    // Only a full buffer may end the conversion early and keep its output. errno must be read
    // before iconv_close can change it.
    bool bad = rc == static_cast<size_t>(-1) && errno != E2BIG;
    iconv_close(cd);
    *(bad ? buf : out) = 0;
}

}  // namespace

char* Utf8ToGB2312(const char* text, char* buf, int size) {
    if (!buf || size < 1) return buf;
    memset(buf, 0, size);
    // The byte held back is for the NUL that Convert may write right behind its limit.
    Convert("GB18030", "UTF-8", text, buf, size - 1);
    return buf;
}

char* GB2312ToUtf8(const char* text, char* buf, int size) {
    if (!buf || size < 1) return buf;
    memset(buf, 0, size);
    // Without the test, size 1 would turn into a huge limit, as -1 does not fit size_t.
    Convert("UTF-8", "GB18030", text, buf, size < 2 ? 0 : size - 2);
    return buf;
}

std::string UrlEncode(const char* text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    if (!text) return out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            strchr("!()*-./_", c)) {
            out += static_cast<char>(c);
        } else {
            // A blank becomes "%20", not '+', and the byte 0xE4 becomes "%E4".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

namespace {

// The closing NUL gives -1 like any other non-digit, which is what stops UrlDecode's look-ahead.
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
            // The loop adds the third step. In "%%41" the first percent sign is copied alone and
            // the rest decodes, giving "%A".
            p += 2;
        } else {
            out += *p;
        }
    }
    return out;
}
