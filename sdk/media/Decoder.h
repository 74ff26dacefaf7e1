// CDecoder: the decoding and presenting object of one player.
//
// It takes the player's compressed input (raw device stream bytes, ready
// frames, talk audio frames, DSS transport-stream data) into one input
// queue bounded by duration and size, lets its decoding driver (IDecoder,
// on the decoder pool) turn frames into pictures and PCM, and presents one
// picture per tick of a video timer and one PCM piece per tick of an audio
// timer (which runs only while sound is on and there are pieces to play;
// otherwise the video timer hands the audio results on): pictures to the drawing object (4015) or a screen
// (5524), PCM to its own sound output (4090), frames to a record writer while recording. It reports play time
// and byte rate (5508) and the end of the stream (5509) to its user, the player.
//
// Threads and locks: messages run on the SDK worker pool one at a time;
// GetFrame and PushFrame run on the decoder pool; SetIntAttr keys 100, 101
// and 10014 act in the caller's thread (which may hold the handle-table
// lock). The input lock guards the input queue with its counters, the
// stream parser, the gate and the demuxer result; each output queue has a
// lock of its own. Order: the input lock, then one output queue's lock.
// Nothing is posted or logged while any of them is held, and the decoding
// driver is never deleted under them (deleting it waits for a running pass,
// which takes the input lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "sdk/device/DeviceReq.h"
#include "sdk/media/FrameInfo.h"
#include "sdk/media/IDecoder.h"
#include "sdk/media/MediaMsgIds.h"
#include "sdk/runtime/XBitRate.h"
#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XMediaSource.h"

class CDemuxer;
class CMediaFile;
class XStreamParser;

// One talk audio frame of a device (00 00 01 FA, codec 14, 15 or 16 at byte
// 4, sample-rate code at byte 5, its 16-bit little-endian payload length at
// bytes 6-7 matching the bytes given) as an audio frame of its own copy:
// 1 channel, 16 bits, 16000 Hz for code 4, 48000 for 9, else 8000. Null for
// anything else. The caller holds the one reference.
FRAME_INFO* ParseTalkFrame(const uint8_t* pData, int nLen);

class CDecoder : public CMSGObject, public IFrameBuffer {
public:
    // Buffering mode 4 (live view) becomes row 0 on a device's own hotspot
    // (login type 1) and row 3 otherwise; 100 is playback. No timers yet.
    explicit CDecoder(int nMode);
    ~CDecoder() override;

    int OnMsg(XMSG* pMsg) override;
    // The message step, then what is due: the second's tick and the next
    // picture. The object stays parked until the next due time, a message,
    // or a decoded result it waits for.
    int OnRun() override;
    void OnDestory(int64_t nParam) override;
    // A stop of recording dropped with the queue (the decoder is going) is
    // kept and answered by the destructor, once the file is closed.
    void OnDropMsg(XMSG* pMsg) override;
    int GetIntAttr(int nKey) override;
    int GetAttr(int nKey, void* pBuf) override;
    // Keys 100, 101 and 10014 act at once in the caller's thread; other
    // keys are ignored.
    int SetIntAttr(int nKey, int nValue) override;

    // IFrameBuffer, on the decoder pool.
    FRAME_INFO* GetFrame(int* pVideoAllowed, int* pAudioAllowed) override;
    bool FrameFollowsClearing() override;
    // Takes the message's reference: 4089 to the video queue, 4088 to the
    // audio queue; others are released. 0.
    int PushFrame(XMSG* pMsg) override;
    // True after the end of the data when the input queue is empty, until
    // StreamEndDrained: the end is not answered before the pictures the
    // decoder held back are in the output queue.
    bool TakeStreamEnd() override;
    void StreamEndDrained() override;
    // Until the rebuffering wait ends, else -1 (until woken): every other
    // change that lets GetFrame give a frame again wakes the driver (new
    // input, output taken, the end of the data, sound on, playing on).
    int IdlePollMs() override;

    // Drops everything queued: the data messages still waiting in the own
    // queue, the input queue and both output queues; re-arms the gate.
    // Callable from any thread.
    void ClearFrameList();

