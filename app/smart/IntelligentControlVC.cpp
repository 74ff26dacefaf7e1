#include "app/smart/IntelligentControlVC.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/shell/AppShared.h"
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
constexpr const char* kTimeZone = "System.TimeZone";
constexpr const char* kTime = "System.Time";

// The start reads, in the order they are sent.
constexpr IntelligentControlVC::StartRead kStateRead{kSocketState, 4096, -1};
constexpr IntelligentControlVC::StartRead kTaskRead{"PowerSocket.AutoSwitch", 4096, -2};
constexpr IntelligentControlVC::StartRead kAuthorityRead{kAuthority, 4096, -1};
constexpr IntelligentControlVC::StartRead kDelayRead{"PowerSocket.DelaySwitch", 4096, -2};
// The accessory's clock writes go on this channel.
constexpr int kClockChannel = -2;

}  // namespace

IntelligentControlVC::~IntelligentControlVC() {
    NotificationCenter::Default().RemoveObserver(this);
    StopAllTimers();
    if (playDelay_) playDelay_->Invalidate();
    if (_myHandle != 0) KIV_MediaStop(_myHandle, 0);
    if (orientationNotices_) DeviceOrientationSource::EndGeneratingNotifications();
    if (cTimer) cTimer->Invalidate();
    if (authorityRetry_) authorityRetry_->Invalidate();
}

// ---- start and appearance ----

void IntelligentControlVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    First = true;
    devID = AppShared() ? AppShared()->GetPushSerial() : "";
    GetView()->SetBackgroundColor(Color::White());
    imageArr.clear();
    initTimeView();
    getSocketInformation();
    if (LoginShowControl::getInstance().getLoginType() == 1) judgeTimeConfigNeed();
    getTimeTaskInfo();
    TOPView();
    BindModeButtons();
    getAuthority();
    refreshUIWithDictionary(mySocketD);
    addTongzhi();
    addYdtongzhi();
    addUSBtongzhi();
    getPoweSockerTime();
    LoginShowControl::getInstance().setSocketTypeWithValue(1);
}

// Replaces the base check on purpose: this screen stays whatever the shared tag says.
void IntelligentControlVC::ViewWillAppear(bool) {
    shown_ = true;
    if (needPlay) {
        needPlay = false;
        if (_shSocketPlayBtn) _shSocketPlayBtn->SetHidden(false);
        playIsOpen = false;
    }
    if (authorityOwed_) {
        authorityOwed_ = false;
        getAuthority();
    }
}

void IntelligentControlVC::ViewDidDisappear(bool) {
    shown_ = false;
    // Gone for good (not covered by a screen it presented): the countdowns
    // stop with it.
    if (!PresentedViewController()) StopAllTimers();
    if (authorityRetry_) {
        // Asked again when the screen shows again.
        authorityRetry_->Invalidate();
        authorityRetry_.reset();
        authorityOwed_ = true;
    }
    // A recording still running is closed before its player goes; the
    // counter and the phone's idle timer come back whatever state it had.
    if (_ifRecording && _myHandle != 0) KIV_MediaStopRecord(_myHandle, 0);
    stopPlay();
    if (_ifRecording || cTimer) {
        endCount();
        countView->SetHidden(true);
        _ifRecording = false;
    }
    Application::Shared().SetIdleTimerDisabled(false);
}

// ---- requests ----

void IntelligentControlVC::getSocketInformation() {
    ProgressHud::Shared().Show("", HudMask::Black);
    KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), kStateRead.name, kStateRead.size, kStateRead.channel,
                         kReadTimeoutMs, 0);
}

void IntelligentControlVC::getTimeTaskInfo() {
    KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), kTaskRead.name, kTaskRead.size, kTaskRead.channel,
                         kReadTimeoutMs, 0);
}

void IntelligentControlVC::getAuthority() {
    lastAuthorityMs_ = NowMs();
    KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), kAuthorityRead.name, kAuthorityRead.size,
                         kAuthorityRead.channel, kReadTimeoutMs, 0);
}

void IntelligentControlVC::getPoweSockerTime() {
    KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), kDelayRead.name, kDelayRead.size, kDelayRead.channel,
                         kReadTimeoutMs, 0);
}

void IntelligentControlVC::WriteConfig(const char* cfg, const std::string& json, int channel) {
    KIV_DevSetConfigJson(MsgHandle(), devID.c_str(), cfg, json.c_str(), static_cast<int>(json.size()),
                         channel, kReadTimeoutMs, 0);
}

// ---- results ----

void IntelligentControlVC::OnKivSDKResult(SWndMsg* msg) {
    if (!msg) return;
    const char* cfg = msg->szStr ? msg->szStr : "";
    if (OnOutputResult(msg)) return;
    if (OnPlayerResult(msg)) return;
    if (msg->id == EMSG_DEV_OPTION && msg->param3 == 3) {
        OnCaptureResult(msg);
        return;
    }
    switch (msg->id) {
        case EMSG_DEV_GET_CONFIG_JSON:
            // Other names are not this screen's.
            if (std::strcmp(cfg, kAuthority) == 0) OnAuthority(msg);
            break;
        case EMSG_DEV_SET_CONFIG_JSON:
            // The clock writes are not shown, whatever their result.
            break;
        default:
            break;
    }
}

