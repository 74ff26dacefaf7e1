/*
 * Shows the camera's pictures of one year as a grid with a header per day, and lets the user open,
 * select and delete them. A query is a chain of single requests: the year's calendar, a count per
 * day, then pages of files per day; an answer sends the next request, and chainSeq_ tells which
 * answers still count. When the last day is done, the grid is built or reloaded. Cells ask for
 * missing thumbnails through a queue with a limit on requests in flight. Groups are fetched by a
 * separate count and page query, sent with sequence 0.
 */
#include "app/sports/pictures/SportCaptureViewController.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/shell/AppShared.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "app/sports/pictures/DetailImageViewController.h"
#include "app/sports/pictures/SportPictureRules.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/RunLoop.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;
namespace R = SportPictureRules;

namespace {

// DidSelectItem posts these and ViewDidLoad listens. The normal note carries the section and row
// as its userInfo, the folder note the record as its object; both sides must agree on the exact
// types.
constexpr const char* kNormalNote = "startDownloadNormalImage";
constexpr const char* kFolderNote = "startDownloadFolderImage";

// A directory, or a path that stat cannot read, counts as missing, so the thumbnail is asked for
// again.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Pads with zeros: 7, 5, 9 gives "07:05:09". Out-of-range values are cut at the buffer's size by
// snprintf.
std::string TwoDigitClock(const SDK_SYSTEM_TIME& t) {
    char b[32];
    snprintf(b, sizeof b, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return b;
}

}  // namespace

// ---- grid and cells ----

CaptureCollectionView::CaptureCollectionView(Rect frame, FlowLayout layout) : CollectionView(frame, layout) {
    SetShowsHorizontalScrollIndicator(false);
    SetBackgroundColor(Color::Clear());
}

// Sizes the inner grid so that it holds its rows without scrolling, four pictures to a row. With a
// width of 320 and 9 pictures there are 3 rows of 57 points, items of 76 by about 55.7 and a frame
// 173 high. No pictures gives 0 rows, and the test on rows avoids the division by zero.
void CaptureCell::addCaptureView(size_t count) {
    const double W = kScreenWidth;
    const double rows = std::ceil(static_cast<double>(count) / 4);
    const double rowHeight = std::floor(0.1875 * (W - 16));
    FlowLayout layout;
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 2;
    layout.itemSize = {(W - 16) / 4, rows > 0 ? (rows * rowHeight + 2 - 2 * rows) / rows : 0};
    layout.sectionInset = {2, 2, 2, 2};
    // A cell that is used again would otherwise stack a second grid over the first.
    if (collectionV) collectionV->RemoveFromSuperview();
    collectionV = std::make_shared<CaptureCollectionView>(Bounds(), layout);
    collectionV->SetScrollEnabled(false);
    AddSubview(collectionV);
    collectionV->SetFrame({0, 0, W, rows * rowHeight + 2});
}

void CaptureCell::refreshCollectionView() {
    if (collectionV) collectionV->ReloadData();
}

// Makes the cell's subviews on first need and keeps them for later records. It reads imgType, so
// that must be set before the call; afterwards timeLab and selectedImg exist, while typeImageV
// stays null until the cell has shown a burst or a time-lapse.
void CaptureCollectionViewCell::CreateCaptureTypeImageView() {
    const double w = Bounds().width, h = Bounds().height;
    if (timeLab) timeLab->SetBackgroundColor(Color::Clear());
    if (imgType == 2) {
        createImageV();
        typeImageV->SetImage("captureType_B.png");
    } else if (imgType == 3) {
        createImageV();
        typeImageV->SetImage("captureType_L.png");
    } else if (typeImageV) {
        // The cell may have shown a group before; its badge must not stay over a plain picture.
        typeImageV->SetHidden(true);
    }
    if (!timeLab) {
        // The label ends 24 points before the right edge, exactly where the badge begins, so the
        // clock and the badge never overlap.
        timeLab = std::make_shared<Label>(Rect{0, h - 16, w - 24, 16});
        timeLab->SetFont(Font::System(10));
        timeLab->SetTextColor(Color::White());
        timeLab->SetAlignment(TextAlignment::Center);
        AddSubview(timeLab);
    }
    if (!selectedImg) {
        selectedImg =
            std::make_shared<ImageView>(Rect{(w - 20) / 2, (h - 20) / 2, 20, 20}, "uploading_selected.png");
        selectedImg->SetHidden(true);
        AddSubview(selectedImg);
    }
}

void CaptureCollectionViewCell::createImageV() {
    const double w = Bounds().width, h = Bounds().height;
    if (!typeImageV) {
        typeImageV = std::make_shared<ImageView>(Rect{w - 24, h - 24, 20, 20});
        AddSubview(typeImageV);
    }
    // Needed when the badge exists already, since a plain picture shown in between has hidden it.
    typeImageV->SetHidden(false);
}

// The type goes in first because CreateCaptureTypeImageView chooses the badge by it, and that call
// also makes the label and the mark used without a null test below.
void CaptureCollectionViewCell::ShowRecord(int type, const std::string& time, bool selected) {
    imgType = type;
    CreateCaptureTypeImageView();
    timeLab->SetText(time);
    selectedImg->SetHidden(!selected);
}

// Clears a mark left from the cell's last use, even when no record is found for its new place. A
// new cell has no mark yet, hence the test.
void CaptureCollectionViewCell::HideMark() {
    if (selectedImg) selectedImg->SetHidden(true);
}

// ---- screen ----

SportCaptureViewController::SportCaptureViewController() = default;

SportCaptureViewController::~SportCaptureViewController() {
    // The observers go with the screen: a notice posted later must not reach it.
    NotificationCenter::Default().RemoveObserver(static_cast<BaseViewController*>(this));
}

// One opener for the whole process, handed out by reference so that it can be set from outside.
// While it is empty, OpenGroup shows a group in the picture viewer.
SportCaptureViewController::GroupOpener& SportCaptureViewController::GroupScreen() {
    static GroupOpener opener;
    return opener;
}

// The serial and the year are set before the first request, which uses both. The grid is not made
// here: it appears when the first chain ends, so collectionV is null until then and its users test
// for that.
void SportCaptureViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    _selectedYear = 0;
    first = true;
    auto bg = std::make_shared<ImageView>(Rect{0, 20, kScreenWidth, kScreenHeight - 20});
    bg->SetBackgroundColor(Color::Gray(230 / 255.0));
    bg->SetUserInteractionEnabled(true);
    GetView()->AddSubview(bg);
    DeviceMac = AppShared() ? AppShared()->PushSerial() : std::string();
    _cur_State = 0;
    dataArray.clear();
    _selectedIndex = {-1, -1};
    // The observers hold the screen weakly, so the notification center does not keep it alive and
    // a notice that comes after its end does nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    NotificationCenter& nc = NotificationCenter::Default();
    nc.AddObserver(static_cast<BaseViewController*>(this), kFolderNote, [weak](const Notification& n) {
        auto self = std::static_pointer_cast<SportCaptureViewController>(weak.lock());
        // The pointer form of any_cast gives null for another type instead of throwing, so a
        // notice with an unexpected object is ignored.
        const auto* record = std::any_cast<std::shared_ptr<RecordInfo>>(&n.object);
        if (self && record && *record) self->startDownloadFolderImage(*record);
    });
    nc.AddObserver(static_cast<BaseViewController*>(this), kNormalNote, [weak](const Notification& n) {
        auto self = std::static_pointer_cast<SportCaptureViewController>(weak.lock());
        const auto* at = std::any_cast<std::pair<int, int>>(&n.userInfo);
        if (self && at) self->startDownloadNormalImage(at->first, at->second);
    });
    createNavigationBar();
    createDatePicker();
    getTimeYearInt(0);
    createCaptureDateRequest();
    downDictionary.clear();
}

