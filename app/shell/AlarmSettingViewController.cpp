/*
 * Lists one device's alarms below a switch row and turns taps, drags and switch changes into
 * push-client requests, whose answers come back later through OnKivSDKResult. A search answer
 * replaces alarmArrayP and reloads the table. A tap shows the picture already on disk or requests
 * it, and currentPath carries the row over to the answer. A switch change posts a link or unlink,
 * and the answer sets the switch and the stored state from what the push client then reports.
 * Searches and links put this screen's handle into the shared manager first; the picture request
 * uses the handle already there.
 */
#include "app/shell/AlarmSettingViewController.h"

#include <cstring>
#include <ctime>

#include "app/shell/MyNavigationBar.h"
#include "app/shell/PhotoBrowserScreen.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/Image.h"
#include "platform/RunLoop.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/runtime/XErrors.h"

using namespace platform;

namespace {

// Alarm-centre answers of the search that have a message of their own.
constexpr int kNoAlarms = -201999;
// Handled like kNoAlarms: both codes show "No alarm message".
constexpr int kNoAlarmsToo = -201110;
constexpr int kCentreUnreachable = -201118;
constexpr int kWrongAppType = -201119;
// Has no message: OnSearchAnswer only takes the HUD down for it.
constexpr int kCentreRefused = -222400;

// The height left when the status bar is taller than 20 points: a screen of 812 with a bar of 44
// gives 788, while a bar of 20 leaves the height unchanged.
double ScreenH() {
    return kScreenHeight + 20 - kStatusBarHeight;
}

// A picture file that exists and decodes.
bool IsReadablePicture(const std::string& path) {
    // Existence is not enough: a file that does not decode counts as unreadable, so a tap on its
    // row requests the picture again.
    if (path.empty()) return false;
    auto bytes = ReadFile(path);
    return bytes && DecodeImage(*bytes).has_value();
}

bool FileExists(const std::string& path) {
    return !path.empty() && ReadFile(path).has_value();
}

}  // namespace

// ---- cells ----

AlarmSettingCell::AlarmSettingCell() : TableViewCell("cellID") {
    myTitle = std::make_shared<Label>(Rect{20, 10, 200, 30});
    myTitle->SetFont(Font::System(16));
    myTitle->SetBackgroundColor(Color::Clear());
    mySwitch = std::make_shared<Switch>(Rect{kScreenWidth - 80, 10, 51, 31});
    // The block is looked up at each change, not captured here, so the switch calls whichever
    // block CellForRow assigned last.
    mySwitch->AddAction(kValueChanged, [this](Control& c) {
        if (mySwitchBlock) mySwitchBlock(static_cast<Switch&>(c).On());
    });
    ContentView()->AddSubview(myTitle);
    ContentView()->AddSubview(mySwitch);
}

AlarmPushCell::AlarmPushCell() : TableViewCell("cellID2") {
    SetAccessory(CellAccessory::DisclosureIndicator);
    imgView = std::make_shared<ImageView>(Rect{10, 10, 80, 60});
    myTitle = std::make_shared<Label>(Rect{100, 10, 190, 60});
    myTitle->SetFont(Font::System(14));
    myTitle->SetBackgroundColor(Color::Clear());
    // CellForRow fills this label with time, event and status on separate lines, so it must not be
    // held to one line.
    myTitle->SetNumberOfLines(0);
    AddSubview(imgView);
    AddSubview(myTitle);
}

// ---- the screen ----

std::shared_ptr<AlarmSettingViewController> AlarmSettingViewController::initWithDevId(
    const std::string& serial, DeviceRecordReader reader) {
    // The screen has to be owned by a shared_ptr, because ViewDidLoad registers targets through
    // weak_from_this and Self. The serial is set before the view loads, since every search, link
    // and picture path is built from it.
    auto vc = std::make_shared<AlarmSettingViewController>();
    vc->devMac = serial;
    vc->readRecord_ = std::move(reader);
    return vc;
}

