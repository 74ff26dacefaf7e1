// The device session against the emulated device over loopback: entry
// points, login and logout, keep-alive, device-protocol commands, firmware
// upgrade and the device's notices.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "session_test_util.h"
#include "support/Wait.h"

using namespace session_test;
using namespace ZIreRUV;

namespace {

// ---- entry points ----

TEST(NetEntryPoints, CreateDeviceByConnectType) {
    ZIreRUV_Init(0);
    EXPECT_EQ(ZIreRUV_CreateDevice(nullptr), -1);
    SNetConnectInfo info{};
    strcpy(info.szAddr, "127.0.0.1");
    info.nPort = 1;
    struct {
        int type;
        bool made;
    } cases[] = {{NET_CONNECT_TCP, true}, {NET_CONNECT_TCP_V1, true}, {4, false}, {-1, false}};
    for (auto c : cases) {
        info.nType = c.type;
        const int h = ZIreRUV_CreateDevice(&info);
        if (!c.made) {
            EXPECT_EQ(h, 0) << "type " << c.type;
            continue;
        }
        ASSERT_GT(h, 0) << "type " << c.type;
        // The attributes arrive as messages; a logout in state 0 is answered
        // after them.
        CRecorder* sink = new CRecorder();
        ZIreRUV_SendMsg(h, sink->GetHandle(), ECMD_LOGOUT, 0, 1000, "", nullptr, 0, 0);
        ASSERT_TRUE(sink->WaitId(ECMD_LOGOUT));
        EXPECT_EQ(GetObjIntAttr(h, ENET_ATTR_CONNECT_TYPE), c.type);
        EXPECT_EQ(GetObjIntAttr(h, ENET_ATTR_PORT), 1);
        EXPECT_EQ(GetObjIntAttr(h, ENET_ATTR_PROTOCOL), c.type == NET_CONNECT_TCP_V1 ? 1 : 0);
        EXPECT_STREQ(GetObjStrAttr(h, ENET_ATTR_ADDRESS).c_str(), "127.0.0.1");
        DestroyObj(h);
        DestroyObj(sink->GetHandle());
    }
}

TEST(NetEntryPoints, RequestNumbersWrapAfter10000) {
    int prev = ZIreRUV_NewSeq();
    bool wrapped = false;
    for (int i = 0; i < 1300 && !wrapped; ++i) {
        const int n = ZIreRUV_NewSeq();
        ASSERT_EQ(n % 8, 0);
        ASSERT_GE(n, 1008);
        ASSERT_LE(n, 10000);
        if (n < prev) {
            EXPECT_EQ(prev, 10000);
            EXPECT_EQ(n, 1008);
            wrapped = true;
        } else {
            EXPECT_EQ(n, prev + 8);
        }
        prev = n;
    }
    EXPECT_TRUE(wrapped);
}

TEST(NetEntryPoints, SendMsgPayloads) {
    ZIreRUV_Init(0);
    CRecorder& target = *new CRecorder();
    SGot g;
    // A text payload (size 0) travels with its NUL.
    const int r1 = ZIreRUV_SendMsg(target.GetHandle(), 77, 5000, 1, 2, "name", "abc", 0, 9);
    ASSERT_TRUE(target.WaitFor([&](const SGot& x) { return x.param3 == r1; }, &g));
    EXPECT_EQ(g.body, std::string("abc", 4));
    EXPECT_EQ(g.target, 77);
    EXPECT_EQ(g.sender, -1);
    EXPECT_EQ(g.seq, 9);
    EXPECT_EQ(g.text, "name");
    // A body given with a length asks for no "SessionID" (pData stays null).
    std::atomic<int> withData{-1};
    target.m_hook = [&](XMSG* m) {
        if (m->id == ECMD_DEV_PTL) withData = m->pData != nullptr ? 1 : 0;
    };
    const int r2 = ZIreRUV_SendDevPtl(target.GetHandle(), 0, DEVPTL_CONFIG_GET_REQ, "{}", 2, 3000, "", 0);
    ASSERT_TRUE(target.WaitFor([&](const SGot& x) { return x.param3 == r2; }, &g));
    EXPECT_EQ(g.param1, DEVPTL_CONFIG_GET_REQ);
    EXPECT_EQ(g.param2, 3000);
    EXPECT_EQ(withData.load(), 0);
    const int r3 = ZIreRUV_SendDevPtl(target.GetHandle(), 0, DEVPTL_CONFIG_GET_REQ, "{}", 0, 3000, "", 0);
    ASSERT_TRUE(target.WaitFor([&](const SGot& x) { return x.param3 == r3; }, &g));
    EXPECT_EQ(withData.load(), 1);
    target.m_hook = nullptr;
    const int dead = target.GetHandle();
    DestroyObj(dead);
    EXPECT_EQ(ZIreRUV_SendMsg(dead, 0, 5000, 0, 0, "", nullptr, 0, 0), -1);
}

// ---- login ----

using Session = SessionTest;

TEST_F(Session, LoginStoresSessionIdAndRepeatsAnswer11) {
    ASSERT_GT(Create(), 0);
    SGot a = Login();
    EXPECT_EQ(a.param1, 0);
    EXPECT_NE(a.body.find("\"Ret\""), std::string::npos);  // the device's answer comes back
    EXPECT_EQ(GetObjIntAttr(h, ENET_ATTR_SESSION_ID), int(kSessionId));
    EXPECT_EQ(GetObjIntAttr(h, ENET_ATTR_SESSION), int(kSessionId));
    auto logins = Received(DEVPTL_LOGIN_REQ);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].session, 0u);
    EXPECT_EQ(Login().param1, NET_ERR_ALREADY);
    EXPECT_EQ(Received(DEVPTL_LOGIN_REQ).size(), 1u);
}

