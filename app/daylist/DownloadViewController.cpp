/*
 * Shows one day's recordings of a device, downloads chosen ones one after the other into the
 * documents folder and opens the player. Searches and downloads are requested from the SDK with
 * the screen's message handle, and their answers arrive in OnKivSDKResult, which sorts them by id
 * and drops them once the screen is leaving. The front of dLoadIndexArray is the entry being
 * downloaded, and a downloadHandle of 0 means that none is running. Queue and finished entries
 * share the record objects of the list, so each successful search answer has to be followed by a
 * renumbering that ties them to the new rows.
 */
#include "app/daylist/DownloadViewController.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/channel/MovieModal.h"
#include "app/files/RecordRules.h"
#include "app/playback/PlayVideoController.h"
#include "app/shell/AppShared.h"
#include "app/shell/MyNavigationBar.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/runtime/XTime.h"

using namespace platform;

// ---- texts ----

namespace DayListTexts {

// The title must begin with the begin time in eight characters, such as 08:05:09, because
// CellForRow cuts them off to look for an earlier download.
std::string RowTitle(const RecordInfo& r) {
    char b[80];
    snprintf(b, sizeof b, "%02d:%02d:%02d--%02d:%02d:%02d", r.timeBegin.hour, r.timeBegin.minute,
             r.timeBegin.second, r.timeEnd.hour, r.timeEnd.minute, r.timeEnd.second);
    return b;
}

std::string RowSize(const std::string& sizeKey, int kb) {
    char b[64];
    // The unit changes at 1024: 1023 is shown as 1023Kb, 1536 as 1.5M.
    if (kb > 1023)
        snprintf(b, sizeof b, "%.1fM", kb / 1024.0);
    else
        snprintf(b, sizeof b, "%dKb", kb);
    return sizeKey + b;
}

// A begin time of 8:05:09 ends the name with " 08_05_09.mp4". EarlierDownload reads the time back
// by its place before the extension, so the two functions must change together.
std::string DownloadName(const std::string& systemTime, const SDK_SYSTEM_TIME& begin) {
    auto two = [](int v) { return (v > 9 ? "" : "0") + std::to_string(v); };
    return systemTime + " " + two(begin.hour) + "_" + two(begin.minute) + "_" + two(begin.second) + ".mp4";
}

// Reads a stored path by position: from "/x/2024-03-05 08_05_09.mp4" it takes the first ten
// characters of the name as the date and the eight before ".mp4" as the time. Only the time's form
// is checked, not the date's. The outputs are written on success only, and a path without a slash
// is refused.
bool EarlierDownload(const std::string& path, std::string* date, std::string* time) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    const std::string name = path.substr(slash + 1);
    static const std::string kExt = ".mp4";
    if (name.size() < 19 || name.size() < kExt.size() + 8 ||
        name.compare(name.size() - kExt.size(), kExt.size(), kExt) != 0)
        return false;
    const std::string t = name.substr(name.size() - kExt.size() - 8, 8);
    for (size_t i = 0; i < t.size(); i++) {
        // Underscores belong at places 2 and 5 and digits elsewhere; ranges are not tested, so
        // 99_99_99 passes.
        const bool sep = i == 2 || i == 5;
        if (sep ? t[i] != '_' : (t[i] < '0' || t[i] > '9')) return false;
    }
    *date = name.substr(0, 10);
    *time = t;
    return true;
}

std::vector<std::shared_ptr<RecordInfo>> Records(const void* data, size_t len, int count) {
    std::vector<std::shared_ptr<RecordInfo>> out;
    for (const auto& d : RecordRules::FromFileData(data, len, count, false)) {
        // Each answer gives new objects, even for a recording that is already listed, which is why
        // renumberEntries has to compare contents as well as pointers.
        auto r = std::make_shared<RecordInfo>();
        r->channelNo = 0;
        r->fileType = 0;
        r->fileName = d->fileName;
        r->fileSize = static_cast<int>(d->fileSize);
        r->timeBegin = d->timeBegin;
        r->timeEnd = d->timeEnd;
        out.push_back(std::move(r));
    }
    return out;
}

SDateTimeFields NextSecond(const SDK_SYSTEM_TIME& t) {
    SDateTimeFields f{t.year, t.month, t.day, t.hour, t.minute, t.second};
    // Fields that name no moment of a day stay as they are.
    if (t.year < 1900 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 ||
        t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60)
        return f;
    // Going through a time value carries the second over all fields: 23:59:59 on 31 December
    // becomes 00:00:00 on 1 January of the next year.
    const time_t at = MakeTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
    SDateTime s{};
    // If either conversion fails, f still holds the given fields and the moment comes back
    // unchanged.
    if (at != static_cast<time_t>(-1) && ToDateTime(at + 1, &s) == 0)
        f = SDateTimeFields{s.nYear, s.nMonth, s.nDay, s.nHour, s.nMinute, s.nSecond};
    return f;
}

}  // namespace DayListTexts

