// The application's start-up and its idle cost, as a person meets them: the
// brindle binary started headless (in a private network namespace, with an
// empty sandbox and the control endpoint on a socket made here) until its
// control endpoint serves the first screen, then left alone for 10 s.
// Reference, measured in the same run: the platform's demo program
// (brindle_demo) started the same way until its screen shows, plus the
// SDK's own start.
//
// The SDK's own start is what a program that starts the SDK takes beyond
// the demo program's own launch: sdk_start_probe (linked with the SDK and
// the platform, it runs KIV_Init and says "ready") less the demo program run
// with --help (its launch and libraries, no screen), both launched the same
// way as the application, so libraries both load count once, in the demo's
// start. The SDK's start thus counts the loading of its libraries, which
// the application cannot start without: FFmpeg's codecs and formats alone
// bring about 120 shared libraries and 190,000 relocations, against the
// demo program's 30 libraries. (KIV_Init alone, timed in a process that has
// them loaded already, is printed as sdk_init_ms, and the ratio against it
// as init_only_ratio, for comparison with figures taken before.)
//   - start_ratio: the application's time to its first screen over the
//     reference's (target at most 2);
//   - idle_wakeups_per_s: voluntary context switches of all the
//     application's threads per second over the 10 idle seconds (target at
//     most 5); the busiest threads are printed.
//   - threads: the application's threads when idle.
//
// Idle means an application with nothing moving on screen. The first
// launch's screen plays its help video (8 s at 10 pictures a second, one
// main-loop step per picture) once, as a phone does, then shows the
// carousel of its pictures. So the idle window starts once no visible video
// view of the tree has shown a new picture for a second (the help video has
// ended), and 2 s later. The carousel turns a page every 3 s: that step stays
// in the figure, as it is what the screen shows.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchKit.h"
#include "BenchRatio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/Dump.h"
#include "platform/PList.h"
#include "sdk/api/KivSDK.h"
#include "tests/platform/AppProcess.h"
#include "tests/platform/HttpClient.h"
#include "tests/support/ThreadStatus.h"
#include "tests/support/TreePaths.h"

extern char** environ;

