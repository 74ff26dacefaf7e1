// The managed-device screen: five fixed placeholder rows and an add button
// that opens a grid of device buttons (a tap only writes a log line).
// Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/records/DeviceRecords.h"
#include "platform/Controllers.h"
#include "platform/TableView.h"

class MZManageDeviceCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseId = "MyDevice";
    explicit MZManageDeviceCell(const std::string& reuseId = kReuseId);

private:
    friend class MZManageDeviceVC;  // fills the rows it makes
    friend class ManageDevicesProbe;

    std::shared_ptr<platform::ImageView> imgHeadView;
    std::shared_ptr<platform::Label> labName;
};

class MZManageDeviceVC : public platform::ViewController,
                         public platform::TableViewDataSource,
                         public platform::TableViewDelegate {
public:
    static constexpr int kRows = 5;

    void LoadView() override;
    void requestNetData();
    void btnBackClicked();
    void btnAddClicked();

    int NumberOfRows(platform::TableView&, int) override { return static_cast<int>(_myDeviceArray.size()); }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView&, platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return 60; }

private:
    friend class ManageDevicesProbe;

    std::vector<MZManageDeviceModel> _myDeviceArray;
    std::shared_ptr<platform::TableView> _myDeviceTable;
};

class MZAddManageDeviceVC : public platform::ViewController {
public:
    static constexpr int kButtons = 9;
    static constexpr double kButtonSize = 100;

    // Columns and gap of the grid on a screen |width| points wide.
    static int Columns(double width);
    static double Gap(double width);
    static platform::Rect ButtonFrame(int i, double width);
    static double ContentHeight(double width);

    void LoadView() override;
    void btnBackClicked();
    void btnDeviceClicked(platform::Button& b);

private:
    friend class ManageDevicesProbe;

    std::shared_ptr<platform::View> _myBtnView;  // the scroll view of the buttons
};
