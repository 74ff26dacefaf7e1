// The decoder object beside the ffmpeg tool on the same input, measured in
// the same run (5 repetitions; min and median among the aggregates):
//   - Live: 20 s of 1080p25 H.264 (4 Mbit/s) with 8 kHz A-law as a live
//     device stream, posted as the device connection does (11006) at the
//     stream's own pace, normal speed, sound on (openal-soft's null output),
//     pictures to a drawer that only releases them. Process CPU time per
//     second of video beside `ffmpeg -threads 1 -i same.h264 -f null -` and
//     the same for the A-law input (their CPU time added), which run at the
//     same time as ours. Counter "cpu_ratio": ours / ffmpeg's.
//   - Playback: the same stream in mode 100 at speed step 3, sound off,
//     posted at once in 32 KiB packets with the end mark on the last. The
//     playback is paced (20 s of video take 20 s / the step's speed whatever
//     the machine), so its wall time says nothing of our cost: the process
//     CPU time per second of video beside `ffmpeg -threads 1` decoding the
//     same 20 s, run after ours. Counter "cpu_ratio".
//   - Seek: a playback at step 3 shows its first picture, then is cleared
//     as the player's seek does (5520 at the head of the queue) and fed from
//     the key frame at 10 s; counter "seek_first_picture_ms" is the time from
//     the clear to the first picture of the new place.
// The fixtures are made once with ffmpeg and kept in the build folder.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include "BenchKit.h"
#include "BenchMedia.h"
#include "BenchRatio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "DevStream.h"
#include "sdk/media/AudioPlayer.h"
#include "sdk/media/Decoder.h"
#include "sdk/media/Draw.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XWndSink.h"
#include "tests/support/TreePaths.h"

extern char** environ;

