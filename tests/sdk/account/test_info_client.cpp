// The legacy info-server client against the emulated info server on loopback:
// request bytes, result codes, replies cut short or overlong, time-outs,
// failover and what reaches the log.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "InfoSrv.h"
#include "sdk/account/GetInfoManager.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XMSG.h"
#include "support/ClockSpeed.h"
#include "support/LogLines.h"
#include "support/Loopback.h"

using infosrv::InfoSrv;
using infosrv::SRequest;
using infosrv::SScript;

namespace {

// Writes the low byte first, so 101 becomes the bytes 65 00 00 00 in hex. The cast to unsigned
// comes before the shift so that negative values work too: -1 gives four FF bytes.
std::string LE32(int32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    return s;
}

// Builds the expected 16-byte header of a request: four little-endian words, with the message id
// second and the XML length third. The length does not count the NUL that simple messages send
// after the XML.
std::string Header(int32_t id, size_t len) {
    return LE32(101) + LE32(id) + LE32(static_cast<int32_t>(len)) + LE32(0);
}

// Scripts an answer with the given result word and leaves the other settings of the script at
// their defaults; tests then change single ones, such as the reply id or the length field.
SScript Reply(int32_t result, const std::string& xml = "") {
    SScript s;
    s.result = result;
    s.xml = xml;
    return s;
}

// Copies the text into a local buffer and returns it as a string of its own, so a later call that
// changes the shared error text cannot alter what a test is comparing.
std::string ErrorText() {
    char buf[128];
    CGetInfoManager::GetErrorText(buf, sizeof buf);
    return buf;
}

std::string Current() {
    char buf[128];
    CGetInfoManager::GetCurrentServer(buf, sizeof buf);
    return buf;
}

// One <Device> of a login reply; an empty value leaves its element out.
std::string DeviceXml(const std::string& id, const std::string& alias, const std::string& psw) {
    std::string x = "    <Device>\n        <DeviceID>" + id + "</DeviceID>\n";
    if (!alias.empty()) x += "        <Alias>" + alias + "</Alias>\n";
    x += "        <LoginName>admin</LoginName>\n";
    if (!psw.empty()) x += "        <LoginPsw>" + psw + "</LoginPsw>\n";
    x += "        <DeviceIP>10.0.0.9</DeviceIP>\n        <TcpPort>34567</TcpPort>\n"
         "        <DeviceType>2</DeviceType>\n    </Device>\n";
    return x;
}

// The manager is used through static calls and keeps its server list between them, so SetUp gives
// each test a fresh one-name list. The server has to start first, because Init needs the port it
// listens on.
class InfoClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitXBase(4);
        ASSERT_TRUE(srv.Start());
        ASSERT_EQ(CGetInfoManager::Init("127.0.0.1", srv.Port(), 10000), 1);
    }
    // Returns an empty request when none has arrived, so a test then fails on its comparisons
    // instead of calling back() on an empty vector.
    SRequest Last() {
        auto r = srv.Requests();
        return r.empty() ? SRequest() : r.back();
    }
    InfoSrv srv;
};

}  // namespace

TEST_F(InfoClientTest, InitSplitsTheListAndMakesTheFirstCurrent) {
    EXPECT_EQ(CGetInfoManager::Init(nullptr, 1, 0), INFO_ERR_NO_LIST);
    EXPECT_EQ(CGetInfoManager::Init("a.example;b.example;c.example", 9000, 0), 1);
    EXPECT_EQ(Current(), "a.example");
    // More than five names: the first five are kept, and failover never
    // reaches the sixth.
    support::ClockSpeed fast(50);
    ASSERT_EQ(
        CGetInfoManager::Init("127.0.0.9;127.0.0.8;127.0.0.7;127.0.0.6;127.0.0.5;127.0.0.1", srv.Port(), 0),
        1);
    EXPECT_EQ(CGetInfoManager::CheckUser("bob", 300), INFO_ERR_CONNECT);
    EXPECT_EQ(srv.Connections(), 0);
    EXPECT_EQ(Current(), "127.0.0.5");
}

TEST_F(InfoClientTest, UserCheckIsTheTinyXmlPrintAndOneNul) {
    srv.SetScript(INFO_MSG_CHECK_USER, Reply(1));
    EXPECT_EQ(CGetInfoManager::CheckUser("bob", 5000), 1);
    const std::string xml = "<CheckUserMessage>\n    <UserName>bob</UserName>\n</CheckUserMessage>\n";
    const SRequest r = Last();
    // The XML is 68 bytes long, so the header says 68 while 85 bytes are sent: 16 for the header,
    // 68 for the XML and 1 for the NUL.
    EXPECT_EQ(r.raw, Header(INFO_MSG_CHECK_USER, xml.size()) + xml + std::string(1, '\0'));
    EXPECT_TRUE(r.good) << r.why;
    EXPECT_EQ(srv.Connections(), 1);
}

