/*
 * Checks the runtime's plain helpers for text, local time, files, byte rates and Base64 by calling
 * them directly and comparing results, mostly on fixed inputs. No test needs the runtime started
 * and none leaves state for another, so they can run in any order. The file tests work in the real
 * file system and look at what is on disk afterwards. Where a result depends on the clock, the
 * test reads the clock on both sides of the call and accepts a range instead of one value.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/runtime/XBitRate.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XFiles.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XSystem.h"
#include "sdk/runtime/XTextCodec.h"
#include "sdk/runtime/XTime.h"
#include "support/ClockSpeed.h"
#include "support/TempDir.h"

namespace {

// The result tells 0 for text that fitted, 1 for text that was cut and -1 for a null target or
// zero size. The buffer is refilled with 'x' before the padding checks, so leftover bytes would
// show: "ab" in 4 bytes must give two zero bytes, not one.
TEST(RunUtils, StrCopyN) {
    char buf[4];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(StrCopyN(buf, "abcdef", 4), 1);
    EXPECT_STREQ(buf, "abc");
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(StrCopyN(buf, "ab", 4), 0);
    EXPECT_EQ(std::string(buf, 4), std::string("ab\0\0", 4));
    EXPECT_EQ(StrCopyN(buf, "abcd", 4), 1);  // exactly the size is cut too
    EXPECT_STREQ(buf, "abc");
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(StrCopyN(buf, nullptr, 4), 0);
    EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
    EXPECT_EQ(StrCopyN(nullptr, "a", 4), -1);
    EXPECT_EQ(StrCopyN(buf, "a", 0), -1);
}

TEST(RunUtils, StrCmpNoCase) {
    EXPECT_EQ(StrCmpNoCase("Abc", "aBC"), 0);
    // A text that is a prefix of the other sorts first.
    EXPECT_EQ(StrCmpNoCase("ab", "abc"), -1);
    EXPECT_LT(StrCmpNoCase("a1", "a2"), 0);
    EXPECT_GT(StrCmpNoCase("b", "a"), 0);
    // Only letters fold: '@' and '`' are 32 apart but differ.
    EXPECT_NE(StrCmpNoCase("@", "`"), 0);
}

TEST(RunUtils, StrEndWith) {
    EXPECT_EQ(StrEndWith("file.mp4", ".mp4"), 1);
    EXPECT_EQ(StrEndWith("mp4", ".mp4"), 0);
    EXPECT_EQ(StrEndWith("file.mp4", ".jpg"), 0);
    EXPECT_EQ(StrEndWith(nullptr, ".mp4"), 0);
    // A null ending counts as empty and matches, while a null text fails.
    EXPECT_EQ(StrEndWith("x", nullptr), 1);
}

// "\r\n" is one line break but "\n\n" is two, so an empty line is kept. Null means no further
// line, which lets a caller's loop end.
TEST(RunUtils, NextLine) {
    const char* crlf = "ab\r\ncd";
    EXPECT_STREQ(NextLine(crlf), "cd");
    EXPECT_STREQ(NextLine("ab\ncd"), "cd");
    EXPECT_STREQ(NextLine("ab\rcd"), "cd");
    EXPECT_STREQ(NextLine("ab\n\ncd"), "\ncd");
    EXPECT_EQ(NextLine("abc"), nullptr);
    EXPECT_EQ(NextLine(nullptr), nullptr);
}

TEST(RunUtils, StrFindNoCase) {
    const char* text = "Hello World";
    // A limit of 0 means the whole text. Otherwise it bounds where a match may start, not where it
    // ends: "World" starts at offset 6, so 5 misses it and 7 finds it although the match runs on
    // to offset 11.
    EXPECT_EQ(StrFindNoCase(text, "WORLD", 0), text + 6);
    EXPECT_EQ(StrFindNoCase(text, "WORLD", 5), nullptr);
    EXPECT_EQ(StrFindNoCase(text, "WORLD", 7), text + 6);
    EXPECT_EQ(StrFindNoCase(text, "hello", 3), nullptr);  // n shorter than the pattern
    EXPECT_EQ(StrFindNoCase(text, "dx", 0), nullptr);     // never past the end
    EXPECT_EQ(StrFindNoCase(nullptr, "a", 0), nullptr);
    EXPECT_EQ(StrFindNoCase(text, nullptr, 0), nullptr);
}

// Empty parts at the start or in the middle are kept, but a separator at the very end adds none:
// "a,,b," gives three parts, not four.
TEST(RunUtils, StrArraySplits) {
    struct Case {
        const char* text;
        const char* sep;
        std::vector<std::string> parts;
    } cases[] = {
        {"a,,b,", ",", {"a", "", "b"}},     {"abc", ",", {"abc"}},  {"", ",", {}},
        {"a<>b<>c", "<>", {"a", "b", "c"}}, {",x", ",", {"", "x"}},
    };
    for (const Case& c : cases) {
        StrArray a(c.text, c.sep);
        ASSERT_EQ(a.GetCount(), static_cast<int>(c.parts.size())) << c.text;
        for (size_t i = 0; i < c.parts.size(); ++i) EXPECT_EQ(a.GetAt(static_cast<int>(i)), c.parts[i]);
        EXPECT_EQ(a.GetAt(-1), nullptr);
        EXPECT_EQ(a.GetAt(a.GetCount()), nullptr);
    }
    StrArray none(nullptr, ",");
    EXPECT_EQ(none.GetCount(), 0);

    // The array holds at most 128 parts. Of the 200 here, 0 to 127 stay and the rest are dropped
    // without an error.
    std::string many;
    for (int i = 0; i < 200; ++i) many += std::to_string(i) + ";";
    StrArray big(many.c_str(), ";");
    EXPECT_EQ(big.GetCount(), 128);
    EXPECT_STREQ(big.GetAt(127), "127");
}

// Both directions use local time, so the expected text does not depend on the machine's time zone.
TEST(RunUtils, LocalTimeRoundTrip) {
    SDateTime dt{2021, 3, 4, 5, 6, 7};
    time_t t = MakeTime(&dt);
    EXPECT_EQ(t, MakeTime(2021, 3, 4, 5, 6, 7));
    SDateTime back{};
    EXPECT_EQ(ToDateTime(t, &back), 0);
    EXPECT_EQ(back.nYear, 2021);
    EXPECT_EQ(back.nMonth, 3);
    EXPECT_EQ(back.nDay, 4);
    EXPECT_EQ(back.nHour, 5);
    EXPECT_EQ(back.nMinute, 6);
    EXPECT_EQ(back.nSecond, 7);
    char buf[64];
    EXPECT_STREQ(FormatTime(t, buf, "%04d-%02d-%02d %02d:%02d:%02d"), "2021-03-04 05:06:07");
    // The six fields are passed in a fixed order, so a format with five conversions just leaves
    // the seconds out.
    EXPECT_STREQ(FormatTime(t, buf, "%04d-%02d-%02d_%02d:%02d"), "2021-03-04_05:06");
}

TEST(RunUtils, GetTimeString) {
    SDateTime dt{2020, 12, 31, 23, 59, 58};
    // MakeTime counts seconds, so the 42 added after scaling is the millisecond part, printed with
    // three digits as "-042". The text takes 23 characters, which with its terminator fills the
    // 24-byte buffer exactly.
    uint64_t ms = static_cast<uint64_t>(MakeTime(&dt)) * 1000 + 42;
    char buf[24];
    EXPECT_STREQ(GetTimeString(buf, ms), "2020-12-31 23:59:58-042");

    // Zero stands for the current time. The text is read back in whole seconds, so one second of
    // slack is allowed on either side.
    uint64_t before = XClock::WallMs() / 1000;
    GetTimeString(buf, 0);
    EXPECT_EQ(strlen(buf), 23u);
    SDateTime now{};
    ASSERT_EQ(sscanf(buf, "%d-%d-%d %d:%d:%d", &now.nYear, &now.nMonth, &now.nDay, &now.nHour, &now.nMinute,
                     &now.nSecond),
              6);
    uint64_t printed = static_cast<uint64_t>(MakeTime(&now));
    EXPECT_GE(printed + 1, before);
    EXPECT_LE(printed, XClock::WallMs() / 1000 + 1);
}

TEST(RunUtils, AppendToFileAndCpuCount) {
    // mkstemp writes the chosen name into this array, so it must not be a string literal.
    char path[] = "/tmp/runutils_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(AppendToFile(path, "ab", 2), 0);
    EXPECT_EQ(AppendToFile(path, "cd", 2), 0);
    FILE* f = fopen(path, "rb");
    char buf[8] = {};
    ASSERT_EQ(fread(buf, 1, sizeof buf, f), 4u);
    fclose(f);
    EXPECT_STREQ(buf, "abcd");
    unlink(path);
    EXPECT_EQ(AppendToFile("/nonexistent-dir/x", "a", 1), -1);
    EXPECT_GE(GetCPUCount(), 1);
}

// A file is replaced whole: its name shows the old bytes or all the new ones,
// never a part; a write that fails leaves the old file and nothing beside it.
TEST(RunUtils, WholeFileWritesNeverShowAPart) {
    support::TempDir dir;
    const std::string path = dir.File("picture.jpg");
    ASSERT_TRUE(support::WriteFile(path, "old"));
    // The watch starts after the old file is written, so the single "moved-in" event below belongs
    // to WriteWholeFile: the finished bytes arrive under the name by a rename, and the name is not
    // written in place.
    support::FolderEvents events(dir.Path());
    ASSERT_TRUE(events.Ok());
    const std::string bytes(1 << 20, 'n');
    ASSERT_TRUE(WriteWholeFile(path.c_str(), bytes.data(), bytes.size()));
    EXPECT_EQ(support::ReadFile(path), bytes);
    EXPECT_EQ(events.Of("picture.jpg"), std::vector<std::string>{"moved-in"});
    EXPECT_EQ(support::ListDir(dir.Path()), std::vector<std::string>{"picture.jpg"});

    // A folder in the way: the bytes cannot take the name.
    ASSERT_EQ(mkdir(dir.File("taken").c_str(), 0700), 0);
    EXPECT_FALSE(WriteWholeFile(dir.File("taken").c_str(), "x", 1));
    EXPECT_FALSE(WriteWholeFile(dir.File("no/folder").c_str(), "x", 1));
    EXPECT_EQ(support::ListDir(dir.Path()), (std::vector<std::string>{"picture.jpg", "taken"}));
    // Null data is accepted with length 0 and still creates the file.
    EXPECT_TRUE(WriteWholeFile(dir.File("empty").c_str(), nullptr, 0));
    EXPECT_EQ(support::ReadFile(dir.File("empty")), "");
}

TEST(RunUtils, BitStatistics) {
    // The window is held between 1 and 10.
    CBitStatistics zero(0);
    EXPECT_EQ(zero.GetWindow(), 1);
    CBitStatistics big(99);
    EXPECT_EQ(big.GetWindow(), 10);
    EXPECT_EQ(big.GetBytesPerSecond(), 0u);

    // One closed sample: the rate is its bytes over the time since it closed.
    support::ClockSpeed fast(10.0);
    CBitStatistics meter(1);
    XClock::SleepMs(150);
    // The sample closes somewhere between t0 and t1 and the rate is read between n0 and n1, so the
    // elapsed time lies between n0 - t1 and n1 - t0. The longest time gives the lowest rate: 1000
    // bytes over 300 ms would be 3333 bytes per second.
    uint64_t t0 = XClock::NowMs();
    meter.AddBytes(1000);  // more than 100 ms after construction: closes a sample
    uint64_t t1 = XClock::NowMs();
    XClock::SleepMs(300);
    uint64_t n0 = XClock::NowMs();
    uint64_t rate = meter.GetBytesPerSecond();
    uint64_t n1 = XClock::NowMs();
    EXPECT_GE(rate, 1000u * 1000 / (n1 - t0));
    EXPECT_LE(rate, 1000u * 1000 / (n0 - t1));
    // Samples older than the window no longer count.
    XClock::SleepMs(1100);
    EXPECT_EQ(meter.GetBytesPerSecond(), 0u);
}

// The encoders and decoders that return a pointer allocate with new[], so the caller must release
// it with delete[].
TEST(RunUtils, Base64) {
    char* e = Base64EncodeStr("abc");
    EXPECT_STREQ(e, "YWJj");
    delete[] e;
    e = Base64EncodeStr("ab");
    EXPECT_STREQ(e, "YWI=");
    delete[] e;
    e = Base64Encode("a", 1);
    EXPECT_STREQ(e, "YQ==");
    delete[] e;
    e = Base64Encode("", 0);
    EXPECT_STREQ(e, "");
    delete[] e;

    char out[16];
    // The count includes the terminator: 4 bytes make two groups of four characters, plus one.
    EXPECT_EQ(Base64EncodeTo(out, "abcd", 4), 9);
    EXPECT_STREQ(out, "YWJjZA==");

    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"YWI=", "ab"},
                 {"YWJj", "abc"},
                 {"YQ==", "a"},
                 {"YWJjZA==", "abcd"},
                 {"aGVsbG8gd29ybGQ=", "hello world"}};
    for (const Case& c : cases) {
        char* d = Base64DecodeStr(c.in);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d, c.out);
        delete[] d;
    }
    EXPECT_EQ(Base64DecodeStr(nullptr), nullptr);
    // Empty input decodes to null, although encoding nothing gives an allocated empty string.
    EXPECT_EQ(Base64DecodeStr(""), nullptr);
    EXPECT_EQ(Base64Decode("YWJj", 0), nullptr);

    // Every byte value survives a round trip.
    unsigned char bytes[256];
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i);
    char* enc = Base64Encode(bytes, 256);
    char* dec = Base64DecodeStr(enc);
    // The first byte is 0, so a string comparison would stop at once. The decoder returns no
    // length either, so the caller has to know it.
    EXPECT_EQ(memcmp(dec, bytes, 256), 0);
    delete[] enc;
    delete[] dec;
}

}  // namespace
