// Fixture of the account-screen tests: a Platform on a manual clock over
// the application's bundle, the real SDK (KIV_Init) in cloud mode with its
// real account server object talking to the emulated web server (websrv,
// which checks every request strictly and keeps a store of users) and the
// info server, results delivered on the platform's main loop, and the
// screen under test presented over a plain opener in the key window. Every
// input goes through the control endpoint (tap, type, alert buttons), as a
// person's browser sends it. Each test starts the SDK afresh (TearDown
// resets it); the programs run in a private network namespace (the SDK's
// LAN search broadcasts).
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "netns/NetNs.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Controllers.h"
#include "platform/Dump.h"
#include "platform/Endpoint.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "sdk/api/KivSDK.h"
#include "sdk/api/SdkReset.h"
#include "sdk/device/DataCenter.h"
#include "sdk/runtime/XMainQueue.h"
#include "support/ClockSpeed.h"
#include "support/LogLines.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"
#include "tests/peers/infosrv/InfoSrv.h"
#include "tests/platform/HttpClient.h"
#include "tests/sdk/account/websrv_test_util.h"

namespace account_screen_test {

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "pw-Alice.1";
constexpr char kPhone[] = "13800000001";
constexpr char kCode[] = "246810";

// Results a screen got, recorded before the screen handles them.
struct SSeen {
    int id, param1, seq;
};

// The screen under test with its results recorded (id, result, sequence).
template <class Screen>
class Recorded : public Screen {
public:
    using Screen::Screen;
    void OnKivSDKResult(SWndMsg* msg) override {
        seen.push_back({msg->id, msg->param1, msg->seq});
        Screen::OnKivSDKResult(msg);
    }
    std::vector<SSeen> seen;
};

class AccountScreenTest : public ::testing::Test {
protected:
    // |cloud| false leaves the SDK without a server object: every account
    // request then fails to post.
    void StartAll(bool cloud = true) {
        REQUIRE_PRIVATE_NETNS();
        LoginShowControl::ResetForTests();
        clock_ = std::make_shared<platform::ManualClock>();
        platform::PlatformOptions o;
        o.clock = clock_;
        o.sandboxRoot = dir_.File("sandbox");
        o.bundlePath = support::SourcePath("app/bundle");
        o.globalThreads = 1;
        o.languages = {"en"};
        platform_ = std::make_unique<platform::Platform>(o);
        SetSdkMainQueue([](MainQueueJob job) { platform::RunLoop::Main().Post(std::move(job)); });
        SetAppLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> g(logLock_);
            appLog_.push_back(line);
        });

        saved_ = DeploySettings();
        srv = std::make_unique<websrv::WebSrv>(account_test::SecretsFromSettings());
        ASSERT_TRUE(srv->Start());
        SDeploySettings& cfg = DeploySettings();
        cfg.webServerHost = cfg.deviceListServerHost = cfg.squareServerHost = cfg.productCheckHost =
            "127.0.0.1";
        cfg.webServerPort = cfg.deviceListServerPort = cfg.squareServerPort = cfg.productCheckPort =
            srv->Port();
        srv->AddUser({kUser, kPassword, "uid-7001", kPhone, "alice@example.com"});
        srv->SetVerifyCode(kCode);
        info = std::make_unique<infosrv::InfoSrv>();
        ASSERT_TRUE(info->Start());

        InitXBase(5);
        sdkLog = std::make_unique<support::LogLines>();
        SInitParam init{};
        init.nLoginTypeIndex = 5;
        snprintf(init.szSource, sizeof(init.szSource), "verodu");
        // The peer-to-peer endpoint's set-up without a server (three tries
        // and their pauses on the SDK clock) at a faster clock.
        support::ClockAtLeast fast(20);
        ASSERT_EQ(KIV_Init(nullptr, &init, 0, "", 0), 0);
        ASSERT_TRUE(sdkLog->WaitFor("ECMD_START_STARTSERVER", 60000));
        if (cloud) {
            ASSERT_EQ(KIV_SysInitAsCloud("127.0.0.1", info->Port()), 0);
        }

