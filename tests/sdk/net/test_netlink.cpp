// Link objects: the packet splitter over many chunkings (through a scripted
// transport), the request handling of the connection base, and the TCP link
// against the device emulator over loopback.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <random>

#include "DevEmu.h"
#include "net_test_util.h"
#include "sdk/net/DevPassword.h"
#include "sdk/net/DevPtl.h"
#include "sdk/net/Net.h"
#include "sdk/net/NetFactory.h"
#include "sdk/net/NetSocket.h"
#include "sdk/net/NetTCP.h"
#include "support/Wait.h"

using namespace ZIreRUV;
using namespace net_test;

namespace {

enum { MSG_FINISH_CONNECT = 30000 };

// A link whose transport is a script: Recv hands out one queued chunk per call.
class CScriptedNet : public CNet {
public:
    CScriptedNet() : CNet("script", 0) {}

    void Feed(const std::string& chunk) {
        std::lock_guard<std::mutex> l(m_mu);
        m_chunks.push_back(chunk);
    }
    void LoseLink() {
        std::lock_guard<std::mutex> l(m_mu);
        m_lost = true;
    }
    bool m_deferConnect = false;

    int OnMsg(XMSG* m) override {
        if (m->id == MSG_FINISH_CONNECT) {
            Connected(m_pendingSeq);
            return 0;
        }
        return CNet::OnMsg(m);
    }
    int Connect(int, int, int seq) override {
        ++m_connects;
        if (m_deferConnect)
            m_pendingSeq = seq;
        else
            Connected(seq);
        return 1;
    }
    int Close() override {
        CNet::Close();
        m_nSocket = -1;
        return 0;
    }
    // How Send ends: taken, refused with the link kept, or failed with the
    // descriptor closed (as the socket helpers do).
    enum class SendMode { kTake, kRefuse, kFailAndClose };
    std::atomic<SendMode> m_sendMode{SendMode::kTake};
    std::atomic<int> m_connects{0};

    int Send(const void*, int len, int) override {
        switch (m_sendMode.load()) {
            case SendMode::kTake:
                return len;
            case SendMode::kRefuse:
                return -1;
            case SendMode::kFailAndClose:
                m_nSocket = -1;
                return -1;
        }
        return -1;
    }
    int Recv(void* buf, int size, int) override {
        std::lock_guard<std::mutex> l(m_mu);
        if (m_chunks.empty()) return m_lost ? -1 : 0;
        std::string& c = m_chunks.front();
        int n = std::min<int>(size, int(c.size()));
        memcpy(buf, c.data(), size_t(n));
        c.erase(0, size_t(n));
        if (c.empty()) m_chunks.pop_front();
        return n;
    }

private:
    void Connected(int seq) {
        m_nSocket = 1;
        m_nState = STATE_CONNECTED;
        PostToUser(E_NET_ON_CONNECT, 0, m_nSocket, 0, seq);
    }
    std::mutex m_mu;
    std::deque<std::string> m_chunks;
    bool m_lost = false;
    int m_pendingSeq = 0;
};

class NetLink : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }
    void SetUp() override {
        sink = new CRecorder();
        net = new CScriptedNet();
    }
    void TearDown() override {
        DestroyObj(net->GetHandle());
        DestroyObj(sink->GetHandle());
    }
    void ConnectScripted() {
        PostMsg(net->GetHandle(),
                new XMSG(sink->GetHandle(), E_NET_CONNECT, 0, 1000, 0, nullptr, nullptr, nullptr, 8));
        ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT));
        sink->Clear();
    }
    // Posts a message to the link and waits until it has been handled
    // (the link answers a connect request while connected).
    void Settle() {
        PostMsg(net->GetHandle(),
                new XMSG(sink->GetHandle(), E_NET_CONNECT, 0, 1000, 0, nullptr, nullptr, nullptr, 999));
        ASSERT_TRUE(sink->WaitFor([](const SGot& g) { return g.id == E_NET_ON_CONNECT && g.seq == 999; }));
    }
    CRecorder* sink;
    CScriptedNet* net;
};

std::string Json(const std::string& s) {
    return s + std::string(1, '\0');
}

}  // namespace

