// The microphone: audio input queues of 8 kHz mono 16-bit linear PCM, in
// the manner of the phone's audio queues. A queue holds the buffers its user
// enqueued; while it runs, its own thread fills the oldest one with the
// next samples of the microphone and hands it to the queue's callback (on
// that thread), which usually enqueues it again. Where the samples come from
// is process-wide: a WAV file (8 kHz mono 16-bit, played in a loop) or a
// 440 Hz tone, both delivered at the real pace (a buffer once the time it
// holds has passed; samples that find no buffer are lost), or, for tests,
// exactly the bytes pushed, delivered as soon as they fill a buffer.
// Also the shared audio session's facts.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

constexpr uint32_t kAudioFormatLinearPCM = 0x6C70636D;  // 'lpcm'
constexpr uint32_t kLinearPCMFormatFlagIsSignedInteger = 1u << 2;
constexpr uint32_t kLinearPCMFormatFlagIsPacked = 1u << 3;

// Status codes of the queue calls (0 is success).
constexpr int kAudioQueueErrInvalidParameter = -50;
constexpr int kAudioQueueErrUnsupportedFormat = -66566;
constexpr int kAudioQueueErrDisposed = -66671;

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    uint32_t mFormatID = 0;
    uint32_t mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mReserved = 0;
};

struct AudioQueueBuffer {
    uint32_t mAudioDataBytesCapacity = 0;
    void* mAudioData = nullptr;
    uint32_t mAudioDataByteSize = 0;  // bytes filled
    std::vector<uint8_t> storage;
};

class AudioInputQueue {
public:
    // Called on the queue's thread with a filled buffer and its packet count.
    using Callback = std::function<void(AudioInputQueue& queue, AudioQueueBuffer& buffer, uint32_t packets)>;

    // 0 and the new queue, or an error (only 8000 Hz mono signed packed
    // 16-bit linear PCM is offered).
    static int New(const AudioStreamBasicDescription& format, Callback callback,
                   std::shared_ptr<AudioInputQueue>* out);
    ~AudioInputQueue();
    AudioInputQueue(const AudioInputQueue&) = delete;
    AudioInputQueue& operator=(const AudioInputQueue&) = delete;

    // A buffer owned by the queue (an even byte size above 0).
    int AllocateBuffer(uint32_t bytes, AudioQueueBuffer** out);
    int EnqueueBuffer(AudioQueueBuffer* buffer);
    int Start();
    // Stops delivering; from another thread it returns once no callback runs.
    int Stop(bool immediate);
    // Stops and ends the queue's thread; no callback runs afterwards.
    void Dispose();
    bool IsRunning() const;

private:
    explicit AudioInputQueue(Callback cb) : callback_(std::move(cb)) {}
    void Run();
    void JoinThread();

    Callback callback_;
    std::vector<std::unique_ptr<AudioQueueBuffer>> buffers_;
    std::deque<AudioQueueBuffer*> queued_;  // guarded by the microphone's lock
    bool running_ = false;
    bool disposed_ = false;
    std::thread thread_;
};

// The samples of a WAV file of 8000 Hz mono 16-bit PCM; false with |error|
// for any other bytes.
bool ParseMicWav(const std::string& bytes, std::vector<int16_t>* samples, std::string* error);

class Microphone {
public:
    // Samples from a WAV file of 8000 Hz mono 16-bit PCM, looped. False with
    // |error| when the file cannot be read or is of another kind.
    static bool UseFile(const std::string& path, std::string* error);
    // A sine tone (the default: 440 Hz).
    static void UseTone(double hz = 440);
    // Samples only from Push (tests).
    static void UsePushed();
    static void Push(const std::string& pcm);
    // Waits until every pushed byte has been handed to a callback that
    // returned (a running queue with buffers takes them). False after
    // |timeoutMs| of real time.
    static bool WaitDelivered(int64_t timeoutMs);
    // Threads of queues (not disposed) alive now.
    static int QueueThreads();
};

// The shared audio session's facts (set by the screens, read by tests).
struct AudioSessionFacts {
    std::string category;  // "" or "PlayAndRecord"
    bool speaker = false;  // output routed to the loudspeaker
    bool active = false;
};
class AudioSession {
public:
    static void SetCategory(const std::string& category);
    static void OverrideOutputToSpeaker(bool on);
    static void SetActive(bool active);
    static AudioSessionFacts Facts();
};

// The application music player's volume, 0..1 (a fact; 0.5 by default).
class MusicPlayer {
public:
    static double Volume();
    static void SetVolume(double v);
};

}  // namespace platform
