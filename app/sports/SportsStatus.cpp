// The sports camera screen's view of the camera's state and its picture
// settings: the operation mode (read and pushed), the memory card and its
// recording mode, the camera's abilities, the flip, backlight, low-light
// and WDR switches of the tool bar, and the extra stream's encoding.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "app/sports/SportsCommands.h"
#include "app/sports/SportsVideoCameraVC.h"
#include "platform/Application.h"

using namespace platform;

namespace {
constexpr double W = kScreenWidth;
// The same numbers as kRecording, kLapse, kSlow and kIdle in SportsShootingPanel; the two sets
// have to stay equal.
constexpr int kStateRecording = 2, kStateLapse = 5, kStateSlow = 8, kStateIdle = 9;
constexpr int kWdrReadMs = 5000;
}  // namespace

// ---- operation mode ----

void SportsVideoCameraVC::TurnWheels(int k, int optionWheel) {
    // Moves the function wheel to position k and, if optionWheel is above 0, that option wheel to
    // the position camera_.opValue. One position is a fifth of the screen width, so k = 4 scrolls
    // to 0.8 W. Callers must store opValue first; an optionWheel of 0 leaves the option wheels
    // where they are.
    if (!sportfunctionView) return;
    if (ScrollView* f = sportfunctionView->functionScrollView()) f->SetContentOffset({W * k / 5, 0}, true);
    if (optionWheel > 0)
        if (ScrollView* o = sportfunctionView->scrollview(optionWheel))
            o->SetContentOffset({W * camera_.opValue / 5, 0}, true);
}

// Brings the screen in line with a mode report. A report that doesn't parse changes nothing. A
// non-zero opStatus means the mode runs: each case there ends in banScrollview() and returns. A
// zero opStatus means it has stopped, and the second switch sets the idle state and falls through
// to unbanScrollview().
void SportsVideoCameraVC::OnOperationMode(const char* json, bool upload) {
    auto m = ParseSportsOperationMode(json, camera_.opValue);
    if (!m) return;
    camera_.opMode = m->opMode;
    camera_.opStatus = m->opStatus;
    camera_.opValue = m->opValue;
    const int64_t later = 800;
    if (camera_.opStatus) {
        switch (camera_.opMode) {
            case 3:
                // The camera's mode numbers differ from the wheel's positions: mode 3 (slow
                // motion) is position 4, mode 2 (time-lapse) position 1 and mode 1 (recording)
                // position 2. The positions match the function numbers of
                // SportsShootingPanel::Request.
                TurnWheels(4, 5);
                shooting_._sportFunctionState = kStateSlow;
                if (showStateLabel) showStateLabel->SetText(GUI::GUI_TS("Slow_Motion_Ing"));
                showState();
                // For a pushed report only the turn view and recording display wait; the wheels,
                // state and label above change at once. The delayed function checks
                // sportfunctionView again because it runs later, and gets the screen as its
                // argument instead of capturing it.
                if (upload) {
                    TurnViewLater(later, [](SportsVideoCameraVC& s) {
                        s.TurnView("fragment_sports_direct_smotion");
                        s.showRecordingStatus();
                        if (s.sportfunctionView) s.sportfunctionView->hiddenClearView();
                    });
                } else {
                    TurnView("fragment_sports_direct_smotion");
                    showRecordingStatus();
                    if (sportfunctionView) sportfunctionView->hiddenClearView();
                }
                banScrollview();
                return;
            case 2:
                TurnWheels(1, 2);
                shooting_._sportFunctionState = kStateLapse;
                if (showStateLabel) showStateLabel->SetText(GUI::GUI_TS("Time_Lapse_Ing"));
                showState();
                if (upload)
                    TurnViewLater(later, [](SportsVideoCameraVC& s) { s.TurnView("sports5_stop.png"); });
                else
                    TurnView("sports5_stop.png");
                banScrollview();
                return;
            case 1:
                TurnWheels(2, 3);
                shooting_._sportFunctionState = kStateRecording;
                if (showStateLabel) showStateLabel->SetText(GUI::GUI_TS("Record_Ing"));
                showState();
                if (upload) {
                    TurnViewLater(later, [](SportsVideoCameraVC& s) {
                        s.TurnView("fragment_sports_direct_record");
                        s.showRecordingStatus();
                        if (s.sportfunctionView) s.sportfunctionView->showClearView(true);
                    });
                } else {
                    TurnView("fragment_sports_direct_record");
                    showRecordingStatus();
                    if (sportfunctionView && sportfunctionView->capture)
                        sportfunctionView->capture->SetImage("monitor_cap_normal2.png");
                }
                banScrollview();
                return;
            default:
                // A running mode with no display here counts as idle, but banScrollview() is still
                // called since the camera reports itself busy.
                shooting_._sportFunctionState = kStateIdle;
                banScrollview();
                return;
        }
    }
    switch (camera_.opMode) {
        case 3:
            // Passing 0 leaves the option wheel alone, so the option last chosen stays in place
            // after the stop.
            TurnWheels(4, 0);
            shooting_._sportFunctionState = kStateIdle;
            hiddenState();
            TurnView("sports3.png");
            hiddenRecordingStatus();
            break;
        case 2:
            TurnWheels(1, 0);
            shooting_._sportFunctionState = kStateIdle;
            hiddenState();
            TurnView("sports5.png");
            break;
        case 1:
            // opValue was copied above even if the report carried none. Resetting it to 0 here
            // makes the next line scroll option wheel 3 back to its first position instead of to a
            // leftover value.
            if (!m->hasValue) camera_.opValue = 0;
            TurnWheels(2, 3);
            shooting_._sportFunctionState = kStateIdle;
            hiddenState();
            TurnView("sports6.png");
            hiddenRecordingStatus();
            break;
        default:
            shooting_._sportFunctionState = kStateIdle;
            break;
    }
    // Reached only with opStatus zero, since every case of the running switch returns.
    unbanScrollview();
}