TEST_F(InfoClientTest, SimpleMessagesCarryTheirElementsInOrder) {
    SInfoAddDevice add{};
    strcpy(add.Devmac, "0123456789abcdef");
    strcpy(add.Devname, "Front door");
    strcpy(add.Devip, "10.1.1.1");
    strcpy(add.devPort, "34567");
    strcpy(add.loginName, "admin");
    memcpy(add.loginPsw, "sixteen-chars-pw", 16);  // fills its field: no NUL
    strcpy(add.DeviceType, "0");
    // A change goes out under the element names of an add: DeviceID is sent as Devmac, Alias as
    // Devname and TcpPort as devPort, as the expected children below show.
    SInfoDevice change{};
    strcpy(change.DeviceID, "fedcba9876543210");
    strcpy(change.Alias, "Garden");
    strcpy(change.LoginName, "root");
    strcpy(change.LoginPsw, "pw");
    strcpy(change.DeviceIP, "10.2.2.2");
    strcpy(change.TcpPort, "80");
    strcpy(change.DeviceType, "3");
    // Holds the five characters that XML escapes, and a tab. The comparison is made on the text
    // the server has parsed, so escaping and reading back must give the same string.
    const std::string quirky = "a&b<c>\"d'\te";

    // Each row pairs a call with the message it should produce, with the children in the order
    // they are sent. The calls are stored as functions so that one loop can apply the same checks
    // to all six messages.
    struct Case {
        int32_t id;
        std::function<int()> call;
        std::string root;
        std::vector<std::pair<std::string, std::string>> children;
    } cases[] = {
        {INFO_MSG_REGISTER,
         [&] { return CGetInfoManager::Register(quirky.c_str(), "pw1", "u@x.org", 5000); },
         "RegisterMessage",
         {{"UserName", quirky}, {"Password", "pw1"}, {"Email", "u@x.org"}}},
        {INFO_MSG_CHANGE_PSW,
         [] { return CGetInfoManager::ChangePassword("u", "old", "new", 5000); },
         "ChangePswMessage",
         {{"UserName", "u"}, {"OldPassword", "old"}, {"NewPassword", "new"}}},
        {INFO_MSG_RESTORE_PSW,
         [] { return CGetInfoManager::RestorePassword("u", "new", 5000); },
         "RestorePswMessage",
         {{"UserName", "u"}, {"NewPassword", "new"}}},
        {INFO_MSG_ADD_DEVICE,
         [&] { return CGetInfoManager::AddDevice(&add, "u", "p", 5000); },
         "AddDeviceMessage",
         {{"UserName", "u"},
          {"Password", "p"},
          {"Devmac", "0123456789abcdef"},
          {"Devname", "Front door"},
          {"Devip", "10.1.1.1"},
          {"devPort", "34567"},
          {"loginName", "admin"},
          {"loginPsw", "sixteen-chars-pw"},
          {"DeviceType", "0"}}},
        {INFO_MSG_CHANGE_DEVICE,
         [&] { return CGetInfoManager::ChangeDevice(&change, "u", "p", 5000); },
         "ChangeDeviceMessage",
         {{"UserName", "u"},
          {"Password", "p"},
          {"Devmac", "fedcba9876543210"},
          {"Devname", "Garden"},
          {"Devip", "10.2.2.2"},
          {"devPort", "80"},
          {"loginName", "root"},
          {"loginPsw", "pw"},
          {"DeviceType", "3"}}},
        {INFO_MSG_DELETE_DEVICE,
         [] { return CGetInfoManager::DeleteDevice("0123456789abcdef", "u", "", 5000); },
         "DeleteDeviceMessage",
         {{"UserName", "u"}, {"Password", ""}, {"Devmac", "0123456789abcdef"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(c.call(), 1);
        const SRequest r = Last();
        EXPECT_TRUE(r.good) << r.why;
        EXPECT_EQ(r.id, c.id);
        // The 17 bytes besides the XML are the 16-byte header and the closing NUL.
        EXPECT_EQ(r.raw.size(), 17 + r.xml.size());
        EXPECT_EQ(r.root.name, c.root);
        // This must be an ASSERT: the loop below indexes the received children by the expected
        // count and would run past their end if there were fewer.
        ASSERT_EQ(r.root.children.size(), c.children.size());
        for (size_t i = 0; i < c.children.size(); ++i) {
            EXPECT_EQ(r.root.children[i].name, c.children[i].first);
            EXPECT_EQ(r.root.children[i].text, c.children[i].second);
        }
    }
}

TEST_F(InfoClientTest, ResultWordsAndReplyIdsGiveTheirCodes) {
    // The reply id is judged before the result word: the last three rows carry the successful
    // result 1 and still end in INFO_ERR_MSGID. The id also picks the meaning of -1, which is
    // INFO_ERR_USER_CHECK under 5131 but INFO_ERR_RESULT_1 under 5051, whichever request was sent.
    struct Case {
        int32_t request;
        int32_t result;
        int32_t replyId;  // -1: the request id + 1
        int expected;
    } cases[] = {
        {INFO_MSG_REGISTER, 1, -1, 1},
        {INFO_MSG_REGISTER, -1, -1, INFO_ERR_RESULT_1},
        {INFO_MSG_CHECK_USER, -1, -1, INFO_ERR_USER_CHECK},
        {INFO_MSG_CHECK_USER, 1, 5051, 1},  // a user check answered with the registration's id
        {INFO_MSG_CHECK_USER, -1, 5051, INFO_ERR_RESULT_1},
        {INFO_MSG_REGISTER, -1, 5131, INFO_ERR_USER_CHECK},  // the reply id decides, not the request
        {INFO_MSG_REGISTER, -2, -1, INFO_ERR_RESULT_2},
        {INFO_MSG_REGISTER, -3, -1, INFO_ERR_RESULT_3},
        {INFO_MSG_REGISTER, -5, -1, INFO_ERR_RESULT_5},
        {INFO_MSG_REGISTER, 0, -1, INFO_ERR_RESULT_OTHER},
        {INFO_MSG_REGISTER, -4, -1, INFO_ERR_RESULT_OTHER},
        {INFO_MSG_REGISTER, 7, -1, INFO_ERR_RESULT_OTHER},
        {INFO_MSG_REGISTER, 1, 5031, INFO_ERR_MSGID},
        {INFO_MSG_REGISTER, 1, 5111, INFO_ERR_MSGID},
        {INFO_MSG_REGISTER, 1, 5050, INFO_ERR_MSGID},
    };
    for (const Case& c : cases) {
        SScript s = Reply(c.result);
        s.replyId = c.replyId;
        // The script is replaced before each call, so a row's result and reply id never carry over
        // into the next one.
        srv.SetScript(c.request, s);
        const int r = c.request == INFO_MSG_CHECK_USER ? CGetInfoManager::CheckUser("u", 5000)
                                                       : CGetInfoManager::Register("u", "p", "e", 5000);
        EXPECT_EQ(r, c.expected) << "request " << c.request << " result " << c.result << " reply id "
                                 << c.replyId;
    }
}

TEST_F(InfoClientTest, LoginFillsAtMostOneHundredDevices) {
    std::string xml = "<LoginMessage>\n";
    for (int i = 0; i < 150; ++i)
        xml += DeviceXml("dev" + std::to_string(i), "Cam " + std::to_string(i), "pw");
    xml += "</LoginMessage>\n";
    srv.SetScript(INFO_MSG_LOGIN, Reply(0, xml));
    // One record more than the call may fill. It is set to 0x5A bytes below and serves as a guard
    // that shows a write past the hundredth.
    std::vector<SInfoDevice> devs(CGetInfoManager::kMaxDevices + 1);
    memset(&devs[100], 0x5A, sizeof(SInfoDevice));
    // The server names 150 devices, but the return value counts those stored, so a caller can use
    // it directly as the bound of its loop.
    EXPECT_EQ(CGetInfoManager::Login(devs.data(), "alice", "secret", 5000), 100);
    EXPECT_STREQ(devs[0].DeviceID, "dev0");
    EXPECT_STREQ(devs[0].Alias, "Cam 0");
    EXPECT_STREQ(devs[0].LoginName, "admin");
    EXPECT_STREQ(devs[0].LoginPsw, "pw");
    EXPECT_STREQ(devs[0].DeviceIP, "10.0.0.9");
    EXPECT_STREQ(devs[0].TcpPort, "34567");
    EXPECT_STREQ(devs[0].DeviceType, "2");
    EXPECT_STREQ(devs[99].DeviceID, "dev99");
    EXPECT_EQ(static_cast<unsigned char>(devs[100].DeviceID[0]), 0x5A);  // never written past the hundredth

    const SRequest r = Last();
    EXPECT_TRUE(r.good) << r.why;
    EXPECT_EQ(r.root.name, "LoginMessage");
    EXPECT_EQ(r.root.ChildNames(), (std::vector<std::string>{"UserName", "Password"}));
    EXPECT_EQ(r.root.ChildText("Password"), "secret");
}

TEST_F(InfoClientTest, LoginFieldsAreCutAndAbsentOnesStayZero) {
    const std::string full16 = "0123456789ABCDEF";
    // The empty alias leaves its element out of the reply, and the password has 21 characters for
    // a field of 16.
    std::string xml = "<LoginMessage>\n" + DeviceXml("d1", "", full16 + "-more") + "</LoginMessage>\n";
    srv.SetScript(INFO_MSG_LOGIN, Reply(0, xml));
    std::vector<SInfoDevice> devs(CGetInfoManager::kMaxDevices);
    // Filling the array with 0x5A first makes the zero checks below mean something: a zero found
    // afterwards must have been written by the call.
    memset(devs.data(), 0x5A, devs.size() * sizeof(SInfoDevice));
    EXPECT_EQ(CGetInfoManager::Login(devs.data(), "u", "p", 5000), 1);
    // Compares the whole field and not just its first byte, so old bytes left behind an early NUL
    // would also be caught.
    EXPECT_EQ(std::string(devs[0].Alias, sizeof devs[0].Alias), std::string(sizeof devs[0].Alias, '\0'));
    // The string is built with an explicit length because the full field has no NUL; reading it as
    // a C string would run on into the next field. Code that uses LoginPsw must bound its reads in
    // the same way.
    EXPECT_EQ(std::string(devs[0].LoginPsw, 16), full16);  // fills the field, no NUL
    EXPECT_STREQ(devs[0].DeviceIP, "10.0.0.9");
    EXPECT_EQ(devs[1].DeviceID[0], 0);  // the output area is cleared first
}

TEST_F(InfoClientTest, AReplyNestedTooDeepIsNotParsed) {
    // Sixty thousand nested elements (left open) would take the parser's recursion
    // past the stack; such a reply counts as one without devices.
    std::string deep = "<LoginMessage>\n" + DeviceXml("d1", "a", "p");
    for (int i = 0; i < 60000; ++i) deep += "<x>";
    deep += "</LoginMessage>\n";
    // Sixty thousand elements of 3 bytes make about 180,000 bytes, which leaves room for the
    // 16-byte header and one NUL below 204,800. This rules out size as the reason for the zero.
    ASSERT_LT(deep.size(), 204800u - 17);
    srv.SetScript(INFO_MSG_LOGIN, Reply(0, deep));
    std::vector<SInfoDevice> devs(CGetInfoManager::kMaxDevices);
    // The result is 0 although a complete device stands before the nested part: the reply is
    // dropped as a whole, not read up to the point where it gets too deep.
    EXPECT_EQ(CGetInfoManager::Login(devs.data(), "u", "p", 5000), 0);

    // Nesting hidden in comments, CDATA or quoted attribute values is still seen.
    std::string hidden = "<LoginMessage>\n" + DeviceXml("d1", "a", "p");
    // The quoted value contains "/>". A scan that ignored quotes would take each element for an
    // empty one and see no depth at all.
    for (int i = 0; i < 20000; ++i) hidden += "<x a='/>'>";
    hidden += "</LoginMessage>\n";
    srv.SetScript(INFO_MSG_LOGIN, Reply(0, hidden));
    EXPECT_EQ(CGetInfoManager::Login(devs.data(), "u", "p", 5000), 0);

    // Ordinary depth, with comments and empty elements, is read as before.
    std::string fine = "<LoginMessage>\n<!-- <a><a><a> -->\n" + DeviceXml("d1", "a", "p") +
                       "    <Extra />\n" + DeviceXml("d2", "b", "q") + "</LoginMessage>\n";
    srv.SetScript(INFO_MSG_LOGIN, Reply(0, fine));
    // The three opening tags inside the comment and the empty Extra element must not add to the
    // depth or end the search, so the device after them is found as well.
    EXPECT_EQ(CGetInfoManager::Login(devs.data(), "u", "p", 5000), 2);
    EXPECT_STREQ(devs[1].DeviceID, "d2");
}

TEST_F(InfoClientTest, LoginResultWordsAndHeaderOnlyReplies) {
    const std::string devices = "<LoginMessage>\n" + DeviceXml("d1", "a", "p") + "</LoginMessage>\n";
    // A login has result words of its own: 1 and 2 are the errors that other messages report as -1
    // and -2. A 3 is no error but gives no devices even when the reply lists one, while 0 has the
    // list read.
    struct Case {
        int32_t result;
        std::string xml;
        int32_t lengthField;
        int expected;
    } cases[] = {
        {1, devices, INT32_MIN, INFO_ERR_RESULT_1},
        {2, devices, INT32_MIN, INFO_ERR_RESULT_2},
        {3, devices, INT32_MIN, 0},
        {0, "", INT32_MIN, 0},  // only the 16-byte header
        {0, "", -1, 0},         // a negative length: the header alone is the reply
        {0, devices, INT32_MIN, 1},
    };
    std::vector<SInfoDevice> devs(CGetInfoManager::kMaxDevices);
    for (const Case& c : cases) {
        SScript s = Reply(c.result, c.xml);
        s.lengthField = c.lengthField;
        srv.SetScript(INFO_MSG_LOGIN, s);
        EXPECT_EQ(CGetInfoManager::Login(devs.data(), "u", "p", 5000), c.expected) << "result " << c.result;
    }
}

TEST_F(InfoClientTest, IncompleteRepliesFailWithRecv) {
    // At 20 times the normal speed, a time-out of 3000 ms takes about 150 ms of real time. The
    // elapsed times below are read from XClock too, so they compare directly with the time-outs
    // passed in.
    support::ClockSpeed fast(20);
    const std::string xml = "<CheckUserMessage>\n    <UserName>bob</UserName>\n</CheckUserMessage>\n";

    // Announcing more than is sent, the connection kept open: -10 once T is over.
    SScript more = Reply(1, xml);
    // Announces 168 bytes of XML but sends 68. With the connection held open there is no close to
    // end the wait, so only the time-out can.
    more.lengthField = static_cast<int32_t>(xml.size()) + 100;
    more.holdOpen = true;
    srv.SetScript(INFO_MSG_CHECK_USER, more);
    uint64_t start = XClock::NowMs();
    EXPECT_EQ(CGetInfoManager::CheckUser("bob", 3000), INFO_ERR_RECV);
    EXPECT_GE(XClock::NowMs() - start, 3000u);
    EXPECT_EQ(ErrorText(), "Recv[0][timeout=3000]");

    // A reply cut short by a closed connection: -10 without waiting out T.
    SScript cut = Reply(1, xml);
    // Only 10 of the 68 bytes arrive before the connection closes. The result is the same as for a
    // time-out, so it is the elapsed time that tells the two apart.
    cut.sendXmlBytes = 10;
    srv.SetScript(INFO_MSG_CHECK_USER, cut);
    start = XClock::NowMs();
    EXPECT_EQ(CGetInfoManager::CheckUser("bob", 60000), INFO_ERR_RECV);
    // Half the time-out is the limit: well above what the early failure needs, yet low enough to
    // show that the call did not wait out its 60,000 ms.
    EXPECT_LT(XClock::NowMs() - start, 30000u);

    // A length field larger than the 1024-byte reply buffer: -10 at once,
    // though the server keeps the connection open.
    SScript huge = Reply(1, xml);
    huge.lengthField = 5000;
    huge.holdOpen = true;
    srv.SetScript(INFO_MSG_CHECK_USER, huge);
    start = XClock::NowMs();
    EXPECT_EQ(CGetInfoManager::CheckUser("bob", 60000), INFO_ERR_RECV);
    EXPECT_LT(XClock::NowMs() - start, 30000u);
}

TEST_F(InfoClientTest, AMessageLongerThanItsFrameIsNotSent) {
    // Simple messages have a 1024-byte frame (header, XML, NUL).
    const std::string longName(1000, 'n');
    // The XML around the name takes 65 bytes, so a name of 1000 gives 1065, and with header and
    // NUL 1082 bytes, more than the 1024 of the frame.
    EXPECT_EQ(CGetInfoManager::CheckUser(longName.c_str(), 5000), INFO_ERR_SEND);
    EXPECT_EQ(ErrorText(), "FALSE_SEND[90][timeout=5000]");
    SInfoAppUpdate app{};
    std::vector<SInfoPicUpdate> pics(20);
    for (auto& p : pics) strcpy(p.PicName, "a-rather-long-picture-name.jpg");
    // The update query is bounded as well. Twenty names of 30 characters are 600 bytes by
    // themselves, and the tags and indents around each of them push the message over its limit.
    EXPECT_EQ(CGetInfoManager::TestUpdate(&app, pics.data(), static_cast<int>(pics.size()), 5000),
              INFO_ERR_SEND);
    // No connection was made, so the length is checked before the client connects, and a message
    // that is too long leaves the server untouched.
    EXPECT_EQ(srv.Connections(), 0);
}

TEST_F(InfoClientTest, TheTimeOutBoundsTheWholeExchange) {
    support::ClockSpeed fast(20);
    SScript late = Reply(1);
    // Three real seconds are 60,000 ms on the clock at this speed, so the answer also misses the
    // 10,000 ms of the second call below.
    late.delayMs = 3000;  // real time: far past T on the sped-up clock
    srv.SetScript(INFO_MSG_CHECK_USER, late);
    const uint64_t start = XClock::NowMs();
    EXPECT_EQ(CGetInfoManager::CheckUser("bob", 4000), INFO_ERR_RECV);
    const uint64_t took = XClock::NowMs() - start;
    EXPECT_GE(took, 4000u);
    // The slack of 20,000 ms is one real second, left for a slow machine. It still ends well
    // before the delayed answer would come.
    EXPECT_LT(took, 4000u + 20000u);
    EXPECT_EQ(ErrorText(), "Recv[0][timeout=4000]");

    // Not positive: 10,000 ms.
    const uint64_t start2 = XClock::NowMs();
    EXPECT_EQ(CGetInfoManager::CheckUser("bob", 0), INFO_ERR_RECV);
    EXPECT_GE(XClock::NowMs() - start2, 10000u);
    EXPECT_EQ(ErrorText(), "Recv[0][timeout=10000]");
}

TEST_F(InfoClientTest, ARefusedConnectionIsTriedUntilTheTimeOut) {
    support::ClockSpeed fast(20);
    support::ClosedPort closed;
    ASSERT_EQ(CGetInfoManager::Init("127.0.0.1", closed.Port(), 0), 1);
    const uint64_t start = XClock::NowMs();
    EXPECT_EQ(CGetInfoManager::CheckUser("bob", 2000), INFO_ERR_CONNECT);
    // A closed loopback port refuses at once, so lasting the full 2000 ms shows that the call kept
    // trying and did not give up at the first refusal.
    EXPECT_GE(XClock::NowMs() - start, 2000u);
    EXPECT_EQ(ErrorText(), "ERROR_CONNECT[111][timeout=2000]");
}

// Every server tried gets the call's whole time-out, so a silent one costs
// all of it: 60 s of the sped-up clock are 3 s of real time, also the time
// an answering server has on a loaded machine. A silent server's request is
// counted once it has read it, which the call does not wait for.
TEST_F(InfoClientTest, FailoverGoesDownTheListAndKeepsTheServerThatAnswered) {
    support::ClockSpeed fast(20);
    constexpr int kTimeoutMs = 60000;
    // Port 0 lets the system pick a free port. The other two servers then take the same number on
    // their own loopback addresses, because Init accepts one port for the whole list.
    InfoSrv second("127.0.0.2", 0);
    ASSERT_TRUE(second.Start());
    const int port = second.Port();
    InfoSrv third("127.0.0.3", port);
    InfoSrv silent("127.0.0.4", port);
    ASSERT_TRUE(third.Start());
    ASSERT_TRUE(silent.Start());
    SScript quiet;
    quiet.silent = true;
    silent.SetDefault(quiet);
    // The two answering servers give different results, 1 and -1, so the return value of a call
    // already tells which of them replied.
    second.SetScript(INFO_MSG_CHECK_USER, Reply(1));
    third.SetScript(INFO_MSG_CHECK_USER, Reply(-1));

    ASSERT_EQ(CGetInfoManager::Init("127.0.0.4;127.0.0.2;127.0.0.3", port, 0), 1);
    EXPECT_EQ(CGetInfoManager::CheckUser("bob", kTimeoutMs), 1);  // the silent one first, then the second
    EXPECT_EQ(Current(), "127.0.0.2");
    EXPECT_TRUE(silent.WaitForRequests(1, 10000));
    EXPECT_EQ(silent.Requests().size(), 1u);
    EXPECT_EQ(second.Requests().size(), 1u);

    // The server that answered last is asked first from now on, so the silent one costs its
    // time-out only once: its request count stays at 1.
    EXPECT_EQ(CGetInfoManager::CheckUser("bob", kTimeoutMs), 1);  // straight to the current one
    EXPECT_EQ(silent.Requests().size(), 1u);
    EXPECT_EQ(second.Requests().size(), 2u);

    // The current one goes away: every other listed one in list order, the
    // silent one included, until one answers; that one stays current.
    second.Stop();
    // A negative result word is still an answer. Failover goes on only while a server cannot be
    // reached or stays silent, so this error ends it and leaves the third server current.
    EXPECT_EQ(CGetInfoManager::CheckUser("bob", kTimeoutMs), INFO_ERR_USER_CHECK);
    EXPECT_EQ(Current(), "127.0.0.3");
    EXPECT_TRUE(silent.WaitForRequests(2, 10000));
    EXPECT_EQ(silent.Requests().size(), 2u);
    EXPECT_EQ(third.Requests().size(), 1u);
    for (const SRequest& r : third.Requests()) EXPECT_EQ(r.local, "127.0.0.3");
}

TEST_F(InfoClientTest, FailoverEndsWithTheLastResultWhenNoneAnswers) {
    support::ClockSpeed fast(20);
    support::ClosedPort closed;
    ASSERT_EQ(CGetInfoManager::Init("127.0.0.1;127.0.0.2", closed.Port(), 0), 1);
    EXPECT_EQ(CGetInfoManager::CheckUser("bob", 500), INFO_ERR_CONNECT);
    // The search does not return to the server it began with: the last name tried stays current,
    // and the next call will start from there.
    EXPECT_EQ(Current(), "127.0.0.2");
}

TEST_F(InfoClientTest, UpdateQueryLayoutAndReply) {
    SInfoAppUpdate app{};
    strcpy(app.AppVision, "1.2.3");
    // Three records are prepared, but the call is told of two. The third is filled with 0x5A so
    // that a write beyond the caller's count shows up.
    SInfoPicUpdate pics[3] = {};
    strcpy(pics[0].PicName, "a.jpg");
    strcpy(pics[0].PicTime, "2024");
    strcpy(pics[1].PicName, "b.jpg");
    strcpy(pics[1].PicTime, "2025");
    memset(&pics[2], 0x5A, sizeof pics[2]);

    // Forty characters are more than AppVision holds, which makes the reply test how the field is
    // cut.
    const std::string longVision(40, 'v');
    std::string reply =
        "<UpdateMessage>\n    <AppUpdate>\n        <AppSignUpdate>1</AppSignUpdate>\n"
        "        <AppVision>" +
        longVision +
        "</AppVision>\n"
        "        <AppDownPath>http://dl.example/app</AppDownPath>\n"
        "        <AppUpdateTip>fix one;fix two</AppUpdateTip>\n    </AppUpdate>\n"
        "    <PicUpdate PicCount=\"5\">\n";
    // Only the picture at index 1 has its update sign cleared, so the two records the caller
    // passes cover both cases.
    for (int i = 0; i < 5; ++i)
        reply += "        <Pic>\n            <PicName>new" + std::to_string(i) +
                 ".jpg</PicName>\n            <PicSignUpdate>" + (i == 1 ? "0" : "1") +
                 "</PicSignUpdate>\n            <PicTime>t" + std::to_string(i) +
                 "</PicTime>\n            <PicDownPath>http://dl.example/p" + std::to_string(i) +
                 "</PicDownPath>\n        </Pic>\n";
    reply += "    </PicUpdate>\n</UpdateMessage>\n";
    srv.SetScript(INFO_MSG_UPDATE, Reply(0, reply));

    // The scripted result word is 0 and the call returns 1. An update query reads the word
    // differently from a registration, where 0 ends in INFO_ERR_RESULT_OTHER.
    EXPECT_EQ(CGetInfoManager::TestUpdate(&app, pics, 2, 5000), 1);

    const std::string xml =
        "<UpdateMessage>\n    <AppUpdate>\n        <AppVision>1.2.3</AppVision>\n    </AppUpdate>\n"
        "    <PicUpdate PicCount=\"2\">\n"
        "        <Pic>\n            <PicName>a.jpg</PicName>\n            <PicTime>2024</PicTime>\n        "
        "</Pic>\n"
        "        <Pic>\n            <PicName>b.jpg</PicName>\n            <PicTime>2025</PicTime>\n        "
        "</Pic>\n"
        "    </PicUpdate>\n</UpdateMessage>\n";
    const SRequest r = Last();
    EXPECT_EQ(r.raw, Header(INFO_MSG_UPDATE, xml.size()) + xml);  // no NUL after the update query
    EXPECT_TRUE(r.good) << r.why;

    EXPECT_EQ(app.flag, 1);
    // The cut keeps one byte for the NUL, so this field can be read as a C string, unlike a full
    // LoginPsw in a login reply.
    EXPECT_EQ(std::string(app.AppVision), longVision.substr(0, sizeof app.AppVision - 1));
    EXPECT_STREQ(app.AppDownPath, "http://dl.example/app");
    // Each semicolon in the tip becomes a line break, so the server can send several lines in one
    // element.
    EXPECT_STREQ(app.AppUpdateTip, "fix one\nfix two");
    EXPECT_EQ(pics[0].flag, 1);
    EXPECT_STREQ(pics[0].PicName, "new0.jpg");
    EXPECT_STREQ(pics[0].PicTime, "t0");
    EXPECT_STREQ(pics[0].PicDownPath, "http://dl.example/p0");
    EXPECT_EQ(pics[1].flag, 0);
    // The name is taken over whatever the flag says, while the time below is only replaced when
    // the flag is set.
    EXPECT_STREQ(pics[1].PicName, "new1.jpg");
    EXPECT_STREQ(pics[1].PicTime, "2025");  // not updated: the flag is clear
    // The server named five pictures; the caller gave room for two.
    EXPECT_EQ(static_cast<unsigned char>(pics[2].PicName[0]), 0x5A);
}

TEST_F(InfoClientTest, UpdateWithoutPicturesOrWithAnotherReplyId) {
    SInfoAppUpdate app{};
    strcpy(app.AppVision, "1.0");
    // Both flags start at 7, a value the reply does not contain, so a 0 afterwards shows that the
    // call wrote them and did not merely leave them alone.
    app.flag = 7;
    SInfoPicUpdate pic{};
    pic.flag = 7;
    srv.SetScript(INFO_MSG_UPDATE,
                  Reply(0,
                        "<UpdateMessage>\n    <AppUpdate>\n        <AppSignUpdate>0</AppSignUpdate>\n"
                        "    </AppUpdate>\n</UpdateMessage>\n"));
    EXPECT_EQ(CGetInfoManager::TestUpdate(&app, &pic, 1, 5000), 1);
    EXPECT_EQ(app.flag, 0);
    EXPECT_EQ(pic.flag, 0);  // no PicUpdate element: no picture update
    // The reply has no AppVision element, so the value the caller sent stays in the field and is
    // not cleared.
    EXPECT_STREQ(app.AppVision, "1.0");

    // No pictures: PicUpdate is written empty.
    EXPECT_EQ(CGetInfoManager::TestUpdate(&app, nullptr, 0, 5000), 1);
    EXPECT_NE(Last().xml.find("    <PicUpdate PicCount=\"0\" />\n"), std::string::npos);
    EXPECT_TRUE(Last().good) << Last().why;

    SScript other = Reply(0, "<UpdateMessage />\n");
    // The result word and the XML would be accepted; only the id differs from the request's id
    // plus one, which is enough to fail the query.
    other.replyId = 5112;
    srv.SetScript(INFO_MSG_UPDATE, other);
    EXPECT_EQ(CGetInfoManager::TestUpdate(&app, &pic, 1, 5000), INFO_ERR_MSGID);
}

TEST_F(InfoClientTest, PasswordsNeverReachTheLog) {
    // Has to exist before the first call so that it collects the lines of all of them. Each
    // password below has its own number, so a failed check names the message that leaked it.
    support::LogLines log;
    const std::string reply = "<LoginMessage>\n" + DeviceXml("d1", "a", "devPw-7") + "</LoginMessage>\n";
    srv.SetScript(INFO_MSG_LOGIN, Reply(0, reply));
    std::vector<SInfoDevice> devs(CGetInfoManager::kMaxDevices);
    EXPECT_EQ(CGetInfoManager::Login(devs.data(), "alice", "loginPw-1", 5000), 1);
    EXPECT_EQ(CGetInfoManager::ChangePassword("alice", "oldPw-2", "newPw-3", 5000), 1);
    EXPECT_EQ(CGetInfoManager::RestorePassword("alice", "restPw-4", 5000), 1);
    SInfoAddDevice add{};
    strcpy(add.Devmac, "0123456789abcdef");
    strcpy(add.loginPsw, "addPw-5");
    // This message carries two passwords, the account's and the device's own, and both have to be
    // masked.
    EXPECT_EQ(CGetInfoManager::AddDevice(&add, "alice", "acctPw-6", 5000), 1);

    log.Sync();
    const std::vector<std::string> lines = log.Lines();
    for (const char* secret :
         {"loginPw-1", "oldPw-2", "newPw-3", "restPw-4", "addPw-5", "acctPw-6", "devPw-7"})
        for (const std::string& l : lines) EXPECT_EQ(l.find(secret), std::string::npos) << l;
    // These checks look for the masked forms, which proves that the messages were logged at all.
    // Without them, the search for secrets would also pass if nothing had been written.
    EXPECT_FALSE(log.With("<Password>***</Password>").empty());
    EXPECT_FALSE(log.With("<LoginPsw>***</LoginPsw>").empty());
    EXPECT_FALSE(log.With("<UserName>alice</UserName>").empty());
    EXPECT_FALSE(log.With("GF:CGetInfoManager::connServerWork[127.0.0.1]").empty());
}

// The whole content of a password element is replaced, the escaped "&amp;" included, so not even
// its length shows. Elements without content and other elements stay as they are.
TEST(InfoXmlMask, MasksPasswordElementsOnly) {
    EXPECT_EQ(MaskInfoXml("<A>\n    <UserName>u</UserName>\n    <Password>p&amp;q</Password>\n"
                          "    <loginPsw>x</loginPsw>\n    <NewPassword />\n</A>\n"),
              "<A>\n    <UserName>u</UserName>\n    <Password>***</Password>\n"
              "    <loginPsw>***</loginPsw>\n    <NewPassword />\n</A>\n");
    // With no closing tag, everything up to the end of the text is masked, so a message cut off in
    // the middle of a password does not give away its first part.
    EXPECT_EQ(MaskInfoXml("<Password>abc"), "<Password>***");
    EXPECT_EQ(MaskInfoXml("plain"), "plain");
}

TEST_F(InfoClientTest, TwoThreadsShareTheCurrentServerAndErrorText) {
    // A refused name is tried again until the call's 10 s have passed, and
    // the next name then has 10 s of its own: 2.5 s of real time here, so
    // the first calls' wait stays short and a loaded machine still answers
    // within the second.
    support::ClockSpeed fast(4);
    srv.SetScript(INFO_MSG_CHECK_USER, Reply(1));
    // The first name refuses: every call that starts there fails over.
    ASSERT_EQ(CGetInfoManager::Init("127.0.0.5;127.0.0.1", srv.Port(), 0), 1);
    std::atomic<int> ok{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 2; ++t)
        callers.emplace_back([&] {
            // The comparison adds 1 for a successful call and 0 otherwise. Two threads of five
            // calls therefore reach 10 only if each call succeeds, those that had to fail over
            // included.
            for (int i = 0; i < 5; ++i) ok += CGetInfoManager::CheckUser("bob", 10000) == 1;
        });
    // Reads both shared texts without pause while the callers change them. The values are not
    // compared; the point is that the reads run in parallel with calls and failover.
    std::thread reader([&] {
        while (!done) {
            ErrorText();
            Current();
            std::this_thread::yield();
        }
    });
    for (std::thread& t : callers) t.join();
    // Set only after both callers have finished, so the reader overlaps with the whole of their
    // work; its loop ends on this flag, which must therefore come before the join.
    done = true;
    reader.join();
    EXPECT_EQ(ok, 10);
    EXPECT_EQ(Current(), "127.0.0.1");
}
