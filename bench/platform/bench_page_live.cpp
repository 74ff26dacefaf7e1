// The live view on the control page as a person meets it, in make run's
// demonstration on this build (tools/run-brindle.py: a cloud login, the
// emulated device streaming 640x360 at 25 pictures a second) with headless
// Chromium.
//
// BM_PageDeviceToPage (page_latency_sampler.py): the device's stream changes
// its picture at known times (two streams alike but for a block, switched on
// the device between two of its pictures); the page reads the block on every
// frame it paints. Latency: from the device's change to the page's first
// frame with the new block (an upper bound by up to one picture time, 40 ms:
// the change leaves with the next picture the device sends). Reference in
// the same run: ffmpeg (one thread, no input buffering) decoding the same
// pictures sent at 25 a second over TCP, changed the same way. Ratio line:
// the page's latency over ffmpeg's, change by change.
//
// What the decoder's buffering costs there (by design, kept): a live view
// after a cloud login runs the decoder's buffering row 3. While less than
// 700 ms of video is queued it shows pictures at 0.8 of their rate, so its
// queue grows to about 700 ms (17-18 pictures at 25 a second) and stays
// there: about 700 ms of the device-to-page latency is that queue. On the
// device's own hotspot (row 0) the queue settles near 100 ms.
//
// BM_PageTapToPicture: tap to first picture as a person meets it: make run's
// demonstration (tools/run-brindle.py on this build: a cloud login, the
// emulated device streaming a 640x360 picture at 25 a second) in headless
// Chromium (page_tap_sampler.py), which logs in, then taps the device row
// and goes back to the device list, kTaps times. For each tap:
//   - tap to the application's first picture: from the release of the mouse
//     on the page to the first tree in which the live view has shown a
//     picture (the endpoint read every 10 ms);
//   - tap to the page's first picture: to the first frame the page paints
//     with a video picture.
// The ratio line is the page's time over the application's, per tap (what
// the page adds to the application's own start of the video; 1 is the
// floor). The times themselves follow as median, min and max.
//
// What the decoder's buffering costs (by design, kept): a live view after a
// cloud login runs the decoder's buffering row 3, whose rebuffering wait is
// 600 ms: when the decoder's picture queue ran empty and frames come again,
// they wait until 600 ms of video is queued or 600 ms have passed. The first
// frames of a new live view can meet that wait, which is why taps fall into
// two groups about 0.45 s apart; below 700 ms of buffered video the decoder
// also shows pictures at 0.8 of their rate. On the device's own hotspot
// (row 0) there is no rebuffering wait.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "platform/Dump.h"
#include "platform/PList.h"
#include "tests/platform/AppProcess.h"

