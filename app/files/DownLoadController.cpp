/*
 * Lists one day's recordings of a device and lets the user open, download or delete them.
 * searchFile posts the searches, OnFind gathers the answers into _fileArrayGet and shows them
 * reversed as _fileArray, and taps on a row put jobs into _fileDownloadList. The front job is the
 * one being downloaded, and downloadHandle is nonzero while it runs; when it ends, it leaves the
 * queue and startDownLoad takes the next. Rows and jobs share the same record objects, whose state
 * is 0 idle, 1 waiting, 2 running or 3 done. Because rows move when answers come in, jobs are
 * matched by record and not by row number.
 */
#include "app/files/DownLoadController.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/files/RecordRules.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {

// Sent as the command name and compared again in OnRemove, which uses it to pick out its own
// answers.
constexpr const char* kRemoveName = "OPRemoveFile";

bool SportsCamera(AppContext& context) {
    return context.Marks().getLoginDeviceType() == DeviceKind::kSportsCamera;
}

// A directory or an empty file counts as missing, so CellForRow shows the stock picture instead of
// a thumbnail that cannot be drawn.
bool ReadableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// A 16:9 picture over the full width: a width of 320 gives 180.
double HeaderHeight() {
    return kScreenWidth * 9 / 16;
}

}  // namespace

// ---- screen ----

void DownLoadController::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    SetView(v);
}

void DownLoadController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    const double W = kScreenWidth, H = HeaderHeight();
    // Has to be true before the first tap on the date button, since choiseDayTime returns at once
    // without it.
    isChoose = true;
    std::weak_ptr<void> self = weak_from_this();

    showimageView = std::make_shared<ImageView>(Rect{0, 0, W, H}, "main.png");
    showimageView->SetUserInteractionEnabled(true);
    GetView()->AddSubview(showimageView);
    closeBtn = std::make_shared<Button>(Rect{W - 60, 44, 36, 36});
    closeBtn->SetImage("cancel.png");
    closeBtn->AddTarget(self, kTouchUpInside, [this](Control&) { gotoback(); });
    showimageView->AddSubview(closeBtn);
    chooseFilesBtn = std::make_shared<Button>(Rect{W - 102, H - 40, 102, 40});
    chooseFilesBtn->SetBackgroundColor(Color::RGB(90, 170, 230));
    chooseFilesBtn->SetImage("moreNormal.png");
    chooseFilesBtn->SetTitle(GUI::GUI_TS("DownloadAll"));
    chooseFilesBtn->SetTitleFont(Font::System(11));
    chooseFilesBtn->SetTitleColor(Color::White());
    chooseFilesBtn->AddTarget(self, kTouchUpInside, [this](Control&) { ifchooseFiles(); });
    showimageView->AddSubview(chooseFilesBtn);
    chooseTimeBtn = std::make_shared<Button>(Rect{W - 204, H - 40, 102, 40});
    chooseTimeBtn->SetBackgroundColor(Color::RGB(90, 170, 230, 0.7));
    chooseTimeBtn->SetImage("change.png");
    chooseTimeBtn->SetTitle(GUI::GUI_TS("Change_Date"));
    chooseTimeBtn->SetTitleFont(Font::System(11));
    chooseTimeBtn->SetTitleColor(Color::White());
    chooseTimeBtn->AddTarget(self, kTouchUpInside, [this](Control&) { choiseDayTime(); });
    showimageView->AddSubview(chooseTimeBtn);

    showFileView = std::make_shared<View>(Rect{0, H, W, kScreenHeight - H});
    GetView()->AddSubview(showFileView);
    documentTableView = std::make_shared<RecordTableView>(Rect{0, 0, W, kScreenHeight - H});
    documentTableView->SetRowHeight(kRowHeight);
    documentTableView->RegisterCell(
        "Cell", [](const std::string& id) { return std::make_shared<SecondDownLoadCell>(id); });
    documentTableView->SetDataSource(Self<TableViewDataSource>());
    documentTableView->SetDelegate(Self<TableViewDelegate>());
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The handler holds this without owning it and checks the weak pointer first, so a press after
    // the screen is gone does nothing.
    documentTableView->SetOnLongPress([this, weak](Point p) {
        if (weak.lock()) longPressToDelete(p);
    });
    showFileView->AddSubview(documentTableView);

    // selectedDay must come first because searchFile reads the day it sets. It also puts up the
    // spinner that the search's answer takes down.
    selectedDay();
    initData();
    searchFile();
    // CellForRow looks for thumbnails here; the folder is created in case it does not exist yet.
    pressDir_ = Sandbox::Current().Documents() + "/PressImage";
    MakeDirs(pressDir_, 0755);
}

void DownLoadController::initData() {
    isdownloading = false;
    ischangeData = false;
}

void DownLoadController::gotoback() {
    DismissViewController(true);
}

void DownLoadController::ViewWillDisappear(bool animated) {
    BaseViewController::ViewWillDisappear(animated);
    // Leaving the screen ends the running download. With the handle at 0, late reports that name a
    // sender are dropped in OnKivSDKResult.
    if (downloadHandle != 0) KIV_DevStopDownload(downloadHandle);
    downloadHandle = 0;
}

