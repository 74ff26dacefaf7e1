/*
 * Simulates playing a sound file by arithmetic on the platform clock: the position is baseMs_,
 * plus the time since anchorMs_ while playing_ is set. No timer ends playback; IsPlaying and
 * CurrentTime work out from the elapsed time whether the last pass is over. Play and a jump during
 * play also append to a process-wide record behind a mutex.
 */
#include "platform/AudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/MediaOpen.h"
#include "platform/RunLoop.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform {

namespace {

std::mutex recordLock;
std::vector<AvAudioPlayer::Start>& TheRecord() {
    static std::vector<AvAudioPlayer::Start> r;
    return r;
}

// Milliseconds of the file's first sound stream; 0 when it has none.
int64_t SoundDurationMs(const std::string& path) {
    AVFormatContext* fmt = nullptr;
    if (OpenLocalMedia(&fmt, path, kSoundFormats) != 0) return 0;
    int64_t ms = 0;
    // FFmpeg gives the container's duration in microseconds, hence the division by 1000.
    if (avformat_find_stream_info(fmt, nullptr) >= 0 &&
        av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0 &&
        fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        ms = fmt->duration / 1000;
    avformat_close_input(&fmt);
    return ms;
}

}  // namespace

std::shared_ptr<AvAudioPlayer> AvAudioPlayer::WithContentsOfFile(const std::string& path) {
    const int64_t ms = SoundDurationMs(path);
    // CurrentTime takes a remainder by the duration, so no player may exist without a positive
    // one.
    if (ms <= 0) return nullptr;
    std::shared_ptr<AvAudioPlayer> p(new AvAudioPlayer());
    p->path_ = path;
    p->durationMs_ = ms;
    return p;
}

int64_t AvAudioPlayer::ElapsedMs() const {
    int64_t e = baseMs_;
    if (playing_) e += NowMs() - anchorMs_;
    // A player that is not looping for ever stops after its last pass.
    if (loops_ >= 0) e = std::min(e, durationMs_ * (int64_t{loops_} + 1));
    return std::max<int64_t>(e, 0);
}

bool AvAudioPlayer::IsPlaying() const {
    if (!playing_) return false;
    return loops_ < 0 || ElapsedMs() < durationMs_ * (int64_t{loops_} + 1);
}

double AvAudioPlayer::CurrentTime() const {
    const int64_t e = ElapsedMs();
    if (!IsPlaying() && loops_ >= 0 && e >= durationMs_ * (int64_t{loops_} + 1)) return 0;
    return static_cast<double>(e % durationMs_) / 1000.0;
}

bool AvAudioPlayer::Play() {
    // playing_ stays set when the last pass runs out, so IsPlaying is asked instead; a finished
    // player starts again from 0.
    if (IsPlaying()) return true;
    const int64_t at = static_cast<int64_t>(std::llround(CurrentTime() * 1000));
    baseMs_ = at;
    anchorMs_ = NowMs();
    playing_ = true;
    std::lock_guard<std::mutex> l(recordLock);
    TheRecord().push_back({path_, at});
    return true;
}

void AvAudioPlayer::Pause() {
    if (!playing_) return;
    // Read before playing_ is cleared, since the time since anchorMs_ counts just while it is set.
    baseMs_ = static_cast<int64_t>(std::llround(CurrentTime() * 1000));
    playing_ = false;
}

void AvAudioPlayer::Stop() {
    playing_ = false;
    baseMs_ = 0;
}

void AvAudioPlayer::SetCurrentTime(double seconds) {
    if (!std::isfinite(seconds)) seconds = 0;
    const int64_t ms =
        std::clamp<int64_t>(static_cast<int64_t>(std::llround(seconds * 1000)), 0, durationMs_);
    // Asked before baseMs_ moves, because the answer depends on it.
    const bool wasPlaying = IsPlaying();
    baseMs_ = ms;
    anchorMs_ = NowMs();
    if (wasPlaying) {
        std::lock_guard<std::mutex> l(recordLock);
        TheRecord().push_back({path_, ms});
    }
}

std::vector<AvAudioPlayer::Start> AvAudioPlayer::Record() {
    std::lock_guard<std::mutex> l(recordLock);
    return TheRecord();
}

void AvAudioPlayer::ClearRecord() {
    std::lock_guard<std::mutex> l(recordLock);
    TheRecord().clear();
}

}  // namespace platform
