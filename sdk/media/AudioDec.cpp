/*
 * Decodes one audio payload per call into 16-bit PCM. CreateAudioDec picks the class by codec code
 * and opens it. For AAC, Decode sends the payload to libavcodec, takes one frame back and, when
 * the samples are planar or floating point, passes them through a converter that is built at the
 * first such frame and then kept. A-law needs no codec context: its Decode looks each byte up in a
 * shared table. The objects keep state between calls and have no lock, so one object serves one
 * stream and one caller at a time.
 */
#include "sdk/media/AudioDec.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "sdk/media/FrameInfo.h"
#include "sdk/runtime/XLog.h"

namespace {

// The A-law expansion table of ITU-T G.711.
struct SAlawTable {
    // Indexed by the code byte as received, with its bit inversion still in place.
    int16_t v[256];
    SAlawTable() {
        for (int i = 0; i < 256; ++i) {
            // A-law sends every other bit inverted. Once that is undone, the top bit is set for
            // positive values, the next three give the segment and the low four the step within
            // it.
            const int a = i ^ 0x55;
            int t = (a & 0x0F) << 4;
            const int seg = (a & 0x70) >> 4;
            // Segment 0 is linear; the others add a leading one, and from segment 2 on each
            // doubles the step. Code 0xD5 becomes 0x80 and gives 8; code 0xAA becomes 0xFF, so 240
            // + 264 = 504, shifted left by 6, gives 32256.
            if (seg == 0) {
                t += 8;
            } else {
                t += 0x108;
                if (seg > 1) t <<= seg - 1;
            }
            v[i] = static_cast<int16_t>((a & 0x80) ? t : -t);
        }
    }
};

const SAlawTable& AlawTable() {
    // Built on first use; C++ makes the initialisation of a local static happen once even when
    // threads race for it.
    static const SAlawTable table;
    return table;
}

}  // namespace

int16_t G711a_DecodeSample(uint8_t code) {
    return AlawTable().v[code];
}

CAudioDec::CAudioDec(int nCodecId, int nChannels, int nBitsPerSample, int nSampleRate)
    : m_nCodecId(nCodecId),
      m_nChannels(nChannels),
      m_nBitsPerSample(nBitsPerSample),
      m_nSampleRate(nSampleRate) {}

CAudioDec::~CAudioDec() {
    Close();
}

int CAudioDec::Open() {
    // A-law ends here with no context, which is a success.
    if (m_nCodecId == 0) return 0;
    // Codecs register themselves in this libavcodec; nothing to do first.
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(m_nCodecId));
    if (!codec) return -1;
    m_pCtx = avcodec_alloc_context3(codec);
    m_pPacket = av_packet_alloc();
    if (!m_pCtx || !m_pPacket) {
        Close();
        return -1;
    }
    m_pCtx->sample_rate = m_nSampleRate;
    av_channel_layout_default(&m_pCtx->ch_layout, m_nChannels);
    if (avcodec_open2(m_pCtx, codec, nullptr) < 0) {
        Close();
        return -1;
    }
    return 0;
}

// Each of these calls accepts null and resets its pointer, so a failed Open can clean up and the
// destructor can run this again.
void CAudioDec::Close() {
    avcodec_free_context(&m_pCtx);
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
    swr_free(&m_pSwr);
}