void DownLoadController::ViewDidDisappear(bool animated) {
    BaseViewController::ViewDidDisappear(animated);
    if (isdownloading) {
        KIV_DevStopDownload(downloadHandle);
        isdownloading = false;
    }
}

// ---- searching ----

void DownLoadController::searchFile() {
    text = selectTime;
    int y = 0, m = 0, d = 0;
    // A day that cannot be parsed ends here, before the sequence number or the rows are touched.
    if (!RecordRules::ParseDay(selectTime, &y, &m, &d)) return;
    // A new day's searches: answers of earlier ones are dropped.
    ++searchSeq_;
    searchFileByStartTime({y, m, d, 0, 0, 0});
    // Both lists are emptied, or OnFind would append the new day's recordings to the old ones.
    _fileArray.clear();
    _fileArrayGet.clear();
}

void DownLoadController::searchFileByStartTime(const SDateTimeFields& start) {
    int y = 0, m = 0, d = 0;
    // The end of the search is always 23:59:59 of the day in text; only the start moves when
    // OnFind asks for the rest of a long day.
    RecordRules::ParseDay(text, &y, &m, &d);
    D264_AVI_FINDINFO find;
    memset(&find, 0, sizeof find);
    find.nChannelN0 = channelNum;
    find.nFileType = 0;
    find.startTime = start;
    find.endTime = {y, m, d, 23, 59, 59};
    find.StreamType = 2;
    // Kept for OnFind, which goes on only if the next start lies later than this one. Without that
    // check an answer that does not advance would be asked for again and again.
    searchStart_ = DateTimeToSeconds(&start);
    if (KIV_DevFindFile(MsgHandle(), deviceMac.c_str(), &find, kFindMax, kFindTimeoutMs, searchSeq_) < 0) {
        // Nothing will answer.
        ProgressHud::Shared().Dismiss();
    }
}

void DownLoadController::OnFind(SWndMsg* msg) {
    // Follow-up searches of one day keep its number, so their answers pass here while those of an
    // earlier day do not.
    if (msg->seq != searchSeq_) return;
    if (msg->param1 < 0) {
        ProgressHud::Shared().Dismiss();
        Context().Errors().ShowNError(msg->param1, msg->szStr, GUI::GUI_TS("Not_Found"));
        showFileView->SetHidden(true);
        return;
    }
    const int n = msg->param1;
    // The message's own length limits what is parsed. Without a message object the length is
    // worked out from the record count.
    const size_t len = msg->msg ? static_cast<size_t>(std::max(msg->msg->DataLen(), 0))
                                : static_cast<size_t>(n) * RecordRules::kRecordSize;
    auto rows = RecordRules::FromFileData(msg->pObject, len, n, SportsCamera(Context()));
    _fileArrayGet.insert(_fileArrayGet.end(), rows.begin(), rows.end());
    bool more = false;
    // A full answer suggests that the limit cut it off. If some records could not be read, rows is
    // shorter than kFindMax and the search ends here.
    if (n == kFindMax && rows.size() == static_cast<size_t>(kFindMax)) {
        // The day may hold more: on from one second after the latest end,
        // as long as that moves the search on.
        const SDateTimeFields next = RecordRules::NextSearchStart(rows);
        if (DateTimeToSeconds(&next) > searchStart_) {
            more = true;
            searchFileByStartTime(next);
        }
    }
    // The spinner stays up between the parts of a long day and goes with the last one.
    if (!more) ProgressHud::Shared().Dismiss();
    if (!_fileArrayGet.empty()) showFileView->SetHidden(false);
    // Rows show the recordings in reverse order of arrival. A further part therefore lands on top
    // and shifts the earlier rows down; the records themselves are shared, so their download
    // states survive.
    _fileArray.assign(_fileArrayGet.rbegin(), _fileArrayGet.rend());
    documentTableView->ReloadData();
}

// ---- rows ----

DownLoadController::RecordPtr DownLoadController::At(int row) const {
    // Gives null for a row outside the list, including the -1 that RowOf returns, so callers test
    // the result instead of the index.
    if (row < 0 || static_cast<size_t>(row) >= _fileArray.size()) return nullptr;
    return _fileArray[static_cast<size_t>(row)];
}

// Compares pointers, so it finds a record wherever it has moved; -1 when it is no longer listed.
int DownLoadController::RowOf(const RecordPtr& r) const {
    for (size_t i = 0; i < _fileArray.size(); ++i)
        if (_fileArray[i] == r) return static_cast<int>(i);
    return -1;
}

std::shared_ptr<SecondDownLoadCell> DownLoadController::CellAt(int row) const {
    // Passes -1 on as null, so RowOf, CellAt and RingAt can be chained without a check in between.
    if (row < 0 || !documentTableView) return nullptr;
    return std::dynamic_pointer_cast<SecondDownLoadCell>(documentTableView->CellForRow({0, row}));
}

