// Audio codec objects: one frame's payload into 16-bit PCM.
//
// CAudioDec decodes AAC with libavcodec and turns planar or floating-point
// output into packed signed 16-bit samples with libswresample;
// CAudioDec_G711a expands G.711 A-law by the ITU table. CreateAudioDec picks
// one by the frame's codec code: 14 A-law, 15 and 16 AAC, anything else none
// (no sound).
#pragma once

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

class CAudioDec {
public:
    // |nCodecId| is libavcodec's codec id, 0 for A-law (no codec behind it).
    CAudioDec(int nCodecId, int nChannels, int nBitsPerSample, int nSampleRate);
    CAudioDec(const CAudioDec&) = delete;
    CAudioDec& operator=(const CAudioDec&) = delete;
    virtual ~CAudioDec();

    // 0 when ready, -1 when the codec cannot be found or opened.
    int Open();
    // Bytes of PCM written to |pOut| (never more than |nCapacity|), 0 for
    // none, -1 on an error.
    virtual int Decode(const uint8_t* pData, int nLen, uint8_t* pOut, int nCapacity);

    int GetCodecId() const { return m_nCodecId; }
    int GetSampleRate() const { return m_nSampleRate; }

protected:
    void Close();

    int m_nCodecId;
    int m_nChannels;
    int m_nBitsPerSample;
    int m_nSampleRate;
    AVCodecContext* m_pCtx = nullptr;
    AVFrame* m_pFrame = nullptr;
    AVPacket* m_pPacket = nullptr;
    SwrContext* m_pSwr = nullptr;
    int m_nOutChannels = 1;
};

class CAudioDec_G711a : public CAudioDec {
public:
    CAudioDec_G711a(int nChannels, int nBitsPerSample, int nSampleRate);
    // Two bytes of PCM per payload byte; 0 when they do not fit.
    int Decode(const uint8_t* pData, int nLen, uint8_t* pOut, int nCapacity) override;
};

// The 16-bit sample of one A-law code (ITU-T G.711).
int16_t G711a_DecodeSample(uint8_t code);

// A new opened codec object for the codec code, or null (unsupported code,
// or the codec could not be opened).
CAudioDec* CreateAudioDec(int nCodeType, int nChannels, int nBitsPerSample, int nSampleRate);
