// LiveRecording: the live view's local recording and snapshots. The record
// button starts a recording of the live player into the movie folder and
// counts its seconds on the button while the "recording..." label shows; a
// stop needs more than three ticks and lists the movie. The snapshot button flashes the picture, plays the
// shutter sound and lists the picture; presses in between are ignored until
// 0.3 s after it was taken. Both show a tip first until it is ticked away.
// The automatic snapshot at the end of buffering goes to its own list.
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/RunLoop.h"
#include "platform/Views.h"
#include "sdk/api/KivSDK.h"

class AppContext;

class LiveRecording : public std::enable_shared_from_this<LiveRecording> {
public:
    // The sequence of the automatic snapshot's request.
    static constexpr int kAutoSnapSeq = 1;
    struct Hooks {
        std::function<int32_t()> player;        // the live player's handle
        std::function<platform::View*()> host;  // the view the tip shows in
    };
    struct Views {
        std::shared_ptr<platform::Button> record, snap;
        std::shared_ptr<platform::ImageView> flash;  // over the video view
        std::shared_ptr<platform::View> video;
        // The "recording..." label: shown while a recording runs (may be
        // null).
        std::shared_ptr<platform::Label> recording;
    };

    // |context| is the screen's.
    static std::shared_ptr<LiveRecording> Make(AppContext& context, Hooks hooks, Views views);
    ~LiveRecording();
    LiveRecording(const LiveRecording&) = delete;
    LiveRecording& operator=(const LiveRecording&) = delete;

    // The snapshot of the picture named after |serial| in the automatic
    // snapshot folder (nothing for a serial that names no file there).
    void AutoSnap(const std::string& serial);
    // The screen goes: a running recording stops, the counter ends.
    void Stop();
    // The recording's and the snapshots' answers; false for any other.
    bool OnResult(SWndMsg* msg);

    bool Recording() const { return rec_.status == 1; }
    int32_t Ticks() const { return rec_.ticks; }
    const std::string& MoviePath() const { return rec_.moviePath; }
    bool Capturing() const { return capturing_; }

private:
    // One recording: its status (1 running), the counter and the file.
    struct Record {
        int32_t status = 0;
        int32_t ticks = 0;
        std::shared_ptr<platform::Timer> timer;
        std::string moviePath;
    };

    LiveRecording(AppContext& context, Hooks hooks, Views views)
        : context_(context), hooks_(std::move(hooks)), views_(std::move(views)) {}
    void RecordPressed();
    void CapturePressed();
    void BeginRecord();
    void BeginCapture();
    void Tick();
    void OnStarted(SWndMsg* msg);
    void OnStopped(SWndMsg* msg);
    void OnSnapshot(SWndMsg* msg);
    // The tip before recording or a snapshot unless it was ticked away.
    void WithTip(std::function<void()> then);

    AppContext& context_;
    Hooks hooks_;
    Views views_;
    Record rec_;
    bool capturing_ = false;  // a user snapshot is in progress
};
