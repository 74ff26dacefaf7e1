// The outputs of the control screen: the kept state object, its writes and
// its display on the mode buttons; the countdowns of the three outputs
// (dial release, one-second timers, reads and writes of the countdown
// objects); the mode buttons; the timed-task tables and the task editor.
// Every answer is taken by its configuration name. The writes go through
// the socket screens' SDK calls (socket_tasks::Calls). Main thread.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "app/smart/SmartCountdownMath.h"
#include "app/smart/SmartOutputs.h"
#include "app/socket/AddTaskVC.h"
#include "app/socket/TimeTaskCells.h"
#include "app/socket/TimedTasks.h"
#include "platform/Application.h"
#include "platform/Notifications.h"

using namespace platform;

namespace {

constexpr const char* kSocketState = "OPPowerSocketGet";
constexpr int kStateChannel = -2;
constexpr int kDelayChannel = -1;
constexpr int kTimeoutMs = 15000;
constexpr int kWrongPassword = -11301;
constexpr int kNoOfflineNotice = -10005;
constexpr int kWrongPasswordTag = 11301;
constexpr const char* kStopped = "00:00:00";

constexpr const char* kDelayNames[] = {"PowerSocket.DelaySwitch", "PowerSocket.DelayLight",
                                       "PowerSocket.DelayUsbPower"};

int64_t NowSeconds() {
    return WallMs() / 1000;
}

bool IsDict(const PValue* v) {
    return v && v->type() == PValue::Type::Dict;
}

// {"name": N, "Ret": 100, "SessionID": "0x1234", N: body}.
PValue DelayRequest(const char* name, const PValue& body) {
    return PValue(PValue::Dict{{"name", name}, {"Ret", 100}, {"SessionID", "0x1234"}, {name, body}});
}

PValue CountdownBody(int64_t mode, int64_t enable, int64_t off, int64_t on) {
    return PValue(PValue::Dict{{"Mode", mode}, {"Enable", enable}, {"PeriodOff", off}, {"PeriodOn", on}});
}

bool Selected(const std::shared_ptr<Button>* b) {
    return b && *b && (*b)->Selected();
}

void Select(const std::shared_ptr<Button>* b, bool on) {
    if (b && *b) (*b)->SetSelected(on);
}

}  // namespace

SmartOutputs::SmartOutputs(Hooks hooks, std::shared_ptr<SmartPanel> panel,
                           std::shared_ptr<SmartTaskTables> tasks)
    : hooks_(std::move(hooks)), panel_(std::move(panel)), tasks_(std::move(tasks)) {}

SmartOutputs::~SmartOutputs() {
    NotificationCenter::Default().RemoveObserver(this);
    StopAllTimers();
}

// ---- the outputs' fields ----

SmartOutputs::Output SmartOutputs::Out(int n) {
    switch (n) {
        case 1:
            return {1,
                    "Switch",
                    "AutoSwitch",
                    kDelayNames[0],
                    10000,
                    &panel_->V().OneONbut,
                    &panel_->V().OneOFFbut,
                    &panel_->V().OneNZbut,
                    nullptr,
                    &panel_->V().OneWhitebut,
                    &panel_->V().timeLab,
                    &timeStr,
                    &OnOff,
                    &Ysangel,
                    &angell,
                    &theDate,
                    &Period,
                    &issucswitch,
                    &CZStart,
                    &onyes,
                    &SwitchNumber,
                    &DelaySwitchDic,
                    &SwitchTimer};
        case 2:
            return {2,
                    "Light",
                    "AutoLight",
                    kDelayNames[1],
                    10001,
                    &panel_->V().TwoONbut,
                    &panel_->V().TwoOFFbut,
                    &panel_->V().TwoNZbut,
                    &panel_->V().TwoZDbut,
                    &panel_->V().TwoWhitebut,
                    &panel_->V().YdtimeLab,
                    &YDtimeStr,
                    &YDOnOff,
                    &YDYsangel,
                    &Ydangell,
                    &YdtheDate,
                    &YdPeriod,
                    &issuclight,
                    &YDStart,
                    &twoYes,
                    &YDNumber,
                    &YdDelaySwitchDic,
                    &YdTimer};
        default:
            return {3,
                    "UsbPower",
                    "AutoUsbPower",
                    kDelayNames[2],
                    10002,
                    &panel_->V().ThreeONbut,
                    &panel_->V().ThreeOFFbut,
                    &panel_->V().ThreeNZbut,
                    &panel_->V().ThreeZDbut,
                    &panel_->V().ThreeWhitebut,
                    &panel_->V().USBtimeLab,
                    &USBtimeStr,
                    &USBOnOff,
                    &USBYsangel,
                    &USBangel,
                    &USBtheDate,
                    &USBPeriod,
                    &issucUsb,
                    &USBStart,
                    &threeYes,
                    &USBNumber,
                    &USBDelaySwitchDic,
                    &USBTimer};
    }
}