// The pictures in the bar take no taps themselves; clear buttons of 80 by 40 lie over its two ends
// and give a larger area to hit than the 20-point back mark. They are added after the title, so
// they stay on top where they overlap it.
void SportCaptureViewController::createNavigationBar() {
    const double W = kScreenWidth;
    auto bar = std::make_shared<View>(Rect{0, 20, W, 40});
    bar->AddSubview(std::make_shared<ImageView>(Rect{0, 0, W, 40}, "未标题-1(3).png"));
    bar->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "white_back.png"));
    bar->AddSubview(std::make_shared<ImageView>(Rect{W - 55, 2.5, 40, 40}, "设置.png"));
    // Between the back mark and the settings picture (a title of the phone's
    // width, "Camera pictures", needs more than the 100 points once given).
    auto title = std::make_shared<Label>(Rect{60, 0, W - 120, 40}, GUI::GUI_TS("Picture_download_query"));
    title->SetTextColor(Color::White());
    title->SetFont(Font::System(17));
    title->SetAlignment(TextAlignment::Center);
    bar->AddSubview(title);
    auto back = std::make_shared<Button>(Rect{0, 0, 80, 40});
    back->SetBackgroundColor(Color::Clear());
    back->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnBackClicked(); });
    bar->AddSubview(back);
    auto edit = std::make_shared<Button>(Rect{W - 80, 0, 80, 40});
    edit->SetBackgroundColor(Color::Clear());
    edit->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnEditClicked(); });
    bar->AddSubview(edit);
    GetView()->AddSubview(bar);
}

// Builds the strip of years along the bottom edge, once. Item i stands for kFirstYear + i, which
// DidSelectItem relies on to turn an item back into a year.
void SportCaptureViewController::createDatePicker() {
    if (picker) return;
    const double W = kScreenWidth, H = kScreenHeight;
    pickerArray.clear();
    for (int i = 0; i < kYears; i++) pickerArray.push_back(std::to_string(kFirstYear + i));
    FlowLayout layout;
    layout.direction = ScrollDirection::Horizontal;
    // Five years fill the width. WillEndDragging snaps to the same W / 5, so the two must change
    // together.
    layout.itemSize = {W / 5, 40};
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 0;
    picker = std::make_shared<CollectionView>(Rect{0, H - 40, W, 40}, layout);
    // The tag must be set before the data source: the strip and the grid share this screen's
    // callbacks, which tell them apart by tag.
    picker->SetTag(kYearStripTag);
    picker->SetBackgroundColor(Color::Clear());
    picker->SetShowsHorizontalScrollIndicator(false);
    picker->SetBounces(true);
    picker->RegisterCell("collectionCell",
                         [](Rect frame) { return std::make_shared<CollectionViewCell>(frame); });
    // shared_from_this needs an owning shared_ptr, so this cannot move into the constructor.
    picker->SetDataSource(std::dynamic_pointer_cast<CollectionViewDataSource>(shared_from_this()));
    picker->SetCollectionDelegate(std::dynamic_pointer_cast<CollectionViewDelegate>(shared_from_this()));
    GetView()->AddSubview(picker);
    picker->ReloadData();
    // The reload comes first so that the strip has items to scroll to; _index then names the item
    // in the middle.
    picker->ScrollToItem({0, kStartItem}, ScrollPosition::CenteredHorizontally, false);
    _index = kStartItem;
}

// A year other than 0 is taken as it is; 0 means the current year by the phone's local time.
// tm_year counts from 1900, so 124 becomes 2024.
void SportCaptureViewController::getTimeYearInt(int year) {
    if (year != 0) {
        _selectedYear = year;
        return;
    }
    const time_t t = ::time(nullptr);
    struct tm lt {};
    localtime_r(&t, &lt);
    _selectedYear = lt.tm_year + 1900;
}

