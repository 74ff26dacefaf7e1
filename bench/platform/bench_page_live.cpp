// The live view on the control page as a person meets it, in make run's
// demonstration on this build (tools/run-brindle.py: the emulated device
// streaming 640x360 at 25 pictures a second) with headless Chromium.
//
// BM_PageDeviceToPage/cloud and /hotspot (page_latency_sampler.py): after a
// cloud login (typed on the login screen) or on the camera's own hotspot (a
// direct login), the device's stream changes its picture at known times
// (two streams alike but for a block, switched on the device between two of
// its pictures). Each change is timed twice:
//   - device to the application's picture: to the first picture with the
//     new block that the live view's video view holds (the time the view
//     got it, stamped in each picture of the view's stream, read by a
//     watcher of its own beside the page);
//   - device to page: to the page's first painted frame with the new block
//     (the page reads the block on every frame it paints).
// Their difference is what the page adds to the application's own picture
// (encoding, the stream, the browser's decoding and painting). Device
// figures are upper bounds by up to one picture time, 40 ms: the change
// leaves with the next picture the device sends. Reference in the same
// run: ffmpeg (one thread, no input buffering) decoding the same pictures
// sent at 25 a second over TCP, changed the same way. Each run is a fresh
// demonstration with kSwitches changes; a run's figure is its median over
// its changes, and the ratio lines are a run's median over ffmpeg's median
// of the same run.
//
// What the decoder's buffering costs (by design, kept): the decoder holds
// its pictures in a queue whose depth its buffering row steers. A live view
// after a cloud login runs row 3: below 700 ms of queued video it shows
// pictures at 0.8 of their rate and speeds up only from 2000 ms, so its
// queue grows to 700 ms or more (17-18 pictures at 25 a second) and stays
// there. On the device's own hotspot (row 0) it slows below 100 ms and
// speeds up from 600 ms, so the queue stays somewhere between. That queue
// is most of the device-to-picture latency: the rest is about ffmpeg's
// figure (sending, decoding) and the picture's way to the view.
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
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "platform/Dump.h"
#include "platform/PList.h"
#include "tests/platform/AppProcess.h"
#include "tests/support/TreePaths.h"

namespace {

constexpr int kTaps = 7;

// One run's medians over its changes.
struct SLatency {
    double appMs = 0, pageMs = 0, shareMs = 0, ffmpegMs = 0;
};
std::map<std::string, std::vector<SLatency>> g_latencies;  // by login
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
                                           const char* mark, bool hotspot = false) {
    std::vector<std::string> launch{support::SourcePath(RUN_BRINDLE), support::BuildRoot(), dir + "/run",
                                    "--fresh"};
    if (hotspot) launch.insert(launch.end(), {"--ssid", "IPC_cam01"});
    platform_test::AppProcess launcher("/usr/bin/python3", launch);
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

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_PageDeviceToPage(benchmark::State& state, const char* login) {
    const std::string dir = SamplerFolder(state);
    if (dir.empty()) return;
    const bool hotspot = std::string(login) == "hotspot";
    for (auto _ : state) {
        auto parsed = RunSampler(state, dir, support::SourcePath(LATENCY_SAMPLER),
                                 "'" + dir + "/run' '" + support::BuildPath(DEVSTREAM) + "' " +
                                     std::to_string(kSwitches) + " " + login,
                                 "{", hotspot);
        const platform::PValue* page = parsed ? parsed->Find("page") : nullptr;
        const platform::PValue* app = parsed ? parsed->Find("app") : nullptr;
        const platform::PValue* ffmpeg = parsed ? parsed->Find("ffmpeg") : nullptr;
        if (!page || !app || !ffmpeg) break;
        // Each change's figures, for a look at what the medians hide.
        fprintf(stderr, "%s login, ms per change: %s\n", login, platform::ToJson(*parsed).c_str());
        std::vector<double> toApp, toPage, share, reference;
        for (size_t i = 0; i < std::min(page->AsArray().size(), app->AsArray().size()); i++) {
            toApp.push_back(app->AsArray()[i].AsReal());
            toPage.push_back(page->AsArray()[i].AsReal());
            share.push_back(toPage.back() - toApp.back());
        }
        for (const platform::PValue& v : ffmpeg->AsArray()) reference.push_back(v.AsReal());
        if (toApp.empty() || reference.empty()) {
            state.SkipWithError("no change reached the page");
            break;
        }
        const SLatency run{Median(toApp), Median(toPage), Median(share), Median(reference)};
        g_latencies[login].push_back(run);
        state.counters["changes"] = static_cast<double>(toApp.size());
        state.counters["device_to_app_ratio"] = run.appMs / run.ffmpegMs;
        state.counters["device_to_page_ratio"] = run.pageMs / run.ffmpegMs;
        state.counters["app_to_page_ms"] = run.shareMs;
    }
    const std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
}
BENCHMARK_CAPTURE(BM_PageDeviceToPage, cloud, "cloud")
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PageDeviceToPage, hotspot, "hotspot")
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

const bool kNotes = benchratio::SetRatioNote("BM_PageDeviceToPage/cloud device_to_app_ratio",
                                             "(device to the application's picture / ffmpeg, same run)") &&
                    benchratio::SetRatioNote("BM_PageDeviceToPage/cloud device_to_page_ratio",
                                             "(device to page / ffmpeg, same run)") &&
                    benchratio::SetRatioNote("BM_PageDeviceToPage/hotspot device_to_app_ratio",
                                             "(device to the application's picture / ffmpeg, same run)") &&
                    benchratio::SetRatioNote("BM_PageDeviceToPage/hotspot device_to_page_ratio",
                                             "(device to page / ffmpeg, same run)");

void BM_PageTapToPicture(benchmark::State& state) {
    const std::string dir = SamplerFolder(state);
    if (dir.empty()) return;
    for (auto _ : state) {
        auto parsed = RunSampler(state, dir, support::SourcePath(TAP_SAMPLER), std::to_string(kTaps), "[[");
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
        for (const auto& [login, runs] : g_latencies) {
            std::vector<double> app, share, page, ffmpeg;
            for (const SLatency& l : runs) {
                app.push_back(l.appMs);
                share.push_back(l.shareMs);
                page.push_back(l.pageMs);
                ffmpeg.push_back(l.ffmpegMs);
            }
            const std::string at = " (" + login + " login), ms";
            line(("device to the application's picture" + at).c_str(), app, "runs");
            line(("application's picture to page (target <= 50 in release)" + at).c_str(), share, "runs");
            line(("device to page" + at).c_str(), page, "runs");
            line(("ffmpeg's latency, same runs" + at).c_str(), ffmpeg, "runs");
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
