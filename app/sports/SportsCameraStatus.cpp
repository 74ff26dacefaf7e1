/*
 * Keeps the sports camera's status row and tool bar switches in step with the camera. ReadEntries
 * and ReadEncode register member objects and ask for their configurations; OnGetConfig then draws
 * icons and labels from those members. A tap on a switch changes the member or builds a command,
 * redraws the icon at once and sends it, and OnSetConfig or OnWdrWritten reports the outcome.
 * Storage goes through a chain of its own: the card's space, then its overwrite mode, then perhaps
 * a question to the user.
 */
#include "app/sports/SportsCameraStatus.h"

#include <cstring>

#include "app/shell/AppShared.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "app/sports/SportsCommands.h"
#include "app/sports/SportsFullScreen.h"
#include "platform/Application.h"

using namespace platform;

namespace {
constexpr double W = kScreenWidth;
// Milliseconds allowed for reading the WDR state; writing it uses the general timeout of
// ConfigControllerBase.
constexpr int kWdrReadMs = 5000;
}  // namespace

// ---- views ----

void SportsCameraStatus::BuildStatusRow(View& v) {
    // A test for the start of the language code, so it holds for zh-Hans as well as zh-Hant.
    const bool zh = GetCurrentLanguage::getPreferredLanguage().rfind("zh-Han", 0) == 0;
    // Both layouts centre the text on y = 75, in line with the gauge and the card icon: 70 + 10 /
    // 2 and 65 + 20 / 2.
    const double rowH = zh ? 10 : 20, rowY = zh ? 70 : 65;
    gauge_ = ElectricityView::initWithFrame({15, 70, 20, 10});
    v.AddSubview(gauge_);
    batteryLabel_ = std::make_shared<Label>(Rect{40, rowY, 75, rowH}, GUI::GUI_TS("Camera_battery"));
    batteryLabel_->SetFont(Font::System(10));
    v.AddSubview(batteryLabel_);
    cardIcon_ = std::make_shared<ImageView>(Rect{120, 65, 20, 20}, "sd.png");
    v.AddSubview(cardIcon_);
    // Placeholder text until OnStorage or a battery report brings a real value.
    cardLabel_ = std::make_shared<Label>(Rect{145, rowY, 80, rowH}, GUI::GUI_TS("idle") + "0M");
    cardLabel_->SetFont(Font::System(10));
    v.AddSubview(cardLabel_);
    recordingLabel_ = std::make_shared<Label>(Rect{W - 90, rowY, 85, rowH}, GUI::GUI_TS("recording..."));
    recordingLabel_->SetFont(Font::System(10));
    recordingLabel_->SetHidden(true);
    v.AddSubview(recordingLabel_);
}

void SportsCameraStatus::BuildSwitches(const std::shared_ptr<View>& tool) {
    tool_ = tool;
    // One switch: where it stands, what it shows, which members receive its views and which method
    // a tap runs.
    struct Slot {
        double x;
        const char* image;
        int tag;
        std::shared_ptr<ImageView>* icon;
        std::shared_ptr<Button>* button;
        void (SportsCameraStatus::*action)();
    };
    // The last two rows share one place on purpose: a camera offers either the light or the WDR
    // switch, and OnAbilities shows the one that fits.
    const Slot slots[] = {
        {W / 5 - 10, "flip_down.png", kFlipTag, &flipIcon_, &flipBtn_, &SportsCameraStatus::flipclicked},
        {2 * W / 5 - 5, "brightness.png", kBacklightTag, &backlightIcon_, &backlightBtn_,
         &SportsCameraStatus::brightnessBtnClicked},
        {3 * W / 5 + 5, "swipe.png", kStabiliserTag, &stabiliserIcon_, &stabiliserBtn_,
         &SportsCameraStatus::swipebtnclicked},
        {4 * W / 5 + 10, "light_unopen.png", kLightTag, &lightIcon_, &lightBtn_,
         &SportsCameraStatus::lightbtnclicked},
        {4 * W / 5 + 10, "WDR_OFF.png", kWdrTag, &wdrIcon_, &wdrBtn_, &SportsCameraStatus::WDRbtnclicked},
    };
    // Needs this object to be owned by a shared_ptr already; in a constructor the weak pointer
    // would be empty.
    std::weak_ptr<SportsCameraStatus> self = weak_from_this();
    for (const Slot& s : slots) {
        *s.icon = SportsToolIcon(s.x, s.image);
        *s.button = SportsToolButton(s.x, s.tag);
        (*s.button)->AddTarget(self, kTouchUpInside,
                               [this, action = s.action](Control&) { (this->*action)(); });
        // The picture goes in before the button, so that the button lies on top.
        tool->AddSubview(*s.icon);
        tool->AddSubview(*s.button);
    }
    // Until the abilities are known the light icon holds the shared place, and WDRbtnclicked does
    // nothing while this icon is hidden.
    wdrIcon_->SetHidden(true);
}

