/*
 * Shows a device's energy and working-time figures in a table and lets the user set its power.
 * prepareMyData requests the configuration, OnKivSDKResult passes the answer on to fill
 * myBatteryArray in the order of kKeys, and the reloaded table formats each value by its row. Row
 * 0 opens SetPowerView, whose block hands the typed number to SetPower for writing. A successful
 * write starts a new read, so the table shows what the device reports and not what was typed.
 */
#include "app/socket/BatteryStatVC.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/shell/MyNavigationBar.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/Formatting.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "platform/Alerts.h"
#include "platform/Application.h"

using namespace platform;

namespace {

constexpr int kTimeoutMs = 15000;
constexpr int kChannel = -2;
constexpr int kReadSize = 1024;
constexpr double kRowHeight = 50;
const Color kPopupRed = Color::RGB(249, 84, 87);

// The hint under the power row, measured for the row's width, at most 200.
double TipsHeight() {
    // HeightForRow and CellForRow both use this height, so the row and the hint's label agree. The
    // 40 points taken off are the label's margins of 20 on each side.
    const double h =
        MeasureText(GUI::GUI_TS("power_tip_content"), Font::System(12), kScreenWidth - 40).height;
    return h > 200 ? 200 : h;
}

// Entries for absent keys are default PValues and do not pass this test, so ValueText shows them
// as blank and not as 0.
bool IsNumber(const PValue& v) {
    return v.type() == PValue::Type::Int || v.type() == PValue::Type::Real;
}

}  // namespace

// The order is the order on screen: key i supplies the title and value of row i + 1, so
// DevicePower, at index 7, is row 8. ValueText picks the unit by row number, so moving a key here
// means changing the ranges there.
const char* const BatteryStatVC::kKeys[8] = {"TotalEnergy", "EnergyOfThisMon", "EnergyRecently",
                                             "TotalTime",   "TimeOfThisMon",   "TimeRecently",
                                             "DeviceType",  "DevicePower"};

// ---- BatteryInfoCell ----

BatteryInfoCell::BatteryInfoCell(const std::string& reuseIdentifier) : TableViewCell(reuseIdentifier) {
    const double W = kScreenWidth;
    headView = std::make_shared<ImageView>(Rect{10, 5, 40, 40});
    lbTitle = std::make_shared<Label>(Rect{20, 10, 200, 30});
    lbTitle->SetBackgroundColor(Color::Clear());
    lbDetail = std::make_shared<Label>(Rect{W - 150, 10, 140, 30});
    lbDetail->SetFont(Font::System(13));
    lbDetail->SetTextColor(Color::RGB(255, 0, 0));
    lbDetail->SetAlignment(TextAlignment::Right);
    btnUpdate = std::make_shared<Button>(Rect{0, 0, 100, 40});
    btnUpdate->SetCenter({W / 2, 25});
    // The block is looked up at each tap, so it can be set or replaced after the cell has been
    // built.
    btnUpdate->AddAction(kTouchUpInside, [this](Control&) {
        if (BtnUpdateBlock) BtnUpdateBlock();
    });
    lbTipsInfo = std::make_shared<Label>(Rect{20, 40, W - 40, 30});
    lbTipsInfo->SetFont(Font::System(12));
    lbTipsInfo->SetBackgroundColor(Color::Clear());
    for (auto v :
         std::initializer_list<std::shared_ptr<View>>{headView, lbTitle, lbDetail, btnUpdate, lbTipsInfo})
        AddSubview(v);
}

// ---- SetPowerView ----

