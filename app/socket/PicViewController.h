// The sensor, picture and indicator settings of a smart socket: picture
// flip ("PowerSocket.Image" "flip"), indicator light ban
// ("PowerSocket.BanLed" "Banstatus") and sensor sensitivity
// ("PowerSocket.Sensitive" "Sensitive": 0 high, 1 medium, 2 low). Reads the
// three when it opens, writes one as soon as its control changes, and
// closes 0.1 s after a write succeeds. Presented modally; main thread.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/shell/BaseViewController.h"
#include "platform/PList.h"
#include "platform/Views.h"

class PicViewController : public BaseViewController, public KivResultHandler {
public:
    static constexpr const char* kImage = "PowerSocket.Image";
    static constexpr const char* kBanLed = "PowerSocket.BanLed";
    static constexpr const char* kSensitive = "PowerSocket.Sensitive";

    // |devID|: the socket whose camera is set.
    explicit PicViewController(std::string devID = {}) : devID(std::move(devID)) {}

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;

    void getSocketInformation();
    void gaoAction() { LevelTap(0); }
    void zhongAction() { LevelTap(1); }
    void diAction() { LevelTap(2); }
    void mySwitchValueChanged();
    void DnegSwitchValueChanged();
    void refreshUIWithDictionary(const platform::PValue* dic);
    void DengrefreshUIWithDictionary(const platform::PValue* dic);
    void LingrefreshUIWithDictionary(const platform::PValue* dic);
    void btnBackClicked();

    // The write text of one member.
    static std::string Envelope(const char* name, const char* member, int value);

private:
    friend class PicSettingProbe;

    std::string devID;
    platform::PValue mySocketDD;  // the last good picture answer
    std::shared_ptr<platform::Switch> fSW, fSW1;
    std::shared_ptr<platform::Button> gaobut, Zhongbut, Dibut;

    void addUI();
    void LevelTap(int level);
    void SelectLevel(int level);
    void Write(const char* name, const char* member, int value);
    // True (after the alert and the closing) for an answer without data.
    bool EmptyReply(SWndMsg* msg);
    bool closing_ = false;
};
