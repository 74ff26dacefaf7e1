/*
 * Edits five camera choices and one switch, which are spread over configuration records and a JSON
 * message. Reads fill the labels through ShowRead, which also remembers the row read; the shared
 * drop-down list then changes label texts only, and Save compares each label with the remembered
 * row to find what to write. The switch is one of two kinds, fixed by lightMode: low-light mode
 * goes into a record that waits for Save, while WDR is sent as soon as it is flipped. Record
 * answers arrive in OnGetConfig and OnSetConfig, JSON answers in OnKivSDKResult.
 */
#include "app/settings/ExpertsConfigurationVC.h"

#include <algorithm>

#include "app/settings/JsonText.h"
#include "app/settings/SettingsBar.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "sdk/api/KivConfig.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {
constexpr int kChannel = 0;
// Added to a button's tag to make the tag of the list it opens, so the one table view also records
// which parameter it serves. ParamOfList reverses this.
constexpr int kListOffset = 900;
constexpr int kFogLevels[3] = {20, 50, 80};
// Written for the shutter rows 0, 1 and 2. ShutterIndex has to map each value back to its own row:
// 0 to 0, 3 to 1, 6 to 2.
constexpr int kShutterValues[3] = {0, 3, 6};
const double kRowY[ExpertsConfigurationVC::kParamCount] = {75, 145, 215, 295, 365};
const double kLineY[ExpertsConfigurationVC::kParamCount] = {123, 193, 273, 343, 413};
// kRowY, kLineY, kPrompts, labels, buttons and choices are indexed by the same parameter number,
// so a new or moved parameter has to change in all of them.
const char* const kNames[ExpertsConfigurationVC::kParamCount] = {
    "Setting_Exposure", "Setting_Scenario", "Setting_Es_Shutter", "Setting_Color_Model", "Setting_Clear_Fog"};
const char* const kPrompts[ExpertsConfigurationVC::kParamCount] = {
    "Setting_Exposure_Prompt", "Setting_Scenario_Prompt", "Setting_Es_Shutter_Prompt",
    "Setting_Color_Model_Prompt", "Setting_Clear_Fog_Prompt"};
const Color kGreyLine = Color::RGB(235, 235, 235);
const Color kSwitchBlue = Color::RGB(98, 166, 216);

std::vector<std::string> Translated(std::initializer_list<const char*> keys) {
    std::vector<std::string> out;
    for (const char* k : keys) out.push_back(GUI::GUI_TS(k));
    return out;
}
}  // namespace

ExpertsConfigurationVC::ExpertsConfigurationVC() {
    if (AppShared()) {
        deviceMac = AppShared()->PushSerial();
        lightMode = AppShared()->IsSupportLightMode();
    }
}

// Groups the stored values into three rows: 4 gives row 1, 7 gives row 2, and 1, 2 or anything
// above 8 falls back to row 0. A negative value gives -1, which no row matches.
int ExpertsConfigurationVC::ShutterIndex(int v) {
    if (v < 0) return -1;
    if (v >= 3 && v <= 5) return 1;
    if (v >= 6 && v <= 8) return 2;
    return 0;
}

// Both 0 and 1 show as the first row, although Save writes 1 for it; 2 is the second row and other
// values have none.
int ExpertsConfigurationVC::ColorIndex(int v) {
    if (v == 0 || v == 1) return 0;
    return v == 2 ? 1 : -1;
}

// Row 0 means off, whatever the level. When enabled, the level must match exactly: 50 gives row 2,
// while 60 gives -1.
int ExpertsConfigurationVC::FogIndex(bool enable, int level) {
    if (!enable) return 0;
    for (int i = 0; i < 3; ++i)
        if (level == kFogLevels[i]) return i + 1;
    return -1;
}

std::string ExpertsConfigurationVC::WdrText(const std::string& sessionId, bool on) {
    // The device's session text goes in as a JSON string, escaped and whole.
    return std::string("{\"Name\" : \"WdrConfig\",\"SessionID\" : ") + JsonQuoted(sessionId) +
           ",\"WdrConfig\":{\"Enable\":" + (on ? "1" : "0") + "}}";
}

