/*
 * Decodes frames from an IFrameBuffer on a thread pool that the decoders share. A pass of OnRun
 * takes frames, has the video or audio decoder turn them into pictures or PCM, and hands the
 * results back through PushFrame; when the buffer is empty the decoder parks until Wake or its
 * poll time. Start creates the pool when needed and counts running decoders, and the Stop that
 * brings the count to 0 posts a delayed request to release it. Picture buffers are recycled
 * through a separate pool with its own lock.
 */
#include "sdk/media/IDecoder.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "sdk/device/DataCenter.h"
#include "sdk/device/DeviceHooks.h"
#include "sdk/media/AudioDec.h"
#include "sdk/media/MediaDss.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSystem.h"

namespace {

// The decoder pool and the count of running drivers, both under this lock.
CLock& PoolLock() {
    static CLock* lock = new CLock;  // outlives every thread at exit
    return *lock;
}
CRunDriver* g_pPool = nullptr;
int g_nRunning = 0;

constexpr int kReleaseDelayMs = 10000;

}  // namespace

// ---- picture buffers ----

namespace {

struct SPicturePool {
    std::mutex mu;
    std::vector<PictureBuffer> free;  // all of |size| bytes
    size_t size = 0;
};

SPicturePool& PicturePool() {
    static SPicturePool* pool = new SPicturePool;  // outlives every thread at exit
    return *pool;
}

void EmptyPicturePool() {
    std::vector<PictureBuffer> drop;  // freed outside the lock
    SPicturePool& p = PicturePool();
    std::lock_guard<std::mutex> g(p.mu);
    drop.swap(p.free);
}

}  // namespace

PictureBuffer TakePictureBuffer(size_t nBytes) {
    SPicturePool& p = PicturePool();
    {
        std::lock_guard<std::mutex> g(p.mu);
        if (p.size == nBytes && !p.free.empty()) {
            PictureBuffer b = std::move(p.free.back());
            p.free.pop_back();
            return b;
        }
    }
    // Not zeroed: the decoder writes every byte.
    return PictureBuffer(new uint8_t[nBytes]);
}

void GivePictureBuffer(PictureBuffer buf, size_t nBytes) {
    if (!buf) return;
    SPicturePool& p = PicturePool();
    // Declared before the lock, so what is not kept is freed outside it.
    std::vector<PictureBuffer> drop;
    PictureBuffer left = std::move(buf);
    std::lock_guard<std::mutex> g(p.mu);
    if (p.size != nBytes) {
        // Another picture size: the old buffers are of no more use.
        drop.swap(p.free);
        p.size = nBytes;
    }
    // The limit is on bytes, not buffers: this one is kept only if the pool with it still fits in
    // kPictureBufferBytes, otherwise left frees it on return.
    if (nBytes > 0 && (p.free.size() + 1) * nBytes <= kPictureBufferBytes) p.free.push_back(std::move(left));
}

XPictureData::~XPictureData() {
    // Cleared before the XData destructor runs, because the buffer itself goes back to the pool
    // for TakePictureBuffer to hand out again.
    m_pBuf = nullptr;
    GivePictureBuffer(std::move(m_picture), m_nLen);
}

// ---- IFrameBuffer ----

FRAME_INFO* IFrameBuffer::GetFrame(int*, int*) {
    return nullptr;
}

// OnRun gives its own reference away with the message, so an implementation has to release it;
// this default does so at once and drops the result.
int IFrameBuffer::PushFrame(XMSG* pMsg) {
    return pMsg ? pMsg->Release() : 0;
}

bool IFrameBuffer::TakeStreamEnd() {
    return false;
}

void IFrameBuffer::StreamEndDrained() {}

bool IFrameBuffer::FrameFollowsClearing() {
    return false;
}

int IFrameBuffer::IdlePollMs() {
    return IDecoder::kIdlePollMs;
}

// ---- CVideoDecBase ----

