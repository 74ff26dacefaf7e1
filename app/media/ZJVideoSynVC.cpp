/*
 * Plays a list of clips as one preview and writes them into one file, both from a single joiner,
 * hFile, which is also the source of the preview player, handel. ViewDidLoad builds the views,
 * caculateWidth measures the strip a moment later, and ViewDidAppear creates joiner and player.
 * From then on playback results reach OnKivSDKResult and move the strip, the time label and the
 * play button, while touches on the strip go the other way, through SecondsOfOffset to a seek.
 * RightAction starts a save, and isSavePath marks it as running until a result or a failed start
 * ends it.
 */
#include "app/media/ZJVideoSynVC.h"

#include <algorithm>
#include <cmath>

#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {

constexpr int kStopped = -90000;  // the joiner was stopped
// Both of these count as success in OnKivSDKResult and end in SuccessfulORfailure.
constexpr int kAllWritten = 200, kSomeWritten = 201;
// Both of these lead to SaveFailed, which sets up a new joiner for another try.
constexpr int kNoOutput = -99998, kNothingWritten = -100000;

// With a status bar of 20 points kH equals the screen height; a bar of 44 takes 24 points off it.
constexpr double kW = kScreenWidth;
constexpr double kH = kScreenHeight + 20 - kStatusBarHeight;

// Turns a centre into an origin: a 50 by 50 box around (200, 180) starts at (175, 155).
Rect Centred(double cx, double cy, double w, double h) {
    return {cx - w / 2, cy - h / 2, w, h};
}

// Drops the fraction, so 59.9 gives 59. NaN, infinity and negative values give 0, and the cap of
// 1e9 keeps the cast inside the range of int, outside which it would be undefined.
int WholeSeconds(float s) {
    if (!std::isfinite(s) || s < 0) return 0;
    return static_cast<int>(std::min(s, 1e9f));
}

}  // namespace

// ---- the screen ----

const std::vector<ZJVideoSynVC::Music>& ZJVideoSynVC::MusicTable() {
    // The position in this table fixes the button tags: AddSgment gives entry i the tag i + 1, and
    // Mp3Play takes the 1 off again.
    static const std::vector<Music> table{
        {"nostalgia", TS_KEY("nostalgia"), "怀旧.png", "怀旧-1.png"},
        {"lively", TS_KEY("lively"), "活泼.png", "活泼-1.png"},
        {"Thedynamic", TS_KEY("The dynamic"), "动感.png", "动感-1.png"},
    };
    return table;
}

// Only stores what the opener hands over. The joiner and the player wait for ViewDidAppear, when
// the video view exists.
ZJVideoSynVC::ZJVideoSynVC(std::vector<std::string> clips, std::string output, std::function<void(int)> done)
    : VideoPathArr(std::move(clips)), videoPath(std::move(output)), VideoSysBlock(std::move(done)) {}

ZJVideoSynVC::~ZJVideoSynVC() {
    // A screen closed from outside (a device disconnect) still ends its
    // player and joiner.
    EndJoiner();
}

// Works only while a shared pointer owns the screen, so neither the constructor nor the destructor
// may call it.
std::shared_ptr<ZJVideoSynVC> ZJVideoSynVC::Self() {
    return std::static_pointer_cast<ZJVideoSynVC>(shared_from_this());
}

// Shows position and total, for example 00:00:05/00:00:30. The total is 0 until caculateWidth has
// added up the clips.
void ZJVideoSynVC::TimeLabelAt(int seconds) {
    TimeLab->SetText(timeFormatted(seconds) + "/" + timeFormatted(static_cast<int>(totalSeconds)));
}