// ---- reads ----

void SportsCameraStatus::ReadEntries() {
    storage_.SetName("StorageInfo");
    struct Entry {
        const char* name;
        int channel;
        JObject* cfg;
    };
    // Camera.ParamEx is requested ahead of SystemFunction because OnAbilities draws the light icon
    // from paramEx_.
    for (const Entry& e : {Entry{"Camera.ParamEx", 0, &paramEx_}, Entry{"Camera.Param", 0, &param_},
                           Entry{"SystemFunction", -1, &function_}, Entry{"StorageInfo", -1, &storage_}}) {
        // Registered with a pointer to the member, not a copy: the handlers below read the answer
        // from that member.
        hooks_.addConfig(std::make_shared<CfgParam>(e.name, kCameraAddress, e.channel, e.cfg, true, false));
        hooks_.getConfig(e.name);
    }
}

void SportsCameraStatus::ReadEncode() {
    // Registered once only, while each call still asks for a new read.
    if (!encodeRegistered_) {
        encode_.SetName("Simplify.Encode");
        hooks_.addConfig(CfgParam::initWithName(kCameraAddress, &encode_, -1, 3));
        encodeRegistered_ = true;
    }
    hooks_.getConfig("Simplify.Encode");
}

std::string SportsCameraStatus::SessionText() const {
    return SportsSessionText(sessionId_);
}

// ---- reports ----

void SportsCameraStatus::OnBatteryReport(const char* json, bool upload) {
    auto r = ParseSportsBatteryReport(json, GUI::GUI_TS("idle"));
    // A report that cannot be parsed changes nothing.
    if (!r) return;
    if (gauge_) gauge_->electChange(r->level, r->charging);
    // A report without a session leaves the earlier one in use; the WDR command is built with it.
    if (r->session) sessionId_ = *r->session;
    if (upload && cardLabel_ && r->freeText) cardLabel_->SetText(*r->freeText);
}

std::optional<SportsOperationMode> SportsCameraStatus::OnOperationMode(const char* json) {
    auto m = ParseSportsOperationMode(json, opValue_);
    if (!m) return std::nullopt;
    // Counts only the reports that could be parsed.
    modeReports_++;
    opMode_ = m->opMode;
    opStatus_ = m->opStatus;
    opValue_ = m->opValue;
    // Mode 1 with a false status and no value of its own resets the value to 0, in the member and
    // in the result alike, so that the caller and this object agree.
    if (!opStatus_ && opMode_ == 1 && !m->hasValue) opValue_ = m->opValue = 0;
    return m;
}

// ---- configuration answers ----

void SportsCameraStatus::OnAbilities() {
    if (hooks_.slowMotionAbility)
        hooks_.slowMotionAbility(function_.mOtherFunction.SupportSlowMotion.Value());
    // Decides which switch of the shared place is visible; the other one is hidden together with
    // its button.
    const bool light = function_.mOtherFunction.SupportLowLuxMode.Value();
    lightSupported_ = light;
    if (lightIcon_) lightIcon_->SetHidden(!light);
    if (lightBtn_) lightBtn_->SetHidden(!light);
    if (wdrIcon_) wdrIcon_->SetHidden(light);
    if (wdrBtn_) wdrBtn_->SetHidden(light);
    if (light) {
        if (lightIcon_)
            lightIcon_->SetImage(paramEx_.LowLuxMode.Value() != 0 ? "light_open.png" : "light_unopen.png");
        return;
    }
    // Only a camera without the light switch is asked for its WDR state; the answer is handled in
    // OnWdrRead.
    KIV_DevGetConfigJson(hooks_.msgHandle(), kCameraAddress, "WdrConfig", 1024, -1, kWdrReadMs, 0);
}

