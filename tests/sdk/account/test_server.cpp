// The account server object against the emulated web servers and info
// server: readiness and the info-server set-up, the busy gate, the device
// list from either server, the serial list of the push client, device
// changes, the requests of the web, square and info servers, the app-update
// test and the HLS warm-up (against nginx).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sdk/account/ZVAccountAPI.h"
#include "sdk/runtime/XClock.h"
#include "support/ClockSpeed.h"
#include "support/LogLines.h"
#include "support/Nginx.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "tests/sdk/account/server_test_util.h"

// Posts numbered messages to account server objects and matches each answer by message id and
// sequence number, then compares it with what the emulated servers logged and what changed in the
// registry, the relay record and the push client. Scripted replies and deploy settings have to be
// in place before the request they shape. Many tests begin with DevList(), because it logs the
// account in and the later requests depend on that. It also settles the device-list mode: in mode
// 1 device changes go to the device-list server, in mode 0 to the info server.
BRINDLE_PRIVATE_NETNS();

using namespace server_test;
using account_test::kPassword;
using account_test::kUser;
using account_test::kUserId;
using support::SGot;
using ZVAccountAPI::IZVAccount;
using ZVAccountAPI::SDevAuthCodeInfo;

namespace {

// Sixteen lower-case hex digits, the form that the serial list accepts. kSerial2 has the same form
// but is not put on any server, so it stands for an unknown device.
constexpr char kSerial[] = "0123456789abcdef";
constexpr char kSerial2[] = "fedcba9876543210";
// A handle different from kWnd, so that the hWnd of an answer shows whether it went to the keeper
// or to the requester.
constexpr int kKeeper = 0x7202;

// Info-server reply scripts.
infosrv::SScript InfoReply(int32_t result, const std::string& xml = "") {
    infosrv::SScript s;
    s.result = result;
    s.xml = xml;
    return s;
}

// Builds one device entry of a login reply. Login, password, port and type are fixed, and tests
// rely on them, for example on type 2. The alias goes in byte for byte, so a caller that wants GB
// 18030 has to pass it already converted.
std::string DeviceXml(const std::string& id, const std::string& alias) {
    return "    <Device>\n        <DeviceID>" + id + "</DeviceID>\n        <Alias>" + alias +
           "</Alias>\n        <LoginName>admin</LoginName>\n        <LoginPsw>dpw</LoginPsw>\n"
           "        <DeviceIP>10.0.0.9</DeviceIP>\n        <TcpPort>34567</TcpPort>\n"
           "        <DeviceType>2</DeviceType>\n    </Device>\n";
}

// Waits until the SDK clock has moved on by |ms|, running it faster meanwhile.
void LetSdkTimePass(int ms) {
    // The deadline is taken from the SDK clock and not from real time, so it holds at any speed:
    // at factor 10, 2000 ms of SDK time take about 200 ms. A failed assertion here leaves this
    // helper only, and the calling test runs on.
    support::ClockSpeed fast(10);
    const uint64_t until = XClock::NowMs() + static_cast<uint64_t>(ms);
    ASSERT_TRUE(support::WaitUntil([until] { return XClock::NowMs() >= until; }));
}

class ServerTests : public ServerTest {};

// ---- readiness ----

TEST_F(ServerTests, FirstRequestIsServedBehindAnAutomaticSetUp) {
    // No set-up message is posted before this request. That the info server logs exactly one
    // request, the user check, shows that the set-up itself sends it nothing.
    SGot a = Ask(CServer::EMSG_SYS_CHECK_USER, nullptr, "bob");
    EXPECT_EQ(a.param1, 0) << "the info server's 1";
    EXPECT_EQ(a.hWnd, kWnd);
    EXPECT_EQ(SetupState(), 1);
    EXPECT_EQ(CServer::LastSetupResult(), 1);
    ASSERT_EQ(info->Requests().size(), 1u);
    EXPECT_EQ(info->Requests()[0].id, INFO_MSG_CHECK_USER);
    EXPECT_EQ(info->Requests()[0].root.ChildText("UserName"), "bob");
}

TEST_F(ServerTests, AnEmptyListIsAListTooOnlyNoListKeepsTheServerNotReady) {
    // An empty string and a null pointer are different here: with the empty list the set-up
    // succeeds, with null it ends in -100 as in the next test. The answer to the request is
    // ignored, since only the set-up state matters.
    const int s = NewServer("", info->Port());
    Ask(CServer::EMSG_SYS_CHECK_USER, nullptr, "bob", 0, s);
    EXPECT_EQ(SetupState(s), 1);
}

TEST_F(ServerTests, NotReadyAnswersGoToTheKeeperOrElseTheRequester) {
    // Without a list the set-up fails. A slow clock keeps every step inside
    // the 2000 ms window however slowly the machine runs.
    const int s = NewServer(nullptr, info->Port());
    {
        // At a tenth of the speed the 2000 ms window lasts about 20 seconds of real time. The
        // block ends the slow clock before LetSdkTimePass sets a faster one.
        support::ClockSpeed slow(0.1);
        Post(CServer::EMSG_SYS_CHECK_USER, nullptr, 1, "bob", 0, kWnd, s);
        SGot a = Answer(CServer::EMSG_SYS_CHECK_USER, 1);
        EXPECT_EQ(a.param1, -99993);
        EXPECT_EQ(a.hWnd, kWnd) << "no keeper yet: the requester is answered";
        // The state tells three cases apart in these tests: 1 is ready, -100 is a set-up that was
        // tried and failed, and 0 is a server made not ready by a new address and not set up
        // since.
        EXPECT_EQ(SetupState(s), -100);

        // A component that keeps the not-ready answers sets itself up as keeper.
        Post(EMSG_SERVER_SETUP, nullptr, 0, "", 0, kKeeper, s);
        // The same window posts as before, yet the refusal now goes to the keeper. Only the
        // not-ready answers are diverted: once the server is ready, request 4 is answered to kWnd
        // again.
        Post(CServer::EMSG_SYS_CHECK_USER, nullptr, 2, "bob", 0, kWnd, s);
        a = Answer(CServer::EMSG_SYS_CHECK_USER, 2);
        EXPECT_EQ(a.param1, -99993);
        EXPECT_EQ(a.hWnd, kKeeper);

        // An address arrives; within the window the request is still refused.
        const std::string hostPort = "127.0.0.1 " + std::to_string(info->Port());
        // Host and port travel in one string with a space between them. Storing the address does
        // not start a set-up, so request 3 is still refused on account of the earlier failure.
        Post(EMSG_SYS_SET_STR_ATTR, nullptr, 0, hostPort.c_str(), CServer::ATTR_INFO_HOST_PORT, 0, s);
        Post(CServer::EMSG_SYS_CHECK_USER, nullptr, 3, "bob", 0, kWnd, s);
        EXPECT_EQ(Answer(CServer::EMSG_SYS_CHECK_USER, 3).param1, -99993);
    }
    EXPECT_TRUE(info->Requests().empty());

    // After the window the next request sets up again and is served.
    LetSdkTimePass(CServer::kSetupWindowMs);
    // This request finds the window over, so it triggers a new set-up with the stored address and
    // is then served. It is the single request that the info server logs, because the three
    // refused ones were not sent.
    Post(CServer::EMSG_SYS_CHECK_USER, nullptr, 4, "bob", 0, kWnd, s);
    SGot a = Answer(CServer::EMSG_SYS_CHECK_USER, 4);
    EXPECT_EQ(a.param1, 0);
    EXPECT_EQ(a.hWnd, kWnd);
    EXPECT_EQ(SetupState(s), 1);
    EXPECT_EQ(info->Requests().size(), 1u);
}

TEST_F(ServerTests, HostPortAttributeAndTheOtherAttributes) {
    // The refusal at the end of this test depends on still being inside the window of the first
    // set-up. With the slow clock that window outlasts all the steps between.
    support::ClockSpeed slow(0.1);
    ASSERT_EQ(Ask(CServer::EMSG_SYS_CHECK_USER, nullptr, "bob").param1, 0);
    const std::string same = "127.0.0.1 " + std::to_string(info->Port());
    // Setting the address already in use must not drop the readiness. If it did, the next user
    // check would fall inside the window and be refused instead of answered with 0.
    Post(EMSG_SYS_SET_STR_ATTR, nullptr, 0, same.c_str(), CServer::ATTR_INFO_HOST_PORT);
    // 2000 and other 2001 keys change nothing.
    Post(EMSG_SYS_SET_INT_ATTR, nullptr, 0, "", CServer::ATTR_INFO_PORT);
    Post(EMSG_SYS_SET_STR_ATTR, nullptr, 0, "elsewhere", CServer::ATTR_INFO_SERVERS);
    EXPECT_EQ(Ask(CServer::EMSG_SYS_CHECK_USER, nullptr, "bob").param1, 0);
    EXPECT_EQ(SetupState(), 1);
    EXPECT_EQ(Server()->GetIntAttr(CServer::ATTR_INFO_PORT), info->Port());
    EXPECT_EQ(std::string(Server()->CopyStrAttr(CServer::ATTR_INFO_SERVERS).c_str()), "127.0.0.1");

    // Another port: not ready, and refused within the window of the last set-up.
    Post(EMSG_SYS_SET_STR_ATTR, nullptr, 0, "127.0.0.1 1", CServer::ATTR_INFO_HOST_PORT);
    // Port 1 replaces the working one, which makes the server not ready at once. The two requests
    // in the info server's log are the two served checks above; this third one was refused without
    // being sent.
    EXPECT_EQ(Ask(CServer::EMSG_SYS_CHECK_USER, nullptr, "bob").param1, -99993);
    EXPECT_EQ(SetupState(), 0);
    EXPECT_EQ(Server()->GetIntAttr(CServer::ATTR_INFO_PORT), 1);
    EXPECT_EQ(info->Requests().size(), 2u);
}

TEST_F(ServerTests, AtMostTwoServerMessagesAtOnceInTheWholeSdk) {
    const int s2 = NewServer("127.0.0.1", info->Port());
    const int s3 = NewServer("127.0.0.1", info->Port());
    // Each logout reply is held for 800 ms so that the requests overlap. With instant replies the
    // first could be finished before the second began, and the highest number in flight would
    // prove nothing.
    websrv::Scripted slow;
    slow.delayMs = 800;
    for (int i = 0; i < 3; ++i) srv->Script("sys_logout", slow);
    int seq = 100;
    // One message goes to each of three server objects, not three to one object, so the limit of
    // two that is measured afterwards holds across objects.
    for (int s : {h, s2, s3}) Post(5047, nullptr, ++seq, "", 0, kWnd, s);
    for (int i = 101; i <= 103; ++i) EXPECT_EQ(Answer(5047, i).param1, 0);
    EXPECT_EQ(srv->MaxInFlight(), 2) << "the third waited for the gate";
    ExpectAccepted();
}

TEST_F(ServerTests, InfoServerResultsAreMapped) {
    // A result of 1 becomes 0, while 0 and 7 pass unchanged. Several failures share an output, so
    // the mapping cannot be reversed: -30 and -26 both give -100000. The inputs are not simply the
    // raw reply codes: a registration reply of -5 is answered with -200002 further below, which
    // this table gives for -25 and not for -5.
    const std::vector<std::pair<int, int>> table = {
        {1, 0},         {0, 0},          {7, 7},         {-1, -99993},   {-5, -99993},
        {-11, -99993},  {-12, -99991},   {-21, -200001}, {-25, -200002}, {-22, -200003},
        {-23, -200004}, {-100, -200000}, {-20, -200007}, {-30, -100000}, {-26, -100000}};
    for (const auto& [in, out] : table) EXPECT_EQ(CServer::MapInfoServerResult(in), out) << in;
}

// ---- device list (5000) ----

TEST_F(ServerTests, DeviceListFillsTheRegistryTheRelayAndTheCodes) {
    // This device has a serial number and brings its dss and alc codes with it, so those two
    // services need no opening. The second device is known by its address and has no serial number
    // at all.
    websrv::Device cam;
    cam.mac = kSerial;
    cam.name = "Hall";
    cam.username = "admin";
    cam.password = "cam-pw";
    cam.port = "34567";
    cam.type = "2";
    cam.dss = "dss-code-1";
    cam.alc = "alc-code-1";
    websrv::Device byIp;
    byIp.mac = "192.168.1.20";
    byIp.name = "Yard";
    srv->AddDevice(kUser, cam);
    srv->AddDevice(kUser, byIp);

    const int seq = ++m_seq;
    Post(EMSG_SYS_GET_DEV_LIST, new XString(kUser, kPassword), seq);
    SGot a = Answer(EMSG_SYS_GET_DEV_LIST, seq);
    // The first parameter is the number of devices, and the body holds that many SDBDeviceInfo
    // records one after another, in the order in which the devices were added. Port and type
    // arrive as strings and are stored as numbers.
    EXPECT_EQ(a.param1, 2);
    EXPECT_EQ(a.param2, 1);
    EXPECT_TRUE(a.pDataIsPayload);
    std::vector<SDBDeviceInfo> recs = Records(a.body);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_STREQ(recs[0].Devmac, kSerial);
    EXPECT_STREQ(recs[0].Devname, "Hall");
    EXPECT_STREQ(recs[0].loginPsw, "cam-pw");
    EXPECT_EQ(recs[0].nPort, 34567);
    EXPECT_EQ(recs[0].nType, 2);
    EXPECT_STREQ(recs[1].Devmac, "192.168.1.20");

    // The registry's list, the relay endpoint's record and the code cache.
    EXPECT_EQ(Center()->GetDevInfoCount(), 2);
    SDBDeviceInfo stored{};
    EXPECT_EQ(Center()->GetDevInfo(kSerial, &stored), 0);
    EXPECT_STREQ(stored.Devname, "Hall");
    SNetServerInfo relay{};
    // The relay record may be set after the answer has arrived, so it is polled. Kind and user are
    // part of the condition, so that an earlier record is not taken for the new one.
    ASSERT_TRUE(support::WaitUntil([&] {
        return ZIreRUV::GetServerRecord(NET_SERVER_TRANSPORT, &relay) && relay.nKind == 1 &&
               std::string(relay.szUser) == kUser;
    }));
    EXPECT_STREQ(relay.szPassword, kPassword);
    EXPECT_STREQ(relay.szClientId, kUserId);
    EXPECT_EQ(relay.szServerHost, DeploySettings().relayServerHost);
    EXPECT_EQ(relay.nServerPort, DeploySettings().relayServerPort);
    EXPECT_STREQ(CServer::GetUserID().c_str(), kUserId);

    // The device service thread opens what the serial's codes lack, in order.
    ASSERT_TRUE(support::WaitUntil([&] { return !srv->Log("c934").empty(); }));
    websrv::Entry open = srv->Log("c934")[0];
    ASSERT_EQ(srv->Log("c934").size(), 1u) << "only serial numbers";
    // The flag stays false if the request has no openStyle part, so a missing part fails the test
    // as well as a wrong one. The expected list leaves out dss and alc, which the device already
    // has.
    bool styled = false;
    for (const auto& p : open.parts)
        if (p.first == "openStyle") styled = p.second == "pms,css,tps,";
    EXPECT_TRUE(styled);
    {
        // The block limits how long the account object stays locked. The returned pointer is read
        // inside it, while the lock still keeps other threads from changing the codes.
        XLockObject<IZVAccount> account = IZVAccount::Instance();
        const char* dss = account->GetDevAuthCode(kSerial, ZVAccountAPI::SERVER_TYPE_DSS);
        ASSERT_NE(dss, nullptr);
        EXPECT_STREQ(dss, "dss-code-1");
    }
    ExpectAccepted();
}

TEST_F(ServerTests, EmptyListAnswersZeroAndTouchesNothing) {
    // A device is put into the registry first, so that the test can tell an untouched list from
    // one replaced by an empty one: the count must still be 1 afterwards.
    SDBDeviceInfo before = Dev("1111222233334444", "kept");
    Center()->AddDevInfo(&before);
    SNetServerInfo relayBefore{};
    ZIreRUV::GetServerRecord(NET_SERVER_TRANSPORT, &relayBefore);
    SGot a = DevList();
    EXPECT_EQ(a.param1, 0);
    EXPECT_EQ(a.text, "");
    EXPECT_FALSE(a.hasObject);
    EXPECT_EQ(Center()->GetDevInfoCount(), 1);
    SNetServerInfo relayAfter{};
    ZIreRUV::GetServerRecord(NET_SERVER_TRANSPORT, &relayAfter);
    // The records are compared as raw bytes. Both start zeroed, so fields and padding that the
    // call leaves alone are equal and cannot cause a false difference.
    EXPECT_EQ(memcmp(&relayBefore, &relayAfter, sizeof relayAfter), 0);
    EXPECT_EQ(DevListMode(), 1);
}

TEST_F(ServerTests, FinalAnswersOfTheDeviceListServerKeepIt) {
    // Both codes are mapped to an error for the requester but leave the mode at 1. That the second
    // round also reaches c928, making two entries in all, shows that the first error did not
    // switch servers.
    for (const auto& [code, result] : std::vector<std::pair<int, int>>{{50000, -213630}, {41001, -200001}}) {
        websrv::Scripted s;
        s.code = code;
        srv->Script("c928", s);
        EXPECT_EQ(DevList().param1, result);
        EXPECT_EQ(DevListMode(), 1);
    }
    EXPECT_TRUE(info->Requests().empty());
    EXPECT_EQ(srv->Log("c928").size(), 2u);
}

TEST_F(ServerTests, OtherFailuresMoveToTheInfoServerForGood) {
    // The device-list server is pointed at a closed port before the first list request, so that
    // its connection fails and the request has to be answered by the info server.
    account_test::ClosedPort closed;
    DeploySettings().deviceListServerPort = closed.Port();
    const std::string alias = Gb("客厅");  // GB 18030 on the info server
    // For a login a result of 0 is success and 1 is a failure, the reverse of the user check,
    // where 1 is success. Hence this reply delivers a list, and the later reply with 1 is answered
    // as an error.
    info->SetScript(INFO_MSG_LOGIN, InfoReply(0, "<LoginMessage>\n" + DeviceXml(kSerial, alias) +
                                                     DeviceXml("10.0.0.9", "yard") + "</LoginMessage>\n"));
    const std::string user = "用户";
    // The user name is UTF-8 here and has to leave in the info server's encoding, while the alias
    // goes the other way. Both directions are checked in this one exchange.
    SGot a = DevList(0, user.c_str(), "info-pw");
    EXPECT_EQ(a.param1, 2);
    EXPECT_EQ(DevListMode(), 0);
    std::vector<SDBDeviceInfo> recs = Records(a.body);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_STREQ(recs[0].Devname, "客厅") << "converted to UTF-8";
    EXPECT_STREQ(recs[0].loginPsw, "dpw");
    EXPECT_EQ(recs[0].nType, 2);
    ASSERT_FALSE(info->Requests().empty());
    const infosrv::SRequest login = info->Requests().back();
    EXPECT_EQ(login.id, INFO_MSG_LOGIN);
    EXPECT_EQ(login.root.ChildText("UserName"), Gb(user));

    // The device-list server is not asked again, even once it would answer.
    DeploySettings().deviceListServerPort = srv->Port();
    info->SetScript(INFO_MSG_LOGIN, InfoReply(1));
    a = DevList();
    EXPECT_EQ(a.param1, -200001) << "the info server's result 1, mapped";
    EXPECT_TRUE(srv->Log("c928").empty());
    EXPECT_EQ(Center()->GetDevInfoCount(), 2) << "a failure keeps the registry's list";
}

TEST_F(ServerTests, TheInfoServerGetsAGb2312UserNameOfAtMost63Bytes) {
    account_test::ClosedPort closed;
    DeploySettings().deviceListServerPort = closed.Port();
    // Forty characters take 120 bytes in UTF-8 and 80 in the info server's encoding, which is over
    // the limit. A 64-byte buffer leaves 63 bytes beside the terminator, and whole two-byte
    // characters fill 62 of them, so 31 characters are sent.
    std::string longName;
    for (int i = 0; i < 40; ++i) longName += "名";
    DevList(0, longName.c_str(), "pw");
    ASSERT_FALSE(info->Requests().empty());
    const std::string sent = info->Requests().back().root.ChildText("UserName");
    EXPECT_EQ(sent, Gb(longName, 64));
    EXPECT_LE(sent.size(), 63u);
    EXPECT_EQ(sent.size() % 2, 0u) << "cut between characters";
}

// ---- serial list (5061) ----

TEST_F(ServerTests, SerialListGoesToTheAskingObjectAndLeavesTheRegistry) {
    websrv::Device cam;
    cam.mac = kSerial;
    websrv::Device byIp;
    byIp.mac = "10.1.1.1";
    websrv::Device upper;
    upper.mac = "0123456789ABCDEF";  // not lower-case hex
    srv->AddDevice(kUser, cam);
    srv->AddDevice(kUser, byIp);
    srv->AddDevice(kUser, upper);
    // The recorder is created with new but ended with DestroyObj on its handle, and not with
    // delete. Its handle takes the place of kWnd in the request, which is how the answer finds it.
    auto* asker = new support::CRecorder();
    Post(CServer::EMSG_SYS_GET_SN_LIST, new XString(kUser, kPassword), 77, "", 0, asker->GetHandle());
    SGot got;
    ASSERT_TRUE(asker->WaitId(CServer::EMSG_SYS_GET_SN_LIST, &got));
    // The count covers all three devices, although the text names just one serial: the address and
    // the upper-case id are left out of the text. Each serial is followed by a semicolon, the last
    // one too.
    EXPECT_EQ(got.param1, 3);
    EXPECT_EQ(got.text, std::string(kSerial) + ";");
    // The posted sequence number 77 does not come back, and the sender is -1. The asking object
    // therefore has to recognise this answer by its message id.
    EXPECT_EQ(got.seq, 0);
    EXPECT_EQ(got.sender, -1);
    EXPECT_EQ(Center()->GetDevInfoCount(), 0);
    EXPECT_EQ(sink.Size(), 0u) << "nothing through the result bridge";
    DestroyObj(asker->GetHandle());
}

// ---- device changes through the device-list server ----

TEST_F(ServerTests, AddChangeDeleteThroughTheDeviceListServer) {
    ASSERT_EQ(DevList().param1, 0);  // logs the account in
    SDBDeviceInfo cam = Dev(kSerial, "Hall");
    SGot a = Add(cam);
    EXPECT_EQ(a.param1, 0);
    EXPECT_TRUE(a.pDataIsPayload);
    // The answer hands back the complete device record, byte for byte as it was sent.
    EXPECT_EQ(a.body, Bytes(cam));
    // GetDevInfo returns 0 when the device is known. With a null target it serves as a plain test
    // of presence, and it is used that way throughout these tests.
    EXPECT_EQ(Center()->GetDevInfo(kSerial, nullptr), 0);
    EXPECT_EQ(Cloud().Count(std::string("InsertAlcServers ") + kSerial + " 1"), 1);

    // The same device again: refused, nothing else changes.
    EXPECT_EQ(Add(cam).param1, -213620);
    EXPECT_EQ(Center()->GetDevInfoCount(), 1);
    EXPECT_EQ(Cloud().Count(std::string("InsertAlcServers ") + kSerial + " 1"), 1);

    // A device by address is added without the push client.
    EXPECT_EQ(Add(Dev("10.2.2.2", "Gate")).param1, 0);
    // The total number of calls is checked, not just those for this address, so that any other
    // call to the push client would be noticed too.
    EXPECT_EQ(Cloud().Calls().size(), 1u);

    // Change: an unknown device answers -213612; a known one changes the registry.
    EXPECT_EQ(Change(Dev(kSerial2, "x")).param1, -213612);
    SDBDeviceInfo renamed = Dev(kSerial, "Hall 2");
    EXPECT_EQ(Change(renamed).param1, 0);
    SDBDeviceInfo stored{};
    Center()->GetDevInfo(kSerial, &stored);
    EXPECT_STREQ(stored.Devname, "Hall 2");

    // Delete: the registry, the push client's unlink and its alarm servers.
    SGot d = Delete(kSerial);
    EXPECT_EQ(d.param1, 0);
    EXPECT_FALSE(d.hasObject);
    EXPECT_NE(Center()->GetDevInfo(kSerial, nullptr), 0);
    SGot unlink;
    // The unlink message reaches the push object separately from the delete answer, so it has to
    // be waited for. It carries the serial as its text, and no sequence number or sender to reply
    // to.
    ASSERT_TRUE(Cloud().Push()->WaitId(EMSG_MC_UnlinkDev, &unlink));
    EXPECT_EQ(unlink.text, kSerial);
    EXPECT_EQ(unlink.sender, -1);
    EXPECT_EQ(unlink.seq, 0);
    EXPECT_EQ(Cloud().Count("UpdateAlcServers"), 1);
    // A device by address: unlinked, no alarm-server refresh.
    EXPECT_EQ(Delete("10.2.2.2").param1, 0);
    EXPECT_EQ(Cloud().Count("UpdateAlcServers"), 1);
    // A failed delete changes nothing.
    EXPECT_EQ(Delete(kSerial2).param1, -213620);
    ExpectAccepted();
}

TEST_F(ServerTests, DeviceRecordsWithoutTheirBytesAreRefused) {
    ASSERT_EQ(DevList().param1, 0);
    // Five bytes are too few for a device record, and the second request brings no data object at
    // all. Both are refused before anything is sent, as the empty c925 log shows.
    SGot a = Ask(EMSG_SYS_ADD_DEVICE, new XRefObjS(new XString("", ""), new XData("short", 5)));
    EXPECT_EQ(a.param1, -99999);
    EXPECT_EQ(Ask(EMSG_SYS_CHANGEDEVINFO, new XString("a")).param1, -99999);
    EXPECT_TRUE(srv->Log("c925").empty());
}

// ---- device changes through the info server ----

TEST_F(ServerTests, InfoServerDeviceChangesCarryGb2312NamesAndAddressZero) {
    account_test::ClosedPort closed;
    DeploySettings().deviceListServerPort = closed.Port();
    // This request fails at the closed port and so switches to mode 0. It also makes u1 the kept
    // user, whose name later requests carry unless they bring their own.
    DevList(0, "u1", "p1");
    ASSERT_EQ(DevListMode(), 0);

    std::string longName;
    for (int i = 0; i < 40; ++i) longName += "门";  // 120 bytes of UTF-8, 80 of GB 18030
    SDBDeviceInfo cam = Dev(kSerial, "", "");
    // The record holds the full UTF-8 name, so any cut seen below happens during conversion for
    // the info server: the change request still delivers all 40 characters.
    snprintf(cam.Devname, sizeof cam.Devname, "%s", longName.c_str());
    EXPECT_EQ(Add(cam).param1, 0) << "1 from the info server";
    infosrv::SRequest add = info->Requests().back();
    ASSERT_EQ(add.id, INFO_MSG_ADD_DEVICE);
    EXPECT_EQ(add.root.ChildText("Devip"), "0.0.0.0");
    // Adding and changing cut at different lengths. An add converts into 64 bytes, so 62 of the 80
    // remain, while a change has 128 bytes and sends all 80.
    EXPECT_EQ(add.root.ChildText("Devname"), Gb(longName, 64));
    EXPECT_EQ(add.root.ChildText("Devname").size(), 62u);
    EXPECT_EQ(add.root.ChildText("UserName"), "u1");
    EXPECT_EQ(Center()->GetDevInfo(kSerial, nullptr), 0);

    // User and password given with a change apply to that request alone: the delete that follows
    // brings none and is sent for u1 again.
    EXPECT_EQ(Change(cam, "other-user", "other-pw").param1, 0);
    infosrv::SRequest change = info->Requests().back();
    ASSERT_EQ(change.id, INFO_MSG_CHANGE_DEVICE);
    EXPECT_EQ(change.root.ChildText("Devname"), Gb(longName, 128));
    EXPECT_EQ(change.root.ChildText("Devname").size(), 80u);
    EXPECT_EQ(change.root.ChildText("UserName"), "other-user");

    info->SetScript(INFO_MSG_DELETE_DEVICE, InfoReply(-2));
    EXPECT_EQ(Delete(kSerial).param1, -200003);
    EXPECT_EQ(info->Requests().back().root.ChildText("UserName"), "u1") << "the kept user without string 2";
    EXPECT_EQ(Center()->GetDevInfo(kSerial, nullptr), 0) << "a failed delete keeps the device";
}

// ---- requests of the web, square and info servers ----

TEST_F(ServerTests, AccountRequestsReachTheirServersAndAnswerInTheirForms) {
    ASSERT_EQ(DevList().param1, 0);
    // A case without strings sends no string object. A text of "" in the table is simply an empty
    // request text and says nothing about the answer, which hasText covers.
    struct Case {
        int id;
        std::vector<const char*> strings;
        const char* text;
        const char* served;  // action or call at websrv
        bool hasText;        // answer carries a text
    };
    const std::vector<Case> cases = {
        {5010, {"", "13800000001"}, "", "send_msg", false},
        {5014, {}, "13800000001", "send_find_pwd_code", true},
        {5046, {}, "nobody", "has_username", true},
        {5047, {}, "", "sys_logout", true},
        {5049, {kUser, kPassword}, "", "get_user_info", true},
        {5017, {}, "", "v925", true},
        {5018, {}, "", "v926", true},
    };
    for (const Case& c : cases) {
        std::vector<const char*> v = c.strings;
        // Filling up with null pointers lets v[0] to v[3] be read for any case. The first string
        // decides whether an object is sent: in case 5010 it is empty but not null, so the object
        // goes out.
        v.resize(8, nullptr);
        SGot a = Ask(c.id, v[0] ? new XString(v[0], v[1], v[2], v[3]) : nullptr, c.text);
        EXPECT_EQ(a.param1, 0) << c.id;
        EXPECT_EQ(a.seq, m_seq);
        // The log is counted from the start of the test, so exactly one entry also means that the
        // login by DevList() did not use this call.
        EXPECT_EQ(srv->Log(c.served).size(), 1u) << c.id << " " << c.served;
        EXPECT_EQ(a.text.empty(), !c.hasText) << c.id;
    }
    // The info server's requests are mapped.
    info->SetScript(INFO_MSG_REGISTER, InfoReply(-5));
    EXPECT_EQ(Ask(CServer::EMSG_SYS_USER_REGISTER, {"u", "p", "e@x"}).param1, -200002);
    EXPECT_EQ(Ask(CServer::EMSG_SYS_CHANGE_PWD, {"u", "old", "new"}).param1, 0);
    EXPECT_EQ(Ask(CServer::EMSG_SYS_PSW_RESTORE, {"u", "new"}).param1, 0);
    EXPECT_EQ(info->Requests().back().root.ChildText("NewPassword"), "new");
    // Registration by phone answers numbers only, also on success.
    srv->SetVerifyCode("246810");
    Ask(5010, {"", "13900000002"});
    SGot reg = Ask(5011, {"carol", "pw-carol", "246810", "13900000002"});
    EXPECT_EQ(reg.param1, 0);
    EXPECT_TRUE(reg.text.empty());
    EXPECT_FALSE(reg.hasObject);
    websrv::User carol;
    EXPECT_TRUE(srv->GetUser("carol", &carol));
    ExpectAccepted();
}

// Each request of the account web server and the square reaches the call
// that serves it, once, and answers under its own id and sequence number.
TEST_F(ServerTests, EveryWebAndSquareRequestReachesItsCall) {
    ASSERT_EQ(DevList().param1, 0);
    struct Case {
        int id;
        const char* served;  // action or call code at websrv
    };
    const Case cases[] = {
        {EMSG_SYS_REST_PWD_CHECK_ZV, "check_find_pwd_code"},
        {EMSG_SYS_RESET_PWD_ZV, "reset_pwd"},
        {EMSG_SYS_CHECK_PWD_STRENGTH, "check_pwd"},
        {EMSG_SYS_SEND_EMAIL_CODE, "send_email_code"},
        {EMSG_SYS_SEND_EMAIL_FOR_CODE, "send_code_for_email"},
        {EMSG_SYS_CHECK_CODE_FOR_EMAIL, "check_code_for_email"},
        {EMSG_SYS_PSW_CHANGE_BY_EMAIL, "reset_pwd"},
        {EMSG_SYS_NO_VALIDATED_REGISTER, "no_validated_register"},
        {EMSG_SYS_SEND_BINDING_PHONE_CODE, "send_binding_phone_code"},
        {EMSG_SYS_BINDING_PHONE, "binding_phone"},
        {EMSG_SYS_SEND_BINDING_EMAIL_CODE, "send_binding_email_code"},
        {EMSG_SYS_BINDING_EMAIL, "binding_email"},
        {EMSG_SYS_REGISTER_BY_PHONE_EXTEND, "phone_register"},
        {EMSG_SYS_REGISTE_BY_EMAIL_EXTEND, "email_register"},
        {EMSG_SYS_NO_VALIDATED_REGISTER_EXTEND, "no_validated_register"},
        {EMSG_SYS_CANCEL_DEV_PUBLIC, "v929"},
        {EMSG_SYS_CANCEL_SHARE_DEV_VIDEO, "v930"},
        {EMSG_SYS_SEND_COMMENT, "v932"},
        {EMSG_SYS_GET_COMMENT_LIST, "v933"},
        {EMSG_SYS_GET_DEV_INFO_FOR_PLAY, "v934"},
        {EMSG_SYS_GET_SHORT_VIDEO_LIST, "v936"},
        {EMSG_SYS_EDIT_SHORT_VIDEO_INFO, "v937"},
        {EMSG_SYS_DELETE_SHORT_VIDEO, "v938"},
    };
    for (const Case& c : cases) {
        // The count is taken before each request, because calls such as reset_pwd and
        // no_validated_register serve two ids in the table and are already logged the second time.
        const size_t before = srv->Log(c.served).size();
        // The strings are placeholders that a server may well reject, so the result is not
        // checked. What counts is that the request arrives once and its answer bears the right
        // sequence number.
        SGot a = Ask(c.id, {"s1", "s2", "s3", "s4"}, "text");
        EXPECT_EQ(a.seq, m_seq) << c.id;
        EXPECT_EQ(srv->Log(c.served).size(), before + 1) << c.id << " " << c.served;
    }
}

// Registration by phone traces its result once.
TEST_F(ServerTests, PhoneRegistrationTracesItsResultOnce) {
    support::LogLines log;
    srv->SetVerifyCode("135790");
    Ask(EMSG_SYS_SEND_PHONE_CODE, {"", "13900000003"});
    SGot reg = Ask(EMSG_SYS_REGISTER_BY_PHONE, {"erin", "pw-erin", "135790", "13900000003"});
    ASSERT_EQ(reg.param1, 0);
    EXPECT_EQ(log.With("AS_UserRegister[0]").size(), 1u);
}

TEST_F(ServerTests, WebLoginAnswersFourLinkSlots) {
    SDeploySettings& cfg = DeploySettings();
    // The prefixes decide the slot of each link, whatever its place in the reply. They have to be
    // set before the login, since the reply is sorted by them.
    cfg.webLinkForumPrefix = "http://forum.test";
    cfg.webLinkMobilePrefix = "http://m.test";
    cfg.webLinkSquarePrefix = "http://square.test";
    cfg.webLinkMainPrefix = "http://www.test";
    // The link is 619 characters long, 19 for the address and 600 more. A slot has 512 bytes, so
    // 511 characters and the terminator fit, and the rest is cut.
    const std::string longLink = "http://square.test/" + std::string(600, 'q');
    // The links come as HTML in a text, with escaped quotes and slashes.
    websrv::Scripted s;
    // The first link has escaped slashes, the second has plain ones, and both must be found. The
    // token at the end is there to test the masking of the log.
    s.members = R"("data":"<a href=\"http:\/\/forum.test\/a?b=1\">f<\/a> <a href=\")" + longLink +
                R"(\">s<\/a> token=tok-secret-1")";
    srv->Script("sys_login", s);
    support::LogLines log;
    SGot a = Ask(CServer::EMSG_SYS_GET_DEV_INFO_BY_USER_ZV, {kUser, kPassword});
    EXPECT_EQ(a.param1, 0);
    // Four slots of 512 bytes make 2048, in the order forum, mobile, square, main. The body keeps
    // this size when links are missing, and an unused slot is an empty string.
    ASSERT_EQ(a.body.size(), 2048u);
    EXPECT_TRUE(a.pDataIsPayload);
    EXPECT_STREQ(a.body.data(), "http://forum.test/a?b=1");
    EXPECT_STREQ(a.body.data() + 512, "") << "no mobile link";
    EXPECT_EQ(std::string(a.body.data() + 1024), longLink.substr(0, 511));
    EXPECT_STREQ(a.body.data() + 1536, "");
    EXPECT_TRUE(log.WaitFor("EMSG_SYS_GET_DEV_INFO_BY_USER_ZV Enter"));
    EXPECT_TRUE(log.WaitFor("AS_UserRegister[0]"));
    // The absence is checked after the login's trace lines have been waited for. Checked earlier,
    // it could pass simply because nothing had been logged yet.
    EXPECT_TRUE(log.With("tok-secret-1").empty()) << "the reply is logged masked";

