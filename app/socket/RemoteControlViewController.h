// The remote controls and alarm accessories paired with the device in use:
// the device's remote-control receiver and key-sound switches
// ("Consumer.CommDevCfg"), the remote-control function of a sports camera
// ("System.ManageRemote"), pairing a new remote control, and renaming and
// deleting paired accessories ("Consumer.AddedAlarmDev", command
// "OPConsumerProCmd"). Which rows show is decided by the control list
// (UIControlFromGeneral) for the login device kind; a sports camera (kind
// 8) finds its rows by their titles, other kinds by position. Every request
// goes to the device in use at the moment it is sent. The rows below the
// governing switch are covered while remote control is off.
// Presented modally with nothing passed; main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/Alerts.h"
#include "platform/TableView.h"

class RemoteControlViewController : public BaseViewController,
                                    public KivResultHandler,
                                    public platform::TableViewDataSource,
                                    public platform::TableViewDelegate,
                                    public platform::AlertViewDelegate {
public:
    static constexpr int kTableTag = 100, kDetailTableTag = 101;
    static constexpr int kSwitchEnableTag = 201, kSwitchAudioTag = 202, kSwitchMakeTag = 203;
    static constexpr int kRenameAlertTag = 1002, kExistsAlertTag = 1005, kDeleteAlertTag = 1006,
                         kTimeoutAlertTag = 1007, kPairErrorAlertTag = 1008;
    static constexpr int kCommandId = 2012;
    static constexpr int kMaxNameChars = 10;
    static constexpr int kDetailRowHeight = 35;
    // The result name of the receiver and key-sound write.
    static constexpr const char* kCommWriteName = "CheckQ9Remote";
    // The names the screen asks the control list for, in row order.
    static const std::vector<const char*>& ControlNames();

    // The command body: {"Name", "SessionID", "OPConsumerProCmd": {"Cmd",
    // "Arg1", "Arg2"}}, written by the JSON writer (any text is escaped).
    static std::string CommandBody(const std::string& cmd, const std::string& arg1, const std::string& arg2);
    // A configuration write: {"Name": name, name: {first: a, second: b}}.
    static std::string ConfigBody(const std::string& name, const char* first, bool a, const char* second,
                                  bool b);
    // The paired accessories of a "Consumer.AddedAlarmDev" reply, in array
    // order; false when the reply holds no list (then both stay empty).
    static bool ParseAccessories(const char* json, std::vector<std::string>* names,
                                 std::vector<std::string>* ids);
    // The reply's top-level "Ret", when it carries one.
    static std::optional<int> ReplyRet(const char* json);

    RemoteControlViewController() = default;

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;

    void createNav();
    void createDataArray();
    // Appends the translated title and detail of a control-list entry.
    void addDadaArray(const platform::PValue& entry);
    void refreshList();
    void switchValueChange(platform::Switch& sender);
    void cameraSwitchValueChange();
    void changeUnlockViewState(bool on, int row);
    void btnAddClicked();
    void stopConfigName();
    // A long press that began at |p| of detailTableV.
    void longPressToDo(platform::Point p);
    void dismissAlert(const std::shared_ptr<platform::AlertView>& a);

    // Tables.
    int NumberOfRows(platform::TableView& t, int) override;
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    double HeightForRow(platform::TableView& t, platform::IndexPath p) override;
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;
    bool CanEditRow(platform::TableView& t, platform::IndexPath) override;
    void CommitDelete(platform::TableView& t, platform::IndexPath p) override;
    // The rename and delete-confirmation alerts.
    void ClickedButtonAtIndex(platform::AlertView& a, int index) override;

    // The switch's state; a switch never created reads as off.
    static bool IsOn(const std::shared_ptr<platform::Switch>& s) { return s && s->On(); }
    // True while the overlay covers the pairing row.
    bool Locked() const { return unLockView && !unLockView->Hidden(); }
    // The row that holds the pairing button and the accessory list, or -1.
    int PairingRow() const;

private:
    void btnBackClicked();
    friend class RemoteControlProbe;

    std::string Serial() const;
    // Shows what a request refused at once did (nothing will answer it).
    void Refused(int ret, const std::string& name);
    int Command(const std::string& cmd, const std::string& arg1, const std::string& arg2, int timeoutMs);
    void WriteComm();
    void ApplyCommWriteFailure();
    void DeleteAt(int row);
    void ShowResultAlert(int tag, const char* key);
    void OnPairingAnswer(SWndMsg* msg);
    // The switch a row carries, or null.
    std::shared_ptr<platform::Switch> SwitchForRow(int row) const;
    void PlaceDetailTable();
    void RaiseOverlay();

    // The switch states the device last confirmed, and those of a write
    // still unanswered (a refused write turns the switches back).
    bool confirmedEnable_ = false, confirmedAudio_ = false, confirmedMake_ = false;
    std::vector<std::pair<bool, bool>> pendingComm_;
    std::vector<bool> pendingMake_;

    int kind = 0;
    std::shared_ptr<platform::TableView> tableV, detailTableV;
    std::vector<std::string> myDataArray, myDetailArray;
    std::vector<std::string> detailArray, idarry;
    std::shared_ptr<platform::Switch> _switchEnable, _switchAudio, _switchMake;
    std::shared_ptr<platform::View> unLockView;
    std::shared_ptr<platform::ImageView> imgview;
    std::shared_ptr<platform::Button> addButton;
    std::shared_ptr<platform::Button> backButton;
    std::string changeid;
    int indexnum = -1;
    int curx = 0, cury = 0;
    std::shared_ptr<platform::AlertView> alter, alert2;
};