std::shared_ptr<DownloadRing> DownLoadController::RingAt(int row) const {
    auto cell = CellAt(row);
    return cell ? cell->progressView() : nullptr;
}

void DownLoadController::reloadRow(int row) {
    if (row >= 0) documentTableView->ReloadRows({{0, row}});
}

void DownLoadController::setChooseMark(int row) {
    if (auto cell = CellAt(row)) cell->chooseAllBtn()->SetImage("choosedFile.png");
}

std::shared_ptr<TableViewCell> DownLoadController::CellForRow(TableView& t, IndexPath p) {
    // Cells are reused, so whatever an earlier row may have changed is set again below: pictures,
    // texts, hidden parts, tags and handlers.
    auto cell = std::static_pointer_cast<SecondDownLoadCell>(t.DequeueReusableCell("Cell"));
    const RecordPtr record = At(p.row);
    if (!record) return cell;
    const int r = p.row;
    // The first row drawn means that results are in, so a spinner still up goes away.
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    record->_tag = r;
    cell->SetTag(r);
    auto ring = cell->progressView();
    // The ring and the download button carry the row in their tags; the tap handlers read it when
    // tapped and look the record up again.
    ring->SetTag(r);
    ring->SetUserInteractionEnabled(true);

    const std::string thumb = pressDir_ + "/" + RecordRules::ThumbnailName(record->timeBegin);
    cell->btn()->SetImage(ReadableFile(thumb) ? thumb : "bg3.png");
    cell->rollView()->SetBackgroundColor(Color::Gray(0.933));
    cell->chooseAllBtn()->SetImage("chooseFile.png");

    // The derived type is written back into the record first, because KindKey reads it from there
    // to choose the label.
    record->VType = RecordRules::VTypeOf(record->videoType, record->VType);
    cell->handleVideo()->SetText(GUI::GUI_TS(RecordRules::KindKey(*record, SportsCamera(Context()))));

    auto holder = cell->ZV_imageView();
    switch (record->state) {
        case 0:
            cell->resetDownloadState();
            cell->downloadBtn()->SetHidden(false);
            holder->SetHidden(true);
            break;
        case 1:
            cell->resetWaitState();
            cell->downloadBtn()->SetHidden(true);
            holder->SetHidden(false);
            break;
        case 2:
            cell->downloadBtn()->SetHidden(true);
            holder->SetHidden(false);
            // One shared value is enough, as only one download runs at a time. It lets a row that
            // scrolls back into view show its progress before the next report.
            cell->setProgress(_curPercent);
            break;
        default:
            cell->resetDoneState();
            cell->downloadBtn()->SetHidden(true);
            holder->SetHidden(false);
            break;
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    // After the user confirmed the day chooser the rings stay hidden and cannot be tapped until a
    // download is requested. Setting the block to null also removes the one a reused cell still
    // had.
    if (ischangeData) {
        holder->SetHidden(true);
        ring->setTapBlock(nullptr);
    } else {
        ring->setTapBlock([this, weak](DownloadRing& tapped) {
            if (weak.lock()) ringTapped(tapped.Tag());
        });
    }
    auto button = cell->downloadBtn();
    button->SetTag(r);
    std::weak_ptr<void> self = weak;
    // Without this a reused cell would collect one handler per drawing, and a single tap would run
    // downloadFile several times: the first call would queue the recording and the next could take
    // it out again.
    button->RemoveTargets(self.lock().get());
    button->AddTarget(self, kTouchUpInside, [this](Control& c) { downloadFile(c.Tag()); });

    cell->fileContent()->SetText(RecordRules::SizeText(record->fileSize));
    const auto labels = RecordRules::TimeLabels(record->timeBegin, record->timeEnd);
    cell->beginLabel()->SetText(labels.first);
    cell->endLabel()->SetText(labels.second);
    return cell;
}

void DownLoadController::DidSelectRow(TableView&, IndexPath p) {
    const RecordPtr record = At(p.row);
    // A waiting or running recording cannot be opened; the tap is ignored and the screen stays.
    if (!record || record->state == 1 || record->state == 2) return;
    if (MZShowVideoWithTimeBlock) {
        const auto& b = record->timeBegin;
        // Passes the start as seconds since midnight, so 10:15:30 becomes 36930, together with the
        // day that was searched.
        MZShowVideoWithTimeBlock(b.hour * 3600 + b.minute * 60 + b.second, text);
    }
    DismissViewController(true);
}

// ---- the download queue ----

void DownLoadController::downloadByFile(std::shared_ptr<DownloadRing> ring, int row) {
    const RecordPtr record = At(row);
    if (!record) return;
    DownLoadListByFile job;
    job.info = RecordRules::FileDataOf(*record);
    job.progressView = std::move(ring);
    job.downLoadTag = row;
    job.record = record;
    _fileDownloadList.push_back(std::move(job));
    startDownloadFile();
}

void DownLoadController::startDownloadFile() {
    // A pass either starts the head and returns or drops the head, so the loop ends. The test of
    // downloadHandle keeps a second download from starting beside a running one.
    while (!_fileDownloadList.empty() && downloadHandle == 0) {
        DownLoadListByFile& head = _fileDownloadList.front();
        // A copy of the pointer, because head refers into the queue and is invalid once the entry
        // is erased below.
        const RecordPtr record = head.record;
        record->state = 2;
        std::string folder;
        // Only a sports camera's recording with streemType 0 goes to the folder of
        // OrigDownloadVideoPath; everything else goes to the MP4 record folder.
        if (record->streemType != 0)
            folder = DealInternet::getRecordMp4FilePath();
        else if (SportsCamera(Context()))
            folder = DealInternet::OrigDownloadVideoPath();
        else
            folder = DealInternet::getRecordMp4FilePath();
        moFileArrayPath = folder + "/" + DealInternet::getSystemTimeString() + ".mp4";
        downloadType = 0;
        // The row is looked up again, since it may have changed since the job was queued. With -1
        // the ring and the mark are simply skipped.
        const int row = RowOf(record);
        if (auto ring = RingAt(row)) ring->setProgress(0.0001);
        setChooseMark(row);
        _curPercent = 0;
        D264_AVI_FILE_DATA info = head.info;
        info.StreamType = record->streemType;
        const int h = KIV_DevDownloadFile(MsgHandle(), deviceMac.c_str(), &info, moFileArrayPath.c_str(),
                                          static_cast<int>(head.downLoadTag));
        // Only a positive result is a handle. 0 is treated as a failure too and is reported as -1,
        // because it carries no error number.
        if (h > 0) {
            downloadHandle = h;
            isdownloading = true;
            return;
        }
        // Nothing was started, so nothing will answer: the entry leaves the
        // queue as a failed start does, and the next one is tried.
        Context().Errors().ShowNError(h < 0 ? h : -1, nullptr, std::string("Download_failed"));
        record->state = 0;
        _fileDownloadList.erase(_fileDownloadList.begin());
        documentTableView->ReloadData();
    }
}

void DownLoadController::startDownLoad() {
    // Does nothing while a download runs, as startDownloadFile checks the handle itself.
    if (!_fileDownloadList.empty()) startDownloadFile();
}

void DownLoadController::showResourceDownload() {
    ProgressHud::Shared().Show();
    ProgressHud::Shared().ShowError(GUI::GUI_TS("resource download"));
}

// Works as a switch for a recording that is not at the head: a queued one is taken out and returns
// to idle, any other is appended as waiting. Callers have checked that the row has a record and
// that it is not the queue's head. showButton brings the download button back when the tap came
// from the ring.
void DownLoadController::walkAndQueue(int row, bool showButton) {
    const RecordPtr record = At(row);
    bool found = false;
    // Searches from the back, so of several entries for one recording the last queued is removed.
    for (size_t i = _fileDownloadList.size(); i-- > 0;) {
        const RecordPtr walked = _fileDownloadList[i].record;
        walked->state = 1;
        if (walked != record) continue;
        _fileDownloadList.erase(_fileDownloadList.begin() + static_cast<std::ptrdiff_t>(i));
        if (auto ring = RingAt(row)) {
            const auto old = ring->centralView();
            // An image view without a picture takes the frame of the old one, which clears the
            // waiting mark and keeps its place.
            ring->setCentralView(std::make_shared<ImageView>(old ? old->Frame() : Rect{}));
        }
        if (showButton)
            if (auto cell = CellAt(row)) cell->downloadBtn()->SetHidden(false);
        record->state = 0;
        found = true;
        break;
    }
    if (!found) {
        if (downloadHandle != 0) {
            // With a download running, downloadByFile only appends, so the waiting state set here
            // stands.
            record->state = 1;
            setChooseMark(row);
            downloadByFile(RingAt(row), row);
        } else {
            downloadByFile(RingAt(row), row);
            record->state = 1;
        }
    }
}

void DownLoadController::downloadFile(int row) {
    const RecordPtr record = At(row);
    if (!record) return;
    if (auto cell = CellAt(row)) {
        cell->ZV_imageView()->SetHidden(false);
        cell->ContentView()->AddSubview(cell->ZV_imageView());
    }
    // Asking for a download makes the rings usable again after a change of day.
    ischangeData = false;
    // A finished recording is not fetched again from here; the tap only renews its mark.
    if (record->state == 3) {
        setChooseMark(row);
        return;
    }
    if (record->state == 2) {
        showResourceDownload();
        return;
    }
    if (!_fileDownloadList.empty()) {
        // The state alone does not identify the running download: after downloadAll the head still
        // says waiting until OnDownloadStart. Without this test walkAndQueue would remove a job
        // that is already being transferred.
        if (_fileDownloadList.front().record == record) {
            showResourceDownload();
            return;
        }
        walkAndQueue(row, false);
        reloadRow(row);
        return;
    }
    // An empty queue means nothing is ahead, so the recording starts directly.
    downloadNow(row);
    reloadRow(row);
}

// Decides like downloadFile, except that a tap on the running download asks whether to stop it
// instead of showing a message.
void DownLoadController::ringTapped(int row) {
    const RecordPtr record = At(row);
    if (!record) return;
    if (record->state == 3) {
        setChooseMark(row);
        return;
    }
    if (record->state == 2) {
        stopConfirmation(row);
        return;
    }
    if (!_fileDownloadList.empty()) {
        if (_fileDownloadList.front().record == record) {
            stopConfirmation(row);
            return;
        }
        walkAndQueue(row, true);
        reloadRow(row);
        return;
    }
    downloadNow(row);
}

void DownLoadController::downloadNow(int row) {
    // The row must have a record; both callers have checked. The state is set before the start, so
    // that a failed start can put it back to 0 in startDownloadFile.
    At(row)->state = 2;
    setChooseMark(row);
    downloadByFile(RingAt(row), row);
    _curPercent = 0;
    if (auto ring = RingAt(row)) ring->setProgress(0);
}

void DownLoadController::stopConfirmation(int row) {
    // The record is remembered, not the row, because answers may shift the rows while the alert is
    // open.
    stopRecord_ = At(row);
    auto alert = std::make_shared<AlertView>(
        GUI::GUI_TS("resource download"), GUI::GUI_TS("Are you sure you want to stop download the video?"),
        Self<AlertViewDelegate>(), "", std::vector<std::string>{GUI::GUI_TS("Cancel"), GUI::GUI_TS("OK")});
    alert->SetTag(kStopAlertTag);
    alert->Show();
}

void DownLoadController::stopConfirmed() {
    // Taken out of the member first, so a confirmation is used once.
    const RecordPtr record = std::move(stopRecord_);
    stopRecord_.reset();
    if (!record) return;
    for (size_t i = _fileDownloadList.size(); i-- > 0;) {
        // If the download ended while the alert was open, its entry is gone, the loop finds
        // nothing and no other download is stopped.
        if (_fileDownloadList[i].record != record) continue;
        _fileDownloadList.erase(_fileDownloadList.begin() + static_cast<std::ptrdiff_t>(i));
        const int row = RowOf(record);
        // The cell is changed directly, without a reload, and only if the row has one at the
        // moment.
        if (auto cell = CellAt(row)) {
            cell->downloadBtn()->SetHidden(false);
            auto ring = cell->progressView();
            const auto old = ring->centralView();
            ring->setCentralView(std::make_shared<ImageView>(old ? old->Frame() : Rect{}));
            cell->ZV_imageView()->SetHidden(true);
            ring->setProgress(0);
        }
        record->state = 0;
        _curPercent = 0;
        // Order matters: the entry has left the queue and the handle becomes 0 before
        // startDownLoad. With the handle still set the next job would not start, and with the
        // entry still queued the stopped one would start again.
        KIV_DevStopDownload(downloadHandle);
        downloadHandle = 0;
        startDownLoad();
        return;
    }
}

// ---- download all ----

void DownLoadController::ifchooseFiles() {
    const double W = kScreenWidth, H = HeaderHeight();
    Rect f = showFileView->Frame();
    // The position is computed from the header height and not from the present frame, so a second
    // tap does not push the list further down.
    showFileView->SetFrame({f.x, H + kBarHeight, f.width, f.height});
    // A bar that is still open is replaced, not stacked.
    if (chooseAll) chooseAll->RemoveFromSuperview();
    chooseAll = std::make_shared<View>(Rect{0, H, W, kBarHeight});
    chooseAll->SetBackgroundColor(Color::RGB(220, 228, 238));
    std::weak_ptr<void> self = weak_from_this();
    closeBarBtn = std::make_shared<Button>(Rect{W / 2, 0, W / 2, kBarHeight});
    closeBarBtn->SetTitle(GUI::GUI_TS("Cancel"));
    closeBarBtn->SetTitleColor(Color::Black());
    closeBarBtn->AddTarget(self, kTouchUpInside, [this](Control&) { closeChooseFilesView(); });
    chooseAll->AddSubview(closeBarBtn);
    downloadAllBtn = std::make_shared<Button>(Rect{0, 0, W / 2, kBarHeight});
    downloadAllBtn->AddTarget(self, kTouchUpInside, [this](Control&) { downloadAll(); });
    auto label = std::make_shared<Label>(Rect{46, 0, W / 2 - 46, kBarHeight}, GUI::GUI_TS("DownloadAll"));
    label->SetTextColor(Color::Black());
    downloadAllBtn->AddSubview(label);
    circle = std::make_shared<ImageView>(Rect{6, 4, 36, 36}, "chooseAll.png");
    downloadAllBtn->AddSubview(circle);
    chooseAll->AddSubview(downloadAllBtn);
    GetView()->AddSubview(chooseAll);
}

// Undoes ifchooseFiles. It may run twice, by the button and by the timer of downloadAll, so the
// bar is checked for null.
void DownLoadController::closeChooseFilesView() {
    Rect f = showFileView->Frame();
    showFileView->SetFrame({f.x, HeaderHeight(), f.width, f.height});
    if (chooseAll) chooseAll->RemoveFromSuperview();
    chooseAll.reset();
    GetView()->BringSubviewToFront(showFileView.get());
}

void DownLoadController::downloadAll() {
    ischangeData = false;
    for (const IndexPath& p : documentTableView->VisibleRows())
        if (auto cell = CellAt(p.row)) cell->ZV_imageView()->SetHidden(false);
    if (circle) circle->SetImage("checkAll.png");
    // Every row, whatever its state; the first started shows waiting until
    // its start is reported.
    const std::vector<RecordPtr> rows = _fileArray;
    for (size_t r = 0; r < rows.size(); ++r) {
        DownLoadListByFile job;
        job.info = RecordRules::FileDataOf(*rows[r]);
        job.downLoadTag = static_cast<int64_t>(r);
        job.record = rows[r];
        _fileDownloadList.push_back(std::move(job));
        // Called in each pass, but only the first successful start has an effect; later jobs find
        // the handle taken and wait.
        startDownloadFile();
        rows[r]->state = 1;
    }
    documentTableView->ReloadData();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The bar stays for a moment to show the changed picture. The screen may be gone by then,
    // hence the weak check.
    RunLoop::Main().PostDelayed(kBarCloseMs, [this, weak] {
        if (weak.lock()) closeChooseFilesView();
    });
}

// ---- download results ----

void DownLoadController::OnDownloadStart(SWndMsg* msg) {
    if (msg->param1 < 0) {
        downloadFailed(msg);
        return;
    }
    Context().Marks().setCaptureType(1);
    if (!_fileDownloadList.empty()) {
        // Only now does a recording queued by downloadAll change from waiting to running.
        _fileDownloadList.front().record->state = 2;
        documentTableView->ReloadData();
    }
}

void DownLoadController::OnDownloadPos(SWndMsg* msg) {
    if (msg->param1 < 0) {
        downloadFailed(msg);
        return;
    }
    if (_fileDownloadList.empty()) return;
    // This is -1 when the head's record is no longer listed, for example after its deletion; then
    // no cell matches and only the pictures are updated.
    const int headRow = RowOf(_fileDownloadList.front().record);
    // param1 is the total and param2 the part received: 262144 of 1048576 gives 0.25. A total of 0
    // counts as no progress, which avoids a division by zero.
    const double done = msg->param1 > 0 ? static_cast<double>(msg->param2) / msg->param1 : 0;
    for (const IndexPath& p : documentTableView->VisibleRows()) {
        auto cell = CellAt(p.row);
        if (!cell) continue;
        if (cell->Tag() == headRow) {
            cell->setProgress(done);
            // Read back from the ring, so the stored value moves only while the running row is
            // visible.
            _curPercent = cell->progressView()->Progress();
            break;
        }
        // Visible rows above the running one get the picture that fits their state; the loop ends
        // at the running row.
        const RecordPtr record = At(p.row);
        if (!record || record->state == 2) continue;
        const char* picture = record->state == 1   ? "waitDownload.png"
                              : record->state == 3 ? "doneImage.png"
                                                   : "nil";
        cell->centralViewByName(picture);
    }
}

// The running download failed to start, failed on the way or was closed
// by the SDK; the download object has ended itself and removed its partial
// file. The row goes back to its download button, the head leaves the
// queue and the next waiting recording starts, so the queue never waits on
// a download that no longer runs.
void DownLoadController::downloadFailed(SWndMsg* msg) {
    isdownloading = false;
    // A close by the SDK may come without an error number and is then shown as -1.
    Context().Errors().ShowNError(msg->param1 < 0 ? msg->param1 : -1, msg->szStr,
                                  std::string("Download_failed"));
    if (_fileDownloadList.empty()) return;
    // Holds the record beyond the erase, so that its state can still be reset.
    const RecordPtr record = _fileDownloadList.front().record;
    _fileDownloadList.erase(_fileDownloadList.begin());
    record->state = 0;
    // Ended already as a rule; stopping it again is harmless and makes sure.
    KIV_DevStopDownload(downloadHandle);
    downloadHandle = 0;
    _curPercent = 0;
    documentTableView->ReloadData();
    startDownLoad();
}

void DownLoadController::OnDownloadComplete(SWndMsg* msg) {
    if (_fileDownloadList.empty()) return;
    // The handle is cleared without a stop call, as the download has ended by itself. That has to
    // happen before startDownLoad, which would otherwise start nothing.
    isdownloading = false;
    const RecordPtr record = _fileDownloadList.front().record;
    _fileDownloadList.erase(_fileDownloadList.begin());
    downloadHandle = 0;
    if (msg->param1 < 0) {
        // The file could not be written: not a finished download.
        record->state = 0;
        Context().Errors().ShowNError(msg->param1, msg->szStr, std::string("Download_failed"));
    } else {
        record->state = 3;
    }
    documentTableView->ReloadData();
    startDownLoad();
}

// ---- day chooser ----

std::shared_ptr<DatePicker> DownLoadController::YMDDatePicker() {
    // Built on first use and then kept, so the picker opens again with the date last chosen.
    if (!picker_) {
        const double h = 216;
        picker_ = std::make_shared<DatePicker>(Rect{0, kScreenHeight - h, kScreenWidth, h});
        picker_->SetDatePickerMode(DatePickerMode::Date);
        picker_->SetBackgroundColor(Color::Gray(0.478, 0.7));
        picker_->SetTag(kPickerTag);
    }
    return picker_;
}

std::shared_ptr<View> DownLoadController::YMDToolbar() {
    if (!toolbar_) {
        // The bar sits directly on the picker's upper edge, so the picker is created first if
        // needed.
        const double top = YMDDatePicker()->Frame().y - kBarHeight;
        toolbar_ = std::make_shared<View>(Rect{0, top, kScreenWidth, kBarHeight});
        toolbar_->SetBackgroundColor(Color::Gray(0.5, 0.5));
        std::weak_ptr<void> self = weak_from_this();
        toolbarCancel = std::make_shared<Button>(Rect{0, 0, 90, kBarHeight});
        toolbarCancel->SetTitle(GUI::GUI_TS("Cancel"));
        toolbarCancel->SetTitleColor(Color::White());
        toolbarCancel->AddTarget(self, kTouchUpInside, [this](Control&) { toolBarCanelClick(); });
        toolbar_->AddSubview(toolbarCancel);
        toolbarDone = std::make_shared<Button>(Rect{kScreenWidth - 90, 0, 90, kBarHeight});
        toolbarDone->SetTitle(GUI::GUI_TS("Done"));
        toolbarDone->SetTitleColor(Color::White());
        toolbarDone->AddTarget(self, kTouchUpInside, [this](Control&) { toolbarHidenClick(); });
        toolbar_->AddSubview(toolbarDone);
    }
    return toolbar_;
}

View* DownLoadController::chooserOverlay() const {
    auto o = overlay_.lock();
    // Counts as open only while the overlay is attached to a parent. The member is a weak pointer,
    // since the view tree owns the overlay.
    return o && o->Superview() ? o.get() : nullptr;
}

void DownLoadController::choiseDayTime() {
    // Closed here and opened again by both toolbar buttons, so further taps during the delay or
    // behind the overlay do not add a second one.
    if (!isChoose) return;
    isChoose = false;
    std::weak_ptr<ViewController> weak = weak_from_this();
    RunLoop::Main().PostDelayed(kChooserDelayMs, [this, weak] {
        if (!weak.lock() || !GetView()) return;
        auto overlay =
            std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight + 20 - kStatusBarHeight});
        overlay->SetBackgroundColor(Color::Gray(0, 0.8));
        overlay->SetTag(kChooserTag);
        // The overlay is new each time, while the picker and the toolbar are the same objects put
        // into it again.
        overlay->AddSubview(YMDDatePicker());
        overlay->AddSubview(YMDToolbar());
        GetView()->AddSubview(overlay);
        GetView()->BringSubviewToFront(overlay.get());
        overlay_ = overlay;
    });
}

