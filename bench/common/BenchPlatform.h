// The platform a benchmark of screens or the control page runs on: its
// sandbox and bundle in a new folder under /tmp, one global worker, and a
// key window of the screen's size.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/Views.h"

namespace benchkit {

struct SBenchPlatform {
    // |prefix| names the folder (/tmp/<prefix>-XXXXXX); |clock| null: the real clock.
    explicit SBenchPlatform(const std::string& prefix, std::shared_ptr<platform::Clock> clock = nullptr) {
        std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
        root = mkdtemp(tmpl.data()) ? tmpl : "/tmp";
        platform::PlatformOptions o;
        o.clock = std::move(clock);
        o.sandboxRoot = root + "/sandbox";
        o.bundlePath = root + "/bundle";
        o.globalThreads = 1;
        host = std::make_unique<platform::Platform>(o);
        window = std::make_shared<platform::Window>(
            platform::Rect{0, 0, platform::kScreenWidth, platform::kScreenHeight});
        window->MakeKeyAndVisible();
    }
    // The folder goes with the platform that wrote into it.
    ~SBenchPlatform() {
        window.reset();
        host.reset();
        std::error_code ignored;
        if (root != "/tmp") std::filesystem::remove_all(root, ignored);
    }
    SBenchPlatform(const SBenchPlatform&) = delete;
    SBenchPlatform& operator=(const SBenchPlatform&) = delete;

    std::string root;
    std::unique_ptr<platform::Platform> host;
    std::shared_ptr<platform::Window> window;
};

}  // namespace benchkit
