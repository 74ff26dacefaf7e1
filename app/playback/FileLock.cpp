/*
 * Locks or unlocks the record file under the needle by writing a mark into the camera's
 * configuration, and keeps an indicator in step with it. Toggle sends the changed configuration,
 * OnWritten takes the answer and asks for the configuration again, and OnRead stores it, hands the
 * mark to PlaybackTool and starts the refresh timer. The configuration read last is the base of
 * the next write. The indicator's tag is the only record of the locked state, and Toggle derives
 * the new flag from it.
 */
#include "app/playback/FileLock.h"

#include "app/playback/PlaybackTool.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "platform/Alerts.h"

using namespace platform;

namespace {
// Toggle ignores taps while the notice is visible, so this also spaces out successive toggles.
constexpr int64_t kLockNoticeMs = 1000;
}  // namespace

const char* const FileLock::kMarkFile = "MarkFile";

FileLock::FileLock(AppContext& context, std::string devID, std::function<int()> msgHandle)
    : context_(context), devID_(std::move(devID)), msg_(std::move(msgHandle)) {}

// The timer's callback holds a bare pointer to this object, so the timer must end before the
// object does.
FileLock::~FileLock() {
    Stop();
}

// Must run before the indicator can show anything: until then Show does nothing and the state
// counts as unlocked.
void FileLock::Build(std::weak_ptr<void> owner, View& area, double middleX, std::function<void()> toggle,
                     std::function<std::string()> timeText) {
    owner_ = owner;
    timeText_ = std::move(timeText);
    indicator_ = std::make_shared<ImageView>(Rect{middleX + 52, 5, 20, 20}, "lock-off.png");
    indicator_->SetTag(0);
    area.AddSubview(indicator_);
    button_ = std::make_shared<platform::Button>(Rect{middleX + 76, 0, 70, 30});
    button_->SetTitle(GUI::GUI_TS("Lock_File"));
    button_->SetTitleColor(Color::RGB(20, 193, 251));
    button_->SetTitleFont(Font::System(12));
    button_->AddTarget(owner, kTouchUpInside, [toggle = std::move(toggle)](Control&) {
        if (toggle) toggle();
    });
    area.AddSubview(button_);
}

// Picture and tag change together, since Locked() reads the tag.
void FileLock::Show(bool locked) {
    if (!indicator_) return;
    indicator_->SetImage(locked ? "lock-on.png" : "lock-off.png");
    indicator_->SetTag(locked ? 1 : 0);
}

void FileLock::Toggle(const ThumbnailList& files) {
    const std::string time = timeText_ ? timeText_() : std::string();
    // An empty time means there is no needle position to look up.
    if (ProgressHud::Shared().IsVisible() || time.empty() || files.empty()) return;
    PlaybackTool& tool = PlaybackTool::getInstance();
    const auto name = tool.checkCurrentVideo(&files, time);
    if (!name) return;  // no file under the needle
    // The next line dereferences the dictionary, so one has to exist by then.
    if (!tool.lockDic()) tool.createDic();
    PValue mark = *tool.lockDic();
    PValue::Array list;
    // The list holds this one file and replaces any earlier list. The flag is the wanted state as
    // text: "False" when the indicator shows locked, otherwise "True".
    list.push_back(PValue(PValue::Dict{{"FileName", PValue(*name)},
                                       {"StrmType", PValue(int64_t{1})},
                                       {"Flag", PValue(Locked() ? "False" : "True")}}));
    // A mark of another type, such as an array or a string, cannot take the list, so a new
    // dictionary replaces it.
    if (mark.type() != PValue::Type::Dict) mark = PValue(PValue::Dict{{"FileNum", PValue(int64_t{1})}});
    mark.MutableDict()["FileNameList"] = PValue(std::move(list));
    if (config_.type() != PValue::Type::Dict) config_ = PValue(PValue::Dict{});
    config_.MutableDict()[kMarkFile] = mark;
    // Before any read there is no reply to write back: the device needs the
    // configuration's name beside its object.
    if (!config_.AsDict().count("Name")) config_.MutableDict()["Name"] = PValue(kMarkFile);
    const std::string json = Extention::dictionaryToJsonWithoutWritingPrettyPrinted(config_);
    std::string serial = AppShared() ? AppShared()->PushSerial() : std::string();
    // The device's own identifier stands in when there is no shared app object or its serial is
    // empty.
    if (serial.empty()) serial = devID_;
    // The length passed counts the terminating zero.
    KIV_DevSetConfigJson(msg_(), serial.c_str(), kMarkFile, json.c_str(), static_cast<int>(json.size()) + 1,
                         -1, kMarkTimeoutMs, 0);
}

void FileLock::OnWritten(const SWndMsg& msg) {
    // Values below 1 are failures; the indicator then keeps its state.
    if (msg.param1 < 1) {
        context_.Errors().ShowNError(msg.param1, msg.szStr, std::string());
        return;
    }
    ProgressHud::Shared().ShowSuccess("", kLockNoticeMs);
    // Flips at once, without waiting for the answer to the read requested next.
    Show(!Locked());
    KIV_DevGetConfigJson(msg_(), devID_.c_str(), kMarkFile, kMarkReadSize, -1, kMarkTimeoutMs, 0);
}

void FileLock::OnRead(const SWndMsg& msg) {
    auto dict = XValue::ToDictionary(msg.pObject);
    // An answer that is no dictionary resets the configuration to an empty one, to which the next
    // Toggle adds the name again.
    config_ = dict && dict->type() == PValue::Type::Dict ? *dict : PValue(PValue::Dict{});
    const PValue* mark = XValue::GetObjValue(&config_, kMarkFile);
    if (!mark) return;
    const bool empty = (mark->type() == PValue::Type::Dict && mark->AsDict().empty()) ||
                       (mark->type() == PValue::Type::Array && mark->AsArray().empty()) ||
                       (mark->type() == PValue::Type::String && mark->AsString().empty());
    // A missing or empty mark ends here, so a timer that is already running goes on unchanged.
    if (empty) return;
    PlaybackTool& tool = PlaybackTool::getInstance();
    tool.setLockDic(*mark);
    tool.getSampleVideo();
    // One refresh timer: a later read answer replaces it.
    if (timer_) timer_->Invalidate();
    // The weak owner is checked on each tick, because the time text comes from the owner's side.
    // Once the owner is gone the ticks do nothing until Stop.
    timer_ = Timer::Schedule(1000, true, [this, owner = owner_](Timer&) {
        if (owner.expired()) return;
        Show(timeText_ && PlaybackTool::getInstance().checkSample(timeText_()));
    });
    // Updates the indicator now instead of after the first second.
    timer_->Fire();
}

// May be called repeatedly. It does not block a restart: a later OnRead with a mark schedules a
// new timer.
void FileLock::Stop() {
    if (timer_) timer_->Invalidate();
    timer_.reset();
}
