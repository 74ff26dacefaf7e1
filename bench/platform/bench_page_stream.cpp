// A video view shown by the control page: a presenter shows 640x360 pictures
// at 25 a second for 2 s while a client reads the view's stream
// (GET /view/<id>.mjpg) as the page does and decodes each part. Counters:
// "ratio", pictures received over pictures shown (the reference: what the
// view showed in the same run); "cpu_ms", the endpoint's CPU per picture sent
// (the process's CPU less the presenter's and the client's); "latency_ms",
// the median time from a picture's present to its part's arrival. The ratio
// line printed at the end gives the median, min and max over the runs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "platform/Endpoint.h"
#include "platform/Image.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/VideoView.h"

namespace {

using Steady = std::chrono::steady_clock;

int64_t Nanos(Steady::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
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
std::vector<Run> g_runs;

void BM_PageVideoStream(benchmark::State& state) {
    char tmpl[] = "/tmp/bench-page-XXXXXX";
    const std::string root = mkdtemp(tmpl) ? tmpl : "/tmp";
    auto clock = std::make_shared<platform::ManualClock>();
    platform::PlatformOptions o;
    o.clock = clock;
    o.sandboxRoot = root + "/sandbox";
    o.bundlePath = root + "/bundle";
    o.globalThreads = 1;
    auto p = std::make_unique<platform::Platform>(o);
    auto window = std::make_shared<platform::Window>(
        platform::Rect{0, 0, platform::kScreenWidth, platform::kScreenHeight});
    window->MakeKeyAndVisible();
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
                for (;;) {
                    size_t e = buf.find("\r\n\r\n");
                    size_t at = buf.find("Content-Length: ");
                    if (e == std::string::npos || at == std::string::npos || at > e) break;
                    const size_t len = std::stoul(buf.substr(at + 16));
                    if (buf.size() < e + 4 + len + 2) break;
                    auto img = platform::DecodeJpeg(std::string_view(buf).substr(e + 4, len));
                    const auto now = Steady::now();
                    buf.erase(0, e + 4 + len + 2);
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_runs.empty()) return 0;
    auto line = [](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("%s: median %.3f (min %.3f, max %.3f) over %zu runs\n", what, v[v.size() / 2], v.front(),
                    v.back(), v.size());
    };
    std::vector<double> ratio, cpu, latency;
    for (const Run& r : g_runs) {
        ratio.push_back(r.ratio);
        cpu.push_back(r.cpuMs);
        latency.push_back(r.latencyMs);
    }
    line("page stream ratio, pictures received / pictures shown", ratio);
    line("endpoint CPU per picture sent, ms", cpu);
    line("latency the stream adds, ms", latency);
    return 0;
}
