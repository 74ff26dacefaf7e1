/*
 * Plays PCM pieces through OpenAL. A piece arrives as a message: PushMsg limits the backlog, OnMsg
 * unpacks it, and Play copies the bytes into a new buffer and queues it on the player's single
 * source. Once queued, a buffer is found again only through that source, so ReclaimPlayed, run by
 * Play and Close, unqueues and deletes the finished ones. Players share one device and context,
 * opened under g_alMutex, and Play refuses pieces until Open has made a source.
 */
#include "sdk/media/AudioPlayer.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <mutex>

#include "sdk/runtime/XLog.h"

namespace {

// A piece is refused while more than this many messages wait.
constexpr size_t kMaxQueuedBeforePiece = 25;
constexpr int kMaxPieceBytes = 4096;

// The process's OpenAL device and context: opened by the first player and
// kept for the life of the process.
std::mutex g_alMutex;
ALCdevice* g_pDevice = nullptr;
ALCcontext* g_pContext = nullptr;

bool OpenOutput() {
    std::lock_guard<std::mutex> g(g_alMutex);
    if (!g_pDevice) {
        g_pDevice = alcOpenDevice(nullptr);
        if (!g_pDevice) XLog(XLOG_ERROR, 0, "SDK_LOG", "open audio device error!\n");
    }
    // Tested apart from the device, so a later player retries a failed context on the device
    // already open.
    if (g_pDevice && !g_pContext) {
        g_pContext = alcCreateContext(g_pDevice, nullptr);
        if (g_pContext && !alcMakeContextCurrent(g_pContext))
            XLog(XLOG_ERROR, 0, "SDK_LOG", "Make context current error!\n");
    }
    return g_pContext != nullptr;
}

}  // namespace

CAudioPlayerBase::CAudioPlayerBase(CRunDriver* pDriver) : CMSGObject(pDriver) {}

int CAudioPlayerBase::SetVolume(int nVolume) {
    m_nPlayLevel = nVolume;
    return 1;
}

int CAudioPlayerBase::PushMsg(XMSG* pMsg) {
    // Held across the count and the push, so two senders cannot both pass on the same count. With
    // 25 messages waiting a piece still enters; with 26 it is refused, while other messages are
    // not limited here.
    CAutoLock al(&m_lock);
    if (pMsg && pMsg->id == EMSG_AUDIO_PCM && m_msgQueue.size() > kMaxQueuedBeforePiece) return -1;
    return CMSGObject::PushMsg(pMsg);
}

int CAudioPlayerBase::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case EMSG_SET_VOLUME:
            SetVolume(pMsg->param1);
            return 0;
        case EMSG_AUDIO_PCM:
            if (m_nPlayLevel > 0) {
                const XData* d = pMsg->Data();
                // A message without a payload becomes a null pointer and length 0, which
                // CAudioPlayer::Play rejects.
                Play(d ? d->m_pBuf : nullptr, d ? static_cast<int>(d->m_nLen) : 0, pMsg->param1, pMsg->param2,
                     pMsg->param3);
            }
            return 0;
        default:
            return CMSGObject::OnMsg(pMsg);
    }
}

CAudioPlayer::CAudioPlayer() {
    Open();
}

CAudioPlayer::~CAudioPlayer() {
    CMSGObject::Stop();
    Close();
}

int CAudioPlayer::Open() {
    if (!OpenOutput()) return -1;
    if (!m_nSource) {
        // OpenAL keeps the first error until it is read, so an old one is cleared to make err
        // speak for alGenSources alone.
        alGetError();
        alGenSources(1, &m_nSource);
        ALenum err = alGetError();
        if (!m_nSource || err != AL_NO_ERROR) {
            XLog(XLOG_ERROR, 0, "SDK_LOG", "alGenSources error! error = %d\n", err);
            if (err != AL_NO_ERROR) m_nSource = 0;
        }
    }
    alSpeedOfSound(1.0f);
    alDopplerVelocity(1.0f);
    alDopplerFactor(1.0f);
    if (m_nSource) {
        alSourcef(m_nSource, AL_PITCH, 1.0f);
        alSourcef(m_nSource, AL_GAIN, 1.0f);
        alSourcei(m_nSource, AL_LOOPING, AL_FALSE);
        // openal-soft keeps the source type to itself (AL_INVALID_OPERATION):
        // a queue of buffers makes the source streaming anyway.
        alSourcef(m_nSource, AL_SOURCE_TYPE, AL_STREAMING);
    }
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    alGetError();
    // The gain was just reset to 1, so the stored volume is applied again.
    SetVolume(m_nVolume);
    return 0;
}

int CAudioPlayer::Close() {
    if (!m_nSource) return 0;
    alSourceStop(m_nSource);
    // A stopped source has played every buffer it holds.
    ReclaimPlayed();
    alSourcei(m_nSource, AL_BUFFER, 0);
    alDeleteSources(1, &m_nSource);
    alGetError();
    m_nSource = 0;
    return 0;
}

int CAudioPlayer::SetVolume(int nVolume) {
    if (nVolume < 0 || nVolume > 100) return 1;
    m_nVolume = nVolume;
    // The float divisor keeps fractions: 50 gives 0.5. Without a source the value waits in
    // m_nVolume for Open.
    if (m_nSource) alSourcef(m_nSource, AL_GAIN, nVolume / 100.0f);
    return 1;
}

void CAudioPlayer::ReclaimPlayed() {
    ALint state = AL_INITIAL;
    alGetSourcei(m_nSource, AL_SOURCE_STATE, &state);
    if (state == AL_INITIAL) return;
    ALint processed = 0;
    alGetSourcei(m_nSource, AL_BUFFERS_PROCESSED, &processed);
    // Only played buffers come off the queue; the others are still to be heard.
    while (processed-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_nSource, 1, &buffer);
        if (alGetError() != AL_NO_ERROR || !buffer) break;
        alDeleteBuffers(1, &buffer);
    }
}

int CAudioPlayer::Play(const void* pData, int nLength, int nChannels, int nSampleRate, int nBits) {
    if (nLength < 1 || nLength > kMaxPieceBytes || !pData || !m_nSource) return -1;
    ALenum format;
    if (nBits == 8)
        format = nChannels <= 1 ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8;
    else if (nBits == 16)
        format = nChannels <= 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    else
        return -1;
    alGetError();
    // Must precede the restart below: a stopped source plays from the head of its queue, so
    // finished pieces left there would be heard again.
    ReclaimPlayed();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR || !buffer) return -1;
    // OpenAL copies the bytes, so the caller may free pData after Play returns.
    alBufferData(buffer, format, pData, nLength, nSampleRate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        return -1;
    }
    alSourceQueueBuffers(m_nSource, 1, &buffer);
    if (alGetError() != AL_NO_ERROR) {
        // The buffer never joined the queue, so ReclaimPlayed would not find it.
        alDeleteBuffers(1, &buffer);
        return -1;
    }
    ALint state = AL_INITIAL;
    alGetSourcei(m_nSource, AL_SOURCE_STATE, &state);
    // Never started, or ran dry: (re)start with this piece.
    if (state != AL_PLAYING) alSourcePlay(m_nSource);
    return 0;
}
