// The control screen's outputs with the real SDK against devemu as a smart
// socket or bulb socket, on a manual clock: the state writes of every mode
// button (exact bodies and channels), the answers to reads and writes, the
// countdowns (release, follow-up write, resume from a read, the end second,
// a mode tap during a countdown), the add-task button and the task tables.
// The device's request log and store, and the SDK calls the screen made,
// are the oracle.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <functional>

#include "SmartFixture.h"
#include "app/shell/common/Formatting.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/XValue.h"
#include "app/smart/SmartCountdownMath.h"
#include "app/socket/AddTaskVC.h"
#include "app/socket/SocketProbe.h"
#include "app/socket/TimeTaskCells.h"
#include "app/socket/TimedTasks.h"
#include "platform/Notifications.h"

BRINDLE_PRIVATE_NETNS();

using namespace smart_test;
using devemu::AccessorySim;
using platform::PValue;
using Mode = IntelligentControlVC::Mode;

namespace {

constexpr const char* kState = "OPPowerSocketGet";

// One write the screen asked the SDK for.
struct SetCall {
    std::string name, json;
    int len, channel, timeout, seq;
};
std::vector<SetCall>& Sets() {
    static std::vector<SetCall> sets;
    return sets;
}
int RecordSet(int hWnd, const char* serial, const char* name, const char* json, int len, int channel,
              int timeout, int seq) {
    Sets().push_back({name, json, len, channel, timeout, seq});
    return KIV_DevSetConfigJson(hWnd, serial, name, json, len, channel, timeout, seq);
}

PValue Parse(const std::string& json) {
    auto v = XValue::ToDictionary(json.c_str());
    return v ? *v : PValue();
}

// A request as the device got it: the SDK puts its own session in.
PValue WithoutSession(const std::string& json) {
    PValue v = Parse(json);
    if (v.type() == PValue::Type::Dict) v.MutableDict().erase("SessionID");
    return v;
}

// |base| with the members of the JSON object |overrides| put in.
PValue Merged(const PValue& base, const char* overrides) {
    PValue out = base;
    const PValue changes = Parse(overrides);
    for (auto& [k, v] : changes.AsDict()) out.MutableDict()[k] = v;
    return out;
}

class OutputTest : public SmartScreenTest {
protected:
    void SetUp() override {
        SmartScreenTest::SetUp();
        saved = socket_tasks::Calls();
        socket_tasks::Calls().set = &RecordSet;
        Sets().clear();
    }
    void TearDown() override {
        main.Clock().Advance(2000);
        main.RunUntilIdle();
        while (auto a = platform::TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        SmartScreenTest::TearDown();
        socket_tasks::Calls() = saved;
    }
    void Start(AccessorySim::Kind kind) {
        StartAccessory(kind);
        if (HasFatalFailure()) return;
        std::string s;
        ASSERT_TRUE(emu->GetConfig(kState, &s));
        fixtureState = s;
        Ability(kind == AccessorySim::Kind::kSocket ? 1 : 0);
    }
    void Ability(int a) { sim->SetMember("PowerSocket.Authority", "Ability", std::to_string(a)); }
    // Sets members of the device's state object.
    void Device(const char* overrides) {
        emu->SetConfig(kState, Extention::dictionaryToJsonWithoutWritingPrettyPrinted(
                                   Merged(Parse(fixtureState), overrides)));
    }
    PValue DeviceState() {
        std::string s;
        emu->GetConfig(kState, &s);
        return Parse(s);
    }
    // Opens the screen as the device list does, with the device's state
    // handed over, and waits for the start reads' answers.
    // |without|: a member the handed-over state lacks.
    void OpenReady(int kind, const char* without = nullptr) {
        if (screen) {
            screen->DismissViewController(false);
            main.RunUntilIdle();
        }
        screen = std::make_shared<IntelligentControlVC>();
        PValue state = DeviceState();
        if (without) state.MutableDict().erase(without);
        screen->SetOpening(PValue(PValue::Dict{{"Name", kState}, {kState, state}}), false, "", kind);
        if (passwordError) screen->SetPasswordErrorHandler(passwordError);
        ASSERT_TRUE(root->PresentViewController(screen, false));
        ASSERT_TRUE(main.RunUntil(
            [&] {
                return P().Captured() != -1 && P().TaskReply(1).type() == PValue::Type::Dict &&
                       P().DelayReply(1).type() == PValue::Type::Dict &&
                       !platform::ProgressHud::Shared().IsVisible();
            },
            30000));
        Sets().clear();
        emu->ClearRequests();
    }
    std::vector<Seen> DeviceWrites() {
        std::vector<Seen> out;
        for (auto& s : ConfigRequests())
            if (s.msgId == DEVPTL_CONFIG_SET_REQ) out.push_back(s);
        return out;
    }
    bool UntilWrites(size_t n) {
        return main.RunUntil([&] { return DeviceWrites().size() >= n; }, 30000);
    }
    // Output n's mode button, from the view tree.
    platform::Button* ModeBtn(int n, Mode m) { return Tree(P().ModeButton(n, m)); }
    void Tap(int n, Mode m) { Press(P().ModeButton(n, m)); }
    // A drag of a dial to |angle| and its release.
    void Release(TBCircularSlider& dial, float angle) {
        dial.SetAngle(angle);
        dial.SendActions(platform::kValueChanged);
        dial.SendActions(platform::kTouchUpInside);
    }
    static PValue DelayBody(int mode, int enable, int off, int on) {
        return PValue(PValue::Dict{{"Mode", mode}, {"Enable", enable}, {"PeriodOff", off}, {"PeriodOn", on}});
    }
    // The whole countdown request of |name| with |body|.
    static PValue DelayRequest(const char* name, const PValue& body) {
        return PValue(PValue::Dict{{"name", name}, {"Ret", 100}, {"SessionID", "0x1234"}, {name, body}});
    }
    std::string Stored(const char* name) {
        std::string s;
        emu->GetConfig(name, &s);
        return s;
    }

    socket_tasks::ConfigCalls saved{};
    std::string fixtureState;
    // Handed to every screen OpenReady opens.
    std::function<void()> passwordError;
};

// ---- state writes ----

struct WriteCase {
    int n;
    Mode m;
    const char* device;     // the device's state before the screen opens
    const char* overrides;  // the members the write changes in the kept reply
};

class StateWriteTest : public OutputTest {
protected:
    void Check(int kind, const std::vector<WriteCase>& cases) {
        for (const WriteCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(static_cast<int>(c.m)));
            Device(c.device);
            const PValue before = DeviceState();
            OpenReady(kind);
            if (HasFatalFailure()) return;
            Tap(c.n, c.m);
            EXPECT_TRUE(platform::ProgressHud::Shared().IsVisible());
            ASSERT_TRUE(UntilWrites(1));
            ASSERT_EQ(Sets().size(), 1u);
            const SetCall& call = Sets()[0];
            EXPECT_EQ(call.name, kState);
            EXPECT_EQ(call.channel, -2);
            EXPECT_EQ(call.timeout, 15000);
            EXPECT_EQ(call.len, static_cast<int>(call.json.size()));
            EXPECT_NE(call.json.find('\n'), std::string::npos);  // pretty-printed
            const auto seen = DeviceWrites();
            EXPECT_EQ(WithoutSession(seen[0].body), WithoutSession(call.json));
            const PValue sent = Parse(call.json);
            EXPECT_EQ(*sent.Find(kState), Merged(before, c.overrides)) << call.json;
            EXPECT_EQ(sent.Find("Name")->AsString(), kState);
            EXPECT_TRUE(ModeBtn(c.n, c.m)->Selected());
            // The device took every member that is not -1.
            ASSERT_TRUE(main.RunUntil([&] { return !platform::ProgressHud::Shared().IsVisible(); }, 30000));
            PValue applied = before;
            const PValue changes = Parse(c.overrides);
            for (auto& [k, v] : changes.AsDict())
                if (v.AsInt() != -1) applied.MutableDict()[k] = v;
            EXPECT_EQ(DeviceState(), applied);
        }
    }
};

TEST_F(StateWriteTest, EveryModeButtonOfTheSocketWritesTheWholeObjectWithItsMembers) {
    Start(AccessorySim::Kind::kSocket);
    if (HasFatalFailure()) return;
    Check(1,
          {
              {1, Mode::kOff, "{}", R"({"Switch":0,"Light":-1,"UsbPower":-1,"AutoSwitch":0})"},
              {1, Mode::kOn, R"({"Switch":0})", R"({"Switch":1,"Light":-1,"UsbPower":-1,"AutoSwitch":0})"},
              {1, Mode::kTimed, "{}",
               R"({"Switch":-1,"Light":-1,"UsbPower":-1,"AutoSwitch":1,"SensorSwitch":-1,"SensorLight":-1,
                      "SensorUsbPower":-1})"},
              {2, Mode::kOn, "{}",
               R"({"Switch":-1,"Light":1,"UsbPower":-1,"AutoLight":0,"SensorSwitch":-1,"SensorLight":0,
                      "SensorUsbPower":-1})"},
              {2, Mode::kOff, R"({"Light":1})",
               R"({"Switch":-1,"Light":0,"UsbPower":-1,"AutoLight":0,"SensorSwitch":-1,"SensorLight":0,
                      "SensorUsbPower":-1})"},
              {2, Mode::kTimed, "{}",
               R"({"Switch":-1,"Light":-1,"UsbPower":-1,"AutoLight":1,"SensorSwitch":-1,"SensorLight":0,
                      "SensorUsbPower":-1})"},
              {2, Mode::kSensor, "{}",
               R"({"Switch":-1,"Light":-1,"UsbPower":-1,"AutoLight":0,"SensorSwitch":-1,"SensorLight":1,
                      "SensorUsbPower":-1})"},
              {3, Mode::kOn, "{}",
               R"({"Switch":-1,"Light":-1,"UsbPower":1,"AutoUsbPower":0,"SensorSwitch":-1,"SensorLight":-1,
                      "SensorUsbPower":0})"},
              {3, Mode::kTimed, "{}",
               R"({"Switch":-1,"Light":-1,"UsbPower":-1,"AutoUsbPower":1,"SensorSwitch":-1,"SensorLight":-1,
                      "SensorUsbPower":0})"},
              {3, Mode::kSensor, "{}",
               R"({"Switch":-1,"Light":-1,"UsbPower":-1,"AutoUsbPower":0,"SensorSwitch":-1,"SensorLight":-1,
                      "SensorUsbPower":1})"},
          });
}

