/*
 * Runs one device's live view: it builds the controls, hands them to the parts, starts the SDK
 * player on the chosen stream and keeps that player's handle. SDK answers arrive in
 * OnKivSDKResult, go first to the recording part and then mostly to the session, which calls back
 * through its hooks when a start is taken, fails or is refused for its password. The handle, the
 * session's play status and the leaving flag decide what each event may do. Controls must exist
 * before parts, and parts before the first play. Covering the screen stops a playing player, and
 * showing it again starts a new one.
 */
#include "app/live/MonitorViewController.h"

#include "app/records/DeviceRecords.h"
#include "app/settings/SettingViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ImageButton.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/MZ_PRPB_AlertView.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/Orientation.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {
constexpr double kNavTop = kStatusBarHeight;
constexpr double kNavHeight = 40;
// Points from the top of the screen. The picture's controls, the buffering indicator and
// ResetPicture all measure from here, so a change to the navigation bar's height moves them
// together.
constexpr double kPictureTop = kNavTop + kNavHeight;
}  // namespace

// The session is the last member, so the others are already constructed when its hooks are made.
// The parts are still null pointers at that point, and BuildParts fills them in later.
MonitorViewController::MonitorViewController() : session_(SessionHooks()) {}

// The session lives and dies with the screen: its hooks reach it directly.
LiveSession::Hooks MonitorViewController::SessionHooks() {
    // The hooks capture the bare screen pointer and read its fields when called, not now. That is
    // why the serial and the video view may still be unset here.
    LiveSession::Hooks h;
    h.msgHandle = [this] { return MsgHandle(); };
    h.serial = [this] { return serial_; };
    h.showPaused = [this](bool paused) { ShowPlayState(paused); };
    h.video = [this] { return videoView_.get(); };
    h.showError = [this](int code, const std::string& text, const std::optional<std::string>& message) {
        Context().Errors().ShowNError(code, text.c_str(), message);
    };
    // The first buffered picture of a play can trigger an automatic snapshot. The recording part
    // is checked because this hook exists before BuildParts has run, as does the talk hook below.
    h.bufferEnded = [this] {
        if (recording_) recording_->AutoSnap(serial_);
    };
    h.talkEnded = [this] {
        if (talk_) talk_->Ended();
    };
    h.dssHintMs = kDssHintMs;
    h.started = [this](bool throughDss) { Started(throughDss); };
    h.passwordRefused = [this](LiveSession::PasswordRefusal when) { PasswordRefused(when); };
    // A failed play closes the screen.
    h.playFailed = [this] { Teardown(); };
    return h;
}

MonitorViewController::~MonitorViewController() {
    // Covers a screen destroyed without Teardown. The members are still alive in the destructor's
    // body, so the session can still be called.
    session_.CancelProgress();
}

void MonitorViewController::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    SetView(v);
}

void MonitorViewController::ViewDidLoad() {
    ConfigControllerBase::ViewDidLoad();
    // Keeps the phone from locking while the user only watches. Teardown turns the idle timer on
    // again.
    Application::Shared().SetIdleTimerDisabled(true);
    play_.handle = -1;
    session_.SetPlayStatus(0);
    // A 4:3 picture across the full width: 320 points wide gives 320 * 3 * 0.25 = 240 high. It
    // must be set before BuildControls, which derives the places of the picture and everything
    // under it from this height.
    pictureHeight_ = kScreenWidth * 3 * 0.25;
    play_.paused = false;

    // The movie model is one shared object, so its picture and movie lists are read again from
    // their stored lists whenever this screen loads.
    movies_ = &MovieModal::sharedMovieModal();
    movies_->setFilePathArray(MovieModal::ReadPathList(MovieModal::PictureListFile()));
    movies_->setMovieFilePatnArray(MovieModal::ReadPathList(DealInternet::movieFilePath()));

    if (AppShared())
        if (auto dev = AppShared()->CurrentDevice()) {
            videoChan_ = dev->videoChannel(0);
            if (videoChan_) {
                serial_ = videoChan_->DeviceMac();
                if (dev->info) dev->info->loginID = videoChan_->DeviceLoginID();
            }
        }
    // The order matters: BuildParts passes on the buttons and views BuildControls made, and
    // BuildFullScreen needs the tool bars and the video view. The default stream is chosen before
    // StartPlay reads it.
    BuildControls(*GetView());
    BuildParts(*GetView());
    BuildFullScreen();
    stream_->ChooseDefault(DefaultIsMainStream());
    StartPlay(stream_->Stream());
}

