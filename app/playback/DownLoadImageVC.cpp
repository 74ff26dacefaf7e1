/*
 * Lists a device's pictures of one day and fetches those that are tapped. Searches go to the
 * shared DownloadAndSearch service; its answer comes as a notification, after which the screen
 * takes over the service's lists and shows the one for the chosen mode. Tapped rows wait in a
 * queue whose front is the running download, and the complete, failed and stop handlers each go on
 * through startHead. The service is given the same queue object, so it can change under this
 * screen. A handle above 0 marks a running download and must be cleared whenever one ends.
 */
#include "app/playback/DownLoadImageVC.h"
#include "app/playback/PlayVideoController.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/channel/MovieModal.h"
#include "app/records/DeviceRecords.h"
#include "app/shell/AppShared.h"
#include "app/shell/MyNavigationBar.h"
#include "app/shell/PhotoBrowserScreen.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Application.h"
#include "platform/Image.h"
#include "platform/Notifications.h"
#include "platform/PList.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "sdk/runtime/XTime.h"

using namespace platform;

namespace {

// Equals kScreenHeight with a 20-point status bar; a taller bar takes off the difference, so 44
// points leave 24 less.
double ScreenH() {
    return kScreenHeight + 20 - kStatusBarHeight;
}

// A picture file that exists and decodes.
bool IsReadablePicture(const std::string& path) {
    if (path.empty()) return false;
    // The file is decoded, not just looked for, so a damaged or half-written picture does not
    // count as present.
    auto bytes = ReadFile(path);
    return bytes && DecodeImage(*bytes).has_value();
}

// Indexed by a record's myImgType, 0 to 3, so the order matters; CellForRow checks the range
// first.
const char* const kKindKeys[] = {TS_KEY("Manual_Picture"), TS_KEY("Detect_Picture"), TS_KEY("Alarm_Picture"),
                                 TS_KEY("Common_Picture")};

// A download's share done, "0%" to "100%".
std::string PercentText(float pos) {
    // The fraction is cut off, so 0.999 shows "99%" and "100%" appears only when the share is
    // complete.
    return std::to_string(static_cast<int>(std::clamp(pos, 0.0f, 1.0f) * 100)) + "%";
}

SDateTimeFields Fields(int y, int mo, int d, int h, int mi, int s) {
    return SDateTimeFields{y, mo, d, h, mi, s};
}

}  // namespace

// ---- cell ----

DownloadImgCell::DownloadImgCell(const std::string& reuseIdentifier)
    : DownloadRowCell(
          reuseIdentifier,
          DownloadRowLook{
              {20, 10, 90, 60}, "bg.png", {115, 10, 200, 30}, 16, {115, 40, 200, 20}, 14, 17, 25, 15},
          std::make_shared<View>(Rect{270, 17, 36, 36})) {}

// ---- screen ----

DownLoadImageVC::DownLoadImageVC() = default;

DownLoadImageVC::~DownLoadImageVC() {
    // Observers are keyed by the address of the BaseViewController part. Adding and removing must
    // use this same cast, since a pointer to another base of the object may differ and match
    // nothing.
    NotificationCenter::Default().RemoveObserver(static_cast<BaseViewController*>(this));
}

void DownLoadImageVC::LoadView() {
    SetView(DownloadRows::WhitePage());
}

void DownLoadImageVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    myDisplayModel = 0;
    Context().Marks().setShowID(1);
    myModel = 0;
    deviceMac = AppShared() ? AppShared()->PushSerial() : std::string();
    MovieModal::sharedMovieModal().setFilePathArray(
        MovieModal::ReadPathList(DownloadAndSearch::pictureFilePath()));
    myModel = 1;
    _selectedFileType = 10;
    currentPath = -1;
    auto bg = std::make_shared<ImageView>(Rect{0, kStatusBarHeight, kScreenWidth, ScreenH()});
    bg->SetBackgroundColor(Color::RGB(230, 230, 230));
    bg->SetUserInteractionEnabled(true);
    GetView()->AddSubview(bg);
    // The service is a single shared instance, so each opening of the screen sets its delegate,
    // context and device again before the first search.
    _downloadimage = &DownloadAndSearch::getInstance();
    _downloadimage->setDelegate(Self<DownloadPressPicDelegate>());
    _downloadimage->setContext(SharedContext());
    // Every request of the service goes to this screen's device.
    _downloadimage->setDeviceMac(deviceMac);
    createNavigationBar();
    _tableView = std::make_shared<TableView>(Rect{0, 64, kScreenWidth, ScreenH() - 64 - 44});
    _tableView->SetRowHeight(kRowHeight);
    _tableView->RegisterCell("MyCell",
                             [](const std::string& id) { return std::make_shared<DownloadImgCell>(id); });
    _tableView->SetDataSource(Self<TableViewDataSource>());
    _tableView->SetDelegate(Self<TableViewDelegate>());
    GetView()->AddSubview(_tableView);
    createBottomToolView();
    if (!_dLoadIndexArray) _dLoadIndexArray = std::make_shared<DownloadQueue>();
    _downloadPicturePathArray.clear();
    // loadLocalMarks appends to this list, so it has to start empty.
    _localPictureNameArray.clear();
    loadLocalMarks();
    myModel = 1;
    _selectedFileType = 10;
    // Comes after the bars and the table: the navigation bar sets the day to search, the bottom
    // bar sets the mode, and searchAction reloads the table.
    searchAction();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // A download does not go on while the app is inactive; stopload ends it and empties the queue.
    NotificationCenter::Default().AddObserver(static_cast<BaseViewController*>(this), kAppWillResignActive,
                                              [this, weak](const Notification&) {
                                                  if (weak.lock()) stopload();
                                              });
}