namespace {

double ScreenH() {
    // Only the part of the status bar beyond 20 is taken off: a bar of 20 gives kScreenHeight, one
    // of 44 gives 24 less.
    return kScreenHeight + 20 - kStatusBarHeight;
}

bool SameRecord(const RecordInfo& a, const RecordInfo& b) {
    // The times are compared as raw bytes, so a difference in a field that the row title does not
    // show also makes two records differ.
    return a.fileName == b.fileName && memcmp(&a.timeBegin, &b.timeBegin, sizeof a.timeBegin) == 0 &&
           memcmp(&a.timeEnd, &b.timeEnd, sizeof a.timeEnd) == 0;
}

}  // namespace

// ---- row ----

DownloadCell::DownloadCell(const std::string& reuseIdentifier)
    : DownloadRowCell(
          reuseIdentifier,
          DownloadRowLook{
              {20, 5, 40, 40}, "playback2_normal.png", {70, 0, 200, 30}, 14, {75, 30, 200, 20}, 12, 7, 10, 5},
          std::make_shared<RingProgressView>(Rect{270, 7, 36, 36})) {}

// ---- screen ----

DownloadViewController::DownloadViewController() = default;

DownloadViewController::~DownloadViewController() = default;

void DownloadViewController::LoadView() {
    SetView(DownloadRows::WhitePage());
}

void DownloadViewController::loadStoredState() {
    movieModal = &MovieModal::sharedMovieModal();
    movieFilePath = DealInternet::movieFilePath();
    movieModal->setMovieFilePatnArray(MovieModal::ReadPathList(movieFilePath));
    dLoadIndexArray.clear();
    downloadMoviePathArray = MovieModal::ReadPathList(movieFilePath);
    localVideoNameArray.clear();
    // Names that do not follow the download pattern are left out, so indexes into
    // localVideoNameArray and downloadMoviePathArray do not correspond.
    for (const std::string& p : downloadMoviePathArray) {
        std::string date, time;
        if (DayListTexts::EarlierDownload(p, &date, &time))
            localVideoNameArray.push_back({{"date", date}, {"name", time}});
    }
}

void DownloadViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    deviceMac = AppShared() ? AppShared()->PushSerial() : std::string();
    loadStoredState();
    // Stands for no row chosen; downloadAction and playAction test for it before they use it as an
    // index.
    currentPath = -1;
    auto bg = std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, kScreenHeight});
    bg->SetBackgroundColor(Color::RGB(230, 230, 230));
    GetView()->AddSubview(bg);
    // This also sets the chosen day to today, so it must run before setDateTitle and before the
    // first search, which both read that day.
    createNavigationBar();
    createToolBar();
    const double W = kScreenWidth, top = kStatusBarHeight + 40;
    dateButton = std::make_shared<Button>(Rect{0, top, W, 50});
    dateButton->SetBackgroundColor(Color{1, 106 / 255.0, 106 / 255.0, 1});
    dateButton->SetTitleFont(Font::System(21));
    dateButton->SetCornerRadius(10);
    // weak_from_this gives an empty pointer until a shared_ptr owns the screen, so the view must
    // not be loaded from the constructor.
    dateButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { dateButtonClicked(); });
    setDateTitle();
    GetView()->AddSubview(dateButton);
    // The table takes the room between the date button, which is 50 high, and the tool bar, which
    // is 44 high.
    _tableView = std::make_shared<TableView>(Rect{0, top + 50, W, ScreenH() - 44 - top - 50});
    _tableView->SetRowHeight(kRowHeight);
    _tableView->RegisterCell("MyCell",
                             [](const std::string& id) { return std::make_shared<DownloadCell>(id); });
    _tableView->SetDataSource(Self<TableViewDataSource>());
    _tableView->SetDelegate(Self<TableViewDelegate>());
    GetView()->AddSubview(_tableView);
    alreadyDownloadArray.clear();
    // Comes last because it reloads the table and sends deviceMac and the chosen day, all of which
    // have to be ready.
    searchAction();
}

