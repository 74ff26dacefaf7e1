// Device-list requests against the emulated device-list server.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/account/DevListRequests.h"
#include "sdk/account/Server.h"
#include "sdk/account/http/RequestSign.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XTextCodec.h"
#include "support/LogLines.h"
#include "tests/peers/httppeer/HttpPeer.h"
#include "tests/sdk/account/websrv_test_util.h"

using namespace account_test;
using ZVAccountAPI::SDevAuthCodeInfo;

namespace {

// Holds the two parallel output arrays of a list call: entry i of codes belongs to the device in
// entry i of devs. Both have 100 entries, the count that List() passes, so a smaller size here
// would let the call write past the end.
struct Lists {
    std::vector<SAccountDevInfo> devs = std::vector<SAccountDevInfo>(100);
    std::vector<SDevAuthCodeInfo> codes = std::vector<SDevAuthCodeInfo>(100);
};

// Builds a server-side device whose secrets derive from its mac, so a test can tell which record a
// value came from. The mac "A0000000000000a1" gives the password "devPASS-A000" and the codes
// "dss-A0000000000000a1" and "tps-A0000000000000a1".
websrv::Device Dev(const std::string& mac, const std::string& name) {
    websrv::Device d;
    d.mac = mac;
    d.name = name;
    d.username = "admin";
    d.password = "devPASS-" + mac.substr(0, 4);
    d.ip = "192.168.1.10";
    d.dss = "dss-" + mac;
    d.tps = "tps-" + mac;
    return d;
}

// Zeroes the whole record first, so a field not set here is an empty string. The strcpy calls
// check no bounds, so serial and name must fit their fields with the closing NUL.
SAccountAddDevInfo AddInfo(const char* serial, const char* name) {
    SAccountAddDevInfo d{};
    strcpy(d.serial, serial);
    strcpy(d.name, name);
    strcpy(d.ip, "0.0.0.0");
    strcpy(d.port, "34567");
    strcpy(d.loginName, "admin");
    strcpy(d.password, "p1");
    strcpy(d.kind, "3");
    return d;
}

}  // namespace

class DevListRequests : public WebServerTest {
protected:
    // Asks for the list with room for 100 devices and returns the device count or a negative error
    // code. The user name goes in URL-encoded because it becomes part of the request's URL; the
    // password is handed over as it is.
    int List(Lists& l, SZString& userId, const char* user = kUser, const char* pass = kPassword) {
        return GetDevList_ByUserName_Http(l.devs.data(), l.codes.data(), 100, UrlEncode(user).c_str(), pass,
                                          userId, 8000);
    }
};

TEST_F(DevListRequests, ListReadsAnEscapedArrayOfDevices) {
    websrv::Device d = Dev("A0000000000000a1", "Front door");
    d.port = "34567";
    // The server sends the port as a JSON number here, yet the caller's field must still hold the
    // text "34567".
    d.portAsNumber = true;
    d.type.clear();
    srv->AddDevice(kUser, d);
    srv->AddDevice(kUser, Dev("B0000000000000b2", "Garden"));
    Lists l;
    SZString userId;
    ASSERT_EQ(List(l, userId), 2);
    EXPECT_STREQ(userId.c_str(), kUserId);
    EXPECT_STREQ(CServer::GetUserID().c_str(), kUserId);
    EXPECT_STREQ(l.devs[0].mac, "A0000000000000a1");
    EXPECT_STREQ(l.devs[0].name, "Front door");
    EXPECT_STREQ(l.devs[0].port, "34567");
    EXPECT_STREQ(l.devs[0].type, "");  // sent empty
    EXPECT_STREQ(l.devs[0].password, "devPASS-A000");
    EXPECT_STREQ(l.devs[0].ip, "192.168.1.10");
    EXPECT_STREQ(l.codes[0].dss, "dss-A0000000000000a1");
    EXPECT_STREQ(l.codes[0].tps, "tps-A0000000000000a1");
    EXPECT_STREQ(l.codes[0].alc, "");
    EXPECT_STREQ(l.devs[1].name, "Garden");
    websrv::Entry e = Last("c928");
    EXPECT_TRUE(e.body.empty());
    // The path has the form user&time&signature&, so its closing & accounts for a fourth, empty
    // argument. Add_Device_Http puts the user id in that place.
    EXPECT_EQ(e.args.size(), 4u);
    // The password takes part only through the signature, so its plain text must not show up in
    // the request line.
    EXPECT_EQ(e.line.find(kPassword), std::string::npos);
    ExpectAccepted();
}