int SmartOutputs::OutputOfDelay(const char* name) {
    for (int i = 0; i < 3; i++)
        if (std::strcmp(name, kDelayNames[i]) == 0) return i + 1;
    return 0;
}

int SmartOutputs::RingIndex(int n) const {
    if (n < 3) return n - 1;
    return hooks_.kind() == 1 ? 2 : hooks_.kind() == 3 ? 1 : -1;
}

// The output's two state fields and its ring picture.
void SmartOutputs::ShowOutput(int n, bool on) {
    Output o = Out(n);
    *o.onOff = *o.ys = on ? 1 : 0;
    const int i = RingIndex(n);
    const auto& pictures = on ? panel_->RingsOn() : panel_->RingsOff();
    if (*o.ring && i >= 0 && static_cast<size_t>(i) < pictures.size())
        (*o.ring)->SetImage(pictures[static_cast<size_t>(i)]);
}

// ---- the state object ----

void SmartOutputs::updateDicWith(int64_t value, const std::string& key) {
    if (mySocketD.type() != PValue::Type::Dict) return;
    const PValue* state = mySocketD.Find(kSocketState);
    if (!IsDict(state)) return;
    PValue copy = *state;
    copy.MutableDict()[key] = PValue(value);
    mySocketD.MutableDict()[kSocketState] = std::move(copy);
}

void SmartOutputs::WriteState() {
    const std::string json = Extention::dictionaryToJson(mySocketD);
    socket_tasks::Calls().set(hooks_.msgHandle(), hooks_.serial().c_str(), kSocketState, json.c_str(),
                              static_cast<int>(json.size()), kStateChannel, kTimeoutMs, 0);
}

// The members an action writes (the table of values per action).
void SmartOutputs::SetActionMembers(int n, Mode m) {
    static constexpr const char* kStates[] = {"Switch", "Light", "UsbPower"};
    Output o = Out(n);
    for (int k = 1; k <= 3; k++) {
        int64_t v = -1;
        if (k == n && m == Mode::kOn) v = 1;
        if (k == n && m == Mode::kOff) v = 0;
        updateDicWith(v, kStates[k - 1]);
    }
    updateDicWith(m == Mode::kTimed ? 1 : 0, o.autoKey);
    auto sensors = [this](int64_t sw, int64_t light, int64_t usb) {
        updateDicWith(sw, "SensorSwitch");
        updateDicWith(light, "SensorLight");
        updateDicWith(usb, "SensorUsbPower");
    };
    if (n == 1 && m == Mode::kTimed) sensors(-1, -1, -1);
    if (n == 2 && m == Mode::kSensor) sensors(-1, 1, -1);
    if (n == 2 && m != Mode::kSensor && light) sensors(-1, 0, -1);
    if (n == 3 && m == Mode::kSensor) sensors(-1, -1, 1);
    if (n == 3 && m != Mode::kSensor && USB) sensors(-1, -1, 0);
}