void DownLoadImageVC::loadLocalMarks() {
    _downloadPicturePathArray = MovieModal::ReadPathList(Sandbox::Current().Documents() + "/moive.plist");
    for (const std::string& entry : _downloadPicturePathArray) {
        const size_t slash = entry.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string name = entry.substr(slash + 1);
        // Ten characters of date, one separator and eight of time make 19. A shorter name could
        // not be cut this way, and substr would throw if it had fewer than 11.
        if (name.size() < 19) continue;
        _localPictureNameArray.push_back({{"date", name.substr(0, 10)}, {"name", name.substr(11, 8)}});
    }
}

void DownLoadImageVC::createNavigationBar() {
    const double W = kScreenWidth;
    auto bar = JudgeSystemVersion::createByJudgeSystemVersionWithIOS7({0, 20, W, 40});
    auto bgImage = std::make_shared<ImageView>(Rect{0, 0, W, 40}, "未标题-1(3).png");
    bar->AddSubview(bgImage);
    auto item = std::make_shared<NavigationItem>();
    bar->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "white_back.png"));
    btnBack = std::make_shared<Button>(Rect{0, 0, 80, 40});
    btnBack->SetBackgroundColor(Color::Clear());
    btnBack->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnBackClicked(); });
    item->leftView = btnBack;
    bar->AddSubview(std::make_shared<ImageView>(Rect{W - 95, 0, 40, 40}, "date2.png"));
    // Today is the chosen day.
    const time_t t = ::time(nullptr);
    // localtime_r gives the year from 1900 and the month from 0, hence the additions below.
    struct tm lt {};
    localtime_r(&t, &lt);
    _selectedYear = lt.tm_year + 1900;
    _selecedMonth = lt.tm_mon + 1;
    _selectedDay = lt.tm_mday;
    _myLabDate = std::make_shared<Label>(Rect{W - 60, 0, 60, 40});
    _myLabDate->SetFont(Font::System(17));
    _myLabDate->SetTextColor(Color::White());
    _myLabDate->SetAlignment(TextAlignment::Center);
    _myLabDate->SetText(std::to_string(_selecedMonth) + "-" + std::to_string(_selectedDay));
    bar->AddSubview(_myLabDate);
    // The clear button spans both the calendar icon and the date label, so a tap on either opens
    // the calendar.
    btnDate = std::make_shared<Button>(Rect{W - 120, 0, 120, 40});
    btnDate->SetBackgroundColor(Color::Clear());
    btnDate->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { createdateView(); });
    item->rightView = btnDate;
    _titleLab = std::make_shared<Label>(Rect{(W - 180) / 2, 5, 180, 30}, GUI::GUI_TS("DownLoad_Img"));
    _titleLab->SetTextColor(Color::White());
    _titleLab->SetAlignment(TextAlignment::Center);
    _titleLab->SetBackgroundColor(Color::Clear());
    item->titleView = _titleLab;
    bar->PushItem(item);
    GetView()->AddSubview(bar);
}

