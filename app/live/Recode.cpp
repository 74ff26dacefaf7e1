/*
 * Captures 16-bit mono sound at 8 kHz and passes it to the device while isTalk is set. The
 * constructor describes the format, creates the queue, hands it its buffers and starts it. From
 * then on the queue's callback gives a filled buffer to processAudioBuffer and enqueues it again.
 * startRecode and stopRecode act on that same queue and do nothing when there is none.
 */
#include "app/live/Recode.h"

#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

Recode::Recode() {
    if (AppShared()) deviceMac = AppShared()->PushSerial();
    AudioSession::SetCategory("PlayAndRecord");
    AudioSession::OverrideOutputToSpeaker(true);
    AudioSession::SetActive(true);
    AudioStreamBasicDescription& f = aqc.mDataFormate;
    f.mSampleRate = 8000.0;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
    // In linear PCM a packet is one frame, so one channel of 16 bits makes both the packet and the
    // frame 2 bytes.
    f.mBytesPerPacket = 2;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 2;
    f.mChannelsPerFrame = 1;
    f.mBitsPerChannel = 16;
    f.mReserved = 0;
    aqc.frameSize = 640;
    aqc.recPtr = 0;
    aqc.run = 1;
    // The queue dies with the recorder (its thread is joined first), so the
    // callback never outlives it.
    const int made = AudioInputQueue::New(
        f,
        [this](AudioInputQueue& q, AudioQueueBuffer& b, uint32_t packets) {
            // The data is handled before the buffer is enqueued again, because the queue may
            // overwrite it after that.
            if (packets > 0) processAudioBuffer(b, q);
            if (aqc.run) q.EnqueueBuffer(&b);
        },
        &aqc.queue);
    if (made != 0) {
        AppLog("AudioQueueNewInput = " + std::to_string(made));
        return;
    }
    for (auto& b : aqc.mBuffers)
        if (aqc.queue->AllocateBuffer(static_cast<uint32_t>(aqc.frameSize), &b) == 0)
            aqc.queue->EnqueueBuffer(b);
    AppLog("AudioQueueStart = " + std::to_string(aqc.queue->Start()));
}

Recode::~Recode() {
    if (aqc.queue) aqc.queue->Dispose();
    aqc.queue.reset();
}

void Recode::startRecode() {
    if (!aqc.queue) return;
    AppLog("AudioQueueStart = " + std::to_string(aqc.queue->Start()));
}

void Recode::stopRecode() {
    if (!aqc.queue) return;
    AppLog("AudioQueueStop = " + std::to_string(aqc.queue->Stop(true)));
}

void Recode::processAudioBuffer(AudioQueueBuffer& buffer, AudioInputQueue&) {
    if (!isTalk.load()) return;
    KIV_DevSendTalkData(deviceMac.c_str(), buffer.mAudioData, static_cast<int>(buffer.mAudioDataByteSize));
}