void DownloadViewController::createNavigationBar() {
    const double W = kScreenWidth;
    auto bar = JudgeSystemVersion::createByJudgeSystemVersionWithIOS7({0, kStatusBarHeight, W, 40});
    auto item = std::make_shared<NavigationItem>();
    bar->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "black_back.png"));
    backButton = std::make_shared<Button>(Rect{0, 0, 80, 40});
    backButton->SetBackgroundColor(Color::Clear());
    backButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { backAction(); });
    item->leftView = backButton;
    auto title = std::make_shared<Label>(Rect{(W - 180) / 2, 5, 180, 30}, GUI::GUI_TS("DownLoad"));
    title->SetAlignment(TextAlignment::Center);
    title->SetBackgroundColor(Color::Clear());
    item->titleView = title;
    bar->PushItem(item);
    GetView()->AddSubview(bar);
    const CalendarDate today = DatePicker::Today();
    _selectedYear = today.year;
    _selecedMonth = today.month;
    _selectedDay = today.day;
}

void DownloadViewController::createToolBar() {
    const double W = kScreenWidth;
    tool = std::make_shared<View>(Rect{0, ScreenH() - 44, W, 44});
    tool->SetBackgroundColor(Color::Gray(33 / 255.0));
    struct ButtonLook {
        int tag;
        const char *normal, *pressed;
        std::shared_ptr<Button>* out;
    };
    // Each entry names the member that receives its button, so the targets can be attached by
    // member once the loop has filled them.
    const ButtonLook buttons[] = {{101, "search2_normal.png", "search2_selected.png", &searchBtn},
                                  {102, "down2_normal.png", "down2_selected.png", &downloadBtn},
                                  {103, "playback2_normal.png", "playback2_selected.png", &playBtn}};
    for (int i = 0; i < 3; i++) {
        auto b = std::make_shared<Button>(Rect{W / 3 * i, 0, W / 3, 44});
        b->SetBackgroundColor(Color::Clear());
        b->SetTag(buttons[i].tag);
        b->SetImage(buttons[i].normal, kStateNormal);
        b->SetImage(buttons[i].pressed, kStateHighlighted);
        tool->AddSubview(b);
        *buttons[i].out = b;
    }
    std::weak_ptr<void> self = weak_from_this();
    searchBtn->AddTarget(self, kTouchUpInside, [this](Control&) { searchAction(); });
    downloadBtn->AddTarget(self, kTouchUpInside, [this](Control&) { downloadAction(); });
    playBtn->AddTarget(self, kTouchUpInside, [this](Control&) { playAction(); });
    GetView()->AddSubview(tool);
}

void DownloadViewController::setDateTitle() {
    char b[48];
    snprintf(b, sizeof b, "%4d-%02d-%02d", static_cast<int>(_selectedYear), static_cast<int>(_selecedMonth),
             static_cast<int>(_selectedDay));
    dateButton->SetTitle(b);
}

// ---- date panel ----

void DownloadViewController::dateButtonClicked() {
    // The panel is built at the first tap only. Later taps show or hide it, so the picker keeps
    // its date and panelLatest_ stays the day of that first tap.
    if (alertView) {
        alertView->SetHidden(!alertView->Hidden());
        return;
    }
    const double W = kScreenWidth, top = kStatusBarHeight + 40;
    alertView = std::make_shared<View>(Rect{0, top, W, kScreenHeight - top});
    alertView->SetTag(1002);
    alertView->SetBackgroundColor(Color::Gray(0.9));
    datePicker = std::make_shared<DatePicker>(Rect{(W - 320) / 2, 0, 320, 216});
    datePicker->SetTag(1003);
    datePicker->SetDatePickerMode(DatePickerMode::Date);
    panelLatest_ = DatePicker::Today();
    datePicker->SetDate(panelLatest_);
    alertView->AddSubview(datePicker);
    okButton = std::make_shared<Button>(Rect{W / 2 - 110, 218, 60, 30});
    okButton->SetTitle(GUI::GUI_TS("Ok"));
    okButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { okAction(); });
    cancelButton = std::make_shared<Button>(Rect{W / 2 + 50, 218, 60, 30});
    cancelButton->SetTitle(GUI::GUI_TS("Cancel"));
    cancelButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { cancelAction(); });
    for (auto& b : {okButton, cancelButton}) {
        b->SetTitleColor(Color::Black());
        alertView->AddSubview(b);
    }
    GetView()->AddSubview(alertView);
}

