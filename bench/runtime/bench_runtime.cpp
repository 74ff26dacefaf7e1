// Runtime throughput and latency: posting to message objects on the SDK's
// worker pool, next to a bare mutex + condition-variable queue with one
// consumer thread as the floor. The fan-out feeds both from the same posting
// threads, started before the clock; the floor's messages are plain
// allocations of an XMSG's size, so that nothing of the runtime is in it.
#include <benchmark/benchmark.h>

#include "BenchKit.h"
#include "BenchRatio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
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

// Counts the messages of a run in its own state (it handles one at a time)
// and hits the latch once it has had all it is sent: a shared counter hit by
// every message would cost the workers, who run on several processors,
// what it does not cost the floor's one consumer.
class CSink : public CMSGObject {
public:
    explicit CSink(Latch* l) : CMSGObject(static_cast<CRunDriver*>(nullptr)), m_pLatch(l) {}
    int OnMsg(XMSG* m) override {
        if (m->id == 1 && ++m_nSeen == m_nExpect) m_pLatch->Hit();
        return CMSGObject::OnMsg(m);
    }
    Latch* m_pLatch;
    // Set before a run, while the sink is idle.
    int m_nExpect = 0;
    int m_nSeen = 0;
};

std::vector<CSink*> MakeSinks(int n, Latch* l) {
    InitXBase(kWorkers);
    std::vector<CSink*> sinks;
    for (int i = 0; i < n; ++i) sinks.push_back(new CSink(l));
    return sinks;
}

void DestroyAll(const std::vector<CSink*>& sinks) {
    for (CSink* s : sinks) DestroyObj(s->GetHandle(), 0);
}

// The posting threads, started once and reused by every run of both sides:
// a run opens the gate, each thread posts its share and waits for the next
// run. The clock covers the posting and the handling, not the start and
// the end of threads (which cost as much as the messages themselves and,
// added to both sides alike, drew the ratio towards 1).
class CSenders {
public:
    explicit CSenders(int n) {
        for (int s = 0; s < n; ++s) m_threads.emplace_back([this, s] { Loop(s); });
    }
    ~CSenders() {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_bStop = true;
        }
        m_cond.notify_all();
        for (auto& t : m_threads) t.join();
    }
    int Count() const { return static_cast<int>(m_threads.size()); }
    // Each thread runs |post|(its index); returns once every thread is done.
    void Run(const std::function<void(int)>& post) {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_pPost = &post;
            m_nDone = 0;
            ++m_nRun;
        }
        m_cond.notify_all();
        std::unique_lock<std::mutex> lk(m_mutex);
        m_doneCond.wait(lk, [this] { return m_nDone == Count(); });
        m_pPost = nullptr;
    }

private:
    void Loop(int s) {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(int)>* post;
            {
                std::unique_lock<std::mutex> lk(m_mutex);
                m_cond.wait(lk, [&] { return m_bStop || m_nRun != seen; });
                if (m_bStop) return;
                seen = m_nRun;
                post = m_pPost;
            }
            (*post)(s);
            std::lock_guard<std::mutex> g(m_mutex);
            if (++m_nDone == Count()) m_doneCond.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::condition_variable m_doneCond;
    const std::function<void(int)>* m_pPost = nullptr;
    uint64_t m_nRun = 0;
    int m_nDone = 0;
    bool m_bStop = false;
    std::vector<std::thread> m_threads;
};

// The sink that sender |s| posts its message |i| to.
size_t TargetOf(int s, int i, size_t nSinks) {
    return (static_cast<size_t>(s) * 7 + static_cast<size_t>(i)) % nSinks;
}

