// The outputs of the control screen: the kept state object, its writes and
// its display on the mode buttons; the countdowns of the three outputs
// (dial release, one-second timers, reads and writes of the countdown
// objects); the mode buttons; the timed-task tables and the task editor.
// Every answer is taken by its configuration name. The writes go through
// the socket screens' SDK calls (socket_tasks::Calls). Main thread.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/settings/NewSocketSettingVC.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "app/smart/IntelligentControlVC.h"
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
// Also a signal: Tick takes a preview text equal to this as the order to cancel the countdown.
constexpr const char* kStopped = "00:00:00";

// Indexed by output number minus one; WriteDelay, Out and OutputOfDelay all rely on this order.
constexpr const char* kDelayNames[] = {"PowerSocket.DelaySwitch", "PowerSocket.DelayLight",
                                       "PowerSocket.DelayUsbPower"};

// Whole seconds, so that Tick can meet a deadline exactly with end == now.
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

// off and on are periods in seconds. In the bodies built here at most one of them is nonzero, the
// one for the switch that lies ahead.
PValue CountdownBody(int64_t mode, int64_t enable, int64_t off, int64_t on) {
    return PValue(PValue::Dict{{"Mode", mode}, {"Enable", enable}, {"PeriodOff", off}, {"PeriodOn", on}});
}

// Takes the address of a button field, because both the address and the field can be null: output
// 1 has no sensor button, and a button may not have been built. Either counts as not selected.
bool Selected(const std::shared_ptr<Button>* b) {
    return b && *b && (*b)->Selected();
}

void Select(const std::shared_ptr<Button>* b, bool on) {
    if (b && *b) (*b)->SetSelected(on);
}

}  // namespace

// ---- the outputs' fields ----

IntelligentControlVC::Output IntelligentControlVC::Out(int n) {
    // The record points at this screen's own fields for one output, so the shared code below
    // serves all three and its writes change the screen itself. The initializers are positional
    // and must follow the member order of Output; two swapped fields of the same type would still
    // compile. Output 1 has nullptr for its sensor button. A number other than 1 and 2 gives
    // output 3.
    switch (n) {
        case 1:
            return {1,          "Switch",  "AutoSwitch",  kDelayNames[0],  10000,        &OneONbut,
                    &OneOFFbut, &OneNZbut, nullptr,       &OneWhitebut,    &timeLab,     &timeStr,
                    &OnOff,     &Ysangel,  &angell,       &theDate,        &Period,      &issucswitch,
                    &CZStart,   &onyes,    &SwitchNumber, &DelaySwitchDic, &SwitchTimer, &Onetable,
                    &_numRow,   &_config1, &arr1};
        case 2:
            return {2,          "Light",    "AutoLight", kDelayNames[1],    10001,      &TwoONbut,
                    &TwoOFFbut, &TwoNZbut,  &TwoZDbut,   &TwoWhitebut,      &YdtimeLab, &YDtimeStr,
                    &YDOnOff,   &YDYsangel, &Ydangell,   &YdtheDate,        &YdPeriod,  &issuclight,
                    &YDStart,   &twoYes,    &YDNumber,   &YdDelaySwitchDic, &YdTimer,   &Twotable,
                    &_numRow2,  &_config2,  &arr2};
        default:
            return {3,           "UsbPower",         "AutoUsbPower", kDelayNames[2],
                    10002,       &ThreeONbut,        &ThreeOFFbut,   &ThreeNZbut,
                    &ThreeZDbut, &ThreeWhitebut,     &USBtimeLab,    &USBtimeStr,
                    &USBOnOff,   &USBYsangel,        &USBangel,      &USBtheDate,
                    &USBPeriod,  &issucUsb,          &USBStart,      &threeYes,
                    &USBNumber,  &USBDelaySwitchDic, &USBTimer,      &Threetable,
                    &_numRow3,   &_config3,          &arr3};
    }
}

int IntelligentControlVC::OutputOfTable(int tag) {
    return tag == 1000 ? 1 : tag == 1001 ? 2 : 3;
}

// Returns 0 for a foreign name, which OnOutputResult uses as false to go on to the next kind of
// configuration. PowerSocket.DelayLight gives 2.
int IntelligentControlVC::OutputOfDelay(const char* name) {
    for (int i = 0; i < 3; i++)
        if (std::strcmp(name, kDelayNames[i]) == 0) return i + 1;
    return 0;
}

int IntelligentControlVC::OutputOfTasks(const char* name) {
    for (int n = 1; n <= 3; n++)
        if (std::strcmp(name, socket_tasks::ConfigName(n)) == 0) return n;
    return 0;
}

