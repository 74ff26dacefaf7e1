// Reliable UDP over loopback through the seeded relay: goodput and message
// latency at 0 %, 2 % and 10 % loss, and at 0 % the goodput compared with a
// plain TCP loopback connection moving the same messages; goodput on paths
// with 20 and 50 ms round trips at 0, 1 and 5 % loss; the measured period of
// the event thread's 50 ms timer.
//
// The library clock runs at real speed here, so retransmissions wait the
// real time-outs (500 ms and more).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include "BenchRatio.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "peers/udprelay/UdpRelay.h"
#include "sdk/net/nat/RudpLink.h"  // the harness under tests/
#include "sdk/net/nat/ezprint.h"

namespace {

using Clock = std::chrono::steady_clock;
using rudptest::Endpoint;

constexpr int kMessage = 40992;   // the largest message
constexpr int kSliceSize = 1000;  // what the SDK sets

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Collects deliveries with their arrival times.
struct Sink {
    void OnMessage(const uint8_t*, int len) {
        std::lock_guard<std::mutex> g(m);
        arrivals.push_back(Clock::now());
        bytes += static_cast<uint64_t>(len);
        cv.notify_all();
    }
    bool WaitCount(size_t n, std::chrono::seconds bound) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, bound, [&] { return arrivals.size() >= n; });
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<Clock::time_point> arrivals;
    uint64_t bytes = 0;
};

// Two ends joined through a relay with the given loss (and a one-way delay
// of |delayUs| for every datagram).
struct Link {
    explicit Link(double loss, int delayUs = 0)
        : a(kSliceSize, [](const uint8_t*, int) {}),
          b(kSliceSize, [this](const uint8_t* p, int n) { sink.OnMessage(p, n); }) {
        SRelayConfig cfg;
        cfg.seed = 1234;
        cfg.lossRate = loss;
        cfg.delayMinUs = cfg.delayMaxUs = delayUs;
        relay = std::make_unique<UdpRelay>(cfg);
        ok = a.IsOpen() && b.IsOpen() && relay->Start(a.LocalAddr(), b.LocalAddr());
        if (ok) {
            a.Connect(relay->Address());
            b.Connect(relay->Address());
        }
    }
    ~Link() {
        a.Close();
        b.Close();
        relay->Stop();
    }
    Sink sink;
    Endpoint a, b;
    std::unique_ptr<UdpRelay> relay;
    bool ok = false;
};

