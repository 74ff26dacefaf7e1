/*
 * Turns interleaved 16-bit PCM into raw AAC frames, with all state of a stream in one SFaacEnc.
 * faacEncEncode converts the input to planar float at the encoder's rate, collects it in a FIFO,
 * cuts frames of 1024 samples from that and queues the resulting packets, of which it hands out
 * one per call. faacEncFlush pushes the remainders of the resampler, the FIFO and the codec into
 * the same queue, so the caller goes on calling faacEncEncode without input until it returns 0.
 * Nothing here locks, so calls on one handle must not overlap.
 */
#include "sdk/media/AacEnc.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int kFrameSamples = 1024;

// The rate the encoder runs at for an input rate: the rate itself when the
// encoder takes it, else the next standard rate above; 0 when none.
int EncoderRate(unsigned long rate) {
    // The order must stay ascending: the second loop takes the first rate that is high enough, for
    // example 64000 for an input of 50000.
    static const int kRates[] = {7350,  8000,  11025, 12000, 16000, 22050, 24000,
                                 32000, 44100, 48000, 64000, 88200, 96000};
    for (int r : kRates)
        if (static_cast<unsigned long>(r) == rate) return r;
    // 7350 is no rate a device or a music file has: it is never chosen.
    for (int r : kRates)
        if (r != 7350 && static_cast<unsigned long>(r) >= rate) return r;
    // Reached for rates above 96000, which faacEncOpen then refuses.
    return 0;
}

}  // namespace

struct SFaacEnc {
    AVCodecContext* pCtx = nullptr;
    SwrContext* pSwr = nullptr;
    AVAudioFifo* pFifo = nullptr;
    AVFrame* pFrame = nullptr;
    AVPacket* pPacket = nullptr;
    faacEncConfiguration config;
    int nChannels = 1;
    int nInRate = 0;
    int nOutRate = 0;
    // Counts samples per channel at the output rate, the unit of the codec's time base of
    // 1/nOutRate.
    int64_t nPts = 0;
    // Converted samples of one call, one plane per channel.
    uint8_t** ppPlanes = nullptr;
    // Capacity of the planes in samples per channel, not the amount they hold.
    int nPlaneSamples = 0;
    struct SReady {
        std::vector<uint8_t> bytes;
        int64_t nDuration;  // samples at the output rate
    };
    std::deque<SReady> ready;
    int64_t nLastDuration = 0;  // of the frame handed out last
    bool bFlushed = false;

