/*
 * Turns indexes, masks, counts and texts into what the screens show, and device names back into
 * indexes. The resolution lookups share one table, and those that take an index pass InTable
 * before they touch it. Nothing here keeps state between calls: each result is built from the
 * arguments, the current language or the local clock. Day and unit words are stored as keys and
 * translated through GUI_TS at the moment of the call.
 */
#include "app/shell/common/Formatting.h"

#include <climits>

#include "app/shell/common/GUI.h"
#include "app/shell/common/LocalTime.h"
#include "app/shell/common/TextValue.h"

namespace {

struct Resolution {
    const char* name;      // as shown
    const char* listName;  // as devices name it
    int pixels;
    int subMask;
};

// The row position is the index devices use and also the bit number in subMask, so rows must keep
// their order. 0x1B has bits 0, 1, 3 and 4 set, which allows D1, HD1, CIF and QCIF. A new row also
// means raising the 18 in InTable and the 19 in getResolutionByName.
const Resolution kResolutions[19] = {
    {"D1", "D1", 405504, 0x1B},        {"HD1", "HD1", 202752, 0x1A},      {"BCIF", "BCIF", 202752, 0x1C},
    {"CIF", "CIF", 101376, 0x18},      {"QCIF", "QCIF", 25344, 0x10},     {"VGA", "VGA", 307200, 0x60},
    {"QVGA", "QVGA", 76800, 0x40},     {"SVCD", "SVCD", 230400, 0x80},    {"QQVGA", "QQVGA", 20480, 0x80},
    {"ND1", "ND1", 46080, 0x200},      {"960H", "650TVL", 534528, 0x1B},  {"720P", "720P", 921600, 0x1B},
    {"960", "960", 1228800, 0x1B},     {"UXGA ", "UXGA ", 1920000, 0x1B}, {"1080P", "1080P", 2073600, 0x1B},
    {"WUXGA", "WUXGA", 2304000, 0x1B}, {"2_5M", "2_5M", 2635776, 0x1B},   {"3M", "3M", 3145728, 0x1B},
    {"5M", "5M", 5271552, 0x1B},
};

// The cast turns a negative index into a huge number (-1 becomes 4294967295), so one comparison
// rejects both ends of the range.
bool InTable(int index) {
    return static_cast<unsigned>(index) <= 18;
}

using shell_common::IntValue;

}  // namespace

namespace DealInternet {

std::string GetResolutionByNO(int index) {
    return InTable(index) ? kResolutions[index].name : "Unkown";
}

int GetFpsByNO(int index) {
    return InTable(index) ? kResolutions[index].pixels : 0;
}

int getSubMaxMask(int index) {
    return InTable(index) ? kResolutions[index].subMask : 0;
}

// Compares with listName, not with the shown name: "650TVL" gives 10 but "960H" gives -1. A text
// from GetResolutionByNO therefore does not lead back to its index for that row.
int getResolutionByName(const std::string& name) {
    for (int i = 0; i < 19; ++i)
        if (name == kResolutions[i].listName) return i;
    return -1;
}

std::u32string Utf8CodePoints(const std::string& text) {
    std::u32string out;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0;
        size_t len = 0;
        // The lead byte fixes the sequence length and leaves its payload bits in cp. Bytes that
        // cannot start a sequence, such as 0x80 to 0xC1 or 0xF5 and above, leave len at 0 and so
        // count as malformed.
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1F;
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F;
            len = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07;
            len = 4;
        }
        // The length test comes before the loop reads any following byte; when it fails, ok is
        // false and text is never read past its end.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        // Only the lead byte is skipped, so a good character behind a cut sequence survives: E4 41
        // gives U+FFFD and then "A".
        if (!ok) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

// "A" followed by U+4E2D gives 1 + 2 = 3. A code point from U+10000 up counts 2 for its surrogate
// pair and can never get the extra unit as well.
int getStringLength(const std::string& text) {
    int units = 0;
    for (char32_t cp : Utf8CodePoints(text)) {
        units += cp >= 0x10000 ? 2 : 1;
        if (cp >= 0x4E00 && cp <= 0x9FFF) ++units;
    }
    return units;
}

std::string toBinarySystemWithDecimalSystem(const std::string& decimal) {
    int32_t v = IntValue(decimal);
    std::string digits;
    for (;;) {
        // Each remainder goes in front; a negative value gives "-1" parts.
        digits = std::to_string(v % 2) + digits;
        // Tested after the digit is written, so 0 gives "0" and the top 1 ends the text without a
        // leading zero. For 6 the text grows "0", "10", "110" while v goes 6, 3, 1.
        if (v >= -1 && v <= 1) break;
        v /= 2;
    }
    return digits;
}

std::optional<std::vector<std::string>> getStringNumberValid(int value) {
    if (value == 0) return std::nullopt;
    std::vector<std::string> out;
    // Unsigned, so that bit 31 is tested like the others; a negative value lists "32" first.
    const auto bits = static_cast<uint32_t>(value);
    for (int bit = 31; bit >= 0; --bit)
        if (bits & (uint32_t{1} << bit)) out.push_back(std::to_string(bit + 1));
    return out;
}

std::string getNowDate() {
    return shell_common::LocalTimeText("%Y-%m-%d");
}

}  // namespace DealInternet

