/*
 * Shows a device's storage sizes, switches what recording does when the disk is full, and formats
 * the partitions. Opening the screen registers and reads four records; OnGetConfig turns each
 * answer into texts, chart or button states. On sports cameras that overwrite, the General.General
 * answer leads on to a JSON query and then to Simplify.Encode, which yields the picture count and
 * recording time. Switch taps go through FlipPair and end in OnSetConfig. Formatting passes two
 * alerts, then StartFormat sends one request per partition, and outstandingFormats with
 * _ifFormatDisk tracks the answers in OnKivSDKResult.
 */
#include "app/settings/HardDiskInformationVCViewController.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/XValue.h"
#include "platform/Application.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {
constexpr int kReadTimeoutMs = 5000;
constexpr double kBarBottom = 64;
// Equals 300 / 1024, so a picture is counted as 300 KB: 1000 MB of free space gives 3413 pictures.
constexpr float kMbPerPicture = 0.29296875f;
const char* const kStorageInfo = "StorageInfo";
const char* const kManager = "OPStorageManager";
const char* const kGeneral = "General.General";
const char* const kGlobal = "StorageGlobal";
const char* const kEncode = "Simplify.Encode";
const char* const kOriginVideo = "NetWork.SetEnableVideo";

// The format must hold exactly one floating-point conversion, as just one double is passed. Text
// beyond 63 characters is cut off by snprintf.
std::string Printf(const char* format, double v) {
    char buf[64];
    snprintf(buf, sizeof buf, format, v);
    return buf;
}

// A read answer ends the loading indicator, not a result shown on it.
void EndLoading() {
    if (ProgressHud::Shared().GetKind() == HudKind::Progress) ProgressHud::Shared().Dismiss();
}

// Any number of lines, sized to fit its text.
float Mb(JIntHex& v) {
    // Goes through uint32_t so that a size with its top bit set stays positive: 0x80000000 becomes
    // 2147483648, not a negative number.
    return static_cast<float>(static_cast<uint32_t>(v.Value()));
}
}  // namespace

// ---- the screen ----

HardDiskInformationVCViewController::HardDiskInformationVCViewController() {
    // The serial may still be empty after this; requestDeviceInfo then asks for it again.
    if (AppShared()) deviceMac = AppShared()->PushSerial();
}

// The order matters: initParameters sets isSportCamera, which the table uses to pick its rows, and
// initShowView makes the chart and buttons that the answers to requestDeviceInfo write to.
void HardDiskInformationVCViewController::ViewDidLoad() {
    ConfigControllerBase::ViewDidLoad();
    initParameters();
    createNavigationBar();
    initShowView();
    requestDeviceInfo();
}

void HardDiskInformationVCViewController::initParameters() {
    _ifFormatDisk = false;
    _ifOriginRecord = false;
    isSportCamera = Context().Marks().getLoginDeviceType() == DeviceKind::kSportsCamera;
}

void HardDiskInformationVCViewController::createNavigationBar() {
    auto v = GetView();
    v->SetBackgroundColor(Color::White());
    auto bar = std::make_shared<View>(Rect{0, 20, kScreenWidth, 44});
    bar->AddSubview(std::make_shared<ImageView>(Rect{10, 12, 20, 20}, "black_back.png"));
    backButton = std::make_shared<Button>(Rect{0, 0, 60, 44});
    backButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnBackClicked(); });
    bar->AddSubview(backButton);
    auto title = std::make_shared<Label>(Rect{60, 0, kScreenWidth - 120, 44}, GUI::GUI_TS("harddisk_info"));
    title->SetAlignment(TextAlignment::Center);
    bar->AddSubview(title);
    v->AddSubview(bar);
}

