// A record download by time into MP4 beside the ffmpeg tool, measured in
// the same run: the emulated device (in this process) sends a 10-minute
// 1080p25 4 Mbit/s recording with device AAC as fast as the link takes it
// to a CNetFileDownloadByTime over the download device of the registry;
// the wall time from the start request to the end report (5117) beside
// `ffmpeg -f h264 -i v.h264 -c copy out.mp4` on the same video. Beside the
// ratio, the growth of the process's resident memory during the download
// (its peak less what it was at the start, sampled every 10 ms) in MB and
// as a share of the written file: a download whose memory follows the file
// shows a share near 1 or more, a bounded one a small share that falls as
// files grow.
//
// The timed span holds what ffmpeg, reading a local file, does not: the
// login to the device and the claim of the media link. Counter
// "start_answer_s" (to the start report 5116) shows that share; on loopback
// it is a few milliseconds, so the ratio stays the whole download's.
//
// The registry searches the LAN, so the program runs in a private network
// namespace. The fixtures are made once with ffmpeg and kept in the build
// folder (shared with bench_media_record).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "BenchKit.h"
#include "BenchMedia.h"
#include "BenchRatio.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DevEmu.h"
#include "DevStream.h"
#include "MediaSim.h"
#include "ReqSim.h"
#include "sdk/device/DataCenter.h"
#include "sdk/media/MediaPlayer.h"
#include "sdk/media/NetFileDownload.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XWndSink.h"
#include "tests/support/TreePaths.h"

extern char** environ;

namespace {

using benchkit::WallS;

const std::string kDir = support::BuildPath(BENCH_MEDIA_CACHE);
constexpr int kRepeats = 30;  // 20-second clips in the 10-minute video
constexpr int kWnd = 0x7201;

struct SFixtures {
    std::string h264, aac, deviceStream;
    bool ok = false;
};

bool Make(SFixtures& f) {
    f.h264 = benchkit::Clip1080p25Repeated(kDir, kRepeats);
    if (f.h264.empty()) return false;
    f.aac = benchkit::Aac16k600s(kDir);
    if (f.aac.empty()) return false;
    devstream::SStreamShape s = benchkit::Shape1080pAac(f.aac);
    s.start = 1709283600;  // 2024-03-01 around 10:00 local
    f.deviceStream = devstream::Build(devstream::SplitH264(devstream::ReadFile(f.h264)), s);
    return true;
}

const SFixtures& Fixtures() {
    return benchkit::MadeOnce<SFixtures, Make>();
}

// Resident bytes of this process.
int64_t ResidentBytes() {
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long size = 0, resident = 0;
    const int n = fscanf(f, "%ld %ld", &size, &resident);
    fclose(f);
    return n == 2 ? static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE) : 0;
}

// The peak of ResidentBytes while it lives, sampled on a thread of its own.
class CPeakResident {
public:
    CPeakResident() : m_start(ResidentBytes()), m_peak(m_start) {
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> l(m_mu);
            while (!m_stop) {
                const int64_t now = ResidentBytes();
                if (now > m_peak) m_peak = now;
                m_cv.wait_for(l, std::chrono::milliseconds(10));
            }
        });
    }
    ~CPeakResident() { Stop(); }
    // The peak's growth over the start, in bytes.
    int64_t Stop() {
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_stop = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable()) m_thread.join();
        const int64_t now = ResidentBytes();
        if (now > m_peak) m_peak = now;
        return m_peak - m_start;
    }

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_stop = false;
    const int64_t m_start;
    int64_t m_peak;
    std::thread m_thread;
};

// The end reports of the downloads, by sequence number.
struct SEnds {
    std::mutex mu;
    std::condition_variable cv;
    std::map<int, int> ends;
    std::map<int, double> starts;  // wall time of the start report
};