TEST_F(DevListRequests, ListRecordsFromTheServersOwnText) {
    // A list sent as a JSON string holding an escaped array; a number port;
    // a record without type.
    websrv::Scripted s;
    s.members =
        "\"USERID\":\"u1\",\"data\":\"[{\\\"mac\\\":\\\"A\\\",\\\"name\\\":\\\"B\\\",\\\"port\\\":34567}]\"";
    srv->Script("c928", s);
    Lists l;
    SZString userId;
    ASSERT_EQ(List(l, userId), 1);
    EXPECT_STREQ(userId.c_str(), "u1");
    EXPECT_STREQ(l.devs[0].mac, "A");
    EXPECT_STREQ(l.devs[0].name, "B");
    EXPECT_STREQ(l.devs[0].port, "34567");
    // A record without a type reads as "0", whereas the type sent empty in the test above stays
    // empty. The two cases must be kept apart.
    EXPECT_STREQ(l.devs[0].type, "0");
    EXPECT_STREQ(l.devs[0].username, "");
    EXPECT_STREQ(l.codes[0].dss, "");

    // No "data": no devices, the user id still set.
    s.members = "\"USERID\":\"u2\"";
    srv->Script("c928", s);
    EXPECT_EQ(List(l, userId), 0);
    EXPECT_STREQ(userId.c_str(), "u2");
    ExpectAccepted();
}

TEST_F(DevListRequests, ListIsCutToTheCallersCount) {
    for (int i = 0; i < 150; ++i) {
        char mac[17];
        // Sixteen hex digits and the NUL fill the 17 bytes exactly: i = 0 gives
        // "0000000000000001".
        snprintf(mac, sizeof mac, "%016x", i + 1);
        srv->AddDevice(kUser, Dev(mac, "d" + std::to_string(i)));
    }
    Lists l;
    SZString userId;
    EXPECT_EQ(List(l, userId), 100);
    // The last slot holds the hundredth device added, so the cut drops the tail of the list and
    // keeps the order.
    EXPECT_STREQ(l.devs[99].name, "d99");
    ExpectAccepted();
}

// Both the caller's userId and the account-wide id start as "before", so the checks after the
// failing calls show that neither was overwritten.
TEST_F(DevListRequests, ListFailures) {
    Lists l;
    SZString userId("before");
    SetAccountUserId("before");
    EXPECT_EQ(List(l, userId, "nobody", "x"), -200001);  // 41001
    websrv::Scripted s;
    s.code = 50000;
    srv->Script("c928", s);
    EXPECT_EQ(List(l, userId), -213630);
    s = {};
    s.raw = true;
    s.body = "bm90IGpzb24=";  // "not json"
    srv->Script("c928", s);
    // A body that decodes but is no JSON gives -100000, while an empty body gives -99993, the code
    // the e-mail test also expects for a closed port.
    EXPECT_EQ(List(l, userId), -100000);
    s.body = "";
    srv->Script("c928", s);
    EXPECT_EQ(List(l, userId), -99993);
    EXPECT_STREQ(userId.c_str(), "before");
    EXPECT_STREQ(CServer::GetUserID().c_str(), "before");
    // A wrong password: the server cannot match the signature.
    EXPECT_EQ(List(l, userId, kUser, "wrong"), -213610);
    EXPECT_EQ(Last("c928").error, "signature");
}