// The bulb socket's state has no sensor members: its writes carry none.
TEST_F(StateWriteTest, TheBulbSocketsButtonsWriteNoSensorMembers) {
    Start(AccessorySim::Kind::kBulb);
    if (HasFatalFailure()) return;
    Check(3, {
                 {1, Mode::kOn, "{}", R"({"Switch":1,"Light":-1,"UsbPower":-1,"AutoSwitch":0})"},
                 {3, Mode::kOff, "{}", R"({"Switch":-1,"Light":-1,"UsbPower":0,"AutoUsbPower":0})"},
                 {3, Mode::kTimed, "{}", R"({"Switch":-1,"Light":-1,"UsbPower":-1,"AutoUsbPower":1})"},
             });
}

// ---- the handed-over state on the buttons ----

struct ShowCase {
    const char* device;  // the device's state, handed over by the opener
    int n;
    int selected;  // the one selected mode button (a Mode), -1 none
    bool dial;     // the output's dial on the panel
    bool on;       // its ring shows it on; unchanged (off) where nothing is selected
};

// Timed mode (its member 1) selects the timed button and takes the dial
// away; else sensor mode (sensor member 1) the sensor button, also without
// the dial; else "on" or "off" by the output's member. Other values select
// nothing.
TEST_F(OutputTest, TheHandedOverStateSelectsEachOutputsModeButtonAndRing) {
    Start(AccessorySim::Kind::kSocket);
    if (HasFatalFailure()) return;
    const int kOn = static_cast<int>(Mode::kOn), kOff = static_cast<int>(Mode::kOff);
    const int kTimed = static_cast<int>(Mode::kTimed), kSensor = static_cast<int>(Mode::kSensor);
    const ShowCase cases[] = {
        {R"({"AutoSwitch":0,"Switch":1})", 1, kOn, true, true},
        {R"({"AutoSwitch":0,"Switch":0,"SensorSwitch":1})", 1, kOff, true, false},
        {R"({"AutoSwitch":1,"Switch":1})", 1, kTimed, false, true},
        {R"({"AutoSwitch":2,"Switch":1})", 1, -1, true, false},
        {R"({"AutoLight":0,"SensorLight":0,"Light":1})", 2, kOn, true, true},
        {R"({"AutoLight":0,"SensorLight":1,"Light":1})", 2, kSensor, false, true},
        {R"({"AutoLight":1,"SensorLight":1,"Light":0})", 2, kTimed, false, false},
        {R"({"AutoLight":0,"SensorLight":-1,"Light":1})", 2, -1, true, false},
        {R"({"AutoUsbPower":0,"SensorUsbPower":0,"UsbPower":0})", 3, kOff, true, false},
        {R"({"AutoUsbPower":0,"SensorUsbPower":1,"UsbPower":0})", 3, kSensor, false, false},
        {R"({"AutoUsbPower":1,"SensorUsbPower":0,"UsbPower":1})", 3, kTimed, false, true},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.device);
        Device(c.device);
        OpenReady(1);
        if (HasFatalFailure()) return;
        for (int m = kOn; m <= kSensor; m++) {
            const platform::Button* b = P().ModeButton(c.n, static_cast<Mode>(m));
            if (b) {
                EXPECT_EQ(Tree(b)->Selected(), m == c.selected) << m;
            }
        }
        EXPECT_EQ(Pager().ViewWithTag(9999 + c.n) != nullptr, c.dial);
        if (!c.dial) {
            EXPECT_TRUE(P().CountdownLabel(c.n)->Hidden());
        }
        const auto& rings = c.on ? P().RingsOn() : P().RingsOff();
        EXPECT_EQ(P().Ring(c.n)->Image(), rings[static_cast<size_t>(c.n - 1)]);
        EXPECT_EQ(P().ShownOn(c.n), c.selected < 0 ? 0 : c.on ? 1 : 0);
    }
}