int IntelligentControlVC::RingIndex(int n) const {
    // Outputs 1 and 2 have the fixed places 0 and 1 in the picture arrays. The place of output 3
    // depends on the device type, 2 for dectype 1 and 1 for dectype 3; other types give -1, for
    // which ShowOutput sets no picture.
    if (n < 3) return n - 1;
    return dectype == 1 ? 2 : dectype == 3 ? 1 : -1;
}

// The output's two state fields and its ring picture.
void IntelligentControlVC::ShowOutput(int n, bool on) {
    Output o = Out(n);
    *o.onOff = *o.ys = on ? 1 : 0;
    const int i = RingIndex(n);
    const auto& pictures = on ? lastarr : arr;
    // The picture arrays may be shorter than the index. The two state fields are set even when no
    // picture can be, since Release and Tick read the state from them.
    if (*o.ring && i >= 0 && static_cast<size_t>(i) < pictures.size())
        (*o.ring)->SetImage(pictures[static_cast<size_t>(i)]);
}

// ---- the state object ----

void IntelligentControlVC::updateDicWith(int64_t value, const std::string& key) {
    // Without a state object read or handed over earlier there is nothing to change, and the call
    // does nothing. Find gives only a const view into mySocketD, so the state is copied, changed
    // and put back under the same key.
    if (mySocketD.type() != PValue::Type::Dict) return;
    const PValue* state = mySocketD.Find(kSocketState);
    if (!IsDict(state)) return;
    PValue copy = *state;
    copy.MutableDict()[key] = PValue(value);
    mySocketD.MutableDict()[kSocketState] = std::move(copy);
}

// Sends the whole kept object and not just the changed members, so updateDicWith has to be called
// for each change before this.
void IntelligentControlVC::WriteState() {
    const std::string json = Extention::dictionaryToJson(mySocketD);
    socket_tasks::Calls().set(MsgHandle(), devID.c_str(), kSocketState, json.c_str(),
                              static_cast<int>(json.size()), kStateChannel, kTimeoutMs, 0);
}

// The members an action writes (the table of values per action).
void IntelligentControlVC::SetActionMembers(int n, Mode m) {
    static constexpr const char* kStates[] = {"Switch", "Light", "UsbPower"};
    Output o = Out(n);
    // All three state members are rewritten: the output acted on gets 1 or 0 for on and off, and
    // -1 goes to the others and to an output entering timed or sensor mode. On for output 2 writes
    // Switch -1, Light 1, UsbPower -1; Timed for it writes -1 three times.
    for (int k = 1; k <= 3; k++) {
        int64_t v = -1;
        if (k == n && m == Mode::kOn) v = 1;
        if (k == n && m == Mode::kOff) v = 0;
        updateDicWith(v, kStates[k - 1]);
    }
    // Only the output's own automatic member changes here, so choosing on, off or the sensor takes
    // this output out of its schedule and leaves the schedules of the others.
    updateDicWith(m == Mode::kTimed ? 1 : 0, o.autoKey);
    auto sensors = [this](int64_t sw, int64_t light, int64_t usb) {
        updateDicWith(sw, "SensorSwitch");
        updateDicWith(light, "SensorLight");
        updateDicWith(usb, "SensorUsbPower");
    };
    if (n == 1 && m == Mode::kTimed) sensors(-1, -1, -1);
    if (n == 2 && m == Mode::kSensor) sensors(-1, 1, -1);
    // Leaving the sensor mode clears the member only if the state was seen to have one, as
    // recorded in light and USB. Off for output 2 with light set writes SensorSwitch -1,
    // SensorLight 0, SensorUsbPower -1; without light these three stay as they are.
    if (n == 2 && m != Mode::kSensor && light) sensors(-1, 0, -1);
    if (n == 3 && m == Mode::kSensor) sensors(-1, -1, 1);
    if (n == 3 && m != Mode::kSensor && USB) sensors(-1, -1, 0);
}

void IntelligentControlVC::OnStateRead(SWndMsg* msg) {
    const int r = msg->param1;
    if (r < 0) {
        if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
        if (r == kWrongPassword) {
            auto a = std::make_shared<AlertView>(
                GUI::GUI_TS("warning"), GUI::GUI_TS("password_invalid_and_go_to_change"),
                std::static_pointer_cast<AlertViewDelegate>(
                    std::static_pointer_cast<IntelligentControlVC>(shared_from_this())),
                GUI::GUI_TS("OK"), std::vector<std::string>{});
            a->SetTag(kWrongPasswordTag);
            a->Show();
            if (myPWErrorBlock) myPWErrorBlock();
        } else {
            GUI::ShowNError(r);
        }
        // Listeners hear of an offline socket after each failure but these two codes. The id
        // travels in a std::any, so a listener has to cast it back to the exact type of devID.
        if (r != kWrongPassword && r != kNoOfflineNotice)
            NotificationCenter::Default().Post("SocketOffLineInfo", std::any(devID));
        return;
    }
    ProgressHud::Shared().Dismiss();
    // Success without a text leaves no state to work with, so the user is told and the screen
    // closes.
    if (!msg->pObject || !*msg->pObject) {
        auto a = std::make_shared<AlertView>("", GUI::GUI_TS("Get_Socket_Info_Failed"),
                                             std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                             std::vector<std::string>{});
        a->Show();
        std::weak_ptr<ViewController> weak = weak_from_this();
        // The close comes a little later and holds the screen weakly, in case it has gone by then.
        // The timers are stopped before the dismissal so that no countdown ticks on behind it.
        RunLoop::Main().PostDelayed(100, [weak] {
            if (auto self = std::static_pointer_cast<IntelligentControlVC>(weak.lock())) {
                self->StopAllTimers();
                self->DismissViewController(true);
            }
        });
        return;
    }
    auto dict = XValue::ToDictionary(msg->pObject);
    // A text that is not an object leaves the kept state untouched.
    if (!dict || dict->type() != PValue::Type::Dict) return;
    // The display keeps the opener's state and the user's changes since.
    mySocketD = std::move(*dict);
}