    websrv::Scripted bad;
    bad.code = 10002;
    srv->Script("sys_login", bad);
    a = Ask(CServer::EMSG_SYS_GET_DEV_INFO_BY_USER_ZV, {kUser, "wrong"});
    EXPECT_EQ(a.param1, -210202);
    EXPECT_FALSE(a.hasObject);
}

TEST_F(ServerTests, PasswordChangeKeepsTheNewPasswordForLaterRequests) {
    websrv::Device cam;
    cam.mac = kSerial;
    srv->AddDevice(kUser, cam);
    ASSERT_EQ(DevList().param1, 1);
    // The list opens the device's missing services in the background, signed
    // with the password of that moment: they go before the change. The job
    // may ask for the codes again after its c934, so it is waited for whole.
    ASSERT_TRUE(support::WaitUntil([&] { return !srv->Log("c934").empty(); }));
    // The two waits belong in this order. A count of zero jobs alone could also mean that the job
    // has not started yet, and it might then still run during the password change.
    ASSERT_TRUE(support::WaitUntil([] { return CServer::RunningServiceJobs() == 0; }));
    // A failure changes nothing and answers an empty text.
    SGot failed = Ask(CServer::EMSG_SYS_EDIT_PWD_ZV, {kUser, "not-the-password", "new-pw-1"});
    EXPECT_EQ(failed.param1, -210302);
    EXPECT_TRUE(failed.text.empty());

    SGot a = Ask(CServer::EMSG_SYS_EDIT_PWD_ZV, {kUser, kPassword, "new-pw-1"});
    EXPECT_EQ(a.param1, 0);
    EXPECT_TRUE(a.text.empty());
    // After the web server has accepted the change, the new password is also passed to the info
    // server, as a restore request. It is the last one in that server's log.
    const infosrv::SRequest restore = info->Requests().back();
    EXPECT_EQ(restore.id, INFO_MSG_RESTORE_PSW);
    EXPECT_EQ(restore.root.ChildText("UserName"), kUser);
    EXPECT_EQ(restore.root.ChildText("NewPassword"), "new-pw-1");
    // The device-list server signs with the account's password: only the new
    // one is accepted now.
    EXPECT_EQ(Delete(kSerial).param1, 0);
    ExpectAccepted();
}

