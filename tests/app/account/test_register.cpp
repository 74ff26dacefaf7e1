// The registration screen against websrv: the code request's checks in
// order, the 120-tick countdown on the manual clock with its reminders,
// registration by phone and without phone, failed requests, and what the
// server receives (5010 carries only the phone).
#include "AccountScreenFixture.h"
#include "PasswordCases.h"
#include "app/account/AccountProbe.h"
#include "app/account/MZRegisterVC.h"
#include "support/screen_kit.h"

BRINDLE_PRIVATE_NETNS();

using namespace account_screen_test;
using platform::TopAlert;

namespace {

constexpr char kNewPhone[] = "13900000002";

class RegisterTest : public AccountScreenTest {
protected:
    void SetUp() override { StartAll(); }
    std::shared_ptr<Recorded<MZRegisterVC>> Open() {
        return Present(std::make_shared<Recorded<MZRegisterVC>>());
    }
    // Types what is given into a fresh screen's fields.
    void Fill(MZRegisterVC& s, const std::string& name, const std::string& pwd1, const std::string& pwd2,
              const std::string& phone, const std::string& code = "") {
        if (!name.empty()) Type(RegisterProbe(s).UserField(), name);
        if (!pwd1.empty()) Type(RegisterProbe(s).PasswordField(), pwd1);
        if (!pwd2.empty()) Type(RegisterProbe(s).RepeatField(), pwd2);
        if (!phone.empty()) Type(RegisterProbe(s).PhoneField(), phone);
        if (!code.empty()) Type(RegisterProbe(s).CodeField(), code);
    }
    // A code request that the server answers; the countdown then runs.
    void RequestCode(MZRegisterVC& s, size_t sentBefore) {
        Tap(RegisterProbe(s).CodeButton());
        ASSERT_TRUE(RunUntilLogged("send_msg", sentBefore + 1));
        ASSERT_TRUE(RunUntil([] { return !Busy(); }));
    }
};

}  // namespace

// Each row fails one check of the code request (the earlier ones pass);
// the first failing check speaks and nothing is sent.
TEST_F(RegisterTest, CodeRequestChecksRunInOrder) {
    const std::string three = "\xE5\xBC\xA0\xE4\xB8\x89\xE4\xB8\xB0";
    struct Case {
        std::string name, pwd1, pwd2, phone;
        const char* message;
        const char* title;
    } cases[] = {
        {"", "abcdefg1", "abcdefg1", kNewPhone, "Info_Error1", "warning"},
        {"carol", "abcdefg1", "abcdefg1", "", "Info_Error1", "warning"},
        {"abc", "x", "y", "0", "userName_Tips", "warning"},
        {"carol", "abcdefg1", "abcdefg2", "0", "password_not_same", "Error_Prompt"},
        {"carol", "abcdefgh", "abcdefgh", "0", "Password_Tips", "Error_Prompt"},
        {"carol", "abcdefg1", "abcdefg1", "03900000002", "error_PhoneNumber", "Error_Prompt"},
        {"carol", "abcdefg1", "abcdefg1", "1390000000", "error_PhoneNumber", "Error_Prompt"},
    };
    for (const Case& c : cases) {
        auto s = Open();
        Fill(*s, c.name, c.pwd1, c.pwd2, c.phone);
        Tap(RegisterProbe(*s).CodeButton());
        ASSERT_TRUE(TopAlert()) << c.message;
        EXPECT_TRUE(ShowsKey(TopMessage(), c.message)) << c.message << " got " << TopMessage();
        EXPECT_TRUE(ShowsKey(TopAlert()->Title(), c.title)) << c.message << " title " << TopAlert()->Title();
        EXPECT_FALSE(RegisterProbe(*s).Countdown().Receiving());
        EXPECT_EQ(RegisterProbe(*s).CodeRequests(), 0);
        CloseAlerts();
        s->leftAction();
        Settle();
    }
    // "userName_Tips" is shown by its key, not a translation; three
    // ideographs (display length 6) pass the code request's name check.
    auto s = Open();
    Fill(*s, three, "abcdefg1", "abcdefg1", kNewPhone);
    Tap(RegisterProbe(*s).CodeButton());
    ASSERT_TRUE(RunUntilLogged("send_msg", 1));
    EXPECT_TRUE(srv->Log("send_msg").size() == 1);
}

TEST_F(RegisterTest, PasswordCasesAtTheCodeRequest) {
    size_t sent = 0;
    for (const SPasswordCase& c : PasswordCases()) {
        auto s = Open();
        Fill(*s, "carol", c.password, c.password, kNewPhone);
        Tap(RegisterProbe(*s).CodeButton());
        if (c.accepted) {
            ASSERT_TRUE(RunUntilLogged("send_msg", ++sent)) << c.why;
            ASSERT_TRUE(RunUntil([] { return !Busy(); }));
            EXPECT_FALSE(TopAlert()) << c.why;
        } else {
            EXPECT_TRUE(TopShows("Password_Tips")) << c.why;
            CloseAlerts();
        }
        s->leftAction();
        Settle();
    }
    EXPECT_EQ(srv->Log("send_msg").size(), sent);
}