TEST_F(Session, SecondLoginWhileRunningAnswers12) {
    ASSERT_GT(Create(), 0);
    emu->SetSilent(DEVPTL_LOGIN_REQ, true);
    ZIreRUV::SNetLoginInfo li{};
    strcpy(li.szUserName, "admin");
    const int first = Send(ECMD_LOGIN, 0, 2000, &li, sizeof li);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_LOGIN_REQ, 1, 5000));
    const int second = Send(ECMD_LOGIN, 0, 2000, &li, sizeof li);
    EXPECT_EQ(Answer(ECMD_LOGIN, second).param1, NET_ERR_LOGIN_RUNNING);
    // The first ends by its time-out.
    EXPECT_EQ(Answer(ECMD_LOGIN, first).param1, NET_ERR_TIMEOUT);
}

TEST_F(Session, RefusedLoginAnswers16AndLeavesSessionLoggedOut) {
    ASSERT_GT(Create(), 0);
    emu->SetRet(DEVPTL_LOGIN_REQ, 102);
    EXPECT_EQ(Login().param1, 16);
    const int req = ZIreRUV_SendDevPtl(h, dev->GetHandle(), DEVPTL_CONFIG_GET_REQ, "{\"Name\": \"General\"}",
                                       0, 3000, "", 0);
    SGot a = Answer(ECMD_DEV_PTL, req);
    EXPECT_EQ(a.param1, NET_ERR_NOT_LOGIN);
    EXPECT_EQ(a.param2, DEVPTL_CONFIG_GET_REQ);
    emu->ClearRet(DEVPTL_LOGIN_REQ);
    EXPECT_EQ(Login().param1, 0);
}

TEST_F(Session, CommandsOutsideLoginAnswer15WithoutTouchingTheLink) {
    ASSERT_GT(Create(), 0);
    ZIreRUV::SMediaControlInfo mc{};
    mc.nAction = MEDIA_ACT_START;
    ZIreRUV::SPTZControlInfo ptz{2, 0, 4, 1};
    struct {
        int id;
        const void* payload;
        int size;
    } cases[] = {{ECMD_MEDIA_CONTROL, &mc, sizeof mc},
                 {ECMD_PTZ_CONTROL, &ptz, sizeof ptz},
                 {ECMD_ALARM_GUARD, nullptr, 0},
                 {ECMD_SNAP, nullptr, 0},
                 {ECMD_MEDIA_DATA, "x", 0}};
    for (auto c : cases) {
        const int req = Send(c.id, 0, 1000, c.payload, c.size);
        EXPECT_EQ(Answer(c.id, req).param1, NET_ERR_NOT_LOGIN) << c.id;
    }
    EXPECT_EQ(emu->AcceptedCount(), 0);
}