void IntelligentControlVC::OnStateWrite(SWndMsg* msg) {
    ProgressHud::Shared().Dismiss();
    // The buttons and mySocketD were changed when the write went out, so success needs no more
    // than the dismissal.
    if (msg->param1 < 0) ProgressHud::Shared().ShowError(GUI::GUI_TS("Setup failed"));
}

void IntelligentControlVC::refreshUIWithDictionary(const PValue& reply) {
    const PValue* s = reply.Find(kSocketState);
    if (!IsDict(s)) return;
    // The mere presence of a sensor member, whatever its value, marks that sensor mode as
    // available to ModeTap. A later reply without the member does not clear the flag.
    if (s->Find("SensorLight")) light = true;
    if (s->Find("SensorUsbPower")) USB = true;
    // A missing key reads as 0, so a reply without AutoSwitch is shown as plain on or off. A value
    // other than 0 and 1 leaves the buttons of that output unchanged.
    auto get = [s](const char* key) { return XValue::GetIntValue(s, key); };
    // Mains switch.
    const int a1 = get("AutoSwitch");
    if (a1 == 0) {
        Select(&OneNZbut, false);
        const bool on = get("Switch") != 0;
        Select(&OneONbut, on);
        Select(&OneOFFbut, !on);
        ShowOutput(1, on);
    } else if (a1 == 1) {
        Select(&OneNZbut, true);
        Select(&OneONbut, false);
        Select(&OneOFFbut, false);
        if (timeLab) timeLab->SetHidden(true);
        if (BigScroll)
            if (View* d = BigScroll->ViewWithTag(10000)) d->RemoveFromSuperview();
        ShowOutput(1, get("Switch") != 0);
    }
    // Night light and USB output.
    struct Keys {
        int n;
        const char *autoKey, *sensorKey, *state;
    };
    // These two outputs have a sensor mode besides the timed one. The sensor member is looked at
    // only when the automatic member is 0, so the timed mode wins if both are set.
    for (const Keys& k : {Keys{2, "AutoLight", "SensorLight", "Light"},
                          Keys{3, "AutoUsbPower", "SensorUsbPower", "UsbPower"}}) {
        Output o = Out(k.n);
        const int a = get(k.autoKey);
        const bool on = get(k.state) != 0;
        auto takeDialAway = [&] {
            if (*o.label) (*o.label)->SetHidden(true);
            if (BigScroll)
                if (View* d = BigScroll->ViewWithTag(o.tag)) d->RemoveFromSuperview();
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
    // Reloaded after the buttons are set, because CellForRow colours its rows by the timed button.
    for (auto* t : {&Onetable, &Twotable, &Threetable})
        if (*t) (*t)->ReloadData();
}

// ---- mode buttons ----

void IntelligentControlVC::BindModeButtons() {
    using Action = void (IntelligentControlVC::*)(Button&);
    // The table holds the addresses of the button fields, read when the loop runs. Buttons must
    // exist by then; those this device type does not have are still null and are skipped.
    const std::pair<std::shared_ptr<Button>*, Action> bindings[] = {
        {&OneONbut, &IntelligentControlVC::onebtnRememberUserClicked},
        {&OneOFFbut, &IntelligentControlVC::oneoffbtnRememberUserClicked},
        {&OneNZbut, &IntelligentControlVC::onebtnRememberUSBClicked},
        {&TwoONbut, &IntelligentControlVC::twobtnRememberUserClicked},
        {&TwoOFFbut, &IntelligentControlVC::twooffbtnRememberUserClicked},
        {&TwoNZbut, &IntelligentControlVC::twobtnRememberUSBClicked},
        {&TwoZDbut, &IntelligentControlVC::twoZDbtnRememberUSBClicked},
        {&ThreeONbut, &IntelligentControlVC::threebtnRememberUserClicked},
        {&ThreeOFFbut, &IntelligentControlVC::threeoffbtnRememberUserClicked},
        {&ThreeNZbut, &IntelligentControlVC::threebtnRememberUSBClicked},
        {&ThreeZDbut, &IntelligentControlVC::threeZDbtnRememberUSBClicked},
    };
    for (const auto& b : bindings)
        if (*b.first) Bind(**b.first, b.second);
    if (nav) {
        // The callbacks are stored in nav, which the screen itself holds, so a strong capture
        // would let the two keep each other alive.
        std::weak_ptr<ViewController> weak = weak_from_this();
        nav->LeftButtonClickedBlockCallBack = [weak] {
            if (auto self = std::static_pointer_cast<IntelligentControlVC>(weak.lock())) self->BackAction();
        };
        nav->RightButtonClickedBlockCallBack = [weak] {
            if (auto self = std::static_pointer_cast<IntelligentControlVC>(weak.lock())) self->SZAction();
        };
    }
}

// One path for the mode buttons of all outputs. The refusals and the test for a button already
// selected come before the kept state is changed and sent; then a countdown that has run is
// cancelled, and the buttons are marked last, because that test needs their old marks.
void IntelligentControlVC::ModeTap(int n, Mode m, Button& sender) {
    Output o = Out(n);
    const bool onOff = m == Mode::kOn || m == Mode::kOff;
    // Output 2 is refused before anything on the screen has changed.
    if (n == 2 && myAbility == 0) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Get_Socket_Info"));
        return;
    }
    if (onOff) {
        if (*o.label && (*o.label)->Hidden()) (*o.label)->SetHidden(false);
        View* dial = BigScroll ? BigScroll->ViewWithTag(o.tag) : nullptr;
        // On and off need the dial, which the timed and sensor modes remove, so a missing one is
        // built anew. One that exists but is hidden stays as it is.
        if (!dial || !dial->Hidden()) RebuildDial(n);
    } else {
        *o.preview = kStopped;
        // With the preview now at kStopped, the next Tick cancels the countdown instead of
        // counting on.
        if (*o.label) {
            (*o.label)->SetHidden(true);
            (*o.label)->SetText("");
        }
    }
    // refreshUIWithDictionary has to have seen the sensor member for this output. The tags tell
    // the two alerts apart in the shared delegate.
    if (m == Mode::kSensor && !(n == 2 ? light : USB)) {
        auto a = std::make_shared<AlertView>(
            GUI::GUI_TS("Tips"), GUI::GUI_TS("ShengJi_TS"),
            std::static_pointer_cast<AlertViewDelegate>(
                std::static_pointer_cast<IntelligentControlVC>(shared_from_this())),
            GUI::GUI_TS("OK"), std::vector<std::string>{});
        a->SetTag(n == 2 ? 15 : 16);
        a->Show();
        return;
    }
    // A mode already chosen is not sent a second time, though the dial and label above have been
    // brought up to date.
    if (sender.Selected()) return;
    if (onOff) *o.onOff = *o.ys = m == Mode::kOn ? 1 : 0;
    SetActionMembers(n, m);
    *o.date = NowSeconds();
    // The deadline was just set to the present second, so a tick from here on finds it reached or
    // past and stops the timer.
    WriteState();
    // Set by the first Tick, so an output whose countdown never ran skips the cancel.
    if (*o.started) {
        if (onOff) *o.onOff = *o.ys = m == Mode::kOn ? 1 : 0;
        // An all-zero body with Enable 0 ends the countdown on the accessory. kCancelSeq comes
        // back with the answer and keeps OnDelayWrite from treating it as a new countdown.
        WriteDelay(n, CountdownBody(m == Mode::kOff ? 1 : 0, 0, 0, 0), kCancelSeq);
        // Starting the timer fires one tick at once, which closes the countdown. Output 3 is left
        // out for its timed and sensor modes; a timer still running there meets kStopped at its
        // next tick.
        if (!(n == 3 && !onOff)) StartTimer(n);
    }
    // b is tested before b->get() because output 1 has no sensor button. Only the tapped button
    // ends up selected.
    for (auto* b : {o.on, o.off, o.timed, o.sensor}) Select(b, b && b->get() == &sender);
    if (onOff) {
        // The first tick above ends the countdown and shows the output
        // switched the other way; what the user chose stands.
        ShowOutput(n, m == Mode::kOn);
    } else if (BigScroll) {
        if (View* d = BigScroll->ViewWithTag(o.tag)) d->RemoveFromSuperview();
    }
    if (*o.table) (*o.table)->ReloadData();
    // Stays up until the answer to the state write arrives in OnStateWrite.
    ProgressHud::Shared().Show("", HudMask::Black);
}

// ---- back ----

void IntelligentControlVC::BackAction() {
    // The delegate is held weakly, so a list that has already gone is simply not told.
    if (auto d = deviceDelegate.lock()) d->refreshDeviceStateAtIndex(index);
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    if (BigScroll)
        for (int tag : {10002, 10001, 10000})
            if (View* v = BigScroll->ViewWithTag(tag)) v->RemoveFromSuperview();
    // The timers repeat on their own and are only weakly tied to the screen, so leaving does not
    // stop them by itself.
    StopAllTimers();
    DismissViewController(true);
}

// ---- settings ----

void IntelligentControlVC::SZAction() {
    if (_recordFocusBtn) _recordFocusBtn->SetImage("record_focus.png");
    // The settings screen gets its name and type before it is presented, so that they are there
    // when it loads.
    auto settings = std::make_shared<NewSocketSettingVC>();
    needPlay = true;
    settings->name = name;
    settings->type = dectype;
    PresentViewController(settings, true);
}

// ---- countdowns ----

std::string IntelligentControlVC::CountdownText(int64_t s) {
    // 3725 gives 01:02:05. Hours do not wrap at 24: 360000 gives 100:00:00, and the buffer has
    // room for longer ones.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return buf;
}

// A full circle stands for 1800 seconds, 5 per degree, measured back from angle 90 or, outside 0
// to 90, from 450. Angle 30 with no turns gives (90 - 30) * 5 = 300; angle 180 with one turn gives
// (450 - 180) * 5 + 1800 = 3150. Exactly 90 is the seam: with strictAtNoon it is a full circle,
// 1800, otherwise 0. Fractions of a second are cut off.
int64_t IntelligentControlVC::ReleaseSeconds(float angle, int turns, bool strictAtNoon) {
    const bool before = angle >= 0 && (strictAtNoon ? angle < 90 : angle <= 90);
    const float a0 = before ? 90.0f : 450.0f;
    return static_cast<int64_t>((a0 - angle) * 5.0f + 1800.0f * static_cast<float>(turns));
}

// n must be 1 to 3, as it indexes the names directly. seq returns with the answer and tells a
// cancel from a countdown.
void IntelligentControlVC::WriteDelay(int n, const PValue& body, int seq) {
    const char* name = kDelayNames[n - 1];
    const std::string json = Extention::dictionaryToJson(DelayRequest(name, body));
    socket_tasks::Calls().set(MsgHandle(), devID.c_str(), name, json.c_str(), static_cast<int>(json.size()),
                              kDelayChannel, kTimeoutMs, seq);
}

void IntelligentControlVC::newValueee(TBCircularSlider& dial) {
    Release(1, dial);
}
void IntelligentControlVC::YDnewValueee(TBCircularSlider& dial) {
    Release(2, dial);
}
void IntelligentControlVC::USBnewValueee(TBCircularSlider& dial) {
    Release(3, dial);
}

// Turns the released dial into a deadline for Tick and a countdown for the accessory. The local
// fields are set in any case; whether a write follows depends on the mode and on the gate below.
void IntelligentControlVC::Release(int n, TBCircularSlider& dial) {
    Output o = Out(n);
    const bool beforeNoon = dial.angle >= 0 && dial.angle <= 90;
    // The first release drops the turns counted so far. For output 2 an angle from 0 to 90 keeps
    // them and leaves the flag for a later release.
    if (*o.first && (n != 2 || !beforeNoon)) {
        *o.turns = 0;
        *o.first = false;
    }
    // Output 1 alone passes strictAtNoon, so the same angle of 90 means 1800 seconds for it and 0
    // for the others.
    const int64_t secs = ReleaseSeconds(dial.angle, *o.turns, n == 1);
    *o.date = NowSeconds() + secs;
    *o.seconds = secs;
    // Outputs 1 and 3 count from the release on. Output 2 starts its timer only after its write
    // has gone out at the end, so a release turned away below starts no count for it.
    if (n != 2) StartTimer(n);
    const bool on = *o.onOff != 0;
    // The period goes to the switch that lies ahead: an output that is on and released at 300
    // seconds sends PeriodOff 300 and PeriodOn 0, one that is off the reverse.
    PValue body = CountdownBody(*o.ys, 1, on ? secs : 0, on ? 0 : secs);
    if (n == 1) {
        if (secs == 0) return;
        if (*o.preview == kStopped) body = CountdownBody(*o.ys, 1, 0, 0);
        CZsmallDic = body;
    }
    // issuc lets one write out at a time: it is cleared here and set again by OnDelayWrite
    // whatever the answer. In timed and sensor mode a release is not sent either.
    if (Selected(o.timed) || Selected(o.sensor) || !*o.issuc) return;
    *o.issuc = false;
    WriteDelay(n, body, 0);
    if (n == 2) StartTimer(n);
}

void IntelligentControlVC::StartTimer(int n) {
    Output o = Out(n);
    // The old timer goes first, so an output never has two ticking at once.
    StopTimer(n);
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto timer = Timer::Schedule(1000, true, [weak, n](Timer&) {
        if (auto self = std::static_pointer_cast<IntelligentControlVC>(weak.lock())) self->Tick(n);
    });
    *o.timer = timer;
    // Fired by hand so that the label shows the time now and not a second later. The timer is
    // already stored in its field, because StopTimer reaches it from inside the tick through that
    // field.
    timer->Fire();  // the tick may stop it at once
}

void IntelligentControlVC::StopTimer(int n) {
    Output o = Out(n);
    if (*o.timer) (*o.timer)->Invalidate();
    o.timer->reset();
}

void IntelligentControlVC::StopAllTimers() {
    for (int n = 1; n <= 3; n++) StopTimer(n);
}

// The named entries from here to AddUsbSlider only fix the output number for StartTimer, Tick and
// RebuildDial.
void IntelligentControlVC::addNStime() {
    StartTimer(1);
}
void IntelligentControlVC::YdaddNStime() {
    StartTimer(2);
}
void IntelligentControlVC::USBaddNStime() {
    StartTimer(3);
}
void IntelligentControlVC::timerFireMethod() {
    Tick(1);
}
void IntelligentControlVC::YdtimerFireMethod() {
    Tick(2);
}
void IntelligentControlVC::USBtimerFireMethod() {
    Tick(3);
}
void IntelligentControlVC::AddSwitchslider() {
    RebuildDial(1);
}
void IntelligentControlVC::AddYdSlider() {
    RebuildDial(2);
}
void IntelligentControlVC::AddUsbSlider() {
    RebuildDial(3);
}

// Decides between four cases: a cancel ordered through the preview, time left, the very second of
// the end, and an end already past. The timer goes on only while time is left.
void IntelligentControlVC::Tick(int n) {
    Output o = Out(n);
    *o.started = true;
    // The rest is worked out from the deadline at each tick, not counted down, so late ticks do
    // not add up to a drift.
    const int64_t end = *o.date, now = NowSeconds();
    // Null when no view has the tag or the view is not such a dial; the countdown then runs on
    // with the label alone.
    auto* dial = BigScroll ? dynamic_cast<TBCircularSlider*>(BigScroll->ViewWithTag(o.tag)) : nullptr;
    auto showLabel = [&](const std::string& text) {
        if (!*o.label) return;
        (*o.label)->SetTextColor(Color::White());
        (*o.label)->SetText(text);
    };
    if (*o.preview == kStopped) {
        // Sent under the same seq as the cancel in ModeTap, so that its answer does not rewrite
        // the state.
        WriteDelay(n, CountdownBody(0, 0, 0, 0), kCancelSeq);
        if (dial) dial->turnsNumber = 0;
        StopTimer(n);
    } else if (end > now) {
        const int64_t r = end - now;
        showLabel(CountdownText(r));
        // The place within the current circle, the reverse of ReleaseSeconds: 300 seconds left
        // give x = 60 and an angle of 390, which reads back as (450 - 390) * 5 = 300. 2100 seconds
        // left give the same angle, one turn further.
        const float x = static_cast<float>(r % 1800) * 360.0f / 1800.0f;
        if (dial && dial->canCountdown) dial->angle = 450.0f - x;
        if (dial) {
            // The redraw runs later on the main loop, and a mode change may have removed the dial
            // by then, hence the weak pointer.
            std::weak_ptr<View> weakDial = dial->shared_from_this();
            RunLoop::Main().Post([weakDial] {
                if (auto d = std::static_pointer_cast<TBCircularSlider>(weakDial.lock())) d->reDrawMyView();
            });
        }
    } else if (end == now) {
        showLabel(kStopped);
        StopTimer(n);
        // The countdown's end switches the output over, so the opposite of the last known state is
        // shown without asking the accessory: an output that was on is now marked off.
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
            // 450 is the zero position, for which ReleaseSeconds gives (450 - 450) * 5 = 0.
            dial->angle = 450;
            dial->reDrawMyView();
        }
    }
}

