// A request that cannot be posted (no account server object) gets no
// answer: each screen then dismisses its busy indicator and shows the
// error display instead of blocking for good, and a code request's
// countdown ends at once.
#include "AccountScreenFixture.h"
#include "app/account/AccountProbe.h"
#include "app/account/BindPhoneVC.h"
#include "app/account/MZChangePasswordVC.h"
#include "app/account/MZForgetPasswordVC.h"
#include "app/account/MZRegisterVC.h"
#include "support/screen_kit.h"

BRINDLE_PRIVATE_NETNS();

using namespace account_screen_test;

namespace {
// Starts each case without the account server object, so every request fails at posting. The
// screens' own input checks still run first, which is why the case fills in valid values before
// each tap.
class PostFailureTest : public AccountScreenTest {
protected:
    void SetUp() override { StartAll(false); }
    // Takes the message id only to label failures. It closes the alerts at the end so that the
    // next step begins without the old display.
    void ExpectErrorShown(const char* what) {
        EXPECT_FALSE(Busy()) << what;
        EXPECT_TRUE(ErrorDisplayShown()) << what;
        // ShowError is a single shared object and its detail may stem from an earlier step, so the
        // detail counts only together with the visible display checked above.
        EXPECT_EQ(ShowError::getInstance().LastDetail(), GUI::GUI_TS("Error_code") + "-1") << what;
        CloseAlerts();
    }
};
}  // namespace

TEST_F(PostFailureTest, EveryScreenRecoversFromAnUnpostedRequest) {
    {
        auto s = Present(std::make_shared<MZRegisterVC>());
        Type(RegisterProbe(*s).UserField(), "carol");
        Type(RegisterProbe(*s).PasswordField(), "Pw-Carol1");
        Type(RegisterProbe(*s).RepeatField(), "Pw-Carol1");
        Type(RegisterProbe(*s).PhoneField(), "13900000002");
        Tap(RegisterProbe(*s).CodeButton());
        ExpectErrorShown("5010");
        EXPECT_FALSE(RegisterProbe(*s).Countdown().Receiving());
        // The failed request still counts as one, although its countdown has ended.
        EXPECT_EQ(RegisterProbe(*s).CodeRequests(), 1);
        // No code can arrive, so one is typed by hand; with an empty field the screen would stop
        // at its own check and never try 5011.
        Type(RegisterProbe(*s).CodeField(), "1234");
        Tap(RegisterProbe(*s).RegisterButton());
        ExpectErrorShown("5011");
        s->leftAction();
        Settle();
    }
    {
        auto s = Present(std::make_shared<MZForgetPasswordVC>());
        Type(ForgetPasswordProbe(*s).PhoneField(), "13800000001");
        Tap(ForgetPasswordProbe(*s).ConfirmButton());
        ExpectErrorShown("5014");
        // Still at the first step, since no answer confirmed the phone.
        EXPECT_EQ(ForgetPasswordProbe(*s).Step(), 0);
        s->leftAction();
        Settle();
    }
    {
        auto s = Present(std::make_shared<BindPhoneVC>());
        Type(BindPhoneProbe(*s).PhoneField(), "13700000003");
        Tap(BindPhoneProbe(*s).CodeButton());
        ExpectErrorShown("5050");
        EXPECT_FALSE(BindPhoneProbe(*s).Countdown().Receiving());
        Type(BindPhoneProbe(*s).CodeField(), "1234");
        Tap(BindPhoneProbe(*s).BindButton());
        ExpectErrorShown("5051");
        s->leftAction();
        Settle();
    }
    {
        platform::UserDefaults::Standard().SetString("LOGIN_NAME", kUser);
        platform::UserDefaults::Standard().SetString("LOGIN_PASSWORD", kPassword);
        auto s = Present(std::make_shared<MZChangePasswordVC>());
        CloseAlerts();
        Type(ChangePasswordProbe(*s).OldField(), kPassword);
        Type(ChangePasswordProbe(*s).NewField(), "Pw-New.22");
        Type(ChangePasswordProbe(*s).AgainField(), "Pw-New.22");
        Tap(ChangePasswordProbe(*s).ConfirmButton());
        ExpectErrorShown("5013");
        // The stored password must stay the old one, because the change never reached a server.
        EXPECT_EQ(platform::UserDefaults::Standard().StringForKey("LOGIN_PASSWORD"), kPassword);
    }
}
