// LiveSession: what a live video does the same on the live view and on the
// sports camera: the play status that the pause's answer turns, the
// buffering indicator and the picture size that buffering's end reads, the
// start's answer (taken, through the DSS relay, refused with its keyed
// message or a wrong password), the play information (a wrong password, a
// failed play), the reconnection notice, and the talk (its handle, state
// and the sound toggle). The screen keeps its player and
// its views; what the session needs of them comes through the hooks its
// owner installs. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/channel/LiveStartErrors.h"
#include "app/channel/OpenGLView.h"
#include "app/channel/ProgressView.h"
#include "sdk/api/KivSDK.h"

class LiveSession {
public:
    // Where a refused password came from.
    enum class PasswordRefusal { kAtStart, kWhilePlaying };
    // param3 of the start's answer when the stream comes through the DSS
    // relay.
    static constexpr int kThroughDss = 3;

    struct Hooks {
        std::function<int()> msgHandle;
        // The device the talk goes to.
        std::function<std::string()> serial;
        // The pause's answer: the play state shows paused (true) or playing.
        std::function<void(bool paused)> showPaused;
        // The video view whose activity indicator a reconnection stops (may
        // be null).
        std::function<OpenGLView*()> video;
        // Buffering ended (after the indicator went); optional.
        std::function<void()> bufferEnded;
        // The talk ends: the screen's microphone recording stops; optional.
        std::function<void()> talkEnded;
        // The error display: code |code| with the SDK's |text| and the
        // translated |message| (none: the code's own).
        std::function<void(int code, const std::string& text, const std::optional<std::string>& message)>
            showError;
        // The start was taken (the play status is 1 already); |throughDss|
        // when the stream comes through the DSS relay. Optional.
        std::function<void(bool throughDss)> started;
        // How long the DSS relay's hint shows over the video after a start
        // through it (0: no hint).
        int64_t dssHintMs = 0;
        // The device refused the password, at the start or in the play
        // information (the HUD has gone). Optional: without it a refused
        // password at the start is an error like any other, and the play
        // information only stops the indicator.
        std::function<void(PasswordRefusal when)> passwordRefused;
        // The play information reported a failure other than the password
        // (its sender still lives). Optional, as above.
        std::function<void()> playFailed;
    };
    // The talk: its handle (0 none), state (1 starting, 2 talking) and the
    // sound toggle (1 on).
    struct Talk {
        int32_t handle = 0;
        int32_t status = 0;
        int32_t voice = 0;
    };

    explicit LiveSession(Hooks hooks) : hooks_(std::move(hooks)) {}
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // 0 not started, 1 playing, 2 paused, 3 stopped on leaving.
    int32_t PlayStatus() const { return playStatus_; }
    void SetPlayStatus(int32_t s) { playStatus_ = s; }

    // The buffering indicator: the one shown, cancelled, dropped.
    ProgressView* Progress() const { return progress_.get(); }
    const std::shared_ptr<ProgressView>& ProgressRef() const { return progress_; }
    void SetProgress(std::shared_ptr<ProgressView> p) { progress_ = std::move(p); }
    void CancelProgress();
    // The picture's size read when buffering ended (0 before).
    int32_t VideoWidth() const { return videoWidth_; }
    int32_t VideoHeight() const { return videoHeight_; }

    // A refused start's common part: the indicator stops (and goes for a
    // failed play), the HUD shows, and a code with a message of its own
    // shows it. False when the code has none: the screen goes on.
    bool ShowStartError(int code, const char* text);

    // The talk, the sound toggle's on (the talk starts when there is none,
    // its sound at full) and the talk's end (handle 0; with |quiet| also
    // its state and the sound toggle off).
    const Talk& TalkState() const { return talk_; }
    // A talk's start went out with |handle| (0: none): the talk is starting.
    void TalkStarting(int32_t handle) {
        talk_.handle = handle;
        talk_.status = 1;
    }
    // The microphone went quiet: the talk is neither starting nor talking.
    void TalkQuiet() { talk_.status = 0; }
    // The sound toggle, without starting or ending the talk.
    void SetVoice(bool on) { talk_.voice = on ? 1 : 0; }
    void StartSound();
    void EndTalk(bool quiet = false);

    // The answers the session takes: the start, the talk's start and stop,
    // the pause, the play information (the indicator stops), buffering's
    // begin and end, the player's reconnection. False for any other.
    bool OnResult(SWndMsg* msg);

private:
    void OnStartAnswer(SWndMsg* msg);
    void OnPlayInfo(SWndMsg* msg);

    Hooks hooks_;
    int32_t playStatus_ = 0;
    std::shared_ptr<ProgressView> progress_;
    int32_t videoWidth_ = 0, videoHeight_ = 0;
    Talk talk_;
};