void CVideoDecBase::Reset() {
    m_nWidth = 0;
    m_nHeight = 0;
    m_nFrameRate = 25;
}

XData* CVideoDecBase::Decode(FRAME_INFO* f, int* pWidth, int* pHeight, int* pFrameRate) {
    *pWidth = 0;
    *pHeight = 0;
    if (!f) return nullptr;
    const bool key = f->nSubType == MEDIA_FRAME_KEY;
    // P-frames build on earlier pictures, so none is decoded until a key frame has arrived. Its
    // header also gives the size to start from, which DecodeFrame can change.
    if (m_bWaitKeyFrame) {
        if (!key) return nullptr;
        m_nWidth = f->nWidth;
        m_nHeight = f->nHeight;
        m_bWaitKeyFrame = 0;
    }
    if (key && f->nFrameRate != 0) m_nFrameRate = f->nFrameRate;
    PictureBuffer picture;
    const int r = DecodeFrame(f->pContent, static_cast<int>(f->nLength), &picture, &m_nWidth, &m_nHeight);
    // One and a half bytes per pixel: a 1920 x 1080 picture takes 3110400 bytes.
    if (r > 0 && picture) {
        *pWidth = m_nWidth;
        *pHeight = m_nHeight;
        *pFrameRate = m_nFrameRate;
        // Takes the picture over: no further copy.
        return new XPictureData(std::move(picture), m_nWidth * m_nHeight * 3 / 2);
    }
    // A failure drops everything up to the next key frame, while 0 only means that this frame gave
    // no picture and decoding goes on.
    if (r < 0) m_bWaitKeyFrame = 1;
    return nullptr;
}

int CVideoDecBase::DrainFrame(PictureBuffer* pOut, int*, int*) {
    pOut->reset();
    return 0;
}

XData* CVideoDecBase::Drain(int* pWidth, int* pHeight) {
    *pWidth = 0;
    *pHeight = 0;
    PictureBuffer picture;
    int w = 0, h = 0;
    if (DrainFrame(&picture, &w, &h) <= 0 || !picture || w < 1 || h < 1) return nullptr;
    m_nWidth = *pWidth = w;
    m_nHeight = *pHeight = h;
    return new XPictureData(std::move(picture), w * h * 3 / 2);
}

// ---- CAudioDecBase ----

CAudioDecBase::CAudioDecBase() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CAudioDecBase::CAudioDecBase\n");
}

CAudioDecBase::~CAudioDecBase() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CAudioDecBase::~CAudioDecBase\n");
    CAudioDecBase::Close();
}

int CAudioDecBase::Close() {
    std::vector<uint8_t>().swap(m_pcm);
    delete m_pCodec;
    m_pCodec = nullptr;
    return 0;
}

XData* CAudioDecBase::Decode(FRAME_INFO* f, int* pPiecesPerSecond) {
    *pPiecesPerSecond = 0;
    if (!f || !f->pContent || f->nLength < 1 || f->nChannels < 1 || f->nSampleRate < 1 ||
        f->nBitsPerSample < 1)
        return nullptr;
    // A codec serves one format, so a change of codec, channels, bits or rate builds a new one. If
    // creation fails, m_pCodec stays null and the next frame tries again.
    if (!m_pCodec || m_nCodeType != f->nEncodeType || m_nChannels != f->nChannels ||
        m_nBits != f->nBitsPerSample || m_nSampleRate != f->nSampleRate) {
        delete m_pCodec;
        m_nCodeType = f->nEncodeType;
        m_nChannels = f->nChannels;
        m_nBits = f->nBitsPerSample;
        m_nSampleRate = f->nSampleRate;
        m_pCodec = CreateAudioDec(m_nCodeType, m_nChannels, m_nBits, m_nSampleRate);
    }
    if (!m_pCodec) return nullptr;
    m_pcm.resize(kPcmCapacity);
    const int len = m_pCodec->Decode(f->pContent, static_cast<int>(f->nLength), m_pcm.data(), kPcmCapacity);
    if (len < 1) return nullptr;
    if (len != m_nLastLen) {
        // A 320-byte piece at 8000 Hz, 16 bits, mono holds 160 samples, which makes 50 pieces per
        // second; fractions are cut off.
        const double pieces = static_cast<double>(f->nSampleRate) /
                              (static_cast<double>(len) * 8.0 / (f->nBitsPerSample * f->nChannels));
        if (pieces > 0) m_nPiecesPerSecond = static_cast<int>(pieces);
        m_nLastLen = len;
    }
    *pPiecesPerSecond = m_nPiecesPerSecond;
    return new XData(m_pcm.data(), len);
}