namespace {

const bool kNotes =
    benchratio::SetRatioNote("BM_AppStart start_ratio", "(target <= 2)") &&
    benchratio::SetRatioNote("BM_AppStart init_only_ratio",
                             "(the former reference: the SDK's start without the loading of its libraries)");
constexpr int kIdleSeconds = 10;

using benchkit::WallS;

// A listening socket on 127.0.0.1 (the child serves on it); its port.
int Listen(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

std::string TokenOf(const std::string& url) {
    const size_t t = url.find("token=");
    return t == std::string::npos ? "" : url.substr(t + 6);
}

// Pictures shown so far by each video view of |tree| that a person sees (it
// and its ancestors not hidden), by view id.
void VisibleVideoFrames(const platform::PValue& node, std::map<int64_t, int64_t>* out) {
    if (node.type() != platform::PValue::Type::Dict) return;
    if (const platform::PValue* h = node.Find("hidden"); h && h->AsBool()) return;
    const platform::PValue* kind = node.Find("kind");
    if (kind && kind->AsString() == "VideoView") {
        const platform::PValue* id = node.Find("id");
        const platform::PValue* frames = node.Find("frames");
        if (id) (*out)[id->AsInt()] = frames ? frames->AsInt() : 0;
    }
    if (const platform::PValue* c = node.Find("children"); c && c->type() == platform::PValue::Type::Array)
        for (const platform::PValue& child : c->AsArray()) VisibleVideoFrames(child, out);
}

// Waits until no visible video view of the application's window has shown
// a new picture for a second (bounded: a video longer than 60 s is not a
// start screen's); false when it never stood still.
bool WaitForStillScreen(int port, const std::string& token) {
    std::map<int64_t, int64_t> last;
    double stillSince = -1;
    const double end = WallS() + 60;
    while (WallS() < end) {
        const platform_test::HttpReply tree = platform_test::Http(port, "GET", "/tree", token);
        std::string error;
        auto value = tree.status == 200 ? platform::FromJson(tree.body, &error) : std::nullopt;
        const platform::PValue* window = value ? value->Find("window") : nullptr;
        std::map<int64_t, int64_t> now;
        if (window) VisibleVideoFrames(*window, &now);
        if (now != last || stillSince < 0) {
            last = std::move(now);
            stillSince = WallS();
        } else if (WallS() - stillSince >= 1.0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the pictures' pace, 10 a second
    }
    return false;
}

struct SStart {
    double firstScreenS = 0;
    double idleWakeups = 0;
    long threads = 0;
    bool ok = false;
};

// Starts |exe| in a private network namespace, serving on a socket made
// here, and times it until /tree shows a view; with |idle|, counts its
// wake-ups over kIdleSeconds afterwards.
SStart Launch(const std::string& exe, const std::string& sandbox, bool idle) {
    SStart r;
    int port = 0;
    const int fd = Listen(&port);
    if (fd < 0) return r;
    const double t0 = WallS();
    platform_test::AppProcess app("/usr/bin/unshare",
                                  {"-rn", exe, "--sandbox", sandbox, "--control-fd", std::to_string(fd)}, fd);
    ::close(fd);
    const std::string token = TokenOf(app.WaitForUrl());
    if (token.empty()) return r;
    // The first screen: the first tree that holds a view.
    for (int i = 0; i < 20000; ++i) {
        const platform_test::HttpReply tree = platform_test::Http(port, "GET", "/tree", token);
        if (tree.status == 200 && tree.body.find("\"kind\"") != std::string::npos) {
            r.firstScreenS = WallS() - t0;
            r.ok = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (r.ok && idle) {
        // Nothing moving on screen, and what start-up left running settles.
        if (!WaitForStillScreen(port, token)) fprintf(stderr, "the start screen never stood still\n");
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto before = support::ThreadStatuses(app.Pid());
        const double w0 = WallS();
        std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
        const auto after = support::ThreadStatuses(app.Pid());
        const double span = WallS() - w0;
        std::vector<std::pair<long, long>> byThread;
        const long sum = support::VoluntarySwitchesBetween(before, after, &byThread);
        std::vector<std::pair<long, std::string>> busy;
        for (const auto& [n, tid] : byThread)
            busy.emplace_back(n, after.at(tid).name + "/" + std::to_string(tid));
        std::sort(busy.rbegin(), busy.rend());
        fprintf(stderr, "idle wake-ups by thread (of %zu):", after.size());
        for (size_t i = 0; i < busy.size() && i < 6; ++i)
            fprintf(stderr, " %s=%.1f/s", busy[i].second.c_str(), busy[i].first / span);
        fprintf(stderr, "\n");
        r.idleWakeups = sum / span;
        r.threads = static_cast<long>(after.size());
    }
    app.Stop(SIGTERM);
    return r;
}

// What a child run in a private network namespace (as the application
// runs) printed, and when: |readyS| the seconds until it printed "ready"
// (negative when it did not), |exitS| until it exited; |ok| when it was
// started and exited with status 0.
struct ChildRun {
    bool ok = false;
    std::string text;
    double readyS = -1, exitS = -1;
};

ChildRun RunIsolated(const std::vector<std::string>& cmd, const std::string& dir) {
    ChildRun r;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::vector<std::string> args = {"/usr/bin/unshare", "-rn"};
    args.insert(args.end(), cmd.begin(), cmd.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const double t0 = WallS();
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    char buf[4096];
    ssize_t n;
    while (rc == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0) {
        r.text.append(buf, static_cast<size_t>(n));
        if (r.readyS < 0 && r.text.find("\nready\n") != std::string::npos) r.readyS = WallS() - t0;
    }
    ::close(out[0]);
    int status = 0;
    r.ok = rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.exitS = WallS() - t0;
    return r;
}

// Seconds from launching |probe| until it prints "ready" (or, with
// |toExit|, until it exits), or a negative number.
double ProbeS(const std::vector<std::string>& probe, const std::string& dir, bool toExit) {
    const ChildRun r = RunIsolated(probe, dir);
    if (!r.ok) return -1;
    return toExit ? r.exitS : r.readyS;
}

// KIV_Init alone in a process of its own that has the SDK's libraries
// loaded already (this program, run with --sdk-start): its wall time in
// seconds, or a negative number.
double SdkInitS(const std::string& self, const std::string& dir) {
    const ChildRun r = RunIsolated({self, "--sdk-start"}, dir);
    if (!r.ok) return -1;
    // The SDK logs to the same output: the figure follows its mark.
    const size_t at = r.text.rfind("sdk_start_s=");
    return at == std::string::npos ? -1 : atof(r.text.c_str() + at + 12);
}

int SdkStartChild() {
    SetSdkMainQueue([](MainQueueJob job) { job(); });
    SInitParam init{};
    init.nLoginTypeIndex = 5;
    const double t0 = WallS();
    KIV_Init(nullptr, &init, 0, "127.0.0.1", 8765);
    printf("\nsdk_start_s=%.6f\n", WallS() - t0);
    fflush(stdout);
    _exit(0);
}

std::string MakeTemp() {
    char tmpl[] = "/tmp/bench_app_start.XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "";
}

void BM_AppStart(benchmark::State& state) {
    const std::string dir = MakeTemp();
    char self[4096] = {};
    if (dir.empty() || ::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        state.SkipWithError("no temporary folder");
        return;
    }
    static int run = 0;
    for (auto _ : state) {
        ++run;
        const std::string tag = std::to_string(run);
        const SStart demo = Launch(support::BuildPath(BRINDLE_DEMO), dir + "/demo" + tag, false);
        const double sdkInit = SdkInitS(self, dir);
        const double sdkProbe = ProbeS({support::BuildPath(SDK_START_PROBE)}, dir, false);
        const double floor = ProbeS({support::BuildPath(BRINDLE_DEMO), "--help"}, dir, true);
        const double sdk = std::max(0.0, sdkProbe - floor);
        const SStart app = Launch(support::BuildPath(BRINDLE_APP), dir + "/app" + tag, true);
        if (!demo.ok || !app.ok || sdkInit < 0 || sdkProbe < 0 || floor < 0) {
            state.SkipWithError(!app.ok ? "the application showed no screen" : "the reference failed");
            break;
        }
        state.SetIterationTime(app.firstScreenS);
        state.counters["app_first_screen_ms"] = app.firstScreenS * 1000;
        state.counters["demo_first_screen_ms"] = demo.firstScreenS * 1000;
        state.counters["sdk_start_ms"] = sdk * 1000;
        state.counters["sdk_init_ms"] = sdkInit * 1000;
        state.counters["demo_launch_ms"] = floor * 1000;
        state.counters["start_ratio"] = app.firstScreenS / (demo.firstScreenS + sdk);
        // The former reference, KIV_Init alone, for comparison with earlier figures.
        state.counters["init_only_ratio"] = app.firstScreenS / (demo.firstScreenS + sdkInit);
        state.counters["idle_wakeups_per_s"] = app.idleWakeups;
        state.counters["threads"] = static_cast<double>(app.threads);
    }
    const std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
}
BENCHMARK(BM_AppStart)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--sdk-start") == 0) return SdkStartChild();
    return benchratio::RatioMain(argc, argv);
}