// ---- configuration answers ----

void SportsVideoCameraVC::OnAbilities() {
    // Runs once SystemFunction has been read. The low-light and WDR buttons exclude each other: a
    // camera that supports low light shows that button and hides WDR, any other the reverse. The
    // click handlers rely on these hidden flags to ignore a switch that isn't offered.
    createscrollview5(camera_.functionCfg.mOtherFunction.SupportSlowMotion.Value());
    const bool light = camera_.functionCfg.mOtherFunction.SupportLowLuxMode.Value();
    camera_.isSupportLightMode = light;
    if (_lightImage) _lightImage->SetHidden(!light);
    if (lightBtn) lightBtn->SetHidden(!light);
    if (WDRImageview) WDRImageview->SetHidden(light);
    if (wdrBtn) wdrBtn->SetHidden(light);
    if (light) {
        if (_lightImage)
            _lightImage->SetImage(camera_.pParamExCfg.LowLuxMode.Value() != 0 ? "light_open.png"
                                                                              : "light_unopen.png");
        return;
    }
    // Reached only without low-light support, so the WDR state is not asked for while its button
    // is hidden.
    KIV_DevGetConfigJson(MsgHandle(), kCameraAddress, "WdrConfig", 1024, -1, kWdrReadMs, 0);
}

void SportsVideoCameraVC::OnStorage() {
    // Adds up the first partition of each storage device, skipping missing entries. The sums are
    // doubles because two sizes near the 32-bit limit would overflow a 32-bit total.
    double total = 0, free = 0;
    for (int i = 0; i < camera_.storageCfg.GetCount(); i++) {
        StorageInfo* dev = camera_.storageCfg.GetAt(i);
        Partition* first = dev ? dev->Partition.GetAt(0) : nullptr;
        if (!first) continue;
        // The cast to uint32_t reads a size with its top bit set as large, not negative: -1 counts
        // as 4294967295.
        total += static_cast<double>(static_cast<uint32_t>(first->TotalSpace.Value()));
        free += static_cast<double>(static_cast<uint32_t>(first->RemainSpace.Value()));
    }
    // Also true without a card, as both sums are then 0; that case returns below before the
    // recording mode is requested.
    camera_.isfull = free == 0;
    if (capacityview) capacityview->SetImage("sd.png");
    if (total == 0) {
        if (capacitylbl) capacitylbl->SetText(GUI::GUI_TS("No_SD_card"));
        return;
    }
    if (capacitylbl) capacitylbl->SetText(SportsSizeText(GUI::GUI_TS("idle"), free));
    // The config has to be registered before it is requested. Its answer reaches OnGeneral()
    // through OnGetConfig(), which may replace the free-space text just set.
    AddConfig(
        std::make_shared<CfgParam>("General.General", kCameraAddress, -1, &camera_.generalCfg, true, false));
    GetConfig("General.General");
}