    // Thresholds T0..T6 of the buffering-mode rows 0..6 (ms).
    static const int kModeRows[7][7];
    static constexpr int64_t kMaxVideoBytes = 64LL * 1024 * 1024;
    static constexpr uint64_t kMaxFrameLength = 4096000;
    static constexpr int kEndCheckMs = 500;
    static constexpr size_t kMaxEarlyAudio = 100;
    // Audio timer ticks without a piece to play after which the timer stops
    // (the video timer starts it again when sound comes).
    static constexpr int kAudioIdleTicks = 50;
    // With sound off and no pictures, audio results go on in batches of this many.
    static constexpr size_t kAudioBatch = 50;

    // For tests: the mode, the longest duration and rebuffering threshold in use.
    int GetMode() const { return m_nMode; }
    int GetMaxDuration() const { return m_nMaxDuration; }
    int GetRebufferMs() const { return m_nRebufferMs.load(); }
    int GetThreshold(int i) const { return m_T[i]; }
    int GetVideoPeriod() const { return m_nPeriod.load(); }
    // Whether the audio timer runs (it does only while sound is on and the
    // stream has sound to play).
    bool AudioTimerRuns() const { return m_bAudioTimerRuns.load(); }

private:
    void SetMode(int nMode);
    // ClearFrameList; on the object's own thread also the parser's frames.
    // |bQueuedData|: the data messages still in the own queue go too.
    void ClearFrames(bool bOwnThread, bool bQueuedData = true);
    // A new stream begins on the device's link (ECMD_MEDIA_BEGIN): the data
    // queued behind this message is the new stream's; everything of the old
    // one goes (queues, the parser with its partial frame, the decoders with
    // what they hold back, an end still being answered).
    void NewStream();
    void OnStart(XMSG* pMsg);
    void Release();
    void CreateDriver(const FRAME_INFO* pFirst);
    void StartTimers();

    // Input paths.
    void StreamPath(const uint8_t* pData, int nLen);
    // The stream parser for bytes taken at clearing generation |nGen|: a
    // fresh one when the one in use has bytes from before a clearing.
    XStreamParser* ParserOf(uint32_t nGen);
    void StreamEnd();
    void FramePath(FRAME_INFO* pFrame);
    void TalkFrame(const uint8_t* pData, int nLen);
    void DemuxPath(XMSG* pMsg);
    void OnMediaData(XMSG* pMsg);
    // Gate (when |bGate|) and queueing of frames whose bytes were taken at
    // clearing generation |nGen| (dropped when it has moved on); one
    // reference of each is consumed.
    void InputFrames(std::vector<FRAME_INFO*>& frames, bool bGate, uint32_t nGen);
    // One frame into the input queue; under the input lock. *pLost gets the
    // frames an overflow dropped.
    int QueueFrameLocked(FRAME_INFO* pFrame, int* pLost);
    // Bytes of a 102/4009/4033 message: pData or param64, the length bounded
    // by an XData payload that holds them.
    static const uint8_t* MsgBytes(const XMSG* pMsg, int* pLen);

    // Output side.
    // The picture due now (and the audio results when sound is off): true
    // when a picture was taken.
    bool OnVideoTimer();
    // At the video due time: one picture, or nothing and the wish for the
    // next result (PushFrame pokes the object then).
    void PresentStep(uint64_t nNow);
    // On the decoder pool: a result came; pokes the object that waits for it.
    void ResultCame(bool bVideo);
    // m_pDriver taken out under m_driverMutex, for deletion.
    IDecoder* TakeDriver();
    void OnAudioTimer();
    // Hands the audio results to the recording and drops them (sound off).
    void DrainAudio();
    // Sound on and pieces to play: the audio timer runs.
    void StartAudioTimer();
    void StopAudioTimer();
    void OnTick();
    void UpdatePeriod();
    void ReportPlayInfo();
    void PostPlayInfo(int64_t nSeconds, int nBytesPerSecond);
    void OnSpeed(XMSG* pMsg);
    int BufferState();
    // The data has ended (4019 from a source, or the last packet of a
    // device stream): the end of the stream at this clearing generation.
    void BeginEnd();
    // The end is answered (5509) once every queue is empty; a clearing since
    // the end (generation |nGen|) makes the check stale.
    void CheckEnd(uint32_t nGen);
    void OnSound(XMSG* pMsg);
    void OnStartRecord(XMSG* pMsg);
    void OnStopRecord(XMSG* pMsg);
    // A record writer's result: a failed write ends the recording (5506 with
    // EE_WRITE_FILE to whoever started it).
    void RecordResult(int nResult);
    size_t VideoOutCount();
    size_t AudioOutCount();
    void WakeDriver();