TEST_F(NetLink, SplitsAnyChunking) {
    const std::string p1 =
        RawPacket(DEVPTL_KEEPALIVE_RSP, 0, Json("{\"Ret\": 100, \"SessionID\": \"0x00000007\"}"));
    const std::string p2 =
        RawPacket(DEVPTL_CONFIG_GET_RSP, 21, Json("{\"Name\": \"Camera.Param.[0]\", \"Ret\": 100}"));
    const std::string p3 = RawPacket(DEVPTL_MONITOR_DATA, 0, std::string("\x00\x00\x01\xFC\x09", 5), 2);
    const std::string p4 = RawPacket(DEVPTL_KEEPALIVE_RSP, 0, "");  // empty body
    const std::string stream = p1 + p2 + p3 + p4;

    std::vector<std::vector<size_t>> cuts = {
        {stream.size()},  // everything in one read
        {p1.size(), p2.size() + p3.size() + p4.size()},
        {19, 1, stream.size() - 20},  // header split before its last byte
        {20, stream.size() - 20},     // header alone
        {p1.size() + 3, stream.size() - p1.size() - 3},
        std::vector<size_t>(stream.size(), 1),  // byte by byte
    };
    std::mt19937 rng(12345);
    for (int r = 0; r < 4; ++r) {
        std::vector<size_t> c;
        for (size_t left = stream.size(); left > 0;) {
            size_t n = std::min<size_t>(left, 1 + rng() % 40);
            c.push_back(n);
            left -= n;
        }
        cuts.push_back(c);
    }
    ConnectScripted();
    for (auto& cut : cuts) {
        sink->Clear();
        size_t off = 0;
        for (size_t n : cut) {
            net->Feed(stream.substr(off, n));
            off += n;
        }
        ASSERT_TRUE(sink->WaitCount(4)) << "chunks: " << cut.size();
        auto got = sink->Got();
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[0].id, E_NET_KEEPALIVE_ANSWER);
        EXPECT_EQ(got[0].param3, 7);  // session id of the answer
        EXPECT_EQ(got[1].id, E_NET_ANSWER);
        EXPECT_EQ(got[1].seq, 24);  // 21 rounded
        EXPECT_EQ(got[1].body, Json("{\"Name\": \"Camera.Param.[0]\", \"Ret\": 100}"));
        EXPECT_EQ(got[2].id, E_NET_MEDIA_DATA);
        EXPECT_EQ(got[2].param1, 2);  // channel
        EXPECT_EQ(got[2].body, std::string("\x00\x00\x01\xFC\x09", 5));
        EXPECT_EQ(got[3].id, E_NET_KEEPALIVE_ANSWER);
        EXPECT_FALSE(got[3].hasObject);
        for (auto& g : got) EXPECT_EQ(g.sender, net->GetHandle());
    }
}

