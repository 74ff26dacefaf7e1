/*
 * Runs the control screen of a power accessory by wiring together its panel, outputs, task tables,
 * authority, camera and picture parts. The opener's data must be in place before ViewDidLoad,
 * which sends the start reads, builds the panel and fills it with the handed-over state. Answers
 * come back later through OnKivSDKResult, where the parts are asked in turn and the first to claim
 * a message ends its path. The parts reach each other through hooks that capture this screen, and
 * share its serial and accessory kind. Leaving the screen stops the countdown timers and tells the
 * camera and authority parts.
 */
#include "app/smart/IntelligentControlVC.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/settings/NewSocketSettingVC.h"
#include "app/shell/AppShared.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/XValue.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Orientation.h"
#include "platform/TimeZone.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {

constexpr const char* kSocketState = "OPPowerSocketGet";
constexpr const char* kAuthority = "PowerSocket.Authority";
// Serves three times in one write: as the config name sent to the SDK, as the "Name" value and as
// the key that holds the data.
constexpr const char* kTimeZone = "System.TimeZone";
constexpr const char* kTime = "System.Time";

// The start reads, in the order they are sent.
constexpr IntelligentControlVC::StartRead kStateRead{kSocketState, 4096, -1};
// The fields are the config name, the reply size and the channel, passed on in that order by
// getTimeTaskInfo.
constexpr IntelligentControlVC::StartRead kTaskRead{"PowerSocket.AutoSwitch", 4096, -2};
constexpr IntelligentControlVC::StartRead kAuthorityRead{kAuthority, 4096, -1};
constexpr IntelligentControlVC::StartRead kDelayRead{"PowerSocket.DelaySwitch", 4096, -2};
// The accessory's clock writes go on this channel.
constexpr int kClockChannel = -2;

}  // namespace

// The hooks look up members when they are called, not when they are made, so camera_ can name
// panel_ although it is built later. outputs_ is different: it takes panel_ and tasks_ by value
// here, and mySocketD is initialised from outputs_, so the members must be declared in that order.
IntelligentControlVC::IntelligentControlVC()
    : camera_(std::make_shared<SmartCameraPage>(
          Context(),
          SmartCameraPage::Hooks{
              [this] { return MsgHandle(); },
              [this] { return AppShared() ? AppShared()->PushSerial() : devID; },
              [this] { return panel_->Pager() && panel_->Pager()->ContentOffset().x == 4 * kScreenWidth; },
              [this] { BackAction(); }, [this] { SZAction(); },
              [this](std::vector<std::string> paths) {
                  ScreenMaker::Opening upload;
                  upload.paths = std::move(paths);
                  PresentViewController(ScreenMaker::Make("PhotoUPLoadVC", upload), true);
              }})),
      pictures_(std::make_shared<SmartPicturesPage>(
          Context(),
          SmartPicturesPage::Hooks{
              [this] { return MsgHandle(); }, [this] { return devID; },
              [this] { return authority_->Captured(); }, [this] { return GetView().get(); },
              [this]() -> View* { return panel_->Pager().get(); },
              [this](std::shared_ptr<ViewController> vc) { PresentViewController(std::move(vc), true); }})),
      tasks_(std::make_shared<SmartTaskTables>(SmartTaskTables::Hooks{
          [this] { return MsgHandle(); }, [this] { return devID; },
          [this](int n) {
              const auto& v = panel_->V();
              // Any n other than 1 or 2 means the third button. A button that was not built counts
              // as not selected.
              const auto& b = n == 1 ? v.OneNZbut : n == 2 ? v.TwoNZbut : v.ThreeNZbut;
              return b && b->Selected();
          },
          [this] { return authority_->Ability(); },
          [this](std::shared_ptr<ViewController> vc) { PresentViewController(std::move(vc), true); }})),
      panel_(std::make_shared<SmartPanel>(SmartPanel::Hooks{
          [this](int tag) { tasks_->TapAdd(dectype, tag); }, [this] { BackAction(); }, [this] { SZAction(); },
          [this] { pictures_->TapCapture(); },
          [this](int n, TBCircularSlider& dial) { outputs_->Preview(n, dial); },
          [this](int n, TBCircularSlider& dial) { outputs_->Release(n, dial); },
          [this](int n) {
              if (outputs_) outputs_->DialMade(n);
          },
          [this](View& pager, Rect frame) {
              camera_->Build(pager, frame, LoginShowControl::languageIsChinese());
          },
          [this](int n, Rect frame) -> std::shared_ptr<View> { return tasks_->Make(n, frame); },
          [this](int n, Rect frame) { tasks_->MakeUnshown(n, frame); }})),
      authority_(std::make_shared<SmartAuthority>(SmartAuthority::Hooks{
          [this] {
              KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), kAuthorityRead.name, kAuthorityRead.size,
                                   kAuthorityRead.channel, kReadTimeoutMs, 0);
          },
          [this](int) {
              // The camera page sits at offset 4 * width, so a content width of four pages puts it
              // out of reach: at width 375 the content ends at 1500, just where that page would
              // start. Kind 3 keeps two pages. The arrow, label and jump button that lead to the
              // camera are hidden with it.
              if (panel_->Pager())
                  panel_->Pager()->SetContentSize({(dectype == 3 ? 2 : 4) * kScreenWidth, 0});
              if (panel_->V().rightImage) panel_->V().rightImage->SetHidden(true);
              if (panel_->V().videoLabel) panel_->V().videoLabel->SetHidden(true);
              if (panel_->V().SevenSc) panel_->V().SevenSc->SetHidden(true);
          }})),
      outputs_(std::make_shared<SmartOutputs>(
          SmartOutputs::Hooks{[this] { return MsgHandle(); }, [this] { return devID; },
                              [this] { return dectype; }, [this] { return authority_->Ability(); },
                              [this]() -> std::weak_ptr<AlertViewDelegate> {
                                  // Resolved at call time because shared_from_this needs a
                                  // shared_ptr that already owns the screen, which is not so
                                  // inside the constructor. The weak result keeps outputs_ from
                                  // holding its own owner alive.
                                  return std::static_pointer_cast<AlertViewDelegate>(
                                      std::static_pointer_cast<IntelligentControlVC>(shared_from_this()));
                              },
                              [this] {
                                  if (myPWErrorBlock) myPWErrorBlock();
                              },
                              [this] { DismissViewController(true); }},
          panel_, tasks_)),
      mySocketD(outputs_->MutableState()) {}

