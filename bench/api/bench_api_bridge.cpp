// Results through the result bridge and the platform's main loop (on the
// real clock) to one receiver, from 1 and 4 SDK-side threads, next to a
// bare mutex + condition-variable queue drained by one thread. Both carry
// the same counted messages; each iteration runs both, and the counters
// give the bridge's throughput and p99 post-to-handler latency as ratios to
// the bare queue's of the same iteration.
#include <benchmark/benchmark.h>

#include "BenchRatio.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "sdk/api/KivSDK.h"
#include "sdk/runtime/XWndSink.h"

namespace {

constexpr int kResults = 20000;  // per iteration, all threads together

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A result as an SDK object builds it, stamped with its post time.
XMSG* NewResult(int i) {
    auto* m = new XMSG(-1, 1, i, 0, 0, nullptr, nullptr, nullptr, 0, 0, NowNs());
    m->AddRef();
    return m;
}

int64_t P99(std::vector<int64_t>& v) {
    if (v.empty()) return 0;
    const size_t at = v.size() * 99 / 100;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
    return v[at];
}

// The application's side: a platform whose main loop is the bench thread.
struct SApp {
    SApp() {
        char tmpl[] = "/tmp/bench-bridge-XXXXXX";
        root = mkdtemp(tmpl) ? tmpl : "/tmp";
        platform::PlatformOptions o;
        o.sandboxRoot = root + "/sandbox";
        o.bundlePath = root + "/bundle";
        platform = std::make_unique<platform::Platform>(o);
        SetMainQueueHook([](MainQueueJob job) { platform::RunLoop::Main().Post(std::move(job)); });
        InstallResultBridge();
    }
    std::string root;
    std::unique_ptr<platform::Platform> platform;
};

SApp& App() {
    static SApp* app = new SApp;  // the bench thread made it, so it is the main thread
    return *app;
}

class CBenchReceiver : public CKivResultReceiver {
public:
    void OnKivSDKResult(SWndMsg* m) override {
        latency.push_back(NowNs() - m->msg->param64);
        if (++count == target) platform::RunLoop::Main().Stop();
    }
    std::vector<int64_t> latency;
    int count = 0;
    int target = 0;
};

// One run through the bridge; the seconds it took.
double RunBridge(int threads, CBenchReceiver& r, int hWnd) {
    const int per = kResults / threads;
    r.latency.clear();
    r.count = 0;
    r.target = per * threads;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([per, hWnd] {
            for (int i = 0; i < per; ++i) {
                XMSG* m = NewResult(i);
                PostMsgToWnd(hWnd, m);
                m->Release();
            }
        });
    platform::RunLoop::Main().Run();
    const auto end = std::chrono::steady_clock::now();
    for (auto& t : ts) t.join();
    return std::chrono::duration<double>(end - start).count();
}

// The bare queue: one FIFO, one consumer thread.
struct SBareQueue {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<XMSG*> q;
    bool stop = false;
    void Push(XMSG* m) {
        {
            std::lock_guard<std::mutex> g(mu);
            q.push_back(m);
        }
        cv.notify_one();
    }
    XMSG* Pop() {
        std::unique_lock<std::mutex> lk(mu);
        cv.wait(lk, [this] { return stop || !q.empty(); });
        if (q.empty()) return nullptr;
        XMSG* m = q.front();
        q.pop_front();
        return m;
    }
};

double RunBare(int threads, std::vector<int64_t>* latency) {
    const int per = kResults / threads;
    SBareQueue bq;
    latency->clear();
    latency->reserve(static_cast<size_t>(per * threads));
    std::mutex doneMu;
    std::condition_variable doneCv;
    bool done = false;
    const auto start = std::chrono::steady_clock::now();
    std::thread consumer([&] {
        int n = 0;
        while (XMSG* m = bq.Pop()) {
            latency->push_back(NowNs() - m->param64);
            m->Release();
            if (++n == per * threads) {
                std::lock_guard<std::mutex> g(doneMu);
                done = true;
                doneCv.notify_all();
            }
        }
    });
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&bq, per] {
            for (int i = 0; i < per; ++i) bq.Push(NewResult(i));
        });
    {
        std::unique_lock<std::mutex> lk(doneMu);
        doneCv.wait(lk, [&] { return done; });
    }
    const auto end = std::chrono::steady_clock::now();
    for (auto& t : ts) t.join();
    {
        std::lock_guard<std::mutex> g(bq.mu);
        bq.stop = true;
    }
    bq.cv.notify_all();
    consumer.join();
    return std::chrono::duration<double>(end - start).count();
}

void BM_Bridge_Results(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    App();
    CBenchReceiver r;
    r.latency.reserve(kResults);
    const int hWnd = KIV_RegWnd(&r);
    double bridgeSec = 0, bareSec = 0, p99Bridge = 0, p99Bare = 0;
    std::vector<int64_t> bareLatency;
    int64_t n = 0;
    for (auto _ : state) {
        const double b = RunBridge(threads, r, hWnd);
        const double f = RunBare(threads, &bareLatency);
        state.SetIterationTime(b);
        bridgeSec += b;
        bareSec += f;
        p99Bridge += static_cast<double>(P99(r.latency));
        p99Bare += static_cast<double>(P99(bareLatency));
        n += kResults / threads * threads;
    }
    KIV_UnRegWnd(hWnd);
    const double iters = static_cast<double>(state.iterations());
    state.SetItemsProcessed(n);
    state.counters["bridge_per_s"] = static_cast<double>(n) / bridgeSec;
    state.counters["bare_per_s"] = static_cast<double>(n) / bareSec;
    state.counters["throughput_ratio"] = bareSec / bridgeSec;
    state.counters["p99_bridge_us"] = p99Bridge / iters / 1000.0;
    state.counters["p99_bare_us"] = p99Bare / iters / 1000.0;
    state.counters["p99_ratio"] = p99Bare > 0 ? p99Bridge / p99Bare : 0;
}
BENCHMARK(BM_Bridge_Results)
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_RATIO_MAIN()
