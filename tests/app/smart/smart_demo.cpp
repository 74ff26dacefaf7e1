// smart_demo: the control screen of a smart socket or bulb socket on the
// platform stand-in, with the real SDK against devemu as that accessory,
// for a person's browser and the browser test. The page's socket is bound
// on the host's loopback first; then the process enters a private network
// namespace of its own, where devemu and the SDK run.
//
//   smart_demo --kind socket|bulb --sandbox DIR [--log FILE] [--control FILE]
//              [--open tasks|settings|socketlist] [--refuse-authority]
//              [--open compact --wechat DIR]
//
// --log writes devemu's request log (JSON lines) to FILE. --control gives
// devemu a control socket on the host's loopback and writes its port to
// FILE. --open tasks opens the mains switch's task list instead of the
// control screen; --open settings opens the device settings menu (the
// accessory also answers its pilot light); --open socketlist opens the
// accessory's own settings list; --open compact the socket's compact
// settings list, whose QR code is fetched from our WeChat peer
// (tests/peers/wechatsrv) started in the namespace with DIR's ca.pem,
// server.pem, server.key and qr.png (app id "wx0123456789abcdef", the
// secret 32 zeros). --refuse-authority makes the
// accessory refuse its "PowerSocket.Authority" (Ret 607), so that the
// socket panel keeps its camera page.
//
// The socket also answers the capture with a JPEG and streams H.264 live
// pictures, both made by the ffmpeg tool at start (in the sandbox's parent).
//
// Prints "Control page: <url>" once it serves; ends on SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AccessorySim.h"
#include "DevEmu.h"
#include "DevStream.h"
#include "MediaSim.h"
#include "ReqSim.h"
#include "app/settings/AboutSettingViewController.h"
#include "app/settings/NewSocketSettingVC.h"
#include "app/settings/SettingViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/smart/IntelligentControlVC.h"
#include "app/socket/SocketSettingVC.h"
#include "app/socket/TimeTaskVC.h"
#include "netns/NetNs.h"
#include "platform/Application.h"
#include "platform/Endpoint.h"
#include "platform/PList.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "sdk/api/KivSDK.h"
#include "sdk/runtime/XSettings.h"
#include "tests/support/TreePaths.h"

using namespace platform;

namespace {

constexpr const char* kSerial = "127.0.0.1";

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

// Adds the accessory as a local device, then opens its control screen as
// the device list does.
class Opener : public BaseViewController, public KivResultHandler {
public:
    Opener(int port, int kind, bool tasks, Shared* shared, bool settings = false, bool list = false,
           bool compact = false)
        : port_(port),
          kind_(kind),
          tasks_(tasks),
          shared_(shared),
          settings_(settings),
          list_(list),
          compact_(compact) {}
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
        if (compact_) {
            screen_ = std::make_shared<SocketSettingVC>();
        } else if (list_) {
            // The list reads the device in use from the shared state.
            screen_ = std::make_shared<NewSocketSettingVC>(kind_);
        } else if (settings_) {
            screen_ = std::make_shared<SettingViewController>();
        } else if (tasks_) {
            screen_ = std::make_shared<TimeTaskVC>(1);
        } else {
            auto control = std::make_shared<IntelligentControlVC>();
            control->SetOpening(platform::PValue(platform::PValue::Dict{}), false, "", kind_);
            screen_ = control;
        }
        PresentViewController(screen_, true);
    }

private:
    int port_, kind_;
    bool tasks_;
    Shared* shared_;
    bool settings_;
    bool list_;
    bool compact_ = false;
    bool asked_ = false;
    std::shared_ptr<ViewController> screen_;
};

