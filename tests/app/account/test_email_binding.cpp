// The e-mail binding screen against websrv: the address rule, the stored
// login name and password carried by the code request and the binding, a
// refused code leaving the screen as it was, and the bound address.
#include "AccountScreenFixture.h"
#include "app/account/AccountProbe.h"
#include "app/account/EmailBindingVC.h"
#include "support/screen_kit.h"

// Takes a user through binding an address: the code request is answered by notice 5054 and the
// binding by 5055, and the server's log shows what was sent. The fixture stores the login name and
// password in Defaults before the screen opens, since the user types neither. The address rule is
// a static function and is tested apart, with no server.
BRINDLE_PRIVATE_NETNS();

using namespace account_screen_test;
using platform::TopAlert;

namespace {

constexpr char kNewEmail[] = "owner@example.com";

class EmailBindingTest : public AccountScreenTest {
protected:
    void SetUp() override {
        StartAll();
        // Stops here if the start failed, since a fatal failure in a called function does not end
        // SetUp.
        if (HasFatalFailure()) return;
        Defaults().SetString("LOGIN_NAME", kUser);
        Defaults().SetString("LOGIN_PASSWORD", kPassword);
    }
    std::shared_ptr<Recorded<EmailBindingVC>> Open() {
        return Present(std::make_shared<Recorded<EmailBindingVC>>());
    }
};

}  // namespace

TEST(EmailRuleTest, AddressesAreCheckedBeforeAnythingIsSent) {
    // The cases ask for one "@" with text before it, and for a dot in the part after it that
    // neither begins nor ends that part; they refuse a blank or a tab.
    struct {
        const char* email;
        bool ok;
    } cases[] = {
        {"owner@example.com", true},
        {"a.b+c@mail.example.cn", true},
        {"", false},
        {"owner", false},
        {"@example.com", false},
        {"owner@", false},
        {"owner@example", false},
        {"owner@.com", false},
        {"owner@example.", false},
        {"o@w@example.com", false},
        {"own er@example.com", false},
        {"owner@exa\tmple.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(EmailBindingVC::EmailAccepted(c.email), c.ok) << c.email;
}

TEST_F(EmailBindingTest, CodeAndBindingCarryTheStoredAccountAndBindTheAddress) {
    auto s = Open();
    // A bad address: nothing is sent.
    Type(EmailBindingProbe(*s).EmailField(), "owner@example");
    Tap(EmailBindingProbe(*s).CodeButton());
    EXPECT_TRUE(TopShows("error_Email"));
    CloseAlerts();
    screen_kit::Type(*s, EmailBindingProbe(*s).EmailField(), "");
    Type(EmailBindingProbe(*s).EmailField(), kNewEmail);
    Tap(EmailBindingProbe(*s).CodeButton());
    ASSERT_TRUE(RunUntilSeen(*s, 5054, 1));
    EXPECT_EQ(s->seen.back().param1, 0);
    EXPECT_FALSE(Busy());
    // A log of one entry also proves that the tap with the bad address sent nothing.
    ASSERT_EQ(srv->Log("send_binding_email_code").size(), 1u);
    const websrv::Entry code = srv->Log("send_binding_email_code")[0];
    EXPECT_EQ(Member(code, "email"), kNewEmail);
    EXPECT_EQ(Member(code, "username"), kUser);
    EXPECT_EQ(Member(code, "pwd"), kPassword);

    // No code, then a wrong one: the screen and its input stay.
    Tap(EmailBindingProbe(*s).BindButton());
    // The empty code is stopped before sending, which is why the wrong code below is entry 0 of
    // binding_email and the right one entry 1.
    EXPECT_TRUE(TopShows("hint_captcha"));
    CloseAlerts();
    Type(EmailBindingProbe(*s).CodeField(), "111111");
    Tap(EmailBindingProbe(*s).BindButton());
    ASSERT_TRUE(RunUntilSeen(*s, 5055, 1));
    EXPECT_LT(s->seen.back().param1, 0);
    EXPECT_TRUE(ErrorDisplayShown());
    EXPECT_TRUE(Presented(*s));
    CloseAlerts();

    screen_kit::Type(*s, EmailBindingProbe(*s).CodeField(), "");
    Type(EmailBindingProbe(*s).CodeField(), kCode);
    Tap(EmailBindingProbe(*s).BindButton());
    ASSERT_TRUE(RunUntilSeen(*s, 5055, 2));
    EXPECT_EQ(s->seen.back().param1, 0);
    // The confirmation appears without waiting for the screen to close; Settle then lets the
    // closing finish.
    EXPECT_TRUE(TopShows("Bind_Email_Success"));
    Settle();
    EXPECT_FALSE(Presented(*s));
    const websrv::Entry bind = srv->Log("binding_email")[1];
    EXPECT_EQ(Member(bind, "email"), kNewEmail);
    EXPECT_EQ(Member(bind, "ver_code"), kCode);
    EXPECT_EQ(Member(bind, "username"), kUser);
    websrv::User u;
    ASSERT_TRUE(srv->GetUser(kUser, &u));
    EXPECT_EQ(u.email, kNewEmail);
    ExpectNotLogged(kPassword);
    ExpectNotLogged(kCode);
}
