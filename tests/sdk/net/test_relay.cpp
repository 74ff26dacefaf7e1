// Relay link: the request it writes for every block, how it takes the
// device's bytes out of the relay server's messages (against a scripted
// server socket), what it does with streams it cannot take apart, and a
// device session over the relay to the device emulator through the relay
// server emulator.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstring>
#include <memory>
#include <string>

#include "AuthCodeDouble.h"
#include "DevEmu.h"
#include "RelaySrv.h"
#include "net_test_util.h"
#include "sdk/net/DevPtl.h"
#include "sdk/net/Net.h"
#include "sdk/net/NetDefs.h"
#include "sdk/net/NetFactory.h"
#include "sdk/net/NetRelay.h"
#include "sdk/net/NetServer.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/runtime/XLog.h"

using namespace ZIreRUV;
using namespace net_test;

namespace {

constexpr char kUuid[] = "RELAYDEV0123456";
constexpr char kCode[] = "tps-code-8f3a91";
constexpr char kClientId[] = "user42";

// The server end of one relay connection, scripted by the test.
class CRawServer {
public:
    CRawServer() { m_listen = ListenLoopback(&m_port); }
    ~CRawServer() {
        if (m_conn >= 0) close(m_conn);
        close(m_listen);
    }
    int Port() const { return m_port; }
    bool Accept(int ms = 10000) {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return false;
        m_conn = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        return m_conn >= 0;
    }
    // One whole request (head and Content-Length body); "" on time-out.
    std::string ReadRequest(int ms = 10000) {
        for (;;) {
            size_t end = m_in.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t cl = m_in.find("Content-Length: ");
                size_t body = cl < end ? strtoul(m_in.c_str() + cl + 16, nullptr, 10) : 0;
                if (m_in.size() >= end + 4 + body) {
                    std::string req = m_in.substr(0, end + 4 + body);
                    m_in.erase(0, end + 4 + body);
                    return req;
                }
            }
            pollfd p{m_conn, POLLIN, 0};
            if (poll(&p, 1, ms) != 1) return "";
            char buf[65536];
            ssize_t n = recv(m_conn, buf, sizeof buf, 0);
            if (n <= 0) return "";
            m_in.append(buf, size_t(n));
        }
    }
    void Write(const std::string& bytes) {
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = send(m_conn, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            off += size_t(n);
        }
    }

private:
    int m_listen;
    int m_port = 0;
    int m_conn = -1;
    std::string m_in;
};

