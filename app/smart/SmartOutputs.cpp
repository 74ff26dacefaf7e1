// The outputs of the control screen, all driven from one table of their
// names, views and ways (KindOf): the kept state object, its writes and its
// display on the mode buttons; the countdowns of the three outputs (dial
// preview and release, one-second timers, reads and writes of the countdown
// objects); the mode buttons. Every answer is taken by its configuration
// name. The writes go through the socket screens' SDK calls
// (socket_tasks::Calls). Main thread.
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
constexpr int kOutputCount = 3;

// Whole seconds, so that a timer ticking once a second can meet a countdown's end exactly; Tick
// has a branch for that equality.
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

// A missing button counts as not selected: the mains switch has no sensor button, and PanelView
// then hands over an empty pointer.
bool Selected(const std::shared_ptr<Button>& b) {
    return b && b->Selected();
}

void Select(const std::shared_ptr<Button>& b, bool on) {
    if (b) b->SetSelected(on);
}

}  // namespace

SmartOutputs::SmartOutputs(Hooks hooks, std::shared_ptr<SmartPanel> panel,
                           std::shared_ptr<SmartTaskTables> tasks)
    : hooks_(std::move(hooks)), panel_(std::move(panel)), tasks_(std::move(tasks)) {}

SmartOutputs::~SmartOutputs() {
    // ObserveDials gives the notification centre raw pointers into state_, so the observers have
    // to go before the members do.
    NotificationCenter::Default().RemoveObserver(this);
    StopAllTimers();
}

// ---- the outputs table ----

const SmartOutputs::Kind& SmartOutputs::KindOf(int n) {
    using V = SmartPanel::Views;
    // One row an output: 1 mains switch, 2 night light, 3 USB power.
    static constexpr Kind kOutputs[] = {
        {"Switch", "AutoSwitch", "SensorSwitch", "PowerSocket.DelaySwitch", 10000,
         TBCircularSlider::kSwitchNames, &V::OneONbut, &V::OneOFFbut, &V::OneNZbut, nullptr, &V::OneWhitebut,
         &V::timeLab, 0,
         /*mains=*/true, /*needsAbility=*/false, /*firstTurnPastNoon=*/false, /*timerAfterWrite=*/false,
         /*modeTapKeepsTimer=*/false, /*labelAtEnd=*/false},
        {"Light", "AutoLight", "SensorLight", "PowerSocket.DelayLight", 10001, TBslider::kNames, &V::TwoONbut,
         &V::TwoOFFbut, &V::TwoNZbut, &V::TwoZDbut, &V::TwoWhitebut, &V::YdtimeLab, 15,
         /*mains=*/false, /*needsAbility=*/true, /*firstTurnPastNoon=*/true, /*timerAfterWrite=*/true,
         /*modeTapKeepsTimer=*/false, /*labelAtEnd=*/false},
        {"UsbPower", "AutoUsbPower", "SensorUsbPower", "PowerSocket.DelayUsbPower", 10002,
         TBUSBslider::kNames, &V::ThreeONbut, &V::ThreeOFFbut, &V::ThreeNZbut, &V::ThreeZDbut,
         &V::ThreeWhitebut, &V::USBtimeLab, 16,
         /*mains=*/false, /*needsAbility=*/false, /*firstTurnPastNoon=*/false, /*timerAfterWrite=*/false,
         /*modeTapKeepsTimer=*/true, /*labelAtEnd=*/true},
    };
    // Outputs count from 1 and n is not checked here. OutputOfDelay's 0 for "none" must be
    // filtered out before it reaches this line or S().
    return kOutputs[n - 1];
}

const std::shared_ptr<Button>& SmartOutputs::ModeButton(int n, Mode m) const {
    const Kind& k = KindOf(n);
    // The order has to match the Mode enum, whose value is the index.
    const Field<Button> fields[] = {k.on, k.off, k.timed, k.sensor};
    return PanelView(fields[static_cast<int>(m)]);
}

int SmartOutputs::OutputOfDelay(const char* name) {
    for (int n = 1; n <= kOutputCount; n++)
        if (std::strcmp(name, KindOf(n).delay) == 0) return n;
    return 0;
}

