/*
 * Runs the remote-control settings of one device: a main table of feature rows, some with
 * switches, and a second table of paired accessories placed inside the pairing row. Rows and
 * switches are built once, and the device kind decides which switch goes where. Requests leave
 * from ViewDidLoad and from taps; OnKivSDKResult takes the answers and updates the confirmed
 * switch values, the two parallel accessory lists and the overlay below a switch that is off.
 * Switches move at once and fall back to the confirmed value when a write fails.
 */
#include "app/socket/RemoteControlViewController.h"

#include <cjson/cJSON.h>

#include <cmath>

#include "app/shell/AppShared.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/LongPressTable.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "app/socket/UIControlFromGeneral.h"
#include "platform/Application.h"
#include "platform/LongPress.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/api/KivSDK.h"
#include "sdk/runtime/XErrors.h"

using namespace platform;

namespace {

constexpr const char* kCommCfg = "Consumer.CommDevCfg";
constexpr const char* kManageRemote = "System.ManageRemote";
constexpr const char* kAddedDev = "Consumer.AddedAlarmDev";
constexpr int kReadSize = 4096, kReadTimeoutMs = 15000, kWriteTimeoutMs = 5000, kPairTimeoutMs = 10000;
constexpr double kNavTop = 20, kNavHeight = 40;
constexpr double kRowHeight = 52;
constexpr double kPairTop = 40;  // the accessory list below the pairing button
const Color kReminderRed = Color::RGB(246, 99, 69);
const Color kSwitchOnTint = Color::RGB(98, 166, 216);
const Color kSwitchTint = Color::RGB(198, 199, 200);

// A row of the main list: title and detail under it.
class RemoteCell : public TableViewCell {
public:
    explicit RemoteCell(std::string id) : TableViewCell(std::move(id)) {
        title = std::make_shared<Label>(Rect{15, 6, kScreenWidth - 110, 22});
        title->SetFont(Font::System(17));
        detail = std::make_shared<Label>(Rect{15, 30, 280, 16});
        detail->SetFont(Font::System(12));
        detail->SetTextColor(Color::Gray(0.67));
        // Zero lines means no limit, so a long detail wraps; Show then gives the label the height
        // that DetailHeight measured.
        detail->SetNumberOfLines(0);
        ContentView()->AddSubview(title);
        ContentView()->AddSubview(detail);
    }
    // The row's title in |colour| and its detail text, the detail |height|
    // points high.
    void Show(const std::string& titleText, Color colour, const std::string& detailText, double height) {
        title->SetText(titleText);
        title->SetTextColor(colour);
        detail->SetText(detailText);
        detail->SetFrame(Rect{15, 30, 280, height});
    }

private:
    std::shared_ptr<Label> title, detail;
};

double DetailHeight(const std::string& text) {
    // Font size 12 and width 280 must match the detail label of RemoteCell, or the text would be
    // cut off or leave a gap. The height is measured within a limit of 200 points.
    return MeasureText(text, Font::System(12), 280, 200).height;
}

}  // namespace

const std::vector<const char*>& RemoteControlViewController::ControlNames() {
    // The order here is the order of the rows. On kinds other than the sports camera the switches
    // and the pairing button are found by row number, so moving a name moves the control with it.
    static const std::vector<const char*> names = {"important_Reminder",  "RemoteAudio",
                                                   "Remote_control_make", "CustomRemote",
                                                   "RemoteControlSwitch", "AddRemoteControl"};
    return names;
}

// ---- bodies and replies ----

namespace {
std::string Print(cJSON* root) {
    // Takes ownership of the tree: the text is copied, then both the printed buffer and the root
    // are freed, so callers must not touch root afterwards. A failed print gives an empty text.
    char* p = cJSON_PrintUnformatted(root);
    std::string out = p ? p : "";
    cJSON_free(p);
    cJSON_Delete(root);
    return out;
}
}  // namespace

std::string RemoteControlViewController::CommandBody(const std::string& cmd, const std::string& arg1,
                                                     const std::string& arg2) {
    // Deleting an accessory with the id "7" gives Cmd "DeleteDev", Arg1 "7" and an empty Arg2.
    // Unused arguments are still sent, as empty texts. The op object belongs to root and is freed
    // with it.
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "Name", "OPConsumerProCmd");
    cJSON_AddStringToObject(root, "SessionID", "0x00000002");
    cJSON* op = cJSON_AddObjectToObject(root, "OPConsumerProCmd");
    cJSON_AddStringToObject(op, "Cmd", cmd.c_str());
    cJSON_AddStringToObject(op, "Arg1", arg1.c_str());
    cJSON_AddStringToObject(op, "Arg2", arg2.c_str());
    return Print(root);
}

