/*
 * Shows and edits the motion and blocked-view alarms of one device, and reads and writes the
 * video-loss record along with them without showing it. initData registers the three records and
 * asks for them; OnGetConfig copies the answers into alarmType, switchArray and currentilevel,
 * from which CellForRow builds the rows. Switches write straight into the records, while the
 * chosen level waits in currentilevel until saveChange. One object serves both tables, the alarm
 * list and the drop-down of levels, and tells them apart by tag. After Save, save_ counts the
 * answers, and the last one decides whether the screen closes.
 */
#include "app/settings/SettingAlarmViewController.h"

#include "app/settings/SaveRound.h"
#include "app/settings/SettingsBar.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Application.h"

using namespace platform;

namespace {
constexpr int kChannel = 0;
const Color kSwitchBlue = Color::RGB(98, 166, 216);
const char* const kMotion = "Detect.MotionDetect";

void SetMasks(EventHandler& e) {
    // The masks follow their switches as 1 or 0. With recording on and a mask of 0x00000001 the
    // value is already 1, so the device's text stays as it was sent.
    SetHexIfChanged(e.RecordMask, e.RecordEnable.Value() ? 1 : 0);
    SetHexIfChanged(e.SnapShotMask, e.SnapEnable.Value() ? 1 : 0);
}

// The member a row switch (rows 1-3) stands for.
JBoolObj& RowField(EventHandler& e, int row) {
    return row == 1 ? e.RecordEnable : row == 2 ? e.SnapEnable : e.MessageEnable;
}
}  // namespace

SettingAlarmViewController::SettingAlarmViewController() {
    if (AppShared()) deviceMac = AppShared()->PushSerial();
}

int SettingAlarmViewController::LevelIndex(int level) {
    // Pairs of device levels share one choice, and everything outside 1 to 4, including 0, shows
    // as the highest. A device level of 4 shows index 1; unless the user picks a choice,
    // currentilevel stays 4 and Save leaves the level alone.
    if (level == 1 || level == 2) return 0;
    if (level == 3 || level == 4) return 1;
    return 2;
}

double SettingAlarmViewController::messageHeight(const std::string& text) {
    return MeasureText(text, Font::System(14), kScreenWidth - 30, 200).height;
}

void SettingAlarmViewController::ViewDidLoad() {
    ConfigControllerBase::ViewDidLoad();
    _curOperationSection = 0;
    auto v = GetView();
    v->SetBackgroundColor(Color::RGB(244, 244, 244));
    // The bar: back, title, Save.
    v->AddSubview(MakeSettingsBar(
        weak_from_this(), GUI::GUI_TS("Configure_Alarm"), [this] { btnBackClicked(); },
        [this] { saveChange(); }));
    // The list.
    tableView =
        std::make_shared<TableView>(Rect{0, 60, kScreenWidth, kScreenHeight + 20 - kStatusBarHeight - 60});
    tableView->SetTag(kListTag);
    tableView->SetRowHeight(50);
    tableView->RegisterCell("Cell",
                            [](const std::string& id) { return std::make_shared<TableViewCell>(id); });
    auto me = std::dynamic_pointer_cast<SettingAlarmViewController>(shared_from_this());
    tableView->SetDataSource(std::weak_ptr<TableViewDataSource>(me));
    tableView->SetDelegate(std::weak_ptr<TableViewDelegate>(me));
    v->AddSubview(tableView);
    initData();
    tableView->ReloadData();
}

void SettingAlarmViewController::initData() {
    // These keys and the prompts below are parallel: CellForRow uses the same section and row in
    // both, so a row added to one needs its counterpart in the other.
    if (dataDictionary.empty())
        dataDictionary = {{"VideoLoss", "Func_Alarm_PushMsg"},
                          {"Motion_detection", "record_link", "Func_Alarm_Capture", "Func_Alarm_PushMsg",
                           "Func_Alarm_Level"},
                          {"Video_block", "record_link", "Func_Alarm_Capture", "Func_Alarm_PushMsg"}};
    if (messageInfoArray.empty())
        messageInfoArray = {
            {"Equipment_abnormal", "Func_Alarm_PushMsg_Prompt_MD"},
            {"Func_Alarm_Prompt_MD", "Func_Alarm_Record_Prompt_MD", "Func_Alarm_Capture_Prompt_MD",
             "Func_Alarm_PushMsg_Prompt_MD", "Func_Alarm_Level_Prompt_MD"},
            {"Func_Alarm_Prompt_VB", "Func_Alarm_Record_Prompt_VB", "Func_Alarm_Capture_Prompt_VB",
             "Func_Alarm_PushMsg_Prompt_VB"}};
    if (ilevelArray.empty())
        ilevelArray = {GUI::GUI_TS("Low"), GUI::GUI_TS("Intermediate"), GUI::GUI_TS("Advanced")};
    for (JObject* record : std::initializer_list<JObject*>{&motionCfg, &blindCfg, &lossCfg})
        AddConfig(std::make_shared<CfgParam>(record->name.c_str(), deviceMac, kChannel, record, true, false));
    GetConfig();
    ProgressHud::Shared().Show(GUI::GUI_TS("Get_alarm_cfg"));
}

