// Login modes and account requests through the function API: the server
// object of each mode (a recording account server object made through the
// account services in cloud mode; the local device-list server over its
// file in local and direct mode), the account rows' ids, texts and payload
// layouts, the answers through the result bridge on the main loop, the
// logout's two posts and the masking of secrets in the log.
#include <sys/stat.h>

#include <cstring>

#include "api_sdk_fixture.h"
#include "sdk/account/ACDataCenter.h"
#include "sdk/device/LocServer.h"
#include "support/TempDir.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;

namespace {

SDBDeviceInfo Dev(const char* mac, const char* name, const char* psw = "", int id = 0) {
    SDBDeviceInfo d{};
    snprintf(d.Devmac, sizeof d.Devmac, "%s", mac);
    snprintf(d.Devname, sizeof d.Devname, "%s", name);
    snprintf(d.devIP, sizeof d.devIP, "192.168.1.%d", 10 + id);
    snprintf(d.loginName, sizeof d.loginName, "admin");
    snprintf(d.loginPsw, sizeof d.loginPsw, "%s", psw);
    d.nPort = 34567;
    d.nType = 1;
    d.nID = id;
    return d;
}

std::string Bytes(const SDBDeviceInfo& d) {
    return std::string(reinterpret_cast<const char*>(&d), sizeof d);
}

// The records of a device-list answer.
std::vector<SDBDeviceInfo> Records(const SDelivered& d) {
    std::vector<SDBDeviceInfo> out(d.payload.size() / sizeof(SDBDeviceInfo));
    memcpy(out.data(), d.payload.data(), out.size() * sizeof(SDBDeviceInfo));
    return out;
}

// Whether the file holds |text| (a stored record's field).
bool Holds(const std::string& path, const std::string& text) {
    return support::ReadFile(path).find(text) != std::string::npos;
}

int64_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class AccountTest : public ApiSdkTest {};

}  // namespace

TEST(ApiAccountBeforeInit, ModesAndRequestsRefuseWithoutTheDataCentre) {
    REQUIRE_PRIVATE_NETNS();
    EXPECT_EQ(KIV_SysInitAsCloud("a;b", 15010), -1);
    EXPECT_EQ(KIV_SysInitAsLocal("/nonexistent/x"), -1);
    EXPECT_EQ(KIV_SysInitAsAP("/nonexistent/x"), -1);
    EXPECT_EQ(KIV_SysGetDevList(1, "u", "p", 0), -1);
    EXPECT_EQ(KIV_SysLogout(1, 0), -1);
    EXPECT_EQ(KIV_SysGetDevState(1, "SERIAL", 0), -1);
}

TEST_F(AccountTest, BeforeAnyModeEveryServerRequestReturnsMinusOne) {
    Start();
    ASSERT_EQ(Center()->GetServerHandle(), 0);
    const SDBDeviceInfo dev = Dev("0123456789abcdef", "cam");
    const int rets[] = {
        KIV_SysGetDevList(1, "u", "p", 0),
        KIV_SysAdd_Device(1, &dev, "", "", 0),
        KIV_SysChangeDevInfo(1, &dev, "", "", 0),
        KIV_SysDeleteDev(1, "s", "", "", 0),
        KIV_SysSendPhoneCode(1, "u", "138", 0),
        KIV_SysUserRegisterByPhone(1, "u", "p", "c", "138", 0),
        KIV_SysLoginToZV(1, "u", "p", 0),
        KIV_SysChangePwd(1, "u", "o", "n", 0),
        KIV_SysForgetPwdSendCode(1, "138", 0),
        KIV_SysForgetPwdCheckCode(1, "138", "c", 0),
        KIV_SysResetPwd(1, "138", "n", 0),
        KIV_SysLogout(1, 0),
        KIV_SysUserRegister(1, "u", "p", 0),
        KIV_SysGetUserInfo(1, "u", "p", 0),
        KIV_SysSendBindingPhoneCode(1, "138", "u", "p", 0),
        KIV_SysBindingPhone(1, "u", "p", "138", "c", 0),
        KIV_SysSendBindingEmailCode(1, "e@x", "u", "p", 0),
        KIV_SysBindingEmail(1, "u", "p", "e@x", "c", 0),
    };
    for (size_t i = 0; i < sizeof rets / sizeof rets[0]; ++i) EXPECT_EQ(rets[i], -1) << "row " << i;
    EXPECT_TRUE(account->Created().empty());
}

