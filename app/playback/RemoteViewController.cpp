/*
 * Runs a playback screen for one day of recordings, from a device when playModel is 0 and from the
 * cloud otherwise. ViewDidLoad builds the views and schedules the first search; the answers arrive
 * in OnKivSDKResult, which fills day_, builds the ruler on demand, places the cursor and starts
 * playback. Progress messages then move the cursor until a drag takes it over. play_ is the shared
 * state: ifFirst separates the first answer from later ones, ifNeedBackPlay decides about
 * replaying on return, and leaving shuts down searching, playing and nearly all answers once the
 * user goes back.
 */
#include "app/playback/RemoteViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/channel/TapArea.h"
#include "app/playback/DayPlaybackView.h"
#include "app/playback/DelayOnMain.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {

constexpr double kNavTop = kStatusBarHeight;
constexpr double kNavHeight = 44;
constexpr double kVideoTop = 64;
constexpr double kRulerAreaHeight = 130;

std::string Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text is cut to 255 characters by the buffer, so a long file name or message is logged only
// in part.
std::string Log(const char* format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    AppLog(buf);
    return buf;
}

}  // namespace

// The screen's view: it hands raw touches to the ruler drag and takes the
// taps on the video that its subviews pass on.
class RemoteViewControllerView : public DayPlaybackView<TickedRulerDrag> {
public:
    RemoteViewControllerView(Rect frame, RemoteViewController* owner)
        : DayPlaybackView(frame, owner->drag_), owner_(owner) {}
    void Tap(Point p) override {
        // One tap on the video shows or hides the full-screen tool bar.
        auto& video = owner_->v_.video;
        // Frame() is in the superview's coordinates, so comparing it with p is only meaningful
        // while the video lies directly in this view.
        if (!video || video->Superview() != this) return;
        const Rect f = video->Frame();
        // Left and top edges count as inside, right and bottom ones do not. On a 320 wide screen
        // the upright video is 240 high, so y from 64 up to but not including 304 hits it.
        if (p.x >= f.x && p.x < f.x + f.width && p.y >= f.y && p.y < f.y + f.height) {
            View& tool = owner_->tools_.FullScreen();
            tool.SetAlpha(tool.Alpha() > 0 ? 0 : 0.8);
        }
    }

private:
    RemoteViewController* owner_;  // owns this view
};

RemoteViewController::RemoteViewController(const PlaybackSource& source) : source_(source) {}

RemoteViewController::~RemoteViewController() = default;

// ---- building ----

void RemoteViewController::LoadView() {
    auto v = std::make_shared<RemoteViewControllerView>(Rect{0, 0, kScreenWidth, kScreenHeight}, this);
    v->SetBackgroundColor(Color::White());
    SetView(v);
}

void RemoteViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    // The recording is abandoned before btnFPauseClicked runs, because that method asks this same
    // question again for as long as Recording() is true.
    confirm_.Build(weak_from_this(), [this] {
        recorder_.Abandon(player_.Handle());
        btnFPauseClicked();
    });
    day_.SetSlots({});
    day_.SetCursor(0);
    day_.SetUnit(1);
    play_ = PlayState{};
    // A nonzero searchType makes getDataByTime ask a device for its file list instead of the
    // search by time. It has to follow the reset of play_, which would overwrite it.
    play_.searchType = 1;
    drag_.Reset();
    TickedRulerDrag::Hooks hooks;
    hooks.seek = [this](int second) {
        // The indicator runs until the next progress message, where OnProgress stops it. The
        // cursor is set to the sought second straight away and does not wait for the player.
        v_.video->Spinner()->StartAnimating();
        Log("///////////////////////%s", RecordSlots::SecondString(second).c_str());
        day_.SetCursor(static_cast<float>(second));
        player_.SeekTo(second);
    };
    hooks.stopped = [this] { return play_.leaving; };
    drag_.SetHooks(weak_from_this(), hooks);
    // Replaces whatever media type came in with the source, before any search or cloud playback
    // uses it.
    source_.mediaType = 2;

    // The day has to be chosen before FirstTitle() is read for the date button below.
    day_.StartOn(::time(nullptr));
    BuildNavigationBar();
    nav_.SetDateTitle(day_.FirstTitle());

    // The video keeps a 4:3 shape: a width of 320 gives a height of 240. BuildToolBars and
    // createTimeProgress repeat the 0.75 to place their parts below it, so the three must change
    // together.
    const double w = kScreenWidth, h = kScreenWidth * 0.75;
    v_.video = DayPlaybackParts::MakeVideo({0, kVideoTop, w, h}, Size{w / 2, h / 2});
    GetView()->AddSubview(v_.video);
    player_.Attach(v_.video);
    BuildToolBars();
    DelayOnMain(*this, kFirstSearchMs, [](RemoteViewController& s) { s.getDataByTime(); });
}