void SportsCameraStatus::OnStorage() {
    double total = 0, free = 0;
    for (int i = 0; i < storage_.GetCount(); i++) {
        StorageInfo* dev = storage_.GetAt(i);
        // Only the first partition of each storage device is counted; a device without one is
        // skipped.
        Partition* first = dev ? dev->Partition.GetAt(0) : nullptr;
        if (!first) continue;
        // Read as unsigned so that a size with its top bit set does not count as negative: -1
        // becomes 4294967295.
        total += static_cast<double>(static_cast<uint32_t>(first->TotalSpace.Value()));
        free += static_cast<double>(static_cast<uint32_t>(first->RemainSpace.Value()));
    }
    // Also true when there is no card at all, since nothing is then added to free.
    cardFull_ = free == 0;
    if (cardIcon_) cardIcon_->SetImage("sd.png");
    // Without a card the overwrite mode does not matter, so the chain ends here.
    if (total == 0) {
        if (cardLabel_) cardLabel_->SetText(GUI::GUI_TS("No_SD_card"));
        return;
    }
    // Shows the free space for now; OnGeneral may replace the text once the overwrite mode is
    // known.
    if (cardLabel_) cardLabel_->SetText(SportsSizeText(GUI::GUI_TS("idle"), free));
    hooks_.addConfig(
        std::make_shared<CfgParam>("General.General", kCameraAddress, -1, &general_, true, false));
    hooks_.getConfig("General.General");
}

void SportsCameraStatus::OnGeneral() {
    const char* mode = general_.OverWrite.Value();
    // Only the exact text "StopRecord" means that recording ends on a full card. Any other mode is
    // shown as loop recording, and then a full card raises no question.
    if (!mode || std::strcmp(mode, "StopRecord") != 0) {
        if (cardIcon_) cardIcon_->SetImage("loop_video.png");
        if (cardLabel_) cardLabel_->SetText(GUI::GUI_TS("over_write"));
        return;
    }
    // Set by OnStorage, which therefore has to run before this answer is handled. With space left,
    // the label keeps the free size.
    if (cardFull_) {
        if (cardLabel_) cardLabel_->SetText(GUI::GUI_TS("Disk_space_full"));
        ShowFullCardAlert();
    }
    if (cardIcon_) cardIcon_->SetImage("sd.png");
}

void SportsCameraStatus::ShowFullCardAlert() {
    // One question at a time: a second answer of the same read asks nothing new.
    if (auto shown = fullCardAlert_.lock(); shown && shown->IsVisible()) return;
    auto a = std::make_shared<AlertView>(GUI::GUI_TS("Disk_space_full"), GUI::GUI_TS("set_to_cycle"),
                                         weak_from_this(), GUI::GUI_TS("Cancel"),
                                         std::vector<std::string>{GUI::GUI_TS("OK")});
    a->SetTag(kCardFullAlertTag);
    // Held weakly: it serves to recognise the question, not to keep it alive.
    fullCardAlert_ = a;
    a->Show();
}

void SportsCameraStatus::ClickedButtonAtIndex(AlertView& alert, int index) {
    // Index 0 is Cancel, which leaves the overwrite mode as it is.
    if (alert.Tag() != kCardFullAlertTag || index == 0) return;
    // The same question answered again writes nothing more.
    if (fullCardAlert_.lock().get() != &alert || overWriteWriting_) return;
    // Once cleared, a further answer from the same alert fails the comparison above.
    fullCardAlert_.reset();
    general_.OverWrite.SetValue("1");
    // The flag blocks a second write until OnOverWriteWritten clears it. It is set only if the
    // request went out, as otherwise no answer would come to clear it.
    overWriteWriting_ = hooks_.setConfig("General.General") == 1;
}

