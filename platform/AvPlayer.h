// Local clip playback as the phone's player gives it to the screens: an item
// of a file with its duration (read with libavformat), a player whose
// current time runs on the platform clock while it plays, seeks, pauses and
// posts the end notification when the time reaches the item's end; and the
// layer view that shows a player. Nothing is decoded: the time is all a
// screen reads. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Views.h"

namespace platform {

// A time as a count of units of 1/timescale seconds; invalid with a
// timescale below 1.
struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 0;
    bool IsValid() const { return timescale >= 1; }
    double Seconds() const { return IsValid() ? static_cast<double>(value) / timescale : 0; }
    static MediaTime Make(int64_t value, int32_t timescale) { return {value, timescale}; }
    // Rounded to the nearest unit.
    static MediaTime WithSeconds(double seconds, int32_t timescale);
};

// Posted (object: the item's shared_ptr) when a playing item reaches its end.
extern const char* const kAVPlayerItemDidPlayToEndTimeNotification;

class AvPlayerItem {
public:
    // Reads the file's duration; an unreadable file gives an invalid one.
    explicit AvPlayerItem(std::string path);
    const std::string& Path() const { return path_; }
    // In microseconds (timescale 1000000), or invalid.
    MediaTime Duration() const { return duration_; }

private:
    std::string path_;
    MediaTime duration_;
};

class AvPlayer : public std::enable_shared_from_this<AvPlayer> {
public:
    // The time scale of CurrentTime: milliseconds.
    static constexpr int32_t kTimeScale = 1000;

    static std::shared_ptr<AvPlayer> WithItem(std::shared_ptr<AvPlayerItem> item);
    std::shared_ptr<AvPlayerItem> CurrentItem() const { return item_; }
    // Paused at time 0 of the new item (none: nothing plays).
    void ReplaceCurrentItem(std::shared_ptr<AvPlayerItem> item);

    void Play();
    void Pause();
    // 1 while playing, 0 while paused.
    double Rate() const { return playing_ ? 1 : 0; }
    // Within 0..the item's duration; 0 without an item.
    MediaTime CurrentTime() const;
    // To |t| clamped into the item; playing goes on from there.
    void SeekToTime(MediaTime t);

private:
    AvPlayer() = default;
    int64_t PositionMs() const;
    int64_t DurationMs() const;
    void Reschedule();
    std::shared_ptr<AvPlayerItem> item_;
    bool playing_ = false;
    int64_t baseMs_ = 0;    // position when the clock read anchorMs_
    int64_t anchorMs_ = 0;  // platform clock
    uint64_t generation_ = 0;
};

// The layer that shows a player inside a view.
class AvPlayerLayerView : public View {
public:
    explicit AvPlayerLayerView(std::shared_ptr<AvPlayer> player, Rect frame = {})
        : View(frame), player_(std::move(player)) {
        SetUserInteractionEnabled(false);
    }
    const char* Kind() const override { return "AVPlayerLayer"; }
    std::shared_ptr<AvPlayer> Player() const { return player_; }
    // "AVLayerVideoGravityResizeAspect" (default), "AVLayerVideoGravityResize", ...
    const std::string& VideoGravity() const { return gravity_; }
    void SetVideoGravity(std::string g) { gravity_ = std::move(g); }
    void Describe(PValue::Dict& d) const override;

private:
    std::shared_ptr<AvPlayer> player_;
    std::string gravity_ = "AVLayerVideoGravityResizeAspect";
};

}  // namespace platform
