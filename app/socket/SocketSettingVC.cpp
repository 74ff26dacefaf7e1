/*
 * Drives the settings list from devArray, rows of dictionaries that the table's data source
 * methods read, and turns taps into presented screens, pop-ups or device writes. ViewDidLoad fills
 * devArray, starts the read of the light configuration and then creates the table. Answers of the
 * switch and the pop-ups go out as writes, and their results come back through OnKivSDKResult,
 * which tells them apart by message id and configuration name. lightInfoDic keeps the last read so
 * that later writes can carry its session id. After loading, a change to devArray is followed by a
 * table reload, because cells take their content from it.
 */
#include "app/socket/SocketSettingVC.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/shell/AppShared.h"
#include "app/shell/MyNavigationBar.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "app/socket/BatteryStatVC.h"
#include "app/socket/SetPasswordView.h"
#include "app/socket/SocketSetPasswordViewController.h"
#include "app/socket/TDCodeVC.h"
#include "platform/Alerts.h"
#include "platform/Application.h"

using namespace platform;

namespace {

constexpr int kChannel = -2;
constexpr int kReadSize = 1024;

PValue::Dict Row(const char* title) {
    return PValue::Dict{{"Title", title}};
}

// The envelope of a socket write: the session id of the last read (only
// when it had one), the name and the inner object.
PValue::Dict Envelope(const PValue::Dict& light, const char* name, PValue inner) {
    // The inner object sits under a key equal to the value of "Name", so a light write has the
    // form {"Name": "PowerSocket.Light", "PowerSocket.Light": {...}}. A "SessionID" of type None
    // counts as absent.
    PValue::Dict env;
    auto it = light.find("SessionID");
    if (it != light.end() && it->second.type() != PValue::Type::None) env["SessionID"] = it->second;
    env["Name"] = name;
    env[name] = std::move(inner);
    return env;
}

}  // namespace

// ---- SocketSettingVC ----

void SocketSettingVC::ViewDidLoad() {
    devID = AppShared() ? AppShared()->PushSerial() : "";
    ifExpand = false;
    // The positions matter: CellForRow and DidSelectRow choose by section and row number, and the
    // motion state is stored in devArray[0][0]. Moving a row here means changing those numbers
    // too.
    devArray = {
        {Row("夜灯动态感应"), Row("插座微信二维码"), Row("电量统计"), Row("电器功率设置")},
        {Row("通用配置")},
        {Row("关于设备")},
    };
    const int ret = KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), kLight, kReadSize, kChannel,
                                         ConfigControllerBase::kTimeoutMs, 0);
    // The hud goes up only when the call did not return a negative value, because it is the answer
    // in OnKivSDKResult that takes it down again.
    if (ret >= 0) ShowProgress();
    GetView()->SetBackgroundColor(Color::RGB(229, 229, 229));

    const double W = kScreenWidth;
    GetView()->AddSubview(
        MakeBackAndTitleBar(weak_from_this(), GUI::GUI_TS("Settings"), [this] { btnBackClicked(); }));

    const double top = 60;
    devInfoTV = std::make_shared<TableView>(Rect{0, top, W, kScreenHeight - top}, TableStyle::Grouped);
    devInfoTV->SetRowHeight(50);
    devInfoTV->RegisterCell(SocketSettingCell::kReuseId,
                            [](const std::string& id) { return std::make_shared<SocketSettingCell>(id); });
    auto self = std::static_pointer_cast<SocketSettingVC>(shared_from_this());
    devInfoTV->SetDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    devInfoTV->SetDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    GetView()->AddSubview(devInfoTV);
}

void SocketSettingVC::ShowProgress() {
    ProgressHud::Shared().Show("", HudMask::Black);
}

int SocketSettingVC::NumberOfRows(TableView&, int section) {
    return section >= 0 && section < static_cast<int>(devArray.size())
               ? static_cast<int>(devArray[static_cast<size_t>(section)].size())
               : 0;
}