void MonitorViewController::BuildControls(View& v) {
    std::weak_ptr<void> self = weak_from_this();
    navBar_ = std::make_shared<MyNavigationBar>(Rect{0, kNavTop, kScreenWidth, kNavHeight});
    // The bar is the screen's white: a dark back arrow, as dark as its title.
    btnBack_ = ImageButton({0, 0, 60, kNavHeight}, "black_back.png");
    // Back goes through Teardown, not a plain dismissal, so that recording, talk and player end
    // first.
    btnBack_->AddTarget(self, kTouchUpInside, [this](Control&) { Teardown(); });
    btnSet_ = ImageButton({kScreenWidth - 60, 0, 60, kNavHeight}, "set_normal.png");
    btnSet_->AddTarget(self, kTouchUpInside, [this](Control&) {
        PresentViewController(std::make_shared<SettingViewController>(), true);
    });
    navBar_->SetTitleLabel(
        std::make_shared<Label>(Rect{60, 0, kScreenWidth - 120, kNavHeight}, GUI::GUI_TS("monitor")));
    navBar_->TitleLabel()->SetAlignment(TextAlignment::Center);
    navBar_->SetLeftButton(btnBack_);
    navBar_->SetRightButton(btnSet_);
    v.AddSubview(navBar_);
    navBar_->showMyNavBar();

    // The picture: a black frame that clips the video view.
    frameView_ = std::make_shared<View>(Rect{0, kPictureTop, kScreenWidth, pictureHeight_});
    frameView_->SetBackgroundColor(Color::Black());
    frameView_->SetClipsToBounds(true);
    v.AddSubview(frameView_);
    videoView_ = OpenGLView::Create({0, 0, kScreenWidth, pictureHeight_}, 0);
    videoView_->SetBackgroundColor(Color::Gray(0.5));
    flash_ = std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, pictureHeight_}, "pictureCap.png");
    flash_->SetAlpha(0);
    videoView_->AddSubview(flash_);
    if (videoChan_) {
        // The delegate is set before the view is bound to the channel. The cast goes sideways to
        // another base class and shares ownership with the screen, so a shared pointer must
        // already own the screen: this cannot move to the constructor.
        videoView_->setDelegate(std::dynamic_pointer_cast<ViewStatusDelegate>(shared_from_this()));
        videoChan_->bindView(videoView_);
    }
    frameView_->AddSubview(videoView_);

    // The stored value "no" means the help has been opened, which OpenHelp records. With nothing
    // stored the comparison is false and the unread icon shows.
    const bool read = UserDefaults::Standard().StringForKey("ifread4") == std::optional<std::string>("no");
    btnHelp_ = ImageButton({kScreenWidth - 30, kPictureTop + 4, 26, 26}, read ? "detail2.png" : "detail.png");
    btnHelp_->AddTarget(self, kTouchUpInside, [this](Control&) { OpenHelp(); });
    v.AddSubview(btnHelp_);

    // A button used as a picture: it is disabled, and ShowPlayState changes its image. It is
    // centred on the video, so with a 320 x 240 picture it starts 130 points from the left and 90
    // below the picture's top.
    playStateImage_ = ImageButton({kScreenWidth / 2 - 30, kPictureTop + pictureHeight_ / 2 - 30, 60, 60}, "");
    playStateImage_->SetEnabled(false);
    v.AddSubview(playStateImage_);

    // The tool bar under the picture (its full-screen twin comes with the
    // turn) and the "recording..." label.
    const double barTop = kPictureTop + pictureHeight_;
    bars_ = LiveToolBars::Make({[this] { PausePressed(); }}, v, barTop);

    // Under the tool bar: playback, talk, picture download.
    const double lowTop = barTop + LiveToolBars::kHeight + 20;
    // The talk button and its two neighbours share a centre line: 100 points high from lowTop and
    // 40 high from lowTop + 30 both centre on lowTop + 50.
    btnTalk_ = ImageButton({(kScreenWidth - 100) / 2, lowTop, 100, 100},
                           Context().Marks().languageIsChinese() ? "voice_mail_talk_normal.png"
                                                                 : "voice_mail_talk_normal(1).png");
    const int loginType = Context().Marks().getLoginType();
    // Talking is not offered under login type 1 or for a fisheye bulb. The button is hidden but
    // still made, because LiveTalk is given it in any case.
    btnTalk_->SetHidden(loginType == 1 || Context().Marks().getLoginDeviceType() == DeviceKind::kFisheyeBulb);
    v.AddSubview(btnTalk_);
    btnPlayback_ = ImageButton({20, lowTop + 30, 40, 40}, "func_record_normal.png");
    btnPlayback_->AddTarget(self, kTouchUpInside, [this](Control&) { OpenPlayback(); });
    v.AddSubview(btnPlayback_);
    btnPictures_ = ImageButton({kScreenWidth - 60, lowTop + 30, 40, 40}, "func_devcapture_normal.png");
    btnPictures_->AddTarget(self, kTouchUpInside, [this](Control&) {
        PresentViewController(ScreenMaker::Make("DownLoadImageVC"), true);
    });
    v.AddSubview(btnPictures_);
    if (videoChan_) videoChan_->setIsSetting(false);
}

