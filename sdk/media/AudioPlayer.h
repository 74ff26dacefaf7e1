// Sound output: PCM pieces played through OpenAL, one streaming source per
// player and one buffer per piece.
#pragma once

#include "sdk/media/MediaMsgIds.h"
#include "sdk/runtime/XMSG.h"

// Messages of the audio output objects: sdk/media/MediaMsgIds.h.

// Turns the messages into calls of Open, Close, SetVolume and Play. Runs on
// the SDK worker pool, without a user.
class CAudioPlayerBase : public CMSGObject {
public:
    explicit CAudioPlayerBase(CRunDriver* pDriver = nullptr);

    int OnMsg(XMSG* pMsg) override;
    // A piece is refused (-1) while more than 25 messages wait.
    int PushMsg(XMSG* pMsg) override;

    virtual int Open() = 0;
    virtual int Close() = 0;
    // Stores the play level; 1.
    virtual int SetVolume(int nVolume);
    virtual int Play(const void* pData, int nLength, int nChannels, int nSampleRate, int nBits) = 0;

protected:
    int m_nPlayLevel = 100;  // pieces play only above 0
};

class CAudioPlayer : public CAudioPlayerBase {
public:
    // Opens at once (the process's OpenAL device and context on first use).
    CAudioPlayer();
    ~CAudioPlayer() override;

    // 0, or -1 without an OpenAL context.
    int Open() override;
    // Stops and deletes the source and the buffers it still holds; 0.
    int Close() override;
    // 0..100: the source's gain becomes volume / 100; other values change nothing. 1.
    int SetVolume(int nVolume) override;
    // 0 when queued; -1 for a length outside 1..4096, no bytes, no source or
    // a sample width other than 8 or 16 bits.
    int Play(const void* pData, int nLength, int nChannels, int nSampleRate, int nBits) override;

    unsigned GetSource() const { return m_nSource; }
    int GetVolume() const { return m_nVolume; }

private:
    // Unqueues and deletes the buffers the source has finished playing.
    void ReclaimPlayed();

    unsigned m_nSource = 0;
    int m_nVolume = 100;
};