void ExpertsConfigurationVC::ViewDidLoad() {
    ConfigControllerBase::ViewDidLoad();
    GetView()->SetBackgroundColor(Color::RGB(235, 235, 235));
    createNavigationBar();
    // For exposure the row number itself is the stored Level, so "1/120" at row 2 is saved as 2.
    // Inserting or sorting texts here would change what is written.
    choices[kExposure] = {
        GUI::GUI_TS("Auto"), "1/50", "1/120", "1/250", "1/500", "1/1000", "1/2000", "1/4000", "1/10000"};
    choices[kScene] =
        Translated({TS_KEY("Func_Camera_White_Balance_Auto"), TS_KEY("Func_Camera_White_Balance_Indoor"),
                    TS_KEY("Func_Camera_White_Balance_Outdoor")});
    choices[kShutter] = Translated({TS_KEY("Close"), TS_KEY("Low"), TS_KEY("Advanced")});
    choices[kColor] = Translated({TS_KEY("Setting_Color"), TS_KEY("Setting_White_Black")});
    choices[kFog] = Translated({TS_KEY("Close"), TS_KEY("Low"), TS_KEY("Intermediate"), TS_KEY("Advanced")});
    interfaceLayout();
    getconfiguration();
}

void ExpertsConfigurationVC::createNavigationBar() {
    GetView()->AddSubview(MakeSettingsBar(
        weak_from_this(), GUI::GUI_TS("Configure_Expert"), [this] { btnBackClicked(); },
        [this] { btnSaveClicked(); }));
}

// Besides building the page, starts the read for the switch. In light mode it only adds the
// record, which the GetConfig call in getconfiguration then covers, so this has to run first.
void ExpertsConfigurationVC::interfaceLayout() {
    backView =
        std::make_shared<ScrollView>(Rect{0, 80, kScreenWidth, kScreenHeight + 20 - kStatusBarHeight - 90});
    backView->SetBackgroundColor(Color::White());
    GetView()->AddSubview(backView);
    auto line = [&](double y) {
        auto l = std::make_shared<View>(Rect{0, y, kScreenWidth, 2});
        l->SetBackgroundColor(kGreyLine);
        backView->AddSubview(l);
    };
    // The switch row.
    auto name = std::make_shared<Label>(
        Rect{10, 15, 200, 20}, GUI::GUI_TS(lightMode ? "Setting_LowLuxMode_Enable" : "Setting_WDR_Enable"));
    name->SetFont(Font::System(16));
    backView->AddSubview(name);
    line(63);
    auto sw = std::make_shared<Switch>(Rect{kScreenWidth - 80, 10, 51, 31});
    sw->SetOnTintColor(kSwitchBlue);
    sw->SetBorderColor(Color::RGB(198, 199, 200));
    backView->AddSubview(sw);
    // Only one of _lightSwitch and _WDRSwitch is set; code that uses either has to test it for
    // null.
    if (lightMode) {
        _lightSwitch = sw;
        sw->AddTarget(weak_from_this(), kValueChanged, [this](Control&) { switchValueChange(); });
    } else {
        _WDRSwitch = sw;
        sw->AddTarget(weak_from_this(), kValueChanged, [this](Control&) { WDRswitchValueChange(); });
    }
    // The five choices.
    for (int k = 0; k < kParamCount; ++k) {
        const double y = kRowY[k];
        auto n = std::make_shared<Label>(Rect{10, y, 200, 20}, GUI::GUI_TS(kNames[k]));
        n->SetFont(Font::System(16));
        backView->AddSubview(n);
        auto prompt =
            std::make_shared<Label>(Rect{10, y + 25, kScreenWidth - 20, 20}, GUI::GUI_TS(kPrompts[k]));
        prompt->SetFont(Font::System(12));
        prompt->SetTextColor(Color::Gray(0.67));
        prompt->SetNumberOfLines(0);
        backView->AddSubview(prompt);
        line(kLineY[k]);
        labels[k] = std::make_shared<Label>(Rect{kScreenWidth - (k < kShutter ? 95 : 90), y, 90, 20});
        labels[k]->SetFont(Font::System(16));
        backView->AddSubview(labels[k]);
        backView->AddSubview(
            std::make_shared<ImageView>(Rect{kScreenWidth - 100, y + 10, 80, 15}, "subscript.png"));
        // Added after the label and the arrow picture, so it lies over both and takes the touches
        // for them.
        buttons[k] = std::make_shared<Button>(Rect{kScreenWidth - 100, y, 100, 40});
        buttons[k]->SetTag(kButtonTags[k]);
        // k is captured by value, since the loop variable is gone by the time the button is
        // pressed.
        buttons[k]->AddTarget(weak_from_this(), kTouchUpInside,
                              [this, k](Control&) { btnClicked(kButtonTags[k]); });
        backView->AddSubview(buttons[k]);
    }
    backView->SetContentSize(Size{kScreenWidth, kLineY[kFog] + 20});
    chooseTableV = std::make_shared<TableView>(Rect{0, 0, 180, 210});
    chooseTableV->SetBackgroundColor(Color::Black());
    chooseTableV->SetRowHeight(35);
    chooseTableV->SetHidden(true);
    // shared_from_this needs a controller already owned by a shared_ptr, so this cannot move into
    // the constructor. The table gets weak references and does not keep the controller alive.
    auto me = std::dynamic_pointer_cast<ExpertsConfigurationVC>(shared_from_this());
    chooseTableV->SetDataSource(std::weak_ptr<TableViewDataSource>(me));
    chooseTableV->SetDelegate(std::weak_ptr<TableViewDelegate>(me));
    backView->AddSubview(chooseTableV);
    if (lightMode)
        AddConfig(std::make_shared<CfgParam>(cParamExCfg.name.c_str(), deviceMac, kChannel, &cParamExCfg,
                                             true, false));
    else
        KIV_DevGetConfigJson(MsgHandle(), deviceMac.c_str(), kWdrName, kWdrAnswerSize, -1, kWdrReadTimeoutMs,
                             0);
}

