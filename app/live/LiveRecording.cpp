/*
 * Turns presses of the record and snapshot buttons into media requests and applies the answers
 * that arrive through OnResult. A press passes the tip, then a Begin method sends the request; the
 * recording's status, timer and label change only when the matching answer reaches an On handler.
 * The tick count decides whether a stop may be sent. Delayed and timed work holds weak pointers,
 * so it does nothing once the object has gone.
 */
#include "app/live/LiveRecording.h"

#include "app/channel/MovieModal.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/MZ_PRPB_AlertView.h"
#include "platform/Alerts.h"
#include "platform/Microphone.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {
// OnStarted fires the timer at once, so the ticks run 1 at the start, 2 after one second, 3 after
// two and 4 after three. The fourth is the first that lets a stop through.
constexpr int kRecordMinTicks = 3;  // a stop needs more ticks than this
constexpr int64_t kCaptureAgainMs = 300;
constexpr const char* kTipsClosedKey = "MZ_SHOW_TIPS_CLOSED";

// A serial that names a file of its own in the snapshot folder.
bool UsableFileName(const std::string& s) {
    // AutoSnap builds folder + "/" + serial + ".jpg": a slash would lead into another folder, and
    // a NUL would cut the path short at c_str().
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
           s.find('\0') == std::string::npos;
}
}  // namespace

std::shared_ptr<LiveRecording> LiveRecording::Make(AppContext& context, Hooks hooks, Views views) {
    // The constructor is private, so make_shared cannot reach it. The weak pointer for AddTarget
    // can only be taken once a shared_ptr owns the object, hence the registration here and not in
    // the constructor.
    std::shared_ptr<LiveRecording> r(new LiveRecording(context, std::move(hooks), std::move(views)));
    std::weak_ptr<void> self = r;
    LiveRecording* p = r.get();
    r->views_.record->AddTarget(self, kTouchUpInside, [p](Control&) { p->RecordPressed(); });
    r->views_.snap->AddTarget(self, kTouchUpInside, [p](Control&) { p->CapturePressed(); });
    return r;
}

LiveRecording::~LiveRecording() {
    if (rec_.timer) rec_.timer->Invalidate();
}

void LiveRecording::AutoSnap(const std::string& serial) {
    if (!UsableFileName(serial)) return;
    const std::string path = DealInternet::getAutoSnapPath() + "/" + serial + ".jpg";
    // The sequence comes back in the answer, where OnSnapshot uses it to tell this picture from a
    // button's, which is sent with 0.
    KIV_MediaSnapImage(hooks_.player(), path.c_str(), kAutoSnapSeq);
}

void LiveRecording::Stop() {
    const int32_t player = hooks_.player();
    // A player handle of 0 or less is not passed on. The timer ends here without waiting for the
    // stop's answer.
    if (rec_.status != 0 && player > 0) KIV_MediaStopRecord(player, 0);
    if (rec_.timer) rec_.timer->Invalidate();
}

bool LiveRecording::OnResult(SWndMsg* msg) {
    switch (msg->id) {
        case EMSG_START_RECORD:
            OnStarted(msg);
            return true;
        case EMSG_STOP_RECORD:
            OnStopped(msg);
            return true;
        case EMSG_SNAP_IMAGE:
            OnSnapshot(msg);
            return true;
        default:
            return false;
    }
}

void LiveRecording::WithTip(std::function<void()> then) {
    // With the tip ticked away the action runs at once, inside the button's press. Otherwise it
    // waits for the confirm button.
    if (UserDefaults::Standard().BoolForKey(kTipsClosedKey)) {
        then();
        return;
    }
    auto tip = MZ_PRPB_AlertView::initWithFrame();
    // The tip keeps this block, so a strong pointer to the tip inside it would make the two hold
    // each other for good.
    std::weak_ptr<MZ_PRPB_AlertView> weakTip = tip;
    tip->setMyConfirmBtnBlock([weakTip, then](bool selected) {
        if (auto t = weakTip.lock()) t->myDismiss();
        // The tick box is stored either way: confirming without the tick writes false, and the tip
        // shows again on the next press.
        UserDefaults::Standard().SetBool(kTipsClosedKey, selected);
        UserDefaults::Standard().Synchronize();
        then();
    });
    tip->initWithTitle(GUI::GUI_TS("Vital_Tip"), GUI::GUI_TS("Socket_Capture_Prompt"),
                       GUI::GUI_TS("No_Tips_Again"));
    tip->myShowInView(*hooks_.host());
}

void LiveRecording::RecordPressed() {
    std::weak_ptr<LiveRecording> weak = weak_from_this();
    WithTip([weak] {
        if (auto s = weak.lock()) s->BeginRecord();
    });
}

