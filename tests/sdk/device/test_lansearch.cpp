// LAN device search against emulated devices that answer the broadcast, in a
// private network namespace (fixed port 34569, limited broadcast).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LanSearch.h"
#include "device_test_util.h"
#include "netns/NetNs.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DevSearch.h"
#include "sdk/runtime/XSettings.h"

BRINDLE_PRIVATE_NETNS();

using namespace dev_test;
using namespace support;

namespace {

constexpr int kRec = static_cast<int>(sizeof(SSearchDevInfo));

devemu::LanOptions Device(const std::string& sn, const std::string& mac, int tcpPort) {
    devemu::LanOptions o;
    o.sn = sn;
    o.mac = mac;
    o.tcpPort = tcpPort;
    o.hostName = "cam-" + sn.substr(0, 4);
    o.deviceType = 2;
    o.channelNum = 4;
    return o;
}

std::vector<SSearchDevInfo> Records(const std::vector<char>& buf, int bytes) {
    std::vector<SSearchDevInfo> out(static_cast<size_t>(bytes / kRec));
    memcpy(out.data(), buf.data(), out.size() * sizeof(SSearchDevInfo));
    return out;
}

const SSearchDevInfo* BySerial(const std::vector<SSearchDevInfo>& recs, const std::string& sn) {
    for (const SSearchDevInfo& r : recs)
        if (DevFieldText(r.SN) == sn) return &r;
    return nullptr;
}

class LanSearchTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_PRIVATE_NETNS(); }
    void TearDown() override {
        for (auto& r : responders) r->Stop();
        // Settings are written only where no search runs in the background.
        if (changedSettings) DeploySettings() = SDeploySettings();
        XClock::SetSpeed(1);
    }
    devemu::LanResponder& Add(const devemu::LanOptions& o) {
        responders.push_back(std::make_unique<devemu::LanResponder>(o));
        EXPECT_TRUE(responders.back()->Start());
        return *responders.back();
    }
    std::vector<std::unique_ptr<devemu::LanResponder>> responders;
    bool changedSettings = false;
};

}  // namespace

TEST_F(LanSearchTest, TwoDevicesAnsweringRepeatedlyGiveOneRecordEach) {
    devemu::LanResponder& a = Add(Device("0123456789abcdef", "00:11:22:33:44:01", 34567));
    devemu::LanResponder& b = Add(Device("fedcba9876543210", "00:11:22:33:44:02", 35000));
    std::vector<char> buf(64 * kRec, '\x55');
    int bytes = -1;
    const uint64_t start = XClock::NowMs();
    ASSERT_EQ(CDevice::SearchDevices(buf.data(), static_cast<int>(buf.size()), &bytes, 1200), 1);
    // The search lasts the time-out after the last new device.
    EXPECT_GE(XClock::NowMs() - start, 1200u);
    ASSERT_EQ(bytes, 2 * kRec);
    // The request is repeated, so every device answered more than once.
    EXPECT_GE(a.Requests(), 2);
    EXPECT_GE(b.Requests(), 2);
    EXPECT_EQ(a.LastRequestPort(), 5008);

    auto recs = Records(buf, bytes);
    const SSearchDevInfo* ra = BySerial(recs, "0123456789abcdef");
    const SSearchDevInfo* rb = BySerial(recs, "fedcba9876543210");
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(DevFieldText(ra->MAC), "00:11:22:33:44:01");
    EXPECT_EQ(ra->TCPPort, 34567);
    EXPECT_EQ(rb->TCPPort, 35000);
    // 127.0.0.1 with the first octet in the lowest byte.
    EXPECT_EQ(ra->HostIP, 0x0100007Fu);
    EXPECT_EQ(ra->HostIP & 0xFF, 127u);
    EXPECT_EQ(DevFieldText(ra->HostName), "cam-0123");
    EXPECT_EQ(ra->DeviceType, 2);
    EXPECT_EQ(ra->ChannelNum, 4);
    EXPECT_EQ(ra->HttpPort, 80);
    // Every byte the record does not name is zero.
    const char* raw = reinterpret_cast<const char*>(ra);
    for (int i = 184; i < kRec; ++i) ASSERT_EQ(raw[i], 0) << "byte " << i;
    EXPECT_EQ(ra->reserved1, 0);
}

