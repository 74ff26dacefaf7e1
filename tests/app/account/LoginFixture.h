// The login screen as the application shows it: the root screen's fixture
// (delegate, root screen and the real SDK on a manual clock in a private
// network namespace), the login screen presented over it, and helpers that
// hand the screen SDK results, read its alerts and count notifications.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/account/AccountProbe.h"
#include "app/account/LoginAccountVC.h"
#include "app/root/RootFixture.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "platform/Alerts.h"
#include "sdk/runtime/XSettings.h"

namespace login_test {

class LoginTest : public root_test::RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        ScreenMaker::Install("MZForgetPasswordVC", nullptr);
        ScreenMaker::Install("MZRegisterVC", nullptr);
        LoginAccountVC::AlarmNetInitHook() =
            [this](const std::optional<std::string>&, const std::optional<std::string>& user,
                   const std::optional<std::string>&) { alarmUsers_.push_back(user); };
    }
    void TearDown() override {
        // Each case starts the SDK with servers of its own.
        QuitAndEndSdk();
        RootTest::TearDown();
        LoginAccountVC::AlarmNetInitHook() = nullptr;
        ScreenMaker::Install("MZForgetPasswordVC", nullptr);
        ScreenMaker::Install("MZRegisterVC", nullptr);
    }

    // Launches the application and presents the login screen as the root
    // screen does.
    LoginAccountVC& Present() {
        if (!delegate_) Launch();
        Main().presentLoignViewNormally();
        clock_->RunUntilIdle();
        return *LoginScreen();
    }
    // A new login screen (a new view load), as a person gets one: the
    // application quits and is launched again, and the root screen presents
    // its login screen.
    LoginAccountVC& PresentAnew() {
        Quit();
        Launch();
        return Present();
    }
    // The root screen's login screen; null before the start check made it.
    LoginAccountVC* LoginScreen() { return MainVCProbe(Main()).Login(); }
    bool Shown() { return LoginScreen() && LoginScreen()->PresentingViewController(); }
    // Runs the main loop until |done| holds, moving the clock through the
    // login screen's timed waits (a second at a time) while one is pending.
    bool RunThroughWaits(const std::function<bool()>& done) {
        auto waiting = [this] { return LoginScreen() && LoginProbe(*LoginScreen()).PendingWaits() > 0; };
        for (int i = 0; i < 30; ++i) {
            if (!clock_->RunUntil([&] { return done() || waiting(); }, std::chrono::seconds(30)))
                return false;
            if (done()) return true;
            clock_->Advance(1000);
        }
        return done();
    }

    // An SDK result handed to the screen as the result bridge does.
    static void Deliver(LoginAccountVC& vc, int id, int param1, const void* data = nullptr,
                        const char* text = "") {
        SWndMsg m{};
        m.sender = -1;
        m.id = id;
        m.param1 = param1;
        m.szStr = text;
        m.pObject = static_cast<const char*>(data);
        vc.OnKivSDKResult(&m);
    }

    static std::shared_ptr<platform::AlertView> Top() { return platform::TopAlert(); }
    static void CloseAlerts() {
        for (auto& a : platform::VisibleAlerts()) a->DismissWithClickedButtonIndex(0, false);
    }
    static std::string T(const char* key) { return GUI::GUI_TS(key); }

    static unsigned Mode(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
    }
    std::string HistoryFile() { return root_ + "/sandbox/Library/user_history/user_History.plist"; }
    // The history file's entries as (name, password).
    std::vector<std::pair<std::string, std::string>> History() {
        std::vector<std::pair<std::string, std::string>> out;
        auto v = platform::ReadPlistFile(HistoryFile());
        if (!v || v->type() != platform::PValue::Type::Array) return out;
        for (const auto& e : v->AsArray()) {
            const auto* n = e.Find("UserName");
            const auto* p = e.Find("Password");
            out.emplace_back(n ? n->AsString() : "", p ? p->AsString() : "");
        }
        return out;
    }

    // The times (manual clock) at which |name| was posted.
    std::shared_ptr<std::vector<int64_t>> Times(const std::string& name) {
        auto t = std::make_shared<std::vector<int64_t>>();
        platform::NotificationCenter::Default().AddObserver(
            t.get(), name, [t, this](const platform::Notification&) { t->push_back(clock_->NowMs()); });
        timers_.push_back(t);
        return t;
    }

    std::vector<std::optional<std::string>> alarmUsers_;
    std::vector<std::shared_ptr<std::vector<int64_t>>> timers_;
};

}  // namespace login_test
