// Saving a joined video from the video synthesis screen beside the SDK's
// joiner doing the same join directly, in the same run (wall-time ratio
// screen / joiner; five repetitions, min and median): three 10 s clips
// (640x480, 1280x720, 1920x1080) with the bundle's 30 s music. The screen
// adds its preview player (paused while saving), its results through the
// bridge and its main loop; the ratio shows whether that costs copying or
// polling. Fixtures are made once with ffmpeg and kept in the build folder.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include "BenchKit.h"
#include "BenchRatio.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/media/MediaProbe.h"
#include "app/media/ZJVideoSynVC.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "sdk/api/ApiObjects.h"
#include "sdk/api/KivSDK.h"
#include "sdk/api/ResultBridge.h"
#include "sdk/media/FormateMp4File.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XMainQueue.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XWndSink.h"
#include "tests/support/TreePaths.h"

extern char** environ;

namespace {

const std::string kDir = support::BuildPath(BENCH_APP_CACHE);
const std::string kMusic = support::SourcePath("app/bundle/nostalgia.mp3");

bool Exists(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && st.st_size > 0;
}

bool Ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Clip(int w, int h) {
    const std::string path = kDir + "/syn_" + std::to_string(w) + "x" + std::to_string(h) + ".mp4";
    if (Exists(path)) return path;
    mkdir(kDir.c_str(), 0755);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    if (!Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=10", "-c:v", "libx264",
                 "-preset", "veryfast", "-pix_fmt", "yuv420p", "-bf", "0", "-g", "50", path}))
        return "";
    return path;
}

std::vector<std::string> Clips() {
    static const std::vector<std::string> clips{Clip(640, 480), Clip(1280, 720), Clip(1920, 1080)};
    return clips;
}

using benchkit::WallS;

// The joiner alone: its results go to a sink that wakes the waiting thread.
double DirectJoin(const std::vector<std::string>& clips, const std::string& dest) {
    std::mutex mu;
    std::condition_variable cv;
    int result = 0;
    SetPostMsgToWndSink([&](int, XMSG* m) {
        if (m->id == EMSG_FORMATE_MP4_PROGRESS && (m->param1 < 0 || m->param1 > 100)) {
            std::lock_guard<std::mutex> g(mu);
            result = m->param1;
            cv.notify_all();
        }
        m->Release();
        return 0;
    });
    const double t0 = WallS();
    auto* join = new CFormateMp4File(1, dest.c_str());
    const int h = join->GetHandle();
    for (size_t i = 0; i < clips.size(); ++i) join->InsertSrcFile(clips[i].c_str(), static_cast<int>(i));
    join->SetMusicFile(kMusic.c_str());
    StartWorkObj(h, nullptr);
    {
        std::unique_lock<std::mutex> l(mu);
        cv.wait_for(l, std::chrono::minutes(10), [&] { return result != 0; });
    }
    const double wall = WallS() - t0;
    DestroyObj(h);
    InstallResultBridge();  // the screen's results go through the bridge again
    return result == FORMATE_MP4_ALL ? wall : -1;
}

// The screen: opened on the clips, the direct join's music chosen, then
// Save, until it closes.
double ScreenSave(const std::vector<std::string>& clips, const std::string& dest) {
    using namespace platform;
    auto clock = std::make_shared<ManualClock>();
    PlatformOptions o;
    o.clock = clock;
    o.sandboxRoot = kDir + "/syn_sandbox";
    o.bundlePath = support::SourcePath("app/bundle");
    o.globalThreads = 1;
    auto platform = std::make_unique<Platform>(o);
    SetMainQueueHook([](MainQueueJob job) { RunLoop::Main().Post(std::move(job)); });
    auto opener = std::make_shared<ViewController>();
    auto window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
    window->SetRootViewController(opener);
    window->MakeKeyAndVisible();
    int written = 0;
    auto screen = std::make_shared<ZJVideoSynVC>(clips, dest, [&](int v) { written = v; });
    opener->PresentViewController(screen, false);
    clock->RunUntilIdle();
    clock->Advance(500);
    clock->RunUntil([&] { return VideoSynProbe(*screen).Playing(); }, std::chrono::seconds(60));
    screen->Mp3Play(1);  // "nostalgia", the direct join's music
    const double t0 = WallS();
    screen->RightAction();
    clock->RunUntil([&] { return written != 0; }, std::chrono::minutes(10));
    const double wall = WallS() - t0;
    clock->Advance(1000);
    screen.reset();
    clock->RunUntilIdle();
    SetMainQueueHook(nullptr);
    window.reset();
    opener.reset();
    platform.reset();
    return written == 1 ? wall : -1;
}

void BM_SaveThreeClipsWithMusicFromTheScreen(benchmark::State& state) {
    const auto clips = Clips();
    if (std::any_of(clips.begin(), clips.end(), [](const std::string& c) { return c.empty(); }) ||
        !Exists(kMusic))
        return state.SkipWithError("fixtures could not be made");
    SetLogFlags(0);
    setenv("ALSOFT_DRIVERS", "null", 1);
    InitXBase(4);
    InstallResultBridge();
    InstallApiObjects();
    for (auto _ : state) {
        const double direct = DirectJoin(clips, kDir + "/syn_direct 1hc.mp4");
        const double screen = ScreenSave(clips, kDir + "/syn_screen 1hc.mp4");
        if (direct <= 0 || screen <= 0) return state.SkipWithError("a join failed");
        state.SetIterationTime(screen);
        state.counters["screen_wall_s"] = screen;
        state.counters["joiner_wall_s"] = direct;
        state.counters["wall_ratio"] = screen / direct;
    }
}

double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

}  // namespace

BENCHMARK(BM_SaveThreeClipsWithMusicFromTheScreen)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_RATIO_MAIN()
