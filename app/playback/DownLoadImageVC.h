// The device picture screen: the pictures the device in use keeps for one
// day, filtered by kind (all, detection "[M]", manual "[H]"), with their
// compressed thumbnails, paging by pulling, a day chosen in the calendar,
// and a first-in, first-out download queue whose head is downloaded into
// Documents/DeviceCaptureImage and opened in the photo browser.
//
// The screen searches, downloads and fetches thumbnails through the shared
// DownloadAndSearch service, which answers by notifications; the screen has
// no SDK results of its own. It keeps the handle of the running download,
// so that a confirmed stop, the back button, its disappearance and the
// application resigning active end it. Main thread, except the thumbnail
// file checks of the cells (global queue; the image is set on the main
// thread only when the cell still shows that picture).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/files/CalendarViewController.h"
#include "app/files/DownloadAndSearch.h"
#include "app/files/ThumbnailView.h"
#include "app/playback/DownloadRows.h"
#include "app/playback/FootView.h"
#include "app/shell/BaseViewController.h"
#include "platform/Alerts.h"
#include "platform/Notifications.h"
#include "platform/PhotoBrowser.h"
#include "platform/TableView.h"

// One picture row (80 points high): thumbnail, start time, kind, the mark
// of a local video of the same time, and the invisible stop area at its
// right end (tag = row).
class DownloadImgCell : public DownloadRowCell {
public:
    explicit DownloadImgCell(const std::string& reuseIdentifier);
    // The picture the cell shows from now on (a late thumbnail of another
    // is dropped).
    void Show(const std::shared_ptr<RecordInfo>& record) { shown = record; }
    bool Shows(const std::shared_ptr<RecordInfo>& record) const { return shown.lock() == record; }

private:
    std::weak_ptr<RecordInfo> shown;
};

class DownLoadImageVC : public BaseViewController,
                        public platform::TableViewDataSource,
                        public platform::TableViewDelegate,
                        public FootViewDelegate,
                        public RefreshHeadDelegate,
                        public DownloadPressPicDelegate,
                        public CalenderImageDelegate,
                        public platform::AlertViewDelegate,
                        public PlayBackDelegate {
public:
    static constexpr double kRowHeight = 80;
    static constexpr double kPullDown = -50;
    static constexpr int64_t kUpdateUiMs = 2000;
    static constexpr int kStopAlertTag = 53;
    static constexpr double kStopAreaX = DownloadRowCell::kStopAreaX;

    DownLoadImageVC();
    ~DownLoadImageVC() override;

    // The picture carousel over the screen (no control of the screen opens
    // it): a tap on its centred picture plays the device's recording from
    // the picture's moment to the end of that day; its back closes it.
    void showModalView();
    void updatePlayStatus(int status, const std::string& name, int error) override;
    void backtoMainview() override;
    // The time span named by a carousel picture ("Y-M-D-h-m-s.jpg", in any
    // folder); none when the name holds no such time.
    static std::optional<D264_AVI_FINDINFO> SpanOfPictureName(const std::string& name);

    // ---- actions ----
    void searchAction();
    void search();
    // True when a search went out.
    bool RefreshToSearch();
    void searchPressImage();
    void createdateView();
    void btnBackClicked();
    void stopload();
    // Switches the shown list to |mode| (1 all, 0 detection, 2 manual).
    void switchMode(int mode);
    void stopDownload(platform::Control& sender);
    // The shown list, or null before an answer.
    RecordList* shownList();

    // ---- screen ----
    void LoadView() override;
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    void ViewDidDisappear(bool animated) override;

    // Table and scrolling.
    int NumberOfRows(platform::TableView&, int) override;
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView&, platform::IndexPath p) override;
    void DidSelectRow(platform::TableView&, platform::IndexPath p) override;
    void DidScroll(platform::TableView&) override;
    void DidEndDragging(platform::TableView&, bool willDecelerate) override;
    void DidEndDecelerating(platform::TableView&) override;

    // Pull views.
    void egoRefreshTableFootDidTriggerRefresh(FootView&) override;
    bool egoRefreshTableFootDataSourceIsLoading(FootView&) override { return false; }
    std::optional<int64_t> egoRefreshTableFootDataSourceLastUpdated(FootView&) override;
    void egoRefreshTableHeaderDidTriggerRefresh(RefreshHeadView&) override;
    bool egoRefreshTableHeaderDataSourceIsLoading(RefreshHeadView&) override { return _reloading; }
    std::string egoRefreshTableHeaderDataSourceLastUpdated(RefreshHeadView&) override;

    void getPressImageFromDisk(const std::string& path) override;
    void dateImageCalenderControllerWithYear(int year, int month, int day) override;
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

private:
    friend class DownLoadImageProbe;

    // ---- state (names of the screen) ----
    std::string deviceMac;
    int64_t _selectedYear = 2014, _selecedMonth = 7, _selectedDay = 7;
    int _selectedChannelNo = 0;
    int _selectedFileType = 10;
    int myModel = 0;
    int myDisplayModel = 1;
    std::shared_ptr<PictureLists> _fileArray;
    int currentPath = -1;
    int refreshTypeImg = 0;
    bool _ifRefreshing = false;
    bool _reloading = false;
    std::vector<std::string> _downloadPicturePathArray;
    std::vector<std::map<std::string, std::string>> _localPictureNameArray;
    DownloadAndSearch* _downloadimage = nullptr;
    std::shared_ptr<DownloadQueue> _dLoadIndexArray;
    int64_t downloadHandle = 0;
    int downloadRow = -1;  // row of the running download
    std::string nameStr2, _pictureFilePath, h264NamePath;

    // ---- views ----
    std::shared_ptr<platform::TableView> _tableView;
    std::shared_ptr<RefreshHeadView> _refreshHeaderView;
    std::shared_ptr<FootView> _refreshFootView;
    std::shared_ptr<platform::Label> _myLabDate, _titleLab;
    std::shared_ptr<platform::Button> btnBack, btnDate;
    std::shared_ptr<platform::Button> btnAll, btnAlarm, btnRemoteControl;
    std::shared_ptr<platform::Button> btnClearAll, btnClearAlarm, btnClearRemote;
    // The last browser shown: the installed one (presented over this
    // screen), else the platform's.
    std::shared_ptr<platform::ViewController> shareBrowser;
    std::shared_ptr<platform::PhotoBrowser> browser;

    void createNavigationBar();
    void createBottomToolView();
    void loadLocalMarks();
    void registerNotification();
    void cancelNoitification();
    // The next search answer goes to searchPictureResult (one observer).
    void awaitSearchAnswer();
    void searchPictureResult(const platform::Notification& n);
    void endLoading();
    void placeFooter();
    void updateUI();
    // The download queue (Part of the same screen).
    void startHead();
    void startloading();
    void downloading();
    void completedownload();
    void downloadFailed();
    // Ends the running download at the device and forgets it.
    void endRunningDownload();
    void showPicture(const std::string& picture, std::shared_ptr<platform::View> source);
    std::shared_ptr<platform::View> thumbnailOfRow(int row) const;
    D264_AVI_FINDINFO dayFind() const;
    template <class T>
    std::shared_ptr<T> Self() {
        return std::shared_ptr<T>(shared_from_this(), static_cast<T*>(this));
    }
};