    // Copes with a half-built object, which lets faacEncOpen delete it at any failed step. The
    // FIFO is the one member checked for null here.
    ~SFaacEnc() {
        avcodec_free_context(&pCtx);
        swr_free(&pSwr);
        if (pFifo) av_audio_fifo_free(pFifo);
        av_frame_free(&pFrame);
        av_packet_free(&pPacket);
        FreePlanes();
    }
    void FreePlanes() {
        if (ppPlanes) {
            // The samples of all channels lie in one block that starts at the first plane, so
            // freeing that and the pointer array frees everything.
            av_freep(&ppPlanes[0]);
            av_freep(&ppPlanes);
        }
        nPlaneSamples = 0;
    }
    bool ReservePlanes(int samples) {
        if (samples <= nPlaneSamples) return true;
        // The old contents may go: each conversion is moved to the FIFO before the planes are
        // reserved again.
        FreePlanes();
        if (av_samples_alloc_array_and_samples(&ppPlanes, nullptr, nChannels, samples, AV_SAMPLE_FMT_FLTP,
                                               0) < 0)
            return false;
        nPlaneSamples = samples;
        return true;
    }
    // Queues every packet the codec has ready.
    bool ReceivePackets() {
        for (;;) {
            const int r = avcodec_receive_packet(pCtx, pPacket);
            // The codec wants more input, or has given its last packet after a flush; both end the
            // loop normally.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            const int64_t dur = pPacket->duration > 0 ? pPacket->duration : kFrameSamples;
            ready.push_back({std::vector<uint8_t>(pPacket->data, pPacket->data + pPacket->size), dur});
            av_packet_unref(pPacket);
        }
    }
    // Sends one frame of |n| samples from the FIFO to the codec.
    bool SendFromFifo(int n) {
        // The codec may still hold a reference to the samples sent last, and writing into a shared
        // buffer would change them.
        if (av_frame_make_writable(pFrame) < 0) return false;
        pFrame->nb_samples = n;
        if (av_audio_fifo_read(pFifo, reinterpret_cast<void**>(pFrame->data), n) != n) return false;
        // Whole frames get the times 0, 1024, 2048 and so on.
        pFrame->pts = nPts;
        nPts += n;
        if (avcodec_send_frame(pCtx, pFrame) < 0) return false;
        // Emptying the codec after each frame leaves it ready to accept the next one.
        return ReceivePackets();
    }
    // Sends every whole frame of the FIFO to the codec and queues what it gives.
    bool EncodeFrames() {
        while (av_audio_fifo_size(pFifo) >= kFrameSamples)
            if (!SendFromFifo(kFrameSamples)) return false;
        return true;
    }
    // The end of the input: the resampler's tail and the FIFO's part frame
    // (a shorter last frame) go in, then the codec gives up what it holds.
    bool Flush() {
        if (bFlushed) return true;
        bFlushed = true;
        // An upper bound for what the resampler still holds; the conversion below, called without
        // input, drains it.
        const int room = swr_get_out_samples(pSwr, 0);
        if (room > 0) {
            if (!ReservePlanes(room)) return false;
            const int got = swr_convert(pSwr, ppPlanes, room, nullptr, 0);
            if (got < 0) return false;
            if (got > 0 && av_audio_fifo_write(pFifo, reinterpret_cast<void**>(ppPlanes), got) != got)
                return false;
        }
        if (!EncodeFrames()) return false;
        const int rest = av_audio_fifo_size(pFifo);
        // EncodeFrames has taken all whole frames, so 1 to 1023 samples are left. The codec
        // accepts a short frame only as the last one, so this must come after them.
        if (rest > 0 && !SendFromFifo(rest)) return false;
        // A null frame tells the codec that the input has ended, which makes it release its
        // delayed packets.
        if (avcodec_send_frame(pCtx, nullptr) < 0) return false;
        return ReceivePackets();
    }
};

faacEncHandle faacEncOpen(unsigned long sampleRate, unsigned int numChannels, unsigned long* inputSamples,
                          unsigned long* maxOutputBytes) {
    const int outRate = EncoderRate(sampleRate);
    if (outRate == 0 || numChannels < 1 || numChannels > 8) return nullptr;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return nullptr;
    auto* e = new SFaacEnc;
    e->nChannels = static_cast<int>(numChannels);
    e->nInRate = static_cast<int>(sampleRate);
    e->nOutRate = outRate;
    e->pCtx = avcodec_alloc_context3(codec);
    e->pFrame = av_frame_alloc();
    e->pPacket = av_packet_alloc();
    if (!e->pCtx || !e->pFrame || !e->pPacket) {
        delete e;
        return nullptr;
    }
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, e->nChannels);
    e->pCtx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e->pCtx->sample_rate = outRate;
    e->pCtx->time_base = AVRational{1, outRate};
    e->pCtx->profile = FF_PROFILE_AAC_LOW;
    av_channel_layout_copy(&e->pCtx->ch_layout, &layout);
    SwrContext* swr = nullptr;
    // The FIFO loop and the reported input size rest on frames of 1024 samples, so a codec with
    // another frame size is refused. Both sides of the resampler use the same layout: it changes
    // the sample format and the rate but mixes no channels.
    if (avcodec_open2(e->pCtx, codec, nullptr) < 0 || e->pCtx->frame_size != kFrameSamples ||
        swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLTP, outRate, &layout, AV_SAMPLE_FMT_S16,
                            e->nInRate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        // The resampler does not belong to the object yet, so its destructor would miss it.
        swr_free(&swr);
        av_channel_layout_uninit(&layout);
        delete e;
        return nullptr;
    }
    e->pSwr = swr;
    // Sample count, format and layout must be set before av_frame_get_buffer, which sizes the
    // buffers from them.
    e->pFrame->nb_samples = kFrameSamples;
    e->pFrame->format = AV_SAMPLE_FMT_FLTP;
    e->pFrame->sample_rate = outRate;
    av_channel_layout_copy(&e->pFrame->ch_layout, &layout);
    av_channel_layout_uninit(&layout);
    // Only a starting size: av_audio_fifo_write enlarges the FIFO when more arrives.
    e->pFifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, e->nChannels, 4 * kFrameSamples);
    if (!e->pFifo || av_frame_get_buffer(e->pFrame, 0) < 0) {
        delete e;
        return nullptr;
    }
    // For stereo this is 2048, counting both channels.
    if (inputSamples) *inputSamples = static_cast<unsigned long>(kFrameSamples) * numChannels;
    // The standard allows 768 bytes per channel; libavcodec's packets are
    // bounded by 8192 per channel.
    if (maxOutputBytes) *maxOutputBytes = 8192ul * numChannels;
    return e;
}

