// A device whose connections are reset (a device restarting, or one at its
// connection limit) is never lost for good: whether the reset meets the
// client's login send, its login read or a send while logged in, the device
// object is told (5103), logs in again by itself within its reconnect cycle
// (5104), and requests work again. Run many times: the race decides which of
// send and read meets each reset first.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DevEmu.h"
#include "device_test_util.h"
#include "netns/NetNs.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/runtime/XClock.h"
#include "support/ClockSpeed.h"
#include "support/LogLines.h"
#include "support/Recorder.h"
#include "support/Wait.h"

namespace {

constexpr int kNoticeWnd = 778;
constexpr int kReadWnd = 4243;
constexpr const char* kPassword = "Pw-77aa";

class CNoStatus : public IDevCloudServices {
public:
    int CreateUpgradeObj(const char*) override { return 0; }
    int QueryStatus(const char*, int, int, int, int) override { return 0; }
    void PrintStatus(const char*) override {}
    void ClearAllStatus() override {}
    void QueryDevServerIPsAsync(const char*, const char*, const char*, int, const char*, int) override {}
    int GetDevStatusMask(const char*) override { return 0; }
};

class LostLinkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dev_test::StartRuntime();
        static CNoStatus status;
        SetDevCloudServices(&status);
        SInitParam init{};
        init.nLoginTypeIndex = 5;
        {
            support::LogLines log;
            CDataCenter::CreateInstance(nullptr, &init, 0, "", 0);
            ASSERT_TRUE(log.WaitFor("ECMD_START_STARTSERVER", 60000));
        }
        const int h = CDataCenter::Instance()->GetHandle();
        PostMsg(h, new XMSG(-1, EMSG_BACK_SEARCH_DISABLE));
        PostMsg(h, new XMSG(-1, EMSG_SYS_SET_INT_ATTR, EKIV_ATTR_NOTICE_HANDLE, 0, kNoticeWnd));
        ASSERT_TRUE(
            support::WaitUntil([&] { return GetObjIntAttr(h, EKIV_ATTR_NOTICE_HANDLE) == kNoticeWnd; }));
    }
    static void TearDownTestSuite() { CDataCenter::Instance()->UnInitNetSDK(); }

    void SetUp() override { REQUIRE_PRIVATE_NETNS(); }
    void TearDown() override {
        if (hDev) DestroyObj(hDev);
        if (emu) emu->Stop();
    }

    int Notices(int id) {
        int n = 0;
        for (const support::SGot& g : sink.Got()) n += g.hWnd == kNoticeWnd && g.id == id && g.text == devId;
        return n;
    }
    // Reads a configuration through the device object; its result code.
    int ReadConfig() {
        const int seq = ++m_seq;
        PostMsg(hDev, new XMSG(-1, 5128, 0, -1, 15000, nullptr, "General.General", nullptr, seq, kReadWnd));
        support::SGot r;
        EXPECT_TRUE(sink.WaitFor(
            [seq](const support::SGot& g) { return g.hWnd == kReadWnd && g.id == 5128 && g.seq == seq; }, &r,
            30000));
        return r.param1;
    }

    support::ResultSink sink;
    std::unique_ptr<devemu::DevEmu> emu;
    std::string devId;
    int hDev = 0;
    int m_seq = 100;
};

}  // namespace