void BM_DownloadByTimeToMp4_1080p_600s(benchmark::State& state) {
    const SFixtures& fx = Fixtures();
    if (!fx.ok) {
        state.SkipWithError("fixtures could not be made");
        return;
    }
    SetLogFlags(0);
    SetTraceOn(false);
    InitXBase(5);
    if (!CDataCenter::Instance()) {
        SInitParam init{};
        init.nLoginTypeIndex = 5;
        CDataCenter::CreateInstance(nullptr, &init, 0, "", 0);
    }
    auto ends = std::make_shared<SEnds>();
    SetPostMsgToWndSink([ends](int, XMSG* m) {
        if (m->id == EMSG_ON_DOWNLOAD_START) {
            std::lock_guard<std::mutex> g(ends->mu);
            ends->starts.emplace(m->seq, WallS());
        }
        if (m->id == EMSG_ON_DOWNLOAD_COMPLETE) {
            std::lock_guard<std::mutex> g(ends->mu);
            ends->ends[m->seq] = m->param1;
            ends->cv.notify_all();
        }
        m->Release();
        return 0;
    });
    devemu::Options opt;
    opt.bindAddr = "127.0.0.1";
    opt.port = 0;
    devemu::DevEmu emu(opt);
    auto media = std::make_unique<devemu::MediaSim>(emu);
    auto sim = std::make_unique<devemu::ReqSim>(emu);
    media->SetDownload(fx.deviceStream, 32 * 1024);
    if (!emu.Start()) {
        state.SkipWithError("device did not start");
        return;
    }
    SDBDeviceInfo d{};
    snprintf(d.Devmac, sizeof d.Devmac, "127.0.0.1");
    snprintf(d.loginName, sizeof d.loginName, "admin");
    d.nPort = emu.Port();
    CDataCenter::Instance()->AddDevInfo(&d);

    D264_AVI_FINDINFO span{};
    SecondsToDateTime(1709283600, &span.startTime);
    SecondsToDateTime(1709283600 + 600, &span.endTime);
    const std::string ours = kDir + "/download.mp4";
    const std::string theirs = kDir + "/download_ffmpeg.mp4";
    int seq = 0;
    for (auto _ : state) {
        ++seq;
        CPeakResident resident;
        const double t0 = WallS();
        const int h = (new CNetFileDownloadByTime(kWnd, d.Devmac, span, ours.c_str(), seq))->GetHandle();
        PostMsg(h, new XMSG(-1, EMSG_START_PLAY));
        int result = -1;
        {
            std::unique_lock<std::mutex> l(ends->mu);
            if (!ends->cv.wait_for(l, std::chrono::seconds(600), [&] { return ends->ends.count(seq) > 0; })) {
                state.SkipWithError("no end report");
                break;
            }
            result = ends->ends[seq];
            auto started = ends->starts.find(seq);
            state.counters["start_answer_s"] = started != ends->starts.end() ? started->second - t0 : -1;
        }
        const double ourWall = WallS() - t0;
        const double growth = static_cast<double>(resident.Stop());
        struct stat written {};
        stat(ours.c_str(), &written);
        const benchkit::SToolRun ff =
            result == 0 ? benchkit::RunFfmpeg({"-f", "h264", "-i", fx.h264, "-c", "copy", theirs})
                        : benchkit::SToolRun{};
        if (!ff.ok) {
            state.SkipWithError("download or ffmpeg failed");
            break;
        }
        const double ffWall = ff.wallS;
        state.SetIterationTime(ourWall);
        state.counters["our_wall_s"] = ourWall;
        state.counters["ffmpeg_wall_s"] = ffWall;
        state.counters["wall_ratio"] = ourWall / ffWall;
        state.counters["file_mb"] = static_cast<double>(written.st_size) / (1024.0 * 1024.0);
        state.counters["rss_growth_mb"] = growth / (1024.0 * 1024.0);
        state.counters["rss_growth_per_file"] =
            written.st_size > 0 ? growth / static_cast<double>(written.st_size) : 0;
        unlink(ours.c_str());
        unlink(theirs.c_str());
    }
    emu.Stop();
    CDataCenter::Instance()->DelDevInfo(d.Devmac);
    SetPostMsgToWndSink(nullptr);
}
BENCHMARK(BM_DownloadByTimeToMp4_1080p_600s)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace

BENCHMARK_RATIO_MAIN()