// The order matters: createVideoPlayEnviroment fills PiemArr and createThumbnailPreviewTool makes
// the strip, and the delayed caculateWidth needs both.
void ZJVideoSynVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    isCancelNow = false;
    isSavePath = false;
    _curTouchOperation = 2;
    number = 0;
    createNavigationBar();
    auto self = Self();
    // The views this screen owns keep their closures, so a shared pointer captured there would
    // form a cycle and the screen would never be destroyed. The closures take this weak pointer
    // and lock it for the length of a call.
    std::weak_ptr<ZJVideoSynVC> weak = self;
    DregScroll = std::make_shared<TapAreaScrollView>(Rect{0, 0, kW, kH});
    AddOpengl();
    createVideoPlayEnviroment();
    createThumbnailPreviewTool();
    AddSgment();
    DregScroll->SetOnTap([weak] {
        if (auto s = weak.lock()) s->handleSingleTap();
    });
    SaveButton = std::make_shared<Button>(Rect{kW - 90, kH - 60, 80, 37});
    SaveButton->SetTitle("确定");
    SaveButton->SetTitleColor(Color::White());
    SaveButton->SetBackgroundImage("Save.png");
    SaveButton->SetHidden(true);
    SaveButton->AddTarget(weak, kTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->btnSaveClicked();
    });
    // The screen may be closed or gone when the delay ends, so the task checks both before it
    // touches the strip.
    RunLoop::Main().PostDelayed(400, [weak] {
        if (auto s = weak.lock(); s && !s->closed_) s->caculateWidth();
    });
    GetView()->AddSubview(DregScroll);
    GetView()->AddSubview(SaveButton);
    creatImage();
}

void ZJVideoSynVC::createNavigationBar() {
    GetView()->SetBackgroundColor(Color::White());
    navBar = std::make_shared<MyNavigationBar>(Rect{0, 22, kW, 44});
    navBar->SetBackgroundColor(Color::RGB(240, 241, 244));
    navBar->SetTitleLabel(std::make_shared<Label>(Rect{0, 0, kW, 44}, GUI::GUI_TS("Video synthesis")));
    navBar->TitleLabel()->SetBackgroundColor(Color::RGB(240, 241, 244));
    navBar->TitleLabel()->SetAlignment(TextAlignment::Center);
    navBar->TitleLabel()->SetTextColor(Color::Black());
    std::weak_ptr<ZJVideoSynVC> weak = Self();
    navBar->SetLeftButton(std::make_shared<Button>(Rect{3, 4, 60, 39}));
    navBar->LeftButton()->SetTitle(GUI::GUI_TS("Cancel"));
    navBar->LeftButton()->SetTitleColor(Color::Black());
    navBar->LeftButton()->AddTarget(weak, kTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->leftAction();
    });
    navBar->SetRightButton(std::make_shared<Button>(Rect{kW - 50, 4, 45, 40}));
    navBar->RightButton()->SetTitle(GUI::GUI_TS("Save"));
    navBar->RightButton()->SetTitleColor(Color::RGB(255, 165, 0));
    navBar->RightButton()->AddTarget(weak, kTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->RightAction();
    });
    navBar->showMyNavBar();
    GetView()->AddSubview(navBar);
}

void ZJVideoSynVC::AddOpengl() {
    TimeLab = std::make_shared<Label>(Rect{kW - 120, 70, 120, 30}, "00:00:00/00:00:00");
    TimeLab->SetBackgroundColor(Color::RGB(78, 78, 78, 0.5));
    TimeLab->SetTextColor(Color::White());
    TimeLab->SetFont(Font::System(13));
    gView = OpenGLView::Create();
    // The view ends at 64 + kH * 0.5 - 50, which is kH * 0.5 + 14, exactly where the thumbnail
    // strip begins. Changing one of the two means changing the other.
    gView->SetFrame({0, 64, kW, kH * 0.5 - 50});
    gView->SetBackgroundColor(Color::Black());
    gView->SetUserInteractionEnabled(true);
    GetView()->AddSubview(gView);
    // The video view's tap area lies over it.
    gViewTap = std::make_shared<TapAreaView>(gView->Frame());
    gViewTap->SetBackgroundColor(Color::Clear());
    std::weak_ptr<ZJVideoSynVC> weak = Self();
    gViewTap->SetOnTap([weak] {
        if (auto s = weak.lock()) s->OpgLsingleTap();
    });
    GetView()->AddSubview(gViewTap);
    // Added last, so the label lies above the video and its tap area.
    GetView()->AddSubview(TimeLab);
}