void DownLoadController::toolBarCanelClick() {
    isChoose = true;
    if (auto o = overlay_.lock()) o->RemoveFromSuperview();
}

void DownLoadController::toolbarHidenClick() {
    ischangeData = true;
    isChoose = true;
    ProgressHud::Shared().Show(GUI::GUI_TS("searchdev"));
    // The picked day must be read before hideWindow, which compares it with the day already shown.
    selectedDay();
    hideWindow();
}

void DownLoadController::selectedDay() {
    // The first call finds no day and takes today; later calls read the picker. Both texts need
    // the same form, because hideWindow compares them as strings and searchFile parses them.
    if (!selectTime.empty()) {
        selectTime = DatePicker::FormatDate(YMDDatePicker()->Date());
        return;
    }
    const CalendarDate today = DatePicker::Today();
    selectTime = RecordRules::DayText(today.year, today.month, today.day);
    yearMonday = selectTime;
    ProgressHud::Shared().Show(GUI::GUI_TS("Searching2"), HudMask::Clear);
}

void DownLoadController::hideWindow() {
    auto overlay = overlay_.lock();
    // Choosing the same day again keeps rows and downloads; only the overlay and the spinner go.
    if (selectTime == yearMonday) {
        if (overlay) overlay->RemoveFromSuperview();
        ProgressHud::Shared().Dismiss();
        return;
    }
    yearMonday = selectTime;
    bool stopped = false;
    // Jobs belong to the old day's rows, so the running download is stopped and the queue emptied
    // before the new search begins.
    if (downloadHandle != 0) {
        KIV_DevStopDownload(downloadHandle);
        downloadHandle = 0;
        stopped = true;
    }
    _fileArray.clear();
    _fileDownloadList.clear();
    documentTableView->ReloadData();
    searchFile();
    if (stopped) startDownLoad();
    if (overlay) overlay->RemoveFromSuperview();
}