TEST_F(OutputTest, ALaterWriteCarriesWhatAnEarlierOneLeftAndRefusedTapsSendNothing) {
    Start(AccessorySim::Kind::kSocket);
    if (HasFatalFailure()) return;
    OpenReady(1);
    if (HasFatalFailure()) return;
    // Two quick taps: the second write carries the first one's -1 for the light.
    Tap(2, Mode::kOn);
    Tap(3, Mode::kOn);
    ASSERT_TRUE(UntilWrites(2));
    const PValue second = *Parse(Sets()[1].json).Find(kState);
    EXPECT_EQ(second.Find("Light")->AsInt(), -1);
    EXPECT_EQ(second.Find("UsbPower")->AsInt(), 1);
    ASSERT_TRUE(main.RunUntil([&] { return !platform::ProgressHud::Shared().IsVisible(); }, 30000));
    EXPECT_EQ(DeviceState().Find("Light")->AsInt(), 1);

    // Already selected: the label shows and the dial is built afresh, nothing is sent.
    Sets().clear();
    auto dial = Tree(P().Dial(1))->shared_from_this();
    Tree(P().CountdownLabel(1))->SetHidden(true);
    Tap(1, Mode::kOn);
    EXPECT_FALSE(P().CountdownLabel(1)->Hidden());
    EXPECT_NE(P().Dial(1), dial.get());
    EXPECT_EQ(Pager().ViewWithTag(10000), P().Dial(1));
    // The light of an accessory without the authority.
    Ability(0);
    OpenReady(1);
    if (HasFatalFailure()) return;
    ASSERT_EQ(P().Ability(), 0);
    Tap(2, Mode::kOff);
    EXPECT_EQ(platform::ProgressHud::Shared().Status(), GUI::GUI_TS("Get_Socket_Info"));
    EXPECT_FALSE(P().ModeButton(2, Mode::kOff)->Selected());
    platform::ProgressHud::Shared().Dismiss();
    // A sensor button of an accessory without that mode: only the label reset happened.
    OpenReady(1, "SensorUsbPower");
    if (HasFatalFailure()) return;
    Tree(P().CountdownLabel(3))->SetText("00:01:00");
    Tap(3, Mode::kSensor);
    auto alert = platform::TopAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->Tag(), 16);
    EXPECT_EQ(alert->Message(), GUI::GUI_TS("ShengJi_TS"));
    EXPECT_TRUE(P().CountdownLabel(3)->Hidden());
    EXPECT_EQ(P().CountdownLabel(3)->Text(), "");
    alert->PressButton(0);
    main.RunUntilIdle();
    EXPECT_TRUE(screen->PresentingViewController());
    EXPECT_TRUE(Sets().empty());
}