std::string RemoteControlViewController::ConfigBody(const std::string& name, const char* first, bool a,
                                                    const char* second, bool b) {
    // Both members are written each time, since one request carries the whole pair: with the
    // remote on and the key sound off, "CheckQ9Remote" is true and "KeyAudioTip" false under the
    // configuration's name.
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "Name", name.c_str());
    cJSON* obj = cJSON_AddObjectToObject(root, name.c_str());
    cJSON_AddBoolToObject(obj, first, a);
    cJSON_AddBoolToObject(obj, second, b);
    return Print(root);
}

bool RemoteControlViewController::ParseAccessories(const char* json, std::vector<std::string>* names,
                                                   std::vector<std::string>* ids) {
    // Both outputs are emptied before anything is read, so a false result leaves two empty lists
    // and never the entries of an earlier reply.
    names->clear();
    ids->clear();
    std::optional<PValue> reply = XValue::ToDictionary(json);
    const PValue* obj = XValue::GetObjValue(reply, kAddedDev);
    if (!obj || obj->type() != PValue::Type::Dict || obj->AsDict().empty()) return false;
    const PValue* list = obj->Find("ConsumerAlarmDevList");
    if (!list || list->type() != PValue::Type::Array) return false;
    // One push to each list per device, even if a member is missing, keeps name and id at the same
    // index; deleting and renaming depend on that.
    for (const PValue& dev : list->AsArray()) {
        // Names and ids are shown and sent as text, whatever the device wrote.
        names->push_back(XValue::GetStrValue(&dev, "DevName").AsString());
        ids->push_back(XValue::GetStrValue(&dev, "DevID").AsString());
    }
    return true;
}

std::optional<int> RemoteControlViewController::ReplyRet(const char* json) {
    std::optional<PValue> reply = XValue::ToDictionary(json);
    const PValue* ret = XValue::GetObjValue(reply, "Ret");
    // A missing "Ret", or one that is a text or a boolean, gives no result. Callers compare with
    // 100, and an empty optional never equals it.
    if (!ret || (ret->type() != PValue::Type::Int && ret->type() != PValue::Type::Real)) return std::nullopt;
    const double v = ret->AsReal();
    // Checked before the conversion, because a value such as 3000000000 does not fit into an int;
    // it is reported as no result instead of a changed number.
    if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) return std::nullopt;
    return static_cast<int>(ret->AsInt());
}

// ---- building ----

std::string RemoteControlViewController::Serial() const {
    // Without the shared app object the serial is an empty text, so the requests still get a valid
    // string pointer.
    return AppShared() ? AppShared()->PushSerial() : "";
}

void RemoteControlViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    // The kind has to be known before createDataArray, which uses it to place the switches, and
    // before the table asks for cells and heights.
    kind = Context().Marks().getLoginDeviceType();
    GetView()->SetBackgroundColor(Color::RGB(230, 230, 230));
    createNav();
    createDataArray();
    idarry.clear();
    const double top = kNavTop + kNavHeight;
    // The bar takes 20 + 40 = 60 points, so the table starts at 60 and fills the rest of the
    // screen.
    tableV = std::make_shared<TableView>(Rect{0, top, kScreenWidth, kScreenHeight - top}, TableStyle::Plain);
    tableV->SetBackgroundColor(Color::Clear());
    tableV->SetScrollEnabled(false);
    // Both tables share this object as data source and delegate; the tag is how the callbacks tell
    // them apart.
    tableV->SetTag(kTableTag);
    tableV->RegisterCell("myCell", [](const std::string& id) { return std::make_shared<RemoteCell>(id); });
    auto me = std::static_pointer_cast<RemoteControlViewController>(shared_from_this());
    tableV->SetDataSource(std::static_pointer_cast<TableViewDataSource>(me));
    tableV->SetDelegate(std::static_pointer_cast<TableViewDelegate>(me));
    auto detail = std::make_shared<LongPressTable>(Rect{0, kPairTop, kScreenWidth, 0}, TableStyle::Plain);
    // The screen owns the table and the table owns this callback, so a strong pointer here would
    // keep the screen alive for good.
    detail->SetOnLongPress([weak = weak_from_this()](Point p) {
        if (auto self = weak.lock()) static_cast<RemoteControlViewController&>(*self).longPressToDo(p);
    });
    detailTableV = detail;
    detailTableV->SetRowHeight(kDetailRowHeight);
    detailTableV->SetTag(kDetailTableTag);
    detailTableV->SetBackgroundColor(Color::Clear());
    detailTableV->SetScrollEnabled(false);
    detailTableV->RegisterCell("detailCell",
                               [](const std::string& id) { return std::make_shared<TableViewCell>(id); });
    detailTableV->SetDataSource(std::static_pointer_cast<TableViewDataSource>(me));
    detailTableV->SetDelegate(std::static_pointer_cast<TableViewDelegate>(me));
    GetView()->AddSubview(tableV);
    // The accessory table must exist by now, because the cell of the pairing row takes it in as a
    // subview.
    tableV->ReloadData();
    refreshList();
    ProgressHud::Shared().Show();
    const int ret =
        KIV_DevGetConfigJson(MsgHandle(), Serial().c_str(), kCommCfg, kReadSize, -1, kReadTimeoutMs, 0);
    // A refused request brings no answer to the handler, so the error is reported right here.
    if (ret < 0) Refused(ret, kCommCfg);
    // Only the sports camera has the switch that this configuration feeds; its result is not
    // checked, and the switch stays as it is until an answer comes.
    if (kind == DeviceKind::kSportsCamera)
        KIV_DevGetConfigJson(MsgHandle(), Serial().c_str(), kManageRemote, kReadSize, -1, kReadTimeoutMs, 0);
}

