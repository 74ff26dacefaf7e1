// Read-only looks at the device screens for tests: each probe reads what its
// screen keeps (what was handed over, what the SDK answered) and hands out
// its views for reading only; tests act on a screen through its views,
// found again in the screen's view tree, and through the SDK's answers.
// Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/devices/AddDeviceScreens.h"
#include "app/devices/DeviceListCells.h"
#include "app/devices/DeviceListVC.h"
#include "app/devices/EditDevNameView.h"
#include "app/devices/HelpPager.h"
#include "app/devices/HistoricalViewController.h"
#include "app/devices/MZManageDeviceVC.h"
#include "app/devices/NotConnectedViewController.h"
#include "app/devices/SelectWifiViewController.h"
#include "app/devices/VerificationVC.h"
#include "app/devices/WifiGuideScreens.h"

// ---- adding devices ----

class EquipmentSelectionProbe {
public:
    explicit EquipmentSelectionProbe(const EquipmentselectionViewController& screen) : s_(screen) {}

    // The kind buttons in grid order; null when no button has |tag|.
    size_t ButtonCount() const { return s_.buttons.size(); }
    const platform::Button* Button(int tag) const {
        for (const auto& b : s_.buttons)
            if (b->Tag() == tag) return b.get();
        return nullptr;
    }

private:
    const EquipmentselectionViewController& s_;
};

class AddDeviceProbe {
public:
    explicit AddDeviceProbe(const AddDeviceViewController& screen) : s_(screen) {}

    const platform::Button* WifiButton() const { return s_.wifiBtn.get(); }
    const platform::Button* InternetButton() const { return s_.internetBtn.get(); }
    const platform::Label& WifiTitle() const { return *s_._wifi; }
    const platform::Label& InternetTitle() const { return *s_._internet; }
    const platform::ImageView& WifiPicture() const { return *s_.wifiImgV; }
    const platform::ImageView& InternetPicture() const { return *s_.internetImgV; }
    const platform::Button& BackButton() const { return *s_.navBar->LeftButton(); }

private:
    const AddDeviceViewController& s_;
};

class AddMethodProbe {
public:
    explicit AddMethodProbe(const internetConfigViewController& screen) : s_(screen) {}

    // Wi-Fi set-up (0), serial number (1), LAN search (2).
    size_t MethodCount() const { return s_.methodButtons.size(); }
    const platform::Button& Method(size_t i) const { return *s_.methodButtons.at(i); }

private:
    const internetConfigViewController& s_;
};

class SearchPanelProbe {
public:
    explicit SearchPanelProbe(const SearchShowVIew& panel) : p_(panel) {}

    const std::vector<NetDevInfo>& Devices() const { return p_.controlsArray; }
    const platform::TableView& Table() const { return *p_.tableV; }
    const platform::Button& CancelButton() const { return *p_.cancelButton; }
    // The dark backdrop under the panel.
    const platform::View* Backdrop() const { return p_.backVIew.get(); }

private:
    const SearchShowVIew& p_;
};

class InputSerialProbe {
public:
    explicit InputSerialProbe(const InputSerialViewController& screen) : s_(screen) {}

    const platform::TextField& SerialField() const { return *s_.tFiled; }
    const platform::Button& DoneButton() const { return *s_.ttBut; }
    const platform::Button& ScanButton() const { return *s_.scanButton; }
    // The serial last scanned; whether a scan is under way.
    const std::string& Scanned() const { return s_.serialNumber; }
    bool Scanning() const { return s_.scan; }
    // The code reader last opened.
    std::shared_ptr<const platform::CodeReaderController> Reader() const { return s_.readers; }

private:
    const InputSerialViewController& s_;
};

// ---- the Wi-Fi set-up and its guides ----

class ConfigurationProbe {
public:
    explicit ConfigurationProbe(const ConfigurationViewController& screen) : s_(screen) {}

    const platform::Button& FirstGeneration() const { return *s_.searchBtn; }
    const platform::Button& SecondGeneration() const { return *s_.searchBtn2; }
    const platform::Button& Distance() const { return *s_.distanceBtn; }
    const platform::Button& Blink() const { return *s_.blinkBtn; }
    bool DistanceConfirmed() const { return s_.pConfig.distance; }
    bool BlinkConfirmed() const { return s_.pConfig.blink; }

private:
    const ConfigurationViewController& s_;
};

class WifiGuideProbe {
public:
    explicit WifiGuideProbe(const internetViewController& screen) : s_(screen) {}

    const platform::ScrollView& Scroll() const { return *s_.scrollview; }
    const platform::Button& Step1() const { return *s_.stepbtn1; }
    const platform::Button& Step2() const { return *s_.stepbtn2; }
    const platform::Button* Start() const { return s_.downbutton2.get(); }

private:
    const internetViewController& s_;
};

