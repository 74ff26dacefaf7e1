// What idle alarm push costs: the process CPU time per second of 10 alarm
// long-poll clients, each subscribed to the emulated long-poll server and
// waiting for alarms, beside one logged-in idle device session to the
// emulated device. Both peers run in a child process, so the CPU time
// measured here is ours alone. Each case is measured five times in the same
// run; the medians and their ratio (alarm clients / session) are printed at
// the end.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>
#include "BenchKit.h"
#include "BenchRatio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "AlarmSrv.h"
#include "DevEmu.h"
#include "sdk/cloud/AndroidAlarmClient.h"
#include "sdk/net/DevPtl.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"

namespace {

constexpr int kClients = 10;
using benchkit::Median;
using benchkit::ProcessCpuMs;
using benchkit::WallS;

int g_devicePort = 0;
int g_pollPort = 0;
double g_seconds = 3.0;
std::vector<double> g_sessionCpu, g_alarmCpu;

// CPU ms per second over the measured window, after a short settling time.
double CpuPerSecond() {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double c0 = ProcessCpuMs();
    const double t0 = WallS();
    std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
    const double wall = WallS() - t0;
    return (ProcessCpuMs() - c0) / wall;
}

// Waits for the login answer.
class CLoginWaiter : public CMSGObject {
public:
    CLoginWaiter() : CMSGObject(nullptr) {}
    int OnMsg(XMSG* m) override {
        if (m->id == ECMD_LOGIN) {
            std::lock_guard<std::mutex> l(mu);
            result = m->param1;
            done = true;
            cv.notify_all();
        }
        return CMSGObject::OnMsg(m);
    }
    bool Wait() {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::seconds(10), [&] { return done; }) && result == 0;
    }

private:
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int result = -1;
};

void BM_IdleSession(benchmark::State& state) {
    for (auto _ : state) {
        auto* waiter = new CLoginWaiter();
        SNetConnectInfo info{};
        info.nType = NET_CONNECT_TCP;
        strcpy(info.szAddr, "127.0.0.1");
        info.nPort = g_devicePort;
        const int h = ZIreRUV_CreateDevice(&info);
        ZIreRUV::SNetLoginInfo li{};
        strcpy(li.szUserName, "admin");
        ZIreRUV_SendMsg(h, waiter->GetHandle(), ECMD_LOGIN, 0, 5000, "", &li, sizeof li, 0);
        if (!waiter->Wait()) {
            state.SkipWithError("login failed");
            DestroyObj(h);
            DestroyObj(waiter->GetHandle());
            break;
        }
        const double cpu = CpuPerSecond();
        g_sessionCpu.push_back(cpu);
        state.counters["cpu_ms_per_s"] = cpu;
        DestroyObj(h);
        DestroyObj(waiter->GetHandle());
    }
}

void BM_IdleAlarmClients(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<CAndroidAlarmClient*> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(new CAndroidAlarmClient("tok-bench", 0x5100, "127.0.0.1", g_pollPort));
            clients.back()->Start();
        }
        // Every client connected (and so subscribed) before the window.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until &&
               std::any_of(clients.begin(), clients.end(), [](auto* c) { return c->ConnectAttempts() == 0; }))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double cpu = CpuPerSecond();
        g_alarmCpu.push_back(cpu);
        state.counters["cpu_ms_per_s"] = cpu;
        for (auto* c : clients) DestroyObj(c->GetHandle());
    }
}

BENCHMARK(BM_IdleSession)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleAlarmClients)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchkit::TakeSecondsArg(&argc, argv, &g_seconds);
    // Both peers in a child process, started before any thread starts.
    benchkit::CPeerProcess peers([](auto report) {
        devemu::Options opt;
        opt.port = 0;
        opt.controlPort = 0;
        devemu::DevEmu emu(opt);
        alarmsrv::AlarmSrv alarms;
        if (!emu.Start() || !alarms.Start()) return false;
        report(emu.Port(), alarms.PollPort());
        alarms.Stop();
        emu.Stop();
        return true;
    });
    if (!peers.Started()) {
        fprintf(stderr, "bench_alarm: the emulated peers did not start\n");
        return 1;
    }
    g_devicePort = peers.Port(0);
    g_pollPort = peers.Port(1);
    ZIreRUV_Init(0);
    SetLogFlags(0);
    SetTraceOn(false);
    DeploySettings().alarmPollPort = g_pollPort;
    benchratio::RatioMain(argc, argv, [] {});
    peers.Stop();
    const double session = Median(g_sessionCpu), alarms = Median(g_alarmCpu);
    printf(
        "idle CPU ms per second (median of %zu): %d alarm clients %.3f, one device session %.3f, ratio "
        "%.2f\n",
        g_alarmCpu.size(), kClients, alarms, session, session > 0 ? alarms / session : 0.0);
    // Run by run: the clients' window over the session's window of the same
    // repetition number.
    std::vector<double> ratios;
    for (size_t i = 0; i < g_alarmCpu.size() && i < g_sessionCpu.size(); ++i)
        if (g_sessionCpu[i] > 0) ratios.push_back(g_alarmCpu[i] / g_sessionCpu[i]);
    benchratio::PrintRatioLine(
        "idle CPU, " + std::to_string(kClients) + " alarm clients / one device session", ratios);
    return 0;
}