namespace Extention {

std::string getTimeStringWihtNumber(long value) {
    if (value <= 9) return "00:0" + std::to_string(value);
    if (value <= 60) return "00:" + std::to_string(value);
    std::string s = std::to_string(value);
    // 930 becomes "9:30" and 1430 becomes "14:30": the hour has one digit up to 999 and two from
    // 1000.
    s.insert(value > 999 ? 2 : 1, ":");
    return s;
}

std::string getWeekTimeStringWithBinaryString(int mask) {
    // Keys rather than translated words are kept in this static table, so a changed language takes
    // effect at the next call. TS_KEY lets the bundle's key check find them.
    static const char* const kDays[7] = {TS_KEY("Monday"),   TS_KEY("Tuesday"), TS_KEY("Wednesday"),
                                         TS_KEY("Thursday"), TS_KEY("Friday"),  TS_KEY("Saturday"),
                                         TS_KEY("Sunday")};
    std::string out;
    // Mask 5 gives Monday and Wednesday, each with its blank in front, so a non-empty result
    // starts with a blank. Bits above 6 are ignored.
    for (int bit = 0; bit < 7; ++bit)
        if (mask & (1 << bit)) out += " " + GUI::GUI_TS(kDays[bit]);
    return out;
}

std::string getDHMSStringWithIntNumber(long n) {
    const long days = n / 86400, rest = n % 86400;
    const long hours = rest / 3600, minutes = (rest % 3600) / 60, seconds = (rest % 3600) % 60;
    auto unit = [](long v, const char* key) { return std::to_string(v) + GUI::GUI_TS(key); };
    const char* const kDay = TS_KEY("day2");
    const char* const kHour = TS_KEY("hour");
    const char* const kMinute = TS_KEY("minute");
    const char* const kSecond = TS_KEY("s");
    // Once a unit is shown, the smaller ones follow even when they are zero: 3600 gives 1 hour, 0
    // minutes, 0 seconds. 90061 gives one of each unit. A negative n has no positive remainder,
    // fails every test and ends at "0".
    if (n >= 86400)
        return unit(days, kDay) + unit(hours, kHour) + unit(minutes, kMinute) + unit(seconds, kSecond);
    if (rest >= 3600) return unit(hours, kHour) + unit(minutes, kMinute) + unit(seconds, kSecond);
    if (rest >= 60) return unit(minutes, kMinute) + unit(seconds, kSecond);
    if (seconds >= 1) return unit(seconds, kSecond);
    return "0";
}

std::string decimalTOBinary(int value, int length) {
    const unsigned low = static_cast<unsigned>(value) & 0xFFFF;
    std::string digits;
    // Zeros are skipped until the first 1 has been written. Bits above 15 were masked off, so -1
    // gives sixteen ones and 65536 gives "0".
    for (int bit = 15; bit >= 0; --bit)
        if (!digits.empty() || (low >> bit) & 1) digits += ((low >> bit) & 1) ? '1' : '0';
    if (digits.empty()) digits = "0";
    // Pads but never cuts: 5 with length 8 gives "00000101", with length 2 still "101". The test
    // for a positive length must come before the cast, which would turn a negative length into an
    // enormous count.
    if (length > 0 && digits.size() < static_cast<size_t>(length))
        digits.insert(0, static_cast<size_t>(length) - digits.size(), '0');
    return digits;
}

}  // namespace Extention

namespace GUI {

std::string GetSystemTimeString() {
    return shell_common::LocalTimeText("%Y-%m-%d %H:%M:%S");
}

std::string GetSystemTimeString2() {
    return shell_common::LocalTimeText("%Y%m%d%H%M%S");
}

}  // namespace GUI
