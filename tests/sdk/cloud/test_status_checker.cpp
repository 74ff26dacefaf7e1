// The device status checker against the emulated status servers
// (statussrv), the account web service that knows the devices' auth codes
// (websrv) and the NAT servers (natsrv), with the device registry started
// on them. The program runs in a private network namespace: the NAT servers
// listen on their fixed ports there.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NatSrv.h"
#include "StatusSrv.h"
#include "netns/NetNs.h"
#include "sdk/account/ZVAccountAPI.h"
#include "sdk/cloud/CloudHooks.h"
#include "sdk/cloud/DevStatusChecker.h"
#include "sdk/device/DataCenter.h"
#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/NatLocalAddr.h"
#include "sdk/net/nat/jx_nat.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XTextCodec.h"
#include "support/ClockSpeed.h"
#include "support/LogLines.h"
#include "support/Recorder.h"
#include "support/Wait.h"
#include "tests/sdk/account/websrv_test_util.h"

// Sends serial numbers and addresses through the device status checker and compares the result
// messages, the stored masks and the number of POSTs at each emulated service. The NAT servers and
// the registry start once for the suite, while SetUp gives each test new status and account
// servers and an emptied checker. A test prepares the servers' answers, calls Query and waits for
// EMSG_ON_DEV_STATUS messages at the recorder. Since the checker asks a service again only after
// some SDK time, tests move that clock on between queries, once ActiveQueries is back at zero.
BRINDLE_PRIVATE_NETNS();

using statussrv::DevState;
using statussrv::Scripted;
using support::SGot;
using ZVAccountAPI::IZVAccount;

