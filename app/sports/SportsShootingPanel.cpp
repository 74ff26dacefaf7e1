/*
 * Runs the shooting functions as a state machine around state_.function. Request and Capture set a
 * waiting state and send a command; OnSnapAnswer turns that state into the running one or kIdle,
 * and OnCameraMode sets it from the camera's own report. displays_ does the drawing, hooks_
 * reaches the player and the session, and repeating timers drive the recording count, the digits,
 * the flashes and the end of notices. The panel has to be owned by a shared_ptr, since its timers
 * and delayed steps reach it through weak_from_this and do nothing without an owner.
 */
#include "app/sports/SportsShootingPanel.h"

#include <algorithm>
#include <climits>

#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/sports/SportsCommands.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Microphone.h"

using namespace platform;

namespace {
constexpr int kSnapCommand = 2016;
constexpr const char* kSnapName = "ManualSnapMode";

// The states that wait for the camera's answer.
enum : int32_t {
    // The pending test in OnSnapAnswer names these nine one by one, so a new waiting state has to
    // be added there too, or its refusal is taken for a late answer.
    kRecordStart = 0,
    kRecordStop = 1,
    kLapseStart = 3,
    kLapseStop = 4,
    kSlowStart = 6,
    kSlowStop = 7,
    kSelfTimer = 10,
    kSinglePhoto = 11,
    kBurst = 12,
};

// Burst tick in ms by the number of pictures (the wheel offers 5, 10, 15).
int64_t BurstTickMs(int n) {
    // The tick sets how long the flashes last: 10 pictures at 250 ms take 2.5 s. It paces the
    // display and is not sent to the camera.
    switch (n) {
        case 5:
            return 300;
        case 10:
            return 250;
        case 15:
            return 200;
        default:
            return 1;  // as soon as the loop can
    }
}

void StopTimer(std::shared_ptr<Timer>& t) {
    if (t) t->Invalidate();
    t.reset();
}
}  // namespace

// Stops the repeating timers with the panel; their callbacks hold it weakly and would find nothing
// to act on.
SportsShootingPanel::~SportsShootingPanel() {
    for (auto* t : {&state_.recordTimer, &state_.countdownTimer, &state_.shootTimer, &state_.stateTimer})
        if (*t) (*t)->Invalidate();
}

// ---- views ----

void SportsShootingPanel::BuildScreenWheels(View& v, double y, std::function<void()> turned) {
    SportsWheels::Hooks hooks;
    // The panel owns the wheels and the wheels get these hooks, so a strong pointer in a hook
    // would form a cycle and neither would be freed.
    std::weak_ptr<SportsShootingPanel> self = weak_from_this();
    hooks.tapsAllowed = [self] {
        auto s = self.lock();
        // With the panel gone the answer is false, so taps are then refused.
        return s && !s->Running();
    };
    // Drops the two arguments, as the caller's callback takes none, and allows for an empty
    // callback.
    hooks.functionScrolled = [turned = std::move(turned)](int, bool) {
        if (turned) turned();
    };
    hooks.scrolled = [self] {
        if (auto s = self.lock()) s->scrolling_ = true;
    };
    hooks.settled = [self] {
        if (auto s = self.lock()) s->scrolling_ = false;
    };
    // Asks for the flag at the time of the call, so a later change of state_.quarter takes effect
    // without building the wheels again.
    hooks.quarter = [self] {
        auto s = self.lock();
        return s && s->state_.quarter;
    };
    hooks.functionFont = Font::System(15);
    hooks.fonts.fill(Font::System(15));
    // The hooks are moved away here, so they must be complete before this line.
    wheels_ = std::make_shared<SportsWheels>(v, y, std::move(hooks));
    state_.quarter = true;
    scrolling_ = false;
}

// ---- sending ----

void SportsShootingPanel::Send(const std::string& text) {
    // A set send_ replaces the SDK function. The chosen function is a temporary that the reference
    // keeps alive for the call below.
    const CmdGeneralFn& send = send_ ? send_ : CmdGeneralFn(KIV_DevCmdGeneral);
    // Time-out 0: the SDK's own command time-out.
    send(hooks_.msgHandle(), kCameraAddress, kSnapCommand, kSnapName, 0, 0, text.c_str(), 0, -1, 0);
}