void SmartOutputs::OnStateRead(SWndMsg* msg) {
    const int r = msg->param1;
    if (r < 0) {
        if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
        if (r == kWrongPassword) {
            auto a = std::make_shared<AlertView>(
                GUI::GUI_TS("warning"), GUI::GUI_TS("password_invalid_and_go_to_change"), hooks_.alerts(),
                GUI::GUI_TS("OK"), std::vector<std::string>{});
            a->SetTag(kWrongPasswordTag);
            a->Show();
            if (hooks_.passwordError) hooks_.passwordError();
        } else {
            GUI::ShowNError(r);
        }
        if (r != kWrongPassword && r != kNoOfflineNotice)
            NotificationCenter::Default().Post("SocketOffLineInfo", std::any(hooks_.serial()));
        return;
    }
    ProgressHud::Shared().Dismiss();
    if (!msg->pObject || !*msg->pObject) {
        auto a = std::make_shared<AlertView>("", GUI::GUI_TS("Get_Socket_Info_Failed"),
                                             std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                             std::vector<std::string>{});
        a->Show();
        std::weak_ptr<SmartOutputs> weak = weak_from_this();
        RunLoop::Main().PostDelayed(100, [weak] {
            if (auto self = weak.lock()) {
                self->StopAllTimers();
                if (self->hooks_.close) self->hooks_.close();
            }
        });
        return;
    }
    auto dict = XValue::ToDictionary(msg->pObject);
    if (!dict || dict->type() != PValue::Type::Dict) return;
    // The display keeps the opener's state and the user's changes since.
    mySocketD = std::move(*dict);
}

void SmartOutputs::OnStateWrite(SWndMsg* msg) {
    ProgressHud::Shared().Dismiss();
    if (msg->param1 < 0) ProgressHud::Shared().ShowError(GUI::GUI_TS("Setup failed"));
}

void SmartOutputs::refreshUIWithDictionary(const PValue& reply) {
    const PValue* s = reply.Find(kSocketState);
    if (!IsDict(s)) return;
    if (s->Find("SensorLight")) light = true;
    if (s->Find("SensorUsbPower")) USB = true;
    auto get = [s](const char* key) { return XValue::GetIntValue(s, key); };
    // Mains switch.
    const int a1 = get("AutoSwitch");
    if (a1 == 0) {
        Select(&panel_->V().OneNZbut, false);
        const bool on = get("Switch") != 0;
        Select(&panel_->V().OneONbut, on);
        Select(&panel_->V().OneOFFbut, !on);
        ShowOutput(1, on);
    } else if (a1 == 1) {
        Select(&panel_->V().OneNZbut, true);
        Select(&panel_->V().OneONbut, false);
        Select(&panel_->V().OneOFFbut, false);
        if (panel_->V().timeLab) panel_->V().timeLab->SetHidden(true);
        if (panel_->Pager())
            if (View* d = panel_->Pager()->ViewWithTag(10000)) d->RemoveFromSuperview();
        ShowOutput(1, get("Switch") != 0);
    }
    // Night light and USB output.
    struct Keys {
        int n;
        const char *autoKey, *sensorKey, *state;
    };
    for (const Keys& k : {Keys{2, "AutoLight", "SensorLight", "Light"},
                          Keys{3, "AutoUsbPower", "SensorUsbPower", "UsbPower"}}) {
        Output o = Out(k.n);
        const int a = get(k.autoKey);
        const bool on = get(k.state) != 0;
        auto takeDialAway = [&] {
            if (*o.label) (*o.label)->SetHidden(true);
            if (panel_->Pager())
                if (View* d = panel_->Pager()->ViewWithTag(o.tag)) d->RemoveFromSuperview();
        };
        if (a == 0) {
            Select(o.timed, false);
            const int sensor = get(k.sensorKey);
            if (sensor == 0) {
                Select(o.sensor, false);
                Select(o.on, on);
                Select(o.off, !on);
                ShowOutput(k.n, on);
            } else if (sensor == 1) {
                takeDialAway();
                ShowOutput(k.n, on);
                Select(o.on, false);
                Select(o.off, false);
                Select(o.sensor, true);
            }
        } else if (a == 1) {
            takeDialAway();
            Select(o.timed, true);
            Select(o.sensor, false);
            Select(o.on, false);
            Select(o.off, false);
            ShowOutput(k.n, on);
        }
    }
    tasks_->ReloadAll();
}

