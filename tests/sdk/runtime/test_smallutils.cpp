/*
 * Table-driven checks of small text helpers: version keys, printf-style formatting, dates, URL
 * escapes, MD5 and conversion between UTF-8 and GB 18030. The tests share no state. Most of their
 * cases sit at the edges: missing parts, full buffers, broken escapes and null input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "sdk/runtime/XMD5.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XTextCodec.h"
#include "sdk/runtime/XTime.h"

namespace {

TEST(SmallUtils, VersionKey) {
    // The key is what follows the third dot, with parts four, five and six joined without dots:
    // A6420137, 10001 and 131900 in the first case. Fewer than six parts give an empty key, but an
    // empty part in the middle is accepted, so "4", "" and "6" give "46".
    struct Case {
        const char* version;
        const char* key;
    } cases[] = {
        {"V4.02.R11.A6420137.10001.131900", "A642013710001131900"},
        {"1.2.3.4.5", ""},
        {"1.2.3.4.5.", ""},  // an empty rest is no part
        {"1.2.3.4..6", "46"},
        {"", ""},
        {"nodots", ""},
    };
    for (const Case& c : cases) {
        char buf[64];
        EXPECT_STREQ(GetVersionKey(c.version, buf), c.key) << c.version;
    }
    char buf[64];
    std::string longVersion = "a.b.c." + std::string(100, 'x') + ".y.z";
    // Uncut, the key would have 102 characters (100 x, y and z). It stops at 63, which with the
    // NUL fills the 64 bytes.
    EXPECT_EQ(strlen(GetVersionKey(longVersion.c_str(), buf)), 63u);
}

// StrFormat gives what printf gives, at any length (around its first
// buffer's 256 bytes too).
TEST(SmallUtils, StrFormatAtAnyLength) {
    // 255 characters and the NUL fill 256 bytes exactly; 256 is the first length that no longer
    // fits.
    for (size_t len : {0u, 1u, 254u, 255u, 256u, 257u, 5000u}) {
        const std::string text(len, 'x');
        const std::string got = StrFormat("%s", text.c_str());
        EXPECT_EQ(got, text) << len;
    }
    EXPECT_EQ(StrFormat("%04d-%02d_%s;%d", 7, 3, std::string(300, 'y').c_str(), -12),
              "0007-03_" + std::string(300, 'y') + ";-12");
    EXPECT_EQ(StrFormat("0x%08x", 0xABCu), "0x00000abc");
}

TEST(SmallUtils, FormatDate) {
    struct tm tmv {};
    // struct tm counts years from 1900 and months from 0, so month 6 is July.
    tmv.tm_year = 2016 - 1900;
    tmv.tm_mon = 6;
    tmv.tm_mday = 5;
    tmv.tm_hour = 12;
    // -1 lets mktime work out whether daylight saving applies.
    tmv.tm_isdst = -1;
    time_t t = mktime(&tmv);
    char buf[64];
    EXPECT_STREQ(FormatDate(t, buf, nullptr), "2016-07-05");
    // A caller's format receives year, month and day as plain integers, so %d leaves out the zero
    // padding of the default format.
    EXPECT_STREQ(FormatDate(t, buf, "%d/%d/%d"), "2016/7/5");
}

TEST(SmallUtils, UrlEncode) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a b", "a%20b"},       {"\xE4", "%E4"}, {"/path_x-1.2!()*", "/path_x-1.2!()*"},
        {"k=v&q", "k%3Dv%26q"}, {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
    EXPECT_EQ(UrlEncode(nullptr), "");
}

TEST(SmallUtils, UrlDecode) {
    // An escape needs two hex digits of either case. A percent sign without them is kept and
    // reading goes on with the next character: in "%%41" the first sign stays and "%41" becomes
    // "A". A plus sign is not turned into a space.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a%2fb", "a/b"},
        {"a%2Fb", "a/b"},
        {"%E4%b8%ad", "\xE4\xB8\xAD"},
        {"50%", "50%"},  // trailing percent sign: kept, nothing read past the end
        {"5%a", "5%a"},
        {"%zz1", "%zz1"},
        {"%%41", "%A"},
        {"plain+text", "plain+text"},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
    EXPECT_EQ(UrlDecode(nullptr), "");
    EXPECT_EQ(UrlDecode(UrlEncode("a b/\xE4\x01~").c_str()), "a b/\xE4\x01~");
}

TEST(SmallUtils, Md5Hex) {
    struct Case {
        const char* in;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    for (const Case& c : cases) {
        // 32 hex digits and the NUL.
        char buf[33];
        EXPECT_EQ(MD5String(buf, c.in, 0), 0);
        EXPECT_STREQ(buf, c.hex);
    }
}

TEST(SmallUtils, Gb18030Conversions) {
    // "中文" in UTF-8 and GB 18030.
    const char* utf8 = "\xE4\xB8\xAD\xE6\x96\x87";
    const char* gb = "\xD6\xD0\xCE\xC4";
    char buf[32];
    EXPECT_STREQ(Utf8ToGB2312(utf8, buf, sizeof buf), gb);
    EXPECT_STREQ(GB2312ToUtf8(gb, buf, sizeof buf), utf8);

    // Cut at a character boundary and always terminated.
    char small[4];
    // The second character needs two more bytes and would leave no room for the terminator, so it
    // is dropped whole, not split.
    EXPECT_STREQ(Utf8ToGB2312(utf8, small, sizeof small), "\xD6\xD0");
    char tiny[6];  // room for 4 bytes: one UTF-8 character of 3
    EXPECT_STREQ(GB2312ToUtf8(gb, tiny, sizeof tiny), "\xE4\xB8\xAD");

    // Invalid input gives an empty text.
    EXPECT_STREQ(Utf8ToGB2312("ab\xFF", buf, sizeof buf), "");
    // Null input gives an empty text too, not a null pointer.
    EXPECT_STREQ(Utf8ToGB2312(nullptr, buf, sizeof buf), "");
}

}  // namespace
