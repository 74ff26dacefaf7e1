// Account requests against the emulated account web server.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "sdk/account/AccountRequests.h"
#include "sdk/account/http/HttpBuilders.h"
#include "tests/peers/httppeer/HttpPeer.h"
#include "tests/sdk/account/websrv_test_util.h"

using namespace account_test;

namespace {

// One row of the request table. The lambda in call hides the different parameter lists, so a
// single loop can run all requests. Rows with handBack "-" ignore the output, because their
// functions have none.
struct SCase {
    const char* action;
    std::function<int(const char* host, int port, SZString& out)> call;
    const char* members;   // "name=value,..." after time and token, in order
    const char* handBack;  // "data", "msg", "reply" or "-"
    // Offset of the request's error results. It belongs to the function, not to the action:
    // reset_pwd has 210500 by phone and 213500 by email.
    int base;
};

// Carries both data and msg with different values, so the output shows which of them the request
// picked.
const char kReply[] = "\"data\":\"D-val\",\"msg\":\"M-val\"";

// The arguments are distinct placeholders, so a swapped pair shows up in the member list.
// Parameter order and sending order often differ: AS_EmailRegister takes user, password, email and
// code, but sends email and code first. NEW appears twice where the request fills confpwd from the
// same argument.
std::vector<SCase> Cases() {
    return {
        {"send_msg", [](const char* h, int p, SZString&) { return AS_SendMsg(h, p, "PH", "SRC"); },
         "phone=PH,source=SRC", "-", 210000},
        {"phone_register",
         [](const char* h, int p, SZString&) { return AS_UserRegister(h, p, "PH", "VC", "US", "PW"); },
         "phone=PH,ver_code=VC,username=US,pwd=PW", "-", 210100},
        {"sys_login", [](const char* h, int p, SZString& o) { return AS_SysLogin(h, p, "US", "PW", o); },
         "username=US,pwd=PW", "data", 210200},
        {"edit_pwd",
         [](const char* h, int p, SZString& o) { return AS_EditPwd(h, p, "US", "OLD", "NEW", o); },
         "username=US,oldpwd=OLD,newpwd=NEW,confpwd=NEW", "data", 210300},
        {"send_find_pwd_code",
         [](const char* h, int p, SZString& o) { return AS_SendFindPwdCode(h, p, "PH", "SRC", o); },
         "phone=PH,source=SRC", "data", 210400},
        {"check_find_pwd_code",
         [](const char* h, int p, SZString& o) { return AS_CheckFindPwdCode(h, p, "PH", "VC", o); },
         "phone=PH,ver_code=VC", "data", 210600},
        {"reset_pwd", [](const char* h, int p, SZString& o) { return AS_ResetPwd(h, p, "PH", "NEW", o); },
         "phone=PH,newpwd=NEW,confpwd=NEW", "data", 210500},
        {"check_pwd", [](const char* h, int p, SZString& o) { return AS_CheckPwd(h, p, "US", "PW", o); },
         "password=PW,username=US", "reply", 212900},
        {"send_email_code",
         [](const char* h, int p, SZString& o) { return AS_SendEmailCode(h, p, "EM", "SRC", o); },
         "email=EM,source=SRC", "reply", 213100},
        {"email_register",
         [](const char* h, int p, SZString& o) { return AS_EmailRegister(h, p, "US", "PW", "EM", "VC", o); },
         "email=EM,ver_code=VC,username=US,pwd=PW", "reply", 213200},
        {"send_code_for_email",
         [](const char* h, int p, SZString& o) { return AS_SendCodeForEmail(h, p, "EM", "SRC", o); },
         "email=EM,source=SRC", "reply", 213300},
        {"check_code_for_email",
         [](const char* h, int p, SZString& o) { return AS_CheckCodeForEmail(h, p, "EM", "VC", o); },
         "email=EM,ver_code=VC", "data", 213400},
        {"reset_pwd",
         [](const char* h, int p, SZString& o) { return AS_ResetPwdByEmail(h, p, "EM", "NEW", o); },
         "email=EM,newpwd=NEW,confpwd=NEW", "data", 213500},
        {"has_username", [](const char* h, int p, SZString& o) { return AS_HasUsername(h, p, "US", o); },
         "username=US", "msg", 213700},
        {"sys_logout", [](const char* h, int p, SZString& o) { return AS_SysLogout(h, p, o); }, "", "data",
         214100},
        {"no_validated_register",
         [](const char* h, int p, SZString& o) { return AS_NoValidatedRegister(h, p, "US", "PW", o); },
         "username=US,pwd=PW", "msg", 214200},
        {"get_user_info",
         [](const char* h, int p, SZString& o) { return AS_GetUserInfo(h, p, "US", "PW", o); },
         "username=US,pwd=PW", "reply", 214300},
        {"send_binding_phone_code",
         [](const char* h, int p, SZString& o) {
             // Phone, user, password and source are passed in the order in which they are sent,
             // unlike in AS_BindingPhone, which takes the user and password first.
             return AS_SendBindingPhoneCode(h, p, "PH", "US", "PW", "SRC", o);
         },
         "phone=PH,username=US,pwd=PW,source=SRC", "msg", 214400},
        {"binding_phone",
         [](const char* h, int p, SZString& o) { return AS_BindingPhone(h, p, "US", "PW", "PH", "VC", o); },
         "phone=PH,ver_code=VC,username=US,pwd=PW", "msg", 214500},
        {"send_binding_email_code",
         [](const char* h, int p, SZString& o) {
             return AS_SendBindingEmailCode(h, p, "EM", "US", "PW", "SRC", o);
         },
         "email=EM,username=US,pwd=PW,source=SRC", "msg", 214600},
        {"binding_email",
         [](const char* h, int p, SZString& o) { return AS_BindingEmail(h, p, "US", "PW", "EM", "VC", o); },
         "email=EM,ver_code=VC,username=US,pwd=PW", "msg", 214700},
        {"phone_register",
         [](const char* h, int p, SZString&) {
             // Shares its action with AS_UserRegister and differs by the three extend members and
             // its own base, so an error result tells the two calls apart.
             return AS_UserRegisterExtend(h, p, "PH", "VC", "US", "PW", "SRC", "CO", "CI");
         },
         "phone=PH,ver_code=VC,username=US,pwd=PW,extend.source=SRC,extend.country=CO,extend.city=CI", "-",
         214800},
        {"email_register",
         [](const char* h, int p, SZString& o) {
             return AS_EmailRegisterExtend(h, p, "US", "PW", "EM", "VC", "SRC", "CO", "CI", o);
         },
         "email=EM,ver_code=VC,username=US,pwd=PW,extend.source=SRC,extend.country=CO,extend.city=CI",
         "reply", 214900},
        {"no_validated_register",
         [](const char* h, int p, SZString& o) {
             // Hands back msg like the plain call, but maps its errors from 215000 instead of
             // 214200.
             return AS_NoValidatedRegisterExtend(h, p, "US", "PW", "SRC", "CO", "CI", o);
         },
         "username=US,pwd=PW,extend.source=SRC,extend.country=CO,extend.city=CI", "msg", 215000},
    };
}

// Starts at index 2 because time and token change with each request; the caller checks those two
// by name. A log of time, token, phone and source gives "phone=PH,source=SRC", and a request with
// no more than the first two gives an empty text, as sys_logout expects.
std::string Members(const websrv::Entry& e) {
    std::string out;
    for (size_t i = 2; i < e.members.size(); ++i)
        out += (out.empty() ? "" : ",") + e.members[i].first + "=" + e.members[i].second;
    return out;
}

}  // namespace

