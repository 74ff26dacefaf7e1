// A video view shown by the control page: a presenter shows 640x360
// pictures at 25 a second for 2 s.
//
// BM_PageVideoStream: a client reads the view's stream (GET
// /view/<id>.mjpg) as the page does and decodes each part. Counters:
// "ratio", pictures received over pictures shown (the reference: what the
// view showed in the same run); "cpu_ms", the endpoint's CPU per picture sent
// (the process's CPU less the presenter's and the client's); "latency_ms",
// the median time from a picture's present to its part's arrival.
//
// BM_PageInChromium: the page itself in headless Chromium
// (page_sampler.py), which reads the picture it draws on every frame it
// paints. Counters: "ratio", pictures the page showed over pictures the view
// showed; "cpu_ms", the endpoint's CPU per picture the page showed (this
// process less the presenter; the browser's own CPU is not counted);
// "latency_ms", the median time from a picture's present to the first frame
// the page painted with it: what the page adds to the application's own
// picture.
//
// The RATIO lines and the median, min and max of the other figures over the
// runs are printed at the end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include "BenchKit.h"
#include "BenchPlatform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Application.h"
#include "platform/Dump.h"
#include "platform/Endpoint.h"
#include "platform/Image.h"
#include "platform/PList.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/VideoView.h"

#include "BenchRatio.h"
#include "tests/support/TreePaths.h"

namespace {

using benchkit::ProcessCpuMs;
using benchkit::ThreadCpuMs;
using Steady = std::chrono::steady_clock;

int64_t Nanos(Steady::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

constexpr int kW = 640, kH = 360, kFps = 25, kSeconds = 2;

// A picture whose top-left block's grey level names it (index mod 16).
std::vector<uint8_t> Picture(int index) {
    std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4);
    const uint8_t mark = static_cast<uint8_t>((index % 16) * 16 + 8);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            uint8_t* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
            const bool block = x < 64 && y < 64;
            p[0] = block ? mark : static_cast<uint8_t>(x + index * 3);
            p[1] = block ? mark : static_cast<uint8_t>(y + index * 5);
            p[2] = block ? mark : static_cast<uint8_t>((x ^ y) + index);
            p[3] = 255;
        }
    return px;
}

struct Run {
    double ratio = 0, cpuMs = 0, latencyMs = 0;
};
std::vector<Run> g_runs, g_pageRuns;

double WallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void BM_PageVideoStream(benchmark::State& state) {
    auto clock = std::make_shared<platform::ManualClock>();
    const benchkit::SBenchPlatform bench("bench-page", clock);
    const std::shared_ptr<platform::Window>& window = bench.window;
    platform::ControlEndpoint endpoint(platform::EndpointOptions{});
    std::string error;
    if (!endpoint.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < 16; i++) pictures.push_back(Picture(i));
    for (auto _ : state) {
        auto view = std::make_shared<platform::VideoView>(platform::Rect{0, 0, 320, 180});
        window->AddSubview(view);
        std::atomic<bool> ready{false}, done{false};
        std::vector<std::atomic<int64_t>> shownAt(kFps * kSeconds);  // ns of the steady clock, 0 before
        std::vector<double> latencies;
        int received = 0;
        double clientCpu = 0;
        std::thread client([&] {
            const double cpu0 = ThreadCpuMs();
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(endpoint.Port()));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ready = true;
                return;
            }
            timeval tv{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            const std::string req =
                "GET /view/" + std::to_string(view->Id()) + ".mjpg?token=" + endpoint.Token() +
                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(endpoint.Port()) + "\r\n\r\n";
            ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
            std::string buf;
            char chunk[65536];
            bool head = false;
            int lastShown = -1;
            while (!done || !buf.empty()) {
                ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    if (done) break;
                    continue;
                }
                buf.append(chunk, static_cast<size_t>(n));
                if (!head) {
                    size_t e = buf.find("\r\n\r\n");
                    if (e == std::string::npos) continue;
                    buf.erase(0, e + 4);
                    head = true;
                    ready = true;
                }
                // Each part: its head, its bytes, the next boundary.
                for (;;) {
                    const size_t e = buf.find("\r\n\r\n");
                    if (e == std::string::npos) break;
                    const size_t end = buf.find("\r\n--brindleframe\r\n", e + 4);
                    if (end == std::string::npos) break;
                    auto img = platform::DecodeJpeg(std::string_view(buf).substr(e + 4, end - e - 4));
                    const auto now = Steady::now();
                    buf.erase(0, end + 2);
                    received++;
                    if (!img) continue;
                    const int mark = std::clamp((img->At(32, 32).r + 8) / 16 - 1, 0, 15);
                    // The latest picture shown with that mark.
                    for (int i = static_cast<int>(shownAt.size()) - 1; i > lastShown; i--)
                        if (const int64_t at = shownAt[static_cast<size_t>(i)].load();
                            i % 16 == mark && at != 0 && at <= Nanos(now)) {
                            latencies.push_back(static_cast<double>(Nanos(now) - at) / 1e6);
                            lastShown = i;
                            break;
                        }
                }
            }
            ::close(fd);
            clientCpu = ThreadCpuMs() - cpu0;
        });
        // The endpoint finds the view on the main loop.
        clock->RunUntil([&] { return ready.load(); }, std::chrono::seconds(10));
        const double cpu0 = ProcessCpuMs();
        double presenterCpu = 0;
        std::thread presenter([&] {
            const double c0 = ThreadCpuMs();
            const auto start = Steady::now();
            for (int i = 0; i < kFps * kSeconds; i++) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * i / kFps));
                shownAt[static_cast<size_t>(i)] = Nanos(Steady::now());
                const auto& px = pictures[static_cast<size_t>(i % 16)];
                view->PresentFrame(px.data(), kW, kH);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last parts arrive
            presenterCpu = ThreadCpuMs() - c0;
            done = true;
        });
        presenter.join();
        view->RemoveFromSuperview();
        view.reset();  // ends the stream
        client.join();
        const double endpointCpu = ProcessCpuMs() - cpu0 - presenterCpu - clientCpu;
        std::sort(latencies.begin(), latencies.end());
        Run r;
        r.ratio = static_cast<double>(received) / (kFps * kSeconds);
        r.cpuMs = received ? endpointCpu / received : 0;
        r.latencyMs = latencies.empty() ? 0 : latencies[latencies.size() / 2];
        g_runs.push_back(r);
        state.counters["ratio"] = r.ratio;
        state.counters["cpu_ms"] = r.cpuMs;
        state.counters["latency_ms"] = r.latencyMs;
    }
    endpoint.Stop();
}
BENCHMARK(BM_PageVideoStream)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_PageInChromium(benchmark::State& state) {
    auto clock = std::make_shared<platform::ManualClock>();
    const benchkit::SBenchPlatform bench("bench-page", clock);
    const std::shared_ptr<platform::Window>& window = bench.window;
    platform::ControlEndpoint endpoint(platform::EndpointOptions{});
    std::string error;
    if (access("/usr/bin/chromium", X_OK) != 0 || access("/usr/bin/chromedriver", X_OK) != 0) {
        state.SkipWithError("headless Chromium (chromium, chromium-driver) is not installed");
        return;
    }
    if (!endpoint.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < 16; i++) pictures.push_back(Picture(i));
    const std::string url =
        "http://127.0.0.1:" + std::to_string(endpoint.Port()) + "/?token=" + endpoint.Token();
    for (auto _ : state) {
        auto view = std::make_shared<platform::VideoView>(platform::Rect{0, 0, 320, 180});
        window->AddSubview(view);
        view->PresentFrame(pictures[15].data(), kW, kH);  // shown before the page comes
        // The sampler, its output read on a thread of its own (the main loop
        // serves the page meanwhile).
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe");
            break;
        }
        const std::string seconds = std::to_string(kSeconds + 1);
        const std::string sampler = support::SourcePath(PAGE_SAMPLER);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            execl("/usr/bin/python3", "python3", sampler.c_str(), url.c_str(), seconds.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(out[1]);
        std::atomic<bool> ready{false}, finished{false};
        std::string samplesJson;
        std::thread reader([&] {
            std::string line;
            char c;
            while (::read(out[0], &c, 1) == 1) {
                if (c != '\n') {
                    line += c;
                    continue;
                }
                if (line == "ready")
                    ready = true;
                else if (!line.empty() && line[0] == '[')
                    samplesJson = line;
                else
                    std::fprintf(stderr, "sampler: %s\n", line.c_str());
                line.clear();
            }
            finished = true;
        });
        clock->RunUntil([&] { return ready || finished; }, std::chrono::seconds(90));
        std::vector<double> shownAt(static_cast<size_t>(kFps * kSeconds), 0);  // wall ms
        double presenterCpu = 0;
        std::atomic<bool> presented{false};
        const double cpu0 = ProcessCpuMs();
        std::thread presenter([&] {
            const double c0 = ThreadCpuMs();
            const auto start = Steady::now();
            for (int i = 0; i < kFps * kSeconds && ready; i++) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * i / kFps));
                shownAt[static_cast<size_t>(i)] = WallMs();
                view->PresentFrame(pictures[static_cast<size_t>(i % 16)].data(), kW, kH);
            }
            presenterCpu = ThreadCpuMs() - c0;
            presented = true;
        });
        clock->RunUntil([&] { return presented.load(); }, std::chrono::seconds(30));
        presenter.join();
        const double endpointCpu = ProcessCpuMs() - cpu0 - presenterCpu;
        clock->RunUntil([&] { return finished.load(); }, std::chrono::seconds(60));
        reader.join();
        ::close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        view->RemoveFromSuperview();
        view.reset();
        auto parsed = platform::FromJson(samplesJson, &error);
        if (!ready || !parsed || parsed->type() != platform::PValue::Type::Array) {
            state.SkipWithError("the page sampler gave no samples");
            break;
        }
        // Each change of the painted picture, matched with the latest
        // picture presented before it that carries its mark.
        std::vector<double> latencies;
        int lastShown = -1;
        for (const auto& sample : parsed->AsArray()) {
            const double at = sample.AsArray().at(0).AsReal();
            const int grey = static_cast<int>(sample.AsArray().at(1).AsInt());
            const int mark = std::clamp((grey + 8) / 16 - 1, 0, 15);
            for (int i = static_cast<int>(shownAt.size()) - 1; i > lastShown; i--)
                if (const double t = shownAt[static_cast<size_t>(i)];
                    i % 16 == mark && t != 0 && t <= at + 1) {
                    latencies.push_back(std::max(0.0, at - t));
                    lastShown = i;
                    break;
                }
        }
        const int shown = static_cast<int>(latencies.size());
        std::sort(latencies.begin(), latencies.end());
        Run r;
        r.ratio = static_cast<double>(shown) / (kFps * kSeconds);
        r.cpuMs = shown ? endpointCpu / shown : 0;
        r.latencyMs = latencies.empty() ? 0 : latencies[latencies.size() / 2];
        g_pageRuns.push_back(r);
        state.counters["ratio"] = r.ratio;
        state.counters["cpu_ms"] = r.cpuMs;
        state.counters["latency_ms"] = r.latencyMs;
    }
    endpoint.Stop();
}
BENCHMARK(BM_PageInChromium)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

const bool kNotes =
    benchratio::SetRatioNote("BM_PageInChromium ratio",
                             "(pictures the page showed / pictures decoded; target >= 0.8 in release)") &&
    benchratio::SetRatioNote("BM_PageVideoStream ratio", "(pictures received / pictures shown)");

}  // namespace

int main(int argc, char** argv) {
    return benchratio::RatioMain(argc, argv, [] {
        auto line = [](const char* what, const std::vector<Run>& runs, double Run::*field) {
            if (runs.empty()) return;
            std::vector<double> v;
            for (const Run& r : runs) v.push_back(r.*field);
            std::sort(v.begin(), v.end());
            std::printf("%s: median %.3f (min %.3f, max %.3f) over %zu runs\n", what, v[v.size() / 2],
                        v.front(), v.back(), v.size());
        };
        line("stream: endpoint CPU per picture sent, ms", g_runs, &Run::cpuMs);
        line("stream: latency from present to the part's arrival, ms", g_runs, &Run::latencyMs);
        line("page: endpoint CPU per picture the page showed, ms", g_pageRuns, &Run::cpuMs);
        line("page: latency the page adds to the application's picture, ms (target <= 50 in release)",
             g_pageRuns, &Run::latencyMs);
    });
}
