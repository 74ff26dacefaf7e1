// TickedRulerDrag: the drag of the day's ruler on the remote playback
// screen. A touch low on the screen (DayPlayback::IsRulerTouch) drags the day
// under the cursor as the finger moves. The screen's one-second ticks count
// the seconds since the finger lifted (a drag holds them at 0); kSeekCheckMs
// after it lifted, one seek follows to the second the time label shows if
// two ticks were counted by then. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/playback/DayPlayback.h"
#include "platform/RunLoop.h"
#include "platform/Views.h"

class TickedRulerDrag {
public:
    static constexpr int64_t kSeekCheckMs = 2000;
    static constexpr int64_t kTickMs = 1000;
    struct Hooks {
        std::function<void(int)> seek;  // to this second of the day
        std::function<bool()> stopped;  // the user left: no seek
    };

    explicit TickedRulerDrag(DayPlayback& day) : day_(day) {}
    ~TickedRulerDrag() { StopTicking(); }
    TickedRulerDrag(const TickedRulerDrag&) = delete;
    TickedRulerDrag& operator=(const TickedRulerDrag&) = delete;

    // The hooks run, the checks and the ticks are made, while |owner| lives.
    void SetHooks(std::weak_ptr<void> owner, Hooks hooks);

    // Touches in the screen's view; false when not on the ruler.
    bool Began(platform::Point p);
    void Moved(platform::Point p);
    void Ended();
    void Cancelled();

    // The ticks run while the screen shows.
    void StartTicking();
    void StopTicking();

    bool Sliding() const { return sliding_; }
    void SetSliding(bool on) { sliding_ = on; }
    // Forgets a drag (the screen loads anew).
    void Reset();

private:
    void Check();

    DayPlayback& day_;
    std::weak_ptr<void> owner_;
    Hooks hooks_;
    bool sliding_ = false;
    bool lifted_ = true;  // ticks count only with the finger up
    int ticks_ = 0;
    platform::Point start_;
    std::shared_ptr<platform::Timer> timer_;
};
