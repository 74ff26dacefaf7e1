// The phone-binding screen against websrv: the stored login name and
// password read at each tap, a failed code request resetting the button at
// once, the binding's effect on the login state, and a countdown that
// outlives the screen without reminders or a changed pressed look.
#include "AccountScreenFixture.h"
#include "app/account/AccountProbe.h"
#include "app/account/BindPhoneVC.h"
#include "app/shell/common/AppNotifications.h"
#include "platform/Notifications.h"
#include "support/screen_kit.h"

// Plays the user on the screen and checks both ends of each request: the notice the screen
// receives (5050 for the code, 5051 for the binding) and the entry the server logged. Recorded
// keeps the notices and the log keeps the requests, refused ones included, so RunUntilSeen takes a
// running total and a second attempt is entry 1 of the log. After a code is granted, Ticks moves
// the countdown that the button shows as its title.
BRINDLE_PRIVATE_NETNS();

using namespace account_screen_test;
using platform::TopAlert;

namespace {

constexpr char kNewPhone[] = "13700000003";

class BindPhoneTest : public AccountScreenTest {
protected:
    void SetUp() override {
        StartAll();
        // A failed ASSERT inside StartAll would return only from StartAll, so SetUp has to stop by
        // itself.
        if (HasFatalFailure()) return;
        Defaults().SetString("LOGIN_NAME", kUser);
        Defaults().SetString("LOGIN_PASSWORD", kPassword);
    }
    std::shared_ptr<Recorded<BindPhoneVC>> Open() {
        return Present(std::make_shared<Recorded<BindPhoneVC>>());
    }
    std::string Title(const BindPhoneVC& s) {
        return BindPhoneProbe(s).CodeButton().TitleForState(platform::kStateNormal);
    }
};

}  // namespace

TEST_F(BindPhoneTest, CodeAndBindingCarryTheStoredAccountAndMarkItBound) {
    // Counts the notifications, and its address is the key under which the observer is added and,
    // at the end, removed; the observer writes to this local, so it must not outlive the test.
    int posted = 0;
    platform::NotificationCenter::Default().AddObserver(
        &posted, AppNotification::kBindPhoneSuccess, [&](const platform::Notification& n) {
            EXPECT_FALSE(n.object.has_value());
            // The account type must already be 1 when the notification goes out, so that a
            // listener reading it sees the new state.
            EXPECT_EQ(LoginShowControl::getInstance().getCurAccountType(), 1);
            ++posted;
        });
    auto s = Open();
    // A wrong stored password: the server refuses the code request, and
    // the button is back at once.
    Defaults().SetString("LOGIN_PASSWORD", "stale");
    Type(BindPhoneProbe(*s).PhoneField(), kNewPhone);
    Tap(BindPhoneProbe(*s).CodeButton());
    ASSERT_TRUE(RunUntilSeen(*s, 5050, 1));
    EXPECT_EQ(s->seen.back().param1, -214402);
    EXPECT_TRUE(ErrorDisplayShown());
    EXPECT_FALSE(Busy());
    EXPECT_EQ(Title(*s), GUI::GUI_TS("get_captcha"));
    // With neither a running count nor a timer left, the next tap is free to ask again at once.
    EXPECT_FALSE(BindPhoneProbe(*s).Countdown().Receiving());
    EXPECT_FALSE(BindPhoneProbe(*s).Countdown().HasTimer());
    EXPECT_EQ(Member(srv->Log("send_binding_phone_code")[0], "pwd"), "stale");
    CloseAlerts();

    // The stored values are read again at the next tap.
    Defaults().SetString("LOGIN_PASSWORD", kPassword);
    Tap(BindPhoneProbe(*s).CodeButton());
    ASSERT_TRUE(RunUntilSeen(*s, 5050, 2));
    EXPECT_EQ(s->seen.back().param1, 0);
    EXPECT_FALSE(Busy());
    const websrv::Entry code = srv->Log("send_binding_phone_code")[1];
    EXPECT_EQ(MemberNames(code), "phone,username,pwd,source");
    EXPECT_EQ(Member(code, "phone"), kNewPhone);
    EXPECT_EQ(Member(code, "username"), kUser);
    EXPECT_EQ(Member(code, "pwd"), kPassword);
    Ticks(1);
    EXPECT_EQ(Title(*s), "120" + GUI::GUI_TS("S_Resend_Enabled"));
    EXPECT_TRUE(BindPhoneProbe(*s).CodeButton().AdjustsImageWhenHighlighted()) << "the pressed look stays";
    Tap(BindPhoneProbe(*s).CodeButton());  // refused silently during the countdown
    // Running to idle gives a wrongly sent request time to reach the log before its size is
    // compared.
    clock_->RunUntilIdle();
    EXPECT_FALSE(TopAlert());
    EXPECT_EQ(srv->Log("send_binding_phone_code").size(), 2u);

    // A wrong code: the error display, the screen and its input stay.
    Type(BindPhoneProbe(*s).CodeField(), "111111");
    Tap(BindPhoneProbe(*s).BindButton());
    ASSERT_TRUE(RunUntilSeen(*s, 5051, 1));
    EXPECT_EQ(s->seen.back().param1, -214502);
    EXPECT_TRUE(ErrorDisplayShown());
    EXPECT_TRUE(Presented(*s));
    EXPECT_EQ(LoginShowControl::getInstance().getCurAccountType(), 0);
    CloseAlerts();

    screen_kit::Type(*s, BindPhoneProbe(*s).CodeField(), "");
    Type(BindPhoneProbe(*s).CodeField(), kCode);
    Tap(BindPhoneProbe(*s).BindButton());
    ASSERT_TRUE(RunUntilSeen(*s, 5051, 2));
    // Two bindings were tried and one notification came: the refused one posts nothing.
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(LoginShowControl::getInstance().getCurAccountType(), 1);
    EXPECT_TRUE(TopShows("Bind_Phone_Success"));
    Settle();
    EXPECT_FALSE(Presented(*s));
    const websrv::Entry bind = srv->Log("binding_phone")[1];
    EXPECT_EQ(MemberNames(bind), "phone,ver_code,username,pwd");
    for (const SSeen& x : s->seen) EXPECT_EQ(x.seq, 0) << x.id;
    websrv::User u;
    ASSERT_TRUE(srv->GetUser(kUser, &u));
    EXPECT_EQ(u.phone, kNewPhone);
    ExpectAccepted();
    ExpectNotLogged(kPassword);
    ExpectNotLogged(kCode);
    platform::NotificationCenter::Default().RemoveObserver(&posted);
}