// The answer comes back to OnCommandResult with the same name and |seq|. Chain requests pass
// chainSeq_; group queries and deletion pass 0.
void SportCaptureViewController::SendCommand(int cmdId, const char* name, const std::string& text, int seq) {
    KIV_DevCmdGeneral(MsgHandle(), DeviceMac.c_str(), cmdId, name, 0, R::kCommandTimeoutMs, text.c_str(), 0,
                      -1, seq);
}

// Starts a query for _selectedYear, also while another runs: with chain 4 under way this one
// becomes 5, and answers marked 4 no longer match. The days shown stay in dataArray until the
// calendar's answer replaces them.
void SportCaptureViewController::createCaptureDateRequest() {
    if (!ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Show();
    if (_selectedYear == 0) getTimeYearInt(0);
    // A new chain: its own cursor, and the answers of earlier chains are dropped.
    chainSeq_++;
    dayCursor_ = 0;
    SendCommand(R::kCalendarCmd, "OPSCalendar", R::CalendarJson(_selectedYear), chainSeq_);
}

// Turns the calendar's answer into the list of days, still without pictures, and starts the
// counting pass. A year without pictures ends the chain here, and the reload takes the former
// year's pictures off the grid.
void SportCaptureViewController::checkCalender(const PValue* masks) {
    dataArray.clear();
    for (const R::MonthDay& md : R::DaysOfMasks(masks)) {
        auto day = std::make_shared<CaptureObject>();
        day->year = _selectedYear;
        day->month = md.month;
        day->day = md.day;
        day->fileTime =
            std::to_string(_selectedYear) + "-" + R::TwoDigits(md.month) + "-" + R::TwoDigits(md.day);
        dataArray.push_back(day);
    }
    dayCursor_ = 0;
    if (!dataArray.empty()) {
        searchFileNumber();
        return;
    }
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    Context().Errors().Showmessage("Not found the Photo");
    if (collectionV) ReloadGrid();
}

// The first pass over the days, one request at a time. The answer stores the day's count and moves
// the cursor before calling this again: three days are asked at cursor 0, 1 and 2, and at 3 the
// cursor goes back to 0 for the picture pass. Counts come first because searchImage needs them to
// know when a day is complete.
void SportCaptureViewController::searchFileNumber() {
    if (dayCursor_ >= dataArray.size()) {
        dayCursor_ = 0;
        searchImage();
        return;
    }
    // OnCommandResult takes a count for a group's when the sequence is 0 and this is 2 or 3; a
    // day's count is neither.
    _searchType = 0;
    const CaptureObject& d = *dataArray[dayCursor_];
    SendCommand(R::kDayCountCmd, "SearchFileNum", R::DayCountJson(d.year, d.month, d.day), chainSeq_);
}

// The second pass: asks one page of files for the day at the cursor, and OnFindResult calls it
// again for the next page or day. The search starts at midnight and its end moves back as pages
// arrive: the first ends at 23:59:59, and if the last picture received began at 14:20:05, the next
// ends there. Past the last day the grid is shown.
void SportCaptureViewController::searchImage() {
    if (dayCursor_ >= dataArray.size()) {
        dayCursor_ = 0;
        if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
        createCollectionView();
        return;
    }
    CaptureObject& d = *dataArray[dayCursor_];
    if (d.dataArray.empty()) {
        d.hour = 23;
        d.minute = 59;
        d.second = 59;
    } else if (static_cast<int>(d.dataArray.size()) < d.fileNumber) {
        // The end is the begin clock of the last picture held, which this paging takes as the
        // earliest so far. That picture can be listed again, and OnFindResult drops it by name.
        const SDK_SYSTEM_TIME& t = d.dataArray.back()->timeBegin;
        d.hour = t.hour;
        d.minute = t.minute;
        d.second = t.second;
    }
    D264_AVI_FINDINFO find;
    // Clears the fields that are not filled in below, so no stray stack bytes go to the SDK.
    std::memset(&find, 0, sizeof find);
    find.nChannelN0 = 0;
    find.nFileType = 10;
    find.startTime = {d.year, d.month, d.day, 0, 0, 0};
    find.endTime = {d.year, d.month, d.day, d.hour, d.minute, d.second};
    if (!ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Show();
    KIV_DevFindFile(MsgHandle(), DeviceMac.c_str(), &find, R::kPageFiles, R::kFindTimeoutMs, chainSeq_);
}

// Builds the grid at the end of the first chain; later chains just reload it, so the item size
// worked out here stays for the life of the screen.
void SportCaptureViewController::createCollectionView() {
    if (collectionV) {
        ReloadGrid();
        return;
    }
    const double W = kScreenWidth, H = kScreenHeight;
    int total = 0;
    for (auto& d : dataArray) total += static_cast<int>(d->dataArray.size());
    // Rounds up to whole rows: 10 pictures give 13 / 4 = 3. At least 1, because the item height
    // below divides by it.
    const int rows = std::max(1, (total + 3) / 4);
    FlowLayout layout;
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 2;
    // With a width of 320 and 3 rows, an item is 78 wide and (3 * 57 + 2 - 12) / 3, about 53.7,
    // high.
    layout.itemSize = {(W - 8) / 4, (rows * std::floor(0.1875 * (W - 16)) + 2 - 4 * rows) / rows};
    layout.sectionInset = {0, 2, 4, 2};
    layout.headerReferenceSize = {W, 40};
    // From 60 down, H - 100 high: the grid ends at H - 40, where the year strip begins.
    collectionV = std::make_shared<CaptureCollectionView>(Rect{0, 60, W, H + 20 - 20 - 100}, layout);
    collectionV->SetTag(kGridTag);
    collectionV->SetScrollEnabled(true);
    collectionV->SetAlwaysBounceVertical(true);
    collectionV->RegisterCell("captureCell",
                              [](Rect frame) { return std::make_shared<CaptureCollectionViewCell>(frame); });
    collectionV->RegisterHeader("HeaderView",
                                [](Rect frame) { return std::make_shared<CollectionReusableView>(frame); });
    refreshControl = std::make_shared<RefreshControl>();
    refreshControl->SetTitle(GUI::GUI_TS("drop_down_refresh"));
    refreshControl->AddTarget(weak_from_this(), kValueChanged, [this](Control&) { updateDataInfo(); });
    collectionV->SetRefreshControl(refreshControl);
    collectionV->SetDataSource(std::dynamic_pointer_cast<CollectionViewDataSource>(shared_from_this()));
    collectionV->SetCollectionDelegate(std::dynamic_pointer_cast<CollectionViewDelegate>(shared_from_this()));
    GetView()->AddSubview(collectionV);
    // The grid was added last and so lies on top. The edit bar is raised after the strip because
    // both take the bottom 40 points and the bar has to cover the strip.
    if (picker) GetView()->BringSubviewToFront(picker.get());
    if (_editToolView) GetView()->BringSubviewToFront(_editToolView.get());
    collectionV->ReloadData();
}

// Cells get new image views on a reload, so the old ones waiting for thumbnails are forgotten
// first; CellForItem registers the new ones.
void SportCaptureViewController::ReloadGrid() {
    downDictionary.clear();
    if (collectionV) collectionV->ReloadData();
}

// The refresh control redraws what is already known and sends no query of its own; a new query
// comes from a longer pull, in WillEndDragging.
void SportCaptureViewController::updateDataInfo() {
    ReloadGrid();
    if (refreshControl) refreshControl->EndRefreshing();
}

// Null for a place that does not exist. Queued thumbnail jobs keep a section and row that a
// deletion or a new chain can leave out of range, so they look up their record here.
std::shared_ptr<RecordInfo> SportCaptureViewController::RecordAt(int section, int row) const {
    if (section < 0 || section >= static_cast<int>(dataArray.size())) return nullptr;
    const auto& list = dataArray[static_cast<size_t>(section)]->dataArray;
    if (row < 0 || row >= static_cast<int>(list.size())) return nullptr;
    return list[static_cast<size_t>(row)];
}

// ---- groups ----

void SportCaptureViewController::startDownloadNormalImage(int section, int row) {
    // Opens the viewer on the pictures of the whole year, joined day after day, with the tapped
    // one in view. For days of 3, 5 and 2 pictures, section 2 row 1 becomes position 3 + 5 + 1 =
    // 9. Group records are in the list too, so the position counts them as the grid does.
    _selectedIndex = {section, row};
    if (section < 0 || section >= static_cast<int>(dataArray.size())) return;
    std::vector<std::shared_ptr<RecordInfo>> all;
    int position = row;
    for (size_t s = 0; s < dataArray.size(); s++) {
        if (static_cast<int>(s) < section) position += static_cast<int>(dataArray[s]->dataArray.size());
        all.insert(all.end(), dataArray[s]->dataArray.begin(), dataArray[s]->dataArray.end());
    }
    PresentViewController(DetailImageViewController::initWithImageTotalNum(std::move(all), position), true);
}

// Starts a group's own query: its count first, then its pages until that many pictures are held.
// What an earlier group left must go, since OnGroupPage adds to folderPictures and skips names
// already there.
void SportCaptureViewController::startDownloadFolderImage(const std::shared_ptr<RecordInfo>& group) {
    folderPictures.clear();
    folderFileNumber = 0;
    ProgressHud::Shared().Show();
    searchFolderFileNumber(group);
}

void SportCaptureViewController::searchFolderFileNumber(const std::shared_ptr<RecordInfo>& group) {
    selectedFolderInfo = group;
    // A type of 2 or 3 together with sequence 0 sends the answer to OnGroupCount.
    _searchType = R::IsGroup(group->capType) ? group->capType : 0;
    SendCommand(R::kGroupCountCmd, "SearchFileNum", R::GroupCountJson(*group), 0);
}

// Asks the next page of the group: from the group's begin when |last| is null, otherwise from the
// end time of the last picture received. _searchType is set again because a day count sent in
// between puts it to 0, and OpenGroup passes it on.
void SportCaptureViewController::searchFileCaptureImage(const std::shared_ptr<RecordInfo>& last) {
    if (!selectedFolderInfo) return;
    const SDK_SYSTEM_TIME& from = last ? last->timeEnd : selectedFolderInfo->timeBegin;
    _searchType = R::IsGroup(selectedFolderInfo->capType) ? selectedFolderInfo->capType : 0;
    SendCommand(R::kGroupQueryCmd, "OPFileQuery", R::GroupQueryJson(*selectedFolderInfo, from), 0);
}

// A failed request, a reply whose Ret is not 100 and a count of 0 all end the query here;
// otherwise the count is kept as the number of pictures to collect.
void SportCaptureViewController::OnGroupCount(SWndMsg* msg, const std::optional<PValue>& reply) {
    if (msg->param1 < 0) return FailChain("Download_Failure");
    const int n = XValue::GetIntValue2(reply, "SearchFileNum", "FileNum");
    if (XValue::GetIntValue(reply, "Ret") == 100 && n > 0) {
        folderFileNumber = n;
        searchFileCaptureImage(nullptr);
        return;
    }
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    Context().Errors().Showmessage("Not found the Photo");
}

void SportCaptureViewController::OnGroupPage(SWndMsg* msg, const std::optional<PValue>& reply) {
    if (msg->param1 < 0) return FailChain("Not found the Photo");
    if (XValue::GetIntValue(reply, "Ret") != 100) return FailChain("Download_Failure");
    const PValue* list = XValue::GetObjValue(reply, "OPFileQuery");
    if (!list || list->type() != PValue::Type::Array || list->AsArray().empty())
        return FailChain("Not found the Photo");
    ProgressHud::Shared().Dismiss();
    std::set<std::string> have;
    for (auto& r : folderPictures) have.insert(r->fileName);
    std::vector<std::shared_ptr<RecordInfo>> page;
    std::shared_ptr<RecordInfo> last;
    for (const PValue& item : list->AsArray()) {
        auto r = std::make_shared<RecordInfo>(R::RecordOfItem(item));
        // Set before duplicates are skipped, so the next page starts from this page's true end
        // even if its last picture was already held.
        last = r;
        // Pages begin where the last one ended: its last picture comes again.
        if (r->fileName.empty() || !have.insert(r->fileName).second) continue;
        page.push_back(r);
    }
    // A later page goes in front of the earlier ones, with its own order kept: A, B, C held and a
    // page of C, D, E give D, E, A, B, C.
    folderPictures.insert(folderPictures.begin(), page.begin(), page.end());
    // A page that brought nothing new also ends the query; otherwise a count higher than what the
    // camera lists would have the same page asked for without end.
    if (last && !page.empty() && static_cast<int>(folderPictures.size()) < folderFileNumber) {
        searchFileCaptureImage(last);
        return;
    }
    OpenGroup();
}

// Hands the group to the screen that was set through GroupScreen. If an opener is set but returns
// null, nothing is shown; the picture viewer is used just when none is set.
void SportCaptureViewController::OpenGroup() {
    if (auto& opener = GroupScreen()) {
        auto screen = opener(folderPictures, folderFileNumber, _searchType);
        if (screen) PresentViewController(std::make_shared<BaseNavigationController>(screen), true);
        return;
    }
    PresentViewController(DetailImageViewController::initWithImageTotalNum(folderPictures, 0), true);
}

// ---- select and delete ----

void SportCaptureViewController::btnEditClicked() {
    const double W = kScreenWidth, H = kScreenHeight;
    // The bar is made on the first tap and starts hidden; the state branch below shows it. Later
    // taps use the same bar again.
    if (!_editToolView) {
        _editToolView = std::make_shared<View>(Rect{0, H - 40, W, 40});
        _editToolView->SetBackgroundColor(Color::RGB(232, 65, 41));
        auto del = std::make_shared<Button>(Rect{0, 0, W / 2, 40});
        del->SetTitle(GUI::GUI_TS("Delete"));
        del->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnDelete(); });
        auto cancel = std::make_shared<Button>(Rect{W / 2, 0, W / 2, 40});
        cancel->SetTitle(GUI::GUI_TS("Cancel"));
        cancel->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnCancel(); });
        _editToolView->AddSubview(del);
        _editToolView->AddSubview(cancel);
        _editToolView->SetHidden(true);
        GetView()->AddSubview(_editToolView);
    }
    // The same button leaves the select state, with the same effect as Cancel.
    if (_cur_State == 1) {
        btnCancel();
    } else {
        _cur_State = 1;
        _editToolView->SetHidden(false);
        GetView()->BringSubviewToFront(_editToolView.get());
    }
}

