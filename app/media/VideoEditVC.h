// The video trimming editor: plays one local clip in a video area, shows it
// as a strip of thumbnails (one per 6 seconds) with a fixed red position line
// under the video, lets the user mark up to five cut spans on the strip, and
// on "Save" has the SDK write each span as a new MP4 file into the record
// folder. The first file that is complete closes the screen and calls the
// opener's completion with YES; when every job has failed the overlay goes
// and "save_f" is shown. The opener hands over the clip's path (a path of
// its own list) and the completion, then presents the screen. Times are
// single-precision seconds inside the screen and whole milliseconds towards
// the SDK; strip positions are content x values of the strip (time t at
// 80 + t × pps). Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/media/ThumbnailPreviewTool.h"
#include "app/media/ZJProgressHUD.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Alerts.h"
#include "platform/AvPlayer.h"
#include "platform/RunLoop.h"

// A view that tells of taps on it.
class TapAreaView : public platform::View {
public:
    using View::View;
    // What a tap on the view runs.
    void SetOnTap(std::function<void()> action) { onTap_ = std::move(action); }
    void Tap(platform::Point) override {
        if (onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

class VideoEditVC : public BaseViewController,
                    public KivResultHandler,
                    public PanGestureStateDelegate,
                    public TouchScrollViewDelegate,
                    public ZJProgressHUDDelegate,
                    public platform::AlertViewDelegate {
public:
    static constexpr int kNoSpanAlertTag = 101;
    static constexpr int kMaxSpans = 5;

    // The clip to trim (a path of the opener's list) and the completion,
    // called with YES once the first file is written.
    VideoEditVC(std::string path, std::function<void(bool)> done);
    ~VideoEditVC() override;

    // ---- screen ----
    void ViewDidLoad() override;
    void ViewDidAppear(bool animated) override;

    static std::string timeFormatted(int seconds);
    // The local time |a| seconds from now, "yyyy-MM-dd HH_mm_ss".
    static std::string getSystemTimeString(int a);
    std::shared_ptr<platform::AvPlayerItem> getPlaItemWithVideoPath(const std::string& path);

    void caculateWidth();
    void timeChangedAnimation();
    void runLoopTheMovie();
    void OpgLsingleTap();
    void dealWithFingerOpetarion(int state);
    void dealWithMoveContentOffsetX(float x);
    void leftAction();
    void btnSaveClicked();
    void OnKivSDKResult(SWndMsg* msg) override;

    // ---- spans ----
    void btnCutClicked();
    void btnDeterminClicked();
    void btnDeleteClicked();
    float getStartTime(const CutView& span) const;
    float getVideoLength(const CutView& span) const;
    float calculateLeftMoveLimitWithStartX(float x) const;
    float calculateRightMoveLimitWithStartX(float x) const;
    void dealWithGestureState(int state);

    // PanGestureStateDelegate
    void passLeftImgpangesture(platform::PanGestureRecognizer& r) override;
    void passRightImgPanGesture(platform::PanGestureRecognizer& r) override;
    void singleTap(CutView& span) override;
    // TouchScrollViewDelegate: moves the frame box with the strip.
    void touchScrollViewDidScroll(TouchScrollView& sv) override;
    // ZJProgressHUDDelegate: the editor's overlay has no cancel button.
    void Methodtorealize(bool) override {}
    // AlertViewDelegate: closing the alert is all.
    void ClickedButtonAtIndex(platform::AlertView&, int) override {}

    // Cut jobs started by the last save and how many of them have ended.
    int JobsStarted() const { return jobsStarted_; }
    int JobsEnded() const { return jobsEnded_; }

private:
    void createNavigationBar();
    void createVideoPlayEnviroment();
    void createThumbnailPreviewTool();
    void createButtons();
    void AddpuseBtn();
    void UpdateSaveTitle();
    void ShowCutButtons(bool cut);
    void RemoveSpan(const std::shared_ptr<CutView>& span);
    // After a drag step: spans that now overlap |span| become part of it.
    void MergeOverlaps(const std::shared_ptr<CutView>& span);
    std::shared_ptr<CutView> SpanOf(platform::PanGestureRecognizer& r) const;
    // Stops the player and the timer and stops listening (every close).
    void StopPlayback();
    void Close(bool written);
    std::shared_ptr<VideoEditVC> Self();

    int jobsStarted_ = 0, jobsEnded_ = 0;
    bool closed_ = false;

    friend class VideoEditProbe;

    // ---- handed over by the opener ----
    std::string videoPath;
    std::function<void(bool)> VideoEditBlock;

    // ---- fields ----
    std::shared_ptr<MyNavigationBar> navBar;
    std::shared_ptr<ThumbnailPreviewTool> _previewTool;
    // The spans on the strip, in the order they were made.
    std::vector<std::shared_ptr<CutView>> arrayCut;
    std::shared_ptr<platform::Timer> _timer;
    float _widthWithSecond = 0;
    int _curTouchOperation = 2;
    float totalSeconds = 0;
    float _pStartTime = 0, _pEndTime = 0;
    float _leftMoveLimit = 0, _rightMoveLimit = 0;
    bool _ifNeedSeekTime = false;
    std::shared_ptr<platform::Button> btnCut, Determinbut, DeleteBut, SaveBut;
    std::shared_ptr<platform::Label> cutLab, TimeLab;
    std::string NowPath, Nowtime;
    std::shared_ptr<platform::ImageView> puseBtn;
    bool isPlay = false;
    std::shared_ptr<platform::AvPlayer> player;
    std::shared_ptr<TapAreaView> playBG;
    std::shared_ptr<platform::AvPlayerItem> playItem;
};
