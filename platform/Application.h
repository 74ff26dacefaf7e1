// The application object: the delegate's life cycle, remote notifications,
// badge, opened URLs, the key window, the screen and termination.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/PList.h"

namespace platform {

class Window;

constexpr double kScreenWidth = 320;
constexpr double kScreenHeight = 568;
constexpr double kStatusBarHeight = 20;
constexpr const char* kSystemVersion = "9.0";
// The URL that opens this application's page in the system settings.
constexpr const char* kOpenSettingsURLString = "app-settings:";

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool DidFinishLaunching(const PValue::Dict& /*options*/) { return true; }
    virtual void DidBecomeActive() {}
    virtual void WillResignActive() {}
    virtual void DidEnterBackground() {}
    virtual void WillEnterForeground() {}
    virtual void DidRegisterUserNotificationSettings(int /*types*/) {}
    virtual void DidRegisterForRemoteNotifications(const std::string& /*tokenBytes*/) {}
    virtual void DidFailToRegisterForRemoteNotifications(const std::string& /*error*/) {}
    // |completion| takes the fetch result (0 new data, 1 no data, 2 failed).
    virtual void DidReceiveRemoteNotification(const PValue::Dict& /*payload*/,
                                              std::function<void(int)> completion) {
        completion(1);
    }
};

enum class AppState { NotRunning, Active, Inactive, Background };

class Application {
public:
    static Application& Shared();

    void SetDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }
    ApplicationDelegate* Delegate() const { return delegate_.get(); }
    AppState State() const { return state_; }

    // Main thread: launch (DidFinishLaunching), then become active.
    void Launch(const PValue::Dict& options = {});
    // Resign active, then enter the background.
    void EnterBackground();
    // Enter the foreground, then become active.
    void EnterForeground();

    int Badge() const { return badge_; }
    void SetBadge(int n) { badge_ = n; }
    // Recorded, not opened.
    bool OpenURL(const std::string& url);
    const std::vector<std::string>& OpenedURLs() const { return urls_; }

    // The delegate is told at the next turn of the main loop.
    void RegisterUserNotificationSettings(int types);
    // Answered at the next turn: the configured token, or a failure.
    void RegisterForRemoteNotifications();
    // Token (raw bytes) that registration yields; none makes it fail.
    void SetPushToken(std::optional<std::string> tokenBytes);
    bool RegisteredForRemoteNotifications() const { return registered_; }
    // Delivers a remote notification to the delegate (main thread);
    // |done| gets the delegate's fetch result.
    void DeliverRemoteNotification(const PValue::Dict& payload, std::function<void(int)> done);

    // Whether the phone may lock while the application is in front.
    bool IdleTimerDisabled() const { return idleTimerDisabled_; }
    void SetIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }

    std::shared_ptr<Window> KeyWindow() const { return keyWindow_; }
    void SetKeyWindow(std::shared_ptr<Window> w) { keyWindow_ = std::move(w); }

    // Main thread: resign, background, write the user defaults, then stop
    // the main loop so that Run returns |code|.
    void Terminate(int code = 0);
    // Ends the application with |status| the way SIGTERM does: Terminate
    // runs at the next turn of the main loop (never inside the caller, so a
    // button handler returns first). The hook, when set, runs before it
    // (the application closes its links there).
    void Exit(int status);
    void SetExitHook(std::function<void(int)> hook) { exitHook_ = std::move(hook); }
    // The status of the last Exit or Terminate (0 before either).
    int ExitCode() const { return exitCode_; }
    // Blocks SIGTERM (and SIGINT) in the calling thread and the threads it
    // starts later; call first in main.
    static void BlockTerminationSignal();
    // Launches, runs the main loop (real clock) until Terminate, and
    // returns the exit code. SIGTERM or SIGINT terminates (exit code 0).
    int Run(const PValue::Dict& options = {});

private:
    std::shared_ptr<ApplicationDelegate> delegate_;
    AppState state_ = AppState::NotRunning;
    int badge_ = 0;
    std::vector<std::string> urls_;
    std::optional<std::string> pushToken_;
    bool registered_ = false;
    std::shared_ptr<Window> keyWindow_;
    int exitCode_ = 0;
    std::function<void(int)> exitHook_;
    bool idleTimerDisabled_ = false;
};

std::string StateName(AppState s);

}  // namespace platform
