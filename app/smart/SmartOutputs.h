// SmartOutputs: the outputs of the control screen (1 mains switch, 2 night
// light, 3 USB power): the kept state object, its writes and its display on
// the mode buttons and ring pictures; the mode buttons; the countdowns (the
// dials' preview and release, the one-second timers, the reads and writes
// of the countdown objects). Every answer is taken by its configuration
// name. The writes go through the socket screens' SDK calls
// (socket_tasks::Calls). Main thread.
#pragma once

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
    // One output's fields (n = 1 mains switch, 2 night light, 3 USB power).
    struct Output {
        int n;
        const char *state, *autoKey, *delay;
        int tag;
        std::shared_ptr<platform::Button>*on, *off, *timed, *sensor;  // sensor: null for output 1
        std::shared_ptr<platform::ImageView>* ring;
        std::shared_ptr<platform::Label>* label;
        std::string* preview;
        int64_t *onOff, *ys, *seconds, *date, *period;
        bool *issuc, *started, *first;
        int32_t* turns;
        platform::PValue* delayDic;
        std::shared_ptr<platform::Timer>* timer;
    };
    Output Out(int n);
    // The output of a countdown name; 0 for none.
    static int OutputOfDelay(const char* name);
    // The output's picture in the ring lists; -1 for a kind without one.
    int RingIndex(int n) const;
    void ShowOutput(int n, bool on);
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
    void ShowPreview(TBCircularSlider& dial, const std::shared_ptr<platform::Label>& label, int turns,
                     std::string* last);
    void Observe(const char* forward, const char* backward, int32_t* countdownTurns, int32_t* previewTurns);
    void Bind(platform::Button& b, Mode m, int n);

    Hooks hooks_;
    std::shared_ptr<SmartPanel> panel_;
    std::shared_ptr<SmartTaskTables> tasks_;
    platform::PValue mySocketD{platform::PValue::Dict{}};
    bool light = false, USB = false;  // the state has the sensor members
    bool CZStart = false, YDStart = false, USBStart = false;
    bool onyes = true, twoYes = true, threeYes = true;
    bool issucswitch = true, issuclight = true, issucUsb = true;
    // Outputs shown as on (1) or off (0); each pair is always equal.
    int64_t OnOff = 0, Ysangel = 0, YDOnOff = 0, YDYsangel = 0, USBOnOff = 0, USBYsangel = 0;
    // Countdowns: seconds last set, end (wall seconds), period read.
    int64_t angell = 0, Ydangell = 0, USBangel = 0;
    int64_t theDate = 0, YdtheDate = 0, USBtheDate = 0;
    int64_t Period = 0, YdPeriod = 0, USBPeriod = 0;
    platform::PValue DelaySwitchDic, YdDelaySwitchDic, USBDelaySwitchDic;
    platform::PValue CZsmallDic;  // the mains switch's last countdown body
    std::shared_ptr<platform::Timer> SwitchTimer, YdTimer, USBTimer;
    // Turn counts of the dials: countdown (plain notifications) and preview ("11").
    int32_t SwitchNum = 0, SwitchNumber = 0, YDNum = 0, YDNumber = 0, USBNum = 0, USBNumber = 0;
    std::string timeStr, YDtimeStr, USBtimeStr;
};