void DownloadViewController::okAction() {
    CalendarDate d = datePicker->Date();
    // The picker goes no later than the moment the panel was built.
    auto key = [](const CalendarDate& c) { return c.year * 10000 + c.month * 100 + c.day; };
    // The key packs a date into one number whose order is that of the calendar: 5 March 2024 gives
    // 20240305. A date after panelLatest_ is cut back to it.
    if (key(d) > key(panelLatest_)) d = panelLatest_;
    const std::string text = DatePicker::FormatDate(d);
    alertView->SetHidden(true);
    _selectedYear = d.year;
    _selecedMonth = d.month;
    _selectedDay = d.day;
    // Has to be read before SetTitle below replaces it, as it decides whether the list is emptied.
    const std::string previous = dateButton->TitleForState(kStateNormal);
    char b[48];
    snprintf(b, sizeof b, "%li-%li-%li", static_cast<long>(d.year), static_cast<long>(d.month),
             static_cast<long>(d.day));
    dateButton->SetTitle(b);
    if (text != previous) {
        // The old day's rows go, but no search starts here; that waits for the search button.
        // Queued downloads stay, since their entries hold their records themselves.
        _fileArray.clear();
        _tableView->ReloadData();
    }
}

void DownloadViewController::cancelAction() {
    alertView->SetHidden(true);
}

// ---- searching ----

D264_AVI_FINDINFO DownloadViewController::dayFind() const {
    return DownloadRows::DayFind(static_cast<int>(_selectedYear), static_cast<int>(_selecedMonth),
                                 static_cast<int>(_selectedDay), 0);
}

void DownloadViewController::searchAction() {
    // Marks a search that no pull started, so endRefresh leaves the pull views alone when the
    // answer comes.
    refreshtype = 0;
    ProgressHud::Shared().Show(GUI::GUI_TS("Please wait a moment"));
    _fileArray.clear();
    _tableView->ReloadData();
    const D264_AVI_FINDINFO find = dayFind();
    KIV_DevFindFile(MsgHandle(), deviceMac.c_str(), &find, kFindMax, kFindTimeoutMs, 0);
}

void DownloadViewController::continuationSearch() {
    // Everything the search needs is copied here, on the main thread.
    D264_AVI_FINDINFO find = dayFind();
    // The front is where onList puts new arrivals. If that record ends at 10:15:30, the search
    // begins at 10:15:31 and does not ask for the same second again; with an empty list the whole
    // day is searched.
    if (!_fileArray.empty()) find.startTime = DayListTexts::NextSecond(_fileArray.front()->timeEnd);
    const int hWnd = MsgHandle();
    const std::string serial = deviceMac;
    // The task captures copies and not the screen, so it does not depend on the screen still
    // existing when it runs.
    Global().Async(
        [hWnd, serial, find] { KIV_DevFindFile(hWnd, serial.c_str(), &find, kFindMax, kFindTimeoutMs, 0); });
}

// Pulling at the bottom runs the same search as pulling at the top; refreshtype only tells
// endRefresh which of the two views to close.
void DownloadViewController::egoRefreshTableFootDidTriggerRefresh(FootView&) {
    _reloading = true;
    refreshtype = 2;
    continuationSearch();
}

void DownloadViewController::egoRefreshTableHeaderDidTriggerRefresh(RefreshHeadView&) {
    _reloading = true;
    refreshtype = 1;
    continuationSearch();
}

std::optional<int64_t> DownloadViewController::egoRefreshTableFootDataSourceLastUpdated(FootView&) {
    // Both pull views are given the present time and not that of the last answer: the foot in
    // seconds, the head as formatted text.
    return WallMs() / 1000;
}

std::string DownloadViewController::egoRefreshTableHeaderDataSourceLastUpdated(RefreshHeadView&) {
    return DownloadRows::LocalTimeText(static_cast<time_t>(WallMs() / 1000));
}

void DownloadViewController::endRefresh() {
    // refreshtype is not cleared here, so it keeps naming the last kind of search until the next
    // one sets it.
    if (refreshtype == 2) {
        _reloading = false;
        if (_refreshFootView) _refreshFootView->egoRefreshScrollViewDataSourceDidFinishedLoading(*_tableView);
    } else if (refreshtype == 1) {
        _reloading = false;
        if (_refreshHeaderView)
            _refreshHeaderView->egoRefreshScrollViewDataSourceDidFinishedLoading(*_tableView);
    }
}