// The parts own their state; what they need of the screen comes through
// their hooks, which reach the screen while it lives.
void MonitorViewController::BuildParts(View& v) {
    // These read the screen at each call, so the parts need no copy of the handle or serial.
    auto msgHandle = [this] { return MsgHandle(); };
    auto serial = [this] { return serial_; };
    LiveStreamChoice::Hooks sh;
    sh.restart = [this](int stream) { Restart(stream); };
    sh.buffering = [this] { return session_.Progress() && session_.Progress()->isVisible(); };
    sh.choosing = [this] { session_.SetPlayStatus(0); };
    sh.resetPicture = [this] { ResetPicture(); };
    sh.write = [this](const std::string& name) { SetConfig(name); };
    stream_ = LiveStreamChoice::Make(std::move(sh), bars_->Stream(), v,
                                     {kScreenWidth - 120, kPictureTop + pictureHeight_ - 30, 120, 30});
    options_ =
        LiveOptionPanel::Make({msgHandle, serial}, v, {kScreenWidth - 110, kPictureTop + 40, 100, 150});
    ptz_ = LivePtz::Attach({msgHandle, serial}, v, frameView_, videoView_, pictureHeight_);
    talk_ = LiveTalk::Make({msgHandle, serial}, session_, btnTalk_, bars_->Sound());
    // The player handle is passed as a function because it changes with each start. A stored
    // number would go stale after a Restart or a covered screen.
    recording_ =
        LiveRecording::Make(Context(), {[this] { return play_.handle; }, [this] { return GetView().get(); }},
                            {bars_->Record(), bars_->Snap(), flash_, videoView_, bars_->RecordingLabel()});
}

void MonitorViewController::BuildFullScreen() {
    std::weak_ptr<void> self = weak_from_this();
    // The bar has to be added first: Attach below dereferences it, and it is null until this call.
    bars_->AddFullScreenBar(*videoView_);

    PlayerTurn::Look look;
    look.portrait = {0, 0, kScreenWidth, pictureHeight_};
    look.home = frameView_;
    look.longSide = kScreenHeight;
    look.hudTurns = true;
    // The turn reports the size it gave the video and the bar is placed from it. For 568 x 320 the
    // 370-point bar goes to x = (568 - 370) / 2 = 99 and y = 320 - 80 = 240.
    look.laidOut = [this](double width, double height) { bars_->PlaceFullBar(width, height); };
    turn_.Attach(self, GetView(), videoView_, *bars_->FullBar(), std::move(look));
}

// Landscape lays the video over the whole screen, turned, with the function
// bar; portrait puts it back under the navigation bar.
void MonitorViewController::Turned(int orientation) {
    // A turn during the closing animation must not hide the status bar for the screen that
    // follows.
    if (play_.leaving) return;
    // FullScreen() is asked after the turn, so the bar and the status bar follow the state
    // actually reached, not the orientation requested.
    turn_.Turn(orientation);
    bars_->ShowFullBar(turn_.FullScreen());
    StatusBar::SetHidden(turn_.FullScreen());
}