int SmartOutputs::RingIndex(int n) const {
    if (n < 3) return n - 1;
    // Output 3 has no fixed place in the ring lists: index 2 for kind 1 and index 1 for kind 3.
    // Any other kind gives -1, and ShowOutput then sets no picture.
    return hooks_.kind() == 1 ? 2 : hooks_.kind() == 3 ? 1 : -1;
}

// The output's state field and its ring picture.
void SmartOutputs::ShowOutput(int n, bool on) {
    // Kept even when there is no picture to change, because Release and Tick decide from this
    // field whether the countdown switches the output off or on.
    S(n).on = on ? 1 : 0;
    const auto& ring = PanelView(KindOf(n).ring);
    const int i = RingIndex(n);
    const auto& pictures = on ? panel_->RingsOn() : panel_->RingsOff();
    if (ring && i >= 0 && static_cast<size_t>(i) < pictures.size())
        ring->SetImage(pictures[static_cast<size_t>(i)]);
}

// The countdown label hidden and the dial off the panel.
void SmartOutputs::TakeDialAway(int n) {
    // The timer is left alone. Tick looks the dial up by its tag each time and works without one.
    if (const auto& label = PanelView(KindOf(n).label)) label->SetHidden(true);
    if (panel_->Pager())
        if (View* d = panel_->Pager()->ViewWithTag(KindOf(n).dialTag)) d->RemoveFromSuperview();
}

// ---- the state object ----

void SmartOutputs::updateDicWith(int64_t value, const std::string& key) {
    // Does nothing until the kept object holds a state dictionary; before that there is nothing to
    // change. A key the state lacks is added, which is why SetActionMembers checks hasSensor
    // before it writes a 0.
    if (mySocketD.type() != PValue::Type::Dict) return;
    const PValue* state = mySocketD.Find(kSocketState);
    if (!IsDict(state)) return;
    // The inner dictionary is changed as a copy and put back whole; the pointer into mySocketD is
    // not used once the object is being modified.
    PValue copy = *state;
    copy.MutableDict()[key] = PValue(value);
    mySocketD.MutableDict()[kSocketState] = std::move(copy);
}

// Sends the whole kept object, not a difference, so every updateDicWith of an action has to come
// before this call.
void SmartOutputs::WriteState() {
    const std::string json = Extention::dictionaryToJson(mySocketD);
    socket_tasks::Calls().set(hooks_.msgHandle(), hooks_.serial().c_str(), kSocketState, json.c_str(),
                              static_cast<int>(json.size()), kStateChannel, kTimeoutMs, 0);
}

// The members an action writes: the output tapped on (1) or off (0), the
// others unchanged (-1); its timed mode; the sensor members.
void SmartOutputs::SetActionMembers(int n, Mode m) {
    const Kind& kind = KindOf(n);
    // Tapping "on" for output 2 writes -1, 1, -1 to the three state members. A timed or sensor tap
    // writes -1 to all three, so that no output is switched by it.
    for (int k = 1; k <= kOutputCount; k++) {
        int64_t v = -1;
        if (k == n && m == Mode::kOn) v = 1;
        if (k == n && m == Mode::kOff) v = 0;
        updateDicWith(v, KindOf(k).state);
    }
    // Only this output's timed member is touched; those of the other outputs keep the value they
    // have in the kept object.
    updateDicWith(m == Mode::kTimed ? 1 : 0, kind.autoKey);
    // The output's own sensor member: 1 for its sensor mode, 0 for another
    // mode where the state has the member (unset: the member stays away);
    // the others unchanged. An output without a sensor mode going timed
    // leaves every sensor unchanged.
    int64_t own = -2;
    // While own stays -2 no sensor member is written at all, as when output 1 is tapped on or off.
    // Output 1 going timed gets -1, and the loop below then writes -1 for all three.
    if (!kind.sensor && m == Mode::kTimed) own = -1;
    if (kind.sensor && m == Mode::kSensor) own = 1;
    if (kind.sensor && m != Mode::kSensor && S(n).hasSensor) own = 0;
    if (own == -2) return;
    for (int k = 1; k <= kOutputCount; k++) updateDicWith(k == n ? own : -1, KindOf(k).sensorKey);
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
        // A wrong password is an answer from the accessory and has its own alert, so it is not
        // announced as offline. The other excepted code still shows its error above.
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
        // The screen may be gone before the 100 ms are over; the weak pointer makes the delayed
        // close do nothing then.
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
    // An answer that is not a dictionary leaves the kept object as it was.
    if (!dict || dict->type() != PValue::Type::Dict) return;
    // The display keeps the opener's state and the user's changes since.
    mySocketD = std::move(*dict);
}