// A live stream comes in reads as large as the link's buffer takes (the
// kernel's buffer grows with the stream), so a read ends inside a packet far
// more often than it ends between two: every packet still arrives whole, in
// order, as one message, and the end of the stream comes last.
TEST_F(NetLink, LargeReadsKeepPacketBoundariesAndTheEndOfTheStream) {
    constexpr int kPackets = 40;
    constexpr size_t kBody = 8192;  // a device media packet
    std::string stream;
    std::vector<std::string> bodies;
    for (int i = 0; i < kPackets; ++i) {
        std::string body(kBody, '\0');
        for (size_t k = 0; k < kBody; ++k) body[k] = char((i * 131 + int(k) * 7) & 0xFF);
        bodies.push_back(body);
        stream += RawPacket(DEVPTL_MONITOR_DATA, 0, body, 3);
    }
    stream += RawPacket(DEVPTL_PLAY_EOF, 0, "", 1);
    const size_t packet = kBody + 20;
    const struct {
        const char* name;
        std::vector<size_t> cuts;  // chunk sizes the transport hands out, the rest in one
    } cases[] = {
        {"all at once (reads capped by the buffer)", {}},
        {"a read of the whole buffer first", {131072}},
        {"a header cut after its first byte", {packet * 3 + 1, 19}},
        {"a header cut before its last byte", {packet * 5 + 19, 1}},
        {"a body cut one byte short", {packet * 2 + 20 + kBody - 1, 1}},
        {"the end mark in a read of its own", {packet * kPackets}},
    };
    ConnectScripted();
    for (const auto& c : cases) {
        sink->Clear();
        size_t off = 0;
        for (size_t n : c.cuts) {
            net->Feed(stream.substr(off, n));
            off += n;
        }
        net->Feed(stream.substr(off));
        ASSERT_TRUE(sink->WaitCount(kPackets + 1)) << c.name;
        auto got = sink->Got();
        ASSERT_EQ(got.size(), size_t(kPackets + 1)) << c.name;
        for (int i = 0; i < kPackets; ++i) {
            EXPECT_EQ(got[size_t(i)].id, E_NET_MEDIA_DATA) << c.name << " packet " << i;
            EXPECT_EQ(got[size_t(i)].param1, 3) << c.name << " packet " << i;
            EXPECT_NE(got[size_t(i)].param3, -1) << c.name << " packet " << i;
            EXPECT_TRUE(got[size_t(i)].body == bodies[size_t(i)]) << c.name << " packet " << i;
        }
        EXPECT_EQ(got.back().id, E_NET_MEDIA_DATA) << c.name;
        EXPECT_EQ(got.back().param3, -1) << c.name << ": the end of the stream comes last";
    }
}

TEST_F(NetLink, BadStreamDropsWhatIsBuffered) {
    const std::string good = RawPacket(DEVPTL_CONFIG_GET_RSP, 8, Json("{\"Ret\": 100}"));
    ConnectScripted();
    // A bad first byte loses the complete packet behind it too.
    net->Feed(std::string("\x01", 1) + good);
    Settle();
    net->Feed(good);
    ASSERT_TRUE(sink->WaitId(E_NET_ANSWER));
    auto got = sink->Got();
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const SGot& g) { return g.id == E_NET_ANSWER; }), 1);

    // A header announcing 65,517 body bytes is dropped at once; 65,516 is taken.
    sink->Clear();
    net->Feed(RawPacket(DEVPTL_CONFIG_GET_RSP, 8, "", 0, 0, 0, 65517));
    Settle();
    net->Feed(good);
    ASSERT_TRUE(sink->WaitId(E_NET_ANSWER));
    sink->Clear();
    std::string big(65516, 'x');
    std::string bigPkt = RawPacket(DEVPTL_CONFIG_GET_RSP, 16, big);
    for (size_t off = 0; off < bigPkt.size(); off += 20000) net->Feed(bigPkt.substr(off, 20000));
    SGot g;
    ASSERT_TRUE(sink->WaitId(E_NET_ANSWER, &g));
    EXPECT_EQ(g.body.size(), 65516u);
    EXPECT_EQ(g.seq, 16);
}

TEST_F(NetLink, RequestsWithoutLink) {
    int h = net->GetHandle();
    // Send without a link: the request comes back as 20023 with -99993.
    XData* data = new XData("abc", 3);
    PostMsg(h, new XMSG(sink->GetHandle(), E_NET_SEND, 0, 1000, 0, nullptr, nullptr, data, 5));
    SGot g;
    ASSERT_TRUE(sink->WaitId(E_NET_ANSWER, &g));
    EXPECT_EQ(g.param1, NET_ERR_NO_LINK);
    EXPECT_EQ(g.seq, 5);
    // Disconnect without a link.
    PostMsg(h, new XMSG(sink->GetHandle(), E_NET_CONNECT, 0, 0, 0));  // becomes the user (connects)
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT));
    PostMsg(h, new XMSG(sink->GetHandle(), E_NET_DISCONNECT, 0, 0, 0, nullptr, nullptr, nullptr, 6));
    ASSERT_TRUE(sink->WaitId(E_NET_ON_DISCONNECT, &g));
    EXPECT_EQ(g.param1, NET_OK);
    PostMsg(h, new XMSG(sink->GetHandle(), E_NET_DISCONNECT, 0, 0, 0, nullptr, nullptr, nullptr, 7));
    ASSERT_TRUE(sink->WaitFor([](const SGot& x) { return x.id == E_NET_ON_DISCONNECT && x.seq == 7; }, &g));
    EXPECT_EQ(g.param1, NET_ERR_NO_LINK);
}