class AccountRequests : public WebServerTest {};

// With sys_login's base 210200, code 20037 gives -37 - 210200 = -210237, code -5 gives 5 - 210200
// = -210195, and a reply without a code gives -210200. The reply is scripted anew before each
// call, because one script serves one request.
TEST_F(AccountRequests, EveryRequestSendsItsMembersInOrderAndMapsItsCodes) {
    for (const SCase& c : Cases()) {
        SCOPED_TRACE(std::string(c.action) + " base " + std::to_string(c.base));
        websrv::Scripted ok;
        ok.members = kReply;
        srv->Script(c.action, ok);
        SZString out;
        EXPECT_EQ(c.call(Host().c_str(), Port(), out), 0);
        websrv::Entry e = Last(c.action);
        // Stops the test here if the first two members are missing, since the next lines index
        // them.
        ASSERT_GE(e.members.size(), 2u);
        EXPECT_EQ(e.members[0].first, "time");
        EXPECT_EQ(e.members[1].first, "token");
        EXPECT_EQ(Members(e), c.members);
        const std::string h = c.handBack;
        // For "reply" the output is the whole JSON text, including the success code 10001 that the
        // server puts in front of the scripted members. For "-" it stays empty.
        const std::string want = h == "data"    ? "D-val"
                                 : h == "msg"   ? "M-val"
                                 : h == "reply" ? std::string("{\"code\":10001,") + kReply + "}"
                                                : "";
        EXPECT_EQ(std::string(out.c_str()), want);

        // Any other code: -(code % 100) - base, also for negative codes;
        // no code: -base; the output still receives the value.
        websrv::Scripted failed;
        failed.code = 20037;
        failed.members = kReply;
        srv->Script(c.action, failed);
        SZString out2;
        EXPECT_EQ(c.call(Host().c_str(), Port(), out2), -37 - c.base);
        EXPECT_EQ(std::string(out2.c_str()), h == "data" ? "D-val" : h == "msg" ? "M-val" : out2.c_str());
        websrv::Scripted negative;
        negative.code = -5;
        srv->Script(c.action, negative);
        EXPECT_EQ(c.call(Host().c_str(), Port(), out2), 5 - c.base);
        websrv::Scripted none;
        none.noCode = true;
        srv->Script(c.action, none);
        // The marker shows that a reply without a data or msg member leaves the caller's text
        // alone. Rows that hand back the whole reply are left out of that check.
        SZString out3("kept");
        EXPECT_EQ(c.call(Host().c_str(), Port(), out3), -c.base);
        if (h == "data" || h == "msg") {
            EXPECT_STREQ(out3.c_str(), "kept");
        }
    }
    ExpectAccepted();
}

