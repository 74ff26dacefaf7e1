// Formatting shared by the screens: the display length of mixed Chinese and
// Latin text, bit lists of week days and numbers, clock and duration texts,
// time stamps, and the table of video resolutions that devices name by an
// index 0-18.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace DealInternet {
// Name of a resolution index; "Unkown" above 18 (negative indexes too).
std::string GetResolutionByNO(int index);
// Pixel count of a resolution index; 0 outside 0-18.
int GetFpsByNO(int index);
// Bits of the extra-stream resolutions allowed beside a main-stream index
// (bit n: index n); 0 outside 0-18.
int getSubMaxMask(int index);
// Index of |name| in the device name list (which says "650TVL" at 10 and
// keeps the blank of "UXGA "); -1 when none matches exactly.
int getResolutionByName(const std::string& name);
// The code points of a UTF-8 text; each malformed byte (a stray or cut
// sequence, an overlong form, a surrogate, a value past U+10FFFF) reads as
// one U+FFFD.
std::u32string Utf8CodePoints(const std::string& text);
// UTF-16 units of the UTF-8 text, plus one for each unit in U+4E00-U+9FFF
// (such ideographs count twice). A malformed byte counts as one unit.
int getStringLength(const std::string& text);
// Binary digits of the text's 32-bit integer value, most significant first.
std::string toBinarySystemWithDecimalSystem(const std::string& decimal);
// The set bits by 1-based position, highest first ("3", "1" for 5);
// nullopt for 0.
std::optional<std::vector<std::string>> getStringNumberValid(int value);
std::string getNowDate();  // today, local, "yyyy-MM-dd"
}  // namespace DealInternet

namespace Extention {
// A time of day written as hours x 100 + minutes: up to 9 "00:0n", 10 to 60
// "00:n", larger ones with ":" after the first digit (up to 999) or the
// second.
std::string getTimeStringWihtNumber(long value);
// A blank and the translated day name (GUI_TS) for each set bit, bit 0 Monday to
// bit 6 Sunday; "" when none is set.
std::string getWeekTimeStringWithBinaryString(int mask);
// Days, hours, minutes and seconds with translated unit words (GUI_TS:
// "day2", "hour", "minute", "s") and no
// blanks, from the largest non-zero unit down; "0" for n <= 0.
std::string getDHMSStringWithIntNumber(long seconds);
// Binary digits of the low 16 bits, left-padded with "0" to |length|.
std::string decimalTOBinary(int value, int length);
}  // namespace Extention

namespace GUI {
std::string GetSystemTimeString();   // local "yyyy-MM-dd HH:mm:ss"
std::string GetSystemTimeString2();  // local "yyyyMMddHHmmss"
}  // namespace GUI
