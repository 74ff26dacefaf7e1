// A live stream from the emulated device through a device session and its
// media channel to the ECMD_MEDIA_DATA messages of a receiver object, beside
// the floor: the same stream read from a plain socket in this program.
//
// The device runs in a child process (devemu with its media side), so the
// CPU time measured here is ours alone. Each run streams for a fixed wall
// time at a fixed bit rate (frames looped at 25 frames per second, cut into
// device packets) and reports the throughput and the CPU time spent per
// second of video; the last lines give the ratio session / floor.
//
//   bench_net [--seconds N] [benchmark flags]
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include "BenchKit.h"
#include "BenchRatio.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "DevEmu.h"
#include "MediaSim.h"
#include "sdk/net/DevPtl.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "tests/support/ThreadStatus.h"

namespace {

constexpr int kPacketBytes = 8192;  // device media packet body
constexpr int kFps = 25;

using benchkit::ProcessCpuMs;
using benchkit::WallS;

int g_devicePort = 0;
int g_controlPort = 0;
double g_seconds = 3.0;

// CPU ms per second of video, by bit rate, for the final ratio lines.

// Context switches of every thread of this process so far (each one is a
// thread that went to sleep and was woken, or was preempted).
int64_t ProcessSwitches() {
    int64_t total = 0;
    for (const auto& [tid, t] : support::ThreadStatuses()) total += t.voluntary + t.nonvoluntary;
    return total;
}

int ConnectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += size_t(n);
    }
    return true;
}

// One line to the device's control socket; its answer.
std::string Control(const std::string& line) {
    int fd = ConnectLoopback(g_controlPort);
    if (fd < 0) return "";
    SendAll(fd, line + "\nquit\n");
    std::string answer;
    char buf[512];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, size_t(n));
    close(fd);
    return answer.substr(0, answer.find('\n'));
}

// Sets the device's live source to |bitsPerSecond| (frames of 1/25 s).
int64_t SetRate(int64_t bitsPerSecond) {
    const int64_t bytesPerSecond = bitsPerSecond / 8;
    Control("media live " + std::to_string(bytesPerSecond) + " " + std::to_string(kPacketBytes));
    return bytesPerSecond;
}

// Reads one whole device-protocol packet from a blocking socket.
bool ReadPacket(int fd, devemu::Packet* out) {
    out->msgId = 0;
    std::string head(20, '\0');
    size_t got = 0;
    while (got < head.size()) {
        ssize_t n = recv(fd, &head[got], head.size() - got, 0);
        if (n <= 0) return false;
        got += size_t(n);
    }
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(head[at + size_t(i)])) << (8 * i);
        return v;
    };
    out->session = u32(4);
    out->msgId = uint16_t(uint8_t(head[14]) | uint8_t(head[15]) << 8);
    out->body.assign(u32(16), '\0');
    got = 0;
    while (got < out->body.size()) {
        ssize_t n = recv(fd, &out->body[got], out->body.size() - got, 0);
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

// The answer |msgId| to a request just sent, skipping what the device sends
// unasked before it; false when the link ends or stays silent for 10 s.
bool ReadAnswer(int fd, uint16_t msgId, devemu::Packet* out) {
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (int i = 0; i < 64; ++i) {
        if (!ReadPacket(fd, out)) return false;
        if (out->msgId == msgId) return true;
    }
    return false;
}

// Counts the media data it receives.
class CCountingPlayer : public CMSGObject {
public:
    CCountingPlayer() : CMSGObject(nullptr) {}
    int OnMsg(XMSG* m) override {
        if (m->id == ECMD_MEDIA_DATA) {
            if (auto* d = dynamic_cast<XData*>(m->pObject)) bytes.fetch_add(d->m_nLen);
            packets.fetch_add(1);
        } else if (m->id == ECMD_MEDIA_CONTROL || m->id == ECMD_LOGIN) {
            std::lock_guard<std::mutex> l(mu);
            last.store(m->param1);
            answers.fetch_add(1);
            cv.notify_all();
        }
        return CMSGObject::OnMsg(m);
    }
    bool WaitAnswers(int n) {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::seconds(10), [&] { return answers.load() >= n; });
    }
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> packets{0};
    std::atomic<int> answers{0};
    std::atomic<int> last{-1};

private:
    std::mutex mu;
    std::condition_variable cv;
};

// The window's figures as counters named |prefix|_...; returns the CPU ms
// per second of video.
double Report(benchmark::State& state, const std::string& prefix, int64_t bytes, double cpuMs, double wallS,
              int64_t bytesPerSecond) {
    const double videoS = double(bytes) / double(bytesPerSecond);
    const double cpuPerVideoS = videoS > 0 ? cpuMs / videoS : 0;
    state.counters[prefix + "_Mbit_s"] = double(bytes) * 8 / wallS / 1e6;
    state.counters[prefix + "_of_rate_pct"] = 100.0 * double(bytes) / (double(bytesPerSecond) * wallS);
    state.counters[prefix + "_cpu_ms_per_video_s"] = cpuPerVideoS;
    state.counters[prefix + "_cpu_pct"] = 100.0 * cpuMs / (wallS * 1000.0);
    return cpuPerVideoS;
}

