// Drawing one 1920x1080 I420 picture into a view, on GL (texture uploads,
// the quad, read-back and row flip on llvmpipe) and on the CPU (the drawing
// object's drawer: swscale with the shader's colours straight into the
// view's pixels), next to swscale converting the same picture to RGBA at the
// view's size (SWS_BILINEAR) as the reference. The last lines give the
// ratios drawer / swscale, run by run, wall and process CPU time.
#include <benchmark/benchmark.h>

#include "BenchRatio.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sdk/media/YUVDrawer.h"
#include "sdk/runtime/XMainQueue.h"

namespace {

constexpr int kW = 1920, kH = 1080;

std::vector<uint8_t> MakePicture() {
    std::vector<uint8_t> p(kW * kH * 3 / 2);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) p[y * kW + x] = static_cast<uint8_t>((x + y) & 0xff);
    for (int i = kW * kH; i < kW * kH * 5 / 4; ++i) p[i] = static_cast<uint8_t>(i * 7);
    for (int i = kW * kH * 5 / 4; i < kW * kH * 3 / 2; ++i) p[i] = static_cast<uint8_t>(i * 13);
    return p;
}

class CNullView : public IVideoView {
public:
    CNullView(int w, int h) : m_w(w), m_h(h) {}
    void GetSize(int* w, int* h) override {
        *w = m_w;
        *h = m_h;
    }
    double GetScale() override { return 1.0; }
    void Present(const uint8_t* p, int, int) override { benchmark::DoNotOptimize(p); }

private:
    int m_w, m_h;
};

void DrawWith(benchmark::State& state, CYUVDrawer::Target target) {
    const int vw = static_cast<int>(state.range(0)), vh = static_cast<int>(state.range(1));
    // The set-up runs at once on this thread.
    SetMainQueueHook([](MainQueueJob job) { job(); });
    const std::vector<uint8_t> pic = MakePicture();
    CYUVDrawer drawer(target);
    drawer.Init(std::make_shared<CNullView>(vw, vh), kW, kH);
    if (drawer.GetState() != YUV_DRAW_READY) {
        state.SkipWithError("drawer not ready");
        return;
    }
    const uint8_t* y = pic.data();
    for (auto _ : state) drawer.Draw(y, y + kW * kH, y + kW * kH * 5 / 4, kW, kH);
    SetMainQueueHook(nullptr);
}

void BM_Draw(benchmark::State& state) {
    DrawWith(state, CYUVDrawer::kOnGL);
}

void BM_DrawCpu(benchmark::State& state) {
    DrawWith(state, CYUVDrawer::kOnCpu);
}

void BM_SwsScale(benchmark::State& state) {
    const int vw = static_cast<int>(state.range(0)), vh = static_cast<int>(state.range(1));
    const std::vector<uint8_t> pic = MakePicture();
    SwsContext* ctx = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, vw, vh, AV_PIX_FMT_RGBA, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
    std::vector<uint8_t> out(static_cast<size_t>(vw) * vh * 4);
    const uint8_t* src[3] = {pic.data(), pic.data() + kW * kH, pic.data() + kW * kH * 5 / 4};
    const int srcStride[3] = {kW, kW / 2, kW / 2};
    uint8_t* dst[1] = {out.data()};
    const int dstStride[1] = {vw * 4};
    for (auto _ : state) {
        sws_scale(ctx, src, srcStride, 0, kH, dst, dstStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(ctx);
}

void Views(benchmark::internal::Benchmark* b) {
    b->Args({640, 360})->Args({1920, 1080});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(5);
}

BENCHMARK(BM_Draw)->Apply(Views);
BENCHMARK(BM_DrawCpu)->Apply(Views);
BENCHMARK(BM_SwsScale)->Apply(Views);

// Keeps each run's times for the ratio lines: draw over swscale, run by run
// (the same repetition number of the same view).
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                m_runs[r.run_name.function_name + "/" + r.run_name.args].push_back(
                    {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()});
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() {
        for (const char* drawer : {"BM_Draw", "BM_DrawCpu"})
            for (const char* view : {"640/360", "1920/1080"}) {
                auto d = m_runs.find(std::string(drawer) + "/" + view);
                auto s = m_runs.find(std::string("BM_SwsScale/") + view);
                if (d == m_runs.end() || s == m_runs.end()) continue;
                std::vector<double> wall, cpu;
                for (size_t i = 0; i < d->second.size() && i < s->second.size(); ++i) {
                    wall.push_back(d->second[i].first / s->second[i].first);
                    cpu.push_back(d->second[i].second / s->second[i].second);
                }
                const std::string note =
                    "(nproc " + std::to_string(std::thread::hardware_concurrency()) + ")";
                const std::string name =
                    std::string(drawer == std::string("BM_Draw") ? "draw on GL" : "draw on CPU") +
                    " / swscale view ";
                benchratio::PrintRatioLine(name + view + " wall", wall, note.c_str());
                benchratio::PrintRatioLine(name + view + " cpu", cpu, note.c_str());
            }
    }

private:
    std::map<std::string, std::vector<std::pair<double, double>>> m_runs;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