void SportsVideoCameraVC::OnGeneral() {
    // Only the exact text "StopRecord" means recording ends when the card is full. A null or any
    // other value counts as loop recording, where a full card needs no alert. The other path uses
    // isfull, so OnStorage() must have run first.
    const char* mode = camera_.generalCfg.OverWrite.Value();
    if (!mode || std::strcmp(mode, "StopRecord") != 0) {
        if (capacityview) capacityview->SetImage("loop_video.png");
        if (capacitylbl) capacitylbl->SetText(GUI::GUI_TS("over_write"));
        return;
    }
    if (camera_.isfull) {
        if (capacitylbl) capacitylbl->SetText(GUI::GUI_TS("Disk_space_full"));
        ShowFullCardAlert();
    }
    if (capacityview) capacityview->SetImage("sd.png");
}

void SportsVideoCameraVC::ShowFullCardAlert() {
    // One question at a time: a second answer of the same read asks nothing new.
    if (auto shown = fullCardAlert_.lock(); shown && shown->IsVisible()) return;
    // The alert gets the screen itself as delegate, so the screen must be owned by a shared_ptr
    // for shared_from_this() to work.
    auto a = std::make_shared<AlertView>(GUI::GUI_TS("Disk_space_full"), GUI::GUI_TS("set_to_cycle"),
                                         std::dynamic_pointer_cast<AlertViewDelegate>(shared_from_this()),
                                         GUI::GUI_TS("Cancel"), std::vector<std::string>{GUI::GUI_TS("OK")});
    a->SetTag(kCardFullAlertTag);
    // ClickedButtonAtIndex() compares the answering alert with this pointer, so it must be set
    // before the alert is shown.
    fullCardAlert_ = a;
    a->Show();
}

void SportsVideoCameraVC::OnGetConfig(CfgParam* p) {
    ConfigControllerBase::OnGetConfig(p);
    if (!p) return;
    const std::string& name = p->name;
    // General.General and SystemInfo are handled before the error check below, so their handlers
    // also run after a failed read.
    if (name == "General.General") {
        OnGeneral();
        return;
    }
    if (name == "SystemInfo") {
        OnSystemInfo(p);
        return;
    }
    // A code below 1 is a failure; the displays then keep what they showed.
    if (p->errorCode < 1) return;
    if (name == "SystemFunction") {
        OnAbilities();
    } else if (name == "StorageInfo") {
        OnStorage();
    } else if (name == "Camera.Param") {
        if (flipImage)
            flipImage->SetImage(camera_.pParamCfg.PictureFlip.Value() == 1 ? "flip_down.png" : "flip_up.png");
        if (brightnessImage)
            brightnessImage->SetImage(camera_.pParamCfg.BLCMode.Value() != 0 ? "brightness_on.png"
                                                                             : "brightness.png");
    } else if (name == "Camera.ParamEx") {
        const int dis = camera_.pParamExCfg.Dis.Value();
        // Any value other than 0 or 1 leaves the picture as it is.
        if (swipeImage && dis == 0) swipeImage->SetImage("swipe.png");
        if (swipeImage && dis == 1) swipeImage->SetImage("swipe_on.png");
    } else if (name == "Simplify.Encode") {
        // Segment 2 is left out because setConfigWithSelectedIndex() would start stream 0 for it,
        // and a mere read of the encoding should not restart the player.
        if (segmentC && segmentC->SelectedSegmentIndex() != 2) setConfigWithSelectedIndex();
    }
}