TEST_F(Session, LogoutOnlyClosesTheLink) {
    CreateAndLogin();
    ASSERT_TRUE(emu->WaitForLinkCount(1, 5000));
    auto others = [&] {
        size_t n = 0;
        for (auto& r : emu->Requests()) n += r.packet.msgId != DEVPTL_KEEPALIVE_REQ;
        return n;
    };
    const size_t before = others();
    const int req = Send(ECMD_LOGOUT, 0, 3000);
    EXPECT_EQ(Answer(ECMD_LOGOUT, req).param1, 0);
    EXPECT_TRUE(emu->WaitForLinkCount(0, 5000));
    EXPECT_EQ(others(), before);
    // An explicit logout is no lost link.
    EXPECT_FALSE(dev->WaitId(EMSG_DEV_ON_DISCONNECT, nullptr, 300));
    const int snap = Send(ECMD_SNAP, 0, 1000);
    EXPECT_EQ(Answer(ECMD_SNAP, snap).param1, NET_ERR_NOT_LOGIN);
    EXPECT_EQ(Login().param1, 0);
}

TEST_F(Session, LogoutDuringLoginCancelsTheLogin) {
    ASSERT_GT(Create(), 0);
    Send(ECMD_SET_DISCONNECT_RECEIVER, 0, 0);
    emu->SetSilent(DEVPTL_LOGIN_REQ, true);
    ZIreRUV::SNetLoginInfo li{};
    strcpy(li.szUserName, "admin");
    const int login = Send(ECMD_LOGIN, 0, 60000, &li, sizeof li);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_LOGIN_REQ, 1, 5000));
    const int logout = Send(ECMD_LOGOUT, 0, 3000);
    EXPECT_EQ(Answer(ECMD_LOGIN, login).param1, EE_MSG_CANCELLED);
    EXPECT_EQ(Answer(ECMD_LOGOUT, logout).param1, 0);
    EXPECT_TRUE(emu->WaitForLinkCount(0, 5000));
    emu->SetSilent(DEVPTL_LOGIN_REQ, false);
    EXPECT_EQ(Login().param1, 0);
    EXPECT_FALSE(HasAnswer(EMSG_DEV_ON_DISCONNECT, 0));
}

TEST_F(Session, LinkDroppedDuringLoginEndsTheLogin) {
    ASSERT_GT(Create(), 0);
    Send(ECMD_SET_DISCONNECT_RECEIVER, 0, 0);
    emu->SetDropOn(DEVPTL_LOGIN_REQ);
    EXPECT_EQ(Login(60000).param1, NET_ERR_LINK_LOST);  // at once, not after 60 s
    emu->SetDropOn(-1);
    EXPECT_EQ(Login().param1, 0);
    EXPECT_FALSE(HasAnswer(EMSG_DEV_ON_DISCONNECT, 0));
}

// A device that resets links (at accept, or once it has read the login):
// the login ends with the failure of whichever of its send or its read met
// the reset, and the next login connects anew and works. Run many times: the
// race decides between send and read.
TEST_F(Session, LoginThatMeetsAResetEndsAndTheNextLoginConnectsAnew) {
    CreateAndLogin();  // a first link that works
    EXPECT_EQ(Answer(ECMD_LOGOUT, Send(ECMD_LOGOUT, 0, 3000)).param1, 0);
    ASSERT_TRUE(emu->WaitForLinkCount(0, 5000));
    int bySend = 0, byRead = 0, byConnect = 0;
    for (int round = 0; round < 45; ++round) {
        SCOPED_TRACE(round);
        const bool atAccept = round % 3 != 2;
        const int resets = emu->ResetCount();
        emu->ResetNextLinks(1, atAccept ? devemu::ResetWhen::kAtAccept : devemu::ResetWhen::kAfterFirstBytes);
        const int r = Login().param1;
        ASSERT_TRUE(r == NET_ERR_SEND || r == NET_ERR_LINK_LOST || (atAccept && r == NET_ERR_CONNECT)) << r;
        if (!atAccept) {
            EXPECT_EQ(r, NET_ERR_LINK_LOST);
        }
        bySend += r == NET_ERR_SEND;
        byRead += r == NET_ERR_LINK_LOST;
        byConnect += r == NET_ERR_CONNECT;
        EXPECT_TRUE(support::WaitUntil([&] { return emu->ResetCount() == resets + 1; }));
        ASSERT_EQ(Login().param1, 0);
        const int req =
            ZIreRUV_SendDevPtl(h, dev->GetHandle(), 1042, "{\"Name\": \"General\"}", 0, 3000, "", 0);
        EXPECT_NE(Answer(ECMD_DEV_PTL, req).param1, NET_ERR_NO_LINK);
        EXPECT_EQ(Answer(ECMD_LOGOUT, Send(ECMD_LOGOUT, 0, 3000)).param1, 0);
        ASSERT_TRUE(emu->WaitForLinkCount(0, 5000));
    }
    // Which met the reset is the race's choice (a send nearly always meets
    // it in some rounds; the link tests make that path happen for certain).
    printf("login met the reset: %d by its send, %d by its read, %d at connect\n", bySend, byRead, byConnect);
    // A failed login is not a lost session: nobody is told of a disconnect.
    EXPECT_FALSE(HasAnswer(EMSG_DEV_ON_DISCONNECT, 0));
}