        opener_ = std::make_shared<platform::ViewController>();
        window_ = std::make_shared<platform::Window>(
            platform::Rect{0, 0, platform::kScreenWidth, platform::kScreenHeight});
        window_->SetRootViewController(opener_);
        window_->MakeKeyAndVisible();
        clock_->RunUntilIdle();
        platform::EndpointOptions eo;
        eo.longPollMs = 1000;
        endpoint_ = std::make_unique<platform::ControlEndpoint>(eo);
        std::string error;
        ASSERT_TRUE(endpoint_->Start(&error)) << error;
    }

    void TearDown() override {
        if (!platform_) return;
        endpoint_.reset();
        while (auto a = platform::TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        if (opener_ && opener_->PresentedViewController()) opener_->DismissViewController(false);
        Settle();
        if (CDataCenter::Instance()) KIV_UnInit();
        clock_->RunUntilIdle();
        ResetSdkState();
        sdkLog.reset();
        SetMainQueueHook(nullptr);
        window_.reset();
        opener_.reset();
        platform_.reset();
        SetAppLogSink(nullptr);
        if (info) info->Stop();
        if (srv) srv->Stop();
        DeploySettings() = saved_;
        LoginShowControl::ResetForTests();
    }

    // Presents |screen| over the opener, without animation.
    template <class Screen>
    std::shared_ptr<Screen> Present(std::shared_ptr<Screen> screen) {
        EXPECT_TRUE(opener_->PresentViewController(screen, false));
        clock_->RunUntilIdle();
        return screen;
    }
    bool Presented(const platform::ViewController& vc) const {
        return opener_->PresentedViewController() == &vc;
    }

    // ---- input through the control endpoint ----
    platform_test::HttpReply Call(const std::string& path, const platform::PValue& body) {
        const std::string json = platform::ToJson(body);
        const int port = endpoint_->Port();
        const std::string token = endpoint_->Token();
        auto f = std::async(std::launch::async,
                            [=] { return platform_test::Http(port, "POST", path, token, json); });
        EXPECT_TRUE(
            clock_->RunUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                             std::chrono::seconds(30)));
        return f.get();
    }
    static platform::PValue Id(const platform::View& v) {
        return platform::PValue(static_cast<int64_t>(v.Id()));
    }
    void Tap(const platform::View& v) {
        auto r = Call("/tap", platform::PValue(platform::PValue::Dict{{"id", Id(v)}}));
        EXPECT_EQ(r.status, 200) << r.body;
    }
    void Type(const platform::View& v, const std::string& text) {
        auto r = Call("/type", platform::PValue(platform::PValue::Dict{{"id", Id(v)}, {"text", text}}));
        EXPECT_EQ(r.status, 200) << r.body;
    }
    // Presses the button of the top alert with this title.
    void PressAlert(const std::string& buttonTitle) {
        auto r = Call("/alert", platform::PValue(platform::PValue::Dict{{"title", buttonTitle}}));
        EXPECT_EQ(r.status, 200) << r.body;
    }
    void CloseAlerts() {
        while (auto a = platform::TopAlert()) {
            auto r = Call("/alert", platform::PValue(platform::PValue::Dict{{"button", int64_t(0)}}));
            ASSERT_EQ(r.status, 200) << r.body;
        }
    }

    // ---- what the screen shows ----
    // The text an alert shows for |key|: plain alerts show the translation,
    // the error-display alerts also look it up in the bundle.
    static bool ShowsKey(const std::string& message, const char* key) {
        const std::string t = GUI::GUI_TS(key);
        return message == t || message == DealInternet::setLocalizedString(t) ||
               message == DealInternet::setLocalizedString(std::string(key));
    }
    // The message of the top alert ("" without one).
    static std::string TopMessage() {
        auto a = platform::TopAlert();
        return a ? a->Message() : "";
    }
    static bool TopShows(const char* key) { return platform::TopAlert() && ShowsKey(TopMessage(), key); }
    static bool ErrorDisplayShown() {
        auto a = platform::TopAlert();
        return a && a->Tag() == ShowError::kErrorAlertTag;
    }
    static bool Busy() { return platform::ProgressHud::Shared().IsVisible(); }

    // Runs the main loop until |pred| (real-time bound).
    bool RunUntil(const std::function<bool()>& pred) {
        return clock_->RunUntil(pred, std::chrono::seconds(30));
    }
    // Runs until the server has logged |n| requests of |action|.
    bool RunUntilLogged(const std::string& action, size_t n) {
        return RunUntil([&] { return srv->Log(action).size() >= n; });
    }
    // Lets a presentation or dismissal under way finish.
    void Settle() { clock_->Advance(platform::kTransitionMs + 1); }
    // Results of |id| the screen got so far.
    template <class Screen>
    static size_t Seen(const Recorded<Screen>& s, int id) {
        size_t n = 0;
        for (const SSeen& x : s.seen) n += x.id == id;
        return n;
    }
    template <class Screen>
    bool RunUntilSeen(const Recorded<Screen>& s, int id, size_t n) {
        return RunUntil([&] { return Seen(s, id) >= n; });
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) clock_->Advance(1000);
    }
    // The request's own members, without the time and token every one carries.
    static std::string MemberNames(const websrv::Entry& e) {
        std::string out;
        for (const auto& m : e.members)
            if (m.first != "time" && m.first != "token") out += (out.empty() ? "" : ",") + m.first;
        return out;
    }
    static std::string Member(const websrv::Entry& e, const std::string& name) {
        for (const auto& m : e.members)
            if (m.first == name) return m.second;
        return "<absent>";
    }
    // The server's next answer to |action| carries |code|.
    void ScriptCode(const std::string& action, int code) {
        websrv::Scripted sc;
        sc.code = code;
        srv->Script(action, sc);
    }
    void ExpectAccepted() {
        for (const std::string& e : srv->Errors()) ADD_FAILURE() << "refused: " << e;
    }
    // No log line of the SDK or the application holds |secret|.
    void ExpectNotLogged(const std::string& secret) {
        EXPECT_TRUE(sdkLog->Leaks(secret).empty()) << secret;
        std::lock_guard<std::mutex> g(logLock_);
        for (const std::string& l : appLog_) EXPECT_EQ(l.find(secret), std::string::npos) << l;
    }
    platform::UserDefaults& Defaults() { return platform::UserDefaults::Standard(); }

    support::TempDir dir_;
    std::shared_ptr<platform::ManualClock> clock_;
    std::unique_ptr<platform::Platform> platform_;
    std::unique_ptr<websrv::WebSrv> srv;
    std::unique_ptr<infosrv::InfoSrv> info;
    std::unique_ptr<support::LogLines> sdkLog;
    std::shared_ptr<platform::ViewController> opener_;
    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<platform::ControlEndpoint> endpoint_;
    std::mutex logLock_;
    std::vector<std::string> appLog_;

private:
    SDeploySettings saved_;
};

}  // namespace account_screen_test