// Runs as one sequence on one server: the change needs the device that the add stored, and the
// second delete fails only because the first one removed it. Reordering the steps changes the
// expected codes.
TEST_F(DevListRequests, AddChangeAndDeleteOnTheServer) {
    SAccountAddDevInfo add = AddInfo("C0000000000000c3", "Porch");
    const std::string user = UrlEncode(kUser);
    EXPECT_EQ(Add_Device_Http(&add, user.c_str(), kPassword, kUserId, 8000), 0);
    websrv::Entry e = Last("c925");
    EXPECT_EQ(PartNames(e), "dev.mac,dev.username,dev.name,dev.password,dev.type");
    // Part 4 is dev.type, which is filled from the record's kind field, set to "3" by AddInfo.
    EXPECT_EQ(e.parts[4].second, "3");
    EXPECT_EQ(e.args[3], kUserId);
    EXPECT_EQ(e.body.find(kPassword), std::string::npos);
    EXPECT_EQ(e.line.find(kPassword), std::string::npos);
    EXPECT_EQ(Add_Device_Http(&add, user.c_str(), kPassword, kUserId, 8000), -213620);  // exists

    SAccountDevInfo change{};
    strcpy(change.mac, "C0000000000000c3");
    strcpy(change.name, "Back porch");
    strcpy(change.username, "admin");
    strcpy(change.password, "p2");
    EXPECT_EQ(ChangeDevInfo_Http(&change, user.c_str(), kPassword, kUserId, 8000), 0);
    // A change sends the same parts as an add except dev.type, so the type is not among the things
    // it can alter.
    EXPECT_EQ(PartNames(Last("c927")), "dev.mac,dev.username,dev.name,dev.password");
    ASSERT_EQ(srv->Devices(kUser).size(), 1u);
    EXPECT_EQ(srv->Devices(kUser)[0].name, "Back porch");
    strcpy(change.mac, "D0000000000000d4");
    // MiServerResult turns 10002 into -213620, as the table in the next test shows. A change
    // reports -213612 for it instead, so its result does not come from that table alone.
    EXPECT_EQ(ChangeDevInfo_Http(&change, user.c_str(), kPassword, kUserId, 8000), -213612);  // 10002

    EXPECT_EQ(Delete_Dev_Http("C0000000000000c3", user.c_str(), kPassword, kUserId), 0);
    EXPECT_EQ(PartNames(Last("c926")), "dev.mac");
    EXPECT_TRUE(srv->Devices(kUser).empty());
    EXPECT_EQ(Delete_Dev_Http("C0000000000000c3", user.c_str(), kPassword, kUserId), -213620);
    ExpectAccepted();
}

// Five server codes count as success: 10001, 40002, 103, 106 and 108. A code without a mapping of
// its own, such as 110, 0 or 41000, falls back to -100000, which is also the result when the reply
// has no code.
TEST_F(DevListRequests, ServerCodesOfTheDeviceCalls) {
    struct {
        int code;
        int want;
    } table[] = {{10001, 0},       {40002, 0},       {103, 0},         {106, 0},         {108, 0},
                 {101, -213600},   {102, -200004},   {104, -213602},   {105, -213603},   {107, -213604},
                 {109, -213605},   {111, -213606},   {112, -213607},   {113, -213608},   {10002, -213620},
                 {10003, -213610}, {40001, -213621}, {41001, -200001}, {50000, -213630}, {110, -100000},
                 {0, -100000},     {41000, -100000}};
    for (auto& t : table) EXPECT_EQ(MiServerResult(t.code), t.want) << t.code;
    // Through the wire: a missing code and an empty body.
    websrv::Scripted s;
    s.noCode = true;
    srv->Script("c926", s);
    EXPECT_EQ(Delete_Dev_Http("X", kUser, kPassword, kUserId), -100000);
    s = {};
    s.raw = true;
    srv->Script("c926", s);
    EXPECT_EQ(Delete_Dev_Http("X", kUser, kPassword, kUserId), -99993);
    ExpectAccepted();
}

TEST_F(DevListRequests, PasswordByEmail) {
    const std::string email = UrlEncode("alice@example.com");
    EXPECT_EQ(GetPassWordByEmail(email.c_str()), 0);  // 12
    websrv::Entry e = Last("c932");
    EXPECT_EQ(PartNames(e), "user.username");
    // The address travels in the body exactly as the caller encoded it; it is neither decoded nor
    // encoded a second time.
    EXPECT_EQ(e.parts[0].second, email);
    EXPECT_EQ(GetPassWordByEmail(UrlEncode("who@example.com").c_str()), -213001);  // 13
    // This call does not use the mapping of the device calls: 10001 is an error here, and 41001
    // gives -213000 instead of -200001.
    for (auto [code, want] : {std::pair{10001, -100000}, {41001, -213000}, {50000, -213630}}) {
        websrv::Scripted s;
        s.code = code;
        srv->Script("c932", s);
        EXPECT_EQ(GetPassWordByEmail(email.c_str()), want) << code;
    }
    ExpectAccepted();
    ClosedPort closed;
    DeploySettings().deviceListServerPort = closed.Port();
    EXPECT_EQ(GetPassWordByEmail(email.c_str()), -99993);
}