namespace {

constexpr char kNatServer[] = "127.0.0.2";
constexpr int kReply = 4242;  // the requester's handle, copied into each result
// Bits of the status mask, so a device online at the peer-to-peer and DSS services has 1 + 8 = 9.
constexpr int kP2P = 1, kTps = 4, kDss = 8, kIp = 64;

// Gives 16 lower-case hex digits, the form that SplitDevList takes for a serial number; Serial(1)
// is "000000005e000001". The buffer's 17th byte holds the terminating zero.
std::string Serial(int i) {
    char b[17];
    snprintf(b, sizeof b, "%016x", 0x5e000000u + static_cast<unsigned>(i));
    return b;
}

// Only the status word is required. The stream text lists pairs of channel and state, so
// "1:0:-1:0" is read back as 1 for channel 0 and 0 for channel 1.
DevState State(const char* word, const char* ip = "", int port = 0, int natType = 0,
               const char* stream = "") {
    DevState s;
    s.status = word;
    s.serverIp = ip;
    s.serverPort = port;
    s.natType = natType;
    s.streamStatus = stream;
    return s;
}

int Mask(const std::string& serial) {
    return CDevStatusChecker::Instance()->GetDevStatusMask(serial.c_str());
}

// Lets |ms| of SDK time pass quickly (nothing is in flight meanwhile).
void LetSdkTimePass(int ms) {
    // At 20 times the normal speed, 11500 ms of SDK time pass in about 575 ms. A query in flight
    // would run towards its time-out just as fast, so callers first wait until none is active.
    support::ClockSpeed fast(20.0);
    const uint64_t until = XClock::NowMs() + static_cast<uint64_t>(ms);
    ASSERT_TRUE(support::WaitUntil([&] { return XClock::NowMs() >= until; }, 30000));
}

class StatusChecker : public ::testing::Test {
protected:
    // Does nothing outside the private namespace or when a registry already exists, since
    // CDataCenter is one object for the whole program.
    static void SetUpTestSuite() {
        if (!testns::NetNsActive() || CDataCenter::Instance()) return;
        SDeploySettings& cfg = DeploySettings();
        cfg.lanSearchBroadcastAddr = "127.0.0.1";
        cfg.lanSearchPort = 0;
        cfg.lanSearchLocalPort = 0;
        NatClock::SetSpeed(10.0);
        // Reports success with an empty list, so the NAT library learns no local address of the
        // host.
        NatSetLocalAddrSource([](std::vector<std::string>& out) {
            out.clear();
            return 0;
        });
        s_nat = new natsrv::NatSrv();
        // The NAT servers must listen before the registry is created, because creating it begins
        // the registration that is awaited below.
        ASSERT_TRUE(s_nat->Start()) << s_nat->Error();
        InitXBase(4);
        SInitParam init{};
        init.nLoginTypeIndex = 4;
        // The registry starts the network layer; its peer-to-peer endpoint
        // registers the NAT library with the emulated NAT servers.
        ASSERT_EQ(CDataCenter::CreateInstance(nullptr, &init, 0, kNatServer, 8000), 0);
        ASSERT_TRUE(support::WaitUntil([] { return jx_nat_get_server_status() == 1; }, 60000));
        PostMsg(CDataCenter::Instance()->GetHandle(), new XMSG(-1, EMSG_BACK_SEARCH_DISABLE));
        // Puts the checker behind DevCloudServices(), which both the getters of the device layer
        // and the registry's state requests go through.
        InstallCloudServices();
    }
    static void TearDownTestSuite() {
        // The registry goes down before the NAT servers it is registered with. Both pointers are
        // null when the suite was set up without a namespace.
        if (CDataCenter* center = CDataCenter::Instance()) center->UnInitNetSDK();
        if (s_nat) s_nat->Stop();
    }

    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        ASSERT_NE(CDataCenter::Instance(), nullptr);
        // Copied before the hosts and ports below are overwritten; TearDown writes the copy back.
        m_saved = DeploySettings();
        status = std::make_unique<statussrv::StatusSrv>();
        ASSERT_TRUE(status->Start());
        web = std::make_unique<websrv::WebSrv>(account_test::SecretsFromSettings());
        ASSERT_TRUE(web->Start());
        web->AddUser({account_test::kUser, account_test::kPassword, account_test::kUserId, "", ""});
        SDeploySettings& cfg = DeploySettings();
        // The three services share the loopback address and differ only in their ports, which are
        // known once the server has started.
        cfg.statusP2PServerHost = cfg.statusTpsServerHost = cfg.statusDssServerHost = "127.0.0.1";
        cfg.statusP2PServerPort = status->Port(statussrv::kP2P);
        cfg.statusTpsServerPort = status->Port(statussrv::kTps);
        cfg.statusDssServerPort = status->Port(statussrv::kDss);
        {
            XLockObject<IZVAccount> a = IZVAccount::Instance();
            a->SetLoginInfo(UrlEncode(account_test::kUser).c_str(), account_test::kPassword,
                            account_test::kUserId, "127.0.0.1", web->Port());
            a->SetQueryMode(0);
            // The account object outlives each test, and a code cached by an earlier one would
            // otherwise be used in place of this web server's.
            a->ClearAuthCodes();
        }
        websrv::WebSrv* w = web.get();
        // The status servers check codes against the account server through a plain pointer, so
        // they must be stopped before it goes. TearDown keeps that order.
        status->SetCodeSource([w](const std::string& serial, statussrv::Role role) {
            return w->Code(serial, role == statussrv::kTps ? "tps" : "dss");
        });
        // The recorder is released through its handle with DestroyObj, not with delete; the plain
        // pointer is good only until then.
        rec = new support::CRecorder();
        h = rec->GetHandle();
        CDevStatusChecker::Instance()->ClearAll();
    }
    void TearDown() override {
        // SetUp may have ended before it made the server, in which case it changed no settings and
        // there is nothing to undo.
        if (!status) return;
        // Answers still under way would meet stopped servers and restored settings, so all queries
        // must end before the rest is taken down.
        EXPECT_TRUE(support::WaitUntil([] { return CDevStatusChecker::ActiveQueries() == 0; }, 30000));
        // Requests that the status servers refused fail the test even when the results looked
        // right.
        for (const std::string& e : status->Errors()) ADD_FAILURE() << "refused: " << e;
        CDevStatusChecker::Instance()->ClearAll();
        // Takes back the look-up function that one test installs; it uses objects on that test's
        // stack.
        CDevStatusChecker::SetLanLookup(nullptr);
        IZVAccount::Instance()->ClearAuthCodes();
        status->Stop();
        web->Stop();
        DestroyObj(h);
        DeploySettings() = m_saved;
    }

    // A device the account service knows, with its codes.
    void AddDevice(const std::string& serial, bool tps = true) {
        // Without tps the relay code is left empty, which is how the account service shows a relay
        // service that has not been opened. The DSS code is there in both cases.
        websrv::Device d;
        d.mac = serial;
        d.tps = tps ? "tps-" + serial : "";
        d.dss = "dss-" + serial;
        web->SetCodes(d);
    }
    void Query(const std::string& list, int seq = 0) {
        // The request times out after 10 s of SDK time. The checker copies kReply and seq into the
        // result, and seq is what tells repeated queries for one device apart.
        ASSERT_EQ(CDevStatusChecker::QueryStatus(list.c_str(), h, kReply, 10, seq), 0);
    }
    std::vector<SGot> Results() {
        std::vector<SGot> out;
        for (const SGot& g : rec->Got())
            if (g.id == EMSG_ON_DEV_STATUS) out.push_back(g);
        return out;
    }
    bool WaitResults(int n, int ms = 20000) {
        // Counts all results since SetUp, not those since the last query: after 50 results, a
        // further query is awaited with 51. More than n also satisfies it, so tests that need an
        // exact number check it separately.
        return support::WaitUntil([this, n] { return rec->Count(EMSG_ON_DEV_STATUS) >= n; }, ms);
    }
    // The result of |serial| (the last one), or p1 = -1 when none came.
    SGot ResultOf(const std::string& serial) {
        SGot found;
        // In -1 every bit is set, so a masked check such as param1 & kIp cannot tell a missing
        // result from a set bit. Wait for the results before masking.
        found.param1 = -1;
        for (const SGot& g : Results())
            if (g.text == serial) found = g;
        return found;
    }
    int Posts(statussrv::Role role) { return status->Count(role); }

