// The sports camera's shooting panel on its own, on the manual clock: the
// commands it sends for the mode panel's requests, the state it keeps from
// the camera's answers and reports, and what it asks of its screen (the
// wheels, the tool bars, the live player).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SharedDouble.h"
#include "api_test_util.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/GUI.h"
#include "app/sports/SportsShootingPanel.h"
#include "app/sports/SportsViewsProbe.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Controllers.h"
#include "support/AppWindow.h"

using namespace platform;

namespace {

constexpr double W = kScreenWidth;
constexpr double H = kScreenWidth * 9 / 16;

class SportsShootingPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        shared.setPushSerial("192.168.10.1");
        app = std::make_unique<support::AppWindow>(shared);
        SportsShootingPanel::Hooks hooks;
        hooks.msgHandle = [] { return 42; };
        hooks.sessionText = [this] { return session; };
        hooks.hideToolBars = [this] { asked.push_back("tool bars hidden"); };
        hooks.stopPlayer = [this] { asked.push_back("stop"); };
        hooks.playStream = [this](int s) { asked.push_back("play " + std::to_string(s)); };
        hooks.restartLive = [this] { asked.push_back("live"); };
        panel = std::make_shared<SportsShootingPanel>(std::move(hooks));
        panel->SetCommandSender([this](int h, const char* serial, int id, const char* name, int, int,
                                       const void* data, int, int, int) {
            EXPECT_EQ(h, 42);
            EXPECT_STREQ(serial, "192.168.10.1");
            EXPECT_EQ(id, 2016);
            EXPECT_STREQ(name, "ManualSnapMode");
            sent.push_back(static_cast<const char*>(data));
            return 0;
        });
        View& v = app->Root();
        video = std::make_shared<View>(Rect{0, 90, W, H});
        v.AddSubview(video);
        panel->BuildBands(v, 90, H);
        panel->BuildCountdownLabel(v, H);
        panel->BuildBadge(*video, H);
        panel->BuildFlash(video, H);
        modePanel = SportsCameraFunctionView::initWithFrame({0, 300, W, 150});
        v.AddSubview(modePanel);
        panel->SetModePanel(modePanel);
        panel->BuildScreenWheels(v, 460, [] {});
        panel->Wheels().createscrollview5(true);
    }
    void TearDown() override {
        panel.reset();
        app.reset();
        main.RunUntilIdle();
    }
    // The screen's own wheels take touches.
    bool WheelsOn() { return panel->Wheels().OptionWheel(5)->UserInteractionEnabled(); }
    void Answer(int result) {
        SWndMsg m{};
        m.param1 = result;
        m.param3 = 2016;
        panel->OnSnapAnswer(&m);
    }
    // The "SnapMode" and "SnapStatus" members of the last command.
    std::string Last() const {
        if (sent.empty()) return "";
        const std::string& t = sent.back();
        auto member = [&](const char* name) {
            const size_t at = t.find(std::string("\"") + name + "\" : ");
            if (at == std::string::npos) return std::string("-");
            const size_t from = at + std::strlen(name) + 5;
            return t.substr(from, t.find_first_of(",}", from) - from);
        };
        return member("SnapMode") + "/" + member("SnapStatus");
    }

    api_test::PlatformScope main;
    live_test::SharedDouble shared;
    std::unique_ptr<support::AppWindow> app;
    std::shared_ptr<View> video;
    std::shared_ptr<SportsCameraFunctionView> modePanel;
    std::shared_ptr<SportsShootingPanel> panel;
    std::string session = "0x00001A2B";
    std::vector<std::string> sent, asked;
};

// Each request's command and state, the camera's answer (taken or
// refused) and what the panel asks of its screen: a started recording or
// slow motion blocks the wheels and (0.5 s later) gives the tool bars way
// to the bands; slow motion plays stream 2 and its stop the live stream
// again; a refusal goes back to no function.
TEST_F(SportsShootingPanelTest, RequestsAnswersAndWhatTheScreenIsAsked) {
    struct Step {
        int function;  // -1: the single photo
        int value;
        int result;
        const char* command;  // SnapMode/SnapStatus
        int asked, settled;
        std::vector<std::string> screen;  // what the screen was asked, 0.5 s on
        bool filming;
        bool wheelsOn;  // the screen's wheels take touches
    } steps[] = {
        {2, 1080, 0, "4/1", 0, 2, {"tool bars hidden"}, true, false},
        {2, 1080, 0, "4/0", 1, 9, {}, false, true},
        {1, 50, 0, "0/1", 3, 5, {}, false, false},
        {1, 50, -1, "0/0", 4, 4, {}, false, false},
        {4, 60, 0, "5/1", 9, 9, {}, false, true},  // time-lapse stop pending: not taken
        {2, 720, -1, "4/1", 0, 9, {}, false, true},
        {4, 60, 0, "5/1", 6, 8, {"stop", "play 2", "tool bars hidden"}, true, false},
        {4, 60, 0, "5/0", 7, 9, {"stop", "play 1", "play 1", "live"}, false, true},
        {-1, 0, 0, "3/-", 11, 9, {}, false, true},
    };
    // The refused time-lapse stop left state 4; the camera reports it ended.
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        if (s.asked == 9) {
            const size_t before = sent.size();
            panel->Request(s.function, s.value);
            EXPECT_EQ(sent.size(), before);
            panel->OnCameraMode({2, false, 0, false}, false);
            EXPECT_EQ(WheelsOn(), s.wheelsOn);
            continue;
        }
        asked.clear();
        if (s.function < 0)
            panel->Capture();
        else
            panel->Request(s.function, s.value);
        EXPECT_EQ(panel->State(), s.asked);
        EXPECT_EQ(Last(), s.command) << sent.back();
        EXPECT_NE(sent.back().find("\"SessionID\" : \"0x00001A2B\""), std::string::npos) << sent.back();
        Answer(s.result);
        EXPECT_EQ(panel->State(), s.settled);
        main.Clock().Advance(500);
        EXPECT_EQ(asked, s.screen);
        EXPECT_EQ(panel->Filming(), s.filming);
        EXPECT_EQ(WheelsOn(), s.wheelsOn);
        main.Clock().Advance(6000);
    }
}

