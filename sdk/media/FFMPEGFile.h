// Reading and cutting MP4 clips.
//
// CFFMPEGFile reads a media file through libavformat: its H.264 video as
// Annex B frames (the "h264_mp4toannexb" filter keeps the parameter sets in
// band before every IDR picture, as the record writer needs), its audio as
// raw packets, its size, frame rate, durations and packet times. One thread
// at a time uses a reader.
//
// CSubMp4File cuts a time span of a clip's video into a new MP4 file on its
// work thread, reports progress and the result to the screen as 6900 and
// then destroys itself. The pictures keep their times (B-frames their
// order); a picture shown after the span is kept only where a picture of the
// span follows it in decoding order (it may refer to it).
//
// Files are opened as the formats these readers expect (MediaOpen.h).
#pragma once

#include <cstdint>

#include "sdk/media/FrameInfo.h"
#include "sdk/media/MediaMsgIds.h"
#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XWorkBase.h"

struct AVBSFContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVPacket;
struct AVStream;
class CMediaFile;

// The cutter's progress message and result: sdk/media/MediaMsgIds.h.

class CFFMPEGFile {
public:
    explicit CFFMPEGFile(const char* szPath);
    CFFMPEGFile(const CFFMPEGFile&) = delete;
    CFFMPEGFile& operator=(const CFFMPEGFile&) = delete;
    virtual ~CFFMPEGFile();

    // The video picture size; 0 without video.
    virtual int GetWidth();
    virtual int GetHeight();
    // The container's duration in microseconds; 0 when closed.
    virtual int64_t GetDuration();
    // The video's average frame rate (integer), computed once; 25 when
    // there is none or it is not positive.
    virtual int GetFrameRate();
    // The frame counts the streams declare; 0 when not positive or absent.
    virtual int GetVideoFrameCount();
    virtual int GetAudioFrameCount();
    // Packets until one of that stream; null at the end or on an error.
    virtual AVPacket* ReadVideoPacket();
    virtual AVPacket* ReadAudioPacket();
    // The next packet of any stream (the reader's one packet record).
    virtual AVPacket* ReadPacket();
    // Microseconds from the start of the file: (pts + stream start) x the
    // container's duration / the stream's duration; 0 when the packet's
    // dts is not positive or a duration is not known.
    virtual int64_t GetAudioPacketTime(AVPacket* pPacket);
    // The same for the last packet read, on the video stream.
    virtual int64_t GetVideoPacketTime();

    // 0, -99997 (cannot be opened) or -100000 (no stream information).
    int Open();
    // 0; may be called at any time.
    int Close();
    // The next video frame as Annex B bytes, described by the reader's own
    // frame (valid until the next read, Close or destruction); null at the
    // end, on an error, or without H.264 video.
    FRAME_INFO* ReadFrame();
    void SetUserData(void* p) { m_pUserData = p; }
    void* GetUserData() const { return m_pUserData; }
    const char* GetFileName() const { return m_strPath.c_str(); }
    // The first audio stream's parameters (codec id, channels, sample rate,
    // sample format), or null.
    AVCodecParameters* GetAudioContext() const { return m_pAudioCtx; }
    // Frames longer than 100 bytes read since Open.
    int GetFrameCount() const { return m_nFrameCount; }

private:
    int64_t PacketTime(AVPacket* pPacket, AVStream* pStream);

    SZString m_strPath;
    int m_nFrameRate = 0;
    AVStream* m_pVideoStream = nullptr;
    AVStream* m_pAudioStream = nullptr;
    AVFormatContext* m_pFormat = nullptr;
    AVCodecParameters* m_pVideoCtx = nullptr;
    AVCodecParameters* m_pAudioCtx = nullptr;
    AVCodecParameters* m_pSubtitleCtx = nullptr;
    AVPacket* m_pPacket = nullptr;
    AVBSFContext* m_pFilter = nullptr;
    int m_nVideoIndex = -1;
    int m_nAudioIndex = -1;
    int m_nSubtitleIndex = -1;
    FRAME_INFO m_frame;
    AVPacket* m_pAnnexB = nullptr;  // the filter's output for the last frame
    int m_nFrameCount = 0;
    void* m_pUserData = nullptr;
};

class CSubMp4File : public XWorkBase {
public:
    // Cuts [nBeginMs, nEndMs] of the source's video into szDest; started
    // with EMSG_WORK_START, destroyed by itself afterwards.
    CSubMp4File(int hWnd, const char* szSrc, const char* szDest, int64_t nBeginMs, int64_t nEndMs, int nSeq);
    ~CSubMp4File() override;

    int DoWork() override;

private:
    // 0, or the code to report.
    int OpenAll();
    int Cut();
    // The writer's Close result (EE_WRITE_FILE when the file is not whole).
    int CloseAll();
    void Post(int nValue);

    SZString m_strSrc;
    SZString m_strDest;
    int64_t m_nBegin;
    int64_t m_nEnd;
    int m_nSeq;
    AVFormatContext* m_pFormat = nullptr;
    AVCodecParameters* m_pVideoCtx = nullptr;
    int m_nVideoIndex = -1;
    int m_nAudioIndex = -1;
    int m_nSubtitleIndex = -1;
    int m_nFrameRate = 25;
    AVPacket* m_pPacket = nullptr;
    AVBSFContext* m_pFilter = nullptr;
    CMediaFile* m_pWriter = nullptr;
};
