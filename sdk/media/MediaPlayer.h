// CMediaPlayer: the message object behind every player handle of the
// function API, and its kinds: live view and talk (CRTMediaPlayer,
// CTalkPlayer), device playback (CNetFilePlayer) and playback from a media
// source object (CLocalFilePlayer, CCloudDateFilePlayer).
//
// A player never touches media bytes: its source (the device object or a
// source object) sends them straight to the player's decoder. The player
// relays the user's controls to the decoder, the drawer and the source,
// turns their answers into results for its user handle (PostMsgToWnd) and
// owns the decoder and the drawer: it stops the source before it destroys
// them.
//
// Threads: messages run one at a time on the SDK worker pool. GetAttr may
// run on any thread: the play-information record has a lock of its own and
// the decoder and drawer handles are atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdk/device/DeviceRecords.h"
#include "sdk/media/MediaMsgIds.h"
#include "sdk/runtime/XMSG.h"

// The play information a player keeps (attribute 10011).
struct SPlayInfo {
    int nBeginTime;  // seconds as the source reports them; 0 for live view
    int nCurTime;
    int nEndTime;
    int nEnded;  // 1 once the source closed, the device stopped or all data was played
};
static_assert(sizeof(SPlayInfo) == 16);

// The 24-byte live request record of 4002.
struct SLivePlayRecord {
    int nChannel;
    int nStream;
    int nOption1;
    int nOption2;
    int nSpare[2];
};
static_assert(sizeof(SLivePlayRecord) == 24);

class CMediaPlayer : public CMSGObject {
public:
    enum { STATE_STOPPED = 0, STATE_PLAYING = 1, STATE_PAUSED = 2 };

    // A user handle of 0 becomes the player's own handle.
    CMediaPlayer(int hUser, int hSource, int hDecoder, int hDrawer);
    ~CMediaPlayer() override;

    int OnMsg(XMSG* pMsg) override;
    // A stop of recording dropped with the queue still reaches the decoder,
    // which answers it once the file is closed.
    void OnDropMsg(XMSG* pMsg) override;
    void OnDestory(int64_t nParam) override;
    int GetAttr(int nKey, void* pBuf) override;
    int OnSetIntAttr(int nKey, int nValue) override;
    void OnSetStrAttr(int nKey, const char* szValue) override;

    // The start request of a player (the worker pool's Start stays reachable).
    using CMSGObject::Start;
    virtual int Start(XMSG* pMsg);
    virtual int OnStart(XMSG* pMsg);
    virtual int Pause(XMSG* pMsg);
    virtual int Refresh(XMSG* pMsg);
    virtual int OnDataSourceDestory(XMSG* pMsg);
    virtual int Close();
    virtual int SeekToPos(XMSG* pMsg);
    virtual int SeekToTime(XMSG* pMsg);
    virtual int OnSeekToPos(XMSG* pMsg);
    virtual int OnSeekToTime(XMSG* pMsg);
    virtual int ToPause(int bPause);
    // 0: the tick goes on (posted again 1000 ms later).
    virtual int OnTimerTick();
    virtual int RelayHotspotCommand(XMSG* pMsg);

    // {sender = the player, id, p1, 0, 0, a copy of the text, seq} to the user.
    void SendResult(int nId, int nParam1, const char* szText, int nSeq);

    // For tests.
    int GetState() const { return m_nState.load(); }
    int GetBufferingState() const { return m_nBuffering; }
    SPlayInfo GetPlayInfo();

protected:
    // Next play-information sequence, handed to the decoder (4037).
    void NewInfoSequence();
    void SetPlayTimes(int nBegin, int nEnd);
    void SetEnded(int bEnded);
    void DestroyDecoderAndDrawer(int64_t nParam);

    int m_hUserWnd;
    int m_hSource;
    std::atomic<int> m_hDecoder;
    std::atomic<int> m_hDrawer;
    std::atomic<int> m_nState{STATE_STOPPED};
    int m_nBuffering = 0;
    unsigned m_nInfoSeq = 0;
    int m_nSeekSkip = 0;

private:
    void OnPlayInfo(XMSG* pMsg);
    // A start or stop of recording goes to the head of the decoder's queue,
    // answered to the user.
    void ForwardRecordRequest(XMSG* pMsg);

    CLock m_infoLock;
    SPlayInfo m_info{};  // under m_infoLock
};

// Live view of one channel of a device.
class CRTMediaPlayer : public CMediaPlayer {
public:
    CRTMediaPlayer(int nChannel, int nStream, int hUser, int hDevice, int hDecoder, int hDrawer, int nOption1,
                   int nOption2);

    int Start(XMSG* pMsg) override;
    int ToPause(int bPause) override;
    int Close() override;
    int RelayHotspotCommand(XMSG* pMsg) override;

private:
    SLivePlayRecord m_request{};
    bool m_bStopSent = false;
};

// Two-way talk with a device: the device's talk audio goes to the decoder.
class CTalkPlayer : public CMediaPlayer {
public:
    CTalkPlayer(int hUser, int hDevice, int hDecoder);
    ~CTalkPlayer() override;

    int Start(XMSG* pMsg) override;
    int OnStart(XMSG* pMsg) override;
    int Close() override;
    int OnTimerTick() override;

private:
    bool m_bStopSent = false;
};

// Playback of a recording file or a time span stored on a device.
class CNetFilePlayer : public CMediaPlayer {
public:
    CNetFilePlayer(int hUser, int hDevice, int hDecoder, int hDrawer, const D264_AVI_FILE_DATA& file);
    CNetFilePlayer(int hUser, int hDevice, int hDecoder, int hDrawer, const D264_AVI_FINDINFO& span);

    int OnMsg(XMSG* pMsg) override;
    int Start(XMSG* pMsg) override;
    int OnStart(XMSG* pMsg) override;
    int ToPause(int bPause) override;
    int Close() override;
    int SeekToPos(XMSG* pMsg) override;
    int SeekToTime(XMSG* pMsg) override;
    int OnSeekToPos(XMSG* pMsg) override;
    int OnSeekToTime(XMSG* pMsg) override;
    int OnTimerTick() override;

    // For tests.
    int GetPlaybackId() const { return m_nPlaybackId; }

private:
    void OnFillState(XMSG* pMsg);
    int Channel() const { return m_bByTime ? m_span.nChannelN0 : m_file.ch; }

    D264_AVI_FILE_DATA m_file{};
    D264_AVI_FINDINFO m_span{};
    int m_bByTime = 0;
    int m_nPlaybackId = 0;
    int m_bFlowPaused = 0;
    bool m_bStopSent = false;
};

// Playback from a media-source object that sends frames to the decoder.
class CLocalFilePlayer : public CMediaPlayer {
public:
    CLocalFilePlayer(int hUser, int hSource, int hDecoder, int hDrawer);
    ~CLocalFilePlayer() override;

    int OnMsg(XMSG* pMsg) override;
    int Start(XMSG* pMsg) override;
    int SeekToPos(XMSG* pMsg) override;
    int SeekToTime(XMSG* pMsg) override;
    int Close() override;

private:
    bool m_bStopSent = false;
};

// Cloud recordings by date through the cloud media source: as its base.
class CCloudDateFilePlayer : public CLocalFilePlayer {
public:
    using CLocalFilePlayer::CLocalFilePlayer;
};
