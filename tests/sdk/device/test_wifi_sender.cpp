// Quick-config sender: the encodings, and round trips over real UDP to the
// emulated new device (wifidev) in a private network namespace, where the
// default broadcast address, ports and multicast groups are used as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "WifiDev.h"
#include "netns/NetNs.h"
#include "sdk/device/QuickConfigSender.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XSettings.h"

BRINDLE_PRIVATE_NETNS();

namespace {

const char* kNetText =
    "gateway:127.0.0.1 ip:127.0.0.1 submask:255.255.255.0 dns1:127.0.0.1 dns2:127.0.0.1 mac:0";
const uint8_t kMac[6] = {0x10, 0x22, 0x33, 0x44, 0x55, 0x66};

SQuickConfigInfo Parsed(const std::string& config, const char* net = kNetText) {
    SQuickConfigInfo info;
    EXPECT_TRUE(ParseQuickConfig(config.c_str(), net, kMac, &info));
    return info;
}

std::string Addr(const SMulticastStep& s) {
    if (!s.send) return "-";
    return std::to_string(s.addr[0]) + "." + std::to_string(s.addr[1]) + "." + std::to_string(s.addr[2]) +
           "." + std::to_string(s.addr[3]);
}

}  // namespace

TEST(QuickConfigEncoding, TwoByteNameFourBytePassword) {
    SQuickConfigInfo info = Parsed("S:abP:wxyzT:1", "gateway:1.2.3.1 ip:192.168.3.77 submask:255.255.255.0");
    const std::vector<uint8_t> pkg = BuildLengthPackage(info);
    unsigned sum = 0x0D + 0x41 + 2 + 4 + 'a' + 'b' + 'w' + 'x' + 'y' + 'z' + 77;
    const std::vector<uint8_t> want = {0x0D,
                                       0x41,
                                       2,
                                       4,
                                       'a',
                                       'b',
                                       'w',
                                       'x',
                                       'y',
                                       'z',
                                       77,
                                       static_cast<uint8_t>(sum & 0xFF),
                                       static_cast<uint8_t>(sum >> 8)};
    EXPECT_EQ(pkg, want);

    const std::vector<int> table = BuildLengthTable(pkg);
    ASSERT_EQ(table.size(), 38u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(table[i], 1300);
    for (size_t i = 3; i < table.size(); ++i) {
        EXPECT_NE(table[i], 1301);
        // Entry k of the data names its own group and position.
        const int k = static_cast<int>(i) - 3;
        EXPECT_EQ((table[i] - 128) / 8, k) << "entry " << i;
    }
    // Group 0 = 0x0D, 0x41, 0x02.
    EXPECT_EQ(table[3], 128 + (0x0D & 7));
    EXPECT_EQ(table[4], 128 + 8 + ((0x0D >> 3) & 7));
    EXPECT_EQ(table[5], 128 + 16 + (((0x0D >> 6) & 3) | ((0x41 & 1) << 2)));
    EXPECT_EQ(table[8], 128 + 40 + (((0x41 >> 7) & 1) | ((0x02 & 3) << 1)));
    // The last partial group (one byte) gives three entries.
    EXPECT_EQ(table[37], 128 + 64 * 4 + 16 + ((pkg[12] >> 6) & 3));
}

TEST(QuickConfigEncoding, MidMarksBeforeTheFifthGroup) {
    struct Case {
        std::string config;
        size_t pkgLen;
        bool marks;
    };
    const Case cases[] = {
        {"S:abcdefP:12345T:1", 18, true},  // six full groups
        {"S:abcP:12345T:1", 15, true},     // exactly five full groups
        {"S:abcP:1234T:1", 14, false},     // four full groups and two bytes
        {"S:" + std::string(32, 'n') + "P:" + std::string(32, 'p') + "T:2", 71, true},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> pkg = BuildLengthPackage(Parsed(c.config));
        ASSERT_EQ(pkg.size(), c.pkgLen) << c.config;
        const std::vector<int> table = BuildLengthTable(pkg);
        const size_t data = (8 * pkg.size() + 2) / 3;
        EXPECT_EQ(table.size(), 3 + (c.marks ? 3 : 0) + data) << c.config;
        const size_t marks = std::count(table.begin(), table.end(), 1301);
        EXPECT_EQ(marks, c.marks ? 3u : 0u) << c.config;
        if (c.marks) {
            EXPECT_EQ(table[35], 1301);
            EXPECT_EQ(table[37], 1301);
            EXPECT_EQ((table[38] - 128) / 8, 32) << "group 4 follows the marks";
        }
    }
}

TEST(QuickConfigEncoding, MulticastCycle) {
    // One-byte password, scrambled: 226.32.1.1, 226.64.0.P0, then its CRC.
    SQuickConfigInfo info = Parsed("S:homeP:xT:1");
    ScramblePassword(&info, 0x5A);
    const uint8_t p0 = static_cast<uint8_t>('x' ^ 0x5A);
    EXPECT_EQ(info.pswCrc, QuickConfigCrc32(&p0, 1));
    const uint32_t c = info.pswCrc;
    const uint32_t n = info.ssidCrc;
    const std::vector<std::string> want = {
        "226.0.34.16",
        "226.1.68.51",
        "226.2.102.85",
        "-",  // MAC, then a step that sends nothing
        "226.32.1.1",
        "226.64.0." + std::to_string(p0),
        "226.96." + std::to_string((c >> 8) & 0xFF) + "." + std::to_string(c & 0xFF),
        "226.97." + std::to_string(c >> 24) + "." + std::to_string((c >> 16) & 0xFF),
        "226.16.4.4",
        "226.48.111.104",
        "226.49.101.109",  // "ho", "me"
        "226.80." + std::to_string((n >> 8) & 0xFF) + "." + std::to_string(n & 0xFF),
        "226.81." + std::to_string(n >> 24) + "." + std::to_string((n >> 16) & 0xFF),
        "226.112.1.1",
    };
    const std::vector<SMulticastStep> cycle = BuildMulticastCycle(info);
    std::vector<std::string> got;
    for (const SMulticastStep& s : cycle) got.push_back(Addr(s));
    EXPECT_EQ(got, want);

    // No name: the name steps are left out; an odd name ends with a 0 high byte.
    SQuickConfigInfo open = Parsed("S:P:T:0");
    std::vector<std::string> tail;
    for (const SMulticastStep& s : BuildMulticastCycle(open)) tail.push_back(Addr(s));
    EXPECT_EQ(tail.back(), "226.112.1.1");
    EXPECT_EQ(std::count_if(tail.begin(), tail.end(),
                            [](const std::string& a) { return a.rfind("226.16.", 0) == 0; }),
              0);
    SQuickConfigInfo odd = Parsed("S:abcP:T:0");
    bool sawOdd = false;
    for (const SMulticastStep& s : BuildMulticastCycle(odd)) sawOdd |= Addr(s) == "226.49.0.99";
    EXPECT_TRUE(sawOdd);
}

// A record filled by hand whose lengths leave its fields: every builder holds
// them to the field (0..32), reading and scrambling no byte past it, and the
// lengths it sends are the ones it used.
TEST(QuickConfigEncoding, LengthsOutsideTheFieldsAreHeldToThem) {
    SQuickConfigInfo info;
    memset(info.ssid, 'n', sizeof info.ssid);
    memset(info.psw, 'p', sizeof info.psw);
    const struct {
        int ssidLen, pswLen;
        size_t ssidSent, pswSent;
    } cases[] = {{40, 1000, 32, 32}, {-5, -1, 0, 0}, {32, 33, 32, 32}, {3, 0, 3, 0}};
    for (const auto& c : cases) {
        info.ssidLen = c.ssidLen;
        info.pswLen = c.pswLen;
        const std::vector<uint8_t> pkg = BuildLengthPackage(info);
        ASSERT_EQ(pkg.size(), c.ssidSent + c.pswSent + 7) << c.ssidLen << " " << c.pswLen;
        EXPECT_EQ(pkg[0], static_cast<uint8_t>(c.ssidSent + c.pswSent + 7));
        EXPECT_EQ(pkg[2], c.ssidSent);
        EXPECT_EQ(pkg[3], c.pswSent);

        SQuickConfigInfo scrambled = info;
        ScramblePassword(&scrambled, 0);
        std::string want(info.psw, c.pswSent);
        for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<char>(want[i] ^ i);
        EXPECT_EQ(std::string(scrambled.psw, c.pswSent), want);
        EXPECT_EQ(scrambled.pswCrc, QuickConfigCrc32(want.data(), want.size()));

        // Steps 32 and 16 send the lengths; 64.. and 48.. two bytes of text each.
        size_t pswSteps = 0, ssidSteps = 0;
        for (const SMulticastStep& s : BuildMulticastCycle(scrambled)) {
            if (!s.send) continue;
            if (s.addr[1] == 32) {
                EXPECT_EQ(s.addr[2], c.pswSent);
            }
            if (s.addr[1] == 16) {
                EXPECT_EQ(s.addr[2], c.ssidSent);
            }
            pswSteps += s.addr[1] >= 64 && s.addr[1] < 80;
            ssidSteps += s.addr[1] >= 48 && s.addr[1] < 64;
        }
        EXPECT_EQ(pswSteps, (c.pswSent + 1) / 2);
        EXPECT_EQ(ssidSteps, (c.ssidSent + 1) / 2);
    }
}

TEST(QuickConfigEncoding, NibbleLengths) {
    const std::vector<int> lens = BuildNibbleLengths("S:", 0);
    ASSERT_GE(lens.size(), 3u);
    EXPECT_EQ(lens[0], 1323);
    EXPECT_EQ(lens[1], 32);   // "S" = 0x53: hi 0x5 ^ 0xA = 0xF, 17 + 15
    EXPECT_EQ(lens[2], 250);  // 17 + ((0xF ^ 1) * 16 + (0x3 ^ 0xA))
    // Two per byte: text, XOR byte, closing zero.
    EXPECT_EQ(lens.size(), 1 + 2 * (2 + 2u));

    EXPECT_EQ(NibbleBase(1), 92);
    EXPECT_EQ(NibbleBase(3), 84);
    EXPECT_EQ(NibbleBase(7), 76);
    // Index 2 has base -3: values 0..3 would give lengths of 0 or less.
    const std::vector<int> low = BuildNibbleLengths("S:pP:\x5A\x5AT:2", 2);
    EXPECT_EQ(low[0], 1303);
    for (int len : low) EXPECT_GE(len, 1);
}

TEST(QuickConfigEncoding, ConfigTextParsingAndMasking) {
    SQuickConfigInfo info = Parsed("S:My NetP:pa:ssT:rdT:3");
    EXPECT_EQ(std::string(info.ssid, info.ssidLen), "My Net");
    EXPECT_EQ(std::string(info.psw, info.pswLen), "pa:ssT:rd");  // the last "T:" ends the password
    EXPECT_EQ(info.type, '3');
    EXPECT_EQ(info.ip[3], 1);
    EXPECT_EQ(MaskConfigText("S:My NetP:pa:ssT:rdT:3"), "S:My NetP:***T:3");
    EXPECT_EQ(MaskConfigText("no markers"), "***");

    SQuickConfigInfo longer = Parsed("S:" + std::string(40, 'n') + "P:" + std::string(40, 'p') + "T:1");
    EXPECT_EQ(longer.ssidLen, 32);
    EXPECT_EQ(longer.pswLen, 32);
}

// ---- round trips over UDP ----

class QuickConfigRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        XClock::SetSpeed(10);
        DeploySettings() = SDeploySettings();
    }
    void TearDown() override {
        ConfigSendStop();
        XClock::SetSpeed(1);
    }

    // Runs |send| on a thread until the device decoded something.
    wifidev::Credentials Run(wifidev::Options opt, const std::function<int()>& send) {
        opt.autoAnnounce = false;
        wifidev::WifiDev dev(opt);
        EXPECT_TRUE(dev.Start());
        auto sender = std::async(std::launch::async, send);
        wifidev::Credentials c;
        EXPECT_TRUE(dev.WaitDecoded(&c, 20000));
        ConfigSendStop();
        EXPECT_EQ(sender.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(sender.get(), 0);
        dev.Stop();
        return c;
    }
};