// ---- mode buttons ----

void SmartOutputs::Bind(Button& b, Mode m, int n) {
    b.AddTarget(weak_from_this(), kTouchUpInside,
                [this, m, n](Control& c) { ModeTap(n, m, static_cast<Button&>(c)); });
}

void SmartOutputs::RebuildDial(int n) {
    panel_->RebuildDial(n);
}

void SmartOutputs::BindModeButtons() {
    for (int n = 1; n <= 3; n++) {
        const Output o = Out(n);
        const std::pair<std::shared_ptr<Button>*, Mode> bindings[] = {
            {o.on, Mode::kOn}, {o.off, Mode::kOff}, {o.timed, Mode::kTimed}, {o.sensor, Mode::kSensor}};
        for (const auto& b : bindings)
            if (b.first && *b.first) Bind(**b.first, b.second, n);
    }
}

void SmartOutputs::ModeTap(int n, Mode m, Button& sender) {
    Output o = Out(n);
    const bool onOff = m == Mode::kOn || m == Mode::kOff;
    if (n == 2 && hooks_.ability() == 0) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Get_Socket_Info"));
        return;
    }
    if (onOff) {
        if (*o.label && (*o.label)->Hidden()) (*o.label)->SetHidden(false);
        View* dial = panel_->Pager() ? panel_->Pager()->ViewWithTag(o.tag) : nullptr;
        if (!dial || !dial->Hidden()) RebuildDial(n);
    } else {
        *o.preview = kStopped;
        if (*o.label) {
            (*o.label)->SetHidden(true);
            (*o.label)->SetText("");
        }
    }
    if (m == Mode::kSensor && !(n == 2 ? light : USB)) {
        auto a = std::make_shared<AlertView>(GUI::GUI_TS("Tips"), GUI::GUI_TS("ShengJi_TS"), hooks_.alerts(),
                                             GUI::GUI_TS("OK"), std::vector<std::string>{});
        a->SetTag(n == 2 ? 15 : 16);
        a->Show();
        return;
    }
    if (sender.Selected()) return;
    if (onOff) *o.onOff = *o.ys = m == Mode::kOn ? 1 : 0;
    SetActionMembers(n, m);
    *o.date = NowSeconds();
    WriteState();
    if (*o.started) {
        if (onOff) *o.onOff = *o.ys = m == Mode::kOn ? 1 : 0;
        WriteDelay(n, CountdownBody(m == Mode::kOff ? 1 : 0, 0, 0, 0), kCancelSeq);
        if (!(n == 3 && !onOff)) StartTimer(n);
    }
    for (auto* b : {o.on, o.off, o.timed, o.sensor}) Select(b, b && b->get() == &sender);
    if (onOff) {
        // The first tick above ends the countdown and shows the output
        // switched the other way; what the user chose stands.
        ShowOutput(n, m == Mode::kOn);
    } else if (panel_->Pager()) {
        if (View* d = panel_->Pager()->ViewWithTag(o.tag)) d->RemoveFromSuperview();
    }
    tasks_->Reload(n);
    ProgressHud::Shared().Show("", HudMask::Black);
}

// ---- countdowns ----

void SmartOutputs::WriteDelay(int n, const PValue& body, int seq) {
    const char* name = kDelayNames[n - 1];
    const std::string json = Extention::dictionaryToJson(DelayRequest(name, body));
    socket_tasks::Calls().set(hooks_.msgHandle(), hooks_.serial().c_str(), name, json.c_str(),
                              static_cast<int>(json.size()), kDelayChannel, kTimeoutMs, seq);
}