void ZJVideoSynVC::ViewDidAppear(bool animated) {
    BaseViewController::ViewDidAppear(animated);
    // The screen can appear more than once. A joiner that already exists is kept, since a second
    // one would overwrite the only id by which the first can be destroyed.
    if (closed_ || hFile != 0) return;
    Creathfile();
    StartPreview();
    AddpuseBtn();
}

void ZJVideoSynVC::StartPreview() {
    // Needs a joiner from Creathfile, because hFile is the source the player reads from.
    handel = KIV_MediaPlayBySource(MsgHandle(), hFile, gView.get(), 0);
}

void ZJVideoSynVC::Creathfile() {
    hFile = KIV_FormateMp4_Create(MsgHandle(), videoPath.c_str());
    // The index in VideoPathArr goes along with the path, so the order of that vector is the order
    // given to the joiner.
    for (size_t i = 0; i < VideoPathArr.size(); i++)
        KIV_FormateMp4_InsertFile(hFile, VideoPathArr[i].c_str(), static_cast<int>(i));
}

// Makes the button once; later calls return at once. Until the first call puseBtn is null, which
// is why its other users test it.
void ZJVideoSynVC::AddpuseBtn() {
    if (puseBtn) return;
    const Point c = gView->Frame().Center();
    puseBtn = std::make_shared<Button>(Centred(c.x, c.y, 50, 50));
    puseBtn->SetBackgroundImage("VideosynStop.png");
    std::weak_ptr<ZJVideoSynVC> weak = Self();
    puseBtn->AddTarget(weak, kTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->btnPlayClicked();
    });
    // Playback may have been reported before the button existed, so its first state comes from
    // isPlayNow.
    puseBtn->SetHidden(isPlayNow);
    GetView()->AddSubview(puseBtn);
    // The order mode's views stay above everything else.
    for (View* v : {static_cast<View*>(DregScroll.get()), static_cast<View*>(SaveButton.get()),
                    static_cast<View*>(imageView.get())})
        if (v && v->Superview()) GetView()->BringSubviewToFront(v);
}

// May be called repeatedly: the ids are set to 0 once released, so the destructor finds nothing
// left to do after Close.
void ZJVideoSynVC::EndJoiner() {
    if (handel != 0) KIV_MediaStop(handel, 0);
    handel = 0;
    if (hFile != 0) KIV_FormateMp4_Destroy(hFile);
    hFile = 0;
}

// Ends the music, the player and the joiner before the screen is dismissed. The flag is set first,
// so a second call returns and late results are dropped.
void ZJVideoSynVC::Close() {
    if (closed_) return;
    closed_ = true;
    if (Musicplay) Musicplay->Pause();
    Musicplay.reset();
    EndJoiner();
    DismissViewController(true);
}

void ZJVideoSynVC::leftAction() {
    // While a save or its cancel is running, leaving is refused, as Close would destroy the joiner
    // in the middle of its work.
    if (isCancelNow || isSavePath) return;
    Close();
}

// Starts the save with the preview and the music paused. A second press during a save does
// nothing, and neither does a press without a joiner.
void ZJVideoSynVC::RightAction() {
    if (isSavePath || hFile == 0) return;
    // The sound file has to be set before the joiner starts. SaveMp3 holds at most one path, as
    // Mp3Play empties it before adding.
    if (!SaveMp3.empty()) {
        KIV_FormateMp4_SetSoundFile(hFile, SaveMp3.front().c_str());
        if (Musicplay) Musicplay->Pause();
    }
    if (puseBtn) puseBtn->SetHidden(false);
    KIV_MediaPause(handel, 1, 0);
    isPlayNow = false;
    // Set before the start, because OnKivSDKResult ignores joiner progress while this flag is
    // false.
    isSavePath = true;
    NotificationCenter::Default().RemoveObserver(this);
    ZJProgressHUD::ShowHuDView(*GetView(), GUI::GUI_TS("In video synthesis,please wait..."), true,
                               std::static_pointer_cast<ZJProgressHUDDelegate>(Self()));
    // A joiner that cannot start would never report: that is a failure now.
    if (KIV_FormateMp4_Start(hFile) < 0) SaveFailed();
}