IntelligentControlVC::~IntelligentControlVC() {
    NotificationCenter::Default().RemoveObserver(this);
    // The timers belong to outputs_, which is shared and could outlive this screen, while its
    // hooks point back here.
    outputs_->StopAllTimers();
}

// Must run before ViewDidLoad, which reads the clock flag, the kind and the state set here.
void IntelligentControlVC::SetOpening(PValue socket, bool needSetTime, std::string socketName, int kind) {
    mySocketD = std::move(socket);
    ifNeedSetTime = needSetTime;
    name = std::move(socketName);
    dectype = kind;
}

// ---- start and appearance ----

void IntelligentControlVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    // Comes first among the steps below because each request names the accessory by this serial.
    devID = AppShared() ? AppShared()->PushSerial() : "";
    GetView()->SetBackgroundColor(Color::White());
    getSocketInformation();
    if (Context().Marks().getLoginType() == 1) judgeTimeConfigNeed();
    getTimeTaskInfo();
    // The panel must exist before the mode buttons are bound, the state is drawn and the dials are
    // observed.
    TOPView();
    outputs_->BindModeButtons();
    getAuthority();
    // Draws the opener's state at once, without waiting for the answer to the state read sent
    // above.
    outputs_->refreshUIWithDictionary(mySocketD);
    outputs_->ObserveDials();
    getPoweSockerTime();
    Context().Marks().setSocketTypeWithValue(1);
}

// Replaces the base check on purpose: this screen stays whatever the shared tag says.
void IntelligentControlVC::ViewWillAppear(bool) {
    // Set by SZAction, so the camera is told only on the return from settings and not on the first
    // appearance.
    if (needPlay) {
        needPlay = false;
        camera_->ShownAgain();
    }
    authority_->Shown();
}

void IntelligentControlVC::ViewDidDisappear(bool) {
    // Gone for good (not covered by a screen it presented): the countdowns
    // stop with it.
    if (!PresentedViewController()) outputs_->StopAllTimers();
    authority_->Hidden();
    // A recording still running is closed before its player goes; the
    // counter and the phone's idle timer come back whatever state it had.
    camera_->Gone();
}

void IntelligentControlVC::TOPView() {
    auto self = std::static_pointer_cast<IntelligentControlVC>(shared_from_this());
    // The screen is passed as scroll delegate, which is how a pager coming to rest reaches
    // DidEndDecelerating.
    panel_->Build(dectype, *GetView(), std::static_pointer_cast<ScrollViewDelegate>(self),
                  LoginShowControl::languageIsChinese());
}

// ---- requests ----

void IntelligentControlVC::getSocketInformation() {
    // The cover goes up before the request is sent; the authority answer and BackAction each take
    // it down if it is still visible.
    ProgressHud::Shared().Show("", HudMask::Black);
    KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), kStateRead.name, kStateRead.size, kStateRead.channel,
                         kReadTimeoutMs, 0);
}

void IntelligentControlVC::getTimeTaskInfo() {
    KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), kTaskRead.name, kTaskRead.size, kTaskRead.channel,
                         kReadTimeoutMs, 0);
}

void IntelligentControlVC::getAuthority() {
    authority_->Ask();
}

void IntelligentControlVC::getPoweSockerTime() {
    KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), kDelayRead.name, kDelayRead.size, kDelayRead.channel,
                         kReadTimeoutMs, 0);
}