// Posts kMessages through the runtime to |sinks|, spread over the senders;
// returns the seconds until the last was handled.
double RunOurs(CSenders& senders, const std::vector<CSink*>& sinks, Latch& latch) {
    const int per = kMessages / senders.Count();
    const size_t n = sinks.size();
    std::vector<int> handles;
    for (CSink* k : sinks) {
        k->m_nExpect = 0;
        k->m_nSeen = 0;
        handles.push_back(k->GetHandle());
    }
    for (int s = 0; s < senders.Count(); ++s)
        for (int i = 0; i < per; ++i) ++sinks[TargetOf(s, i, n)]->m_nExpect;
    latch.Reset(std::count_if(sinks.begin(), sinks.end(), [](CSink* k) { return k->m_nExpect > 0; }));
    const auto t0 = std::chrono::steady_clock::now();
    senders.Run([&](int s) {
        for (int i = 0; i < per; ++i) PostMsg(handles[TargetOf(s, i, n)], new XMSG(-1, 1, i));
    });
    latch.Wait();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The floor's message: as large as an XMSG, made with the plain allocator
// and freed by its consumer. The floor owes nothing to the runtime's code
// (an XMSG would bring the runtime's allocator, counts and virtual calls
// into the reference, which then moved with every change to them: a faster
// message pool made the floor faster by as much as ours).
struct SBareMsg {
    int id;
    int param1;
    char body[sizeof(XMSG) - 2 * sizeof(int)];
};

SBareMsg* NewBareMsg(int id, int param1) {
    SBareMsg* m = new SBareMsg;
    m->id = id;
    m->param1 = param1;
    return m;
}

// The floor: one queue, one consumer thread.
struct FloorQueue {
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<SBareMsg*> q;
    bool stop = false;
    void Push(SBareMsg* m) {
        {
            std::lock_guard<std::mutex> g(mutex);
            q.push_back(m);
        }
        cond.notify_one();
    }
    SBareMsg* Pop() {
        std::unique_lock<std::mutex> lk(mutex);
        cond.wait(lk, [this] { return stop || !q.empty(); });
        if (q.empty()) return nullptr;
        SBareMsg* m = q.front();
        q.pop_front();
        return m;
    }
};

// The floor's consumer for as long as it lives.
class CFloor {
public:
    CFloor() {
        // It counts the messages of a run as a sink does, and hits the
        // latch at the last.
        m_consumer = std::thread([this] {
            int seen = 0;
            while (SBareMsg* m = m_q.Pop()) {
                if (m->id == 1 && ++seen == m_nExpect) {
                    seen = 0;
                    m_latch.Hit();
                }
                delete m;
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
    // The senders post kMessages in all; returns the seconds until the
    // last was handled.
    double Run(CSenders& senders) {
        const int per = kMessages / senders.Count();
        m_nExpect = per * senders.Count();  // read by the consumer after the queue's lock
        m_latch.Reset(1);
        const auto t0 = std::chrono::steady_clock::now();
        senders.Run([&](int) {
            for (int i = 0; i < per; ++i) m_q.Push(NewBareMsg(1, i));
        });
        m_latch.Wait();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

private:
    FloorQueue m_q;
    Latch m_latch;
    int m_nExpect = 0;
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
    std::vector<CSink*> sinks = MakeSinks(objects, &latch);
    CFloor floor;
    CSenders posters(senders);
    for (auto _ : state) {
        double ours = 1e9, bare = 1e9;
        for (int i = 0; i < kPairs; ++i) {
            ours = std::min(ours, RunOurs(posters, sinks, latch));
            bare = std::min(bare, floor.Run(posters));
        }
        state.SetIterationTime(ours);
        state.counters["floor_ms"] = bare * 1e3;
        state.counters["throughput_ratio"] = bare / ours;
    }
    state.SetItemsProcessed(state.iterations() * (kMessages / senders * senders));
    DestroyAll(sinks);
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
    CSenders posters(senders);
    for (auto _ : state) state.SetIterationTime(floor.Run(posters));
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
        while (SBareMsg* m = in.Pop()) {
            if (m->param1-- > 0)
                out.Push(m);
            else {
                latch.Hit();
                delete m;
            }
        }
    };
    std::thread ta([&] { bounce(qa, qb); });
    std::thread tb([&] { bounce(qb, qa); });
    for (auto _ : state) {
        latch.Reset(1);
        qa.Push(NewBareMsg(1, kBounces));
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
    std::vector<CSink*> sinks = MakeSinks(8, &latch);
    int delayed = PostDelayMsg(sinks[0]->GetHandle(), new XMSG(-1, 2), 3600 * 1000);
    int timer = XSetTimer(sinks[1]->GetHandle(), 3600 * 1000, new XMSG(-1, 2));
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
    DestroyAll(sinks);
}
BENCHMARK(BM_Runtime_IdleCpu)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_RATIO_MAIN()
