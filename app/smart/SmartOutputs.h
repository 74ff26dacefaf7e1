// SmartOutputs: the outputs of the control screen (1 mains switch, 2 night
// light, 3 USB power): the kept state object, its writes and its display on
// the mode buttons and ring pictures; the mode buttons; the countdowns (the
// dials' preview and release, the one-second timers, the reads and writes
// of the countdown objects). Every answer is taken by its configuration
// name. The writes go through the socket screens' SDK calls
// (socket_tasks::Calls). Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/smart/SmartPanel.h"
#include "app/smart/SmartTaskTables.h"
#include "app/smart/TBCircularSlider.h"
#include "platform/Alerts.h"
#include "platform/PList.h"
#include "platform/RunLoop.h"
#include "sdk/api/KivSDK.h"

class SmartOutputs : public std::enable_shared_from_this<SmartOutputs> {
public:
    // How an output is driven: the four mode buttons.
    enum class Mode { kOn, kOff, kTimed, kSensor };
    // Countdown cancels carry this sequence number, so that their answers
    // are told from those of countdown writes.
    static constexpr int kCancelSeq = 1;
    struct Hooks {
        std::function<int()> msgHandle;                                      // the screen's SDK handle
        std::function<std::string()> serial;                                 // the accessory
        std::function<int()> kind;                                           // 1 socket, 3 bulb socket
        std::function<int()> ability;                                        // the accessory's authority
        std::function<std::weak_ptr<platform::AlertViewDelegate>()> alerts;  // hears the alerts
        std::function<void()> passwordError;  // the state read found the password wrong
        std::function<void()> close;          // the screen goes
    };
    SmartOutputs(Hooks hooks, std::shared_ptr<SmartPanel> panel, std::shared_ptr<SmartTaskTables> tasks);
    ~SmartOutputs();
    SmartOutputs(const SmartOutputs&) = delete;
    SmartOutputs& operator=(const SmartOutputs&) = delete;

    // The kept state object (the opener's, then the accessory's answers and
    // the user's changes).
    platform::PValue& MutableState() { return mySocketD; }
    // Shows the state object of a reply on the mode buttons and pictures.
    void refreshUIWithDictionary(const platform::PValue& reply);
    // Binds the panel's mode buttons to their actions.
    void BindModeButtons();
    // Listens to the dials' turn notifications.
    void ObserveDials();
    // Output n's dial: dragged, released, built afresh (its counters go back to 0).
    void Preview(int n, TBCircularSlider& dial);
    void Release(int n, TBCircularSlider& dial);
    void DialMade(int n);
    void StopAllTimers();
    // The answers of the state object and the countdowns; false for other names.
    bool OnResult(SWndMsg* msg);

private:
    friend class IntelligentControlProbe;
    template <class T>
    using Field = std::shared_ptr<T> SmartPanel::Views::*;
    // What is fixed of one output: one row of the outputs table
    // (SmartOutputs.cpp).
    struct Kind {
        const char* state;      // its member of the state object (1 on, 0 off, -1 unchanged)
        const char* autoKey;    // its timed-mode member
        const char* sensorKey;  // its sensor-mode member
        const char* delay;      // its countdown object
        int dialTag;
        TBCircularSlider::Names turns;                   // its dial's turn notifications
        Field<platform::Button> on, off, timed, sensor;  // sensor: null without a sensor mode
        Field<platform::ImageView> ring;
        Field<platform::Label> label;
        int sensorAlertTag;  // the alert of a sensor tap the state cannot take
        // The mains switch's dial: its own release arithmetic; a release of
        // 0 s writes nothing and one whose preview stopped writes no periods;
        // the preview counts turns only after the first release; past its
        // end the dial goes back to 12 o'clock.
        bool mains;
        bool needsAbility;       // its buttons need the accessory's authority
        bool firstTurnPastNoon;  // the first release resets the turns only past 12 o'clock
        bool timerAfterWrite;    // the release's timer starts after its write, not before
        bool modeTapKeepsTimer;  // a timed or sensor tap starts no tick
        bool labelAtEnd;         // the label shows again when the countdown ends
    };
    // What the screen keeps of one output.
    struct State {
        int64_t on = 0;               // shown as on (1) or off (0)
        int64_t seconds = 0;          // the countdown last set
        int64_t end = 0;              // its end, wall seconds
        int64_t period = 0;           // the period last read
        bool writeFree = true;        // no countdown write awaits its answer
        bool started = false;         // a countdown has ticked
        bool first = true;            // no release yet
        bool hasSensor = false;       // the state object has the sensor member
        int32_t turns = 0;            // the dial's turns as the countdown counts them
        int32_t previewTurns = 0;     // and as the preview does
        std::string preview;          // the preview's last text
        platform::PValue delayReply;  // the last countdown read's reply
        std::shared_ptr<platform::Timer> timer;
    };
    static const Kind& KindOf(int n);
    State& S(int n) { return state_[static_cast<size_t>(n - 1)]; }
    const State& S(int n) const { return state_[static_cast<size_t>(n - 1)]; }
    template <class T>
    const std::shared_ptr<T>& PanelView(Field<T> f) const {
        static const std::shared_ptr<T> none;
        return f ? panel_->V().*f : none;
    }
    const std::shared_ptr<platform::Button>& ModeButton(int n, Mode m) const;
    // The output of a countdown name; 0 for none.
    static int OutputOfDelay(const char* name);
    // The output's picture in the ring lists; -1 for a kind without one.
    int RingIndex(int n) const;
    void ShowOutput(int n, bool on);
    // Shows output n's state members (its mode buttons, ring and dial).
    void ShowMembers(int n, const platform::PValue& s);
    void TakeDialAway(int n);
    void ModeTap(int n, Mode m, platform::Button& sender);
    void SetActionMembers(int n, Mode m);
    void updateDicWith(int64_t value, const std::string& key);
    void WriteState();
    void WriteDelay(int n, const platform::PValue& body, int seq);
    void StartTimer(int n);
    void StopTimer(int n);
    void Tick(int n);
    void RebuildDial(int n);
    void OnStateRead(SWndMsg* msg);
    void OnStateWrite(SWndMsg* msg);
    void OnDelayRead(int n, SWndMsg* msg);
    void OnDelayWrite(int n, SWndMsg* msg);

    Hooks hooks_;
    std::shared_ptr<SmartPanel> panel_;
    std::shared_ptr<SmartTaskTables> tasks_;
    platform::PValue mySocketD{platform::PValue::Dict{}};
    // Outputs 1 mains switch, 2 night light, 3 USB power.
    std::array<State, 3> state_;
};