void HardDiskInformationVCViewController::initShowView() {
    // Chart, table and footer share the height below the bar. On a 320-point-wide screen the chart
    // is 180 high, the table starts at 244, and it ends where the 100-point footer begins.
    const double chartHeight = kScreenWidth / 2 + 20;
    // The chart above the rows, the format button below them.
    // No video partition until the storage information arrives.
    _customView = std::make_shared<ContextView>(Rect{0, kBarBottom, kScreenWidth, chartHeight}, 2);
    _customView->SetBackgroundColor(Color::White());
    GetView()->AddSubview(_customView);
    const double tableTop = kBarBottom + chartHeight;
    _tbDevManage =
        std::make_shared<TableView>(Rect{0, tableTop, kScreenWidth, kScreenHeight - tableTop - 100});
    auto footer = std::make_shared<View>(Rect{0, kScreenHeight - 100, kScreenWidth, 100});
    formatButton = std::make_shared<Button>(Rect{kScreenWidth * 0.1, 30, kScreenWidth * 0.8, 40});
    formatButton->SetCornerRadius(3);
    formatButton->SetBorderWidth(1);
    formatButton->SetTitle(GUI::GUI_TS("format"));
    formatButton->SetTitleColor(Color::Black());
    formatButton->SetTitleFont(Font::System(20));
    formatButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { clean(); });
    footer->AddSubview(formatButton);
    GetView()->AddSubview(footer);
    // Registered before the ReloadData at the end of this method, so the first rows can already be
    // dequeued.
    _tbDevManage->RegisterCell("ManageCell",
                               [](const std::string& id) { return std::make_shared<MZManageDevCell>(id); });
    auto me = std::dynamic_pointer_cast<HardDiskInformationVCViewController>(shared_from_this());
    _tbDevManage->SetDataSource(std::weak_ptr<TableViewDataSource>(me));
    _tbDevManage->SetDelegate(std::weak_ptr<TableViewDelegate>(me));
    GetView()->AddSubview(_tbDevManage);

    // Makes a stop/overwrite pair and stores it through the references. The views get no parent
    // here; CellForRow puts the first pair into its row. "sample" is copied into the tap handlers
    // and selects which record a tap writes.
    auto pair = [this](std::shared_ptr<Button>& stop, std::shared_ptr<Label>& stopLabel,
                       std::shared_ptr<Button>& over, std::shared_ptr<Label>& overLabel, bool sample) {
        stop = std::make_shared<Button>(Rect{kScreenWidth - 170, 15, 20, 20});
        over = std::make_shared<Button>(Rect{kScreenWidth - 85, 15, 20, 20});
        for (auto& b : {stop, over}) {
            b->SetImage("manage_cell_unselected.png");
            b->SetImage("manage_cell_selected.png", kStateSelected);
        }
        // Boxes and texts are laid out from the right edge: box from -170 to -150, text from -148
        // to -88, second box from -85 to -65, text from -63 to -3. Widening one means moving its
        // neighbours.
        stopLabel = std::make_shared<Label>(Rect{kScreenWidth - 148, 10, 60, 30}, GUI::GUI_TS("stop_write"));
        overLabel = std::make_shared<Label>(Rect{kScreenWidth - 63, 10, 60, 30}, GUI::GUI_TS("over_write"));
        // Beside its box in 60 points: "Stop recording" on two lines of 12.
        for (auto& l : {stopLabel, overLabel}) {
            l->SetFont(Font::System(12));
            l->SetNumberOfLines(2);
        }
        stop->AddTarget(weak_from_this(), kTouchUpInside,
                        [this, sample](Control&) { sample ? btnStopClickedSample() : btnStopClicked(); });
        over->AddTarget(weak_from_this(), kTouchUpInside, [this, sample](Control&) {
            sample ? btnCirculateClickedSample() : btnCirculateClicked();
        });
    };
    pair(_btnStop, _lbStop, _btnCirculate, _lbCircute, false);
    pair(_btnStop1, _lbStop1, _btnCirculate1, _lbCircute1, true);
    _tbDevManage->ReloadData();
}

// The record's name is the key for registering, reading and matching the answer, so it must be set
// before this call. The record is passed as a plain pointer and must live as long as the
// registration, which is why the records are members.
void HardDiskInformationVCViewController::Register(JObject* record) {
    AddConfig(std::make_shared<CfgParam>(record->name.c_str(), deviceMac, -1, record, true, false));
    GetConfig(record->name.c_str());
}

