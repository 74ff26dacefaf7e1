// The device list, first tab after a login and on a device hotspot. For now
// a row per device record (name, serial, state) with the requests the list
// makes when its records change; opening a row (or "MyApModelAutoLoginCommand",
// the first row) reads the device's "SystemInfo" and marks it online. Live
// view, device management and the rest of the list come with the device
// screens. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/TableView.h"

class DeviceListVC : public BaseViewController,
                     public KivResultHandler,
                     public platform::TableViewDataSource,
                     public platform::TableViewDelegate {
public:
    enum class State { Unknown, Online, Offline };
    struct Row {
        SDBDeviceInfo info;
        State state = State::Unknown;
    };

    // Observes "NFDevListUpdate", "NFOnAddDev", "NFOnAddDevWithRefresh",
    // "SocketOffLineInfo", "MyApModelAutoLoginCommand" and "CheckAccountType".
    void resignNSNotification();
    void removeNotification();

    void NFDevListUpdate(const SDBDeviceInfo* devs, int count);
    void NFOnAddDev(const SDBDeviceInfo* dev);
    void MyApModelAutoLoginCommand();
    void CheckAccountType();
    // Opens row |index|: the delegate's serial in use, then "SystemInfo".
    void OpenDevice(size_t index);

    const std::vector<Row>& Rows() const { return rows_; }
    static std::string StateText(State s);

    void OnKivSDKResult(SWndMsg* msg) override;
    void LoadView() override;
    int NumberOfRows(platform::TableView&, int) override { return static_cast<int>(rows_.size()); }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView&, platform::IndexPath p) override;
    void DidSelectRow(platform::TableView&, platform::IndexPath p) override { OpenDevice(p.row); }

    static constexpr int kSystemInfoTimeoutMs = 15000;
    static constexpr int kSystemInfoBytes = 4096;

private:
    void Reload();
    Row* RowOf(const std::string& serial);
    std::vector<Row> rows_;
    std::string opening_;
    std::shared_ptr<platform::TableView> table_;
};

// The start screen while no device is connected and there is no cloud login.
class NotConnectedViewController : public BaseViewController {
public:
    // Login type 1 and "BEGOMEACTIVE": the root screen rebuilds for the
    // device's hotspot.
    void btnDeviceClicked();
    void LoadView() override;
};
