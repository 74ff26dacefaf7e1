// The password-change screen against websrv: the tips alert on every load,
// the form checks in order, the password cases, 5013 with sequence 5, and
// after a successful change the new password wherever the phone keeps the
// account's password (the stored login, the login state, the remembered
// login and the history entry, which stays owner-only).
#include <sys/stat.h>

#include "AccountScreenFixture.h"
#include "PasswordCases.h"
#include "app/account/AccountProbe.h"
#include "app/account/MZChangePasswordVC.h"
#include "app/shell/common/LoginSession.h"
#include "platform/PList.h"
#include "support/screen_kit.h"

BRINDLE_PRIVATE_NETNS();

using namespace account_screen_test;
using platform::PValue;
using platform::TopAlert;

namespace {

class ChangePasswordTest : public AccountScreenTest {
protected:
    void SetUp() override {
        StartAll();
        if (HasFatalFailure()) return;
        Defaults().SetString("LOGIN_NAME", kUser);
        Defaults().SetString("LOGIN_PASSWORD", kPassword);
    }
    // Opens the screen and closes its tips alert.
    std::shared_ptr<Recorded<MZChangePasswordVC>> Open() {
        auto s = Present(std::make_shared<Recorded<MZChangePasswordVC>>());
        EXPECT_TRUE(TopShows("Password_Tips"));
        EXPECT_TRUE(ShowsKey(TopAlert()->Title(), "warm prompt"));
        CloseAlerts();
        return s;
    }
    void Fill(MZChangePasswordVC& s, const std::string& old, const std::string& pwd2,
              const std::string& pwd3) {
        if (!old.empty()) Type(ChangePasswordProbe(s).OldField(), old);
        if (!pwd2.empty()) Type(ChangePasswordProbe(s).NewField(), pwd2);
        if (!pwd3.empty()) Type(ChangePasswordProbe(s).AgainField(), pwd3);
    }
    // The three password fields emptied in place.
    static void Empty(MZChangePasswordVC& s) {
        const ChangePasswordProbe p(s);
        for (const platform::TextField* f : {&p.OldField(), &p.NewField(), &p.AgainField()})
            screen_kit::Type(s, *f, "");
    }
    static PValue Entry(const std::string& name, const std::string& pwd) {
        return PValue(PValue::Dict{{"UserName", PValue(name)}, {"Password", PValue(pwd)}});
    }
};

}  // namespace

TEST_F(ChangePasswordTest, ChecksInOrderAndThePasswordCases) {
    struct Case {
        std::string old, pwd2, pwd3;
        const char* message;
    } cases[] = {
        {kPassword, "Pw-New.22", "", "Info_Error1"},
        {kPassword, "Pw-New.22", "Pw-New.23", "password_not_same"},
        {"abcdefgh", "abcdefgh", "abcdefgh", "Password_Could_Not_The_Same"},  // before the rule
        {kPassword, "abcdefgh", "abcdefgh", "Password_Tips"},
    };
    auto s = Open();
    EXPECT_EQ(ChangePasswordProbe(*s).UserField().Text(), kUser);
    EXPECT_FALSE(ChangePasswordProbe(*s).UserField().Enabled());
    for (const Case& c : cases) {
        Empty(*s);
        Fill(*s, c.old, c.pwd2, c.pwd3);
        Tap(ChangePasswordProbe(*s).ConfirmButton());
        EXPECT_TRUE(TopShows(c.message)) << c.message << " got " << TopMessage();
        CloseAlerts();
    }
    // The rule runs on the new password; an empty old one passes the form.
    for (const SPasswordCase& c : PasswordCases()) {
        if (c.accepted) continue;
        Empty(*s);
        Fill(*s, "", c.password, c.password);
        Tap(ChangePasswordProbe(*s).ConfirmButton());
        EXPECT_TRUE(TopShows("Password_Tips")) << c.why;
        CloseAlerts();
    }
    clock_->RunUntilIdle();
    EXPECT_TRUE(srv->Log("edit_pwd").empty());

    // Every accepted case reaches the server (which refuses the empty old
    // password); the screen stays with its fields.
    size_t sent = 0;
    for (const SPasswordCase& c : PasswordCases()) {
        if (!c.accepted) continue;
        Empty(*s);
        Fill(*s, "", c.password, c.password);
        Tap(ChangePasswordProbe(*s).ConfirmButton());
        ASSERT_TRUE(RunUntilSeen(*s, 5013, ++sent)) << c.why;
        EXPECT_LT(s->seen.back().param1, 0);
        EXPECT_TRUE(ErrorDisplayShown()) << c.why;
        EXPECT_EQ(ChangePasswordProbe(*s).NewField().Text(), c.password);
        CloseAlerts();
    }
    EXPECT_TRUE(Presented(*s));
    EXPECT_EQ(Defaults().StringForKey("LOGIN_PASSWORD"), kPassword);
    // The tips alert shows on every load.
    s->leftAction();
    Settle();
    Open();
}