bool MonitorViewController::DefaultIsMainStream() const {
    // Without the shared app object the fallbacks 0 and 1 fail the network test, so only login
    // type 1 then selects the main stream.
    const int netype = AppShared() ? AppShared()->Netype() : 0;
    const int netModel = AppShared() ? AppShared()->GetCurNetModel() : 1;
    return Context().Marks().getLoginType() == 1 || (netype == 2 && netModel == 0);
}

void MonitorViewController::StartPlay(int stream) {
    // The indicator is made only when the session holds none, so a restart reuses one that is
    // still there. With a 240-point picture it starts 120 + 60 - 10 = 170 points below the
    // picture's top, clear of the play state image, which ends at 150.
    if (!session_.Progress()) {
        session_.SetProgress(ProgressView::Create(
            {(kScreenWidth - 100) / 2, kPictureTop + pictureHeight_ / 2 + 60 - 10, 100, 20}));
        GetView()->AddSubview(session_.ProgressRef());
    }
    // The old handle is overwritten, so a running player must be stopped first, as Restart and
    // ViewWillDisappear do. Status 1 is set at once, without waiting for the start's answer, so a
    // screen covered in between still stops this player.
    play_.handle = KIV_MediaRealPlay(MsgHandle(), serial_.c_str(), 0, stream, videoView_.get(), 0);
    session_.SetPlayStatus(1);
}

void MonitorViewController::StopPlay() {
    // Handle 0 marks a player already stopped, so a second call does nothing.
    if (play_.handle == 0) return;
    KIV_MediaStop(play_.handle, 0);
    play_.handle = 0;
}

void MonitorViewController::Restart(int stream) {
    StopPlay();
    StartPlay(stream);
}

void MonitorViewController::PausePressed() {
    // The flag and the button's icon change at the press. The image over the picture changes
    // separately, through ShowPlayState, when the session or the channel reports the state.
    play_.paused = !play_.paused;
    bars_->ShowPaused(play_.paused);
    KIV_MediaPause(play_.handle, -1, 0);
    ProgressHud::Shared().Show();
}

void MonitorViewController::ResetPicture() {
    // Puts back the rectangles BuildControls gave the frame and the video. The video's origin is
    // 0, 0 because it lies inside the frame.
    frameView_->SetFrame({0, kPictureTop, kScreenWidth, pictureHeight_});
    videoView_->SetFrame({0, 0, kScreenWidth, pictureHeight_});
}

void MonitorViewController::Teardown() {
    // The back button, a failed play and a cancelled password dialog can all lead here; the flag
    // lets only the first one through. It also makes Turned, ViewWillAppear and OnKivSDKResult
    // hold back while the screen closes.
    if (play_.leaving) return;
    play_.leaving = true;
    Application::Shared().SetIdleTimerDisabled(false);
    ProgressHud::Shared().Dismiss();
    // Recording ends while its player still exists. The answer that its file is closed comes
    // later, and OnKivSDKResult lets it through even when leaving.
    recording_->Stop();
    session_.EndTalk();
    if (play_.handle > 0) KIV_MediaStop(play_.handle, 0);
    play_.handle = 0;
    session_.CancelProgress();
    // Channel status changes during the dismissal no longer reach this screen.
    videoView_->setDelegate({});
    DismissViewController(true);
}