// The camera's reports of what it runs: the state, the badge text, the
// mode panel's wheels turned to the function and its option, and (pushed)
// the turn view's picture 0.8 s later; a stopped function frees the wheels.
TEST_F(SportsShootingPanelTest, CameraReportsSetTheStateAndTurnTheWheels) {
    struct Case {
        int mode;
        bool running, upload;
        int value;
        int state;
        const char* badge;
        double functionX;
        int optionWheel;
        const char* turn;
        bool wheelsOn;
    } cases[] = {
        {2, true, true, 3, 5, "Time_Lapse_Ing", W / 5, 2, "sports5_stop.png", false},
        {2, false, false, 3, 9, nullptr, W / 5, 0, "sports5.png", true},
        {1, true, false, 1, 2, "Record_Ing", 2 * W / 5, 3, "fragment_sports_direct_record", false},
        {1, false, false, 0, 9, nullptr, 2 * W / 5, 3, "sports6.png", true},
        {3, true, true, 1, 8, "Slow_Motion_Ing", 4 * W / 5, 5, "fragment_sports_direct_smotion", false},
        {3, false, true, 1, 9, nullptr, 4 * W / 5, 0, "sports3.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.running ? " running" : " stopped"));
        // The function in the middle already (a new one turns the turn
        // view to its own picture).
        modePanel->functionScrollView()->SetContentOffset({c.functionX, 0});
        main.Clock().Advance(My3DRoateView::kTurnMs);
        asked.clear();
        panel->OnCameraMode({c.mode, c.running, c.value, true}, c.upload);
        EXPECT_EQ(panel->State(), c.state);
        if (c.badge) {
            auto* badge = dynamic_cast<Label*>(video->Subviews()[2].get());
            ASSERT_TRUE(badge);
            EXPECT_EQ(badge->Text(), GUI::GUI_TS(c.badge));
            EXPECT_FALSE(badge->Hidden());
        }
        main.Clock().Advance(799);
        EXPECT_EQ(modePanel->functionScrollView()->ContentOffset().x, c.functionX);
        if (c.optionWheel) {
            EXPECT_EQ(modePanel->scrollview(c.optionWheel)->ContentOffset().x, W * c.value / 5);
        }
        if (c.upload && c.running) {
            EXPECT_NE(ModePanelProbe(*modePanel).TurnView().Picture(), c.turn) << "not yet";
        }
        main.Clock().Advance(1);
        EXPECT_EQ(ModePanelProbe(*modePanel).TurnView().Picture(), c.turn);
        EXPECT_EQ(WheelsOn(), c.wheelsOn);
        main.Clock().Advance(2000);
    }
}

// A self-timer counts down on the clock and frees the wheels at the end; a
// second one while it counts is not sent; a command that does not fit its
// buffer is not sent and leaves the panel free.
TEST_F(SportsShootingPanelTest, SelfTimerAndUnsentCommands) {
    panel->Request(3, 30);
    Answer(0);
    EXPECT_EQ(panel->State(), 9);
    const size_t before = sent.size();
    panel->Request(3, 30);
    EXPECT_EQ(sent.size(), before) << "counting down";
    EXPECT_FALSE(WheelsOn());
    main.Clock().Advance(3000);
    EXPECT_TRUE(WheelsOn());
    panel->Request(3, 30);
    EXPECT_EQ(sent.size(), before + 1);
    Answer(0);
    main.Clock().Advance(4000);

    session = std::string(600, 'x');
    for (int function : {0, 1, 2, 3}) {
        SCOPED_TRACE(function);
        const size_t n = sent.size();
        panel->Request(function, 5);
        EXPECT_EQ(sent.size(), n);
        EXPECT_EQ(panel->State(), 9);
    }
}

}  // namespace
