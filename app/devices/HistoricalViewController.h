// The devices this phone has reached through their own hotspot, as the
// SDK's device database remembers them; a row opens the firmware screen of
// that device. The database is read once, when the screen loads. Main
// thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/PList.h"
#include "platform/TableView.h"

class MiddleTableVCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseId = "CellID";
    explicit MiddleTableVCell(const std::string& reuseId = kReuseId);

private:
    friend class HistoricalViewController;  // fills the rows it makes
    friend class HistoryCellProbe;

    std::shared_ptr<platform::ImageView> DecVImage;
    std::shared_ptr<platform::Label> LatestLab;
    std::shared_ptr<platform::ImageView> wifiImage;
};

class HistoricalViewController : public BaseViewController,
                                 public KivResultHandler,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate {
public:
    // The first read's buffer; a longer database is read again whole.
    static constexpr int kFirstReadBytes = 40960;
    static constexpr double kRowHeight = 50;
    static constexpr int kDeviceDatabaseAttr = 4;

    void DowlandDate();
    // The picture of a device kind; "" for a kind below 0 or above 11.
    static std::string Image(int kind);
    void leftAction();

    void LoadView() override;
    void OnKivSDKResult(SWndMsg*) override {}
    int NumberOfRows(platform::TableView&, int) override { return static_cast<int>(HistorykeyArr.size()); }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView&, platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
    void DidSelectRow(platform::TableView&, platform::IndexPath p) override;

private:
    friend class HistoryProbe;

    std::vector<platform::PValue> HisToryValueArr;
    std::vector<std::string> KeyArray;
    std::vector<std::string> HistorykeyArr;
    std::shared_ptr<platform::TableView> HistoryTabView;
    std::shared_ptr<MyNavigationBar> navBar_;
};
