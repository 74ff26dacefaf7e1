// What a sports camera does for each key press: the camera's own button
// and the two buttons of paired remote controls A and B, each short and
// long. The six assignments are the "Action" members of the configuration
// "System.KeySefDefine" (an array of key sources, each an array of press
// kinds); each is shown in a drop-down box bound to its member and written
// back on Save when something changed. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/config/ConfigControllerBase.h"
#include "app/settings/RemoteView.h"
#include "platform/Views.h"
#include "sdk/api/KivConfig.h"

class CustomRemoteViewController : public ConfigControllerBase {
public:
    static constexpr const char* kConfigName = "System.KeySefDefine";

    // For the device in use, or for the device |serial|.
    CustomRemoteViewController();
    explicit CustomRemoteViewController(std::string serial);

    // The six drop-down boxes in screen order: the camera's button short
    // and long, then remote A's and remote B's.
    static constexpr int kBoxes = 6;

    void ViewDidLoad() override;
    void OnInitAutoUI(CfgParam* p) override;
    void OnGetConfig(CfgParam* p) override;
    void OnSetConfig(CfgParam* p) override;

    void createNav();
    void createDataArray();
    void createBackView();
    void btnSaveClicked();
    void btnBackClicked();

private:
    friend class CustomRemoteProbe;

    std::string deviceMac;
    JObjArray<JObjArray<System_KeySefDefine>> keyDefine;
    std::vector<std::string> titleArray;
    std::vector<std::string> showArray;
    std::vector<int> valueArray;
    std::shared_ptr<RemoteView> controlDev1, controlDev2, controlReA1, controlReA2, controlReB1, controlReB2;
    std::shared_ptr<UICommbox> controlDevBox1, controlDevBox2, controlReABox1, controlReABox2, controlReBBox1,
        controlReBBox2;
    platform::Font font1;
    std::shared_ptr<platform::View> backView;
};
