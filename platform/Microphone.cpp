/*
 * Feeds buffers of 16-bit samples from one process-wide source to the callbacks of audio queues. A
 * queue is made, given buffers and started; its thread then takes the buffer at the front of the
 * queued list, fills it and runs the callback, which may enqueue it again. A single mutex and
 * condition variable in the shared Mic serve the source, the queued lists and the running flags,
 * so a change that a thread may be waiting for is followed by notify_all. The session facts and
 * music volume merely share that lock.
 */
#include "platform/Microphone.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform {

namespace {

constexpr double kRate = 8000;
constexpr double kBytesPerSecond = kRate * 2;
constexpr double kPi = 3.14159265358979323846;

// Tone and File are paced by the clock, Pushed by how many bytes have arrived.
enum class Source { Tone, File, Pushed };

// The microphone: one lock for the source and every queue's buffer list.
struct Mic {
    std::mutex m;
    std::condition_variable cv;
    Source source = Source::Tone;
    double toneHz = 440;
    // One position for all queues: two that run at once split the samples between them. The same
    // holds for filePos and pushed.
    uint64_t toneSample = 0;
    std::vector<int16_t> file;
    size_t filePos = 0;
    std::deque<uint8_t> pushed;
    // Callbacks running now, with the lock released. WaitDelivered needs it because pushed is
    // emptied before the callback sees the bytes.
    int inCallback = 0;
    int threads = 0;
    AudioSessionFacts session;
    double musicVolume = 0.5;
};

Mic& TheMic() {
    static Mic m;
    return m;
}

// Little-endian, built from the highest byte down: 40 1F 00 00 gives 0x1F40, which is 8000. The
// caller checks that four bytes exist at the offset.
uint32_t Le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

uint16_t Le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// Fills |out| with the next |n| bytes of the source; the lock is held.
void NextSamples(Mic& mic, uint8_t* out, size_t n) {
    for (size_t i = 0; i + 1 < n; i += 2) {
        int16_t s = 0;
        if (mic.source == Source::Tone) {
            s = static_cast<int16_t>(std::lround(
                8000 * std::sin(2 * kPi * mic.toneHz * static_cast<double>(mic.toneSample) / kRate)));
            // Wraps after 8,000,000 samples (1000 s) to keep the sine's argument small. A 440 Hz
            // tone has then made 440,000 whole cycles, so the wrap is not heard.
            mic.toneSample = (mic.toneSample + 1) % static_cast<uint64_t>(kRate * 1000);
        } else if (!mic.file.empty()) {
            s = mic.file[mic.filePos];
            mic.filePos = (mic.filePos + 1) % mic.file.size();
        }
        // Low byte first: -2 (0xFFFE) is stored as FE FF.
        out[i] = static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF);
        out[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
    }
}

}  // namespace

// ---- queue ----

int AudioInputQueue::New(const AudioStreamBasicDescription& f, Callback callback,
                         std::shared_ptr<AudioInputQueue>* out) {
    if (!out || !callback) return kAudioQueueErrInvalidParameter;
    const uint32_t flags = kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
    // Extra flag bits are accepted as long as both required ones are set. The pacing and the
    // packet count in Run rely on 2 bytes per packet.
    if (f.mSampleRate != kRate || f.mFormatID != kAudioFormatLinearPCM || (f.mFormatFlags & flags) != flags ||
        f.mBytesPerPacket != 2 || f.mFramesPerPacket != 1 || f.mBytesPerFrame != 2 ||
        f.mChannelsPerFrame != 1 || f.mBitsPerChannel != 16)
        return kAudioQueueErrUnsupportedFormat;
    out->reset(new AudioInputQueue(std::move(callback)));
    return 0;
}

AudioInputQueue::~AudioInputQueue() {
    Dispose();
    if (thread_.joinable()) thread_.detach();  // dropped by its own callback: the thread ends by itself
}

int AudioInputQueue::AllocateBuffer(uint32_t bytes, AudioQueueBuffer** out) {
    if (!out || bytes == 0 || bytes % 2) return kAudioQueueErrInvalidParameter;
    std::lock_guard<std::mutex> g(TheMic().m);
    if (disposed_) return kAudioQueueErrDisposed;
    auto b = std::make_unique<AudioQueueBuffer>();
    b->storage.assign(bytes, 0);
    b->mAudioData = b->storage.data();
    b->mAudioDataBytesCapacity = bytes;
    *out = b.get();
    // Held by unique_ptr, so the address given to the caller stays valid while the vector grows,
    // and until the queue itself is destroyed.
    buffers_.push_back(std::move(b));
    return 0;
}