void ZJVideoSynVC::Methodtorealize(bool) {
    // Only the first cancel of a running save gets through; isCancelNow stays set until the stop
    // or a failure is reported.
    if (!isSavePath || isCancelNow) return;
    isCancelNow = true;
    ZJProgressHUD::changeView(*GetView(), GUI::GUI_TS("Video synthesis to cancel, please wait..."));
    // Stop waits for the joiner's thread to end: off the main loop. The
    // joiner's -90000 then brings the screen back.
    const int h = hFile;
    // The task takes a copy of the id and uses no member, so it does not depend on the screen
    // being alive.
    Global().Async([h] { KIV_FormateMp4_Stop(h); });
}

// Runs for both success codes. The joiner is released before the completion is called, so the
// opener gets the file after this screen has let go of it. The EndJoiner inside Close then finds
// both ids at 0.
void ZJVideoSynVC::SuccessfulORfailure() {
    EndJoiner();
    ZJProgressHUD::DissMissHuDView(*GetView(), true);
    isSavePath = false;
    if (VideoSysBlock) VideoSysBlock(1);
    Close();
}

void ZJVideoSynVC::SaveFailed() {
    // Nothing was written: the overlay goes, the failure shows, and a new
    // joiner with its preview lets the user try again or leave.
    ZJProgressHUD::DissMissHuDView(*GetView(), true);
    // The old pair has to go before Creathfile and StartPreview below overwrite hFile and handel,
    // or it could no longer be released.
    EndJoiner();
    isSavePath = false;
    isCancelNow = false;
    isPlayNow = false;
    GUI::ShowInfo(GUI::GUI_TS("save_f"), GUI::GUI_TS("Tips"));
    if (closed_) return;
    Creathfile();
    StartPreview();
    if (puseBtn) puseBtn->SetHidden(false);
}

void ZJVideoSynVC::OnKivSDKResult(SWndMsg* msg) {
    if (closed_) return;
    switch (msg->id) {
        case EMSG_START_PLAY:
            // A start that reports anything but 0 leaves the button and isPlayNow as they were.
            if (msg->param1 != 0) return;
            if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
            if (puseBtn) puseBtn->SetHidden(true);
            isPlayNow = true;
            break;
        case EMSG_ON_PLAY_INFO:
            // param2 is the position in whole seconds. The strip follows only if no finger holds
            // it, while the label is set in either case.
            timeChangedAnimation(static_cast<float>(msg->param2));
            TimeLabelAt(msg->param2);
            break;
        case EMSG_ON_PLAY_END:
            if (puseBtn) puseBtn->SetHidden(false);
            if (Musicplay) Musicplay->Pause();
            // isPlayNow stays true at the end of the clips. This flag is what makes the next press
            // in btnPlayClicked rewind instead of merely resuming.
            isRepeatPlay = true;
            break;
        case EMSG_ON_SEEK_TO_TIME:
            // Music starts when the seek is reported, not when it is asked for. Mp3Play relies on
            // this and only prepares the track.
            if (Musicplay) Musicplay->Play();
            break;
        case EMSG_ON_BUFFER_BEGIN:
            break;
        case EMSG_FORMATE_MP4_PROGRESS:
            // Progress outside a save is ignored, so a late report cannot close the screen.
            if (!isSavePath) return;
            if (msg->param1 == kStopped) {
                ZJProgressHUD::DissMissHuDView(*GetView(), true);
                // After a cancel the joiner and the paused player are kept, so the user can play
                // or save again with the same ids. Only SaveFailed replaces them.
                isSavePath = isCancelNow = isPlayNow = false;
                if (puseBtn) puseBtn->SetHidden(false);
            } else if (msg->param1 == kAllWritten || msg->param1 == kSomeWritten) {
                SuccessfulORfailure();
            } else if (msg->param1 == kNoOutput || msg->param1 == kNothingWritten) {
                SaveFailed();
            }
            break;
        default:
            break;
    }
}