void AlarmSettingViewController::LoadView() {
    const double W = kScreenWidth;
    auto v = std::make_shared<View>(Rect{0, 0, W, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    SetView(v);
}

void AlarmSettingViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    const double W = kScreenWidth;
    auto root = GetView();
    // Background.
    auto bg = std::make_shared<ImageView>(Rect{0, 20, W, ScreenH()});
    bg->SetBackgroundColor(Color::RGB(230, 230, 230));
    root->AddSubview(bg);
    // Navigation bar with its back button.
    auto bar = JudgeSystemVersion::createByJudgeSystemVersionWithIOS7({0, 20, W, 40});
    auto item = std::make_shared<NavigationItem>();
    auto back = std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "black_back.png");
    bar->AddSubview(back);
    auto title = std::make_shared<Label>(Rect{(W - 180) / 2, 5, 180, 30}, GUI::GUI_TS("Alarm_push"));
    title->SetBackgroundColor(Color::Clear());
    title->SetAlignment(TextAlignment::Center);
    item->titleView = title;
    auto backButton = std::make_shared<Button>(Rect{0, 0, 80, 40});
    backButton->SetBackgroundColor(Color::Clear());
    // The clear 80 x 40 button takes the touches; the 20 x 20 arrow is only a picture placed on
    // the bar.
    backButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnBackClicked(); });
    item->leftView = backButton;
    bar->PushItem(item);
    root->AddSubview(bar);
    // Notice.
    auto notice = std::make_shared<Label>(Rect{0, 64, W - 15, 20}, GUI::GUI_TS("Important_Notification"));
    notice->SetTextColor(Color::RGB(255, 0, 0));
    root->AddSubview(notice);
    const double noticeBottom = notice->Frame().y + notice->Frame().height;
    auto prompt = std::make_shared<Label>(Rect{0, noticeBottom, W, 0}, GUI::GUI_TS("Func_PushMsg_Prompt"));
    prompt->SetFont(Font::System(12));
    prompt->SetTextColor(Color::RGB(255, 0, 0));
    prompt->SetNumberOfLines(0);
    // The label starts with height 0 and is then measured at full width with practically unlimited
    // height. The table begins at its bottom edge, so a longer translation moves the table down
    // instead of being covered by it.
    prompt->SetFrame({0, noticeBottom, W, prompt->SizeThatFits({W, 1e6}).height});
    root->AddSubview(prompt);
    const double top = prompt->Frame().y + prompt->Frame().height;
    // Table.
    tableV = std::make_shared<TableView>(Rect{0, top, W, ScreenH() - top}, TableStyle::Plain);
    tableV->SetRowHeight(50);
    tableV->SetSectionHeaderHeight(60);
    // CellForRow casts dequeued cells statically, so each identifier must keep producing exactly
    // this class.
    tableV->RegisterCell("cellID", [](const std::string&) { return std::make_shared<AlarmSettingCell>(); });
    tableV->RegisterCell("cellID2", [](const std::string&) { return std::make_shared<AlarmPushCell>(); });
    tableV->SetDataSource(Self<TableViewDataSource>());
    tableV->SetDelegate(Self<TableViewDelegate>());
    refreshControl = std::make_shared<RefreshControl>();
    refreshControl->SetTitle(GUI::GUI_TS("drop_down_refresh"));
    refreshControl->AddTarget(weak_from_this(), kValueChanged, [this](Control&) { updateAlaramInfo(); });
    tableV->SetRefreshControl(refreshControl);
    root->AddSubview(tableV);
    // The day searched: the day of this moment.
    selectedDate = WallMs();
    const time_t secs = static_cast<time_t>(selectedDate / 1000);
    struct tm tm {};
    localtime_r(&secs, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become year 2024, month 1. These
    // three fields are set once per load, and later searches reuse them.
    _selectedYear = tm.tm_year + 1900;
    _selecedMonth = tm.tm_mon + 1;
    _selectedDay = tm.tm_mday;
    // Old alarm pictures go, off the main thread.
    const std::string folder = DealInternet::getAlarmPicPath();
    // The task holds its own copy of the folder and not the screen, so it can finish after the
    // screen has gone.
    Global().Async([folder] { KIV_DeleteOldFiles(folder.c_str(), kOldPictureDays, ".jpg"); });
}

void AlarmSettingViewController::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    // In login type 1 the alert's button leads back out through ClickedButtonAtIndex, which
    // recognises this alert by its tag. The search below is posted all the same.
    if (Context().Marks().getLoginType() == 1) {
        auto alert = std::make_shared<AlertView>(
            GUI::GUI_TS("Tips"), GUI::GUI_TS("The_current_mode_does_not_support_this_feature"),
            Self<AlertViewDelegate>(), GUI::GUI_TS("OK"), std::vector<std::string>{});
        alert->SetTag(kHotspotAlertTag);
        alert->Show();
    }
    updateAlaramInfo();
}

