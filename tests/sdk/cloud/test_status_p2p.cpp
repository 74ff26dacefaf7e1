// The device status checker and the NAT-traversal library: the online query
// of the NAT servers (P2P_V0), and the peer-to-peer server that an online
// P2P status names, handed to the library so that a connect needs no UUID
// look-up. The NAT servers (natsrv), the device end of the library (natdev)
// and the status servers (statussrv) run in the program's private network
// namespace.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "StatusSrv.h"
#include "sdk/account/ZVAccountAPI.h"
#include "sdk/cloud/CloudHooks.h"
#include "sdk/cloud/DevStatusChecker.h"
#include "sdk/net/nat/NatTestEnv.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "support/Recorder.h"
#include "support/Wait.h"

BRINDLE_PRIVATE_NETNS();

using namespace std::chrono_literals;
using nattest::DeviceProcess;
using nattest::kServerIp;
using statussrv::DevState;
using ZVAccountAPI::IZVAccount;

namespace {

constexpr double kSpeed = 5.0;
constexpr int kP2P = 1, kP2PV0 = 32;

class StatusP2P : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        InitXBase(4);
        InstallCloudServices();
        NatClock::SetSpeed(kSpeed);
        nattest::LoopbackOnlyLocalAddrs();
        nat = std::make_unique<natsrv::NatSrv>();
        ASSERT_TRUE(nat->Start()) << nat->Error();
        jx_nat_callbacks cb = nattest::PhoneSink::Callbacks();
        ASSERT_EQ(jx_nat_init(kServerIp, 8000, nullptr, 0, &cb, JX_NAT_CLIENT_PHONE), 1);

        m_saved = DeploySettings();
        ASSERT_TRUE(status.Start());
        SDeploySettings& cfg = DeploySettings();
        cfg.statusP2PServerHost = cfg.statusTpsServerHost = cfg.statusDssServerHost = "127.0.0.1";
        cfg.statusP2PServerPort = status.Port(statussrv::kP2P);
        cfg.statusTpsServerPort = status.Port(statussrv::kTps);
        cfg.statusDssServerPort = status.Port(statussrv::kDss);
        status.SetCodeSource([](const std::string& serial, statussrv::Role role) {
            return std::string(role == statussrv::kTps ? "tps-" : "dss-") + serial;
        });
        rec = new support::CRecorder();
        CDevStatusChecker::Instance()->ClearAll();
    }
    void TearDown() override {
        if (!rec) return;
        EXPECT_TRUE(support::WaitUntil([] { return CDevStatusChecker::ActiveQueries() == 0; }, 30000));
        for (const std::string& e : status.Errors()) ADD_FAILURE() << "refused: " << e;
        CDevStatusChecker::Instance()->ClearAll();
        IZVAccount::Instance()->ClearAuthCodes();
        m_devs.clear();
        jx_nat_deinit();
        nat->Stop();
        status.Stop();
        DestroyObj(rec->GetHandle());
        DeploySettings() = m_saved;
    }
    // The device end of the library, registered with the NAT servers under
    // |serial|, with the account's codes cached.
    void StartDevice(const std::string& serial) {
        m_devs.push_back(std::make_unique<DeviceProcess>(serial, kSpeed, true));
        ASSERT_TRUE(m_devs.back()->Started());
        ASSERT_EQ(m_devs.back()->WaitLine("init", 30s), "init 1");
        ASSERT_TRUE(nat->WaitRegistered(serial, 1, 30000));
        ZVAccountAPI::SDevAuthCodeInfo codes{};
        snprintf(codes.tps, sizeof codes.tps, "tps-%s", serial.c_str());
        snprintf(codes.dss, sizeof codes.dss, "dss-%s", serial.c_str());
        IZVAccount::Instance()->SetAuthCode(serial.c_str(), &codes);
    }
    // The status mask of the result for |serial|, -1 when none came in time.
    int Result(const std::string& serial) {
        support::SGot g;
        if (!rec->WaitFor(
                [&](const support::SGot& r) { return r.id == EMSG_DEV_STATUS_RESULT && r.text == serial; },
                &g, 20000))
            return -1;
        return g.param1;
    }

    std::unique_ptr<natsrv::NatSrv> nat;
    statussrv::StatusSrv status;
    support::CRecorder* rec = nullptr;

private:
    std::vector<std::unique_ptr<DeviceProcess>> m_devs;
    SDeploySettings m_saved;
};

}  // namespace

TEST_F(StatusP2P, TheNatServersTellWhichDevicesAreOnline) {
    const std::string on = "00000000aa000001", off = "00000000aa000002";
    StartDevice(on);
    ASSERT_EQ(CDevStatusChecker::QueryStatus((on + ";" + off).c_str(), rec->GetHandle(), 1, 10, 0), 0);
    EXPECT_EQ(Result(on), kP2PV0);
    EXPECT_EQ(Result(off), 0);
    EXPECT_EQ(nat->Stats().uuidQueries, 1) << "both in one batch";
}

TEST_F(StatusP2P, AnOnlinePeerToPeerStatusLetsAConnectSkipTheLookup) {
    const std::string known = "00000000bb000001", unknown = "00000000bb000002";
    StartDevice(known);
    StartDevice(unknown);
    // The UUID server says both are offline: only what the status server
    // told can lead a connect to them.
    nat->Configure([&](natsrv::SNatSrvConfig& c) {
        c.uuidStatus[known] = -3;
        c.uuidStatus[unknown] = -3;
    });
    DevState online;
    online.status = "Online";
    online.serverIp = kServerIp;
    online.serverPort = 8765;
    online.natType = nat->RegisteredNatType(known);
    status.SetStatus(statussrv::kP2P, known, online);
    // After the NAT servers' answer, which drops what the library knew: the
    // status server answers once every other query is done.
    statussrv::Scripted held;
    held.hold = true;
    status.Script(statussrv::kP2P, held);
    ASSERT_EQ(CDevStatusChecker::QueryStatus((known + ";" + unknown).c_str(), rec->GetHandle(), 1, 10, 0), 0);
    ASSERT_TRUE(support::WaitUntil(
        [&] { return CDevStatusChecker::ActiveQueries() == 1 && status.InFlight(statussrv::kP2P) == 1; }));
    status.Release(statussrv::kP2P);
    EXPECT_EQ(Result(known), kP2P);
    EXPECT_EQ(Result(unknown), 0);
    ASSERT_TRUE(support::WaitUntil([] { return CDevStatusChecker::ActiveQueries() == 0; }));

    const int before = nat->Stats().uuidQueries;
    const int id = jx_nat_connect(known.c_str(), 0);
    EXPECT_GT(id, 0);
    EXPECT_EQ(nat->Stats().uuidQueries, before) << "no look-up on port 8777";
    if (id > 0) jx_nat_close(id);

    EXPECT_LE(jx_nat_connect(unknown.c_str(), 0), 0)
        << "without the status server's word the look-up decides";
    EXPECT_GT(nat->Stats().uuidQueries, before);
}