// ---- answers to the state read and write ----

TEST_F(OutputTest, ReadAndWriteFailuresAreShownAndOnlySomeTellTheDeviceList) {
    Start(AccessorySim::Kind::kSocket);
    if (HasFatalFailure()) return;
    OpenReady(1);
    if (HasFatalFailure()) return;
    int token = 0;
    std::vector<std::string> notices;
    platform::NotificationCenter::Default().AddObserver(&token, "SocketOffLineInfo", [&](const auto& n) {
        const std::string* s = std::any_cast<std::string>(&n.object);
        notices.push_back(s ? *s : "?");
    });
    int pwBlock = 0;
    passwordError = [&] { pwBlock++; };
    // The device refuses the state read: 108 comes to the screen as -10005,
    // 607 as -11406, 106 (wrong password) as -11301.
    struct Case {
        int ret, code;
        bool notice;
    } cases[] = {{108, -10005, false}, {607, -11406, true}, {106, -11301, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        notices.clear();
        sim->SetFailure(kState, AccessorySim::Fail::kRet, c.ret);
        OpenReady(1);
        if (HasFatalFailure()) return;
        EXPECT_EQ(notices, c.notice ? std::vector<std::string>{P().Serial()} : std::vector<std::string>{});
        ASSERT_TRUE(platform::TopAlert());
        EXPECT_EQ(pwBlock, c.code == -11301 ? 1 : 0);
    }
    sim->SetFailure(kState, AccessorySim::Fail::kNone);
    passwordError = nullptr;
    // The last alert is the wrong password's: its button closes the screen.
    auto alert = platform::TopAlert();
    EXPECT_EQ(alert->Tag(), 11301);
    EXPECT_EQ(alert->Message(), GUI::GUI_TS("password_invalid_and_go_to_change"));
    EXPECT_EQ(pwBlock, 1);
    alert->PressButton(0);
    main.Clock().Advance(1000);
    main.RunUntilIdle();
    EXPECT_FALSE(screen->PresentingViewController());
    while (auto a = platform::TopAlert()) a->DismissWithClickedButtonIndex(0, false);

    // A state read answered without text closes the screen a tenth of a
    // second later. The SDK hands over the request's name for an empty
    // answer of the device, so this answer comes through the screen's
    // result handler, as the SDK delivers one.
    OpenReady(1);
    if (HasFatalFailure()) return;
    SWndMsg empty{0, EMSG_DEV_GET_CONFIG_JSON, 1, 0, 0, kState, "", 0, nullptr};
    static_cast<KivResultHandler&>(*screen).OnKivSDKResult(&empty);
    ASSERT_TRUE(platform::TopAlert());
    EXPECT_EQ(platform::TopAlert()->Message(), GUI::GUI_TS("Get_Socket_Info_Failed"));
    main.Clock().Advance(99);
    EXPECT_TRUE(screen->PresentingViewController());
    main.Clock().Advance(1 + platform::kTransitionMs);
    main.RunUntilIdle();
    EXPECT_FALSE(screen->PresentingViewController());
    while (auto a = platform::TopAlert()) a->DismissWithClickedButtonIndex(0, false);

    // A refused write: "Setup failed", the buttons stay as tapped.
    OpenReady(1);
    if (HasFatalFailure()) return;
    sim->SetFailure(kState, AccessorySim::Fail::kRet, 607);
    Tap(1, Mode::kOff);
    ASSERT_TRUE(main.RunUntil(
        [&] { return platform::ProgressHud::Shared().GetKind() == platform::HudKind::Error; }, 30000));
    EXPECT_EQ(platform::ProgressHud::Shared().Status(), GUI::GUI_TS("Setup failed"));
    EXPECT_TRUE(P().ModeButton(1, Mode::kOff)->Selected());
    platform::NotificationCenter::Default().RemoveObserver(&token);
}

// ---- countdowns ----

TEST(CountdownMathTest, ReleaseSecondsAndLabels) {
    struct Case {
        float angle;
        int turns;
        bool mains;
        int64_t seconds;
    } cases[] = {
        {0, 0, true, 450},    {180, 0, true, 1350}, {0, 2, true, 4050},
        {270, 2, true, 4500}, {180, 2, true, 4950}, {90, 0, true, 1800},
        {90, 0, false, 0},    {89.9f, 0, true, 0},  {450 - 24.6f, 0, false, 123},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SmartCountdownMath::ReleaseSeconds(c.angle, c.turns, c.mains), c.seconds) << c.angle;
    EXPECT_EQ(SmartCountdownMath::PreviewText(90, 0), "00:00:00");
    EXPECT_EQ(SmartCountdownMath::CountdownText(3723), "01:02:03");
    EXPECT_EQ(SmartCountdownMath::CountdownText(24 * 3600 + 29 * 60 + 59), "24:29:59");
}

struct ReleaseCase {
    float angle;
    int switchOn;
    std::vector<PValue> writes;  // the countdown writes, in order
    bool followUp;               // the accepted countdown is followed by a state write
};

TEST_F(OutputTest, AReleaseOfTheMainsDialWritesItsCountdownAndTheDeviceRunsIt) {
    Start(AccessorySim::Kind::kSocket);
    if (HasFatalFailure()) return;
    const char* name = "PowerSocket.DelaySwitch";
    const std::vector<ReleaseCase> cases = {
        {0, 1, {DelayRequest(name, DelayBody(1, 1, 450, 0))}, true},
        {0, 0, {DelayRequest(name, DelayBody(0, 1, 0, 450))}, true},
        // 12 o'clock: the preview reads 00:00:00, the release 1800 s; both
        // periods go as 0, and the first tick has already cancelled.
        {90, 1, {DelayRequest(name, DelayBody(0, 0, 0, 0)), DelayRequest(name, DelayBody(1, 1, 0, 0))}, true},
        // Just right of 12 o'clock: 0 s, nothing but the tick's cancel.
        {89.9f, 1, {DelayRequest(name, DelayBody(0, 0, 0, 0))}, false},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.angle);
        Device(c.switchOn ? R"({"Switch":1})" : R"({"Switch":0})");
        OpenReady(1);
        if (HasFatalFailure()) return;
        Release(*Tree(P().Dial(1)), c.angle);
        const size_t total = c.writes.size() + (c.followUp ? 1 : 0);
        ASSERT_TRUE(UntilWrites(total));
        main.RunUntilIdle();
        ASSERT_EQ(Sets().size(), total);
        for (size_t i = 0; i < c.writes.size(); i++) {
            EXPECT_EQ(Sets()[i].name, name);
            EXPECT_EQ(Sets()[i].channel, -1);
            EXPECT_EQ(Sets()[i].len, static_cast<int>(Sets()[i].json.size()));
            EXPECT_EQ(Parse(Sets()[i].json), c.writes[i]) << Sets()[i].json;
            EXPECT_EQ(WithoutSession(DeviceWrites()[i].body), WithoutSession(Sets()[i].json));
        }
        if (c.followUp) {
            // The follow-up state write, without the indicator.
            const SetCall& f = Sets().back();
            EXPECT_EQ(f.name, kState);
            EXPECT_EQ(f.channel, -2);
            const PValue s = *Parse(f.json).Find(kState);
            for (const char* k : {"Switch", "Light", "UsbPower"}) EXPECT_EQ(s.Find(k)->AsInt(), -1) << k;
            EXPECT_EQ(s.Find("AutoSwitch")->AsInt(), 0);
            EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
        }
    }
    // The first case again, and the device's clock: the countdown runs down
    // there and switches the output off.
    Device(R"({"Switch":1})");
    OpenReady(1);
    if (HasFatalFailure()) return;
    Release(*Tree(P().Dial(1)), 0);
    ASSERT_TRUE(UntilWrites(2));
    EXPECT_EQ(P().CountdownLabel(1)->Text(), "00:07:30");
    main.Clock().Advance(1000);
    EXPECT_EQ(P().CountdownLabel(1)->Text(), "00:07:29");
    EXPECT_EQ(Parse(Stored(name)), DelayBody(1, 1, 450, 0));
    std::string answer;
    ASSERT_TRUE(sim->Control("advance 449", &answer));
    EXPECT_EQ(Parse(Stored(name)).Find("PeriodOff")->AsInt(), 1);
    ASSERT_TRUE(sim->Control("advance 1", &answer));
    EXPECT_EQ(Parse(Stored(name)), DelayBody(1, 0, 0, 0));
    EXPECT_EQ(DeviceState().Find("Switch")->AsInt(), 0);
}

