// One move of a ruler drag at the hour scale over a full day of one-minute
// spans (1440 spans, 24 ticks with their labels made anew), next to the same
// base line, ticks and spans stroked into a drawing context without labels.
// Each iteration runs both; the counter "ratio" is the redraw's time over the
// bare strokes' time in the same run.
#include <benchmark/benchmark.h>

#include "BenchRatio.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/playback/MyProgressView.h"
#include "app/playback/PlaybackProbe.h"
#include "platform/Application.h"
#include "platform/Drawing.h"
#include "platform/Platform.h"

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<std::vector<VIDEO_CONTENT>> FullDay() {
    auto d = std::make_shared<std::vector<VIDEO_CONTENT>>();
    for (int m = 0; m < 1440; ++m) d->push_back({m % 6, m * 60, m * 60 + 60});
    return d;
}

// The same segments, stroked as the ruler strokes them, without labels.
void BareStrokes(const std::vector<VIDEO_CONTENT>& d, double middle) {
    platform::GraphicsContext g;
    platform::GraphicsContext::Scope scope(g);
    const double width = platform::kScreenWidth;
    auto x = [&](double t) { return width / 2 + (t - middle) / 86400.0 * 24 * (platform::kScreenWidth / 8); };
    g.SetStrokeColor(platform::Color::RGB(185, 186, 187, 0.9));
    g.SetLineWidth(2.5);
    g.MoveTo({0, 80});
    g.AddLineTo({width, 80});
    g.StrokePath();
    for (int t = d.front().start; t < d.back().end; t += 3600) {
        g.SetLineWidth(2);
        g.MoveTo({x(t), 70});
        g.AddLineTo({x(t), 80});
        g.StrokePath();
    }
    for (const VIDEO_CONTENT& s : d) {
        g.SetStrokeColor(platform::Color::RGB(62, 109, 167));
        g.SetLineWidth(25);
        g.MoveTo({x(s.start), 66.5});
        g.AddLineTo({x(s.end) + 1, 66.5});
        g.StrokePath();
    }
    benchmark::DoNotOptimize(g.Ops().size());
}

void BM_RulerDragMove(benchmark::State& state) {
    char tmpl[] = "/tmp/bench-ruler-XXXXXX";
    const std::string root = mkdtemp(tmpl) ? tmpl : "/tmp";
    platform::PlatformOptions o;
    o.sandboxRoot = root + "/sandbox";
    o.bundlePath = root + "/bundle";
    o.globalThreads = 1;
    auto p = std::make_unique<platform::Platform>(o);
    auto window = std::make_shared<platform::Window>(
        platform::Rect{0, 0, platform::kScreenWidth, platform::kScreenHeight});
    window->MakeKeyAndVisible();
    auto ruler = MyProgressView::initWithFrame({0, 400, platform::kScreenWidth, 100});
    window->AddSubview(ruler);
    const auto data = FullDay();
    ruler->setDataArray(data);
    double ruler_s = 0, bare_s = 0;
    int middle = 40000;
    for (auto _ : state) {
        middle = (middle + 37) % 86400;
        auto t0 = Clock::now();
        ruler->refreshViewWithDataFrom(0, 1439, 700, middle, 0);
        platform::View::RunDisplayPass();
        auto t1 = Clock::now();
        BareStrokes(*data, middle);
        auto t2 = Clock::now();
        ruler_s += std::chrono::duration<double>(t1 - t0).count();
        bare_s += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["labels"] = static_cast<double>(MyProgressProbe(*ruler).Labels().size());
    state.counters["ratio"] = bare_s > 0 ? ruler_s / bare_s : 0;
    ruler->RemoveFromSuperview();
    window.reset();
    p.reset();
    std::system(("rm -rf " + root).c_str());
}
BENCHMARK(BM_RulerDragMove)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

BENCHMARK_RATIO_MAIN()
