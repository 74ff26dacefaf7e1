/*
 * Opens a local video, seeks to the key frame at or before the wanted time, decodes one picture
 * there and converts it to RGBA. CopyImageAtTime drives the whole path; when the seek or the
 * decoding yields nothing, it goes back to the start and tries DecodeOne once more. QuarterTurns
 * and Rotate then turn the finished picture if the caller wants that. No state outlives a call,
 * and a failure that the second try cannot mend ends in nullopt.
 */
#include "platform/AssetImage.h"

#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/AvHandles.h"
#include "platform/MediaOpen.h"

namespace platform {

namespace {

// The first picture the decoder gives from the current read position.
bool DecodeOne(AVFormatContext* fmt, AVCodecContext* dec, int stream, AVFrame* frame) {
    std::unique_ptr<AVPacket, PacketFreer> pkt(av_packet_alloc());
    if (!pkt) return false;
    bool draining = false;
    // The limit ends the search in a long file whose packets never yield a picture.
    for (int packets = 0; packets < 2000; packets++) {
        if (!draining) {
            int r = av_read_frame(fmt, pkt.get());
            if (r < 0) {
                draining = true;
                // A null packet starts draining: the decoder gives out pictures it has held back
                // for reordering, which a very short clip may need.
                avcodec_send_packet(dec, nullptr);
            } else {
                if (pkt->stream_index == stream) avcodec_send_packet(dec, pkt.get());
                av_packet_unref(pkt.get());
            }
        }
        int r = avcodec_receive_frame(dec, frame);
        if (r == 0) return true;
        if (r != AVERROR(EAGAIN)) return false;  // end of stream or a decoding error
        if (draining) return false;
    }
    return false;
}

// Quarter turns clockwise that the track's display matrix asks for (0-3).
int QuarterTurns(const AVStream* st) {
    size_t size = 0;
    const uint8_t* m = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix is nine 32-bit numbers; a shorter block would be read past its end.
    if (!m || size < 9 * sizeof(int32_t)) return 0;
    double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(m));  // counter-clockwise
    if (std::isnan(angle)) return 0;
    // The negated angle counts clockwise turns: -90 gives 1, while 90 gives -1, which the next
    // line lifts to 3. Angles in between go to the nearest quarter.
    int turns = static_cast<int>(std::lround(-angle / 90.0)) % 4;
    return turns < 0 ? turns + 4 : turns;
}

// Moves each pixel to its turned place; odd turns swap width and height. In a picture 4 wide and 3
// high, one turn takes the top-left pixel (0,0) to (2,0), the top right, and three turns take it
// to (0,3), the bottom left.
Image Rotate(const Image& src, int turns) {
    if (turns == 0) return src;
    const int w = src.Width(), h = src.Height();
    Image out = turns == 2 ? Image(w, h, src.Alpha()) : Image(h, w, src.Alpha());
    for (int y = 0; y < h; y++) {
        const uint8_t* row = src.Row(y);
        for (int x = 0; x < w; x++) {
            int nx, ny;
            if (turns == 1) {
                nx = h - 1 - y;
                ny = x;
            } else if (turns == 2) {
                nx = w - 1 - x;
                ny = h - 1 - y;
            } else {
                nx = y;
                ny = w - 1 - x;
            }
            uint8_t* d = out.MutableRow(ny) + static_cast<size_t>(nx) * 4;
            const uint8_t* s = row + static_cast<size_t>(x) * 4;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = s[3];
        }
    }
    return out;
}

}  // namespace

std::optional<Image> CopyImageAtTime(const std::string& path, double seconds, bool applyTrackTransform) {
    AVFormatContext* raw = nullptr;
    if (OpenLocalMedia(&raw, path, kVideoFormats) != 0) return std::nullopt;
    // From here the owner closes the file on each return. The stream st belongs to it, so it must
    // stay open until the track's rotation has been read at the end.
    std::unique_ptr<AVFormatContext, FormatCloser> fmt(raw);
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return std::nullopt;
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return std::nullopt;
    AVStream* st = fmt->streams[stream];
    std::unique_ptr<AVCodecContext, CodecFreer> dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) return std::nullopt;
    dec->thread_count = 1;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0) return std::nullopt;

    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!frame) return std::nullopt;
    bool got = false;
    if (std::isfinite(seconds) && seconds > 0 && st->time_base.num > 0) {
        // Seconds become microseconds, then units of the stream's time base: 2.5 s is 2,500,000,
        // or 225,000 at 1/90000.
        const int64_t ts =
            av_rescale_q(static_cast<int64_t>(seconds * AV_TIME_BASE), AV_TIME_BASE_Q, st->time_base);
        if (av_seek_frame(fmt.get(), stream, ts, AVSEEK_FLAG_BACKWARD) >= 0) {
            avcodec_flush_buffers(dec.get());
            got = DecodeOne(fmt.get(), dec.get(), stream, frame.get());
        }
    }
    if (!got) {
        // Before the first key frame or past the end: the first picture.
        if (av_seek_frame(fmt.get(), stream, st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time,
                          AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(fmt.get(), -1, INT64_MIN, 0, 0, 0) < 0)
            return std::nullopt;
        // The failed try may have left the decoder draining, and it accepts no packets again until
        // it is flushed.
        avcodec_flush_buffers(dec.get());
        if (!DecodeOne(fmt.get(), dec.get(), stream, frame.get())) return std::nullopt;
    }

    const int w = frame->width, h = frame->height;
    // The sides are multiplied in 64 bits so that the pixel count cannot overflow an int.
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide || int64_t{w} * h > kMaxImagePixels)
        return std::nullopt;
    // Input and output have the same size, so this changes the pixel format and scales nothing.
    std::unique_ptr<SwsContext, SwsFreer> sws(sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format),
                                                             w, h, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr,
                                                             nullptr, nullptr));
    if (!sws) return std::nullopt;
    Image out(w, h, AlphaMode::NoneSkipLast);
    if (out.Empty()) return std::nullopt;
    uint8_t* dst[4] = {out.MutableBytes().data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(out.BytesPerRow()), 0, 0, 0};
    if (sws_scale(sws.get(), frame->data, frame->linesize, 0, h, dst, dstStride) != h) return std::nullopt;
    for (int y = 0; y < h; y++) {
        uint8_t* row = out.MutableRow(y);
        for (int x = 0; x < w; x++) row[x * 4 + 3] = 255;
    }
    return applyTrackTransform ? Rotate(out, QuarterTurns(st)) : out;
}

}  // namespace platform