// ---- the lists ----

int SettingAlarmViewController::NumberOfSections(TableView& t) {
    return t.Tag() == kListTag ? 3 : 1;
}

int SettingAlarmViewController::NumberOfRows(TableView& t, int section) {
    if (t.Tag() == kLevelTag) return static_cast<int>(ilevelArray.size());
    return section >= 0 && section < static_cast<int>(dataDictionary.size())
               ? static_cast<int>(dataDictionary[static_cast<size_t>(section)].size())
               : 0;
}

double SettingAlarmViewController::HeightForHeader(TableView& t, int section) {
    if (t.Tag() != kListTag) return 0;
    return section == 0 ? 0 : 20;
}

double SettingAlarmViewController::HeightForRow(TableView& t, IndexPath p) {
    if (t.Tag() == kLevelTag) return 30;
    // Height 0 hides the video-loss rows, although NumberOfRows still counts them.
    if (p.section == 0) return 0;
    const std::string prompt =
        GUI::GUI_TS(messageInfoArray[static_cast<size_t>(p.section)][static_cast<size_t>(p.row)].c_str());
    // A prompt starts at 50, and the first row adds 10 for the blue line. With a prompt 34 high
    // the row is 94, the text ends at 84 and the line fills 91 to 94.
    return messageHeight(prompt) + (p.row == 0 ? 60 : 50);
}

std::shared_ptr<TableViewCell> SettingAlarmViewController::CellForRow(TableView& t, IndexPath p) {
    if (t.Tag() == kLevelTag) {
        auto cell = std::make_shared<TableViewCell>("ilevelCell");
        cell->SetBackgroundColor(Color::Black());
        cell->TextLabel()->SetText(ilevelArray[static_cast<size_t>(p.row)]);
        cell->TextLabel()->SetTextColor(Color::White());
        return cell;
    }
    auto cell = std::make_shared<TableViewCell>("Cell");
    if (p.section == 0) return cell;
    const size_t s = static_cast<size_t>(p.section), r = static_cast<size_t>(p.row);
    const std::string prompt = GUI::GUI_TS(messageInfoArray[s][r].c_str());
    const double h = messageHeight(prompt);
    auto content = cell->ContentView();
    content->AddSubview(
        std::make_shared<Label>(Rect{15, 15, 200, 30}, GUI::GUI_TS(dataDictionary[s][r].c_str())));
    auto text = std::make_shared<Label>(Rect{15, 50, kScreenWidth - 30, h}, prompt);
    text->SetFont(Font::System(12));
    text->SetTextColor(Color::Gray(0.33));
    text->SetNumberOfLines(0);
    content->AddSubview(text);
    if (p.row == 0) {
        auto line = std::make_shared<View>(Rect{0, h + 57, kScreenWidth, 3});
        line->SetBackgroundColor(Color::RGB(121, 179, 222));
        content->AddSubview(line);
    }
    if (p.section == 1 && p.row == kLevelRow) {
        btn = std::make_shared<Button>(Rect{kScreenWidth - 120, 15, 100, 30});
        btn->SetTitleColor(Color::Black());
        btn->SetTitleFont(Font::System(16));
        btn->SetTitle(ilevelArray[static_cast<size_t>(LevelIndex(currentilevel))]);
        btn->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { showtableview(); });
        content->AddSubview(btn);
        content->AddSubview(
            std::make_shared<ImageView>(Rect{kScreenWidth - 130, 30, 120, 15}, "subscript.png"));
        // The drop-down is created once and reused; each rebuild of the level row places it again
        // and hides it, so a rebuild also closes an open list.
        if (!ilevelTableview) {
            ilevelTableview = std::make_shared<TableView>();
            auto me = std::dynamic_pointer_cast<SettingAlarmViewController>(shared_from_this());
            ilevelTableview->SetDataSource(std::weak_ptr<TableViewDataSource>(me));
            ilevelTableview->SetDelegate(std::weak_ptr<TableViewDelegate>(me));
        }
        // The list sits in the table, not in the cell, so it can cover the rows below and scrolls
        // with them. It opens 45 below the row's top, where the button ends (15 + 30), and its
        // height of 90 holds three rows of 30.
        const Rect top = tableView->RectForRow(p);
        ilevelTableview->SetFrame(Rect{kScreenWidth - 130, top.y + 45, 120, 90});
        ilevelTableview->SetRowHeight(30);
        ilevelTableview->SetTag(kLevelTag);
        ilevelTableview->SetBackgroundColor(Color::Black());
        ilevelTableview->SetHidden(true);
        ilevelTableview->ReloadData();
        tableView->AddSubview(ilevelTableview);
        return cell;
    }
    auto sw = std::make_shared<Switch>(Rect{kScreenWidth - 20 - 51, 50 - 31, 51, 31});
    sw->SetOnTintColor(kSwitchBlue);
    sw->SetBorderColor(Color::RGB(198, 199, 200));
    // The section's own state masks its rows: with the alarm off they show as off, while the
    // records keep their values for when it is turned on again.
    const bool sectionOn = p.section == 1 ? alarmType.motion : alarmType.cover;
    if (p.row == 0) {
        sw->SetTag(p.section);
        sw->SetOn(sectionOn);
        sw->AddTarget(weak_from_this(), kValueChanged,
                      [this](Control& c) { headerSwitchValueChange(static_cast<Switch&>(c)); });
    } else {
        // Row tags start above 100 to stay clear of the header tags 1 and 2: section 2, row 3
        // gives 123, and its state is switchArray[9].
        sw->SetTag(100 + 10 * p.section + p.row);
        sw->SetOn(sectionOn && switchArray[p.row + (p.section == 1 ? 2 : 6)]);
        sw->AddTarget(weak_from_this(), kValueChanged,
                      [this](Control& c) { changeSwitchValue(static_cast<Switch&>(c)); });
    }
    content->AddSubview(sw);
    return cell;
}