struct ResumeCase {
    int64_t period;  // -1: the device keeps no countdown
    bool timer;
};

TEST_F(OutputTest, ARunningCountdownReadAtTheStartResumesAndFlipsTheOutputAtItsEndSecond) {
    Start(AccessorySim::Kind::kSocket);
    if (HasFatalFailure()) return;
    const char* name = "PowerSocket.DelaySwitch";
    for (const ResumeCase& c : {ResumeCase{3723, true}, ResumeCase{3, true}, ResumeCase{1, false},
                                ResumeCase{0, false}, ResumeCase{-1, false}}) {
        SCOPED_TRACE(c.period);
        if (c.period < 0)
            emu->EraseConfig(name);
        else
            emu->SetConfig(
                name, R"({"Mode":1,"Enable":1,"PeriodOn":0,"PeriodOff":)" + std::to_string(c.period) + "}");
        OpenReady(1);
        if (HasFatalFailure()) return;
        EXPECT_EQ(P().CountdownRunning(1), c.timer);
        EXPECT_EQ(Pager().ViewWithTag(10000) != nullptr, c.period >= 0);
        EXPECT_EQ(P().CountdownLabel(1)->Hidden(), c.period < 0);
        if (c.period == 3723) {
            EXPECT_EQ(P().CountdownLabel(1)->Text(), "01:02:03");
            EXPECT_NEAR(P().Dial(1)->Angle(), 425.4, 1e-3);
        }
        if (c.period == 3) {
            // On: at the end second the screen shows it off and rebuilds the dial.
            EXPECT_TRUE(P().ModeButton(1, Mode::kOn)->Selected());
            auto dial = Tree(P().Dial(1))->shared_from_this();
            main.Clock().Advance(2000);
            EXPECT_EQ(P().CountdownLabel(1)->Text(), "00:00:01");
            EXPECT_TRUE(P().ModeButton(1, Mode::kOn)->Selected());
            main.Clock().Advance(1000);
            EXPECT_EQ(P().CountdownLabel(1)->Text(), "00:00:00");
            EXPECT_FALSE(P().ModeButton(1, Mode::kOn)->Selected());
            EXPECT_TRUE(P().ModeButton(1, Mode::kOff)->Selected());
            EXPECT_EQ(P().ShownOn(1), 0);
            EXPECT_EQ(P().Ring(1)->Image(), P().RingsOff()[0]);
            EXPECT_NE(P().Dial(1), dial.get());
            EXPECT_FALSE(P().CountdownRunning(1));
            EXPECT_TRUE(Sets().empty());  // the device switches by itself
        }
    }
}