void HardDiskInformationVCViewController::requestDeviceInfo() {
    if (AppShared() && deviceMac.empty()) deviceMac = AppShared()->PushSerial();
    ProgressHud::Shared().Show();
    // Named first, because Register uses the name and OnGetConfig compares answers with the same
    // constant.
    storageInfo.SetName(kStorageInfo);
    for (JObject* r : std::initializer_list<JObject*>{&storageInfo, &storageManager, &generalInfo, &global})
        Register(r);
}

std::shared_ptr<TableViewCell> HardDiskInformationVCViewController::CellForRow(TableView& t, IndexPath p) {
    auto cell = std::dynamic_pointer_cast<MZManageDevCell>(t.DequeueReusableCell("ManageCell"));
    if (!cell) cell = std::make_shared<MZManageDevCell>("ManageCell");
    // Sports cameras show rows 0, 3 and 4.
    int row = p.row;
    // Row 1 becomes 3 and row 2 becomes 4, so the video and picture sizes are skipped and the
    // tables below work for both kinds of device.
    if (isSportCamera && row >= 1) row += 2;
    static const char* const kIcons[] = {"storage_cell_icon.png", "", "", "system_storage_cell_icon.png",
                                         "full_storage_cell_icon.png"};
    static const char* const kTitles[] = {TS_KEY("total_size"), TS_KEY("video_size"), TS_KEY("picture_size"),
                                          TS_KEY("surplus_size"), TS_KEY("hdd_full")};
    // The three arrays have five entries each; an index outside them returns the cell without
    // filling it.
    if (row < 0 || row > 4) return cell;
    cell->iconImage->SetImage(kIcons[row]);
    cell->lbTitle->SetText(GUI::GUI_TS(kTitles[row]));
    // Pointers to the members, rebuilt on each call, so a reload shows the current texts. The last
    // row has no value of its own and shows the buttons instead.
    const std::string* values[] = {&_totalTitleLab, &_videoCapcity, &_imageCapcity, &_systemCapcity, nullptr};
    cell->lbValue->SetText(values[row] ? *values[row] : "");
    if (row == 4) {
        for (auto v :
             std::initializer_list<std::shared_ptr<View>>{_btnStop, _lbStop, _btnCirculate, _lbCircute}) {
            // There is one set of these controls, so it is taken out of the cell that held it
            // before it goes into this one.
            v->RemoveFromSuperview();
            cell->ContentView()->AddSubview(v);
        }
    }
    return cell;
}

// "used" is a fraction of the whole, while "total" and "free" are in MB. Texts already written to
// the old chart's legend are not carried over, so they have to be set again after this call.
void HardDiskInformationVCViewController::onGo(float used, float total, float free) {
    // The chart draws once: new values take a new one in its place.
    auto chart = std::make_shared<ContextView>(_customView->Frame(), used, total, free);
    const auto& views = GetView()->Subviews();
    // Found before the old chart is removed, since "views" refers to the live list. Inserting at
    // the same index keeps the chart's place in the stacking order.
    const size_t at = static_cast<size_t>(std::find(views.begin(), views.end(), _customView) - views.begin());
    _customView->RemoveFromSuperview();
    GetView()->InsertSubview(chart, at);
    _customView = chart;
}