TEST_F(LostLinkTest, ResetLinksNeverLoseTheDeviceForGood) {
    constexpr double kFast = 20;  // the reconnect cycle's 5 s and 10 s pauses
    support::ClockSpeed fast(kFast);
    devemu::Options o;
    o.port = 0;
    o.password = kPassword;
    emu = std::make_unique<devemu::DevEmu>(o);
    ASSERT_TRUE(emu->Start());
    emu->SetConfig("General.General", "{\"MachineName\": \"reset-cam\"}");
    devId = "127.0.0.1:" + std::to_string(emu->Port());
    SDBDeviceInfo rec = dev_test::Dev(devId.c_str(), "", kPassword);
    rec.nPort = 0;
    CDataCenter::Instance()->AddDevInfo(&rec);
    support::LogLines log;
    hDev = (new CDeviceV2(devId.c_str(), 0))->GetHandle();
    ASSERT_GE(ReadConfig(), 0);  // logs in first
    auto sendsLost = [&] {
        log.Sync();
        int n = 0;
        for (const std::string& l : log.Lines()) n += l.find("E_NET_ON_DISCONNCET Send") != std::string::npos;
        return n;
    };

    enum Kind { kAtAccept, kAfterFirstBytes, kSendWhileLoggedIn };
    const char* const names[] = {"reset at accept", "reset after the first bytes", "send while logged in"};
    int metBySend[3] = {}, rounds[3] = {};
    int round = 0;
    for (int rep = 0; rep < 5; ++rep) {
        for (Kind kind : {kAtAccept, kAfterFirstBytes, kSendWhileLoggedIn}) {
            // 1 to 3 logins in a row meet a reset: the cycle makes five.
            const int resets = kind == kSendWhileLoggedIn ? 0 : 1 + rep % 3;
            SCOPED_TRACE(std::string(names[kind]) + ", round " + std::to_string(++round));
            ++rounds[kind];
            const int lost = Notices(EMSG_DEV_ON_DISCONNECT_UI);
            const int back = Notices(EMSG_DEV_ON_RECONNECT);
            const int resetsBefore = emu->ResetCount();
            const int sendsBefore = sendsLost();
            if (resets > 0)
                emu->ResetNextLinks(resets, kind == kAfterFirstBytes ? devemu::ResetWhen::kAfterFirstBytes
                                                                     : devemu::ResetWhen::kAtAccept);
            // The loss is awaited at full speed: a request sent right after
            // the reset then usually meets it with its send (at 20 times the
            // speed the read would mostly be first), and "at once" below is
            // told apart from the keep-alive's 20 s by real seconds, not by
            // the milliseconds a loaded machine may take to schedule the link.
            XClock::SetSpeed(1);
            const uint64_t start = XClock::NowMs();
            emu->ResetLinks();
            if (kind == kSendWhileLoggedIn) {
                // The link is gone, or the device object has already seen
                // the loss (and may be connecting again).
                ASSERT_TRUE(support::WaitUntil(
                    [&] { return emu->LinkCount() == 0 || Notices(EMSG_DEV_ON_DISCONNECT_UI) > lost; },
                    10000));
                PostMsg(hDev,
                        new XMSG(-1, 5128, 0, -1, 15000, nullptr, "General.General", nullptr, 1, kReadWnd));
            }
            ASSERT_TRUE(support::WaitUntil([&] { return Notices(EMSG_DEV_ON_DISCONNECT_UI) > lost; }, 30000));
            // Told at once, not by the keep-alive's time-out (20 s).
            EXPECT_LT(XClock::NowMs() - start, 10000u);
            XClock::SetSpeed(kFast);
            ASSERT_TRUE(support::WaitUntil([&] { return Notices(EMSG_DEV_ON_RECONNECT) > back; }, 60000))
                << "the device did not log in again";
            EXPECT_EQ(emu->ResetCount(), resetsBefore + 1 + resets);
            // Once it is back, requests reach the device.
            const int r = ReadConfig();
            EXPECT_GE(r, 0);
            EXPECT_NE(r, -99993);
            metBySend[kind] += sendsLost() - sendsBefore;
        }
    }
    // Every notice of a lost link was followed by one of the reconnect.
    EXPECT_EQ(Notices(EMSG_DEV_ON_DISCONNECT_UI), round);
    EXPECT_EQ(Notices(EMSG_DEV_ON_RECONNECT), round);
    // Which path met the resets is the race's choice (the session and link
    // tests make each path happen for certain); shown for the record.
    for (int k = 0; k < 3; ++k)
        printf("%s: %d of %d rounds had a reset met by a send\n", names[k], metBySend[k], rounds[k]);
}