TEST_F(ChangePasswordTest, SuccessStoresTheNewPasswordWhereTheLoginKeepsIt) {
    Defaults().SetString("MZ_USERNAME", kUser);
    Defaults().SetString("MZ_PASSWORD", kPassword);
    LoginSession::Current().SetCredentials(kUser, kPassword);
    const std::string history = MZChangePasswordVC::HistoryFile();
    ASSERT_TRUE(platform::MakeDirs(history.substr(0, history.rfind('/'))));
    ASSERT_TRUE(platform::WritePlistFile(
        history, PValue(PValue::Array{Entry("bob", "Pw-Bob.1"), Entry(kUser, kPassword)}), 0600));

    auto s = Open();
    Fill(*s, kPassword, "Pw-New.22", "Pw-New.22");
    Tap(ChangePasswordProbe(*s).ConfirmButton());
    ASSERT_TRUE(RunUntilSeen(*s, 5013, 1));
    EXPECT_EQ(s->seen.back().param1, 0);
    EXPECT_EQ(s->seen.back().seq, 5);
    // The screen closes first, then the confirmation.
    EXPECT_FALSE(TopAlert());
    Settle();
    EXPECT_FALSE(Presented(*s));
    EXPECT_TRUE(TopShows("Modify_pwd_success"));
    EXPECT_EQ(TopAlert()->Title(), "");

    const websrv::Entry sent = srv->Log("edit_pwd")[0];
    EXPECT_EQ(MemberNames(sent), "username,oldpwd,newpwd,confpwd");
    websrv::User u;
    ASSERT_TRUE(srv->GetUser(kUser, &u));
    EXPECT_EQ(u.password, "Pw-New.22");

    EXPECT_EQ(Defaults().StringForKey("LOGIN_PASSWORD"), "Pw-New.22");
    EXPECT_EQ(Defaults().StringForKey("MZ_PASSWORD"), "Pw-New.22");
    EXPECT_EQ(LoginSession::Current().Password(), "Pw-New.22");
    auto stored = platform::ReadPlistFile(history);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, PValue(PValue::Array{Entry("bob", "Pw-Bob.1"), Entry(kUser, "Pw-New.22")}));
    struct stat st {};
    ASSERT_EQ(stat(history.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The preferences on disk hold the new password as well.
    auto prefs = platform::ReadPlistFile(Defaults().File());
    ASSERT_TRUE(prefs);
    EXPECT_EQ(prefs->Find("LOGIN_PASSWORD")->Bytes(), "Pw-New.22");

    // A later request of this login authenticates with what is stored.
    const std::string name = *Defaults().StringForKey("LOGIN_NAME");
    const std::string pwd = *Defaults().StringForKey("LOGIN_PASSWORD");
    ASSERT_TRUE(srv->GetUser(name, &u));
    EXPECT_EQ(u.password, pwd);
    ExpectAccepted();
    ExpectNotLogged("Pw-New.22");
    ExpectNotLogged(kPassword);
}

// Without a remembered login or a history entry nothing else is written.
TEST_F(ChangePasswordTest, NothingRememberedNothingWritten) {
    auto s = Open();
    Fill(*s, kPassword, "Pw-New.22", "Pw-New.22");
    Tap(ChangePasswordProbe(*s).ConfirmButton());
    ASSERT_TRUE(RunUntilSeen(*s, 5013, 1));
    EXPECT_EQ(Defaults().StringForKey("LOGIN_PASSWORD"), "Pw-New.22");
    EXPECT_FALSE(Defaults().StringForKey("MZ_PASSWORD"));
    struct stat st {};
    EXPECT_NE(stat(MZChangePasswordVC::HistoryFile().c_str(), &st), 0);
}