void SettingAlarmViewController::DidSelectRow(TableView& t, IndexPath p) {
    if (t.Tag() == kLevelTag) chooseLevel(p.row);
}

std::shared_ptr<Switch> SettingAlarmViewController::SwitchAt(int s, int r) const {
    auto cell = tableView ? tableView->CellForRow(IndexPath{s, r}) : nullptr;
    if (!cell) return nullptr;
    // Has to mirror the tags CellForRow gives. The level row has no switch, so asking for it
    // returns null, as does a row that has no cell at the moment.
    const int tag = r == 0 ? s : 100 + 10 * s + r;
    for (auto& v : cell->ContentView()->Subviews())
        if (auto sw = std::dynamic_pointer_cast<Switch>(v); sw && sw->Tag() == tag) return sw;
    return nullptr;
}

// ---- controls ----

void SettingAlarmViewController::headerSwitchValueChange(Switch& s) {
    _curOperationSection = s.Tag();
    if (s.Tag() == 1) {
        alarmType.motion = s.On();
        motionCfg.Enable.SetValue(s.On());
    } else if (s.Tag() == 2) {
        blindCfg.Enable.SetValue(s.On());
        alarmType.cover = s.On();
    }
    // What the rows show depends on the section's state, so the list is rebuilt; their own members
    // are not changed here.
    tableView->ReloadData();
}

void SettingAlarmViewController::changeSwitchValue(Switch& s) {
    const int tag = s.Tag();
    const int section = (tag - 100) / 10, row = (tag - 100) % 10;
    if ((section == 1 || section == 2) && row >= 1 && row <= 3) {
        JBoolObj& enable = section == 1 ? motionCfg.Enable : blindCfg.Enable;
        EventHandler& e = section == 1 ? motionCfg.mEventHandler : blindCfg.mEventHandler;
        if (enable.Value()) {
            RowField(e, row).SetValue(s.On());
        } else {
            // With the alarm off a row cannot be turned on: its member is cleared and the switch
            // is put back.
            RowField(e, row).SetValue(false);
            s.SetOn(false);
        }
    }
    updateSwitchArray();
}