void IntelligentControlVC::WriteConfig(const char* cfg, const std::string& json, int channel) {
    // The length passed is that of the text alone, without the closing null character.
    KIV_DevSetConfigJson(MsgHandle(), devID.c_str(), cfg, json.c_str(), static_cast<int>(json.size()),
                         channel, kReadTimeoutMs, 0);
}

// ---- results ----

void IntelligentControlVC::OnKivSDKResult(SWndMsg* msg) {
    if (!msg) return;
    // A message may carry no name, and strcmp below needs a real string.
    const char* cfg = msg->szStr ? msg->szStr : "";
    // The order matters: a message claimed by outputs_ never reaches tasks_, and neither the
    // capture test nor the switch sees what one of the three has taken.
    if (outputs_->OnResult(msg)) return;
    if (tasks_->OnResult(msg)) return;
    if (camera_->OnPlayerResult(msg)) return;
    if (msg->id == EMSG_DEV_OPTION && msg->param3 == 3) {
        pictures_->OnCaptureResult(msg);
        return;
    }
    switch (msg->id) {
        case EMSG_DEV_GET_CONFIG_JSON:
            // Other names are not this screen's.
            if (std::strcmp(cfg, kAuthority) == 0) {
                authority_->OnAnswer(msg, kAuthority);
                // The cover goes whatever the answer holds, so a failed authority read does not
                // leave the screen blocked.
                if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
            }
            break;
        case EMSG_DEV_SET_CONFIG_JSON:
            // The clock writes are not shown, whatever their result.
            break;
        default:
            break;
    }
}

// ---- clock ----

int32_t IntelligentControlVC::TimeZoneMinutes(const std::string& a) {
    // The sign is expected right after a three-letter prefix. A plain "EST" is too short and
    // "CEST" has a letter in that place, so both give 0.
    if (a.size() < 4) return 0;
    const char sign = a[3];
    if (sign != '+' && sign != '-') return 0;
    auto number = [&](size_t* i) {
        int32_t v = 0;
        // The bound is tested before each digit is added, so v stops at 999999 at most and 60 * h
        // + mm still fits in 32 bits.
        for (; *i < a.size() && a[*i] >= '0' && a[*i] <= '9' && v < 100000; ++*i) v = v * 10 + (a[*i] - '0');
        return v;
    };
    size_t i = 4;
    const int32_t h = number(&i);
    // The minutes of a zone such as "GMT+5:30" count too: the clock would
    // otherwise be set half an hour off.
    int32_t mm = 0;
    if (i < a.size() && a[i] == ':') {
        ++i;
        mm = number(&i);
    }
    const int32_t total = 60 * h + mm;
    // The result counts minutes to be added to local time to reach UTC, hence the turned sign:
    // "GMT+8" gives -480, "GMT+5:30" gives -330 and "GMT-3" gives 180.
    return sign == '+' ? -total : total;
}

void IntelligentControlVC::judgeTimeConfigNeed() {
    if (!ifNeedSetTime) return;
    const int32_t m = TimeZoneMinutes(TimeZoneAbbreviation());
    PValue zone(PValue::Dict{{"Name", kTimeZone},
                             {"SessionID", "0x1234"},
                             {kTimeZone, PValue(PValue::Dict{{"FirstUserTimeZone", static_cast<int64_t>(m)},
                                                             {"timeMin", static_cast<int64_t>(0)}})}});
    WriteConfig(kTimeZone, Extention::dictionaryToJson(zone), kClockChannel);
    const int64_t s = WallMs() / 1000;
    // Shifts UTC seconds to local ones. For "GMT+8" m is -480, so 28800 seconds are added.
    const int64_t t = static_cast<int64_t>(static_cast<double>(s) - 60.0 * m);
    PValue time(PValue::Dict{{"Name", kTime}, {"SessionID", "0x2"}, {kTime, t}});
    WriteConfig(kTime, Extention::dictionaryToJson(time), kClockChannel);
    // Cleared once both writes are sent, without waiting for their results, so a second call sends
    // nothing.
    ifNeedSetTime = false;
}

// ---- back and settings ----

void IntelligentControlVC::BackAction() {
    // The delegate is held weakly, so a list that has gone is simply skipped.
    if (auto d = deviceDelegate.lock()) d->refreshDeviceStateAtIndex(index);
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    if (panel_->Pager())
        for (int tag : {10002, 10001, 10000})
            if (View* v = panel_->Pager()->ViewWithTag(tag)) v->RemoveFromSuperview();
    outputs_->StopAllTimers();
    DismissViewController(true);
}

void IntelligentControlVC::SZAction() {
    // The camera is told before settings is presented, while its page is still in front.
    camera_->WillBeCovered();
    auto settings = std::make_shared<NewSocketSettingVC>(dectype, name);
    // Makes the next ViewWillAppear call ShownAgain on the camera.
    needPlay = true;
    PresentViewController(settings, true);
}