void RemoteControlViewController::createNav() {
    auto bar = std::make_shared<View>(Rect{0, kNavTop, kScreenWidth, kNavHeight});
    bar->SetBackgroundColor(Color::White());
    bar->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "black_back.png"));
    backButton = std::make_shared<Button>(Rect{0, 0, 80, 40});
    backButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnBackClicked(); });
    bar->AddSubview(backButton);
    auto title =
        std::make_shared<Label>(Rect{(kScreenWidth - 180) / 2, 5, 180, 30}, GUI::GUI_TS("Func_Remote"));
    title->SetAlignment(TextAlignment::Center);
    bar->AddSubview(title);
    GetView()->AddSubview(bar);
}

void RemoteControlViewController::createDataArray() {
    myDataArray.clear();
    myDetailArray.clear();
    UIControlFromGeneral& list = UIControlFromGeneral::getInstance();
    // A name for which the list returns nothing is skipped and the later rows move up. Titles and
    // details are added together, so both arrays have the same length.
    for (const char* name : ControlNames())
        if (const PValue* entry = list.getUIControlWithString(name, Context().Marks())) addDadaArray(*entry);
    detailArray.clear();
    // The switches of the rows shown (a row the list hides never gets one).
    for (int row = 0; row < static_cast<int>(myDataArray.size()); row++) {
        // On a sports camera the row is recognised by its translated title, wherever it stands; on
        // other kinds row 1 gets the key-sound switch and row 2 the enable switch. A tag of 0
        // means a row without a switch.
        int tag = 0;
        if (kind == DeviceKind::kSportsCamera) {
            if (myDataArray[static_cast<size_t>(row)] == GUI::GUI_TS("Remote_Enable")) tag = kSwitchMakeTag;
            if (myDataArray[static_cast<size_t>(row)] == GUI::GUI_TS("Q9 remote control switch"))
                tag = kSwitchEnableTag;
        } else {
            tag = row == 1 ? kSwitchAudioTag : row == 2 ? kSwitchEnableTag : 0;
        }
        if (!tag) continue;
        auto sw = std::make_shared<Switch>(Rect{kScreenWidth - 80, 6, 60, 40});
        sw->SetTag(tag);
        sw->SetOnTintColor(kSwitchOnTint);
        sw->SetBorderColor(kSwitchTint);
        // This switch has its own handler because it writes a different configuration from the
        // other two.
        if (tag == kSwitchMakeTag) {
            sw->AddTarget(weak_from_this(), kValueChanged, [this](Control&) { cameraSwitchValueChange(); });
            _switchMake = sw;
        } else {
            sw->AddTarget(weak_from_this(), kValueChanged,
                          [this](Control& c) { switchValueChange(static_cast<Switch&>(c)); });
            (tag == kSwitchEnableTag ? _switchEnable : _switchAudio) = sw;
        }
    }
}

void RemoteControlViewController::addDadaArray(const PValue& entry) {
    // Titles are stored already translated, so code that looks for a row has to translate its key
    // before comparing.
    myDataArray.push_back(GUI::GUI_TS(XValue::GetStrValue(&entry, "Title").AsString().c_str()));
    myDetailArray.push_back(GUI::GUI_TS(XValue::GetStrValue(&entry, "DetailTitle").AsString().c_str()));
}

int RemoteControlViewController::PairingRow() const {
    // Other kinds have the pairing button in the fourth row, index 3; with three rows or fewer
    // there is none and the result is -1. On a sports camera it is the first row whose title and
    // detail are both empty.
    if (kind != DeviceKind::kSportsCamera) return myDataArray.size() > 3 ? 3 : -1;
    for (size_t i = 0; i < myDataArray.size(); i++)
        if (myDataArray[i].empty() && (i >= myDetailArray.size() || myDetailArray[i].empty()))
            return static_cast<int>(i);
    return -1;
}

std::shared_ptr<Switch> RemoteControlViewController::SwitchForRow(int row) const {
    for (const auto& s : {_switchEnable, _switchAudio, _switchMake}) {
        // A switch that createDataArray did not build is null and skipped. The title lookup below
        // has no range check, so row must be an index into myDataArray.
        if (!s) continue;
        const std::string& title = myDataArray[static_cast<size_t>(row)];
        if (kind == DeviceKind::kSportsCamera) {
            if ((s == _switchMake && title == GUI::GUI_TS("Remote_Enable")) ||
                (s == _switchEnable && title == GUI::GUI_TS("Q9 remote control switch")))
                return s;
        } else if ((s == _switchAudio && row == 1) || (s == _switchEnable && row == 2)) {
            return s;
        }
    }
    return nullptr;
}