TEST_F(NetLink, ConnectRequestsByState) {
    auto* other = new CRecorder();
    net->m_deferConnect = true;
    int h = net->GetHandle();
    PostMsg(h, new XMSG(sink->GetHandle(), E_NET_CONNECT, 0, 1000, 0, nullptr, nullptr, nullptr, 16));
    // While connecting a second request only changes the user.
    PostMsg(h, new XMSG(other->GetHandle(), E_NET_CONNECT, 0, 1000, 0, nullptr, nullptr, nullptr, 24));
    PostMsg(h, new XMSG(-1, MSG_FINISH_CONNECT));
    SGot g;
    ASSERT_TRUE(other->WaitId(E_NET_ON_CONNECT, &g));
    EXPECT_EQ(g.seq, 16);
    EXPECT_EQ(g.param1, 0);
    // While connected: 11 and the descriptor, at once.
    PostMsg(h, new XMSG(other->GetHandle(), E_NET_CONNECT, 0, 1000, 0, nullptr, nullptr, nullptr, 32));
    ASSERT_TRUE(other->WaitFor([](const SGot& x) { return x.seq == 32; }, &g));
    EXPECT_EQ(g.param1, NET_ERR_ALREADY);
    EXPECT_EQ(g.param2, 1);
    EXPECT_TRUE(sink->Got().empty());
    // A read error: 20013 with 3.
    net->LoseLink();
    ASSERT_TRUE(other->WaitId(E_NET_ON_DISCONNECT, &g));
    EXPECT_EQ(g.param1, NET_ERR_LINK_LOST);
    DestroyObj(other->GetHandle());
}

// A send that takes the link's descriptor with it is a lost link: the user
// hears 20013 (reason 2) before the request comes back failed, and the next
// connect request connects anew. A refused block leaves the link as it was.
TEST_F(NetLink, FailedSendWithoutDescriptorLosesTheLink) {
    ConnectScripted();
    const int h = net->GetHandle();
    auto send = [&](int seq) {
        XData* data = new XData("abc", 3);
        PostMsg(h, new XMSG(sink->GetHandle(), E_NET_SEND, 0, 1000, 0, nullptr, nullptr, data, seq));
    };
    net->m_sendMode = CScriptedNet::SendMode::kRefuse;
    send(40);
    SGot g;
    ASSERT_TRUE(sink->WaitFor([](const SGot& x) { return x.id == E_NET_ANSWER && x.seq == 40; }, &g));
    EXPECT_EQ(g.param1, NET_ERR_SEND);
    Settle();  // still connected: 11
    for (const SGot& x : sink->Got()) EXPECT_NE(x.id, E_NET_ON_DISCONNECT);

    sink->Clear();
    net->m_sendMode = CScriptedNet::SendMode::kFailAndClose;
    send(48);
    ASSERT_TRUE(sink->WaitFor([](const SGot& x) { return x.id == E_NET_ANSWER && x.seq == 48; }));
    std::vector<SGot> got = sink->Got();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, E_NET_ON_DISCONNECT);
    EXPECT_EQ(got[0].param1, NET_ERR_SEND);
    EXPECT_EQ(got[0].sender, h);
    EXPECT_EQ(got[1].param1, NET_ERR_SEND);
    // Nothing is left under the link: a send finds no link ...
    send(56);
    ASSERT_TRUE(sink->WaitFor([](const SGot& x) { return x.id == E_NET_ANSWER && x.seq == 56; }, &g));
    EXPECT_EQ(g.param1, NET_ERR_NO_LINK);
    // ... and a connect request connects again instead of answering 11.
    const int before = net->m_connects;
    sink->Clear();
    net->m_sendMode = CScriptedNet::SendMode::kTake;
    PostMsg(h, new XMSG(sink->GetHandle(), E_NET_CONNECT, 0, 1000, 0, nullptr, nullptr, nullptr, 64));
    ASSERT_TRUE(sink->WaitFor([](const SGot& x) { return x.id == E_NET_ON_CONNECT && x.seq == 64; }, &g));
    EXPECT_EQ(g.param1, NET_OK);
    EXPECT_EQ(net->m_connects, before + 1);
}

