// The control screen of one smart accessory: a smart socket (kind 1, five
// pages: mains switch, night light, USB output, remote photo, camera) or a
// bulb socket (kind 3, two pages: mains switch and USB output). At start it
// reads the accessory's state, timed tasks, authority and countdown, each
// on its own channel; sets the accessory's clock once after a hotspot
// login; and hands every SDK result to the handler of its configuration
// name. Main thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/playback/DisplayView.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/common/MZ_PRPB_AlertView.h"
#include "app/smart/SmartAuthority.h"
#include "app/smart/SmartCameraPage.h"
#include "app/smart/SmartOutputs.h"
#include "app/smart/SmartPanel.h"
#include "app/smart/SmartPicturesPage.h"
#include "app/smart/SmartTaskTables.h"
#include "app/smart/SmartWidgets.h"
#include "app/smart/TBCircularSlider.h"
#include "platform/Alerts.h"
#include "platform/PList.h"
#include "platform/RunLoop.h"
#include "platform/ScrollView.h"
#include "platform/TableView.h"

// Told by the control screen when it closes (an optional hook of the opener).
class RefreshDeviceStateProtocol {
public:
    virtual ~RefreshDeviceStateProtocol() = default;
    virtual void refreshDeviceStateAtIndex(int index) = 0;
};

class IntelligentControlVC : public BaseViewController,
                             public KivResultHandler,
                             public platform::ScrollViewDelegate,
                             public platform::AlertViewDelegate {
    // First: the accessory's state below refers into the outputs.
    std::shared_ptr<SmartCameraPage> camera_;
    std::shared_ptr<SmartPicturesPage> pictures_;
    std::shared_ptr<SmartTaskTables> tasks_;
    std::shared_ptr<SmartPanel> panel_;
    std::shared_ptr<SmartAuthority> authority_;
    std::shared_ptr<SmartOutputs> outputs_;

public:
    using Mode = SmartOutputs::Mode;
    static constexpr int kCancelSeq = SmartOutputs::kCancelSeq;
    // One start read: name, reply size, channel.
    struct StartRead {
        const char* name;
        int size;
        int channel;
    };
    static constexpr int kReadTimeoutMs = 15000;
    // A failed authority read is asked again, at most this often.
    static constexpr int64_t kAuthorityRetryMs = SmartAuthority::kRetryMs;

    IntelligentControlVC();
    ~IntelligentControlVC() override;

    // What the opener hands over: the accessory's state as the device list
    // read it, whether the accessory's clock is to be set, its name and its
    // kind (1 socket, 3 bulb socket).
    void SetOpening(platform::PValue socket, bool needSetTime, std::string socketName, int kind);
    // Told when the state read finds the password wrong.
    void SetPasswordErrorHandler(std::function<void()> handler) { myPWErrorBlock = std::move(handler); }
    // Told the device list's row |row| when the screen closes by its back button.
    void SetDeviceDelegate(std::weak_ptr<RefreshDeviceStateProtocol> delegate, int row) {
        deviceDelegate = std::move(delegate);
        index = row;
    }

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewDidDisappear(bool animated) override;

    // ---- camera page ----
    // How long after the tap the live picture is asked for.
    static constexpr int64_t kPlayDelayMs = SmartCameraPage::kPlayDelayMs;
    // The screen turns with the phone: portrait, upside down and both
    // landscape orientations.
    static bool shouldAutorotate() { return true; }
    static unsigned supportedInterfaceOrientations() { return 30; }

    // The time-zone offset of an abbreviation such as "GMT+8", in minutes
    // to add to local time to reach UTC ("GMT+5:30" gives -330); 0 for a
    // form without a sign at its fourth character.
    static int32_t TimeZoneMinutes(const std::string& abbreviation);

private:
    friend class IntelligentControlProbe;
    // ---- what the SDK, the pager and the alerts tell it ----
    // Hands every SDK result to the part that owns its configuration name.
    void OnKivSDKResult(SWndMsg* msg) override;
    // The pager rests: the first visit of a page reads its countdown and tasks.
    void DidEndDecelerating(platform::ScrollView& v) override;
    // The wrong-password alert closes the screen.
    void ClickedButtonAtIndex(platform::AlertView& a, int index) override;

    // ---- requests ----
    void getSocketInformation();
    void getTimeTaskInfo();
    void getAuthority();
    void getPoweSockerTime();
    // Sets the accessory's time zone and clock once, while ifNeedSetTime.
    void judgeTimeConfigNeed();

    // ---- panels ----
    // Builds the panel of the accessory's kind (dectype); nothing for
    // another kind.
    void TOPView();

    // ---- back and settings ----
    void BackAction();
    // The settings list of the accessory, presented over the screen; the live
    // picture is started again by hand when the screen shows again.
    void SZAction();

    // ---- the accessory and its opener ----
    // What the device list hands over (see SetOpening).
    platform::PValue& mySocketD;
    int dectype = 0;
    bool ifNeedSetTime = false;
    std::string name;
    // The settings list was presented: the live picture is to be started
    // again by hand.
    bool needPlay = false;
    std::string devID;
    std::function<void()> myPWErrorBlock;
    std::weak_ptr<RefreshDeviceStateProtocol> deviceDelegate;
    int index = 0;

    // ---- the accessory's answers ----
    bool ScronFirst = true, ScronTwo = true, ScronThree = true;  // first-visit reads owed

    void WriteConfig(const char* name, const std::string& json, int channel);
    void ReadConfig(const char* name);
};