std::string Reply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nSrcUuid: " + std::string(kUuid) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A device packet of |total| bytes (header included) whose body is a pattern.
std::string Packet(int total, char seed) {
    std::string body(size_t(total - 20), '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = char(seed + i * 7);
    return RawPacket(DEVPTL_CONFIG_GET_RSP, 0, body);
}

// A relay link over one end of a socket pair, read by the test's own calls.
class CPairedTransport : public CNetTransport {
public:
    explicit CPairedTransport(int fd) : CNetTransport(kUuid, 0) { m_nSocket = fd; }
};

class RelayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZIreRUV_Init(0); }

    void SetUp() override {
        auth.Set(kUuid, kCode);
        SetNetAuthCodeSource(&auth);
        sink = new CRecorder();
        sink->m_hook = [this](XMSG* m) {
            if (m->id == E_NET_ON_CONNECT || m->id == E_NET_ON_DISCONNECT || m->id == EMSG_SYS_CHILD_GONE)
                return;
            if (m->sender != hNet.load()) return;
            auto* d = dynamic_cast<XData*>(m->pObject);
            std::lock_guard<std::mutex> l(m_mu);
            m_bodies.push_back(d ? std::string(d->m_pBuf, d->m_nLen) : std::string());
            m_cv.notify_all();
        };
    }
    void TearDown() override {
        if (net) DestroyObj(net->GetHandle());
        DestroyObj(sink->GetHandle());
        SetNetAuthCodeSource(nullptr);
        ZIreRUV_DestroyServer(NET_SERVER_TRANSPORT);
    }

    // A fresh relay endpoint set up for the relay server at |port|.
    void SetUpEndpoint(int port) {
        ZIreRUV_DestroyServer(NET_SERVER_TRANSPORT);
        const int h = ZIreRUV_GetServer(NET_SERVER_TRANSPORT);
        ASSERT_GT(h, 0);
        SNetServerInfo info{};
        info.nKind = 1;
        strcpy(info.szClientId, kClientId);
        strcpy(info.szServerHost, "127.0.0.1");
        info.nServerPort = port;
        const int req = ZIreRUV_SendMsg(h, sink->GetHandle(), ECMD_START_STARTSERVER, 0, 10000, "", &info,
                                        sizeof info, 0);
        SGot a;
        ASSERT_TRUE(sink->WaitFor(
            [&](const SGot& g) { return g.id == ECMD_START_STARTSERVER && g.param3 == req; }, &a));
        ASSERT_EQ(a.param1, 1);
        sink->Clear();
    }

    void ConnectLink(const char* uuid = kUuid) {
        net = CreateNet(NET_KIND_RELAY, uuid, 0);
        ASSERT_NE(net, nullptr);
        hNet.store(net->GetHandle());
        PostMsg(net->GetHandle(),
                new XMSG(sink->GetHandle(), E_NET_CONNECT, 0, 1000, 0, nullptr, nullptr, nullptr, 8));
    }

    void SendBlock(const std::string& block, int seq = 0) {
        auto* d = new XData(block.data(), int(block.size()));
        PostMsg(net->GetHandle(), new XMSG(sink->GetHandle(), E_NET_SEND, 0, 1000, 0, d->m_pBuf, "", d, seq));
    }

    // Bodies of the device packets received so far, in order.
    std::vector<std::string> Bodies() {
        std::lock_guard<std::mutex> l(m_mu);
        return m_bodies;
    }
    bool WaitBodies(size_t n) {
        std::unique_lock<std::mutex> l(m_mu);
        return m_cv.wait_for(l, std::chrono::seconds(10), [&] { return m_bodies.size() >= n; });
    }

    std::atomic<int> hNet{0};
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<std::string> m_bodies;
    relaysrv::AuthCodeDouble auth;
    CRecorder* sink = nullptr;
    CNet* net = nullptr;
};

}  // namespace

TEST_F(RelayTest, EveryBlockBecomesOnePostWithTheSevenHeaders) {
    CRawServer srv;
    SetUpEndpoint(srv.Port());
    ConnectLink();
    ASSERT_TRUE(srv.Accept());
    SGot c;
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT, &c));
    EXPECT_EQ(c.param1, 0);
    EXPECT_EQ(c.seq, 8);
    ASSERT_EQ(auth.Asked().size(), 1u);
    EXPECT_EQ(auth.Asked()[0], std::make_pair(std::string(kUuid), NET_AUTH_TPS));

    const std::string block1 = RawPacket(DEVPTL_LOGIN_REQ, 8, std::string("{\"x\":1}\0\r\n\r\nPOST", 16));
    const std::string block2(3000, '\xFF');
    SendBlock(block1);
    SendBlock(block2);
    std::string srcUuid;
    for (const std::string& block : {block1, block2}) {
        const std::string req = srv.ReadRequest();
        ASSERT_FALSE(req.empty());
        const size_t end = req.find("\r\n\r\n");
        const std::string head = req.substr(0, end + 2);
        EXPECT_EQ(req.substr(end + 4), block);  // the block unchanged
        EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST /PrivateData HTTP/1.1");
        std::map<std::string, std::string> h;
        size_t pos = head.find("\r\n") + 2;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            std::string line = head.substr(pos, e - pos);
            ASSERT_NE(line.find(": "), std::string::npos) << line;
            EXPECT_TRUE(h.emplace(line.substr(0, line.find(": ")), line.substr(line.find(": ") + 2)).second);
            pos = e + 2;
        }
        EXPECT_EQ(h.size(), 9u);
        EXPECT_EQ(h["CSeq"], "1");
        EXPECT_EQ(h["Host"], "127.0.0.1:" + std::to_string(srv.Port()));
        EXPECT_EQ(h["Connection"], "Keep-Alive");
        EXPECT_EQ(h["Content-Encoding"], "UTF-8");
        EXPECT_EQ(h["AuthCode"], kCode);
        EXPECT_EQ(h["DestUuid"], kUuid);
        EXPECT_EQ(h["Content-Type"], "application/octet-stream");
        EXPECT_EQ(h["Content-Length"], std::to_string(block.size()));
        // "<client id><seconds><handle>", the same for every block.
        EXPECT_EQ(h["SrcUuid"].rfind(kClientId, 0), 0u);
        EXPECT_TRUE(h["SrcUuid"].ends_with(std::to_string(net->GetHandle())));
        if (srcUuid.empty()) srcUuid = h["SrcUuid"];
        EXPECT_EQ(h["SrcUuid"], srcUuid);
    }
    // A successful send is not answered.
    for (const SGot& g : sink->Got()) EXPECT_NE(g.id, E_NET_ANSWER);
}