void RemoteViewController::BuildNavigationBar() {
    PlaybackNavBar::Look look;
    look.frame = {0, kNavTop, kScreenWidth, kNavHeight};
    look.backWidth = 60;
    look.date = {kScreenWidth - 80, 0, 80, kNavHeight};
    look.titleFont = Font::Bold(18);
    // White on the blue bar, as its back arrow and its date.
    look.textColor = Color::White();
    nav_.Build(
        weak_from_this(), *GetView(), look,
        GUI::GUI_TS(source_.playModel == 0 ? TS_KEY("Remote_View") : TS_KEY("Video_Cloud")),
        [this] { backAction(); }, [this] { btnDateClicked(); });
}

void RemoteViewController::BuildToolBars() {
    PlaybackToolBar::Actions a;
    a.play = [this] { btnFPauseClicked(); };
    a.sound = [this] { player_.ToggleSound(); };
    a.snapshot = [this] { player_.Snapshot(); };
    a.record = [this] { btnRecordClicked(); };
    a.recordList = [this] { btnDownloadClicked(); };
    const double top = kVideoTop + kScreenWidth * 0.75;
    tools_.Build(weak_from_this(), *GetView(), {0, top, kScreenWidth, PlaybackToolBar::kHeight}, *v_.video,
                 source_.playModel == 0, PlaybackToolBar::Look{}, a);
    // Turned, the video lies over the whole screen with the full-screen tool
    // bar inside it; a tap on it shows or hides the bar.
    DayPlaybackParts::AttachTurn(turn_, weak_from_this(), GetView(), v_.video, tools_.FullScreen(),
                                 kScreenHeight, kTurnSeconds);
}

void RemoteViewController::createTimeProgress() {
    // Each search answer may call this, but the area, ruler and legend are built only once; later
    // answers reuse them.
    if (v_.rulerArea) return;
    std::weak_ptr<ViewController> weak = shared_from_this();
    const double top = kVideoTop + kScreenWidth * 0.75 + PlaybackToolBar::kHeight;
    // The closure holds the screen weakly because the screen owns this area through v_; a shared
    // pointer here would keep both alive forever.
    v_.rulerArea = std::make_shared<TapArea>(Rect{0, top, kScreenWidth, kRulerAreaHeight}, 2, [weak] {
        if (auto s = weak.lock()) static_cast<RemoteViewController&>(*s).tapAction();
    });
    v_.rulerArea->SetBackgroundColor(Color::Clear());
    GetView()->AddSubview(v_.rulerArea);
    auto ruler = MyProgressView::initWithFrame({0, (kRulerAreaHeight - 100) / 2, kScreenWidth, 100});
    ruler->SetUserInteractionEnabled(true);
    v_.rulerArea->AddSubview(ruler);
    // Centred over the ruler: on a 320 wide screen it starts at x 158.5, and its 80 points of
    // height start at y 25 of the 130 high area.
    auto cursor = std::make_shared<View>(Rect{(kScreenWidth - 3) / 2, (kRulerAreaHeight - 80) / 2, 3, 80});
    cursor->SetBackgroundColor(Color::RGB(255, 67, 76));
    // The cursor lies on top of the ruler, so it must let touches through or a drag starting on it
    // would not reach the ruler.
    cursor->SetUserInteractionEnabled(false);
    v_.rulerArea->AddSubview(cursor);
    auto time =
        std::make_shared<Label>(Rect{(kScreenWidth - 100) / 2, 15, 100, 30}, RecordSlots::SecondString(0));
    time->SetAlignment(TextAlignment::Center);
    time->SetTextColor(Color::Black());
    time->SetFont(Font::System(12));
    v_.rulerArea->AddSubview(time);
    day_.AttachRuler(ruler, time);

    legend_.Build(weak_from_this(), *GetView(), [this](int unit) { day_.SetUnit(unit); });
    // The ruler area and legend are added long after the confirmation was built in ViewDidLoad, so
    // its window is raised above them again.
    GetView()->BringSubviewToFront(&confirm_.Window());
}

