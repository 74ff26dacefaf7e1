// The settings screen: the automatic-download switch, kept as a one-string
// property list ("YES"/"NO") that the root screen reads at start-up, and the
// cache row, which shows the size of the five picture folders under
// Documents (measured on the global queue) and removes them after a
// confirmation. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/Alerts.h"
#include "platform/TableView.h"

class SettingVCCell : public platform::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    // Made on first use and put into the content view.
    std::shared_ptr<platform::ImageView> showimageView();
    std::shared_ptr<platform::Label> textLb();
    std::shared_ptr<platform::Switch> downloadSwitch();
    std::shared_ptr<platform::Label> lab();

private:
    std::shared_ptr<platform::ImageView> image_;
    std::shared_ptr<platform::Label> text_, lab_;
    std::shared_ptr<platform::Switch> switch_;
};

class SettingVC : public platform::ViewController,
                  public platform::TableViewDataSource,
                  public platform::TableViewDelegate,
                  public platform::AlertViewDelegate,
                  public PortraitOnly {
public:
    // The picture folders, in the order they are measured and removed.
    static std::vector<std::string> CacheFolders();
    // The size text of N kilobytes.
    static std::string SizeText(double kilobytes);
    // The switch's state from the settings file: on when it is missing or
    // unreadable, else on exactly when its first element is "YES".
    static bool AutoDownloadOn();

    void createNavigationBar();
    void gotoPersonalVC();
    void downloadswitchAction(platform::Switch& s);
    void showAlertView();
    void clearTheCache();
    // The size text of the picture folders (any thread).
    static std::string getFileSize();

    void ViewDidLoad() override;
    int NumberOfSections(platform::TableView&) override { return 2; }
    int NumberOfRows(platform::TableView&, int) override { return 1; }
    double HeightForFooter(platform::TableView&, int) override { return 0.01; }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;
    void ClickedButtonAtIndex(platform::AlertView&, int index) override;

private:
    friend class AppSettingProbe;

    std::shared_ptr<platform::TableView> settingTV;
};
