// The talk recorder: a microphone input queue of three 640-byte buffers
// (40 ms of 8 kHz 16-bit mono each) whose filled buffers go to the device
// while talking is on. The queue's callback runs on the queue's own thread
// and reads only isTalk and deviceMac; everything else is main-thread.
// Dropping the recorder stops its queue, ends the queue's thread and
// releases the queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Microphone.h"

struct AQCallbackStruct {
    platform::AudioStreamBasicDescription mDataFormate;
    std::shared_ptr<platform::AudioInputQueue> queue;
    platform::AudioQueueBuffer* mBuffers[3] = {nullptr, nullptr, nullptr};
    void* outputFile = nullptr;  // not used
    uint64_t frameSize = 640;
    int64_t recPtr = 0;
    int32_t run = 0;  // written before the queue starts, read by its thread
};

class Recode {
public:
    static constexpr int kBufferCount = 3;
    // Sets up the audio session and the queue and starts it.
    Recode();
    ~Recode();
    Recode(const Recode&) = delete;
    Recode& operator=(const Recode&) = delete;

    void startRecode();
    void stopRecode();
    // On the queue's thread: a filled buffer goes to the device while talking.
    void processAudioBuffer(platform::AudioQueueBuffer& buffer, platform::AudioInputQueue& queue);

    // Filled buffers go to the device (main thread; the queue's thread reads it).
    void setTalking(bool talking) { isTalk = talking; }
    bool Talking() const { return isTalk; }

private:
    AQCallbackStruct aqc;
    std::string deviceMac;  // set before the queue starts, then only read
    // Written on the main thread, read on the queue's thread.
    std::atomic<bool> isTalk{false};
};