TEST_F(ServerTests, PublishingRegistersFirstAndAnswersOneThenTwo) {
    ASSERT_EQ(DevList().param1, 0);
    // The comment is sent as 12 bytes without a terminator, and the serial travels as the request
    // text. The result 0, 1 or 2 then tells how the publishing went.
    auto publish = [&](int id) { return Ask(id, new XData("look at this", 12), kSerial); };
    SGot first = publish(CServer::EMSG_SYS_PUBLIC_DEV);
    EXPECT_EQ(first.param1, 1) << "registered now, then published";
    EXPECT_NE(first.text.find(kSerial), std::string::npos) << first.text;
    ASSERT_EQ(srv->Log("v927").size(), 1u);
    EXPECT_EQ(srv->Log("v931").size(), 1u);
    const std::vector<std::string> args = srv->Log("v927")[0].args;
    EXPECT_NE(std::find(args.begin(), args.end(), "look at this"), args.end());
    EXPECT_EQ(publish(CServer::EMSG_SYS_PUBLIC_DEV).param1, 0) << "known device, published again";

    // The server's code 20001 is not treated as an error but answered with 2, for publishing and
    // for sharing alike. The v931 count stays at one through all four requests, so the device is
    // registered just once.
    websrv::Scripted already;
    already.code = 20001;
    srv->Script("v927", already);
    EXPECT_EQ(publish(CServer::EMSG_SYS_PUBLIC_DEV).param1, 2);
    srv->Script("v928", already);
    EXPECT_EQ(publish(CServer::EMSG_SYS_SHARE_DEV_VIDEO).param1, 2);
    EXPECT_EQ(srv->Log("v931").size(), 1u);
    ExpectAccepted();
}