// ---- requests ----

void SportsShootingPanel::Request(int function, long value) {
    // takesRequests is closed by the start of a recording or a time lapse and opened again by the
    // answer. In between, a request is dropped without a notice, as it is without a push serial.
    if (!state_.takesRequests || !AppShared() || AppShared()->PushSerial().empty()) return;
    // Limits the value to what an int can hold, since a plain cast of a wider long could turn a
    // large number into a negative one.
    const int v = static_cast<int>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
    const std::string session = hooks_.sessionText();
    // A reference and not a copy: the assignments to st below change the panel's state.
    int32_t& st = state_.function;
    std::optional<std::string> text;
    // Slow motion toggles between kIdle and kSlow and ignores the request in other states. It
    // leaves before the common end of the method, so it shows no waiting notice.
    if (function == 4) {
        int status;
        if (st == kSlow) {
            st = kSlowStop;
            status = 0;
        } else if (st == kIdle) {
            st = kSlowStart;
            status = 1;
        } else {
            return;
        }
        text = FormatSnapCommand(SnapFunction::kSlowMotion, status, v, session);
        if (text) Send(*text);
        return;
    }
    switch (function) {
        case 0:
            // Set until the "saving" notice ends or the camera refuses, which keeps two bursts
            // from sharing shootNum and the timer.
            if (state_.shooting) return;
            state_.shooting = true;
            st = kBurst;
            state_.shootNum = v;
            text = FormatSnapCommand(SnapFunction::kBurst, 1, v, session);
            break;
        case 1:
            if (st == kLapse) {
                st = kLapseStop;
                text = FormatSnapCommand(SnapFunction::kTimeLapse, 0, v, session);
            } else {
                st = kLapseStart;
                // Closed for the start alone; the stop branch leaves the gate as it is.
                state_.takesRequests = false;
                text = FormatSnapCommand(SnapFunction::kTimeLapse, 1, v, session);
            }
            break;
        case 2:
            if (st == kRecording) {
                // recordCounted is set when the camera accepts a start sent from here. The count
                // then has to pass 1 before a stop is sent; a recording without that flag can be
                // stopped at once.
                if (state_.recordNum <= 1 && state_.recordCounted) {
                    ProgressHud::Shared().ShowError(GUI::GUI_TS("less_video_time"));
                    return;
                }
                StopTimer(state_.recordTimer);
                state_.recordCounted = false;
                st = kRecordStop;
                text = FormatSnapCommand(SnapFunction::kRecording, 0, v, session);
            } else {
                st = kRecordStart;
                state_.takesRequests = false;
                text = FormatSnapCommand(SnapFunction::kRecording, 1, v, session);
            }
            break;
        case 3:
            // The answer has already set the state to kIdle while the digits run, so this flag has
            // to refuse the second request.
            if (state_.countingDown) return;
            st = kSelfTimer;
            // The digits run on a tenth of the value sent: 50 goes to the camera as 50 and the
            // countdown starts at 5.
            state_.countdownNum = v / 10;
            text = FormatSnapCommand(SnapFunction::kSelfTimer, 1, v, session);
            break;
        default:
            return;
    }
    if (!text) {
        // Nothing is sent, so no answer will come to end the request.
        AppLog("ManualSnapMode command does not fit its buffer; not sent");
        // Undoes what the branches above set before formatting; a gate left closed would drop the
        // requests that follow.
        state_.takesRequests = true;
        state_.shooting = false;
        st = kIdle;
        return;
    }
    ProgressHud::Shared().Show("", HudMask::Black);
    Send(*text);
}

void SportsShootingPanel::Capture() {
    // Formatted first, so that a text that does not fit leaves the state as it was.
    const auto text = FormatSnapCommand(SnapFunction::kSinglePhoto, 0, 0, hooks_.sessionText());
    if (!text) {
        AppLog("ManualSnapMode command does not fit its buffer; not sent");
        return;
    }
    // Has to be taken before the state becomes kSinglePhoto, as the answer uses it to choose
    // between kRecording and kIdle.
    state_.preRecording = state_.function == kRecordStart || state_.function == kRecording;
    state_.function = kSinglePhoto;
    ProgressHud::Shared().Show("", HudMask::Black);
    Send(*text);
}

