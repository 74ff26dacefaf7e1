// The sports camera screen's shooting functions: the "ManualSnapMode"
// commands of the mode panel's five functions and of the single photo, the
// running-function state and its displays (badge, self-timer digits, burst
// flashes, "saving" notices, the turn view, the blocked wheels), and the
// switch of the live player to the slow-motion stream.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/sports/SportsCommands.h"
#include "app/sports/SportsVideoCameraVC.h"
#include "platform/Application.h"
#include "platform/Microphone.h"

using namespace platform;

namespace {
constexpr double W = kScreenWidth;
constexpr int kSnapCommand = 2016;
constexpr const char* kSnapName = "ManualSnapMode";

// Running-function states.
enum : int32_t {
    // Recording, time lapse and slow motion have three codes apiece: start sent, stop sent,
    // running. The start and stop codes wait for an answer, which OnSnapAnswer turns into the
    // running code or kIdle. One field holds the code, so a new request overwrites what was there
    // before.
    kRecordStart = 0,
    kRecordStop = 1,
    kRecording = 2,
    kLapseStart = 3,
    kLapseStop = 4,
    kLapse = 5,
    kSlowStart = 6,
    kSlowStop = 7,
    kSlow = 8,
    kIdle = 9,
    kSelfTimer = 10,
    kSinglePhoto = 11,
    kBurst = 12,
};

// Burst tick in ms by the number of pictures (the wheel offers 5, 10, 15).
int64_t BurstTickMs(int n) {
    // The flashes of 5 pictures take 1.5 s, of 10 pictures 2.5 s and of 15 pictures 3 s. One flash
    // fades in and out in 200 ms, which just fits the shortest of these three ticks.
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
}  // namespace

// ---- sending ----

std::string SportsVideoCameraVC::SessionText() const {
    return SportsSessionText(camera_.sessionID);
}

// The command number and name are the same for all shooting functions; the text alone tells the
// camera which one is meant.
void SportsVideoCameraVC::SendSnapCommand(const std::string& text) {
    // A set cmdGeneral takes the place of the SDK function. The conditional yields a temporary,
    // which the reference keeps alive until the method returns.
    const CmdGeneralFn& send = cmdGeneral ? cmdGeneral : CmdGeneralFn(KIV_DevCmdGeneral);
    // Time-out 0: the SDK's own command time-out.
    send(MsgHandle(), kCameraAddress, kSnapCommand, kSnapName, 0, 0, text.c_str(), 0, -1, 0);
}

// ---- requests ----

void SportsVideoCameraVC::rotationpic(int function, long value) {
    // _ifRetain is the gate for new requests: starting a recording or a time lapse closes it, and
    // the answer opens it again. A request that meets a closed gate or an empty push serial is
    // dropped without a notice.
    if (!shooting_._ifRetain || !AppShared() || AppShared()->PushSerial().empty()) return;
    // Where long is wider than int, a plain cast could change the value or its sign; the clamp
    // turns 3000000000 into 2147483647 instead.
    const int v = static_cast<int>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
    const std::string session = SessionText();
    std::optional<std::string> text;
    // Slow motion is handled apart from the others: it starts from kIdle alone, stops from kSlow
    // alone, and puts up no waiting notice. In another state, such as a running recording, the
    // request is ignored.
    if (function == 4) {
        int status;
        if (shooting_._sportFunctionState == kSlow) {
            shooting_._sportFunctionState = kSlowStop;
            status = 0;
        } else if (shooting_._sportFunctionState == kIdle) {
            shooting_._sportFunctionState = kSlowStart;
            status = 1;
        } else {
            return;
        }
        text = FormatSnapCommand(SnapFunction::kSlowMotion, status, v, session);
        if (text) SendSnapCommand(*text);
        return;
    }
    if (function < 0 || function > 4) return;
    switch (function) {
        case 0:
            // _isShooting stays set from this request until statecountdown clears it after the
            // flashes, so a second burst cannot overlap the first. A refusal by the camera clears
            // it too.
            if (shooting_._isShooting) return;
            shooting_._isShooting = true;
            shooting_._sportFunctionState = kBurst;
            // shootNum later picks the tick length and is then counted down by shootcountdown, one
            // flash at a time.
            shooting_.shootNum = v;
            text = FormatSnapCommand(SnapFunction::kBurst, 1, v, session);
            break;
        case 1:
            // The same button starts and stops the time lapse, and the state decides which. Just
            // the start closes the gate, so a second press cannot send another start before the
            // answer.
            if (shooting_._sportFunctionState == kLapse) {
                shooting_._sportFunctionState = kLapseStop;
                text = FormatSnapCommand(SnapFunction::kTimeLapse, 0, v, session);
            } else {
                shooting_._sportFunctionState = kLapseStart;
                shooting_._ifRetain = false;
                text = FormatSnapCommand(SnapFunction::kTimeLapse, 1, v, session);
            }
            break;
        case 2:
            if (shooting_._sportFunctionState == kRecording) {
                // The start answer sets recordNum to 0 and _startRecord to true. Until the count
                // has passed 1 a stop is turned down with a notice, and the recording with its
                // timer goes on untouched.
                if (shooting_.recordNum <= 1 && shooting_._startRecord) {
                    ProgressHud::Shared().ShowError(GUI::GUI_TS("less_video_time"));
                    return;
                }
                StopTimer(shooting_.recordTimer);
                shooting_._startRecord = false;
                shooting_._sportFunctionState = kRecordStop;
                text = FormatSnapCommand(SnapFunction::kRecording, 0, v, session);
            } else {
                shooting_._sportFunctionState = kRecordStart;
                shooting_._ifRetain = false;
                text = FormatSnapCommand(SnapFunction::kRecording, 1, v, session);
            }
            break;
        case 3:
            // By now the state is back at kIdle while the digits still run, so this flag is what
            // keeps a second self-timer out.
            if (shooting_.iscountdowning) return;
            shooting_._sportFunctionState = kSelfTimer;
            // The camera gets the value itself while the digits start from a tenth of it: 30 is
            // sent as 30 and counts from 3. The division drops the remainder, so 35 also counts
            // from 3.
            shooting_.countdownNum = v / 10;
            text = FormatSnapCommand(SnapFunction::kSelfTimer, 1, v, session);
            break;
        default:
            return;
    }
    if (!text) {
        // Nothing is sent, so no answer will come to end the request.
        AppLog("ManualSnapMode command does not fit its buffer; not sent");
        // The state was changed before the text was formatted, so it has to be put back here. With
        // _ifRetain left false, later requests would be dropped at the top of this method.
        shooting_._ifRetain = true;
        shooting_._isShooting = false;
        shooting_._sportFunctionState = kIdle;
        return;
    }
    // The notice goes up before the command goes out, so that OnSnapAnswer finds it there to
    // dismiss or replace.
    ProgressHud::Shared().Show("", HudMask::Black);
    SendSnapCommand(*text);
}

void SportsVideoCameraVC::btnCaptureClicked() {
    if (shooting_.canCapture) return;
    // The text is formatted before the state changes, so a failure here needs no undoing.
    const auto text = FormatSnapCommand(SnapFunction::kSinglePhoto, 0, 0, SessionText());
    if (!text) {
        AppLog("ManualSnapMode command does not fit its buffer; not sent");
        return;
    }
    // This must be read before the next statement overwrites the state. It lets the answer put
    // kRecording back after a photo taken during a recording.
    shooting_._isPreRecording =
        shooting_._sportFunctionState == kRecordStart || shooting_._sportFunctionState == kRecording;
    shooting_._sportFunctionState = kSinglePhoto;
    ProgressHud::Shared().Show("", HudMask::Black);
    SendSnapCommand(*text);
}

// ---- answers ----

void SportsVideoCameraVC::TurnView(const std::string& image) {
    if (sportfunctionView && sportfunctionView->my3D) sportfunctionView->my3D->img->SetImage(image);
}

// Runs fn on the main loop after the delay. The weak pointer keeps a closed screen from being held
// alive, and fn is then skipped.
void SportsVideoCameraVC::TurnViewLater(int64_t ms, std::function<void(SportsVideoCameraVC&)> fn) {
    std::weak_ptr<SportsVideoCameraVC> self = Weak();
    RunLoop::Main().PostDelayed(ms, [self, fn] {
        if (auto s = self.lock()) fn(*s);
    });
}

// Empties the slot as well, so stopping a timer twice does nothing the second time.
void SportsVideoCameraVC::StopTimer(std::shared_ptr<Timer>& t) {
    if (t) t->Invalidate();
    t.reset();
}

// The answer is not matched to a command by its content: the current state tells which request it
// belongs to, and param1 whether the camera accepted it. A negative value is a refusal; zero and
// above count as success.
void SportsVideoCameraVC::OnSnapAnswer(SWndMsg* msg) {
    auto& hud = ProgressHud::Shared();
    // A copy is needed because the branches below write the state and still test the old one.
    const int st = shooting_._sportFunctionState;
    const bool pending = st == kRecordStart || st == kRecordStop || st == kLapseStart || st == kLapseStop ||
                         st == kSlowStart || st == kSlowStop || st == kSelfTimer || st == kSinglePhoto ||
                         st == kBurst;
    if (msg->param1 < 0) {
        // A refusal opens the gate again whatever the state, since a refused start would otherwise
        // block further requests.
        shooting_._ifRetain = true;
        if (!pending) {
            // A late answer after the function was left: nothing to undo.
            hud.Dismiss();
            return;
        }
        hud.ShowError(GUI::GUI_TS("Operation_Failure"));
        if (st == kRecordStop || st == kLapseStop || st == kSlowStop) return;
        // A refused photo during a recording leaves the recording running.
        shooting_._sportFunctionState = st == kSinglePhoto && shooting_._isPreRecording ? kRecording : kIdle;
        shooting_._isShooting = false;
        return;
    }
    switch (st) {
        case kRecordStart:
            shooting_._sportFunctionState = kRecording;
            hud.Dismiss();
            // The picture and the bands follow half a second after the answer, while the badge and
            // the blocked wheels come at once.
            TurnViewLater(500, [](SportsVideoCameraVC& s) {
                s.TurnView("fragment_sports_direct_record");
                s.showRecordingStatus();
                if (s.sportfunctionView) s.sportfunctionView->showClearView(true);
            });
            if (showStateLabel) showStateLabel->SetText(GUI::GUI_TS("Record_Ing"));
            showState();
            banScrollview();
            // The count is reset before the timer starts, because the test for too short a
            // recording compares it from 0.
            shooting_.recordNum = 0;
            shooting_._startRecord = true;
            // A timer left in the slot would go on ticking beside the new one and count the
            // seconds twice.
            StopTimer(shooting_.recordTimer);
            {
                std::weak_ptr<SportsVideoCameraVC> self = Weak();
                shooting_.recordTimer = Timer::Schedule(1000, true, [self](Timer&) {
                    if (auto s = self.lock()) s->addRecordNum();
                });
            }
            shooting_._ifRetain = true;
            return;
        case kRecordStop:
            shooting_._sportFunctionState = kIdle;
            hud.ShowSuccess(GUI::GUI_TS("Operation_Success"));
            TurnView("sports6.png");
            if (showStateLabel) showStateLabel->SetText("");
            unbanScrollview();
            hud.Show(GUI::GUI_TS("Sports_Save_video_prompt"), HudMask::Black);
            // Starts the two-second wait at whose end statecountdown takes the "saving" notice
            // down.
            showSDState();
            hiddenState();
            hiddenRecordingStatus();
            return;
        case kLapseStart:
            shooting_._sportFunctionState = kLapse;
            hud.Dismiss();
            TurnViewLater(500, [](SportsVideoCameraVC& s) { s.TurnView("sports5_stop.png"); });
            if (showStateLabel) showStateLabel->SetText(GUI::GUI_TS("Time_Lapse_Ing"));
            showState();
            banScrollview();
            if (sportfunctionView) sportfunctionView->showClearView(false);
            shooting_._ifRetain = true;
            return;
        case kLapseStop:
            shooting_._sportFunctionState = kIdle;
            hud.ShowSuccess(GUI::GUI_TS("Operation_Success"));
            TurnViewLater(500, [](SportsVideoCameraVC& s) { s.TurnView("sports5.png"); });
            hiddenState();
            if (showStateLabel) showStateLabel->SetText("");
            unbanScrollview();
            hud.Show(GUI::GUI_TS("Sports_Save_picture_prompt"), HudMask::Black);
            showSDState();
            return;
        case kSlowStart:
            shooting_._sportFunctionState = kSlow;
            hud.Dismiss();
            if (showStateLabel) showStateLabel->SetText(GUI::GUI_TS("Slow_Motion_Ing"));
            showState();
            TurnViewLater(500, [](SportsVideoCameraVC& s) {
                s.TurnView("fragment_sports_direct_smotion");
                s.showRecordingStatus();
            });
            if (sportfunctionView) sportfunctionView->showClearView(true);
            banScrollview();
            // The running stream is stopped before stream 2 is asked for; slowActionPlay(1) goes
            // back to the first stream when slow motion ends.
            StopPlayer();
            slowActionPlay(2);
            return;
        case kSlowStop:
            shooting_._sportFunctionState = kIdle;
            hud.ShowSuccess(GUI::GUI_TS("Operation_Success"));
            hiddenState();
            TurnView("sports3.png");
            unbanScrollview();
            StopPlayer();
            slowActionPlay(1);
            hud.Show(GUI::GUI_TS("Sports_Save_video_prompt"), HudMask::Black);
            // When the call above got a non-zero handle, mediaType is already 1 and this one
            // returns without touching the player.
            slowActionPlay(1);
            hud.Show(GUI::GUI_TS("sd_save_videos"), HudMask::Black);
            startRealPlayWithStream(1);
            hud.Show(GUI::GUI_TS("sd_save_videos"), HudMask::Black);
            showSDState();
            hiddenRecordingStatus();
            return;
        case kSelfTimer: {
            // The state is free again as soon as the camera accepts, though the digits are just
            // starting; iscountdowning marks that phase instead.
            shooting_._sportFunctionState = kIdle;
            hud.Dismiss();
            if (_timeLabel) _timeLabel->SetHidden(false);
            shooting_.iscountdowning = true;
            banScrollview();
            if (sportfunctionView) sportfunctionView->showClearView(false);
            // The first digit appears at once, as the timer's first tick comes a second later.
            ShowDigit(shooting_.countdownNum);
            StopTimer(shooting_._countdowntime);
            std::weak_ptr<SportsVideoCameraVC> self = Weak();
            shooting_._countdowntime = Timer::Schedule(1000, true, [self](Timer&) {
                if (auto s = self.lock()) s->countdown();
            });
            return;
        }
        case kSinglePhoto:
            // A photo during a recording returns to kRecording, so that the next recording request
            // stops it and does not start a new one.
            shooting_._sportFunctionState = shooting_._isPreRecording ? kRecording : kIdle;
            hud.Dismiss();
            PlayVlaue();
            ShowFlash();
            return;
        case kBurst: {
            // As with the self-timer, the state is free while the flashes run; _isShooting is
            // still set and holds off another burst.
            shooting_._sportFunctionState = kIdle;
            hud.Dismiss();
            banScrollview();
            if (sportfunctionView) sportfunctionView->showClearView(false);
            StopTimer(shooting_._shoottime);
            std::weak_ptr<SportsVideoCameraVC> self = Weak();
            shooting_._shoottime = Timer::Schedule(BurstTickMs(shooting_.shootNum), true, [self](Timer&) {
                if (auto s = self.lock()) s->shootcountdown();
            });
            return;
        }
        // No request was waiting here, so the running function keeps its state and just the notice
        // and the gate are dealt with.
        case kRecording:
        case kLapse:
        case kSlow:
            hud.Dismiss();
            shooting_._ifRetain = true;
            return;
        default:
            shooting_._sportFunctionState = kIdle;
            hud.Dismiss();
            return;
    }
}

// ---- displays ----

void SportsVideoCameraVC::showState() {
    // The casts give the list one element type; with the label's and the image's own pointer types
    // mixed in, the loop could not deduce one.
    for (auto* v :
         {static_cast<View*>(showStateLabel.get()), backview.get(), static_cast<View*>(roundimageV.get())})
        if (v) v->SetHidden(false);
}

void SportsVideoCameraVC::hiddenState() {
    for (auto* v :
         {static_cast<View*>(showStateLabel.get()), backview.get(), static_cast<View*>(roundimageV.get())})
        if (v) v->SetHidden(true);
}

void SportsVideoCameraVC::showRecordingStatus() {
    if (upPartView) upPartView->SetHidden(false);
    if (downPartView) downPartView->SetHidden(false);
    if (tool) tool->SetHidden(true);
    if (tool2) tool2->SetHidden(true);
}

// Also takes the mode panel's overlay away, so the stop answers that call this need not do it
// themselves.
void SportsVideoCameraVC::hiddenRecordingStatus() {
    if (upPartView) upPartView->SetHidden(true);
    if (downPartView) downPartView->SetHidden(true);
    if (sportfunctionView) sportfunctionView->hiddenClearView();
}

void SportsVideoCameraVC::ShowDigit(int n) {
    if (!_timeLabel) return;
    // The previous digit ended at full size and fully faded, so both have to be set back before
    // the next one can grow and fade.
    _timeLabel->SetAlpha(1);
    _timeLabel->SetTransform(Transform::Scale(0.3, 0.3));
    _timeLabel->SetText(std::to_string(n));
    // The animation gets its own shared pointer, so the label outlives the screen if the animation
    // does.
    auto label = _timeLabel;
    View::Animate(1.0, [label] {
        label->SetTransform(Transform::Identity());
        label->SetAlpha(0);
    });
}

// One tick of the self-timer. Starting from 3, the label shows 3 at once, 2 after one second and 1
// after two; the third tick finds 1 and ends the countdown.
void SportsVideoCameraVC::countdown() {
    if (shooting_.countdownNum <= 1) {
        PlayVlaue();
        StopTimer(shooting_._countdowntime);
        if (_timeLabel) _timeLabel->SetHidden(true);
        shooting_.iscountdowning = false;
        if (sportfunctionView) sportfunctionView->hiddenClearView();
        unbanScrollview();
    }
    ShowDigit(shooting_.countdownNum);
    shooting_.countdownNum--;
    // Replaces the text ShowDigit has just set, so the digit seen to grow and fade is the new
    // count and not the old one.
    if (_timeLabel) _timeLabel->SetText(std::to_string(shooting_.countdownNum));
}

void SportsVideoCameraVC::shootcountdown() {
    if (shooting_.shootNum <= 0) {
        StopTimer(shooting_._shoottime);
        unbanScrollview();
        ProgressHud::Shared().Show(GUI::GUI_TS("Sports_Save_picture_prompt"), HudMask::Black);
        showSDState();
        if (sportfunctionView) sportfunctionView->hiddenClearView();
    }
    PlayVlaue();
    shooting_.shootNum--;
    ShowFlash();
}

// Restarts the wait from zero, so a notice that follows closely on another gets its full time.
void SportsVideoCameraVC::showSDState() {
    shooting_.stateNum = 0;
    StopTimer(shooting_.stateTimer);
    std::weak_ptr<SportsVideoCameraVC> self = Weak();
    shooting_.stateTimer = Timer::Schedule(1000, true, [self](Timer&) {
        if (auto s = self.lock()) s->statecountdown();
    });
}

void SportsVideoCameraVC::statecountdown() {
    shooting_.stateNum++;
    // The first tick just counts and the second one acts, so the notice stays for about two
    // seconds.
    if (shooting_.stateNum < 2) return;
    // Released here and not at the last flash, so that a new burst cannot begin while the "saving"
    // notice is up.
    shooting_._isShooting = false;
    ProgressHud::Shared().Dismiss();
    StopTimer(shooting_.stateTimer);
}

void SportsVideoCameraVC::ShowFlash() {
    if (!imgVaa) return;
    shooting_.flashCount++;
    // The flash takes the video's present frame, since the video may have been moved or resized
    // since the last one.
    if (_gView) imgVaa->SetFrame(_gView->Frame());
    auto flash = imgVaa;
    View::Animate(0.1, [flash] { flash->SetAlpha(0.5); });
    std::weak_ptr<SportsVideoCameraVC> self = Weak();
    // The fade-out is timed to begin as the 0.1 s fade-in ends.
    RunLoop::Main().PostDelayed(100, [self] {
        if (auto s = self.lock()) s->hiddenpic();
    });
}

void SportsVideoCameraVC::hiddenpic() {
    if (!imgVaa) return;
    if (_gView) imgVaa->SetFrame(_gView->Frame());
    auto flash = imgVaa;
    View::Animate(0.1, [flash] { flash->SetAlpha(0); });
}

double SportsVideoCameraVC::volume() const {
    return MusicPlayer::Volume();
}

void SportsVideoCameraVC::PlayVlaue() {
    shooting_.SystemVolume = static_cast<float>(volume());
    // With the volume at 0 the effect is not played at all.
    if (shooting_.SystemVolume > 0) GUI::effect(0);
}

// ---- the slow-motion stream ----

void SportsVideoCameraVC::slowActionPlay(int stream) {
    if (!progress) {
        progress = ProgressView::Create({W / 2 - 50, _playViewHeight / 2 + 90 - 10, 100, 20});
    }
    // Tested before anything is stopped, so asking for the stream that already plays does not
    // interrupt it.
    if (play_.mediaType == stream && play_.handle != 0) return;
    // Gives the same place as the frame above: left edge W / 2 - 50 plus half of 100, top edge 10
    // above the centre for a height of 20. Repeated on later calls because _playViewHeight can
    // have changed.
    progress->SetCenter({W / 2, _playViewHeight / 2 + 90});
    getVideoChannel();
    GetView()->AddSubview(progress);
    if (_gView && play_._videoChan) {
        _gView->setDelegate(std::dynamic_pointer_cast<ViewStatusDelegate>(shared_from_this()));
        play_._videoChan->bindView(_gView);
    }
    // The old stream must be stopped while play_ still holds its handle, which the lines below
    // overwrite.
    StopPlayer();
    play_.mediaType = stream;
    play_.handle = KIV_MediaRealPlay(
        MsgHandle(), kCameraAddress, 0, stream,
        play_._videoChan && play_._videoChan->videoView ? play_._videoChan->videoView.get() : nullptr, 0);
    play_.playStatu = 1;
}
