// The function page of a sports camera's settings: automatic shut-down,
// the camera's clock and its synchronisation with the phone, the pilot
// light, sound and original-video recording, the find-device signal, the
// buzzer with its three prompt tones, the G-sensor and the way to the
// camera's Wi-Fi settings. Five configurations and the clock are read and
// written with texts built here; "FbExtraStateCtrl" and "Simplify.Encode"
// go through the framework. Save writes only what was read and changed.
// Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config/ConfigControllerBase.h"
#include "platform/Alerts.h"
#include "platform/PList.h"
#include "platform/RunLoop.h"
#include "platform/ScrollView.h"
#include "platform/TableView.h"
#include "platform/Views.h"
#include "sdk/api/KivConfig.h"

// A horizontal slider: a touch on the track moves the thumb there and
// sends value-changed.
class SettingsSlider : public platform::Control {
public:
    // Values run from |minimumValue| to |maximumValue|.
    explicit SettingsSlider(platform::Rect frame, float minimumValue = 0, float maximumValue = 100)
        : Control(frame), minimumValue(minimumValue), maximumValue(maximumValue) {}
    const char* Kind() const override { return "Slider"; }
    float Value() const { return value_; }
    void SetValue(float v);
    bool BeginTracking(platform::Point p) override;
    bool ContinueTracking(platform::Point p) override;
    void Describe(platform::PValue::Dict& d) const override;

private:
    void MoveTo(platform::Point p);

    float minimumValue = 0, maximumValue = 100;
    float value_ = 0;
};

// The camera clock's texts, "yyyy-MM-dd HH:mm:ss" read and written as UTC
// wall time.
namespace CameraClock {
std::optional<int64_t> Parse(const std::string& text);
std::string Format(int64_t seconds);
}  // namespace CameraClock

class CameraFunctionalVC : public ConfigControllerBase,
                           public platform::AlertViewDelegate,
                           public platform::TableViewDataSource,
                           public platform::TableViewDelegate {
public:
    static constexpr int kShutDownButtonTag = 16;
    static constexpr int kGravityButtonTag = 840;
    static constexpr int kListTagOffset = 900;
    static constexpr int kHandTimeoutMs = 5000;
    static constexpr int kHandOutSize = 1024;
    // The shut-down codes of the choices, in list order.
    static const std::vector<int>& ShutDownCodes();

    CameraFunctionalVC();
    ~CameraFunctionalVC() override;

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void OnGetConfig(CfgParam* p) override;
    void OnSetConfig(CfgParam* p) override;

    void btnClicked(platform::Button& b);
    void updateTimeClicked();
    void switchBuzzingChanged();
    void switchGravityChanged();
    void slideGravityChanged();
    void wifiSettingClicked();
    void btnSaveClicked();
    void countDownCameraTime();
    // The hand-built write texts.
    std::string MangageTipsText() const;
    std::string ShutDownText() const;
    std::string SetEnableVideoText() const;
    std::string FindDeviceText() const;

    // Alert and choice list.
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;
    int NumberOfRows(platform::TableView& t, int) override;
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return 35; }
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;

private:
    friend class CameraFunctionalProbe;

    std::string deviceMac;
    std::string sysname;
    std::string SessionID;
    int32_t ShutDownMode = 0;
    std::optional<platform::PValue::Dict> dicGravity;
    platform::PValue::Dict dicTempGravity;
    bool ifGetGravitySuccess = false;
    int32_t operationTime = 0;
    std::shared_ptr<platform::Timer> timer;
    int64_t timeDate = 0;
    FbExtraStateCtrl lightCfg;
    JObjArray<Simplify_Encode> encodeCfgs;
    std::vector<std::string> dataArray, gravityFunctionArray, functionArray, detailsArray;
    std::shared_ptr<platform::TableView> chooseTableV;
    std::shared_ptr<platform::Label> shutTimeLabel, cameraTimeLabel, gravityFunctionLabel, gravityLab;
    std::shared_ptr<platform::Switch> findCameraSwitch, swich, voiceswitch, originalSwitch, switchBuzzing,
        switchPhotoBuzzing, switchVideoBuzzing, switchStateBuzzing, switchGravity;
    std::shared_ptr<SettingsSlider> slideGravity;
    std::shared_ptr<platform::View> BuzzingBackgroundView, backgroundView;
    std::shared_ptr<platform::ScrollView> backView;
    std::shared_ptr<platform::Button> backButton;

    void createNavigationBar();
    void btnBackClicked();
    void initData();
    void buildPage();
    void SetGravityMember(const char* key, int value);
    void HandRead(const char* name);
    void HandWrite(const char* name, const std::string& text, bool withNul);
    void SaveAnswered(bool ok);

    // What the reads gave, to send only changed configurations.
    struct ReadState {
        bool tips = false, shutDown = false, findDevice = false, originVideo = false, light = false,
             voice = false;
        std::vector<bool> tipSwitches;  // photo, video, buzzer, warning
        int32_t shutDownMode = 0;
        bool findOn = false, originOn = false, lightOn = false, voiceOn = false;
    } read_;
    int pendingSaves_ = 0;
    bool saveFailed_ = false;
};