// ---- deletion ----

void DownLoadController::longPressToDelete(Point p) {
    // Deleting is offered only where checkzvjp_mov allows it and there is at least one row.
    if (!DealInternet::checkzvjp_mov(Context().Marks()) || _fileArray.empty()) return;
    // Stays -1 when the press misses all visible rows, and At then gives null.
    int row = -1;
    for (const IndexPath& path : documentTableView->VisibleRows())
        if (documentTableView->RectForRow(path).Contains(p)) row = path.row;
    const RecordPtr record = At(row);
    if (!record) return;
    deletedIndex = row;
    // Waiting and running recordings cannot be deleted, so the file is not removed from under a
    // transfer.
    if (record->state != 0 && record->state != 3) return;
    deletedRecord_ = record;
    auto alert =
        std::make_shared<AlertView>("", GUI::GUI_TS("delete ready"), Self<AlertViewDelegate>(),
                                    GUI::GUI_TS("OK"), std::vector<std::string>{GUI::GUI_TS("Cancel")});
    alert->SetTag(kDeleteAlertTag);
    alert->Show();
}

void DownLoadController::beginDeleteMediaDataAtIndex(int row) {
    const RecordPtr record = At(row);
    if (!record) return;
    // Kept until OnRemove, because the answer itself is not used to find out which recording it
    // concerns.
    deletedRecord_ = record;
    const std::string items =
        RecordRules::addDeleteFileWithName(record->fileName, record->streemType != 0 ? 1 : 0, 0, "");
    const std::string command = RecordRules::RemoveFileCommand(1, items);
    ProgressHud::Shared().Show("", HudMask::Black);
    // An empty command is not sent. It takes the same path as a failed post, since in neither case
    // would an answer replace the spinner.
    if (command.empty() || KIV_DevCmdGeneral(MsgHandle(), deviceMac.c_str(), kRemoveCmd, kRemoveName, 0,
                                             kRemoveTimeoutMs, command.c_str(), 0, -1, 0) < 0) {
        // Nothing will answer.
        ProgressHud::Shared().ShowError(GUI::GUI_TS("delete_f"));
    }
}

