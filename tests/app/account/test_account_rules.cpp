// The account screens' input rules on their own: the password rule taken
// literally, lengths in UTF-16 units, the phone rule and the two user-name
// rules of registration (display length at the code request, pattern and
// length at registration).
#include <gtest/gtest.h>

#include "PasswordCases.h"
#include "app/account/AccountRules.h"

using namespace account_screen_test;

TEST(AccountRules, PasswordRuleAsWritten) {
    for (const SPasswordCase& c : PasswordCases())
        EXPECT_EQ(AccountRules::PasswordAccepted(c.password), c.accepted) << c.why << ": " << c.password;
    // A line break is not a character "." matches.
    EXPECT_FALSE(AccountRules::PasswordAccepted("abcd\n1234"));
}

TEST(AccountRules, LengthsCountUtf16Units) {
    EXPECT_EQ(AccountRules::Utf16Length(""), 0u);
    EXPECT_EQ(AccountRules::Utf16Length("abc"), 3u);
    EXPECT_EQ(AccountRules::Utf16Length("\xE5\xAF\x86"), 1u);      // an ideograph
    EXPECT_EQ(AccountRules::Utf16Length("\xF0\x9F\x98\x80"), 2u);  // an emoji: a surrogate pair
    EXPECT_EQ(AccountRules::Utf16Length("a\xFF"
                                        "b"),
              3u);                                         // a malformed byte counts one
    EXPECT_EQ(AccountRules::Utf16Length("\xE5\xAF"), 2u);  // a cut sequence: byte by byte
}

TEST(AccountRules, PhoneRule) {
    struct Case {
        const char* phone;
        bool ok;
    } cases[] = {
        {"13800000001", true},   {"03800000001", false}, {"1380000000", false},
        {"138000000012", false}, {"abcdefghijk", true},  {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(AccountRules::PhoneAccepted(c.phone), c.ok) << c.phone;
}

TEST(AccountRules, UserNameRulesOfCodeRequestAndRegistration) {
    const std::string three = "\xE5\xBC\xA0\xE4\xB8\x89\xE4\xB8\xB0";  // three ideographs: display length 6
    std::string eight;
    for (int i = 0; i < 8; ++i) eight += "\xE5\xAF\x86";  // display length 16
    struct Case {
        std::string name;
        bool atCode, atRegister;
    } cases[] = {
        {three, true, false},
        {eight, false, true},
        {"1abc", true, false},  // a digit first
        {"abc", false, false},
        {"abcd", true, true},
        {"_a-b", true, true},
        {"ab cd", true, false},  // a blank
        {std::string(15, 'a'), true, true},
        {std::string(16, 'a'), false, false},
        {"\xE9\xBE\xA6"
         "abc",
         true, false},  // U+9FA6 lies past the pattern's range
        {"\xE9\xBE\xA5"
         "abc",
         true, true},  // U+9FA5 is the last ideograph it takes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AccountRules::CodeRequestNameAccepted(c.name), c.atCode) << c.name;
        EXPECT_EQ(AccountRules::RegisterNameAccepted(c.name), c.atRegister) << c.name;
    }
}
