/*
 * Decodes a movie's video one picture at a time and shows each on a view when it is due, by tasks
 * on the main run loop. Play pairs a clock time with a media time; ScheduleNext decodes one
 * picture ahead and posts a task that shows it and calls ScheduleNext again, until no picture is
 * left and Finish posts the notification. Play, Pause and Finish change generation_, which turns
 * tasks posted earlier into no-ops. The screen at the end wraps such a player with a Done button.
 */
#include "platform/MoviePlayer.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/Application.h"
#include "platform/AvHandles.h"
#include "platform/Image.h"
#include "platform/MediaOpen.h"
#include "platform/Notifications.h"
#include "platform/RunLoop.h"
#include "platform/Views.h"

namespace platform {

const char* const kMPMoviePlayerPlaybackDidFinishNotification = "MPMoviePlayerPlaybackDidFinishNotification";

// The file's video pictures in presentation order, one at a time.
struct MoviePlayerController::Decoder {
    std::unique_ptr<AVFormatContext, FormatCloser> fmt;
    std::unique_ptr<AVCodecContext, CodecFreer> dec;
    std::unique_ptr<AVFrame, FrameFreer> frame{av_frame_alloc()};
    std::unique_ptr<AVPacket, PacketFreer> pkt{av_packet_alloc()};
    std::unique_ptr<SwsContext, SwsFreer> sws;
    int stream = -1;
    AVRational timeBase{1, 1000};
    // Set once the file has no more packets and the decoder is only giving up the pictures it
    // still holds.
    bool draining = false;
    int64_t lastMs = 0;
    // The picture decoded last, as RGBA.
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;

    // A false result can leave this half open, with fmt set and dec null; the constructor then
    // discards the whole decoder.
    bool Open(const std::string& path) {
        AVFormatContext* raw = nullptr;
        if (OpenLocalMedia(&raw, path, kVideoFormats) != 0) return false;
        fmt.reset(raw);
        if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return false;
        const AVCodec* codec = nullptr;
        stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream < 0 || !codec || !frame || !pkt) return false;
        AVStream* st = fmt->streams[stream];
        // An unusable time base is replaced by milliseconds, so the rescaling in Convert never
        // divides by zero.
        timeBase = st->time_base.num > 0 && st->time_base.den > 0 ? st->time_base : AVRational{1, 1000};
        dec.reset(avcodec_alloc_context3(codec));
        if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) return false;
        dec->thread_count = 1;
        return avcodec_open2(dec.get(), codec, nullptr) == 0;
    }

    void Rewind() {
        if (!fmt) return;
        avformat_seek_file(fmt.get(), -1, INT64_MIN, 0, 0, 0);
        // Needed after draining: a decoder that was sent the null packet takes no more input until
        // it is flushed.
        avcodec_flush_buffers(dec.get());
        draining = false;
        lastMs = 0;
    }

    // The next picture into |rgba| with its time; false at the end or on an error.
    bool Next(int64_t* ms) {
        if (!fmt) return false;
        // Bounds the work of one call, so a long run of packets that yield no picture ends the
        // movie instead of blocking the main thread without limit.
        for (int guard = 0; guard < 100000; guard++) {
            // Asked before more is fed in, because one packet may yield several pictures.
            int r = avcodec_receive_frame(dec.get(), frame.get());
            if (r == 0) return Convert(ms);
            if (r != AVERROR(EAGAIN) || draining) return false;
            r = av_read_frame(fmt.get(), pkt.get());
            if (r < 0) {
                draining = true;
                // A null packet makes the decoder release pictures it held back for reordering. A
                // read error is handled like the end of the file.
                avcodec_send_packet(dec.get(), nullptr);
                continue;
            }
            if (pkt->stream_index == stream) avcodec_send_packet(dec.get(), pkt.get());
            av_packet_unref(pkt.get());
        }
        return false;
    }

    bool Convert(int64_t* ms) {
        const int w = frame->width, h = frame->height;
        // Checked for each picture, since the size can change within a stream. The product is
        // taken in 64 bits so that it cannot overflow.
        if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide || int64_t{w} * h > kMaxImagePixels)
            return false;
        // Release hands the old context over: the call either returns it for reuse or frees it and
        // makes another, so holding on to it here would free it twice.
        sws.reset(sws_getCachedContext(sws.release(), w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                       AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!sws) return false;
        rgba.assign(static_cast<size_t>(w) * h * 4, 0);
        uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
        // Four bytes per pixel without padding: 640 x 480 gives rows of 2560 bytes and 1,228,800
        // in all.
        int stride[4] = {w * 4, 0, 0, 0};
        if (sws_scale(sws.get(), frame->data, frame->linesize, 0, h, dst, stride) != h) return false;
        width = w;
        height = h;
        // In stream units: 180000 at a time base of 1/90000 becomes 2000 ms.
        const int64_t pts = frame->best_effort_timestamp;
        // Pictures without a time follow the one before.
        lastMs = pts == AV_NOPTS_VALUE ? lastMs : av_rescale_q(pts, timeBase, AVRational{1, 1000});
        *ms = lastMs;
        av_frame_unref(frame.get());
        return true;
    }
};