// ---- the TCP link against the device emulator ----

class TcpLink : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }
    void SetUp() override {
        devemu::Options o;
        o.port = 0;
        o.password = "s3cret";
        o.channelNum = 4;
        o.extraChannel = 2;
        o.deviceType = "NVS";
        emu = std::make_unique<devemu::DevEmu>(o);
        ASSERT_TRUE(emu->Start());
        sink = new CRecorder();
    }
    void TearDown() override {
        if (link) DestroyObj(link->GetHandle());
        DestroyObj(sink->GetHandle());
        emu->Stop();
    }
    void Connect(int port) {
        link = CreateNet(NET_KIND_TCP, "127.0.0.1", port);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->GetIntAttr(NET_ATTR_LINK_KIND), NET_KIND_TCP);
        PostMsg(link->GetHandle(),
                new XMSG(sink->GetHandle(), E_NET_CONNECT, 0, 3000, 0, nullptr, nullptr, nullptr, 8));
    }
    void Send(XData* pkt, int seq) {
        ASSERT_TRUE(pkt);
        PostMsg(link->GetHandle(),
                new XMSG(sink->GetHandle(), E_NET_SEND, 0, 2000, 0, nullptr, nullptr, pkt, seq));
    }
    SGot Login(const char* user, const char* pw) {
        SNetLoginInfo info{};
        strcpy(info.szUserName, user);
        strcpy(info.szPassword, pw);
        sink->Clear();
        Send(MakeLoginPacket(16, 0, &info), 16);
        SGot g{};
        EXPECT_TRUE(sink->WaitId(E_NET_LOGIN_ANSWER, &g));
        return g;
    }
    std::unique_ptr<devemu::DevEmu> emu;
    CRecorder* sink;
    CNet* link = nullptr;
};

TEST_F(TcpLink, LoginKeepAliveAndConfigurationRead) {
    Connect(emu->Port());
    SGot g;
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT, &g));
    EXPECT_EQ(g.param1, NET_OK);
    EXPECT_GE(g.param2, 1);
    EXPECT_EQ(g.seq, 8);

    g = Login("admin", "wrong");
    EXPECT_EQ(g.param1, 17);  // Ret 203
    g = Login("nobody", "s3cret");
    EXPECT_EQ(g.param1, 18);  // Ret 205
    g = Login("admin", "s3cret");
    EXPECT_EQ(g.param1, NET_OK);
    EXPECT_EQ(g.seq, 16);
    const int session = g.param3;
    EXPECT_EQ(session, 0x1A2B);
    EXPECT_NE(g.body.find("\"ChannelNum\":\t4"), std::string::npos) << g.body;
    EXPECT_NE(g.body.find("\"DeviceType \":\t\"NVS\""), std::string::npos) << g.body;
    // The device saw the hash, never the password.
    auto reqs = emu->Requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.back().packet.msgId, DEVPTL_LOGIN_REQ);
    EXPECT_NE(reqs.back().packet.Text().find(devemu::DevEmu::PasswordHash("s3cret")), std::string::npos);
    EXPECT_EQ(reqs.back().packet.Text().find("s3cret"), std::string::npos);

    sink->Clear();
    Send(MakeKeepAlivePacket(0, uint32_t(session)), 0);
    ASSERT_TRUE(sink->WaitId(E_NET_KEEPALIVE_ANSWER, &g));
    EXPECT_EQ(g.param1, NET_OK);
    EXPECT_EQ(g.seq, 0);
    reqs = emu->Requests();
    EXPECT_EQ(reqs.back().packet.session, uint32_t(session));
    EXPECT_NE(reqs.back().packet.Text().find("\"SessionID\":\t\"0x0000001a2b\""), std::string::npos);

    emu->SetConfig("Camera.Param.[0]", "{\"AeSensitivity\": 5}");
    sink->Clear();
    const char* body = "{\"Name\": \"Camera.Param.[0]\"}";
    int len = int(strlen(body)) + 1;
    Send(MakeDevPtlPacket(DEVPTL_CONFIG_GET_REQ, uint32_t(session), body, &len, 1, 24), 24);
    ASSERT_TRUE(sink->WaitId(E_NET_ANSWER, &g));
    EXPECT_EQ(g.param1, NET_OK);
    EXPECT_EQ(g.seq, 24);
    EXPECT_NE(g.body.find("\"AeSensitivity\":\t5"), std::string::npos) << g.body;

    // A name the device does not keep: its refusal comes through as a result.
    sink->Clear();
    body = "{\"Name\": \"No.Such\"}";
    len = int(strlen(body)) + 1;
    Send(MakeDevPtlPacket(DEVPTL_CONFIG_GET_REQ, uint32_t(session), body, &len, 1, 32), 32);
    ASSERT_TRUE(sink->WaitId(E_NET_ANSWER, &g));
    EXPECT_EQ(g.param1, 28);  // Ret 607

    // The device drops the link: 20013 with 3.
    sink->Clear();
    emu->DropLinks();
    ASSERT_TRUE(sink->WaitId(E_NET_ON_DISCONNECT, &g));
    EXPECT_EQ(g.param1, NET_ERR_LINK_LOST);
    // Sending afterwards: no link.
    Send(MakeKeepAlivePacket(0, 1), 0);
    ASSERT_TRUE(sink->WaitId(E_NET_ANSWER, &g));
    EXPECT_EQ(g.param1, NET_ERR_NO_LINK);
}

