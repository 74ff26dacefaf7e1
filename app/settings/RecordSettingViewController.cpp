/*
 * Shows one device's recording settings as a form and writes them back on Save. ViewDidLoad builds
 * the rows, registers the records and starts the reads; OnGetConfig copies each answer into the
 * controls. Choices then wait in the controls, in _numCommand and _recordLength, or directly in
 * cloudCfg, until saveDone moves them into the records and calls SetConfig. OnSetConfig collects
 * the write answers through save_ and closes the screen when the deciding ones succeeded. The
 * device clock takes a separate path: it is queried and set by SDK commands whose answers come to
 * OnKivSDKResult.
 */
#include "app/settings/RecordSettingViewController.h"

#include <algorithm>
#include <cstring>

#include "app/settings/SettingsBar.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LocalTime.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "platform/Application.h"
#include "platform/TimeZone.h"
#include "sdk/api/KivConfig.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/runtime/XErrors.h"

using namespace platform;

namespace {
constexpr int kReadWrite = 3;
constexpr int kRetOk = 100;
constexpr int kDays = 7;
constexpr int64_t kNoticeMs = 1000;
// These names go out with the SDK requests and are matched against szStr when the answers arrive.
// kTimeQuery is also the key of the time text inside its answer.
constexpr const char* kTimeQuery = "OPTimeQuery";
constexpr const char* kTimeSetting = "OPTimeSetting";
constexpr const char* kTimeZone = "System.TimeZone";
const Color kBlue = Color::RGB(98, 166, 216);
const Color kGrey = Color::RGB(244, 244, 244);
// The order is shared: ModeOf's result, _numCommand and the list row are all indexes into this
// table.
const char* const kModeKeys[3] = {"Func_Record_Never", "Func_Record_Always", "Func_Record_Link"};
// Row n here belongs to row n of kCloudValues, so the two tables must be reordered or extended
// together, along with the row counts in NumberOfRows and DidSelectRow.
const char* const kCloudKeys[5] = {"Func_Record_Never", "Alarm_time_main", "Alarm_time_sub", "Main_stream",
                                   "Sub_stream"};
// "EnableMsk" and "StreamType" of each cloud row (-1: left as it is).
const int kCloudValues[5][2] = {{0, -1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
}  // namespace

RecordSettingViewController::RecordSettingViewController() {
    if (AppShared()) deviceMac = AppShared()->PushSerial();
}

// Turns a zone text with its sign at index 3 into minutes with the sign reversed: "GMT+5:30" gives
// 5 * 60 + 30 = 330 and returns -330, while "GMT-3" returns 180. A text without a sign at that
// place returns 0.
int RecordSettingViewController::TimeZoneMinutes(const std::string& a) {
    if (a.size() < 4 || (a[3] != '+' && a[3] != '-')) return 0;
    auto number = [&](size_t* i) {
        int v = 0;
        // Advances the caller's index past the digits, so parsing can go on at a colon. The bound
        // on v stops after at most six significant digits, which keeps both v and the later 60 * h
        // within an int.
        for (; *i < a.size() && a[*i] >= '0' && a[*i] <= '9' && v < 100000; ++*i) v = v * 10 + (a[*i] - '0');
        return v;
    };
    size_t i = 4;
    const int h = number(&i);
    // The minutes of a zone such as "GMT+5:30" count too: the clock would
    // otherwise be set half an hour off.
    int m = 0;
    if (i < a.size() && a[i] == ':') {
        ++i;
        m = number(&i);
    }
    const int total = 60 * h + m;
    return a[3] == '+' ? -total : total;
}

// The settings object sits under a key equal to the "Name" value, so both must use the same
// constant.
std::string RecordSettingViewController::TimeZoneText(int timeMin) {
    PValue::Dict zone{{"timeMin", PValue(static_cast<int64_t>(timeMin))},
                      {"FirstUserTimeZone", PValue(static_cast<int64_t>(0))}};
    PValue::Dict root{
        {"SessionID", PValue("0x1234")}, {"Name", PValue(kTimeZone)}, {kTimeZone, PValue(zone)}};
    return Extention::dictionaryToJson(PValue(root));
}

// Maps a record's mode text and mask to an index into kModeKeys. A zero mask counts as never
// recording whatever the mode says; "ConfigRecord" with 7 gives 1 and with 6 gives 2. saveDone
// writes exactly these masks, so a saved choice reads back as the same row.
int RecordSettingViewController::ModeOf(const std::string& mode, int mask) {
    if (mode == "ClosedRecord" || mode == "Close" || mask == 0) return 0;
    if (mask == 7 && (mode == "ConfigRecord" || mode == "ManualRecord")) return 1;
    return 2;
}

// Local time in the format that SyncTime also sends; it stands in for the device's clock when the
// query fails.
std::string RecordSettingViewController::time() {
    return shell_common::LocalTimeText("%Y-%m-%d %H:%M:%S");
}

// ---- layout ----

void RecordSettingViewController::ViewDidLoad() {
    ConfigControllerBase::ViewDidLoad();
    // Needed before the layout: it decides whether the cloud row is built and whether the cloud
    // record is registered below.
    kind = Context().Marks().getLoginDeviceType();
    auto v = GetView();
    v->SetBackgroundColor(kGrey);
    v->AddSubview(MakeSettingsBar(
        weak_from_this(), GUI::GUI_TS("Configure_Video"), [this] { btnBackClicked(); },
        [this] { saveDone(); }));

    backView = std::make_shared<View>(Rect{0, 60, kScreenWidth, kScreenHeight - 60});
    v->AddSubview(backView);
    arrayRecord = {GUI::GUI_TS("Func_Record_Prerecord_Prompt"), GUI::GUI_TS("Func_Record_Length_Prompt"),
                   GUI::GUI_TS("Func_Record_Mode_Prompt"), GUI::GUI_TS("Func_Record_Audio_Prompt")};
    const char* const labels[4] = {"Prerecord", "Length", "Func_Record_Mode", "Func_Record_Audio"};
    const double rowH = 80;
    for (int r = 0; r < 4; ++r) {
        // Rows start at 10, 90, 170 and 250. Each field is 78 high and the 2-point line fills the
        // rest of the 80.
        const double y = 10 + rowH * r;
        auto field = std::make_shared<View>(Rect{10, y, kScreenWidth - 20, rowH - 2});
        field->SetBackgroundColor(Color::White());
        backView->AddSubview(field);
        field->AddSubview(std::make_shared<Label>(Rect{10, 5, 110, 30}, GUI::GUI_TS(labels[r])));
        auto prompt = std::make_shared<Label>(Rect{10, 40, 280, 36}, arrayRecord[static_cast<size_t>(r)]);
        prompt->SetFont(Font::System(12));
        prompt->SetTextColor(Color::Gray(0.67));
        prompt->SetNumberOfLines(0);
        field->AddSubview(prompt);
        auto line = std::make_shared<View>(Rect{10, y + rowH - 2, kScreenWidth - 20, 2});
        line->SetBackgroundColor(kGrey);
        backView->AddSubview(line);
        if (r < 2) {
            // Row 0 runs from 0 to 30 seconds, row 1 from 1 to 15 minutes; setLengthLabText
            // repeats the upper limit of 15.
            const float low = r == 0 ? 0 : 1, high = r == 0 ? 30 : 15;
            auto slider = std::make_shared<SettingsSlider>(Rect{120, 12, kScreenWidth - 220, 16}, low, high);
            slider->SetValue(low);
            auto num = std::make_shared<Label>(Rect{kScreenWidth - 90, 5, 60, 30});
            num->SetAlignment(TextAlignment::Center);
            field->AddSubview(slider);
            field->AddSubview(num);
            if (r == 0) {
                timeSlider = slider;
                timeNumLab = num;
                slider->AddTarget(weak_from_this(), kValueChanged,
                                  [this](Control&) { timeSliderValueChange(); });
                setTimeLabText(1);
            } else {
                lengthSlider = slider;
                lengthNumLab = num;
                slider->AddTarget(weak_from_this(), kValueChanged,
                                  [this](Control&) { lengthSliderValueChange(); });
                setLengthLabText(1);
            }
        } else if (r == 2) {
            // The button and its list go on backView, not into the row's field, because the open
            // list reaches past the row: with y = 170 it covers 217 to 337, over the sound row at
            // 250.
            _recordWay = AddChoiceRow(y, &_functionTV, kModeListTag);
            _recordWay->AddTarget(weak_from_this(), kTouchUpInside,
                                  [this](Control&) { btnRecordWayClicked(); });
        } else {
            VoiceSwch = std::make_shared<Switch>(Rect{kScreenWidth - 90, 5, 51, 31});
            VoiceSwch->SetOnTintColor(kBlue);
            VoiceSwch->SetBorderColor(Color::RGB(198, 199, 200));
            field->AddSubview(VoiceSwch);
        }
    }
    // The device's clock, 70 points under the sound row.
    const double timeY = 10 + rowH * 4 + 70 - 40;
    // timeY works out at 10 + 320 + 70 - 40 = 360.
    backView->AddSubview(std::make_shared<Label>(Rect{20, timeY, 140, 25}, GUI::GUI_TS("Device_Time")));
    auto syn = std::make_shared<Label>(Rect{20, timeY + 25, 150, 40}, GUI::GUI_TS("Time_Syn_Prompt"));
    syn->SetFont(Font::System(14));
    syn->SetNumberOfLines(0);
    backView->AddSubview(syn);
    cameraTimeLabel = std::make_shared<Label>(Rect{kScreenWidth - 180, timeY, 170, 40});
    cameraTimeLabel->SetFont(Font::System(16));
    cameraTimeLabel->SetTextColor(Color::RGB(139, 138, 252));
    backView->AddSubview(cameraTimeLabel);
    // An untitled button with the label's frame, added after it so that it lies on top: tapping
    // the shown time starts the clock sync.
    timeButton = std::make_shared<Button>(Rect{kScreenWidth - 180, timeY, 170, 40});
    timeButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { updateTimeClicked(); });
    backView->AddSubview(timeButton);
    if (kind == DeviceKind::kLife) {
        const double cloudY = timeY + 80;
        backView->AddSubview(std::make_shared<Label>(Rect{20, cloudY, 140, 37}, GUI::GUI_TS("CloudVideo")));
        // AddChoiceRow adds 10 to the y it gets, so 10 is taken off here to keep the button level
        // with its label at cloudY.
        _cloudRecordWay = AddChoiceRow(cloudY - 10, &cloudTV, kCloudListTag);
        _cloudRecordWay->AddTarget(weak_from_this(), kTouchUpInside,
                                   [this](Control&) { btnCloudRecordWayClicked(); });
    }
    // The lists lie over everything below them.
    backView->BringSubviewToFront(_functionTV.get());
    // cloudTV stays null unless the cloud row was built.
    if (cloudTV) backView->BringSubviewToFront(cloudTV.get());

    // OnGetConfig recognises the encode record by this same string.
    encordCfg.SetName("Simplify.Encode");
    if (kind == DeviceKind::kLife) AddConfig(CfgParam::initWithName(deviceMac, &cloudCfg, 0, kReadWrite));
    AddConfig(CfgParam::initWithName(deviceMac, &recordCfg, 0, kReadWrite));
    AddConfig(CfgParam::initWithName(deviceMac, &encordCfg, -1, kReadWrite));
    GetConfig();
    // The clock is not a config record, so it is asked for separately and its answer arrives in
    // OnKivSDKResult.
    KIV_DevCmdGeneral(MsgHandle(), deviceMac.c_str(), DEVPTL_TIME_QUERY_REQ, kTimeQuery, 0, kCmdTimeoutMs,
                      nullptr, 0, -1, 0);
    // Stays up until the "Record" answer dismisses it. saveDone returns while it is visible, so a
    // Save can't write the records before that answer has filled them.
    ProgressHud::Shared().Show();
}

// Builds a choice button and its hidden drop-down list, stores the list through the pointer and
// returns the button without an action, which the caller adds. The tag picks the content and the
// height: 3 rows of 40 make 120, 5 make 200. It has to be set before ReloadData, since
// NumberOfRows reads it.
std::shared_ptr<Button> RecordSettingViewController::AddChoiceRow(double y, std::shared_ptr<TableView>* list,
                                                                  int tag) {
    auto b = std::make_shared<Button>(Rect{kScreenWidth - 170, y + 10, 150, 37});
    b->SetCornerRadius(8);
    b->SetBackgroundColor(Color::White());
    b->SetTitleColor(Color::Black());
    b->SetTitleFont(Font::System(16));
    b->SetImage("subscript.png");
    backView->AddSubview(b);
    *list = std::make_shared<TableView>(
        Rect{kScreenWidth - 170, y + 47, 150, tag == kModeListTag ? 120.0 : 200.0});
    (*list)->SetTag(tag);
    (*list)->SetBorderColor(Color::Gray(0.6));
    (*list)->SetBorderWidth(1);
    (*list)->SetRowHeight(40);
    (*list)->SetHidden(true);
    (*list)->SetBackgroundColor(Color::White());
    // shared_from_this needs an existing shared_ptr owner, so this can't run from the constructor.
    // The list gets weak references because the controller itself holds the list, and strong ones
    // would form a cycle.
    auto me = std::dynamic_pointer_cast<RecordSettingViewController>(shared_from_this());
    (*list)->SetDataSource(std::weak_ptr<TableViewDataSource>(me));
    (*list)->SetDelegate(std::weak_ptr<TableViewDelegate>(me));
    (*list)->ReloadData();
    backView->AddSubview(*list);
    return b;
}

void RecordSettingViewController::setTimeLabText(int seconds) {
    timeNumLab->SetText(std::to_string(seconds) + GUI::GUI_TS("s"));
}

void RecordSettingViewController::setLengthLabText(int minutes) {
    // The cap applies to the text alone. A device value of 60 shows as 15, yet _recordLength keeps
    // 60 and Save leaves the record's length as it was unless the slider handler changes it.
    lengthNumLab->SetText(std::to_string(std::min(minutes, 15)) + GUI::GUI_TS("min"));
}

void RecordSettingViewController::timeSliderValueChange() {
    // The cast drops the fraction, so 7.9 shows as 7. saveDone casts the same slider value the
    // same way, which keeps the label and the saved seconds equal.
    setTimeLabText(static_cast<int>(timeSlider->Value()));
}

void RecordSettingViewController::lengthSliderValueChange() {
    // Unlike the prerecord time, the length is kept in a member, and saveDone takes it from there
    // instead of from the slider.
    _recordLength = static_cast<int>(lengthSlider->Value());
    setLengthLabText(_recordLength);
}

// ---- the lists ----

void RecordSettingViewController::btnRecordWayClicked() {
    _functionTV->SetHidden(false);
}

void RecordSettingViewController::btnCloudRecordWayClicked() {
    if (cloudTV) cloudTV->SetHidden(false);
}

int RecordSettingViewController::NumberOfRows(TableView& t, int) {
    // These counts bound the table lookups in CellForRow, which does no range check of its own.
    return t.Tag() == kModeListTag ? 3 : t.Tag() == kCloudListTag ? 5 : 0;
}

std::shared_ptr<TableViewCell> RecordSettingViewController::CellForRow(TableView& t, IndexPath p) {
    auto cell = std::make_shared<TableViewCell>("MyCell");
    const char* key = t.Tag() == kModeListTag ? kModeKeys[p.row] : kCloudKeys[p.row];
    cell->TextLabel()->SetText(GUI::GUI_TS(key));
    return cell;
}

// A mode choice waits in _numCommand until Save, while a cloud choice changes cloudCfg at once and
// goes out with the next SetConfig. Leaving with the back button sends neither.
void RecordSettingViewController::DidSelectRow(TableView& t, IndexPath p) {
    if (t.Tag() == kModeListTag && p.row >= 0 && p.row < 3) {
        _numCommand = p.row;
        _recordWay->SetTitle(GUI::GUI_TS(kModeKeys[p.row]));
        _functionTV->SetHidden(true);
    } else if (t.Tag() == kCloudListTag && p.row >= 0 && p.row < 5) {
        cloudCfg.EnableMsk.SetValue(kCloudValues[p.row][0]);
        // "Never" has -1 here, so the stream chosen earlier stays in the record while recording is
        // switched off.
        if (kCloudValues[p.row][1] >= 0) cloudCfg.StreamType.SetValue(kCloudValues[p.row][1]);
        _cloudRecordWay->SetTitle(GUI::GUI_TS(kCloudKeys[p.row]));
        cloudTV->SetHidden(true);
    }
}

// ---- reads ----

void RecordSettingViewController::OnInitAutoUI(CfgParam*) {
    // The sound switch is filled and taken by hand (OnGetConfig, saveDone):
    // bound to both flags it would rewrite the sub stream's flag on every
    // Save, also when the user left the switch alone.
}

// Runs once for each record answer and tells the records apart by name, so the answers may arrive
// in any order.
void RecordSettingViewController::OnGetConfig(CfgParam* p) {
    ConfigControllerBase::OnGetConfig(p);
    if (!p) return;
    if (p->Name() == "Simplify.Encode" && p->ErrorCode() >= 1) {
        if (Simplify_Encode* e = encordCfg.GetAt(0)) {
            // Remembers the main stream's flag as loaded. If this read fails, voiceShown_ stays
            // empty and saveDone leaves both sound flags alone.
            voiceShown_ = e->MainFormat.AudioEnable.Value();
            VoiceSwch->SetOn(*voiceShown_);
        }
    } else if (p->Name() == "Record") {
        if (p->ErrorCode() <= 0) {
            Context().Errors().ShowNError(static_cast<int>(p->ErrorCode()), nullptr,
                                          std::string("Get Configuration Failed"));
            return;
        }
        ProgressHud::Shared().Dismiss();
        // The first mask of day 0 stands for the whole week on screen. A missing entry counts as
        // 0, which ModeOf shows as never recording.
        JObjArray<JIntHex>* day0 = recordCfg.Mask.GetAt(0);
        const int mask = day0 && day0->GetAt(0) ? day0->GetAt(0)->Value() : 0;
        _numCommand = ModeOf(recordCfg.RecordMode.Value(), mask);
        _recordWay->SetTitle(GUI::GUI_TS(kModeKeys[_numCommand]));
        _recordLength = recordCfg.PacketLength.Value();
        lengthSlider->SetValue(static_cast<float>(_recordLength));
        setLengthLabText(_recordLength);
        const int pre = recordCfg.PreRecord.Value();
        timeSlider->SetValue(static_cast<float>(pre));
        setTimeLabText(pre);
    } else if (p->Name() == "NetWork.CloudStorage" && p->ErrorCode() > 0 && _cloudRecordWay) {
        // The reverse of kCloudValues: mask 1 with a non-zero stream type gives "Alarm_time_sub".
        // A mask outside 0 to 2 leaves the title unchanged.
        const int msk = cloudCfg.EnableMsk.Value();
        const bool sub = cloudCfg.StreamType.Value() != 0;
        if (msk == 0)
            _cloudRecordWay->SetTitle(GUI::GUI_TS("Func_Record_Never"));
        else if (msk == 1)
            _cloudRecordWay->SetTitle(GUI::GUI_TS(sub ? "Alarm_time_sub" : "Alarm_time_main"));
        else if (msk == 2)
            _cloudRecordWay->SetTitle(GUI::GUI_TS(sub ? "Sub_stream" : "Main_stream"));
    }
}

// ---- Save ----

void RecordSettingViewController::saveDone() {
    // A visible progress display means that a load or an earlier save is still running, so a
    // second tap must not start another write.
    if (ProgressHud::Shared().IsVisible()) return;
    if (!canSave) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("set_failure"), kNoticeMs);
        return;
    }
    if (_numCommand == 0) {
        // Masks and time sections are left as they are: the mode text alone makes ModeOf return 0.
        recordCfg.RecordMode.SetValue("ClosedRecord");
    } else {
        // "Always" read from a "ManualRecord" device is also saved as "ConfigRecord"; ModeOf
        // treats both alike when the mask is 7.
        recordCfg.RecordMode.SetValue("ConfigRecord");
        // One choice covers the whole week: the first mask and first time section of each day are
        // set, and further entries in a day keep their values. Missing entries are skipped.
        for (int d = 0; d < kDays; ++d) {
            if (JObjArray<JIntHex>* masks = recordCfg.Mask.GetAt(d); masks && masks->GetAt(0))
                SetHexIfChanged(*masks->GetAt(0), _numCommand == 1 ? 7 : 6);
            if (JObjArray<JStrObj>* times = recordCfg.TimeSection.GetAt(d); times && times->GetAt(0))
                if (std::strcmp(times->GetAt(0)->Value(), kWholeDay) != 0)
                    times->GetAt(0)->SetValue(kWholeDay);
        }
    }
    if (recordCfg.PacketLength.Value() != _recordLength) recordCfg.PacketLength.SetValue(_recordLength);
    // Both sound flags follow the switch once the user moved it.
    if (Simplify_Encode* e = encordCfg.GetAt(0); e && voiceShown_ && VoiceSwch->On() != *voiceShown_) {
        e->ExtraFormat.AudioEnable.SetValue(VoiceSwch->On());
        e->MainFormat.AudioEnable.SetValue(VoiceSwch->On());
    }
    const int pre = static_cast<int>(timeSlider->Value());
    if (recordCfg.PreRecord.Value() != pre) recordCfg.PreRecord.SetValue(pre);
    ProgressHud::Shared().Show(GUI::GUI_TS("Saving"));
    // All edits to the records must be done by this point, since this call starts the writes.
    SetConfig();
    save_.Begin(*this);
    if (save_.Idle()) {
        // Nothing changed: no answer will come.
        ProgressHud::Shared().Dismiss();
        // Closes the screen here because OnSetConfig, which otherwise does so, won't be called.
        btnBackClicked();
    }
}

