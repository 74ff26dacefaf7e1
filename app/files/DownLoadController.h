// The record search and download screen: the recordings one channel of a
// device holds for one day, newest first, each row with its kind, size,
// times and stored thumbnail. A tap on a recording hands its start second
// and the day back to the opener and closes. Recordings are downloaded one
// at a time into Documents/RecordMp4 (or OriginalVideo for a sports
// camera's original stream) through a first-in, first-out queue with a
// progress ring per row; a waiting recording can be taken out again, the
// running one stopped after a question, and every row queued at once.
// Another day is chosen in a date picker over the screen; on a sports
// camera's own hotspot a long press deletes a recording on the camera.
//
// Queue entries refer to their recording itself, so rows that move keep
// their entries. Answers of an earlier day's search or of a download that
// is no longer the running one are dropped. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/files/DownloadCells.h"
#include "app/files/RecordInfo.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/common/LongPressTable.h"
#include "platform/Alerts.h"
#include "platform/DatePicker.h"
#include "platform/LongPress.h"
#include "platform/TableView.h"

// The list, answering long presses with the point in its own coordinates.
using RecordTableView = LongPressTable;

class DownLoadController : public BaseViewController,
                           public KivResultHandler,
                           public platform::TableViewDataSource,
                           public platform::TableViewDelegate,
                           public platform::AlertViewDelegate {
public:
    static constexpr int kFindMax = 2000;
    static constexpr int kFindTimeoutMs = 10000;
    static constexpr int kRemoveCmd = 3006;
    static constexpr int kRemoveTimeoutMs = 5000;
    static constexpr int kRetOk = 100;
    static constexpr int kDeleteAlertTag = 2001;
    static constexpr int kStopAlertTag = 2002;
    static constexpr int kChooserTag = 1024;
    static constexpr int kPickerTag = 128;
    static constexpr int64_t kChooserDelayMs = 500;
    static constexpr int64_t kBarCloseMs = 500;
    static constexpr double kRowHeight = 70;
    static constexpr double kBarHeight = 44;

    using RecordPtr = std::shared_ptr<RecordInfoDownload>;
    // (start second of the day of the recording, the searched day "yyyy-MM-dd")
    using ShowVideoBlock = std::function<void(int, const std::string&)>;

    // |deviceMac| and |channelNum|: the channel whose recordings are listed;
    // |chosen|: told the recording tapped.
    DownLoadController(std::string deviceMac, int channelNum, ShowVideoBlock chosen)
        : deviceMac(std::move(deviceMac)),
          channelNum(channelNum),
          MZShowVideoWithTimeBlock(std::move(chosen)) {}

    // ---- actions ----
    void gotoback();
    void searchFile();
    void searchFileByStartTime(const SDateTimeFields& start);
    void downloadFile(int row);  // a row's download button
    void ringTapped(int row);    // a row's ring
    void downloadByFile(std::shared_ptr<DownloadRing> ring, int row);
    // Nothing queued: the row's recording starts downloading now.
    void downloadNow(int row);
    void startDownloadFile();
    void startDownLoad();
    void ifchooseFiles();
    void closeChooseFilesView();
    void downloadAll();
    void choiseDayTime();
    void toolBarCanelClick();
    void toolbarHidenClick();
    void selectedDay();
    void hideWindow();
    // A long press at |p| in the list's coordinates.
    void longPressToDelete(platform::Point p);
    void beginDeleteMediaDataAtIndex(int row);

    // The chooser's overlay while it is shown.
    platform::View* chooserOverlay() const;
    // The row of a recording in the shown list; -1 when it is not shown.
    int RowOf(const RecordPtr& r) const;
    std::shared_ptr<SecondDownLoadCell> CellAt(int row) const;

    // ---- screen ----
    void LoadView() override;
    void ViewDidLoad() override;
    void ViewWillDisappear(bool animated) override;
    void ViewDidDisappear(bool animated) override;

    int NumberOfRows(platform::TableView&, int) override { return static_cast<int>(_fileArray.size()); }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView&, platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
    bool CanEditRow(platform::TableView&, platform::IndexPath) override { return false; }
    void DidSelectRow(platform::TableView&, platform::IndexPath p) override;
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;
    void OnKivSDKResult(SWndMsg* msg) override;

private:
    friend class DownLoadProbe;

    // ---- set by the opener ----
    std::string deviceMac;
    int channelNum = 0;
    ShowVideoBlock MZShowVideoWithTimeBlock;

    // ---- lists ----
    std::vector<RecordPtr> _fileArrayGet;  // the day's recordings in answer order
    std::vector<RecordPtr> _fileArray;     // shown: _fileArrayGet reversed
    std::vector<DownLoadListByFile> _fileDownloadList;

    // ---- day texts and flags ----
    std::string selectTime;  // the day searched
    std::string yearMonday;  // the day of the last search asked for
    std::string text;        // the day handed to the opener
    bool isChoose = false;
    bool ischangeData = false;
    bool isdownloading = false;

    // ---- downloads and deletion ----
    int downloadHandle = 0;
    double _curPercent = 0;
    std::string moFileArrayPath;
    int downloadType = 0;
    int deletedIndex = -1;

    // ---- views ----
    std::shared_ptr<platform::ImageView> showimageView;
    std::shared_ptr<platform::View> showFileView;
    std::shared_ptr<RecordTableView> documentTableView;
    std::shared_ptr<platform::Button> chooseFilesBtn, chooseTimeBtn, closeBtn;
    std::shared_ptr<platform::View> chooseAll;
    std::shared_ptr<platform::ImageView> circle;
    std::shared_ptr<platform::Button> downloadAllBtn, closeBarBtn;
    std::shared_ptr<platform::Button> toolbarCancel, toolbarDone;

    std::shared_ptr<platform::DatePicker> YMDDatePicker();
    std::shared_ptr<platform::View> YMDToolbar();

    void initData();
    void OnFind(SWndMsg* msg);
    void OnDownloadStart(SWndMsg* msg);
    void OnDownloadPos(SWndMsg* msg);
    void OnDownloadComplete(SWndMsg* msg);
    void downloadFailed(SWndMsg* msg);
    void OnRemove(SWndMsg* msg);
    // The walk from the last entry to the first for the recording of |row|
    // (every walked entry's recording waits; the match leaves the queue);
    // then the recording is queued when it was not found. The row's
    // download button shows again on a match when |showButton|.
    void walkAndQueue(int row, bool showButton);
    void stopConfirmation(int row);
    void stopConfirmed();
    void showResourceDownload();
    RecordPtr At(int row) const;
    std::shared_ptr<DownloadRing> RingAt(int row) const;
    void reloadRow(int row);
    void setChooseMark(int row);
    template <class T>
    std::shared_ptr<T> Self() {
        return std::shared_ptr<T>(shared_from_this(), static_cast<T*>(this));
    }

    std::shared_ptr<platform::DatePicker> picker_;
    std::shared_ptr<platform::View> toolbar_;
    std::weak_ptr<platform::View> overlay_;
    std::string pressDir_;
    int searchSeq_ = 0;        // sequence number of the current day's searches
    time_t searchStart_ = 0;   // start of the last search sent
    RecordPtr stopRecord_;     // the recording the stop question is about
    RecordPtr deletedRecord_;  // the recording asked to be deleted
};