// Only takes the views off the screen; the members still own them, so ReloadTheView can add three
// of them back.
void ZJVideoSynVC::RemoveView() {
    for (View* v : {static_cast<View*>(_previewTool.get()), static_cast<View*>(DregScroll.get()),
                    static_cast<View*>(SaveButton.get()), static_cast<View*>(imageView.get())})
        if (v) v->RemoveFromSuperview();
    // caculateWidth adds to this total, so without the reset a rebuilt strip would count the clips
    // twice.
    totalSeconds = 0;
}

void ZJVideoSynVC::ReloadTheView() {
    for (auto v : {std::static_pointer_cast<View>(DregScroll), std::static_pointer_cast<View>(SaveButton),
                   std::static_pointer_cast<View>(imageView)}) {
        if (!v) continue;
        GetView()->AddSubview(v);
        v->SetHidden(true);
    }
}

// Rebuilds the strip from the present VideoPathArr. RemoveView comes first because
// createThumbnailPreviewTool replaces the pointer to the old strip, and ReloadTheView comes after
// it so that the order mode's views, hidden for now, lie above the new one.
void ZJVideoSynVC::CrearALLView() {
    RemoveView();
    createVideoPlayEnviroment();
    createThumbnailPreviewTool();
    std::weak_ptr<ZJVideoSynVC> weak = Self();
    RunLoop::Main().PostDelayed(300, [weak] {
        if (auto s = weak.lock(); s && !s->closed_) s->caculateWidth();
    });
    ReloadTheView();
    KIV_MediaPause(handel, 0, 0);
    KIV_MediaSeekToTime(handel, 0, 0, 0);
}

// ---- timeline ----

std::shared_ptr<AvPlayerItem> ZJVideoSynVC::getPlaItemWithVideoPath(const std::string& path) {
    return std::make_shared<AvPlayerItem>(path);
}

// Keeps PiemArr in step with VideoPathArr, index by index; caculateWidth pairs a duration with a
// path that way.
void ZJVideoSynVC::createVideoPlayEnviroment() {
    PiemArr.clear();
    for (const std::string& p : VideoPathArr) PiemArr.push_back(getPlaItemWithVideoPath(p));
}

void ZJVideoSynVC::createThumbnailPreviewTool() {
    _previewTool = std::make_shared<ThumbnailPreviewdreag>(Rect{0, kH * 0.5 + 14, kW, 70});
    auto self = Self();
    _previewTool->SetDelegate(std::static_pointer_cast<TouchScrollViewDelegate>(self));
    std::weak_ptr<ZJVideoSynVC> weak = self;
    _previewTool->SetTouchOperationBlock([weak](int state) {
        if (auto s = weak.lock()) s->dealWithFingerOpetarion(state);
    });
    _previewTool->SetOffsetBlock([weak](float x) {
        if (auto s = weak.lock()) s->dealWithMoveContentOffNowsetX(x);
    });
    _previewTool->SetReleaseOffsetBlock([weak](float x) {
        if (auto s = weak.lock()) s->dealWithMoveContentOffsetX(x);
    });
    _previewTool->SetLongPressBlock([weak] {
        if (auto s = weak.lock()) s->longPressToDo();
    });
    GetView()->AddSubview(_previewTool);
}

