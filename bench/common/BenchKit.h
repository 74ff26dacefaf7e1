// Small helpers the benchmark programs share: the clocks they read (wall
// time, this process's and this thread's CPU time, a child's CPU time), the
// test for a fixture file that is already made, the statistics they print,
// and running a reference tool such as ffmpeg to its end.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace benchkit {

// ---- clocks ----

// Seconds on the monotonic clock (only differences mean anything).
inline double WallS() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double ClockS(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU time of the whole process, every thread.
inline double ProcessCpuS() {
    return ClockS(CLOCK_PROCESS_CPUTIME_ID);
}
inline double ProcessCpuMs() {
    return ProcessCpuS() * 1e3;
}

// CPU time of the calling thread.
inline double ThreadCpuMs() {
    return ClockS(CLOCK_THREAD_CPUTIME_ID) * 1e3;
}

// User and system CPU seconds of a usage record (a child's, from wait4).
inline double UsageCpuS(const rusage& ru) {
    return static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec) / 1e6 +
           static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) / 1e6;
}

// ---- fixtures ----

// A fixture file made by an earlier run: there and not empty.
inline bool MadeFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// A program's fixtures, made by |Make| on first use (its |ok| says whether
// they were).
template <class T, bool (*Make)(T&)>
const T& MadeOnce() {
    static const T fx = [] {
        T f;
        f.ok = Make(f);
        return f;
    }();
    return fx;
}

// Times |ours| and |ref| once each (each returns its seconds), in turns by
// |round| so that neither side always runs second.
template <class Ours, class Ref>
void TimeInTurns(int round, Ours ours, Ref ref, double* tOurs, double* tRef) {
    if (round % 2 == 0) {
        *tOurs = ours();
        *tRef = ref();
    } else {
        *tRef = ref();
        *tOurs = ours();
    }
}

// ---- statistics ----

// The least value (for ComputeStatistics("min", Min)); |v| is never empty there.
inline double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// The middle value, the upper one of an even count; 0 for none.
inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ---- reporting ----

// A run of ours beside ffmpeg on the same work: the iteration's time is
// ours; the CPU and wall seconds of both sides and their ratios.
inline void CountVsFfmpeg(benchmark::State& state, double ourCpu, double ourWall, double ffCpu,
                          double ffWall) {
    state.SetIterationTime(ourWall);
    state.counters["our_cpu_s"] = ourCpu;
    state.counters["ffmpeg_cpu_s"] = ffCpu;
    state.counters["our_wall_s"] = ourWall;
    state.counters["ffmpeg_wall_s"] = ffWall;
    state.counters["cpu_ratio"] = ourCpu / ffCpu;
    state.counters["wall_ratio"] = ourWall / ffWall;
}

// ---- reference tools ----

// What a tool run took.
struct SToolRun {
    bool ran = false;  // started and waited for
    bool ok = false;   // ran and exited with 0
    double cpuS = 0;   // its user and system CPU seconds
    double wallS = 0;  // from before its start to its end
};

// Starts |args| (the program, found on PATH, then its arguments); its pid,
// 0 when it could not start.
inline pid_t StartTool(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (args.empty() || posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
    return pid;
}

// Waits for a tool started at |t0| (WallS) to end.
inline SToolRun WaitTool(pid_t pid, double t0) {
    SToolRun r;
    if (pid <= 0) return r;
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) return r;
    r.wallS = WallS() - t0;
    r.cpuS = UsageCpuS(ru);
    r.ran = true;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// Runs |args| to its end.
inline SToolRun RunTool(std::vector<std::string> args) {
    const double t0 = WallS();
    return WaitTool(StartTool(std::move(args)), t0);
}

// The ffmpeg tool, quiet and without questions (-nostdin -v error -y),
// with |args| after that.
inline SToolRun RunFfmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(std::move(all));
}

// ffmpeg decoding |in| on one thread to nothing (the reference for a
// decoder), |inputArgs| before the input.
inline std::vector<std::string> FfmpegDecodeArgs(const std::string& in,
                                                 const std::vector<std::string>& inputArgs = {}) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1"};
    args.insert(args.end(), inputArgs.begin(), inputArgs.end());
    args.insert(args.end(), {"-i", in, "-f", "null", "-"});
    return args;
}

// ---- programs with peers of their own ----

// Takes "--seconds N" out of the arguments (before the benchmark library
// reads them) into |*seconds|; the rest stay in order.
inline void TakeSecondsArg(int* argc, char** argv, double* seconds) {
    for (int i = 1; i < *argc; ++i)
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < *argc) {
            *seconds = atof(argv[i + 1]);
            for (int j = i; j + 2 <= *argc; ++j) argv[j] = argv[j + 2];
            *argc -= 2;
            return;
        }
}

// Peers in a child process, forked before any thread starts (the child
// must not inherit running threads). |serve| runs in the child: it starts
// the peers and calls report(a, b) with their two ports, which returns when
// the parent stops the child; then it stops them and returns false only when
// they could not start.
class CPeerProcess {
public:
    template <class Serve>
    explicit CPeerProcess(Serve serve) {
        int portPipe[2], quit[2];
        if (pipe(portPipe) != 0 || pipe(quit) != 0) return;
        const pid_t pid = fork();
        if (pid == 0) {
            close(portPipe[0]);
            close(quit[1]);
            auto report = [&](int a, int b) {
                const int p[2] = {a, b};
                (void)!write(portPipe[1], p, sizeof p);
                char c;
                while (read(quit[0], &c, 1) > 0) {
                }
            };
            _exit(serve(report) ? 0 : 1);
        }
        close(portPipe[1]);
        close(quit[0]);
        m_pid = pid;
        m_quitFd = quit[1];
        m_bStarted = read(portPipe[0], m_ports, sizeof m_ports) == static_cast<ssize_t>(sizeof m_ports);
        close(portPipe[0]);
    }
    ~CPeerProcess() { Stop(); }
    CPeerProcess(const CPeerProcess&) = delete;
    CPeerProcess& operator=(const CPeerProcess&) = delete;

    // The peers started and reported their ports.
    bool Started() const { return m_bStarted; }
    int Port(int i) const { return m_ports[i]; }
    // Stops the peers and waits for the child to end.
    void Stop() {
        if (m_quitFd >= 0) close(m_quitFd);
        m_quitFd = -1;
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    int m_quitFd = -1;
    int m_ports[2] = {0, 0};
    bool m_bStarted = false;
};

}  // namespace benchkit

// Registers a benchmark that times itself (SetIterationTime): one
// iteration a run, five runs, in milliseconds, the least run among the
// statistics.
#define BENCHKIT_TIMED_RUNS(fn)         \
    BENCHMARK(fn)                       \
        ->Iterations(1)                 \
        ->Repetitions(5)                \
        ->UseManualTime()               \
        ->Unit(benchmark::kMillisecond) \
        ->ComputeStatistics("min", benchkit::Min)