TEST_F(RelayTest, BodiesOfTheServersMessagesBecomeDevicePackets) {
    CRawServer srv;
    SetUpEndpoint(srv.Port());
    ConnectLink();
    ASSERT_TRUE(srv.Accept());
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT));
    const std::string p1 = Packet(100, 'a'), p2 = Packet(300, 'b'), p3 = Packet(5000, 'c');
    // Two messages in one write, then an empty message, then one message
    // whose body (a packet split between two messages) arrives in pieces.
    srv.Write(Reply(p1) + Reply(p2.substr(0, 120)));
    srv.Write(Reply(""));
    const std::string last = Reply(p2.substr(120) + p3);
    srv.Write(last.substr(0, 30));
    ASSERT_TRUE(WaitBodies(1));
    srv.Write(last.substr(30, 2000));
    srv.Write(last.substr(2030));
    ASSERT_TRUE(WaitBodies(3));
    const std::vector<std::string> bodies = Bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0], p1.substr(20));
    EXPECT_EQ(bodies[1], p2.substr(20));
    EXPECT_EQ(bodies[2], p3.substr(20));
}

// A message body larger than the room the link has now: what does not fit
// comes with the next read instead of being lost.
TEST_F(RelayTest, BodyBeyondTheRoomIsKeptForTheNextRead) {
    CRawServer srv;
    SetUpEndpoint(srv.Port());
    ConnectLink();
    ASSERT_TRUE(srv.Accept());
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT));
    const std::string a = Packet(65536, 'A'), b = Packet(65536, 'B'), c = Packet(DEVPTL_LOGIN_REQ, 'C');
    const std::string stream = a + b + c;
    // The first message leaves 60,000 bytes of packet a waiting in the link,
    // so the second (72,072 bytes) is more than the link can take at once.
    srv.Write(Reply(stream.substr(0, 60000)));
    srv.Write(Reply(stream.substr(60000)));
    ASSERT_TRUE(WaitBodies(3));
    const std::vector<std::string> bodies = Bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0], a.substr(20));
    EXPECT_EQ(bodies[1], b.substr(20));
    EXPECT_EQ(bodies[2], c.substr(20));
    for (const SGot& g : sink->Got()) EXPECT_NE(g.id, E_NET_ON_DISCONNECT);
}

TEST_F(RelayTest, UnreadableStreamClosesTheLink) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"message larger than the buffer",
         "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + std::string(140000, 'x')},
        {"header without end", "HTTP/1.1 200 OK\r\nX-Long: " + std::string(3000, 'y')},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        CRawServer srv;
        SetUpEndpoint(srv.Port());
        ConnectLink();
        ASSERT_TRUE(srv.Accept());
        ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT));
        srv.Write(tc.bytes);
        SGot g;
        ASSERT_TRUE(sink->WaitId(E_NET_ON_DISCONNECT, &g));
        EXPECT_EQ(g.param1, NET_ERR_LINK_LOST);
        EXPECT_TRUE(Bodies().empty());
        DestroyObj(net->GetHandle());
        net = nullptr;
        sink->Clear();
        std::lock_guard<std::mutex> l(m_mu);
        m_bodies.clear();
    }
}