TEST_F(LanSearchTest, BrokenDeviceTypeTextIsRepaired) {
    devemu::LanOptions o = Device("0123456789abcdef", "00:11:22:33:44:01", 34567);
    o.brokenDeviceType = true;
    o.deviceType = 7;
    devemu::LanResponder& dev = Add(o);
    ASSERT_NE(dev.AnswerJson().find("\"DeviceType\" : 00,"), std::string::npos);
    std::vector<char> buf(4 * kRec);
    int bytes = 0;
    ASSERT_EQ(CDevice::SearchDevices(buf.data(), static_cast<int>(buf.size()), &bytes, 600), 1);
    ASSERT_EQ(bytes, kRec);
    auto recs = Records(buf, bytes);
    EXPECT_EQ(recs[0].DeviceType, 0);
    EXPECT_EQ(DevFieldText(recs[0].SN), "0123456789abcdef");
    EXPECT_EQ(recs[0].ChannelNum, 4);
}

TEST_F(LanSearchTest, EachNewDeviceExtendsTheSearch) {
    // Requests go out about every 550 ms: 0, 550, 1100, 1650 ... With a time-out
    // of 1500 ms the fourth request is only sent when the first device (found
    // at the second request) gave the search more time; the second device
    // answers only that one.
    devemu::LanOptions first = Device("0123456789abcdef", "00:11:22:33:44:01", 34567);
    first.answerFrom = 2;
    devemu::LanOptions late = Device("fedcba9876543210", "00:11:22:33:44:02", 34568);
    late.answerFrom = 4;
    Add(first);
    Add(late);
    std::vector<char> buf(8 * kRec);
    int bytes = 0;
    ASSERT_EQ(CDevice::SearchDevices(buf.data(), static_cast<int>(buf.size()), &bytes, 1500), 1);
    auto recs = Records(buf, bytes);
    EXPECT_TRUE(BySerial(recs, "0123456789abcdef"));
    EXPECT_TRUE(BySerial(recs, "fedcba9876543210"));
}

TEST_F(LanSearchTest, FullBufferEndsTheSearchAndNoRoomMeansNoSearch) {
    Add(Device("0123456789abcdef", "00:11:22:33:44:01", 34567));
    std::vector<char> buf(kRec);
    int bytes = 0;
    const uint64_t start = XClock::NowMs();
    ASSERT_EQ(CDevice::SearchDevices(buf.data(), kRec, &bytes, 20000), 1);
    EXPECT_EQ(bytes, kRec);
    EXPECT_LT(XClock::NowMs() - start, 15000u);

    bytes = 7;
    EXPECT_EQ(CDevice::SearchDevices(buf.data(), kRec - 1, &bytes, 500), 0);
    EXPECT_EQ(bytes, 0);
}

TEST_F(LanSearchTest, AnswersWithoutSerialOrOfAnotherIdAreIgnored) {
    Add(Device("", "00:11:22:33:44:09", 34567));
    std::vector<char> buf(4 * kRec);
    int bytes = -1;
    ASSERT_EQ(CDevice::SearchDevices(buf.data(), static_cast<int>(buf.size()), &bytes, 700), 1);
    EXPECT_EQ(bytes, 0);
}

TEST_F(LanSearchTest, BroadcastSettingThatIsNoAddressRefusesToSearch) {
    devemu::LanResponder& dev = Add(Device("0123456789abcdef", "00:11:22:33:44:01", 34567));
    changedSettings = true;
    DeploySettings().lanSearchBroadcastAddr = "lan.example";
    std::vector<char> buf(4 * kRec);
    int bytes = -1;
    EXPECT_EQ(CDevice::SearchDevices(buf.data(), static_cast<int>(buf.size()), &bytes, 500), 0);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(dev.Requests(), 0);
}