void SmartOutputs::Release(int n, TBCircularSlider& dial) {
    Output o = Out(n);
    const bool beforeNoon = dial.angle >= 0 && dial.angle <= 90;
    if (*o.first && (n != 2 || !beforeNoon)) {
        *o.turns = 0;
        *o.first = false;
    }
    const int64_t secs = SmartCountdownMath::ReleaseSeconds(dial.angle, *o.turns, n == 1);
    *o.date = NowSeconds() + secs;
    *o.seconds = secs;
    if (n != 2) StartTimer(n);
    const bool on = *o.onOff != 0;
    PValue body = CountdownBody(*o.ys, 1, on ? secs : 0, on ? 0 : secs);
    if (n == 1) {
        if (secs == 0) return;
        if (*o.preview == kStopped) body = CountdownBody(*o.ys, 1, 0, 0);
        CZsmallDic = body;
    }
    if (Selected(o.timed) || Selected(o.sensor) || !*o.issuc) return;
    *o.issuc = false;
    WriteDelay(n, body, 0);
    if (n == 2) StartTimer(n);
}

void SmartOutputs::StartTimer(int n) {
    Output o = Out(n);
    StopTimer(n);
    std::weak_ptr<SmartOutputs> weak = weak_from_this();
    auto timer = Timer::Schedule(1000, true, [weak, n](Timer&) {
        if (auto self = weak.lock()) self->Tick(n);
    });
    *o.timer = timer;
    timer->Fire();  // the tick may stop it at once
}

void SmartOutputs::StopTimer(int n) {
    Output o = Out(n);
    if (*o.timer) (*o.timer)->Invalidate();
    o.timer->reset();
}

void SmartOutputs::StopAllTimers() {
    for (int n = 1; n <= 3; n++) StopTimer(n);
}

void SmartOutputs::Tick(int n) {
    Output o = Out(n);
    *o.started = true;
    const int64_t end = *o.date, now = NowSeconds();
    auto* dial =
        panel_->Pager() ? dynamic_cast<TBCircularSlider*>(panel_->Pager()->ViewWithTag(o.tag)) : nullptr;
    auto showLabel = [&](const std::string& text) {
        if (!*o.label) return;
        (*o.label)->SetTextColor(Color::White());
        (*o.label)->SetText(text);
    };
    if (*o.preview == kStopped) {
        WriteDelay(n, CountdownBody(0, 0, 0, 0), kCancelSeq);
        if (dial) dial->turnsNumber = 0;
        StopTimer(n);
    } else if (end > now) {
        const int64_t r = end - now;
        showLabel(SmartCountdownMath::CountdownText(r));
        const float x = static_cast<float>(r % 1800) * 360.0f / 1800.0f;
        if (dial && dial->canCountdown) dial->angle = 450.0f - x;
        if (dial) {
            std::weak_ptr<View> weakDial = dial->shared_from_this();
            RunLoop::Main().Post([weakDial] {
                if (auto d = std::static_pointer_cast<TBCircularSlider>(weakDial.lock())) d->reDrawMyView();
            });
        }
    } else if (end == now) {
        showLabel(kStopped);
        StopTimer(n);
        const bool nowOn = *o.onOff == 0;
        ShowOutput(n, nowOn);
        Select(o.on, nowOn);
        Select(o.off, !nowOn);
        if (n == 3 && *o.label) (*o.label)->SetHidden(false);
        RebuildDial(n);
    } else {
        StopTimer(n);
        showLabel(kStopped);
        if (n == 1 && dial && dial->canCountdown) {
            dial->angle = 450;
            dial->reDrawMyView();
        }
    }
}

