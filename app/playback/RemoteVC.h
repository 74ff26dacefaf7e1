// The sports camera's playback screen: one day of the camera's recordings
// played by time into a DisplayView, with a tool bar, a full-screen tool bar,
// a strip of the day's record files (RemoteThumbnail, thumbnails fetched from
// the camera into Documents/PressImage) and a time ruler of the day under a
// fixed needle. The day search by time (the camera's minute map) runs 0.5 s
// after loading; its answer fills 1440 minute entries, places the needle on
// the latest recorded minute, starts the file search and plays the whole day
// 2 s later. Dragging the ruler low on the screen pauses, and one seek follows
// 1 to 1.5 s after the last touch ends. The file under the needle can be
// locked in the camera's "MarkFile" configuration; the lock indicator by the
// time label shows whether the needle's time lies in a locked file.
//
// Player handles 0 (none yet) and -1 (stopped) both mean no player: nothing
// is sent to them and the shown state stays. Main thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/files/CalendarViewController.h"
#include "app/files/RemoteThumbnail.h"
#include "app/playback/DisplayView.h"
#include "app/playback/MyProgressView.h"
#include "app/playback/PlaybackTool.h"
#include "app/playback/RecordSlots.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/PList.h"
#include "platform/RunLoop.h"

class RemoteVC : public BaseViewController, public KivResultHandler, public CalenderControllerDelegate {
public:
    static constexpr int64_t kFirstSearchMs = 500;
    static constexpr int64_t kFirstPlayMs = 2000;
    static constexpr int64_t kTouchEndCheckMs = 500;
    static constexpr int64_t kTouchEndQuietMs = 1000;
    static constexpr int kDayTimeoutMs = 2000;
    static constexpr int kFilePage = 64;
    static constexpr int kFileTimeoutMs = 10000;
    static constexpr size_t kStripMaxFiles = 2047;
    static constexpr int kThumbBuffer = 30000;
    static constexpr int kThumbTimeoutMs = 2000;
    static constexpr size_t kThumbRequestMax = 511;
    static constexpr int kMarkTimeoutMs = 5000;
    static constexpr int kMarkReadSize = 1024;
    static constexpr double kVideoTop = 64 + 30;
    static constexpr double kToolBarHeight = 60;

    RemoteVC();
    ~RemoteVC() override;

    // ---- set by the opener ----
    std::string devID;
    int channelNum = 0;
    int playModel = 0;  // 0 device recordings, otherwise cloud recordings
    int mediaType = 0;  // set to 2 when the view loads
    std::string mediaName;

    // ---- state ----
    int playStatu = 0;  // 0 none, 1 opening, 2 playing, 3 paused, 4 stopped
    int _handle = 0;    // 0 before the first playback, -1 after a stop
    bool _openSound = false;
    bool _recording = false;
    int timecutRecord = 0;
    int _selectedYear = 0, _selectedMonth = 0, _selectedDay = 0;
    int _seekTime = 0;
    bool _ifNeedSeek = false;
    bool _ifNeedBackPlay = true;
    time_t _nStartTime = 0;
    bool _ifFirst = true;
    std::shared_ptr<std::vector<VIDEO_CONTENT>> _array_Video = std::make_shared<std::vector<VIDEO_CONTENT>>();
    int TransformStatus = 0;
    bool _isShowTool = false;
    bool _enableTouch = true;

    // the ruler
    float _add = 0;
    int _myType = 1;
    float _standardNum = 0;
    int _leftNum = 0, _rightNum = 0;
    bool _ifSliding = false;
    platform::Point _start_Point;
    uint64_t _tLastEndTime = 0;

    // the file list, thumbnails and locked files
    std::shared_ptr<ThumbnailList> _fileArray = std::make_shared<ThumbnailList>();
    std::shared_ptr<ThumbnailList> picArray;
    int _nShowIndex = 0;
    int _nScrollSeconed = 0;
    int64_t nSearchBeginTime = 0, nSearchEndTime = 0;
    PlaybackTool* lockTool = nullptr;
    platform::PValue infoDic = platform::PValue(platform::PValue::Dict{});