TEST_F(DevListRequests, LogsShowNoDevicePasswordsNorCodes) {
    support::LogLines logs;
    srv->AddDevice(kUser, Dev("E0000000000000e5", "Hall"));
    Lists l;
    SZString userId;
    ASSERT_EQ(List(l, userId), 1);
    // Waits until the list itself has been logged. Without this, the checks below would pass on a
    // log that holds nothing yet.
    ASSERT_TRUE(logs.WaitFor("\"mac\":\"E0000000000000e5\""));
    logs.Sync();
    for (const std::string& line : logs.Lines()) {
        EXPECT_EQ(line.find("devPASS"), std::string::npos) << line;
        EXPECT_EQ(line.find("dss-E0"), std::string::npos) << line;
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    }
}

TEST(DevListRequestBytes, ListRequestCarriesTheAbsoluteUrlAndNoBody) {
    httppeer::HttpPeer peer;
    peer.Enqueue(httppeer::Reply::ContentLength(200, "eyJjb2RlIjoxMDAwMX0="));  // {"code":10001}
    // This test has no fixture to reset the shared settings, so it keeps a copy and puts it back.
    // That happens before the first ASSERT, which would leave the test early on failure.
    SDeploySettings saved = DeploySettings();
    DeploySettings().deviceListServerHost = "127.0.0.1";
    DeploySettings().deviceListServerPort = peer.Port();
    SAccountDevInfo d[1];
    SDevAuthCodeInfo c[1];
    SZString userId;
    EXPECT_EQ(GetDevList_ByUserName_Http(d, c, 1, "bob%40x.org", "pw", userId, 8000), 0);
    DeploySettings() = saved;
    ASSERT_TRUE(peer.WaitRequests(1));
    const std::string got = peer.Requests()[0];
    std::smatch m;
    ASSERT_TRUE(std::regex_search(got, m, std::regex("&([0-9]+)&([0-9a-f]{32})&")));
    SZString sig;
    // The time differs on each run, so it is taken from the request and the signature is computed
    // again from it. The signed text is the encoded user name directly followed by the password,
    // "bob%40x.orgpw".
    Get_EncryptStr2At("bob%40x.orgpw", sig, std::stoll(m[1]));
    const std::string port = std::to_string(peer.Port());
    EXPECT_EQ(got, "POST http://127.0.0.1:" + port + "/webservice/c928/bob%40x.org&" + m[1].str() + "&" +
                       sig.c_str() +
                       "& HTTP/1.1\r\n"
                       "Accept: */*\r\n"
                       "Accept-Language: zh-CN\r\n"
                       "Host: 127.0.0.1:" +
                       port +
                       "\r\n"
                       "User-Agent: Moblie APP\r\n"
                       "\r\n");
}

TEST(AccountUserId, CopiesAreTakenUnderALockWhileTheListWritesIt) {
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            // The copy must stay in a named variable while its c_str() is read, because the
            // pointer belongs to that copy and not to the shared id.
            SZString id = CServer::GetUserID();
            std::string s = id.c_str();
            EXPECT_TRUE(s.empty() || s.rfind("uid-", 0) == 0) << s;
        }
    });
    // The ids run from 4 to 53 characters, so the writer keeps changing the length under the
    // reader, and a copy caught halfway has a chance to show.
    for (int i = 0; i < 2000; ++i)
        SetAccountUserId(("uid-" + std::string(static_cast<size_t>(i % 50), 'x')).c_str());
    // The reader loops until it sees this flag, so it must be set before the join or the join
    // would never return.
    stop = true;
    reader.join();
}