void DownLoadImageVC::createBottomToolView() {
    const double W = kScreenWidth;
    auto bar = std::make_shared<View>(Rect{0, ScreenH() - 44, W, 44});
    bar->SetBackgroundColor(Color::Gray(0.5));
    struct Area {
        const char* key;
        double width;
        int mode;
        std::shared_ptr<Button>* box;
        std::shared_ptr<Button>* cover;
    };
    // Each row ties a caption to its mode number and to the two members its buttons are stored in.
    // The mode numbers must agree with those compared in switchMode.
    const Area areas[] = {{TS_KEY("pic_all"), 80, 1, &btnAll, &btnClearAll},
                          {TS_KEY("pic_alarm"), 80, 0, &btnAlarm, &btnClearAlarm},
                          {TS_KEY("pic_manual"), 90, 2, &btnRemoteControl, &btnClearRemote}};
    for (int i = 0; i < 3; ++i) {
        const Area& a = areas[i];
        // The centres lie at one, three and five sixths of the width: about 53, 160 and 267 points
        // on a width of 320.
        const double cx = W * (2 * i + 1) / 6;
        auto label = std::make_shared<Label>(Rect{cx - a.width / 2, 0, a.width, 44}, GUI::GUI_TS(a.key));
        label->SetBackgroundColor(Color::Clear());
        label->SetFont(Font::System(17));
        label->SetTextColor(Color::White());
        label->SetAlignment(TextAlignment::Right);
        label->SetUserInteractionEnabled(true);
        // A 35-point square centred on the point (20, 22) of the label.
        auto box = std::make_shared<Button>(Rect{20 - 17.5, 22 - 17.5, 35, 35});
        box->SetImage("myUnselected.png", kStateNormal);
        box->SetImage("mySelected.png", kStateSelected);
        label->AddSubview(box);
        // Lies over the whole label, the box included, and takes the taps; the box only shows the
        // state.
        auto cover = std::make_shared<Button>(Rect{0, 0, a.width, 44});
        cover->SetBackgroundColor(Color::Clear());
        const int mode = a.mode;
        cover->AddTarget(weak_from_this(), kTouchUpInside, [this, mode](Control&) { switchMode(mode); });
        label->AddSubview(cover);
        bar->AddSubview(label);
        *a.box = box;
        *a.cover = cover;
    }
    GetView()->AddSubview(bar);
    btnAll->SetSelected(true);
    myDisplayModel = 1;
    // The service keeps its own copy of the mode, which has to change together with
    // myDisplayModel, as in switchMode.
    DownloadAndSearch::getInstance().setMyDisMedel(1);
}

void DownLoadImageVC::switchMode(int mode) {
    if (myDisplayModel == mode) return;
    myDisplayModel = mode;
    _downloadimage->setMyDisMedel(mode);
    btnAll->SetSelected(mode == 1);
    btnAlarm->SetSelected(mode == 0);
    btnRemoteControl->SetSelected(mode == 2);
    _tableView->ReloadData();
}

RecordList* DownLoadImageVC::shownList() {
    // A mode without a list gives a negative index, and cleared lists have fewer than three
    // entries; both yield null. The pointer leads into _fileArray, so it must not be kept across a
    // change of the lists.
    const int i = PictureFiles::ListOfMode(myDisplayModel);
    if (i < 0 || !_fileArray || _fileArray->size() < 3) return nullptr;
    return &(*_fileArray)[static_cast<size_t>(i)];
}

// ---- appearing ----

void DownLoadImageVC::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    registerNotification();
}

void DownLoadImageVC::ViewWillDisappear(bool animated) {
    ViewController::ViewWillDisappear(animated);
    cancelNoitification();
}

void DownLoadImageVC::ViewDidDisappear(bool animated) {
    ViewController::ViewDidDisappear(animated);
    endRunningDownload();
}

void DownLoadImageVC::stopload() {
    endRunningDownload();
}

void DownLoadImageVC::registerNotification() {
    NotificationCenter& nc = NotificationCenter::Default();
    const void* owner = static_cast<BaseViewController*>(this);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The helper captures by reference because it is used only inside this method. The observer it
    // registers copies what it needs, and checks that the screen lives before calling through the
    // plain pointer.
    auto on = [&](const char* name, void (DownLoadImageVC::*fn)()) {
        nc.AddObserver(owner, name, [this, weak, fn](const Notification&) {
            if (weak.lock()) (this->*fn)();
        });
    };
    on(PictureNotes::kStart, &DownLoadImageVC::startloading);
    on(PictureNotes::kProgress, &DownLoadImageVC::downloading);
    on(PictureNotes::kComplete, &DownLoadImageVC::completedownload);
    on(PictureNotes::kFailed, &DownLoadImageVC::downloadFailed);
}

void DownLoadImageVC::cancelNoitification() {
    NotificationCenter::Default().RemoveObserver(static_cast<BaseViewController*>(this));
}

// ---- searching ----

D264_AVI_FINDINFO DownLoadImageVC::dayFind() const {
    return DownloadRows::DayFind(static_cast<int>(_selectedYear), static_cast<int>(_selecedMonth),
                                 static_cast<int>(_selectedDay), _selectedFileType);
}

void DownLoadImageVC::searchAction() {
    // Neither a header pull (1) nor a footer pull (2), so endLoading takes the header branch.
    refreshTypeImg = 0;
    ProgressHud::Shared().Show(GUI::GUI_TS("Please wait a moment"));
    // After an answer this is the list object taken from the service, so clearing it empties what
    // was taken over from there too.
    if (!_fileArray) _fileArray = std::make_shared<PictureLists>();
    _fileArray->clear();
    _tableView->ReloadData();
    search();
}

void DownLoadImageVC::search() {
    _selectedChannelNo = 0;
    // A fresh search of the chosen day, in contrast to RefreshToSearch, which normally asks only
    // for what follows the newest picture.
    _downloadimage->setIfPullToRefresh(false);
    _downloadimage->searchimage(dayFind());
    awaitSearchAnswer();
}