TEST_F(QuickConfigRoundTrip, LengthForm) {
    REQUIRE_PRIVATE_NETNS();
    struct Case {
        std::string ssid, psw;
    };
    // The last one has the data length 1300 (password bytes 18 and 19 "01")
    // and the marks before group 4.
    std::string psw32 = std::string(18, 'q') + "01" + std::string(12, 'r');
    const Case cases[] = {{"ab", "wxyz"}, {"Home WiFi", ""}, {std::string(32, 'N'), psw32}};
    for (const Case& c : cases) {
        const std::string config = "S:" + c.ssid + "P:" + c.psw + "T:1";
        const std::vector<int> table = BuildLengthTable(BuildLengthPackage(Parsed(config)));
        if (c.psw == psw32) {
            EXPECT_EQ(std::count(table.begin() + 3, table.end(), 1300), 1);
        }
        wifidev::Credentials got =
            Run(wifidev::Options(), [&] { return ConfigSendLength(config.c_str(), kNetText, kMac); });
        EXPECT_EQ(got.form, "length");
        EXPECT_EQ(got.ssid, c.ssid);
        EXPECT_EQ(got.password, c.psw);
        EXPECT_EQ(got.phoneOctet, 1);
    }
}

TEST_F(QuickConfigRoundTrip, MulticastForm) {
    REQUIRE_PRIVATE_NETNS();
    wifidev::Options opt;
    opt.sniffInterface = "lo";
    opt.lengthPort = -1;  // only the multicast form can decode here
    opt.scrambleBase = DeploySettings().quickCfgScrambleBase;
    DeploySettings().quickCfgMulticastIf = "127.0.0.1";
    const std::string config = "S:Cafe 5GP:s3cret!T:1";
    wifidev::Credentials got = Run(opt, [&] { return ConfigSendMulticast(config.c_str(), kNetText, kMac); });
    EXPECT_EQ(got.form, "multicast");
    EXPECT_EQ(got.ssid, "Cafe 5G");
    EXPECT_EQ(got.password, "s3cret!");
    EXPECT_EQ(got.phoneOctet, 1);
    EXPECT_TRUE(got.hasMac);
    EXPECT_EQ(memcmp(got.mac, kMac, 6), 0);
}

