#include <gtest/gtest.h>

#include <sched.h>

#include <cstring>
#include <string>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XHostIP.h"
#include "support/ClockSpeed.h"

namespace {

// Runs the whole program in a network namespace of its own, so that a look-up
// of a name the local files do not know never leaves the machine: the name
// server is unreachable there and the resolver fails at once.
bool g_privateNet = false;

class PrivateNetEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_privateNet = unshare(CLONE_NEWNET) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0;
    }
};

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new PrivateNetEnvironment);

TEST(HostIP, DottedLiteralAnswersAtOnce) {
    struct Case {
        const char* host;
        const char* ip;
    } cases[] = {{"10.1.2.3", "10.1.2.3"}, {"127.1", "127.0.0.1"}, {"192.168.0.255", "192.168.0.255"}};
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(GetHostIP(c.host, out, "9.9.9.9", 0), 0) << c.host;
        EXPECT_STREQ(out, c.ip);
        // The resolver was not asked: it would have cached the answer.
        EXPECT_EQ(LookupDNSCache(c.host, out), -1);
    }
}

TEST(HostIP, NullArguments) {
    char out[64];
    EXPECT_EQ(GetHostIP(nullptr, out, "1.2.3.4", 100), -100);
    EXPECT_STREQ(out, "1.2.3.4");
    EXPECT_EQ(ResolveHostIP(nullptr, "localhost", 100), -100);
}

TEST(HostIP, FailureKeepsTheDefault) {
    if (!g_privateNet)
        GTEST_SKIP() << "no private network namespace: the look-up would reach the name server";
    char out[64];
    EXPECT_EQ(GetHostIP("nothere.invalid", out, "1.1.1.1", 5000), -2);
    EXPECT_STREQ(out, "1.1.1.1");
    EXPECT_EQ(GetHostIP("nothere.invalid", out, nullptr, 0), -2);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(LookupDNSCache("nothere.invalid", out), -1);
}

TEST(HostIP, SecondLookupComesFromTheCache) {
    char out[64];
    testing::internal::CaptureStdout();
    ASSERT_EQ(GetHostIP("localhost", out, "0.0.0.0", 5000), 0);
    std::string first = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(out, "127.0.0.1");
    EXPECT_NE(first.find("DNS-->IP From Net[localhost-->127.0.0.1]\n"), std::string::npos) << first;

    testing::internal::CaptureStdout();
    EXPECT_EQ(GetHostIP("localhost", out, "0.0.0.0", 0), 0);
    std::string second = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(out, "127.0.0.1");
    EXPECT_EQ(second, "DNS-->IP--Buffer[localhost-->127.0.0.1]\n");
}

TEST(HostIP, CacheEntriesAgeFromTheirCreation) {
    char out[64];
    AddDNSCache("aging.test", "10.0.0.1");
    // The clock runs fast only while the test sleeps: a sleep may last
    // longer than asked on a busy machine (by up to 3 s before the entry's
    // life is over), and the update and the look-up between them run at
    // the normal speed, so no pause of the test's thread ages the entry.
    {
        support::ClockSpeed fast(10000);
        XClock::SleepMs(30000LL * 1000);  // 30,000 s of SDK time
    }
    AddDNSCache("aging.test", "10.0.0.2");  // updated, not renewed
    EXPECT_EQ(LookupDNSCache("aging.test", out), 0);
    EXPECT_STREQ(out, "10.0.0.2");
    {
        support::ClockSpeed fast(10000);
        XClock::SleepMs(30001LL * 1000);
    }
    EXPECT_EQ(LookupDNSCache("aging.test", out), -1);
    // A cached name answers without the resolver, whatever it is.
    AddDNSCache("only.in.cache.invalid", "10.9.8.7");
    EXPECT_EQ(GetHostIP("only.in.cache.invalid", out, nullptr, 0), 0);
    EXPECT_STREQ(out, "10.9.8.7");
}

TEST(HostIP, AnswerRecord) {
    CGetHostNameParam* p = new CGetHostNameParam("h");
    p->AddRef();
    char out[64] = "keep";
    EXPECT_EQ(p->GetIPResult(out), CGetHostNameParam::kNoAnswer);
    p->SetIPResult(-1, "1.2.3.4");
    EXPECT_EQ(p->GetIPResult(out), -1);
    EXPECT_STREQ(out, "keep");
    p->SetIPResult(0, "1.2.3.4");
    EXPECT_EQ(p->GetIPResult(out), 0);
    EXPECT_STREQ(out, "1.2.3.4");
    p->Release();
}

}  // namespace