void SportsCameraStatus::OnGetConfig(CfgParam* p) {
    if (!p) return;
    const std::string& name = p->Name();
    if (name == "General.General") {
        OnGeneral();
        return;
    }
    // For the configurations below, a code under 1 is a failed read and leaves the icons as they
    // were.
    if (p->ErrorCode() < 1) return;
    if (name == "SystemFunction") {
        OnAbilities();
    } else if (name == "StorageInfo") {
        OnStorage();
    } else if (name == "Camera.Param") {
        if (flipIcon_) flipIcon_->SetImage(param_.PictureFlip.Value() == 1 ? "flip_down.png" : "flip_up.png");
        if (backlightIcon_)
            backlightIcon_->SetImage(param_.BLCMode.Value() != 0 ? "brightness_on.png" : "brightness.png");
    } else if (name == "Camera.ParamEx") {
        // Values other than 0 and 1 leave the icon unchanged.
        const int dis = paramEx_.Dis.Value();
        if (stabiliserIcon_ && dis == 0) stabiliserIcon_->SetImage("swipe.png");
        if (stabiliserIcon_ && dis == 1) stabiliserIcon_->SetImage("swipe_on.png");
    } else if (name == "Simplify.Encode") {
        const int choice = hooks_.streamChoice ? hooks_.streamChoice() : -1;
        // Only choices 0 and 1 rewrite the extra stream. Choice 2 would start playback instead,
        // and -1 means that no choice can be asked for.
        if (choice >= 0 && choice != 2) setConfigWithSelectedIndex();
    }
}

void SportsCameraStatus::OnSetConfig(CfgParam* p) {
    // Only the two camera parameter sets, written by the tool bar switches, are reported here.
    if (!p || (p->Name() != "Camera.ParamEx" && p->Name() != "Camera.Param")) return;
    if (p->ErrorCode() >= 1) {
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Setup success"));
        return;
    }
    // Takes away the indicator that the switch put up, before the error is shown.
    ProgressHud::Shared().Dismiss();
    context_.Errors().ShowNError(static_cast<int>(p->ErrorCode()), "", GUI::GUI_TS("Set_Failed"));
}

void SportsCameraStatus::OnOverWriteWritten(SWndMsg* msg) {
    // Cleared for success and failure alike, so that a failed change can be tried again.
    overWriteWriting_ = false;
    if (msg->param1 < 0) {
        context_.Errors().ShowNError(msg->param1, msg->szStr ? msg->szStr : "", GUI::GUI_TS("Set_Failed"));
        return;
    }
    // Shows the same text and icon as OnGeneral does for loop recording, without another read.
    if (cardLabel_) cardLabel_->SetText(GUI::GUI_TS("over_write"));
    if (cardIcon_) cardIcon_->SetImage("loop_video.png");
}

// ---- WDR ----

void SportsCameraStatus::OnWdrRead(SWndMsg* msg) {
    auto dict = XValue::ToDictionary(msg->pObject);
    const int enable = XValue::GetIntValue2(dict, "WdrConfig", "Enable");
    // Only 1 counts as on.
    wdrOn_ = enable == 1;
    if (wdrIcon_) wdrIcon_->SetImage(wdrOn_ ? "WDR_ON.png" : "WDR_OFF.png");
}

void SportsCameraStatus::OnWdrWritten(SWndMsg* msg) {
    if (msg->param1 >= 0) {
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Setup success"));
        // The state follows only a confirmed write. Going from off to on, the tap already showed
        // WDR_ON; success makes wdrOn_ true, while a failure redraws WDR_OFF from the unchanged
        // state.
        wdrOn_ = !wdrOn_;
        return;
    }
    context_.Errors().ShowNError(msg->param1, msg->szStr ? msg->szStr : "", GUI::GUI_TS("save_f"));
    if (wdrIcon_) wdrIcon_->SetImage(wdrOn_ ? "WDR_ON.png" : "WDR_OFF.png");
    ProgressHud::Shared().Dismiss();
}

// ---- tool bar switches ----

bool SportsCameraStatus::SwitchesOn() const {
    auto tool = tool_.lock();
    // The common gate of the switches: a device serial must be set and the tool bar must still
    // exist and be visible. As tool_ is set in BuildSwitches, a true result also means that the
    // icons were built.
    return AppShared() && !AppShared()->PushSerial().empty() && tool && !tool->Hidden();
}

void SportsCameraStatus::flipclicked() {
    if (!SwitchesOn()) return;
    const int f = param_.PictureFlip.Value();
    // A flip of 1 becomes 0, any other value becomes 1.
    const int now = f == 1 ? 0 : 1;
    param_.PictureFlip.SetHexValue(now);
    // Flip and mirror get the same value, which turns the picture by half a turn instead of
    // reflecting it.
    param_.PictureMirror.SetHexValue(now);
    if (flipIcon_) flipIcon_->SetImage(f == 1 ? "flip_up.png" : "flip_down.png");
    // Stays up until OnSetConfig handles the answer.
    ProgressHud::Shared().Show();
    hooks_.setConfig(param_.name.c_str());
}