    // ---- actions ----
    void getDataByTime();
    void search();
    void play();
    void startPlayCloudRecord();
    void mediaPause(int mode);
    void mediaStop();
    void setState(int state);
    void suspendExecution() { mediaPause(1); }
    void activeExecution() { mediaPause(0); }
    void btnPauseClicked();
    void btnVoiceClicked();
    void btnFVoiceClicked();
    void btnCaptureClicked();
    void btnRecordClicked();
    void btnDownloadClicked();
    void btnDateClicked();
    void backAction();
    void gotonextVC();
    void recordTime();
    void dealWithTotalTime(int second, const std::string& dayText);
    void dealWithIfNeedBackPlay(bool b) { _ifNeedBackPlay = b; }
    void dateCalenderCOntrollerWithYear(int year, int month, int day) override;
    static std::string movieFilePath();
    static std::string pictureFilePath();
    // Device orientation 1 portrait, 3 landscape left, 4 landscape right.
    void orientationChanged(int orientation);
    void makeShowOrHide();
    time_t getCurrentTime() const;
    static int getType(int code) { return RecordSlots::DayMapKind(code); }

    // the ruler
    void createTimeProgress();
    void showProgressWithUnit(int unit, float second);
    void showTimeP();
    void dealWithDestTimePaly(int second);
    void MediaSeekToTime(int second);
    void changeThumbnailWithSecond(int second);
    static std::string getSecondStringWithSecond(int second);
    // Touches of the screen's view, in its coordinates; false when ignored.
    bool touchesBegan(platform::Point p);
    void touchesMoved(platform::Point p);
    void touchesEnded(platform::Point p);
    void touchesCancelled();
    void touchEndDelay();
    void tapAction();

    // the file list
    void searchFile();
    void searchFileByStartTime(const SDK_SYSTEM_TIME& t);
    void thumbImageScrollToIndex(int index, int count);
    // The thumbnail request for a picture name; empty when it would pass
    // 511 bytes.
    static std::string ThumbRequest(const std::string& picName);
    void lockCurrentViewo();
    void startshowSampleVideo();
    void SampleVideo();

    // ---- screen ----
    void LoadView() override;
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewDidAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    void ViewDidDisappear(bool animated) override;
    void OnKivSDKResult(SWndMsg* msg) override;

    // ---- views ----
    std::shared_ptr<MyNavigationBar> navBar;
    std::shared_ptr<platform::Button> dateBtn, helpBtn, helpBtn2;
    std::shared_ptr<DisplayView> disPlayView;
    std::shared_ptr<platform::View> toolBar;
    std::shared_ptr<platform::Button> btn_Voice, btn_Capture, btn_Play, btn_Record, btn_Download;
    std::shared_ptr<platform::View> fullScreenTool;
    std::shared_ptr<platform::Button> btn_Play_F, btn_Voice_F, btn_Capture_F, btn_Record_F;
    std::shared_ptr<RemoteThumbnail> _thumbnailView;
    std::shared_ptr<platform::View> timeArea;
    std::shared_ptr<MyProgressView> _progressView;
    std::shared_ptr<platform::ImageView> needle;
    std::shared_ptr<platform::Label> _labTime;
    std::shared_ptr<platform::ImageView> _imageView3;  // the lock indicator
    std::shared_ptr<platform::Button> lockBtn;
    std::shared_ptr<platform::View> backgroundView;
    std::shared_ptr<platform::Timer> time;        // the recording's seconds
    std::shared_ptr<platform::Timer> lockTimer_;  // the lock indicator's refresh

private:
    void BuildNavigationBar();
    void BuildVideoAndTools();
    void SetDateTitle(const std::string& text) { dateBtn->SetTitle(text); }
    void SetRecordButtons(const std::string& image, const std::string& title);
    void SendDaySearch();
    void OnDayMap(SWndMsg* msg);
    void OnCloudDay(SWndMsg* msg);
    void OnFileList(SWndMsg* msg);
    void OnProgress(SWndMsg* msg);
    void OnMarkWritten(SWndMsg* msg);
    void OnMarkRead(SWndMsg* msg);
    void RefreshRuler(int second);
    void ShowLock(bool locked);
    bool Covers(int index, int t) const;
    bool HasPlayer() const { return _handle != 0 && _handle != -1; }
    void DelayOnMain(int64_t ms, std::function<void(RemoteVC&)> fn);
    void TurnTo(int orientation);
    void TurnBack();
    static void AppendToPlist(const std::string& file, const std::string& path);

    std::string recordPath_;
    std::string snapPath_;
    bool closed_ = false;
};
