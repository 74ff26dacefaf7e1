// RemoteViewControllerProbe: a read-only look at the remote playback screen
// for tests. It reads what the screen keeps (the player, the day, the ruler)
// and hands out its views for reading only; tests act on the screen through
// its views and the SDK's answers. Main thread.
#pragma once

#include <ctime>
#include <vector>

#include "app/playback/RemoteViewController.h"

class RemoteViewControllerProbe {
public:
    explicit RemoteViewControllerProbe(const RemoteViewController& screen) : s_(screen) {}

    // What the opener handed over (the media type as loading set it).
    const PlaybackSource& Source() const { return s_.source_; }

    // ---- play state ----
    // The player: 0 none, -1 once the user left.
    int PlayerHandle() const { return s_.player_.Handle(); }
    // 0 idle, 1 playing, 2 paused or failed, 3 stopped while covered.
    int PlayStatus() const { return s_.player_.Status(); }
    int MediaType() const { return s_.source_.mediaType; }
    // 1 by file (a device's day is searched file by file).
    int SearchType() const { return s_.play_.searchType; }
    // Seconds since 1970 of the played span's midnight.
    time_t StartTime() const { return s_.player_.StartTime(); }
    bool Recording() const { return s_.recorder_.Recording(); }
    // Ticks of the running recording.
    int RecordTicks() const { return s_.recorder_.Ticks(); }
    bool NeedsSeek() const { return s_.day_.SeekPending(); }
    bool FullScreen() const { return s_.turn_.FullScreen(); }
    int SelectedYear() const { return s_.day_.Chosen().year; }

    // ---- the day ----
    const std::vector<VIDEO_CONTENT>& Slots() const { return s_.day_.Slots(); }
    const std::vector<RecordInfo>& Records() const { return s_.fileArray_; }

    // ---- the ruler ----
    // The second of the day under the cursor.
    float Cursor() const { return s_.day_.Cursor(); }
    bool Sliding() const { return s_.drag_.Sliding(); }
    // The slot under the cursor and the first and last slots drawn.
    int MiddleSlot() const { return s_.day_.MiddleSlot(); }
    int LeftSlot() const { return s_.day_.LeftSlot(); }
    int RightSlot() const { return s_.day_.RightSlot(); }

    // ---- views, for reading ----
    const DisplayView& Video() const { return *s_.v_.video; }
    const MyNavigationBar& NavigationBar() const { return s_.nav_.Bar(); }
    const platform::Button& BackButton() const { return s_.nav_.BackButton(); }
    const platform::Button& DateButton() const { return s_.nav_.DateButton(); }
    const platform::Button& PlayButton() const { return s_.tools_.Play(); }
    const platform::Button& VoiceButton() const { return s_.tools_.Sound(); }
    const platform::Button& CaptureButton() const { return s_.tools_.Snapshot(); }
    const platform::Button& RecordButton() const { return s_.tools_.Record(); }
    // Null in cloud mode.
    const platform::Button* DownloadButton() const { return s_.tools_.RecordList(); }
    const platform::Button& FullScreenPlayButton() const { return s_.tools_.FullScreenPlay(); }
    // Null until the day's first answer built the ruler.
    const MyProgressView* Ruler() const { return s_.day_.Ruler(); }
    const platform::View* RulerArea() const { return s_.v_.rulerArea.get(); }
    const platform::Label* TimeLabel() const { return s_.day_.TimeLabel(); }
    // The "recording" confirmation and its cancel button.
    const platform::View& ConfirmWindow() const { return s_.confirm_.Window(); }
    const platform::Button& ConfirmCancelButton() const { return s_.confirm_.CancelButton(); }

private:
    const RemoteViewController& s_;
};
