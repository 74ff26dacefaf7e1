/*
 * Packs and unpacks the fields of a device frame header and looks after the buffer behind a frame.
 * A FRAME_INFO holds one reference on its XData while pHeader points into that buffer, so SetData
 * changes both together. CopyFrom goes through SetData to give a frame bytes that no longer depend
 * on the other frame's buffer.
 */
#include "sdk/media/FrameInfo.h"

#include <cstring>

#include "sdk/runtime/XTime.h"

int AudioSampleRate(int nRateCode) {
    switch (nRateCode) {
        case 1:
            return 4000;
        case 3:
            return 11025;
        case 4:
            return 16000;
        case 5:
            return 20000;
        case 6:
            return 22050;
        case 7:
            return 32000;
        case 8:
            return 44100;
        case 9:
            return 48000;
        default:
            return 8000;
    }
}

// Each field is masked to its width, so a value out of range wraps instead of spilling into its
// neighbour: the year 2064 packs as 2000. 2024-03-05 14:07:09 packs to 0x60CAE1C9.
uint32_t PackFrameTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    return (static_cast<uint32_t>(nSecond) & 0x3F) | (static_cast<uint32_t>(nMinute) & 0x3F) << 6 |
           (static_cast<uint32_t>(nHour) & 0x1F) << 12 | (static_cast<uint32_t>(nDay) & 0x1F) << 17 |
           (static_cast<uint32_t>(nMonth) & 0x0F) << 22 | (static_cast<uint32_t>(nYear - 2000) & 0x3F) << 26;
}

void UnpackFrameTime(uint32_t w, int* pYear, int* pMonth, int* pDay, int* pHour, int* pMinute, int* pSecond) {
    *pSecond = static_cast<int>(w & 0x3F);
    *pMinute = static_cast<int>((w >> 6) & 0x3F);
    *pHour = static_cast<int>((w >> 12) & 0x1F);
    *pDay = static_cast<int>((w >> 17) & 0x1F);
    *pMonth = static_cast<int>((w >> 22) & 0x0F);
    // Read unsigned: 32-63 are the years 2032-2063, not 1968-1999.
    *pYear = 2000 + static_cast<int>(w >> 26);
}

FRAME_INFO::FRAME_INFO(XData* data) {
    SetData(data);
}

FRAME_INFO::~FRAME_INFO() {
    if (pData) pData->Release();
    pData = nullptr;
}

void FRAME_INFO::SetData(XData* data) {
    // Taken before the old reference is dropped, so setting the buffer already held cannot free it
    // in between. pContent is left alone, and a caller that changes the buffer has to set it.
    if (data) data->AddRef();
    if (pData) pData->Release();
    pData = data;
    pHeader = data ? reinterpret_cast<const uint8_t*>(data->m_pBuf) : nullptr;
}

void FRAME_INFO::SetTime(uint64_t nMs) {
    SDateTime dt{};
    ToDateTime(static_cast<time_t>(nMs / 1000), &dt);
    nYear = dt.nYear;
    nMonth = dt.nMonth;
    nDay = dt.nDay;
    nHour = dt.nHour;
    nMinute = dt.nMinute;
    nSecond = dt.nSecond;
    nTimeStamp = nMs;
}

void FRAME_INFO::CopyFrom(const FRAME_INFO* o) {
    if (!o || o == this) return;
    XData* copy = nullptr;
    if (o->pHeader) copy = new XData(o->pHeader, static_cast<int>(o->nFrameLength));
    SetData(copy);
    nFrameLength = o->nFrameLength;
    nLength = o->nLength;
    // The payload is the tail of the frame: with nFrameLength 116 and nLength 100 it starts at
    // byte 16.
    pContent = pHeader ? pHeader + nFrameLength - nLength : nullptr;
    nType = o->nType;
    nSubType = o->nSubType;
    nEncodeType = o->nEncodeType;
    nYear = o->nYear;
    nMonth = o->nMonth;
    nDay = o->nDay;
    nHour = o->nHour;
    nMinute = o->nMinute;
    nSecond = o->nSecond;
    nTimeStamp = o->nTimeStamp;
    nFrameRate = o->nFrameRate;
    nWidth = o->nWidth;
    nHeight = o->nHeight;
    nChannels = o->nChannels;
    nBitsPerSample = o->nBitsPerSample;
    nSampleRate = o->nSampleRate;
    nRateHighBits = o->nRateHighBits;
    nCodec = o->nCodec;
    nPtsUs = o->nPtsUs;
    nDtsUs = o->nDtsUs;
}