// A device that stops reading (hung): once the link cannot send within a
// command's time-out it is lost, the receiver is told (2, a failed send), and
// the next login makes a new link.
TEST_F(Session, SendThatFailsWhileLoggedInLosesTheLink) {
    CreateAndLogin();
    emu->StallLinks();
    // More than the socket buffers of both ends hold (and fewer requests
    // than the session has request numbers).
    const std::string body(60000, 'x');
    std::vector<int> reqs;
    for (int i = 0; i < 100; ++i)
        reqs.push_back(
            ZIreRUV_SendDevPtl(h, dev->GetHandle(), 1040, body.data(), int(body.size()), 1000, "", 0));
    SGot g;
    ASSERT_TRUE(dev->WaitId(EMSG_DEV_ON_DISCONNECT, &g, 30000));
    EXPECT_EQ(g.param1, NET_ERR_SEND);
    // Every command is answered, none as done: the one whose send failed with 2
    // unless its own time-out came first (its send's time-out runs from the
    // send's start, which a busy machine can put late), those behind it with
    // the time-out or as having no link.
    std::map<int, int> answers;
    for (int req : reqs) answers[Answer(ECMD_DEV_PTL, req, 30000).param1]++;
    for (const auto& [code, n] : answers)
        EXPECT_TRUE(code == NET_ERR_SEND || code == NET_ERR_TIMEOUT || code == NET_ERR_NO_LINK)
            << n << " answered " << code;
    // The failed send took the link with it: the sends after it find none.
    EXPECT_LE(answers[NET_ERR_SEND], 1);
    const int accepted = emu->AcceptedCount();
    EXPECT_EQ(Login().param1, 0);
    EXPECT_EQ(emu->AcceptedCount(), accepted + 1);
    const int req = ZIreRUV_SendDevPtl(h, dev->GetHandle(), 1042, "{\"Name\": \"General\"}", 0, 3000, "", 0);
    EXPECT_NE(Answer(ECMD_DEV_PTL, req).param1, NET_ERR_NO_LINK);
}

TEST_F(Session, ConnectTypeV1BuildsNoPackets) {
    ASSERT_GT(Create(NET_CONNECT_TCP_V1), 0);
    EXPECT_EQ(Login(1500).param1, NET_ERR_TIMEOUT);
    EXPECT_EQ(emu->AcceptedCount(), 1);    // the link connects ...
    EXPECT_TRUE(emu->Requests().empty());  // ... but nothing is sent on it
}

TEST_F(Session, ConnectFailureAnswers9) {
    int holder = -1;
    SNetConnectInfo info{};
    strcpy(info.szAddr, "127.0.0.1");
    info.nPort = net_test::ClosedPort(&holder);
    h = ZIreRUV_CreateDevice(&info);
    EXPECT_EQ(Login().param1, NET_ERR_CONNECT);
    close(holder);
}

// ---- keep-alive ----

// An answer that takes longer than the 20 s of silence the session allows
// drops the link, so the speed keeps those 20 s at 2 s of real time, far
// more than a loaded machine takes to answer.
TEST_F(Session, KeepAliveEvery10sKeepsTheLink) {
    XClock::SetSpeed(10);
    const uint64_t start = XClock::NowMs();
    CreateAndLogin(60000);  // 6 s of real time
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_KEEPALIVE_REQ, 5, 30000));
    EXPECT_GE(XClock::NowMs() - start, 30000u);  // one at once, then every 10 s
    for (auto& p : Received(DEVPTL_KEEPALIVE_REQ)) {
        EXPECT_EQ(p.seq, 0u);
        EXPECT_EQ(p.session, kSessionId);
        EXPECT_NE(p.Text().find("\"SessionID\":\t\"0x0000001a2b\""), std::string::npos) << p.Text();
    }
    EXPECT_FALSE(HasAnswer(EMSG_DEV_ON_DISCONNECT, 0));
}

