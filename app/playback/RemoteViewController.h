// The remote playback screen: one day of recordings kept on a device (device
// mode) or in cloud storage (cloud mode), played into a DisplayView, with a
// tool bar, a full-screen tool bar, and below them a time ruler of the day
// whose one-minute slots are coloured by kind.
//
// The first search runs 0.5 s after loading (by file on a device, by day in
// the cloud); its answer becomes 1440 slots, builds the ruler, places the
// cursor and starts playback (2.0 s later on a device, at once in the
// cloud). A dragged ruler seeks 2 s after the finger lifts; the player's
// progress reports move the cursor. Main thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/files/CalendarViewController.h"
#include "app/playback/DisplayView.h"
#include "app/playback/MyProgressView.h"
#include "app/files/DownLoadController.h"
#include "app/playback/RecordSlots.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Alerts.h"
#include "platform/RunLoop.h"
#include "platform/SegmentedControl.h"

class RemoteViewController : public BaseViewController,
                             public KivResultHandler,
                             public CalenderControllerDelegate,
                             public platform::AlertViewDelegate {
public:
    static constexpr int64_t kFirstSearchMs = 500;
    static constexpr int64_t kFirstPlayMs = 2000;
    static constexpr int64_t kSeekCheckMs = 2000;
    static constexpr int64_t kNoItemsMs = 1500;
    static constexpr int kSearchMax = 2000;
    static constexpr int kFindTimeoutMs = 10000;
    static constexpr int kFindByTimeTimeoutMs = 2000;
    static constexpr int kConfirmPanelTag = 100;

    RemoteViewController();
    ~RemoteViewController() override;

    // ---- set by the openers ----
    int playModel = 0;  // 0 device, otherwise cloud
    std::string devID;
    int channelNum = 0;
    std::string mediaName;
    int mediaType = 0;   // set to 2 when the view loads
    int searchType = 0;  // set to 1 (by file) when the view loads
    std::vector<RecordInfo> fileArray;

    // ---- state ----
    std::shared_ptr<std::vector<VIDEO_CONTENT>> array_Video = std::make_shared<std::vector<VIDEO_CONTENT>>();
    int selectedYear = 0, selectedMonth = 0, selectedDay = 0;
    int handle = 0;     // the player; 0 none, -1 once the user left
    int playStatu = 0;  // 0 idle, 1 playing, 2 paused or failed, 3 stopped while covered
    bool ifFirst = true;
    float add = 0;   // the second of the day under the cursor
    int myType = 1;  // ruler unit: 0 hours, 1 minutes
    time_t nStartTime = 0;
    int seekTime = 0;
    bool ifNeedSeek = false;
    bool ifNeedBackPlay = true;
    bool openSound = false;
    bool recording = false;
    int timecutRecord = 0;
    bool ifSliding = false;
    bool canUpdateTime = true;
    int countNum = 0;
    platform::Point start_Point;
    float standardNum = 0;
    int leftNum = 0, rightNum = 0;
    int TransformStatus = 0;
    bool ifFullScreen = false;

    // ---- actions ----
    void getDataByTime();
    void search();
    void play();
    void btnFPauseClicked();
    void btnVoiceClicked();
    void btnCaptureClicked();
    void btnRecordClicked();
    void btnDownloadClicked();
    void btnDateClicked();
    void backAction();
    void cancelpause();
    void cancelVedio();
    void segValueChanged();
    void tapAction();
    void timeAction();
    void showTimeP();
    void showProgressWithUnit(int unit, int middleSecond);
    static std::string getSecondStringWithSecond(int second);
    void dealWithIfNeedBackPlay(bool b) { ifNeedBackPlay = b; }
    void dealWithTotalTime(int second, const std::string& dayText);
    void dateCalenderCOntrollerWithYear(int year, int month, int day) override;
    // Device orientation 1 portrait, 3 landscape left, 4 landscape right.
    void orientationChanged(int orientation);
    void suspendExecution();
    void activeExecution();

    // The ruler drag, in the screen's view coordinates.
    bool touchesBegan(platform::Point p);
    void touchesMoved(platform::Point p);
    void touchesEnded(platform::Point p);
    void touchesCancelled();

    // ---- screen ----
    void LoadView() override;
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewDidAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    void ViewDidDisappear(bool animated) override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

    // ---- views (for tests and the page) ----
    std::shared_ptr<DisplayView> disPlayView;
    std::shared_ptr<platform::Button> dateBtn, btn_Play, btn_Voice, btn_Record, btn_Capture, btn_Download;
    std::shared_ptr<platform::View> fullScreenTool;
    std::shared_ptr<platform::Button> btn_Pause_F, btn_Voice_F, btn_Capture_F, btn_Record_F;
    std::shared_ptr<MyProgressView> progressView;
    std::shared_ptr<platform::View> rulerArea;
    std::shared_ptr<platform::Label> labTime, labUnit;
    std::shared_ptr<platform::SegmentedControl> seg;
    std::shared_ptr<platform::View> levelWindow;
    std::shared_ptr<platform::Button> otherBtn, cancelBtn;
    std::shared_ptr<platform::View> backgroundView;
    std::shared_ptr<platform::Timer> cTimer;
    std::shared_ptr<platform::Timer> time;  // seconds of a local recording
    std::shared_ptr<MyNavigationBar> navBar;

    // The width the ruler's scale is measured against.
    static double ScreenWidth();
    // Points per second of the ruler at unit |u|.
    static double PointsPerSecond(int u);

private:
    void BuildConfirmWindow();
    void BuildNavigationBar();
    void BuildToolBars();
    void createTimeProgress();
    void startPlayCloudRecord();
    void seekCheck();
    void placeCursor(bool logKinds);
    void StopPlayer();
    void SetPlayImages(bool playing);
    void SetSoundImages();
    void SetRecordButtons(const std::string& image, const std::string& title);
    void SetDateTitle(const std::string& text);
    void OnFindFile(SWndMsg* msg);
    void OnFindByTime(SWndMsg* msg);
    void OnCloudDay(SWndMsg* msg);
    void OnProgress(SWndMsg* msg);
    void RecordTick();
    void DelayOnMain(int64_t ms, std::function<void(RemoteViewController&)> fn);
    static void AppendToPlist(const std::string& name, const std::string& path);

    bool leaving_ = false;
    int recordCount_ = 0;  // the count the record buttons show
    std::string snapPath_;
    std::string recordPath_;
};
