// PlaybackRecorder: recording the played stream into an MP4 and taking
// snapshots of it, for a playback screen. While recording the record buttons
// count the seconds; a stop within the first four is refused with a notice.
// Finished recordings are listed in Documents' "moive.plist", snapshots in
// "picture.plist". The screen owns the player and passes its handle.
// Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/playback/PlaybackToolBar.h"
#include "platform/RunLoop.h"

class AppContext;
struct SWndMsg;

class PlaybackRecorder {
public:
    // |context| is the screen's.
    PlaybackRecorder(AppContext& context, PlaybackToolBar& tools) : context_(context), tools_(tools) {}
    ~PlaybackRecorder();
    PlaybackRecorder(const PlaybackRecorder&) = delete;
    PlaybackRecorder& operator=(const PlaybackRecorder&) = delete;

    static std::string MovieList();
    static std::string PictureList();

    // Starts recording the stream of |handle| (answers the MP4's path), or
    // stops a recording past its third second (answers "").
    std::string Toggle(int handle);
    void Snapshot(int handle);
    // The player's answers to a start or stop of recording and to a
    // snapshot; the count runs while |owner| lives. False for any other
    // message.
    bool OnResult(std::weak_ptr<void> owner, const SWndMsg& msg);
    // The player stops: a running recording ends now (|handle| 0 or -1 when
    // there is no player to tell). The buttons stop counting at once; the
    // player's answer lists the file and says it is saved.
    void StopNow(int handle);
    // The recording is given up without waiting for its answer.
    void Abandon(int handle);
    // The buttons stop counting (the screen goes).
    void StopCounting() {
        if (timer_) timer_->Invalidate();
    }

    bool Recording() const { return recording_; }
    // Seconds counted since the last finished recording.
    int Ticks() const { return ticks_; }

private:
    void Tick();
    void Ended();

    AppContext& context_;
    PlaybackToolBar& tools_;
    bool recording_ = false;
    int ticks_ = 0;  // the refusal counts these
    int shown_ = 0;  // the buttons show these
    std::string recordPath_, snapPath_;
    std::shared_ptr<platform::Timer> timer_;
};