// Takes the answers to both users of WriteState: a mode tap, which put up the HUD dismissed here,
// and an accepted countdown, which clears the timed and sensor members.
void SmartOutputs::OnStateWrite(SWndMsg* msg) {
    ProgressHud::Shared().Dismiss();
    if (msg->param1 < 0) ProgressHud::Shared().ShowError(GUI::GUI_TS("Setup failed"));
}

// Shows the reply without storing it; the kept object is filled through MutableState or by
// OnStateRead. hasSensor is only ever raised here, so a later reply without the member does not
// take the sensor mode away again.
void SmartOutputs::refreshUIWithDictionary(const PValue& reply) {
    const PValue* s = reply.Find(kSocketState);
    if (!IsDict(s)) return;
    for (int n = 1; n <= kOutputCount; n++)
        if (KindOf(n).sensor && s->Find(KindOf(n).sensorKey)) S(n).hasSensor = true;
    for (int n = 1; n <= kOutputCount; n++) ShowMembers(n, *s);
    tasks_->ReloadAll();
}

// Timed mode (its member 1): the timed button, no countdown. Otherwise
// sensor mode (sensor member 1): the sensor button, no countdown; else the
// on or off button. Other values change nothing.
void SmartOutputs::ShowMembers(int n, const PValue& s) {
    const Kind& k = KindOf(n);
    const int timed = XValue::GetIntValue(&s, k.autoKey);
    const int sensor = k.sensor ? XValue::GetIntValue(&s, k.sensorKey) : 0;
    const bool on = XValue::GetIntValue(&s, k.state) != 0;
    const auto &onB = PanelView(k.on), &offB = PanelView(k.off);
    const auto &timedB = PanelView(k.timed), &sensorB = PanelView(k.sensor);
    if (timed == 0) {
        Select(timedB, false);
        if (sensor == 0) {
            Select(sensorB, false);
            Select(onB, on);
            Select(offB, !on);
        } else if (sensor == 1) {
            TakeDialAway(n);
            Select(onB, false);
            Select(offB, false);
            Select(sensorB, true);
        } else {
            return;
        }
    } else if (timed == 1) {
        TakeDialAway(n);
        Select(timedB, true);
        Select(sensorB, false);
        Select(onB, false);
        Select(offB, false);
    } else {
        return;
    }
    // Runs for timed and sensor mode too: the ring follows the state member whatever the mode, and
    // the value is kept for the next countdown.
    ShowOutput(n, on);
}

// ---- mode buttons ----

void SmartOutputs::RebuildDial(int n) {
    panel_->RebuildDial(n);
}

// Call this only once a shared_ptr owns the object: weak_from_this is empty before that, for
// instance in the constructor.
void SmartOutputs::BindModeButtons() {
    for (int n = 1; n <= kOutputCount; n++)
        for (Mode m : {Mode::kOn, Mode::kOff, Mode::kTimed, Mode::kSensor})
            if (const auto& b = ModeButton(n, m))
                b->AddTarget(weak_from_this(), kTouchUpInside,
                             [this, m, n](Control& c) { ModeTap(n, m, static_cast<Button&>(c)); });
}

