// Hole punching against a scripted device end: the test plays the device
// with plain sockets (registration, its connect answer, probes) while the
// phone end runs the library, so that datagrams from other senders can be
// put in its way.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <future>

#include "NatTestEnv.h"
#include "sdk/net/nat/CPeerConnect.h"
#include "sdk/net/nat/CUdpSender.h"
#include "sdk/net/nat/NatDatagram.h"

BRINDLE_PRIVATE_NETNS();

namespace {

using namespace nattest;
using namespace NatDgram;
using namespace std::chrono_literals;

// Slow enough that the script acts within the punching window (about 3.8 s
// of the library's clock).
constexpr double kSpeed = 1.0;
constexpr const char* kDevUuid = "FAKEDEV0001";

struct Dgram {
    std::vector<uint8_t> data;
    sockaddr_in from{};
    uint32_t Word() const { return WordOf(data.data(), data.size()); }
};

// Next datagram on |sock| whose word is |word| (0: any), or an empty one.
Dgram Recv(CUdpSender& sock, uint32_t word, int boundMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        uint8_t buf[4096];
        Dgram d;
        int n = sock.RecvFrom(buf, sizeof buf, &d.from);
        if (n > 0) {
            d.data.assign(buf, buf + n);
            if (word == 0 || d.Word() == word) return d;
            continue;
        }
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Dgram{};
        pollfd p{sock.GetSocket(), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()));
    }
}

void SendProbeLike(CUdpSender& from, uint32_t word, const char* uuid, const sockaddr_in& to, int flags = 0) {
    uint8_t b[112] = {};
    PutLE32(b, word);
    PutLE32(b + 4, 4242);
    PutText(b + 8, 100, uuid);
    PutLE16(b + 110, static_cast<uint16_t>(flags));
    from.SendTo(b, sizeof b, to);
}

void SendHeartbeat(CUdpSender& from, const sockaddr_in& to, int len) {
    uint8_t b[9] = {};
    PutLE32(b, P2P_HEARTBEAT);
    from.SendTo(b, len, to);
}

class NatPunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        NatClock::SetSpeed(kSpeed);
        LoopbackOnlyLocalAddrs();
        jx_nat_set_cache_enable(1);
        PhoneSink::Get().Reset();
        m_srv = std::make_unique<natsrv::NatSrv>();
        ASSERT_TRUE(m_srv->Start()) << m_srv->Error();
        jx_nat_callbacks cb = PhoneSink::Callbacks();
        ASSERT_EQ(jx_nat_init(kServerIp, 8000, nullptr, 0, &cb, JX_NAT_CLIENT_PHONE), 1);
        MakeSockAddr(kServerIp, 8765, &m_server);
    }
    void TearDown() override {
        if (m_connect.valid()) m_connect.wait();
        jx_nat_deinit();
        if (m_srv) m_srv->Stop();
    }

    // Registers the scripted device, starts the phone's connect and answers
    // the forwarded request from socket C. Returns the phone's first probe.
    Dgram StartConnect() {
        uint8_t reg[64];
        size_t n = BuildRegisterReq(reg, sizeof reg, kDevUuid, 0, 1);
        m_mgr.SendTo(reg, static_cast<int>(n), m_server);
        EXPECT_TRUE(m_srv->WaitRegistered(kDevUuid, 1, 5000));
        m_connect = std::async(std::launch::async, [] { return jx_nat_connect(kDevUuid, 0); });

        Dgram fwd = Recv(m_mgr, CONNECT_REQ);
        SConnectReq q{};
        EXPECT_TRUE(ParseConnectReq(fwd.data.data(), fwd.data.size(), &q));
        m_phoneUuid = q.uuid;
        SConnectReq a{};
        a.serial = 4242;
        snprintf(a.uuid, sizeof a.uuid, "%s", kDevUuid);
        snprintf(a.destUuid, sizeof a.destUuid, "%s", q.uuid);
        snprintf(a.wanIp, sizeof a.wanIp, "127.0.0.1");
        a.wanPort = m_c.GetLocalPort();
        a.localPort = m_c.GetLocalPort();
        a.peerSerial = q.serial;
        uint8_t req[NAT_CONNECT_REQ_LEN];
        n = BuildConnectReq(req, sizeof req, a, false);
        m_c.SendTo(req, static_cast<int>(n), m_server);
        Dgram probe = Recv(m_c, P2P_PROBE);
        m_phone = probe.from;
        return probe;
    }
    bool ConnectPending() { return m_connect.wait_for(0s) != std::future_status::ready; }

    std::unique_ptr<natsrv::NatSrv> m_srv;
    sockaddr_in m_server{};
    sockaddr_in m_phone{};
    std::string m_phoneUuid;
    std::future<int> m_connect;
    CUdpSender m_mgr{0};  // the scripted device's manager socket
    CUdpSender m_c{0};    // its connection socket, announced to the phone
    CUdpSender m_u{0};    // a socket of the device not announced to the phone
    CUdpSender m_r{0};    // someone else
};

