// One Platform object holds the whole stand-in: clock and loops, the
// notification centre, sandbox, bundle, user defaults, network facts, the
// application, alerts, the progress indicator and system sounds. The application makes
// one in main; each test makes its own on a ManualClock. The thread that
// makes it is the main thread. The platform's own parts find these
// instances through platform/Context.h, which the Platform provides.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/RunLoop.h"

namespace platform {

class NotificationCenter;
class Sandbox;
class Bundle;
class UserDefaults;
class NetworkFacts;
class Application;
class ProgressHud;
class AlertView;
class SystemSounds;
struct UiState;
struct LoopShared;

struct PlatformOptions {
    std::shared_ptr<Clock> clock;              // a RealClock when empty
    std::string sandboxRoot;                   // required
    std::string bundlePath;                    // folder with Info.plist and resources
    int globalThreads = 4;                     // tests use 1
    std::vector<std::string> languages{"en"};  // "AppleLanguages"
};

class Platform {
public:
    explicit Platform(PlatformOptions options);
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    static Platform& Get();
    static bool Exists();

    Clock& GetClock();
    // The manual clock, or null on a real one.
    ManualClock* Manual();
    NotificationCenter& Notifications() { return *notifications_; }
    Sandbox& Box() { return *sandbox_; }
    Bundle& MainBundle() { return *bundle_; }
    UserDefaults& Defaults() { return *defaults_; }
    NetworkFacts& Net() { return *net_; }
    Application& App() { return *app_; }
    ProgressHud& Hud() { return *hud_; }
    std::vector<std::shared_ptr<AlertView>>& AlertStack() { return *alerts_; }
    UiState& Ui() { return *ui_; }
    SystemSounds& Sounds() { return *sounds_; }

private:
    std::unique_ptr<LoopShared> loops_;
    std::unique_ptr<NotificationCenter> notifications_;
    std::unique_ptr<Sandbox> sandbox_;
    std::unique_ptr<Bundle> bundle_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<NetworkFacts> net_;
    std::unique_ptr<UiState> ui_;
    std::unique_ptr<ProgressHud> hud_;
    std::unique_ptr<std::vector<std::shared_ptr<AlertView>>> alerts_;
    std::unique_ptr<SystemSounds> sounds_;
    std::unique_ptr<Application> app_;
};

}  // namespace platform