TEST_F(LanSearchTest, SearchPortHeldByAnotherProgramMeansNoSearch) {
    // A socket without SO_REUSEADDR keeps the search from binding its port.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(34569);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    std::vector<char> buf(4 * kRec);
    int bytes = -1;
    EXPECT_EQ(CDevice::SearchDevices(buf.data(), static_cast<int>(buf.size()), &bytes, 500), 0);
    EXPECT_EQ(bytes, 0);
    close(fd);
}

TEST_F(LanSearchTest, SearchThreadPostsFiveRoundsOfRecords) {
    StartRuntime();
    XClock::SetSpeed(8);  // 2000 ms rounds in a quarter of a second
    Add(Device("0123456789abcdef", "00:11:22:33:44:01", 34567));
    auto* rounds = new CRecorder();
    const int h = rounds->GetHandle();
    StartSearchThread(h);
    ASSERT_TRUE(WaitUntil([&] { return rounds->Count(EMSG_ON_SEARCH_DEVS) == 5; }, 30000));
    int i = 0;
    for (const SGot& g : rounds->Got()) {
        if (g.id != EMSG_ON_SEARCH_DEVS) continue;
        EXPECT_EQ(g.param1, kRec) << "round " << i;
        SSearchDevInfo first{};
        if (g.body.size() >= sizeof first) memcpy(&first, g.body.data(), sizeof first);
        const bool sane = g.pDataIsPayload && static_cast<int>(g.body.size()) >= g.param1 &&
                          g.body.size() >= sizeof first && DevFieldText(first.SN) == "0123456789abcdef";
        EXPECT_TRUE(sane) << "round " << i;
        ++i;
    }
    DestroyObj(h);
}

// Last: the registry starts background search rounds that may outlive it.
TEST_F(LanSearchTest, RegistrySearchRequestAnswersBytesAndCountThenFromTheCache) {
    StartRuntime();
    Add(Device("0123456789abcdef", "00:11:22:33:44:01", 34567));
    Add(Device("fedcba9876543210", "00:11:22:33:44:02", 34568));
    ResultSink sink;
    auto* center = new CDataCenter(nullptr);
    const int h = center->GetHandle();
    PostMsg(h, new XMSG(-1, EMSG_BACK_SEARCH_DISABLE));

    PostMsg(h, new XMSG(-1, EMSG_DEV_SEARCH_DEVICE, 800, 0, 0, nullptr, nullptr, nullptr, 1, 77));
    SGot r;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_DEV_SEARCH_DEVICE, 1, &r));
    EXPECT_EQ(r.hWnd, 77);
    EXPECT_EQ(r.param1, 2 * kRec);
    EXPECT_EQ(r.param2, 2);
    EXPECT_TRUE(r.pDataIsPayload);
    ASSERT_GE(r.body.size(), static_cast<size_t>(2 * kRec));
    // The records are in the cache now, fresh, with their LAN address.
    SSearchDevInfo rec{};
    EXPECT_EQ(center->GetSearchDevInfo("fedcba9876543210", &rec), 0);
    EXPECT_EQ(rec.TCPPort, 34568);
    char addr[64] = "0123456789abcdef";
    EXPECT_EQ(GetObjAttr(h, EKIV_ATTR_DEV_LAN_IP, addr), 0);
    EXPECT_STREQ(addr, "127.0.0.1");

    // param1 0 after a completed search: answered from the cache. With the
    // devices gone silent, only the cache can still name both.
    for (auto& resp : responders) resp->Stop();
    PostMsg(h, new XMSG(-1, EMSG_DEV_SEARCH_DEVICE, 0, 0, 0, nullptr, nullptr, nullptr, 2, 77));
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_DEV_SEARCH_DEVICE, 2, &r));
    EXPECT_EQ(r.param1, 2 * kRec);
    EXPECT_EQ(r.param2, 2);
    DestroyObj(h);
}
