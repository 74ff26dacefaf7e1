// The picture and encoding settings of the device in use: main-stream
// resolution, frame rate and quality, flip and mirror, the overlays burnt
// into the video (time title, channel title, logo) and the camera's picture
// parameters. A sports camera (kind 8) gets its own layout. Save applies the
// encode capability rules (EncodeRules.h) to "Simplify.Encode", then writes
// every record whose text changed and the logo switch when it changed.
// Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/config/ConfigControllerBase.h"
#include "app/settings/EncodeRules.h"
#include "platform/PList.h"
#include "platform/ScrollView.h"
#include "platform/Views.h"
#include "sdk/api/KivConfig.h"

class PictureSettingViewController : public ConfigControllerBase {
public:
    static constexpr const char* kLogoName = "fVideo.OsdLogo";
    static constexpr int kLogoBodySize = 1024;
    static constexpr int kLogoTimeoutMs = 5000;

    PictureSettingViewController();

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void OnGetConfig(CfgParam* p) override;
    void OnSetConfig(CfgParam* p) override;
    void OnInitAutoUI(CfgParam* p) override;

    void initNormorlDevice();
    void initOtherParameter();
    void initCameraData();
    void initCameraParameter();
    void getVideoWidgetConfig();
    void btnSaveClicked();
    void btnPCliceked();
    int initSupResolution();
    // The Save-time rules; false when a needed element is missing.
    bool getEncodeAblity();
    // The logo write's text (before the zero fill).
    std::string LogoText() const;

private:
    friend class PictureSettingProbe;

    std::string deviceMac;
    bool sports = false;
    JObjArray<Simplify_Encode> encodeCfgs;
    Camera_Param cameraCfg;
    EncodeCapability encAblity;
    General_Location generalCfg;
    Camera_ParamEx cParamExCfg;
    AVEnc_VideoWidget widgetCfg;
    platform::PValue::Dict osdLogo;
    std::string sessionID;
    int m_nVideoFormat = 0;
    EncodeRules rules;
    int channelTitleX = 0, channelTitleY = 0;

    std::shared_ptr<UICommbox> resolution, fps, quality, imgQuality, iCompressionLabel, voiceLabel,
        meteringLabel;
    std::shared_ptr<platform::Switch> rolloverSwitch, lrSwitch, backlight_Switch, wide_Switch,
        stabilization_Switch, dateSwitch, custommarkSwitch, watermarkSwitch;
    std::shared_ptr<platform::ScrollView> form;
    std::shared_ptr<platform::Button> backButton;

    void btnBackClicked();

    // One titled row of the form, with an optional grey explanation and the
    // control at the right.
    void AddRow(const char* titleKey, const char* textKey, std::shared_ptr<platform::View> control);
    void AddHeader(const char* key);
    std::shared_ptr<UICommbox> Box(std::vector<std::string> names);
    std::shared_ptr<platform::Switch> NewSwitch();
    void createNavigationBar();
    void RegisterRecord(JObject* record, int channel, int type);
    // A write answered: the save ends when none is outstanding.
    void SaveAnswered(bool ok);

    double formBottom_ = 0;
    int pendingSaves_ = 0;
    bool saveFailed_ = false;
    bool encodeFailShown_ = false;
    bool logoEnableRead_ = false;
};