void DownloadViewController::onList(SWndMsg* msg) {
    const int n = msg->param1;
    // An answer without records and an error take the same way out, and the rows already listed
    // stay.
    if (n < 1) {
        Context().Errors().ShowNError(n, msg->szStr, GUI::GUI_TS("Not found the videotape"));
        // The pull ends with every answer, so that a new pull is possible.
        endRefresh();
        return;
    }
    ProgressHud::Shared().Dismiss();
    endRefresh();
    // The length limits what may be read from the answer. The message's own data length is used
    // when there is one, with a negative length counted as 0; otherwise n records of the fixed
    // size are assumed.
    const size_t len = msg->msg ? static_cast<size_t>(std::max(msg->msg->DataLen(), 0))
                                : static_cast<size_t>(n) * RecordRules::kRecordSize;
    auto records = DayListTexts::Records(msg->pObject, len, n);
    // A single record takes the place of the front row when there are rows already. Otherwise each
    // record is put in at the front in turn, which reverses the answer: A then B before an
    // existing C gives B, A, C.
    if (records.size() == 1 && n == 1 && !_fileArray.empty()) {
        _fileArray[0] = records[0];
    } else {
        for (auto& r : records) _fileArray.insert(_fileArray.begin(), r);
    }
    // Must come before the reload: CellForRow finds marks by comparing record pointers, and
    // entries still hold the old objects and row numbers until this has run.
    renumberEntries();
    _tableView->ReloadData();
    DownloadRows::AddPullViews(*_tableView, GetView()->Frame().width, _refreshHeaderView, _refreshFootView,
                               Self<RefreshHeadDelegate>(), Self<FootViewDelegate>());
    placeFooter();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The timer may fire after the screen is gone. The task holds the raw pointer only, so the
    // weak pointer has to be tested before any member is touched.
    RunLoop::Main().PostDelayed(kUpdateUiMs, [this, weak] {
        if (!weak.lock()) return;
        _tableView->ReloadData();
        placeFooter();
    });
}

void DownloadViewController::placeFooter() {
    if (!_refreshFootView) return;
    const double rows = static_cast<double>(_fileArray.size());
    const double h = _tableView->Frame().height;
    // The footer sits below the last row, or at the table's lower edge when the rows do not fill
    // the table, so that it stays out of sight until a pull.
    if (rows * kRowHeight < h)
        _refreshFootView->SetFrame({0, h, kScreenWidth, 200});
    else
        _refreshFootView->SetFrame({0, rows * kRowHeight, GetView()->Frame().width, 200});
    const bool none = _fileArray.empty();
    _refreshFootView->SetHidden(none);
    if (_refreshHeaderView) _refreshHeaderView->SetHidden(none);
}

void DownloadViewController::routeScroll(TableView& t, bool end) {
    const double y = t.ContentOffset().y;
    const double rows = static_cast<double>(_fileArray.size());
    // The foot is tested first and gets the scroll only with eight or more rows and an offset
    // within 400 of the rows' full height or beyond it. Otherwise an offset below -50, a pull past
    // the top, goes to the head, and anything between reaches neither.
    if (_fileArray.size() >= 8 && y > rows * kRowHeight - 400) {
        if (!_refreshFootView) return;
        if (end)
            _refreshFootView->egoRefreshScrollViewDidEndDragging(t);
        else
            _refreshFootView->egoRefreshScrollViewDidScroll(t);
    } else if (y < -50) {
        if (!_refreshHeaderView) return;
        if (end)
            _refreshHeaderView->egoRefreshScrollViewDidEndDragging(t);
        else
            _refreshHeaderView->egoRefreshScrollViewDidScroll(t);
    }
}

void DownloadViewController::DidScroll(TableView& t) {
    routeScroll(t, false);
}

void DownloadViewController::DidEndDragging(TableView& t, bool) {
    routeScroll(t, true);
}

// ---- entries ----

int DownloadViewController::rowOf(const std::shared_ptr<RecordInfo>& r) const {
    for (size_t i = 0; i < _fileArray.size(); i++)
        if (_fileArray[i] == r) return static_cast<int>(i);
    return -1;
}

bool DownloadViewController::inQueueOrDone(const std::shared_ptr<RecordInfo>& r) const {
    // Comparing pointers is enough here because renumberEntries moves the entries onto the listed
    // objects after each answer with records.
    for (auto* list : {&dLoadIndexArray, &alreadyDownloadArray})
        for (const DayDownload& d : *list)
            if (d.record == r) return true;
    return false;
}