// A device that resets the link as soon as it has accepted it: whichever of
// the login's send or the read meets the reset first, the link reports it
// lost, and the next connect request makes a new connection that works.
TEST_F(TcpLink, ResetAfterAcceptIsALostLinkAndTheNextConnectWorks) {
    // A first connect that works: until one has, a connect may try the
    // resolver's addresses first and then the IPv4 literal (two links).
    Connect(emu->Port());
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT));
    PostMsg(link->GetHandle(), new XMSG(sink->GetHandle(), E_NET_DISCONNECT, 0, 1000, 0));
    ASSERT_TRUE(sink->WaitId(E_NET_ON_DISCONNECT));
    ASSERT_TRUE(support::WaitUntil([&] { return emu->AcceptedCount() == 1; }));
    int sendFailures = 0, readFailures = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        emu->ResetNextLinks(1, devemu::ResetWhen::kAtAccept);
        const int resets = emu->ResetCount();
        sink->Clear();
        PostMsg(link->GetHandle(),
                new XMSG(sink->GetHandle(), E_NET_CONNECT, 0, 3000, 0, nullptr, nullptr, nullptr, 8));
        SGot g;
        ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT, &g));
        if (g.param1 == NET_ERR_CONNECT) continue;  // the reset came before the connect had ended
        ASSERT_EQ(g.param1, NET_OK);
        ASSERT_TRUE(support::WaitUntil([&] { return emu->ResetCount() > resets; }));
        SNetLoginInfo info{};
        strcpy(info.szUserName, "admin");
        strcpy(info.szPassword, "s3cret");
        Send(MakeLoginPacket(16, 0, &info), 16);
        ASSERT_TRUE(sink->WaitId(E_NET_ON_DISCONNECT, &g));
        if (g.param1 == NET_ERR_SEND)
            ++sendFailures;
        else
            ++readFailures;
        EXPECT_TRUE(g.param1 == NET_ERR_SEND || g.param1 == NET_ERR_LINK_LOST) << g.param1;
    }
    // The device is back: the same link object connects and logs in.
    sink->Clear();
    PostMsg(link->GetHandle(),
            new XMSG(sink->GetHandle(), E_NET_CONNECT, 0, 3000, 0, nullptr, nullptr, nullptr, 8));
    SGot g;
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT, &g));
    ASSERT_EQ(g.param1, NET_OK);
    EXPECT_EQ(Login("admin", "s3cret").param1, NET_OK);
    printf("reset at accept: %d sends and %d reads met the reset\n", sendFailures, readFailures);
}