// Cloud mode: each row's id, reply target, sequence number, texts in order
// and payload kind as the server object receives them, and its answer back
// through the bridge.
TEST_F(AccountTest, AccountRowsReachTheServerObjectWithTheirIdsAndTexts) {
    Start();
    ASSERT_EQ(KIV_SysInitAsCloud("acc1.example;acc2.example", 15010), 0);
    ASSERT_EQ(account->Created().size(), 1u);
    EXPECT_EQ(account->Created()[0].list, "acc1.example;acc2.example");
    EXPECT_EQ(account->Created()[0].port, 15010);
    EXPECT_EQ(Center()->GetLoginType(), 2);
    CServerDouble* server = account->Last();
    ASSERT_EQ(Center()->GetServerHandle(), server->GetHandle());

    CTestReceiver r;
    WndScope h(KIV_RegWnd(&r));
    const int w = h.get();
    using V = std::vector<std::string>;
    struct SRow {
        int ret;
        int id;
        std::string kind;
        V texts;
        std::string text;
    };
    const SRow rows[] = {
        {KIV_SysDeleteDev(w, "SN1", "t1", "t2", 1), 5006, "XString", {"SN1", "t1", "t2"}, ""},
        {KIV_SysSendPhoneCode(w, "user", "13800000000", 2), 5010, "XString", {"user", "13800000000"}, ""},
        {KIV_SysUserRegisterByPhone(w, "user", "pw", "1234", "138", 3),
         5011,
         "XString",
         {"user", "pw", "1234", "138"},
         ""},
        {KIV_SysLoginToZV(w, "user", "pw", 4), 5012, "XString", {"user", "pw"}, ""},
        {KIV_SysChangePwd(w, "user", "old", "new", 5), 5013, "XString", {"user", "old", "new"}, ""},
        // A null text ends the list.
        {KIV_SysChangePwd(w, "user", nullptr, "new", 6), 5013, "XString", {"user"}, ""},
        {KIV_SysForgetPwdSendCode(w, "13811112222", 7), 5014, "none", {}, "13811112222"},
        {KIV_SysForgetPwdCheckCode(w, "138", "9876", 8), 5015, "XString", {"138", "9876"}, ""},
        {KIV_SysResetPwd(w, "138", "newpw", 9), 5016, "XString", {"138", "newpw"}, ""},
        {KIV_SysUserRegister(w, "user", "pw", 10), 5048, "XString", {"user", "pw"}, ""},
        {KIV_SysGetUserInfo(w, "user", "pw", 11), 5049, "XString", {"user", "pw"}, ""},
        {KIV_SysSendBindingPhoneCode(w, "138", "user", "pw", 12), 5050, "XString", {"138", "user", "pw"}, ""},
        {KIV_SysBindingPhone(w, "user", "pw", "138", "55", 13),
         5051,
         "XString",
         {"user", "pw", "138", "55"},
         ""},
        {KIV_SysSendBindingEmailCode(w, "a@b.c", "user", "pw", 14),
         5054,
         "XString",
         {"a@b.c", "user", "pw"},
         ""},
        {KIV_SysBindingEmail(w, "user", "pw", "a@b.c", "66", 15),
         5055,
         "XString",
         {"user", "pw", "a@b.c", "66"},
         ""},
    };
    const size_t n = sizeof rows / sizeof rows[0];
    ASSERT_TRUE(server->WaitCount(n));
    const std::vector<SRequest> got = server->Got();
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(rows[i].ret, 0);
        EXPECT_EQ(got[i].msg.id, rows[i].id);
        EXPECT_EQ(got[i].msg.sender, -1);
        EXPECT_EQ(got[i].msg.target, w);
        EXPECT_EQ(got[i].msg.seq, static_cast<int>(i) + 1);
        EXPECT_EQ(got[i].kind, rows[i].kind);
        EXPECT_EQ(got[i].texts, rows[i].texts);
        EXPECT_EQ(got[i].msg.text, rows[i].text);
        EXPECT_TRUE(got[i].pDataNull);
        EXPECT_EQ(got[i].msg.param1 | got[i].msg.param2 | got[i].msg.param3, 0);
    }
    // Every answer came back on the main thread, in order, with its id and seq.
    ASSERT_TRUE(RunUntilCount(r, n));
    const std::vector<SDelivered> answers = r.Got();
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(answers[i].id, rows[i].id) << i;
        EXPECT_EQ(answers[i].seq, static_cast<int>(i) + 1) << i;
        EXPECT_EQ(answers[i].param1, 0) << i;
        EXPECT_TRUE(answers[i].onMainThread);
    }
    // A refusal of the account server: -(code % 100) minus the request's base.
    server->serverCode = 10007;
    EXPECT_EQ(KIV_SysResetPwd(w, "138", "newpw", 40), 0);
    SDelivered d;
    ASSERT_TRUE(RunUntilResult(r, 5016, 40, &d));
    EXPECT_EQ(d.param1, -210507);
    EXPECT_EQ(d.str, "server text");
}

