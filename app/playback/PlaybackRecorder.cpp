/*
 * Drives recording and snapshots as requests that are answered later. Toggle and Snapshot remember
 * the target path and ask the player; OnResult turns the player's message into state, button
 * images, the seconds count and a list entry. recording_ turns true on a successful start answer,
 * not when Toggle asks. recordPath_ and snapPath_ are kept after the request because the answer
 * may carry no path.
 */
#include "app/playback/PlaybackRecorder.h"

#include <cstdio>

#include "app/shell/common/AppContext.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/api/KivSDK.h"
#include "sdk/api/ResultBridge.h"

using namespace platform;

PlaybackRecorder::~PlaybackRecorder() {
    // The timer's callback holds a bare this, so the timer must stop before the object goes.
    if (timer_) timer_->Invalidate();
}

std::string PlaybackRecorder::MovieList() {
    return Sandbox::Current().Documents() + "/moive.plist";
}

std::string PlaybackRecorder::PictureList() {
    return Sandbox::Current().Documents() + "/picture.plist";
}

std::string PlaybackRecorder::Toggle(int handle) {
    if (!recording_) {
        recordPath_ =
            DealInternet::getRecordMp4FilePath() + "/" + DealInternet::getSystemTimeString() + ".mp4";
        KIV_MediaStartRecord(handle, recordPath_.c_str(), 0);
        return recordPath_;
    }
    // With ticks at 0, 1, 2 and 3 seconds, the fourth, about three seconds in, is the first to
    // allow a stop; until then the recording goes on.
    if (ticks_ > 3)
        KIV_MediaStopRecord(handle, 0);
    else
        ProgressHud::Shared().ShowError(
            GUI::GUI_TS("Shorter than 5 seconds of video,will not be able to play"));
    return {};
}

void PlaybackRecorder::Snapshot(int handle) {
    snapPath_ = DealInternet::getCaptureImagePath();
    KIV_MediaSnapImage(handle, snapPath_.c_str(), 0);
}

void PlaybackRecorder::Tick() {
    char title[24];
    snprintf(title, sizeof title, "%d'", shown_);
    tools_.SetRecordTitle(GUI::GUI_TS(title));
    // Both counters advance here but are reset apart: shown_ by a start answer, ticks_ when a
    // recording finishes.
    ++shown_;
    ++ticks_;
}

// Reached from the stop answer and from StopNow, so it can run twice for one recording; the second
// run finds no timer and repeats the same settings. Resetting ticks_ is left to the callers.
void PlaybackRecorder::Ended() {
    if (timer_) timer_->Invalidate();
    timer_.reset();
    recording_ = false;
    context_.Marks().setCaptureType(1);
    tools_.SetRecordImage("record_normal.png");
    tools_.SetRecordTitle("");
}

bool PlaybackRecorder::OnResult(std::weak_ptr<void> owner, const SWndMsg& msg) {
    if (msg.id == EMSG_START_RECORD) {
        // A failed start is consumed with no state changed.
        if (msg.param1 != 0) return true;
        recording_ = true;
        tools_.SetRecordImage("composer_cut.png");
        shown_ = 0;
        if (timer_) timer_->Invalidate();
        timer_ = Timer::Schedule(1000, true, [this, owner](Timer&) {
            if (!owner.expired()) Tick();
        });
        timer_->Fire();
        return true;
    }
    const bool record = msg.id == EMSG_STOP_RECORD;
    if (!record && msg.id != EMSG_SNAP_IMAGE) return false;
    if (msg.param1 != 0) {
        context_.Errors().ShowNError(msg.param1, msg.szStr,
                                     GUI::GUI_TS(record ? "Record Error" : "Catch Image Failed"));
        return true;
    }
    // The path in the answer wins; the path asked for fills in when that text is empty.
    const std::string path = msg.szStr[0] ? std::string(msg.szStr) : record ? recordPath_ : snapPath_;
    if (!record) {
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("capture_success"));
        context_.Marks().setCaptureType(1);
        PlaybackToolBar::ListCapture(PictureList(), path);
        return true;
    }
    Ended();
    PlaybackToolBar::ListCapture(MovieList(), path);
    ticks_ = 0;
    ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Record_success"));
    return true;
}

void PlaybackRecorder::StopNow(int handle) {
    if (!recording_) return;
    // The player answers once the file is closed, also when it is stopped
    // right after: the answer lists the recording and says so (OnResult).
    if (handle != 0 && handle != -1) KIV_MediaStopRecord(handle, 0);
    Ended();
    ticks_ = 0;
}

void PlaybackRecorder::Abandon(int handle) {
    KIV_MediaStopRecord(handle, 0);
    recording_ = false;
}