void HardDiskInformationVCViewController::OnGetConfig(CfgParam* p) {
    ConfigControllerBase::OnGetConfig(p);
    // An error code under 1 is a failed read, and the values on screen stay as they are.
    if (!p || p->ErrorCode() < 1) return;
    if (p->Name() == kStorageInfo) {
        EndLoading();
        // Read again after each storage answer: on sports cameras this starts the chain that
        // refills the legend with the new free space.
        GetConfig(kGeneral);
        // The storage record is read again after a format, so without this reset the sizes would
        // add up over the reads.
        _totalStorage = _freeStorage = _videoTotalStorage = _videoFreeStorage = _imgTotalStorage =
            _imgFreeStorage = 0;
        // Sums over the disks, with partition 0 counted as video and partition 1 as pictures. Two
        // disks with 1000 MB and 200 MB partitions give 2000 MB of video, 400 MB of pictures and
        // 2400 MB in total.
        for (int i = 0; i < storageInfo.GetCount() && i < kMaxDisks; ++i) {
            auto& parts = storageInfo.GetAt(i)->Partition;
            if (parts.GetCount() >= 1) {
                _videoTotalStorage += Mb(parts.GetAt(0)->TotalSpace);
                _videoFreeStorage += Mb(parts.GetAt(0)->RemainSpace);
            }
            if (parts.GetCount() >= 2) {
                _imgTotalStorage += Mb(parts.GetAt(1)->TotalSpace);
                _imgFreeStorage += Mb(parts.GetAt(1)->RemainSpace);
            }
            // The total takes in further partitions as well, so it can exceed video plus pictures.
            for (int j = 0; j < parts.GetCount() && j < kMaxPartitions; ++j) {
                _totalStorage += Mb(parts.GetAt(j)->TotalSpace);
                _freeStorage += Mb(parts.GetAt(j)->RemainSpace);
            }
        }
        // Keeps the used share passed to the chart from going below zero.
        if (_videoFreeStorage > _videoTotalStorage) _videoFreeStorage = _videoTotalStorage;
        _totalTitleLab = changeCapcity(_totalStorage);
        _videoCapcity = changeCapcity(_videoTotalStorage);
        _imageCapcity = changeCapcity(_imgTotalStorage);
        // Sports cameras count free video space alone; other devices add the free picture space.
        _systemCapcity =
            changeCapcity(isSportCamera ? _videoFreeStorage : _videoFreeStorage + _imgFreeStorage);
        // Guards the division. With 2000 MB in total and 500 MB free the used share is 0.75; with
        // no video space the current chart stays.
        if (_videoTotalStorage != 0)
            onGo((_videoTotalStorage - _videoFreeStorage) / _videoTotalStorage, _videoTotalStorage,
                 _videoFreeStorage);
        _tbDevManage->ReloadData();
    } else if (p->Name() == kGeneral) {
        EndLoading();
        ShowOverWrite();
    } else if (p->Name() == kManager) {
        // The total row keeps its size.
        if (_ifFormatDisk) {
            onGo(0.01f, _videoTotalStorage, _videoFreeStorage);
            GetConfig(kStorageInfo);
            _ifFormatDisk = false;
        }
    } else if (p->Name() == kGlobal) {
        _sampleCover = global.KeyOverWrite.Value();
        // The two boxes are set to opposite states, so exactly one is selected whatever value was
        // read.
        _btnCirculate1->SetSelected(_sampleCover);
        _btnStop1->SetSelected(!_sampleCover);
    } else if (p->Name() == kEncode) {
        EndLoading();
        // The bit rate stays 1024 unless the Enable answer was 1; then the main and extra streams
        // are added. A missing encode entry gives 0, which skips the recording time below.
        int64_t rate = 1024;
        if (_ifOriginRecord) {
            Simplify_Encode* e = encodeCfgs.GetAt(0);
            rate =
                e ? int64_t(e->MainFormat.Video.BitRate.Value()) + e->ExtraFormat.Video.BitRate.Value() : 0;
        }
        const auto pictures = static_cast<int>(_videoFreeStorage / kMbPerPicture);
        _customView->lbStorageAbilityPhoto->SetText(GUI::GUI_TS("Can_be_saved") + std::to_string(pictures) +
                                                    GUI::GUI_TS("page") + GUI::GUI_TS("photo"));
        // Called after each text change, so the legend is laid out for the new text.
        _customView->FitLegend();
        if (rate > 0) {
            // Below 1024 kbit/s the whole-megabit rate would be 0.
            const auto free = static_cast<int64_t>(_videoFreeStorage);
            // Free MB times 8 gives megabits, divided by the rate. At 2560 the rate is cut to 2,
            // so 30000 MB gives 8 * 15000 = 120000 seconds. At 512 the other branch gives 8 *
            // (1000 * 1024 / 512) = 16000 seconds for 1000 MB.
            const int64_t seconds = rate >= 1024 ? 8 * (free / (rate / 1024)) : 8 * (free * 1024 / rate);
            _customView->lbStorageAbilityVideo->SetText(RecordTimeText(static_cast<int>(seconds)));
            _customView->FitLegend();
        }
    }
}