// ---- tables ----

int RemoteControlViewController::NumberOfRows(TableView& t, int) {
    // The accessory count comes from the names, not from the ids.
    return static_cast<int>(t.Tag() == kDetailTableTag ? detailArray.size() : myDataArray.size());
}

std::shared_ptr<TableViewCell> RemoteControlViewController::CellForRow(TableView& t, IndexPath p) {
    const size_t i = static_cast<size_t>(p.row);
    if (t.Tag() == kDetailTableTag) {
        // These cells are stock ones whose looks are set on each use, so nothing of the former row
        // remains.
        auto cell = t.DequeueReusableCell("detailCell");
        cell->SetBackgroundColor(Color::Clear());
        cell->TextLabel()->SetFont(Font::System(14));
        cell->TextLabel()->SetText(i < detailArray.size() ? detailArray[i] : "");
        return cell;
    }
    auto cell = std::static_pointer_cast<RemoteCell>(t.DequeueReusableCell("myCell"));
    // A reused cell may still carry another row's switch or the pairing views.
    for (const auto& s : {_switchEnable, _switchAudio, _switchMake})
        if (s && s->Superview() == cell->ContentView().get()) s->RemoveFromSuperview();
    // The button and the accessory table are always put into a cell together, so finding the
    // button there is enough to take out both.
    if (addButton && addButton->Superview() == cell->ContentView().get()) {
        addButton->RemoveFromSuperview();
        detailTableV->RemoveFromSuperview();
    }
    cell->SetAccessory(CellAccessory::None);
    const bool pairing = p.row == PairingRow();
    const std::string detail = i < myDetailArray.size() ? myDetailArray[i] : "";
    // The pairing row shows no title, as its button takes that place. The first row is the
    // reminder and is drawn in red.
    cell->Show(pairing || i >= myDataArray.size() ? "" : myDataArray[i],
               p.row == 0 ? kReminderRed : Color::Black(), detail, DetailHeight(detail));
    if (kind == DeviceKind::kSportsCamera && i < myDataArray.size() &&
        myDataArray[i] == GUI::GUI_TS("custom_Remote"))
        cell->SetAccessory(CellAccessory::DisclosureIndicator);
    if (auto s = SwitchForRow(p.row)) cell->ContentView()->AddSubview(s);
    if (pairing) {
        // Created once and then moved from cell to cell. The picture starts from the present lock
        // state; after that changeUnlockViewState swaps it.
        if (!addButton) {
            addButton = std::make_shared<Button>(Rect{0, 0, 40, 40});
            addButton->SetCenter(Point{kScreenWidth / 2, 30});
            imgview = std::make_shared<ImageView>(Rect{10, 10, 20, 20},
                                                  Locked() ? "remote_unadd.png" : "remote_add.png");
            addButton->AddSubview(imgview);
            addButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnAddClicked(); });
        }
        cell->ContentView()->AddSubview(addButton);
        cell->ContentView()->AddSubview(detailTableV);
        // The frame is set anew each time the row is built, as the number of accessories may have
        // changed since the last load.
        PlaceDetailTable();
    }
    return cell;
}

void RemoteControlViewController::PlaceDetailTable() {
    // With no accessories the table gets the remaining 52 - 40 = 12 points of a plain row;
    // otherwise it is as high as all its rows, since it cannot scroll. HeightForRow has to use the
    // same sums.
    const double h = detailArray.empty() ? kRowHeight - kPairTop
                                         : kDetailRowHeight * static_cast<double>(detailArray.size());
    detailTableV->SetFrame(Rect{0, kPairTop, kScreenWidth, h});
}

double RemoteControlViewController::HeightForRow(TableView& t, IndexPath p) {
    if (t.Tag() == kDetailTableTag) return kDetailRowHeight;
    // The pairing row grows with the accessories it lists (on every kind,
    // so that each accessory stays within its row and can be reached).
    if (p.row == PairingRow())
        return detailArray.empty() ? kRowHeight
                                   : kPairTop + kDetailRowHeight * static_cast<double>(detailArray.size());
    if (kind == DeviceKind::kSportsCamera && p.row == 1) return kRowHeight;
    const size_t i = static_cast<size_t>(p.row);
    // A detail measured at 15 points gives a row of 52 + 15 = 67; the detail label starts at 30
    // and ends at 45, within the row.
    return kRowHeight + (i < myDetailArray.size() ? DetailHeight(myDetailArray[i]) : 0);
}