struct TapCase {
    int n;
    Mode m;
    const char* device;
    int cancelMode;
    size_t cancels;  // the tap's cancel, and the tick's when it takes the stopped label
    bool ticking;    // a timer still runs right after the tap
};

TEST_F(OutputTest, AModeTapDuringACountdownWritesTheStateThenTheCancel) {
    Start(AccessorySim::Kind::kSocket);
    if (HasFatalFailure()) return;
    const TapCase cases[] = {
        {1, Mode::kOn, R"({"Switch":0})", 0, 1, false},
        {1, Mode::kOff, R"({"Switch":1})", 1, 1, false},
        {1, Mode::kTimed, R"({"Switch":1})", 0, 2, false},
        {3, Mode::kOn, R"({"UsbPower":0})", 0, 1, false},
        // Output 3's timed button starts no tick: the running timer goes on.
        {3, Mode::kTimed, R"({"UsbPower":1})", 0, 1, true},
    };
    for (const TapCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(static_cast<int>(c.m)));
        Device(c.device);
        OpenReady(1);
        if (HasFatalFailure()) return;
        TBCircularSlider& dial = *Tree(P().Dial(c.n));
        Release(dial, 0);
        ASSERT_TRUE(UntilWrites(2));  // the countdown and its follow-up
        ASSERT_TRUE(main.RunUntil([&] { return P().DialFree(1) && P().DialFree(3); }, 30000));
        main.Clock().Advance(1000);
        Sets().clear();
        emu->ClearRequests();
        Tap(c.n, c.m);
        ASSERT_TRUE(UntilWrites(1 + c.cancels));
        ASSERT_EQ(Sets().size(), 1 + c.cancels);
        EXPECT_EQ(Sets()[0].name, kState);
        const char* delay = c.n == 1 ? "PowerSocket.DelaySwitch" : "PowerSocket.DelayUsbPower";
        EXPECT_EQ(Sets()[1].name, delay);
        EXPECT_EQ(Sets()[1].channel, -1);
        EXPECT_EQ(Parse(Sets()[1].json), DelayRequest(delay, DelayBody(c.cancelMode, 0, 0, 0)));
        EXPECT_EQ(Sets()[1].seq, IntelligentControlVC::kCancelSeq);
        ASSERT_TRUE(main.RunUntil([&] { return Parse(Stored(delay)).Find("Enable")->AsInt() == 0; }, 30000));
        EXPECT_TRUE(ModeBtn(c.n, c.m)->Selected());
        if (c.m == Mode::kOn || c.m == Mode::kOff) {
            // What the user chose stands, also for the next countdown's "Mode".
            const int64_t want = c.m == Mode::kOn ? 1 : 0;
            EXPECT_EQ(P().ShownOn(c.n), want);
            EXPECT_FALSE(ModeBtn(c.n, c.m == Mode::kOn ? Mode::kOff : Mode::kOn)->Selected());
        }
        EXPECT_EQ(P().CountdownRunning(c.n), c.ticking);
        // A cancel's acceptance is not a countdown: no follow-up leaves timed mode.
        ASSERT_TRUE(main.RunUntil([&] { return !platform::ProgressHud::Shared().IsVisible(); }, 30000));
        main.Clock().Advance(100);
        main.RunUntilIdle();
        EXPECT_EQ(Sets().size(), 1 + c.cancels);
        if (c.m == Mode::kTimed) {
            EXPECT_EQ(DeviceState().Find(c.n == 1 ? "AutoSwitch" : "AutoUsbPower")->AsInt(), 1);
        }
    }
}