void SportsCameraStatus::brightnessBtnClicked() {
    if (!SwitchesOn()) return;
    AppLog("pParamCfg.BLCMode.Value() = " + std::to_string(param_.BLCMode.Value()));
    const bool on = param_.BLCMode.Value() != 0;
    // Any value other than 0 counts as on, so 2 goes to 0 and 0 goes to 1. The icon changes now,
    // ahead of the camera's answer.
    param_.BLCMode.SetHexValue(on ? 0 : 1);
    if (backlightIcon_) backlightIcon_->SetImage(on ? "brightness.png" : "brightness_on.png");
    ProgressHud::Shared().Show();
    hooks_.setConfig(param_.name.c_str());
}

void SportsCameraStatus::swipebtnclicked() {
    if (!SwitchesOn()) return;
    // Switches between 0 and 1; the icon names match those OnGetConfig uses for the same values.
    const int dis = paramEx_.Dis.Value();
    if (dis == 0) {
        paramEx_.Dis.SetValue(1);
        stabiliserIcon_->SetImage("swipe_on.png");
    } else if (dis == 1) {
        paramEx_.Dis.SetValue(0);
        stabiliserIcon_->SetImage("swipe.png");
    }
    ProgressHud::Shared().Show();
    hooks_.setConfig(paramEx_.name.c_str());
}

void SportsCameraStatus::lightbtnclicked() {
    // A hidden icon marks a camera without this ability, so the tap is dropped. The WDR switch
    // uses the same test.
    if (!SwitchesOn() || !lightIcon_ || lightIcon_->Hidden()) return;
    const bool on = paramEx_.LowLuxMode.Value() != 0;
    paramEx_.LowLuxMode.SetValue(on ? 0 : 1);
    lightIcon_->SetImage(on ? "light_unopen.png" : "light_open.png");
    ProgressHud::Shared().Show();
    hooks_.setConfig(paramEx_.name.c_str());
}

void SportsCameraStatus::WDRbtnclicked() {
    if (!SwitchesOn() || !wdrIcon_ || wdrIcon_->Hidden()) return;
    // Asks for the opposite of the confirmed state.
    const auto text = FormatWdrCommand(wdrOn_ ? 0 : 1, SessionText());
    // Leaves before the icon or the indicator changes, because nothing is sent and no answer would
    // put them right.
    if (!text) {
        AppLog("WdrConfig text does not fit its buffer; not sent");
        return;
    }
    // Only the picture changes here; wdrOn_ waits for OnWdrWritten, which needs the old value to
    // restore the icon after a failure.
    wdrIcon_->SetImage(wdrOn_ ? "WDR_OFF.png" : "WDR_ON.png");
    ProgressHud::Shared().Show();
    KIV_DevSetConfigJson(hooks_.msgHandle(), AppShared()->PushSerial().c_str(), "WdrConfig", text->c_str(),
                         static_cast<int>(text->size()), -1, ConfigControllerBase::kTimeoutMs, 0);
}

// ---- extra stream ----

void SportsCameraStatus::setConfigWithSelectedIndex() {
    Simplify_Encode* enc = encode_.GetAt(0);
    const int choice = hooks_.streamChoice ? hooks_.streamChoice() : -1;
    if (!enc || choice < 0) return;
    const int mainFps = enc->MainFormat.Video.FPS.Value();
    // With a main GOP of 0 nothing is changed, sent or played.
    if (enc->MainFormat.Video.GOP.Value() == 0) return;
    ::Video& extra = enc->ExtraFormat.Video;
    switch (choice) {
        case 2:
            // This choice plays stream 0 and writes no configuration.
            if (hooks_.playStream) hooks_.playStream(0);
            return;
        case 1:
            extra.Resolution.SetValue("D1");
            // Half the main frame rate, but at least 1: 25 gives 12, and 1 stays 1 instead of
            // dropping to 0.
            extra.FPS.SetValue(mainFps >= 2 ? mainFps / 2 : 1);
            extra.BitRate.SetValue(250);
            break;
        case 0:
            extra.Resolution.SetValue("CIF");
            // The smaller picture keeps the full frame rate of the main stream.
            extra.FPS.SetValue(mainFps);
            extra.BitRate.SetValue(100);
            break;
        default:
            break;
    }
    // Sends the changed encode_ member; OnSetConfig ignores this name, so no message follows from
    // there.
    hooks_.setConfig("Simplify.Encode");
}