void DownLoadImageVC::awaitSearchAnswer() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Removing the previous observer first leaves a single one however many searches were sent;
    // otherwise one answer would be handled several times.
    NotificationCenter::Default().RemoveObserver(static_cast<BaseViewController*>(this),
                                                 PictureNotes::kSearch);
    NotificationCenter::Default().AddObserver(static_cast<BaseViewController*>(this), PictureNotes::kSearch,
                                              [this, weak](const Notification& n) {
                                                  if (weak.lock()) searchPictureResult(n);
                                              });
}

void DownLoadImageVC::endLoading() {
    // Only a footer pull leaves the footer in its loading state; every other search is ended on
    // the header, if there is one.
    if (refreshTypeImg == 2) {
        _reloading = false;
        if (_refreshFootView) _refreshFootView->egoRefreshScrollViewDataSourceDidFinishedLoading(*_tableView);
    } else if (_refreshHeaderView) {
        _refreshHeaderView->egoRefreshScrollViewDataSourceDidFinishedLoading(*_tableView);
    }
}

void DownLoadImageVC::searchPictureResult(const Notification& n) {
    // The observer serves one answer; awaitSearchAnswer registers it again for the next request.
    NotificationCenter::Default().RemoveObserver(static_cast<BaseViewController*>(this),
                                                 PictureNotes::kSearch);
    _fileArray = _downloadimage->pictureLists();
    _reloading = false;
    if (_refreshHeaderView) _refreshHeaderView->egoRefreshScrollViewDataSourceDidFinishedLoading(*_tableView);
    // An object in the notification means that no picture came. _ifRefreshing keeps its value
    // here, so after an empty page the footer sends nothing more until a header pull, or a later
    // answer with pictures, clears the mark.
    if (n.object.has_value()) {
        // No picture: only the loading state of the pull ends.
        endLoading();
        return;
    }
    _ifRefreshing = false;
    ProgressHud::Shared().Dismiss();
    endLoading();
    _tableView->ReloadData();
    // The two pull views are passed as members to be filled in, and the header is used without a
    // check just below. The footer is placed after the reload, from the new number of rows.
    DownloadRows::AddPullViews(*_tableView, GetView()->Frame().width, _refreshHeaderView, _refreshFootView,
                               Self<RefreshHeadDelegate>(), Self<FootViewDelegate>());
    placeFooter();
    _refreshHeaderView->SetHidden(true);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Lays the list out once more a little later; the weak pointer covers a screen closed in the
    // meantime.
    RunLoop::Main().PostDelayed(kUpdateUiMs, [this, weak] {
        if (weak.lock()) updateUI();
    });
}

void DownLoadImageVC::placeFooter() {
    if (!_refreshFootView) return;
    const RecordList* list = shownList();
    const size_t rows = list ? list->size() : 0;
    // The footer sits under the last row, or at the table's lower edge when the rows do not fill
    // it. With rows of 80 points and a table of 400, three rows put it at 400 and ten rows at 800.
    const double y = std::max(static_cast<double>(rows) * kRowHeight, _tableView->Frame().height);
    _refreshFootView->SetFrame({0, y, _tableView->Frame().width, 200});
    _refreshFootView->SetHidden(rows == 0);
}

void DownLoadImageVC::updateUI() {
    _tableView->ReloadData();
    placeFooter();
}

// ---- paging ----

void DownLoadImageVC::DidScroll(TableView& t) {
    // The header follows the scroll only beyond the pull-down threshold, not during ordinary
    // scrolling.
    if (_refreshHeaderView && t.ContentOffset().y < kPullDown)
        _refreshHeaderView->egoRefreshScrollViewDidScroll(t);
}

void DownLoadImageVC::DidEndDragging(TableView& t, bool) {
    // With nothing listed there is no row to page from, so any finished drag repeats the search.
    if (!_fileArray || _fileArray->empty()) {
        RefreshToSearch();
        return;
    }
    // The footer gets the drag only past (list 0 x 80 - 620), a bound that
    // exists only from 8 pictures on.
    const size_t all = (*_fileArray)[0].size();
    const double y = t.ContentOffset().y;
    // Ten pictures put the bound at 10 x 80 - 620 = 180 points. The count is converted to double
    // before the subtraction, which would wrap around in size_t. The bound uses list 0 whichever
    // list is shown.
    if (all >= 8 && y > static_cast<double>(all) * kRowHeight - 620) {
        if (_refreshFootView) _refreshFootView->egoRefreshScrollViewDidEndDragging(t);
    } else if (y < kPullDown) {
        if (_refreshHeaderView) _refreshHeaderView->egoRefreshScrollViewDidEndDragging(t);
    }
}

void DownLoadImageVC::egoRefreshTableHeaderDidTriggerRefresh(RefreshHeadView&) {
    // Cleared first, since RefreshToSearch refuses to send while this mark is set.
    _ifRefreshing = false;
    _reloading = true;
    refreshTypeImg = 1;
    RefreshToSearch();
}

void DownLoadImageVC::egoRefreshTableFootDidTriggerRefresh(FootView&) {
    _reloading = true;
    refreshTypeImg = 2;
    // While a paging answer is still owed nothing is sent: the footer keeps
    // its loading state, but the header may still ask (a pull down).
    if (!RefreshToSearch()) _reloading = false;
}