class HotspotGuideProbe {
public:
    explicit HotspotGuideProbe(const MZGuideVC& screen) : s_(screen) {}

    const platform::Button& SettingsButton() const { return *s_.settingsButton; }

private:
    const MZGuideVC& s_;
};

class SelectWifiProbe {
public:
    explicit SelectWifiProbe(const SelectWifiViewController& screen) : s_(screen) {}

    int ConfigState() const { return s_.configState; }
    const std::string& Ssid() const { return s_.ssid; }
    // The devices reported so far.
    const std::vector<DeviceInfomation>& Found() const { return s_.searchResultArray; }
    const platform::View& LoginView() const { return *s_.wifiLoginView; }
    const platform::TextField& NetworkField() const { return *s_.wifiTextF; }
    const platform::TextField& PasswordField() const { return *s_.pswTextF; }
    const platform::Button& RememberButton() const { return *s_.showSecurityButton; }
    const platform::Button& DoneButton() const { return *s_.doneBtn; }
    const platform::Button& CancelButton() const { return *s_.cancelButton; }
    // The radar and its count-down (null until first shown).
    const platform::View* Radar() const { return s_.raderView.get(); }
    const platform::Label* CountDown() const { return s_.dcLab.get(); }
    std::shared_ptr<const platform::Timer> Timer() const { return s_.timer; }
    // The device icons on the radar.
    const std::vector<std::shared_ptr<platform::Button>>& Icons() const { return s_.btnArray; }

private:
    const SelectWifiViewController& s_;
};

// ---- product verification ----

class ScannerProbe {
public:
    explicit ScannerProbe(const OriginalScaner& screen) : s_(screen) {}

    const platform::Button& BackButton() const { return *s_.navBar->LeftButton(); }

private:
    const OriginalScaner& s_;
};

class VerificationProbe {
public:
    explicit VerificationProbe(const VerificationVC& screen) : s_(screen) {}

    const platform::WebView& Web() const { return *s_.wview; }
    const platform::ActivityIndicator& Indicator() const { return *s_.indicatorView; }
    const platform::Button& BackButton() const { return *s_.navBar->LeftButton(); }
    const MyNavigationBar& Bar() const { return *s_.navBar; }
    // The last address the page went to, the code last cut out of a scan.
    const std::string& Url() const { return s_.Urlstr; }
    const std::string& Code() const { return s_.serialNumber; }
    // The scanner last opened, or null.
    std::shared_ptr<const OriginalScaner> Scanner() const { return s_.scanner; }

private:
    const VerificationVC& s_;
};

// ---- the start screen and the help pager ----

class StartScreenProbe {
public:
    explicit StartScreenProbe(const NotConnectedViewController& screen) : s_(screen) {}

    const platform::Button& HelpBadgeButton() const { return *s_.helpBadgeBtn; }
    const platform::Button& HelpButton() const { return *s_.helpBtn; }
    const platform::Button& DeviceButton() const { return *s_.deviceBtn; }
    const platform::ImageView& DevicePicture() const { return *s_.deviceBtnImg; }
    const platform::Label& DeviceTitle() const { return *s_.deviceBtnLab; }
    const platform::Button& PlayButton() const { return *s_.playBtn; }
    std::shared_ptr<const platform::MoviePlayerController> Player() const { return s_.playerControl; }
    const std::vector<platform::Image>& Pictures() const { return s_.imageArray; }
    const TapScrollView* Carousel() const { return s_.scrollView.get(); }
    const platform::PageControl* Pages() const { return s_.pageControl.get(); }
    std::shared_ptr<const platform::Timer> Timer() const { return s_.timer; }

private:
    const NotConnectedViewController& s_;
};

class HelpPagerProbe {
public:
    explicit HelpPagerProbe(const MainScrollerVC& screen) : s_(screen) {}

    const TapScrollView& Pager() const { return *s_.sv; }
    const platform::ImageView& SecondPicture() const { return *s_.imageView; }

private:
    const MainScrollerVC& s_;
};

// ---- the device list ----

class DeviceListProbe {
public:
    explicit DeviceListProbe(const DeviceListVC& screen) : s_(screen) {}

