// The device status checker and the NAT-traversal library: the online query
// of the NAT servers (P2P_V0), asked again while it cannot be sent (no UDP
// port to be had) and given up 12 s on, and the peer-to-peer server that an
// online P2P status names, handed to the library so that a connect needs no
// UUID look-up. The NAT servers (natsrv), the device end of the library (natdev)
// and the status servers (statussrv) run in the program's private network
// namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "StatusSrv.h"
#include "sdk/account/ZVAccountAPI.h"
#include "sdk/cloud/CloudHooks.h"
#include "sdk/cloud/DevStatusChecker.h"
#include "sdk/net/nat/NatTestEnv.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "support/ClockSpeed.h"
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

// The NAT library's line for a query that could get no socket.
constexpr char kNoSocket[] = "create udpSender failed";
// A message of the test's own, behind which every earlier one has arrived.
constexpr int kMarker = 990001;
// Time-out of the requests of the retry tests (seconds): the status
// servers' answers come well within it even on a busy machine, so that only
// the online query decides when a request completes.
constexpr int kRequestSec = 30;

// The program's standard output, where the NAT library prints its lines,
// goes to a file of its own while this lives; what was printed meanwhile
// (test failures included) is passed on at the end.
class StdoutCapture {
public:
    StdoutCapture() {
        char path[] = "/tmp/status-p2p-stdout-XXXXXX";
        m_fd = mkstemp(path);
        if (m_fd < 0) return;
        unlink(path);
        fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        dup2(m_fd, STDOUT_FILENO);
    }
    ~StdoutCapture() {
        fflush(stdout);
        if (m_saved >= 0) {
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
            const std::string text = Text();
            fwrite(text.data(), 1, text.size(), stdout);
            fflush(stdout);
        }
        if (m_fd >= 0) close(m_fd);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    bool Active() const { return m_saved >= 0; }
    // Lines printed so far that contain |part|.
    int Count(const std::string& part) const {
        const std::string text = Text();
        int found = 0;
        for (size_t i = text.find(part); i != std::string::npos; i = text.find(part, i + part.size()))
            ++found;
        return found;
    }

private:
    std::string Text() const {
        std::string text;
        char buf[8192];
        for (off_t at = 0;;) {
            const ssize_t n = pread(m_fd, buf, sizeof buf, at);
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
            at += n;
        }
        return text;
    }

    int m_fd = -1;
    int m_saved = -1;
};

// Leaves no UDP port to be had for a bind to port 0 while it lives, as when
// a host has run out of them: in the program's private network namespace
// the range of such ports shrinks to one, which a socket of its own holds.
// Sockets bound before keep working; TCP connections still get their port.
class NoFreeUdpPorts {
public:
    NoFreeUdpPorts() {
        if (!ReadFile(kRange, &m_saved)) return;
        m_sock = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        socklen_t len = sizeof a;
        if (m_sock < 0 || bind(m_sock, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(m_sock, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        const std::string port = std::to_string(ntohs(a.sin_port));
        m_narrowed = WriteFile(kRange, port + " " + port);
    }
    ~NoFreeUdpPorts() {
        if (m_narrowed) WriteFile(kRange, m_saved);
        if (m_sock >= 0) close(m_sock);
    }
    NoFreeUdpPorts(const NoFreeUdpPorts&) = delete;
    NoFreeUdpPorts& operator=(const NoFreeUdpPorts&) = delete;

    // Whether a socket bound as the NAT library binds its query sockets
    // (any address, port 0, SO_REUSEADDR) is now refused.
    bool Full() const {
        if (!m_narrowed) return false;
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        if (s < 0) return false;
        int one = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        const bool refused = bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0;
        close(s);
        return refused;
    }

private:
    static constexpr char kRange[] = "/proc/sys/net/ipv4/ip_local_port_range";
    static bool ReadFile(const char* path, std::string* out) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        char buf[64];
        const ssize_t n = read(fd, buf, sizeof buf - 1);
        close(fd);
        if (n <= 0) return false;
        out->assign(buf, static_cast<size_t>(n));
        return true;
    }
    static bool WriteFile(const char* path, const std::string& text) {
        const int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return ok;
    }

    std::string m_saved;
    int m_sock = -1;
    bool m_narrowed = false;
};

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
                [&](const support::SGot& r) { return r.id == EMSG_ON_DEV_STATUS && r.text == serial; }, &g,
                20000))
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

// A batch whose online query cannot be sent is asked again every 100 ms:
// once a socket can be had again, the answer comes through and the
// requester hears that the device is online.
TEST_F(StatusP2P, AFailingOnlineQueryIsAskedAgainUntilItGoesThrough) {
    const std::string on = "00000000cc000001";
    StartDevice(on);
    support::ClockSpeed fast(kSpeed);
    uint64_t asked = 0;
    {
        StdoutCapture out;
        ASSERT_TRUE(out.Active());
        NoFreeUdpPorts none;
        ASSERT_TRUE(none.Full());
        asked = XClock::NowMs();
        ASSERT_EQ(CDevStatusChecker::QueryStatus(on.c_str(), rec->GetHandle(), 1, kRequestSec, 1), 0);
        // The status servers answer offline meanwhile: the request waits
        // for the online query.
        ASSERT_TRUE(support::WaitUntil([&] { return out.Count(kNoSocket) >= 3; }, 30000));
    }
    support::SGot g;
    ASSERT_TRUE(rec->WaitFor(
        [&](const support::SGot& r) { return r.id == EMSG_ON_DEV_STATUS && r.text == on; }, &g, 30000));
    EXPECT_EQ(g.param1, kP2PV0);
    EXPECT_EQ(g.seq, 1);
    EXPECT_GE(g.at - asked, 200u) << "three failed calls, 100 ms apart, came first";
    EXPECT_EQ(nat->Stats().uuidQueries, 1) << "only the call that had a socket reached the servers";
    EXPECT_EQ(CDevStatusChecker::Instance()->GetDevStatusMask(on.c_str()), kP2PV0);
}

// A batch whose online query keeps failing is given up 12 s after its first
// call, having called every 100 ms meanwhile. Its device gets no answer of
// that kind, so the requester is not told; the next answer for the device,
// after the request's time-out, tells it.
TEST_F(StatusP2P, AnOnlineQueryThatKeepsFailingIsGivenUpAfterTwelveSeconds) {
    const std::string on = "00000000cc000002";
    StartDevice(on);
    support::ClockSpeed fast(kSpeed);
    uint64_t asked = 0, ended = 0;
    int calls = 0;
    {
        StdoutCapture out;
        ASSERT_TRUE(out.Active());
        NoFreeUdpPorts none;
        ASSERT_TRUE(none.Full());
        asked = XClock::NowMs();
        ASSERT_EQ(CDevStatusChecker::QueryStatus(on.c_str(), rec->GetHandle(), 1, kRequestSec, 1), 0);
        ASSERT_TRUE(support::WaitUntil([] { return CDevStatusChecker::ActiveQueries() == 0; }, 60000));
        ended = XClock::NowMs();
        calls = out.Count(kNoSocket);
    }
    EXPECT_GE(ended - asked, 12000u) << calls << " calls";
    // Calls 100 ms apart within 12 s: 121 at most (one more for the clock's
    // rounding); a quarter of that even when the thread waits long for a core.
    EXPECT_LE(calls, 12000 / 100 + 2);
    EXPECT_GE(calls, 30);
    EXPECT_EQ(nat->Stats().uuidQueries, 0);

    // Every result message posted so far has arrived behind the marker.
    PostMsg(rec->GetHandle(), new XMSG(-1, kMarker));
    ASSERT_TRUE(rec->WaitId(kMarker));
    EXPECT_EQ(rec->Count(EMSG_ON_DEV_STATUS), 0) << "the online answer is still awaited";
    EXPECT_EQ(CDevStatusChecker::Instance()->GetDevStatusMask(on.c_str()) & kP2PV0, 0);

    // Once the first request's time-out has passed (nothing is in flight:
    // the clock may run faster meanwhile), a new request asks again, and
    // its first answer completes the first request.
    XClock::SetSpeed(20.0);
    const uint64_t expired = asked + (kRequestSec + 2) * 1000;
    ASSERT_TRUE(support::WaitUntil([&] { return XClock::NowMs() >= expired; }, 30000));
    XClock::SetSpeed(kSpeed);
    ASSERT_EQ(rec->Count(EMSG_ON_DEV_STATUS), 0) << "time alone completes no request";
    ASSERT_EQ(CDevStatusChecker::QueryStatus(on.c_str(), rec->GetHandle(), 1, kRequestSec, 2), 0);
    EXPECT_TRUE(rec->WaitIdSeq(EMSG_ON_DEV_STATUS, 1, nullptr, 30000));
    support::SGot second;
    ASSERT_TRUE(rec->WaitIdSeq(EMSG_ON_DEV_STATUS, 2, &second, 30000));
    EXPECT_EQ(second.param1, kP2PV0) << "the status servers say offline, the NAT servers online";
    EXPECT_EQ(nat->Stats().uuidQueries, 1);
}