void SportsVideoCameraVC::OnSetConfig(CfgParam* p) {
    ConfigControllerBase::OnSetConfig(p);
    // Only the picture settings get a notice here; other writes, such as Simplify.Encode, end
    // without one at this point.
    if (!p || (p->name != "Camera.ParamEx" && p->name != "Camera.Param")) return;
    if (p->errorCode >= 1) {
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Setup success"));
        return;
    }
    // Closes the progress display that the tool bar handlers opened before writing.
    ProgressHud::Shared().Dismiss();
    ShowError::getInstance().ShowNError(static_cast<int>(p->errorCode), "", GUI::GUI_TS("Set_Failed"));
}

void SportsVideoCameraVC::OnOverWriteWritten(SWndMsg* msg) {
    // Cleared before the result is checked, so a failed write doesn't block a later confirmation.
    overWriteWriting_ = false;
    if (msg->param1 < 0) {
        ShowError::getInstance().ShowNError(msg->param1, msg->szStr ? msg->szStr : "",
                                            GUI::GUI_TS("Set_Failed"));
        return;
    }
    if (capacitylbl) capacitylbl->SetText(GUI::GUI_TS("over_write"));
    if (capacityview) capacityview->SetImage("loop_video.png");
}

// ---- WDR ----

void SportsVideoCameraVC::OnWdrRead(SWndMsg* msg) {
    auto dict = XValue::ToDictionary(msg->pObject);
    const int enable = XValue::GetIntValue2(dict, "WdrConfig", "Enable");
    camera_.isOn = enable == 1;
    if (WDRImageview) WDRImageview->SetImage(camera_.isOn ? "WDR_ON.png" : "WDR_OFF.png");
}

void SportsVideoCameraVC::OnWdrWritten(SWndMsg* msg) {
    if (msg->param1 >= 0) {
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Setup success"));
        // isOn changes only once the camera has accepted the write; WDRbtnclicked() has already
        // changed the picture.
        camera_.isOn = !camera_.isOn;
        return;
    }
    ShowError::getInstance().ShowNError(msg->param1, msg->szStr ? msg->szStr : "", GUI::GUI_TS("save_f"));
    // isOn still holds the old state here, so this takes back the picture set early by the click.
    if (WDRImageview) WDRImageview->SetImage(camera_.isOn ? "WDR_ON.png" : "WDR_OFF.png");
    ProgressHud::Shared().Dismiss();
}

// ---- tool bar switches ----

namespace {
bool SwitchesOn(const std::shared_ptr<View>& tool) {
    // Callers use AppShared() and its serial without further checks once this returns true. A
    // missing tool bar counts as hidden.
    return AppShared() && !AppShared()->PushSerial().empty() && tool && !tool->Hidden();
}
}  // namespace

void SportsVideoCameraVC::flipclicked() {
    if (!SwitchesOn(tool)) return;
    const int f = camera_.pParamCfg.PictureFlip.Value();
    // Flip and mirror are written with the same value, which together turn the picture by 180
    // degrees. Only 1 counts as turned: 1 becomes 0, anything else becomes 1.
    const int now = f == 1 ? 0 : 1;
    camera_.pParamCfg.PictureFlip.SetHexValue(now);
    camera_.pParamCfg.PictureMirror.SetHexValue(now);
    if (flipImage) flipImage->SetImage(f == 1 ? "flip_up.png" : "flip_down.png");
    ProgressHud::Shared().Show();
    SetConfig(camera_.pParamCfg.name.c_str());
}

void SportsVideoCameraVC::brightnessBtnClicked() {
    if (!SwitchesOn(tool)) return;
    AppLog("pParamCfg.BLCMode.Value() = " + std::to_string(camera_.pParamCfg.BLCMode.Value()));
    // Any non-zero mode counts as on, so a value of 2 is switched to 0.
    const bool on = camera_.pParamCfg.BLCMode.Value() != 0;
    camera_.pParamCfg.BLCMode.SetHexValue(on ? 0 : 1);
    if (brightnessImage) brightnessImage->SetImage(on ? "brightness.png" : "brightness_on.png");
    ProgressHud::Shared().Show();
    SetConfig(camera_.pParamCfg.name.c_str());
}

void SportsVideoCameraVC::lightbtnclicked() {
    if (!SwitchesOn(tool) || !_lightImage || _lightImage->Hidden()) return;
    const bool on = camera_.pParamExCfg.LowLuxMode.Value() != 0;
    camera_.pParamExCfg.LowLuxMode.SetValue(on ? 0 : 1);
    _lightImage->SetImage(on ? "light_unopen.png" : "light_open.png");
    ProgressHud::Shared().Show();
    SetConfig(camera_.pParamExCfg.name.c_str());
}