void IntelligentControlVC::OnDelayRead(int n, SWndMsg* msg) {
    // Success starts at 1 here, while the state and task answers also accept 0.
    if (msg->param1 < 1) return;
    auto dict = XValue::ToDictionary(msg->pObject);
    if (!dict || dict->type() != PValue::Type::Dict) return;
    Output o = Out(n);
    *o.delayDic = *dict;
    const PValue* body = dict->Find(o.delay);
    if (IsDict(body)) {
        *o.period = XValue::GetIntValue(body, "PeriodOff");
        *o.date = NowSeconds() + *o.period;
        // The period was made a local deadline just above: 90 ends 90 seconds after this answer
        // came in. With 0 or 1 no timer is started.
        if (*o.period > 1) StartTimer(n);
    } else {
        // The accessory has no countdown for this output.
        if (BigScroll)
            if (View* d = BigScroll->ViewWithTag(o.tag)) d->RemoveFromSuperview();
        if (*o.label) (*o.label)->SetHidden(true);
    }
}

void IntelligentControlVC::OnDelayWrite(int n, SWndMsg* msg) {
    Output o = Out(n);
    // A refused or lost write frees the dial for another try.
    *o.issuc = true;
    // Only an accepted countdown goes on to rewrite the state. A cancel ends here, or it would
    // overwrite the members that ModeTap has just sent.
    if (msg->param1 < 1 || msg->seq == kCancelSeq) return;
    // The accepted countdown takes the output out of its timed and sensor modes.
    for (const char* key : {"Switch", "Light", "UsbPower"}) updateDicWith(-1, key);
    updateDicWith(0, o.autoKey);
    if (n == 2) updateDicWith(0, "SensorLight");
    if (n == 3) updateDicWith(0, "SensorUsbPower");
    WriteState();
}