TEST_F(ServerTests, PhotoUploadWithoutAPictureAnswersTheRequestItself) {
    ASSERT_EQ(DevList().param1, 0);
    const int seq = ++m_seq;
    // The picture data has a length of zero, so the request is refused without an upload. Its own
    // text and object come back, which lets the caller see which request failed.
    Post(EMSG_SYS_UPLOAD_PHOTO, new XRefObjS(new XString("title", "place", "words"), new XData("", 0)), seq,
         "album-7", 1);
    SGot a = Answer(EMSG_SYS_UPLOAD_PHOTO, seq);
    EXPECT_EQ(a.param1, -100000);
    EXPECT_EQ(a.text, "album-7") << "the request's own text";
    EXPECT_TRUE(a.hasObject);
    EXPECT_TRUE(srv->Log("p827").empty());
}

TEST_F(ServerTests, EmailRegistrationLogsNeitherPasswordNorCode) {
    support::LogLines log;
    srv->SetVerifyCode("864209");
    // The code has to be requested for the address before the registration that uses it.
    Ask(5041, nullptr, "dave@example.com");
    SGot a = Ask(CServer::EMSG_SYS_REGISTE_BY_EMAIL, {"dave", "Secret-Pw-9", "dave@example.com", "864209"});
    EXPECT_EQ(a.param1, 0);
    // Waiting for the result line first makes sure that the earlier line with the request's fields
    // can be read. User and address stay legible there, while password and code are replaced by
    // stars.
    EXPECT_TRUE(log.WaitFor("EMSG_SYS_REGISTE_BY_EMAIL[0]"));
    const std::string line = log.First("EMSG_SYS_REGISTE_BY_EMAIL:[");
    EXPECT_EQ(line, "EMSG_SYS_REGISTE_BY_EMAIL:[user:dave,pwd:***,email:dave@example.com,code:***]");
    EXPECT_TRUE(log.With("Secret-Pw-9").empty());
}

