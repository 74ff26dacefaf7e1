// Recording and demultiplexing cost beside the ffmpeg tool on the same
// input, measured in the same run:
//   - MP4: a 10-minute 1080p25 4 Mbit/s device stream with device AAC
//     through CMediaMp4File::Write in 64 KiB blocks, beside
//     `ffmpeg -f h264 -i v.h264 -i a.aac -c copy out.mp4`: process CPU and
//     wall time, ratios ours / ffmpeg.
//   - DSS: the same video as a transport stream in one-second HLS
//     segments pushed whole through CDemuxer to a counting object, beside
//     `ffmpeg -i v.ts -map 0:v -c copy -f null -`: CPU ratio.
// The fixtures are made once with ffmpeg and kept in the build folder (the
// 20-second 1080p clip and the 10-minute AAC are shared with
// bench_media_decode).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "BenchKit.h"
#include "BenchMedia.h"
#include "BenchRatio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "DevStream.h"
#include "sdk/media/Demuxer.h"
#include "sdk/media/MediaFile.h"
#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "tests/support/TreePaths.h"

extern char** environ;

namespace {

using benchkit::MadeFile;
using benchkit::ProcessCpuS;
using benchkit::WallS;

const std::string kDir = support::BuildPath(BENCH_MEDIA_CACHE);
constexpr int kRepeats = 30;  // 20-second clips in the 10-minute video

struct SFixtures {
    std::string h264, aac, ts;      // ffmpeg's inputs
    std::string deviceStream;       // our MP4 input
    std::vector<std::string> segs;  // our demuxer input
    size_t videoFrames = 0;
    bool ok = false;
};

bool Fail(const std::string& what) {
    fprintf(stderr, "fixture: %s\n", what.c_str());
    return false;
}

bool Make(SFixtures& f) {
    f.h264 = benchkit::Clip1080p25Repeated(kDir, kRepeats);
    if (f.h264.empty()) return false;
    f.aac = benchkit::Aac16k600s(kDir);
    if (f.aac.empty()) return false;
    f.ts = kDir + "/1080p25_4M_600s.ts";
    std::string err;
    const std::string segDir = kDir + "/ts600";
    const std::string list = segDir + "/list.m3u8";
    if (!MadeFile(list)) {
        mkdir(segDir.c_str(), 0755);
        if (!devstream::RunFfmpeg({"-framerate", "25", "-f", "h264", "-i", f.h264, "-c", "copy", "-f", "hls",
                                   "-hls_time", "1", "-hls_flags", "split_by_time", "-hls_list_size", "0",
                                   "-hls_segment_filename", segDir + "/s%04d.ts", list},
                                  &err))
            return Fail(err);
    }
    std::string ts;
    for (int i = 0;; ++i) {
        char name[32];
        snprintf(name, sizeof name, "/s%04d.ts", i);
        if (!MadeFile(segDir + name)) break;
        f.segs.push_back(devstream::ReadFile(segDir + name));
        ts += f.segs.back();
    }
    if (f.segs.size() < 500) return Fail("too few segments");
    if (!MadeFile(f.ts) && !devstream::WriteFile(f.ts, ts)) return Fail("cannot write " + f.ts);
    const auto pictures = devstream::SplitH264(devstream::ReadFile(f.h264));
    f.videoFrames = pictures.size();
    f.deviceStream = devstream::Build(pictures, benchkit::Shape1080pAac(f.aac));
    return true;
}

const SFixtures& Fixtures() {
    return benchkit::MadeOnce<SFixtures, Make>();
}

void BM_Mp4Record_1080p_600s(benchmark::State& state) {
    const SFixtures& fx = Fixtures();
    if (!fx.ok) {
        state.SkipWithError("fixtures could not be made");
        return;
    }
    SetLogFlags(0);
    const std::string ours = kDir + "/ours.mp4";
    const std::string theirs = kDir + "/ffmpeg.mp4";
    for (auto _ : state) {
        const double c0 = ProcessCpuS(), t0 = WallS();
        {
            CMediaMp4File w(ours.c_str());
            if (w.Open() != 0) {
                state.SkipWithError("open failed");
                return;
            }
            constexpr size_t kBlock = 64 * 1024;
            for (size_t at = 0; at < fx.deviceStream.size(); at += kBlock)
                w.Write(fx.deviceStream.data() + at,
                        static_cast<int>(std::min(kBlock, fx.deviceStream.size() - at)));
            w.Close();
        }
        const double ourCpu = ProcessCpuS() - c0, ourWall = WallS() - t0;
        const benchkit::SToolRun ff =
            benchkit::RunFfmpeg({"-f", "h264", "-i", fx.h264, "-i", fx.aac, "-c", "copy", theirs});
        if (!ff.ok) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        benchkit::CountVsFfmpeg(state, ourCpu, ourWall, ff.cpuS, ff.wallS);
        struct stat a {
        }, b{};
        stat(ours.c_str(), &a);
        stat(theirs.c_str(), &b);
        state.counters["size_ratio"] = static_cast<double>(a.st_size) / static_cast<double>(b.st_size);
        unlink(ours.c_str());
        unlink(theirs.c_str());
    }
}

// Counts the frames the demuxer posts.
class CFrameCounter : public CMSGObject {
public:
    int OnMsg(XMSG* m) override {
        if (m->id == EMSG_SOURCE_FRAME) {
            std::lock_guard<std::mutex> g(mu);
            ++count;
            cv.notify_all();
        }
        return CMSGObject::OnMsg(m);
    }
    bool WaitFor(size_t n, int seconds) {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::seconds(seconds), [&] { return count >= n; });
    }
    std::mutex mu;
    std::condition_variable cv;
    size_t count = 0;
};

void BM_DssDemux_1080p_600s(benchmark::State& state) {
    const SFixtures& fx = Fixtures();
    if (!fx.ok) {
        state.SkipWithError("fixtures could not be made");
        return;
    }
    SetLogFlags(0);
    InitXBase(4);
    for (auto _ : state) {
        auto* counter = new CFrameCounter;
        const int h = counter->GetHandle();
        // The segments as they arrive from the network, before the clock starts.
        std::vector<XData*> chunks;
        for (const std::string& s : fx.segs) {
            chunks.push_back(new XData(s.data(), static_cast<int>(s.size())));
            chunks.back()->AddRef();
        }
        const double c0 = ProcessCpuS(), t0 = WallS();
        bool done;
        {
            CDemuxer d(h);
            for (XData* x : chunks) {
                d.PushData(x);
                x->Release();
            }
            done = counter->WaitFor(fx.videoFrames, 600);
        }
        const double ourCpu = ProcessCpuS() - c0, ourWall = WallS() - t0;
        state.counters["frames"] = static_cast<double>(counter->count);
        DestroyObj(h);
        if (!done) {
            state.SkipWithError("not every frame arrived");
            return;
        }
        const benchkit::SToolRun ff =
            benchkit::RunFfmpeg({"-i", fx.ts, "-map", "0:v", "-c", "copy", "-f", "null", "-"});
        if (!ff.ok) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        benchkit::CountVsFfmpeg(state, ourCpu, ourWall, ff.cpuS, ff.wallS);
    }
}

BENCHKIT_TIMED_RUNS(BM_Mp4Record_1080p_600s);
BENCHKIT_TIMED_RUNS(BM_DssDemux_1080p_600s);

}  // namespace

BENCHMARK_RATIO_MAIN()