// ---- timed tasks ----

void IntelligentControlVC::ReadTasks(int n) {
    // The list comes back through OnTaskList, matched by its configuration name.
    socket_tasks::Read(MsgHandle(), devID, n);
}

void IntelligentControlVC::OnTaskList(int n, SWndMsg* msg) {
    if (msg->param1 < 0) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Get_F"));
        return;
    }
    ProgressHud::Shared().Dismiss();
    auto dict = XValue::ToDictionary(msg->pObject);
    // An unreadable answer leaves the tasks already shown in place.
    if (!dict || dict->type() != PValue::Type::Dict) return;
    Output o = Out(n);
    *o.config = std::move(*dict);
    *o.tasks = socket_tasks::Tasks(*o.config, n);
    *o.rows = static_cast<int>(o.tasks->size());
    // The configuration, the tasks taken from it and their count are all replaced before the
    // reload, since the table asks NumberOfRows and CellForRow for them.
    if (*o.table) (*o.table)->ReloadData();
}

int IntelligentControlVC::NumberOfRows(TableView& t, int) {
    const int n = OutputOfTable(t.Tag());
    Output o = Out(n);
    // Outputs 2 and 3 show no rows without tasks. Output 1 reports its count as it stands, so
    // CellForRow has to cope with a row that has no task.
    if (n != 1 && o.tasks->empty()) return 0;
    return *o.rows;
}