TEST_F(NatPunchTest, ProbesAndAnswersCountOnlyWithThePeersUuid) {
    Dgram probe = StartConnect();
    ASSERT_FALSE(probe.data.empty());
    char uuid[101];
    GetText(probe.data.data() + 8, 100, uuid, sizeof uuid);
    EXPECT_EQ(uuid, m_phoneUuid);

    // A stranger answers, probes and beats its heart with another UUID (or none).
    SendProbeLike(m_r, P2P_PROBE_RSP, "ROGUE", m_phone, NAT_FLAG_SLEEP_CAPABLE);
    SendProbeLike(m_r, P2P_PROBE, "ROGUE", m_phone);
    SendHeartbeat(m_r, m_phone, 8);
    // Two more probe cycles show that the phone still punches.
    EXPECT_FALSE(Recv(m_c, P2P_PROBE).data.empty());
    EXPECT_FALSE(Recv(m_c, P2P_PROBE).data.empty());
    EXPECT_TRUE(ConnectPending());
    EXPECT_TRUE(Recv(m_r, 0, 50).data.empty()) << "nothing is answered to the stranger";

    // The device probes from an address it never announced: with its UUID
    // that address is answered and becomes the confirmed one.
    SendProbeLike(m_u, P2P_PROBE, kDevUuid, m_phone);
    Dgram rsp = Recv(m_u, P2P_PROBE_RSP);
    ASSERT_FALSE(rsp.data.empty());
    GetText(rsp.data.data() + 8, 100, uuid, sizeof uuid);
    EXPECT_EQ(uuid, m_phoneUuid);
    SendProbeLike(m_u, P2P_PROBE_RSP, kDevUuid, m_phone);
    int id = m_connect.get();
    ASSERT_GE(id, 100);
    EXPECT_EQ(PhoneSink::Get().WaitEvent("connected", id, 5s), id);

    // Data goes to the confirmed address only.
    ASSERT_EQ(jx_nat_send(id, "hello", 5, 1, 1), 5);
    Dgram data = Recv(m_u, P2P_DATA);
    ASSERT_EQ(data.data.size(), 12u + 12u + 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data.data() + 24), 5), "hello");
    EXPECT_TRUE(Recv(m_c, P2P_DATA, 50).data.empty());

    // Raw payload from the peer (not a reliable-UDP slice) reaches the
    // callback unchanged; the same from a stranger does not.
    uint8_t raw[64];
    const uint8_t text[] = "raw-bytes";
    size_t n = BuildP2PData(raw, sizeof raw, text, sizeof text);
    m_r.SendTo(raw, static_cast<int>(n), m_phone);
    m_u.SendTo(raw, static_cast<int>(n), m_phone);
    ASSERT_TRUE(PhoneSink::Get().WaitBytes(id, sizeof text, 5s));
    EXPECT_EQ(PhoneSink::Get().Data(id).size(), sizeof text);

    // The peer did not announce sleeping: a close says bye.
    EXPECT_EQ(jx_nat_close(id), 0);
    EXPECT_FALSE(Recv(m_u, P2P_BYE).data.empty());
    EXPECT_EQ(PhoneSink::Get().WaitEvent("disconnected", id, 5s), id);
}