// Bytes moved over a plain TCP loopback connection in |count| messages of
// |size| bytes (4-byte length prefix each); returns bytes per second.
double TcpGoodput(int count, int size) {
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(ls, 1);
    getsockname(ls, reinterpret_cast<sockaddr*>(&a), &l);
    int cs = socket(AF_INET, SOCK_STREAM, 0);
    connect(cs, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int ss = accept(ls, nullptr, nullptr);
    close(ls);
    int one = 1;
    setsockopt(cs, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    std::vector<uint8_t> msg(static_cast<size_t>(size) + 4, 0x5A);
    uint32_t len = static_cast<uint32_t>(size);
    memcpy(msg.data(), &len, 4);
    auto t0 = Clock::now();
    std::thread reader([&] {
        std::vector<uint8_t> buf(static_cast<size_t>(size) + 4);
        for (int i = 0; i < count; ++i) {
            size_t got = 0;
            while (got < buf.size()) {
                ssize_t n = recv(ss, buf.data() + got, buf.size() - got, 0);
                if (n <= 0) return;
                got += static_cast<size_t>(n);
            }
        }
    });
    for (int i = 0; i < count; ++i) {
        size_t sent = 0;
        while (sent < msg.size()) {
            ssize_t n = send(cs, msg.data() + sent, msg.size() - sent, 0);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
    }
    reader.join();
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    close(cs);
    close(ss);
    return static_cast<double>(count) * size / secs;
}

// Largest messages sent as fast as the link takes them, for at most |count|
// messages or about |budget| of sending.
void BM_RudpGoodput(benchmark::State& state) {
    const double loss = static_cast<double>(state.range(0)) / 100.0;
    const int count = static_cast<int>(state.range(1));
    const auto budget = std::chrono::seconds(state.range(2));
    std::vector<uint8_t> msg(kMessage, 0xA5);
    for (auto _ : state) {
        Link link(loss);
        if (!link.ok) {
            state.SkipWithError("link set-up failed");
            return;
        }
        std::vector<Clock::time_point> sendStart;
        auto t0 = Clock::now();
        for (int i = 0; i < count && Clock::now() - t0 < budget; ++i) {
            sendStart.push_back(Clock::now());
            if (!link.a.Send(msg.data(), kMessage)) {
                state.SkipWithError("send stalled");
                return;
            }
        }
        if (!link.sink.WaitCount(sendStart.size(), std::chrono::seconds(300))) {
            state.SkipWithError("messages lost");
            return;
        }
        std::lock_guard<std::mutex> g(link.sink.m);
        auto t1 = link.sink.arrivals.back();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        std::vector<double> lat;
        for (size_t i = 0; i < sendStart.size(); ++i) lat.push_back(Ms(link.sink.arrivals[i] - sendStart[i]));
        double goodput =
            static_cast<double>(link.sink.bytes) / std::chrono::duration<double>(t1 - t0).count();
        state.counters["messages"] = static_cast<double>(sendStart.size());
        state.counters["goodput_MBps"] = goodput / 1e6;
        state.counters["loaded_p50_ms"] = Percentile(lat, 0.50);
        state.counters["loaded_p99_ms"] = Percentile(lat, 0.99);
        state.counters["rto_ms"] = link.a.SendSide().GetAckTimeout();
        if (state.range(0) == 0) {
            double tcp = TcpGoodput(static_cast<int>(sendStart.size()), kMessage);
            state.counters["tcp_MBps"] = tcp / 1e6;
            state.counters["ratio_to_tcp"] = goodput / tcp;
        }
    }
}

// One message at a time (the next leaves when the previous has arrived):
// the time from the send call to the delivery.
void BM_RudpLatency(benchmark::State& state) {
    const double loss = static_cast<double>(state.range(0)) / 100.0;
    const int count = static_cast<int>(state.range(1));
    const int size = static_cast<int>(state.range(2));
    std::vector<uint8_t> msg(static_cast<size_t>(size), 0x3C);
    for (auto _ : state) {
        Link link(loss);
        if (!link.ok) {
            state.SkipWithError("link set-up failed");
            return;
        }
        std::vector<double> lat;
        auto t0 = Clock::now();
        for (int i = 0; i < count; ++i) {
            auto s = Clock::now();
            if (!link.a.Send(msg.data(), size) ||
                !link.sink.WaitCount(static_cast<size_t>(i) + 1, std::chrono::seconds(60))) {
                state.SkipWithError("message lost");
                return;
            }
            std::lock_guard<std::mutex> g(link.sink.m);
            lat.push_back(Ms(link.sink.arrivals[static_cast<size_t>(i)] - s));
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        state.counters["messages"] = count;
        state.counters["p50_ms"] = Percentile(lat, 0.50);
        state.counters["p99_ms"] = Percentile(lat, 0.99);
    }
}

// A path with a round trip: the largest messages sent for a few seconds
// through the relay with a one-way delay of half the round trip. (No TCP
// beside it: a user-space relay would end the TCP connection itself, so TCP
// would see neither the delay nor the loss of the path.)
void BM_RudpPath(benchmark::State& state) {
    const int rttMs = static_cast<int>(state.range(0));
    const double loss = static_cast<double>(state.range(1)) / 100.0;
    const auto budget = std::chrono::seconds(4);
    std::vector<uint8_t> msg(kMessage, 0x5A);
    for (auto _ : state) {
        Link link(loss, rttMs * 1000 / 2);
        if (!link.ok) {
            state.SkipWithError("link set-up failed");
            return;
        }
        size_t sent = 0;
        auto t0 = Clock::now();
        while (Clock::now() - t0 < budget) {
            if (!link.a.Send(msg.data(), kMessage)) {
                state.SkipWithError("send stalled");
                return;
            }
            ++sent;
        }
        if (!link.sink.WaitCount(sent, std::chrono::seconds(300))) {
            state.SkipWithError("messages lost");
            return;
        }
        std::lock_guard<std::mutex> g(link.sink.m);
        const double secs = std::chrono::duration<double>(link.sink.arrivals.back() - t0).count();
        state.SetIterationTime(secs);
        state.counters["messages"] = static_cast<double>(sent);
        state.counters["goodput_MBps"] = static_cast<double>(link.sink.bytes) / secs / 1e6;
        state.counters["rto_ms"] = link.a.SendSide().GetAckTimeout();
    }
}

// The event thread's 50 ms timer on a quiet connection: its measured period.
class CTimerProbe : public CEventContext {
public:
    int OnEvent(int type) override {
        if (type != EVENT_TIMER) return 0;
        std::lock_guard<std::mutex> g(m);
        stamps.push_back(Clock::now());
        cv.notify_all();
        return 0;
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<Clock::time_point> stamps;
};

void BM_EventTimerPeriod(benchmark::State& state) {
    const int id = 900000;
    for (auto _ : state) {
        CTimerProbe probe;
        rudptest::Registry::Instance().Add(id, &probe);
        CEventIOThread::Instance().EnQueueTime(id, CEventIOThread::MIN_TIME_INTERVAL);
        {
            std::unique_lock<std::mutex> l(probe.m);
            probe.cv.wait_for(l, std::chrono::seconds(30), [&] { return probe.stamps.size() >= 41; });
        }
        CEventIOThread::Instance().DelTimer(id);
        rudptest::Registry::Instance().Remove(id);
        std::vector<double> gaps;
        for (size_t i = 1; i < probe.stamps.size(); ++i)
            gaps.push_back(Ms(probe.stamps[i] - probe.stamps[i - 1]));
        state.SetIterationTime(Ms(probe.stamps.back() - probe.stamps.front()) / 1000.0);
        state.counters["period_p50_ms"] = Percentile(gaps, 0.50);
        state.counters["period_mean_ms"] =
            Ms(probe.stamps.back() - probe.stamps.front()) / double(gaps.size());
        state.counters["period_max_ms"] = Percentile(gaps, 1.0);
    }
}

BENCHMARK(BM_EventTimerPeriod)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Arguments: round trip in ms, loss %.
BENCHMARK(BM_RudpPath)
    ->ArgsProduct({{20, 50}, {0, 1, 5}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Arguments: loss %, message count, time budget in seconds.
BENCHMARK(BM_RudpGoodput)
    ->Args({0, 2000, 10})
    ->Args({2, 200, 10})
    ->Args({10, 100, 10})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Arguments: loss %, message count, message size (988 bytes = one slice).
BENCHMARK(BM_RudpLatency)
    ->Args({0, 2000, 988})
    ->Args({2, 500, 988})
    ->Args({10, 200, 988})
    ->Args({0, 500, 16000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_RATIO_MAIN()
