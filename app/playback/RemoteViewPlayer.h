// RemoteViewPlayer: the player of the remote playback screen. It keeps the
// player's handle (0 none; -1 once the user left, after which no player
// starts), its state (0 idle, 1 playing, 2 paused or failed, 3 stopped while
// the screen was covered) shown on the tool bars' play buttons and the
// video's busy indicator, the sound and its buttons, the start of the played
// span, and hands the player to the recorder for snapshots and recordings.
// Main thread.
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "app/playback/DisplayView.h"
#include "app/playback/PlaybackRecorder.h"
#include "app/playback/PlaybackSource.h"
#include "app/playback/PlaybackToolBar.h"
#include "sdk/api/KivSDK.h"

class RemoteViewPlayer {
public:
    enum State { kIdle = 0, kPlaying = 1, kPausedOrFailed = 2, kCovered = 3 };

    RemoteViewPlayer(PlaybackToolBar& tools, PlaybackRecorder& recorder)
        : tools_(tools), recorder_(recorder) {}
    void Attach(std::shared_ptr<DisplayView> video) { video_ = std::move(video); }

    int Handle() const { return handle_; }
    int Status() const { return status_; }
    // Seconds since 1970 of the played span's midnight.
    time_t StartTime() const { return start_; }
    // Whether |msg| is an answer of a player this one already ended.
    bool FromOtherPlayer(const SWndMsg& msg) const;

    // A new player replaces the running one: the device's recordings as
    // |find| asks, or the cloud's of |source|, the span from |midnight|.
    void PlayByTime(int msgHandle, const std::string& devId, D264_AVI_FINDINFO find, time_t midnight);
    void PlayCloud(int msgHandle, const PlaybackSource& source, time_t midnight);
    // The play buttons: pauses a playing player, resumes a paused one.
    void PauseOrResume();
    // 1 pauses, 0 resumes (the application's life cycle).
    void Pause(int mode);
    // To |second| of the played day.
    void SeekTo(int second);
    // Another screen covers this one: a playing player ends (and a recording
    // with it) and is started again on return.
    void StopForCover();
    void ForgetCover() { status_ = kIdle; }
    // The user leaves: the player ends, a recording with it, and no other
    // starts.
    void Leave();

    // ---- the tool bars' buttons ----
    void ToggleSound();
    void Snapshot();
    // Starts or stops recording while playing (answers the new recording's
    // path, or ""); otherwise says that it cannot.
    std::string Record();
    // The sound off while another screen covers this one.
    void Mute();

    // The player's answers (start, pause, recording and snapshot); false
    // for other messages. The recorder counts while |owner| lives.
    bool OnResult(std::weak_ptr<void> owner, const SWndMsg& msg);

private:
    void EndPlayer();
    void ShowPlaying(bool playing);

    PlaybackToolBar& tools_;
    PlaybackRecorder& recorder_;
    std::shared_ptr<DisplayView> video_;
    int handle_ = 0;
    int status_ = kIdle;
    bool sound_ = false;
    time_t start_ = 0;
};
