// The push client with the device registry: the linked flags it keeps in the
// registry's group 1, and the alarm clients it keeps for the registry's
// devices. The registry starts the network layer with the emulated NAT
// servers, so the program runs in a private network namespace.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AlarmSrv.h"
#include "NatSrv.h"
#include "StatusSrv.h"
#include "netns/NetNs.h"
#include "sdk/account/ZVAccountAPI.h"
#include "sdk/cloud/MpsClientV2.h"
#include "sdk/device/DataCenter.h"
#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/NatLocalAddr.h"
#include "sdk/net/nat/jx_nat.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XTextCodec.h"
#include "support/Recorder.h"
#include "support/Wait.h"

#include "tests/sdk/cloud/alarm_peers_util.h"

using support::SGot;

// Checks which link and unlink results move a device's linked flag, and which registry changes
// create or drop alarm clients. One registry and one emulated NAT server serve the whole suite,
// while the alarm peers, the settings copy and the result sink are new for each test. Requests go
// to the push client as posted messages, so a test posts its request, then calls Init() and waits
// for that answer before it reads any state. Tests must take their devices out of the shared
// registry again.
BRINDLE_PRIVATE_NETNS();

namespace {

const char kDev[] = "0123456789abcdef";
const char kOther[] = "5555666677778888";
constexpr int kReceiver = 0x5108;

// Null until the suite setup gets past its guard, so the suite teardown tests it before stopping.
natsrv::NatSrv* s_nat = nullptr;

class PushRegistry : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // An existing registry is kept as it is: nothing below is set up a second time.
        if (!testns::NetNsActive() || CDataCenter::Instance()) return;
        SDeploySettings& cfg = DeploySettings();
        cfg.lanSearchBroadcastAddr = "127.0.0.1";
        cfg.lanSearchPort = 0;
        cfg.lanSearchLocalPort = 0;
        // Reports success with an empty list, so the NAT code gets no local address from this
        // source.
        NatSetLocalAddrSource([](std::vector<std::string>& out) {
            out.clear();
            return 0;
        });
        // Must run before CreateInstance, which starts the network layer that talks to it.
        s_nat = new natsrv::NatSrv();
        ASSERT_TRUE(s_nat->Start()) << s_nat->Error();
        InitXBase(4);
        SInitParam init{};
        init.nLoginTypeIndex = 4;
        ASSERT_EQ(CDataCenter::CreateInstance(nullptr, &init, 0, "127.0.0.2", 8000), 0);
        PostMsg(CDataCenter::Instance()->GetHandle(), new XMSG(-1, EMSG_BACK_SEARCH_DISABLE));
    }
    static void TearDownTestSuite() {
        if (CDataCenter* center = CDataCenter::Instance()) center->UnInitNetSDK();
        if (s_nat) s_nat->Stop();
    }

    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        ASSERT_NE(CDataCenter::Instance(), nullptr);
        // Copied before the peers start, so that TearDown can put back the settings as they were.
        m_saved = DeploySettings();
        peers.Start();
        // A fatal assertion inside Start() leaves only Start(), so the failure has to be checked
        // here too.
        if (HasFatalFailure()) return;
        peers.AddDevice(kDev);
        peers.AddDevice(kOther, true, "127.0.0.3");  // an alarm server nobody answers on
        client = CMpsClientV2::Instance()->GetHandle();
    }
    void TearDown() override {
        // gtest calls TearDown even when SetUp ended early; without peers, m_saved may never have
        // been filled and must not be written back.
        if (!web) return;
        CDataCenter::Instance()->DelDevInfo(kDev);
        CDataCenter::Instance()->DelDevInfo(kOther);
        // Runs after both serials are deleted, so it finds none left and drops the alarm clients
        // while their servers still run.
        CMpsClientV2::Instance()->UpdateAlcServers();
        peers.Stop();
        DeploySettings() = m_saved;
    }
    // 6011, which also shows that every request posted before it is done.
    void Init() {
        SMCInitInfo info{};
        snprintf(info.pushToken, sizeof info.pushToken, "tok-reg");
        info.language = 1;
        XData* d = new XData(&info, sizeof info);
        const int seq = ++m_seq;
        ASSERT_EQ(PostMsg(client, new XMSG(-1, EMSG_MC_INIT_INFO, sizeof info, 0, 0, d->m_pBuf, nullptr, d,
                                           seq, kReceiver)),
                  0);
        ASSERT_TRUE(sink.WaitIdSeq(EMSG_MC_INIT_INFO, seq, nullptr, 30000));
    }

    // Declared before the two references below, which bind to its members in declaration order.
    cloud_test::AlarmPeers peers;
    alarmsrv::AlarmSrv& alarms = peers.alarms;
    std::unique_ptr<websrv::WebSrv>& web = peers.web;
    support::ResultSink sink;
    int client = 0;
    int m_seq = 0;
    SDeploySettings m_saved;
};