    // Shared by all tests of the suite, so its counters run on from one test to the next and are
    // compared as differences.
    static natsrv::NatSrv* s_nat;
    std::unique_ptr<statussrv::StatusSrv> status;
    std::unique_ptr<websrv::WebSrv> web;
    support::CRecorder* rec = nullptr;
    int h = 0;

private:
    SDeploySettings m_saved;
};

natsrv::NatSrv* StatusChecker::s_nat = nullptr;

}  // namespace

TEST(StatusDevList, SplitResumesTwoCharactersOnAndKeeps256Entries) {
    std::vector<SStatusDevEntry> e;
    // The separator at index 1 ends "a", and the search for the next one starts at index 3. The
    // ';' at index 2 therefore becomes the first character of the second entry instead of making
    // an empty one.
    ASSERT_EQ(CDevStatusChecker::SplitDevList("a;;b", &e), 2);
    EXPECT_STREQ(e[0].szId, "a");
    EXPECT_STREQ(e[1].szId, ";b");
    // The closing ';' adds no third entry. A serial gets 45 = 32 + 8 + 4 + 1, one bit for each
    // kind of query it needs; the address gets 64 alone.
    ASSERT_EQ(CDevStatusChecker::SplitDevList("0123456789abcdef;10.0.0.1;", &e), 2);
    EXPECT_EQ(e[0].nMask, 45);
    EXPECT_EQ(e[1].nMask, 64);
    ASSERT_EQ(CDevStatusChecker::SplitDevList("0123456789ABCDEF", &e), 1);
    EXPECT_EQ(e[0].nMask, 64) << "upper-case letters make no serial number";
    // An empty list and a null one both give a count of 0, not an error code.
    EXPECT_EQ(CDevStatusChecker::SplitDevList("", &e), 0);
    EXPECT_EQ(CDevStatusChecker::SplitDevList(nullptr, &e), 0);

    std::string list;
    for (int i = 0; i < 300; ++i) list += Serial(i) + ";";
    ASSERT_EQ(CDevStatusChecker::SplitDevList(list.c_str(), &e), 256);
    EXPECT_STREQ(e[254].szId, Serial(254).c_str());
    EXPECT_EQ(e[254].nMask, 45);
    // Each serial takes 17 characters with its separator, so entry 255 starts at 255 * 17 = 4335
    // and holds all that follows, up to 63 characters. That text is no longer a serial number,
    // hence the mask 64 below.
    EXPECT_EQ(std::string(e[255].szId), list.substr(255 * 17, 63)) << "the last keeps the rest, cut to 63";
    EXPECT_EQ(e[255].nMask, 64);
}

TEST_F(StatusChecker, AnAddressCompletesAtOnceWithTheIpBit) {
    Query("192.168.1.10", 7);
    ASSERT_TRUE(WaitResults(1));
    const SGot r = Results()[0];
    EXPECT_EQ(r.param1, kIp);
    EXPECT_EQ(r.target, kReply);
    EXPECT_EQ(r.seq, 7);
    // No object sends the result, so the sender is -1.
    EXPECT_EQ(r.sender, -1);
    EXPECT_EQ(r.text, "192.168.1.10");
    // The checker answers an address by itself, without a POST to any service.
    EXPECT_EQ(Posts(statussrv::kP2P) + Posts(statussrv::kTps) + Posts(statussrv::kDss), 0);
}

