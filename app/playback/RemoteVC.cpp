/*
 * Runs the playback screen for one day of recordings, from a device or, when playModel is not 0,
 * from the cloud. Requests go out with MsgHandle() and their answers arrive in OnKivSDKResult. A
 * device's day map builds the strip and ruler, sets the cursor to the last recorded slot, and
 * starts both playing and the file search; file pages then fill the strip. Progress messages move
 * cursor, time label and strip, except while drag_ reports sliding. backAction sets play_.closed,
 * which stops delayed calls and turns away later answers other than that of a stopped recording.
 */
#include "app/playback/RemoteVC.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/channel/TapArea.h"
#include "app/playback/DayPlaybackView.h"
#include "app/playback/DelayOnMain.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Orientation.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {

constexpr int64_t kNoItemsMs = 1500;
constexpr int64_t kNeedleFrontMs = 2000;
constexpr double kTurnSeconds = 0.5;

}  // namespace

RemoteVC::RemoteVC(const PlaybackSource& source)
    : source_(source),
      strip_(Context(), source.devID, source.channelNum, [this] { return MsgHandle(); }),
      lock_(Context(), source.devID, [this] { return MsgHandle(); }) {}

RemoteVC::~RemoteVC() {
    lock_.Stop();
}

// ---- building ----

void RemoteVC::LoadView() {
    auto v = std::make_shared<DayPlaybackView<RulerDrag>>(Rect{0, 0, kScreenWidth, kScreenHeight}, drag_);
    v->SetBackgroundColor(Color::White());
    SetView(v);
}

void RemoteVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    source_.mediaType = 2;
    play_ = PlayState{};
    drag_.Reset();
    RulerDrag::Hooks hooks;
    hooks.pause = [this] { player_.Pause(1); };
    // MoveToSecond moves only the strip. The index of the shown file catches up through Follow
    // once progress arrives from the new position.
    hooks.seek = [this](int second) {
        strip_.MoveToSecond(second);
        MediaSeekToTime(second);
    };
    hooks.stopped = [this] { return play_.closed; };
    drag_.SetHooks(weak_from_this(), hooks);
    day_.SetUnit(1);
    day_.SetSlots({});
    strip_.Clear();
    RemoteThumbnail::getPressPath();

    day_.StartOn(static_cast<time_t>(WallMs() / 1000));
    BuildNavigationBar();
    nav_.SetDateTitle(day_.FirstTitle());
    BuildVideoAndTools();
    // The search waits until the screen has been up for a moment; getDataByTime checks closed
    // because the user may have left by then.
    DelayOnMain(*this, kFirstSearchMs, [](RemoteVC& s) { s.getDataByTime(); });
}

void RemoteVC::BuildNavigationBar() {
    std::weak_ptr<void> self = weak_from_this();
    const double w = kScreenWidth;
    PlaybackNavBar::Look look;
    look.frame = {0, 22, w, 40};
    look.backdrop = "My_Tabbar_BG.png";
    look.backWidth = 80;
    look.date = {w - 80, 5, 80, 30};
    look.dateFont = Font::Named("Geeza Pro", 18);
    look.textColor = Color::White();
    nav_.Build(
        self, *GetView(), look,
        GUI::GUI_TS(source_.playModel == 0 ? TS_KEY("Remote_View") : TS_KEY("Video_Cloud")),
        [this] { backAction(); }, [this] { btnDateClicked(); });

    help_.Build(self, *GetView(), w - 35, 65,
                [this](std::shared_ptr<ViewController> guide) { PresentViewController(guide, true); });
}