// A session to the device, logged in; its handle, 0 on failure.
int OpenSession(CCountingPlayer* player) {
    SNetConnectInfo info{};
    info.nType = NET_CONNECT_TCP;
    strcpy(info.szAddr, "127.0.0.1");
    info.nPort = g_devicePort;
    const int h = ZIreRUV_CreateDevice(&info);
    ZIreRUV::SNetLoginInfo li{};
    strcpy(li.szUserName, "admin");
    ZIreRUV_SendMsg(h, player->GetHandle(), ECMD_LOGIN, 0, 5000, "", &li, sizeof li, 0);
    if (player->WaitAnswers(1) && player->last.load() == 0) return h;
    fprintf(stderr, "bench_net: login answered %d\n", player->last.load());
    DestroyObj(h);
    return 0;
}

void WarmUp() {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// Runs the measured window; its wall time in seconds. |switches| gets the
// context switches of the process's threads in it, the window's own sleep
// (one switch of this thread) left out.
double Window(double* cpuMs, int64_t* switches = nullptr) {
    const int64_t s0 = ProcessSwitches();
    const double c0 = ProcessCpuMs();
    const double t0 = WallS();
    std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
    *cpuMs = ProcessCpuMs() - c0;
    if (switches) *switches = ProcessSwitches() - s0 - 1;
    return WallS() - t0;
}

// The stream through a device session, its media channel and the receiver:
// CPU ms per second of video, or a negative value with |*error| set.
double SessionLive(benchmark::State& state, int64_t bytesPerSecond, const char** error) {
    auto* player = new CCountingPlayer();
    const int h = OpenSession(player);
    if (!h) {
        *error = "login failed";
        DestroyObj(player->GetHandle());
        return -1;
    }
    ZIreRUV::SMediaControlInfo mc{};
    mc.nMediaType = ZIreRUV::MEDIA_MONITOR;
    mc.nAction = ZIreRUV::MEDIA_ACT_START;
    ZIreRUV_SendMsg(h, player->GetHandle(), ECMD_MEDIA_CONTROL, player->GetHandle(), 5000, "", &mc, sizeof mc,
                    0);
    if (!player->WaitAnswers(2) || player->last.load() != 0) {
        *error = "live start failed";
        DestroyObj(h);
        DestroyObj(player->GetHandle());
        return -1;
    }
    WarmUp();
    const int64_t b0 = player->bytes.load();
    double cpuMs = 0;
    int64_t switches = 0;
    const double wallS = Window(&cpuMs, &switches);
    state.counters["session_switches_per_s"] = double(switches) / wallS;
    const int64_t bytes = player->bytes.load() - b0;
    const double cpu = Report(state, "session", bytes, cpuMs, wallS, bytesPerSecond);
    state.counters["session_packets"] = double(player->packets.load());
    DestroyObj(h);
    DestroyObj(player->GetHandle());
    return cpu;
}

// What a logged-in session costs without a stream: its threads' wake-ups
// (context switches) per second and its CPU time.
void BM_SessionIdle(benchmark::State& state) {
    for (auto _ : state) {
        auto* player = new CCountingPlayer();
        const int h = OpenSession(player);
        if (!h) {
            state.SkipWithError("login failed");
            break;
        }
        WarmUp();
        double cpuMs = 0;
        int64_t switches = 0;
        const double wallS = Window(&cpuMs, &switches);
        state.SetIterationTime(wallS);
        state.counters["cpu_pct"] = 100.0 * cpuMs / (wallS * 1000.0);
        state.counters["wakeups_per_s"] = double(switches) / wallS;
        DestroyObj(h);
        DestroyObj(player->GetHandle());
    }
}

BENCHMARK(BM_SessionIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: the same stream claimed by hand and read from a plain socket.
double PlainSocketFloor(benchmark::State& state, int64_t bytesPerSecond, const char** error) {
    {
        int main = ConnectLoopback(g_devicePort);
        if (main < 0) {
            *error = "plain socket: no connection to the device";
            return -1;
        }
        const std::string login =
            "{\"EncryptType\": \"MD5\", \"LoginType\": \"DVRIP-Web\", \"PassWord\": \"" +
            devemu::DevEmu::PasswordHash("") + "\", \"UserName\": \"admin\"}";
        SendAll(main, devemu::EncodePacket(DEVPTL_LOGIN_REQ, 0, 8, login + std::string(1, '\0')));
        devemu::Packet answer;
        if (!ReadAnswer(main, DEVPTL_LOGIN_RSP, &answer) || answer.session == 0) {
            fprintf(stderr, "bench_net: plain socket login: %s\n",
                    answer.msgId == DEVPTL_LOGIN_RSP ? answer.body.c_str() : strerror(errno));
            *error = "plain socket: login failed";
            close(main);
            return -1;
        }
        const uint32_t session = answer.session;
        const std::string monitor =
            "{\"Name\": \"OPMonitor\", \"OPMonitor\": {\"Action\": \"%s\", \"Parameter\": "
            "{\"Channel\": 0, \"StreamType\": \"Main\", \"TransMode\": \"TCP\"}}}";
        auto op = [&](const char* action) {
            std::string s = monitor;
            s.replace(s.find("%s"), 2, action);
            return s + std::string(1, '\0');
        };
        int media = ConnectLoopback(g_devicePort);
        SendAll(media, devemu::EncodePacket(DEVPTL_MONITOR_CLAIM_REQ, session, 16, op("Claim")));
        ReadAnswer(media, DEVPTL_MONITOR_CLAIM_RSP, &answer);
        SendAll(main, devemu::EncodePacket(DEVPTL_MONITOR_REQ, session, 24, op("Start")));
        ReadAnswer(main, DEVPTL_MONITOR_RSP, &answer);
        std::vector<char> buf(131072);
        auto readFor = [&](double seconds) {
            int64_t n = 0;
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (std::chrono::steady_clock::now() < end) {
                pollfd p{media, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                ssize_t r = recv(media, buf.data(), buf.size(), 0);
                if (r <= 0) break;
                n += r;
            }
            return n;
        };
        readFor(0.5);  // warm-up
        const int64_t s0 = ProcessSwitches();
        const double c0 = ProcessCpuMs();
        const double t0 = WallS();
        const int64_t raw = readFor(g_seconds);
        const int64_t switches = ProcessSwitches() - s0;
        const double wallS = WallS() - t0;
        const double cpuMs = ProcessCpuMs() - c0;
        // Media bytes only: every packet carries a 20-byte header.
        const int64_t bytes = raw * kPacketBytes / (kPacketBytes + 20);
        const double cpu = Report(state, "plain", bytes, cpuMs, wallS, bytesPerSecond);
        state.counters["plain_switches_per_s"] = double(switches) / wallS;
        close(media);
        close(main);
        return cpu;
    }
}

// Each run measures the session, then the plain socket on the same stream;
// "cpu_ratio" is the session's CPU per second of video over the socket's.
void BM_SessionOverPlainSocket(benchmark::State& state) {
    const int64_t bytesPerSecond = SetRate(state.range(0));
    for (auto _ : state) {
        const char* error = nullptr;
        const double session = SessionLive(state, bytesPerSecond, &error);
        const double plain = session >= 0 ? PlainSocketFloor(state, bytesPerSecond, &error) : -1;
        if (session < 0 || plain <= 0) {
            state.SkipWithError(error ? error : "no data read");
            break;
        }
        state.SetIterationTime(g_seconds);
        state.counters["cpu_ratio"] = session / plain;
    }
}

void Rates(benchmark::internal::Benchmark* b) {
    for (int64_t mbit : {2, 4, 8, 16}) b->Arg(mbit * 1000 * 1000);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SessionOverPlainSocket)->Apply(Rates);

// The targets the ratio lines are read against.
[[maybe_unused]] const bool kSessionTargets = [] {
    for (const char* rate : {"2000000", "4000000", "8000000"})
        benchratio::SetRatioNote(std::string("BM_SessionOverPlainSocket/") + rate + " cpu_ratio",
                                 "(target <= 2)");
    return benchratio::SetRatioNote("BM_SessionOverPlainSocket/16000000 cpu_ratio", "(target <= 2)");
}();

}  // namespace

int main(int argc, char** argv) {
    benchkit::TakeSecondsArg(&argc, argv, &g_seconds);
    // The device in a child process, started before any thread starts.
    benchkit::CPeerProcess device([](auto report) {
        devemu::Options opt;
        opt.port = 0;
        opt.controlPort = 0;
        devemu::DevEmu emu(opt);
        devemu::MediaSim media(emu);
        if (!emu.Start()) return false;
        report(emu.Port(), emu.ControlPort());
        emu.Stop();
        return true;
    });
    if (!device.Started()) {
        fprintf(stderr, "bench_net: the emulated device did not start\n");
        return 1;
    }
    g_devicePort = device.Port(0);
    g_controlPort = device.Port(1);
    ZIreRUV_Init(0);
    SetLogFlags(0);
    SetTraceOn(false);
    const int rc = benchratio::RatioMain(argc, argv);
    device.Stop();
    return rc;
}
