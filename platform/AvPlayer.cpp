/*
 * Models video playback as a clock: the position is baseMs_, plus the time since anchorMs_ while
 * playing, held within the item's duration. Play, Pause, SeekToTime and ReplaceCurrentItem settle
 * that state first and then call Reschedule, which sets a delayed main-loop task for the end of
 * the item. A generation number turns tasks set before the latest change into no-ops.
 */
#include "platform/AvPlayer.h"

#include <algorithm>
#include <cmath>

#include "platform/MediaOpen.h"
#include "platform/Notifications.h"
#include "platform/RunLoop.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform {

const char* const kAVPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";

// 2.5 s at a timescale of 600 gives 1500 units. NaN and infinity give an invalid time, as they
// cannot be rounded to an integer.
MediaTime MediaTime::WithSeconds(double seconds, int32_t timescale) {
    if (timescale < 1 || !std::isfinite(seconds)) return {};
    return {static_cast<int64_t>(std::llround(seconds * timescale)), timescale};
}

AvPlayerItem::AvPlayerItem(std::string path) : path_(std::move(path)) {
    AVFormatContext* fmt = nullptr;
    if (OpenLocalMedia(&fmt, path_, kVideoFormats) != 0) return;
    // Probing the streams reads more of the file, so it is done when opening alone gave no
    // duration.
    if (fmt->duration == AV_NOPTS_VALUE || fmt->duration <= 0) avformat_find_stream_info(fmt, nullptr);
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) duration_ = {fmt->duration, AV_TIME_BASE};
    avformat_close_input(&fmt);
}

std::shared_ptr<AvPlayer> AvPlayer::WithItem(std::shared_ptr<AvPlayerItem> item) {
    std::shared_ptr<AvPlayer> p(new AvPlayer());
    p->item_ = std::move(item);
    return p;
}

int64_t AvPlayer::DurationMs() const {
    if (!item_ || !item_->Duration().IsValid()) return 0;
    const MediaTime d = item_->Duration();
    return d.value * 1000 / d.timescale;
}

int64_t AvPlayer::PositionMs() const {
    int64_t pos = baseMs_;
    if (playing_) pos += NowMs() - anchorMs_;
    return std::clamp<int64_t>(pos, 0, DurationMs());
}

MediaTime AvPlayer::CurrentTime() const {
    return {PositionMs(), kTimeScale};
}

void AvPlayer::ReplaceCurrentItem(std::shared_ptr<AvPlayerItem> item) {
    item_ = std::move(item);
    // Cleared before Reschedule, which then just retires a pending end task and sets no new one.
    playing_ = false;
    baseMs_ = 0;
    Reschedule();
}

void AvPlayer::Play() {
    if (playing_ || !item_) return;
    baseMs_ = PositionMs();
    anchorMs_ = NowMs();
    playing_ = true;
    Reschedule();
}

void AvPlayer::Pause() {
    if (!playing_) return;
    // Taken while playing_ is still set; afterwards the time run since anchorMs_ would be lost.
    baseMs_ = PositionMs();
    playing_ = false;
    Reschedule();
}

void AvPlayer::SeekToTime(MediaTime t) {
    if (!item_ || !t.IsValid()) return;
    baseMs_ = std::clamp<int64_t>(static_cast<int64_t>(std::floor(t.Seconds() * 1000)), 0, DurationMs());
    anchorMs_ = NowMs();
    Reschedule();
}

// One end notification per run to the end: a pending one is dropped by any
// change of position or rate.
void AvPlayer::Reschedule() {
    const uint64_t gen = ++generation_;
    if (!playing_ || !item_ || DurationMs() <= 0) return;
    const int64_t left = DurationMs() - PositionMs();
    if (left <= 0 && baseMs_ >= DurationMs()) return;  // already at the end: nothing more to reach
    // A weak reference, so that a pending end task does not keep a dropped player alive.
    std::weak_ptr<AvPlayer> weak = weak_from_this();
    RunLoop::Main().PostDelayed(std::max<int64_t>(left, 0), [weak, gen] {
        auto self = weak.lock();
        if (!self || self->generation_ != gen || !self->playing_) return;
        // The position is pinned to the end before observers run. playing_ stays set, so an
        // observer that seeks back to 0 sets the clip going again with a fresh end task.
        self->baseMs_ = self->DurationMs();
        self->anchorMs_ = NowMs();
        ++self->generation_;
        NotificationCenter::Default().Post(kAVPlayerItemDidPlayToEndTimeNotification, self->item_);
    });
}

void AvPlayerLayerView::Describe(PValue::Dict& d) const {
    d["videoGravity"] = gravity_;
    if (player_) {
        d["rate"] = player_->Rate();
    }
}

}  // namespace platform