void RemoteVC::BuildVideoAndTools() {
    // The picture area is 16:9: a width of 320 gives a height of 180, and the tool bar starts
    // right below it.
    const double w = kScreenWidth, h = w * 9 / 16;
    v_.video = DayPlaybackParts::MakeVideo({0, kVideoTop, w, h});
    GetView()->AddSubview(v_.video);
    player_.Attach(v_.video);

    PlaybackToolBar::Actions a;
    a.play = [this] { btnPauseClicked(); };
    a.sound = [this] { player_.ToggleSound(); };
    a.fullScreenSound = [this] { player_.ToggleFullScreenSound(); };
    a.snapshot = [this] { player_.Snapshot(); };
    a.record = [this] { player_.Record(); };
    a.recordList = [this] { btnDownloadClicked(); };
    PlaybackToolBar::Look look;
    look.soundImage = source_.playModel == 0 ? "audio_selected.png" : "audio_normal.png";
    look.fullScreenSoundImage = "audio_selected.png";
    look.deviceCentreY = 27;
    tools_.Build(weak_from_this(), *GetView(), {0, kVideoTop + h, w, PlaybackToolBar::kHeight}, *v_.video,
                 source_.playModel == 0, look, a);
    DayPlaybackParts::AttachTurn(turn_, weak_from_this(), GetView(), v_.video, tools_.FullScreen(),
                                 kScreenHeight + 20 - kStatusBarHeight, kTurnSeconds);
}

void RemoteVC::createTimeProgress() {
    const double w = kScreenWidth;
    const Rect bar = tools_.Bar().Frame();
    const double stripTop = bar.y + bar.height;
    // This method runs again with later day answers, so each half is guarded: the strip by Built()
    // and the ruler area by HasRuler(). Without the guards every new day would stack another set
    // of views.
    if (!strip_.Built()) {
        std::weak_ptr<ViewController> weak = shared_from_this();
        // The hooks end up inside the strip, which this screen owns. They hold the screen weakly,
        // so they do not keep it alive and do nothing once it is gone.
        auto with = [weak](auto fn) {
            if (auto s = weak.lock()) fn(static_cast<RemoteVC&>(*s));
        };
        RemoteFileStrip::Hooks hooks;
        hooks.scrollBegan = [with] {
            with([](RemoteVC& s) {
                // While sliding is set, OnProgress drops the player's reports; otherwise they
                // would pull the strip back from under the finger.
                s.drag_.SetSliding(true);
                s.player_.Pause(1);
            });
        };
        hooks.settled = [with](int start) {
            with([start](RemoteVC& s) {
                s.drag_.SetSliding(false);
                if (s.player_.Status() != RemoteVCPlayer::kPaused) s.player_.Pause(1);
                // Settling only moves the cursor and the time; the player stays paused. Play then
                // starts from there through btnPauseClicked, which sees that the middle file is no
                // longer the shown one.
                s.dealWithDestTimePaly(start);
            });
        };
        hooks.tapped = [with](int start) {
            with([start](RemoteVC& s) {
                if (s.player_.Status() != RemoteVCPlayer::kPaused) s.player_.Pause(1);
                s.dealWithDestTimePaly(start);
            });
        };
        // Unlike a tap on the picture, the play button seeks at once.
        hooks.play = [with](int start) { with([start](RemoteVC& s) { s.MediaSeekToTime(start); }); };
        strip_.Build(weak_from_this(), *GetView(), {0, stripTop, w, RemoteThumbnail::kStripHeight}, hooks);
    }
    if (day_.HasRuler()) return;
    const double top = stripTop + RemoteThumbnail::kStripHeight;
    const double height = kScreenHeight + 20 - kStatusBarHeight - top - 50;
    std::weak_ptr<ViewController> weak = shared_from_this();
    v_.timeArea = std::make_shared<TapArea>(Rect{0, top, w, height}, 2, [weak] {
        if (auto s = weak.lock()) static_cast<RemoteVC&>(*s).tapAction();
    });
    v_.timeArea->SetBackgroundColor(Color::Clear());
    GetView()->AddSubview(v_.timeArea);
    // The ruler is 100 high and centred in the area: in an area 200 high it starts at 50, with the
    // needle's centre at 110.
    auto ruler = MyProgressView::initWithFrame({0, (height - 100) / 2, w, 100});
    ruler->SetBackgroundColor(Color::Clear());
    ruler->setNum(0);
    v_.timeArea->AddSubview(ruler);
    v_.needle = std::make_shared<ImageView>(Rect{0, 0, 3, 60}, "new_p.png");
    v_.needle->SetCenter({w / 2, height / 2 + 10});
    v_.timeArea->AddSubview(v_.needle);
    // The time label is added to the area after the needle, so the needle is raised again later.
    DelayOnMain(*this, kNeedleFrontMs,
                [](RemoteVC& s) { s.v_.timeArea->BringSubviewToFront(s.v_.needle.get()); });
    auto time = std::make_shared<Label>(Rect{0, 0, 100, 30}, "");
    time->SetCenter({w / 2, 15});
    time->SetBackgroundColor(Color::Clear());
    time->SetTextColor(Color::Black());
    time->SetFont(Font::System(12));
    time->SetAlignment(TextAlignment::Center);
    v_.timeArea->AddSubview(time);
    day_.AttachRuler(ruler, time);
    // The lock indicator and the lock toggle beside the time.
    lock_.Build(
        weak_from_this(), *v_.timeArea, w / 2, [this] { lock_.Toggle(strip_.Files()); },
        [this] { return day_.TimeLabel() ? day_.TimeLabel()->Text() : std::string(); });
}