void AlarmSettingViewController::ClickedButtonAtIndex(AlertView& alert, int) {
    if (alert.Tag() == kHotspotAlertTag) btnBackClicked();
}

void AlarmSettingViewController::btnBackClicked() {
    // The HUD is shared by the whole application, so one left up here would stay over the next
    // screen.
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(false);
}

void AlarmSettingViewController::updateAlaramInfo() {
    if (tableV) tableV->ReloadData();
    searchAlarmInfo();
    // Ends as soon as the search is posted, not when it is answered; the HUD shown by
    // searchAlarmInfo covers the wait.
    if (refreshControl) refreshControl->EndRefreshing();
}

void AlarmSettingViewController::searchAlarmInfo() {
    ProgressHud::Shared().Show(GUI::GUI_TS("Searching_Alarm_Info"));
    Xpms_Search_AlarmInfo_Req req;
    // Zeroing also sets the start time to 00:00:00, so together with the end time below the search
    // spans the whole day.
    std::memset(&req, 0, sizeof req);
    // Copies at most the field's width; a shorter serial keeps the zero bytes behind it.
    std::memcpy(req.Uuid, devMac.data(), std::min(devMac.size(), sizeof req.Uuid));
    req.StarTime.year = req.EndTime.year = _selectedYear;
    req.StarTime.month = req.EndTime.month = _selecedMonth;
    req.StarTime.day = req.EndTime.day = _selectedDay;
    req.EndTime.hour = 23;
    req.EndTime.minute = 59;
    req.EndTime.second = 59;
    AlarmNetManager& m = AlarmNetManager::getInstance();
    // Must come before the request: the answer goes to the handle held at that moment, and another
    // screen may have set its own in the shared manager.
    m.setHandle(MsgHandle());
    m.alarmNetSearchInfo(req);
}

void AlarmSettingViewController::SetLinkState(bool link) {
    AlarmNetManager& m = AlarmNetManager::getInstance();
    m.setHandle(MsgHandle());
    if (link) {
        // The record is read afresh for each link, so the login name and password are those the
        // reader returns now.
        const SDBDeviceInfo info = readRecord_ ? readRecord_(devMac) : SDBDeviceInfo{};
        m.alarmNetLink(devMac, GUI::ToNSStr(info.loginName), GUI::ToNSStr(info.loginPsw));
    } else {
        m.alarmNetUNLink(devMac);
    }
}

std::shared_ptr<TableViewCell> AlarmSettingViewController::CellForRow(TableView& t, IndexPath p) {
    if (p.row == 0) {
        auto cell = std::static_pointer_cast<AlarmSettingCell>(t.DequeueReusableCell("cellID"));
        cell->myTitle->SetText(GUI::GUI_TS("Message_Push_Switch"));
        AlarmNetManager& m = AlarmNetManager::getInstance();
        const int stored = m.getDevAlarmState(devMac);
        const int linked = KIV_MCIsLinked(devMac.c_str());
        // Building row 0 also brings the push client into line with the stored switch: stored 1
        // and linked 0 posts a link, stored 0 and linked 1 an unlink. OnLinkAnswer later stores
        // the state reached, so the two agree again.
        if (stored != linked) SetLinkState(stored == 1);
        // Kept so that OnLinkAnswer can correct the switch once the push client has answered.
        swch = cell->mySwitch;
        swch->SetOn(stored == 1);
        // The block belongs to the cell and captures a bare this, so it checks through the weak
        // pointer that the screen still exists before using it.
        std::weak_ptr<ViewController> weak = weak_from_this();
        cell->mySwitchBlock = [this, weak](bool on) {
            if (!weak.lock()) return;
            ProgressHud& hud = ProgressHud::Shared();
            // While the HUD is up something is still being waited for, so no further link or
            // unlink is posted.
            if (hud.IsVisible()) return;
            hud.Show();
            SetLinkState(on);
        };
        return cell;
    }
    auto cell = std::static_pointer_cast<AlarmPushCell>(t.DequeueReusableCell("cellID2"));
    const size_t n = alarmArrayP.size();
    // AlarmList puts each record at the front, and counting from the end undoes that. For A, B, C
    // delivered the list is C, B, A; with n = 3, row 1 reads index 2, which is A, and row 3 reads
    // index 0, which is C.
    const PushWarningJson& rec = alarmArrayP[n - static_cast<size_t>(p.row)];
    cell->myTitle->SetText(rec.getStartTime().value_or("") + "\n" +
                           DealInternet::setLocalizedString(rec.getEvent()) + "\n" +
                           DealInternet::setLocalizedString(rec.getStatus()));
    cell->SetTag(static_cast<int>(rec.getImageId()));
    if (rec.getPicSize() < 1) {
        cell->imgView->SetImage("album_list_noimg_en.png");
    } else {
        // Stands in until the picture is on disk; OnPictureAnswer reloads the row after a
        // download, and this code then finds the file.
        cell->imgView->SetImage("videoSave.png");
        const std::string path = AlarmNetManager::getAlaramFilePath(devMac, rec.getImageId());
        if (IsReadablePicture(path)) cell->imgView->SetImage(path);
    }
    return cell;
}

