// FRAME_INFO: one compressed media frame as the media pipeline passes it on,
// and the device stream format's frame header.
//
// A device sends its media as one byte stream of frames, each a header and
// its payload, without gaps. The header's start code (bytes 0-3, read
// big-endian) tells the kind:
//
//   00 00 01 FC, FE  video key frame  16-byte header, 24-bit length at 12-14
//   00 00 01 FD      video P-frame     8-byte header, 24-bit length at 4-6
//   00 00 01 FA      audio frame       8-byte header, 16-bit length at 6-7
//   00 00 01 F9      information       8-byte header, 16-bit length at 6-7
//
// Every other code (00 00 01 FB included) is invalid. Lengths are
// little-endian. Key-frame header: byte 4 video codec code (3 H.265, others
// H.264), byte 5 bits 0-4 frame rate and bits 5-7 carried as nRateHighBits,
// byte 6 width / 8, byte 7 height / 8, bytes 8-11 the device's local
// date-time packed little-endian (bits 0-5 second, 6-11 minute, 12-16 hour,
// 17-21 day, 22-25 month, 26-31 year - 2000). Audio header: byte 4 codec
// code (14 G.711 A-law, 15/16 AAC; 10 is recorded as 22), byte 5 sample-rate
// code (see AudioSampleRate).
#pragma once

#include <cstdint>

#include "sdk/runtime/XMSG.h"

// Start codes (the fourth byte).
enum : uint8_t {
    FRAME_START_INFO = 0xF9,
    FRAME_START_AUDIO = 0xFA,
    FRAME_START_VIDEO_I = 0xFC,
    FRAME_START_VIDEO_P = 0xFD,
    FRAME_START_VIDEO_I2 = 0xFE,
};

// FRAME_INFO::nType and nSubType.
enum { MEDIA_FRAME_VIDEO = 1, MEDIA_FRAME_AUDIO = 2, MEDIA_FRAME_OTHER = 3 };
enum { MEDIA_FRAME_KEY = 0, MEDIA_FRAME_P = 1 };

// nEncodeType of every video frame.
constexpr int MEDIA_ENC_VIDEO = 2;
// Audio codec codes (nEncodeType of audio frames).
enum { AUDIO_ENC_G711A = 14, AUDIO_ENC_AAC = 15, AUDIO_ENC_AAC2 = 16, AUDIO_ENC_10_RECORDED = 22 };
// The video codec code that names H.265 (nCodec of key frames).
constexpr int VIDEO_CODEC_H265 = 3;

// Sample rate of an audio header's rate code: 1 4000, 3 11025, 4 16000,
// 5 20000, 6 22050, 7 32000, 8 44100, 9 48000, anything else 8000.
int AudioSampleRate(int nRateCode);

// The packed date-time word of a key-frame header. The 6-bit year field
// counts from 2000 (0-63: 2000-2063).
uint32_t PackFrameTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond);
void UnpackFrameTime(uint32_t nWord, int* pYear, int* pMonth, int* pDay, int* pHour, int* pMinute,
                     int* pSecond);

// FRAME_INFO::nPtsUs / nDtsUs when the source gives no time.
constexpr int64_t FRAME_NO_TIME = INT64_MIN;

// One frame. Counted: created with count 0, each holder adds a reference.
class FRAME_INFO : public IReferable {
public:
    // All fields zero, then SetData(pData).
    explicit FRAME_INFO(XData* pData = nullptr);
    ~FRAME_INFO() override;

    // Releases the old buffer, holds |pData| and points pHeader at its first
    // byte (null without one).
    void SetData(XData* pData);
    // The date-time fields become the local date-time of nMs / 1000 and
    // nTimeStamp becomes nMs (ms since the epoch).
    void SetTime(uint64_t nMs);
    // Own copy of the other frame's nFrameLength bytes, every other field
    // copied, pContent recomputed over the copy.
    void CopyFrom(const FRAME_INFO* pOther);

    const uint8_t* pHeader = nullptr;   // the start code
    const uint8_t* pContent = nullptr;  // first payload byte: pHeader + nFrameLength - nLength
    uint64_t nFrameLength = 0;          // header and payload
    uint64_t nLength = 0;               // payload
    int nType = 0;                      // 1 video, 2 audio, 3 other
    int nSubType = 0;                   // video: 0 key frame, 1 P-frame
    int nEncodeType = 0;                // 2 video; audio codec code; 0 other
    int64_t nYear = 0;
    int64_t nMonth = 0;  // 1-12
    int64_t nDay = 0;
    int64_t nHour = 0;
    int64_t nMinute = 0;
    int64_t nSecond = 0;
    uint64_t nTimeStamp = 0;  // ms since the epoch
    int nFrameRate = 0;       // video frames per second; audio: PCM pieces per second once decoded
    int nWidth = 0;
    int nHeight = 0;
    int nChannels = 0;
    int nBitsPerSample = 0;
    int nSampleRate = 0;
    int64_t nRateHighBits = 0;  // key frames: bits 5-7 of header byte 5
    int64_t nCodec = 0;         // key frames: header byte 4, the video codec code
    // Presentation and decoding times of a video frame in microseconds, from
    // a source that has them (a file, a re-encoder); FRAME_NO_TIME for the
    // device stream, whose pictures come in the order they are shown.
    int64_t nPtsUs = FRAME_NO_TIME;
    int64_t nDtsUs = FRAME_NO_TIME;
    XData* pData = nullptr;  // owns the frame bytes (one reference)
};
