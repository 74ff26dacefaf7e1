// The password cases every account screen runs: the rule as written
// ("/" and "D" count in the pattern's classes), its length in UTF-16 units
// (8 to 32) against "." that matches code points.
#pragma once

#include <string>
#include <vector>

namespace account_screen_test {

struct SPasswordCase {
    std::string password;
    bool accepted;
    const char* why;
};

inline const std::vector<SPasswordCase>& PasswordCases() {
    static const std::vector<SPasswordCase> k = {
        {"abcdefgh", false, "eight lower-case letters"},
        {"12345678", false, "eight digits"},
        {"abcdefg1", true, "seven letters and a digit"},
        {"ABCDEFGH", true, "capitals with a D (D counts like a digit)"},
        {"ABCEFGHI", false, "capitals without a D"},
        {"abcdefg/", true, "seven letters and a slash"},
        {"a1 !@#$%", true, "spaces and punctuation anywhere"},
        {"abc1234", false, "seven characters"},
        {std::string(31, 'a') + "1", true, "32 characters"},
        {std::string(32, 'a') + "1", false, "33 characters"},
        {"aaaaa1\xF0\x9F\x98\x80", false, "8 UTF-16 units but 7 characters"},
        {"\xE5\xAF\x86\xE7\xA0\x81"
         "abcde1",
         true, "ideographs count one unit each"},
    };
    return k;
}

}  // namespace account_screen_test