void SettingAlarmViewController::updateSwitchArray() {
    // CellForRow depends on this order: motion's rows 1 to 3 are at 3 to 5, those of the blocked
    // view at 7 to 9. The array is a copy, so it has to be refreshed after a change to the row
    // members, or rebuilt rows show old values.
    switchArray[0] = lossCfg.Enable.Value();
    switchArray[1] = lossCfg.mEventHandler.MessageEnable.Value();
    switchArray[2] = motionCfg.Enable.Value();
    switchArray[3] = motionCfg.mEventHandler.RecordEnable.Value();
    switchArray[4] = motionCfg.mEventHandler.SnapEnable.Value();
    switchArray[5] = motionCfg.mEventHandler.MessageEnable.Value();
    switchArray[6] = blindCfg.Enable.Value();
    switchArray[7] = blindCfg.mEventHandler.RecordEnable.Value();
    switchArray[8] = blindCfg.mEventHandler.SnapEnable.Value();
    switchArray[9] = blindCfg.mEventHandler.MessageEnable.Value();
}

void SettingAlarmViewController::showtableview() {
    if (!ilevelTableview) return;
    ilevelTableview->SetHidden(!ilevelTableview->Hidden());
    tableView->BringSubviewToFront(ilevelTableview.get());
}

void SettingAlarmViewController::chooseLevel(int row) {
    // kLevels is indexed with the row, so only 0 to 2 may pass. The record keeps its old level
    // until Save, and leaving the screen drops the choice.
    if (row < 0 || row > 2) return;
    if (btn) btn->SetTitle(ilevelArray[static_cast<size_t>(row)]);
    if (ilevelTableview) ilevelTableview->SetHidden(true);
    currentilevel = kLevels[row];
}

// ---- reads and writes ----

void SettingAlarmViewController::OnKivSDKResult(SWndMsg* msg) {
    ConfigControllerBase::OnKivSDKResult(msg);
}

void SettingAlarmViewController::OnGetConfig(CfgParam* p) {
    if (!p) return;
    if (p->ErrorCode() < 0) canSave = false;
    // The motion answer alone ends the progress started by initData; a code of 0 counts as a
    // failure here, and the return keeps the unread record from being shown.
    if (p->Name() == kMotion) {
        if (p->ErrorCode() <= 0) {
            Context().Errors().ShowNError(static_cast<int>(p->ErrorCode()), nullptr,
                                          std::string("Get Configuration Failed"));
            return;
        }
        alarmType.motion = motionCfg.Enable.Value();
        currentilevel = motionCfg.Level.Value();
        updateSwitchArray();
        ProgressHud::Shared().Dismiss();
        tableView->ReloadData();
    } else if (p->Name() == blindCfg.name.c_str()) {
        alarmType.cover = blindCfg.Enable.Value();
        updateSwitchArray();
    } else if (p->Name() == lossCfg.name.c_str()) {
        updateSwitchArray();
    }
}

void SettingAlarmViewController::saveChange() {
    if (ProgressHud::Shared().IsVisible()) return;
    for (EventHandler* e : {&motionCfg.mEventHandler, &blindCfg.mEventHandler, &lossCfg.mEventHandler})
        SetMasks(*e);
    if (motionCfg.Level.Value() != currentilevel) motionCfg.Level.SetValue(currentilevel);
    ProgressHud::Shared().Show(GUI::GUI_TS("Saving"));
    // Masks and level have to be in the records before this call, and Begin has to follow it,
    // because it counts the writes that are then pending.
    SetConfig();
    save_.Begin(*this);
    if (save_.Idle()) {
        // Nothing changed: no answer will come.
        ProgressHud::Shared().Dismiss();
        btnBackClicked();
    }
}

void SettingAlarmViewController::OnSetConfig(CfgParam* p) {
    // An answer the round does not wait for is dropped, so it cannot end the save early.
    if (!p || !save_.Answer(p->Name(), p->ErrorCode())) return;
    if (p->Name() == kMotion && p->ErrorCode() < 0)
        Context().Errors().ShowNError(static_cast<int>(p->ErrorCode()), nullptr, std::string("Set_Failed"));
    if (!save_.Idle()) return;
    // The motion record decides; without it, any failed record does.
    const bool ok = save_.Sent(kMotion) ? save_.Ok(kMotion) : save_.AllOk();
    // With motion written and accepted, the screen closes even if another record failed; with only
    // the other two in play, each one written has to be accepted.
    if (!ok) {
        // A negative motion code was already shown on arrival, so only a round without motion
        // reports here, with the first failed code in name order.
        if (!save_.Sent(kMotion))
            Context().Errors().ShowNError(static_cast<int>(save_.FirstError()), nullptr,
                                          std::string("Set_Failed"));
        return;
    }
    ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_s"));
    DismissViewController(true);
}

void SettingAlarmViewController::btnBackClicked() {
    // The progress is a shared object, not part of this screen, so it is taken down before the
    // screen closes.
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(true);
}
