// The microphone's input queues: buffers filled on the queue's own thread
// from pushed samples or a WAV file made by sox, the formats offered, and a
// disposed queue whose thread has ended.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Microphone.h"
#include "support/TempDir.h"
#include "support/Wait.h"

using namespace platform;

namespace {

AudioStreamBasicDescription Talk() {
    AudioStreamBasicDescription f;
    f.mSampleRate = 8000;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
    f.mBytesPerPacket = 2;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 2;
    f.mChannelsPerFrame = 1;
    f.mBitsPerChannel = 16;
    return f;
}

// What the callback got, from the queue's thread.
struct Got {
    std::mutex m;
    std::vector<std::string> buffers;
    std::vector<uint32_t> packets;
    bool offMain = true;
    std::thread::id main = std::this_thread::get_id();
    size_t Count() {
        std::lock_guard<std::mutex> g(m);
        return buffers.size();
    }
};

std::shared_ptr<AudioInputQueue> Open(Got& got, int buffers, uint32_t bytes) {
    std::shared_ptr<AudioInputQueue> q;
    EXPECT_EQ(AudioInputQueue::New(
                  Talk(),
                  [&got](AudioInputQueue& queue, AudioQueueBuffer& b, uint32_t packets) {
                      {
                          std::lock_guard<std::mutex> g(got.m);
                          got.buffers.emplace_back(static_cast<const char*>(b.mAudioData),
                                                   b.mAudioDataByteSize);
                          got.packets.push_back(packets);
                          got.offMain = got.offMain && std::this_thread::get_id() != got.main;
                      }
                      support::Signal::Get().Notify();
                      queue.EnqueueBuffer(&b);
                  },
                  &q),
              0);
    for (int i = 0; i < buffers; i++) {
        AudioQueueBuffer* b = nullptr;
        EXPECT_EQ(q->AllocateBuffer(bytes, &b), 0);
        EXPECT_EQ(q->EnqueueBuffer(b), 0);
    }
    return q;
}

std::string Filled(char c, size_t n) {
    return std::string(n, c);
}

}  // namespace

TEST(MicrophoneTest, OnlyEightKilohertzMono16BitIsOffered) {
    auto cb = [](AudioInputQueue&, AudioQueueBuffer&, uint32_t) {};
    std::shared_ptr<AudioInputQueue> q;
    AudioStreamBasicDescription f = Talk();
    f.mSampleRate = 16000;
    EXPECT_EQ(AudioInputQueue::New(f, cb, &q), kAudioQueueErrUnsupportedFormat);
    f = Talk();
    f.mChannelsPerFrame = 2;
    EXPECT_EQ(AudioInputQueue::New(f, cb, &q), kAudioQueueErrUnsupportedFormat);
    EXPECT_EQ(AudioInputQueue::New(Talk(), cb, &q), 0);
    AudioQueueBuffer* b = nullptr;
    EXPECT_EQ(q->AllocateBuffer(641, &b), kAudioQueueErrInvalidParameter);
    EXPECT_EQ(q->AllocateBuffer(640, &b), 0);
    EXPECT_EQ(q->EnqueueBuffer(b), 0);
    EXPECT_EQ(q->EnqueueBuffer(b), kAudioQueueErrInvalidParameter);  // already queued
}

// Pushed samples fill the queued buffers in order, on the queue's thread;
// a stopped queue takes nothing until it starts again; disposing ends the
// thread, and no callback runs after it.
TEST(MicrophoneTest, PushedSamplesFillTheBuffersInOrderOnTheQueuesThread) {
    Microphone::UsePushed();
    Got got;
    auto q = Open(got, 3, 640);
    ASSERT_EQ(q->Start(), 0);
    EXPECT_EQ(Microphone::QueueThreads(), 1);
    std::string all;
    for (char c : {'a', 'b', 'c', 'd', 'e'}) all += Filled(c, 640);
    Microphone::Push(all.substr(0, 1000));
    Microphone::Push(all.substr(1000));
    ASSERT_TRUE(Microphone::WaitDelivered(15000));
    ASSERT_EQ(got.Count(), 5u);
    for (size_t i = 0; i < 5; i++) EXPECT_EQ(got.buffers[i], all.substr(i * 640, 640)) << i;
    EXPECT_EQ(got.packets, (std::vector<uint32_t>(5, 320)));
    EXPECT_TRUE(got.offMain);

    ASSERT_EQ(q->Stop(true), 0);
    EXPECT_FALSE(q->IsRunning());
    Microphone::Push(Filled('f', 640));
    ASSERT_EQ(q->Start(), 0);
    ASSERT_TRUE(Microphone::WaitDelivered(15000));
    EXPECT_EQ(got.Count(), 6u);
    EXPECT_EQ(got.buffers.back(), Filled('f', 640));

    q->Dispose();
    EXPECT_EQ(Microphone::QueueThreads(), 0);
    Microphone::Push(Filled('g', 640));
    EXPECT_EQ(got.Count(), 6u);
    EXPECT_EQ(q->Start(), kAudioQueueErrDisposed);
    Microphone::UsePushed();  // drops the undelivered bytes
}

// A WAV file made by sox is delivered at its own pace, sample for sample;
// files of another kind are refused.
TEST(MicrophoneTest, WavFileIsDeliveredAsRecordedAndOtherFilesAreRefused) {
    support::TempDir dir;
    const std::string wav = dir.File("tone.wav"), cd = dir.File("cd.wav");
    ASSERT_EQ(
        std::system(("sox -n -r 8000 -c 1 -b 16 -e signed-integer " + wav + " synth 0.1 sine 1000").c_str()),
        0);
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 " + cd + " synth 0.1 sine 1000").c_str()), 0);
    std::string error;
    EXPECT_FALSE(Microphone::UseFile(cd, &error));
    EXPECT_NE(error.find("8000 Hz"), std::string::npos) << error;
    EXPECT_FALSE(Microphone::UseFile(dir.File("missing.wav"), &error));
    ASSERT_TRUE(Microphone::UseFile(wav, &error)) << error;
    const std::string file = support::ReadFile(wav);
    const size_t data = file.find("data");
    ASSERT_NE(data, std::string::npos);
    const std::string pcm = file.substr(data + 8, 1600);  // the first two buffers

    Got got;
    auto q = Open(got, 2, 800);
    ASSERT_EQ(q->Start(), 0);
    ASSERT_TRUE(support::WaitUntil([&] { return got.Count() >= 2; }, 15000));
    q->Dispose();
    EXPECT_EQ(got.buffers[0] + got.buffers[1], pcm);
    Microphone::UseTone();
}