int CAudioDec::Decode(const uint8_t* pData, int nLen, uint8_t* pOut, int nCapacity) {
    if (!m_pCtx || !pData || nLen < 1 || !pOut || nCapacity < 1) return 0;
    if (!m_pFrame) {
        m_pFrame = av_frame_alloc();
        if (!m_pFrame) {
            XLog(XLOG_TRACE, 0, "SDK_LOG", "Could not allocate audio frame!\n");
            return -1;
        }
    }
    av_frame_unref(m_pFrame);
    // The packet only borrows the caller's bytes. It has no reference-counted buffer, so
    // libavcodec copies what it needs to keep, and the pointer is cleared after sending.
    m_pPacket->data = const_cast<uint8_t*>(pData);
    m_pPacket->size = nLen;
    int r = avcodec_send_packet(m_pCtx, m_pPacket);
    if (r == AVERROR(EAGAIN)) {
        // A result was still waiting: take it first.
        r = avcodec_receive_frame(m_pCtx, m_pFrame);
        if (r == 0) av_frame_unref(m_pFrame);
        r = avcodec_send_packet(m_pCtx, m_pPacket);
    }
    m_pPacket->data = nullptr;
    m_pPacket->size = 0;
    if (r < 0) {
        XLog(XLOG_TRACE, 0, "SDK_LOG", "Error while decoding audio!\n");
        return 0;
    }
    r = avcodec_receive_frame(m_pCtx, m_pFrame);
    if (r < 0) {
        // EAGAIN means that the decoder needs more data before it can give a frame, so it is not
        // logged.
        if (r != AVERROR(EAGAIN)) XLog(XLOG_TRACE, 0, "SDK_LOG", "Error while decoding audio!\n");
        return 0;
    }
    const AVSampleFormat fmt = static_cast<AVSampleFormat>(m_pFrame->format);
    const int channels = m_pCtx->ch_layout.nb_channels;
    if (fmt == AV_SAMPLE_FMT_U8 || fmt == AV_SAMPLE_FMT_S16) {
        // Alignment 1 means no padding: 1024 stereo samples of 16 bits take 4096 bytes.
        const int size = av_samples_get_buffer_size(nullptr, channels, m_pFrame->nb_samples, fmt, 1);
        if (size <= 0) return 0;
        const int n = std::min(size, nCapacity);
        memcpy(pOut, m_pFrame->data[0], static_cast<size_t>(n));
        return n;
    }
    if (!m_pSwr) {
        // In libavutil's order only the unknown format and packed 32-bit integers are left at or
        // below this value; floating-point and planar formats come after it.
        if (fmt <= AV_SAMPLE_FMT_S32) {
            XLog(XLOG_ERROR, 0, "SDK_LOG", "codec->sample_fmt:%d", static_cast<int>(fmt));
            return 0;
        }
        m_nOutChannels = channels > 0 ? channels : 1;
        AVChannelLayout inLayout{};
        AVChannelLayout outLayout{};
        if (channels > 0) {
            av_channel_layout_copy(&inLayout, &m_pCtx->ch_layout);
            av_channel_layout_copy(&outLayout, &m_pCtx->ch_layout);
        } else {
            av_channel_layout_default(&inLayout, 1);
            av_channel_layout_default(&outLayout, 1);
        }
        SwrContext* swr = nullptr;
        // Input and output share rate and layout, so only the sample format and the packing
        // change.
        const int a = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, m_pCtx->sample_rate, &inLayout,
                                          fmt, m_pCtx->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        if (a < 0 || !swr) {
            XLog(XLOG_ERROR, 0, "SDK_LOG", "swr_alloc failed");
            swr_free(&swr);
            return 0;
        }
        if (swr_init(swr) < 0) {
            XLog(XLOG_ERROR, 0, "SDK_LOG", "Failed to initialize the resampling context\n");
            swr_free(&swr);
            return 0;
        }
        m_pSwr = swr;
    }
    // Never more samples than the output buffer holds.
    const int room = nCapacity / (m_nOutChannels * 2);
    // A buffer of 4096 bytes has room for 1024 stereo samples, at 2 channels of 2 bytes.
    if (room < 1) return 0;
    uint8_t* out[1] = {pOut};
    // Samples beyond the room stay buffered in the converter and come out with later calls.
    // extended_data also reaches planes past the eight that data can hold.
    const int n = swr_convert(m_pSwr, out, room, const_cast<const uint8_t**>(m_pFrame->extended_data),
                              m_pFrame->nb_samples);
    if (n < 0) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "error swr_convert");
        return -1;
    }
    // The converter counts samples per channel, hence the factor for channels and bytes.
    return n * m_nOutChannels * 2;
}

CAudioDec_G711a::CAudioDec_G711a(int nChannels, int nBitsPerSample, int nSampleRate)
    : CAudioDec(0, nChannels, nBitsPerSample, nSampleRate) {}

int CAudioDec_G711a::Decode(const uint8_t* pData, int nLen, uint8_t* pOut, int nCapacity) {
    // The payload is expanded whole or not at all: 160 bytes need an output of 320.
    if (!pData || nLen < 1 || !pOut || nCapacity < 2 * nLen) return 0;
    const SAlawTable& table = AlawTable();
    for (int i = 0; i < nLen; ++i) {
        const int16_t s = table.v[pData[i]];
        // Copied bytewise because pOut need not be aligned for 16-bit access.
        memcpy(pOut + 2 * i, &s, 2);
    }
    return 2 * nLen;
}

CAudioDec* CreateAudioDec(int nCodeType, int nChannels, int nBitsPerSample, int nSampleRate) {
    CAudioDec* dec = nullptr;
    switch (nCodeType) {
        case AUDIO_ENC_G711A:
            dec = new CAudioDec_G711a(nChannels, nBitsPerSample, nSampleRate);
            break;
        case AUDIO_ENC_AAC:
        case AUDIO_ENC_AAC2:
            dec = new CAudioDec(AV_CODEC_ID_AAC, nChannels, nBitsPerSample, nSampleRate);
            break;
        default:
            return nullptr;
    }
    // Every object handed out is already open; the caller owns it and releases it with delete.
    if (dec->Open() != 0) {
        delete dec;
        return nullptr;
    }
    return dec;
}
