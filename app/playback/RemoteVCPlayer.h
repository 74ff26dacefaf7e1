// RemoteVCPlayer: the player of the sports camera's playback screen. It
// keeps the player's handle (0 before the first playback, -1 after a stop:
// both mean no player, and nothing is sent to them), its state (0 none,
// 1 opening, 2 playing, 3 paused, 4 stopped) shown on the tool bars' play
// buttons and the video's busy indicator, the sound and its buttons, the
// start of the played span, and hands the player to the recorder for
// snapshots and recordings. Main thread.
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "app/playback/DisplayView.h"
#include "app/playback/PlaybackRecorder.h"
#include "app/playback/PlaybackSource.h"
#include "app/playback/PlaybackToolBar.h"
#include "sdk/api/KivSDK.h"

class RemoteVCPlayer {
public:
    enum State { kNone = 0, kOpening = 1, kPlaying = 2, kPaused = 3, kStopped = 4 };

    RemoteVCPlayer(PlaybackToolBar& tools, PlaybackRecorder& recorder) : tools_(tools), recorder_(recorder) {}
    void Attach(std::shared_ptr<DisplayView> video) { video_ = std::move(video); }

    int Handle() const { return handle_; }
    int Status() const { return status_; }
    bool HasPlayer() const { return handle_ != 0 && handle_ != -1; }
    // Seconds since 1970 of the played day's midnight.
    time_t StartTime() const { return start_; }
    // Whether |msg| is an answer of a player this one replaced.
    bool FromOtherPlayer(const SWndMsg& msg) const;

    // A new player replaces the running one: the device's recordings of the
    // day from |midnight| as |find| asks, or the cloud's of |source|.
    void PlayByTime(int msgHandle, const std::string& devId, D264_AVI_FINDINFO find, time_t midnight);
    void PlayCloud(int msgHandle, const PlaybackSource& source, time_t midnight);
    // 1 pauses, 0 resumes.
    void Pause(int mode);
    // To |second| of the day; a player not playing resumes.
    void SeekTo(int second);
    // Ends the player and a running recording; the sound goes off.
    void Stop();
    void SetState(int state);
    // After the screen was covered: a stopped player counts as none.
    void ForgetStop() {
        if (status_ == kStopped) status_ = kNone;
    }
    // The sound a new player starts with.
    void WantSound(bool on) { sound_ = on; }

    // ---- the tool bars' buttons ----
    void ToggleSound();
    void ToggleFullScreenSound();
    void Snapshot();
    void Record();
    // The sound off while another screen covers this one.
    void Mute();

    // The player's answers (start, pause, seek, buffering, recording and
    // snapshot); false for other messages. The recorder counts while
    // |owner| lives.
    bool OnResult(std::weak_ptr<void> owner, const SWndMsg& msg);

private:
    void EndPlayer();

    PlaybackToolBar& tools_;
    PlaybackRecorder& recorder_;
    std::shared_ptr<DisplayView> video_;
    int handle_ = 0;
    int status_ = kNone;
    bool sound_ = false;
    time_t start_ = 0;
};