void SmartOutputs::ModeTap(int n, Mode m, Button& sender) {
    const Kind& k = KindOf(n);
    State& s = S(n);
    const auto& label = PanelView(k.label);
    const bool onOff = m == Mode::kOn || m == Mode::kOff;
    if (k.needsAbility && hooks_.ability() == 0) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Get_Socket_Info"));
        return;
    }
    // The label and dial are handled before the checks below, so tapping an already selected "on"
    // button still brings the dial back although nothing is written.
    if (onOff) {
        if (label && label->Hidden()) label->SetHidden(false);
        View* dial = panel_->Pager() ? panel_->Pager()->ViewWithTag(k.dialTag) : nullptr;
        // Rebuilt when the dial is absent or visible; one that is present but hidden is left as it
        // is.
        if (!dial || !dial->Hidden()) RebuildDial(n);
    } else {
        // This text is also the stop signal for Tick: its next run cancels the countdown and ends
        // the timer instead of counting on. For output 3, which starts no tick here, a timer
        // already running picks it up.
        s.preview = kStopped;
        if (label) {
            label->SetHidden(true);
            label->SetText("");
        }
    }
    if (m == Mode::kSensor && !s.hasSensor) {
        auto a = std::make_shared<AlertView>(GUI::GUI_TS("Tips"), GUI::GUI_TS("ShengJi_TS"), hooks_.alerts(),
                                             GUI::GUI_TS("OK"), std::vector<std::string>{});
        a->SetTag(k.sensorAlertTag);
        a->Show();
        return;
    }
    // A tap on the mode already in force writes nothing.
    if (sender.Selected()) return;
    if (onOff) s.on = m == Mode::kOn ? 1 : 0;
    SetActionMembers(n, m);
    // Puts the end at the present second, so that the tick started below finds the countdown
    // finished and stops the timer instead of counting on towards the old end.
    s.end = NowSeconds();
    WriteState();
    // Set by the first tick and not cleared again, so from then on each accepted mode tap also
    // sends a cancel. The cancel's sequence number keeps OnDelayWrite from writing the state again
    // in response.
    if (s.started) {
        if (onOff) s.on = m == Mode::kOn ? 1 : 0;
        WriteDelay(n, CountdownBody(m == Mode::kOff ? 1 : 0, 0, 0, 0), kCancelSeq);
        if (onOff || !k.modeTapKeepsTimer) StartTimer(n);
    }
    // Has to follow StartTimer: its immediate tick may end the countdown and select the opposite
    // button. After an "on" tap s.on is 1, so that tick selects "off", and this loop selects the
    // tapped button again.
    for (Mode b : {Mode::kOn, Mode::kOff, Mode::kTimed, Mode::kSensor})
        Select(ModeButton(n, b), ModeButton(n, b).get() == &sender);
    if (onOff) {
        // The first tick above ends the countdown and shows the output
        // switched the other way; what the user chose stands.
        ShowOutput(n, m == Mode::kOn);
    } else if (panel_->Pager()) {
        // Removed after the tick, which may still need the dial to clear its turns.
        if (View* d = panel_->Pager()->ViewWithTag(k.dialTag)) d->RemoveFromSuperview();
    }
    tasks_->Reload(n);
    ProgressHud::Shared().Show("", HudMask::Black);
}

// ---- countdowns ----

void SmartOutputs::WriteDelay(int n, const PValue& body, int seq) {
    const char* name = KindOf(n).delay;
    const std::string json = Extention::dictionaryToJson(DelayRequest(name, body));
    socket_tasks::Calls().set(hooks_.msgHandle(), hooks_.serial().c_str(), name, json.c_str(),
                              static_cast<int>(json.size()), kDelayChannel, kTimeoutMs, seq);
}

void SmartOutputs::Release(int n, TBCircularSlider& dial) {
    const Kind& k = KindOf(n);
    State& s = S(n);
    const bool beforeNoon = dial.Angle() >= 0 && dial.Angle() <= 90;
    // The first release drops turns counted so far, except for output 2 at 0 to 90 degrees, where
    // first also stays set. Released at 45 degrees with one turn, output 2 gets 225 + 1800 = 2025
    // s, while output 1 gets 225 s.
    if (s.first && (!k.firstTurnPastNoon || !beforeNoon)) {
        s.turns = 0;
        s.first = false;
    }
    const int64_t secs = SmartCountdownMath::ReleaseSeconds(dial.Angle(), s.turns, k.mains);
    // The end is set before any StartTimer, whose immediate tick already reads it.
    s.end = NowSeconds() + secs;
    s.seconds = secs;
    if (!k.timerAfterWrite) StartTimer(n);
    const bool on = s.on != 0;
    // An output that is on gets its time as PeriodOff, one that is off as PeriodOn. Released at 0
    // degrees without turns while on, it is sent PeriodOff 450 and PeriodOn 0.
    PValue body = CountdownBody(s.on, 1, on ? secs : 0, on ? 0 : secs);
    if (k.mains) {
        // Reached by fractions: 89.9 degrees makes half a second, which the conversion to an
        // integer cuts to 0. Exactly 90 degrees makes 1800 s for this dial.
        if (secs == 0) return;
        if (s.preview == kStopped) body = CountdownBody(s.on, 1, 0, 0);
    }
    // No countdown is sent while the output is in timed or sensor mode, nor while an earlier write
    // awaits its answer. OnDelayWrite lifts that second bar on any answer, a cancel's included.
    if (Selected(PanelView(k.timed)) || Selected(PanelView(k.sensor)) || !s.writeFree) return;
    s.writeFree = false;
    WriteDelay(n, body, 0);
    if (k.timerAfterWrite) StartTimer(n);
}

