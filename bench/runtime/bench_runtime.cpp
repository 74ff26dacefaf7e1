// Runtime throughput and latency: posting to message objects on the SDK's
// worker pool, next to a bare mutex + condition-variable queue with one
// consumer thread as the floor.
#include <benchmark/benchmark.h>

#include "BenchKit.h"
#include "BenchRatio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XMSG.h"

namespace {

constexpr int kMessages = 20000;  // per iteration, all senders together
constexpr int kWorkers = 5;

// Completion latch: the last handled message wakes the benchmark thread.
struct Latch {
    std::mutex mutex;
    std::condition_variable cond;
    std::atomic<int64_t> count{0};
    int64_t target = 0;
    void Reset(int64_t t) {
        count = 0;
        target = t;
    }
    void Hit() {
        if (count.fetch_add(1) + 1 == target) {
            std::lock_guard<std::mutex> g(mutex);
            cond.notify_all();
        }
    }
    void Wait() {
        std::unique_lock<std::mutex> lk(mutex);
        cond.wait(lk, [this] { return count.load() >= target; });
    }
};

class CSink : public CMSGObject {
public:
    explicit CSink(Latch* l) : CMSGObject(static_cast<CRunDriver*>(nullptr)), m_pLatch(l) {}
    int OnMsg(XMSG* m) override {
        if (m->id == 1) m_pLatch->Hit();
        return CMSGObject::OnMsg(m);
    }
    Latch* m_pLatch;
};

std::vector<int> MakeSinks(int n, Latch* l) {
    InitXBase(kWorkers);
    std::vector<int> hs;
    for (int i = 0; i < n; ++i) hs.push_back((new CSink(l))->GetHandle());
    return hs;
}

void DestroyAll(const std::vector<int>& hs) {
    for (int h : hs) DestroyObj(h, 0);
}

void RunSenders(int senders, const std::vector<int>& targets) {
    std::vector<std::thread> ts;
    int per = kMessages / senders;
    for (int s = 0; s < senders; ++s)
        ts.emplace_back([&, s] {
            size_t n = targets.size();
            for (int i = 0; i < per; ++i)
                PostMsg(targets[(static_cast<size_t>(s) * 7 + static_cast<size_t>(i)) % n],
                        new XMSG(-1, 1, i));
        });
    for (auto& t : ts) t.join();
}

// The floor: one queue, one consumer thread.
struct FloorQueue {
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<XMSG*> q;
    bool stop = false;
    void Push(XMSG* m) {
        {
            std::lock_guard<std::mutex> g(mutex);
            q.push_back(m);
        }
        cond.notify_one();
    }
    XMSG* Pop() {
        std::unique_lock<std::mutex> lk(mutex);
        cond.wait(lk, [this] { return stop || !q.empty(); });
        if (q.empty()) return nullptr;
        XMSG* m = q.front();
        q.pop_front();
        return m;
    }
};

// The floor's consumer for as long as it lives.
class CFloor {
public:
    CFloor() {
        m_consumer = std::thread([this] {
            while (XMSG* m = m_q.Pop()) {
                m_latch.Hit();
                m->Release();
            }
        });
    }
    ~CFloor() {
        {
            std::lock_guard<std::mutex> g(m_q.mutex);
            m_q.stop = true;
        }
        m_q.cond.notify_all();
        m_consumer.join();
    }
    // |senders| threads post kMessages in all; returns the seconds taken.
    double Run(int senders) {
        const int per = kMessages / senders;
        const auto t0 = std::chrono::steady_clock::now();
        m_latch.Reset(per * senders);
        std::vector<std::thread> ts;
        for (int s = 0; s < senders; ++s)
            ts.emplace_back([&] {
                for (int i = 0; i < per; ++i) {
                    XMSG* m = new XMSG(-1, 1, i);
                    m->AddRef();
                    m_q.Push(m);
                }
            });
        for (auto& t : ts) t.join();
        m_latch.Wait();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

private:
    FloorQueue m_q;
    Latch m_latch;
    std::thread m_consumer;
};

// Each iteration posts through the runtime and through the floor with as
// many senders, kPairs times in turn; "throughput_ratio" is ours / the
// floor's (messages per second), each side's best of its kPairs runs: on a
// shared machine a run that lost its processors to others says nothing
// about either side, and taking each side's best of runs made in turn
// compares the two under the same load. The iteration's time is our best.
constexpr int kPairs = 5;
const bool kPostNote = benchratio::SetRatioNote("BM_Runtime_Post/8/64 throughput_ratio", "(target >= 0.8)");

void BM_Runtime_Post(benchmark::State& state) {
    int senders = static_cast<int>(state.range(0));
    int objects = static_cast<int>(state.range(1));
    Latch latch;
    std::vector<int> hs = MakeSinks(objects, &latch);
    CFloor floor;
    for (auto _ : state) {
        double ours = 1e9, bare = 1e9;
        for (int i = 0; i < kPairs; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            latch.Reset(kMessages / senders * senders);
            RunSenders(senders, hs);
            latch.Wait();
            ours =
                std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            bare = std::min(bare, floor.Run(senders));
        }
        state.SetIterationTime(ours);
        state.counters["floor_ms"] = bare * 1e3;
        state.counters["throughput_ratio"] = bare / ours;
    }
    state.SetItemsProcessed(state.iterations() * (kMessages / senders * senders));
    DestroyAll(hs);
}
BENCHMARK(BM_Runtime_Post)
    ->Args({1, 1})
    ->Args({8, 64})
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

void BM_Floor_Post(benchmark::State& state) {
    int senders = static_cast<int>(state.range(0));
    CFloor floor;
    for (auto _ : state) state.SetIterationTime(floor.Run(senders));
    state.SetItemsProcessed(state.iterations() * (kMessages / senders * senders));
}
BENCHMARK(BM_Floor_Post)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// Ping-pong: one message bounces between two objects.
class CBouncer : public CMSGObject {
public:
    explicit CBouncer(Latch* l) : CMSGObject(static_cast<CRunDriver*>(nullptr)), m_pLatch(l) {}
    int OnMsg(XMSG* m) override {
        if (m->id == 1) {
            if (m->param1-- > 0) {
                PostMsg(m_hPeer, m);
            } else {
                m_pLatch->Hit();
            }
        }
        return CMSGObject::OnMsg(m);
    }
    int m_hPeer = 0;
    Latch* m_pLatch;
};

constexpr int kBounces = 10000;

void BM_Runtime_PingPong(benchmark::State& state) {
    InitXBase(kWorkers);
    Latch latch;
    CBouncer* a = new CBouncer(&latch);
    CBouncer* b = new CBouncer(&latch);
    a->m_hPeer = b->GetHandle();
    b->m_hPeer = a->GetHandle();
    for (auto _ : state) {
        latch.Reset(1);
        PostMsg(a->GetHandle(), new XMSG(-1, 1, kBounces));
        latch.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kBounces / 2);  // round trips
    state.counters["us_per_round_trip"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBounces / 2,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    DestroyObj(a->GetHandle(), 0);
    DestroyObj(b->GetHandle(), 0);
}
BENCHMARK(BM_Runtime_PingPong)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Floor_PingPong(benchmark::State& state) {
    FloorQueue qa, qb;
    Latch latch;
    auto bounce = [&](FloorQueue& in, FloorQueue& out) {
        while (XMSG* m = in.Pop()) {
            if (m->param1-- > 0)
                out.Push(m);
            else {
                latch.Hit();
                m->Release();
            }
        }
    };
    std::thread ta([&] { bounce(qa, qb); });
    std::thread tb([&] { bounce(qb, qa); });
    for (auto _ : state) {
        latch.Reset(1);
        XMSG* m = new XMSG(-1, 1, kBounces);
        m->AddRef();
        qa.Push(m);
        latch.Wait();
    }
    for (FloorQueue* q : {&qa, &qb}) {
        {
            std::lock_guard<std::mutex> g(q->mutex);
            q->stop = true;
        }
        q->cond.notify_all();
    }
    ta.join();
    tb.join();
    state.SetItemsProcessed(state.iterations() * kBounces / 2);
}
BENCHMARK(BM_Floor_PingPong)->UseRealTime()->Unit(benchmark::kMillisecond);

// Delayed messages: how late after their due time they are handled.
class CLateness : public CMSGObject {
public:
    explicit CLateness(Latch* l) : CMSGObject(static_cast<CRunDriver*>(nullptr)), m_pLatch(l) {}
    int OnMsg(XMSG* m) override {
        if (m->id == 1) {
            int64_t late = static_cast<int64_t>(XClock::NowMs()) - m->param64;
            m_nSum += late;
            if (late > m_nMax) m_nMax = late;
            m_pLatch->Hit();
        }
        return CMSGObject::OnMsg(m);
    }
    Latch* m_pLatch;
    int64_t m_nSum = 0;
    int64_t m_nMax = 0;
};

void BM_Runtime_DelayLateness(benchmark::State& state) {
    InitXBase(kWorkers);
    Latch latch;
    CLateness* o = new CLateness(&latch);
    const int batch = 50;
    int64_t n = 0;
    for (auto _ : state) {
        latch.Reset(batch);
        for (int i = 0; i < batch; ++i) {
            int delay = 5 + (i * 7) % 40;
            PostDelayMsg(o->GetHandle(),
                         new XMSG(-1, 1, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0,
                                  static_cast<int64_t>(XClock::NowMs()) + delay),
                         delay);
        }
        latch.Wait();
        n += batch;
    }
    state.counters["mean_late_ms"] = static_cast<double>(o->m_nSum) / static_cast<double>(n);
    state.counters["max_late_ms"] = static_cast<double>(o->m_nMax);
    DestroyObj(o->GetHandle(), 0);
}
BENCHMARK(BM_Runtime_DelayLateness)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Processor time used by an idle runtime (a few idle objects, one far delayed message, one slow timer).
void BM_Runtime_IdleCpu(benchmark::State& state) {
    InitXBase(kWorkers);
    Latch latch;
    std::vector<int> hs = MakeSinks(8, &latch);
    int delayed = PostDelayMsg(hs[0], new XMSG(-1, 2), 3600 * 1000);
    int timer = XSetTimer(hs[1], 3600 * 1000, new XMSG(-1, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // objects go idle after 500 ms
    double cpuMs = 0, realMs = 0;
    for (auto _ : state) {
        const double c0 = benchkit::ProcessCpuMs(), r0 = benchkit::WallS();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double c1 = benchkit::ProcessCpuMs();
        realMs += (benchkit::WallS() - r0) * 1e3;
        cpuMs += c1 - c0;
    }
    state.counters["cpu_ms_per_s"] = cpuMs * 1000 / realMs;
    CancelDelayMsg(delayed);
    XKillTimer(timer);
    DestroyAll(hs);
}
BENCHMARK(BM_Runtime_IdleCpu)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_RATIO_MAIN()