void SportsVideoCameraVC::WDRbtnclicked() {
    if (!SwitchesOn(tool) || !WDRImageview || WDRImageview->Hidden()) return;
    // The command is built before anything on screen changes, so a text that doesn't fit leaves
    // the picture and progress display untouched.
    const auto text = FormatWdrCommand(camera_.isOn ? 0 : 1, SessionText());
    if (!text) {
        AppLog("WdrConfig text does not fit its buffer; not sent");
        return;
    }
    WDRImageview->SetImage(camera_.isOn ? "WDR_OFF.png" : "WDR_ON.png");
    ProgressHud::Shared().Show();
    KIV_DevSetConfigJson(MsgHandle(), AppShared()->PushSerial().c_str(), "WdrConfig", text->c_str(),
                         static_cast<int>(text->size()), -1, ConfigControllerBase::kTimeoutMs, 0);
}

// ---- extra stream ----

void SportsVideoCameraVC::setConfigWithSelectedIndex() {
    Simplify_Encode* enc = camera_.encodeCfgs.GetAt(0);
    if (!enc || !segmentC) return;
    const int mainFps = enc->MainFormat.Video.FPS.Value();
    // A main stream GOP of 0 ends the method before the switch, so nothing is written and segment
    // 2 doesn't start its stream either.
    if (enc->MainFormat.Video.GOP.Value() == 0) return;
    ::Video& extra = enc->ExtraFormat.Video;
    switch (segmentC->SelectedSegmentIndex()) {
        case 2:
            // This segment only changes the played stream and returns; the others go on to write
            // the encoding.
            startRealPlayWithStream(0);
            return;
        case 1:
            extra.Resolution.SetValue("D1");
            // Half the main stream's rate, rounded down but at least 1: 25 gives 12, and 1 gives 1
            // instead of 0.
            extra.FPS.SetValue(mainFps >= 2 ? mainFps / 2 : 1);
            extra.BitRate.SetValue(250);
            break;
        case 0:
            extra.Resolution.SetValue("CIF");
            extra.FPS.SetValue(mainFps);
            extra.BitRate.SetValue(100);
            break;
        default:
            break;
    }
    SetConfig("Simplify.Encode");
}

// ---- the recording badge ----

void SportsVideoCameraVC::reSetStatusOfCamera() {
    if (!_gView || !backview || !roundimageV || !showStateLabel) return;
    double w = _gView->Frame().width, h = _gView->Frame().height;
    // With a non-zero TransformStatus width and height trade places before the badge is laid out.
    if (gesture_.TransformStatus != 0) std::swap(w, h);
    // Keeps the badge 5 points from the right and bottom edges: in 320 by 240 it starts at 195,
    // 210 and ends at 315, 235. The dot and label use offsets from the same corner, so the three
    // must be moved together.
    backview->SetFrame({w - 125, h - 30, 120, 25});
    roundimageV->SetFrame({w - 115, h - 22, 8, 8});
    showStateLabel->SetFrame({w - 100, h - 30, 100, 20});
}

// ---- results ----

void SportsVideoCameraVC::ClickedButtonAtIndex(AlertView& alert, int index) {
    // Index 1 confirms. A cancelled password alert falls through to the next check and returns
    // there because its tag differs.
    if (alert.Tag() == kPasswordAlertTag && index == 1) {
        SaveTypedPassword(alert.TextFieldText());
        return;
    }
    if (alert.Tag() != kCardFullAlertTag || index == 0) return;
    // The same question answered again writes nothing more.
    if (fullCardAlert_.lock().get() != &alert || overWriteWriting_) return;
    // Forgetting the alert makes a repeated answer from it fail the comparison above.
    fullCardAlert_.reset();
    camera_.generalCfg.OverWrite.SetValue("1");
    // True only if SetConfig() returned 1; otherwise the flag stays false and a later confirmation
    // can try again. OnOverWriteWritten() clears it.
    overWriteWriting_ = SetConfig("General.General") == 1;
}