void AlarmSettingViewController::DidSelectRow(TableView& t, IndexPath p) {
    if (ProgressHud::Shared().IsVisible() || p.row == 0) return;
    const size_t n = alarmArrayP.size();
    // Keeps n - row within 0 to n - 1 for the lookup below.
    if (p.row < 1 || static_cast<size_t>(p.row) > n) return;
    // The picture answer is matched to its row through this value alone.
    currentPath = p.row;
    const PushWarningJson rec = alarmArrayP[n - static_cast<size_t>(p.row)];
    const std::string path = AlarmNetManager::getAlaramFilePath(devMac, rec.getImageId());
    if (path.empty()) {
        // A serial that cannot name a file: no picture can be kept for it.
        Context().Errors().ShowNError(EE_PARAM, "", "Download failed");
        return;
    }
    if (IsReadablePicture(path)) {
        auto cell = std::dynamic_pointer_cast<AlarmPushCell>(t.CellForRow(p));
        ShowPicture(path, cell ? cell->imgView : nullptr);
        return;
    }
    // A file that exists but does not decode goes on to the download even when the record gives no
    // picture size.
    if (!FileExists(path) && rec.getPicSize() < 1) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("NO_picture"), kNoPictureMs);
        return;
    }
    downloadImage(rec);
}

void AlarmSettingViewController::downloadImage(const PushWarningJson& record) {
    // Made at the first download and reused; it hides itself when OnPictureAnswer stops it.
    if (!indicatorV) {
        indicatorV = std::make_shared<ActivityIndicator>(ActivityStyle::WhiteLarge);
        indicatorV->SetFrame({kScreenWidth / 2 - 18, ScreenH() / 2 - 20, 36, 36});
        indicatorV->SetHidesWhenStopped(true);
        GetView()->AddSubview(indicatorV);
    }
    indicatorV->StartAnimating();
    Xpms_Search_AlarmPic_Req req;
    std::memset(&req, 0, sizeof req);
    std::memcpy(req.ObjSn, devMac.data(), std::min(devMac.size(), sizeof req.ObjSn));
    req.ID = static_cast<uint64_t>(record.getImageId());
    // DidSelectRow has already turned away serials that cannot name a file, so a tap does not
    // reach the manager's EE_PARAM refusal here.
    AlarmNetManager::getInstance().alarmNetSearchPic(req);
}

void AlarmSettingViewController::DidEndDragging(TableView& t, bool) {
    // Searches again when the list is pulled 80 points past its end: with a frame of 500 and
    // content of 850, from offset 430 on. Content at least 80 points shorter than the frame meets
    // this at offset 0 already. The answer replaces the list and does not extend it.
    if (t.ContentOffset().y + t.Frame().height >= t.ContentHeight() + kPullUpMargin) searchAlarmInfo();
}

void AlarmSettingViewController::ShowPicture(const std::string& picture, std::shared_ptr<View> source) {
    // An installed browser takes precedence, and the platform's is used only when none is
    // installed, not when the installed one fails to open. Only the platform's browser uses the
    // source view.
    if (const auto& make = photo_browser::Screen()) {
        if (auto vc = make(picture, 0); vc && PresentViewController(vc, true)) shareBrowser = vc;
        return;
    }
    browser = std::make_shared<PhotoBrowser>(picture, source, 0);
    browser->Show();
}

void AlarmSettingViewController::OnKivSDKResult(SWndMsg* msg) {
    switch (msg->id) {
        // Link and unlink share a handler because it asks the push client for the resulting state
        // instead of relying on which request was answered.
        case EMSG_MC_LinkDev:
        case EMSG_MC_UnlinkDev:
            OnLinkAnswer(msg);
            break;
        case EMSG_MC_SearchAlarmInfo:
            OnSearchAnswer(msg);
            break;
        case EMSG_MC_SearchAlarmPic:
            OnPictureAnswer(msg);
            break;
        default:
            break;
    }
}

