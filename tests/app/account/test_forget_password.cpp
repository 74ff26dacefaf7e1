// The forgotten-password screen against websrv: the cleaned phone number,
// "next" following its field, the three steps with sequence 5, errors that
// keep the step and its input, the password cases at step 2, and the
// screen closing before "Reset_S".
#include "AccountScreenFixture.h"
#include "PasswordCases.h"
#include "app/account/AccountProbe.h"
#include "app/account/MZForgetPasswordVC.h"
#include "support/screen_kit.h"

BRINDLE_PRIVATE_NETNS();

using namespace account_screen_test;
using platform::TopAlert;

namespace {

class ForgetPasswordTest : public AccountScreenTest {
protected:
    void SetUp() override { StartAll(); }
    std::shared_ptr<Recorded<MZForgetPasswordVC>> Open() {
        auto s = Present(std::make_shared<Recorded<MZForgetPasswordVC>>());
        return s;
    }
    // Step 0 done with the account's phone, typed with dashes and blanks.
    void ToStep1(Recorded<MZForgetPasswordVC>& s) {
        Type(ForgetPasswordProbe(s).PhoneField(), "138-0000 0001");
        Tap(ForgetPasswordProbe(s).ConfirmButton());
        ASSERT_TRUE(RunUntilSeen(s, 5014, 1));
        ASSERT_EQ(ForgetPasswordProbe(s).Step(), 1);
    }
};

}  // namespace

TEST_F(ForgetPasswordTest, StepsForwardWithErrorsKeepingStepAndInput) {
    auto s = Open();
    EXPECT_TRUE(ForgetPasswordProbe(*s).PhoneField().IsFirstResponder());
    EXPECT_FALSE(ForgetPasswordProbe(*s).ConfirmButton().Enabled());
    Type(ForgetPasswordProbe(*s).PhoneField(), "1");
    EXPECT_TRUE(ForgetPasswordProbe(*s).ConfirmButton().Enabled());
    EXPECT_EQ(ForgetPasswordProbe(*s).ConfirmButton().BackgroundColor(), MZForgetPasswordVC::EnabledColor());
    Call("/key", platform::PValue(platform::PValue::Dict{{"key", "backspace"}}));
    EXPECT_FALSE(ForgetPasswordProbe(*s).ConfirmButton().Enabled());

    ToStep1(*s);
    EXPECT_EQ(ForgetPasswordProbe(*s).PhoneField().Text(), kPhone) << "the cleaned number is written back";
    const websrv::Entry sent = srv->Log("send_find_pwd_code")[0];
    EXPECT_EQ(MemberNames(sent), "phone,source");
    EXPECT_EQ(Member(sent, "phone"), kPhone);
    EXPECT_EQ(ForgetPasswordProbe(*s).UserLabel().Text(), GUI::GUI_TS("User_Name") + "\xEF\xBC\x9A" + kUser);
    EXPECT_TRUE(ForgetPasswordProbe(*s).PhoneField().Hidden());
    EXPECT_TRUE(ForgetPasswordProbe(*s).CodeField().IsFirstResponder());
    EXPECT_FALSE(ForgetPasswordProbe(*s).NextButton().Enabled());

    // A wrong code: the error display; step, code and "next" stay.
    Type(ForgetPasswordProbe(*s).CodeField(), "000000");
    EXPECT_TRUE(ForgetPasswordProbe(*s).NextButton().Enabled());
    Tap(ForgetPasswordProbe(*s).NextButton());
    ASSERT_TRUE(RunUntilSeen(*s, 5015, 1));
    EXPECT_TRUE(ErrorDisplayShown());
    EXPECT_EQ(s->seen.back().param1, -210603);
    EXPECT_FALSE(Busy());
    EXPECT_EQ(ForgetPasswordProbe(*s).Step(), 1);
    EXPECT_EQ(ForgetPasswordProbe(*s).CodeField().Text(), "000000");
    EXPECT_TRUE(ForgetPasswordProbe(*s).NextButton().Enabled());
    CloseAlerts();
    screen_kit::Type(*s, ForgetPasswordProbe(*s).CodeField(), "");
    Type(ForgetPasswordProbe(*s).CodeField(), kCode);
    Tap(ForgetPasswordProbe(*s).NextButton());
    ASSERT_TRUE(RunUntilSeen(*s, 5015, 2));
    EXPECT_EQ(ForgetPasswordProbe(*s).Step(), 2);
    EXPECT_TRUE(ForgetPasswordProbe(*s).CodeField().Hidden());
    EXPECT_FALSE(ForgetPasswordProbe(*s).NewPasswordField().Hidden());
    EXPECT_FALSE(ForgetPasswordProbe(*s).NewPasswordField().SecureTextEntry());
    EXPECT_FALSE(ForgetPasswordProbe(*s).NextButton().Enabled());

    // The password cases, all but the last accepted one refused or kept back.
    for (const SPasswordCase& c : PasswordCases()) {
        if (c.accepted) continue;
        screen_kit::Type(*s, ForgetPasswordProbe(*s).NewPasswordField(), "");
        Type(ForgetPasswordProbe(*s).NewPasswordField(), c.password);
        Tap(ForgetPasswordProbe(*s).NextButton());
        EXPECT_TRUE(TopShows("Password_Tips")) << c.why;
        CloseAlerts();
    }
    EXPECT_EQ(srv->Log("reset_pwd").size(), 0u);
    screen_kit::Type(*s, ForgetPasswordProbe(*s).NewPasswordField(), "");
    Type(ForgetPasswordProbe(*s).NewPasswordField(), "Pw-Alice.2");
    Tap(ForgetPasswordProbe(*s).NextButton());
    ASSERT_TRUE(RunUntilSeen(*s, 5016, 1));
    EXPECT_EQ(s->seen.back().param1, 0);
    // The screen closes first (without animation); "Reset_S" comes after,
    // over the opener.
    ASSERT_TRUE(RunUntil([] { return TopAlert() != nullptr; }));
    EXPECT_FALSE(Presented(*s));
    EXPECT_TRUE(TopShows("Reset_S"));
    EXPECT_EQ(MemberNames(srv->Log("reset_pwd")[0]), "phone,newpwd,confpwd");
    for (const SSeen& x : s->seen) EXPECT_EQ(x.seq, 5) << x.id;
    websrv::User u;
    ASSERT_TRUE(srv->GetUser(kUser, &u));
    EXPECT_EQ(u.password, "Pw-Alice.2");
    ExpectAccepted();
    ExpectNotLogged("Pw-Alice.2");
    ExpectNotLogged(kCode);
}