SetPowerView::SetPowerView(Block block)
    : View(Rect{0, kStatusBarHeight, kScreenWidth, kScreenHeight + 20 - kStatusBarHeight}),
      SetPowerBlock(std::move(block)) {
    SetBackgroundColor(Color::RGB(68, 68, 68, 0.6));
    const Rect f = Frame();
    panel = std::make_shared<View>(Rect{(f.width - 300) / 2, (f.height - 250) / 2, 300, 250});
    panel->SetBackgroundColor(Color::White());
    AddSubview(panel);
    auto title = std::make_shared<Label>(Rect{0, 0, 300, 40}, GUI::GUI_TS("DevicePowerSet"));
    title->SetAlignment(TextAlignment::Center);
    title->SetTextColor(kPopupRed);
    panel->AddSubview(title);
    auto line = std::make_shared<View>(Rect{10, 40, 280, 2});
    line->SetBackgroundColor(kPopupRed);
    panel->AddSubview(line);
    auto label = std::make_shared<Label>(Rect{0, 70, 100, 35}, GUI::GUI_TS("E_Power1"));
    label->SetAlignment(TextAlignment::Right);
    panel->AddSubview(label);
    textField = std::make_shared<TextField>(Rect{110, 70, 180, 35});
    textField->SetAlignment(TextAlignment::Center);
    textField->SetPlaceholder(GUI::GUI_TS("DevicePowerUnit"));
    textField->SetKeyboardType("numbersAndPunctuation");
    panel->AddSubview(textField);
    auto blue = std::make_shared<View>(Rect{105, 105, 190, 5});
    blue->SetBackgroundColor(Color::RGB(24, 104, 202));
    panel->AddSubview(blue);
    // Makes a button in the common look and adds it to the panel. The handler captures this, which
    // holds because the pop-up owns the panel and its buttons.
    auto button = [this](Rect r, const char* key, void (SetPowerView::*action)()) {
        auto b = std::make_shared<Button>(r);
        b->SetTitle(GUI::GUI_TS(key));
        b->SetTitleColor(Color::White());
        b->SetBackgroundColor(Color::RGB(251, 85, 88));
        b->AddAction(kTouchUpInside, [this, action](Control&) { (this->*action)(); });
        panel->AddSubview(b);
        return b;
    };
    // The two widths of 149.5 leave a gap of one point in the panel's 300, from 149.5 to 150.5.
    btnCancel = button({0, 190, 149.5, 60}, "Cancel", &SetPowerView::btnCancelClicked);
    btnConfirm = button({150.5, 190, 149.5, 60}, "Confirm", &SetPowerView::btnConfirmClicked);
}

void SetPowerView::myShowInView(View& view) {
    // Done here and not in the constructor, because shared_from_this works only once a shared_ptr
    // owns the pop-up.
    textField->SetDelegate(std::static_pointer_cast<SetPowerView>(shared_from_this()));
    view.AddSubview(shared_from_this());
}

void SetPowerView::myDismiss() {
    textField->ResignFirstResponder();
    RemoveFromSuperview();
}

// The return key only puts the keyboard away; the number is sent by the Confirm button alone.
bool SetPowerView::ShouldReturn(TextField& f) {
    f.ResignFirstResponder();
    return true;
}

void SetPowerView::btnCancelClicked() {
    // The block may remove the pop-up: keep it alive through the call.
    auto keep = shared_from_this();
    // The pop-up does not close itself: the block gets false and has to call myDismiss, as
    // SetPower does.
    if (SetPowerBlock) SetPowerBlock(false, 0);
}

// Reads the number at the start of the text and ignores what follows: "12.5W" gives 12.5 and "abc"
// gives 0. The end is found by this scan, so strtod gets plain decimal text only and its other
// forms stay out: "0x10" gives 0, as does "inf".
double SetPowerView::LeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) i++;
    const size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
    // Counts digits on both sides of the point, so ".5" and "5." are numbers while "-" and "."
    // give 0.
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) i++, digits++;
    if (i < text.size() && text[i] == '.') {
        i++;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) i++, digits++;
    }
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // A separate index tries the exponent, and i moves on only if a digit follows: "2e3" gives
        // 2000, while "2e" and "2e+" give 2.
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) j++;
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) j++;
            i = j;
        }
    }
    // A single-precision value, widened.
    const double v = static_cast<float>(std::strtod(text.substr(start, i - start).c_str(), nullptr));
    return std::isnan(v) ? 0 : v;
}

void SetPowerView::btnConfirmClicked() {
    // SetPower can dismiss the pop-up during the call, as with Cancel.
    auto keep = shared_from_this();
    const std::string text = textField->Text();
    // Empty text becomes 0, which PowerToSend turns down, so Confirm on an empty field sends
    // nothing.
    const double power = text.empty() ? 0 : LeadingNumber(text);
    if (SetPowerBlock) SetPowerBlock(true, power);
}

// ---- BatteryStatVC ----

void BatteryStatVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    GetView()->SetBackgroundColor(Color::White());
    const double W = kScreenWidth;
    GetView()->AddSubview(
        MakeBackAndTitleBar(weak_from_this(), GUI::GUI_TS("workrecord"), [this] { btnBackClicked(); }));

    const double top = kStatusBarHeight + 40;
    tv = std::make_shared<TableView>(Rect{0, top, W, kScreenHeight - top}, TableStyle::Plain);
    tv->RegisterCell(BatteryInfoCell::kReuseId,
                     [](const std::string& id) { return std::make_shared<BatteryInfoCell>(id); });
    auto self = std::static_pointer_cast<BatteryStatVC>(shared_from_this());
    tv->SetDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    tv->SetDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    GetView()->AddSubview(tv);
    // Comes last, so the table exists by the time an answer wants to reload it.
    prepareMyData();
}