void SmartOutputs::OnDelayRead(int n, SWndMsg* msg) {
    if (msg->param1 < 1) return;
    auto dict = XValue::ToDictionary(msg->pObject);
    if (!dict || dict->type() != PValue::Type::Dict) return;
    Output o = Out(n);
    *o.delayDic = *dict;
    const PValue* body = dict->Find(o.delay);
    if (IsDict(body)) {
        *o.period = XValue::GetIntValue(body, "PeriodOff");
        *o.date = NowSeconds() + *o.period;
        if (*o.period > 1) StartTimer(n);
    } else {
        // The accessory has no countdown for this output.
        if (panel_->Pager())
            if (View* d = panel_->Pager()->ViewWithTag(o.tag)) d->RemoveFromSuperview();
        if (*o.label) (*o.label)->SetHidden(true);
    }
}

void SmartOutputs::OnDelayWrite(int n, SWndMsg* msg) {
    Output o = Out(n);
    // A refused or lost write frees the dial for another try.
    *o.issuc = true;
    if (msg->param1 < 1 || msg->seq == kCancelSeq) return;
    // The accepted countdown takes the output out of its timed and sensor modes.
    for (const char* key : {"Switch", "Light", "UsbPower"}) updateDicWith(-1, key);
    updateDicWith(0, o.autoKey);
    if (n == 2) updateDicWith(0, "SensorLight");
    if (n == 3) updateDicWith(0, "SensorUsbPower");
    WriteState();
}

// ---- dial notifications ----

void SmartOutputs::Observe(const char* forward, const char* backward, int32_t* countdownTurns,
                           int32_t* previewTurns) {
    auto number = [](const Notification& n) -> int32_t {
        const PValue* info = std::any_cast<PValue>(&n.userInfo);
        return info ? XValue::GetIntValue(info, "number") : 0;
    };
    auto& nc = NotificationCenter::Default();
    for (const char* base : {forward, backward}) {
        nc.AddObserver(this, base,
                       [countdownTurns, number](const Notification& n) { *countdownTurns = number(n); });
        nc.AddObserver(this, std::string(base) + "11",
                       [previewTurns, number](const Notification& n) { *previewTurns = number(n); });
    }
}

void SmartOutputs::ObserveDials() {
    Observe("tongzhi", "jiantongzhi", &SwitchNumber, &SwitchNum);
    Observe("YDtongzhi", "YDjiantongzhi", &YDNumber, &YDNum);
    Observe("USBtongzhi", "USBjiantongzhi", &USBNumber, &USBNum);
}

// ---- countdown preview ----

void SmartOutputs::ShowPreview(TBCircularSlider& dial, const std::shared_ptr<Label>& label, int turns,
                               std::string* last) {
    *last = SmartCountdownMath::PreviewText(dial.angle, turns);
    if (!label) return;
    label->SetTextColor(Color::White());
    label->SetText(*last);
}

void SmartOutputs::Preview(int n, TBCircularSlider& dial) {
    if (n == 1) {
        if (onyes) SwitchNum = 0;
        ShowPreview(dial, panel_->V().timeLab, SwitchNum, &timeStr);
    } else if (n == 2) {
        ShowPreview(dial, panel_->V().YdtimeLab, YDNum, &YDtimeStr);
    } else {
        ShowPreview(dial, panel_->V().USBtimeLab, USBNum, &USBtimeStr);
    }
}

void SmartOutputs::DialMade(int n) {
    if (n == 1) SwitchNum = SwitchNumber = 0;
    if (n == 2) YDNum = YDNumber = 0;
    if (n == 3) USBNum = USBNumber = 0;
}

// ---- the results of this file's configurations ----

bool SmartOutputs::OnResult(SWndMsg* msg) {
    const char* cfg = msg->szStr ? msg->szStr : "";
    const bool read = msg->id == EMSG_DEV_GET_CONFIG_JSON;
    if (msg->id != EMSG_DEV_GET_CONFIG_JSON && msg->id != EMSG_DEV_SET_CONFIG_JSON) return false;
    if (std::strcmp(cfg, kSocketState) == 0) {
        read ? OnStateRead(msg) : OnStateWrite(msg);
        return true;
    }
    if (const int n = OutputOfDelay(cfg)) {
        read ? OnDelayRead(n, msg) : OnDelayWrite(n, msg);
        return true;
    }
    return false;
}