void RemoteControlViewController::DidSelectRow(TableView& t, IndexPath p) {
    const size_t i = static_cast<size_t>(p.row);
    if (t.Tag() == kDetailTableTag) {
        // The id is needed for the rename command, so a row without one opens no alert. Id and row
        // are kept until the alert is answered.
        if (i >= idarry.size()) return;
        changeid = idarry[i];
        indexnum = p.row;
        alert2 = std::make_shared<AlertView>(
            GUI::GUI_TS("Modify name"), "",
            std::static_pointer_cast<AlertViewDelegate>(
                std::static_pointer_cast<RemoteControlViewController>(shared_from_this())),
            GUI::GUI_TS("Cancel"), std::vector<std::string>{GUI::GUI_TS("OK")});
        alert2->SetAlertViewStyle(AlertViewStyle::PlainTextInput);
        alert2->SetTag(kRenameAlertTag);
        alert2->Show();
        return;
    }
    if (i < myDataArray.size() && myDataArray[i] == GUI::GUI_TS("custom_Remote"))
        PresentViewController(ScreenMaker::Make("CustomRemoteViewController"), true);
}

bool RemoteControlViewController::CanEditRow(TableView& t, IndexPath) {
    return t.Tag() == kDetailTableTag;
}

void RemoteControlViewController::CommitDelete(TableView& t, IndexPath p) {
    if (t.Tag() != kDetailTableTag) return;
    // DeleteAt changes the lists only if the request was accepted. Both tables are reloaded
    // because the pairing row of the outer one shrinks with the inner list.
    DeleteAt(p.row);
    detailTableV->ReloadData();
    tableV->ReloadData();
    RaiseOverlay();
}

// ---- overlay ----

void RemoteControlViewController::changeUnlockViewState(bool on, int row) {
    // A sports camera has two switches that can lock rows, so an "on" for one is checked against
    // the other. Row 2 on with _switchEnable off becomes off at row 3, and the overlay starts
    // below row 3; row 3 on with _switchMake off becomes off at row 2.
    if (kind == DeviceKind::kSportsCamera) {
        if (row == 2 && on) {
            on = IsOn(_switchEnable);
            row = on ? 2 : 3;
        } else if (row == 3 && on) {
            on = IsOn(_switchMake);
            row = on ? 3 : 2;
        }
    }
    // Created at the first call and kept; later calls only move it and show or hide it.
    if (!unLockView) {
        unLockView = std::make_shared<View>();
        unLockView->SetBackgroundColor(Color::RGB(68, 68, 68, 0.5));
        tableV->AddSubview(unLockView);
    }
    const int rows = tableV->NumberOfRows(0);
    // A row the table does not have gives an empty rectangle at the end of the content, so the
    // overlay then begins below the last row.
    const Rect r = row >= 0 && row < rows ? tableV->RectForRow(IndexPath{0, row})
                                          : Rect{0, tableV->ContentHeight(), 0, 0};
    const double top = r.y + r.height;
    // The content can be higher than the table's frame: with a frame of 500 and a top of 560 the
    // height becomes 0 instead of -60.
    unLockView->SetFrame(Rect{0, top, kScreenWidth, std::max(0.0, tableV->Frame().height - top)});
    unLockView->SetHidden(on);
    // This can run before the pairing cell has been built, when there is no picture yet; the
    // button then picks its picture on creation.
    if (imgview) imgview->SetImage(on ? "remote_add.png" : "remote_unadd.png");
    RaiseOverlay();
}

void RemoteControlViewController::RaiseOverlay() {
    // Reloading can put fresh cells above the overlay, so this follows each later reload of the
    // main table.
    if (unLockView && tableV) tableV->BringSubviewToFront(unLockView.get());
}

// ---- switches ----

void RemoteControlViewController::switchValueChange(Switch& sender) {
    // Only the enable switch moves the overlay. A change of the key sound is just written,
    // together with the current enable value.
    if (sender.Tag() == kSwitchEnableTag)
        changeUnlockViewState(IsOn(_switchEnable), kind == DeviceKind::kSportsCamera ? 3 : 2);
    WriteComm();
}

void RemoteControlViewController::WriteComm() {
    const bool enable = IsOn(_switchEnable);
    // A sports camera has no key-sound switch: its key sound is written off.
    const bool audio = kind == DeviceKind::kSportsCamera ? false : IsOn(_switchAudio);
    const std::string body = ConfigBody(kCommCfg, "CheckQ9Remote", enable, "KeyAudioTip", audio);
    // The length passed includes the terminating zero, hence the + 1.
    const int ret = KIV_DevSetConfigJson(MsgHandle(), Serial().c_str(), kCommWriteName, body.c_str(),
                                         static_cast<int>(body.size()) + 1, -1, kWriteTimeoutMs, 0);
    // No answer follows a refused request, so the switches are set back at once and nothing is
    // queued.
    if (ret < 0) {
        ApplyCommWriteFailure();
        return;
    }
    // Answers do not carry the written values, so each accepted write is remembered here in
    // sending order; OnKivSDKResult takes one entry off per answer.
    pendingComm_.push_back({enable, audio});
}