void SmartOutputs::StartTimer(int n) {
    // Keeps it to one timer per output; a second would tick alongside the first and could no
    // longer be stopped through the state.
    StopTimer(n);
    std::weak_ptr<SmartOutputs> weak = weak_from_this();
    auto timer = Timer::Schedule(1000, true, [weak, n](Timer&) {
        if (auto self = weak.lock()) self->Tick(n);
    });
    // Stored before firing, because the first tick may call StopTimer, which finds the timer only
    // here. The local pointer keeps it alive while its own callback drops the stored one.
    S(n).timer = timer;
    timer->Fire();  // the tick may stop it at once
}

void SmartOutputs::StopTimer(int n) {
    auto& timer = S(n).timer;
    if (timer) timer->Invalidate();
    timer.reset();
}

void SmartOutputs::StopAllTimers() {
    for (int n = 1; n <= kOutputCount; n++) StopTimer(n);
}

void SmartOutputs::Tick(int n) {
    const Kind& k = KindOf(n);
    State& s = S(n);
    const auto& label = PanelView(k.label);
    s.started = true;
    // Both are read once, so all branches judge the same moment and the remaining time in the
    // running branch is at least 1.
    const int64_t end = s.end, now = NowSeconds();
    auto* dial =
        panel_->Pager() ? dynamic_cast<TBCircularSlider*>(panel_->Pager()->ViewWithTag(k.dialTag)) : nullptr;
    auto showLabel = [&](const std::string& text) {
        if (!label) return;
        label->SetTextColor(Color::White());
        label->SetText(text);
    };
    // Tested before the end, so a stopped preview wins over time still left. The preview starts
    // out empty, not stopped, so a countdown read from the accessory runs without the dial ever
    // being dragged.
    if (s.preview == kStopped) {
        WriteDelay(n, CountdownBody(0, 0, 0, 0), kCancelSeq);
        if (dial) dial->ClearTurns();
        StopTimer(n);
    } else if (end > now) {
        const int64_t r = end - now;
        showLabel(SmartCountdownMath::CountdownText(r));
        // The dial shows only the part within the current turn. With 2025 s left the label reads
        // 00:33:45, the remainder of 225 s is 45 degrees, and the dial is set to 450 - 45 = 405,
        // one full circle past 45.
        const float x = static_cast<float>(r % 1800) * 360.0f / 1800.0f;
        if (dial && dial->CanCountdown()) dial->SetAngle(450.0f - x);
        if (dial) {
            // The redraw waits for the next pass of the run loop, and the dial may be taken away
            // or rebuilt before that; the weak pointer then skips it.
            std::weak_ptr<View> weakDial = dial->shared_from_this();
            RunLoop::Main().Post([weakDial] {
                if (auto d = std::static_pointer_cast<TBCircularSlider>(weakDial.lock())) d->reDrawMyView();
            });
        }
    } else if (end == now) {
        showLabel(kStopped);
        StopTimer(n);
        // The countdown's effect is shown without a command being sent: an output held as on is
        // displayed as off, and the other way round. ShowOutput stores the new value, so this
        // branch must run once only, hence the stop above.
        const bool nowOn = s.on == 0;
        ShowOutput(n, nowOn);
        Select(PanelView(k.on), nowOn);
        Select(PanelView(k.off), !nowOn);
        if (k.labelAtEnd && label) label->SetHidden(false);
        RebuildDial(n);
    } else {
        // The end already lies in the past, so the exact second was not met. The timer stops and
        // the label goes to zero, but the output's display is not switched over.
        StopTimer(n);
        showLabel(kStopped);
        if (k.mains && dial && dial->CanCountdown()) {
            dial->SetAngle(450);
            dial->reDrawMyView();
        }
    }
}