// Runs after a read and after a successful write, so the boxes follow the record. A value other
// than "StopRecord" counts as overwriting, and in that case the recording time is asked for too.
void HardDiskInformationVCViewController::ShowOverWrite() {
    const bool stop = std::string(generalInfo.OverWrite.Value()) == "StopRecord";
    _btnStop->SetSelected(stop);
    _btnCirculate->SetSelected(!stop);
    if (!stop) getOriginRecordAbility();
}

void HardDiskInformationVCViewController::getOriginRecordAbility() {
    if (!isSportCamera) return;
    // Sent directly, not through a registered record, so its answer is picked out by name in
    // OnKivSDKResult and not in OnGetConfig.
    KIV_DevGetConfigJson(MsgHandle(), deviceMac.c_str(), kOriginVideo, 1024, -1, kReadTimeoutMs, 0);
}

void HardDiskInformationVCViewController::OnKivSDKResult(SWndMsg* msg) {
    ConfigControllerBase::OnKivSDKResult(msg);
    const std::string name = msg->szStr;
    if (msg->id == EMSG_DEV_GET_CONFIG_JSON && name == kOriginVideo && msg->param1 >= 0) {
        auto dict = XValue::ToDictionary(msg->pObject);
        if (!dict) return;
        // Must be stored before Simplify.Encode is read, because that answer uses it to choose the
        // bit rate. A missing Enable counts as off.
        _ifOriginRecord = XValue::GetIntValue2(dict, kOriginVideo, "Enable", 0) == 1;
        encodeCfgs.SetName(kEncode);
        Register(&encodeCfgs);
        GetConfig(kEncode);  // a second registration is ignored: read again
        return;
    }
    // From here on only answers to format requests count; with none outstanding, other writes of
    // this record are ignored.
    if (msg->id != EMSG_DEV_SET_CONFIG_JSON || name != kManager || outstandingFormats <= 0) return;
    --outstandingFormats;
    // The first success draws the nearly empty chart and clears the flag, so later successes do
    // not draw it again.
    if (msg->param1 >= 0 && _ifFormatDisk) {
        onGo(0.001f, _videoTotalStorage, _videoFreeStorage);
        _ifFormatDisk = false;
    }
    // The result is reported once, after the last expected answer.
    if (outstandingFormats > 0) return;
    // Still set means that none of the answers was a success; a single success has cleared it.
    if (_ifFormatDisk) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("format_f"));
        return;
    }
    ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("format_s"));
    // Replaces the provisional chart with the sizes the device now reports.
    GetConfig(kStorageInfo);
}

// Both boxes of a pair end up here, and a tap on either one flips both, so they stay opposite. The
// screen changes first and the write follows.
void HardDiskInformationVCViewController::FlipPair(bool sample) {
    auto& stop = sample ? _btnStop1 : _btnStop;
    auto& over = sample ? _btnCirculate1 : _btnCirculate;
    const char* name = sample ? kGlobal : kGeneral;
    auto p = GetConfigParam(name);
    stop->SetSelected(!stop->Selected());
    over->SetSelected(!over->Selected());
    if (!p || !p->CfgTmp()) {
        // Never read: there is nothing to write it over.
        stop->SetSelected(!stop->Selected());
        over->SetSelected(!over->Selected());
        ProgressHud::Shared().ShowError(GUI::GUI_TS("set_failure"));
        return;
    }
    // Taken from the box after the flip, so the record gets the state now shown.
    if (sample)
        global.KeyOverWrite.SetValue(over->Selected() ? 1 : 0);
    else
        generalInfo.OverWrite.SetValue(over->Selected() ? "OverWrite" : "StopRecord");
    ProgressHud::Shared().Show("", HudMask::Black);
    // A result of 0 ends the indicator at once; otherwise it stays until OnSetConfig handles the
    // answer.
    if (SetConfig(name) == 0) ProgressHud::Shared().Dismiss();
}