class Delegate : public ApplicationDelegate {
public:
    Delegate(int port, int kind, bool tasks, Shared* shared, bool settings = false, bool list = false,
             bool compact = false)
        : port_(port),
          kind_(kind),
          tasks_(tasks),
          shared_(shared),
          settings_(settings),
          list_(list),
          compact_(compact) {}
    bool DidFinishLaunching(const PValue::Dict&) override {
        // The compact list's "about" row, as the application installs it.
        ScreenMaker::Install("AboutSettingViewController",
                             [] { return std::make_shared<AboutSettingViewController>(); });
        window_ = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        window_->SetRootViewController(
            std::make_shared<Opener>(port_, kind_, tasks_, shared_, settings_, list_, compact_));
        window_->MakeKeyAndVisible();
        return true;
    }

private:
    int port_, kind_;
    bool tasks_;
    Shared* shared_;
    bool settings_;
    bool list_;
    bool compact_ = false;
    std::shared_ptr<Window> window_;
};

// Starts our WeChat peer with the certificates and picture of |dir| and
// points the WeChat settings at it. The peer ends when this process does
// (its standard input closes).
bool StartWeChatPeer(const std::string& dir) {
    int ev[2], in[2];
    if (pipe(ev) != 0 || pipe(in) != 0) return false;
    const std::vector<std::string> args = {"/usr/bin/python3",
                                           support::SourcePath(WECHAT_PEER),
                                           "--cert",
                                           dir + "/server.pem",
                                           "--key",
                                           dir + "/server.key",
                                           "--appid",
                                           "wx0123456789abcdef",
                                           "--secret",
                                           std::string(32, '0'),
                                           "--scene",
                                           std::string("13800000000") + kSerial,
                                           "--picture",
                                           dir + "/qr.png"};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(ev[1], 3);
        close(in[1]);
        close(ev[0]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ev[1]);
    close(in[0]);
    fcntl(in[1], F_SETFD, FD_CLOEXEC);  // kept open for the peer's life
    std::string line;
    char c;
    while (read(ev[0], &c, 1) == 1 && c != '\n') line += c;
    if (line.rfind("port ", 0) != 0) return false;
    // The rest of the peer's request lines are not needed: drain them.
    std::thread([fd = ev[0]] {
        char buf[4096];
        while (read(fd, buf, sizeof buf) > 0) {
        }
    }).detach();
    SDeploySettings& s = DeploySettings();
    s.wechatApiUrl = s.wechatPictureUrl = "https://127.0.0.1:" + line.substr(5);
    s.wechatCaFile = dir + "/ca.pem";
    s.wechatAppId = "wx0123456789abcdef";
    s.wechatAppSecret = std::string(32, '0');
    return true;
}