// ---- answers ----

void SportsShootingPanel::Later(int64_t ms, std::function<void(SportsShootingPanel&)> fn) {
    // The weak pointer lets the panel go away before the delay is over; fn is then not called.
    std::weak_ptr<SportsShootingPanel> self = weak_from_this();
    RunLoop::Main().PostDelayed(ms, [self, fn] {
        if (auto s = self.lock()) fn(*s);
    });
}

// Puts a repeating timer into the slot t and stops the one already there, so a slot does not tick
// twice. The tick is a member function, called while the panel still exists.
void SportsShootingPanel::Every(std::shared_ptr<Timer>& t, int64_t ms, void (SportsShootingPanel::*tick)()) {
    StopTimer(t);
    std::weak_ptr<SportsShootingPanel> self = weak_from_this();
    t = Timer::Schedule(ms, true, [self, tick](Timer&) {
        if (auto s = self.lock()) ((*s).*tick)();
    });
}

void SportsShootingPanel::Wheels(bool enabled) {
    if (wheels_) wheels_->SetWheelsEnabled(enabled);
}

// The state before the answer tells which request is being answered, and the sign of param1
// whether the camera took it: negative is a refusal.
void SportsShootingPanel::OnSnapAnswer(SWndMsg* msg) {
    auto& hud = ProgressHud::Shared();
    // The old state is kept in a copy, because the branches overwrite state_.function and still
    // need it.
    const int st = state_.function;
    const bool pending = st == kRecordStart || st == kRecordStop || st == kLapseStart || st == kLapseStop ||
                         st == kSlowStart || st == kSlowStop || st == kSelfTimer || st == kSinglePhoto ||
                         st == kBurst;
    if (msg->param1 < 0) {
        // Done before the pending test, so that even a late refusal opens the gate again.
        state_.takesRequests = true;
        if (!pending) {
            // A late answer after the function was left: nothing to undo.
            hud.Dismiss();
            return;
        }
        hud.ShowError(GUI::GUI_TS("Operation_Failure"));
        if (st == kRecordStop || st == kLapseStop || st == kSlowStop) return;
        // A refused photo during a recording leaves the recording running.
        state_.function = st == kSinglePhoto && state_.preRecording ? kRecording : kIdle;
        state_.shooting = false;
        return;
    }
    switch (st) {
        case kRecordStart:
            state_.function = kRecording;
            hud.Dismiss();
            // The turn view, the bands and the overlay change half a second after the badge and
            // the wheels.
            Later(500, [](SportsShootingPanel& s) {
                s.displays_.TurnView("fragment_sports_direct_record");
                s.displays_.ShowBands();
                if (auto* mp = s.displays_.ModePanel()) mp->showClearView(true);
            });
            displays_.ShowBadge("Record_Ing");
            Wheels(false);
            // Starts from 0 together with the timer below, because Request compares this count
            // before it lets a recording stop.
            state_.recordNum = 0;
            state_.recordCounted = true;
            Every(state_.recordTimer, 1000, &SportsShootingPanel::addRecordNum);
            state_.takesRequests = true;
            return;
        case kRecordStop:
            state_.function = kIdle;
            hud.ShowSuccess(GUI::GUI_TS("Operation_Success"));
            displays_.TurnView("sports6.png");
            displays_.ClearBadge();
            Wheels(true);
            hud.Show(GUI::GUI_TS("Sports_Save_video_prompt"), HudMask::Black);
            // Begins the wait that ends with the notice being dismissed, about two seconds later.
            showSDState();
            displays_.HideBadge();
            displays_.HideBands();
            return;
        case kLapseStart:
            state_.function = kLapse;
            hud.Dismiss();
            Later(500, [](SportsShootingPanel& s) { s.displays_.TurnView("sports5_stop.png"); });
            displays_.ShowBadge("Time_Lapse_Ing");
            Wheels(false);
            if (auto* mp = displays_.ModePanel()) mp->showClearView(false);
            state_.takesRequests = true;
            return;
        case kLapseStop:
            state_.function = kIdle;
            hud.ShowSuccess(GUI::GUI_TS("Operation_Success"));
            Later(500, [](SportsShootingPanel& s) { s.displays_.TurnView("sports5.png"); });
            displays_.HideBadge();
            displays_.ClearBadge();
            Wheels(true);
            hud.Show(GUI::GUI_TS("Sports_Save_picture_prompt"), HudMask::Black);
            showSDState();
            return;
        case kSlowStart:
            state_.function = kSlow;
            hud.Dismiss();
            displays_.ShowBadge("Slow_Motion_Ing");
            Later(500, [](SportsShootingPanel& s) {
                s.displays_.TurnView("fragment_sports_direct_smotion");
                s.displays_.ShowBands();
            });
            if (auto* mp = displays_.ModePanel()) mp->showClearView(true);
            Wheels(false);
            // The live stream gives way to stream 2 for as long as slow motion runs; the stop
            // answer below asks for stream 1 again.
            hooks_.stopPlayer();
            hooks_.playStream(2);
            return;
        case kSlowStop:
            state_.function = kIdle;
            hud.ShowSuccess(GUI::GUI_TS("Operation_Success"));
            displays_.HideBadge();
            displays_.TurnView("sports3.png");
            Wheels(true);
            hooks_.stopPlayer();
            hooks_.playStream(1);
            hud.Show(GUI::GUI_TS("Sports_Save_video_prompt"), HudMask::Black);
            hooks_.playStream(1);
            hud.Show(GUI::GUI_TS("sd_save_videos"), HudMask::Black);
            hooks_.restartLive();
            hud.Show(GUI::GUI_TS("sd_save_videos"), HudMask::Black);
            showSDState();
            displays_.HideBands();
            return;
        case kSelfTimer:
            // The request is finished once the camera accepts it; from here on countingDown stands
            // for the running digits.
            state_.function = kIdle;
            hud.Dismiss();
            displays_.ShowCountdown(true);
            state_.countingDown = true;
            Wheels(false);
            if (auto* mp = displays_.ModePanel()) mp->showClearView(false);
            // Shown directly, as the timer's first tick is a second away.
            displays_.ShowDigit(state_.countdownNum);
            Every(state_.countdownTimer, 1000, &SportsShootingPanel::countdown);
            return;
        case kSinglePhoto:
            // Puts a recording back under its own state, so that the next recording request is
            // read as a stop.
            state_.function = state_.preRecording ? kRecording : kIdle;
            hud.Dismiss();
            PlayVlaue();
            displays_.Flash();
            return;
        case kBurst:
            state_.function = kIdle;
            hud.Dismiss();
            Wheels(false);
            if (auto* mp = displays_.ModePanel()) mp->showClearView(false);
            // shootNum still holds the full number here, as the first tick has not yet counted it
            // down; the tick length depends on that.
            Every(state_.shootTimer, BurstTickMs(state_.shootNum), &SportsShootingPanel::shootcountdown);
            return;
        // An answer that no request was waiting for leaves the running function alone.
        case kRecording:
        case kLapse:
        case kSlow:
            hud.Dismiss();
            state_.takesRequests = true;
            return;
        default:
            state_.function = kIdle;
            hud.Dismiss();
            return;
    }
}

