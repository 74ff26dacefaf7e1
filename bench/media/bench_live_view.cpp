// The live view's picture path: a 640x360 25 fps device stream posted at its
// own pace to the decoder object, whose pictures go to the drawing object and
// on to a video view of the same size (the view only counts them), beside
// `ffmpeg -threads 1 -i same.h264 -pix_fmt rgba -f null -` decoding the same
// stream to RGBA, run at the same time. Counters:
//   - cpu_ratio: our process CPU time over ffmpeg's (target at most 2);
//   - wakeups_per_s: voluntary context switches of the SDK's threads per
//     second of the run (the feeding thread left out; target at most 100);
//   - threads: the process's threads at the end of the run.
// The fixture is made once with ffmpeg and kept in the build folder.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchKit.h"
#include "BenchRatio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DevStream.h"
#include "sdk/media/Decoder.h"
#include "sdk/media/Draw.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XMainQueue.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XWndSink.h"
#include "tests/support/ThreadStatus.h"
#include "tests/support/TreePaths.h"

extern char** environ;

namespace {

const std::string kDir = support::BuildPath(BENCH_MEDIA_CACHE);
constexpr int kW = 640, kH = 360;
constexpr int kFrames = 250;  // 10 s at 25 per second
constexpr double kVideoSeconds = 10.0;

const bool kNotes = benchratio::SetRatioNote("BM_LiveView_640x360 cpu_ratio", "(target <= 2)");

bool Exists(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && st.st_size > 0;
}

struct SFixture {
    std::string h264;
    std::string stream;
    std::vector<devstream::SFrameMark> marks;
    bool ok = false;
};

const SFixture& Fixture() {
    static SFixture fx = [] {
        SFixture f;
        mkdir(kDir.c_str(), 0755);
        f.h264 = kDir + "/360p25_10s.h264";
        std::string err;
        devstream::SVideoShape v;
        v.width = kW;
        v.height = kH;
        v.frames = kFrames;
        v.fps = 25;
        v.gop = 50;
        v.bitrateKbps = 1000;
        v.preset = "veryfast";
        if (!Exists(f.h264) && !devstream::MakeH264(f.h264, v, &err)) {
            fprintf(stderr, "fixture: %s\n", err.c_str());
            return f;
        }
        devstream::SStreamShape s;
        s.width = kW;
        s.height = kH;
        f.stream = devstream::Build(devstream::SplitH264(devstream::ReadFile(f.h264)), s, &f.marks);
        f.ok = !f.stream.empty();
        return f;
    }();
    return fx;
}

using benchkit::ProcessCpuS;
using benchkit::WallS;

// Every thread but |skipTid|; threads that ended in between are not counted
// (the SDK's threads live for the run).
support::SThreadStatuses ThreadsExcept(long skipTid) {
    support::SThreadStatuses out = support::ThreadStatuses();
    out.erase(skipTid);
    return out;
}

// The sum of the voluntary switches made between two readings; the busiest
// threads (id: per second) printed for the reader.
long SwitchesBetween(const support::SThreadStatuses& before, const support::SThreadStatuses& after,
                     double seconds) {
    std::vector<std::pair<long, long>> busy;
    const long sum = support::VoluntarySwitchesBetween(before, after, &busy);
    std::sort(busy.rbegin(), busy.rend());
    fprintf(stderr, "wake-ups by thread:");
    for (const auto& [d, tid] : busy)
        if (d > 0) fprintf(stderr, " %ld=%.0f/s", tid, d / seconds);
    fprintf(stderr, "\n");
    return sum;
}

class CFfmpegRgba {
public:
    explicit CFfmpegRgba(const std::string& in) {
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v",   "error", "-threads", "1", "-i",
                                         in,       "-pix_fmt", "rgba", "-f",    "null",     "-"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) m_pid = 0;
    }
    bool Wait(double* cpuS) {
        if (m_pid <= 0) return false;
        int status = 0;
        rusage ru{};
        if (wait4(m_pid, &status, 0, &ru) != m_pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return false;
        *cpuS =
            ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
        return true;
    }

private:
    pid_t m_pid = 0;
};

// The view: counts the pictures shown.
class CCountingView : public IVideoView {
public:
    void GetSize(int* w, int* h) override {
        *w = kW;
        *h = kH;
    }
    double GetScale() override { return 1.0; }
    void Present(const uint8_t* p, int, int) override {
        benchmark::DoNotOptimize(p);
        m_nShown.fetch_add(1);
    }
    std::atomic<int> m_nShown{0};
};

// Stands for the player: waits for the decoder's answers.
class CPlayerObj : public CMSGObject {
public:
    int OnMsg(XMSG* m) override {
        {
            std::lock_guard<std::mutex> g(m_mu);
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

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<int> m_ids;
};

void PostBytes(int h, const char* p, size_t n, int end) {
    XData* d = n ? new XData(p, static_cast<int>(n)) : nullptr;
    PostMsg(h, new XMSG(-1, ECMD_MEDIA_DATA, 0, 0, end, d ? d->m_pBuf : nullptr, nullptr, d));
}

struct SRun {
    double cpuS = 0, wallS = 0;
    long switches = 0;
    long threads = 0;
    int shown = 0;
    bool ok = false;
};

SRun Live(const SFixture& fx, size_t nMarks = 0) {
    SRun r;
    const size_t marks = nMarks ? std::min(nMarks, fx.marks.size()) : fx.marks.size();
    auto view = std::make_shared<CCountingView>();
    auto* draw = new CDraw(view);
    auto* player = new CPlayerObj;
    auto* dec = new CDecoder(4);
    const int h = dec->GetHandle();
    SetObjUser(h, player->GetHandle());
    PostMsg(draw->GetHandle(), new XMSG(-1, EMSG_DRAW_START));
    PostMsg(h, new XMSG(-1, EMSG_DEC_START, draw->GetHandle()));
    if (player->Wait(EMSG_DEC_START, 10)) {
        const long self = syscall(SYS_gettid);
        const auto s0 = ThreadsExcept(self);
        const double c0 = ProcessCpuS(), t0 = WallS();
        const uint64_t start = XClock::NowMs();
        size_t i = 0;
        while (i < marks) {
            const uint64_t due = start + static_cast<uint64_t>(fx.marks[i].index) * 40;
            const uint64_t now = XClock::NowMs();
            if (now < due) XClock::SleepMs(static_cast<int64_t>(due - now));
            size_t j = i;
            const uint64_t at = XClock::NowMs();
            while (j < marks && start + static_cast<uint64_t>(fx.marks[j].index) * 40 <= at) ++j;
            const size_t from = fx.marks[i].offset;
            const size_t to = j < fx.marks.size() ? fx.marks[j].offset : fx.stream.size();
            PostBytes(h, fx.stream.data() + from, to - from, 0);
            i = j;
        }
        PostBytes(h, nullptr, 0, -1);
        r.ok = player->Wait(EMSG_ON_PLAY_END, 60);
        r.cpuS = ProcessCpuS() - c0;
        r.wallS = WallS() - t0;
        r.switches = SwitchesBetween(s0, ThreadsExcept(self), r.wallS);
        r.threads = static_cast<long>(support::ThreadStatuses().size());
        r.shown = view->m_nShown.load();
    }
    DestroyObj(h);
    DestroyObj(player->GetHandle());
    DestroyObj(draw->GetHandle());
    return r;
}

void Prepare() {
    static bool once = [] {
        InitXBase(5);
        // The drawer's set-up runs on the calling thread.
        SetMainQueueHook([](MainQueueJob job) { job(); });
        SetPostMsgToWndSink([](int hWnd, XMSG* m) {
            const int r = PostMsg(hWnd, m);
            m->Release();
            return r;
        });
        SetLogFlags(0);
        Live(Fixture(), 50);
        return true;
    }();
    (void)once;
}

void BM_LiveView_640x360(benchmark::State& state) {
    const SFixture& fx = Fixture();
    if (!fx.ok) {
        state.SkipWithError("fixture could not be made");
        return;
    }
    Prepare();
    for (auto _ : state) {
        CFfmpegRgba ref(fx.h264);
        const SRun ours = Live(fx);
        double refCpu = 0;
        const bool refOk = ref.Wait(&refCpu);
        if (!ours.ok || !refOk || refCpu <= 0) {
            state.SkipWithError(ours.ok ? "ffmpeg failed" : "no end report");
            return;
        }
        state.SetIterationTime(ours.wallS);
        state.counters["our_cpu_per_video_s"] = ours.cpuS / kVideoSeconds;
        state.counters["ffmpeg_cpu_per_video_s"] = refCpu / kVideoSeconds;
        state.counters["cpu_ratio"] = ours.cpuS / refCpu;
        state.counters["wakeups_per_s"] = static_cast<double>(ours.switches) / ours.wallS;
        state.counters["threads"] = static_cast<double>(ours.threads);
        state.counters["shown"] = ours.shown;
    }
}
BENCHMARK(BM_LiveView_640x360)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_RATIO_MAIN()