TEST_F(StatusChecker, ASerialIsAskedOnEveryServiceAndReportedOnce) {
    const std::string sn = Serial(1);
    AddDevice(sn);
    status->SetStatus(statussrv::kP2P, sn, State("Online", "127.0.0.2", 8765, 3));
    status->SetStatus(statussrv::kTps, sn, State("Offline"));
    status->SetStatus(statussrv::kDss, sn, State("Online", "10.0.0.7", 8080, 0, "1:0:-1:0"));
    Query(sn, 3);
    ASSERT_TRUE(WaitResults(1));
    // The result may come before the last answer. Only when no query is active can the count below
    // show that later answers did not report the device again.
    ASSERT_TRUE(support::WaitUntil([] { return CDevStatusChecker::ActiveQueries() == 0; }));
    ASSERT_EQ(Results().size(), 1u);
    // The relay says offline, so 4 is missing, and 1 + 8 = 9 remains.
    EXPECT_EQ(Results()[0].param1, kP2P | kDss);
    EXPECT_EQ(Results()[0].seq, 3);
    EXPECT_EQ(Mask(sn), kP2P | kDss);
    {
        XLockObject<CDevStatusChecker> c = CDevStatusChecker::Instance();
        // The getter gives 1 for online and -1 for offline; 0, as for the unknown serial below,
        // means that no status is stored.
        EXPECT_EQ(c->GetDssStatus(sn.c_str()), 1);
        EXPECT_EQ(c->GetDssChannelStatus(sn.c_str(), 0), 1);
        EXPECT_EQ(c->GetDssChannelStatus(sn.c_str(), 1), 0);
        EXPECT_EQ(c->GetDevStatusMask("ffffffffffffffff"), 0);
        EXPECT_EQ(c->GetDssStatus("ffffffffffffffff"), 0);
        EXPECT_EQ(c->GetDssChannelStatus("ffffffffffffffff", 0), 0);
    }
    // One POST per service; the codes are the account service's.
    ASSERT_EQ(Posts(statussrv::kP2P), 1);
    ASSERT_EQ(Posts(statussrv::kTps), 1);
    ASSERT_EQ(Posts(statussrv::kDss), 1);
    // The peer-to-peer question carries no auth code, unlike the other two, which carry the code
    // of their own service.
    EXPECT_EQ(status->Log(statussrv::kP2P)[0].codes, std::vector<std::string>{"<none>"});
    EXPECT_EQ(status->Log(statussrv::kTps)[0].codes, std::vector<std::string>{"tps-" + sn});
    EXPECT_EQ(status->Log(statussrv::kDss)[0].codes, std::vector<std::string>{"dss-" + sn});
    // The device layer reads the same through the hooks.
    EXPECT_EQ(DevCloudServices()->GetDevStatusMask(sn.c_str()), kP2P | kDss);
    EXPECT_EQ(DevCloudServices()->GetDssChannelStatus(sn.c_str(), 0), 1);
}

TEST_F(StatusChecker, PeerToPeerOnlineCompletesWithoutWaitingForTheRelay) {
    const std::string sn = Serial(2);
    AddDevice(sn);
    status->SetStatus(statussrv::kP2P, sn, State("Online", "127.0.0.2", 8765, 1));
    status->SetStatus(statussrv::kDss, sn, State("Offline"));
    Scripted silent;
    silent.silent = true;
    status->Script(statussrv::kTps, silent);
    Scripted held;
    held.hold = true;  // until the DSS answer is in
    status->Script(statussrv::kP2P, held);
    Query(sn);
    // The DSS answer must be in before the peer-to-peer one is released, since a DSS answer that
    // is still awaited would hold the result back.
    ASSERT_TRUE(
        support::WaitUntil([&] { return CDevStatusChecker::Instance()->GetDssStatus(sn.c_str()) == -1; }));
    // The relay's question has reached its server, which never answers; the
    // peer-to-peer one is held at its own (a release before it comes would
    // let go of nothing).
    ASSERT_TRUE(support::WaitUntil([&] { return status->InFlight(statussrv::kTps) == 1; }));
    ASSERT_TRUE(support::WaitUntil([&] { return status->InFlight(statussrv::kP2P) == 1; }));
    status->Release(statussrv::kP2P);
    ASSERT_TRUE(WaitResults(1));
    EXPECT_EQ(status->InFlight(statussrv::kTps), 1) << "the relay's answer is still out";
    EXPECT_EQ(Results()[0].param1 & kP2P, kP2P);
    // Ends the question that would otherwise stay open until its time-out, as TearDown waits for
    // all queries to finish.
    status->StopRole(statussrv::kTps);
}

TEST_F(StatusChecker, PeerToPeerOnlineWaitsForAnAwaitedDssAnswer) {
    const std::string sn = Serial(3);
    AddDevice(sn);
    status->SetStatus(statussrv::kP2P, sn, State("Online", "127.0.0.2", 8765, 1));
    status->SetStatus(statussrv::kTps, sn, State("Offline"));
    status->SetStatus(statussrv::kDss, sn, State("Online", "", 0, 0, "1:0"));
    Scripted held;
    held.hold = true;
    status->Script(statussrv::kDss, held);
    Query(sn);
    // The peer-to-peer answer is in, the DSS one is still out: nobody is told.
    ASSERT_TRUE(support::WaitUntil([&] { return (Mask(sn) & kP2P) != 0; }));
    ASSERT_TRUE(status->WaitRequests(statussrv::kDss, 1));
    EXPECT_EQ(rec->Count(EMSG_ON_DEV_STATUS), 0);
    status->Release(statussrv::kDss);
    ASSERT_TRUE(WaitResults(1));
    EXPECT_EQ(Results()[0].param1, kP2P | kDss) << "the result came with the DSS answer";
}