// Only 11 characters after removing dashes and blanks; a "+" stays and the
// number is refused without a request.
TEST_F(ForgetPasswordTest, PhoneNumberIsCleanedAndMustHaveElevenCharacters) {
    auto s = Open();
    Type(ForgetPasswordProbe(*s).PhoneField(), "+86 138 0000 0001");
    Tap(ForgetPasswordProbe(*s).ConfirmButton());
    EXPECT_EQ(ForgetPasswordProbe(*s).PhoneField().Text(), "+8613800000001");
    EXPECT_TRUE(TopShows("moblie_error"));
    EXPECT_EQ(TopAlert()->Title(), "");
    CloseAlerts();
    EXPECT_EQ(ForgetPasswordProbe(*s).Step(), 0);
    clock_->RunUntilIdle();
    EXPECT_EQ(srv->Log("send_find_pwd_code").size(), 0u);
}

// An unknown number: the server's error, step 0 and the number stay.
TEST_F(ForgetPasswordTest, RefusedCodeRequestKeepsStepZero) {
    auto s = Open();
    ScriptCode("send_find_pwd_code", 10008);
    Type(ForgetPasswordProbe(*s).PhoneField(), "13900000009");
    Tap(ForgetPasswordProbe(*s).ConfirmButton());
    ASSERT_TRUE(RunUntilSeen(*s, 5014, 1));
    EXPECT_TRUE(ErrorDisplayShown());
    EXPECT_EQ(s->seen.back().param1, -210408);
    EXPECT_FALSE(Busy());
    EXPECT_EQ(ForgetPasswordProbe(*s).Step(), 0);
    EXPECT_FALSE(ForgetPasswordProbe(*s).PasswordPanel());
    EXPECT_EQ(ForgetPasswordProbe(*s).PhoneField().Text(), "13900000009");
    EXPECT_TRUE(ForgetPasswordProbe(*s).ConfirmButton().Enabled());
}