faacEncConfigurationPtr faacEncGetCurrentConfiguration(faacEncHandle e) {
    // Points into the encoder object, so it is valid only until faacEncClose.
    return e ? &e->config : nullptr;
}

int faacEncSetConfiguration(faacEncHandle e, faacEncConfigurationPtr config) {
    if (!e || !config) return 0;
    // Checks and stores the settings only; the codec was already configured and opened in
    // faacEncOpen.
    if (config->aacObjectType != FAAC_LOW || config->inputFormat != FAAC_INPUT_16BIT ||
        config->outputFormat != FAAC_OUTPUT_RAW)
        return 0;
    e->config = *config;
    return 1;
}

int faacEncGetDecoderSpecificInfo(faacEncHandle e, unsigned char** ppBuffer, unsigned long* pSize) {
    if (!e || !ppBuffer || !pSize || !e->pCtx->extradata || e->pCtx->extradata_size < 2) return -1;
    *ppBuffer = static_cast<unsigned char*>(malloc(static_cast<size_t>(e->pCtx->extradata_size)));
    if (!*ppBuffer) return -1;
    memcpy(*ppBuffer, e->pCtx->extradata, static_cast<size_t>(e->pCtx->extradata_size));
    *pSize = static_cast<unsigned long>(e->pCtx->extradata_size);
    return 0;
}

int faacEncEncode(faacEncHandle e, int32_t* inputBuffer, unsigned int samplesInput,
                  unsigned char* outputBuffer, unsigned int bufferSize) {
    if (!e || !outputBuffer) return -1;
    // The count covers all channels: 2048 stereo samples make 1024 per channel. A remainder that
    // does not fill every channel is ignored.
    const int frames = static_cast<int>(samplesInput / static_cast<unsigned int>(e->nChannels));
    if (inputBuffer && frames > 0) {
        if (e->bFlushed) return -1;  // the stream has ended
        const int room = swr_get_out_samples(e->pSwr, frames);
        // The room also counts samples the resampler kept from earlier calls, so it can exceed the
        // converted input length.
        if (room < 0 || !e->ReservePlanes(room)) return -1;
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(inputBuffer)};
        const int got = swr_convert(e->pSwr, e->ppPlanes, room, in, frames);
        if (got < 0) return -1;
        if (got > 0 && av_audio_fifo_write(e->pFifo, reinterpret_cast<void**>(e->ppPlanes), got) != got)
            return -1;
        if (!e->EncodeFrames()) return -1;
    }
    // Input may have been accepted although nothing comes out, so 0 is no sign of failure.
    if (e->ready.empty()) return 0;
    // The bytes are moved out first because pop_front destroys the queue's element.
    std::vector<uint8_t> frame = std::move(e->ready.front().bytes);
    e->nLastDuration = e->ready.front().nDuration;
    e->ready.pop_front();
    if (frame.size() > bufferSize) return -1;
    memcpy(outputBuffer, frame.data(), frame.size());
    return static_cast<int>(frame.size());
}

int faacEncFlush(faacEncHandle e) {
    if (!e) return -1;
    return e->Flush() ? 0 : -1;
}

unsigned long faacEncGetFrameDuration(faacEncHandle e) {
    return e ? static_cast<unsigned long>(e->nLastDuration) : 0;
}

unsigned long faacEncGetDelay(faacEncHandle e) {
    // Counted in samples at the output rate, like the frame durations.
    return e && e->pCtx->initial_padding > 0 ? static_cast<unsigned long>(e->pCtx->initial_padding) : 0;
}

int faacEncClose(faacEncHandle e) {
    // Frames still queued are dropped, so flush and fetch them before closing. A null handle does
    // nothing.
    delete e;
    return 0;
}

unsigned long faacEncGetSampleRate(faacEncHandle e) {
    return e ? static_cast<unsigned long>(e->nOutRate) : 0;
}