std::shared_ptr<TableViewCell> IntelligentControlVC::CellForRow(TableView& t, IndexPath p) {
    const int tag = t.Tag();
    const int n = OutputOfTable(tag);
    Output o = Out(n);
    auto cell = std::dynamic_pointer_cast<SocketTableCell>(t.DequeueReusableCell("CellID"));
    if (!cell) {
        if (n == 1)
            cell = std::make_shared<CZTableViewCell>("CellID");
        else if (n == 2)
            cell = std::make_shared<USBTableViewCell>("CellID");
        else
            cell = std::make_shared<YEDengTableViewCell>("CellID");
    }
    // A row outside the list gets an empty dictionary, which keeps the index in range and gives
    // setTask the type it expects.
    const PValue task = p.row >= 0 && static_cast<size_t>(p.row) < o.tasks->size()
                            ? (*o.tasks)[static_cast<size_t>(p.row)]
                            : PValue(PValue::Dict{});
    cell->setTask(task);
    double start = 10, end = 10;
    // Narrow screens get smaller type: 8 for both texts in table 1002 or when the language is not
    // Chinese. In Chinese, table 1000 gets 9 and 9, and table 1001 gets 9 and 10.
    if (kScreenWidth <= 320) {
        const bool zh = LoginShowControl::languageIsChinese();
        if (!zh || tag == 1002) {
            start = end = 8;
        } else {
            start = 9;
            end = tag == 1001 ? 10 : 9;
        }
    }
    cell->lbStartContent->SetFont(Font::System(start));
    cell->lbEndContent->SetFont(Font::System(end));
    // Fonts, picture and colours are set on each call, because a reused cell still carries those
    // of its former row.
    cell->image->SetImage("444.png");
    const bool active = Selected(o.timed);
    const Color grey = Color::RGB(200, 200, 200);
    for (auto* l : {&cell->lbOpen, &cell->lbStartContent, &cell->lbEndContent, &cell->lbClose})
        (*l)->SetTextColor(active ? Color::Black() : grey);
    for (auto* l : {&cell->lbStartTime, &cell->lbEndTime})
        (*l)->SetTextColor(active ? Color::RGB(100, 179, 52) : grey);
    cell->SetSelected(false);
    return cell;
}