void LiveRecording::BeginRecord() {
    // One button does both jobs: while the status is 1 a press asks for the stop, otherwise it
    // starts a new file. The status is not touched here, since the device library has yet to
    // answer.
    if (rec_.status == 1) {
        if (rec_.ticks > kRecordMinTicks)
            KIV_MediaStopRecord(hooks_.player(), 0);
        else
            ProgressHud::Shared().ShowError(
                GUI::GUI_TS("Shorter than 5 seconds of video,will not be able to play"));
        return;
    }
    rec_.moviePath =
        DealInternet::getRecordMp4FilePath() + "/" + DealInternet::getSystemTimeString() + ".mp4";
    AppLog("record to " + rec_.moviePath);
    KIV_MediaStartRecord(hooks_.player(), rec_.moviePath.c_str(), 0);
}

void LiveRecording::Tick() {
    // The old value is shown and the new one kept, so Ticks() is one ahead of the button: the
    // first tick shows 0' and leaves 1. From 200 on the font shrinks to fit the longer text.
    const int shown = rec_.ticks++;
    views_.record->SetTitle(std::to_string(shown) + "'");
    views_.record->SetTitleFont(Font::System(shown < 200 ? 16 : 12));
}

void LiveRecording::OnStarted(SWndMsg* msg) {
    if (msg->param1 != 0) return;
    // The timer repeats until invalidated. A second start answer would otherwise leave two timers
    // counting, two ticks a second.
    if (rec_.timer) rec_.timer->Invalidate();
    std::weak_ptr<LiveRecording> weak = weak_from_this();
    rec_.timer = Timer::Schedule(1000, true, [weak](Timer&) {
        if (auto s = weak.lock()) s->Tick();
    });
    views_.record->SetBackgroundImage("composer_cut.png");
    if (views_.recording) views_.recording->SetHidden(false);
    rec_.status = 1;
    // Shows 0' right away instead of after the first second, and counts as the first tick.
    rec_.timer->Fire();
}

void LiveRecording::OnStopped(SWndMsg* msg) {
    // After a failed stop the status, the timer and the label stay as they are, so the recording
    // still counts as running and the next press asks for the stop again.
    if (msg->param1 != 0) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Record Error"));
        return;
    }
    if (rec_.timer) rec_.timer->Invalidate();
    rec_.timer.reset();
    rec_.status = 0;
    if (views_.recording) views_.recording->SetHidden(true);
    context_.Marks().setCaptureType(1);
    ProgressHud::Shared().ShowSuccess("");
    views_.record->SetBackgroundImage("");
    views_.record->SetImage("new_record_normal.png");
    views_.record->SetTitle("");
    // The list gets the file named by the answer, not rec_.moviePath; an answer without a name
    // adds nothing.
    if (msg->szStr && msg->szStr[0]) MovieModal::AppendPath(DealInternet::movieFilePath(), msg->szStr);
    // OnStarted does not reset the counter, so this is what makes the next recording begin at 0'.
    rec_.ticks = 0;
    ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Record_success"));
}

void LiveRecording::CapturePressed() {
    if (capturing_) return;
    std::weak_ptr<LiveRecording> weak = weak_from_this();
    WithTip([weak] {
        if (auto s = weak.lock()) s->BeginCapture();
    });
}

void LiveRecording::BeginCapture() {
    if (MusicPlayer::Volume() > 0) GUI::effect(0);
    std::weak_ptr<ImageView> flash = views_.flash;
    // The flash takes the video view's size at each press, because that size may have changed
    // since the last one.
    views_.flash->SetFrame(views_.video->Bounds());
    View::Animate(0.1, [flash] {
        if (auto f = flash.lock()) f->SetAlpha(0.5);
    });
    // The picture brightens to half over 0.1 s, and from 0.2 s on fades back over another 0.1 s.
    // The weak pointer keeps the delayed step from holding the view alive.
    RunLoop::Main().PostDelayed(200, [flash] {
        View::Animate(0.1, [flash] {
            if (auto f = flash.lock()) f->SetAlpha(0);
        });
    });
    // Set before the request goes out, so presses are ignored from here until OnSnapshot clears
    // it.
    capturing_ = true;
    const std::string path = DealInternet::getCaptureImagePath();
    KIV_MediaSnapImage(hooks_.player(), path.c_str(), 0);
}

void LiveRecording::OnSnapshot(SWndMsg* msg) {
    const std::string path = msg->szStr ? msg->szStr : "";
    // The automatic snapshot shows no message, whether it worked or not, and a good one is added
    // to snap.plist instead of the picture list.
    if (msg->seq == kAutoSnapSeq) {
        capturing_ = false;
        if (msg->param1 == 0 && !path.empty())
            MovieModal::AppendPath(DealInternet::getAutoSnapPath() + "/snap.plist", path);
        return;
    }
    // A failure frees the button at once; only a success goes through the delay below.
    if (msg->param1 != 0) {
        capturing_ = false;
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Catch_image_failed"));
        return;
    }
    ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("capture_success"));
    context_.Marks().setCaptureType(1);
    if (!path.empty()) MovieModal::AppendPath(MovieModal::PictureListFile(), path);
    std::weak_ptr<LiveRecording> weak = weak_from_this();
    RunLoop::Main().PostDelayed(kCaptureAgainMs, [weak] {
        if (auto s = weak.lock()) s->capturing_ = false;
    });
}