void ExpertsConfigurationVC::getconfiguration() {
    ProgressHud::Shared().Show();
    AddConfig(
        std::make_shared<CfgParam>(cParamCfg.name.c_str(), deviceMac, kChannel, &cParamCfg, true, false));
    AddConfig(
        std::make_shared<CfgParam>(cClearCfg.name.c_str(), deviceMac, kChannel, &cClearCfg, true, false));
    GetConfig();
}

// ---- the choice list ----

int ExpertsConfigurationVC::ParamOfList(int tag) {
    // Returns -1 for a tag that belongs to no parameter; the table callbacks then show no rows and
    // choose changes nothing.
    for (int k = 0; k < kParamCount; ++k)
        if (tag == kButtonTags[k] + kListOffset) return k;
    return -1;
}

// A second press on the same button closes its list. A press on another button moves the open list
// there and refills it.
void ExpertsConfigurationVC::btnClicked(int tag) {
    const int k = ParamOfList(tag + kListOffset);
    if (k < 0) return;
    const bool same = chooseTableV->Tag() == tag + kListOffset;
    if (same && !chooseTableV->Hidden()) {
        chooseTableV->SetHidden(true);
        return;
    }
    const Rect b = buttons[k]->Frame();
    // The list is 210 high, six rows of 35. With a screen height of 568 and a status bar of 20,
    // the exposure button (y 75, height 40) leaves 393, so the list starts at 95; the fog button
    // (y 365) leaves 103, so it starts above, at 165.
    const int room = static_cast<int>(kScreenHeight + 20 - kStatusBarHeight - 60 - (b.y + b.height));
    const double y = room < 210 ? b.y - 200 : b.y + b.height / 2;
    chooseTableV->SetFrame(Rect{b.x - 190, y, 180, 210});
    // Has to be set before ReloadData, because NumberOfRows and CellForRow find their texts
    // through the tag.
    chooseTableV->SetTag(tag + kListOffset);
    chooseTableV->SetHidden(false);
    backView->BringSubviewToFront(chooseTableV.get());
    chooseTableV->ReloadData();
}

int ExpertsConfigurationVC::NumberOfRows(TableView& t, int) {
    const int k = ParamOfList(t.Tag());
    return k < 0 ? 0 : static_cast<int>(choices[k].size());
}

std::shared_ptr<TableViewCell> ExpertsConfigurationVC::CellForRow(TableView& t, IndexPath p) {
    auto cell = std::make_shared<TableViewCell>("myCell");
    cell->SetBackgroundColor(Color::Black());
    const int k = ParamOfList(t.Tag());
    if (k >= 0) cell->TextLabel()->SetText(choices[k][static_cast<size_t>(p.row)]);
    cell->TextLabel()->SetTextColor(Color::White());
    return cell;
}

void ExpertsConfigurationVC::DidSelectRow(TableView&, IndexPath p) {
    choose(p.row);
}