TEST_F(OutputTest, ARefusedCountdownWriteLetsTheUserTryAgainAndTimersEndWithTheScreen) {
    Start(AccessorySim::Kind::kSocket);
    if (HasFatalFailure()) return;
    OpenReady(1);
    if (HasFatalFailure()) return;
    const char* name = "PowerSocket.DelaySwitch";
    sim->SetFailure(name, AccessorySim::Fail::kRet, 607);
    Release(*Tree(P().Dial(1)), 0);
    ASSERT_TRUE(UntilWrites(1));
    ASSERT_TRUE(main.RunUntil([&] { return P().DialFree(1); }, 30000));
    sim->SetFailure(name, AccessorySim::Fail::kNone);
    Release(*Tree(P().Dial(1)), 180);
    ASSERT_TRUE(UntilWrites(3));  // the retry and its follow-up
    EXPECT_EQ(Parse(Sets()[1].json), DelayRequest(name, DelayBody(1, 1, 1350, 0)));
    EXPECT_EQ(Sets()[2].name, kState);

    // A screen it presents leaves the countdown running; closing stops it.
    ASSERT_TRUE(P().CountdownRunning(1));
    ModeBtn(1, Mode::kTimed)->SetSelected(true);
    std::shared_ptr<platform::Button> add;
    for (auto& v : Pager().Subviews()) {
        auto b = std::dynamic_pointer_cast<platform::Button>(v);
        if (b && b->Tag() == 1 && b->CurrentImage() == "tianjia.png") add = b;
    }
    ASSERT_TRUE(add);
    add->SendActions(platform::kTouchUpInside);
    main.Clock().Advance(1000);
    ASSERT_TRUE(dynamic_cast<AddTaskVC*>(screen->PresentedViewController()));
    EXPECT_TRUE(P().CountdownRunning(1));
    screen->PresentedViewController()->DismissViewController(false);
    main.RunUntilIdle();
    Press(P().BackArea());
    main.Clock().Advance(1000);
    EXPECT_FALSE(P().CountdownRunning(1));
    EXPECT_FALSE(screen->PresentingViewController());
}

// ---- adding tasks and the task tables ----

struct AddCase {
    int tag;
    bool timed;
    int rows;      // tasks in the list
    int alertTag;  // expected refusal alert; 0 none
    const char* alertMessage;
    int tType;  // expected editor; 0 none
};

TEST_F(OutputTest, TheAddButtonsRefuseOutsideTimedModeAndAtTenTasksElseOpenTheEditor) {
    Start(AccessorySim::Kind::kSocket);
    if (HasFatalFailure()) return;
    const AddCase cases[] = {
        {1, false, 1, 20, "TJ_czfailure", 0},  {2, false, 0, 21, "TJ_ydfailure", 0},
        {3, false, 0, 22, "TJ_usbfailure", 0}, {1, true, 10, 0, "Exist_Three_Task", 0},
        {1, true, 11, 0, nullptr, 1},          {2, true, 3, 0, nullptr, 2},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + "/" + std::to_string(c.rows));
        const int n = c.tag;
        PValue::Array tasks;
        for (int i = 0; i < c.rows; i++) tasks.push_back(socket_tasks::TaskValue({800 + i, 900, 1, 1, true}));
        emu->SetConfig(socket_tasks::ConfigName(n),
                       Extention::dictionaryToJsonWithoutWritingPrettyPrinted(PValue(tasks)));
        OpenReady(1);
        if (HasFatalFailure()) return;
        // The lists of other pages are read on their first visit.
        if (n != 1) Visit((n - 1) * platform::kScreenWidth);
        ASSERT_TRUE(main.RunUntil([&] { return P().TaskReply(n).type() == PValue::Type::Dict; }, 30000));
        ModeBtn(n, Mode::kTimed)->SetSelected(c.timed);
        std::shared_ptr<platform::Button> add;
        for (auto& v : Pager().Subviews()) {
            auto b = std::dynamic_pointer_cast<platform::Button>(v);
            if (b && b->Tag() == c.tag && b->CurrentImage() == "tianjia.png") add = b;
        }
        ASSERT_TRUE(add);
        add->SendActions(platform::kTouchUpInside);
        main.Clock().Advance(1000);
        auto* editor = dynamic_cast<AddTaskVC*>(screen->PresentedViewController());
        if (c.tType) {
            ASSERT_TRUE(editor);
            EXPECT_EQ(AddTaskProbe(*editor).CType(), -1);
            EXPECT_EQ(AddTaskProbe(*editor).Command(), 202);
            EXPECT_EQ(AddTaskProbe(*editor).CurNum(), c.rows);
            EXPECT_EQ(AddTaskProbe(*editor).TType(), c.tType);
            // Saved: the list is read again and the table grows.
            editor->btnOneClicked();
            editor->btnConfirmClicked();
            auto* table = Tree(P().TaskTable(n));
            ASSERT_TRUE(main.RunUntil(
                [&] {
                    main.Clock().Advance(50);
                    return table->NumberOfRows(0) == c.rows + 1 &&
                           !platform::ProgressHud::Shared().IsVisible();
                },
                30000));
        } else {
            EXPECT_FALSE(editor);
            auto alert = platform::TopAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->Tag(), c.alertTag);
            EXPECT_EQ(alert->Message(), GUI::GUI_TS(c.alertMessage));
            alert->PressButton(0);
        }
        main.RunUntilIdle();
    }
}