TEST_F(StatusChecker, FiftyCallsWithinTenSecondsMakeOnePostPerService) {
    const std::string sn = Serial(4);
    AddDevice(sn);
    status->SetStatus(statussrv::kTps, sn, State("Online", "10.0.0.3", 6604, 2));
    support::LogLines log;
    // The calls differ only in seq. Each is a request of its own and gets its own result, although
    // they share one question per service.
    for (int i = 0; i < 50; ++i) Query(sn, i);
    ASSERT_TRUE(WaitResults(50));
    ASSERT_TRUE(support::WaitUntil([] { return CDevStatusChecker::ActiveQueries() == 0; }));
    EXPECT_EQ(Posts(statussrv::kP2P), 1);
    EXPECT_EQ(Posts(statussrv::kTps), 1);
    EXPECT_EQ(Posts(statussrv::kDss), 1);
    // One online query of the NAT servers (which may send its packet again
    // while it waits): one answer for the device.
    EXPECT_EQ(log.With("OnP2PStatus_V0:" + sn).size(), 1u);
    EXPECT_EQ(Mask(sn), kTps);

    // Ten seconds later the services are asked again, and answer anew.
    status->SetStatus(statussrv::kTps, sn, State("Offline"));
    // 1.5 s more than the 10 s during which an answer is reused, so the next query is certain to
    // ask again.
    LetSdkTimePass(11500);
    Query(sn, 99);
    ASSERT_TRUE(WaitResults(51));
    ASSERT_TRUE(support::WaitUntil([] { return CDevStatusChecker::ActiveQueries() == 0; }));
    EXPECT_EQ(Posts(statussrv::kTps), 2);
    EXPECT_EQ(Posts(statussrv::kDss), 2);
    // The new offline answer clears the relay bit that the first one had set.
    EXPECT_EQ(Mask(sn), 0);
}

TEST_F(StatusChecker, AStoppedServerLeavesTheOldStatusesAndARestartedOneIsAskedAgain) {
    std::vector<std::string> sns = {Serial(10), Serial(11), Serial(12), Serial(13)};
    for (const std::string& sn : sns) {
        AddDevice(sn);
        status->SetStatus(statussrv::kTps, sn, State("Online", "10.0.0.3", 6604, 2));
    }
    // Two lists for two separate requests, so that two relay questions can hang at the same time.
    const std::string first = sns[0] + ";" + sns[1], second = sns[2] + ";" + sns[3];
    Query(first + ";" + second);
    ASSERT_TRUE(WaitResults(4));
    for (const std::string& sn : sns) EXPECT_EQ(ResultOf(sn).param1, kTps) << sn;
    ASSERT_TRUE(support::WaitUntil([] { return CDevStatusChecker::ActiveQueries() == 0; }));

    // Later the relay server hangs while two requesters wait; then it stops.
    LetSdkTimePass(11500);
    // Set to offline so that a fresh answer would give 0 and the old status 4; the results then
    // show which of the two was reported.
    for (const std::string& sn : sns) status->SetStatus(statussrv::kTps, sn, State("Offline"));
    Scripted silent;
    silent.silent = true;
    // A script serves one request, so the two coming questions need one each.
    status->Script(statussrv::kTps, silent);
    status->Script(statussrv::kTps, silent);
    Query(first, 1);
    Query(second, 2);
    ASSERT_TRUE(support::WaitUntil([&] { return status->InFlight(statussrv::kTps) == 2; }));
    EXPECT_EQ(Results().size(), 4u) << "nobody is told before the relay answers";
    // Stopping the server breaks both open questions. The failure completes the requests but
    // leaves the stored statuses as they were.
    status->StopRole(statussrv::kTps);
    ASSERT_TRUE(WaitResults(8));
    for (const SGot& r : Results()) EXPECT_EQ(r.param1, kTps) << r.text << ": the old status is reported";
    EXPECT_EQ(Results().size(), 8u);

    // Restarted on the same port: the next query after 10 s sees fresh statuses.
    ASSERT_TRUE(status->StartRole(statussrv::kTps));
    ASSERT_TRUE(support::WaitUntil([] { return CDevStatusChecker::ActiveQueries() == 0; }));
    LetSdkTimePass(11500);
    Query(first + ";" + second, 3);
    ASSERT_TRUE(WaitResults(12));
    for (const SGot& r : Results()) {
        // The eight earlier results are still recorded, so seq 3 picks out those of the last
        // query.
        if (r.seq == 3) {
            EXPECT_EQ(r.param1, 0) << r.text;
        }
    }
    // One POST for the first list, two that hung and one after the restart.
    EXPECT_EQ(Posts(statussrv::kTps), 4);
}

