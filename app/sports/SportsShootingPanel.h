// SportsShootingPanel: the sports camera's shooting functions as the screen
// shows them. It turns the mode panel's requests (burst, time-lapse,
// recording, self-timer, slow motion, the single photo) into
// "ManualSnapMode" commands, keeps the running function's state from the
// camera's answers and reports, and drives the displays that go with it
// (SportsShootingDisplays: the recording badge, the self-timer digits, the
// burst flashes, the recording bands, the mode panel's turn view and
// overlay), the "saving" notices and the screen's blocked wheels. What it needs of the screen (its result
// window, the camera's session, the tool bars, the live player) comes through the hooks its owner installs.
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/sports/SportsReports.h"
#include "app/sports/SportsShootingDisplays.h"
#include "app/sports/SportsViews.h"
#include "platform/RunLoop.h"
#include "platform/Views.h"
#include "sdk/api/KivSDK.h"

class SportsShootingPanel : public std::enable_shared_from_this<SportsShootingPanel> {
public:
    static constexpr const char* kCameraAddress = "192.168.10.1";
    // The running function's states: a start or stop waits for the camera's
    // answer (0/1 recording, 3/4 time-lapse, 6/7 slow motion, 10 self-timer,
    // 11 single photo, 12 burst); 2 recording, 5 time-lapse and 8 slow
    // motion run; 9 none.
    static constexpr int32_t kRecording = 2, kLapse = 5, kSlow = 8, kIdle = 9;

    using CmdGeneralFn =
        std::function<int(int hWnd, const char* serial, int cmdId, const char* name, int binary,
                          int timeoutMs, const void* data, int dataLen, int value, int seq)>;

    struct Hooks {
        std::function<int()> msgHandle;
        // The camera's session id as the commands carry it.
        std::function<std::string()> sessionText;
        // The tool bars give way to the recording bands.
        std::function<void()> hideToolBars;
        // The live player: stop it, play stream |s| (no reads), start the
        // live stream again with its reads.
        std::function<void()> stopPlayer;
        std::function<void(int stream)> playStream;
        std::function<void()> restartLive;
    };

    explicit SportsShootingPanel(Hooks hooks) : hooks_(std::move(hooks)), displays_(hooks_.hideToolBars) {}
    ~SportsShootingPanel();

    // ---- views (SportsShootingDisplays) ----
    void BuildBands(platform::View& v, double top, double height) { displays_.BuildBands(v, top, height); }
    void BuildCountdownLabel(platform::View& playView, double height) {
        displays_.BuildCountdownLabel(playView, height);
    }
    void BuildBadge(platform::View& video, double height) { displays_.BuildBadge(video, height); }
    void BuildFlash(const std::shared_ptr<platform::View>& video, double height) {
        displays_.BuildFlash(video, height);
    }
    void SetModePanel(std::shared_ptr<SportsCameraFunctionView> panel) {
        displays_.SetModePanel(std::move(panel));
    }
    void PlaceBadge(double w, double h, bool turned) { displays_.PlaceBadge(w, h, turned); }
    void HideBadge() { displays_.HideBadge(); }
    // The screen's own wheels in |v| at |y| (only wheel 5 is ever built,
    // when the camera's abilities arrive, and it stays hidden); they take no
    // touches while a function runs. |turned|: their function wheel turned.
    void BuildScreenWheels(platform::View& v, double y, std::function<void()> turned);
    SportsWheels& Wheels() { return *wheels_; }
    // One of the screen's wheels moves.
    bool Scrolling() const { return scrolling_; }

    // ---- requests ----
    // The mode panel's request: start or stop |function| (0 burst,
    // 1 time-lapse, 2 recording, 3 self-timer, 4 slow motion) with its
    // option |value|.
    void Request(int function, long value);
    // The single photo.
    void Capture();
    // The command hook (KIV_DevCmdGeneral unless a test wraps it).
    void SetCommandSender(CmdGeneralFn send) { send_ = std::move(send); }

    // ---- answers and reports ----
    // The camera's answer to a "ManualSnapMode" command.
    void OnSnapAnswer(SWndMsg* msg);
    // The camera's report of the function it runs (|upload|: pushed by the
    // camera; its displays follow 0.8 s later).
    void OnCameraMode(const SportsOperationMode& m, bool upload);

    // ---- state ----
    int32_t State() const { return state_.function; }
    // Recording or slow motion: no full screen, no settings, no tool bars.
    bool Filming() const { return state_.function == kRecording || state_.function == kSlow; }
    // Any function running: the screen's wheels take no taps.
    bool Running() const { return Filming() || state_.function == kLapse; }
    bool SupportsQuarter() const { return state_.quarter; }
    void SetSupportsQuarter(bool quarter) { state_.quarter = quarter; }

private:
    friend class SportsCameraProbe;

    struct ShootingState {
        int32_t function = kIdle;
        bool takesRequests = true;  // false while a start waits for its answer
        bool shooting = false;
        int32_t shootNum = 0;
        int32_t countdownNum = 0;
        bool countingDown = false;
        int32_t recordNum = 0;
        bool recordCounted = false;
        bool preRecording = false;
        int32_t stateNum = 0;
        float volume = 0;
        bool quarter = true;
        std::shared_ptr<platform::Timer> recordTimer, countdownTimer, shootTimer, stateTimer;
    };

    void Send(const std::string& text);
    void Later(int64_t ms, std::function<void(SportsShootingPanel&)> fn);
    void Every(std::shared_ptr<platform::Timer>& t, int64_t ms, void (SportsShootingPanel::*tick)());
    void Wheels(bool enabled);
    void countdown();
    void shootcountdown();
    void showSDState();
    void statecountdown();
    void PlayVlaue();
    void addRecordNum() { state_.recordNum++; }

    Hooks hooks_;
    CmdGeneralFn send_;
    ShootingState state_;
    SportsShootingDisplays displays_;
    std::shared_ptr<SportsWheels> wheels_;
    bool scrolling_ = false;
};