void RemoteControlViewController::ApplyCommWriteFailure() {
    AppLog("失败");
    // Goes back to the last values the device is known to hold, then redraws the overlay to match.
    // On a sports camera the key sound is left alone.
    if (_switchEnable) _switchEnable->SetOn(confirmedEnable_, true);
    if (_switchAudio && kind != DeviceKind::kSportsCamera) _switchAudio->SetOn(confirmedAudio_, true);
    changeUnlockViewState(IsOn(_switchEnable), kind == DeviceKind::kSportsCamera ? 3 : 2);
}

void RemoteControlViewController::cameraSwitchValueChange() {
    const bool make = IsOn(_switchMake);
    const std::string body = ConfigBody(kManageRemote, "LowpowerEnable", false, "RemoteEnable", make);
    // The new value is queued only after the request was accepted; on a refusal the switch returns
    // to confirmedMake_ and the overlay follows it.
    const int ret = KIV_DevSetConfigJson(MsgHandle(), Serial().c_str(), kManageRemote, body.c_str(),
                                         static_cast<int>(body.size()) + 1, -1, kWriteTimeoutMs, 0);
    if (ret < 0) {
        if (_switchMake) _switchMake->SetOn(confirmedMake_, true);
        changeUnlockViewState(IsOn(_switchMake), 2);
        return;
    }
    pendingMake_.push_back(make);
}

// ---- pairing, renaming, deleting ----

int RemoteControlViewController::Command(const std::string& cmd, const std::string& arg1,
                                         const std::string& arg2, int timeoutMs) {
    const std::string body = CommandBody(cmd, arg1, arg2);
    // The command word goes out twice, as the name argument and inside the JSON body; the branches
    // of OnKivSDKResult look for it in the answer's name.
    return KIV_DevCmdGeneral(MsgHandle(), Serial().c_str(), kCommandId, cmd.c_str(), 0, timeoutMs,
                             body.c_str(), 0, -1, 0);
}

void RemoteControlViewController::Refused(int ret, const std::string& name) {
    Context().Errors().ShowNError(ret, name.c_str(), std::nullopt);
}

void RemoteControlViewController::btnAddClicked() {
    // While locked the button stays in place with its grey picture, so the tap has to be turned
    // away here.
    if (Locked()) return;
    if (kind == DeviceKind::kFisheyeBulb) {
        auto a = std::make_shared<AlertView>(GUI::GUI_TS("Not_Support_Remotecontrol"), "",
                                             std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                             std::vector<std::string>{});
        a->Show();
        return;
    }
    ProgressHud::Shared().Show(GUI::GUI_TS("press_remotecontrol"), HudMask::None);
    // The prompt stays up until the pairing answer arrives in OnPairingAnswer. Pairing gets 10
    // seconds instead of 5, as someone has to press a key on the remote.
    const int ret = Command("StartAddDev", "q9Remote", "", kPairTimeoutMs);
    if (ret < 0) Refused(ret, "StartAddDev");
}

void RemoteControlViewController::stopConfigName() {
    Command("StopAddDev", "", "", kWriteTimeoutMs);
}

void RemoteControlViewController::refreshList() {
    KIV_DevGetConfigJson(MsgHandle(), Serial().c_str(), kAddedDev, kReadSize, -1, kReadTimeoutMs, 0);
}

void RemoteControlViewController::longPressToDo(Point p) {
    // The touch point is kept instead of a row, cut to whole points (12.7 becomes 12). The row is
    // looked up only when the user confirms the deletion.
    curx = static_cast<int>(p.x);
    cury = static_cast<int>(p.y);
    alter = std::make_shared<AlertView>(
        GUI::GUI_TS("delete ready"), "",
        std::static_pointer_cast<AlertViewDelegate>(
            std::static_pointer_cast<RemoteControlViewController>(shared_from_this())),
        GUI::GUI_TS("Cancel"), std::vector<std::string>{GUI::GUI_TS("OK")});
    alter->SetTag(kDeleteAlertTag);
    alter->Show();
}

void RemoteControlViewController::DeleteAt(int row) {
    // The row must exist in both lists, since one gives the id to send and both lose an entry
    // below.
    if (row < 0 || static_cast<size_t>(row) >= idarry.size() ||
        static_cast<size_t>(row) >= detailArray.size())
        return;
    // Copied before the erase, which would otherwise invalidate a reference into the list.
    const std::string id = idarry[static_cast<size_t>(row)];
    AppLog("DeleteDev " + id);
    ProgressHud::Shared().Show("", HudMask::Clear);
    const int ret = Command("DeleteDev", id, "", kWriteTimeoutMs);
    // Nothing is removed on a refusal, so the list goes on showing what the device still has.
    if (ret < 0) {
        Refused(ret, "DeleteDev");
        return;
    }
    // The two lists stay parallel, so that a later delete names the right id.
    detailArray.erase(detailArray.begin() + row);
    idarry.erase(idarry.begin() + row);
}