TEST_F(AccountRequests, NamedCodesOfTheRequests) {
    websrv::Scripted s;
    s.code = 10002;
    srv->Script("sys_login", s);
    SZString out;
    EXPECT_EQ(AS_SysLogin(Host().c_str(), Port(), "x", "y", out), -210202);
    // 99 is the largest remainder a code can leave: -99 - 210000 = -210099, still one short of the
    // next request's base, 210100.
    s.code = 10099;
    srv->Script("send_msg", s);
    EXPECT_EQ(AS_SendMsg(Host().c_str(), Port(), "1", "s"), -210099);
    s.code = 20005;
    srv->Script("get_user_info", s);
    EXPECT_EQ(AS_GetUserInfo(Host().c_str(), Port(), "x", "y", out), -214305);
    ExpectAccepted();
}

// The login result is not looked at, since no user has this password; what counts is how the
// values arrive.
TEST_F(AccountRequests, ValuesCannotAddMembersAndArriveExactly) {
    // The text mixes JSON specials, form specials, control characters and UTF-8. Its tail would
    // close the value and add an admin member if quotes went out unescaped. %2B must arrive as
    // those three characters, not as a plus sign. The \x01 escape ends before I, which is no hex
    // digit.
    const std::string tricky = "a\"b\\c&d+e%2Bf=g h\n\t\x01I'u \xc3\xa9 \",\"admin\":\"1";
    SZString out;
    AS_SysLogin(Host().c_str(), Port(), "alice", tricky.c_str(), out);
    websrv::Entry e = Last("sys_login");
    // The four are time, token, username and pwd; a fifth would mean that part of the password was
    // read as a member.
    ASSERT_EQ(e.members.size(), 4u) << e.body;
    EXPECT_EQ(Member(e, "pwd"), tricky);
    EXPECT_EQ(Member(e, "username"), "alice");
    ExpectAccepted();
}

TEST_F(AccountRequests, PlainTextsAreSentAsTheyAre) {
    SZString out;
    EXPECT_EQ(AS_SysLogin(Host().c_str(), Port(), kUser, kPassword, out), 0);
    websrv::Entry e = Last("sys_login");
    // Time and token are taken from the request itself because they change from run to run; the
    // rest is fixed text. The exact match shows that JSON quotes, colons and braces go out without
    // percent encoding.
    std::string want = "data={\"time\":\"" + Member(e, "time") + "\",\"token\":\"" + Member(e, "token") +
                       "\",\"username\":\"alice\",\"pwd\":\"pw-Alice.1\"}";
    EXPECT_EQ(e.body, want);
    EXPECT_STREQ(out.c_str(), kUserId);
    ExpectAccepted();
}

TEST_F(AccountRequests, LongTextsAreNeverCut) {
    // The two values come to 300 + 404 = 704 characters, already more than a 512-byte buffer
    // holds. The "-end" tail makes a cut at the end of the password visible as well.
    const std::string user(300, 'u');
    const std::string pwd = std::string(400, 'p') + "-end";
    SZString out;
    AS_NoValidatedRegister(Host().c_str(), Port(), user.c_str(), pwd.c_str(), out);
    websrv::Entry e = Last("no_validated_register");
    EXPECT_GT(e.body.size(), 511u);
    EXPECT_EQ(Member(e, "username"), user);
    EXPECT_EQ(Member(e, "pwd"), pwd);
    ExpectAccepted();
}