TEST_F(Session, KeepAliveSilenceDropsTheLinkAndTellsTheReceiver) {
    XClock::SetSpeed(20);
    emu->SetKeepAliveAnswer(false);
    const uint64_t start = XClock::NowMs();  // no keep-alive answer can be older
    CreateAndLogin(60000);                   // 3 s of real time
    emu->SetSilent(DEVPTL_CONFIG_GET_REQ, true);
    // A request waiting under the session's latest number must not take the
    // close's result.
    const int req = ZIreRUV_SendDevPtl(h, dev->GetHandle(), DEVPTL_CONFIG_GET_REQ, "{\"Name\": \"General\"}",
                                       0, 60000, "", 0);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_CONFIG_GET_REQ, 1, 5000));
    SGot g;
    ASSERT_TRUE(dev->WaitId(EMSG_DEV_ON_DISCONNECT, &g, 20000));
    EXPECT_GT(XClock::NowMs() - start, 20000u);
    // At the first tick after 20 s of silence: the one sent at the login and
    // those of the ticks at 10 and 20 s went out, no more. (Counted, not
    // timed: on a loaded machine a tick may come late, never an extra one.)
    EXPECT_LE(Received(DEVPTL_KEEPALIVE_REQ).size(), 3u);
    EXPECT_EQ(g.param1, 0);
    EXPECT_EQ(g.sender, h);
    EXPECT_TRUE(emu->WaitForLinkCount(0, 5000));
    EXPECT_FALSE(HasAnswer(ECMD_DEV_PTL, req));
    XClock::SetSpeed(1);
    const int snap = Send(ECMD_SNAP, 0, 1000);
    EXPECT_EQ(Answer(ECMD_SNAP, snap).param1, NET_ERR_NOT_LOGIN);
    EXPECT_EQ(Login().param1, 0);
}

TEST_F(Session, LinkLostTellsTheReceiver) {
    CreateAndLogin();
    emu->DropLinks();
    SGot g;
    ASSERT_TRUE(dev->WaitId(EMSG_DEV_ON_DISCONNECT, &g));
    EXPECT_EQ(g.param1, NET_ERR_LINK_LOST);
}

// The login and the snapshot's request run at the real speed (their round
// trips get real time however busy the machine); only the span without a
// keep-alive runs fast, where a tick every 10 s would come every 0.2 s.
TEST_F(Session, NoKeepAliveDuringSnapshot) {
    CreateAndLogin();
    emu->SetSilent(DEVPTL_SNAP_REQ, true);
    const int snap = Send(ECMD_SNAP, 3, 3600000);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_SNAP_REQ, 1, 10000));
    const size_t before = Received(DEVPTL_KEEPALIVE_REQ).size();
    XClock::SetSpeed(50);
    // 35 s of the session's time pass without a keep-alive.
    EXPECT_FALSE(emu->WaitForRequests(DEVPTL_KEEPALIVE_REQ, before + 1, 700));
    EXPECT_FALSE(HasAnswer(EMSG_DEV_ON_DISCONNECT, 0));
    EXPECT_FALSE(HasAnswer(ECMD_SNAP, snap));
    auto snaps = Received(DEVPTL_SNAP_REQ);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_NE(snaps[0].Text().find("\"Channel\":\t3"), std::string::npos);
}

// ---- device-protocol commands ----

TEST_F(Session, DevPtlTimeoutBelow1000TakesTheDefault) {
    CreateAndLogin();
    emu->SetSilent(DEVPTL_CONFIG_GET_REQ, true);
    // Sped up only twice: the upper bound (under the 4 s default) leaves 0.9 s of real time for a
    // late wake-up on a busy machine.
    XClock::SetSpeed(2);
    struct {
        int attr;
        uint64_t expect;
    } cases[] = {{800, 4000}, {2000, 2000}};
    for (auto c : cases) {
        SetObjIntAttr(h, ENET_ATTR_CMD_TIMEOUT, c.attr);
        const uint64_t start = XClock::NowMs();
        const int req = ZIreRUV_SendDevPtl(h, dev->GetHandle(), DEVPTL_CONFIG_GET_REQ,
                                           "{\"Name\": \"General\"}", 0, 500, "", 0);
        SGot a = Answer(ECMD_DEV_PTL, req);
        const uint64_t took = XClock::NowMs() - start;
        EXPECT_EQ(a.param1, NET_ERR_TIMEOUT);
        EXPECT_EQ(a.param2, DEVPTL_CONFIG_GET_REQ);
        EXPECT_GE(took, c.expect) << "attribute " << c.attr;
        EXPECT_LT(took, c.expect + 1800) << "attribute " << c.attr;
    }
}

