// The sports camera screen's tips on their own: the 2G/3G tip only on a
// phone network, logged in through the cloud and not closed for good; the
// empty password's tip; the "no tips again" box kept in the user defaults.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SharedDouble.h"
#include "ViewTree.h"
#include "api_test_util.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/sports/SportsTips.h"
#include "platform/Network.h"
#include "platform/Storage.h"
#include "support/AppWindow.h"

using namespace platform;

namespace {

constexpr const char* k2G3GClosedKey = "MZ_SHOW_2G_3G_RECORD_TIPS_CLOSED";
constexpr const char* kChangePswClosedKey = "MZ_SHOW_ChangePsw_CLOSED";

class SportsTipsTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoginShowControl::ResetForTests();
        app = std::make_unique<support::AppWindow>(shared);
        tips = std::make_shared<SportsTips>(context, [] { return 42; });
    }
    void TearDown() override {
        tips.reset();
        app.reset();
        main.RunUntilIdle();
        LoginShowControl::ResetForTests();
    }
    void SetNetwork(int dataNetworkType) {
        NetFacts f = NetworkFacts::Current().Get();
        f.dataNetworkType = dataNetworkType;
        NetworkFacts::Current().Reset(f);
    }
    // The tip on the screen, if one is there (laid out: drawing runs on the
    // main loop).
    MZ_PRPB_AlertView* Shown() {
        main.RunUntilIdle();
        return view_tree::FindKind<MZ_PRPB_AlertView>(app->Root(), "MZ_PRPB_AlertView");
    }

    api_test::PlatformScope main;
    live_test::SharedDouble shared;
    std::unique_ptr<support::AppWindow> app;
    AppContext context;  // the screen's
    std::shared_ptr<SportsTips> tips;
};

// The 2G/3G tip: on 2G or 3G, logged in through the cloud (login type 0),
// not closed for good; never on Wi-Fi, on the camera's hotspot or once
// closed.
TEST_F(SportsTipsTest, TwoGThreeGTipOnlyOnAPhoneNetwork) {
    struct Case {
        int network;  // 1 2G, 2 3G, 5 Wi-Fi
        int loginType;
        bool closed;
        bool shown;
    } cases[] = {{1, 0, false, true},
                 {2, 0, false, true},
                 {5, 0, false, false},
                 {1, 1, false, false},
                 {2, 0, true, false}};
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        SetNetwork(c.network);
        context.Marks().setLoginType(c.loginType);
        UserDefaults::Standard().SetBool(k2G3GClosedKey, c.closed);
        EXPECT_EQ(tips->Show2G3G(app->Root()), c.shown);
        MZ_PRPB_AlertView* tip = Shown();
        ASSERT_EQ(tip != nullptr, c.shown);
        if (!tip) continue;
        EXPECT_EQ(tip->myContentStr(), "2G_3G_Record_Tips");
        EXPECT_EQ(tip->btnNum(), 2);
        // "No tips again" ticked, then cancel: kept, and the tip goes.
        view_tree::Press(tip->btnIfOpen().get());
        view_tree::Press(tip->btnCancel().get());
        EXPECT_FALSE(Shown());
        EXPECT_TRUE(UserDefaults::Standard().BoolForKey(k2G3GClosedKey));
    }
}

// The empty password's tip: confirmed with the box ticked it goes and never
// comes back; without the box it comes back next time.
TEST_F(SportsTipsTest, ChangePasswordTipUntilClosedForGood) {
    UserDefaults::Standard().SetBool(kChangePswClosedKey, false);
    for (bool tick : {false, true}) {
        SCOPED_TRACE(tick);
        tips->ShowChangePassword(app->Root());
        MZ_PRPB_AlertView* tip = Shown();
        ASSERT_TRUE(tip);
        EXPECT_EQ(tip->Tag(), SportsTips::kChangePswTipTag);
        EXPECT_EQ(tip->myContentStr(), "Please_change_Psd");
        if (tick) view_tree::Press(tip->btnIfOpen().get());
        view_tree::Press(tip->btnConfirm().get());
        EXPECT_FALSE(Shown());
        EXPECT_EQ(UserDefaults::Standard().BoolForKey(kChangePswClosedKey), tick);
    }
    tips->ShowChangePassword(app->Root());
    EXPECT_FALSE(Shown());
}

}  // namespace