std::shared_ptr<MoviePlayerController> MoviePlayerController::WithContentPath(std::string path) {
    return std::shared_ptr<MoviePlayerController>(new MoviePlayerController(std::move(path)));
}

MoviePlayerController::MoviePlayerController(std::string path)
    : path_(std::move(path)), view_(std::make_shared<VideoView>()), decoder_(std::make_unique<Decoder>()) {
    // A movie keeps its shape: scaled whole into the screen.
    view_->SetContentMode(ContentMode::AspectFit);
    // Without a decoder, Play goes straight to Finish by a posted task, so observers still hear of
    // the end.
    if (!decoder_->Open(path_)) decoder_.reset();
}

MoviePlayerController::~MoviePlayerController() = default;

void MoviePlayerController::Play() {
    if (playing_) return;
    if (atEnd_) {
        if (decoder_) decoder_->Rewind();
        atEnd_ = false;
        hasPending_ = false;
        currentMs_ = 0;
        positionMs_ = 0;
    }
    playing_ = true;
    // The anchor: resumed at media time 3000 when the clock reads 50000, a picture timed 3040 is
    // due at 50040.
    anchorClockMs_ = NowMs();
    anchorMediaMs_ = positionMs_;
    ScheduleNext();
}

void MoviePlayerController::Pause() {
    if (!playing_) return;
    playing_ = false;
    // Taken from the clock, not from the last picture shown, so a pause between two pictures keeps
    // the part of the gap already waited.
    positionMs_ = anchorMediaMs_ + (NowMs() - anchorClockMs_);
    generation_++;
}

void MoviePlayerController::ScheduleNext() {
    const uint64_t gen = ++generation_;
    // Weak, so that a posted task does not keep a dropped player alive.
    std::weak_ptr<MoviePlayerController> weak = weak_from_this();
    // A picture decoded before a pause is still the next one.
    if (!hasPending_) hasPending_ = decoder_ && decoder_->Next(&pendingMs_);
    if (!hasPending_) {
        // Posted, not called, so the notification never arrives inside Play.
        RunLoop::Main().Post([weak, gen] {
            auto self = weak.lock();
            if (self && self->generation_ == gen) self->Finish();
        });
        return;
    }
    // Each picture is due at its time after the anchor (a picture before
    // the anchor at once).
    const int64_t due = anchorClockMs_ + std::max<int64_t>(0, pendingMs_ - anchorMediaMs_);
    // A picture that is already late gets a delay of 0; none are skipped to catch up.
    RunLoop::Main().PostDelayed(std::max<int64_t>(0, due - NowMs()), [weak, gen] {
        auto self = weak.lock();
        if (!self || self->generation_ != gen || !self->decoder_) return;
        Decoder& d = *self->decoder_;
        self->view_->PresentFrame(d.rgba.data(), d.width, d.height);
        self->shown_++;
        self->currentMs_ = self->pendingMs_;
        // Cleared before ScheduleNext, which would otherwise post this same picture again instead
        // of decoding the next.
        self->hasPending_ = false;
        self->ScheduleNext();
    });
}

void MoviePlayerController::Finish() {
    playing_ = false;
    // Set before the notification, so an observer that calls Play at once starts from the
    // beginning.
    atEnd_ = true;
    generation_++;
    NotificationCenter::Default().Post(kMPMoviePlayerPlaybackDidFinishNotification, shared_from_this());
}

// ---- the full-screen player screen ----

MoviePlayerViewController::MoviePlayerViewController(std::string path)
    : player_(MoviePlayerController::WithContentPath(path)) {
    Record().push_back(std::move(path));
}

// One process-wide list that gains a path for each screen made, in order; the reference lets a
// caller change it.
std::vector<std::string>& MoviePlayerViewController::Record() {
    static std::vector<std::string> paths;
    return paths;
}

void MoviePlayerViewController::LoadView() {
    auto root = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    root->SetBackgroundColor(Color::Black());
    auto video = player_->GetView();
    video->SetFrame({0, 0, kScreenWidth, kScreenHeight});
    root->AddSubview(video);
    auto done = std::make_shared<Button>(Rect{5, 20, 60, 30});
    done->SetTag(kDoneButtonTag);
    done->SetTitle("Done");
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The button belongs to this screen's view, so a strong reference in its handler would form a
    // cycle.
    done->AddTarget(weak, kTouchUpInside, [weak](Control&) {
        if (auto self = std::static_pointer_cast<MoviePlayerViewController>(weak.lock())) {
            // Pausing cancels the pending tasks, so leaving by Done posts no finish notification.
            self->player_->Pause();
            self->DismissViewController(true);
        }
    });
    // Added after the video so that it lies on top.
    root->AddSubview(done);
    SetView(root);
}

bool PresentMoviePlayerViewController(ViewController& from,
                                      std::shared_ptr<MoviePlayerViewController> player) {
    return from.PresentViewController(std::move(player), true);
}

}  // namespace platform