TEST_F(Session, DevPtlBodyWithLengthGetsNoSessionId) {
    CreateAndLogin();
    emu->SetConfig("General", "{\"Lang\": 1}");
    const std::string body = "{\"Name\": \"General\"}";
    const int withLen = ZIreRUV_SendDevPtl(h, dev->GetHandle(), DEVPTL_CONFIG_GET_REQ, body.c_str(),
                                           int(body.size()), 3000, "General", 5);
    SGot a = Answer(ECMD_DEV_PTL, withLen);
    EXPECT_EQ(a.param1, 0);
    EXPECT_EQ(a.param2, DEVPTL_CONFIG_GET_REQ);
    EXPECT_EQ(a.seq, 5);
    EXPECT_EQ(a.text, "General");
    EXPECT_NE(a.body.find("\"Lang\""), std::string::npos);
    const int asText =
        ZIreRUV_SendDevPtl(h, dev->GetHandle(), DEVPTL_CONFIG_GET_REQ, body.c_str(), 0, 3000, "", 0);
    EXPECT_EQ(Answer(ECMD_DEV_PTL, asText).param1, 0);
    auto got = Received(DEVPTL_CONFIG_GET_REQ);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].body, body);  // exactly as given
    EXPECT_NE(got[1].Text().find("\"SessionID\":\t\"0x0000001a2b\""), std::string::npos);
    EXPECT_EQ(got[1].body.back(), '\0');
}

TEST_F(Session, DeviceRefusalComesBackAsResultIndex) {
    CreateAndLogin();
    emu->SetRet(DEVPTL_CONFIG_SET_REQ, 607);
    const int req = ZIreRUV_SendDevPtl(h, dev->GetHandle(), DEVPTL_CONFIG_SET_REQ,
                                       "{\"Name\": \"General\", \"General\": {}}", 0, 3000, "", 0);
    EXPECT_EQ(Answer(ECMD_DEV_PTL, req).param1, 28);
}

TEST_F(Session, PTZCarriesItsRequestNumberAndChecksItsPayload) {
    CreateAndLogin();
    ZIreRUV::SPTZControlInfo ptz{2, 1, 5, 1};
    const int req = Send(ECMD_PTZ_CONTROL, 0, 3000, &ptz, sizeof ptz);
    EXPECT_EQ(Answer(ECMD_PTZ_CONTROL, req).param1, 0);
    auto got = Received(DEVPTL_PTZ_REQ);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].channel, 1);
    EXPECT_NE(got[0].Text().find("\"DirectionUp\""), std::string::npos);
    const int bad = Send(ECMD_PTZ_CONTROL, 0, 3000, &ptz, sizeof ptz - 1);
    EXPECT_EQ(Answer(ECMD_PTZ_CONTROL, bad).param1, NET_ERR_PAYLOAD);
    // Unanswered: result 1 after its time-out.
    emu->SetSilent(DEVPTL_PTZ_REQ, true);
    const int lost = Send(ECMD_PTZ_CONTROL, 0, 1000, &ptz, sizeof ptz);
    EXPECT_EQ(Answer(ECMD_PTZ_CONTROL, lost).param1, NET_ERR_TIMEOUT);
}

// ---- notices ----

