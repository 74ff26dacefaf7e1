// sports_playback_demo: the sports camera's playback screen on the platform
// stand-in, with the real SDK against devemu as the camera, for a person's
// browser and the browser test. The page's socket is bound on the host's
// loopback first; then the process enters a private network namespace of
// its own, where devemu and the SDK run.
//
//   sports_playback_demo --sandbox DIR [--log FILE] [--config-dir DIR]
//                        [--camera-control FILE] [--hold-playback SECONDS]
//
// The camera keeps today's recordings 09:00-09:30 (regular) and 09:30-10:00
// (manual) and yesterday's 08:00-08:30, plays back a minute of ffmpeg's test
// picture from each of today's starts, and answers thumbnails with one
// ffmpeg JPEG (both made at start, beside the sandbox). --log writes
// devemu's request log (JSON lines); --config-dir stores the camera's
// configurations ("MarkFile" among them). --camera-control opens devemu's
// control socket on the host's loopback and writes its port into FILE;
// --hold-playback makes the camera hold each playback after about that many
// seconds of pictures until the control line "media playback-hold off".
//
// Prints "Control page: <url>" once it serves; ends on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>

#include "DevEmu.h"
#include "DevStream.h"
#include "MediaSim.h"
#include "ReqSim.h"
#include "app/playback/RemoteVC.h"
#include "app/shell/AppShared.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/common/LoginShowControl.h"
#include "netns/NetNs.h"
#include "platform/Application.h"
#include "platform/Endpoint.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "sdk/api/KivSDK.h"
#include "tests/support/TreePaths.h"

using namespace platform;

namespace {

constexpr const char* kSerial = "127.0.0.1";
constexpr int kClipSeconds = 60;
constexpr int kStarts[] = {9 * 3600, 9 * 3600 + 1800};

class Shared : public IAppShared {
public:
    void UpdateDevicesInfo(const SDBDeviceInfo*, int) override {}
    int GetDeviceCount() const override { return 0; }
    const SDBDeviceInfo* GetDevInfoByDevId(const char*) override { return &none; }
    void setPushSerial(const std::string& s) override { serial = s; }
    std::string PushSerial() const override { return serial; }
    int GetCurNetModel() override { return 0; }
    std::string serial;
    SDBDeviceInfo none{};
};

// Adds the camera as a local device, then opens the playback screen as the
// sports camera screen does.
class Opener : public BaseViewController, public KivResultHandler {
public:
    Opener(int port, Shared* shared) : port_(port), shared_(shared) {}
    void ViewDidAppear(bool) override {
        if (asked_) return;
        asked_ = true;
        SDBDeviceInfo d{};
        std::snprintf(d.Devmac, sizeof d.Devmac, "%s", kSerial);
        std::snprintf(d.loginName, sizeof d.loginName, "admin");
        d.nPort = port_;
        KIV_SysAdd_Device(MsgHandle(), &d, "", "", 1);
    }
    void OnKivSDKResult(SWndMsg* msg) override {
        if (msg->id != 5004 || screen_) return;
        shared_->setPushSerial(kSerial);
        PlaybackSource source;
        source.channelNum = 0;
        source.playModel = 0;
        source.devID = kSerial;
        screen_ = std::make_shared<RemoteVC>(source);
        PresentViewController(screen_, true);
    }

private:
    int port_;
    Shared* shared_;
    bool asked_ = false;
    std::shared_ptr<RemoteVC> screen_;
};

class Delegate : public ApplicationDelegate {
public:
    Delegate(int port, Shared* shared) : port_(port), shared_(shared) {}
    bool DidFinishLaunching(const PValue::Dict&) override {
        window_ = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        window_->SetRootViewController(std::make_shared<Opener>(port_, shared_));
        window_->MakeKeyAndVisible();
        return true;
    }

private:
    int port_;
    Shared* shared_;
    std::shared_ptr<Window> window_;
};

int ListenOnLoopback() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0)
        return -1;
    return fd;
}

// "YYYY-MM-DD hh:mm:ss" of a second of the day |daysAgo| days back.
std::string At(int daysAgo, int second) {
    const time_t now = ::time(nullptr) - 86400 * daysAgo;
    struct tm t {};
    localtime_r(&now, &t);
    char b[64];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  second / 3600, second / 60 % 60, second % 60);
    return b;
}

