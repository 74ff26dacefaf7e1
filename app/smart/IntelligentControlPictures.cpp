// The long-press deletion of timed tasks, the page-jump buttons, the
// first-visit reads of the pages and the rebuilding of the invisible hit
// areas. Main thread.

#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/XValue.h"
#include "app/smart/IntelligentControlVC.h"
#include "platform/Application.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {

const double W = kScreenWidth;

constexpr int kTimeoutMs = 15000;
constexpr int kReadChannel = -2;
constexpr int kReadSize = 4096;
constexpr int kWrongPasswordTag = 11301;

}  // namespace

// Only sends the request: the answer comes back through OnKivSDKResult, which offers it to
// outputs_ first and then to tasks_.
void IntelligentControlVC::ReadConfig(const char* name) {
    KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), name, kReadSize, kReadChannel, kTimeoutMs, 0);
}

void IntelligentControlVC::ClickedButtonAtIndex(AlertView& a, int) {
    if (a.Tag() == kWrongPasswordTag) {
        outputs_->StopAllTimers();
        DismissViewController(true);
        return;
    }
}

// ---- first-visit reads ----

void IntelligentControlVC::DidEndDecelerating(ScrollView& v) {
    v.SetScrollEnabled(true);
    // Other scroll views that report here get no further, since their offsets say nothing about
    // pages.
    if (v.Tag() != 10) return;
    // Pages lie one screen width apart, so with W = 375 an offset of 750 is the third page. The
    // comparisons below are exact, so a stop between pages reads nothing.
    const double x = v.ContentOffset().x;
    if (x == W && ScronTwo) {
        ReadConfig("PowerSocket.DelayLight");
        ReadConfig("PowerSocket.AutoLight");
        if (dectype == 3) {
            ReadConfig("PowerSocket.AutoUsb");
            ScronTwo = false;
        }
    } else if (x == 2 * W && ScronThree) {
        ReadConfig("PowerSocket.DelayUsbPower");
        ReadConfig("PowerSocket.AutoUsb");
        // Lowered when the requests go out, not when answers arrive, so a later visit sends
        // nothing.
        ScronThree = false;
    } else if (x == 0 && ScronFirst) {
        ReadConfig("PowerSocket.AutoSwitch");
        ScronFirst = false;
    }
}