TEST_F(StatusChecker, AnAnswerAfterNineSecondsIsTaken) {
    const std::string sn = Serial(20);
    AddDevice(sn);
    status->SetStatus(statussrv::kTps, sn, State("Online", "10.0.0.3", 6604, 2));
    Scripted late;
    late.hold = true;
    status->Script(statussrv::kTps, late);
    Query(sn);
    ASSERT_TRUE(support::WaitUntil([&] { return status->InFlight(statussrv::kTps) == 1; }));
    // The answer goes 9 s of SDK time after the question came, with the
    // clock slowed from there: a busy machine's delays (before the test saw
    // the question, and before the SDK reads the answer) cannot carry it past
    // the 10 s time-out.
    support::SlowedAt nine(XClock::NowMs() + 9000);
    ASSERT_TRUE(nine.Reached());
    status->Release(statussrv::kTps);
    // The clock is still slowed here, so the answer's way through the SDK is given more time than
    // usual.
    ASSERT_TRUE(WaitResults(1, 30000));
    EXPECT_EQ(Results()[0].param1, kTps);
}

TEST_F(StatusChecker, AnAnswerAfterElevenSecondsIsLostAndTheOldStatusReported) {
    const std::string sn = Serial(21);
    AddDevice(sn);
    status->SetStatus(statussrv::kTps, sn, State("Online", "10.0.0.3", 6604, 2));
    Query(sn, 1);
    ASSERT_TRUE(WaitResults(1));
    ASSERT_TRUE(support::WaitUntil([] { return CDevStatusChecker::ActiveQueries() == 0; }));
    LetSdkTimePass(11500);
    // If the late answer were taken after all, the mask would be 0 instead of 4.
    status->SetStatus(statussrv::kTps, sn, State("Offline"));
    // With the clock at double speed, the 5.5 s delay outlasts the 10 s time-out while the test
    // waits only half as long.
    support::ClockSpeed twice(2.0);
    Scripted late;
    late.delayMs = 5500;  // 11 s of the SDK clock
    status->Script(statussrv::kTps, late);
    Query(sn, 2);
    ASSERT_TRUE(WaitResults(2, 30000));
    EXPECT_EQ(ResultOf(sn).seq, 2);
    EXPECT_EQ(ResultOf(sn).param1, kTps) << "the query failed: the old status stands";
}

TEST_F(StatusChecker, AFirstRefusalOpensTheServiceALaterOneIsReported) {
    const std::string sn = Serial(30);
    AddDevice(sn, /*tps=*/false);  // the relay service is not opened yet: no code
    status->SetStatus(statussrv::kTps, sn, State("Online", "10.0.0.3", 6604, 2));
    Query(sn, 1);
    ASSERT_TRUE(WaitResults(1));
    EXPECT_EQ(Results()[0].param1, kTps) << "told only after the service was opened and asked again";
    ASSERT_TRUE(support::WaitUntil([] { return CDevStatusChecker::ActiveQueries() == 0; }));
    // The account service was asked once to open the relay service, after it had no code to give.
    ASSERT_EQ(web->Log("c934").size(), 1u);
    // The refused attempt does not count here: the relay server saw a single POST, already with
    // the code made by the opening.
    ASSERT_EQ(Posts(statussrv::kTps), 1);
    EXPECT_EQ(status->Log(statussrv::kTps)[0].codes, std::vector<std::string>{"tps-opened-" + sn});

    // A refusal within 60000 s of the last answer is stored and reported.
    LetSdkTimePass(11500);
    status->SetStatus(statussrv::kTps, sn, State("NotAllowed"));
    Query(sn, 2);
    ASSERT_TRUE(WaitResults(2));
    ASSERT_TRUE(support::WaitUntil([] { return CDevStatusChecker::ActiveQueries() == 0; }));
    EXPECT_EQ(ResultOf(sn).param1 & kTps, 0);
    EXPECT_EQ(web->Log("c934").size(), 1u) << "no second opening";
    EXPECT_EQ(Posts(statussrv::kTps), 2);
}

