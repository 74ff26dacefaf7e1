// Joining clips into one MP4 file, with music laid over it.
//
// CFormateMp4File keeps an ordered list of clips and a music path, edited
// with synchronous commands (SetAttr key 19999). Its work (EMSG_WORK_START)
// decodes every clip's video and encodes it again as H.264 at the size of
// the first clip that opens, adds the music (repeated until the video is
// covered) and reports progress and the result to the screen as 5901.
//
// Before that it serves as the media source of a player: its user (the
// player's decoder) gets the clips' frames as one stream, with the source
// protocol below: a batch of at most 60 frames per 100 ms tick, only after
// the decoder said its buffer is low.
//
// The list is shared by the caller's thread (commands), the pool worker
// (preview) and the work thread (conversion), so it is kept under a lock;
// nothing is posted while that lock is held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/media/FFMPEGFile.h"
#include "sdk/media/MediaMsgIds.h"
#include "sdk/media/VideoDec.h"
#include "sdk/runtime/XMediaSource.h"
#include "sdk/runtime/XWorkBase.h"

// The decoder's integer attribute that empties its frame queue.
constexpr int DECODER_ATTR_CLEAR_QUEUE = 100;

class CFormateMp4File : public XWorkBase {
public:
    CFormateMp4File(int hWnd, const char* szDest);
    ~CFormateMp4File() override;

    int OnMsg(XMSG* pMsg) override;
    // Key 19999: a list command (see above); other keys go to the base.
    int SetAttr(int nKey, void* pData) override;
    // 0 for every key; nothing is written.
    int GetAttr(int nKey, void* pBuf) override;
    int DoWork() override;

    int InsertSrcFile(const char* szPath, int nPos);
    int RemoveSrcFile(const char* szPath);
    int MoveSrcFile(const char* szPath, int nPos);
    void SetMusicFile(const char* szPath);
    // Command 4: the path the next conversion writes; 0.
    int SetDestFile(const char* szPath);
    SZString DestFile();

    // The listed paths in order (for the screens and tests).
    std::vector<std::string> GetSrcFiles();

private:
    struct SEntry {
        SZString path;
        int64_t nDuration = -1;  // microseconds, -1 until measured
    };
    // Messages to post once the list lock is released.
    struct SOut {
        int hTarget;
        XMSG* pMsg;
    };
    using Outbox = std::vector<SOut>;

    // Under m_lock.
    void MeasureDurations();
    int64_t TotalDuration();
    void ClosePreviewReader();
    int OpenNextSource();
    // Posting (never under m_lock).
    static void Send(Outbox& out);
    void ToUser(Outbox& out, int nId, int nParam1);
    void Reply(Outbox& out, XMSG* pReq, int nId, int nParam1, int nParam3 = 0);
    void QueueFrame(Outbox& out, FRAME_INFO* pFrame, int64_t nTimeUs);
    void PostProgress(int nValue);

    void ClosePreview();
    void StartTimer();
    void OnStart(XMSG* pMsg);
    void OnTick();
    void OnSeekTime(XMSG* pMsg);
    // One batch of frames into |out|.
    void SendBatch(Outbox& out, bool* pEnded);

    SZString m_strDest;  // under m_lock
    CVideoFilter m_filter;
    // Re-enters: MoveSrcFile holds it across RemoveSrcFile and InsertSrcFile.
    CRecursiveLock m_lock;
    std::vector<SEntry> m_sources;  // under m_lock
    SZString m_strMusic;            // under m_lock
    int m_nOutWidth = 0;            // written by the work thread only
    int m_nOutHeight = 0;
    CFFMPEGFile* m_pPreview = nullptr;  // under m_lock
    int m_nCurIndex = 0;                // under m_lock
    int64_t m_nElapsed = 0;             // under m_lock, microseconds
    int m_bDataWanted = 1;
    int m_bDataEnd = 0;
    uint64_t m_nLastRequest = 0;  // SDK clock, ms
    int m_nTimer = 0;
};