void IntelligentControlVC::OnAuthority(SWndMsg* msg) {
    // An answer whose text is not a JSON object, or whose "Ret" refuses
    // (anything but 100), tells nothing: it is asked again like a failed one.
    std::optional<PValue> dict;
    if (msg->param1 >= 1) dict = XValue::ToDictionary(msg->pObject ? msg->pObject : "");
    const bool refused = dict && dict->type() == PValue::Type::Dict && XValue::GetObjValue(dict, "Ret") &&
                         XValue::GetIntValue(dict, "Ret") != 100;
    if (!dict || dict->type() != PValue::Type::Dict || refused) {
        // Asked again, but not more often than once a second, and only
        // while the screen shows.
        if (!shown_) {
            authorityOwed_ = true;
        } else if (!authorityRetry_) {
            const int64_t wait = lastAuthorityMs_ < 0 ? 0 : lastAuthorityMs_ + kAuthorityRetryMs - NowMs();
            if (wait <= 0) {
                getAuthority();
            } else {
                std::weak_ptr<ViewController> weak = weak_from_this();
                authorityRetry_ = Timer::Schedule(wait, false, [weak](Timer&) {
                    auto self = std::static_pointer_cast<IntelligentControlVC>(weak.lock());
                    if (!self) return;
                    self->authorityRetry_.reset();
                    self->getAuthority();
                });
            }
        }
    } else {
        myAbility = XValue::GetIntValue2(dict, kAuthority, "Ability");
        _ifCaptured = myAbility != 0 ? 1 : 0;
        if (BigScroll) BigScroll->SetContentSize({(dectype == 3 ? 2 : 4) * kScreenWidth, 0});
        if (rightImage) rightImage->SetHidden(true);
        if (videoLabel) videoLabel->SetHidden(true);
        if (SevenSc) SevenSc->SetHidden(true);
    }
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
}

// ---- clock ----

int32_t IntelligentControlVC::TimeZoneMinutes(const std::string& a) {
    if (a.size() < 4) return 0;
    const char sign = a[3];
    if (sign != '+' && sign != '-') return 0;
    auto number = [&](size_t* i) {
        int32_t v = 0;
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
    const int64_t t = static_cast<int64_t>(static_cast<double>(s) - 60.0 * m);
    PValue time(PValue::Dict{{"Name", kTime}, {"SessionID", "0x2"}, {kTime, t}});
    WriteConfig(kTime, Extention::dictionaryToJson(time), kClockChannel);
    ifNeedSetTime = false;
}

// ---- dial notifications ----

void IntelligentControlVC::Observe(const char* forward, const char* backward, int32_t* countdownTurns,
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

void IntelligentControlVC::addTongzhi() {
    Observe("tongzhi", "jiantongzhi", &SwitchNumber, &SwitchNum);
}
void IntelligentControlVC::addYdtongzhi() {
    Observe("YDtongzhi", "YDjiantongzhi", &YDNumber, &YDNum);
}
void IntelligentControlVC::addUSBtongzhi() {
    Observe("USBtongzhi", "USBjiantongzhi", &USBNumber, &USBNum);
}

// ---- countdown preview ----

std::string IntelligentControlVC::PreviewText(float angle, int turns) {
    const float a0 = (angle >= 0 && angle <= 90) ? 90.0f : 450.0f;
    const int64_t secs = static_cast<int64_t>((a0 - angle) * 5 + 1800.0f * static_cast<float>(turns));
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    return buf;
}

void IntelligentControlVC::Preview(TBCircularSlider& dial, const std::shared_ptr<Label>& label, int turns,
                                   std::string* last) {
    *last = PreviewText(dial.angle, turns);
    if (!label) return;
    label->SetTextColor(Color::White());
    label->SetText(*last);
}

void IntelligentControlVC::newValue(TBCircularSlider& dial) {
    if (onyes) SwitchNum = 0;
    Preview(dial, timeLab, SwitchNum, &timeStr);
}
void IntelligentControlVC::YDnewValue(TBCircularSlider& dial) {
    Preview(dial, YdtimeLab, YDNum, &YDtimeStr);
}
void IntelligentControlVC::USBnewValue(TBCircularSlider& dial) {
    Preview(dial, USBtimeLab, USBNum, &USBtimeStr);
}

// ---- recording counter ----

void IntelligentControlVC::initTimeView() {
    countView = std::make_shared<Label>(Rect{0, 0, 80, 35});
    countView->SetBackgroundColor(Color::RGB(152, 152, 152, 0.6));
    countView->SetTextColor(Color::White());
    countView->SetAlignment(TextAlignment::Center);
}

void IntelligentControlVC::beginCount() {
    if (!cTimer) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        cTimer = Timer::Schedule(1000, true, [weak](Timer&) {
            if (auto self = std::static_pointer_cast<IntelligentControlVC>(weak.lock())) self->addCountTime();
        });
    }
    second = 0;
    cTimer->Fire();
}

std::string IntelligentControlVC::CounterText(int s) {
    auto two = [](int v) {
        char b[16];
        std::snprintf(b, sizeof b, v < 10 ? "0%i" : "%i", v);
        return std::string(b);
    };
    if (s < 60) return "00:" + two(s);
    const int m = s / 60, r = s % 60;
    char mb[16];
    std::snprintf(mb, sizeof mb, s < 600 ? "0%i" : "%i", m);
    return std::string(mb) + ":" + two(r);
}

void IntelligentControlVC::addCountTime() {
    second += 1;
    countView->SetText(CounterText(second));
}

void IntelligentControlVC::endCount() {
    second = 0;
    if (cTimer) cTimer->Invalidate();
    cTimer.reset();
}