    // Buffering limits.
    int m_nMode = 0;
    int m_T[7] = {};
    int m_nMaxDuration = 30000;  // longest video duration kept (ms)
    std::atomic<int> m_nRebufferMs{1000};

    // Input side, under m_inputLock.
    CLock m_inputLock;
    std::deque<FRAME_INFO*> m_input;  // one reference each
    int m_nVideoIn = 0;
    int64_t m_nVideoBytes = 0;
    int m_bWaitKeyFrame = 1;
    // Sound that came while the gate waited for the first key frame during a
    // recording of what is shown: recorded when that key frame comes (at
    // most kMaxEarlyAudio pieces, the latest).
    std::deque<FRAME_INFO*> m_earlyAudio;  // one reference each
    bool m_bKeySeen = false;               // a key frame passed since the start or clearing
    // The data has ended: the driver is to give up what its decoders hold
    // once the input queue is empty (m_bDrainWanted), and the end is
    // reported once that is done. The end belongs to the clearing generation
    // it came in (m_nEndGen): a clearing or a new stream after it, from any
    // thread, ends its checks, and a later end is that stream's own.
    bool m_bDrainWanted = false;  // under m_inputLock
    bool m_bEnding = false;       // own thread only: an end is being answered (of m_nEndGen)
    uint32_t m_nEndGen = 0;       // own thread only
    uint32_t m_nClearGen = 0;     // moves on with every clearing
    // Generation when the driver took its last frame (or its end): results
    // of a pass that began before a clearing are dropped, not shown.
    uint32_t m_nTakeGen = 0;  // under m_inputLock
    // The frame taken last came after a clearing: the decoders drop what they
    // hold of the old position before it (FrameFollowsClearing).
    bool m_bTakenAfterClearing = false;  // under m_inputLock
    XStreamParser* m_pParser = nullptr;  // own thread only
    uint32_t m_nParserGen = 0;           // own thread only: generation of the parser's bytes
    int m_nDemuxResult = 0;
    uint64_t m_nRebufferDeadline = 0;  // SDK clock ms; 0 none
    bool m_bInputDry = false;          // the driver found the input empty since the last frame
    CDemuxer* m_pDemuxer = nullptr;    // own thread only
    CBitStatistics m_bits{5};          // own thread only

    // Decoding. Written on the own thread under m_driverMutex, which
    // SetIntAttr's wake of a paused driver takes too.
    std::mutex m_driverMutex;
    IDecoder* m_pDriver = nullptr;

    // Output side.
    CLock m_videoLock;
    std::deque<XMSG*> m_videoOut;
    CLock m_audioLock;
    std::deque<XMSG*> m_audioOut;

    // Presentation.
    std::atomic<int> m_nFrameRate{25};
    std::atomic<int> m_nPeriod{40};
    float m_fFactor = 1.0f;
    std::atomic<int> m_nAudioPieces{50};
    std::atomic<int> m_bSoundOn{0};
    std::atomic<int> m_bPaused{0};
    std::atomic<int> m_nWidth{0};
    std::atomic<int> m_nHeight{0};
    std::atomic<int64_t> m_nPlayTime{-1};
    int64_t m_nLastReported = -1;
    int m_nLastByteRate = 0;
    int m_nInfoCheck = 0;

    // Handles and timers.
    int m_hDraw = 0;
    int m_hAudio = 0;
    std::atomic<int> m_hRawReceiver{-1};
    int m_nAudioTimer = 0;
    int m_nAudioIdle = 0;  // audio timer ticks in a row that had nothing to play
    std::atomic<bool> m_bAudioTimerRuns{false};
    // Due times of the second's tick and the next picture (SDK clock, own
    // thread); m_bWantResult: nothing was left to show at the due time, the
    // next result pokes the object.
    bool m_bTicking = false;
    uint64_t m_nNextTick = 0;
    bool m_bPresenting = false;
    bool m_bWaited = false;
    uint64_t m_nNextDue = 0;
    std::atomic<bool> m_bWantResult{false};

    // Recording.
    CMediaFile* m_pRecord = nullptr;
    int m_bRecordOnInput = 0;
    int m_nRecordError = 0;
    int m_hRecordTarget = 0;
    SZString m_strRecordPath;
    // Stops of recording dropped with the queue, in any thread: one
    // reference each, answered when no worker runs the decoder any more.
    CLock m_droppedLock;
    std::vector<XMSG*> m_droppedStops XGUARDED_BY(m_droppedLock);
};
