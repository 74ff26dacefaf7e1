// RemoteVCProbe: a read-only look at the sports camera's playback screen for
// tests. It reads what the screen keeps (the player, the day, the ruler, the
// file strip) and hands out its views for reading only; tests act on the
// screen through its views and the SDK's answers. Main thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

#include "app/playback/RemoteVC.h"

class RemoteVCProbe {
public:
    explicit RemoteVCProbe(const RemoteVC& screen) : s_(screen) {}

    // What the opener handed over (the media type as loading set it).
    const PlaybackSource& Source() const { return s_.source_; }

    // ---- play state ----
    // The player: 0 before the first playback, -1 after a stop.
    int PlayerHandle() const { return s_.player_.Handle(); }
    // 0 none, 1 opening, 2 playing, 3 paused, 4 stopped.
    int PlayStatus() const { return s_.player_.Status(); }
    int MediaType() const { return s_.source_.mediaType; }
    // Seconds since 1970 of the played day's midnight.
    time_t StartTime() const { return s_.player_.StartTime(); }
    bool Recording() const { return s_.recorder_.Recording(); }
    // The second of the day a pending playback starts at.
    int SeekTime() const { return s_.day_.SeekSecond(); }
    // 0 portrait, 1 turned left, 2 turned right.
    int TurnStatus() const { return s_.turn_.Side(); }
    // False while another screen covers it.
    bool TakesTouches() const { return s_.drag_.Enabled(); }

    // ---- the day and its files ----
    const std::vector<VIDEO_CONTENT>& Slots() const { return s_.day_.Slots(); }
    const ThumbnailList& Files() const { return s_.strip_.Files(); }
    // The strip's list, set once the last page of files came.
    const ThumbnailList* StripFiles() const { return s_.strip_.StripFiles(); }

    // ---- the ruler ----
    // The second of the day under the needle.
    float Needle() const { return s_.day_.Cursor(); }
    bool Sliding() const { return s_.drag_.Sliding(); }
    // Wall time of the last touch's end, 0 when no seek waits.
    uint64_t LastTouchEnd() const { return s_.drag_.LastEnd(); }
    bool LockRefreshing() const { return s_.lock_.Refreshing(); }

    // ---- views, for reading ----
    const DisplayView& Video() const { return *s_.v_.video; }
    // The area under the strip whose double tap plays the day again (null
    // before the ruler is built).
    const platform::View* TimeArea() const { return s_.v_.timeArea.get(); }
    const MyNavigationBar& NavigationBar() const { return s_.nav_.Bar(); }
    const platform::Button& BackButton() const { return s_.nav_.BackButton(); }
    const platform::Button& DateButton() const { return s_.nav_.DateButton(); }
    const platform::Button& HelpButton() const { return s_.help_.Unread(); }
    const platform::Button& ReadHelpButton() const { return s_.help_.Read(); }
    const platform::Button& PlayButton() const { return s_.tools_.Play(); }
    const platform::Button& CaptureButton() const { return s_.tools_.Snapshot(); }
    const platform::Button& RecordButton() const { return s_.tools_.Record(); }
    const platform::Button& FullScreenRecordButton() const { return s_.tools_.FullScreenRecord(); }
    // Null in cloud mode.
    const platform::Button* DownloadButton() const { return s_.tools_.RecordList(); }
    // Null until the day's first answer.
    const RemoteThumbnail* Strip() const { return s_.strip_.View(); }
    const MyProgressView* Ruler() const { return s_.day_.Ruler(); }
    const platform::Label* TimeLabel() const { return s_.day_.TimeLabel(); }
    // The lock indicator (tag 1 locked) and the lock toggle.
    const platform::ImageView* LockIndicator() const { return s_.lock_.Indicator(); }
    const platform::Button* LockButton() const { return s_.lock_.Button(); }

private:
    const RemoteVC& s_;
};