// ---- the camera's reports ----

void SportsShootingPanel::OnCameraMode(const SportsOperationMode& m, bool upload) {
    const int64_t later = upload ? 800 : 0;
    // The pushed report's displays follow 0.8 s later; a read's at once.
    auto then = [&](std::function<void(SportsShootingPanel&)> fn) {
        if (later)
            Later(later, std::move(fn));
        else
            fn(*this);
    };
    if (m.opStatus) {
        switch (m.opMode) {
            case 3:
                displays_.TurnWheels(4, 5, m.opValue);
                // With the running state set here, the next request for this function sends a
                // stop, although the start did not come from this panel.
                state_.function = kSlow;
                displays_.ShowBadge("Slow_Motion_Ing");
                then([](SportsShootingPanel& s) {
                    s.displays_.TurnView("fragment_sports_direct_smotion");
                    s.displays_.ShowBands();
                    if (auto* mp = s.displays_.ModePanel()) mp->hiddenClearView();
                });
                break;
            case 2:
                displays_.TurnWheels(1, 2, m.opValue);
                state_.function = kLapse;
                displays_.ShowBadge("Time_Lapse_Ing");
                then([](SportsShootingPanel& s) { s.displays_.TurnView("sports5_stop.png"); });
                break;
            case 1:
                displays_.TurnWheels(2, 3, m.opValue);
                // The recording timer is not started and recordCounted is not set here, so this
                // report does not itself impose the minimum length on a stop.
                state_.function = kRecording;
                displays_.ShowBadge("Record_Ing");
                // A pushed report gets the delayed displays and the overlay; a read one changes
                // the picture and bands at once and sets the capture picture instead.
                if (upload) {
                    then([](SportsShootingPanel& s) {
                        s.displays_.TurnView("fragment_sports_direct_record");
                        s.displays_.ShowBands();
                        if (auto* mp = s.displays_.ModePanel()) mp->showClearView(true);
                    });
                } else {
                    displays_.TurnView("fragment_sports_direct_record");
                    displays_.ShowBands();
                    if (auto* mp = displays_.ModePanel()) mp->SetCapturePicture("monitor_cap_normal2.png");
                }
                break;
            default:
                state_.function = kIdle;
                break;
        }
        Wheels(false);
        return;
    }
    state_.function = kIdle;
    switch (m.opMode) {
        case 3:
            // An option wheel of 0 makes TurnWheels turn the function wheel alone, so the value
            // has no effect here.
            displays_.TurnWheels(4, 0, m.opValue);
            displays_.HideBadge();
            displays_.TurnView("sports3.png");
            displays_.HideBands();
            break;
        case 2:
            displays_.TurnWheels(1, 0, m.opValue);
            displays_.HideBadge();
            displays_.TurnView("sports5.png");
            break;
        case 1:
            displays_.TurnWheels(2, 3, m.opValue);
            displays_.HideBadge();
            displays_.TurnView("sports6.png");
            displays_.HideBands();
            break;
        default:
            break;
    }
    Wheels(true);
}