void DownloadViewController::renumberEntries() {
    auto follow = [this](DayDownload& d) {
        // Finds the entry's record in the new list, takes over the listed object and its row. If
        // three records came in above a download on row 0, its path becomes 3. False means that
        // the record is no longer listed.
        for (size_t i = 0; i < _fileArray.size(); i++)
            if (_fileArray[i] == d.record || SameRecord(*_fileArray[i], *d.record)) {
                d.record = _fileArray[i];
                d.info.path = static_cast<int>(i);
                return true;
            }
        return false;
    };
    alreadyDownloadArray.erase(std::remove_if(alreadyDownloadArray.begin(), alreadyDownloadArray.end(),
                                              [&](DayDownload& d) { return !follow(d); }),
                               alreadyDownloadArray.end());
    bool headGone = false;
    for (size_t i = 0; i < dLoadIndexArray.size();) {
        // The index moves on only when the entry stays, because erasing brings the next entry to
        // the same place.
        if (follow(dLoadIndexArray[i])) {
            i++;
            continue;
        }
        // Once the head has gone, later entries slide to place 0 too, but the flag is already set
        // by then, so it still tells of the original head.
        if (i == 0) headGone = true;
        dLoadIndexArray.erase(dLoadIndexArray.begin() + static_cast<long>(i));
    }
    if (headGone) {
        // The running download's record is no longer listed: it ends.
        stopRunning();
        if (!dLoadIndexArray.empty()) startNextDownload();
    }
}

// Used for downloading and for playing, so both describe a recording to the SDK in the same way.
// The copy is needed because FileDataOf is given a RecordInfoDownload and not the list's own type.
D264_AVI_FILE_DATA DownloadViewController::fileOf(const RecordInfo& r) const {
    RecordInfoDownload d;
    d.channelNo = r.channelNo;
    d.fileSize = r.fileSize;
    d.fileName = r.fileName;
    d.timeBegin = r.timeBegin;
    d.timeEnd = r.timeEnd;
    return RecordRules::FileDataOf(d);
}

// ---- rows ----

int DownloadViewController::NumberOfRows(TableView&, int) {
    return static_cast<int>(_fileArray.size());
}

std::shared_ptr<TableViewCell> DownloadViewController::CellForRow(TableView& t, IndexPath p) {
    // The static cast holds because "MyCell" was registered with a factory that makes DownloadCell
    // objects.
    auto cell = std::static_pointer_cast<DownloadCell>(t.DequeueReusableCell("MyCell"));
    if (p.row < 0 || static_cast<size_t>(p.row) >= _fileArray.size()) return cell;
    const auto& record = _fileArray[static_cast<size_t>(p.row)];
    const std::string title = DayListTexts::RowTitle(*record);
    cell->TitleLabel()->SetText(title);
    cell->DetailLabel()->SetText(DayListTexts::RowSize(GUI::GUI_TS("size"), record->fileSize));
    cell->PictureView()->SetImage("playback2_normal.png");
    cell->Reuse(p.row, weak_from_this(), [this](Control& c) { stopDownload(c); });
    for (const DayDownload& d : alreadyDownloadArray)
        if (d.record == record) cell->ShowMark("selected.png");
    // Each queued record gets the waiting mark, and the front one is then switched to the running
    // look. Its label and ring are remembered so that progress reports can be drawn without a
    // reload of the table.
    for (size_t i = 0; i < dLoadIndexArray.size(); i++) {
        if (dLoadIndexArray[i].record != record) continue;
        cell->Indicator()->SetHidden(true);
        cell->PercentLabel()->SetHidden(true);
        cell->ShowMark("wait.png");
        if (i == 0) {
            cell->ShowRunning();
            persentLab = cell->PercentLabel();
            closedIndicator = cell->Ring();
        }
    }
    // Month and day are padded to two digits, as in 2024-03-05, to give the ten characters that
    // EarlierDownload takes as a date.
    char day[48];
    snprintf(day, sizeof day, "%ld-%s%ld-%s%ld", static_cast<long>(_selectedYear),
             _selecedMonth > 9 ? "" : "0", static_cast<long>(_selecedMonth), _selectedDay > 9 ? "" : "0",
             static_cast<long>(_selectedDay));
    if (DownloadRows::StoredLocally(localVideoNameArray, day, title.substr(0, 8)))
        cell->ShowMark("selected.png");
    return cell;
}

void DownloadViewController::DidSelectRow(TableView&, IndexPath p) {
    currentPath = p.row;
}

// ---- download queue ----

void DownloadViewController::downloadAction() {
    if (_fileArray.empty() || currentPath == -1) return;
    auto cell = std::dynamic_pointer_cast<DownloadCell>(_tableView->CellForRow({0, currentPath}));
    // The mark serves as the state here: a row that shows one, be it finished, waiting or stored
    // earlier, is refused with the same message.
    if (!cell || !cell->Mark()->Hidden()) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("the video is downloaded"));
        return;
    }
    if (currentPath < 0 || static_cast<size_t>(currentPath) >= _fileArray.size()) return;
    const auto record = _fileArray[static_cast<size_t>(currentPath)];
    if (inQueueOrDone(record)) return;
    DayDownload entry;
    entry.info.path = currentPath;
    entry.record = record;
    dLoadIndexArray.push_back(entry);
    _tableView->ReloadData();
    // Only a lone entry is started at once. With others before it, the end of the running download
    // brings the queue forward.
    if (dLoadIndexArray.size() == 1) startNextDownload();
}