void MonitorViewController::OpenPlayback() {
    // On a mobile network under a cloud login the recordings' data cost is
    // told first; a confirm opens the record day list instead.
    static constexpr const char* kTipsClosedKey = "MZ_SHOW_2G_3G_RECORD_TIPS_CLOSED";
    const std::string net = DealInternet::getNetworkStatue();
    if (!UserDefaults::Standard().BoolForKey(kTipsClosedKey) && (net == "2G" || net == "3G") &&
        Context().Marks().getLoginType() == 0) {
        auto tip = MZ_PRPB_AlertView::initWithFrame();
        // The tip holds the blocks, and the blocks need the tip. A weak pointer avoids a cycle
        // that would keep it alive.
        std::weak_ptr<MZ_PRPB_AlertView> weakTip = tip;
        std::weak_ptr<ViewController> weak = weak_from_this();
        // Both buttons use this: the tip's choice is saved, so true skips the tip next time, and
        // the tip closes. Cancel does no more than that.
        auto remember = [weakTip](bool selected) {
            UserDefaults::Standard().SetBool(kTipsClosedKey, selected);
            UserDefaults::Standard().Synchronize();
            if (auto t = weakTip.lock()) t->myDismiss();
        };
        tip->setMyConfirmBtnBlock([this, weak, remember](bool selected) {
            remember(selected);
            // The screen is used only if it still exists when the tip is confirmed.
            if (weak.lock()) PresentViewController(ScreenMaker::Make("DownloadViewController"), true);
        });
        tip->setMyCancelBtnBlock(remember);
        tip->initWithTitle(GUI::GUI_TS("network_prompt"), GUI::GUI_TS("2G_3G_Record_Tips"),
                           GUI::GUI_TS("No_Tips_Again"), 2);
        tip->myShowInView(*GetView());
        return;
    }
    PresentViewController(ScreenMaker::Make("RemoteViewController"), true);
}

void MonitorViewController::OpenHelp() {
    UserDefaults::Standard().SetString("ifread4", "no");
    btnHelp_->SetImage("detail2.png");
    PresentViewController(ScreenMaker::Make("SportsVideoCameraScrollerViewVC"), true);
}

void MonitorViewController::ViewWillAppear(bool animated) {
    ConfigControllerBase::ViewWillAppear(animated);
    // Following starts at each appearance and stops at each disappearance, so a covered screen
    // does not react to turns.
    turn_.FollowDevice([this](int orientation) { Turned(orientation); });
    const bool life = Context().Marks().getLoginDeviceType() == DeviceKind::kLife;
    btnPlayback_->SetHidden(life);
    btnPictures_->SetHidden(life);
    // Only status 3, set when a covering screen stopped the player, starts it again. The leaving
    // check matters because a closing screen can also reach status 3.
    if (session_.PlayStatus() == 3 && !play_.leaving) {
        StartPlay(stream_->Stream());
        session_.SetPlayStatus(0);
        play_.coveredAt = 0;
        // The talk was ended when the screen went, so sound still marked as on has to be started
        // anew.
        if (session_.TalkState().voice == 1) session_.StartSound();
    }
}

void MonitorViewController::ViewWillDisappear(bool animated) {
    ConfigControllerBase::ViewWillDisappear(animated);
    turn_.StopFollowing();
    // Whatever covers the screen or follows it shows the status bar again.
    if (turn_.FullScreen()) {
        // The turn is undone directly, not through Turned, which returns early once Teardown has
        // set the leaving flag. Otherwise closing from full screen would leave the status bar
        // hidden.
        turn_.Turn(kOrientationPortrait);
        bars_->ShowFullBar(false);
        StatusBar::SetHidden(false);
    }
    session_.EndTalk();
    // Only a playing player is stopped and marked for a new start; with any other status the
    // player is left as it is. After Teardown the handle is already 0, so nothing is stopped
    // twice.
    if (session_.PlayStatus() == 1) {
        session_.SetPlayStatus(3);
        if (play_.handle > 0) KIV_MediaStop(play_.handle, 0);
        play_.handle = 0;
        // Milliseconds become seconds with the fraction kept: 1500 ms gives 1.5.
        play_.coveredAt = static_cast<double>(WallMs()) / 1000.0;
    }
}

void MonitorViewController::ShowPlayState(bool paused) {
    playStateImage_->SetImage(paused ? "video_bg.png" : "");
}

void MonitorViewController::updateViewStatusAtNo(uint32_t) {
    // The number passed in is ignored; the state is read from the screen's own channel, which may
    // be missing.
    if (!videoChan_) return;
    if (videoChan_->Status() == 6 && play_.channelState == 0) {
        play_.channelState = 1;
        ProgressHud::Shared().Dismiss();
        ShowPlayState(false);
    } else if (videoChan_->Status() == 3) {
        ProgressHud::Shared().Dismiss();
        ShowPlayState(true);
    }
}