// ---- the self-timer and the burst ----

void SportsShootingPanel::countdown() {
    if (state_.countdownNum <= 1) {
        PlayVlaue();
        StopTimer(state_.countdownTimer);
        displays_.ShowCountdown(false);
        state_.countingDown = false;
        if (auto* mp = displays_.ModePanel()) mp->hiddenClearView();
        Wheels(true);
    }
    displays_.ShowDigit(state_.countdownNum);
    state_.countdownNum--;
    // Overwrites the text from ShowDigit, so the digit that grows is the one just counted down to.
    displays_.SetCountdownText(state_.countdownNum);
}

void SportsShootingPanel::shootcountdown() {
    if (state_.shootNum <= 0) {
        StopTimer(state_.shootTimer);
        Wheels(true);
        ProgressHud::Shared().Show(GUI::GUI_TS("Sports_Save_picture_prompt"), HudMask::Black);
        showSDState();
        if (auto* mp = displays_.ModePanel()) mp->hiddenClearView();
    }
    PlayVlaue();
    state_.shootNum--;
    displays_.Flash();
}

void SportsShootingPanel::showSDState() {
    // Zeroed with the timer's restart, so a second notice does not inherit the ticks of the first.
    state_.stateNum = 0;
    Every(state_.stateTimer, 1000, &SportsShootingPanel::statecountdown);
}

void SportsShootingPanel::statecountdown() {
    state_.stateNum++;
    // The first tick brings the count to 1 and returns; the second goes on.
    if (state_.stateNum < 2) return;
    // The burst guard falls together with the notice, so the next burst has to wait for both.
    state_.shooting = false;
    ProgressHud::Shared().Dismiss();
    StopTimer(state_.stateTimer);
}

void SportsShootingPanel::PlayVlaue() {
    state_.volume = static_cast<float>(MusicPlayer::Volume());
    // The volume is read afresh for this effect, and at 0 the effect is left out.
    if (state_.volume > 0) GUI::effect(0);
}