void HardDiskInformationVCViewController::btnStopClicked() {
    FlipPair(false);
}
void HardDiskInformationVCViewController::btnCirculateClicked() {
    FlipPair(false);
}
void HardDiskInformationVCViewController::btnStopClickedSample() {
    FlipPair(true);
}
void HardDiskInformationVCViewController::btnCirculateClickedSample() {
    FlipPair(true);
}

void HardDiskInformationVCViewController::OnSetConfig(CfgParam* p) {
    ConfigControllerBase::OnSetConfig(p);
    if (!p) return;
    const bool ok = p->ErrorCode() >= 1;
    if (p->Name() == kGeneral) {
        if (!ok) {
            ProgressHud::Shared().ShowError(GUI::GUI_TS("set_failure"));
            return;
        }
        ProgressHud::Shared().Dismiss();
        // Sets the boxes from the written record and, when overwriting is now on, refreshes a
        // sports camera's recording time.
        ShowOverWrite();
    } else if (p->Name() == kGlobal) {
        if (!ok) {
            ProgressHud::Shared().ShowError(GUI::GUI_TS("set_failure"));
            // Flipping both boxes again undoes what FlipPair did before the write.
            _btnStop1->SetSelected(!_btnStop1->Selected());
            _btnCirculate1->SetSelected(!_btnCirculate1->Selected());
            return;
        }
        ProgressHud::Shared().Dismiss();
    }
}

// The first of two confirmations. Nothing is sent to the device until both have been answered with
// "Continue".
void HardDiskInformationVCViewController::clean() {
    auto me = std::dynamic_pointer_cast<HardDiskInformationVCViewController>(shared_from_this());
    auto a = std::make_shared<AlertView>(
        GUI::GUI_TS("warm prompt"),
        GUI::GUI_TS("After the disk cleanup, equipment to save videos and pictures will be lost"),
        std::weak_ptr<AlertViewDelegate>(me), GUI::GUI_TS("Give_Up"),
        std::vector<std::string>{GUI::GUI_TS("Continue")});
    a->SetTag(kFormatAlertTag);
    a->Show();
}

void HardDiskInformationVCViewController::ClickedButtonAtIndex(AlertView& alert, int index) {
    // Index 1 is "Continue", the one button besides the cancel button; another index ends the
    // process here.
    if (index != 1) return;
    // Both alerts use this delegate and the same message, so the tag tells which one was answered:
    // the first opens the second, the second starts the format.
    if (alert.Tag() == kFormatAlertTag) {
        auto me = std::dynamic_pointer_cast<HardDiskInformationVCViewController>(shared_from_this());
        auto a = std::make_shared<AlertView>(
            GUI::GUI_TS("Once_again_prompt"),
            GUI::GUI_TS("After the disk cleanup, equipment to save videos and pictures will be lost"),
            std::weak_ptr<AlertViewDelegate>(me), GUI::GUI_TS("Give_Up"),
            std::vector<std::string>{GUI::GUI_TS("Continue")});
        a->SetTag(kFormatAgainAlertTag);
        a->Show();
    } else if (alert.Tag() == kFormatAgainAlertTag) {
        StartFormat();
    }
}