TEST_F(OutputTest, TheBulbSocketsSecondAddButtonAddsToTheUsbList) {
    Start(AccessorySim::Kind::kBulb);
    if (HasFatalFailure()) return;
    // The second page's add button, its list read on the page's first visit.
    std::shared_ptr<platform::Button> add;
    auto openReady = [&](int ability) {
        Ability(ability);
        OpenReady(3);
        if (HasFatalFailure()) return;
        ASSERT_EQ(P().Ability(), ability);
        Visit(platform::kScreenWidth);
        ASSERT_TRUE(main.RunUntil([&] { return P().TaskReply(3).type() == PValue::Type::Dict; }, 30000));
        ModeBtn(3, Mode::kTimed)->SetSelected(true);
        add.reset();
        for (auto& v : Pager().Subviews()) {
            auto b = std::dynamic_pointer_cast<platform::Button>(v);
            if (b && b->Tag() == 2 && b->CurrentImage() == "tianjia.png") add = b;
        }
        ASSERT_TRUE(add);
    };
    // Without the accessory's authority this button refuses.
    openReady(0);
    if (HasFatalFailure()) return;
    add->SendActions(platform::kTouchUpInside);
    EXPECT_EQ(platform::ProgressHud::Shared().Status(), GUI::GUI_TS("Get_Socket_Info"));
    EXPECT_FALSE(screen->PresentedViewController());
    platform::ProgressHud::Shared().Dismiss();
    openReady(1);
    if (HasFatalFailure()) return;
    add->SendActions(platform::kTouchUpInside);
    add->SendActions(platform::kTouchUpInside);  // one editor at most
    main.Clock().Advance(1000);
    auto* editor = dynamic_cast<AddTaskVC*>(screen->PresentedViewController());
    ASSERT_TRUE(editor);
    EXPECT_EQ(AddTaskProbe(*editor).TType(), 3);
    editor->btnOneClicked();
    editor->btnConfirmClicked();
    ASSERT_TRUE(main.RunUntil(
        [&] {
            main.Clock().Advance(50);
            return P().TaskRows(3) == 1;
        },
        30000));
    EXPECT_EQ(Parse(Stored("PowerSocket.AutoUsb")).AsArray().size(), 1u);
}

TEST_F(OutputTest, TaskRowsShowTimesAndDaysAndAreInertOutsideTimedMode) {
    Start(AccessorySim::Kind::kSocket);
    if (HasFatalFailure()) return;
    emu->SetConfig("PowerSocket.AutoLight",
                   Extention::dictionaryToJsonWithoutWritingPrettyPrinted(
                       PValue(PValue::Array{socket_tasks::TaskValue({830, 2200, 129, 127, true}),
                                            socket_tasks::TaskValue({0, 5, 0, 64, false})})));
    OpenReady(1);
    if (HasFatalFailure()) return;
    Visit(platform::kScreenWidth);
    ASSERT_TRUE(main.RunUntil([&] { return P().TaskRows(2) == 2; }, 30000));
    auto& t = *Tree(P().TaskTable(2));
    ASSERT_EQ(t.NumberOfRows(0), 2);
    auto cell = std::dynamic_pointer_cast<USBTableViewCell>(t.CellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(TaskRowProbe(*cell).StartTime().Text(), "8:30");
    EXPECT_EQ(TaskRowProbe(*cell).EndTime().Text(), "22:00");
    EXPECT_EQ(TaskRowProbe(*cell).StartDays().Text(), Extention::getWeekTimeStringWithBinaryString(1));
    EXPECT_EQ(TaskRowProbe(*cell).EndDays().Text(), Extention::getWeekTimeStringWithBinaryString(127));
    EXPECT_EQ(TaskRowProbe(*cell).Image()->Image(), "444.png");
    EXPECT_EQ(TaskRowProbe(*cell).StartTime().TextColor(), platform::Color::RGB(200, 200, 200));
    EXPECT_TRUE(std::dynamic_pointer_cast<CZTableViewCell>(Tree(P().TaskTable(1))->CellForRow({0, 0})));
    // Outside timed mode a tap opens nothing.
    t.SelectRow({0, 1});
    main.Clock().Advance(1000);
    EXPECT_FALSE(screen->PresentedViewController());
    // In timed mode the rows are live and a tap edits its task.
    ModeBtn(2, Mode::kTimed)->SetSelected(true);
    t.ReloadData();
    cell = std::dynamic_pointer_cast<USBTableViewCell>(t.CellForRow({0, 1}));
    EXPECT_EQ(TaskRowProbe(*cell).StartTime().TextColor(), platform::Color::RGB(100, 179, 52));
    EXPECT_EQ(TaskRowProbe(*cell).Open().TextColor(), platform::Color::Black());
    t.SelectRow({0, 1});
    main.Clock().Advance(1000);
    auto* editor = dynamic_cast<AddTaskVC*>(screen->PresentedViewController());
    ASSERT_TRUE(editor);
    EXPECT_EQ(AddTaskProbe(*editor).CType(), 1);
    EXPECT_EQ(AddTaskProbe(*editor).Command(), 209);
    EXPECT_EQ(AddTaskProbe(*editor).TType(), 2);
    EXPECT_EQ(AddTaskProbe(*editor).CurNum(), 2);
}

class Delegate : public RefreshDeviceStateProtocol {
public:
    void refreshDeviceStateAtIndex(int i) override { got.push_back(i); }
    std::vector<int> got;
};

TEST_F(OutputTest, BackTellsTheDelegateAndTakesTheDialsAway) {
    Start(AccessorySim::Kind::kSocket);
    if (HasFatalFailure()) return;
    OpenReady(1);
    if (HasFatalFailure()) return;
    auto d = std::make_shared<Delegate>();
    screen->SetDeviceDelegate(d, 4);
    Press(P().BackArea());
    main.Clock().Advance(1000);
    EXPECT_EQ(d->got, std::vector<int>{4});
    for (int tag : {10000, 10001, 10002}) EXPECT_FALSE(Pager().ViewWithTag(tag)) << tag;
    EXPECT_FALSE(screen->PresentingViewController());
}

}  // namespace
