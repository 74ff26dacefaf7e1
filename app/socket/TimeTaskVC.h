// The timed tasks of one socket output (tType 1 mains switch, 2 night light,
// 3 USB power): reads the output's configuration when it loads, shows one
// row per task, opens the editor to add (at the end) or to change a task,
// and deletes a task after a long press on its row and a confirmation by
// writing the configuration without it. Every write is followed by a fresh
// read. Presented modally; main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "platform/Alerts.h"
#include "platform/PList.h"
#include "platform/TableView.h"

class AddTaskVC;

class TimeTaskVC : public BaseViewController,
                   public KivResultHandler,
                   public platform::TableViewDataSource,
                   public platform::TableViewDelegate,
                   public platform::AlertViewDelegate {
public:
    static constexpr int kDeleteAlertTag = 300;

    // |tType|: the output whose tasks are shown.
    explicit TimeTaskVC(int tType) : tType(tType) {}

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;

    void getTimeTaskInfo();
    void addTaskAction();
    // A long press at |p| of the table (content coordinates).
    void longPressGestureAction(platform::Point p);
    void btnConfirmClicked();

    // Table.
    int NumberOfRows(platform::TableView&, int) override { return numRow; }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView&, platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override;
    void DidSelectRow(platform::TableView&, platform::IndexPath p) override;
    // The delete alert.
    void ClickedButtonAtIndex(platform::AlertView& a, int index) override;

private:
    friend class TimeTaskProbe;
    void btnBackClicked();

    void setBackgroundImage();
    void createNavigationBar();
    void createMyTableViewTask();
    void createConfirmButton();
    void OpenEditor(int cType);
    void DeleteSelected();
    // Writes |value| as the output's configuration; false (and the error
    // shown) when the SDK refused the call at once.
    bool Write(const platform::PValue& value);
    void OnRead(SWndMsg* msg);

    // What the opener handed over.
    int tType = 0;
    // From the shared push serial when the view loads.
    std::string devID;
    // The whole configuration object of the last successful read (shared
    // with an editor opened from here, which never changes it).
    std::shared_ptr<platform::PValue> config = std::make_shared<platform::PValue>(platform::PValue::Dict{});
    int32_t numRow = 0;
    int64_t mySelectedNum = 0;
    std::shared_ptr<platform::TableView> myTaskTV;
    std::shared_ptr<platform::Button> addButton, confirmButton, backButton;
    // The editor last opened from here, for the tests.
    std::weak_ptr<AddTaskVC> editor;
};