// ---- app-update test (5007) ----

TEST_F(ServerTests, AppUpdateTestUpdatesTheRecordsOnItsOwnThread) {
    ASSERT_EQ(Ask(CServer::EMSG_SYS_CHECK_USER, nullptr, "bob").param1, 0);  // set up
    info->SetScript(
        INFO_MSG_UPDATE,
        InfoReply(0,
                  "<UpdateMessage>\n    <AppUpdate>\n        <AppSignUpdate>1</AppSignUpdate>\n"
                  "        <AppVision>2.0</AppVision>\n        <AppDownPath>http://d/x</AppDownPath>\n"
                  "        <AppUpdateTip>new</AppUpdateTip>\n    </AppUpdate>\n"
                  "    <PicUpdate PicCount=\"1\">\n        <Pic>\n            <PicName>p.jpg</PicName>\n"
                  "            <PicTime>t1</PicTime>\n            <PicDownPath>http://d/p</PicDownPath>\n"
                  "            <PicSignUpdate>1</PicSignUpdate>\n        </Pic>\n    </PicUpdate>\n"
                  "</UpdateMessage>\n"));
    // The buffer holds one app record followed directly by one picture record, the layout that the
    // answer uses as well. Zero filling leaves every string that is not set empty and terminated.
    std::string records(sizeof(SInfoAppUpdate) + sizeof(SInfoPicUpdate), '\0');
    auto* app = reinterpret_cast<SInfoAppUpdate*>(&records[0]);
    strcpy(app->AppVision, "1.0");
    auto* pic = reinterpret_cast<SInfoPicUpdate*>(&records[sizeof(SInfoAppUpdate)]);
    strcpy(pic->PicName, "p.jpg");
    const int seq = ++m_seq;
    // The closing 1 matches the single picture record behind the app record, and the answer
    // returns it as param2. The reply refers to the picture by the same name, p.jpg.
    Post(EMSG_SYS_CHECK_APP_UPDATE, new XData(records.data(), static_cast<int>(records.size())), seq, "", 0,
         kWnd, 0, 1);
    SGot a = Answer(EMSG_SYS_CHECK_APP_UPDATE, seq);
    // The answer has the size of the request, because the records are updated and returned:
    // version 1.0 has become 2.0, and the picture has received its time.
    EXPECT_EQ(a.param1, static_cast<int>(records.size()));
    EXPECT_EQ(a.param2, 1);
    ASSERT_EQ(a.body.size(), records.size());
    const auto* gotApp = reinterpret_cast<const SInfoAppUpdate*>(a.body.data());
    EXPECT_EQ(gotApp->flag, 1);
    EXPECT_STREQ(gotApp->AppVision, "2.0");
    const auto* gotPic = reinterpret_cast<const SInfoPicUpdate*>(a.body.data() + sizeof(SInfoAppUpdate));
    EXPECT_STREQ(gotPic->PicTime, "t1");

    // A failed query is answered mapped.
    infosrv::SScript wrongId = InfoReply(0);
    // The result says success, but the reply carries an id that does not belong to the request.
    // Such a reply counts as a failed query, whatever its result.
    wrongId.replyId = 9999;
    info->SetScript(INFO_MSG_UPDATE, wrongId);
    const int seq2 = ++m_seq;
    Post(EMSG_SYS_CHECK_APP_UPDATE, new XData(records.data(), static_cast<int>(sizeof(SInfoAppUpdate))),
         seq2);
    EXPECT_EQ(Answer(EMSG_SYS_CHECK_APP_UPDATE, seq2).param1, -99993);
}