void RemoteControlViewController::ClickedButtonAtIndex(AlertView& a, int index) {
    // Index 1 is OK, the single button next to Cancel in the rename and delete alerts; any other
    // index changes nothing.
    if (index != 1) return;
    if (a.Tag() == kRenameAlertTag) {
        const std::string text = a.TextFieldText();
        // The limit counts characters rather than bytes, so a Chinese name is not cut short by its
        // longer encoding. A name that is too long is not sent.
        if (CharCount(text) > static_cast<size_t>(kMaxNameChars)) {
            ProgressHud::Shared().ShowError(GUI::GUI_TS("character is too long"), 1000);
            return;
        }
        // An empty name is not written; the device is told to stop adding instead.
        if (text.empty()) {
            stopConfigName();
            return;
        }
        // The new name is shown before the device has answered. The list may have become shorter
        // while the alert was open, so the index is checked; the command uses the saved id and is
        // sent in any case.
        if (indexnum >= 0 && static_cast<size_t>(indexnum) < detailArray.size()) {
            detailArray[static_cast<size_t>(indexnum)] = text;
            detailTableV->ReloadData();
        }
        const int ret = Command("ChangeDevName", changeid, text, kWriteTimeoutMs);
        if (ret < 0) {
            Refused(ret, "ChangeDevName");
            // Reading the list again replaces the name shown too early with the one the device
            // has.
            refreshList();
        }
    } else if (a.Tag() == kDeleteAlertTag) {
        const Point at{static_cast<double>(curx), static_cast<double>(cury)};
        // The rows do not overlap, so the first one that contains the point is taken. A point
        // below the last accessory matches none and nothing is deleted.
        for (int row = 0; row < detailTableV->NumberOfRows(0); row++) {
            if (!detailTableV->RectForRow(IndexPath{0, row}).Contains(at)) continue;
            DeleteAt(row);
            return;
        }
    }
}

void RemoteControlViewController::dismissAlert(const std::shared_ptr<AlertView>& a) {
    // Closing with the cancel index counts as a Cancel, so a deletion still waiting for its
    // confirmation is not carried out.
    if (a && a->IsVisible()) a->DismissWithClickedButtonIndex(a->CancelButtonIndex(), true);
}

void RemoteControlViewController::ShowResultAlert(int tag, const char* key) {
    // Without a delegate its button only closes it; nothing comes back to ClickedButtonAtIndex.
    alter = std::make_shared<AlertView>(GUI::GUI_TS(key), "", std::weak_ptr<AlertViewDelegate>(),
                                        GUI::GUI_TS("OK"), std::vector<std::string>{});
    alter->SetTag(tag);
    alter->Show();
}

void RemoteControlViewController::btnBackClicked() {
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(true);
}

// ---- results ----