int AudioInputQueue::EnqueueBuffer(AudioQueueBuffer* buffer) {
    Mic& mic = TheMic();
    std::lock_guard<std::mutex> g(mic.m);
    if (disposed_) return kAudioQueueErrDisposed;
    // Compares addresses without reading through the pointer, so a foreign one is refused
    // untouched. A buffer already waiting is refused too, but one in its callback has left queued_
    // and can be enqueued again.
    const bool ours =
        std::any_of(buffers_.begin(), buffers_.end(), [&](auto& b) { return b.get() == buffer; });
    if (!ours || std::find(queued_.begin(), queued_.end(), buffer) != queued_.end())
        return kAudioQueueErrInvalidParameter;
    buffer->mAudioDataByteSize = 0;
    queued_.push_back(buffer);
    mic.cv.notify_all();
    return 0;
}

int AudioInputQueue::Start() {
    Mic& mic = TheMic();
    {
        std::lock_guard<std::mutex> g(mic.m);
        if (disposed_) return kAudioQueueErrDisposed;
        if (running_) return 0;
    }
    // A thread that a stop from its own callback left behind ends first.
    JoinThread();
    // The lock is taken anew because JoinThread must run without it: the old thread needs it to
    // leave Run.
    std::lock_guard<std::mutex> g(mic.m);
    running_ = true;
    // Counted here and not in Run, so QueueThreads includes the thread as soon as Start returns.
    mic.threads++;
    thread_ = std::thread([this] { Run(); });
    return 0;
}

// The argument makes no difference. Buffers still waiting stay in queued_ and are filled after the
// next Start.
int AudioInputQueue::Stop(bool) {
    Mic& mic = TheMic();
    {
        std::lock_guard<std::mutex> g(mic.m);
        if (disposed_) return kAudioQueueErrDisposed;
        running_ = false;
        mic.cv.notify_all();
    }
    JoinThread();
    return 0;
}

void AudioInputQueue::Dispose() {
    Mic& mic = TheMic();
    {
        std::lock_guard<std::mutex> g(mic.m);
        running_ = false;
        disposed_ = true;
        // Only the waiting list is emptied; the memory stays with buffers_.
        queued_.clear();
        mic.cv.notify_all();
    }
    JoinThread();
}

bool AudioInputQueue::IsRunning() const {
    std::lock_guard<std::mutex> g(TheMic().m);
    return running_;
}

void AudioInputQueue::JoinThread() {
    // A thread cannot join itself, so a call from the queue's own callback returns without
    // waiting, and the loop ends after that callback.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void AudioInputQueue::Run() {
    using Clock = std::chrono::steady_clock;
    Mic& mic = TheMic();
    std::unique_lock<std::mutex> lk(mic.m);
    Clock::time_point next = Clock::now();
    // The lock is held except during waits and the callback. After a wait for a buffer or for
    // pushed bytes, the loop starts over, since the state may have changed meanwhile.
    while (running_) {
        if (queued_.empty()) {
            mic.cv.wait(lk, [&] { return !running_ || !queued_.empty(); });
            continue;
        }
        const uint32_t size = queued_.front()->mAudioDataBytesCapacity;
        if (mic.source == Source::Pushed) {
            if (mic.pushed.size() < size) {
                // A partly filled buffer is never delivered: with 160-byte buffers, 100 pushed
                // bytes stay until 60 more arrive. A change of source also ends the wait, so a
                // tone or file can take over.
                mic.cv.wait(lk, [&] {
                    return !running_ || queued_.empty() || mic.source != Source::Pushed ||
                           mic.pushed.size() >= queued_.front()->mAudioDataBytesCapacity;
                });
                continue;
            }
        } else {
            // A 1600-byte buffer lasts 1600 / 16000 = 0.1 s.
            const auto span = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(static_cast<double>(size) / kBytesPerSecond));
            // Time without a buffer is lost, as a microphone's samples are.
            if (next + span < Clock::now()) next = Clock::now();
            // Counted from the last due time, not from now, so time spent in callbacks does not
            // add up: 100 ms buffers fall due at 100, 200 and 300 ms even if each callback takes
            // 30.
            next += span;
            if (mic.cv.wait_until(lk, next, [&] { return !running_; })) break;
            if (queued_.empty()) continue;
        }
        AudioQueueBuffer* b = queued_.front();
        queued_.pop_front();
        const uint32_t n = b->mAudioDataBytesCapacity;
        if (mic.source == Source::Pushed) {
            std::copy_n(mic.pushed.begin(), n, b->storage.begin());
            mic.pushed.erase(mic.pushed.begin(), mic.pushed.begin() + n);
        } else {
            NextSamples(mic, b->storage.data(), n);
        }
        b->mAudioDataByteSize = n;
        // Raised before the lock is released, so WaitDelivered cannot find pushed empty and no
        // callback counted while this one is about to run.
        mic.inCallback++;
        // The callback usually calls EnqueueBuffer, which takes this same non-recursive lock.
        lk.unlock();
        callback_(*this, *b, n / 2);
        lk.lock();
        mic.inCallback--;
        mic.cv.notify_all();
    }
    mic.threads--;
    mic.cv.notify_all();
}