std::vector<PushWarningJson> AlarmSettingViewController::AlarmList(std::string_view bytes, int count) {
    std::vector<PushWarningJson> list;
    size_t at = 0;
    // Stops at the count or at the end of the bytes, whichever comes first. For "A", NUL, "B", NUL
    // the texts start at 0 and 2; a last text without a NUL runs to the end.
    for (int i = 0; i < count && at < bytes.size(); ++i) {
        size_t end = bytes.find('\0', at);
        if (end == std::string_view::npos) end = bytes.size();
        PushWarningJson rec;
        rec.parseJsonData(bytes.substr(at, end - at));
        at = end + 1;
        // Skipped records still use up one of the count. A text that did not parse has no type, so
        // it stays in the list as a row with empty details.
        if (rec.getType() == std::optional<std::string>("Notification")) continue;
        list.insert(list.begin(), std::move(rec));
    }
    return list;
}

void AlarmSettingViewController::OnSearchAnswer(SWndMsg* msg) {
    const int code = msg->param1;
    if (code >= 0) {
        ProgressHud::Shared().Dismiss();
        std::string bytes;
        // Without a payload the bytes stay empty, the list becomes empty and only the switch row
        // remains.
        if (msg->msg) {
            const int len = msg->msg->DataLen();
            if (len > 0) msg->msg->DataBytes(0, len, &bytes);
        }
        std::vector<PushWarningJson> list = AlarmList(bytes, msg->param3);
        alarmArrayP = std::move(list);
        if (tableV) tableV->ReloadData();
        return;
    }
    // On failure the alarms listed earlier stay in place.
    const char* message = nullptr;
    switch (code) {
        case kNoAlarms:
        case kNoAlarmsToo:
            message = "No alarm message";
            break;
        case kCentreUnreachable:
            message = "connect to server failed";
            break;
        case kWrongAppType:
            message = "APP type error";
            break;
        case kCentreRefused:
            break;
        default:
            // With alarms already on screen, other failures pass without a message and only the
            // HUD goes.
            if (alarmArrayP.empty()) message = "query alarm information error";
            break;
    }
    if (message)
        Context().Errors().ShowNError(code, msg->szStr, std::string(message));
    else
        ProgressHud::Shared().Dismiss();
}

void AlarmSettingViewController::OnLinkAnswer(SWndMsg* msg) {
    ProgressHud::Shared().Dismiss();
    if (msg->param1 < 0) Context().Errors().ShowNError(msg->param1, msg->szStr, std::string("Setup failed"));
    // Asked after success and failure alike, so a failed link puts the switch back to the state in
    // force. Storing that state keeps CellForRow from posting the same request again.
    const int linked = KIV_MCIsLinked(devMac.c_str());
    if (swch) swch->SetOn(linked == 1);
    AlarmNetManager::getInstance().setDevAlarmState(devMac, linked != 0);
}

void AlarmSettingViewController::OnPictureAnswer(SWndMsg* msg) {
    if (indicatorV) indicatorV->StopAnimating();
    if (msg->param1 < 0) {
        Context().Errors().ShowNError(msg->param1, msg->szStr, std::string("Download failed"));
        return;
    }
    // On success the message text is the path of the picture file.
    const std::string path = GUI::ToNSStr(msg->szStr);
    // A reported success still counts as a failed download when the file cannot be decoded.
    if (!IsReadablePicture(path)) {
        Context().Errors().ShowNError(msg->param1, msg->szStr, std::string("Download failed"));
        return;
    }
    const IndexPath row{0, currentPath};
    std::shared_ptr<View> source;
    if (tableV)
        if (auto cell = std::dynamic_pointer_cast<AlarmPushCell>(tableV->CellForRow(row)))
            source = cell->imgView;
    // The table may have no cell for the row, so a one-point image at the middle of the screen
    // serves as the source.
    if (!source) {
        auto dot = std::make_shared<ImageView>(Rect{kScreenWidth / 2, ScreenH() / 2, 1, 1}, path);
        source = dot;
    }
    ShowPicture(path, source);
    // Reloading brings the thumbnail into the row. A search answer may have shortened the list
    // meanwhile: with currentPath 5 and two alarms left there are 3 rows, and the reload is
    // skipped.
    if (tableV && currentPath >= 1 && currentPath < tableV->NumberOfRows(0)) tableV->ReloadRows({row});
}