void HardDiskInformationVCViewController::StartFormat() {
    // Finds the last disk that has a partition, so the loop below can recognise its final request.
    // With 2, 1 and 0 partitions on three disks, "last" is 1.
    int last = -1;
    for (int i = 0; i < storageInfo.GetCount(); ++i)
        if (storageInfo.GetAt(i)->Partition.GetCount() > 0) last = i;
    if (last < 0) {
        // No disk or no partition: nothing can be formatted.
        ProgressHud::Shared().ShowError(GUI::GUI_TS("format_f"));
        return;
    }
    ProgressHud::Shared().Show("", HudMask::Black);
    // The same for each request, so it is set once; the disk and partition numbers change inside
    // the loop.
    storageManager.Action.SetValue("Clear");
    for (int i = 0; i < storageInfo.GetCount(); ++i) {
        const int parts = storageInfo.GetAt(i)->Partition.GetCount();
        for (int j = 0; j < parts; ++j) {
            storageManager.SerialNo.SetValue(i);
            storageManager.PartNo.SetValue(j);
            storageManager.Type.SetValue("Data");
            // Raised just before the final request goes out. In the example above that is disk 1,
            // partition 0, the third request.
            if (i == last && j == parts - 1) _ifFormatDisk = true;
            const std::string text = storageManager.ToString();
            AppLog("OPStorageManager " + text);
            // Only requests accepted with 0 are counted, so OnKivSDKResult waits for as many
            // answers as can be expected.
            if (KIV_DevSetConfigJsonCmd(MsgHandle(), deviceMac.c_str(), kManager, text.c_str(), -1,
                                        DEVPTL_DISK_MANAGER_REQ, 0, 0, kFormatTimeoutMs) == 0)
                ++outstandingFormats;
        }
    }
    // With no request accepted there is no answer to wait for, so the failure is shown here in
    // place of the indicator.
    if (outstandingFormats == 0) ProgressHud::Shared().ShowError(GUI::GUI_TS("format_f"));
}

void HardDiskInformationVCViewController::btnBackClicked() {
    // The indicator is shared by the whole app and would otherwise stay up after this screen has
    // closed.
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(false);
}

// Takes MB and picks the unit: 1536 gives "1.50G", 700.9 gives "700M" with the fraction cut off,
// 0.5 gives "512.00K" and 0 gives "0.00K".
std::string HardDiskInformationVCViewController::changeCapcity(float mb) {
    if (mb >= 1024) return Printf("%.2f", mb / 1024.0) + "G";
    if (mb < 1) return Printf("%.2f", mb * 1024.0) + "K";
    return std::to_string(static_cast<int>(mb)) + "M";
}

std::string HardDiskInformationVCViewController::RecordTimeText(int s) {
    // The time goes where the language's sentence has it ("Can still record
    // 40min of video", "还可以录制40分视频"); a text without the place gets
    // it at its end.
    std::string text = GUI::GUI_TS("Can_record");
    const std::string time = getTimeWithSecond(s);
    const size_t at = text.find("%s");
    if (at == std::string::npos) return text + time;
    // Replaces just the two characters of the first "%s". The translation is not used as a printf
    // format, so other percent signs in it do no harm.
    return text.replace(at, 2, time);
}

// Gives the time in the largest unit that fits, with one decimal when the remainder is big enough
// to count. 3630 seconds leave 30, under the hour's limit of 60, and give "1" hour; 5400 give
// "1.5".
std::string HardDiskInformationVCViewController::getTimeWithSecond(int s) {
    struct Unit {
        int size;
        int below;  // a remainder under this counts as whole
        int parts;  // smaller units per unit
        const char* key;
    };
    // Ordered from large to small, because the loop returns at the first unit that fits. A month
    // is 30 days and a year 365.
    static const Unit kUnits[] = {{31536000, 2592000, 12, TS_KEY("year")},
                                  {2592000, 86400, 30, TS_KEY("month")},
                                  {86400, 3600, 24, TS_KEY("day2")},
                                  {3600, 60, 60, TS_KEY("hour")}};
    // Anything under a minute, zero included, is shown as 1 minute.
    if (s < 60) return "1" + GUI::GUI_TS("minute");
    for (const Unit& u : kUnits) {
        if (s < u.size) continue;
        const int whole = s / u.size;
        const int rest = s % u.size;
        if (rest < u.below) return std::to_string(whole) + GUI::GUI_TS(u.key);
        // The remainder is first cut to whole smaller units: for 5400 seconds, 1800 / 60 = 30
        // minutes, so (1 * 60 + 30) / 60 = 1.5.
        const double v = (static_cast<double>(whole) * u.parts + rest / u.below) / u.parts;
        return Printf("%.1f", v) + GUI::GUI_TS(u.key);
    }
    // Reached from 60 to 3599 seconds, in whole minutes: 2400 gives 40.
    return std::to_string(s / 60) + GUI::GUI_TS("minute");
}