// 5000 stores the account in the auth client first; the answer carries the
// records and their count. 5004 and 5005 put the texts first and a copy of
// the record second, so the request's data pointer stays null.
TEST_F(AccountTest, DeviceListRowsCarryTheRecordSecondAndTheListComesBack) {
    Start();
    KIV_SysInitAsCloud("acc.example", 15010);
    CServerDouble* server = account->Last();
    {
        std::lock_guard<std::mutex> g(server->m_listMu);
        server->devices = {Dev("0123456789abcdef", "front", "", 1), Dev("fedcba9876543210", "back", "", 2),
                           Dev("1111222233334444", "yard", "", 3)};
    }
    CTestReceiver r;
    WndScope h(KIV_RegWnd(&r));
    ASSERT_EQ(KIV_SysGetDevList(h.get(), "alice", "s3cret", 21), 0);
    SZString user, pwd;
    CACDataCenter::Instance()->GetUserInfo(&user, &pwd);
    EXPECT_STREQ(user.c_str(), "alice");
    EXPECT_STREQ(pwd.c_str(), "s3cret");
    SDelivered list;
    ASSERT_TRUE(RunUntilResult(r, 5000, 21, &list));
    EXPECT_EQ(list.param1, 3);
    EXPECT_TRUE(list.objectIsPData);
    ASSERT_EQ(Records(list).size(), 3u);
    EXPECT_STREQ(Records(list)[2].Devname, "yard");

    SDBDeviceInfo dev = Dev("0123456789abcdef", "front door", "devpw", 1);
    ASSERT_EQ(KIV_SysAdd_Device(h.get(), &dev, "x1", "x2", 22), 0);
    const SDBDeviceInfo sent = dev;
    memset(&dev, 0x5A, sizeof dev);  // the caller's record may be reused at once
    dev = sent;
    snprintf(dev.loginName, sizeof dev.loginName, "%s", "root");
    ASSERT_EQ(KIV_SysChangeDevInfo(h.get(), &dev, "", "", 23), 0);
    SRequest add, change, getList;
    ASSERT_TRUE(server->WaitCount(3, &change));
    getList = server->Got()[0];
    add = server->Got()[1];
    EXPECT_EQ(getList.msg.id, 5000);
    EXPECT_EQ(getList.texts, (std::vector<std::string>{"alice", "s3cret"}));
    EXPECT_EQ(add.msg.id, 5004);
    EXPECT_EQ(add.kind, "XRefObjS(XString,XData)");
    EXPECT_EQ(add.texts, (std::vector<std::string>{"x1", "x2"}));
    EXPECT_EQ(add.record, Bytes(sent));
    EXPECT_TRUE(add.pDataNull);
    EXPECT_EQ(change.msg.id, 5005);
    EXPECT_EQ(change.kind, "XRefObjS(XString,XData)");
    EXPECT_EQ(change.texts, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(change.record, Bytes(dev));
    EXPECT_TRUE(change.pDataNull);
    // A missing record is refused before anything is posted.
    EXPECT_EQ(KIV_SysAdd_Device(h.get(), nullptr, "", "", 24), -99999);
    EXPECT_EQ(KIV_SysChangeDevInfo(h.get(), nullptr, "", "", 25), -99999);
    ASSERT_TRUE(RunUntilResult(r, 5005, 23));
    EXPECT_EQ(server->Got().size(), 3u);
}

TEST_F(AccountTest, SecondCloudInitKeepsTheServerObjectAndAnotherModeReplacesIt) {
    Start();
    support::TempDir dir;
    const int hDevice = Center()->GetDevice("127.0.0.1:1");
    KIV_SysInitAsCloud("first.example", 15010);
    ASSERT_EQ(account->Created().size(), 1u);
    const int hFirst = Center()->GetServerHandle();
    ASSERT_NE(hFirst, 0);
    // Switching to cloud mode dropped the device objects.
    EXPECT_EQ(Center()->GetDevice0("127.0.0.1:1"), 0);
    EXPECT_TRUE(support::WaitUntil([&] { return KIV_GetIntAttr(hDevice, 0) == EE_OBJ_NOT_EXIST; }));

    KIV_SysInitAsCloud("other.example", 16000);
    EXPECT_EQ(account->Created().size(), 1u) << "no second server object";
    EXPECT_EQ(Center()->GetServerHandle(), hFirst);

    // Local mode destroys the account server object; cloud mode makes a new one.
    KIV_SysInitAsLocal(dir.File("LocailDeviceInfo.txt").c_str());
    EXPECT_EQ(Center()->GetLoginType(), 0);
    const int hLocal = Center()->GetServerHandle();
    EXPECT_NE(hLocal, 0);
    EXPECT_NE(hLocal, hFirst);
    EXPECT_EQ(KIV_GetIntAttr(hFirst, 0), EE_OBJ_NOT_EXIST);
    KIV_SysInitAsCloud("other.example", 16000);
    ASSERT_EQ(account->Created().size(), 2u);
    EXPECT_EQ(account->Created()[1].list, "other.example");
    EXPECT_EQ(Center()->GetServerHandle(), account->Created()[1].handle);
    EXPECT_EQ(KIV_GetIntAttr(hLocal, 0), EE_OBJ_NOT_EXIST);
}

// The logout goes to the data centre (device objects dropped, status
// records cleared) and then to the server object; without one it returns
// -1 although the data centre had its share.
TEST_F(AccountTest, LogoutReachesTheDataCentreWithOrWithoutAServerObject) {
    Start();
    CTestReceiver r;
    WndScope h(KIV_RegWnd(&r));
    ASSERT_NE(Center()->GetDevice("127.0.0.1:1"), 0);
    EXPECT_EQ(KIV_SysLogout(h.get(), 30), -1);
    EXPECT_TRUE(support::WaitUntil([&] { return cloud->cleared.load() == 1; }));
    EXPECT_TRUE(support::WaitUntil([&] { return Center()->GetDevice0("127.0.0.1:1") == 0; }));

    KIV_SysInitAsCloud("acc.example", 15010);
    CServerDouble* server = account->Last();
    ASSERT_NE(Center()->GetDevice("127.0.0.1:2"), 0);
    EXPECT_EQ(KIV_SysLogout(h.get(), 31), 0);
    SRequest logout;
    ASSERT_TRUE(server->WaitCount(1, &logout));
    EXPECT_EQ(logout.msg.id, 5047);
    EXPECT_EQ(logout.msg.target, h.get());
    EXPECT_EQ(logout.msg.seq, 31);
    EXPECT_EQ(logout.kind, "none");
    EXPECT_TRUE(support::WaitUntil([&] { return cloud->cleared.load() == 2; }));
    EXPECT_TRUE(support::WaitUntil([&] { return Center()->GetDevice0("127.0.0.1:2") == 0; }));
    SDelivered d;
    ASSERT_TRUE(RunUntilResult(r, 5047, 31, &d));
    EXPECT_EQ(d.param1, 0);
}

// 5009 goes to the data centre with the serial as text; the status
// checker's answer comes back to the caller. An empty serial is a
// parameter error at once.
TEST_F(AccountTest, DeviceStateGoesToTheDataCentre) {
    Start();
    cloud->statusMask = 0x10;
    CTestReceiver r;
    WndScope h(KIV_RegWnd(&r));
    LogLines log;
    EXPECT_EQ(KIV_SysGetDevState(h.get(), "0123456789abcdef", 41), 0);
    ASSERT_TRUE(RunUntilCount(r, 1));
    SDelivered d = r.Got()[0];
    EXPECT_EQ(d.id, 5009);
    EXPECT_EQ(d.param1, 0x10);
    EXPECT_EQ(d.str, "0123456789abcdef");
    EXPECT_EQ(cloud->Queried(), std::vector<std::string>{"0123456789abcdef"});
    EXPECT_EQ(log.With("KIV_SysGetDevState[0123456789abcdef]").size(), 1u);

    EXPECT_EQ(KIV_SysGetDevState(h.get(), "", 42), 0);
    EXPECT_EQ(KIV_SysGetDevState(h.get(), nullptr, 43), 0);
    ASSERT_TRUE(RunUntilResult(r, 5009, 42, &d));
    EXPECT_EQ(d.param1, -99999);
    ASSERT_TRUE(RunUntilResult(r, 5009, 43, &d));
    EXPECT_EQ(d.param1, -99999);
    EXPECT_EQ(cloud->Queried().size(), 1u);
}

// Passwords, codes and device passwords never reach the log in the clear.
TEST_F(AccountTest, LogLinesMaskPasswordsAndCodes) {
    Start();
    KIV_SysInitAsCloud("acc.example", 15010);
    LogLines log;
    SDBDeviceInfo dev = Dev("0123456789abcdef", "front", "DevPw77x");
    KIV_SysUserRegisterByPhone(1, "bob", "RegPw11x", "C0de9", "13899990000", 0);
    KIV_SysLoginToZV(1, "bob", "ZvPw22x", 0);
    KIV_SysChangeDevInfo(1, &dev, "", "", 0);
    KIV_SysAdd_Device(1, &dev, "", "", 0);
    EXPECT_EQ(log.With("UserRegisterByPhone[user:bob, pwd:***, phone:13899990000, code:***]").size(), 1u);
    EXPECT_EQ(log.With("KIV_SysLoginToZV[user=bob,pwd=***]").size(), 1u);
    EXPECT_EQ(log.With("KIV_SysChangeDevInfo[0123456789abcdef:admin,***]").size(), 1u);
    EXPECT_EQ(log.With("KIV_SysAdd_Device[0123456789abcdef,front]").size(), 1u);
    for (const char* secret : {"RegPw11x", "C0de9", "ZvPw22x", "DevPw77x"})
        EXPECT_TRUE(log.Leaks(secret).empty()) << secret;
}

// Local mode (type 0) keeps the list in its file; direct mode (type 1) opens
// the given name with ".ap" appended and keeps the one device of the hotspot.
TEST_F(AccountTest, LocalAndDirectModesServeTheListFromTheirFiles) {
    Start();
    support::TempDir dir;
    CTestReceiver r;
    WndScope h(KIV_RegWnd(&r));
    const int w = h.get();

    const std::string apBase = dir.File("APDeviceInfo.txt");
    ASSERT_EQ(KIV_SysInitAsAP(apBase.c_str()), 0);
    EXPECT_EQ(Center()->GetLoginType(), 1);
    const int hAP = Center()->GetServerHandle();
    ASSERT_NE(hAP, 0);
    // Direct mode: the added record is the only entry of the device-info
    // list before the request is posted.
    SDBDeviceInfo other = Dev("10.0.0.9", "old", "", 5);
    Center()->AddDevInfo(&other);
    SDBDeviceInfo hot = Dev("192.168.10.1", "CAM_hotspot", "", 0);
    ASSERT_EQ(KIV_SysAdd_Device(w, &hot, "", "", 51), 0);
    EXPECT_EQ(Center()->GetDevInfoCount(), 1);
    EXPECT_EQ(Center()->GetDevInfo("192.168.10.1", nullptr), 0);
    SDelivered d;
    ASSERT_TRUE(RunUntilResult(r, 5004, 51, &d));
    EXPECT_EQ(d.param1, 0);
    // Written to "<name>.ap" once the change has settled (2 s on the SDK clock).
    EXPECT_TRUE(support::WaitUntil([&] { return Holds(apBase + ".ap", "CAM_hotspot"); }, 30000));
    EXPECT_EQ(FileSize(apBase), -1);
    ASSERT_EQ(KIV_SysGetDevList(w, "admin", "", 52), 0);
    ASSERT_TRUE(RunUntilResult(r, 5000, 52, &d));
    EXPECT_EQ(d.param1, 1);
    ASSERT_EQ(Records(d).size(), 1u);
    EXPECT_STREQ(Records(d)[0].Devname, "CAM_hotspot");

    // Local mode: a new server object over the other file.
    const std::string local = dir.File("LocailDeviceInfo.txt");
    ASSERT_EQ(KIV_SysInitAsLocal(local.c_str()), 0);
    EXPECT_EQ(Center()->GetLoginType(), 0);
    EXPECT_NE(Center()->GetServerHandle(), hAP);
    EXPECT_EQ(Center()->GetDevInfoCount(), 0);
    SDBDeviceInfo a = Dev("0123456789abcdef", "front", "", 0);
    SDBDeviceInfo b = Dev("fedcba9876543210", "back", "", 0);
    KIV_SysAdd_Device(w, &a, "", "", 61);
    KIV_SysAdd_Device(w, &b, "", "", 62);
    KIV_SysAdd_Device(w, &b, "", "", 63);
    snprintf(a.Devname, sizeof a.Devname, "front door");
    KIV_SysChangeDevInfo(w, &a, "", "", 64);
    KIV_SysDeleteDev(w, "fedcba9876543210", "", "", 65);
    ASSERT_TRUE(RunUntilResult(r, 5006, 65, &d));
    EXPECT_EQ(d.param1, 0);
    for (int seq : {61, 62, 64}) {
        ASSERT_TRUE(RunUntilResult(r, seq == 64 ? 5005 : 5004, seq, &d));
        EXPECT_EQ(d.param1, 0) << seq;
    }
    ASSERT_TRUE(RunUntilResult(r, 5004, 63, &d));
    EXPECT_EQ(d.param1, -99992) << "already in the list";
    ASSERT_EQ(KIV_SysGetDevList(w, "", "", 66), 0);
    ASSERT_TRUE(RunUntilResult(r, 5000, 66, &d));
    EXPECT_EQ(d.param1, 1);
    ASSERT_EQ(Records(d).size(), 1u);
    EXPECT_STREQ(Records(d)[0].Devname, "front door");
    EXPECT_TRUE(support::WaitUntil([&] { return Holds(local, "front door"); }, 30000));
    EXPECT_FALSE(Holds(local, "back"));
    EXPECT_TRUE(Holds(apBase + ".ap", "CAM_hotspot")) << "the direct-mode file is kept";
}

TEST_F(AccountTest, DirectModeFileNamesOverTheLimitAreRefused) {
    Start();
    LogLines log;
    // "%s.ap" may have at most 511 characters.
    const std::string fits = "/tmp/" + std::string(508 - 5, 'a');
    const std::string over = fits + "b";
    EXPECT_EQ(KIV_SysInitAsAP(over.c_str()), -99999);
    EXPECT_EQ(KIV_SysInitAsAP(nullptr), -99999);
    EXPECT_EQ(Center()->GetServerHandle(), 0);
    EXPECT_EQ(log.With("KIV_SysInitAsAP path too long[512 > 511]").size(), 1u);
    EXPECT_EQ(KIV_SysInitAsAP(fits.c_str()), 0);
    EXPECT_EQ(Center()->GetLoginType(), 1);
    EXPECT_NE(Center()->GetServerHandle(), 0);
}
