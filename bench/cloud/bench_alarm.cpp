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
int g_devicePort = 0;
int g_pollPort = 0;
double g_seconds = 3.0;
std::vector<double> g_sessionCpu, g_alarmCpu;

double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// CPU ms per second over the measured window, after a short settling time.
double CpuPerSecond() {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double c0 = ProcessCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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

// Both peers in a child process; returns its pid.
pid_t StartPeers(int* quitFd) {
    int ports[2], quit[2];
    if (pipe(ports) != 0 || pipe(quit) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ports[0]);
        close(quit[1]);
        devemu::Options opt;
        opt.port = 0;
        opt.controlPort = 0;
        devemu::DevEmu emu(opt);
        alarmsrv::AlarmSrv alarms;
        if (!emu.Start() || !alarms.Start()) _exit(1);
        int p[2] = {emu.Port(), alarms.PollPort()};
        (void)!write(ports[1], p, sizeof p);
        char c;
        while (read(quit[0], &c, 1) > 0) {
        }
        alarms.Stop();
        emu.Stop();
        _exit(0);
    }
    close(ports[1]);
    close(quit[0]);
    int p[2] = {0, 0};
    if (read(ports[0], p, sizeof p) != ssize_t(sizeof p)) return -1;
    close(ports[0]);
    g_devicePort = p[0];
    g_pollPort = p[1];
    *quitFd = quit[1];
    return pid;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            g_seconds = atof(argv[i + 1]);
            for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    // Before any thread starts: the child must not inherit running threads.
    int quitFd = -1;
    const pid_t peers = StartPeers(&quitFd);
    if (peers < 0) {
        fprintf(stderr, "bench_alarm: the emulated peers did not start\n");
        return 1;
    }
    ZIreRUV_Init(0);
    SetLogFlags(0);
    SetTraceOn(false);
    DeploySettings().alarmPollPort = g_pollPort;
    benchratio::RatioMain(argc, argv, [] {});
    close(quitFd);
    waitpid(peers, nullptr, 0);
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