// Runs once per write answer, skips answers that save_ does not accept, and judges the save as a
// whole when none is outstanding. A failed "Record" is reported as soon as it arrives.
void RecordSettingViewController::OnSetConfig(CfgParam* p) {
    if (!p || !save_.Answer(p->Name(), p->ErrorCode())) return;
    if (p->Name() == "Record" && p->ErrorCode() < 1)
        Context().Errors().ShowNError(static_cast<int>(p->ErrorCode()), nullptr, std::string("Save Failed"));
    if (!save_.Idle()) return;
    // "Record" decides; without it, any failed record does.
    const bool ok = save_.Sent("Record") ? save_.Ok("Record") : save_.AllOk();
    if (!ok) {
        // A failed "Record" has already shown its error above, so the message here is for saves
        // that did not include it. The screen stays open, with the choices still in place.
        if (!save_.Sent("Record"))
            Context().Errors().ShowNError(static_cast<int>(save_.FirstError()), nullptr,
                                          std::string("Save Failed"));
        return;
    }
    ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_s"));
    DismissViewController(true);
}

void RecordSettingViewController::btnBackClicked() {
    // The progress display is shared by the whole app and would otherwise outlive this screen.
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(true);
}

// ---- device time ----

void RecordSettingViewController::updateTimeClicked() {
    auto me = std::dynamic_pointer_cast<RecordSettingViewController>(shared_from_this());
    auto a = std::make_shared<AlertView>(GUI::GUI_TS("Time_Syn"), "", std::weak_ptr<AlertViewDelegate>(me),
                                         GUI::GUI_TS("Cancel"), std::vector<std::string>{GUI::GUI_TS("OK")});
    a->Show();
}