void BatteryStatVC::ShowProgress() {
    ProgressHud::Shared().Show("", HudMask::Black);
}

void BatteryStatVC::prepareMyData() {
    // Drops the old figures before asking for new ones. rowCount_ keeps its value, so the table
    // can still ask for rows beyond the emptied list, and CellForRow has to check its index.
    myBatteryArray.clear();
    const int ret =
        KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), kConfig, kReadSize, kChannel, kTimeoutMs, 0);
    if (ret < 0) {
        // Refused at once: no answer would take the indicator away.
        Context().Errors().ShowNError(ret, kConfig, "Get_Failed");
        return;
    }
    ShowProgress();
}

void BatteryStatVC::OnKivSDKResult(SWndMsg* msg) {
    // Answers about other configurations are dropped before the progress indicator is touched. The
    // null test on szStr comes first because a std::string must not be built from a null pointer.
    if (!msg || !msg->szStr || std::string(msg->szStr) != kConfig) return;
    if (msg->id == EMSG_DEV_SET_CONFIG_JSON) {
        ProgressHud::Shared().Dismiss();
        if (msg->param1 < 0) {
            Context().Errors().ShowNError(msg->param1, kConfig, "Set_Failed");
            return;
        }
        // Reads everything again after a successful write. If the request is accepted, the
        // indicator just taken away comes back until the new answer arrives.
        prepareMyData();
    } else if (msg->id == EMSG_DEV_GET_CONFIG_JSON) {
        ProgressHud::Shared().Dismiss();
        if (msg->param1 < 0) {
            Context().Errors().ShowNError(msg->param1, kConfig, "Get_Failed");
            return;
        }
        const auto dic = XValue::ToDictionary(msg->pObject);
        myArrayUpdateInfoWithDic(XValue::GetObjValue(dic, kConfig));
    }
}

// Copies the values, so nothing refers to the answer afterwards. The list gets one entry per key
// even when dic is null or not a dictionary: if TotalTime is missing, entry 3 is blank and
// TimeOfThisMon still lands at index 4, on its own row.
void BatteryStatVC::myArrayUpdateInfoWithDic(const PValue* dic) {
    myBatteryArray.clear();
    for (const char* key : kKeys) {
        const PValue* v = dic && dic->type() == PValue::Type::Dict ? dic->Find(key) : nullptr;
        myBatteryArray.push_back(v ? *v : PValue());
    }
    // The power row comes first and has no entry in the array: 1 + 8 = 9 rows.
    rowCount_ = 1 + static_cast<int>(myBatteryArray.size());
    if (tv) tv->ReloadData();
}

// Chooses the format by table row, counting from 1 for the first key. Rows 1 to 3 divide by 60000
// as a double, so 90000 becomes 1.500000 plus the unit. Rows 4 to 6 become a duration text, row 7
// is the bare number, and row 8 is a whole number with the unit.
std::string BatteryStatVC::ValueText(int row, const PValue* value) {
    if (!value || !IsNumber(*value)) return "";
    const int32_t n = XValue::IntOf(*value);
    char buf[64];
    if (row >= 1 && row <= 3) {
        std::snprintf(buf, sizeof buf, "%f", n / 60000.0);
        return buf + GUI::GUI_TS("degree");
    }
    if (row >= 4 && row <= 6) return Extention::getDHMSStringWithIntNumber(n);
    if (row == 7 || row == 8) {
        std::snprintf(buf, sizeof buf, "%i", n);
        return row == 8 ? buf + GUI::GUI_TS("degree") : std::string(buf);
    }
    return "";
}

