// The energy statistics of a smart socket ("PowerSocket.WorkRecord"): the
// energy and on-time counters over three periods and the kind and power of
// the plugged-in appliance, one table row each below the power-setting row.
// A tap on that row opens SetPowerView; a confirmed power of 1 to 9999
// (larger ones as 9999) is written to the socket and the record read
// again. Presented modally; main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/PList.h"
#include "platform/TableView.h"
#include "platform/Views.h"

// A statistics row: icon, title, the value at the right, an invisible
// button over the middle and a hint under the value.
class BatteryInfoCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseId = "Battery_Cell";
    explicit BatteryInfoCell(const std::string& reuseIdentifier = kReuseId);

private:
    // The screen fills the cell's views.
    friend class BatteryStatVC;
    friend class BatteryStatProbe;

    std::shared_ptr<platform::ImageView> headView;
    std::shared_ptr<platform::Label> lbTitle, lbDetail, lbTipsInfo;
    std::shared_ptr<platform::Button> btnUpdate;
    std::function<void()> BtnUpdateBlock;
};

// The pop-up in which the user types the appliance's power.
class SetPowerView : public platform::View, public platform::TextFieldDelegate {
public:
    // (confirmed, power): what the user answered.
    using Block = std::function<void(bool, double)>;
    explicit SetPowerView(Block block);
    const char* Kind() const override { return "SetPowerView"; }
    void myShowInView(platform::View& view);
    void myDismiss();
    bool ShouldReturn(platform::TextField& f) override;
    void btnCancelClicked();
    void btnConfirmClicked();
    // The leading decimal number of |text| (blanks first allowed), 0 when it
    // has none; infinities, NaN and hexadecimal texts read as 0.
    static double LeadingNumber(const std::string& text);

private:
    friend class SetPowerProbe;

    Block SetPowerBlock;
    std::shared_ptr<platform::View> panel;
    std::shared_ptr<platform::TextField> textField;
    std::shared_ptr<platform::Button> btnCancel, btnConfirm;
};

class BatteryStatVC : public BaseViewController,
                      public KivResultHandler,
                      public platform::TableViewDataSource,
                      public platform::TableViewDelegate {
public:
    static constexpr const char* kConfig = "PowerSocket.WorkRecord";
    static constexpr int kMaxPower = 9999;
    // The eight keys in row order (row 1 is element 0).
    static const char* const kKeys[8];

    // |devID|: the socket whose records are shown.
    explicit BatteryStatVC(std::string devID = {}) : devID(std::move(devID)) {}

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;

    void prepareMyData();
    void myArrayUpdateInfoWithDic(const platform::PValue* dic);
    // The pop-up's answer: nothing, a write, or the pop-up stays.
    void SetPower(bool confirmed, double power);
    void btnBackClicked();
    // The text of row |row| (1 to 8) from |value|; "" for a missing value.
    static std::string ValueText(int row, const platform::PValue* value);
    // The power to write for a confirmed entry, or none (nothing is sent).
    static std::optional<int> PowerToSend(double power);
    // The request text for |power|.
    static std::string PowerRequest(int power);

    int NumberOfRows(platform::TableView&, int) override { return rowCount_; }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView&, platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath p) override;
    void DidSelectRow(platform::TableView&, platform::IndexPath p) override;

private:
    friend class BatteryStatProbe;

    std::string devID;
    platform::PValue lightDic;  // kept for the opener, not read here
    std::vector<platform::PValue> myBatteryArray;
    std::shared_ptr<platform::TableView> tv;
    // The pop-up while shown.
    std::weak_ptr<SetPowerView> powerView;

    void ShowProgress();
    // 1 until the first answer, then the rows of the last answer.
    int rowCount_ = 1;
};