std::optional<int64_t> DownLoadImageVC::egoRefreshTableFootDataSourceLastUpdated(FootView&) {
    return WallMs() / 1000;
}

std::string DownLoadImageVC::egoRefreshTableHeaderDataSourceLastUpdated(RefreshHeadView&) {
    return DownloadRows::LocalTimeText(::time(nullptr));
}

// Returns whether a request went out. Empty lists start a whole search; a missing list, an empty
// first list or a page still owed sends nothing; otherwise the pictures after the newest one are
// asked for.
bool DownLoadImageVC::RefreshToSearch() {
    // Decided and sent on the main thread.
    if (_fileArray && _fileArray->empty()) {
        search();
        return true;
    }
    if (!_fileArray || (*_fileArray)[0].empty() || _ifRefreshing) return false;
    // Relies on the first entry of list 0 being the latest picture.
    const RecordInfo newest = *(*_fileArray)[0].front();
    // The observer is in place before the request is sent, so the answer cannot come too early for
    // it.
    awaitSearchAnswer();
    _ifRefreshing = true;
    _downloadimage->setIfPullToRefresh(true);
    D264_AVI_FINDINFO find = dayFind();
    find.nChannelN0 = _selectedChannelNo;
    // One second after the newest picture, carried over minutes and hours.
    const SDK_SYSTEM_TIME& b = newest.timeBegin;
    // Going through time_t does the carrying: 10:59:59 becomes 11:00:00. The request's end stays
    // as dayFind set it.
    const time_t next = MakeTime(b.year, b.month, b.day, b.hour, b.minute, b.second) + 1;
    SDateTime s{};
    ToDateTime(next, &s);
    find.startTime = Fields(s.nYear, s.nMonth, s.nDay, s.nHour, s.nMinute, s.nSecond);
    _downloadimage->searchimage(find);
    return true;
}

// ---- thumbnails ----

void DownLoadImageVC::DidEndDecelerating(TableView&) {
    // No thumbnails are asked for while the busy display is up, as during a search or a download.
    if (!ProgressHud::Shared().IsVisible()) searchPressImage();
}

void DownLoadImageVC::searchPressImage() {
    if (!_fileArray || _fileArray->size() < 3) return;
    const std::vector<IndexPath> visible = _tableView->VisibleRows();
    const int first = visible.empty() ? 0 : visible.front().row;
    // A table 400 points high gives 8, and the call below lowers that to 5 when list 0 holds only
    // 5 pictures. With no visible row the request starts at row 0.
    const int n = static_cast<int>(std::floor(_tableView->Frame().height / 50));
    const int all = static_cast<int>((*_fileArray)[0].size());
    _downloadimage->downloadthunbnail(first, n < all ? n : all);
}

void DownLoadImageVC::getPressImageFromDisk(const std::string&) {
    if (_tableView) _tableView->ReloadData();
}

// ---- cells ----

int DownLoadImageVC::NumberOfRows(TableView&, int) {
    const RecordList* list = shownList();
    return list ? static_cast<int>(list->size()) : 0;
}