TEST_F(TcpLink, RefusedPortAndDisconnect) {
    int holder;
    int port = ClosedPort(&holder);
    Connect(port);
    SGot g;
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT, &g));
    EXPECT_EQ(g.param1, NET_ERR_CONNECT);
    close(holder);
    DestroyObj(link->GetHandle());
    link = nullptr;

    sink->Clear();
    Connect(emu->Port());
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT, &g));
    ASSERT_EQ(g.param1, NET_OK);
    ASSERT_TRUE(emu->WaitForLinkCount(1, 5000));
    PostMsg(link->GetHandle(),
            new XMSG(sink->GetHandle(), E_NET_DISCONNECT, 0, 1000, 0, nullptr, nullptr, nullptr, 40));
    ASSERT_TRUE(sink->WaitId(E_NET_ON_DISCONNECT, &g));
    EXPECT_EQ(g.param1, NET_OK);
    EXPECT_EQ(g.seq, 40);
    EXPECT_TRUE(emu->WaitForLinkCount(0, 5000));
}

// A connect given up ends late (its thread was still connecting when the
// link was closed and connected anew): its socket is closed and the link
// keeps the one it is using, without a second "connected" to its user.
TEST_F(TcpLink, AGivenUpConnectEndingLateLeavesTheLinkAlone) {
    Connect(emu->Port());
    SGot g;
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT, &g));
    ASSERT_EQ(g.param1, NET_OK);
    g = Login("admin", "s3cret");
    ASSERT_EQ(g.param1, NET_OK);
    const int session = g.param3;

    // The late result, as a connect thread posts it: a socket of an earlier
    // attempt (here one end of a pair, the other end the test's).
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    sink->Clear();
    PostMsg(link->GetHandle(),
            new XMSG(-1, EMSG_SKT_CONNECT_RESULT, pair[0], 3000, 0, nullptr, nullptr, nullptr, 8, 0));
    // Its socket is closed: the test's end reads the end of the stream.
    pollfd p{pair[1], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char c;
    EXPECT_EQ(read(pair[1], &c, 1), 0);
    close(pair[1]);
    // The link still speaks to the device on its own socket and session.
    Send(MakeKeepAlivePacket(0, uint32_t(session)), 0);
    ASSERT_TRUE(sink->WaitId(E_NET_KEEPALIVE_ANSWER, &g));
    EXPECT_EQ(g.param1, NET_OK);
    EXPECT_EQ(sink->Count(E_NET_ON_CONNECT), 0);
}

// Download data the link handed on and nobody has written yet is bounded:
// while the receiver holds more than the high mark the link reads no more
// (the rest waits at the transport), and once the receiver lets go the link
// reads again and every byte arrives.
TEST_F(NetLink, DownloadDataWaitsAtTheTransportWhileTheReceiverIsBehind) {
    std::mutex mu;
    std::vector<XMSG*> held;
    int64_t heldBytes = 0;
    bool holding = true;
    sink->m_hook = [&](XMSG* m) {
        if (m->id != E_NET_MEDIA_DATA) return;
        std::lock_guard<std::mutex> l(mu);
        if (!holding) return;
        m->AddRef();
        held.push_back(m);
        heldBytes += m->Data() ? m->Data()->m_nLen : 0;
    };
    ConnectScripted();
    const std::string body(32000, 'd');
    const int64_t packets = 3 * CLinkBacklog::kHighBytes / int64_t(body.size());
    for (int64_t i = 0; i < packets; ++i) net->Feed(RawPacket(DEVPTL_DOWNLOAD_DATA, 0, body, 0));
    const int64_t total = packets * int64_t(body.size());
    auto bytesHeld = [&] {
        std::lock_guard<std::mutex> l(mu);
        return heldBytes;
    };
    ASSERT_TRUE(support::WaitUntil([&] { return bytesHeld() >= CLinkBacklog::kHighBytes; }, 60000));
    // Two round trips through the link: whatever it read before them has
    // reached the receiver.
    Settle();
    Settle();
    const int64_t atMost = CLinkBacklog::kHighBytes + int64_t(body.size()) + 20;
    EXPECT_LE(bytesHeld(), atMost);
    EXPECT_LT(bytesHeld(), total);

    {
        std::lock_guard<std::mutex> l(mu);
        holding = false;
        for (XMSG* m : held) m->Release();
        held.clear();
    }
    auto arrived = [&] {
        int64_t n = 0;
        for (const SGot& g : sink->Got())
            if (g.id == E_NET_MEDIA_DATA) n += int64_t(g.body.size());
        return n;
    };
    EXPECT_TRUE(support::WaitUntil([&] { return arrived() == total; }, 60000))
        << arrived() << " of " << total;
    EXPECT_LE(net->BacklogPeak(), atMost);
    EXPECT_TRUE(support::WaitUntil([&] { return net->BacklogBytes() == 0; }));
}

