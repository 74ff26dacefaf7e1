/*
 * Checks that a text coded together with a time value decodes back to itself, and that unusable
 * input gives an empty text in both directions. Encode and Decode wrap the buffer-based calls so
 * that the tests can compare strings. Key and symbols come from shared deploy settings, which the
 * last test changes and puts back.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>

#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XShareText.h"

namespace {

std::string Encode(const std::string& text, time_t now) {
    // The std::string return value copies the result before this buffer goes out of scope.
    char out[kShareTextBufSize];
    return EncodeShareTextAt(out, text.c_str(), now);
}

std::string Decode(const std::string& coded) {
    char out[kShareTextBufSize];
    return DecodeShareText(out, coded.c_str());
}

// Every length 0-41 at every time value: the odd lengths hit the last pair
// "0x" whenever the last two digits of t are below 10.
TEST(ShareText, RoundTripsEveryLengthAtEveryTime) {
    std::mt19937 rng(1234);
    // Starts at 1 because Encode passes c_str(): a 0 byte would end the text early and the round
    // trip would compare unequal.
    std::uniform_int_distribution<int> byte(1, 255);
    for (int len = 0; len <= kShareTextMaxInput; ++len) {
        for (time_t t = 0; t < 744; ++t) {
            std::string text;
            for (int i = 0; i < len; ++i) text += static_cast<char>(byte(rng));
            std::string coded = Encode(text, 1700000000 + t);
            ASSERT_LE(coded.size(), 127u);
            ASSERT_EQ(coded.back(), 'z');
            // The cast matters: isalnum is undefined for negative char values.
            for (char c : coded) ASSERT_TRUE(isalnum(static_cast<unsigned char>(c))) << coded;
            ASSERT_EQ(Decode(coded), text) << "len " << len << " t " << t;
        }
    }
}

TEST(ShareText, ExtremeBytesRoundTrip) {
    for (std::string text : {std::string(41, '\x01'), std::string(41, '\xff'), std::string("pass word")}) {
        for (time_t t : {0, 9, 100, 743}) EXPECT_EQ(Decode(Encode(text, t)), text);
    }
}

TEST(ShareText, DifferentTimesGiveDifferentTexts) {
    std::string a = Encode("secret", 1000), b = Encode("secret", 1001);
    EXPECT_NE(a, b);
    EXPECT_EQ(Decode(a), "secret");
    EXPECT_EQ(Decode(b), "secret");
}

TEST(ShareText, EmptyTextIsTheTimeOnly) {
    // t = 5: the digits "005" become the numbers 0 and 5, two symbols.
    std::string coded = Encode("", 5);
    // The two symbols plus the closing 'z'.
    EXPECT_EQ(coded.size(), 3u);
    EXPECT_EQ(Decode(coded), "");
}

TEST(ShareText, TooLongTextGivesEmpty) {
    EXPECT_EQ(Encode(std::string(42, 'a'), 7), "");
}

TEST(ShareText, MalformedTextsDecodeToEmpty) {
    for (const char* bad : {"", "z", "ab-cz", "0z", "!!!!!!z"}) EXPECT_EQ(Decode(bad), "") << bad;
    char out[kShareTextBufSize];
    EXPECT_STREQ(DecodeShareText(out, nullptr), "");
    EXPECT_EQ(Decode(std::string(200, 'a')), "");
}

TEST(ShareText, KeyFromSettings) {
    // A copy, restored at the end so that later tests see the old settings. The checks in between
    // are EXPECTs, which continue after a failure, so the restore is still reached.
    SDeploySettings saved = DeploySettings();
    std::string coded = Encode("secret", 77);
    DeploySettings().shareTextKey = "abcdefghijklm";
    // Same text and same time as before, so only the key can make the difference.
    EXPECT_NE(Encode("secret", 77), coded);
    EXPECT_EQ(Decode(Encode("secret", 77)), "secret");
    DeploySettings().shareTextSymbols = "abc";  // unusable
    EXPECT_EQ(Encode("secret", 77), "");
    DeploySettings() = saved;
}

}  // namespace
