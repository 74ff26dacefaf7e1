// The application delegate and the root screen on a manual clock: a
// Platform over a scratch sandbox and the application's own bundle, the
// real SDK (KIV_Init runs once per program, or once per case where the
// cases end it with QuitAndEndSdk) with its results on the
// platform's main loop, and the application's log lines collected. Each
// program runs in a private network namespace: what the SDK sends to its
// built-in hosts goes nowhere.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/root/AppDelegate.h"
#include "app/root/MainVC.h"
#include "app/root/RootProbe.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/LoginShowControl.h"
#include "netns/NetNs.h"
#include "platform/Application.h"
#include "platform/Network.h"
#include "platform/Notifications.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "sdk/api/KivSDK.h"
#include "sdk/api/SdkReset.h"
#include "sdk/device/DataCenter.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"
#include "support/Wait.h"

BRINDLE_PRIVATE_NETNS();

namespace root_test {

class RootTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        root_ = dir_.Path();
        ASSERT_FALSE(root_.empty());
        // The SDK lives for the whole program while tests make and drop
        // platforms: a result is posted only while the platform is up, and
        // a platform is dropped only after the post under way has gone.
        SetSdkMainQueue([](MainQueueJob job) {
            std::lock_guard<std::mutex> g(PostLock());
            if (PlatformUp()) platform::RunLoop::Main().Post(std::move(job));
        });
        SetAppLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> g(logLock_);
            log_.push_back(line);
        });
        MakePlatform();
    }
    void TearDown() override {
        if (!platform_) return;
        Quit();
        // Transitions still under way hold their screens; they end first.
        clock_->Advance(platform::kTransitionMs + 1);
        DropPlatform();
        SetAppLogSink(nullptr);
    }
    // A platform over the same sandbox (a new process of the application).
    void MakePlatform(std::vector<std::string> languages = {"en"}) {
        clock_ = std::make_shared<platform::ManualClock>();
        platform::PlatformOptions o;
        o.clock = clock_;
        o.sandboxRoot = root_ + "/sandbox";
        o.bundlePath = support::SourcePath("app/bundle");
        o.globalThreads = 1;
        o.languages = std::move(languages);
        platform_ = std::make_unique<platform::Platform>(o);
        std::lock_guard<std::mutex> g(PostLock());
        PlatformUp() = true;
    }
    void DropPlatform() {
        {
            std::lock_guard<std::mutex> g(PostLock());
            PlatformUp() = false;
        }
        platform_.reset();
    }
    static std::mutex& PostLock() {
        static std::mutex* m = new std::mutex;  // SDK threads may post until the program ends
        return *m;
    }
    static bool& PlatformUp() {
        static bool up = false;
        return up;
    }
    // Launches a new delegate (with a context of its own: nothing of an
    // earlier launch's login or marks); the launch's activation follows.
    void Launch(const platform::PValue::Dict& options = {}) {
        delegate_ = std::make_shared<AppDelegate>();
        platform::Application::Shared().SetDelegate(delegate_);
        platform::Application::Shared().Launch(options);
        clock_->RunUntilIdle();
    }
    void Quit() {
        if (!delegate_) return;
        platform::Application::Shared().SetDelegate(nullptr);
        clock_->RunUntilIdle();
        delegate_.reset();
        clock_->RunUntilIdle();
    }
    // Quits and takes the SDK down whole, for a program whose cases each
    // start it anew with settings of their own (the next launch's KIV_Init
    // makes it again).
    void QuitAndEndSdk() {
        Quit();
        if (!platform_) return;
        if (CDataCenter::Instance()) KIV_UnInit();
        clock_->RunUntilIdle();
        ResetSdkState();
    }
    void SetNet(const std::string& ssid, int dataNetworkType = 5) {
        platform::NetFacts f = platform::NetworkFacts::Current().Get();
        f.ssid = ssid;
        f.dataNetworkType = dataNetworkType;
        platform::NetworkFacts::Current().Apply(f);
    }
    // Counts the posts of |name| from now on.
    std::shared_ptr<int> Count(const std::string& name) {
        auto n = std::make_shared<int>(0);
        platform::NotificationCenter::Default().AddObserver(n.get(), name,
                                                            [n](const platform::Notification&) { ++*n; });
        counters_.push_back(n);
        return n;
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> g(logLock_);
        return log_;
    }
    bool Logged(const std::string& line) {
        auto l = Log();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    MainVC& Main() { return AppDelegateProbe(*delegate_).Root(); }
    // The running launch's context.
    AppContext& Context() { return delegate_->Context(); }
    AppDelegateProbe Delegate() { return AppDelegateProbe(*delegate_); }
    platform::ViewController* FirstTab() {
        auto& c = Main().ChildViewControllers();
        return c.empty() ? nullptr : c[0].get();
    }
    std::string Caches() { return root_ + "/sandbox/Library/Caches"; }
    platform::UserDefaults& Defaults() { return platform::UserDefaults::Standard(); }

    support::TempDir dir_;
    std::string root_;
    std::shared_ptr<platform::ManualClock> clock_;
    std::unique_ptr<platform::Platform> platform_;
    std::shared_ptr<AppDelegate> delegate_;
    std::vector<std::shared_ptr<int>> counters_;
    std::mutex logLock_;
    std::vector<std::string> log_;
};

}  // namespace root_test