TEST_F(Session, AlarmUploadedAndSerialDataReachTheirReceivers) {
    CreateAndLogin();
    CRecorder& alarms = *new CRecorder();
    CRecorder& uploads = *new CRecorder();
    CRecorder& serial = *new CRecorder();
    const int guard = Send(ECMD_ALARM_GUARD, alarms.GetHandle(), 3000);
    EXPECT_EQ(Answer(ECMD_ALARM_GUARD, guard).param1, 0);
    ZIreRUV::STransControlInfo up{0, {}, 0, 4242};  // uploaded data type 0, tag 4242
    const int sub = ZIreRUV_SendMsg(h, uploads.GetHandle(), ECMD_TUPDATA, 0, 3000, "", &up, sizeof up, 0);
    ASSERT_TRUE(uploads.WaitFor([&](const SGot& g) { return g.id == ECMD_TUPDATA && g.param3 == sub; }));
    ZIreRUV::STransControlInfo com{0, {}, 1, serial.GetHandle()};  // port 1 (RS485)
    const int open = Send(ECMD_TRANS_COM, 0, 3000, &com, sizeof com);
    EXPECT_EQ(Answer(ECMD_TRANS_COM, open).param1, 0);
    EXPECT_NE(Received(DEVPTL_TRANS_REQ).at(0).Text().find("\"RS485\""), std::string::npos);

    media->SendAlarm("{\"Name\": \"AlarmInfo\", \"AlarmInfo\": {\"Event\": \"MotionDetect\"}}");
    media->SendRaw(DEVPTL_TUPDATA_0, "uploaded");
    media->SendRaw(DEVPTL_TRANS_IN_PORT1, std::string("\x01\x02\x00\x03", 4));
    media->SendRaw(DEVPTL_TRANS_IN_PORT0, "port 0 has no receiver");
    SGot g;
    ASSERT_TRUE(alarms.WaitId(EDEV_CMD_ALARM, &g));
    EXPECT_NE(g.body.find("MotionDetect"), std::string::npos);
    EXPECT_EQ(g.sender, -1);
    ASSERT_TRUE(uploads.WaitId(EDEV_CMD_ON_TUPDATA, &g));
    EXPECT_EQ(g.body, "uploaded");
    EXPECT_EQ(g.param1, 1);
    EXPECT_EQ(g.param2, 0);
    EXPECT_EQ(g.target, 4242);
    ASSERT_TRUE(serial.WaitId(EDEV_CMD_ON_TRANSCOM_DATA, &g));
    EXPECT_EQ(g.body, std::string("\x01\x02\x00\x03", 4));
    EXPECT_EQ(g.param2, 1);
    // Serial writes go out as raw bytes.
    const int wr = Send(ECMD_TRANS_COM_DATA, 1, 3000, "\x10\x20", 2);
    EXPECT_EQ(Answer(ECMD_TRANS_COM_DATA, wr).param1, 0);
    EXPECT_EQ(Received(DEVPTL_TRANS_DATA_FLAG_REQ).at(0).body, "\x10\x20");

    // Off again: nothing more arrives.
    const int unguard = Send(ECMD_ALARM_UNGUARD, 0, 3000);
    EXPECT_EQ(Answer(ECMD_ALARM_UNGUARD, unguard).param1, 0);
    alarms.Clear();
    media->SendAlarm("{\"Name\": \"AlarmInfo\"}");
    const int probe =
        ZIreRUV_SendDevPtl(h, dev->GetHandle(), DEVPTL_CONFIG_GET_REQ, "{\"Name\": \"X\"}", 0, 3000, "", 0);
    Answer(ECMD_DEV_PTL, probe);  // the alarm came before this answer
    EXPECT_FALSE(alarms.WaitId(EDEV_CMD_ALARM, nullptr, 200));
    EXPECT_EQ(serial.Got().size(), 1u);
    DestroyObj(alarms.GetHandle());
    DestroyObj(uploads.GetHandle());
    DestroyObj(serial.GetHandle());
}

// ---- firmware upgrade ----

class Upgrade : public SessionTest {
protected:
    std::string WriteFirmware(size_t size) {
        char path[] = "/tmp/brindle-fw-XXXXXX";
        int fd = mkstemp(path);
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i) data[i] = char((i * 7 + i / 251) & 0xFF);
        EXPECT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
        close(fd);
        files.push_back(path);
        firmware = data;
        return path;
    }
    int Start(const std::string& path, int step = 1, int mode = 0) {
        ZIreRUV::SUpgradeControlInfo up{};
        up.nMode = mode;
        snprintf(up.szFileName, sizeof up.szFileName, "%s", path.c_str());
        return Send(ECMD_UPGRADE_CONTROL, step, 5000, &up, sizeof up);
    }
    void TearDown() override {
        SessionTest::TearDown();
        for (auto& f : files) unlink(f.c_str());
    }
    std::vector<std::string> files;
    std::string firmware;
};

