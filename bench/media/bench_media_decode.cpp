// Decoding cost of the media pipeline beside the ffmpeg tool on the same
// input, measured in the same run:
//   - H.264: 20 s of 1080p25 (4 Mbit/s, no B-frames) as a device stream
//     through CSTDStream -> IDecoder -> CH264FFMPEGDec with its I420 copies,
//     process CPU time beside `ffmpeg -threads 1 -i same.h264 -f null -`
//     (the child's CPU time). Counter "ratio": ours / ffmpeg.
//   - Four such streams at once on the decoder pool beside four parallel
//     `ffmpeg -threads 1`: wall-time ratio.
//   - AAC and A-law audio (10 minutes each): CPU-time ratio.
// The fixtures are made once with ffmpeg and kept in the build folder.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include "BenchKit.h"
#include "BenchMedia.h"
#include "BenchRatio.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DevStream.h"
#include "sdk/media/IDecoder.h"
#include "sdk/media/STDStream.h"
#include "sdk/media/VideoDec.h"
#include "sdk/runtime/XLog.h"
#include "tests/support/TreePaths.h"

extern char** environ;

namespace {

using benchkit::ProcessCpuS;
using benchkit::WallS;

const std::string kDir = support::BuildPath(BENCH_MEDIA_CACHE);

struct SFixtures {
    std::string h264, aac, alaw;                     // files
    std::string videoStream, aacStream, alawStream;  // device streams
    bool ok = false;
};

bool Make(SFixtures& f) {
    f.h264 = benchkit::Clip1080p25(kDir);
    if (f.h264.empty()) return false;
    f.aac = benchkit::Aac16k600s(kDir);
    if (f.aac.empty()) return false;
    f.alaw = benchkit::Alaw8k(kDir, 600);
    if (f.alaw.empty()) return false;
    devstream::SStreamShape s;
    s.width = 1920;
    s.height = 1080;
    f.videoStream = devstream::Build(devstream::SplitH264(devstream::ReadFile(f.h264)), s);
    devstream::SStreamShape a;
    a.audio = devstream::SplitAdts(devstream::ReadFile(f.aac));
    a.audioCodec = 15;
    a.audioRateCode = 4;
    f.aacStream = devstream::Build({}, a);
    a.audio = devstream::SplitFixed(devstream::ReadFile(f.alaw), 320);
    a.audioCodec = 14;
    a.audioRateCode = 2;
    f.alawStream = devstream::Build({}, a);
    // A trailing frame lets the last real one out of the parser.
    const std::string tail = devstream::InfoFrame(std::string(16, 0));
    f.videoStream += tail;
    f.aacStream += tail;
    f.alawStream += tail;
    return true;
}

const SFixtures& Fixtures() {
    return benchkit::MadeOnce<SFixtures, Make>();
}

// A frame buffer that parses its device stream on demand, in the decoding
// thread, and counts the results it is handed.
class CStreamFeeder : public IFrameBuffer {
public:
    explicit CStreamFeeder(const std::string* stream) : m_pStream(stream) {}
    FRAME_INFO* GetFrame(int* pVideo, int* pAudio) override {
        *pVideo = 1;
        *pAudio = 1;
        FRAME_INFO* f = m_parser.PopFrame();
        while (!f && m_nAt < m_pStream->size()) {
            const size_t n = std::min<size_t>(kChunk, m_pStream->size() - m_nAt);
            m_parser.PushData(reinterpret_cast<const uint8_t*>(m_pStream->data() + m_nAt),
                              static_cast<int>(n));
            m_nAt += n;
            f = m_parser.PopFrame();
        }
        if (!f) Finish();
        return f;
    }
    int PushFrame(XMSG* m) override {
        if (auto* objs = m->Payload<XRefObjS>())
            if (objs->m_pObjs[1]) ++m_nResults;
        return m->Release();
    }
    void Wait() {
        std::unique_lock<std::mutex> l(m_mu);
        m_cv.wait(l, [this] { return m_bDone; });
    }
    int Results() const { return m_nResults; }

private:
    void Finish() {
        std::lock_guard<std::mutex> g(m_mu);
        m_bDone = true;
        m_cv.notify_all();
    }
    static constexpr size_t kChunk = 32 * 1024;  // a network read's worth
    const std::string* m_pStream;
    size_t m_nAt = 0;
    XStreamParser m_parser;
    int m_nResults = 0;
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_bDone = false;
};

// Runs the ffmpeg tool on each input at once; CPU seconds of the children
// and the wall time until the last ended.
bool RunFfmpegs(const std::vector<std::string>& inputs, const std::vector<std::string>& inputArgs,
                double* cpuS, double* wallS) {
    std::vector<pid_t> pids;
    const double t0 = WallS();
    for (const std::string& in : inputs) {
        const pid_t pid = benchkit::StartTool(benchkit::FfmpegDecodeArgs(in, inputArgs));
        if (pid <= 0) return false;
        pids.push_back(pid);
    }
    double cpu = 0;
    bool ok = true;
    for (pid_t pid : pids) {
        const benchkit::SToolRun r = benchkit::WaitTool(pid, t0);
        if (!r.ok) ok = false;
        cpu += r.cpuS;
    }
    *wallS = WallS() - t0;
    *cpuS = cpu;
    return ok;
}

// Decodes |n| copies of the stream at once on the decoder pool; CPU and wall
// seconds, and the results that carried a picture or PCM.
void DecodeOurs(const std::string& stream, int n, bool video, double* cpuS, double* wallS, int* results) {
    std::vector<std::unique_ptr<CStreamFeeder>> feeders;
    std::vector<IDecoder*> decoders;
    const double c0 = ProcessCpuS(), t0 = WallS();
    for (int i = 0; i < n; ++i) {
        feeders.emplace_back(new CStreamFeeder(&stream));
        CVideoDecBase* vdec = video ? new CH264FFMPEGDec(0, 0, feeders.back().get(), 0) : nullptr;
        decoders.push_back(new IDecoder(0, feeders.back().get(), 0, new CAudioDecBase, vdec));
    }
    for (auto& f : feeders) f->Wait();
    *wallS = WallS() - t0;
    *cpuS = ProcessCpuS() - c0;
    *results = 0;
    for (auto& f : feeders) *results += f->Results();
    for (IDecoder* d : decoders) delete d;
}

void Compare(benchmark::State& state, const std::string& stream, const std::string& file, int n, bool video,
             const std::vector<std::string>& inputArgs = {}) {
    const SFixtures& fx = Fixtures();
    if (!fx.ok) {
        state.SkipWithError("fixtures could not be made");
        return;
    }
    SetLogFlags(0);
    for (auto _ : state) {
        double ourCpu = 0, ourWall = 0, ffCpu = 0, ffWall = 0;
        int results = 0;
        DecodeOurs(stream, n, video, &ourCpu, &ourWall, &results);
        if (!RunFfmpegs(std::vector<std::string>(n, file), inputArgs, &ffCpu, &ffWall)) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        benchkit::CountVsFfmpeg(state, ourCpu, ourWall, ffCpu, ffWall);
        state.counters["results"] = results;
    }
}

void BM_H264_1080p_OneStream(benchmark::State& state) {
    Compare(state, Fixtures().videoStream, Fixtures().h264, 1, true);
}
void BM_H264_1080p_FourStreams(benchmark::State& state) {
    Compare(state, Fixtures().videoStream, Fixtures().h264, 4, true);
}
void BM_AAC_16k_600s(benchmark::State& state) {
    Compare(state, Fixtures().aacStream, Fixtures().aac, 1, false);
}
void BM_ALaw_8k_600s(benchmark::State& state) {
    Compare(state, Fixtures().alawStream, Fixtures().alaw, 1, false,
            {"-f", "alaw", "-ar", "8000", "-ac", "1"});
}

#define MEDIA_BENCH(fn) \
    BENCHMARK(fn)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond)
MEDIA_BENCH(BM_H264_1080p_OneStream);
MEDIA_BENCH(BM_H264_1080p_FourStreams);
MEDIA_BENCH(BM_AAC_16k_600s);
MEDIA_BENCH(BM_ALaw_8k_600s);

}  // namespace

BENCHMARK_RATIO_MAIN()