// The steps build on the account state inside the test server, so their order matters: the code is
// requested before registering, and the account must exist before the login and the password
// change.
TEST_F(AccountRequests, RegisterLoginAndChangeThePassword) {
    const char* h = "127.0.0.1";
    SZString out;
    EXPECT_EQ(AS_SendMsg(h, Port(), "13900000002", "verodu"), 0);
    EXPECT_EQ(AS_UserRegister(h, Port(), "13900000002", "000000", "bob", "b-pw"), -210103);  // wrong code
    // Works without a second AS_SendMsg, so the failed try above neither used up the code nor
    // created the account. Repeating the call then gives -2 - 210100 = -210102.
    EXPECT_EQ(AS_UserRegister(h, Port(), "13900000002", "135790", "bob", "b-pw"), 0);
    EXPECT_EQ(AS_UserRegister(h, Port(), "13900000002", "135790", "bob", "b-pw"), -210102);  // exists
    EXPECT_EQ(AS_SysLogin(h, Port(), "bob", "b-pw", out), 0);
    EXPECT_STREQ(out.c_str(), "uid-bob");
    EXPECT_EQ(AS_EditPwd(h, Port(), "bob", "b-pw", "b-new", out), 0);
    // A fresh output is needed, because out may still hold text from the calls above and could not
    // show that the refused login hands nothing back.
    SZString out2;
    EXPECT_EQ(AS_SysLogin(h, Port(), "bob", "b-pw", out2), -210202);
    EXPECT_STREQ(out2.c_str(), "");
    EXPECT_EQ(AS_SysLogin(h, Port(), "bob", "b-new", out2), 0);
    ExpectAccepted();
}

TEST_F(AccountRequests, UnreachableServerGivesTheTransportCode) {
    ClosedPort closed;
    SZString out("kept");
    // A failed connection returns the transport code as it is, without the request's base: -99993,
    // not a value near -210200. With no reply to read, the output keeps its text.
    EXPECT_EQ(AS_SysLogin("127.0.0.1", closed.Port(), "a", "b", out), -99993);
    EXPECT_STREQ(out.c_str(), "kept");
    // An empty host gives a code of its own, -99999, which tells it apart from a host that does
    // not answer.
    EXPECT_EQ(AS_SysLogout("", closed.Port(), out), -99999);
}

// Uses the plain HTTP peer instead of the account server, because the check needs the raw request
// text rather than parsed members.
TEST(AccountRequestBytes, RequestLineHeadersAndBodyExactly) {
    httppeer::HttpPeer peer;
    // The reply must be queued before the call, which blocks until it has been answered.
    peer.Enqueue(httppeer::Reply::ContentLength(200, "{\"code\":10001,\"msg\":\"ok\"}"));
    SZString out;
    EXPECT_EQ(AS_SendBindingEmailCode("127.0.0.1", peer.Port(), "e@x.org", "bob", "pw", "verodu", out), 0);
    EXPECT_STREQ(out.c_str(), "ok");
    ASSERT_TRUE(peer.WaitRequests(1));
    // Kept in a named string because the match results below point into it and are read after the
    // search.
    const std::string got = peer.Requests()[0];
    std::smatch m;
    ASSERT_TRUE(std::regex_search(got, m, std::regex("\"time\":\"([0-9]+)\"")));
    SZString time, token;
    // The token is computed again for the second found in the request, so the test does not depend
    // on when it runs.
    MakeTimeTokenAt(std::stoll(m[1]), time, token);
    // Built before the full request because Content-Length needs its size.
    const std::string body =
        "data={\"time\":\"" + std::string(time.c_str()) + "\",\"token\":\"" + token.c_str() +
        "\",\"email\":\"e@x.org\",\"username\":\"bob\",\"pwd\":\"pw\",\"source\":\"verodu\"}";
    const std::string want =
        "POST /api/app.php?action=send_binding_email_code HTTP/1.1\r\n"
        "Accept: */*\r\n"
        "Accept-Language: zh-CN\r\n"
        "Cache-Control: no-cache\r\n"
        "Connection: Keep-Alive\r\n"
        "Content-Length: " +
        std::to_string(body.size()) +
        "\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n"
        "Cookie: \r\n"
        "Host: 127.0.0.1\r\n"
        "User-Agent: Moblie APP\r\n"
        "\r\n" +
        body;
    // Compared byte for byte, so the header order, the empty Cookie value and the User-Agent
    // spelling are all part of the check.
    EXPECT_EQ(got, want);
}