// ---- searching ----

void RemoteViewController::getDataByTime() {
    if (play_.leaving) return;
    // Two kinds of search answer differently: the file list arrives in OnFindFile, while search()
    // leads to OnFindByTime or, for the cloud, OnCloudDay. Only the file list search puts up the
    // progress display, which OnFindFile takes down.
    if (source_.playModel == 0 && play_.searchType != 0) {
        const DayPlayback::Day& d = day_.Chosen();
        const D264_AVI_FINDINFO find = RecordSlots::DayFindRecord(source_.channelNum, d.year, d.month, d.day);
        KIV_DevFindFile(MsgHandle(), source_.devID.c_str(), &find, kSearchMax, kFindTimeoutMs, 0);
        ProgressHud::Shared().Show(GUI::GUI_TS("Searching2"), HudMask::Black);
        return;
    }
    search();
}

void RemoteViewController::search() {
    if (play_.leaving) return;
    day_.SendDaySearch(MsgHandle(), source_, 0, kFindByTimeTimeoutMs);
}

void RemoteViewController::placeCursor(bool logKinds) {
    if (logKinds)
        for (int n = static_cast<int>(day_.Slots().size()) - 1; n >= 0; --n)
            Log("%i", day_.Slots()[static_cast<size_t>(n)].type);
    // Slots are minutes of the day and the cursor counts seconds, hence the factor 60: slot 754
    // puts the cursor at 45240, which is 12:34:00. A negative index means no slot is recorded; the
    // cursor then stays put and the user is told.
    const int last = day_.LastRecordedSlot();
    if (last >= 0) {
        day_.SetCursor(static_cast<float>(60 * last));
        return;
    }
    auto a =
        std::make_shared<AlertView>("", GUI::GUI_TS("Video_Not_Found"), std::weak_ptr<AlertViewDelegate>(),
                                    GUI::GUI_TS("OK"), std::vector<std::string>{});
    a->Show();
}

void RemoteViewController::OnFindFile(SWndMsg* msg) {
    // Zero files is handled like an error. ifFirst stays true on this path, so the next successful
    // answer still gets the first-time treatment.
    if (msg->param1 <= 0) {
        Context().Errors().ShowNError(msg->param1, msg->szStr, GUI::GUI_TS("Video_Not_Found"));
        return;
    }
    ProgressHud::Shared().Dismiss();
    // Without an attached message the length counts as 0, and it is passed along with the file
    // count from param1 so that the parser knows how much data there is.
    const XData* data = msg->msg ? msg->msg->Data() : nullptr;
    fileArray_ = RecordSlots::RecordsFromFileData(msg->pObject, data ? data->m_nLen : 0, msg->param1);
    for (const RecordInfo& r : fileArray_) Log("sFileName:%s", r.fileName.c_str());
    day_.SetSlots(RecordSlots::SlotsFromRecords(fileArray_));
    createTimeProgress();
    // A later file list refreshes only the files and slots; the cursor and the running playback
    // are left alone.
    if (!play_.ifFirst) return;
    play_.ifFirst = false;
    placeCursor(false);
    day_.ShowCursor();
    DelayOnMain(*this, kFirstPlayMs, [](RemoteViewController& s) { s.play(); });
}

void RemoteViewController::OnFindByTime(SWndMsg* msg) {
    // When day_ does not accept the answer, the ruler, the cursor and ifFirst all stay as they
    // were.
    if (!day_.TakeDayMap(*msg, source_.channelNum)) return;
    createTimeProgress();
    // ifFirst is shared with OnFindFile, so whichever answer succeeds first gets the delayed
    // start. Every later day map belongs to a new search and plays at once.
    if (play_.ifFirst) {
        play_.ifFirst = false;
        placeCursor(false);
        day_.ShowCursor();
        DelayOnMain(*this, kFirstPlayMs, [](RemoteViewController& s) { s.play(); });
        return;
    }
    placeCursor(true);
    day_.ShowCursor();
    play();
}