void DownLoadController::OnRemove(SWndMsg* msg) {
    // Other general commands answer with the same message id and are told apart by name.
    if (strcmp(msg->szStr, kRemoveName) != 0) return;
    if (RecordRules::AnswerRet(msg->pObject) != kRetOk) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("delete_f"));
        return;
    }
    // The confirmed recording goes, wherever its row is now.
    const RecordPtr gone = std::move(deletedRecord_);
    deletedRecord_.reset();
    // Both lists lose the record: _fileArray is rebuilt from _fileArrayGet on the next search
    // answer, so a record left there would come back. The loop below stops at index 1; with three
    // jobs it looks at 2 and 1 and leaves the head alone.
    if (gone) {
        std::erase(_fileArray, gone);
        std::erase(_fileArrayGet, gone);
        // Waiting entries of it go too (the running head finishes as it is).
        for (size_t i = _fileDownloadList.size(); i-- > 1;)
            if (_fileDownloadList[i].record == gone)
                _fileDownloadList.erase(_fileDownloadList.begin() + static_cast<std::ptrdiff_t>(i));
    }
    documentTableView->ReloadData();
    ProgressHud::Shared().ShowError(GUI::GUI_TS("Delete_success"));
}

// ---- alerts and results ----

void DownLoadController::ClickedButtonAtIndex(AlertView& alert, int index) {
    // The two alerts number their buttons differently: the delete alert has OK as its cancel
    // button at index 0, while the stop alert has an empty cancel title and its OK is index 1.
    if (alert.Tag() == kDeleteAlertTag) {
        if (index == 0) beginDeleteMediaDataAtIndex(deletedIndex);
    } else if (alert.Tag() == kStopAlertTag) {
        if (index == 1)
            stopConfirmed();
        else
            stopRecord_.reset();
    }
}