void IntelligentControlVC::DidSelectRow(TableView& t, IndexPath p) {
    const int n = OutputOfTable(t.Tag());
    // The same test that greys the rows in CellForRow: outside the timed mode a task cannot be
    // opened.
    if (!Selected(Out(n).timed)) {
        t.DeselectRow(p, true);
        return;
    }
    // An existing task is opened with a command number that depends on its output, whereas
    // TJAction passes 202 for each new one.
    static constexpr int kCommands[] = {202, 209, 213};
    OpenTaskEditor(n, p.row, kCommands[n - 1]);
}

// cType is the row of the task to change, or -1 for a new one.
void IntelligentControlVC::OpenTaskEditor(int n, int cType, int nCommand) {
    Output o = Out(n);
    auto editor = std::make_shared<AddTaskVC>();
    editor->cType = cType;
    editor->nCommand = nCommand;
    // The editor gets a constant copy, so a list read while it is open does not change what it
    // works on.
    editor->config = std::make_shared<const PValue>(*o.config);
    editor->curNum = *o.rows;
    editor->tType = n;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The list is read anew rather than patched here, and the progress display stays until
    // OnTaskList takes it down. The screen is held weakly because the editor keeps this block.
    editor->reFreshBlock = [weak, n] {
        auto self = std::static_pointer_cast<IntelligentControlVC>(weak.lock());
        if (!self) return;
        self->ReadTasks(n);
        ProgressHud::Shared().Show("", HudMask::Black);
    };
    PresentViewController(editor, true);
}