TEST_F(RelayTest, BlockThatCannotBeSentComesBackAsFailedSend) {
    CRawServer srv;
    SetUpEndpoint(srv.Port());
    // A device id with a line break would smuggle headers into the request.
    auth.Set("DEV\r\nX-Injected: 1", kCode);
    ConnectLink("DEV\r\nX-Injected: 1");
    ASSERT_TRUE(srv.Accept());
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT));
    SendBlock("abc", 77);
    SGot g;
    ASSERT_TRUE(sink->WaitId(E_NET_ANSWER, &g));
    EXPECT_EQ(g.param1, NET_ERR_SEND);
    EXPECT_EQ(g.seq, 77);
    // Only the block was refused: the link stays.
    for (const SGot& x : sink->Got()) EXPECT_NE(x.id, E_NET_ON_DISCONNECT);
}

// A relay server that takes nothing more: the send fails within its time-out
// and the link is lost (20013 with 2 first), rather than staying up with a
// closed socket under it.
TEST_F(RelayTest, SendThatFailsLosesTheLink) {
    CRawServer srv;
    SetUpEndpoint(srv.Port());
    ConnectLink();
    ASSERT_TRUE(srv.Accept());
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT));
    sink->Clear();
    SendBlock(std::string(12 << 20, 'z'), 88);  // more than both socket buffers hold
    ASSERT_TRUE(
        sink->WaitFor([](const SGot& g) { return g.id == E_NET_ANSWER && g.seq == 88; }, nullptr, 30000));
    const std::vector<SGot> got = sink->Got();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, E_NET_ON_DISCONNECT);
    EXPECT_EQ(got[0].param1, NET_ERR_SEND);
    EXPECT_EQ(got[1].param1, NET_ERR_SEND);
}

TEST_F(RelayTest, WithoutAuthCodeNothingConnectsAndNothingAnswers) {
    relaysrv::RelaySrv relay;
    ASSERT_TRUE(relay.Start());
    SetUpEndpoint(relay.Port());
    ConnectLink("NOCODE0001");
    // Handled after the connect request: a disconnect of a link without a
    // connection. Any connect answer would have come first.
    PostMsg(net->GetHandle(),
            new XMSG(sink->GetHandle(), E_NET_DISCONNECT, 0, 0, 0, nullptr, nullptr, nullptr, 9));
    SGot g;
    ASSERT_TRUE(sink->WaitId(E_NET_ON_DISCONNECT, &g));
    EXPECT_EQ(g.param1, NET_ERR_NO_LINK);
    for (const SGot& x : sink->Got()) EXPECT_NE(x.id, E_NET_ON_CONNECT);
    ASSERT_EQ(auth.Asked().size(), 1u);
    EXPECT_EQ(auth.Asked()[0].first, "NOCODE0001");
    EXPECT_EQ(relay.ClientCount(), 0);
}

TEST_F(RelayTest, UnreachableRelayServerAnswersNine) {
    int holder;
    SetUpEndpoint(ClosedPort(&holder));
    ConnectLink();
    SGot g;
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT, &g));
    EXPECT_EQ(g.param1, NET_ERR_CONNECT);
    close(holder);
}

// A chunked message trickled in one byte per read: each read checks on
// from where the last stopped, and the device packet it carries arrives
// whole, as its chunks' data, once the last byte is in. A message with a
// Content-Length behind it is framed afresh.
TEST_F(RelayTest, ChunkedMessageTrickledByteByByteArrivesWhole) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto* link = new CPairedTransport(fds[0]);
    const std::string packet = Packet(1200, 'q');
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (char c : packet) chunked += std::string("1\r\n") + c + "\r\n";
    chunked += "0\r\n\r\n";
    std::vector<char> buf(65536);
    std::string out;
    for (size_t i = 0; i < chunked.size(); ++i) {
        ASSERT_EQ(write(fds[1], &chunked[i], 1), 1);
        const int n = link->Recv(buf.data(), int(buf.size()), 0);
        ASSERT_GE(n, 0);
        out.append(buf.data(), size_t(n));
        if (i + 1 < chunked.size()) {
            ASSERT_TRUE(out.empty()) << i;
        }
    }
    EXPECT_EQ(out, packet);
    const std::string plain = Reply(packet);
    ASSERT_EQ(write(fds[1], plain.data(), plain.size()), ssize_t(plain.size()));
    const int n = link->Recv(buf.data(), int(buf.size()), 0);
    EXPECT_EQ(std::string(buf.data(), size_t(n > 0 ? n : 0)), packet);
    DestroyObj(link->GetHandle());
    close(fds[1]);
}

// ---- a device session over the relay ----

