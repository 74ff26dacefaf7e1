/*
 * Takes the application through launch, background, foreground and exit, and passes push and
 * settings answers to its delegate. Each state change sets state_ first, then calls the delegate
 * if there is one, then posts the notification, so listeners who ask see the new state. Run starts
 * a signal thread, posts Launch and stays in the main loop until Terminate stops it.
 */
#include "platform/Application.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "platform/Context.h"
#include "platform/Notifications.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "platform/Views.h"

namespace platform {

Application& Application::Shared() {
    return context::App();
}

std::string StateName(AppState s) {
    switch (s) {
        case AppState::Active:
            return "active";
        case AppState::Inactive:
            return "inactive";
        case AppState::Background:
            return "background";
        default:
            return "notRunning";
    }
}

void Application::Launch(const PValue::Dict& options) {
    state_ = AppState::Inactive;
    if (delegate_) delegate_->DidFinishLaunching(options);
    state_ = AppState::Active;
    if (delegate_) delegate_->DidBecomeActive();
    NotificationCenter::Default().Post(kAppDidBecomeActive);
}

// Both steps run from Active, only the second from Inactive, and neither from Background, so a
// repeated call tells nobody twice.
void Application::EnterBackground() {
    if (state_ == AppState::Active) {
        state_ = AppState::Inactive;
        if (delegate_) delegate_->WillResignActive();
        NotificationCenter::Default().Post(kAppWillResignActive);
    }
    if (state_ == AppState::Inactive) {
        state_ = AppState::Background;
        if (delegate_) delegate_->DidEnterBackground();
        NotificationCenter::Default().Post(kAppDidEnterBackground);
    }
}

void Application::EnterForeground() {
    if (state_ == AppState::Background) {
        state_ = AppState::Inactive;
        if (delegate_) delegate_->WillEnterForeground();
        NotificationCenter::Default().Post(kAppWillEnterForeground);
    }
    if (state_ == AppState::Inactive) {
        state_ = AppState::Active;
        if (delegate_) delegate_->DidBecomeActive();
        NotificationCenter::Default().Post(kAppDidBecomeActive);
    }
}

bool Application::OpenURL(const std::string& url) {
    urls_.push_back(url);
    return true;
}

void Application::RegisterUserNotificationSettings(int types) {
    RunLoop::Main().Post([types] {
        if (auto* d = Application::Shared().Delegate()) d->DidRegisterUserNotificationSettings(types);
    });
}

void Application::RegisterForRemoteNotifications() {
    // The token is read when the task runs, so one set after the request but before then still
    // counts. registered_ becomes true even without a token or delegate.
    RunLoop::Main().Post([] {
        Application& a = Application::Shared();
        a.registered_ = true;
        if (!a.delegate_) return;
        if (a.pushToken_)
            a.delegate_->DidRegisterForRemoteNotifications(*a.pushToken_);
        else
            a.delegate_->DidFailToRegisterForRemoteNotifications("remote notifications are not available");
    });
}

void Application::SetPushToken(std::optional<std::string> tokenBytes) {
    pushToken_ = std::move(tokenBytes);
}

// The callback may be empty, so it is tested before each call; with no delegate it gets 1 at once.
void Application::DeliverRemoteNotification(const PValue::Dict& payload, std::function<void(int)> done) {
    if (!delegate_) {
        if (done) done(1);
        return;
    }
    delegate_->DidReceiveRemoteNotification(payload, [done](int r) {
        if (done) done(r);
    });
}

// The order matters: delegates and observers may change settings on the way to the background, so
// the defaults are synchronized after that, and the exit code is set before the loop stops and Run
// returns it.
void Application::Terminate(int code) {
    EnterBackground();
    UserDefaults::Standard().Synchronize();
    exitCode_ = code;
    RunLoop::Main().Stop();
}

void Application::Exit(int status) {
    // Posting lets the signal thread's request and a call from within a callback end the same way,
    // as a task on the main loop. The hook runs before any background callbacks.
    RunLoop::Main().Post([this, status] {
        if (exitHook_) exitHook_(status);
        Terminate(status);
    });
}

// The mask covers the calling thread and the threads it creates afterwards, so this has to run
// before other threads start.
void Application::BlockTerminationSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int Application::Run(const PValue::Dict& options) {
    // SIGTERM is blocked everywhere (BlockTerminationSignal); one thread
    // takes it and asks the main loop to terminate in order.
    // Once the main loop has ended, the thread is woken with a signal of its
    // own and joined.
    std::atomic<bool> leaving{false};
    sigset_t set, before;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // The thread starts with both blocked, so that only its sigwait takes
    // them (the wake-up below included).
    pthread_sigmask(SIG_BLOCK, &set, &before);
    std::thread signals([&leaving, set] {
        int sig = 0;
        if (sigwait(&set, &sig) == 0 && !leaving.load() && context::Exists())
            RunLoop::Main().Post([] { Application::Shared().Exit(0); });
    });
    // The new thread has inherited the blocked mask by now, so the caller can have its own back.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    RunLoop::Main().Post([this, options] { Launch(options); });
    RunLoop::Main().Run();
    // Set before the wake-up signal; otherwise the thread would take that signal for a real
    // request and post another Exit.
    leaving.store(true);
    pthread_kill(signals.native_handle(), SIGTERM);
    // The thread refers to the local leaving, so it must end before Run returns.
    signals.join();
    return exitCode_;
}

}  // namespace platform
