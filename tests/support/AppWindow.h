// A key window with a plain root screen and the shell's shared state
// installed, for app tests that put a screen's part on its own in front of
// a finger (hit testing needs a window). The shared state is the test's;
// it is uninstalled and the window closed when the scope ends. Main thread.
#pragma once

#include <memory>

#include "app/shell/AppShared.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Controllers.h"

namespace support {

class AppWindow {
public:
    explicit AppWindow(IAppShared& shared) {
        SetAppShared(&shared);
        window_ = std::make_shared<platform::Window>(
            platform::Rect{0, 0, platform::kScreenWidth, platform::kScreenHeight});
        root_ = std::make_shared<platform::ViewController>();
        window_->SetRootViewController(root_);
        window_->MakeKeyAndVisible();
    }
    ~AppWindow() {
        while (platform::TopAlert()) platform::TopAlert()->DismissWithClickedButtonIndex(0, false);
        platform::ProgressHud::Shared().Dismiss();
        window_.reset();
        root_.reset();
        SetAppShared(nullptr);
    }
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    // The root screen's view.
    platform::View& Root() { return *root_->GetView(); }

private:
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<platform::ViewController> root_;
};

}  // namespace support
