/*
 * Turns SDK answers into play state, talk state and calls on the owner's hooks. OnResult is the
 * entry: it switches on the message id, updates the fields and returns whether the message was one
 * of its own, so the screen can handle the rest. A refused start runs through ShowStartError,
 * whose false result passes the decision back to OnStartAnswer. State is changed before the
 * started and bufferEnded hooks run, so those hooks can read it through the getters.
 */
#include "app/channel/LiveSession.h"

#include <algorithm>

#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "platform/Alerts.h"
#include "platform/Toast.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {
constexpr int kPlayerAttrState = 1;  // a player's int attribute read on its play information
}  // namespace

LiveSession::~LiveSession() {
    // The talk ends with the screen.
    if (talk_.handle != 0) KIV_DevStopTalk(talk_.handle);
    talk_.handle = 0;
}

// The pointer stays set after the cancel; ShowStartError (for a failed play) and the end of
// buffering are what drop it.
void LiveSession::CancelProgress() {
    if (progress_) progress_->cannel();
}

bool LiveSession::ShowStartError(int code, const char* text) {
    CancelProgress();
    ProgressHud::Shared().Show();
    const char* key = LiveStartErrorKey(code);
    if (code == LiveStartCodes::kPlayFailed) progress_ = nullptr;
    // The HUD is already showing here, so a caller that gets false has to dismiss it, as
    // OnStartAnswer does.
    if (!key) return false;
    hooks_.showError(code, text ? text : "", GUI::GUI_TS(key));
    return true;
}

void LiveSession::StartSound() {
    // A negative result from the start is clamped to 0, the value that means no talk, so the next
    // call tries again.
    if (talk_.handle == 0)
        talk_.handle = std::max(0, KIV_DevStartTalk(hooks_.msgHandle(), hooks_.serial().c_str(), 0));
    KIV_MediaSetSound(talk_.handle, 100, 0);
    talk_.voice = 1;
}

void LiveSession::EndTalk(bool quiet) {
    // The hook runs while the handle is still set, so the microphone stops before the talk it
    // feeds is closed.
    if (hooks_.talkEnded) hooks_.talkEnded();
    if (talk_.handle != 0) KIV_DevStopTalk(talk_.handle);
    talk_.handle = 0;
    // Without quiet, the state and the sound toggle stay until the SDK's stop answer clears them
    // in OnResult.
    if (!quiet) return;
    talk_.status = 0;
    talk_.voice = 0;
}

void LiveSession::OnStartAnswer(SWndMsg* msg) {
    const int code = msg->param1;
    if (code != 0) {
        // Timeout, -10005, has a key, so its message shows and the method ends here. A wrong
        // password, -11301, has none: the HUD goes and the passwordRefused hook runs, or showError
        // when that hook is empty.
        if (ShowStartError(code, msg->szStr)) return;
        ProgressHud::Shared().Dismiss();
        if (code == LiveStartCodes::kPasswordNotValid && hooks_.passwordRefused)
            hooks_.passwordRefused(PasswordRefusal::kAtStart);
        else
            hooks_.showError(code, msg->szStr ? msg->szStr : "", std::nullopt);
        return;
    }
    const bool throughDss = msg->param3 == kThroughDss;
    if (throughDss && hooks_.dssHintMs > 0)
        if (OpenGLView* v = hooks_.video ? hooks_.video() : nullptr)
            Toast::Show(*v, GUI::GUI_TS("DSS_Video_Hint"), v->Bounds().Center(), hooks_.dssHintMs);
    // Set before the hook, because a pause answer is only acted on when the status is 1 or 2.
    playStatus_ = 1;
    if (hooks_.started) hooks_.started(throughDss);
}

void LiveSession::OnPlayInfo(SWndMsg* msg) {
    CancelProgress();
    if (!hooks_.passwordRefused && !hooks_.playFailed) return;
    // A sender that no longer answers is a player gone: nothing more.
    if (KIV_GetIntAttr(msg->sender, kPlayerAttrState) < 0) return;
    // Tested before the general failure branch because -11301 is negative too and would otherwise
    // be reported as a failed play.
    if (msg->param1 == LiveStartCodes::kPasswordNotValid) {
        if (hooks_.passwordRefused) hooks_.passwordRefused(PasswordRefusal::kWhilePlaying);
    } else if (msg->param1 < 0) {
        if (hooks_.playFailed) hooks_.playFailed();
    }
}

bool LiveSession::OnResult(SWndMsg* msg) {
    switch (msg->id) {
        case EMSG_START_PLAY:
            OnStartAnswer(msg);
            return true;
        case EMSG_DEV_START_TALK:
            if (msg->param1 < 0) {
                hooks_.showError(msg->param1, msg->szStr ? msg->szStr : "",
                                 std::string("start talk failure"));
                talk_.handle = 0;
            } else {
                talk_.status = 2;
                talk_.voice = 1;
            }
            return true;
        case EMSG_DEV_STOP_TALK:
            talk_.status = 0;
            talk_.voice = 0;
            return true;
        case EMSG_PAUSE_PLAY:
            ProgressHud::Shared().Dismiss();
            // The same answer serves pausing and resuming, so the current status decides which it
            // was. At 0 or 3 neither branch runs and only the HUD goes.
            if (playStatus_ == 2) {
                playStatus_ = 1;
                hooks_.showPaused(false);
            } else if (playStatus_ == 1) {
                hooks_.showPaused(true);
                playStatus_ = 2;
            }
            return true;
        case EMSG_ON_PLAY_INFO:
            OnPlayInfo(msg);
            return true;
        case EMSG_ON_BUFFER_BEGIN:
            AppLog("Buffer begin.....");
            return true;
        case EMSG_ON_PLAY_RESTARTED:
            if (OpenGLView* v = hooks_.video ? hooks_.video() : nullptr)
                v->activityIndicatorView()->StopAnimating();
            ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Reconnect_success"));
            return true;
        case EMSG_ON_BUFFER_END: {
            CancelProgress();
            progress_ = nullptr;
            int size[2] = {0, 0};
            // Both sides must be at least 1; a failed or empty read keeps the size from the
            // previous buffering.
            if (KIV_GetAttrData(msg->sender, EOA_VIDEO_WIDTH_HEIGHT, size) >= 0 && size[0] >= 1 &&
                size[1] >= 1) {
                videoWidth_ = size[0];
                videoHeight_ = size[1];
            }
            if (hooks_.bufferEnded) hooks_.bufferEnded();
            return true;
        }
        default:
            return false;
    }
}
