// The firmware screen of one device of the device history: asks the
// firmware server whether a newer file exists for it, downloads that file
// to the phone with a progress ring, stops the download, and opens the
// description of the current and of the newer firmware
// (FirmwareDescriptionVC). Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/RingProgress.h"
#include "platform/TableView.h"

class FirmwareUpdateVC : public BaseViewController, public KivResultHandler {
public:
    // The device's software version, its build day (year-month-day) and
    // its serial, as the device history has them.
    FirmwareUpdateVC(std::string version, std::string buildTime, std::string serial);

    // The next-to-last "_" part of a firmware file name; the whole name
    // when it has no such part.
    static std::string VersionOfFileName(const std::string& fileName);

    void ViewDidLoad() override;
    void DetectwhetherthereisaNewversion();
    void DtectionAction();
    void UpdatefirmAction();
    void StopfirmAction();
    void NewButtonAction();
    void LastAction();
    void BackAction();
    void leftAction() { BackAction(); }
    void OnKivSDKResult(SWndMsg* msg) override;

private:
    void CreatButtonAndBackView();
    void CreatMiddleView();
    void CreatlowerView();
    void ShowDownloaded();
    void OpenDescription(std::vector<std::string> info, std::string log);

    friend class FirmwareUpdateProbe;
    std::string version;       // the device's software version
    std::string buildTime;     // year-month-day
    std::string Serialnumber;  // the device's serial
    std::string change;        // change log of the newer firmware

    std::string Latestversion;
    std::string LastbulidTime;
    bool iSupdatedversion = false;

    std::shared_ptr<platform::View> TopView, MiddleView, CoverView;
    std::shared_ptr<platform::ImageView> RoundimageView, newImage;
    std::shared_ptr<platform::Label> NameLab, UpdatePress, complete, NowLabel, lastLabel;
    std::shared_ptr<platform::RingProgressView> progress;
    std::shared_ptr<platform::Button> Dtection, Promptlab, UpdateButton, StopdateButton;
};

// One firmware's version, date and type, and its change log.
class FireDescripTableViewCell : public platform::TableViewCell {
public:
    explicit FireDescripTableViewCell(std::string reuseIdentifier);

private:
    friend class FirmwareDescriptionVC;  // fills the rows it makes

    std::shared_ptr<platform::Label> FirstLab, lastLab;
};

class FirmwareDescriptionVC : public BaseViewController,
                              public platform::TableViewDataSource,
                              public platform::TableViewDelegate {
public:
    // The firmware's version, date and type, and its change log (none
    // when it has none).
    FirmwareDescriptionVC(std::vector<std::string> information, std::optional<std::string> changeLog);

    void ViewDidLoad() override;
    void leftAction();
    int NumberOfRows(platform::TableView&, int) override { return static_cast<int>(BeforeArr.size()); }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return 50; }

private:
    friend class FirmwareDescriptionProbe;
    std::vector<std::string> InformationArray;
    std::optional<std::string> ChangeLog;

    std::vector<std::string> BeforeArr, AfterArr;
    std::shared_ptr<platform::TableView> DescTabView;
    std::shared_ptr<platform::Label> logLabel;
};