// ---- the device-service thread and waiting callers ----

TEST_F(ServerTests, DeviceServiceThreadLetsWaitingCallersInBetweenDevices) {
    const char* serials[] = {"00000000000000a1", "00000000000000a2", "00000000000000a3", "00000000000000a4"};
    for (const char* s : serials) {
        websrv::Device d;
        d.mac = s;
        srv->AddDevice(kUser, d);
        websrv::Scripted slow;
        slow.members = "\"data\":{}";
        // Four replies of 400 ms keep the service thread busy for at least 1.6 seconds, which
        // leaves room for the other caller between two of them.
        slow.delayMs = 400;
        srv->Script("c934", slow);
    }
    ASSERT_EQ(DevList().param1, 4);
    // Requests in flight are counted too, so that the wait can end while the first reply is still
    // being held back and the work on the list has only begun.
    ASSERT_TRUE(support::WaitUntil([&] { return srv->Log("c934").size() + srv->InFlight() >= 1; }));
    // A relay connect asks the account API for another device's code while
    // the thread works through the list.
    websrv::Device other;
    other.mac = "00000000000000b1";
    other.tps = "tps-code-b1";
    // The codes are set without adding the device to the account. It is therefore absent from the
    // list, and the thread has no reason to fetch them by itself.
    srv->SetCodes(other);
    std::string code;
    std::thread caller([&] {
        XLockObject<IZVAccount> account = IZVAccount::Instance();
        const char* c = account->GetDevAuthCode(other.mac.c_str(), ZVAccountAPI::SERVER_TYPE_TPS);
        // The text is copied while the account is still locked, as the pointer should not be used
        // after that. The main thread reads the copy after join(), so the two do not race.
        if (c) code = c;
    });
    caller.join();
    EXPECT_EQ(code, "tps-code-b1");
    ASSERT_TRUE(support::WaitUntil([&] { return srv->Log("c934").size() == 4; }));
    // The caller's fetch came between the thread's requests, not after all of them.
    std::vector<websrv::Entry> all = srv->Log();
    int lastOpen = -1, fetch = -1;
    for (size_t i = 0; i < all.size(); ++i) {
        // Later matches overwrite earlier ones, so lastOpen ends at the last c934. With c934 at 0,
        // 2, 3 and 4 and the fetch at 1, the test passes because 1 is below 4; a fetch at 4 after
        // all the openings would fail.
        if (all[i].name == "c934") lastOpen = static_cast<int>(i);
        if (all[i].name == "c9311" || all[i].name == "acquery") fetch = static_cast<int>(i);
    }
    ASSERT_GE(fetch, 0);
    EXPECT_LT(fetch, lastOpen);
}