void MonitorViewController::ShowPasswordAlert(int tag) {
    // The tag chooses the texts here and tells ClickedButtonAtIndex later which dialog was
    // answered.
    const bool first = tag == kPasswordTag;
    auto a = std::make_shared<AlertView>(
        GUI::GUI_TS(first ? TS_KEY("modify_e") : TS_KEY("EE_DVR_PASSWORD_NOT_VALID")),
        GUI::GUI_TS(first ? TS_KEY("passEmpty") : TS_KEY("newPassword")),
        std::dynamic_pointer_cast<AlertViewDelegate>(shared_from_this()), GUI::GUI_TS("Cancel"),
        std::vector<std::string>{GUI::GUI_TS("OK")});
    a->SetAlertViewStyle(AlertViewStyle::SecureTextInput);
    a->SetTag(tag);
    a->Show();
}

void MonitorViewController::ClickedButtonAtIndex(AlertView& alert, int index) {
    const bool ok = index != alert.CancelButtonIndex();
    if (alert.Tag() == kPasswordTag) {
        if (ok) ChangePassword(alert.TextFieldText(), 0, true);
    } else if (alert.Tag() == kNewPasswordTag) {
        if (ok)
            ChangePassword(alert.TextFieldText(), kNewPasswordSeq, false);
        else
            Teardown();
    }
}

void MonitorViewController::ChangePassword(const std::string& typed, int seq, bool dim) {
    // The indicator stays up until OnDeviceChanged replaces it with the success message or
    // dismisses it on an error.
    ProgressHud::Shared().Show(GUI::GUI_TS("Saving"), dim ? HudMask::Black : HudMask::None);
    SaveCurrentDevicePassword(MsgHandle(), typed, seq);
}

void MonitorViewController::OnGetConfig(CfgParam* p) {
    ConfigControllerBase::OnGetConfig(p);
    if (p) stream_->OnEncodeRead(*p);
}

void MonitorViewController::Started(bool throughDss) {
    stream_->SetThroughDss(throughDss);
    // A start is reported after every restart, but the encoding record is registered once. The
    // registration gets the record's address inside the stream part, so that part must outlive it.
    // The read below is repeated each time.
    if (!play_.encodeRegistered) {
        stream_->Encode().SetName("Simplify.Encode");
        AddConfig(CfgParam::initWithName(serial_, &stream_->Encode(), -1, 3));
        play_.encodeRegistered = true;
    }
    GetConfig();
}

void MonitorViewController::PasswordRefused(LiveSession::PasswordRefusal when) {
    // A refusal at the start leaves the handle alone; the Restart after a saved password ends that
    // player.
    if (when == LiveSession::PasswordRefusal::kAtStart) {
        ShowPasswordAlert(kPasswordTag);
        return;
    }
    // The player is ended by its handle (a channel number cannot name it).
    if (play_.handle > 0) KIV_MediaStop(play_.handle, 0);
    play_.handle = 0;
    ShowPasswordAlert(kNewPasswordTag);
}

void MonitorViewController::OnDeviceChanged(SWndMsg* msg) {
    // A negative result is a failed save: the error is shown and no new play is started.
    if (msg->param1 < 0) {
        ProgressHud::Shared().Dismiss();
        Context().Errors().ShowNError(msg->param1, msg->szStr, std::nullopt);
        return;
    }
    ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_s"));
    // The player of the refused start is ended before the new one.
    Restart(stream_->Stream());
    session_.SetPlayStatus(1);
    play_.coveredAt = 0;
}

void MonitorViewController::OnKivSDKResult(SWndMsg* msg) {
    ConfigControllerBase::OnKivSDKResult(msg);
    // Late answers are dropped once the screen is closing, so none can open a dialog or act on the
    // ended player.
    if (play_.leaving) {
        // A recording stopped as the screen went is listed when its player
        // answers that the file is closed.
        if (msg->id == EMSG_STOP_RECORD) recording_->OnResult(msg);
        return;
    }
    // The recording part sees each message first, and what it takes goes no further.
    if (recording_->OnResult(msg)) return;
    switch (msg->id) {
        case EMSG_SYS_CHANGEDEVINFO:
            OnDeviceChanged(msg);
            return;
        case EMSG_ON_PLAY_DISCONNECT:
            if (RootScreen()) RootScreen()->postDismissNotification();
            return;
        default:
            // The start, the play information, the talk's answers, the
            // pause, buffering and reconnection.
            session_.OnResult(msg);
            return;
    }
}