class RelaySessionTest : public RelayTest {
protected:
    void SetUp() override {
        RelayTest::SetUp();
        devemu::Options opt;
        opt.port = 0;
        emu = std::make_unique<devemu::DevEmu>(opt);
        ASSERT_TRUE(emu->Start());
        emu->SetConfig("Camera.Param.[0]", "{\"BLCMode\": \"0x00000001\", \"Style\": \"type2\"}");
        ASSERT_TRUE(relay.Start());
        relay.SetDevice(kUuid, "127.0.0.1", emu->Port());
        relay.SetAuthCode(kUuid, kCode);
        SetUpEndpoint(relay.Port());
        logs = new CRecorder();
        SetLogClientHandle(logs->GetHandle());
    }
    void TearDown() override {
        SetLogClientHandle(0);
        DestroyObj(logs->GetHandle());
        if (h > 0) DestroyObj(h);
        emu->Stop();
        relay.Stop();
        RelayTest::TearDown();
    }
    int Command(int id, const void* payload, int size, int timeoutMs) {
        return ZIreRUV_SendMsg(h, sink->GetHandle(), id, 0, timeoutMs, "", payload, size, 0);
    }
    SGot Answer(int id, int req) {
        SGot g{};
        EXPECT_TRUE(sink->WaitFor([&](const SGot& x) { return x.id == id && x.param3 == req; }, &g));
        return g;
    }

    std::unique_ptr<devemu::DevEmu> emu;
    relaysrv::RelaySrv relay;
    CRecorder* logs = nullptr;
    int h = 0;
};

TEST_F(RelaySessionTest, LoginAndConfigurationReadThroughTheRelay) {
    SNetConnectInfo info{};
    info.nType = NET_CONNECT_RELAY;
    strcpy(info.szAddr, kUuid);
    h = ZIreRUV_CreateDevice(&info);
    ASSERT_GT(h, 0);
    SNetLoginInfo li{};
    strcpy(li.szUserName, "admin");
    EXPECT_EQ(Answer(ECMD_LOGIN, Command(ECMD_LOGIN, &li, sizeof li, 5000)).param1, 0);
    const int req = ZIreRUV_SendDevPtl(h, sink->GetHandle(), DEVPTL_CONFIG_GET_REQ,
                                       "{\"Name\": \"Camera.Param.[0]\"}", 0, 5000, "", 0);
    const SGot a = Answer(ECMD_DEV_PTL, req);
    EXPECT_EQ(a.param1, 0);
    EXPECT_EQ(a.param2, DEVPTL_CONFIG_GET_REQ);
    EXPECT_NE(a.body.find("\"Style\""), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("type2"), std::string::npos);

    // The relay server saw every block with the device's auth code.
    const std::vector<relaysrv::Request> reqs = relay.Requests();
    ASSERT_GE(reqs.size(), 2u);
    for (const relaysrv::Request& r : reqs) {
        EXPECT_TRUE(r.accepted);
        EXPECT_EQ(r.Header("AuthCode"), kCode);
        EXPECT_EQ(r.Header("DestUuid"), kUuid);
    }
    // ... and the code never reached the log.
    bool masked = false;
    for (const SGot& line : logs->Got()) {
        EXPECT_EQ(line.text.find(kCode), std::string::npos) << line.text;
        masked = masked || line.text.find("AuthCode:***") != std::string::npos;
    }
    EXPECT_TRUE(masked);
}

TEST_F(RelaySessionTest, WrongAuthCodeGetsNoAnswerFromTheDevice) {
    auth.Set(kUuid, "stale-code");
    SNetConnectInfo info{};
    info.nType = NET_CONNECT_RELAY;
    strcpy(info.szAddr, kUuid);
    h = ZIreRUV_CreateDevice(&info);
    SNetLoginInfo li{};
    strcpy(li.szUserName, "admin");
    EXPECT_EQ(Answer(ECMD_LOGIN, Command(ECMD_LOGIN, &li, sizeof li, 1000)).param1, NET_ERR_TIMEOUT);
    ASSERT_TRUE(relay.WaitForRequests(1, 5000));
    EXPECT_FALSE(relay.Requests()[0].accepted);
    EXPECT_EQ(emu->AcceptedCount(), 0);
}