// The flags are cleared along with the state, or the old marks would come back the next time
// selecting starts. The state changes before the reload because CellForItem reads it.
void SportCaptureViewController::btnCancel() {
    _cur_State = 0;
    for (auto& d : dataArray)
        for (auto& r : d->dataArray) r->ifSelected = false;
    if (_editToolView) _editToolView->SetHidden(true);
    ReloadGrid();
}

void SportCaptureViewController::btnDelete() {
    ProgressHud::Shared().Show("", HudMask::Black);
    beginDeleteMediaData();
}

// Sends the selected pictures of all days for removal, with groups flagged by a 1. With nothing
// selected it shows a message and sends nothing. The lists are left alone until the camera agrees:
// OnDeleted finds the pictures again by their ifSelected flags.
void SportCaptureViewController::beginDeleteMediaData() {
    std::vector<std::string> entries;
    for (auto& d : dataArray)
        for (auto& r : d->dataArray)
            if (r->ifSelected)
                entries.push_back(R::RemoveEntryJson(r->fileName, 0, R::IsGroup(r->capType) ? 1 : 0));
    ProgressHud::Shared().Show("", HudMask::Black);
    if (entries.empty()) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Please_select_picture"));
        return;
    }
    // The whole list in one request, however long it is.
    SendCommand(R::kRemoveCmd, "OPRemoveFile", R::RemoveJson(entries), 0);
}