TEST_F(BindPhoneTest, LeavingTheScreenDoesNotStopTheCountdown) {
    auto s = Open();
    Type(BindPhoneProbe(*s).PhoneField(), kNewPhone);
    Tap(BindPhoneProbe(*s).CodeButton());
    ASSERT_TRUE(RunUntilSeen(*s, 5050, 1));
    std::shared_ptr<const CodeCountdown> countdown = BindPhoneProbe(*s).Countdown().shared_from_this();
    // The button is kept beyond the screen, because its title and picture are what show that the
    // count goes on.
    auto button =
        std::dynamic_pointer_cast<const platform::Button>(BindPhoneProbe(*s).CodeButton().shared_from_this());
    ASSERT_TRUE(button);
    std::weak_ptr<BindPhoneVC> screen = s;
    s->leftAction();
    Settle();
    EXPECT_FALSE(Presented(*s));
    s.reset();
    // The test drops its own hold on the countdown as well, so from here on neither the screen nor
    // the test keeps it alive and it must last by itself until it ends.
    countdown.reset();
    // An expired pointer proves that the running countdown holds no owning reference to the
    // screen.
    EXPECT_TRUE(screen.expired());
    Ticks(60);
    // One tick shows 120, so the 60th shows 120 - 59 = 61; after 60 more the count is over and the
    // button has its first title back.
    EXPECT_EQ(button->TitleForState(platform::kStateNormal), "61" + GUI::GUI_TS("S_Resend_Enabled"));
    Ticks(60);
    EXPECT_EQ(button->TitleForState(platform::kStateNormal), GUI::GUI_TS("get_captcha"));
    EXPECT_EQ(button->CurrentBackgroundImage(), "MZ_Code_BG_Enabled.png");
    EXPECT_FALSE(TopAlert()) << "no reminders here";
}

TEST_F(BindPhoneTest, PhoneRuleAndMissingCode) {
    auto s = Open();
    Type(BindPhoneProbe(*s).PhoneField(), "03700000003");
    Tap(BindPhoneProbe(*s).CodeButton());
    EXPECT_TRUE(TopShows("error_PhoneNumber"));
    EXPECT_TRUE(ShowsKey(TopAlert()->Title(), "Error_Prompt"));
    CloseAlerts();
    // The bad phone number is still there and no code is entered: the phone is checked first, and
    // the message is the same as for the code button but under the title "warning".
    Tap(BindPhoneProbe(*s).BindButton());
    EXPECT_TRUE(TopShows("error_PhoneNumber"));
    EXPECT_TRUE(ShowsKey(TopAlert()->Title(), "warning"));
    CloseAlerts();
    screen_kit::Type(*s, BindPhoneProbe(*s).PhoneField(), "");
    Type(BindPhoneProbe(*s).PhoneField(), "abcdefghijk");  // eleven letters pass the rule
    Tap(BindPhoneProbe(*s).BindButton());
    EXPECT_TRUE(TopShows("hint_captcha"));
    CloseAlerts();
    clock_->RunUntilIdle();
    EXPECT_TRUE(srv->Log("send_binding_phone_code").empty());
    EXPECT_TRUE(srv->Log("binding_phone").empty());
}

// A field's background picture (opaque) lies under everything the field shows: first among its
// subviews, the icon over it; the page draws the field's text over both.
TEST_F(BindPhoneTest, FieldsLayTheirBackgroundUnderTheirIconAndText) {
    auto s = Open();
    const struct {
        const platform::TextField* field;
        std::vector<std::string> pictures;  // bottom first
    } cases[] = {
        {&BindPhoneProbe(*s).PhoneField(), {"MZ_Login_TX_BG.png", "MZ_Phone.png"}},
        {&BindPhoneProbe(*s).CodeField(), {"MZ_Login_TX_BG.png"}},
    };
    for (const auto& c : cases) {
        // Subviews come bottom first, and the cast keeps only the pictures. Comparing whole lists
        // catches a wrong order and an extra picture alike.
        std::vector<std::string> pictures;
        for (const auto& v : c.field->Subviews())
            if (auto* image = dynamic_cast<platform::ImageView*>(v.get())) pictures.push_back(image->Image());
        EXPECT_EQ(pictures, c.pictures) << c.field->Placeholder();
    }
}
