// The video synthesis screen: joins two or more local clips into one new MP4
// file through the SDK's joiner. The joiner is also the source of the
// preview player, which draws the clips one after another into the video
// view; a strip of thumbnails (one per 6 seconds) under a fixed red line
// follows and moves the preview; a panel offers three looped music tracks
// of the bundle (the filter page offers none); a long press on the strip
// opens the clip order mode, where tiles are dragged into a new order or
// onto the trash. "Save" gives the joiner the chosen music and starts it;
// the overlay's cancel stops it. The opener hands over the clips, the
// output file and the completion, then presents the screen. Times are
// single-precision seconds inside the screen and whole milliseconds towards
// the SDK. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/channel/OpenGLView.h"
#include "app/media/ThumbnailPreviewTool.h"
#include "app/media/VideoEditVC.h"
#include "app/media/ZJProgressHUD.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Alerts.h"
#include "platform/AudioPlayer.h"
#include "platform/AvPlayer.h"
#include "platform/LongPress.h"
#include "platform/Pan.h"
#include "platform/ScrollView.h"
#include "platform/SegmentedControl.h"

// The synthesis screen's strip: its frame box lies in no view, and it
// reports long presses too.
class ThumbnailPreviewdreag : public ThumbnailStrip, public platform::LongPressTarget {
public:
    explicit ThumbnailPreviewdreag(platform::Rect frame) : ThumbnailStrip(frame, false) {}
    const char* Kind() const override { return "ThumbnailPreviewdreag"; }

    void SetLongPressBlock(std::function<void()> b) { LongPressBlock = std::move(b); }
    void LongPressBegan(platform::Point) override {
        if (LongPressBlock) LongPressBlock();
    }

private:
    std::function<void()> LongPressBlock;
};

// The order mode's overlay: a scroll view that tells of taps on it.
class TapAreaScrollView : public platform::ScrollView {
public:
    using ScrollView::ScrollView;
    // What a tap on the view runs.
    void SetOnTap(std::function<void()> action) { onTap_ = std::move(action); }
    void Tap(platform::Point) override {
        if (onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

// A clip tile of the order mode: it carries its pan recogniser.
using ClipTileView = platform::PanGestureView<platform::View>;

class ZJVideoSynVC : public BaseViewController,
                     public KivResultHandler,
                     public TouchScrollViewDelegate,
                     public ZJProgressHUDDelegate,
                     public platform::AlertViewDelegate {
public:
    static constexpr int kThumbAlertTag = 10;
    // The joiner's and the preview player's results.
    // One music of the panel.
    struct Music {
        const char* resource;  // bundle file "<resource>.mp3"
        const char* title;     // translation key
        const char* image;
        const char* selectedImage;
    };
    static const std::vector<Music>& MusicTable();

    // The clips to join (a clip listed twice is joined once), the file to
    // write and the completion, called with 1 once the file is written.
    ZJVideoSynVC(std::vector<std::string> clips, std::string output, std::function<void(int)> done);
    ~ZJVideoSynVC() override;

    // ---- screen ----
    void ViewDidLoad() override;
    void ViewWillAppear(bool) override {}
    void ViewDidAppear(bool animated) override;
    void OnKivSDKResult(SWndMsg* msg) override;

    // "HH:MM:SS", as the editor shows its times.
    static std::string timeFormatted(int seconds) { return VideoEditVC::timeFormatted(seconds); }
    void Creathfile();
    void leftAction();
    void RightAction();
    // The overlay's cancel button.
    void Methodtorealize(bool) override;
    void SuccessfulORfailure();
    void RemoveView();
    void ReloadTheView();
    void CrearALLView();

    // ---- timeline ----
    std::shared_ptr<platform::AvPlayerItem> getPlaItemWithVideoPath(const std::string& path);
    void createVideoPlayEnviroment();
    void createThumbnailPreviewTool();
    void caculateWidth();
    void timeChangedAnimation(float seconds);
    void dealWithFingerOpetarion(int state);
    void dealWithMoveContentOffNowsetX(float x);
    void dealWithMoveContentOffsetX(float x);
    void btnPlayClicked();
    void OpgLsingleTap();
    void touchScrollViewDidScroll(TouchScrollView& sv) override;
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;
    // Seconds of a strip offset (clamped into the content first).
    float SecondsOfOffset(float x) const;
    // Where a music of |duration| seconds stands when the video is at |t|.
    static double MusicTimeAt(double t, double duration);

    // ---- music and filter ----
    void AddSgment();
    void SegmentAction();
    void Mp3Play(int tag);

    // ---- clip order ----
    void creatImage();
    std::shared_ptr<const platform::Image> getImageWithURL(const std::string& path, double seconds);
    void longPressToDo();
    void handleSingleTap();
    void btnSaveClicked();
    void ImgPanGestureHappened(platform::PanGestureRecognizer& r);
    static platform::Rect SlotFrame(int j);
    double RowY() const;

    bool Closed() const { return closed_; }

private:
    void createNavigationBar();
    void AddOpengl();
    void AddpuseBtn();
    void StartPreview();
    // Stops the preview player and destroys the joiner (in that order: the
    // joiner is the player's source).
    void EndJoiner();
    void Close();
    void SaveFailed();
    void LayOutTiles(bool retag);
    std::shared_ptr<ZJVideoSynVC> Self();
    void TimeLabelAt(int seconds);

    bool closed_ = false;

    friend class VideoSynProbe;

    // ---- handed over by the opener ----
    std::vector<std::string> VideoPathArr;
    std::string videoPath;
    std::function<void(int)> VideoSysBlock;

    // ---- state ----
    int hFile = 0;
    int handel = 0;
    bool isSavePath = false;
    bool isCancelNow = false;
    bool isPlayNow = false;
    bool isRepeatPlay = false;
    int _curTouchOperation = 2;
    bool isEnd = false;
    float totalSeconds = 0;
    float _widthWithSecond = 0;
    std::vector<std::shared_ptr<platform::AvPlayerItem>> PiemArr;
    std::vector<std::shared_ptr<const platform::Image>> ImageArray;
    std::shared_ptr<platform::AvAudioPlayer> Musicplay;
    std::vector<std::string> SaveMp3;
    std::vector<std::shared_ptr<platform::Button>> SaveBtn;
    // Order mode.
    std::vector<std::shared_ptr<ClipTileView>> DragArr;
    std::vector<std::shared_ptr<platform::ImageView>> LineArr;
    std::vector<std::shared_ptr<ClipTileView>> Array;
    std::vector<std::string> PathTwoArr;
    int number = 0;

    // ---- views ----
    std::shared_ptr<MyNavigationBar> navBar;
    std::shared_ptr<OpenGLView> gView;
    std::shared_ptr<TapAreaView> gViewTap;
    std::shared_ptr<platform::Label> TimeLab;
    std::shared_ptr<platform::Button> puseBtn;
    std::shared_ptr<ThumbnailPreviewdreag> _previewTool;
    std::shared_ptr<platform::SegmentedControl> Segment;
    std::shared_ptr<platform::View> _bgLine;
    std::shared_ptr<platform::ScrollView> MusicScroll, AfilterScroll;
    std::shared_ptr<TapAreaScrollView> DregScroll;
    std::shared_ptr<platform::Button> SaveButton;
    std::shared_ptr<platform::ImageView> imageView;
};