std::shared_ptr<TableViewCell> DownLoadImageVC::CellForRow(TableView& t, IndexPath p) {
    auto cell = std::static_pointer_cast<DownloadImgCell>(t.DequeueReusableCell("MyCell"));
    const RecordList* list = shownList();
    // The table may ask for a row the list no longer has, for instance after the lists were
    // cleared; the cell is then returned without a picture's data.
    if (!list || p.row < 0 || static_cast<size_t>(p.row) >= list->size()) return cell;
    const RecordPtr record = (*list)[static_cast<size_t>(p.row)];
    const std::string title = PictureFiles::TimeText(record->timeBegin);
    cell->TitleLabel()->SetText(title);
    const int kind = record->myImgType;
    cell->DetailLabel()->SetText(kind >= 0 && kind <= 3 ? GUI::GUI_TS(kKindKeys[kind]) : std::string());
    // The stored thumbnail, read off the main thread; set only while the
    // cell still shows this picture.
    cell->Show(record);
    const std::string thumb = DownloadAndSearch::getCaptureImagePath(*record);
    std::weak_ptr<DownloadImgCell> weakCell = cell;
    std::weak_ptr<RecordInfo> weakRecord = record;
    // The task holds the cell and the record weakly, so scrolling away or a new search can free
    // them while the file is being checked.
    Global().Async([thumb, weakCell, weakRecord] {
        struct stat st {};
        // An empty file, as an unfinished write may leave, counts as no thumbnail and gives the
        // default picture.
        const bool stored = stat(thumb.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
        PerformOnMain(
            [thumb, stored, weakCell, weakRecord] {
                auto c = weakCell.lock();
                auto r = weakRecord.lock();
                if (!c || !r || !c->Shows(r)) return;
                c->PictureView()->SetImage(stored ? thumb : "bg.png");
            },
            false);
    });
    cell->Reuse(p.row, weak_from_this(), [this](Control& c) { stopDownload(c); });
    // The row whose picture downloads shows its share done, under the area a tap on which stops
    // the download; the other rows have no such area.
    if (downloadHandle > 0 && downloadRow == p.row) cell->ShowShare(PercentText(_downloadimage->pos()));
    // Padded to the "2024-03-05" form because StoredLocally gets it along with the dates that
    // loadLocalMarks cut from file names; the title supplies the time of day.
    char day[32];
    snprintf(day, sizeof day, "%lld-%s-%s", static_cast<long long>(_selectedYear),
             PictureFiles::TwoDigits(static_cast<int>(_selecedMonth)).c_str(),
             PictureFiles::TwoDigits(static_cast<int>(_selectedDay)).c_str());
    if (DownloadRows::StoredLocally(_localPictureNameArray, day, title)) cell->ShowMark("selected.png");
    return cell;
}

std::shared_ptr<View> DownLoadImageVC::thumbnailOfRow(int row) const {
    // The result is null when the table has no cell for the row, so callers must cope without a
    // source view.
    auto cell = std::dynamic_pointer_cast<DownloadImgCell>(_tableView->CellForRow({0, row}));
    return cell ? cell->PictureView() : nullptr;
}

void DownLoadImageVC::showPicture(const std::string& picture, std::shared_ptr<View> source) {
    // An installed browser screen takes precedence, and shareBrowser is set only if it was really
    // presented. The platform's browser is used only when no such screen is installed.
    if (const auto& make = photo_browser::Screen()) {
        if (auto vc = make(picture, 0); vc && PresentViewController(vc, true)) shareBrowser = vc;
        return;
    }
    // Held in a member so that the browser outlives this call.
    browser = std::make_shared<PhotoBrowser>(picture, source, 0);
    browser->Show();
}

// ---- the picture carousel ----

void DownLoadImageVC::showModalView() {
    auto carousel = ThumbnailView::getInstance();
    // The carousel is one shared instance, so this screen's delegate and bounds are set at each
    // showing; backtoMainview takes the delegate away again.
    carousel->setDelegate(std::dynamic_pointer_cast<PlayBackDelegate>(shared_from_this()));
    carousel->setFrames(GetView()->Bounds());
    GetView()->AddSubview(carousel);
    carousel->showThView();
    auto device = AppShared() ? AppShared()->CurrentDevice() : nullptr;
    if (device && device->imgLoadStatus != 0 && device->imgLoadStatus != 3)
        ProgressHud::Shared().Show(GUI::GUI_TS("Loading..."));
}

// Reads the start time out of a file name: "a/2024-3-5-10-20-30.jpg" gives a span from 10:20:30 to
// 23:59:59 of 5 March 2024. Anything but six numbers in range, parted by dashes, gives no span.
std::optional<D264_AVI_FINDINFO> DownLoadImageVC::SpanOfPictureName(const std::string& name) {
    const size_t slash = name.rfind('/');
    const std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string stem = base.substr(0, base.find('.'));
    int v[6];
    size_t at = 0;
    for (int i = 0; i < 6; i++) {
        // The sixth number runs to the end of the stem, so a further dash fails the digit check.
        // An empty group is refused, and the limit of four digits keeps the sum far from
        // overflowing.
        const size_t dash = i < 5 ? stem.find('-', at) : stem.size();
        if (dash == std::string::npos || dash == at || dash - at > 4) return std::nullopt;
        v[i] = 0;
        for (size_t k = at; k < dash; k++) {
            if (stem[k] < '0' || stem[k] > '9') return std::nullopt;
            v[i] = v[i] * 10 + (stem[k] - '0');
        }
        at = dash + 1;
    }
    if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 59)
        return std::nullopt;
    D264_AVI_FINDINFO find;
    // Clears the whole record, so the fields not set below go out as zero.
    memset(&find, 0, sizeof find);
    find.startTime = Fields(v[0], v[1], v[2], v[3], v[4], v[5]);
    find.endTime = Fields(v[0], v[1], v[2], 23, 59, 59);
    return find;
}

void DownLoadImageVC::updatePlayStatus(int, const std::string& name, int) {
    auto device = AppShared() ? AppShared()->CurrentDevice() : nullptr;
    const std::optional<D264_AVI_FINDINFO> find = SpanOfPictureName(name);
    // Without a current device or a readable time in the name, no player is opened.
    if (!device || !find) return;
    auto player = std::make_shared<PlayVideoController>();
    player->SetTitle(GUI::GUI_TS("Remote_View"));
    PresentViewController(std::make_shared<NavigationController>(player), true);
    player->StartPlayRecord(nullptr, &*find, device);
}

void DownLoadImageVC::backtoMainview() {
    auto carousel = ThumbnailView::getInstance();
    // A turned carousel gets its identity transform back before its frame, because a frame set
    // under a rotation would not describe the upright view.
    if (carousel->ifRotate()) {
        carousel->setIfRotate(false);
        carousel->SetTransform({});
        carousel->setFrames({0, 0, kScreenWidth, kScreenHeight});
    }
    carousel->setDelegate({});
    carousel->SetHidden(true);
    carousel->RemoveFromSuperview();
}