TEST_F(NatPunchTest, SilenceOfThePeerClosesTheLink) {
    StartConnect();
    SendProbeLike(m_c, P2P_PROBE_RSP, kDevUuid, m_phone);
    int id = m_connect.get();
    ASSERT_GE(id, 100);
    EXPECT_EQ(PhoneSink::Get().WaitEvent("connected", id, 5s), id);
    EXPECT_EQ(jx_nat_send(id, std::string(40992, 'a').data(), 40992, 1, 1), 40992);
    EXPECT_EQ(jx_nat_send(id, std::string(40993, 'a').data(), 40993, 1, 1), -1);

    // Neither 9-byte heartbeats from the peer nor proper ones from a stranger
    // are a sign of life: after 30 s of the library's clock the link closes.
    NatClock::SetSpeed(40);
    uint64_t t0 = NatClock::NowMs();
    auto end = std::chrono::steady_clock::now() + 30s;
    while (!PhoneSink::Get().HasEvent("disconnected", id) && std::chrono::steady_clock::now() < end) {
        SendHeartbeat(m_c, m_phone, 9);
        SendHeartbeat(m_r, m_phone, 8);
        PhoneSink::Get().WaitEvent("disconnected", id, 20ms);
    }
    EXPECT_TRUE(PhoneSink::Get().HasEvent("disconnected", id));
    EXPECT_GE(NatClock::NowMs() - t0, 29000u);
    EXPECT_EQ(jx_nat_send(id, "x", 1, 1, 1), -1);
}

// Our close says P2P_BYE and the peer answers with its own BYE at once,
// while the event I/O thread still reads the link: that BYE is the answer
// to ours and is not answered again. The answer is put in the window
// between our BYE and the link leaving the event thread, followed by a
// heartbeat: once the phone has read both, any answer to the BYE was sent.
TEST_F(NatPunchTest, TheAnswerToOurByeIsNotAnswered) {
    StartConnect();
    SendProbeLike(m_c, P2P_PROBE_RSP, kDevUuid, m_phone);
    int id = m_connect.get();
    ASSERT_GE(id, 100);
    EXPECT_EQ(PhoneSink::Get().WaitEvent("connected", id, 5s), id);

    auto* self = this;
    struct Script {
        decltype(self) t;
        std::atomic<bool> ran{false};
        bool byeSeen = false, drained = false;
    } script{this};
    CPeerConnect::SetCloseSaidByeHook(
        [](CPeerConnect& link, void* arg) {
            auto* s = static_cast<Script*>(arg);
            s->byeSeen = !Recv(s->t->m_c, P2P_BYE).data.empty();
            uint8_t bye[4];
            PutLE32(bye, P2P_BYE);
            s->t->m_c.SendTo(bye, sizeof bye, s->t->m_phone);
            SendHeartbeat(s->t->m_c, s->t->m_phone, 8);
            // Both datagrams wait in the phone's socket now; they are read
            // in order by the event thread.
            auto end = std::chrono::steady_clock::now() + 10s;
            int queued = 1;
            while (queued > 0 && std::chrono::steady_clock::now() < end) {
                if (ioctl(link.SocketFd(), FIONREAD, &queued) != 0) break;
                if (queued > 0) std::this_thread::yield();
            }
            s->drained = queued == 0;
            s->ran = true;
        },
        &script);
    EXPECT_EQ(jx_nat_close(id), 0);
    EXPECT_EQ(PhoneSink::Get().WaitEvent("disconnected", id, 10s), id);
    CPeerConnect::SetCloseSaidByeHook(nullptr, nullptr);
    ASSERT_TRUE(script.ran);
    EXPECT_TRUE(script.byeSeen);
    EXPECT_TRUE(script.drained);
    // Everything the phone sent is queued here already (loopback).
    EXPECT_TRUE(Recv(m_c, P2P_BYE, 0).data.empty()) << "the answer to our bye was answered";
}

}  // namespace