// The camera has removed the pictures; this takes them out of the lists and deletes their
// thumbnail files. Both loops run from the back, so an erase does not shift the items still to be
// visited. The select state stays on.
void SportCaptureViewController::OnDeleted() {
    for (size_t s = dataArray.size(); s-- > 0;) {
        auto& list = dataArray[s]->dataArray;
        for (size_t i = list.size(); i-- > 0;) {
            if (!list[i]->ifSelected) continue;
            if (auto path = getCaptureImagePath(*list[i]); path && FileExists(*path)) ::unlink(path->c_str());
            list.erase(list.begin() + static_cast<long>(i));
        }
        // A day without pictures would leave a bare header. |list| belongs to the day erased here
        // and must not be used after this.
        if (list.empty()) dataArray.erase(dataArray.begin() + static_cast<long>(s));
    }
    ReloadGrid();
    ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("delete_s"));
}

// ---- year strip ----

void SportCaptureViewController::ifSelectedYear(int item) {
    // Moves the red frame and nothing more; the query is the caller's part.
    if (item == _lastIndex || !picker) return;
    // Cells carry 200 plus their item as tag, so item 3 is found as 203. A year scrolled out of
    // sight may have no cell; CellForItem draws its frame from _lastIndex when it comes back.
    if (View* old = picker->ViewWithTag(200 + _lastIndex)) old->SetBorderColor(Color::Clear());
    if (View* now = picker->ViewWithTag(200 + item)) {
        now->SetBorderWidth(2);
        now->SetBorderColor(Color::RGB(232, 65, 41));
        now->SetClipsToBounds(true);
    }
    _lastIndex = item;
}

