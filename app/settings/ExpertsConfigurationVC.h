// The expert camera parameters of the device in use: exposure, white-balance
// scene, slow shutter, colour or black and white, defog ("Camera.Param",
// "Camera.ClearFog", channel 0), and either the low-light mode
// ("Camera.ParamEx", on devices with the light mode) or WDR ("WdrConfig",
// read and written directly, the switch written at once). Choices go out on
// Save, each only when the user changed it, so a value the lists cannot show
// goes back as read. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/config/ConfigControllerBase.h"
#include "app/settings/SaveRound.h"
#include "platform/ScrollView.h"
#include "platform/TableView.h"
#include "platform/Views.h"
#include "sdk/api/KivConfig.h"

class ExpertsConfigurationVC : public ConfigControllerBase,
                               public platform::TableViewDataSource,
                               public platform::TableViewDelegate {
public:
    static constexpr const char* kWdrName = "WdrConfig";
    static constexpr int kWdrAnswerSize = 1024;
    static constexpr int kWdrReadTimeoutMs = 5000;
    // Button tags of the five choices; their list's tag is the tag + 900.
    enum Param { kExposure = 0, kScene, kShutter, kColor, kFog, kParamCount };
    static constexpr int kButtonTags[kParamCount] = {16, 86, 156, 226, 296};

    // The choice a value read selects, -1 for none.
    static int ShutterIndex(int esShutter);
    static int ColorIndex(int dayNightColor);
    static int FogIndex(bool enable, int level);
    // The WDR write's body for |sessionId| and the switch.
    static std::string WdrText(const std::string& sessionId, bool on);

    ExpertsConfigurationVC();

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void OnGetConfig(CfgParam* p) override;
    void OnSetConfig(CfgParam* p) override;

    void getconfiguration();
    void interfaceLayout();
    void btnClicked(int tag);
    // Picks row |row| of the open list (what a tap on it does).
    void choose(int row);
    void switchValueChange();
    void WDRswitchValueChange();
    void btnSaveClicked();
    void btnBackClicked();

    int NumberOfRows(platform::TableView& t, int section) override;
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return 35; }
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;

    // The index of a label's text in its choices, -1 when it is none.
    int ChosenIndex(Param k) const;

private:
    friend class ExpertsProbe;

    Camera_Param cParamCfg;
    Camera_ClearFog cClearCfg;
    Camera_ParamEx cParamExCfg;
    std::string deviceMac;
    std::string sessionid;
    bool lightMode = false;
    std::shared_ptr<platform::ScrollView> backView;
    std::shared_ptr<platform::Switch> _lightSwitch, _WDRSwitch;
    std::shared_ptr<platform::Label> labels[kParamCount];  // exposure, scene, shutter, colour, defog
    std::shared_ptr<platform::Button> buttons[kParamCount];
    std::shared_ptr<platform::TableView> chooseTableV;
    std::vector<std::string> choices[kParamCount];  // translated texts

    // The parameter whose list |tag| is, -1 for none.
    static int ParamOfList(int tag);
    void ShowRead(Param k, int index);
    void createNavigationBar();
    int readIndex_[kParamCount] = {-1, -1, -1, -1, -1};
    bool wdrBefore_ = false;
    SaveRound save_;
};
