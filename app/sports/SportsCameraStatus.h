// SportsCameraStatus: what the sports camera reports of itself and the
// picture settings the screen changes. It keeps the camera's configuration
// records (picture, picture extras, abilities, card, recording mode, extra
// stream) and its session id, reads them at every stream start, shows the
// battery and the card in the status row, and owns the tool bar's picture
// switches (flip, backlight, stabiliser, low light, WDR): their icons, their
// buttons and the writes a tap makes. It reaches the configuration entries
// through the hooks its owner installs. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/config/ConfigControllerBase.h"
#include "app/sports/SportsReports.h"
#include "app/sports/SportsViews.h"
#include "platform/Alerts.h"
#include "platform/Views.h"
#include "sdk/api/KivConfig.h"
#include "sdk/api/KivSDK.h"

class AppContext;

class SportsCameraStatus : public platform::AlertViewDelegate,
                           public std::enable_shared_from_this<SportsCameraStatus> {
public:
    static constexpr const char* kCameraAddress = "192.168.10.1";
    static constexpr int kCardFullAlertTag = 777;
    // The tool bar's switch buttons.
    static constexpr int kFlipTag = 101, kBacklightTag = 102, kStabiliserTag = 103, kLightTag = 104,
                         kWdrTag = 105;

    struct Hooks {
        // The owner's configuration entries: register, read, write (1 when
        // a write was sent, 0 when the entry did not change).
        std::function<void(std::shared_ptr<CfgParam>)> addConfig;
        std::function<int(const std::string&)> getConfig;
        std::function<int(const std::string&)> setConfig;
        // The owner's result window.
        std::function<int()> msgHandle;
        // The camera's slow-motion ability (the option wheel of slow motion).
        std::function<void(bool quarter)> slowMotionAbility;
        // The stream choice's selected index (-1 before it exists), and a
        // start of stream |s|.
        std::function<int()> streamChoice;
        std::function<void(int stream)> playStream;
    };

    // |context| is the screen's.
    SportsCameraStatus(AppContext& context, Hooks hooks) : context_(context), hooks_(std::move(hooks)) {}

    // The status row (battery gauge and card) in |v|.
    void BuildStatusRow(platform::View& v);
    // The picture switches in the tool bar |tool| (the WDR switch hidden
    // until the abilities choose it). A tap does nothing while |tool| is
    // hidden.
    void BuildSwitches(const std::shared_ptr<platform::View>& tool);

    // The entries a stream start reads: picture, picture extras,
    // abilities and card.
    void ReadEntries();
    // The extra stream's encoding entry, once, then its read.
    void ReadEncode();

    // ---- reports and answers ----
    // A battery report (|upload|: the camera's own, with the card's space).
    void OnBatteryReport(const char* json, bool upload);
    // An operation-mode report: kept and returned, or null when it is none.
    std::optional<SportsOperationMode> OnOperationMode(const char* json);
    // A configuration entry's answer (read / write).
    void OnGetConfig(CfgParam* p);
    void OnSetConfig(CfgParam* p);
    void OnWdrRead(SWndMsg* msg);
    void OnWdrWritten(SWndMsg* msg);
    // The answer to a write of the card's recording mode.
    void OnOverWriteWritten(SWndMsg* msg);

    // ---- the tool bar's switches ----
    void flipclicked();
    void brightnessBtnClicked();
    void swipebtnclicked();
    void lightbtnclicked();
    void WDRbtnclicked();
    // The extra stream's encoding after the stream choice.
    void setConfigWithSelectedIndex();

    // The camera's session id as the commands carry it: "0x" and up to 8
    // hexadecimal digits, else empty.
    std::string SessionText() const;

    // platform::AlertViewDelegate (the full-card question).
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

private:
    friend class SportsCameraProbe;

    void OnAbilities();
    void OnStorage();
    void OnGeneral();
    void ShowFullCardAlert();
    bool SwitchesOn() const;

    AppContext& context_;
    Hooks hooks_;
    int32_t opMode_ = 0;
    bool opStatus_ = false;
    int32_t opValue_ = 0;
    int32_t modeReports_ = 0;  // operation-mode reports taken, read or pushed
    bool wdrOn_ = false;
    bool cardFull_ = false;
    bool lightSupported_ = false;
    std::string sessionId_;
    Camera_Param param_;
    Camera_ParamEx paramEx_;
    SystemFunction function_;
    General_General general_;
    JObjArray<StorageInfo> storage_{nullptr};
    JObjArray<Simplify_Encode> encode_{nullptr};
    bool encodeRegistered_ = false;
    bool overWriteWriting_ = false;
    std::weak_ptr<platform::AlertView> fullCardAlert_;

    std::weak_ptr<platform::View> tool_;
    std::shared_ptr<ElectricityView> gauge_;
    std::shared_ptr<platform::Label> batteryLabel_, cardLabel_, recordingLabel_;
    std::shared_ptr<platform::ImageView> cardIcon_;
    std::shared_ptr<platform::ImageView> flipIcon_, backlightIcon_, stabiliserIcon_, lightIcon_, wdrIcon_;
    std::shared_ptr<platform::Button> flipBtn_, backlightBtn_, stabiliserBtn_, lightBtn_, wdrBtn_;
};