void SmartOutputs::OnDelayRead(int n, SWndMsg* msg) {
    if (msg->param1 < 1) return;
    auto dict = XValue::ToDictionary(msg->pObject);
    if (!dict || dict->type() != PValue::Type::Dict) return;
    State& s = S(n);
    s.delayReply = *dict;
    const PValue* body = dict->Find(KindOf(n).delay);
    if (IsDict(body)) {
        // The period counts from the arrival of the answer: 600 puts the end ten minutes from now.
        // A period of 0 or 1 starts no timer.
        s.period = XValue::GetIntValue(body, "PeriodOff");
        s.end = NowSeconds() + s.period;
        if (s.period > 1) StartTimer(n);
    } else {
        // The accessory has no countdown for this output.
        TakeDialAway(n);
    }
}

void SmartOutputs::OnDelayWrite(int n, SWndMsg* msg) {
    const Kind& k = KindOf(n);
    // A refused or lost write frees the dial for another try.
    S(n).writeFree = true;
    // Failures and cancels end here. Only an accepted countdown goes on to change the state
    // object.
    if (msg->param1 < 1 || msg->seq == kCancelSeq) return;
    // The accepted countdown takes the output out of its timed and sensor modes.
    for (int i = 1; i <= kOutputCount; i++) updateDicWith(-1, KindOf(i).state);
    updateDicWith(0, k.autoKey);
    if (k.sensor) updateDicWith(0, k.sensorKey);
    WriteState();
}

// ---- dial notifications ----

// Each dial posts its turns on crossing 12 o'clock: the plain names count
// for the countdown, the names with "11" for the preview.
void SmartOutputs::ObserveDials() {
    auto number = [](const Notification& n) -> int32_t {
        // The pointer form of any_cast yields null for another payload type instead of throwing,
        // and the count then becomes 0.
        const PValue* info = std::any_cast<PValue>(&n.userInfo);
        return info ? XValue::GetIntValue(info, "number") : 0;
    };
    auto& nc = NotificationCenter::Default();
    for (int n = 1; n <= kOutputCount; n++) {
        State* s = &S(n);
        for (const char* base : {KindOf(n).turns.forward, KindOf(n).turns.backward}) {
            // The posted number replaces the count rather than being added to it, so both
            // directions can share one handler. The State pointer stays valid because state_ is a
            // fixed array inside this object.
            nc.AddObserver(this, base, [s, number](const Notification& note) { s->turns = number(note); });
            nc.AddObserver(this, std::string(base) + "11",
                           [s, number](const Notification& note) { s->previewTurns = number(note); });
        }
    }
}

// ---- countdown preview ----

void SmartOutputs::Preview(int n, TBCircularSlider& dial) {
    State& s = S(n);
    // Matches Release, which drops the turns on the first release: at 45 degrees after one turn
    // the preview reads 00:03:45, not 00:33:45.
    if (KindOf(n).mains && s.first) s.previewTurns = 0;
    // Stored even without a label, since Tick and Release read this text to tell whether the
    // countdown is stopped.
    s.preview = SmartCountdownMath::PreviewText(dial.Angle(), s.previewTurns);
    const auto& label = PanelView(KindOf(n).label);
    if (!label) return;
    label->SetTextColor(Color::White());
    label->SetText(s.preview);
}

void SmartOutputs::DialMade(int n) {
    // Only the counters restart with a new dial; first and the preview text carry over from the
    // old one.
    S(n).turns = S(n).previewTurns = 0;
}

// ---- the results of this file's configurations ----

bool SmartOutputs::OnResult(SWndMsg* msg) {
    // A missing name is replaced because strcmp must not be given a null pointer.
    const char* cfg = msg->szStr ? msg->szStr : "";
    const bool read = msg->id == EMSG_DEV_GET_CONFIG_JSON;
    if (msg->id != EMSG_DEV_GET_CONFIG_JSON && msg->id != EMSG_DEV_SET_CONFIG_JSON) return false;
    if (std::strcmp(cfg, kSocketState) == 0) {
        read ? OnStateRead(msg) : OnStateWrite(msg);
        // True means the name belongs here, not that the request succeeded; failures are dealt
        // with inside the handlers.
        return true;
    }
    // The 0 for an unknown name fails this test, so the handlers only ever see outputs 1 to 3.
    if (const int n = OutputOfDelay(cfg)) {
        read ? OnDelayRead(n, msg) : OnDelayWrite(n, msg);
        return true;
    }
    return false;
}