std::shared_ptr<TableViewCell> SocketSettingVC::CellForRow(TableView& table, IndexPath p) {
    auto cell =
        std::dynamic_pointer_cast<SocketSettingCell>(table.DequeueReusableCell(SocketSettingCell::kReuseId));
    if (!cell) cell = std::make_shared<SocketSettingCell>();
    // Cells are reused, so one that last served the motion row may still show its switch. It is
    // hidden first and shown again only for row (0, 0).
    cell->mySW->SetHidden(true);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The cell is held by the table and the table by this controller. A strong pointer here would
    // close that ring and keep all three alive.
    cell->mySwitchBlock = [weak](bool on) {
        if (auto s = weak.lock()) static_cast<SocketSettingVC&>(*s).MotionChanged(on);
    };
    const PValue::Dict* row = nullptr;
    if (p.section >= 0 && p.section < static_cast<int>(devArray.size()) && p.row >= 0 &&
        p.row < static_cast<int>(devArray[static_cast<size_t>(p.section)].size()))
        row = &devArray[static_cast<size_t>(p.section)][static_cast<size_t>(p.row)];
    // Without a row the iterator is left default-constructed, which must not be compared. The next
    // line therefore tests row before it looks at title.
    auto title = row ? row->find("Title") : PValue::Dict::const_iterator();
    cell->lbTitle->SetText(row && title != row->end() ? GUI::GUI_TS(title->second.AsString().c_str()) : "");
    const bool disclosure = (p.section == 0 && p.row >= 1 && p.row <= 3) || p.section == 2;
    cell->SetAccessory(disclosure ? CellAccessory::DisclosureIndicator : CellAccessory::None);
    // The title ends before the switch where the row has one.
    Rect tf = cell->lbTitle->Frame();
    // The right limit minus the label's left edge gives the width. With the switch at x = 300 and
    // the label at x = 10, the motion row gets 300 - 5 - 10 = 285; other rows run to 10 points
    // before the screen's edge. It is set on each pass because a reused cell keeps its former
    // width.
    tf.width = (p.section == 0 && p.row == 0 && row ? cell->mySW->Frame().x - 5 : kScreenWidth - 10) - tf.x;
    cell->lbTitle->SetFrame(tf);
    cell->lbTitle->SetAdjustsFontSizeToFitWidth(true);
    if (p.section == 0 && p.row == 0 && row) {
        cell->mySW->SetHidden(false);
        auto m = row->find("MotionTurnON");
        cell->mySW->SetOn(m != row->end() && m->second.AsBool());
    }
    return cell;
}

void SocketSettingVC::DidSelectRow(TableView&, IndexPath p) {
    auto self = std::static_pointer_cast<SocketSettingVC>(shared_from_this());
    if (p.section == 0 && p.row == 1) {
        PresentViewController(std::make_shared<TDCodeVC>(devID), true);
    } else if (p.section == 0 && p.row == 2) {
        PresentViewController(std::make_shared<BatteryStatVC>(devID), true);
    } else if (p.section == 0 && p.row == 3) {
        // The pop-up's callback holds this controller strongly, so the controller remembers the
        // pop-up only through a weak pointer. SetPower uses that pointer to close it. The password
        // pop-up below works the same way.
        auto view = std::make_shared<SetPowerView>(
            [self](bool confirmed, double power) { self->SetPower(confirmed, power); });
        powerView = view;
        view->myShowInView(*GetView());
    } else if (p.section == 1 && p.row == 0) {
        // ifExpand has to change together with the row count: unfolding adds row 1 to this section
        // and folding removes it, so the password branch below can be reached only while the group
        // is open.
        if (ifExpand) {
            ifExpand = false;
            myFoldTableView();
        } else {
            ifExpand = true;
            myUnfoldTableView();
        }
    } else if (p.section == 1 && p.row == 1) {
        auto view = SetPasswordView::initWithFrame(GetView()->Frame());
        view->setSetPasswordBlock(
            [self](bool confirmed, const std::optional<std::string>& o, const std::optional<std::string>& n) {
                self->SetPassword(confirmed, o, n);
            });
        passwordView = view;
        view->myShowInView(*GetView());
    } else if (p.section == 2) {
        PresentViewController(ScreenMaker::Make("AboutSettingViewController"), false);
    }
}

void SocketSettingVC::myUnfoldTableView() {
    auto& group = devArray[1];
    // The new row goes to index 1, right below the group's heading row. An empty group takes it at
    // index 0, since begin() + 1 would lie past the end.
    group.insert(group.begin() + (group.empty() ? 0 : 1), Row("密码修改"));
    if (devInfoTV) devInfoTV->ReloadData();
}

void SocketSettingVC::myFoldTableView() {
    auto& group = devArray[1];
    // The size test keeps the heading row and makes folding an already folded group harmless.
    if (group.size() > 1) group.erase(group.begin() + 1);
    if (devInfoTV) devInfoTV->ReloadData();
}

void SocketSettingVC::btnBackClicked() {
    // The hud is shared by the whole application, so it would outlive this screen if a request
    // were still pending.
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(false);
}

std::string SocketSettingVC::MotionText(const PValue::Dict& light, bool on) {
    // Only the changed member is sent. The other members of the last read are not copied into the
    // write; of that read, just the session id is used.
    return Extention::dictionaryToJsonWithoutWritingPrettyPrinted(
        PValue(Envelope(light, kLight, PValue(PValue::Dict{{"MotionTurnON", on}}))));
}

std::string SocketSettingVC::PowerText(const PValue::Dict& light, double power) {
    // Truncated towards zero, held within the integer range.
    double t = std::trunc(power);
    // NaN is handled before the limits because fmax returns its other argument for NaN, which
    // would turn it into the smallest integer instead of 0.
    if (std::isnan(t)) t = 0;
    // Converting a double outside the int range is undefined, so the value is limited before the
    // cast: 1500.9 becomes 1500, and 3000000000 becomes 2147483647.
    t = std::fmax(t, static_cast<double>(std::numeric_limits<int32_t>::min()));
    t = std::fmin(t, static_cast<double>(std::numeric_limits<int32_t>::max()));
    PValue::Dict inner{{"DeviceType", 0}, {"DevicePower", static_cast<int>(t)}, {"SetDefault", false}};
    return Extention::dictionaryToJson(PValue(Envelope(light, kWorkRecord, PValue(inner))));
}