// ---- taps and the download queue ----

void DownLoadImageVC::DidSelectRow(TableView&, IndexPath p) {
    RecordList* list = shownList();
    if (!list || p.row < 0 || static_cast<size_t>(p.row) >= list->size()) return;
    currentPath = p.row;
    const RecordPtr record = (*list)[static_cast<size_t>(p.row)];
    // The picture is already on the phone, so it is shown at once and the queue stays out of it.
    if (!record->picPath.empty()) {
        showPicture(record->picPath, thumbnailOfRow(p.row));
        return;
    }
    if (list->empty() || currentPath == -1) return;
    // A row already waiting or running is not queued a second time.
    for (const DownLoadInfo& d : *_dLoadIndexArray)
        if (d.path == p.row) return;
    DownLoadInfo info;
    info.path = p.row;
    _dLoadIndexArray->push_back(info);
    // The service shares this queue object because it drops a failed head itself; see
    // downloadFailed.
    _downloadimage->set_dLoadIndexArray(_dLoadIndexArray);
    _tableView->ReloadData();
    // A size of 1 means the queue was empty before this tap. Otherwise a download is already under
    // way, and its end starts the next one.
    if (_dLoadIndexArray->size() == 1) startHead();
}

// Starts the download at the front of the queue. It is called after a first tap and again whenever
// a download completes, fails or is stopped, and returns quietly on an empty queue.
void DownLoadImageVC::startHead() {
    _tableView->ReloadData();
    if (_dLoadIndexArray->empty()) return;
    DownLoadInfo& head = _dLoadIndexArray->front();
    RecordList* list = shownList();
    if (!list || head.path < 0 || static_cast<size_t>(head.path) >= list->size()) {
        // The row is gone from the shown list: nothing to fetch for it.
        _dLoadIndexArray->erase(_dLoadIndexArray->begin());
        // Each round removes one entry, so this ends at a row that exists or with an empty queue.
        if (!_dLoadIndexArray->empty()) startHead();
        return;
    }
    head.isDownload = true;
    const int row = head.path;
    // A copy, so the details used below do not depend on the list staying unchanged.
    const RecordInfo record = *(*list)[static_cast<size_t>(row)];
    const D264_AVI_FILE_DATA file = PictureFiles::FileDataOf(record);
    const std::string serial = AppShared() ? AppShared()->PushSerial() : deviceMac;
    nameStr2 = PictureFiles::LocalName(serial, record);
    const std::string folder = Sandbox::Current().Documents() + "/DeviceCaptureImage";
    MakeDirs(folder, 0755);
    _pictureFilePath = folder + "/";
    h264NamePath = folder + "/" + nameStr2;
    // A good copy from an earlier download is shown without asking the device again.
    if (IsReadablePicture(h264NamePath)) {
        showPicture(h264NamePath, thumbnailOfRow(row));
        _dLoadIndexArray->clear();
        return;
    }
    // The None mask also serves as a mark: endRunningDownload dismisses the busy display only when
    // it has this mask, so it leaves a search's display alone.
    ProgressHud::Shared().Show("", HudMask::None);
    // Set before the call, so that the row is known as soon as progress is reported.
    downloadRow = row;
    downloadHandle = _downloadimage->downloadimage(file, h264NamePath, row);
    head.handle = downloadHandle;
    // Reloaded only now, because CellForRow shows the share done for downloadRow only while the
    // handle is above 0.
    if (downloadHandle > 0) _tableView->ReloadData();
    if (downloadHandle <= 0) {
        // Nothing was started, so nothing will answer: the head goes.
        downloadHandle = 0;
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Download_Failure"));
        _dLoadIndexArray->erase(_dLoadIndexArray->begin());
    }
}

void DownLoadImageVC::startloading() {
    // Takes the service's lists again, so that the results it records for the download show up
    // here.
    _fileArray = _downloadimage->pictureLists();
}

void DownLoadImageVC::downloading() {
    // Progress reported after a stop finds the handle at 0 and is ignored.
    if (downloadHandle <= 0 || downloadRow < 0) return;
    // A row that is scrolled away has no cell to update; CellForRow writes the current share when
    // it comes back.
    auto cell = std::dynamic_pointer_cast<DownloadImgCell>(_tableView->CellForRow({0, downloadRow}));
    if (cell) cell->PercentLabel()->SetText(PercentText(_downloadimage->pos()));
}

