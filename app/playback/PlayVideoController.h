// The record player: plays back one recording stored on a device, either one
// record file (by file) or a span of a channel's time (by time), in a 4:3
// video view with a position slider, the elapsed and the total time, a
// bottom bar (clip recording, play/pause, snapshot) and a row of clip
// lengths. Turning the phone to landscape shows the video full screen.
// Every player result arrives in OnKivSDKResult on the main thread; only the
// seek runs on a background queue and sends every view change back to the
// main queue.
//
// DownloadImage is the small process-wide object the player calls when it
// closes: it prepares the device's picture cache folder and watches the
// device's picture loading state. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/channel/OpenGLView.h"
#include "app/files/RecordInfo.h"
#include "app/shell/BaseViewController.h"
#include "platform/Alerts.h"
#include "platform/RunLoop.h"
#include "platform/Slider.h"
#include "platform/Views.h"

class Device;

// The texts of the player's answers.
namespace PlayerTexts {
// What the start answer (5501) tells: "length=%d;beginTime=...;endTime=...;
// TotalTimes=%d". Each time text is kept within 31 characters.
struct StartInfo {
    int length = 0;
    std::string beginTime, endTime;
    int totalTimes = 0;
};
// False when the text does not have that form up to its total.
bool ParseStart(const char* text, StartInfo* out);
// Seconds from |start| to |now|, two date-and-time texts whose hour, minute
// and second are the two-character pieces at 11, 14 and 17 (the date is
// ignored). False when either text is too short for them.
bool ElapsedSeconds(const std::string& start, const std::string& now, int* seconds);
// "%02d:%02d:%02d" of |s| seconds.
std::string convertToHourMinuteSecond(int s);
}  // namespace PlayerTexts

class DownloadImage : public KivResultHandler {
public:
    // The id of the picture-loading report that a caller who registers this
    // object forwards (no SDK object sends it).
    static constexpr int kLoadReportId = 5115;

    static DownloadImage& getInstance();
    // Keeps the serial, makes Library/Caches/<serial in use> and watches the
    // application resigning active.
    void startDownloadImage(const std::string& serial);
    // Stops the watch while the device's pictures load (1 or 2).
    void stoped();
    void stopDownload();
    // kLoadReportId by its sequence number: 1 loading, 0 loaded, 2 done (posts
    // "downloadSuccess").
    void OnKivSDKResult(SWndMsg* msg) override;
    // The serial the last start kept.
    const std::string& Serial() const { return deviceMac; }

private:
    DownloadImage() = default;
    std::string deviceMac;
};

class PlayVideoController : public BaseViewController, public KivResultHandler {
public:
    static constexpr int kVideoPort = 32;
    static constexpr int64_t kCloseWaitMs = 1000;
    static constexpr int64_t kClipTickMs = 1000;
    static constexpr const char* kDownloadSuccess = "downloadSuccess";

    // |ff|: the record to play when opened by file (an empty name means
    // none: the opener starts a span with StartPlayRecord).
    explicit PlayVideoController(const D264_AVI_FILE_DATA& ff = {});
    ~PlayVideoController() override;

    // The process-wide play/pause flag (1 playing, the value a run starts
    // with; 0 paused) and clip counter (seconds of the running clip).
    static int& playFlag();
    static int& clipCounter();

    // The record handed over for playing by file.
    const D264_AVI_FILE_DATA& ff() const { return _ff; }
    // Opening by time (or with a record): shows the total and, without a
    // record, starts the player for the span.
    void StartPlayRecord(std::shared_ptr<RecordInfo> record, const D264_AVI_FINDINFO* find,
                         std::shared_ptr<Device> device);

    std::shared_ptr<OpenGLView> playView() const { return _playView; }
    const std::string& moviePath() const { return _moviePath; }
    float playPos() const { return _playPos; }
    int viewZoomFlag() const { return _viewZoomFlag; }

    // ---- actions ----
    void backActionPLayVideo();
    // The rest of the close, a moment after the playback has stopped.
    void FinishClose();
    void currentTimeAction();
    bool SeekPlayPos(float v);
    void playOrPause();
    void captureCLick();
    void recordCLick();
    void showRecordSelectedTime();
    void sBtnClick(platform::Control& button);
    void startRecord();
    void recordCutTime();
    void stopRecord();
    void orientationChanged(int orientation);
    void shouMainViewPlayRight();
    void showMainViewPlayLeft();
    void backToRealPlayView();
    // The elapsed text from |start| to |now| ("" when negative); moves the
    // slider.
    std::string calculateTimeWithStartTime(const std::string& start, const std::string& now);

    // ---- auxiliary operations (no control of the screen calls them) ----
    void add();
    void slow();
    bool SeekPlayTime(const SDK_SYSTEM_TIME&) { return false; }
    bool PlayNextFrame() { return false; }
    bool PlayPreFrame() { return false; }
    void PlayLocalVideoWithPath(const std::string& path, int) { localVideoPath = path; }
    int SetVolume(float v);
    float GetVolume();
    int GetSpeed() const { return _playSpeed; }
    void viewWillAppears();
    void viewWillDisappears();

    void OnKivSDKResult(SWndMsg* msg) override;
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;

private:
    void creatToolBar();
    platform::Rect PortraitVideoFrame() const;
    // The record button's place in the screen's view.
    platform::Rect RecordHome() const;
    std::shared_ptr<platform::Label> MakeTotalLabel(const std::string& text);
    std::shared_ptr<platform::Button>* ClipButtons(int i);
    // The video view the player draws into: channel 0's, else the screen's.
    std::shared_ptr<OpenGLView> ChannelView() const;
    void DismissSelf();

    friend class PlayVideoProbe;

    D264_AVI_FILE_DATA _ff{};
    std::string deviceMac;
    int handle = 0;
    std::shared_ptr<OpenGLView> _playView;
    std::shared_ptr<platform::Slider> _progressSlide;
    std::shared_ptr<platform::Label> _currentTimeLabel, _totalTimeLabel;
    std::string _startTime;
    int _totalTime = 0;
    long totaltime = 0;
    std::shared_ptr<RecordInfo> _recordInfo;
    std::shared_ptr<platform::Button> _playButton, recordBtn, captureBtn, backButton;
    std::shared_ptr<platform::Button> s15btn, s30btn, s60btn, s90btn, s120btn;
    std::shared_ptr<platform::View> toolBar;
    int cutTime = 0;
    std::shared_ptr<platform::Timer> recodeTimer;
    std::string _moviePath;
    float _playPos = 0;
    int TransformStatus = 0;
    int _viewZoomFlag = 0;
    std::shared_ptr<platform::View> backGroundV;
    int localSpeed = 0;
    float _volume = 1;
    bool _bSound = true;
    int _playSpeed = 0;
    int _lPlayHandle = 0;
    std::string localVideoPath;
    bool closing_ = false;
};