// ---- day search ----

void RemoteVC::SendDaySearch() {
    day_.SendDaySearch(MsgHandle(), source_, day_.RecordingsStream(), kDayTimeoutMs);
}

void RemoteVC::getDataByTime() {
    if (play_.closed) return;
    SendDaySearch();
}

void RemoteVC::search() {
    if (play_.closed) return;
    // The old day's files and player go first, so neither can act on the new day while its answer
    // is pending.
    strip_.Clear();
    mediaStop();
    SendDaySearch();
}

void RemoteVC::OnDayMap(SWndMsg* msg) {
    if (!day_.TakeDayMap(*msg, source_.channelNum)) return;
    createTimeProgress();
    // Starts a fresh file list, so the pages of this search are not added to those of an earlier
    // one. The strip keeps its present entries until the last page is in.
    strip_.Restart();
    // Slots are minutes and the cursor counts seconds: a last slot of 615 puts the cursor at
    // 36900, which is 10:15. A negative result means that the day has no recording.
    const int n = day_.LastRecordedSlot();
    auto notFound = [] {
        auto a = std::make_shared<AlertView>("", GUI::GUI_TS("Video_Not_Found"),
                                             std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                             std::vector<std::string>{});
        a->Show();
    };
    // Only the first answer delays playing, and an empty first day ends here without a play or a
    // file search. The delayed call checks closed again, since the screen may be left in between.
    if (play_.ifFirst) {
        play_.ifFirst = false;
        if (n < 0) {
            notFound();
            return;
        }
        day_.SetCursor(static_cast<float>(60 * n));
        day_.ShowCursor();
        strip_.Search(day_.Chosen());
        DelayOnMain(*this, kFirstPlayMs, [](RemoteVC& s) {
            if (!s.play_.closed) s.play();
        });
        return;
    }
    if (n >= 0)
        day_.SetCursor(static_cast<float>(60 * n));
    else
        notFound();
    day_.ShowCursor();
    play();
    strip_.Search(day_.Chosen());
}

void RemoteVC::OnCloudDay(SWndMsg* msg) {
    // A failed search ends the busy display before its error shows.
    if (msg->param1 < 0) ProgressHud::Shared().Dismiss();
    day_.TakeCloudDay(
        *msg, kNoItemsMs, [this] { createTimeProgress(); }, [this] { play(); });
}

void RemoteVC::dealWithTotalTime(int second, const std::string& dayText) {
    chooser_.ChooseRecord(second, dayText);
}