// Changes the label and no record, so a choice can be altered freely until Save reads it back
// through ChosenIndex.
void ExpertsConfigurationVC::choose(int row) {
    const int k = ParamOfList(chooseTableV->Tag());
    chooseTableV->SetHidden(true);
    if (k < 0 || row < 0 || row >= static_cast<int>(choices[k].size())) return;
    labels[k]->SetText(choices[k][static_cast<size_t>(row)]);
}

// Searches by the shown text, so the texts within one list have to differ; of two equal ones the
// first row would be found. An unfilled label gives -1 because no choice is empty.
int ExpertsConfigurationVC::ChosenIndex(Param k) const {
    const auto& c = choices[k];
    auto it = std::find(c.begin(), c.end(), labels[k] ? labels[k]->Text() : std::string());
    return it == c.end() ? -1 : static_cast<int>(it - c.begin());
}

// An index of -1 is remembered too but leaves the label alone. Any row the user then picks differs
// from it and counts as a change.
void ExpertsConfigurationVC::ShowRead(Param k, int index) {
    readIndex_[k] = index;
    if (index >= 0 && index < static_cast<int>(choices[k].size()))
        labels[k]->SetText(choices[k][static_cast<size_t>(index)]);
}

// ---- reads ----

void ExpertsConfigurationVC::OnGetConfig(CfgParam* p) {
    if (!p) return;
    // Applies to each record: one negative answer is enough to clear canSave.
    if (p->ErrorCode() < 0) canSave = false;
    if (p->Name() == cParamCfg.name.c_str()) {
        if (p->ErrorCode() <= 0) {
            Context().Errors().ShowNError(static_cast<int>(p->ErrorCode()), nullptr,
                                          std::string("Get_Failed"));
            return;
        }
        ProgressHud::Shared().Dismiss();
        const int level = cParamCfg.mExposureParam.Level.Value();
        // A level beyond the list becomes -1, so it is not shown as some other exposure.
        ShowRead(kExposure, level >= 0 && level < static_cast<int>(choices[kExposure].size()) ? level : -1);
        const int wb = cParamCfg.WhiteBalance.Value();
        ShowRead(kScene, wb >= 0 && wb <= 2 ? wb : -1);
        ShowRead(kShutter, ShutterIndex(cParamCfg.EsShutter.Value()));
        ShowRead(kColor, ColorIndex(cParamCfg.DayNightColor.Value()));
    } else if (p->Name() == cClearCfg.name.c_str()) {
        // A failed fog read shows no message; its label stays unfilled and readIndex_ is not
        // updated.
        if (p->ErrorCode() <= 0) return;
        ShowRead(kFog, FogIndex(cClearCfg.enable.Value(), cClearCfg.level.Value()));
    } else if (p->Name() == cParamExCfg.name.c_str()) {
        if (p->ErrorCode() >= 1 && _lightSwitch) _lightSwitch->SetOn(cParamExCfg.LowLuxMode.Value() != 0);
    }
}

// Only the record in memory changes here; nothing is sent until Save.
void ExpertsConfigurationVC::switchValueChange() {
    cParamExCfg.LowLuxMode.SetValue(cParamExCfg.LowLuxMode.Value() == 0 ? 1 : 0);
}

void ExpertsConfigurationVC::WDRswitchValueChange() {
    if (!_WDRSwitch) return;
    // The switch has already moved when this runs, so its earlier state is the opposite of On().
    // OnKivSDKResult puts that state back if the write fails.
    wdrBefore_ = !_WDRSwitch->On();
    // sessionid comes from the last WDR read answer, and the device's text is sent back with the
    // new state.
    const std::string text = WdrText(sessionid, _WDRSwitch->On());
    ProgressHud::Shared().Show();
    KIV_DevSetConfigJson(MsgHandle(), deviceMac.c_str(), kWdrName, text.c_str(),
                         static_cast<int>(text.size()), -1, kTimeoutMs, 0);
}

