#include "platform/Platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Context.h"
#include "platform/LoopShared.h"
#include "platform/Network.h"
#include "platform/Notifications.h"
#include "platform/Sound.h"
#include "platform/Storage.h"
#include "platform/Views.h"

namespace platform {

namespace {
std::atomic<Platform*> g_platform{nullptr};
}

Platform::Platform(PlatformOptions o) {
    Platform* expected = nullptr;
    // Claims the slot in one atomic step, so of two Platforms made at once exactly one goes on.
    // The pointer is set before the members exist, so Exists() is already true while the
    // constructor runs.
    if (!g_platform.compare_exchange_strong(expected, this)) {
        std::fprintf(stderr, "platform: a Platform exists already\n");
        std::abort();
    }
    if (!o.clock) o.clock = std::make_shared<RealClock>();
    loops_ = std::make_unique<LoopShared>(o.clock, o.globalThreads);
    // Installed before the other parts are made, so that code they run can find the loops and the
    // clock.
    InstallLoops(loops_.get());
    notifications_ = std::make_unique<NotificationCenter>();
    sandbox_ = std::make_unique<Sandbox>(o.sandboxRoot);
    bundle_ = std::make_unique<Bundle>(o.bundlePath);
    std::string id = bundle_->Identifier();
    // The identifier becomes a file name: a slash would point into another folder and a leading
    // dot would hide the file. Such an id, for example "a/b", gives app.plist. The empty test must
    // come first, as id[0] is read last.
    if (id.empty() || id.find('/') != std::string::npos || id[0] == '.') id = "app";
    PValue::Array langs;
    for (auto& l : o.languages) langs.push_back(l);
    defaults_ = std::make_unique<UserDefaults>(sandbox_->Preferences() + "/" + id + ".plist",
                                               PValue::Dict{{"AppleLanguages", std::move(langs)}});
    net_ = std::make_unique<NetworkFacts>();
    ui_ = std::make_unique<UiState>();
    hud_ = std::make_unique<ProgressHud>();
    alerts_ = std::make_unique<std::vector<std::shared_ptr<AlertView>>>();
    sounds_ = std::make_unique<SystemSounds>();
    app_ = std::make_unique<Application>();
    SetMainPostsOpen(true);
}

Platform::~Platform() {
    // Threads that outlive the Platform post nothing more from here on.
    SetMainPostsOpen(false);
    // Blocks of the global queue may still use the application's objects.
    loops_->global->Shutdown();
    // The exact reverse of the constructor's order: the application goes while the parts it may
    // use still exist, and the loops go last.
    app_.reset();
    sounds_.reset();
    alerts_.reset();
    hud_.reset();
    ui_.reset();
    net_.reset();
    defaults_.reset();
    bundle_.reset();
    sandbox_.reset();
    notifications_.reset();
    loops_.reset();
    // The loops stay installed while they are destroyed, since items dropped there may still look
    // them up as their captures go.
    InstallLoops(nullptr);
    g_platform.store(nullptr);
}

Platform& Platform::Get() {
    Platform* p = g_platform.load();
    if (!p) {
        std::fprintf(stderr, "platform: no Platform exists\n");
        std::abort();
    }
    return *p;
}

bool Platform::Exists() {
    return g_platform.load() != nullptr;
}

Clock& Platform::GetClock() {
    return *loops_->clock;
}

ManualClock* Platform::Manual() {
    // The cast gives null for a clock of another type, which is how callers learn that time cannot
    // be moved by hand.
    return dynamic_cast<ManualClock*>(loops_->clock.get());
}

namespace context {

// Can be asked at any time; the accessors below go through Platform::Get, which aborts when there
// is no Platform.
bool Exists() {
    return Platform::Exists();
}
NotificationCenter& Notifications() {
    return Platform::Get().Notifications();
}
Sandbox& Box() {
    return Platform::Get().Box();
}
Bundle& MainBundle() {
    return Platform::Get().MainBundle();
}
UserDefaults& Defaults() {
    return Platform::Get().Defaults();
}
NetworkFacts& Net() {
    return Platform::Get().Net();
}
Application& App() {
    return Platform::Get().App();
}
UiState& Ui() {
    return Platform::Get().Ui();
}
ProgressHud& Hud() {
    return Platform::Get().Hud();
}
std::vector<std::shared_ptr<AlertView>>& AlertStack() {
    return Platform::Get().AlertStack();
}
SystemSounds& Sounds() {
    return Platform::Get().Sounds();
}

}  // namespace context

}  // namespace platform