void RemoteVC::dateCalenderCOntrollerWithYear(int year, int month, int day) {
    chooser_.ChooseDay(year, month, day);
}

// ---- the player ----

void RemoteVC::play() {
    // Delayed calls and taps can still arrive after backAction; no new player may start then.
    if (play_.closed) return;
    if (source_.playModel != 0) {
        player_.PlayCloud(MsgHandle(), source_, day_.Midnight());
        return;
    }
    player_.PlayByTime(MsgHandle(), source_.devID,
                       day_.TakePlayRequest(source_.channelNum, day_.RecordingsStream()), day_.Midnight());
}

void RemoteVC::mediaStop() {
    player_.Stop();
    // With the player stopped, the shown file offers its play button again.
    strip_.ShowPlayButton(strip_.ShowIndex(), true);
}

void RemoteVC::btnPauseClicked() {
    const int index = strip_.SelectedIndex();
    // The middle file is the shown one, so the button toggles it: start without a player,
    // otherwise pause or resume. The file's play button is visible exactly when this pauses.
    if (index == strip_.ShowIndex()) {
        if (!player_.HasPlayer()) {
            play();
            return;
        }
        const bool pause = player_.Status() != RemoteVCPlayer::kPaused;
        strip_.ShowPlayButton(index, pause);
        player_.Pause(pause ? 1 : 0);
        return;
    }
    // The strip was moved to another file. With file 2 shown and file 5 in the middle, 5 becomes
    // the shown file and playback goes to the second on which the strip settled. The play button
    // is hidden last, after the seek has been started.
    strip_.SetShowIndex(index);
    MediaSeekToTime(strip_.ScrollSecond());
    strip_.ShowPlayButton(index, false);
}

void RemoteVC::btnDownloadClicked() {
    player_.Mute();
    // Dragging stays off while the list is open; ViewWillAppear turns it back on.
    drag_.Enable(false);
    PresentViewController(chooser_.RecordList(weak_from_this(), source_), true);
}

void RemoteVC::btnDateClicked() {
    // The flag set here is read in ViewWillAppear: false keeps the screen from resuming by itself
    // on its next return.
    DayPlaybackParts::PresentCalendar(*this, source_.playModel, [this](bool b) { play_.ifNeedBackPlay = b; });
}

void RemoteVC::backAction() {
    mediaStop();
    // Set after mediaStop, so that the stop still runs on an open screen. From here on play()
    // refuses, and of the answers only EMSG_STOP_RECORD gets through.
    play_.closed = true;
    lock_.Stop();
    ProgressHud::Shared().Dismiss();
    DismissViewController(true);
}

// ---- full screen ----

void RemoteVC::orientationChanged(int orientation) {
    // The screen turns only while a player handle exists; -1 stands for none.
    if (player_.Handle() != -1) turn_.Turn(orientation);
}

// ---- the ruler ----

void RemoteVC::dealWithDestTimePaly(int second) {
    // Moves only the display. Neither the player nor the start of the next play request is changed
    // here.
    day_.PlaceCursor(second);
    day_.ShowTime(second);
}

void RemoteVC::MediaSeekToTime(int s) {
    day_.PlaceCursor(s);
    day_.Draw(s);
    if (player_.HasPlayer()) {
        // A live player jumps within its stream. Without one the second has to be stored in day_
        // before play(), because play() takes a device's request from there.
        player_.SeekTo(s);
    } else {
        day_.SeekTo(s);
        play();
    }
    day_.ShowTime(s);
}

void RemoteVC::tapAction() {
    play();
    // Ends the sliding state, so progress can move the ruler again.
    drag_.SetSliding(false);
}