// Fetches the thumbnails, adds up the length and works out how many points of strip stand for one
// second. Clips without a valid duration are skipped.
void ZJVideoSynVC::caculateWidth() {
    std::vector<std::shared_ptr<const Image>> thumbs;
    int expected = 0;
    for (size_t i = 0; i < PiemArr.size() && i < VideoPathArr.size(); i++) {
        const MediaTime d = PiemArr[i] ? PiemArr[i]->Duration() : MediaTime{};
        if (!d.IsValid()) continue;
        const int64_t s = d.value / d.timescale;
        // One thumbnail per started 6 seconds: a clip of 13.9 s counts as 13, and 13 / 6 + 1 gives
        // 3, taken at 0, 6 and 12 s. A clip under one second still gets one but adds nothing to
        // the total.
        const int n = static_cast<int>(static_cast<float>(s) / 6 + 1);
        for (int j = 0; j < n; j++)
            thumbs.push_back(AVVideoOperation::getVideoImageWithURL(VideoPathArr[i], 6.0 * j));
        totalSeconds += static_cast<float>(s);
        expected += n;
    }
    if (static_cast<int>(thumbs.size()) == expected && totalSeconds > 0) {
        // The copy has to be made before the next line moves the vector away.
        ImageArray = thumbs;
        _previewTool->setContentImageWithImageArray(std::move(thumbs));
        const float content = static_cast<float>(_previewTool->Scroller().ContentSize().width);
        const float width = static_cast<float>(_previewTool->Frame().width);
        // Content 1000 wide in a strip of 400 over 30 s gives 20 points per second, so second 5
        // lies at offset 100.
        _widthWithSecond = std::fabs((content - width) / totalSeconds);
        // Lets timeChangedAnimation move the strip, which it must not do before the scale is
        // known.
        isEnd = true;
        return;
    }
    // No clip with a known length: there is no timeline to show.
    auto alert = std::make_shared<AlertView>(
        GUI::GUI_TS("Tips"),
        GUI::GUI_TS("Failed to get a certain section of the video thumbnails, please operate again..."),
        std::static_pointer_cast<AlertViewDelegate>(Self()), "", std::vector<std::string>{GUI::GUI_TS("OK")});
    alert->SetTag(kThumbAlertTag);
    alert->Show();
}

void ZJVideoSynVC::ClickedButtonAtIndex(AlertView& alert, int) {
    if (alert.Tag() == kThumbAlertTag) Close();
}

float ZJVideoSynVC::SecondsOfOffset(float x) const {
    // The scale is 0 until caculateWidth has succeeded, so this also prevents a division by zero.
    if (!_previewTool || _widthWithSecond <= 0) return 0;
    const float content = static_cast<float>(_previewTool->Scroller().ContentSize().width);
    const float a = x > 0 && x < content ? x : 0;
    return a / _widthWithSecond;
}

// The music loops, so its position is the remainder: with a 30 s track and the video at 75 s it
// stands at 15 s. The negated test also catches a NaN duration.
double ZJVideoSynVC::MusicTimeAt(double t, double duration) {
    if (!(duration > 0) || !std::isfinite(t) || t < 0) return 0;
    return std::fmod(t, duration);
}

void ZJVideoSynVC::timeChangedAnimation(float seconds) {
    // While the strip is being touched the state is not 2, and playback must not pull it away from
    // the finger.
    if (_curTouchOperation != 2 || !isEnd) return;
    _previewTool->Scroller().SetContentOffset({_widthWithSecond * seconds, 0}, true);
}

// State 0 pauses video and music and holds the strip. State 1 is stored as 2, the value that lets
// playback move the strip and a release seek; other states are stored unchanged.
void ZJVideoSynVC::dealWithFingerOpetarion(int state) {
    if (state == 0) {
        _curTouchOperation = 0;
        if (puseBtn) puseBtn->SetHidden(false);
        KIV_MediaPause(handel, 1, 0);
        if (Musicplay && Musicplay->IsPlaying()) Musicplay->Pause();
    } else if (state == 1) {
        _curTouchOperation = 2;
    } else {
        _curTouchOperation = state;
    }
}

// Updates only the label while the strip moves; the seek waits for dealWithMoveContentOffsetX.
void ZJVideoSynVC::dealWithMoveContentOffNowsetX(float x) {
    TimeLabelAt(WholeSeconds(SecondsOfOffset(x)));
}