// The whole countdown: 120 ticks titled with the count before each tick, a
// silent refusal of taps meanwhile, the caption back at the last tick, and
// the reminder of a first request that brought no code. Its OK asks again;
// the second run-out offers registration without a phone, which sends 5048
// (name and password only) and stays in that mode after a failure.
TEST_F(RegisterTest, CountdownRemindersAndRegistrationWithoutPhone) {
    auto s = Open();
    Fill(*s, "carol", "Pw-Carol1", "Pw-Carol1", kNewPhone);
    RequestCode(*s, 0);
    const websrv::Entry sent = srv->Log("send_msg")[0];
    EXPECT_EQ(MemberNames(sent), "phone,source") << "5010 sends the phone, not the user name";
    EXPECT_EQ(Member(sent, "phone"), kNewPhone);
    ASSERT_EQ(s->seen.size(), 1u);
    EXPECT_EQ(s->seen[0].id, 5010);
    EXPECT_EQ(s->seen[0].seq, 0);
    EXPECT_EQ(s->seen[0].param1, 0);
    EXPECT_FALSE(RegisterProbe(*s).CodeButton().AdjustsImageWhenHighlighted());
    EXPECT_EQ(RegisterProbe(*s).CodeButton().TitleForState(platform::kStateNormal),
              GUI::GUI_TS("get_captcha"));

    Ticks(1);
    EXPECT_EQ(RegisterProbe(*s).CodeButton().TitleForState(platform::kStateNormal),
              "120" + GUI::GUI_TS("S_Resend_Enabled"));
    EXPECT_EQ(RegisterProbe(*s).CodeButton().CurrentBackgroundImage(), "MZ_Code_BG_Disabled.png");
    Tap(RegisterProbe(*s).CodeButton());  // refused silently
    EXPECT_FALSE(TopAlert());
    Ticks(118);
    EXPECT_EQ(RegisterProbe(*s).CodeButton().TitleForState(platform::kStateNormal),
              "2" + GUI::GUI_TS("S_Resend_Enabled"));
    EXPECT_FALSE(TopAlert());
    Ticks(1);
    EXPECT_EQ(RegisterProbe(*s).CodeButton().TitleForState(platform::kStateNormal),
              GUI::GUI_TS("get_captcha"));
    EXPECT_EQ(RegisterProbe(*s).CodeButton().CurrentBackgroundImage(), "MZ_Code_BG_Enabled.png");
    EXPECT_TRUE(RegisterProbe(*s).CodeButton().AdjustsImageWhenHighlighted());
    EXPECT_FALSE(RegisterProbe(*s).Countdown().Receiving());
    EXPECT_EQ(srv->Log("send_msg").size(), 1u);
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Tag(), MZRegisterVC::kTagGetOnce);
    EXPECT_EQ(TopMessage(), GUI::GUI_TS("register_code_get_once"));

    PressAlert(GUI::GUI_TS("OK"));  // asks again
    ASSERT_TRUE(RunUntilLogged("send_msg", 2));
    ASSERT_TRUE(RunUntil([] { return !Busy(); }));
    EXPECT_EQ(RegisterProbe(*s).CodeRequests(), 2);
    Ticks(120);
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Tag(), MZRegisterVC::kTagGetFailure);
    EXPECT_EQ(TopMessage(), GUI::GUI_TS("register_code_get_failure"));

    // Registration without phone: the server refuses it once; the mode stays.
    ScriptCode("no_validated_register", 10009);
    PressAlert(GUI::GUI_TS("Direct_registration"));
    ASSERT_TRUE(RunUntilLogged("no_validated_register", 1));
    ASSERT_TRUE(RunUntil([] { return ErrorDisplayShown(); }));
    EXPECT_FALSE(RegisterProbe(*s).NeedsPhone());
    EXPECT_TRUE(Presented(*s));
    EXPECT_EQ(s->seen.back().id, 5048);
    EXPECT_EQ(s->seen.back().param1, -214209);
    CloseAlerts();
    // The server stored the name despite its refusal: another name.
    Type(RegisterProbe(*s).UserField(), "2");
    Tap(RegisterProbe(*s).RegisterButton());
    ASSERT_TRUE(RunUntilLogged("no_validated_register", 2));
    ASSERT_TRUE(RunUntilSeen(*s, 5048, 2));
    Settle();
    EXPECT_FALSE(Presented(*s));
    const websrv::Entry reg = srv->Log("no_validated_register")[1];
    EXPECT_EQ(MemberNames(reg), "username,pwd");
    EXPECT_EQ(Member(reg, "username"), "carol2");
    EXPECT_EQ(s->seen.back().id, 5048);
    EXPECT_EQ(s->seen.back().seq, 0);
    EXPECT_TRUE(TopShows("Register_Success"));
    websrv::User u;
    EXPECT_TRUE(srv->GetUser("carol2", &u));
    EXPECT_EQ(srv->Log("phone_register").size(), 0u);
    ExpectAccepted();
    ExpectNotLogged("Pw-Carol1");
}