void ExpertsConfigurationVC::OnKivSDKResult(SWndMsg* msg) {
    ConfigControllerBase::OnKivSDKResult(msg);
    // Other JSON answers are dropped here; the null test comes first because a std::string must
    // not be built from a null pointer.
    if (!msg->szStr || std::string(msg->szStr) != kWdrName) return;
    if (msg->id == EMSG_DEV_GET_CONFIG_JSON) {
        if (msg->pObject) AppLog(std::string("WdrConfig answer: ") + JsonMaskSecrets(msg->pObject).c_str());
        auto dict = XValue::ToDictionary(msg->pObject);
        // An answer that gives no dictionary leaves the switch and the session text as they were.
        if (!dict) return;
        const int enable = XValue::GetIntValue(XValue::GetObjValue(dict, kWdrName), "Enable");
        sessionid = XValue::GetStrValue(dict, "SessionID").AsString();
        if (_WDRSwitch) _WDRSwitch->SetOn(enable == 1);
    } else if (msg->id == EMSG_DEV_SET_CONFIG_JSON) {
        // Here only a negative result is a failure; 0 counts as success, unlike in the record
        // reads above.
        if (msg->param1 < 0) {
            Context().Errors().ShowNError(static_cast<int>(msg->param1), kWdrName, GUI::GUI_TS("save_f"));
            if (_WDRSwitch) _WDRSwitch->SetOn(wdrBefore_);
        } else {
            ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_s"));
        }
    }
}

// ---- Save ----

void ExpertsConfigurationVC::btnSaveClicked() {
    // The display is up while a read or an earlier save is running, so a press during either is
    // ignored.
    if (ProgressHud::Shared().IsVisible()) return;
    // A choice goes out only when the user changed it.
    auto changed = [&](Param k) {
        const int i = ChosenIndex(k);
        return i >= 0 && i != readIndex_[k] ? i : -1;
    };
    if (int i = changed(kExposure); i >= 0) cParamCfg.mExposureParam.Level.SetValue(i);
    if (int i = changed(kScene); i >= 0) SetHexIfChanged(cParamCfg.WhiteBalance, i);
    if (int i = changed(kShutter); i >= 0) SetHexIfChanged(cParamCfg.EsShutter, kShutterValues[i]);
    // Row 0 is stored as 1 and row 1 as 2, which ColorIndex reads back as the same rows.
    if (int i = changed(kColor); i >= 0) SetHexIfChanged(cParamCfg.DayNightColor, i + 1);
    ProgressHud::Shared().Show(GUI::GUI_TS("Saving"), HudMask::Black);
    // Switching fog off leaves the stored level alone. Rows 1 to 3 take kFogLevels[i - 1], so row
    // 2 writes 50 and enables it; -1 passes both branches and changes nothing.
    if (int i = changed(kFog); i == 0) {
        cClearCfg.enable.SetValue(false);
    } else if (i > 0) {
        cClearCfg.level.SetValue(kFogLevels[i - 1]);
        cClearCfg.enable.SetValue(true);
    }
    SetConfig();
    save_.Begin(*this);
    if (save_.Idle()) {
        // Nothing changed: no answer will come.
        ProgressHud::Shared().Dismiss();
        DismissViewController(true);
    }
}

void ExpertsConfigurationVC::OnSetConfig(CfgParam* p) {
    // An answer that save_ does not accept goes no further, so it can neither close the page nor
    // show a message.
    if (!p || !save_.Answer(p->Name(), p->ErrorCode())) return;
    const bool param = p->Name() == cParamCfg.name.c_str();
    // Reported as soon as it arrives, even while other records are still awaited.
    if (param && p->ErrorCode() < 0)
        Context().Errors().ShowNError(static_cast<int>(p->ErrorCode()), nullptr, std::string("Set_Failed"));
    // The outcome is decided once, after the last awaited answer; deciding earlier could close the
    // page while a write is still open.
    if (!save_.Idle()) return;
    // "Camera.Param" decides; without it, any failed record does.
    const std::string name = cParamCfg.name.c_str();
    const bool ok = save_.Sent(name) ? save_.Ok(name) : save_.AllOk();
    if (!ok) {
        // A negative "Camera.Param" result has already been shown above, so only a failure of the
        // other records is reported here. In both cases the page stays open.
        if (!save_.Sent(name))
            Context().Errors().ShowNError(static_cast<int>(save_.FirstError()), nullptr,
                                          std::string("Set_Failed"));
        return;
    }
    ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_s"));
    DismissViewController(true);
}

// Closes without SetConfig, so new choices and a flipped low-light switch are not sent. A WDR
// change has already gone out and is not undone.
void ExpertsConfigurationVC::btnBackClicked() {
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(false);
}