void DownLoadImageVC::completedownload() {
    // Cleared before the reload below, or the finished row would be drawn with its share and stop
    // area again.
    downloadHandle = 0;
    // The completed row's picture (a later tap may have chosen another row).
    const int row = downloadRow;
    downloadRow = -1;
    _tableView->ReloadData();  // the row's share done and stop area go
    RecordList* list = shownList();
    // The list may have changed since the download began, so the row is checked again, as is
    // whether its record now has a picture path.
    if (list && row >= 0 && static_cast<size_t>(row) < list->size() &&
        !(*list)[static_cast<size_t>(row)]->picPath.empty()) {
        const std::string picture = (*list)[static_cast<size_t>(row)]->picPath;
        std::shared_ptr<View> source = thumbnailOfRow(row);
        // With the row off screen, a one-point view near the middle of the screen stands in as the
        // place the picture opens from.
        if (!source) {
            auto v = std::make_shared<ImageView>(
                Rect{kScreenWidth / 2, kStatusBarHeight + (ScreenH() - kStatusBarHeight) / 2, 1, 1}, picture);
            GetView()->AddSubview(v);
            source = v;
        }
        showPicture(picture, source);
    }
    // The next waiting picture starts.
    if (!_dLoadIndexArray->empty()) startHead();
}

void DownLoadImageVC::downloadFailed() {
    // A handle of 0 is enough to take the share off the row, even though downloadRow keeps its
    // value.
    downloadHandle = 0;
    _tableView->ReloadData();
    ProgressHud::Shared().ShowError(GUI::GUI_TS("Download_Failure"));
    // The service dropped the failed head: the next waiting picture starts.
    if (!_dLoadIndexArray->empty()) startHead();
}

void DownLoadImageVC::stopDownload(Control& sender) {
    // Only the front of the queue can be stopped: the sender's tag must be that entry's row.
    // Nothing stops yet; the alert's answer decides in ClickedButtonAtIndex.
    if (_dLoadIndexArray->empty() || sender.Tag() != _dLoadIndexArray->front().path) return;
    DownloadRows::AskToStop(TS_KEY("Are you sure you want to stop download the photo?"),
                            Self<AlertViewDelegate>(), kStopAlertTag);
}

void DownLoadImageVC::ClickedButtonAtIndex(AlertView& alert, int index) {
    // Button 0 of the stop question confirms; any other button, or another alert, leaves the
    // download running.
    if (alert.Tag() != kStopAlertTag || index != 0) return;
    if (downloadHandle > 0) KIV_DevStopDownload(static_cast<int>(downloadHandle));
    downloadHandle = 0;
    // The service must let go of the stopped download as well, before the next entry is started.
    _downloadimage->forgetDownload();
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    if (!_dLoadIndexArray->empty()) _dLoadIndexArray->erase(_dLoadIndexArray->begin());
    _tableView->ReloadData();
    if (!_dLoadIndexArray->empty()) startHead();
}

void DownLoadImageVC::endRunningDownload() {
    // With nothing running, neither the queue nor the busy display is touched. That makes a second
    // call harmless when the app goes inactive and the screen then disappears.
    if (downloadHandle <= 0) return;
    KIV_DevStopDownload(static_cast<int>(downloadHandle));
    downloadHandle = 0;
    _downloadimage->forgetDownload();
    // Nothing answers for the ended download: the queue starts afresh.
    _dLoadIndexArray->clear();
    if (ProgressHud::Shared().IsVisible() && ProgressHud::Shared().Mask() == HudMask::None)
        ProgressHud::Shared().Dismiss();
}

// ---- day and leaving ----

void DownLoadImageVC::createdateView() {
    // The ordinary calendar delegate is left empty; the day comes back through the picture
    // delegate, to dateImageCalenderControllerWithYear.
    auto calendar = std::make_shared<CalendarViewController>(
        2, nullptr, std::weak_ptr<CalenderControllerDelegate>(), Self<CalenderImageDelegate>());
    PresentViewController(calendar, true);
}

void DownLoadImageVC::dateImageCalenderControllerWithYear(int year, int month, int day) {
    _selectedYear = year;
    _selecedMonth = month;
    _selectedDay = day;
    _myLabDate->SetText(std::to_string(month) + "-" + std::to_string(day));
    if (_fileArray) _fileArray->clear();
    _tableView->ReloadData();
    // Until the first answer the screen's lists are an object of its own, so the service's are
    // cleared separately.
    _downloadimage->pictureLists()->clear();
    _downloadimage->clearPressPicArray();
    _downloadimage->forgetDownloads();
    // Entries are row numbers of the old day's list and would point at other pictures in the new
    // one.
    _dLoadIndexArray->clear();
    // Sent last: the request is built from the day set above, and its results must not land among
    // the old ones.
    search();
}

void DownLoadImageVC::btnBackClicked() {
    Context().Marks().setShowID(0);
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    // The device is told first, while the handle is still known; clearing it also keeps
    // ViewDidDisappear from stopping the same download again.
    if (downloadHandle > 0) KIV_DevStopDownload(static_cast<int>(downloadHandle));
    downloadHandle = 0;
    _downloadimage->forgetDownload();
    _downloadimage->stopDownload();
    // The service outlives this screen, so its lists are emptied for whoever uses it next.
    _downloadimage->pictureLists()->clear();
    _downloadimage = &DownloadAndSearch::getInstance();
    DismissViewController(true);
}
