// RulerDrag: the drag of the day's ruler on the sports camera's playback
// screen. A touch low on the screen (DayPlayback::IsRulerTouch) pauses the
// player and then drags the day under the needle as the finger moves. From
// the first touch's end on, every kCheckMs it looks whether a touch ended
// within the last kQuietMs; once none did, one seek follows to the second
// the time label shows. Touches count only while enabled (no other screen
// covers the screen). Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/playback/DayPlayback.h"
#include "platform/Views.h"

class RulerDrag {
public:
    static constexpr int64_t kCheckMs = 500;
    static constexpr int64_t kQuietMs = 1000;
    struct Hooks {
        std::function<void()> pause;    // a drag began
        std::function<void(int)> seek;  // to this second of the day
        std::function<bool()> stopped;  // the screen closed: no seek
    };

    explicit RulerDrag(DayPlayback& day) : day_(day) {}
    // The hooks run and the checks are made while |owner| lives.
    void SetHooks(std::weak_ptr<void> owner, Hooks hooks);

    // Touches in the screen's view; false when they do not count.
    bool Began(platform::Point p);
    void Moved(platform::Point p);
    void Ended();
    void Cancelled();

    void Enable(bool on) { enabled_ = on; }
    bool Enabled() const { return enabled_; }
    // Whether the day moves under the finger (or the strip's scroll).
    bool Sliding() const { return sliding_; }
    void SetSliding(bool on) { sliding_ = on; }
    // Wall time of the last touch's end, 0 when no seek waits.
    uint64_t LastEnd() const { return lastEnd_; }
    // Forgets a drag (the screen loads anew).
    void Reset();

private:
    void CheckLater();
    void Check();

    DayPlayback& day_;
    std::weak_ptr<void> owner_;
    Hooks hooks_;
    bool enabled_ = true;
    bool sliding_ = false;
    platform::Point start_;
    uint64_t lastEnd_ = 0;
};
