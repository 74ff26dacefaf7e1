// Request signatures: the position rule, the three signers and the time texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "sdk/account/http/RequestSign.h"
#include "sdk/runtime/XMD5.h"
#include "sdk/runtime/XSettings.h"

namespace {

std::string Md5(const std::string& s) {
    char out[33];
    MD5String(out, s.c_str(), 0);
    return out;
}

std::string Rule(std::string s, int m) {
    ApplyPositionRule(s.data(), static_cast<int>(s.size()), m);
    return s;
}

// Restores the signing settings a test changes.
struct SettingsGuard {
    SDeploySettings saved = DeploySettings();
    ~SettingsGuard() { DeploySettings() = saved; }
};

}  // namespace

TEST(PositionRule, WorkedExamples) {
    // Worked by hand: each step reads the buffer as the steps before left it.
    EXPECT_EQ(Rule("abcdef", 3), "feddef");
    EXPECT_EQ(Rule("ab7c", 3), "c77c");
    EXPECT_EQ(Rule("ab", 6), "bb");
    EXPECT_EQ(Rule("x", 5), "x");
    EXPECT_EQ(Rule("", 5), "");
    // The middle character of an odd-length text never moves.
    for (int m = 1; m < 9; ++m) EXPECT_EQ(Rule("abcdefghi", m)[4], 'e') << m;
}

TEST(RequestSign, SignersMixPrefixTimeAndText) {
    SettingsGuard guard;
    DeploySettings().signPrefix1 = "ab";
    DeploySettings().signModulus1 = 3;
    DeploySettings().signPrefix2 = "ab";
    DeploySettings().signModulus2 = 6;
    SZString sig;
    EXPECT_EQ(Get_EncryptStrAt("c", sig, 7), 7);
    EXPECT_EQ(std::string(sig.c_str()), Md5("c77c"));  // "ab7c" shuffled with modulus 3
    // The second signer uses its own modulus; "ab7c" with 6, step by step:
    // f0: 0 > 4%6=4? no -> s0=s3 "cb7c"; f1: 1 > 3? no -> s1=s2 "c77c";
    // f2: 2 > 2? no -> s2=s1 "c77c"; f3: 3 > 1? yes -> swap s3,s0 "c77c".
    EXPECT_EQ(Get_EncryptStr2At("c", sig, 7), 7);
    EXPECT_EQ(std::string(sig.c_str()), Md5("c77c"));
    // The real clock: the returned time is the wall time in ms.
    int64_t before = static_cast<int64_t>(time(nullptr)) * 1000;
    int64_t t = Get_EncryptStr("x", sig);
    EXPECT_GE(t, before - 1000);
    EXPECT_LE(t, before + 5000);
    EXPECT_EQ(strlen(sig.c_str()), 32u);
}

TEST(RequestSign, OnlyTheFirst255CharactersAreSigned) {
    SettingsGuard guard;
    const std::string& prefix = DeploySettings().signPrefix1;
    std::string timeText = "1700000000123";
    size_t room = 255 - prefix.size() - timeText.size();
    std::string text(room, 'a');
    SZString exact, longer, different;
    Get_EncryptStrAt(text.c_str(), exact, 1700000000123LL);
    Get_EncryptStrAt((text + "tail that is cut").c_str(), longer, 1700000000123LL);
    Get_EncryptStrAt((text.substr(1) + "b").c_str(), different, 1700000000123LL);
    EXPECT_STREQ(exact.c_str(), longer.c_str());
    EXPECT_STRNE(exact.c_str(), different.c_str());
    EXPECT_EQ(std::string(exact.c_str()), Md5(Rule(prefix + timeText + text, DeploySettings().signModulus1)));
}

TEST(RequestSign, CounterRunsToSevenNinesThenStartsAtOne) {
    IZVTimeMillisUtil* u = IZVTimeMillisUtil::Instance();
    u->SetCounter(0);
    EXPECT_STREQ(u->getCounter().c_str(), "0000001");
    u->SetCounter(9999998);
    EXPECT_STREQ(u->getCounter().c_str(), "9999999");
    EXPECT_STREQ(u->getCounter().c_str(), "0000001");
    SZString t = u->getTimMillis();
    EXPECT_EQ(std::string(t.c_str()).substr(0, 7), "0000002");
    EXPECT_EQ(strlen(t.c_str()), 20u);
}

TEST(RequestSign, ScrambleSignerMergesTextAndReversedShuffle) {
    SettingsGuard guard;
    DeploySettings().signScrambleModulus = 6;
    SZString sig;
    IZVEncrypt::SignText("ab", sig);
    EXPECT_EQ(std::string(sig.c_str()), Md5("abbb"));  // "ab" + reverse(shuffle("ab") = "bb")
    // Two signatures in the same millisecond still differ: the counter moves.
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        SZString s;
        const char* t = IZVEncrypt::Instance()->Sign(s);
        EXPECT_EQ(strlen(t), 20u);
        seen.insert(s.c_str());
    }
    EXPECT_EQ(seen.size(), 20u);
}