void SportCaptureViewController::btnBackClicked() {
    // The progress display is shared by the process and would stay over the next screen.
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    KIV_DevStopPic(MsgHandle(), DeviceMac.c_str(), 0);
    DismissViewController(true);
}

// ---- collection views ----

int SportCaptureViewController::NumberOfSections(CollectionView& c) {
    // Asking for the number of sections also drops the image views waiting for a thumbnail,
    // because a reload makes new ones.
    downDictionary.clear();
    return c.Tag() == kYearStripTag ? 1 : static_cast<int>(dataArray.size());
}

int SportCaptureViewController::NumberOfItems(CollectionView& c, int section) {
    if (c.Tag() == kYearStripTag) return kYears;
    if (section < 0 || section >= static_cast<int>(dataArray.size())) return 0;
    return static_cast<int>(dataArray[static_cast<size_t>(section)]->dataArray.size());
}

// Serves both the strip and the grid, chosen by tag. A grid cell shows its thumbnail if the file
// is on the phone, otherwise a placeholder, and asks for the file.
std::shared_ptr<CollectionViewCell> SportCaptureViewController::CellForItem(CollectionView& c, IndexPath p) {
    if (c.Tag() == kYearStripTag) {
        auto cell = c.DequeueReusableCell("collectionCell", p);
        cell->SetBackgroundColor(Color::Gray(233 / 255.0));
        // A reused cell may still carry the frame of the chosen year.
        cell->SetBorderColor(Color::Clear());
        // Removes the label of the cell's last use, since a new one is added below. The search can
        // return the cell itself, and the break keeps it from being removed from the strip.
        while (View* old = cell->ViewWithTag(101)) {
            if (old == cell.get()) break;
            old->RemoveFromSuperview();
        }
        auto label = std::make_shared<Label>(Rect{0, 0, cell->Bounds().width, cell->Bounds().height},
                                             pickerArray[static_cast<size_t>(p.row)]);
        label->SetTag(101);
        label->SetAlpha(0.8);
        label->SetAlignment(TextAlignment::Center);
        cell->AddSubview(label);
        cell->SetTag(200 + p.row);
        // Marks the starting year the first time its cell is made. Without |first|, scrolling that
        // cell back into view would undo a later choice.
        if (first && p.row == kStartItem) {
            first = false;
            _lastIndex = kStartItem;
        }
        if (p.row == _lastIndex) {
            cell->SetBorderWidth(2);
            cell->SetBorderColor(Color::RGB(232, 65, 41));
            cell->SetClipsToBounds(true);
        }
        return cell;
    }
    auto cell = std::static_pointer_cast<CaptureCollectionViewCell>(c.DequeueReusableCell("captureCell", p));
    cell->SetBackgroundColor(Color::White());
    cell->HideMark();
    // A new image view for each use of the cell: a thumbnail that arrives late for the former
    // record finds that record's view or none, and cannot appear under the wrong picture.
    auto picture = std::make_shared<ImageView>(Rect{0, 0, cell->Bounds().width, cell->Bounds().height});
    cell->SetBackgroundView(picture);
    auto record = RecordAt(p.section, p.row);
    if (!record) return cell;
    const bool selected = _cur_State == 1 && record->ifSelected;
    const auto path = getCaptureImagePath(*record);
    if (path && FileExists(*path)) {
        picture->SetImage(*path);
        // The clock is shown over a real thumbnail; the placeholder below gets an empty one.
        cell->ShowRecord(record->capType, TwoDigitClock(record->timeBegin), selected);
    } else {
        cell->ShowRecord(record->capType, "", selected);
        picture->SetImage("list_item_monitor_bg(1).png");
        if (path) {
            // Registered by path because the answer names the file by its path, which
            // OnThumbResult looks up here. It is done before the request so that the view is known
            // when the answer comes.
            downDictionary[*path] = picture;
            downloadThumbImageWithSection(p.section, p.row);
        }
    }
    return cell;
}

std::shared_ptr<CollectionReusableView> SportCaptureViewController::HeaderForSection(CollectionView& c,
                                                                                     int section) {
    if (c.Tag() == kYearStripTag) return nullptr;
    auto header = c.DequeueReusableHeader("HeaderView", section);
    if (!header) return nullptr;
    header->SetBackgroundColor(Color::Gray(210 / 255.0));
    while (!header->Subviews().empty()) header->Subviews().back()->RemoveFromSuperview();
    std::string title = "2000-01-01";
    if (section >= 0 && section < static_cast<int>(dataArray.size()))
        title = dataArray[static_cast<size_t>(section)]->fileTime;
    auto label = std::make_shared<Label>(Rect{15, 0, kScreenWidth - 20, 40}, title);
    label->SetFont(Font::System(16));
    header->AddSubview(label);
    return header;
}

