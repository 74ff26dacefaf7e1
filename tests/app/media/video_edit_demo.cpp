// video_edit_demo: the local album with the video trimming editor opened
// over it on one of the album's recorded videos, on the platform stand-in
// with the SDK's runtime (its cut jobs) for a person's browser and the
// browser test. When the editor reports a written clip the album lists its
// recorded videos again, as its completion does.
//
//   video_edit_demo --sandbox DIR --clip NAME   (NAME: a file in Documents/RecordMp4)
//
// Prints "Control page: <url>" once it serves; ends on SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/media/PandVViewController.h"
#include "app/media/VideoEditVC.h"
#include "app/shell/common/FilePaths.h"
#include "platform/Application.h"
#include "platform/Endpoint.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "sdk/api/KivSDK.h"
#include "sdk/api/ResultBridge.h"
#include "sdk/runtime/XMainQueue.h"
#include "sdk/runtime/XObjTable.h"
#include "tests/support/TreePaths.h"

using namespace platform;

namespace {

class Delegate : public ApplicationDelegate {
public:
    explicit Delegate(std::string clip) : clip_(std::move(clip)) {}
    bool DidFinishLaunching(const PValue::Dict&) override {
        window_ = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        album_ = std::make_shared<PandVViewController>();
        window_->SetRootViewController(album_);
        window_->MakeKeyAndVisible();
        std::weak_ptr<PandVViewController> album = album_;
        const std::string path = DealInternet::getRecordMp4FilePath() + "/" + clip_;
        RunLoop::Main().Post([album, path] {
            auto a = album.lock();
            if (!a) return;
            auto editor = std::make_shared<VideoEditVC>(path, [album](bool) {
                if (auto a = album.lock()) a->dowloadVideo();
            });
            a->PresentViewController(editor, true);
        });
        return true;
    }

private:
    std::string clip_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<PandVViewController> album_;
};

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::string sandbox, clip;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--sandbox")
            sandbox = argv[i + 1];
        else if (a == "--clip")
            clip = argv[i + 1];
    }
    if (sandbox.empty() || clip.empty() || clip.find('/') != std::string::npos) {
        std::fprintf(stderr, "usage: video_edit_demo --sandbox DIR --clip NAME\n");
        return 2;
    }
    Application::BlockTerminationSignal();
    PlatformOptions opts;
    opts.sandboxRoot = sandbox;
    opts.bundlePath = support::SourcePath(BRINDLE_BUNDLE_DIR);
    Platform platform(opts);
    ControlEndpoint endpoint(EndpointOptions{});
    std::string error;
    if (!endpoint.Start(&error)) {
        std::fprintf(stderr, "video_edit_demo: control endpoint: %s\n", error.c_str());
        return 1;
    }
    InitXBase(4);
    KIV_InitLanguage((support::SourcePath(BRINDLE_BUNDLE_DIR) + "/en.txt").c_str());
    InstallResultBridge();
    SetMainQueueHook([](MainQueueJob job) { RunLoop::Main().Post(std::move(job)); });

    std::printf("Control page: %s\n", endpoint.PageUrl().c_str());
    std::fflush(stdout);
    Application::Shared().SetDelegate(std::make_shared<Delegate>(clip));
    const int code = Application::Shared().Run();
    endpoint.Stop();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}