void SocketSettingVC::MotionChanged(bool on) {
    // The requested state is stored before the device has answered. The reload below then draws
    // the switch in its new position, and the failure branch of OnKivSDKResult inverts this value
    // to find the position to go back to.
    devArray[0][0]["MotionTurnON"] = on;
    const std::string text = MotionText(lightInfoDic, on);
    KIV_DevSetConfigJson(MsgHandle(), devID.c_str(), kLight, text.c_str(), static_cast<int>(text.size()),
                         kChannel, ConfigControllerBase::kTimeoutMs, 0);
    ShowProgress();
    if (devInfoTV) devInfoTV->ReloadData();
}

void SocketSettingVC::SetPower(bool confirmed, double power) {
    auto view = powerView.lock();
    // A cancelled pop-up sends nothing and is just closed. A confirmed one is closed as soon as
    // the write has been issued, without waiting for its result.
    if (confirmed) {
        const std::string text = PowerText(lightInfoDic, power);
        std::printf("%s\n", text.c_str());
        KIV_DevSetConfigJson(MsgHandle(), devID.c_str(), kWorkRecord, text.c_str(),
                             static_cast<int>(text.size()) + 1, kChannel, ConfigControllerBase::kTimeoutMs,
                             0);
        ShowProgress();
    }
    if (view) view->myDismiss();
}

void SocketSettingVC::SetPassword(bool confirmed, const std::optional<std::string>& oldPassword,
                                  const std::optional<std::string>& newPassword) {
    auto view = passwordView.lock();
    if (confirmed) {
        // A password that was not given is sent as an empty string. The command is parsed into the
        // member mPsw because the entry below receives its address, so the object has to outlast
        // this call.
        mPsw.Parse(
            SocketSetPasswordViewController::CommandText(oldPassword.value_or(""), newPassword.value_or(""))
                .c_str());
        auto entry = std::make_shared<CfgParam>(mPsw.name.c_str(), devID, -1, &mPsw, true, false);
        entry->setGet(false);
        // Earlier entries are cleared first, so that SetConfig works on the password entry alone.
        // A return value of 0 is treated as failure, and no progress hud is shown for it.
        RemoveAllConfig();
        AddConfig(entry);
        if (SetConfig() == 0)
            ProgressHud::Shared().ShowError(GUI::GUI_TS("save_f"));
        else
            ShowProgress();
    }
    if (view) view->myDismiss();
}

void SocketSettingVC::OnKivSDKResult(SWndMsg* msg) {
    // The name is needed to route the message, and building a std::string from a null pointer is
    // undefined.
    if (!msg || !msg->szStr) return;
    const std::string name = msg->szStr;
    ProgressHud& hud = ProgressHud::Shared();
    if (msg->id == EMSG_DEV_GET_CONFIG_JSON && name == kLight) {
        hud.Dismiss();
        // A failed read leaves lightInfoDic and the switch row as they were.
        if (msg->param1 < 0) return;
        const auto dic = XValue::ToDictionary(msg->pObject);
        // A reply that is not a JSON object empties the dictionary, so later writes go out without
        // a session id instead of with an outdated one.
        lightInfoDic = dic && dic->type() == PValue::Type::Dict ? dic->AsDict() : PValue::Dict{};
        const PValue whole(lightInfoDic);
        devArray[0][0]["MotionTurnON"] = XValue::GetIntValue2(&whole, kLight, "MotionTurnON") != 0;
        if (devInfoTV) devInfoTV->ReloadData();
    } else if (msg->id == EMSG_DEV_SET_CONFIG_JSON && name == kLight) {
        hud.Dismiss();
        if (msg->param1 >= 0) return;
        Context().Errors().ShowNError(msg->param1, kLight, "Set_Failed");
        // The visible switch goes back; the row keeps the requested state.
        if (devInfoTV)
            if (auto cell =
                    std::dynamic_pointer_cast<SocketSettingCell>(devInfoTV->CellForRow(IndexPath{0, 0})))
                cell->mySW->SetOn(!devArray[0][0]["MotionTurnON"].AsBool());
    } else if (msg->id == EMSG_DEV_SET_CONFIG_JSON && name == kWorkRecord) {
        hud.Dismiss();
        if (msg->param1 < 0) Context().Errors().ShowNError(msg->param1, kWorkRecord, "Set_Failed");
    } else if (msg->id == EMSG_DEV_SET_CONFIG_JSON && name == kModify) {
        if (msg->param1 < 0) {
            hud.ShowError(GUI::GUI_TS("save_f"));
            return;
        }
        // A result that is not negative does not yet mean success: the reply's own "Ret" must be
        // 100, and any other value shows the failure text.
        const auto dic = XValue::ToDictionary(msg->pObject);
        if (XValue::GetIntValue(dic, "Ret", 0) == 100)
            hud.ShowSuccess(GUI::GUI_TS("save_s"));
        else
            hud.ShowError(GUI::GUI_TS("save_f"));
    }
}