// A tap on a year centers and marks it and starts its query, even if that year is already chosen.
// A tap on a picture turns its mark on or off in the select state; otherwise it opens the picture,
// or the group's query for a burst or time-lapse.
void SportCaptureViewController::DidSelectItem(CollectionView& c, IndexPath p) {
    if (c.Tag() == kYearStripTag) {
        c.ScrollToItem(p, ScrollPosition::CenteredHorizontally, true);
        ifSelectedYear(p.row);
        _selectedYear = kFirstYear + p.row;
        createCaptureDateRequest();
        return;
    }
    auto record = RecordAt(p.section, p.row);
    if (!record) return;
    if (_cur_State == 1) {
        record->ifSelected = !record->ifSelected;
        // Just this cell is redrawn; a full reload is not needed for one mark.
        c.ReloadItems({p});
        return;
    }
    if (R::IsGroup(record->capType)) {
        NotificationCenter::Default().Post(kFolderNote, record);
    } else {
        NotificationCenter::Default().Post(kNormalNote, record, std::make_pair(p.section, p.row));
    }
}

void SportCaptureViewController::WillEndDragging(ScrollView& s, Point, Point* target) {
    if (s.Tag() == kYearStripTag) {
        const double w = kScreenWidth;
        // Makes the strip come to rest on a whole item, the nearest one. With a width of 400 an
        // item is 80: a target of 170 gives (170 + 40) / 80 = 2.6, so n is 2 and the strip stops
        // at 160.
        const int n = static_cast<int>(std::trunc((target->x + w / 10) / (w / 5)));
        target->x = n * w / 5;
        // With five years in view, the middle one is two after the first.
        _index = n + 2;
        return;
    }
    // A pull whose resting point lies below kPullQuery asks the camera again, as a new chain.
    if (s.Tag() == kGridTag && static_cast<int>(target->y) < kPullQuery) createCaptureDateRequest();
}

void SportCaptureViewController::DidEndDragging(ScrollView& s, bool decelerate) {
    // While the grid still rolls, DidEndDecelerating does the asking, so pictures that merely pass
    // by are not requested.
    if (s.Tag() == kGridTag && !decelerate) AskVisibleThumbs();
}

void SportCaptureViewController::DidEndDecelerating(ScrollView& s) {
    if (s.Tag() == kYearStripTag) {
        // Coming to rest marks the year in the middle; the query waits for a tap on it.
        ifSelectedYear(_index);
        return;
    }
    if (s.Tag() == kGridTag) AskVisibleThumbs();
}

// ---- thumbnails ----

std::optional<std::string> SportCaptureViewController::getCaptureImagePath(const RecordInfo& record) {
    // The folder is looked up once and kept. The result can be empty, and callers test it before
    // using the path.
    if (thumbImgPath.empty()) thumbImgPath = DealInternet::getSportThumbCapturePath();
    return R::ThumbnailPath(thumbImgPath, record.fileName);
}

// Queues a thumbnail unless its file exists or the same path is already queued or in flight. Cells
// and AskVisibleThumbs both call this, often for the same picture.
void SportCaptureViewController::downloadThumbImageWithSection(int section, int row) {
    auto record = RecordAt(section, row);
    if (!record) return;
    const auto path = getCaptureImagePath(*record);
    if (!path || FileExists(*path)) return;
    for (auto& j : thumbQueue_)
        if (j.path == *path) return;
    for (auto& f : inFlight_)
        if (f.first == *path) return;
    thumbQueue_.push_back({section, row, *path, record->fileName});
    PumpThumbs();
}

// Sends queued jobs while fewer than kThumbsInFlight are unanswered. It runs after a job is
// queued, after an answer and after a timeout, which keeps the queue moving.
void SportCaptureViewController::PumpThumbs() {
    while (inFlight_.size() < static_cast<size_t>(kThumbsInFlight) && !thumbQueue_.empty()) {
        ThumbJob job = thumbQueue_.front();
        thumbQueue_.pop_front();
        // Only pictures still in sight, still missing.
        auto record = RecordAt(job.section, job.row);
        // The place may hold another picture by now, so the file name is compared too. A job that
        // fails these tests is dropped rather than put back; it is asked for again when its cell
        // is made or the grid comes to rest.
        if (!record || record->fileName != job.fileName || !collectionV ||
            !collectionV->RectForItem({job.section, job.row}).Intersects(collectionV->Bounds()) ||
            FileExists(job.path))
            continue;
        const std::string text = R::CompressPicJson(job.fileName);
        KIV_DevSearchPic(MsgHandle(), DeviceMac.c_str(), DEVPTL_COMPRESS_PIC_REQ, 30000, 2000, text.c_str(),
                         static_cast<int>(text.size()), kThumbsInFlight, -1, job.path.c_str(), 0);
        // The ticket tells two requests for one path apart: if ticket 7 was answered and the path
        // is asked again as 9, the timer of 7 finds nothing and leaves 9 alone.
        const uint64_t ticket = ++thumbTicket_;
        inFlight_.emplace_back(job.path, ticket);
        std::weak_ptr<ViewController> weak = weak_from_this();
        // Frees the place of a request that gets no answer in time; without this, lost answers
        // would use up the places and stop the thumbnails.
        RunLoop::Main().PostDelayed(kThumbWaitMs, [weak, ticket] {
            auto self = std::static_pointer_cast<SportCaptureViewController>(weak.lock());
            if (!self) return;
            auto& f = self->inFlight_;
            const auto it =
                std::find_if(f.begin(), f.end(), [ticket](const auto& e) { return e.second == ticket; });
            if (it == f.end()) return;
            f.erase(it);
            self->PumpThumbs();
        });
    }
}

void SportCaptureViewController::AskVisibleThumbs() {
    if (!collectionV) return;
    for (const IndexPath& p : collectionV->VisibleItems()) downloadThumbImageWithSection(p.section, p.row);
}