void RemoteVC::OnProgress(SWndMsg* msg) {
    // Progress counts only while the player is playing, nothing is being slid and there are files
    // to follow; otherwise a late report would undo a position the user has just chosen.
    if (drag_.Sliding() || player_.Status() != RemoteVCPlayer::kPlaying || strip_.Files().empty()) return;
    // Turns the reported time into seconds of playback: a report 3600 past StartTime() puts the
    // cursor at 3600. Values below 0 or beyond one day are dropped.
    const int64_t t = static_cast<int64_t>(msg->param2) - player_.StartTime();
    if (t < 0 || t > RecordSlots::kSecondsPerDay) return;
    day_.SetCursor(static_cast<float>(t));
    strip_.Follow(static_cast<int>(t));
    day_.ShowCursor();
    day_.ShowTime(static_cast<int>(t));
}

// ---- life cycle ----

void RemoteVC::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    drag_.Enable(true);
    activity_.Follow(
        weak_from_this(), [this] { player_.Pause(1); }, [this] { player_.Pause(0); });
    if (player_.Status() == RemoteVCPlayer::kStopped) {
        // On return, a player stopped by ViewWillDisappear starts again unless a seek is pending
        // or the calendar cleared the flag. The flag counts for one return only and is then set
        // back to true.
        if (!day_.SeekPending() && play_.ifNeedBackPlay) play();
        play_.ifNeedBackPlay = true;
        player_.ForgetStop();
    }
    player_.WantSound(true);
}

void RemoteVC::ViewDidAppear(bool animated) {
    BaseViewController::ViewDidAppear(animated);
    turn_.FollowDevice([this](int orientation) { orientationChanged(orientation); });
}

void RemoteVC::ViewWillDisappear(bool animated) {
    BaseViewController::ViewWillDisappear(animated);
    mediaStop();
    // Paired with WantSound(true) in ViewWillAppear.
    player_.WantSound(false);
}

void RemoteVC::ViewDidDisappear(bool animated) {
    BaseViewController::ViewDidDisappear(animated);
    // Ends what ViewDidAppear and ViewWillAppear started, so a hidden screen neither turns with
    // the device nor pauses and resumes with the app.
    turn_.StopFollowing();
    activity_.Stop();
}

void RemoteVC::OnKivSDKResult(SWndMsg* msg) {
    // A recording stopped as the screen went is listed when its player
    // answers that the file is closed.
    if (play_.closed && msg->id != EMSG_STOP_RECORD) return;
    // Answers of a player this screen has replaced are not its own.
    if (player_.FromOtherPlayer(*msg)) return;
    // The player sees each answer first; what it reports as handled does not reach the switch.
    if (player_.OnResult(weak_from_this(), *msg)) return;
    switch (msg->id) {
        case EMSG_DEV_FIND_FILE:
            // A negative result is an error code; zero or more is the number of files in the page.
            if (msg->param1 < 0)
                Context().Errors().ShowNError(msg->param1, msg->szStr, GUI::GUI_TS("Not_Found"));
            else
                strip_.OnFileList(day_.Chosen(), *msg);
            return;
        case EMSG_DEV_FIND_FILE_BY_TIME:
            OnDayMap(msg);
            return;
        case EMSG_DEV_GET_CONFIG_JSON:
            // Other configuration answers share this message id, so only those naming the mark
            // file go to the lock.
            if (strcmp(msg->szStr, FileLock::kMarkFile) == 0) lock_.OnRead(*msg);
            return;
        case EMSG_DEV_SET_CONFIG_JSON:
            if (strcmp(msg->szStr, FileLock::kMarkFile) == 0) lock_.OnWritten(*msg);
            return;
        case EMSG_DEV_SEARCH_PIC:
            // seq is the row index that the strip sent along with the request. A failed picture is
            // passed over without an alert.
            if (msg->param1 >= 0) strip_.OnPicture(msg->seq);
            return;
        case EMSG_ON_PLAY_INFO:
            OnProgress(msg);
            return;
        case EMSG_ON_PLAY_END:
            mediaStop();
            return;
        case EMSG_CD_Media_Day:
            OnCloudDay(msg);
            return;
        default:
            return;
    }
}
