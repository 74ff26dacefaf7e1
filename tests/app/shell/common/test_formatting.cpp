// Formatting: the resolution table and its second name list, display
// length, clock and duration texts, week names, bit lists and time stamps.
#include "ShellFixture.h"
#include "app/shell/common/Formatting.h"

namespace {

// Pins down the exact text and number that each formatting helper returns, mostly through tables
// of input and expected output whose failure message names the input. The resolution and plain
// text tests call the helpers directly and need no set-up. The week-name and duration tests run on
// a fixture that first loads a small language table, and one plain test repeats them with no table
// loaded. The time-stamp tests read the fixture's clock and move it forward by hand, so their
// dates are fixed.
TEST(Resolutions, TableByIndex) {
    struct Row {
        const char* name;
        int pixels;
        int mask;
    } rows[19] = {
        {"D1", 405504, 0x1B},    {"HD1", 202752, 0x1A},    {"BCIF", 202752, 0x1C},   {"CIF", 101376, 0x18},
        {"QCIF", 25344, 0x10},   {"VGA", 307200, 0x60},    {"QVGA", 76800, 0x40},    {"SVCD", 230400, 0x80},
        {"QQVGA", 20480, 0x80},  {"ND1", 46080, 0x200},    {"960H", 534528, 0x1B},   {"720P", 921600, 0x1B},
        {"960", 1228800, 0x1B},  {"UXGA ", 1920000, 0x1B}, {"1080P", 2073600, 0x1B}, {"WUXGA", 2304000, 0x1B},
        {"2_5M", 2635776, 0x1B}, {"3M", 3145728, 0x1B},    {"5M", 5271552, 0x1B},
    };
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(DealInternet::GetResolutionByNO(i), rows[i].name) << i;
        EXPECT_EQ(DealInternet::GetFpsByNO(i), rows[i].pixels) << i;
        EXPECT_EQ(DealInternet::getSubMaxMask(i), rows[i].mask) << i;
    }
    // One past the last row, far past it, and negative: an index outside 0 to 18 yields the
    // fallback name and zero pixels.
    for (int i : {19, 100, -1, INT32_MIN}) {
        EXPECT_EQ(DealInternet::GetResolutionByNO(i), "Unkown") << i;
        EXPECT_EQ(DealInternet::GetFpsByNO(i), 0) << i;
    }
}

TEST(Resolutions, ByNameInTheDeviceList) {
    // This list is not the inverse of the index table: slot 10 is "650TVL" here but "960H" there,
    // so "960H" is not found. Matching is exact, including case and the trailing space in "UXGA ".
    const std::pair<const char*, int> cases[] = {
        {"D1", 0},     {"650TVL", 10}, {"960H", -1}, {"UXGA ", 13}, {"UXGA", -1},   {"5M", 18},
        {"1080p", -1}, {"", -1},       {"720P", 11}, {"960", 12},   {"Unkown", -1},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(DealInternet::getResolutionByName(name), want) << name;
}

TEST(Text, DisplayLength) {
    // Length is counted in UTF-16 units, with U+4E00 to U+9FFF counting double: "ab" plus two
    // ideographs is 2 + 2 * 2 = 6.
    const std::pair<std::string, int> cases[] = {
        {"", 0},
        {"ab\xe4\xb8\xad\xe6\x96\x87", 6},  // two Latin letters, two ideographs
        {"\xe4\xb8\x80", 2},                // U+4E00
        {"\xe9\xbf\xbf", 2},                // U+9FFF
        {"\xe3\x80\x82", 1},                // U+3002, CJK punctuation: one unit
        {"\xea\xb0\x80", 1},                // U+AC00, Hangul: one unit
        {"\xc3\xa9", 1},
        {"\xf0\x9f\x98\x80", 2},  // outside the basic plane: a surrogate pair
        {"a\xff"
         "b",
         3},              // a malformed byte counts once
        {"\xe4\xb8", 2},  // a cut sequence: each byte once
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(DealInternet::getStringLength(text), want) << text;
}

TEST(Text, ClockText) {
    // The decimal digits are split, not converted to minutes: 130 becomes 1:30, and 999 becomes
    // 9:99 without a carry.
    const std::pair<long, const char*> cases[] = {
        {0, "00:00"},    {5, "00:05"},    {9, "00:09"},   {10, "00:10"}, {60, "00:60"},
        {61, "6:1"},     {75, "7:5"},     {130, "1:30"},  {999, "9:99"}, {1000, "10:00"},
        {1230, "12:30"}, {2359, "23:59"}, {-3, "00:0-3"},
    };
    for (const auto& [n, want] : cases) EXPECT_EQ(Extention::getTimeStringWihtNumber(n), want) << n;
}

TEST(Text, BitLists) {
    // Zero gives no list at all rather than an empty one, so callers must test the result before
    // dereferencing it.
    EXPECT_FALSE(DealInternet::getStringNumberValid(0));
    // Positions count from 1 and the highest comes first: 6 is binary 110, so bits 2 and 1 give
    // "3" and "2".
    EXPECT_EQ(*DealInternet::getStringNumberValid(6), (std::vector<std::string>{"3", "2"}));
    EXPECT_EQ(*DealInternet::getStringNumberValid(5), (std::vector<std::string>{"3", "1"}));
    EXPECT_EQ(*DealInternet::getStringNumberValid(0x40000001), (std::vector<std::string>{"31", "1"}));

    // Parsing skips leading blanks and stops at the first non-digit, so "  12abc" is read as 12,
    // binary 1100. Text without a number counts as 0.
    const std::pair<const char*, const char*> binary[] = {
        {"0", "0"},
        {"1", "1"},
        {"2", "10"},
        {"5", "101"},
        {"255", "11111111"},
        {"  12abc", "1100"},
        {"x", "0"},
        {"2147483647", "1111111111111111111111111111111"},
        {"99999999999", "1111111111111111111111111111111"},  // the 32-bit value: the largest
        {"-1", "-1"},
    };
    for (const auto& [text, want] : binary)
        EXPECT_EQ(DealInternet::toBinarySystemWithDecimalSystem(text), want) << text;

    EXPECT_EQ(Extention::decimalTOBinary(5, 8), "00000101");
    // The second argument is a minimum width: 5 needs three digits and is not cut to two.
    EXPECT_EQ(Extention::decimalTOBinary(5, 2), "101");
    EXPECT_EQ(Extention::decimalTOBinary(0x12345, 0), "10001101000101");  // low 16 bits
    EXPECT_EQ(Extention::decimalTOBinary(0, 3), "000");
}

// Tuesday, Thursday, Friday and Saturday are left out of the table on purpose, so a full week
// mixes translated names with bare keys.
class Translated : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        LoadLanguage("Monday=Mo\nSunday=Su\nWednesday=We\nday2=d\nhour=h\nminute=m\ns=s\n");
    }
};