// ---- source ----

bool ParseMicWav(const std::string& bytes, std::vector<int16_t>* samples, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    // Cleared first, but a failure later in the file can leave samples from an earlier data chunk
    // behind.
    samples->clear();
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return fail("not a WAV file");
    bool format = false;
    size_t p = 12;
    // The subtraction cannot wrap: p never passes the end, as the length check and the padding
    // step below ensure.
    while (bytes.size() - p >= 8) {
        const std::string id = bytes.substr(p, 4);
        const uint32_t len = Le32(bytes, p + 4);
        const size_t body = p + 8;
        if (len > bytes.size() - body) return fail("a chunk runs past the end of the file");
        if (id == "fmt ") {
            if (len < 16) return fail("short format chunk");
            if (Le16(bytes, body) != 1 || Le16(bytes, body + 2) != 1 || Le32(bytes, body + 4) != 8000 ||
                Le16(bytes, body + 14) != 16)
                return fail("not 8000 Hz mono 16-bit PCM");
            format = true;
        } else if (id == "data") {
            if (!format) return fail("data before the format");
            // Several data chunks are joined in file order; an odd last byte is dropped.
            for (size_t i = 0; i + 1 < len; i += 2)
                samples->push_back(static_cast<int16_t>(Le16(bytes, body + i)));
        }
        p = body + len;
        // Chunks start at even offsets: a body of 5 bytes is followed by one of padding. A missing
        // pad at the end of the file is tolerated.
        if (len & 1) {
            if (p >= bytes.size()) break;
            p++;
        }
    }
    if (samples->empty()) return fail("no samples");
    return true;
}

bool Microphone::UseFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot be read";
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    // Parsed into a local before locking, so a bad file leaves the present source as it was and
    // running queues are not held up.
    if (!ParseMicWav(bytes, &samples, error)) return false;
    Mic& mic = TheMic();
    std::lock_guard<std::mutex> g(mic.m);
    mic.file = std::move(samples);
    mic.filePos = 0;
    mic.source = Source::File;
    mic.cv.notify_all();
    return true;
}

void Microphone::UseTone(double hz) {
    Mic& mic = TheMic();
    std::lock_guard<std::mutex> g(mic.m);
    mic.source = Source::Tone;
    mic.toneHz = hz;
    mic.toneSample = 0;
    mic.cv.notify_all();
}

void Microphone::UsePushed() {
    Mic& mic = TheMic();
    std::lock_guard<std::mutex> g(mic.m);
    mic.source = Source::Pushed;
    // Drops bytes pushed earlier, so call this before Push.
    mic.pushed.clear();
    mic.cv.notify_all();
}

void Microphone::Push(const std::string& pcm) {
    Mic& mic = TheMic();
    std::lock_guard<std::mutex> g(mic.m);
    mic.pushed.insert(mic.pushed.end(), pcm.begin(), pcm.end());
    mic.cv.notify_all();
}

bool Microphone::WaitDelivered(int64_t timeoutMs) {
    Mic& mic = TheMic();
    std::unique_lock<std::mutex> lk(mic.m);
    // Counts callbacks of all queues. Bytes too few to fill a buffer keep this waiting until the
    // timeout.
    return mic.cv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                           [&] { return mic.pushed.empty() && mic.inCallback == 0; });
}

int Microphone::QueueThreads() {
    std::lock_guard<std::mutex> g(TheMic().m);
    return TheMic().threads;
}

// ---- audio session and music player ----

void AudioSession::SetCategory(const std::string& category) {
    std::lock_guard<std::mutex> g(TheMic().m);
    TheMic().session.category = category;
}

void AudioSession::OverrideOutputToSpeaker(bool on) {
    std::lock_guard<std::mutex> g(TheMic().m);
    TheMic().session.speaker = on;
}

void AudioSession::SetActive(bool active) {
    std::lock_guard<std::mutex> g(TheMic().m);
    TheMic().session.active = active;
}

AudioSessionFacts AudioSession::Facts() {
    std::lock_guard<std::mutex> g(TheMic().m);
    return TheMic().session;
}

double MusicPlayer::Volume() {
    std::lock_guard<std::mutex> g(TheMic().m);
    return TheMic().musicVolume;
}

void MusicPlayer::SetVolume(double v) {
    std::lock_guard<std::mutex> g(TheMic().m);
    // Out-of-range values are pulled to the nearest limit: 1.5 is kept as 1.
    TheMic().musicVolume = std::clamp(v, 0.0, 1.0);
}

}  // namespace platform