void RemoteViewController::OnCloudDay(SWndMsg* msg) {
    const XData* data = msg->msg ? msg->msg->Data() : nullptr;
    const size_t len = data ? data->m_nLen : 0;
    const int count = msg->param2;
    // This loop only logs; TakeCloudDay gets the whole message itself. Both the announced count
    // and the real length limit it: with a count of 3 but data for two and a half items, two are
    // logged. memcpy avoids reading integers from a possibly unaligned address.
    if (msg->param1 >= 0 && msg->pObject && count > 0)
        for (size_t i = 0; i < static_cast<size_t>(count) && (i + 1) * RecordSlots::kCloudItemSize <= len;
             ++i) {
            int32_t item[4];
            memcpy(item, msg->pObject + i * RecordSlots::kCloudItemSize, sizeof item);
            Log(">>>>>>>>>media[%d]--->[%d,%d]", static_cast<int>(i), item[0], item[1]);
        }
    day_.TakeCloudDay(
        *msg, kNoItemsMs, [this] { createTimeProgress(); }, [this] { play(); });
}

// ---- playing ----

void RemoteViewController::play() {
    // A handle of -1 blocks playback just as leaving does, which also covers the delayed start
    // when the screen was left in the meantime.
    if (play_.leaving || player_.Handle() == -1) return;
    const DayPlayback::Day& d = day_.Chosen();
    if (source_.playModel != 0) {
        // The cloud player is given midnight of the chosen day, while the device request below
        // comes from day_. Both pass midnight as the start, which OnProgress subtracts to get the
        // second of the day.
        SDK_SYSTEM_TIME day{d.year, d.month, d.day, 0, 0, 0, 0, 0};
        player_.PlayCloud(MsgHandle(), source_, SystemTimeToSeconds(&day));
        return;
    }
    D264_AVI_FINDINFO find = day_.TakePlayRequest(source_.channelNum, day_.RecordingsStream());
    player_.PlayByTime(MsgHandle(), source_.devID, find,
                       RecordSlots::MidnightWithFlagOf(::time(nullptr), d.year, d.month, d.day));
}

void RemoteViewController::btnFPauseClicked() {
    // A pause would interrupt the recording, so the user is asked first. The callback given to
    // confirm_ in ViewDidLoad comes back here once the recording has been abandoned.
    if (recorder_.Recording()) {
        confirm_.Show(*GetView());
        return;
    }
    player_.PauseOrResume();
}

void RemoteViewController::btnRecordClicked() {
    const std::string path = player_.Record();
    if (!path.empty()) Log("%s", path.c_str());
}

void RemoteViewController::btnDownloadClicked() {
    player_.Mute();
    PresentViewController(chooser_.RecordList(weak_from_this(), source_), true);
}

void RemoteViewController::btnDateClicked() {
    // The calendar reports through ifNeedBackPlay whether ViewWillAppear should play again when it
    // closes.
    DayPlaybackParts::PresentCalendar(*this, source_.playModel, [this](bool b) { play_.ifNeedBackPlay = b; });
}

void RemoteViewController::dealWithTotalTime(int second, const std::string& dayText) {
    chooser_.ChooseRecord(second, dayText);
}

void RemoteViewController::dateCalenderCOntrollerWithYear(int year, int month, int day) {
    chooser_.ChooseDay(year, month, day);
}

void RemoteViewController::backAction() {
    ProgressHud::Shared().Dismiss();
    // Set before the player is ended and the screen dismissed, so that answers and delayed calls
    // arriving during either find it and do nothing. Only EMSG_STOP_RECORD still gets through.
    play_.leaving = true;
    player_.Leave();
    DismissViewController(true);
}

void RemoteViewController::orientationChanged(int orientation) {
    if (play_.leaving || player_.Handle() == -1) return;
    turn_.Turn(orientation);
    // The recording question turns along with the video.
    if (View* panel = confirm_.Window().ViewWithTag(kConfirmPanelTag))
        panel->SetTransform(turn_.FullScreen() ? Transform::Rotation(turn_.Side() == 1 ? M_PI / 2 : -M_PI / 2)
                                               : Transform::Identity());
}