// ---- IDecoder ----

// The decoder reports to nobody by handle: it takes frames from the buffer
// and hands pictures and sound to its decoders, so the owners' handles are
// not kept.
IDecoder::IDecoder(int /*hOwner*/, IFrameBuffer* pFrameBuffer, int /*hOwner2*/, CAudioDecBase* pAudio,
                   CVideoDecBase* pVideo)
    : CRun(nullptr), m_pFrameBuffer(pFrameBuffer), m_pAudio(pAudio), m_pVideo(pVideo) {
    IDecoder::Start();
}

IDecoder::~IDecoder() {
    // The passes use both decoders, so they are stopped before the decoders are deleted. The frame
    // buffer is not owned and is left alone.
    IDecoder::Stop();
    delete m_pVideo;
    delete m_pAudio;
}

int IDecoder::Start() {
    // Taken before m_lock, here and in Stop; the opposite order in one of them could deadlock.
    // Holding it throughout also keeps ReleaseDecDriver from deleting the pool between its choice
    // here and the count going up.
    CAutoLock pool(&PoolLock());
    if (!g_pPool) g_pPool = new CRunDriver(GetCPUCount());
    if (m_pFrameBuffer) {
        CAutoLock self(&m_lock);
        if (!m_bScheduled) CRun::SetDriver(g_pPool);
    }
    if (!CRun::Start()) return 0;
    ++g_nRunning;
    return 1;
}

int IDecoder::Stop() {
    const int stopped = CRun::Stop();
    bool last = false;
    {
        CAutoLock pool(&PoolLock());
        {
            // A stopped driver forgets the pool, which may go away without it.
            CAutoLock self(&m_lock);
            if (!m_bScheduled) m_pDriver = nullptr;
        }
        if (!stopped) return 0;
        last = g_nRunning == 1;
        if (g_nRunning > 0) --g_nRunning;
    }
    // The pool outlives the last decoder by kReleaseDelayMs, so one started soon after can use the
    // same threads. ReleaseDecDriver checks the count again.
    if (last) {
        CDataCenter* registry = CDataCenter::Instance();
        if (registry)
            PostDelayMsg(registry->GetHandle(), new XMSG(-1, EMSG_RELEASE_DEC_DRIVER), kReleaseDelayMs);
    }
    return 1;
}

void IDecoder::Wake() {
    CAutoLock self(&m_lock);
    if (m_bScheduled) Poke();
}

