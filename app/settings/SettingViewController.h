// The device settings menu and the remote-control screen, as far as the
// settings screens built so far need them: the menu opens the picture and
// encoding screen (row 0 on a sports camera, else row 2), a sports camera's
// function screen (row 1) and the storage screen (row 3 on a sports camera,
// else row 5); its row 5 "Func_Remote"
// opens the remote-control screen for a sports camera, whose row
// "custom_Remote" (table tag 100) opens the custom remote keys screen. The
// other rows are placeholders until their screens exist; the last row,
// "Equipment mark", opens the channel title editor. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/TableView.h"

// A list of titled rows under a bar with a back button and the title.
class SettingsListScreen : public BaseViewController,
                           public platform::TableViewDataSource,
                           public platform::TableViewDelegate {
public:
    void ViewDidLoad() override;
    int NumberOfRows(platform::TableView&, int) override { return static_cast<int>(rows.size()); }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return 50; }

    std::string titleKey;
    std::vector<std::string> rows;  // translated titles
    int tableTag = 0;
    std::shared_ptr<platform::TableView> table;
};

class SettingViewController : public SettingsListScreen {
public:
    static constexpr int kRemoteRow = 5;
    static constexpr int kFunctionRow = 1;       // sports cameras
    static constexpr int kSportsStorageRow = 3;  // sports cameras
    static constexpr int kStorageRow = 5;        // other kinds
    // The picture and encoding row: 0 on a sports camera, else 2.
    static int EncodingRow();
    SettingViewController();
    void DidSelectRow(platform::TableView&, platform::IndexPath p) override;
};

class RemoteControlViewController : public SettingsListScreen {
public:
    static constexpr int kTableTag = 100;
    RemoteControlViewController();
    void DidSelectRow(platform::TableView&, platform::IndexPath p) override;
};
