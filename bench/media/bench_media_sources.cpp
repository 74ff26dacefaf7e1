// Network stream sources beside the ffmpeg tool on the same server:
//   - RTSP: a 1080p, 4 Mbit/s, 20-second H.264 clip from GStreamer's RTSP
//     server through CRtspClient (interleaved RTP over TCP, frames posted to
//     a counting object), CPU seconds of this process while it plays, beside
//     `ffmpeg -rtsp_transport tcp -i rtsp://... -c copy -f null -` on the
//     same server (the child's CPU seconds). Counter "cpu_ratio": ours /
//     ffmpeg's (target: at most 1.5).
// The clip is made once with ffmpeg into BENCH_MEDIA_CACHE.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "BenchRatio.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "sdk/media/RtspClient.h"
#include "sdk/runtime/XObjTable.h"
#include "support/GstRtspServer.h"

extern char** environ;

namespace {

const std::string kCache = BENCH_MEDIA_CACHE;

double ProcessCpuS() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

const std::string& Clip() {
    static const std::string path = [] {
        const std::string p = kCache + "/rtsp_1080p_4M_20s.mp4";
        struct stat st {};
        if (stat(p.c_str(), &st) != 0) {
            (void)system(("mkdir -p " + kCache).c_str());
            (void)system(
                ("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 20 "
                 "-c:v libx264 -preset veryfast -b:v 4M -maxrate 4M -bufsize 8M -g 50 -bf 0 "
                 "-pix_fmt yuv420p " +
                 p + ".tmp.mp4 && mv " + p + ".tmp.mp4 " + p)
                    .c_str());
        }
        return p;
    }();
    return path;
}

// Counts the frames it is sent and notes the time of the last one.
class CCounter : public CMSGObject {
public:
    int OnMsg(XMSG* m) override {
        if (m->id == EMSG_MEDIA_FRAME) {
            frames.fetch_add(1);
            last.store(std::chrono::steady_clock::now().time_since_epoch().count());
        } else if (m->id == EMSG_MEDIA_START) {
            answered.store(m->param1 == 0 ? 1 : -1);
        }
        return CMSGObject::OnMsg(m);
    }
    std::atomic<int> frames{0};
    std::atomic<int> answered{0};
    std::atomic<int64_t> last{0};
};

// Plays the stream until it has been quiet for 2 s after frames came.
double PlayOurs(int port, int* frames) {
    CCounter* counter = new CCounter();
    const double c0 = ProcessCpuS();
    const int client = (new CRtspClient(counter->GetHandle()))->GetHandle();
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/abc.sdp";
    const std::string packed = url + std::string(1, '\0') + "127.0.0.1";
    PostMsg(client, new XMSG(counter->GetHandle(), EMSG_MEDIA_START, port, 0, 0, nullptr, nullptr,
                             new XData(packed.data(), static_cast<int>(packed.size()), 1)));
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto now = std::chrono::steady_clock::now();
        if (counter->answered.load() < 0 || now - start > std::chrono::seconds(60)) break;
        const int64_t last = counter->last.load();
        if (counter->frames.load() > 0 && now.time_since_epoch().count() - last > 2'000'000'000LL) break;
    }
    const double cpu = ProcessCpuS() - c0;
    *frames = counter->frames.load();
    DestroyObj(client);
    DestroyObj(counter->GetHandle());
    return cpu;
}

double PlayFfmpeg(int port) {
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/abc.sdp";
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport",
                                     "tcp",    "-i",       url,  "-c",    "copy",
                                     "-f",     "null",     "-"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) return -1;
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

void BM_Rtsp_1080p_4M_20s(benchmark::State& state) {
    static bool init = (InitXBase(4), true);
    (void)init;
    const std::string& clip = Clip();
    for (auto _ : state) {
        support::GstRtspServer ours(RTSP_SERVER_SCRIPT, clip);
        if (ours.Port() <= 0) {
            state.SkipWithError("GStreamer's RTSP server did not start");
            return;
        }
        int frames = 0;
        const double ourCpu = PlayOurs(ours.Port(), &frames);
        support::GstRtspServer theirs(RTSP_SERVER_SCRIPT, clip);
        const double ffCpu = PlayFfmpeg(theirs.Port());
        // A failed player shows as zero frames or CPU (skipping one
        // repetition with an error breaks the library's statistics).
        if (ffCpu <= 0 || frames == 0)
            fprintf(stderr, "a player failed: %d frames, ffmpeg %.2f s\n", frames, ffCpu);
        state.SetIterationTime(ourCpu);
        state.counters["our_cpu_s"] = ourCpu;
        state.counters["ffmpeg_cpu_s"] = ffCpu;
        state.counters["cpu_ratio"] = ffCpu > 0 ? ourCpu / ffCpu : 0;
        state.counters["frames"] = frames;
    }
}

BENCHMARK(BM_Rtsp_1080p_4M_20s)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_RATIO_MAIN()