void DownLoadController::OnKivSDKResult(SWndMsg* msg) {
    AppLog("DownLoadController OnKivSDKResult id:" + std::to_string(msg->id) +
           " result:" + std::to_string(msg->param1));
    // Results that arrive before ViewDidLoad has built the table are ignored.
    if (!documentTableView) return;
    switch (msg->id) {
        case EMSG_DEV_FIND_FILE:
            OnFind(msg);
            break;
        case EMSG_ON_DOWNLOAD_START:
        case EMSG_ON_DOWNLOAD_POS:
        case EMSG_ON_DOWNLOAD_COMPLETE:
        case EMSG_ON_CLOSE_BY_LIB:
            // Only the running download reports; a stopped one's late
            // answers are dropped.
            if (msg->sender > 0 && msg->sender != downloadHandle) return;
            if (msg->id == EMSG_ON_DOWNLOAD_START)
                OnDownloadStart(msg);
            else if (msg->id == EMSG_ON_DOWNLOAD_POS)
                OnDownloadPos(msg);
            else if (msg->id == EMSG_ON_CLOSE_BY_LIB)
                downloadFailed(msg);
            else
                OnDownloadComplete(msg);
            break;
        case EMSG_DEV_CMD_EN:
            OnRemove(msg);
            break;
        default:
            break;
    }
}