void DownloadViewController::startNextDownload() {
    _tableView->ReloadData();
    // The leaving test keeps a delayed start from opening a new download after backAction has
    // stopped the last one.
    if (dLoadIndexArray.empty() || leaving_) return;
    DayDownload& head = dLoadIndexArray.front();
    head.info.isDownload = true;
    // Built from the entry's own record and not from the row, so the right file is asked for even
    // if the list was emptied after it was queued.
    const D264_AVI_FILE_DATA file = fileOf(*head.record);
    nameStr2 = DayListTexts::DownloadName(DealInternet::getSystemTimeString(), head.record->timeBegin);
    movieFilePath = Sandbox::Current().Documents() + "/";
    h264NamePath = movieFilePath + nameStr2;
    // Kept for onDownloadStarted, which enters the path in the stored list only after the SDK has
    // reported the start.
    runningPath_ = h264NamePath;
    downloadHandle = KIV_DevDownloadFile(MsgHandle(), deviceMac.c_str(), &file, h264NamePath.c_str(), 0);
    if (downloadHandle <= 0) {
        // Nothing was started, so nothing will answer: the entry goes.
        downloadHandle = 0;
        Context().Errors().ShowNError(-1, nullptr, std::string("Download failed"));
        dLoadIndexArray.erase(dLoadIndexArray.begin());
        _tableView->ReloadData();
    }
}

void DownloadViewController::stopRunning() {
    // Zeroing the handle right after the stop makes late reports of this download fail the sender
    // test in OnKivSDKResult. With nothing running, the call has no effect, so callers need not
    // check first. The queue entry is left to the caller.
    if (downloadHandle > 0) KIV_DevStopDownload(static_cast<int>(downloadHandle));
    downloadHandle = 0;
}

void DownloadViewController::onDownloadStarted(SWndMsg* msg) {
    if (msg->param1 < 0) {
        Context().Errors().ShowNError(msg->param1, msg->szStr, std::string("Download failed"));
        return;
    }
    ProgressHud::Shared().Dismiss();
    Context().Marks().setCaptureType(1);
    // The path is written to storage first and the list read back from there, so movieModal holds
    // what the next start of the screen will load.
    MovieModal::AppendPath(DealInternet::movieFilePath(), runningPath_);
    movieModal->setMovieFilePatnArray(MovieModal::ReadPathList(DealInternet::movieFilePath()));
    if (dLoadIndexArray.empty()) return;
    dLoadIndexArray.front().info.handle = downloadHandle;
    dLoadIndexArray.front().info.isDownload = true;
}

// An error report shows its message and clears the entry's flag but takes nothing off the queue;
// that is done by the completion handlers below.
void DownloadViewController::onDownloadProgress(SWndMsg* msg) {
    if (msg->param1 < 0) {
        Context().Errors().ShowNError(msg->param1, msg->szStr, std::string("Download failed"));
        if (!dLoadIndexArray.empty()) dLoadIndexArray.front().info.isDownload = false;
        return;
    }
    DownloadRows::ShowProgress(closedIndicator.get(), persentLab.get(), msg->param1, msg->param2);
}

void DownloadViewController::onDownloadDone() {
    // Cleared before anything else, because the delayed start takes 0 as the sign that the way is
    // free.
    downloadHandle = 0;
    if (!dLoadIndexArray.empty()) {
        // The entry has to be copied to the finished list before it is erased, since it carries
        // the record that gives the row its finished mark.
        alreadyDownloadArray.push_back(dLoadIndexArray.front());
        dLoadIndexArray.erase(dLoadIndexArray.begin());
    }
    _tableView->ReloadData();
    if (!ProgressHud::Shared().IsVisible())
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Download successful"));
    if (dLoadIndexArray.empty()) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    RunLoop::Main().PostDelayed(kNextDownloadMs, [this, weak] {
        // During the wait another start may have happened, for example from the stop alert. The
        // handle test then keeps a second download from running beside it.
        if (weak.lock() && downloadHandle == 0) startNextDownload();
    });
}