void ZJVideoSynVC::dealWithMoveContentOffsetX(float x) {
    // The pause is lifted before the check, so playback goes on even when no seek follows.
    KIV_MediaPause(handel, 0, 0);
    if (_curTouchOperation != 2) return;
    if (puseBtn) puseBtn->SetHidden(true);
    const float t = SecondsOfOffset(x);
    if (Musicplay) Musicplay->SetCurrentTime(MusicTimeAt(t, Musicplay->Duration()));
    TimeLabelAt(WholeSeconds(t));
    if (Musicplay) Musicplay->Play();
    // The SDK takes milliseconds: 5.5 s is sent as 5500.
    KIV_MediaSeekToTime(handel, 0, static_cast<int>(t * 1000), 0);
}

// Resumes a paused preview, or starts from the beginning if the last run reached its end. Presses
// during a save are ignored, since the player shares its source with the joiner at work.
void ZJVideoSynVC::btnPlayClicked() {
    if (isSavePath) return;
    if (!isPlayNow) {
        if (puseBtn) puseBtn->SetHidden(true);
        KIV_MediaPause(handel, 0, 0);
        isPlayNow = true;
    }
    if (Musicplay && !Musicplay->IsPlaying()) Musicplay->Play();
    if (isRepeatPlay) {
        if (Musicplay) Musicplay->SetCurrentTime(0);
        _previewTool->Scroller().SetContentOffset({0, 0}, true);
        if (puseBtn) puseBtn->SetHidden(true);
        // A live player is sent back to 0; without one the preview is started anew from the
        // joiner.
        if (handel != 0)
            KIV_MediaSeekToTime(handel, 0, 0, 0);
        else
            StartPreview();
        isRepeatPlay = false;
        if (Musicplay) Musicplay->Play();
    }
}

void ZJVideoSynVC::OpgLsingleTap() {
    if (isPlayNow) {
        if (puseBtn) puseBtn->SetHidden(false);
        KIV_MediaPause(handel, 1, 0);
        isPlayNow = false;
    }
    if (Musicplay && Musicplay->IsPlaying()) Musicplay->Pause();
}

// Moves the frame box along the thumbnails as the strip scrolls. With 5 thumbnails, a box 60 wide
// and a start of 10, offsets below 40 keep it at 10, offset 100 puts it at 70, and from 280 on it
// rests at 250. The ranges meet without a jump.
void ZJVideoSynVC::touchScrollViewDidScroll(TouchScrollView& sv) {
    const double x = sv.ContentOffset().x;
    View* box = &_previewTool->FrameBox();
    const double b = box->Frame().width;
    const double n = static_cast<double>(_previewTool->Thumbnails().size());
    const double p = _previewTool->StartPosition();
    Rect f = box->Frame();
    if (x < 40)
        f.x = p;
    else if (x <= (n - 1) * b + 40)
        f.x = p + (x - 40);
    else
        f.x = p + (n - 1) * b;
    box->SetFrame(f);
}

// ---- music and filter ----

