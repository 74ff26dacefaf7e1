// LiveToolBars: the live view's two tool bars. The control bar under the
// picture holds, left to right, the sound, snapshot, pause, record and
// stream buttons, with the "recording..." label over the picture's lower
// left corner; the full-screen bar, shown inside the video while it is
// turned, holds sound, snapshot, play and record. The full-screen sound,
// snapshot and record buttons do what the control bar's do (the parts that
// own those buttons act on them); pause and play both go to the screen's
// pause. The bars hold the views only: what a button does belongs to the
// part given the button. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/Views.h"

class LiveToolBars : public std::enable_shared_from_this<LiveToolBars> {
public:
    static constexpr double kHeight = 56;  // the control bar's
    // The full-screen bar's buttons.
    enum { kFullSound, kFullSnap, kFullPlay, kFullRecord, kFullButtons };
    struct Hooks {
        std::function<void()> pause;  // the pause button and full screen's play
    };

    // The control bar goes across |host| with its top at |top|, the
    // "recording..." label just above it, hidden.
    static std::shared_ptr<LiveToolBars> Make(Hooks hooks, platform::View& host, double top);
    LiveToolBars(const LiveToolBars&) = delete;
    LiveToolBars& operator=(const LiveToolBars&) = delete;

    // The full-screen bar goes into |video|, hidden.
    void AddFullScreenBar(platform::View& video);
    // The full-screen bar centred 80 points above the bottom of a video of
    // |width| x |height|; shown or hidden.
    void PlaceFullBar(double width, double height);
    void ShowFullBar(bool shown);
    // The pause button shows play while the player is paused.
    void ShowPaused(bool paused);

    const std::shared_ptr<platform::Button>& Sound() const { return sound_; }
    const std::shared_ptr<platform::Button>& Snap() const { return snap_; }
    const std::shared_ptr<platform::Button>& Pause() const { return pause_; }
    const std::shared_ptr<platform::Button>& Record() const { return record_; }
    const std::shared_ptr<platform::Button>& Stream() const { return stream_; }
    const std::shared_ptr<platform::Label>& RecordingLabel() const { return recording_; }
    // Null until AddFullScreenBar.
    const std::shared_ptr<platform::View>& FullBar() const { return fullBar_; }
    const std::shared_ptr<platform::Button>& FullButton(int i) const { return fullButtons_[i]; }

private:
    explicit LiveToolBars(Hooks hooks) : hooks_(std::move(hooks)) {}

    Hooks hooks_;
    std::shared_ptr<platform::Button> sound_, snap_, pause_, record_, stream_;
    std::shared_ptr<platform::Label> recording_;
    std::shared_ptr<platform::View> fullBar_;
    std::shared_ptr<platform::Button> fullButtons_[kFullButtons];
};