// A dequeued cell may have shown another row before, so both branches set the detail text, its
// line count and the hint text. Leaving one out would let row 0's hint appear under a figure, for
// example.
std::shared_ptr<TableViewCell> BatteryStatVC::CellForRow(TableView& table, IndexPath p) {
    auto cell =
        std::dynamic_pointer_cast<BatteryInfoCell>(table.DequeueReusableCell(BatteryInfoCell::kReuseId));
    if (!cell) cell = std::make_shared<BatteryInfoCell>();
    const double W = kScreenWidth;
    cell->lbDetail->SetAlignment(TextAlignment::Right);
    const char* key = p.row == 0 ? "DevicePowerSet" : (p.row >= 1 && p.row <= 8 ? kKeys[p.row - 1] : "");
    cell->lbTitle->SetText(GUI::GUI_TS(key));
    if (W <= 320 && !LoginShowControl::languageIsChinese()) cell->lbTitle->SetFont(Font::System(14));
    if (p.row == 0) {
        cell->lbDetail->SetText(GUI::GUI_TS("Settings"));
        cell->lbDetail->SetNumberOfLines(1);
        cell->lbTipsInfo->SetText(GUI::GUI_TS("power_tip_content"));
        cell->lbTipsInfo->SetTextColor(Color::Gray(0.67));
        cell->lbTipsInfo->SetFont(Font::System(12));
        cell->lbTipsInfo->SetNumberOfLines(0);
        cell->lbTipsInfo->SetFrame({20, 40, W - 40, TipsHeight()});
        cell->lbTipsInfo->SizeToFit();
    } else {
        // Between a read's start and its answer (and after a failed read)
        // the list is empty: the rows show nothing.
        const size_t i = static_cast<size_t>(p.row - 1);
        const PValue* v = i < myBatteryArray.size() ? &myBatteryArray[i] : nullptr;
        cell->lbDetail->SetText(ValueText(p.row, v));
        cell->lbDetail->SetNumberOfLines(p.row >= 4 && p.row <= 6 ? 2 : 1);
        cell->lbTipsInfo->SetText("");
    }
    // Comes after the text and the line count, since the fitted size depends on them.
    cell->lbDetail->SizeToFit();
    return cell;
}

double BatteryStatVC::HeightForRow(TableView&, IndexPath p) {
    // Row 0 adds the hint to the normal 50 points: a hint 28 high makes the row 78.
    return p.row == 0 ? TipsHeight() + 50 : kRowHeight;
}

void BatteryStatVC::DidSelectRow(TableView&, IndexPath p) {
    if (p.row != 0) return;
    // The block is kept in the pop-up and holds the controller weakly, so a tap after the
    // controller has gone does nothing.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto view = std::make_shared<SetPowerView>([weakSelf](bool confirmed, double power) {
        if (auto self = weakSelf.lock()) static_cast<BatteryStatVC&>(*self).SetPower(confirmed, power);
    });
    // A weak reference: the view tree keeps the pop-up alive, and SetPower and btnBackClicked test
    // whether it still exists before dismissing it.
    powerView = view;
    view->myShowInView(*GetView());
}

// Gives the whole number to write, or nothing if there is none: 75.9 becomes 75, while 0.5, 0 and
// negative numbers give nullopt. Capping at kMaxPower comes before the cast, because converting a
// double outside the range of int is undefined.
std::optional<int> BatteryStatVC::PowerToSend(double power) {
    if (!(power > 0)) return std::nullopt;  // also NaN
    if (power > kMaxPower) power = kMaxPower;
    // Below one watt the whole number would be 0: as good as no power.
    if (!(power >= 1)) return std::nullopt;
    return static_cast<int>(power);
}

// The settings go under the key kConfig, the same key under which OnKivSDKResult looks for them in
// an answer.
std::string BatteryStatVC::PowerRequest(int power) {
    PValue::Dict inner{{"DeviceType", 0}, {"DevicePower", power}, {"SetDefault", false}};
    PValue::Dict envelope{{"SessionID", "0x3482"}, {"Name", kConfig}, {kConfig, PValue(inner)}};
    return Extention::dictionaryToJson(PValue(envelope));
}

void BatteryStatVC::SetPower(bool confirmed, double power) {
    auto view = powerView.lock();
    if (!confirmed) {
        if (view) view->myDismiss();
        return;
    }
    const std::optional<int> send = PowerToSend(power);
    // Nothing is sent and the pop-up stays open, so another number can be typed.
    if (!send) return;
    const std::string text = PowerRequest(*send);
    AppLog(std::string(kConfig) + " write: " + std::to_string(text.size()) + " bytes");
    // The terminating zero byte goes too.
    const int ret = KIV_DevSetConfigJson(MsgHandle(), devID.c_str(), kConfig, text.c_str(),
                                         static_cast<int>(text.size()) + 1, kChannel, kTimeoutMs, 0);
    // The pop-up closes whether or not the request was accepted, before the error or the progress
    // indicator appears.
    if (view) view->myDismiss();
    if (ret < 0) {
        Context().Errors().ShowNError(ret, kConfig, "Set_Failed");
        return;
    }
    ShowProgress();
}

void BatteryStatVC::btnBackClicked() {
    // An open pop-up goes first, so its text field gives up the keyboard before the screen closes.
    if (auto view = powerView.lock()) view->myDismiss();
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(true);
}