namespace {

constexpr int kTaps = 7;

struct SLatency {
    double pageMs = 0, ffmpegMs = 0;
};
std::vector<SLatency> g_latencies;
constexpr int kSwitches = 10;

struct STap {
    double appMs = 0, pageMs = 0;
};
std::vector<STap> g_taps;

std::string MakeTemp() {
    char tmpl[] = "/tmp/bench_page_live.XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "";
}

// Runs |cmd| and returns what it printed on its standard output.
std::string Output(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = pclose(p);
    return out;
}

// Starts the demonstration in |dir|/run, runs |sampler| with the page's
// address and |args|, and returns its last line that starts with |mark|
// parsed, or nothing.
std::optional<platform::PValue> RunSampler(benchmark::State& state, const std::string& dir,
                                           const std::string& sampler, const std::string& args,
                                           const char* mark) {
    platform_test::AppProcess launcher("/usr/bin/python3",
                                       {RUN_BRINDLE, BRINDLE_BUILD_DIR, dir + "/run", "--fresh"});
    const std::string url = launcher.WaitForUrl(180000);
    if (url.rfind("http://127.0.0.1:", 0) != 0) {
        state.SkipWithError("the demonstration did not start");
        return std::nullopt;
    }
    int status = 0;
    const std::string out =
        Output("timeout 600 /usr/bin/python3 '" + sampler + "' '" + url + "' '" + dir + "/profile' " + args,
               &status);
    launcher.Stop(SIGTERM, 30000);
    const size_t line = out.rfind(mark);
    std::string error;
    auto parsed = line == std::string::npos ? std::nullopt : platform::FromJson(out.substr(line), &error);
    if (status != 0 || !parsed) {
        fprintf(stderr, "%s\n", out.c_str());
        state.SkipWithError("the page sampler gave no figures");
        return std::nullopt;
    }
    return parsed;
}

// A temporary folder for a sampler's run, or empty (the benchmark skipped,
// with the reason) when headless Chromium or the folder is missing.
std::string SamplerFolder(benchmark::State& state) {
    if (access("/usr/bin/chromium", X_OK) != 0 || access("/usr/bin/chromedriver", X_OK) != 0) {
        state.SkipWithError("headless Chromium (chromium, chromium-driver) is not installed");
        return "";
    }
    std::string dir = MakeTemp();
    if (dir.empty()) state.SkipWithError("no temporary folder");
    return dir;
}

void BM_PageDeviceToPage(benchmark::State& state) {
    const std::string dir = SamplerFolder(state);
    if (dir.empty()) return;
    for (auto _ : state) {
        auto parsed = RunSampler(state, dir, LATENCY_SAMPLER,
                                 "'" + dir + "/run' '" DEVSTREAM "' " + std::to_string(kSwitches), "{");
        const platform::PValue* page = parsed ? parsed->Find("page") : nullptr;
        const platform::PValue* ffmpeg = parsed ? parsed->Find("ffmpeg") : nullptr;
        if (!page || !ffmpeg) break;
        const size_t n = std::min(page->AsArray().size(), ffmpeg->AsArray().size());
        for (size_t i = 0; i < n; i++)
            g_latencies.push_back({page->AsArray()[i].AsReal(), ffmpeg->AsArray()[i].AsReal()});
        state.counters["changes"] = static_cast<double>(n);
    }
    const std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
}
BENCHMARK(BM_PageDeviceToPage)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

void BM_PageTapToPicture(benchmark::State& state) {
    const std::string dir = SamplerFolder(state);
    if (dir.empty()) return;
    for (auto _ : state) {
        auto parsed = RunSampler(state, dir, TAP_SAMPLER, std::to_string(kTaps), "[[");
        if (!parsed || parsed->type() != platform::PValue::Type::Array) break;
        for (const platform::PValue& t : parsed->AsArray()) {
            const auto& v = t.AsArray();
            if (v.size() != 3) continue;
            STap tap;
            tap.appMs = v[1].AsReal() - v[0].AsReal();
            tap.pageMs = v[2].AsReal() - v[0].AsReal();
            g_taps.push_back(tap);
        }
        state.counters["taps"] = static_cast<double>(g_taps.size());
    }
    const std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
}
BENCHMARK(BM_PageTapToPicture)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::RatioMain(argc, argv, [] {
        auto line = [](const char* what, std::vector<double> v, const char* unit) {
            if (v.empty()) return;
            std::sort(v.begin(), v.end());
            printf("%s: median %.0f (min %.0f, max %.0f) over %zu %s\n", what, v[v.size() / 2], v.front(),
                   v.back(), v.size(), unit);
        };
        {
            std::vector<double> ratio, page, ffmpeg;
            for (const SLatency& l : g_latencies) {
                if (l.ffmpegMs > 0) ratio.push_back(l.pageMs / l.ffmpegMs);
                page.push_back(l.pageMs);
                ffmpeg.push_back(l.ffmpegMs);
            }
            benchratio::PrintRatioLine(
                "BM_PageDeviceToPage latency_ratio", ratio,
                "(device to page / ffmpeg decoding the same pictures from TCP, per change)");
            line("device to page latency, ms", page, "changes");
            line("ffmpeg's latency, ms", ffmpeg, "changes");
        }
        std::vector<double> ratio, app, page;
        for (const STap& t : g_taps) {
            if (t.appMs > 0) ratio.push_back(t.pageMs / t.appMs);
            app.push_back(t.appMs);
            page.push_back(t.pageMs);
        }
        benchratio::PrintRatioLine("BM_PageTapToPicture page_over_app_ratio", ratio,
                                   "(tap to the page's first picture / tap to the application's, per tap)");
        line("tap to the application's first picture, ms", app, "taps");
        line("tap to the page's first picture, ms", page, "taps");
    });
}