TEST_F(Translated, WeekNames) {
    // Bit 0 is Monday and bit 6 is Sunday, so 0x41 selects both. Every name brings its own leading
    // space, the first one too.
    EXPECT_EQ(Extention::getWeekTimeStringWithBinaryString(0x41), " Mo Su");
    EXPECT_EQ(Extention::getWeekTimeStringWithBinaryString(0x04), " We");
    EXPECT_EQ(Extention::getWeekTimeStringWithBinaryString(0x7F),
              " Mo Tuesday We Thursday Friday Saturday Su");
    EXPECT_EQ(Extention::getWeekTimeStringWithBinaryString(0), "");
    EXPECT_EQ(Extention::getWeekTimeStringWithBinaryString(0x80), "");  // bits past Sunday
}

TEST_F(Translated, Durations) {
    // Units above the largest non-zero one are dropped, but all smaller ones are printed even when
    // zero: 3600 gives "1h0m0s". Zero and negative spans give a bare "0".
    const std::pair<long, const char*> cases[] = {
        {0, "0"},
        {-5, "0"},
        {-90000, "0"},
        {1, "1s"},
        {59, "59s"},
        {60, "1m0s"},
        {3600, "1h0m0s"},
        {3661, "1h1m1s"},
        {86400, "1d0h0m0s"},
        {86400 + 3600 + 60 + 1, "1d1h1m1s"},
        {2 * 86400 + 59, "2d0h0m59s"},
    };
    for (const auto& [n, want] : cases) EXPECT_EQ(Extention::getDHMSStringWithIntNumber(n), want) << n;
}

TEST(Text, KeysStandForThemselvesWithoutATranslation) {
    EXPECT_EQ(Extention::getDHMSStringWithIntNumber(61), "1minute1s");
    EXPECT_EQ(Extention::getWeekTimeStringWithBinaryString(1), " Monday");
}

class Stamps : public shell_test::ShellTest {};

TEST_F(Stamps, LocalTimeTexts) {
    EXPECT_EQ(GUI::GetSystemTimeString(), "2016-05-04 10:20:30");
    EXPECT_EQ(GUI::GetSystemTimeString2(), "20160504102030");
    EXPECT_EQ(DealInternet::getNowDate(), "2016-05-04");
    // 14 hours on: past local midnight, still the 4th in UTC.
    clock_->Advance(14 * 3600 * 1000);
    EXPECT_EQ(DealInternet::getNowDate(), "2016-05-05");
    EXPECT_EQ(GUI::GetSystemTimeString(), "2016-05-05 00:20:30");
}

}  // namespace