void DownloadViewController::onDownloadFailed(SWndMsg* msg) {
    // The download ended without a file (its object is gone): the entry
    // goes and the next one starts.
    downloadHandle = 0;
    Context().Errors().ShowNError(msg->param1, msg->szStr, std::string("Download failed"));
    // Unlike in onDownloadDone, the entry does not join the finished ones, so inQueueOrDone lets
    // the same recording be queued again.
    if (!dLoadIndexArray.empty()) dLoadIndexArray.erase(dLoadIndexArray.begin());
    _tableView->ReloadData();
    if (dLoadIndexArray.empty()) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    RunLoop::Main().PostDelayed(kNextDownloadMs, [this, weak] {
        if (weak.lock() && downloadHandle == 0) startNextDownload();
    });
}

void DownloadViewController::OnKivSDKResult(SWndMsg* msg) {
    if (!msg || leaving_) return;
    switch (msg->id) {
        case EMSG_DEV_FIND_FILE:
            onList(msg);
            break;
        case EMSG_ON_DOWNLOAD_START:
        case EMSG_ON_DOWNLOAD_COMPLETE:
        case EMSG_ON_DOWNLOAD_POS:
            // Reports of a download that was stopped or forgotten are old news.
            if (downloadHandle == 0 || msg->sender != downloadHandle) return;
            if (msg->id == EMSG_ON_DOWNLOAD_START)
                onDownloadStarted(msg);
            else if (msg->id == EMSG_ON_DOWNLOAD_POS)
                onDownloadProgress(msg);
            else if (msg->param1 < 0)
                onDownloadFailed(msg);
            else
                onDownloadDone();
            break;
        default:
            break;
    }
}

void DownloadViewController::stopDownload(Control& sender) {
    // The tag is compared with the running entry's row number, so taps for waiting rows are
    // ignored. The stop itself happens in ClickedButtonAtIndex, once the question is answered.
    if (dLoadIndexArray.empty() || sender.Tag() != dLoadIndexArray.front().info.path) return;
    DownloadRows::AskToStop(TS_KEY("Are you sure you want to stop download the video?"),
                            Self<AlertViewDelegate>(), kStopAlertTag);
}

// ---- playing ----

void DownloadViewController::playAction() {
    // As long as something is queued, the player is not opened from here; the alert asks first,
    // and its answer is handled in ClickedButtonAtIndex.
    if (!dLoadIndexArray.empty()) {
        auto alert = std::make_shared<AlertView>(
            "", GUI::GUI_TS("Video_DownLoading"), Self<AlertViewDelegate>(),
            GUI::GUI_TS("Waiting_for_download"), std::vector<std::string>{GUI::GUI_TS("Still_Watch")});
        alert->SetTag(kPlayAlertTag);
        alert->Show();
        return;
    }
    if (currentPath == -1 || ProgressHud::Shared().IsVisible()) return;
    if (currentPath < 0 || static_cast<size_t>(currentPath) >= _fileArray.size()) return;
    openPlayer();
}

// Uses currentPath as an index without a check, so each caller has to test its range first.
void DownloadViewController::openPlayer() {
    auto player =
        std::make_shared<PlayVideoController>(fileOf(*_fileArray[static_cast<size_t>(currentPath)]));
    player->SetTitle(GUI::GUI_TS("Remote_View"));
    PresentViewController(std::make_shared<NavigationController>(player), true);
}

void DownloadViewController::ClickedButtonAtIndex(AlertView& alert, int index) {
    // The running download is stopped before its entry is erased and the next one started, so that
    // the new handle is not the one being stopped.
    if (alert.Tag() == kStopAlertTag && index == 0) {
        stopRunning();
        if (!dLoadIndexArray.empty()) dLoadIndexArray.erase(dLoadIndexArray.begin());
        _tableView->ReloadData();
        if (!dLoadIndexArray.empty()) startNextDownload();
    } else if (alert.Tag() == kPlayAlertTag && index == 1) {
        // Tested again because rows and notice may have changed while the alert was open, and
        // tested before the queue is cleared, so that a refused answer costs no downloads.
        if (currentPath < 0 || ProgressHud::Shared().IsVisible() ||
            static_cast<size_t>(currentPath) >= _fileArray.size())
            return;
        // The queue goes, and with it the running download.
        stopRunning();
        dLoadIndexArray.clear();
        _tableView->ReloadData();
        openPlayer();
    }
}

// ---- leaving ----

void DownloadViewController::backAction() {
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    stopRunning();
    // From here on SDK answers are dropped and delayed starts do nothing, even if the screen lives
    // on while it is being dismissed.
    leaving_ = true;
    DismissViewController(true);
}

void DownloadViewController::applicationWillResignActives() {
    BaseViewController::applicationWillResignActives();
    // Unlike stopRunning, this keeps the handle, so reports that still come in for the download
    // pass the sender test and can move the queue on.
    KIV_DevStopDownload(static_cast<int>(downloadHandle));
}