    // The rows; index i is section i.
    std::vector<std::shared_ptr<const TableItemInfo>> Rows() const {
        return {s_.dataArray.begin(), s_.dataArray.end()};
    }
    const std::vector<std::string>& Shared() const { return s_.shareDevArray; }
    const std::vector<std::string>& Published() const { return s_.PublicArray; }
    // The Wi-Fi name at the last appearance.
    const std::string& Ssid() const { return s_.ssid; }
    bool Reloading() const { return s_._reloading; }
    bool UpdateTipShown() const { return s_.updatetips; }
    // The serial of the device being opened.
    const std::string& Operating() const { return s_._operateMac; }
    // The list's table, pull header and guide halves (null before the view
    // loads).
    const platform::TableView* Table() const { return s_._tbDevList.get(); }
    const PullRefreshHeader* Header() const { return s_._refreshHeaderView.get(); }
    const platform::Button* GuideTop() const { return s_._btnGuide.get(); }
    const platform::Button* GuideBottom() const { return s_._btnToSquare.get(); }
    // The last prompt, operations sheet, name editor and update notice made
    // (null while none was made).
    std::shared_ptr<const MZ_PRPB_AlertView> Prompt() const { return s_._alertView; }
    std::shared_ptr<const platform::ActionSheet> Sheet() const { return s_.sheet_; }
    std::shared_ptr<const EditDevNameView> Editor() const { return s_.editView_; }
    std::shared_ptr<const MZ_PRPB_AlertView> UpdateAlert() const { return s_.updateAlert_; }
    // The 90 s refresh after an offline alert.
    std::shared_ptr<const platform::Timer> RefreshTimer() const { return s_.timer; }

private:
    const DeviceListVC& s_;
};

class DeviceCellProbe {
public:
    explicit DeviceCellProbe(const MyDeviceListCell& cell)
        : scene_(*cell.imgViewScene),
          name_(*cell.devName),
          state_(*cell.devState),
          kind_(cell.tateimage.get()),
          buttons_{cell.btnOne.get(), cell.btnTwo.get(), cell.btnThree.get(), cell.btnFour.get()},
          captions_{cell.labone.get(), cell.labtwo.get(), cell.labthree.get(), cell.labfour.get()} {}
    explicit DeviceCellProbe(const MyDeviceListCellSocket& cell)
        : scene_(*cell.imgViewScene),
          name_(*cell.devName),
          state_(*cell.devState),
          buttons_{cell.btnOne.get(), cell.btnTwo.get()},
          captions_{cell.labone.get(), cell.labtwo.get()} {}

    const SceneImageView& Scene() const { return scene_; }
    const platform::Label& Name() const { return name_; }
    const platform::Label& State() const { return state_; }
    // The kind icon of a camera row (null in a socket row).
    const platform::ImageView* KindIcon() const { return kind_; }
    // Button |i| of the row and its caption (null past the row's buttons).
    const MZDeviceListButton* Button(size_t i) const { return i < 4 ? buttons_[i] : nullptr; }
    const platform::Label* Caption(size_t i) const { return i < 4 ? captions_[i] : nullptr; }

private:
    const SceneImageView& scene_;
    const platform::Label& name_;
    const platform::Label& state_;
    const platform::ImageView* kind_ = nullptr;
    const MZDeviceListButton* buttons_[4] = {};
    const platform::Label* captions_[4] = {};
};

class EditorProbe {
public:
    explicit EditorProbe(const EditDevNameView& panel) : p_(panel) {}

    const platform::TextField& NameField() const { return *p_.eDevName; }
    const platform::TextField& AddressField() const { return *p_.devIP; }
    const platform::TextField& SerialField() const { return *p_.eSN; }
    const LineVIew& Line() const { return *p_.line; }

private:
    const EditDevNameView& p_;
};

// ---- the device history and the managed devices ----

class HistoryProbe {
public:
    explicit HistoryProbe(const HistoricalViewController& screen) : s_(screen) {}

    const platform::TableView& Table() const { return *s_.HistoryTabView; }
    // The keys of the rows, in order.
    const std::vector<std::string>& Keys() const { return s_.HistorykeyArr; }

private:
    const HistoricalViewController& s_;
};

class HistoryCellProbe {
public:
    explicit HistoryCellProbe(const MiddleTableVCell& cell) : c_(cell) {}

    const platform::ImageView& Kind() const { return *c_.DecVImage; }
    const platform::Label& Name() const { return *c_.LatestLab; }
    const platform::ImageView& Download() const { return *c_.wifiImage; }

private:
    const MiddleTableVCell& c_;
};

class ManageDevicesProbe {
public:
    explicit ManageDevicesProbe(const MZManageDeviceVC& screen) : list_(&screen) {}
    explicit ManageDevicesProbe(const MZAddManageDeviceVC& screen) : add_(&screen) {}

    const std::vector<MZManageDeviceModel>& Devices() const { return list_->_myDeviceArray; }
    const platform::View& ButtonView() const { return *add_->_myBtnView; }

private:
    const MZManageDeviceVC* list_ = nullptr;
    const MZAddManageDeviceVC* add_ = nullptr;
};