TEST_F(QuickConfigRoundTrip, MulticastThenLengthsAfter25s) {
    REQUIRE_PRIVATE_NETNS();
    XClock::SetSpeed(50);
    wifidev::Options opt;
    opt.sniffInterface = "lo";
    opt.autoAnnounce = false;
    wifidev::WifiDev dev(opt);
    ASSERT_TRUE(dev.Start());
    const uint64_t start = XClock::NowMs();
    auto sender =
        std::async(std::launch::async, [] { return ConfigSendMulticast("S:abP:wxyzT:1", kNetText, kMac); });
    // The table starts with a start mark: sent once the multicast time is over
    // (before, only 500-byte fillers go to the length port).
    ASSERT_TRUE(dev.WaitForLength(kQuickCfgStartMark, 30000));
    const uint64_t firstLengths = XClock::NowMs();
    ConfigSendStop();
    ASSERT_EQ(sender.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(sender.get(), 0);
    EXPECT_GE(firstLengths - start, static_cast<uint64_t>(kQuickCfgMulticastMs));
    EXPECT_GT(dev.MulticastCount(), 0);
    const std::vector<int> lens = dev.Lengths();
    ASSERT_FALSE(lens.empty());
    EXPECT_EQ(lens.front(), kQuickCfgFillerLen);
    dev.Stop();
}

TEST_F(QuickConfigRoundTrip, FirstGenerationForm) {
    REQUIRE_PRIVATE_NETNS();
    const std::string config = "S:OfficeP:letmein99T:0";
    wifidev::Credentials got = Run(
        wifidev::Options(), [&] { return ConfigSendNibble(config.c_str(), kNetText, "127.0.0.1", 0, 1); });
    EXPECT_EQ(got.form, "nibble");
    EXPECT_EQ(got.ssid, "Office");
    EXPECT_EQ(got.password, "letmein99");
    EXPECT_EQ(got.type, 0);
}

TEST_F(QuickConfigRoundTrip, BadBroadcastSettingFails) {
    DeploySettings().quickCfgBroadcastAddr = "not-an-address";
    EXPECT_EQ(ConfigSendLength("S:aP:bT:1", kNetText, kMac), -1);
}

TEST_F(QuickConfigRoundTrip, StopBeforeStartHolds) {
    REQUIRE_PRIVATE_NETNS();
    std::atomic<bool> abort{true};
    // The caller stopped it before it ran: the sender returns at once.
    auto sender =
        std::async(std::launch::async, [&] { return ConfigSendLength("S:aP:bT:1", kNetText, kMac, &abort); });
    ASSERT_EQ(sender.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(sender.get(), 0);
}