// A failed code request ends the countdown at once but still counts: the
// next request that runs out with an empty code gives the second reminder.
TEST_F(RegisterTest, FailedCodeRequestEndsTheCountdownButCounts) {
    auto s = Open();
    Fill(*s, "carol", "Pw-Carol1", "Pw-Carol1", kNewPhone);
    ScriptCode("send_msg", 10005);
    Tap(RegisterProbe(*s).CodeButton());
    ASSERT_TRUE(RunUntil([] { return ErrorDisplayShown(); }));
    EXPECT_EQ(s->seen.back().param1, -210005);
    EXPECT_FALSE(Busy());
    EXPECT_FALSE(RegisterProbe(*s).Countdown().Receiving());
    EXPECT_FALSE(RegisterProbe(*s).Countdown().HasTimer());
    EXPECT_EQ(RegisterProbe(*s).CodeButton().TitleForState(platform::kStateNormal),
              GUI::GUI_TS("get_captcha"));
    EXPECT_EQ(RegisterProbe(*s).CodeRequests(), 1);
    CloseAlerts();
    Ticks(3);  // no tick runs on
    EXPECT_EQ(RegisterProbe(*s).CodeButton().TitleForState(platform::kStateNormal),
              GUI::GUI_TS("get_captcha"));

    RequestCode(*s, 1);
    Ticks(120);
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Tag(), MZRegisterVC::kTagGetFailure);
    PressAlert(GUI::GUI_TS("Continue_Get_Code"));  // one request less, then one more
    ASSERT_TRUE(RunUntilLogged("send_msg", 3));
    ASSERT_TRUE(RunUntil([] { return !Busy(); }));
    EXPECT_EQ(RegisterProbe(*s).CodeRequests(), 2);
    // A code typed before the end: no reminder; from the third request on none either.
    Type(RegisterProbe(*s).CodeField(), "1");
    Ticks(120);
    EXPECT_FALSE(TopAlert());
}

// Registration by phone with the code the server sent: 5011 with sequence
// 30; the server stores the account with that phone; the screen confirms
// and closes. The checks of registration come first.
TEST_F(RegisterTest, RegistrationByPhone) {
    struct Case {
        std::string name, pwd2, code;
        const char* message;
    } refused[] = {
        {"carol", "Pw-Carol1", "", "Info_Error1"},
        {"1carol", "Pw-Carol1", kCode, "userName_Tips"},
        {"\xE5\xBC\xA0\xE4\xB8\x89\xE4\xB8\xB0", "Pw-Carol1", kCode, "userName_Tips"},
        {"carol", "Pw-Carol2", kCode, "password_not_same"},
    };
    for (const Case& c : refused) {
        auto s = Open();
        Fill(*s, c.name, "Pw-Carol1", c.pwd2, kNewPhone, c.code);
        Tap(RegisterProbe(*s).RegisterButton());
        EXPECT_TRUE(TopShows(c.message)) << c.message << " got " << TopMessage();
        CloseAlerts();
        s->leftAction();
        Settle();
    }
    EXPECT_EQ(srv->Log("phone_register").size(), 0u);

    auto s = Open();
    Fill(*s, "carol", "Pw-Carol1", "Pw-Carol1", kNewPhone);
    RequestCode(*s, 0);
    Type(RegisterProbe(*s).CodeField(), kCode);
    Tap(RegisterProbe(*s).RegisterButton());
    ASSERT_TRUE(RunUntilSeen(*s, 5011, 1));
    EXPECT_TRUE(TopShows("Register_Success"));
    Settle();
    EXPECT_FALSE(Presented(*s));
    const websrv::Entry reg = srv->Log("phone_register")[0];
    EXPECT_EQ(MemberNames(reg), "phone,ver_code,username,pwd");
    EXPECT_EQ(Member(reg, "username"), "carol");
    EXPECT_EQ(Member(reg, "phone"), kNewPhone);
    EXPECT_EQ(s->seen.back().id, 5011);
    EXPECT_EQ(s->seen.back().seq, 30);
    websrv::User u;
    ASSERT_TRUE(srv->GetUser("carol", &u));
    EXPECT_EQ(u.phone, kNewPhone);
    EXPECT_EQ(u.password, "Pw-Carol1");
    ExpectAccepted();
    ExpectNotLogged("Pw-Carol1");
    ExpectNotLogged(kCode);
}

// A wrong code: the coded error display, the screen and its input stay.
TEST_F(RegisterTest, RefusedRegistrationKeepsTheScreen) {
    auto s = Open();
    Fill(*s, "carol", "Pw-Carol1", "Pw-Carol1", kNewPhone);
    RequestCode(*s, 0);
    Type(RegisterProbe(*s).CodeField(), "000000");
    Tap(RegisterProbe(*s).RegisterButton());
    ASSERT_TRUE(RunUntil([] { return ErrorDisplayShown(); }));
    EXPECT_LT(s->seen.back().param1, 0);
    EXPECT_FALSE(Busy());
    EXPECT_TRUE(Presented(*s));
    EXPECT_EQ(RegisterProbe(*s).CodeField().Text(), "000000");
    EXPECT_EQ(RegisterProbe(*s).UserField().Text(), "carol");
}