int ListenOnLoopback(int* port = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0)
        return -1;
    socklen_t len = sizeof a;
    if (port && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) *port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::string kindName = "socket", sandbox, logPath, controlPath, open, wechatDir;
    bool refuseAuthority = false;
    for (int i = 1; i < argc; i++) {
        if (std::string(argv[i]) != "--refuse-authority") continue;
        refuseAuthority = true;
        for (int j = i; j + 1 < argc; j++) argv[j] = argv[j + 1];
        argc--;
        break;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--kind")
            kindName = argv[i + 1];
        else if (a == "--sandbox")
            sandbox = argv[i + 1];
        else if (a == "--log")
            logPath = argv[i + 1];
        else if (a == "--control")
            controlPath = argv[i + 1];
        else if (a == "--open")
            open = argv[i + 1];
        else if (a == "--wechat")
            wechatDir = argv[i + 1];
    }
    devemu::AccessorySim::Kind kind;
    if (sandbox.empty() || !devemu::AccessorySim::KindFromName(kindName, &kind) ||
        (!open.empty() && open != "tasks" && open != "settings" && open != "socketlist" &&
         open != "compact")) {
        std::fprintf(stderr,
                     "usage: smart_demo --kind socket|bulb --sandbox DIR [--log FILE] [--control FILE] "
                     "[--open tasks|settings|socketlist|compact] [--refuse-authority] [--wechat DIR]\n");
        return 2;
    }
    const int control = ListenOnLoopback();
    int devPort = 0;
    const int devControl = controlPath.empty() ? -1 : ListenOnLoopback(&devPort);
    if (control < 0 || (!controlPath.empty() && devControl < 0)) {
        std::perror("smart_demo: listen");
        return 1;
    }
    if (!controlPath.empty() && !WriteFileAtomically(controlPath, std::to_string(devPort))) {
        std::fprintf(stderr, "smart_demo: cannot write %s\n", controlPath.c_str());
        return 1;
    }
    // Still single-threaded: everything from here on stays inside.
    if (!testns::EnterPrivateNetNs()) {
        std::fprintf(stderr, "smart_demo: %s\n", testns::NetNsError().c_str());
        return 1;
    }
    Application::BlockTerminationSignal();

    devemu::Options o;
    o.port = 0;
    o.logPath = logPath;
    o.controlFd = devControl;
    devemu::DevEmu emu(o);
    // The capture and live picture of the control screen; the settings menu
    // reads the accessory's own configurations instead (the request
    // simulator would answer them as a camera).
    devemu::MediaSim media(emu);
    std::optional<devemu::ReqSim> requests;
    if (open != "settings" && open != "socketlist" && open != "compact") requests.emplace(emu);
    if (requests && kind == devemu::AccessorySim::Kind::kSocket) {
        // The accessory's capture and its live picture.
        const std::string jpeg = sandbox + ".capture.jpg", h264 = sandbox + ".live.h264";
        devstream::SVideoShape shape;
        shape.frames = 25;
        shape.gop = 25;
        std::string err;
        if (!devstream::RunFfmpeg({"-f", "lavfi", "-i", "testsrc", "-frames", "1", jpeg}, &err) ||
            !devstream::MakeH264(h264, shape, &err)) {
            std::fprintf(stderr, "smart_demo: ffmpeg: %s\n", err.c_str());
            return 1;
        }
        requests->SetPicture(devstream::ReadFile(jpeg));
        devstream::SStreamShape streamShape;
        streamShape.fps = shape.fps;
        const std::string live =
            devstream::Build(devstream::SplitH264(devstream::ReadFile(h264)), streamShape);
        media.SetLive(live, 4096, static_cast<int64_t>(live.size()));
    }
    bool ok = false;
    devemu::AccessorySim sim(emu, kind, &ok);
    if (open == "settings") emu.SetConfig("FbExtraStateCtrl", "{\"ison\":1}");
    if (refuseAuthority) sim.SetFailure("PowerSocket.Authority", devemu::AccessorySim::Fail::kRet, 607);
    if (!ok || !emu.Start()) {
        std::fprintf(stderr, "smart_demo: the accessory did not start\n");
        return 1;
    }

    if (!wechatDir.empty() && !StartWeChatPeer(wechatDir)) {
        std::fprintf(stderr, "smart_demo: the WeChat peer did not start\n");
        return 1;
    }

    PlatformOptions opts;
    opts.sandboxRoot = sandbox;
    opts.bundlePath = support::SourcePath(BRINDLE_BUNDLE_DIR);
    Platform platform(opts);
    EndpointOptions eo;
    eo.inheritedFd = control;
    ControlEndpoint endpoint(eo);
    std::string error;
    if (!endpoint.Start(&error)) {
        std::fprintf(stderr, "smart_demo: control endpoint: %s\n", error.c_str());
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
    LoginShowControl::getInstance().setLoginType(2);
    if (open == "settings")
        LoginShowControl::getInstance().setLoginDeviceType(kind == devemu::AccessorySim::Kind::kSocket ? 1
                                                                                                       : 3);
    Shared shared;
    SetAppShared(&shared);

    std::printf("Control page: %s\n", endpoint.PageUrl().c_str());
    std::fflush(stdout);
    Application::Shared().SetDelegate(std::make_shared<Delegate>(
        emu.Port(), kind == devemu::AccessorySim::Kind::kSocket ? 1 : 3, open == "tasks", &shared,
        open == "settings", open == "socketlist", open == "compact"));
    const int code = Application::Shared().Run();
    endpoint.Stop();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}