namespace {

using benchkit::ProcessCpuS;
using benchkit::WallS;

const std::string kDir = support::BuildPath(BENCH_MEDIA_CACHE);
constexpr int kFrames = 500;  // 20 s at 25 per second
constexpr double kVideoSeconds = 20.0;

struct SFixtures {
    std::string h264, alaw;
    std::string stream;  // device stream, video and A-law
    std::vector<devstream::SFrameMark> marks;
    bool ok = false;
};

bool Make(SFixtures& f) {
    f.h264 = benchkit::Clip1080p25(kDir);
    if (f.h264.empty()) return false;
    f.alaw = benchkit::Alaw8k(kDir, static_cast<int>(kVideoSeconds));
    if (f.alaw.empty()) return false;
    devstream::SStreamShape s;
    s.width = 1920;
    s.height = 1080;
    s.audio = devstream::SplitFixed(devstream::ReadFile(f.alaw), 320);
    s.audioCodec = 14;
    s.audioRateCode = 2;
    f.stream = devstream::Build(devstream::SplitH264(devstream::ReadFile(f.h264)), s, &f.marks);
    return !f.stream.empty();
}

const SFixtures& Fixtures() {
    return benchkit::MadeOnce<SFixtures, Make>();
}

// ffmpeg -threads 1 on one input, started now; Wait gives its CPU and wall seconds.
class CFfmpeg {
public:
    CFfmpeg(const std::string& in, const std::vector<std::string>& inputArgs)
        : m_t0(WallS()), m_pid(benchkit::StartTool(benchkit::FfmpegDecodeArgs(in, inputArgs))) {}
    bool Wait(double* cpuS, double* wallS) {
        const benchkit::SToolRun r = benchkit::WaitTool(m_pid, m_t0);
        if (!r.ok) return false;
        *wallS = r.wallS;
        *cpuS = r.cpuS;
        return true;
    }

private:
    double m_t0;
    pid_t m_pid;
};

bool RunFfmpeg(const std::string& in, const std::vector<std::string>& inputArgs, double* cpuS,
               double* wallS) {
    return CFfmpeg(in, inputArgs).Wait(cpuS, wallS);
}

// Stands for the drawer and the player: counts pictures, waits for answers.
class CSinkObj : public CMSGObject {
public:
    int OnMsg(XMSG* m) override {
        {
            std::lock_guard<std::mutex> g(m_mu);
            if (m->id == EMSG_DRAW_PICTURE) ++m_nPictures;
            m_ids.push_back(m->id);
        }
        m_cv.notify_all();
        return CMSGObject::OnMsg(m);
    }
    bool Wait(int id, int seconds) {
        std::unique_lock<std::mutex> l(m_mu);
        return m_cv.wait_for(l, std::chrono::seconds(seconds),
                             [&] { return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end(); });
    }
    // Waits until more than |n| pictures came.
    bool WaitPictures(int n, int seconds) {
        std::unique_lock<std::mutex> l(m_mu);
        return m_cv.wait_for(l, std::chrono::seconds(seconds), [&] { return m_nPictures.load() > n; });
    }
    std::atomic<int> m_nPictures{0};

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<int> m_ids;
};

void PostBytes(int h, const char* p, size_t n, int kind, int end) {
    XData* d = n ? new XData(p, static_cast<int>(n)) : nullptr;
    PostMsg(h, new XMSG(-1, ECMD_MEDIA_DATA, 0, kind, end, d ? d->m_pBuf : nullptr, nullptr, d));
}

struct SRun {
    double cpuS = 0;
    double wallS = 0;
    int pictures = 0;
    bool ok = false;
};

// One decoder with a sink drawer and a sink player; |feed| posts the data.
template <class Feed>
SRun RunDecoder(int mode, int speedStep, bool sound, Feed feed) {
    SRun r;
    auto* drawer = new CSinkObj;
    auto* player = new CSinkObj;
    auto* dec = new CDecoder(mode);
    const int h = dec->GetHandle();
    SetObjUser(h, player->GetHandle());
    PostMsg(h, new XMSG(-1, EMSG_DEC_START, drawer->GetHandle()));
    if (player->Wait(EMSG_DEC_START, 10)) {
        if (speedStep) PostMsg(h, new XMSG(-1, EMSG_SET_PLAY_SPEED, speedStep));
        if (sound) PostMsg(h, new XMSG(-1, EMSG_SET_VOLUME, 100));
        const double c0 = ProcessCpuS(), t0 = WallS();
        feed(h);
        r.ok = player->Wait(EMSG_ON_PLAY_END, 120);
        r.cpuS = ProcessCpuS() - c0;
        r.wallS = WallS() - t0;
        r.pictures = drawer->m_nPictures.load();
    }
    DestroyObj(h);
    DestroyObj(player->GetHandle());
    DestroyObj(drawer->GetHandle());
    return r;
}

// Live: each frame posted when it is due on the SDK clock (video and audio
// frames every 40 ms each), then the end of the stream. |nMarks| frames of
// the stream (all: 0).
SRun Live(const SFixtures& fx, size_t nMarks = 0) {
    const size_t marks = nMarks ? std::min(nMarks, fx.marks.size()) : fx.marks.size();
    return RunDecoder(4, 0, true, [&](int h) {
        const uint64_t start = XClock::NowMs();
        size_t i = 0;
        while (i < marks) {
            const uint64_t due = start + static_cast<uint64_t>(fx.marks[i].index) * 40;
            const uint64_t now = XClock::NowMs();
            if (now < due) XClock::SleepMs(static_cast<int64_t>(due - now));
            // Every frame due by now, in one post.
            size_t j = i;
            const uint64_t at = XClock::NowMs();
            while (j < marks && start + static_cast<uint64_t>(fx.marks[j].index) * 40 <= at) ++j;
            const size_t from = fx.marks[i].offset;
            const size_t to = j < fx.marks.size() ? fx.marks[j].offset : fx.stream.size();
            PostBytes(h, fx.stream.data() + from, to - from, 0, 0);
            i = j;
        }
        PostBytes(h, nullptr, 0, 0, -1);
    });
}

// Playback: everything at once, 32 KiB packets, the end mark on the last.
SRun Playback(const SFixtures& fx) {
    return RunDecoder(100, 3, false, [&](int h) {
        constexpr size_t kPacket = 32 * 1024;
        for (size_t at = 0; at < fx.stream.size(); at += kPacket) {
            const size_t n = std::min(kPacket, fx.stream.size() - at);
            PostBytes(h, fx.stream.data() + at, n, 1, at + n >= fx.stream.size() ? -1 : 0);
        }
    });
}

// Once: the runtime, and a short live run that opens the sound output and
// the decoder pool and warms the picture buffers (not measured).
void Prepare() {
    static bool once = [] {
        setenv("ALSOFT_DRIVERS", "null", 1);
        InitXBase(5);
        // Answers meant for the application's windows go to the object named.
        SetPostMsgToWndSink([](int hWnd, XMSG* m) {
            const int r = PostMsg(hWnd, m);
            m->Release();
            return r;
        });
        SetLogFlags(0);
        Live(Fixtures(), 200);
        return true;
    }();
    (void)once;
}

void BM_Decoder_Live_1080p25_ALaw_SoundOn(benchmark::State& state) {
    const SFixtures& fx = Fixtures();
    if (!fx.ok) {
        state.SkipWithError("fixtures could not be made");
        return;
    }
    Prepare();
    for (auto _ : state) {
        // The reference runs while ours does, so that both see the same
        // machine (ours needs a small part of one processor).
        CFfmpeg video(fx.h264, {});
        CFfmpeg audio(fx.alaw, {"-f", "alaw", "-ar", "8000", "-ac", "1"});
        const SRun ours = Live(fx);
        double vCpu = 0, vWall = 0, aCpu = 0, aWall = 0;
        const bool refOk = video.Wait(&vCpu, &vWall) && audio.Wait(&aCpu, &aWall);
        if (!ours.ok || !refOk) {
            state.SkipWithError(ours.ok ? "ffmpeg failed" : "no end report");
            return;
        }
        state.SetIterationTime(ours.wallS);
        state.counters["our_cpu_per_video_s"] = ours.cpuS / kVideoSeconds;
        state.counters["ffmpeg_cpu_per_video_s"] = (vCpu + aCpu) / kVideoSeconds;
        state.counters["cpu_ratio"] = ours.cpuS / (vCpu + aCpu);
        state.counters["pictures"] = ours.pictures;
    }
}

void BM_Decoder_Playback_Step3_SoundOff(benchmark::State& state) {
    const SFixtures& fx = Fixtures();
    if (!fx.ok) {
        state.SkipWithError("fixtures could not be made");
        return;
    }
    Prepare();
    for (auto _ : state) {
        const SRun ours = Playback(fx);
        double cpu = 0, wall = 0;
        if (!ours.ok || !RunFfmpeg(fx.h264, {}, &cpu, &wall)) {
            state.SkipWithError(ours.ok ? "ffmpeg failed" : "no end report");
            return;
        }
        state.SetIterationTime(ours.wallS);
        state.counters["our_cpu_per_video_s"] = ours.cpuS / kVideoSeconds;
        state.counters["ffmpeg_cpu_per_video_s"] = cpu / kVideoSeconds;
        state.counters["cpu_ratio"] = ours.cpuS / cpu;
        state.counters["pictures"] = ours.pictures;
    }
}

// Posts the stream's frames [from, to) (marks), the end mark on the last when |end|.
void PostMarks(int h, const SFixtures& fx, size_t from, size_t to, bool end) {
    const size_t a = fx.marks[from].offset;
    const size_t b = to < fx.marks.size() ? fx.marks[to].offset : fx.stream.size();
    PostBytes(h, fx.stream.data() + a, b - a, 1, end ? -1 : 0);
}

// The first mark of the key frame of picture |index| or later.
size_t KeyMarkFrom(const SFixtures& fx, int index) {
    for (size_t i = 0; i < fx.marks.size(); ++i)
        if (fx.marks[i].kind == 'I' && fx.marks[i].index >= index) return i;
    return fx.marks.size();
}

void BM_Decoder_Playback_Step3_Seek(benchmark::State& state) {
    const SFixtures& fx = Fixtures();
    if (!fx.ok) {
        state.SkipWithError("fixtures could not be made");
        return;
    }
    Prepare();
    const size_t second = KeyMarkFrom(fx, 50), middle = KeyMarkFrom(fx, kFrames / 2);
    const size_t after = KeyMarkFrom(fx, kFrames / 2 + 50);
    if (second >= fx.marks.size() || after >= fx.marks.size()) {
        state.SkipWithError("no key frames where expected");
        return;
    }
    for (auto _ : state) {
        auto* drawer = new CSinkObj;
        auto* player = new CSinkObj;
        auto* dec = new CDecoder(100);
        const int h = dec->GetHandle();
        SetObjUser(h, player->GetHandle());
        PostMsg(h, new XMSG(-1, EMSG_DEC_START, drawer->GetHandle()));
        bool ok = player->Wait(EMSG_DEC_START, 10);
        double ms = 0;
        if (ok) {
            PostMsg(h, new XMSG(-1, EMSG_SET_PLAY_SPEED, 3));
            PostMarks(h, fx, 0, second, false);
            ok = drawer->WaitPictures(0, 30);
        }
        if (ok) {
            const double t0 = WallS();
            PostMsgFront(h, new XMSG(-1, EMSG_CLEAR_FRAMES));
            // The answer to a later message tells that the clear was done:
            // pictures counted after it are of the new place.
            PostMsg(h, new XMSG(drawer->GetHandle(), EMSG_GET_BUFFER_STATE, 0, 0, 0, nullptr, nullptr,
                                nullptr, 0, drawer->GetHandle()));
            ok = drawer->Wait(EMSG_GET_BUFFER_STATE, 30);
            const int before = drawer->m_nPictures.load();
            PostMarks(h, fx, middle, after, true);
            ok = ok && drawer->WaitPictures(before, 30);
            ms = (WallS() - t0) * 1e3;
        }
        DestroyObj(h);
        DestroyObj(player->GetHandle());
        DestroyObj(drawer->GetHandle());
        if (!ok) {
            state.SkipWithError("no picture after the seek");
            return;
        }
        state.SetIterationTime(ms / 1e3);
        state.counters["seek_first_picture_ms"] = ms;
    }
}

BENCHKIT_TIMED_RUNS(BM_Decoder_Live_1080p25_ALaw_SoundOn);
BENCHKIT_TIMED_RUNS(BM_Decoder_Playback_Step3_SoundOff);
BENCHKIT_TIMED_RUNS(BM_Decoder_Playback_Step3_Seek);

}  // namespace

BENCHMARK_RATIO_MAIN()