void ZJVideoSynVC::AddSgment() {
    Segment = std::make_shared<SegmentedControl>(
        std::vector<std::string>{GUI::GUI_TS("Music"), GUI::GUI_TS("Filter")},
        Rect{0, kH * 0.5 + 90, 120, 40});
    Segment->SetTitleColor(Color::Black());
    Segment->SetTintColor(Color::Clear());
    Segment->SetSelectedSegmentIndex(0);
    std::weak_ptr<ZJVideoSynVC> weak = Self();
    Segment->AddTarget(weak, kValueChanged, [weak](Control&) {
        if (auto s = weak.lock()) s->SegmentAction();
    });
    GetView()->AddSubview(Segment);
    _bgLine = std::make_shared<View>(Rect{0, kH * 0.5 + 120, 40, 2});
    _bgLine->SetBackgroundColor(Color::RGB(39, 174, 96));
    GetView()->AddSubview(_bgLine);
    // Both pages share this frame, which reaches down to kH, and SegmentAction shows one of them
    // at a time.
    const Rect page{0, kH * 0.5 + 122, kW, kH * 0.5 - 122};
    MusicScroll = std::make_shared<ScrollView>(page);
    MusicScroll->SetBackgroundColor(Color::RGB(240, 241, 244, 0.7));
    MusicScroll->SetShowsHorizontalScrollIndicator(false);
    GetView()->AddSubview(MusicScroll);
    AfilterScroll = std::make_shared<ScrollView>(page);
    AfilterScroll->SetHidden(true);
    auto none = std::make_shared<Label>(Rect{kW * 0.5 - 100, 50, 200, 30}, GUI::GUI_TS("no_filters"));
    none->SetAlignment(TextAlignment::Center);
    AfilterScroll->AddSubview(none);
    GetView()->AddSubview(AfilterScroll);
    const auto& table = MusicTable();
    for (size_t i = 0; i < table.size(); i++) {
        const double x = 20 + 100 * static_cast<double>(i);
        auto b = std::make_shared<Button>(Rect{x, 30, 80, 80});
        b->SetTag(static_cast<int>(i) + 1);
        b->SetBackgroundImage(table[i].image);
        b->SetBackgroundImage(table[i].selectedImage, kStateSelected);
        const int tag = static_cast<int>(i) + 1;
        b->AddTarget(weak, kTouchUpInside, [weak, tag](Control&) {
            if (auto s = weak.lock()) s->Mp3Play(tag);
        });
        MusicScroll->AddSubview(b);
        // Buttons are stored in table order, so the one with a given tag sits at tag - 1, as
        // Mp3Play expects. A second call of this method would append more and break that match.
        SaveBtn.push_back(b);
        auto title = std::make_shared<Label>(Rect{x, 110, 80, 30}, GUI::GUI_TS(table[i].title));
        title->SetAlignment(TextAlignment::Center);
        title->SetFont(Font::System(12));
        title->SetTextColor(Color::RGB(100, 100, 100));
        MusicScroll->AddSubview(title);
    }
}

void ZJVideoSynVC::SegmentAction() {
    const bool music = Segment->SelectedSegmentIndex() == 0;
    MusicScroll->SetHidden(!music);
    AfilterScroll->SetHidden(music);
    View::Animate(0.3, [this, music] {
        Rect f = _bgLine->Frame();
        // The line is 40 wide, so 40 is one step to the right.
        f.x = music ? 0 : 40;
        _bgLine->SetFrame(f);
    });
}

// Chooses the track for both preview and save, and rewinds the video so that the two begin
// together. Tags outside the table are ignored.
void ZJVideoSynVC::Mp3Play(int tag) {
    const auto& table = MusicTable();
    if (tag < 1 || tag > static_cast<int>(table.size())) return;
    for (size_t i = 0; i < SaveBtn.size(); i++) SaveBtn[i]->SetSelected(static_cast<int>(i) == tag - 1);
    SaveMp3.clear();
    // Only the bundle's own files are music.
    const std::string path =
        Bundle::Main().PathForResource(table[static_cast<size_t>(tag - 1)].resource, "mp3");
    if (path.empty()) return;
    if (puseBtn) puseBtn->SetHidden(true);
    KIV_MediaSeekToTime(handel, 0, 0, 0);
    if (Musicplay) Musicplay->Pause();
    Musicplay = AvAudioPlayer::WithContentsOfFile(path);
    if (Musicplay) {
        Musicplay->PrepareToPlay();
        // -1 repeats the track without end, which MusicTimeAt counts on when it wraps the time.
        Musicplay->SetNumberOfLoops(-1);
    }
    SaveMp3.push_back(path);
    // The animation holds the strip itself, so it stays valid even if CrearALLView replaces
    // _previewTool meanwhile.
    auto strip = _previewTool;
    View::Animate(1.5, [strip] {
        if (strip) strip->Scroller().SetContentOffset({0, 0});
    });
}