void IntelligentControlVC::TJAction(Button& b) {
    struct Row {
        int kind, tag, output;
        bool authority;
        const char *refusal, *titleKey;
        int alertTag;
    };
    // kind is matched with dectype and tag with the button's tag. The same tag can mean different
    // outputs: tag 2 is output 2 for kind 1 but output 3 for kind 3, and only that last row also
    // asks for myAbility.
    static constexpr Row kRows[] = {
        {1, 1, 1, false, TS_KEY("TJ_czfailure"), TS_KEY("warning"), 20},
        {1, 2, 2, false, TS_KEY("TJ_ydfailure"), TS_KEY("warning"), 21},
        {1, 3, 3, false, TS_KEY("TJ_usbfailure"), TS_KEY("warning"), 22},
        {3, 1, 1, false, TS_KEY("TJ_czfailure"), TS_KEY("Warning"), 20},
        {3, 2, 3, true, TS_KEY("TJ_usbfailure"), TS_KEY("Warning"), 22},
    };
    const Row* row = nullptr;
    for (const Row& r : kRows)
        if (r.kind == dectype && r.tag == b.Tag()) row = &r;
    // A button without a row for this device type does nothing.
    if (!row) return;
    Output o = Out(row->output);
    if (!Selected(o.timed)) {
        auto a = std::make_shared<AlertView>(
            GUI::GUI_TS("Tips"), GUI::GUI_TS(row->refusal),
            std::static_pointer_cast<AlertViewDelegate>(
                std::static_pointer_cast<IntelligentControlVC>(shared_from_this())),
            GUI::GUI_TS("OK"), std::vector<std::string>{});
        a->SetTag(row->alertTag);
        a->Show();
        return;
    }
    if (row->authority && myAbility == 0) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Get_Socket_Info"));
        return;
    }
    // Compares the count from the last list received, not one fetched at this moment.
    if (*o.rows == socket_tasks::kMaxTasks) {
        auto a = std::make_shared<AlertView>(GUI::GUI_TS(row->titleKey), GUI::GUI_TS("Exist_Three_Task"),
                                             std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("Confirm"),
                                             std::vector<std::string>{});
        a->Show();
        return;
    }
    OpenTaskEditor(row->output, -1, 202);
}

// ---- the results of this file's configurations ----

bool IntelligentControlVC::OnOutputResult(SWndMsg* msg) {
    // strcmp must not be given a null pointer, so a missing name is replaced.
    const char* cfg = msg->szStr ? msg->szStr : "";
    const bool read = msg->id == EMSG_DEV_GET_CONFIG_JSON;
    // Answers to reads and writes carry the same configuration name, so the message id chooses
    // between the handlers below.
    if (msg->id != EMSG_DEV_GET_CONFIG_JSON && msg->id != EMSG_DEV_SET_CONFIG_JSON) return false;
    if (std::strcmp(cfg, kSocketState) == 0) {
        read ? OnStateRead(msg) : OnStateWrite(msg);
        return true;
    }
    if (const int n = OutputOfDelay(cfg)) {
        read ? OnDelayRead(n, msg) : OnDelayWrite(n, msg);
        return true;
    }
    if (const int n = OutputOfTasks(cfg)) {
        if (read) OnTaskList(n, msg);
        // The answer to a task write is consumed without further work; the new list comes through
        // the editor's reFreshBlock.
        return true;
    }
    return false;
}