// A paused stream drops the packet it was receiving: the rest of that packet
// is skipped as it arrives and the packets after it come whole, wherever the
// pause fell in it.
TEST_F(NetLink, AResetDropsThePacketBeingReceivedAndReadsTheNextFromItsHeader) {
    std::string bodyA(3000, '\0');
    for (size_t k = 0; k < bodyA.size(); ++k) bodyA[k] = char((k * 29 + 5) & 0xFF);
    const std::string a = RawPacket(DEVPTL_MONITOR_DATA, 0, bodyA, 1);
    const std::string b = RawPacket(DEVPTL_CONFIG_GET_RSP, 8, Json("{\"Ret\": 100}"));
    const std::string c = RawPacket(DEVPTL_MONITOR_DATA, 0, std::string("\x00\x00\x01\xFC\x07", 5), 2);
    const struct {
        const char* name;
        size_t before;  // bytes of the first packet read before the reset
        size_t piece;   // the rest comes in pieces of this size (0: in one read)
        bool dropped;   // whether the first packet is lost
    } cases[] = {
        {"nothing of it read", 0, 0, false},
        {"its head cut", 7, 0, true},
        {"its head whole, no body", 20, 0, true},
        {"inside its body", 20 + 1500, 0, true},
        {"inside its body, the rest byte by byte", 20 + 1500, 1, true},
    };
    ConnectScripted();
    for (const auto& k : cases) {
        sink->Clear();
        if (k.before > 0) {
            net->Feed(a.substr(0, k.before));
            // Two round trips: the read that follows the first one's answer
            // has taken the bytes.
            Settle();
            Settle();
        }
        PostMsg(net->GetHandle(), new XMSG(sink->GetHandle(), E_NET_RESET, 0, 0, 0, nullptr, "", nullptr, 0));
        // Handled in order: once this is answered the reset came before any
        // of the bytes below.
        Settle();
        const std::string rest = a.substr(k.before) + b + c;
        if (k.piece == 0) {
            net->Feed(rest);
        } else {
            // The first packet's rest piece by piece, then the others at once.
            for (size_t off = 0; off < a.size() - k.before; off += k.piece)
                net->Feed(rest.substr(off, std::min(k.piece, a.size() - k.before - off)));
            net->Feed(b + c);
        }
        ASSERT_TRUE(sink->WaitFor([](const SGot& g) { return g.id == E_NET_MEDIA_DATA && g.param1 == 2; }))
            << k.name;
        std::vector<SGot> got;
        for (const SGot& g : sink->Got())
            if (g.seq != 999) got.push_back(g);
        ASSERT_EQ(got.size(), k.dropped ? 2u : 3u) << k.name;
        size_t i = 0;
        if (!k.dropped) {
            EXPECT_EQ(got[i].id, E_NET_MEDIA_DATA) << k.name;
            EXPECT_TRUE(got[i++].body == bodyA) << k.name;
        }
        EXPECT_EQ(got[i].id, E_NET_ANSWER) << k.name;
        EXPECT_EQ(got[i++].body, Json("{\"Ret\": 100}")) << k.name;
        EXPECT_EQ(got[i].body, std::string("\x00\x00\x01\xFC\x07", 5)) << k.name;
    }
}