void RemoteControlViewController::OnKivSDKResult(SWndMsg* msg) {
    if (!msg) return;
    // The name may be missing from a message; an empty text then matches none of the comparisons
    // below.
    const std::string name = msg->szStr ? msg->szStr : "";
    if (msg->id == EMSG_DEV_SET_CONFIG_JSON && name == kManageRemote) {
        const bool ok = msg->param1 >= 0;
        // The oldest queued value belongs to this answer. After quick taps on and off the queue
        // holds true, false: a good first answer confirms true, and if the second fails the queue
        // is empty and the switch goes back to true. A failure with writes still queued leaves the
        // switch alone.
        const bool written = pendingMake_.empty() ? IsOn(_switchMake) : pendingMake_.front();
        if (!pendingMake_.empty()) pendingMake_.erase(pendingMake_.begin());
        if (ok) {
            confirmedMake_ = written;
        } else if (_switchMake && pendingMake_.empty()) {
            _switchMake->SetOn(confirmedMake_, true);
        }
        changeUnlockViewState(IsOn(_switchMake), 2);
        return;
    }
    if (msg->id == EMSG_DEV_GET_CONFIG_JSON && name == kManageRemote) {
        // Two checks have to pass: the call itself and the device's own code, where 100 means
        // success. Otherwise switch and overlay keep their state.
        if (msg->param1 >= 1 && ReplyRet(msg->pObject) == 100) {
            const std::optional<PValue> reply = XValue::ToDictionary(msg->pObject);
            // The confirmed value is set even when the row and its switch are not shown.
            confirmedMake_ = XValue::GetIntValue2(reply, kManageRemote, "RemoteEnable") == 1;
            if (_switchMake) _switchMake->SetOn(confirmedMake_);
            changeUnlockViewState(IsOn(_switchMake), 2);
        }
        return;
    }
    if (msg->id == EMSG_DEV_GET_CONFIG_JSON && name == kCommCfg) {
        if (msg->param1 < 0) {
            Context().Errors().ShowNError(msg->param1, kCommCfg, std::nullopt);
            return;
        }
        // A reply with another code changes no switch, but the progress indicator from ViewDidLoad
        // is still taken down below.
        if (ReplyRet(msg->pObject) == 100) {
            const std::optional<PValue> reply = XValue::ToDictionary(msg->pObject);
            confirmedEnable_ = XValue::GetIntValue2(reply, kCommCfg, "CheckQ9Remote") == 1;
            confirmedAudio_ = XValue::GetIntValue2(reply, kCommCfg, "KeyAudioTip") == 1;
            if (_switchEnable) _switchEnable->SetOn(confirmedEnable_);
            if (_switchAudio) _switchAudio->SetOn(confirmedAudio_);
            changeUnlockViewState(IsOn(_switchEnable), kind == DeviceKind::kSportsCamera ? 3 : 2);
        }
        ProgressHud::Shared().Dismiss();
        return;
    }
    if (msg->id == EMSG_DEV_SET_CONFIG_JSON && name == kCommWriteName) {
        // With an empty queue the switch positions stand in for the written values. The entry is
        // copied before it is erased on the next line.
        const std::pair<bool, bool> written =
            pendingComm_.empty() ? std::pair<bool, bool>{IsOn(_switchEnable), IsOn(_switchAudio)}
                                 : pendingComm_.front();
        if (!pendingComm_.empty()) pendingComm_.erase(pendingComm_.begin());
        // A good answer confirms exactly what that write carried, which may differ from where the
        // switches are by now.
        if (msg->param1 >= 0) {
            confirmedEnable_ = written.first;
            confirmedAudio_ = written.second;
        } else if (pendingComm_.empty()) {
            // Only the last answer turns the switches back: a later write
            // still on its way carries what the user chose since.
            ApplyCommWriteFailure();
        }
        return;
    }
    if (msg->id == EMSG_DEV_GET_CONFIG_JSON && name == kAddedDev) {
        // A failed read keeps the accessories already listed.
        if (msg->param1 < 0) return;
        ProgressHud::Shared().Dismiss();
        // The result is not needed: a reply without a usable list has emptied both lists, and the
        // tables then show no accessories.
        ParseAccessories(msg->pObject, &detailArray, &idarry);
        detailTableV->ReloadData();
        tableV->ReloadData();
        RaiseOverlay();
        return;
    }
    // From here on only answers to this screen's own command id are handled; the command word in
    // the name tells which one it was.
    if (msg->id != EMSG_DEV_CMD_EN || msg->param3 != kCommandId) return;
    if (name.find("StartAddDev") != std::string::npos) {
        OnPairingAnswer(msg);
    } else if (name.find("StopAddDev") != std::string::npos) {
        return;
    } else if (name.find("DeleteDev") != std::string::npos) {
        if (msg->param1 < 0) Context().Errors().ShowNError(msg->param1, "DeleteDev", std::nullopt);
        ProgressHud::Shared().Dismiss();
        // Read again after success and failure alike, since the row was already taken out when the
        // request was accepted.
        refreshList();
    } else if (name.find("ChangeDevName") != std::string::npos) {
        // A reply without data counts as a failure too. When the call itself reported no error
        // there is no code to show, so EE_FAILED stands in.
        if (msg->param1 < 0 || !msg->pObject || !*msg->pObject) {
            Context().Errors().ShowNError(msg->param1 < 0 ? msg->param1 : EE_FAILED, "ChangeDevName",
                                          std::nullopt);
            refreshList();
        }
    }
}

void RemoteControlViewController::OnPairingAnswer(SWndMsg* msg) {
    const std::optional<int> ret = ReplyRet(msg->pObject);
    // When a reply can be read, its code decides even if param1 is negative.
    if (!ret && msg->param1 < 0) {
        // No reply to read (the SDK gave up or refused): the error and its code.
        Context().Errors().ShowNError(msg->param1, "StartAddDev", std::nullopt);
        return;
    }
    // The prompt goes with every answer.
    ProgressHud::Shared().Dismiss();
    // Without a readable code, but with no error from the call either, the pairing is treated as
    // code 100.
    switch (ret.value_or(100)) {
        case 112:
            dismissAlert(alter);
            ShowResultAlert(kExistsAlertTag, TS_KEY("The remote control already exists"));
            break;
        case 108:
            ShowResultAlert(kTimeoutAlertTag, TS_KEY("Matching the timeout"));
            break;
        case 100:
            dismissAlert(alter);
            // The answer itself is not used for the new entry; the whole list is read again, which
            // brings both its name and its id.
            refreshList();
            break;
        case 140:
            ShowResultAlert(kPairErrorAlertTag, TS_KEY("Pair_Error"));
            break;
        default:
            ShowResultAlert(kExistsAlertTag, TS_KEY("The remote control already exists"));
            break;
    }
}