// ---- HLS warm-up ----

TEST_F(ServerTests, HlsWarmUpAsksTheMediaServerForThePlaylist) {
    // The directory is declared before nginx and so destroyed after it: the server is gone before
    // its files are.
    support::TempDir dir;
    support::Nginx nginx(dir.Path(), true);
    ASSERT_TRUE(nginx.Ok());
    DeploySettings().dssHlsServerPort = nginx.Port();
    // The scripted answer sends the warm-up to the local nginx, so the port set above and this
    // address together form the URL that is requested.
    Cloud().SetDnsAnswer("127.0.0.1");
    SDevAuthCodeInfo codes{};
    strcpy(codes.dss, "dss-secret-77");
    // The code is stored directly, so no login or device list is needed. The warm-up reads it from
    // the account and makes it part of the playlist path.
    IZVAccount::Instance()->SetAuthCode(kSerial, &codes);
    support::LogLines log;
    CServer::QueryHlsUrl(kSerial, 1, 1);
    const std::string path = std::string("/hls/dss-secret-77/") + kSerial + "/3.m3u8";
    // QueryHlsUrl gives no result to check, so the test waits for nginx to log the path. The line
    // found there has to contain the full URL, not just the path.
    ASSERT_TRUE(nginx.WaitRequests(path, 1)) << nginx.AccessLog();
    EXPECT_NE(nginx.Requests(path)[0].find("GET http://127.0.0.1:"), std::string::npos);
    const std::string dns = Cloud().Calls().back();
    EXPECT_EQ(dns, "QueryDevServerIP " + DeploySettings().serviceHlsHost + " " + kSerial + " " +
                       DeploySettings().serviceConfigHost + " " +
                       std::to_string(DeploySettings().serviceConfigPort) + " 8000");
    // This line is waited for before the code is searched for in the log, so the search covers the
    // very line that prints the URL.
    EXPECT_TRUE(log.WaitFor("CServer::HlsWarmUp[http://127.0.0.1:"));
    EXPECT_TRUE(log.With("dss-secret-77").empty()) << "the code never reaches the log";
}

}  // namespace