void RemoteViewController::suspendExecution() {
    Log("pause---------%i", player_.Handle());
    player_.Pause(1);
}

void RemoteViewController::activeExecution() {
    Log("play-------------%i", player_.Handle());
    player_.Pause(0);
}

// ---- ruler ----

void RemoteViewController::tapAction() {
    play();
    // A drag may have left sliding set, and OnProgress would then keep ignoring the new player's
    // progress.
    drag_.SetSliding(false);
}

void RemoteViewController::OnProgress(SWndMsg* msg) {
    v_.video->Spinner()->StopAnimating();
    // During a drag the cursor follows the finger, so progress may stop the busy indicator but
    // must not move the ruler.
    if (drag_.Sliding()) return;
    // param2 is an absolute time in seconds; less the midnight of the played day it becomes the
    // second of the day. A message 45240 seconds after midnight shows 12:34:00. Offset 0 and
    // anything outside the day are dropped, so the cursor cannot jump to another day.
    const int64_t offset = static_cast<int64_t>(msg->param2) - player_.StartTime();
    if (offset < 1 || offset > RecordSlots::kSecondsPerDay - 1) return;
    day_.SetCursor(static_cast<float>(offset));
    Log("%f---------,c:%d,s:%d,%s", day_.Cursor(), msg->param2, static_cast<int>(player_.StartTime()),
        msg->szStr);
    day_.ShowCursor();
    day_.ShowTime(static_cast<int>(offset));
}

// ---- life cycle ----

void RemoteViewController::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    activity_.Follow(
        weak_from_this(), [this] { suspendExecution(); }, [this] { activeExecution(); });
    if (player_.Status() == RemoteViewPlayer::kCovered) {
        // Coming back plays again unless a seek is pending or the calendar asked for no replay.
        // The flag is then set back to true, because a refusal holds for one return only.
        if (!day_.SeekPending() && play_.ifNeedBackPlay) play();
        play_.ifNeedBackPlay = true;
        // Comes after the check above, so that a further appearance without a new cover does not
        // start playback again.
        player_.ForgetCover();
    }
}

void RemoteViewController::ViewDidAppear(bool animated) {
    BaseViewController::ViewDidAppear(animated);
    // Ticking and following the device's orientation run only while the screen is visible;
    // ViewDidDisappear ends both, along with the activity_ callbacks set in ViewWillAppear.
    drag_.StartTicking();
    turn_.FollowDevice([this](int orientation) { orientationChanged(orientation); });
}

void RemoteViewController::ViewWillDisappear(bool animated) {
    BaseViewController::ViewWillDisappear(animated);
    // This also runs when the record list or another screen is presented on top, and
    // ViewWillAppear looks for the covered state on return.
    player_.StopForCover();
}

void RemoteViewController::ViewDidDisappear(bool animated) {
    BaseViewController::ViewDidDisappear(animated);
    drag_.StopTicking();
    turn_.StopFollowing();
    activity_.Stop();
}

void RemoteViewController::ClickedButtonAtIndex(AlertView&, int) {}

void RemoteViewController::OnKivSDKResult(SWndMsg* msg) {
    // A recording stopped as the screen went is listed when its player
    // answers that the file is closed.
    if (play_.leaving && msg->id != EMSG_STOP_RECORD) return;
    // Results of a player this screen has already ended are not its own.
    if (player_.FromOtherPlayer(*msg)) return;
    // player_ sees each message before the switch, so a message it takes never reaches the cases
    // below; progress and search answers get there only because it declines them.
    if (player_.OnResult(weak_from_this(), *msg)) return;
    switch (msg->id) {
        case EMSG_DEV_FIND_FILE:
            OnFindFile(msg);
            return;
        case EMSG_DEV_FIND_FILE_BY_TIME:
            OnFindByTime(msg);
            return;
        case EMSG_CD_Media_Day:
            OnCloudDay(msg);
            return;
        case EMSG_ON_PLAY_INFO:
            OnProgress(msg);
            return;
        default:
            return;
    }
}