TEST_F(PushRegistry, TheLinkedFlagFollowsLinksAndUnlinksByReplyTarget) {
    REQUIRE_PRIVATE_NETNS();
    Init();
    struct SStep {
        const char* name;
        int id;
        int target;     // reply target of the request (sender -1)
        bool refuse;    // the alarm centre refuses it
        int flagAfter;  // IsDevLinked afterwards
    };
    // The steps form a chain: each starts from the flag the previous one left. The sixth, for
    // example, is a successful link, yet the flag stays 0 because the fifth cleared it and target
    // -1 changes nothing.
    const SStep steps[] = {
        {"link", EMSG_MC_LinkDev, kReceiver, false, 1},
        {"a refused link clears it", EMSG_MC_LinkDev, kReceiver, true, 0},
        {"link again", EMSG_MC_LinkDev_Inner, kReceiver, false, 1},
        {"target -1: a refused link leaves it", EMSG_MC_LinkDev, -1, true, 1},
        {"the account server's unlink, refused, clears it", EMSG_MC_UnlinkDev, 0, true, 0},
        {"target -1: a link leaves it", EMSG_MC_LinkDev, -1, false, 0},
        {"link", EMSG_MC_LinkDev, kReceiver, false, 1},
        {"unlink", EMSG_MC_UnlinkDev, kReceiver, false, 0},
    };
    for (const SStep& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.refuse) {
            alarmsrv::Scripted refused;
            refused.errorNum = 500;
            alarms.ScriptCenter(refused);
        }
        const size_t before = sink.Size();
        ASSERT_EQ(PostMsg(client, new XMSG(-1, s.id, 0, 0, 0, nullptr, kDev, nullptr, ++m_seq, s.target)), 0);
        // Targets -1 and 0 give no answer to wait for, so this later request is what shows that
        // the step is finished.
        Init();
        if (s.target == kReceiver) {
            SGot answer;
            // Init() took one more number: in the first step the setup used 1, the link 2 and
            // Init() 3, so the link's answer is 3 - 1 = 2.
            ASSERT_TRUE(sink.WaitIdSeq(s.id, m_seq - 1, &answer));
            EXPECT_EQ(answer.param1 == 0, !s.refuse) << answer.param1;
        }
        // Init()'s own answer always counts as one; a step sent to kReceiver adds its own, making
        // two.
        EXPECT_EQ(CMpsClientV2::IsDevLinked(kDev), s.flagAfter);
        // Answers reach a screen only for a real target.
        EXPECT_EQ(sink.Size() - before, s.target == kReceiver ? 2u : 1u);
    }
}

TEST_F(PushRegistry, AlarmClientsFollowTheRegistrysDevices) {
    REQUIRE_PRIVATE_NETNS();
    Init();
    CDataCenter* center = CDataCenter::Instance();
    for (const char* serial : {kDev, kOther}) {
        SDBDeviceInfo rec{};
        snprintf(rec.Devmac, sizeof rec.Devmac, "%s", serial);
        ASSERT_EQ(center->AddDevInfo(&rec), 0);
    }
    // An entry keyed by an address instead of a serial; it stays registered until the end to show
    // that it keeps no alarm client alive.
    SDBDeviceInfo byAddress{};
    snprintf(byAddress.Devmac, sizeof byAddress.Devmac, "10.1.2.3");
    center->AddDevInfo(&byAddress);
    auto* mps = CMpsClientV2::Instance();
    ASSERT_EQ(mps->InsertAlcServers((std::string(kDev) + ";" + kOther).c_str(), 2), 0);
    EXPECT_EQ(mps->AlcClientCount(), 2);
    // Two clients exist but only one server answers, so one subscription is all that can come.
    // Waiting for it here makes the later count of 1 mean that the connection survived.
    ASSERT_TRUE(alarms.WaitSubscriptions(1));
    // kOther goes: its server's client goes, kDev's stays connected.
    center->DelDevInfo(kOther);
    EXPECT_EQ(mps->UpdateAlcServers(), 0);
    EXPECT_EQ(mps->AlcClientCount(), 1);
    EXPECT_NE(mps->AlcClientOf("127.0.0.1"), 0);
    EXPECT_EQ(mps->AlcClientOf("127.0.0.3"), 0);
    EXPECT_EQ(alarms.Subscribed(), 1);
    // No serial left (an address-only entry does not count): every client goes.
    center->DelDevInfo(kDev);
    EXPECT_EQ(mps->UpdateAlcServers(), 0);
    EXPECT_EQ(mps->AlcClientCount(), 0);
    // The server may notice the closed connection later than the client count drops, hence the
    // wait.
    EXPECT_TRUE(support::WaitUntil([&] { return alarms.Connections() == 0; }));
    // TearDown removes only the two serials, and the registry outlives this test.
    center->DelDevInfo("10.1.2.3");
}

}  // namespace
