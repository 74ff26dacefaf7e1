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
    return SportsSessionText(sessionID);
}

void SportsVideoCameraVC::SendSnapCommand(const std::string& text) {
    const CmdGeneralFn& send = cmdGeneral ? cmdGeneral : CmdGeneralFn(KIV_DevCmdGeneral);
    // Time-out 0: the SDK's own command time-out.
    send(MsgHandle(), kCameraAddress, kSnapCommand, kSnapName, 0, 0, text.c_str(), 0, -1, 0);
}

// ---- requests ----

void SportsVideoCameraVC::rotationpic(int function, long value) {
    if (!_ifRetain || !AppShared() || AppShared()->PushSerial().empty()) return;
    const int v = static_cast<int>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
    const std::string session = SessionText();
    std::optional<std::string> text;
    if (function == 4) {
        int status;
        if (_sportFunctionState == kSlow) {
            _sportFunctionState = kSlowStop;
            status = 0;
        } else if (_sportFunctionState == kIdle) {
            _sportFunctionState = kSlowStart;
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
            if (_isShooting) return;
            _isShooting = true;
            _sportFunctionState = kBurst;
            shootNum = v;
            text = FormatSnapCommand(SnapFunction::kBurst, 1, v, session);
            break;
        case 1:
            if (_sportFunctionState == kLapse) {
                _sportFunctionState = kLapseStop;
                text = FormatSnapCommand(SnapFunction::kTimeLapse, 0, v, session);
            } else {
                _sportFunctionState = kLapseStart;
                _ifRetain = false;
                text = FormatSnapCommand(SnapFunction::kTimeLapse, 1, v, session);
            }
            break;
        case 2:
            if (_sportFunctionState == kRecording) {
                if (recordNum <= 1 && _startRecord) {
                    ProgressHud::Shared().ShowError(GUI::GUI_TS("less_video_time"));
                    return;
                }
                StopTimer(recordTimer);
                _startRecord = false;
                _sportFunctionState = kRecordStop;
                text = FormatSnapCommand(SnapFunction::kRecording, 0, v, session);
            } else {
                _sportFunctionState = kRecordStart;
                _ifRetain = false;
                text = FormatSnapCommand(SnapFunction::kRecording, 1, v, session);
            }
            break;
        case 3:
            if (iscountdowning) return;
            _sportFunctionState = kSelfTimer;
            countdownNum = v / 10;
            text = FormatSnapCommand(SnapFunction::kSelfTimer, 1, v, session);
            break;
        default:
            return;
    }
    if (!text) {
        // Nothing is sent, so no answer will come to end the request.
        AppLog("ManualSnapMode command does not fit its buffer; not sent");
        _ifRetain = true;
        _isShooting = false;
        _sportFunctionState = kIdle;
        return;
    }
    ProgressHud::Shared().Show("", HudMask::Black);
    SendSnapCommand(*text);
}

void SportsVideoCameraVC::btnCaptureClicked() {
    if (canCapture) return;
    const auto text = FormatSnapCommand(SnapFunction::kSinglePhoto, 0, 0, SessionText());
    if (!text) {
        AppLog("ManualSnapMode command does not fit its buffer; not sent");
        return;
    }
    _isPreRecording = _sportFunctionState == kRecordStart || _sportFunctionState == kRecording;
    _sportFunctionState = kSinglePhoto;
    ProgressHud::Shared().Show("", HudMask::Black);
    SendSnapCommand(*text);
}

// ---- answers ----

void SportsVideoCameraVC::TurnView(const std::string& image) {
    if (sportfunctionView && sportfunctionView->my3D) sportfunctionView->my3D->img->SetImage(image);
}

void SportsVideoCameraVC::TurnViewLater(int64_t ms, std::function<void(SportsVideoCameraVC&)> fn) {
    std::weak_ptr<SportsVideoCameraVC> self = Weak();
    RunLoop::Main().PostDelayed(ms, [self, fn] {
        if (auto s = self.lock()) fn(*s);
    });
}

void SportsVideoCameraVC::StopTimer(std::shared_ptr<Timer>& t) {
    if (t) t->Invalidate();
    t.reset();
}

void SportsVideoCameraVC::OnSnapAnswer(SWndMsg* msg) {
    auto& hud = ProgressHud::Shared();
    const int st = _sportFunctionState;
    const bool pending = st == kRecordStart || st == kRecordStop || st == kLapseStart || st == kLapseStop ||
                         st == kSlowStart || st == kSlowStop || st == kSelfTimer || st == kSinglePhoto ||
                         st == kBurst;
    if (msg->param1 < 0) {
        _ifRetain = true;
        if (!pending) {
            // A late answer after the function was left: nothing to undo.
            hud.Dismiss();
            return;
        }
        hud.ShowError(GUI::GUI_TS("Operation_Failure"));
        if (st == kRecordStop || st == kLapseStop || st == kSlowStop) return;
        // A refused photo during a recording leaves the recording running.
        _sportFunctionState = st == kSinglePhoto && _isPreRecording ? kRecording : kIdle;
        _isShooting = false;
        return;
    }
    switch (st) {
        case kRecordStart:
            _sportFunctionState = kRecording;
            hud.Dismiss();
            TurnViewLater(500, [](SportsVideoCameraVC& s) {
                s.TurnView("fragment_sports_direct_record");
                s.showRecordingStatus();
                if (s.sportfunctionView) s.sportfunctionView->showClearView(true);
            });
            if (showStateLabel) showStateLabel->SetText(GUI::GUI_TS("Record_Ing"));
            showState();
            banScrollview();
            recordNum = 0;
            _startRecord = true;
            StopTimer(recordTimer);
            {
                std::weak_ptr<SportsVideoCameraVC> self = Weak();
                recordTimer = Timer::Schedule(1000, true, [self](Timer&) {
                    if (auto s = self.lock()) s->addRecordNum();
                });
            }
            _ifRetain = true;
            return;
        case kRecordStop:
            _sportFunctionState = kIdle;
            hud.ShowSuccess(GUI::GUI_TS("Operation_Success"));
            TurnView("sports6.png");
            if (showStateLabel) showStateLabel->SetText("");
            unbanScrollview();
            hud.Show(GUI::GUI_TS("Sports_Save_video_prompt"), HudMask::Black);
            showSDState();
            hiddenState();
            hiddenRecordingStatus();
            return;
        case kLapseStart:
            _sportFunctionState = kLapse;
            hud.Dismiss();
            TurnViewLater(500, [](SportsVideoCameraVC& s) { s.TurnView("sports5_stop.png"); });
            if (showStateLabel) showStateLabel->SetText(GUI::GUI_TS("Time_Lapse_Ing"));
            showState();
            banScrollview();
            if (sportfunctionView) sportfunctionView->showClearView(false);
            _ifRetain = true;
            return;
        case kLapseStop:
            _sportFunctionState = kIdle;
            hud.ShowSuccess(GUI::GUI_TS("Operation_Success"));
            TurnViewLater(500, [](SportsVideoCameraVC& s) { s.TurnView("sports5.png"); });
            hiddenState();
            if (showStateLabel) showStateLabel->SetText("");
            unbanScrollview();
            hud.Show(GUI::GUI_TS("Sports_Save_picture_prompt"), HudMask::Black);
            showSDState();
            return;
        case kSlowStart:
            _sportFunctionState = kSlow;
            hud.Dismiss();
            if (showStateLabel) showStateLabel->SetText(GUI::GUI_TS("Slow_Motion_Ing"));
            showState();
            TurnViewLater(500, [](SportsVideoCameraVC& s) {
                s.TurnView("fragment_sports_direct_smotion");
                s.showRecordingStatus();
            });
            if (sportfunctionView) sportfunctionView->showClearView(true);
            banScrollview();
            StopPlayer();
            slowActionPlay(2);
            return;
        case kSlowStop:
            _sportFunctionState = kIdle;
            hud.ShowSuccess(GUI::GUI_TS("Operation_Success"));
            hiddenState();
            TurnView("sports3.png");
            unbanScrollview();
            StopPlayer();
            slowActionPlay(1);
            hud.Show(GUI::GUI_TS("Sports_Save_video_prompt"), HudMask::Black);
            slowActionPlay(1);
            hud.Show(GUI::GUI_TS("sd_save_videos"), HudMask::Black);
            startRealPlayWithStream(1);
            hud.Show(GUI::GUI_TS("sd_save_videos"), HudMask::Black);
            showSDState();
            hiddenRecordingStatus();
            return;
        case kSelfTimer: {
            _sportFunctionState = kIdle;
            hud.Dismiss();
            if (_timeLabel) _timeLabel->SetHidden(false);
            iscountdowning = true;
            banScrollview();
            if (sportfunctionView) sportfunctionView->showClearView(false);
            ShowDigit(countdownNum);
            StopTimer(_countdowntime);
            std::weak_ptr<SportsVideoCameraVC> self = Weak();
            _countdowntime = Timer::Schedule(1000, true, [self](Timer&) {
                if (auto s = self.lock()) s->countdown();
            });
            return;
        }
        case kSinglePhoto:
            _sportFunctionState = _isPreRecording ? kRecording : kIdle;
            hud.Dismiss();
            PlayVlaue();
            ShowFlash();
            return;
        case kBurst: {
            _sportFunctionState = kIdle;
            hud.Dismiss();
            banScrollview();
            if (sportfunctionView) sportfunctionView->showClearView(false);
            StopTimer(_shoottime);
            std::weak_ptr<SportsVideoCameraVC> self = Weak();
            _shoottime = Timer::Schedule(BurstTickMs(shootNum), true, [self](Timer&) {
                if (auto s = self.lock()) s->shootcountdown();
            });
            return;
        }
        case kRecording:
        case kLapse:
        case kSlow:
            hud.Dismiss();
            _ifRetain = true;
            return;
        default:
            _sportFunctionState = kIdle;
            hud.Dismiss();
            return;
    }
}

// ---- displays ----

void SportsVideoCameraVC::showState() {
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

void SportsVideoCameraVC::hiddenRecordingStatus() {
    if (upPartView) upPartView->SetHidden(true);
    if (downPartView) downPartView->SetHidden(true);
    if (sportfunctionView) sportfunctionView->hiddenClearView();
}

void SportsVideoCameraVC::ShowDigit(int n) {
    if (!_timeLabel) return;
    _timeLabel->SetAlpha(1);
    _timeLabel->SetTransform(Transform::Scale(0.3, 0.3));
    _timeLabel->SetText(std::to_string(n));
    auto label = _timeLabel;
    View::Animate(1.0, [label] {
        label->SetTransform(Transform::Identity());
        label->SetAlpha(0);
    });
}

void SportsVideoCameraVC::countdown() {
    if (countdownNum <= 1) {
        PlayVlaue();
        StopTimer(_countdowntime);
        if (_timeLabel) _timeLabel->SetHidden(true);
        iscountdowning = false;
        if (sportfunctionView) sportfunctionView->hiddenClearView();
        unbanScrollview();
    }
    ShowDigit(countdownNum);
    countdownNum--;
    if (_timeLabel) _timeLabel->SetText(std::to_string(countdownNum));
}

void SportsVideoCameraVC::shootcountdown() {
    if (shootNum <= 0) {
        StopTimer(_shoottime);
        unbanScrollview();
        ProgressHud::Shared().Show(GUI::GUI_TS("Sports_Save_picture_prompt"), HudMask::Black);
        showSDState();
        if (sportfunctionView) sportfunctionView->hiddenClearView();
    }
    PlayVlaue();
    shootNum--;
    ShowFlash();
}

void SportsVideoCameraVC::showSDState() {
    stateNum = 0;
    StopTimer(stateTimer);
    std::weak_ptr<SportsVideoCameraVC> self = Weak();
    stateTimer = Timer::Schedule(1000, true, [self](Timer&) {
        if (auto s = self.lock()) s->statecountdown();
    });
}

void SportsVideoCameraVC::statecountdown() {
    stateNum++;
    if (stateNum < 2) return;
    _isShooting = false;
    ProgressHud::Shared().Dismiss();
    StopTimer(stateTimer);
}

void SportsVideoCameraVC::ShowFlash() {
    if (!imgVaa) return;
    flashCount++;
    if (_gView) imgVaa->SetFrame(_gView->Frame());
    auto flash = imgVaa;
    View::Animate(0.1, [flash] { flash->SetAlpha(0.5); });
    std::weak_ptr<SportsVideoCameraVC> self = Weak();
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
    SystemVolume = static_cast<float>(volume());
    if (SystemVolume > 0) GUI::effect(0);
}

// ---- the slow-motion stream ----

void SportsVideoCameraVC::slowActionPlay(int stream) {
    if (!progress) {
        progress = ProgressView::Create({W / 2 - 50, _playViewHeight / 2 + 90 - 10, 100, 20});
    }
    if (mediaType == stream && handle != 0) return;
    progress->SetCenter({W / 2, _playViewHeight / 2 + 90});
    getVideoChannel();
    GetView()->AddSubview(progress);
    if (_gView && _videoChan) {
        _gView->setDelegate(std::dynamic_pointer_cast<ViewStatusDelegate>(shared_from_this()));
        _videoChan->bindView(_gView);
    }
    StopPlayer();
    mediaType = stream;
    handle =
        KIV_MediaRealPlay(MsgHandle(), kCameraAddress, 0, stream,
                          _videoChan && _videoChan->videoView ? _videoChan->videoView.get() : nullptr, 0);
    playStatu = 1;
}