int IDecoder::OnRun() {
    // Limited per pass so that one busy decoder gives the pool thread back for others.
    for (int i = 0; i < kFramesPerPass; ++i) {
        int videoAllowed = 0, audioAllowed = 0;
        FRAME_INFO* f = m_pFrameBuffer ? m_pFrameBuffer->GetFrame(&videoAllowed, &audioAllowed) : nullptr;
        if (!f) {
            // Asked only once no frame is left, so pictures the decoder still holds come out after
            // the last frame's result.
            if (m_pFrameBuffer && m_pFrameBuffer->TakeStreamEnd()) {
                DrainVideo();
                m_pFrameBuffer->StreamEndDrained();
            }
            // Dry: parked until the frame buffer wakes it, or the poll time.
            const int wait = m_pFrameBuffer ? m_pFrameBuffer->IdlePollMs() : kIdlePollMs;
            // A negative wait means no polling, only Wake; 0 is raised to 1 ms.
            SetPollAt(wait < 0 ? UINT64_MAX : XClock::NowMs() + static_cast<uint64_t>(std::max(1, wait)));
            return XRUN_STAY;
        }
        // Flushed before the frame is decoded, so pictures from before the clearing do not come
        // out among the new ones.
        if (m_pVideo && m_pFrameBuffer->FrameFollowsClearing()) m_pVideo->Flush();
        XMSG* msg =
            new XMSG(-1, f->nType == MEDIA_FRAME_VIDEO ? EMSG_DEC_VIDEO_RESULT : EMSG_DEC_AUDIO_RESULT);
        msg->AddRef();
        XData* result = nullptr;
        if (f->nType == MEDIA_FRAME_VIDEO) {
            if (m_pVideo) {
                if (!videoAllowed) {
                    // A skipped video frame leaves a gap that later P-frames would build on, so
                    // decoding resumes at a key frame.
                    m_pVideo->WaitKeyFrame();
                } else {
                    int rate = 0;
                    result = m_pVideo->Decode(f, &msg->param1, &msg->param2, &rate);
                }
            }
        } else if (f->nType == MEDIA_FRAME_AUDIO) {
            if (m_pAudio && audioAllowed) {
                int pieces = 0;
                result = m_pAudio->Decode(f, &pieces);
                msg->param1 = f->nChannels;
                msg->param2 = f->nSampleRate;
                msg->param3 = f->nBitsPerSample;
                f->nFrameRate = pieces;
            }
        }
        // Pushed even without a result, so the frame buffer gets back each frame it handed out.
        msg->SetPayload(new XRefObjS(f, result));
        m_pFrameBuffer->PushFrame(msg);
        f->Release();
    }
    return XRUN_WORKED;
}

void IDecoder::DrainVideo() {
    if (!m_pVideo) return;
    int w = 0, h = 0;
    while (XData* picture = m_pVideo->Drain(&w, &h)) {
        // No frame of its own: its frame went with an earlier result.
        XMSG* msg = new XMSG(-1, EMSG_DEC_VIDEO_RESULT, w, h);
        msg->AddRef();
        msg->SetPayload(new XRefObjS(nullptr, picture));
        m_pFrameBuffer->PushFrame(msg);
    }
}

// ---- the pool ----

void ReleaseDecDriver() {
    CRunDriver* pool = nullptr;
    {
        CAutoLock lock(&PoolLock());
        // A decoder may have started since the request was posted. The pool is unhooked under the
        // lock and deleted outside it, so a Start in the meantime makes a new one.
        if (g_nRunning != 0 || !g_pPool) return;
        XLog(XLOG_TRACE, 0, "SDK_LOG", "ReleaseDecDriver\n");
        pool = g_pPool;
        g_pPool = nullptr;
    }
    // No driver refers to it any more: every one has stopped and forgotten it.
    delete pool;
    EmptyPicturePool();
}

bool DecDriverExists() {
    CAutoLock lock(&PoolLock());
    return g_pPool != nullptr;
}

int DecDriverThreadCount() {
    CAutoLock lock(&PoolLock());
    return g_pPool ? g_pPool->GetThreadCount() : 0;
}

int DecDriverRunningCount() {
    CAutoLock lock(&PoolLock());
    return g_nRunning;
}

namespace {

class CMediaServices : public IDevMediaServices {
public:
    // The :: picks the free function; without it the method would call itself.
    void ReleaseDecDriver() override { ::ReleaseDecDriver(); }
};

}  // namespace

void InstallMediaServices() {
    static CMediaServices* services = new CMediaServices;  // lives as long as the process
    SetDevMediaServices(services);
    // The network layer's DSS channels fetch their streams with CMediaDss.
    ZVCloudAPI::InstallMediaDss();
}
