// The record day list: the recordings the device in use keeps for one chosen
// day, newest at the top, 64 per search, with pulling (down at the top, up
// at the bottom) for the records that follow the newest one listed. From the
// list the user downloads recordings into Documents one at a time from a
// queue (progress in the row, stop from the row), and plays a recording from
// the device in the record player.
//
// Queue and finished entries name their records themselves (besides the row
// number the entry shows), so rows that move when a result puts records at
// the top keep their entries, and an entry whose record went away is dropped
// (stopped first when it runs). Main thread, except the continuation search,
// which calls the SDK on a global queue with values copied on the main
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/files/DownLoadInfo.h"
#include "app/files/RecordInfo.h"
#include "app/playback/DownloadRows.h"
#include "app/playback/FootView.h"
#include "app/shell/BaseViewController.h"
#include "platform/Alerts.h"
#include "platform/DatePicker.h"
#include "platform/RingProgress.h"
#include "platform/TableView.h"

class MovieModal;

// One row of the day list: picture, time span, size, and the download marks
// with the progress ring.
class DownloadCell : public DownloadRowCell {
public:
    explicit DownloadCell(const std::string& reuseIdentifier);
};

// A download entry with the record it names.
struct DayDownload {
    DownLoadInfo info;
    std::shared_ptr<RecordInfo> record;
};

// Texts of the day list.
namespace DayListTexts {
// "%02d:%02d:%02d--%02d:%02d:%02d" of a record's begin and end.
std::string RowTitle(const RecordInfo& r);
// "%@%.1fM" of |sizeKey| and kb / 1024 above 1023 KB, else "%@%dKb".
std::string RowSize(const std::string& sizeKey, int kb);
// The download's file name: "<time string> <HH_MM_SS of the begin>.mp4".
std::string DownloadName(const std::string& systemTime, const SDK_SYSTEM_TIME& begin);
// {date, time} of an earlier download's path: the name after the last "/"
// must hold at least 19 characters and end in "HH_MM_SS.mp4" for the time;
// false for anything else.
bool EarlierDownload(const std::string& path, std::string* date, std::string* time);
// The records of a 5101 answer: |count| records of 200 bytes as far as
// |len| holds them.
std::vector<std::shared_ptr<RecordInfo>> Records(const void* data, size_t len, int count);
// One second after |t|, carried into minutes, hours and days; fields that
// name no moment of a day are given back as they are.
SDateTimeFields NextSecond(const SDK_SYSTEM_TIME& t);
}  // namespace DayListTexts

class DownloadViewController : public BaseViewController,
                               public KivResultHandler,
                               public platform::TableViewDataSource,
                               public platform::TableViewDelegate,
                               public FootViewDelegate,
                               public RefreshHeadDelegate,
                               public platform::AlertViewDelegate {
public:
    static constexpr double kRowHeight = 50;
    static constexpr int kFindMax = 64;
    static constexpr int kFindTimeoutMs = 10000;
    static constexpr int64_t kUpdateUiMs = 2000;
    static constexpr int64_t kNextDownloadMs = 100;
    static constexpr int kPlayAlertTag = 111;
    static constexpr int kStopAlertTag = 112;

    DownloadViewController();
    ~DownloadViewController() override;

    // ---- actions ----
    void searchAction();
    void dateButtonClicked();
    void okAction();
    void cancelAction();
    void downloadAction();
    void playAction();
    void backAction();
    void stopDownload(platform::Control& sender);
    void startNextDownload();
    void applicationWillResignActives() override;

    void OnKivSDKResult(SWndMsg* msg) override;
    void LoadView() override;
    void ViewDidLoad() override;

    int NumberOfRows(platform::TableView&, int) override;
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView&, platform::IndexPath p) override;
    void DidSelectRow(platform::TableView&, platform::IndexPath p) override;
    void DidScroll(platform::TableView&) override;
    void DidEndDragging(platform::TableView&, bool willDecelerate) override;

    void egoRefreshTableFootDidTriggerRefresh(FootView&) override;
    bool egoRefreshTableFootDataSourceIsLoading(FootView&) override { return _reloading; }
    std::optional<int64_t> egoRefreshTableFootDataSourceLastUpdated(FootView&) override;
    void egoRefreshTableHeaderDidTriggerRefresh(RefreshHeadView&) override;
    bool egoRefreshTableHeaderDataSourceIsLoading(RefreshHeadView&) override { return _reloading; }
    std::string egoRefreshTableHeaderDataSourceLastUpdated(RefreshHeadView&) override;

    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

private:
    friend class DayListProbe;

    // ---- state (names of the screen) ----
    std::string deviceMac;
    int64_t _selectedYear = 2014, _selecedMonth = 7, _selectedDay = 7;
    std::vector<std::shared_ptr<RecordInfo>> _fileArray;
    int currentPath = -1;
    int refreshtype = 0;
    bool _reloading = false;
    std::vector<DayDownload> dLoadIndexArray;
    std::vector<DayDownload> alreadyDownloadArray;
    int64_t downloadHandle = 0;
    MovieModal* movieModal = nullptr;
    std::vector<std::string> downloadMoviePathArray;
    std::vector<std::map<std::string, std::string>> localVideoNameArray;
    std::string movieFilePath, nameStr2, h264NamePath;
    std::shared_ptr<platform::Label> persentLab;
    std::shared_ptr<platform::RingProgressView> closedIndicator;

    // ---- views ----
    std::shared_ptr<platform::Button> dateButton, backButton;
    std::shared_ptr<platform::View> alertView, tool;
    std::shared_ptr<platform::DatePicker> datePicker;
    std::shared_ptr<platform::Button> okButton, cancelButton;
    std::shared_ptr<platform::Button> searchBtn, downloadBtn, playBtn;
    std::shared_ptr<platform::TableView> _tableView;
    std::shared_ptr<RefreshHeadView> _refreshHeaderView;
    std::shared_ptr<FootView> _refreshFootView;

    void loadStoredState();
    void createNavigationBar();
    void createToolBar();
    void setDateTitle();
    D264_AVI_FINDINFO dayFind() const;
    void continuationSearch();
    void endRefresh();
    void onList(SWndMsg* msg);
    void placeFooter();
    void routeScroll(platform::TableView& t, bool end);
    // Row numbers of the entries after the list changed; gone records drop
    // their entries (a running one is stopped).
    void renumberEntries();
    int rowOf(const std::shared_ptr<RecordInfo>& r) const;
    bool inQueueOrDone(const std::shared_ptr<RecordInfo>& r) const;
    void openPlayer();
    void stopRunning();
    void onDownloadStarted(SWndMsg* msg);
    void onDownloadProgress(SWndMsg* msg);
    void onDownloadDone();
    void onDownloadFailed(SWndMsg* msg);
    D264_AVI_FILE_DATA fileOf(const RecordInfo& r) const;
    template <class T>
    std::shared_ptr<T> Self() {
        return std::shared_ptr<T>(shared_from_this(), static_cast<T*>(this));
    }
    platform::CalendarDate panelLatest_{};
    std::string runningPath_;  // the file of the running download
    bool leaving_ = false;
};