TEST_F(Upgrade, BlocksOf32768ThenAnEmptyLastBlock) {
    CreateAndLogin();
    const std::string path = WriteFirmware(70000);
    const int req = Start(path);
    EXPECT_EQ(Answer(ECMD_UPGRADE_CONTROL, req).param1, 0);
    ASSERT_TRUE(media->WaitUpgradeDone(10000));
    auto blocks = media->UpgradeBlocks();
    ASSERT_EQ(blocks.size(), 4u);
    const size_t sizes[] = {32768, 32768, 4464, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(blocks[i].seq, i);
        EXPECT_EQ(blocks[i].size, sizes[i]);
        EXPECT_EQ(blocks[i].endMark, i == 3 ? 1 : 0);
    }
    EXPECT_EQ(media->UpgradeData(), firmware);
    // Progress: file transfer (kind 0), then the device's own (kind 1).
    ASSERT_TRUE(dev->WaitFor(
        [](const SGot& g) { return g.id == ECMD_UPGRADE_PROCESS && g.param3 == 100 && g.param2 == 1; }));
    std::vector<std::pair<int, int>> progress;
    for (auto& g : dev->Got())
        if (g.id == ECMD_UPGRADE_PROCESS) {
            EXPECT_EQ(g.param1, 0);
            progress.emplace_back(g.param2, g.param3);
        }
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress[0], std::make_pair(0, 93));
    EXPECT_EQ(progress[1], std::make_pair(0, 100));
    EXPECT_EQ(progress[2], std::make_pair(0, 100));
    std::vector<std::pair<int, int>> device(progress.end() - 3, progress.end());
    EXPECT_EQ(device, (std::vector<std::pair<int, int>>{{1, 20}, {1, 50}, {1, 100}}));
    EXPECT_EQ(GetObjIntAttr(h, ENET_ATTR_UPGRADING), 0);
    EXPECT_EQ(GetObjIntAttr(h, ENET_ATTR_UPGRADE_SIZE), 70000);
}

TEST_F(Upgrade, RefusalsAndAbort) {
    CreateAndLogin();
    EXPECT_EQ(Answer(ECMD_UPGRADE_CONTROL, Start("/nonexistent/fw.bin")).param1, NET_ERR_FILE);
    const int bad = Send(ECMD_UPGRADE_CONTROL, 1, 5000, "short", 5);
    EXPECT_EQ(Answer(ECMD_UPGRADE_CONTROL, bad).param1, NET_ERR_PAYLOAD);
    // An abort is no start: the device is told, no block goes out.
    const std::string path = WriteFirmware(1000);
    EXPECT_EQ(Answer(ECMD_UPGRADE_CONTROL, Start(path, 0)).param1, 0);
    auto ctl = Received(DEVPTL_UPGRADE_REQ);
    ASSERT_EQ(ctl.size(), 1u);
    EXPECT_NE(ctl[0].Text().find("\"Abort\""), std::string::npos);
    EXPECT_EQ(ctl[0].seq, 0u);
    // A second start while one runs is refused.
    emu->SetSilent(DEVPTL_UPGRADE_DATA, true);
    EXPECT_EQ(Answer(ECMD_UPGRADE_CONTROL, Start(path)).param1, 0);
    EXPECT_EQ(Answer(ECMD_UPGRADE_CONTROL, Start(path)).param1, NET_ERR_UPGRADING);
    EXPECT_TRUE(media->UpgradeBlocks().empty());
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_UPGRADE_DATA, 1, 5000));
    EXPECT_EQ(Received(DEVPTL_UPGRADE_DATA).size(), 1u);
}

// As for the snapshot: real speed for the round trips, fast for the span
// without a keep-alive.
TEST_F(Upgrade, NoKeepAliveWhileTheFirmwareGoesOut) {
    CreateAndLogin();
    emu->SetSilent(DEVPTL_UPGRADE_DATA, true);  // the transfer stalls after block 0
    EXPECT_EQ(Answer(ECMD_UPGRADE_CONTROL, Start(WriteFirmware(100000))).param1, 0);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_UPGRADE_DATA, 1, 10000));
    const size_t before = Received(DEVPTL_KEEPALIVE_REQ).size();
    XClock::SetSpeed(50);
    // 35 s of the session's time: no keep-alive, so no keep-alive time-out either.
    EXPECT_FALSE(emu->WaitForRequests(DEVPTL_KEEPALIVE_REQ, before + 1, 700));
    EXPECT_FALSE(HasAnswer(EMSG_DEV_ON_DISCONNECT, 0));
    EXPECT_EQ(GetObjIntAttr(h, ENET_ATTR_UPGRADING), 1);
}

}  // namespace