void SportCaptureViewController::OnThumbResult(SWndMsg* msg) {
    const std::string key = msg->szStr ? GUI::ToNSStr(msg->szStr) : std::string();
    // The place is freed on failure as well as on success. An answer without a path frees none,
    // and that request's timer does it later.
    if (!key.empty())
        inFlight_.erase(
            std::remove_if(inFlight_.begin(), inFlight_.end(), [&](const auto& e) { return e.first == key; }),
            inFlight_.end());
    if (msg->param1 >= 0 && !key.empty()) {
        auto it = downDictionary.find(key);
        if (it != downDictionary.end()) {
            // The view is held weakly: its cell may have been given another one since, and then
            // the file is simply used the next time the cell is made.
            if (auto view = it->second.lock()) view->SetImage(key);
            downDictionary.erase(it);
        }
    }
    PumpThumbs();
}

// ---- results ----

void SportCaptureViewController::FailChain(const char* key) {
    // Sends no further request, which is what ends the query. Days gathered so far stay in
    // dataArray, and the grid is not reloaded.
    ProgressHud::Shared().ShowError(GUI::GUI_TS(key));
}

void SportCaptureViewController::OnKivSDKResult(SWndMsg* msg) {
    switch (msg->id) {
        case EMSG_DEV_CMD_EN:
            OnCommandResult(msg);
            break;
        case EMSG_DEV_FIND_FILE:
            OnFindResult(msg);
            break;
        case EMSG_DEV_SEARCH_PIC:
            OnThumbResult(msg);
            break;
        default:
            break;
    }
}

// Picks the step by the command's name, and by |seq| whether it belongs to the current chain.
// |reply| stays empty when the request failed or brought no data.
void SportCaptureViewController::OnCommandResult(SWndMsg* msg) {
    const std::string name = msg->szStr ? msg->szStr : "";
    const std::optional<PValue> reply =
        msg->param1 >= 0 && msg->pObject ? XValue::ToDictionary(msg->pObject) : std::nullopt;
    const bool ok = XValue::GetIntValue(reply, "Ret") == 100;
    if (name == "OPSCalendar") {
        if (msg->seq != chainSeq_) return;  // an earlier chain's
        if (ok) {
            checkCalender(XValue::GetObjValue(XValue::GetObjValue(reply, "OPSCalendar"), "Mask"));
        } else {
            FailChain("Not found the Photo");
        }
    } else if (name == "OPRemoveFile") {
        if (ok)
            OnDeleted();
        else
            FailChain("delete_f");
    } else if (name == "SearchFileNum") {
        // Must come before the chain test, which would drop a group's answer because its sequence
        // is 0.
        if (msg->seq == 0 && (_searchType == 2 || _searchType == 3)) return OnGroupCount(msg, reply);
        if (msg->seq != chainSeq_) return;
        if (msg->param1 < 0) return FailChain("Not found the Photo");
        const int n = XValue::GetIntValue2(reply, "SearchFileNum", "FileNum");
        if (ok && n > 0) {
            // The count belongs to the day at the cursor, since one count is asked at a time;
            // moving the cursor then makes searchFileNumber ask for the next day.
            if (dayCursor_ < dataArray.size()) {
                dataArray[dayCursor_]->fileNumber = n;
                dayCursor_++;
                searchFileNumber();
            }
            return;
        }
        // A refused request or a count of 0 ends the chain; the days after it are not asked.
        if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
        Context().Errors().Showmessage("Not found the Photo");
    } else if (name == "OPFileQuery") {
        if (msg->seq == 0) OnGroupPage(msg, reply);
    }
}

// Adds a page of files to the day at the cursor, then goes on with searchImage. param1 is the
// number of files, so 0 ends the chain as a failure does.
void SportCaptureViewController::OnFindResult(SWndMsg* msg) {
    if (msg->seq != chainSeq_) return;  // an earlier chain's page
    if (msg->param1 <= 0) return FailChain("Not found the Photo");
    if (dayCursor_ >= dataArray.size()) return;
    const size_t len = msg->msg && msg->msg->Data() ? msg->msg->Data()->m_nLen : 0;
    // Takes no more records than the buffer holds: 64 announced with room for 40 gives 40, and no
    // buffer gives 0.
    const size_t count =
        std::min(static_cast<size_t>(msg->param1), msg->pObject ? len / sizeof(D264_AVI_FILE_DATA) : 0);
    CaptureObject& day = *dataArray[dayCursor_];
    std::set<std::string> have;
    for (auto& r : day.dataArray) have.insert(r->fileName);
    size_t added = 0;
    for (size_t i = 0; i < count; i++) {
        D264_AVI_FILE_DATA f;
        // Copied out rather than read in place, since the buffer need not be aligned for the
        // struct.
        std::memcpy(&f, msg->pObject + i * sizeof f, sizeof f);
        auto r = std::make_shared<RecordInfo>();
        r->channelNo = 0;
        r->fileType = 10;
        r->fileName = R::FieldName(f.sFileName);
        r->fileSize = f.size;
        r->timeBegin = f.stBeginTime;
        r->timeEnd = f.stEndTime;
        r->capType = R::CaptureTypeOfName(r->fileName);
        // A page ends at the begin clock of the last picture received, which
        // the next page lists again.
        if (!have.insert(r->fileName).second) continue;
        day.dataArray.push_back(r);
        added++;
    }
    // A complete day, or a camera that has nothing more to give for it.
    if (static_cast<int>(day.dataArray.size()) >= day.fileNumber || added == 0) dayCursor_++;
    // Asks for more of the same day or for the next one, as the cursor says. With a count of 100
    // and 64 held, the cursor stays; a second page with one repeat and 36 new pictures completes
    // the day and moves it on.
    searchImage();
}
