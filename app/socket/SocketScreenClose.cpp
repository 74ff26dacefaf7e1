/*
 * Shows the alert for a failed read and puts off a screen's closing through the main run loop,
 * with a flag owned by the caller to keep it to one.
 */
#include "app/socket/SocketScreenClose.h"

#include <memory>
#include <string>
#include <vector>

#include "app/shell/common/GUI.h"
#include "platform/Alerts.h"
#include "platform/RunLoop.h"

using namespace platform;

namespace socket_screens {

namespace {
constexpr int64_t kCloseDelayMs = 100;
}  // namespace

void ShowInfoFailed() {
    auto a = std::make_shared<AlertView>("", GUI::GUI_TS("Get_Socket_Info_Failed"),
                                         std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                         std::vector<std::string>{});
    a->Show();
}

// Nothing here resets |closing|, so one flag serves one close; the |before| of a later call is
// dropped.
void CloseOnce(ViewController& screen, bool& closing, std::function<void()> before) {
    if (closing) return;
    closing = true;
    auto self = screen.shared_from_this();
    RunLoop::Main().PostDelayed(kCloseDelayMs, [self, before = std::move(before)] {
        if (before) before();
        // Checked when the delay is over, since the user may have left meanwhile; |before| has run
        // even then.
        if (self->PresentingViewController()) self->DismissViewController(true);
    });
}

}  // namespace socket_screens