TEST_F(StatusChecker, ADeviceOnTheLanGetsTheIpBit) {
    const std::string near = Serial(40), far = Serial(41);
    AddDevice(near);
    AddDevice(far);
    SSearchDevInfo found{};
    snprintf(found.MAC, sizeof found.MAC, "00:12:34:56:78:9a");
    snprintf(found.SN, sizeof found.SN, "%s", near.c_str());
    found.HostIP = 0x0100007f;
    found.TCPPort = 34567;
    // Hands the find straight to the registry, with no search on the network. The serial number in
    // SN links it to the queried device.
    CDataCenter::Instance()->OnSearchDevs(&found, 1);
    Query(near + ";" + far);
    ASSERT_TRUE(WaitResults(2));
    EXPECT_EQ(ResultOf(near).param1 & kIp, kIp);
    EXPECT_EQ(ResultOf(far).param1 & kIp, 0);
}

TEST_F(StatusChecker, TheLanSearchIsReadWithoutTheCheckersLock) {
    // The look-up is a lambda without captures, so it reaches the test's promises through static
    // pointers. They are valid only while this test runs.
    static std::promise<void>* entered;
    static std::shared_future<void>* release;
    std::promise<void> enteredP, releaseP;
    std::shared_future<void> releaseF = releaseP.get_future().share();
    entered = &enteredP;
    release = &releaseF;
    CDevStatusChecker::SetLanLookup([](const char*) {
        // A promise can be set only once and throws the second time, so the query below may cause
        // no more than one look-up. That is why it names a single serial.
        entered->set_value();
        release->wait();
        return true;
    });
    AddDevice(Serial(50));
    Query("10.1.2.3;" + Serial(50));  // the address needs no look-up; the serial's completion does
    ASSERT_EQ(enteredP.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // While the look-up waits, getters and answers go on.
    auto getter = std::async(std::launch::async, [] { return Mask("10.1.2.3"); });
    ASSERT_EQ(getter.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the getter was blocked";
    EXPECT_EQ(getter.get(), kIp);
    releaseP.set_value();
    ASSERT_TRUE(WaitResults(2));
    // The bit comes from the look-up's answer alone; no device was reported to the registry.
    EXPECT_EQ(ResultOf(Serial(50)).param1 & kIp, kIp);
}

TEST_F(StatusChecker, ClearAllDropsTheWaitingRequesters) {
    const std::string sn = Serial(60);
    AddDevice(sn);
    Scripted silent;
    silent.silent = true;
    // The unanswered DSS question keeps the request waiting until the logout.
    status->Script(statussrv::kDss, silent);
    // Through the registry: the state request and the logout.
    CDataCenter* center = CDataCenter::Instance();
    support::ResultSink sink;
    PostMsg(center->GetHandle(),
            new XMSG(-1, EMSG_SYS_GET_DEV_STATE, 0, 0, 0, nullptr, sn.c_str(), nullptr, 5, 77));
    ASSERT_TRUE(support::WaitUntil([&] { return status->InFlight(statussrv::kDss) == 1; }));
    PostMsg(center->GetHandle(), new XMSG(-1, EMSG_SYS_LOGOUT));
    // The logout is handled on the registry's side, and an empty device table shows that it has
    // cleared the checker.
    ASSERT_TRUE(support::WaitUntil([] { return CDevStatusChecker::Instance()->DeviceCount() == 0; }));
    // The DSS question now fails after its requester was dropped, which must not produce an
    // answer.
    status->StopRole(statussrv::kDss);
    ASSERT_TRUE(support::WaitUntil([] { return CDevStatusChecker::ActiveQueries() == 0; }));
    // Everything after the logout has reached the registry by now.
    PostMsg(center->GetHandle(),
            new XMSG(-1, EMSG_SYS_GET_DEV_STATE, 0, 0, 0, nullptr, "10.9.9.9", nullptr, 6, 77));
    ASSERT_TRUE(sink.WaitFor([](const SGot& g) { return g.text == "10.9.9.9"; }));
    EXPECT_EQ(sink.Size(), 1u) << "a dropped request was answered";
}

TEST_F(StatusChecker, TheRegistryAnswersStateRequestsThroughTheHooks) {
    const std::string sn = Serial(70);
    AddDevice(sn);
    status->SetStatus(statussrv::kDss, sn, State("Online", "", 0, 0, "1:0"));
    support::ResultSink sink;
    // The last two arguments, 9 and 555, are the sequence number and the window handle; the handle
    // comes back in each answer.
    PostMsg(CDataCenter::Instance()->GetHandle(), new XMSG(-1, EMSG_SYS_GET_DEV_STATE, 0, 0, 0, nullptr,
                                                           (sn + ";10.0.0.5").c_str(), nullptr, 9, 555));
    ASSERT_TRUE(sink.WaitCount(2));
    for (const SGot& g : sink.Got()) {
        EXPECT_EQ(g.id, EMSG_SYS_GET_DEV_STATE);
        EXPECT_EQ(g.hWnd, 555);
        // One answer per list entry, each with its own mask: 8 for the serial and 64 for the
        // address.
        EXPECT_EQ(g.param1, g.text == sn ? kDss : kIp) << g.text;
    }
}

TEST_F(StatusChecker, TwoHundredFiftySixSerialsMakeOnePostPerServiceAndEightNatBatches) {
    NatClock::SetSpeed(1.0);  // no batch is sent twice while its answers come in
    // 256 is the most entries that one list can hold.
    std::string list;
    std::vector<std::string> sns;
    for (int i = 0; i < 256; ++i) {
        sns.push_back(Serial(1000 + i));
        list += sns.back() + ";";
        AddDevice(sns.back());
        ZVAccountAPI::SDevAuthCodeInfo codes{};
        snprintf(codes.tps, sizeof codes.tps, "tps-%s", sns.back().c_str());
        snprintf(codes.dss, sizeof codes.dss, "dss-%s", sns.back().c_str());
        // The codes are also cached in the account object beforehand, so no serial has to wait for
        // the web service and all can go into one POST.
        IZVAccount::Instance()->SetAuthCode(sns.back().c_str(), &codes);
        // Odd devices are online at the DSS service; even ones fall back on the offline default
        // set below.
        if (i % 2) status->SetStatus(statussrv::kDss, sns.back(), State("Online", "", 0, 0, "1:0"));
    }
    status->SetDefault(statussrv::kDss, State("Offline"));
    const int natBefore = s_nat->Stats().uuidQueries;
    Query(list);
    ASSERT_TRUE(WaitResults(256, 60000));
    ASSERT_TRUE(support::WaitUntil([] { return CDevStatusChecker::ActiveQueries() == 0; }, 60000));
    NatClock::SetSpeed(10.0);
    EXPECT_EQ(Posts(statussrv::kP2P), 1);
    EXPECT_EQ(Posts(statussrv::kTps), 1);
    EXPECT_EQ(Posts(statussrv::kDss), 1);
    EXPECT_EQ(status->Log(statussrv::kDss)[0].serials.size(), 256u);
    // 256 serials in 8 queries makes 32 serials per batch.
    EXPECT_EQ(s_nat->Stats().uuidQueries - natBefore, 8);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(ResultOf(sns[static_cast<size_t>(i)]).param1, i % 2 ? kDss : 0) << i;
}

TEST_F(StatusChecker, QueriesAndGettersFromEightThreads) {
    std::vector<std::string> sns;
    for (int i = 0; i < 16; ++i) {
        sns.push_back(Serial(2000 + i));
        AddDevice(sns.back());
        status->SetStatus(statussrv::kP2P, sns.back(),
                          State(i % 2 ? "Online" : "Offline", "127.0.0.2", 8765, 1));
        status->SetStatus(statussrv::kDss, sns.back(), State("Online", "", 0, 0, "1:0:-1:0"));
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Each thread asks for four devices, some shared with others.
            std::string list;
            // Thread t takes four devices from index 2t on, wrapping at 16: thread 0 asks for 0 to
            // 3, thread 1 for 2 to 5 and thread 7 for 14, 15, 0 and 1. Each device thus has two
            // requesters.
            for (int k = 0; k < 4; ++k) list += sns[static_cast<size_t>((t * 2 + k) % 16)] + ";";
            CDevStatusChecker::QueryStatus(list.c_str(), h, kReply, 10, t);
            while (!stop.load()) {
                for (const std::string& sn : sns) {
                    // One lock covers the four calls and is released after each device, so answers
                    // can be stored in between.
                    XLockObject<CDevStatusChecker> c = CDevStatusChecker::Instance();
                    c->GetDevStatusMask(sn.c_str());
                    c->GetDssStatus(sn.c_str());
                    c->GetDssChannelStatus(sn.c_str(), 1);
                    c->PrintStatus(sn.c_str());
                }
                DevCloudServices()->GetDevStatusMask(sns[static_cast<size_t>(t)].c_str());
                std::this_thread::yield();
            }
        });
    }
    // 8 threads with 4 devices each give 32 results. The outcome is kept and checked only after
    // the joins, because an assertion that returned earlier would destroy running threads and end
    // the program.
    const bool all = WaitResults(32, 60000);
    stop = true;
    for (std::thread& th : threads) th.join();
    ASSERT_TRUE(all);
    ASSERT_TRUE(support::WaitUntil([] { return CDevStatusChecker::ActiveQueries() == 0; }));
    // Even devices have 8 alone, odd ones 1 + 8 = 9.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Mask(sns[static_cast<size_t>(i)]), (i % 2 ? kP2P : 0) | kDss) << i;
}
