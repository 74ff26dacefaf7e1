/*
 * Runs hold-to-talk and the sound button of the live view. Pressing the talk button starts the
 * microphone, opens a talk if there is none, and silences the device's sound; releasing it brings
 * the sound back at once and quiets the microphone after a delay. The talk's handle and status
 * live in the LiveSession, while the recorder belongs to this object from the first press until
 * Ended.
 */
#include "app/live/LiveTalk.h"

#include <algorithm>

#include "app/shell/common/LoginShowControl.h"
#include "platform/RunLoop.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {
std::string TalkText(const char* action) {
    // For "PauseUpload" this gives
    // {"Name":"OPTalk","OPTalk":{"Action":"PauseUpload"},"SessionID":"0x00000002"}. The action is
    // inserted without escaping, so it must hold no quotes or backslashes.
    return std::string(R"({"Name":"OPTalk","OPTalk":{"Action":")") + action +
           R"("},"SessionID":"0x00000002"})";
}

// The device is told to pause or resume its own sound upload.
void SendTalkAction(int hWnd, const std::string& serial, const char* action) {
    const std::string text = TalkText(action);
    KIV_DevCmdGeneral(hWnd, serial.c_str(), DEVPTL_TALK_REQ, action, 0, 0, text.c_str(), 0, 0, 0);
}

std::string TalkImage(bool selected) {
    const bool zh = LoginShowControl::languageIsChinese();
    // The pressed image is voice_mail_talk_selected.png in Chinese and
    // voice_mail_talk_selected(1).png in any other language.
    return std::string("voice_mail_talk_") + (selected ? "selected" : "normal") + (zh ? "" : "(1)") + ".png";
}
}  // namespace

LiveTalk::LiveTalk(Hooks hooks, LiveSession& session, std::shared_ptr<Button> talk,
                   std::shared_ptr<Button> sound)
    : hooks_(std::move(hooks)), session_(session), talk_(std::move(talk)), sound_(std::move(sound)) {}

std::shared_ptr<LiveTalk> LiveTalk::Make(Hooks hooks, LiveSession& session, std::shared_ptr<Button> talk,
                                         std::shared_ptr<Button> sound) {
    std::shared_ptr<LiveTalk> t(new LiveTalk(std::move(hooks), session, std::move(talk), std::move(sound)));
    std::weak_ptr<void> self = t;
    LiveTalk* p = t.get();
    t->sound_->AddTarget(self, kTouchUpInside, [p](Control&) { p->SoundPressed(); });
    t->talk_->AddTarget(self, kTouchDown, [p](Control&) { p->TalkPressed(); });
    // A finger can lift inside or outside the button, or the system can cancel the touch. All
    // three must end the talk, or the microphone would stay on.
    t->talk_->AddTarget(self, kTouchUpInside | kTouchUpOutside | kTouchCancel,
                        [p](Control&) { p->TalkReleased(); });
    return t;
}

void LiveTalk::Ended() {
    // Without a recorder there is nothing to end, so a second call does nothing.
    if (!recorder_) return;
    recorder_->stopRecode();
    recorder_->setTalking(false);
    recorder_.reset();
}

void LiveTalk::SoundPressed() {
    if (session_.TalkState().voice == 1) {
        session_.EndTalk(true);
        sound_->SetImage("new_audio_disable_normal.png");
        return;
    }
    session_.StartSound();
    sound_->SetImage("new_audio_selected.png");
}

void LiveTalk::TalkPressed() {
    const LiveSession::Talk& talk = session_.TalkState();
    if (talk.status == 1) return;
    if (!recorder_) recorder_ = std::make_unique<Recode>();
    recorder_->setTalking(true);
    recorder_->startRecode();
    const int hWnd = hooks_.msgHandle();
    const std::string serial = hooks_.serial();
    // An open talk is reused by later presses. A negative result is passed on as 0, the value that
    // stands for no open talk.
    if (talk.handle == 0) session_.TalkStarting(std::max(0, KIV_DevStartTalk(hWnd, serial.c_str(), 0)));
    SendTalkAction(hWnd, serial, "PauseUpload");
    // Playback stays at volume 0 while the button is held; TalkReleased sets it to 100.
    KIV_MediaSetSound(talk.handle, 0, 0);
    talk_->SetImage(TalkImage(true));
    sound_->SetImage("new_audio_disable_selected.png");
    session_.SetVoice(true);
}

void LiveTalk::TalkReleased() {
    KIV_MediaSetSound(session_.TalkState().handle, 100, 0);
    // Half a second later the microphone goes quiet and the device sends its
    // sound again, also when the screen has gone meanwhile.
    std::weak_ptr<LiveTalk> weak = weak_from_this();
    // The handle and serial are copied now, because the hooks go with this object and the delayed
    // step may outlive it.
    const int hWnd = hooks_.msgHandle();
    const std::string serial = hooks_.serial();
    RunLoop::Main().PostDelayed(kQuietAfterMs, [weak, hWnd, serial] {
        auto self = weak.lock();
        // Ended may have freed the recorder during the delay, so it is checked apart from the
        // object itself.
        if (self && self->recorder_) self->recorder_->setTalking(false);
        // Sent without testing self: the device was told to pause its upload and needs the resume
        // even if the screen has closed.
        SendTalkAction(hWnd, serial, "ResumeUpload");
        if (self) self->session_.TalkQuiet();
    });
    talk_->SetImage(TalkImage(false));
    sound_->SetImage("new_audio_selected.png");
}