time_t Seconds(const std::string& text) {
    struct tm t {};
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                &t.tm_sec);
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    return mktime(&t);
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::string sandbox, logPath, configDir, cameraControl;
    int holdSeconds = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--sandbox")
            sandbox = argv[i + 1];
        else if (a == "--log")
            logPath = argv[i + 1];
        else if (a == "--config-dir")
            configDir = argv[i + 1];
        else if (a == "--camera-control")
            cameraControl = argv[i + 1];
        else if (a == "--hold-playback")
            holdSeconds = std::atoi(argv[i + 1]);
    }
    if (sandbox.empty()) {
        std::fprintf(stderr,
                     "usage: sports_playback_demo --sandbox DIR [--log FILE] [--config-dir DIR]"
                     " [--camera-control FILE] [--hold-playback SECONDS]\n");
        return 2;
    }
    const int control = ListenOnLoopback();
    if (control < 0) {
        std::perror("sports_playback_demo: listen");
        return 1;
    }
    // The camera's control socket, reachable from the host as the page is.
    int cameraFd = -1;
    if (!cameraControl.empty()) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        cameraFd = ListenOnLoopback();
        FILE* f = nullptr;
        if (cameraFd < 0 || ::getsockname(cameraFd, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
            !(f = std::fopen(cameraControl.c_str(), "w")) || std::fprintf(f, "%d\n", ntohs(a.sin_port)) < 0 ||
            std::fclose(f) != 0) {
            std::perror("sports_playback_demo: camera control");
            return 1;
        }
    }
    // Still single-threaded: everything from here on stays inside.
    if (!testns::EnterPrivateNetNs()) {
        std::fprintf(stderr, "sports_playback_demo: %s\n", testns::NetNsError().c_str());
        return 1;
    }
    Application::BlockTerminationSignal();

    devemu::Options o;
    o.port = 0;
    o.logPath = logPath;
    o.controlFd = cameraFd;
    devemu::DevEmu emu(o);
    devemu::MediaSim media(emu);
    devemu::ReqSim requests(emu);
    std::string err;
    if (!configDir.empty() && !emu.LoadConfigDir(configDir, &err)) {
        std::fprintf(stderr, "sports_playback_demo: %s\n", err.c_str());
        return 1;
    }
    const std::string jpeg = sandbox + ".thumb.jpg", h264 = sandbox + ".rec.h264";
    devstream::SVideoShape shape;
    shape.frames = 10 * kClipSeconds;
    shape.fps = 10;
    shape.gop = 10;
    if (!devstream::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=176x122", "-frames", "1", jpeg}, &err) ||
        !devstream::MakeH264(h264, shape, &err)) {
        std::fprintf(stderr, "sports_playback_demo: ffmpeg: %s\n", err.c_str());
        return 1;
    }
    requests.SetPicture(devstream::ReadFile(jpeg));
    const auto units = devstream::SplitH264(devstream::ReadFile(h264));
    std::string playback;
    for (int s : kStarts) {
        devstream::SStreamShape st;
        st.fps = 10;
        st.start = Seconds(At(0, s));
        playback += devstream::Build(units, st);
    }
    // A recording's share of the data for each second of its pictures.
    if (holdSeconds >= 0)
        media.HoldPlaybackFromStart(int64_t(playback.size() / std::size(kStarts) / kClipSeconds) *
                                    holdSeconds);
    media.SetPlayback(playback, 4096);
    struct {
        int daysAgo, begin, end;
        const char* marks;
    } const files[] = {{0, kStarts[0], kStarts[0] + 1800, "R"},
                       {0, kStarts[1], kStarts[1] + 1800, "H"},
                       {1, 8 * 3600, 8 * 3600 + 1800, "R"}};
    for (const auto& f : files) {
        devemu::ReqSim::File file;
        file.begin = At(f.daysAgo, f.begin);
        file.end = At(f.daysAgo, f.end);
        file.marks = f.marks;
        file.length = 0x1000;
        requests.AddFile(file);
    }
    if (!emu.Start()) {
        std::fprintf(stderr, "sports_playback_demo: the camera did not start\n");
        return 1;
    }

    PlatformOptions opts;
    opts.sandboxRoot = sandbox;
    opts.bundlePath = support::SourcePath(BRINDLE_BUNDLE_DIR);
    Platform platform(opts);
    EndpointOptions eo;
    eo.inheritedFd = control;
    ControlEndpoint endpoint(eo);
    if (!endpoint.Start(&err)) {
        std::fprintf(stderr, "sports_playback_demo: control endpoint: %s\n", err.c_str());
        return 1;
    }
    SetSdkMainQueue([](MainQueueJob job) { RunLoop::Main().Post(std::move(job)); });
    SInitParam init{};
    init.nLoginTypeIndex = 5;
    std::snprintf(init.szSource, sizeof init.szSource, "verodu");
    KIV_Init(nullptr, &init, 0, "", 0);
    // The captions in English, from the bundle's table, as the application loads it.
    KIV_InitLanguage((support::SourcePath(BRINDLE_BUNDLE_DIR) + "/en.txt").c_str());
    KIV_SysInitAsLocal((sandbox + "/LocailDeviceInfo.txt").c_str());
    // As on the camera's own hotspot.
    LoginShowControl::getInstance().setLoginType(1);
    LoginShowControl::getInstance().setLoginDeviceType(8);
    Shared shared;
    SetAppShared(&shared);

    std::printf("Control page: %s\n", endpoint.PageUrl().c_str());
    std::fflush(stdout);
    Application::Shared().SetDelegate(std::make_shared<Delegate>(emu.Port(), &shared));
    const int code = Application::Shared().Run();
    endpoint.Stop();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}