void RecordSettingViewController::ClickedButtonAtIndex(AlertView&, int index) {
    // Index 0 is the cancel button; 1 is "OK", the first of the other titles.
    if (index == 1) SyncTime();
}

// Sends the zone and then the local time as two separate requests. The second does not wait for
// the first one's answer, so either can fail on its own, and OnKivSDKResult reports each by name.
void RecordSettingViewController::SyncTime() {
    const std::string zone = TimeZoneText(TimeZoneMinutes(TimeZoneAbbreviation()));
    KIV_DevSetConfigJson(MsgHandle(), deviceMac.c_str(), kTimeZone, zone.c_str(),
                         static_cast<int>(zone.size()), -1, kTimeoutMs, 0);
    const std::string now = shell_common::LocalTimeText("%Y-%m-%d %H:%M:%S");
    const std::string text = std::string("{\"Name\":\"OPTimeSetting\",\"OPTimeSetting\":\"") + now + "\"}";
    // Length 0: the text goes with its NUL.
    KIV_DevCmdGeneral(MsgHandle(), deviceMac.c_str(), DEVPTL_SYS_MANAGER_REQ, kTimeSetting, 0, kCmdTimeoutMs,
                      text.c_str(), 0, -1, 0);
}

void RecordSettingViewController::OnKivSDKResult(SWndMsg* msg) {
    ConfigControllerBase::OnKivSDKResult(msg);
    // The name may be null, and building a std::string from a null pointer is undefined, so it
    // becomes an empty text that matches none of the names below.
    const std::string name = msg->szStr ? msg->szStr : "";
    if (msg->id == EMSG_DEV_SET_CONFIG_JSON && name == kTimeZone) {
        // Success is silent here; the visible confirmation comes with the answer to the time
        // setting.
        if (msg->param1 < 0) ProgressHud::Shared().ShowError(GUI::GUI_TS("Setup failed"));
        return;
    }
    if (msg->id != EMSG_DEV_CMD_EN) return;
    if (msg->pObject) AppLog(name + " answer: " + JsonMaskSecrets(msg->pObject).c_str());
    // A negative param1 is an SDK failure, so the body is not parsed. The empty result makes ok
    // false, and both kinds of failure share the branches below.
    auto dict = msg->param1 < 0 ? std::nullopt : XValue::ToDictionary(msg->pObject);
    // A device answer whose "Ret" is not 100 failed.
    const bool ok = dict && XValue::GetIntValue(dict, "Ret") == kRetOk;
    if (name == kTimeQuery) {
        cameraTimeLabel->SetText(ok ? XValue::GetStrValue(dict, kTimeQuery).AsString() : time());
    } else if (name == kTimeSetting) {
        if (!ok) {
            // A device can refuse with a "Ret" other than 100 while param1 is not negative. There
            // is no SDK error code to show then, so EE_FAILED is used.
            Context().Errors().ShowNError(static_cast<int>(msg->param1 < 0 ? msg->param1 : EE_FAILED),
                                          kTimeSetting, GUI::GUI_TS("Get_F"));
            return;
        }
        // The device has just accepted the local time, so the label takes it from here without a
        // new query.
        cameraTimeLabel->SetText(time());
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Get_S"), kNoticeMs);
    }
}
