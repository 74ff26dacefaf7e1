#include "app/live/MonitorViewController.h"

#include <cstring>

#include "app/devices/records/DeviceRecords.h"
#include "app/settings/SettingViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/Storage.h"
#include "platform/Toast.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/device/LocServer.h"
#include "sdk/media/Decoder.h"
#include "sdk/media/Draw.h"
#include "sdk/media/MediaPlayer.h"

using namespace platform;

namespace {
constexpr double kNavTop = kStatusBarHeight;
constexpr double kNavHeight = 40;
constexpr double kPictureTop = kNavTop + kNavHeight;
constexpr double kToolBarHeight = 56;
constexpr double kToolButton = 38;
constexpr int kPlayerAttrState = 1;  // a player's int attribute read on 5508

// A serial that names a file of its own in the snapshot folder.
bool UsableFileName(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
           s.find('\0') == std::string::npos;
}

std::shared_ptr<Button> MakeButton(Rect frame, const std::string& image) {
    auto b = std::make_shared<Button>(frame);
    if (!image.empty()) b->SetImage(image);
    return b;
}
}  // namespace

MonitorViewController::MonitorViewController() : encodeCfgs(nullptr, "Simplify.Encode") {}

MonitorViewController::~MonitorViewController() {
    if (progress) progress->cannel();
}

std::string MonitorViewController::LabelOf(int index) {
    switch (index) {
        case kFluent:
            return GUI::GUI_TS("Fluent");
        case kSD:
            return GUI::GUI_TS("SD");
        default:
            return GUI::GUI_TS("HD");
    }
}

void MonitorViewController::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    SetView(v);
}

void MonitorViewController::ViewDidLoad() {
    ConfigControllerBase::ViewDidLoad();
    Application::Shared().SetIdleTimerDisabled(true);
    handle = -1;
    playStatu = 0;
    recordState = 0;
    playViewHeight = kScreenWidth * 3 * 0.25;
    propation = false;
    ifpause = false;

    if (AppShared())
        if (auto dev = AppShared()->CurrentDevice()) {
            videoChan = dev->videoChannel(0);
            if (videoChan) {
                deviceMac = videoChan->deviceMac;
                if (dev->info) dev->info->loginID = videoChan->deviceLoginID;
            }
        }
    BuildControls(*GetView());
    ChooseDefaultStream();
    startRealPlayWithStream(streamType);
}

void MonitorViewController::BuildControls(View& v) {
    std::weak_ptr<void> self = weak_from_this();
    navBar_ = std::make_shared<MyNavigationBar>(Rect{0, kNavTop, kScreenWidth, kNavHeight});
    btnBack_ = MakeButton({0, 0, 60, kNavHeight}, "white_back.png");
    btnBack_->AddTarget(self, kTouchUpInside, [this](Control&) { btnBackClicked(); });
    btnSet_ = MakeButton({kScreenWidth - 60, 0, 60, kNavHeight}, "set_normal.png");
    btnSet_->AddTarget(self, kTouchUpInside, [this](Control&) { btnSetClicked(); });
    navBar_->titleLabel =
        std::make_shared<Label>(Rect{60, 0, kScreenWidth - 120, kNavHeight}, GUI::GUI_TS("monitor"));
    navBar_->titleLabel->SetAlignment(TextAlignment::Center);
    navBar_->btnLeft = btnBack_;
    navBar_->btnRight = btnSet_;
    v.AddSubview(navBar_);
    navBar_->showMyNavBar();

    // The picture: a black frame that clips the video view.
    frameView_ = std::make_shared<View>(Rect{0, kPictureTop, kScreenWidth, playViewHeight});
    frameView_->SetBackgroundColor(Color::Black());
    frameView_->SetClipsToBounds(true);
    v.AddSubview(frameView_);
    videoView_ = OpenGLView::Create({0, 0, kScreenWidth, playViewHeight}, 0);
    videoView_->SetBackgroundColor(Color::Gray(0.5));
    flash_ = std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, playViewHeight}, "pictureCap.png");
    flash_->SetAlpha(0);
    videoView_->AddSubview(flash_);
    if (videoChan) {
        videoView_->setDelegate(std::dynamic_pointer_cast<ViewStatusDelegate>(shared_from_this()));
        videoChan->bindView(videoView_);
    }
    frameView_->AddSubview(videoView_);

    const bool read = UserDefaults::Standard().StringForKey("ifread4") == std::optional<std::string>("no");
    btnHelp_ = MakeButton({kScreenWidth - 30, kPictureTop + 4, 26, 26}, read ? "detail2.png" : "detail.png");
    btnHelp_->AddTarget(self, kTouchUpInside, [this](Control&) { gotonextVC(); });
    v.AddSubview(btnHelp_);

    playStateImage_ = MakeButton({kScreenWidth / 2 - 30, kPictureTop + playViewHeight / 2 - 30, 60, 60}, "");
    playStateImage_->SetEnabled(false);
    v.AddSubview(playStateImage_);

    // The tool bar under the picture.
    const double barTop = kPictureTop + playViewHeight;
    auto bar = std::make_shared<View>(Rect{0, barTop, kScreenWidth, kToolBarHeight});
    bar->SetBackgroundColor(Color::Gray(0.95));
    v.AddSubview(bar);
    const double gap = (kScreenWidth - 5 * kToolButton) / 6;
    auto tool = [&](int i, const std::string& image) {
        auto b = MakeButton(
            {gap + i * (kToolButton + gap), (kToolBarHeight - kToolButton) / 2, kToolButton, kToolButton},
            image);
        bar->AddSubview(b);
        return b;
    };
    btnSound_ = tool(0, "new_audio_disable_normal.png");
    btnSnap_ = tool(1, "new_monitor_cap_normal.png");
    btnPause_ = tool(2, "new_pouse.png");
    btnPause_->AddTarget(self, kTouchUpInside, [this](Control&) { btnClicked(); });
    btnRecord_ = tool(3, "new_record_normal.png");
    btnStream_ = tool(4, "");
    btnStream_->SetBackgroundImage("clear_normal.png");
    btnStream_->SetTitleFont(Font::System(11));
    btnStream_->AddTarget(self, kTouchUpInside, [this](Control&) { setclear(); });
    recordingLabel_ = std::make_shared<Label>(Rect{10, barTop - 24, 120, 20}, GUI::GUI_TS("recording..."));
    recordingLabel_->SetHidden(true);
    v.AddSubview(recordingLabel_);

    // Under the tool bar: playback, talk, picture download.
    const double lowTop = barTop + kToolBarHeight + 20;
    btnTalk_ =
        MakeButton({(kScreenWidth - 100) / 2, lowTop, 100, 100},
                   LoginShowControl::getInstance().languageIsChinese() ? "voice_mail_talk_normal.png"
                                                                       : "voice_mail_talk_normal(1).png");
    const int loginType = LoginShowControl::getInstance().getLoginType();
    btnTalk_->SetHidden(loginType == 1 || LoginShowControl::getInstance().getLoginDeviceType() == 10);
    v.AddSubview(btnTalk_);
    btnPlayback_ = MakeButton({20, lowTop + 30, 40, 40}, "func_record_normal.png");
    btnPlayback_->AddTarget(self, kTouchUpInside, [this](Control&) { playBack(); });
    v.AddSubview(btnPlayback_);
    btnPictures_ = MakeButton({kScreenWidth - 60, lowTop + 30, 40, 40}, "func_devcapture_normal.png");
    btnPictures_->AddTarget(self, kTouchUpInside, [this](Control&) { playControl(); });
    v.AddSubview(btnPictures_);
    if (videoChan) videoChan->isSetting = false;

    // The stream chooser, hidden until the stream button shows it.
    chooser_ = std::make_shared<SegmentedControl>(
        std::vector<std::string>{LabelOf(kFluent), LabelOf(kSD), LabelOf(kHD)},
        Rect{kScreenWidth - 120, kPictureTop + playViewHeight - 30, 120, 30});
    chooser_->SetHidden(true);
    chooser_->AddTarget(self, kValueChanged, [this](Control&) { segmentControlValueChanged(); });
    v.AddSubview(chooser_);
}

void MonitorViewController::ChooseDefaultStream() {
    const int netype = AppShared() ? AppShared()->Netype() : 0;
    const int netModel = AppShared() ? AppShared()->GetCurNetModel() : 1;
    const bool main = LoginShowControl::getInstance().getLoginType() == 1 || (netype == 2 && netModel == 0);
    streamType = main ? 0 : 1;
    const int index = main ? kHD : kSD;
    chooser_->SetSelectedSegmentIndex(index);
    chooserIndex_ = index;
    lastSelected = index;
    SetStreamTitle(index);
}

void MonitorViewController::SetStreamTitle(int index) {
    btnStream_->SetTitle(LabelOf(index));
}

void MonitorViewController::startRealPlayWithStream(int stream) {
    if (!progress) {
        progress = ProgressView::Create(
            {(kScreenWidth - 100) / 2, kPictureTop + playViewHeight / 2 + 60 - 10, 100, 20});
        GetView()->AddSubview(progress);
    }
    handle = KIV_MediaRealPlay(MsgHandle(), deviceMac.c_str(), 0, stream, videoView_.get(), 0);
    playStatu = 1;
}

void MonitorViewController::stopRealPlayByChn(int channel) {
    if (channel < 0 || handle == 0) return;
    KIV_MediaStop(handle, 0);
    handle = 0;
}

void MonitorViewController::btnClicked() {
    btnPause_->SetImage(ifpause ? "new_pouse.png" : "new_play.png");
    ifpause = !ifpause;
    KIV_MediaPause(handle, -1, 0);
    ProgressHud::Shared().Show();
}

void MonitorViewController::setclear() {
    if (DealInternet::checkSSID(DealInternet::getCurrent_SSID())) return;
    if (!chooser_->Hidden()) {
        chooser_->SetHidden(true);
        return;
    }
    chooser_->SetHidden(false);
    GetView()->BringSubviewToFront(chooser_.get());
}

void MonitorViewController::ResetPicture() {
    chooser_->SetHidden(true);
    frameView_->SetFrame({0, kPictureTop, kScreenWidth, playViewHeight});
    videoView_->SetFrame({0, 0, kScreenWidth, playViewHeight});
    propation = false;
}

void MonitorViewController::segmentControlValueChanged() {
    const int index = chooser_->SelectedSegmentIndex();
    // "Fluent" cannot be chosen while the stream comes through DSS.
    if (index == kFluent && isDssModel) {
        chooser_->SetSelectedSegmentIndex(chooserIndex_);
        return;
    }
    ResetPicture();
    if (progress && progress->isVisible()) return;
    playStatu = 0;
    UserDefaults& d = UserDefaults::Standard();
    if (index == kHD) {
        SetStreamTitle(kHD);
        const std::string kind = DealInternet::getNetworkStatue();
        if (DealInternet::checkSSID(DealInternet::getCurrent_SSID()) || kind == "WIFI") {
            d.SetInteger("Strategy", streamType);
            d.Synchronize();
            stopRealPlayByChn(0);
            startRealPlayWithStream(0);
            streamType = 0;
            chooserIndex_ = kHD;
        } else {
            ProgressHud::Shared().ShowError(GUI::GUI_TS("Poor_Network"), kPoorNetworkMs);
            chooser_->SetSelectedSegmentIndex(lastSelected);
            chooserIndex_ = lastSelected;
            SetStreamTitle(lastSelected);
        }
        return;
    }
    if (index != kSD && index != kFluent) return;
    SetStreamTitle(index);
    if (index == kSD) {
        d.SetInteger("Strategy", streamType);
        d.Synchronize();
    }
    if (streamType != 1) {
        stopRealPlayByChn(0);
        startRealPlayWithStream(1);
    }
    setConfigWithSelectedIndex(index);
    streamType = 1;
    chooserIndex_ = index;
}

void MonitorViewController::setConfigWithSelectedIndex(int index) {
    if (isDssModel) return;
    Simplify_Encode* e = encodeCfgs.GetAt(0);
    if (!e || e->MainFormat.Video.GOP.Value() == 0) return;
    const int mainFps = e->MainFormat.Video.FPS.Value();
    if (index == kSD) {
        e->ExtraFormat.Video.Resolution.SetValue("D1");
        e->ExtraFormat.Video.FPS.SetValue(mainFps >= 2 ? mainFps / 2 : 1);
        e->ExtraFormat.Video.BitRate.SetValue(250);
    } else if (index == kFluent) {
        e->ExtraFormat.Video.Resolution.SetValue("CIF");
        e->ExtraFormat.Video.FPS.SetValue(mainFps);
        e->ExtraFormat.Video.BitRate.SetValue(100);
    } else {
        return;
    }
    SetConfig(encodeCfgs.name.c_str());
}

void MonitorViewController::Teardown() {
    if (leaving_) return;
    leaving_ = true;
    Application::Shared().SetIdleTimerDisabled(false);
    ProgressHud::Shared().Dismiss();
    if (recordState != 0 && handle > 0) KIV_MediaStopRecord(handle, 0);
    recordState = 0;
    if (talkHandle != 0) KIV_DevStopTalk(talkHandle);
    talkHandle = 0;
    if (handle > 0) KIV_MediaStop(handle, 0);
    handle = 0;
    if (progress) progress->cannel();
    videoView_->setDelegate({});
    DismissViewController(true);
}

void MonitorViewController::btnBackClicked() {
    Teardown();
}

void MonitorViewController::btnSetClicked() {
    PresentViewController(std::make_shared<SettingViewController>(), true);
}

void MonitorViewController::playControl() {
    PresentViewController(ScreenMaker::Make("DownLoadImageVC"), true);
}

void MonitorViewController::playBack() {
    PresentViewController(ScreenMaker::Make("RemoteViewController"), true);
}

void MonitorViewController::gotonextVC() {
    UserDefaults::Standard().SetString("ifread4", "no");
    btnHelp_->SetImage("detail2.png");
    PresentViewController(ScreenMaker::Make("SportsVideoCameraScrollerViewVC"), true);
}

void MonitorViewController::ViewWillAppear(bool animated) {
    ConfigControllerBase::ViewWillAppear(animated);
    const bool life = LoginShowControl::getInstance().getLoginDeviceType() == 111;
    btnPlayback_->SetHidden(life);
    btnPictures_->SetHidden(life);
    if (playStatu == 3 && !leaving_) {
        startRealPlayWithStream(streamType);
        playStatu = 0;
        resignTime = 0;
    }
}

void MonitorViewController::ViewWillDisappear(bool animated) {
    ConfigControllerBase::ViewWillDisappear(animated);
    if (talkHandle != 0) KIV_DevStopTalk(talkHandle);
    talkHandle = 0;
    if (playStatu == 1) {
        playStatu = 3;
        if (handle > 0) KIV_MediaStop(handle, 0);
        handle = 0;
        resignTime = static_cast<double>(WallMs()) / 1000.0;
    }
}

void MonitorViewController::ShowPlayState(bool paused) {
    playStateImage_->SetImage(paused ? "video_bg.png" : "");
}

void MonitorViewController::updateViewStatusAtNo(uint32_t) {
    if (!videoChan) return;
    if (videoChan->status == 6 && stateWord == 0) {
        stateWord = 1;
        ProgressHud::Shared().Dismiss();
        ShowPlayState(false);
    } else if (videoChan->status == 3) {
        ProgressHud::Shared().Dismiss();
        ShowPlayState(true);
    }
}

void MonitorViewController::ShowPasswordAlert(int tag) {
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
    SDBDeviceInfo rec{};
    if (AppShared()) {
        const std::string serial = AppShared()->PushSerial();
        if (const SDBDeviceInfo* cur = AppShared()->GetDevInfoByDevId(serial.c_str())) rec = *cur;
    }
    CopyLoginPassword(rec, typed);
    ProgressHud::Shared().Show(GUI::GUI_TS("Saving"), dim ? HudMask::Black : HudMask::None);
    KIV_SysChangeDevInfo(MsgHandle(), &rec, "", "", seq);
}

void MonitorViewController::OnGetConfig(CfgParam* p) {
    ConfigControllerBase::OnGetConfig(p);
    if (!p || p->name != encodeCfgs.name.c_str()) return;
    if (p->errorCode > 0 && chooser_->SelectedSegmentIndex() != kHD)
        setConfigWithSelectedIndex(chooser_->SelectedSegmentIndex());
}

void MonitorViewController::OnStartAnswer(SWndMsg* msg) {
    using namespace LiveCodes;
    const int code = msg->param1;
    if (code != 0) {
        if (progress) progress->cannel();
        ProgressHud::Shared().Show();
        const char* key = nullptr;
        switch (code) {
            case kNotConnected:
                key = TS_KEY("not_connected");
                break;
            case kNoPower:
                key = TS_KEY("Have no legal power");
                break;
            case kNatMost:
                key = TS_KEY("Nat_most");
                break;
            case kPlayFailed:
                key = TS_KEY("play video failed");
                progress = nullptr;
                break;
            case kUnstable:
            case kUnstable2:
                key = TS_KEY("Equipment connection is not stable");
                break;
            case kTimeout:
                key = TS_KEY("Timeout");
                break;
            case kOpenFlow:
                key = TS_KEY("try_again_after_opening_flow");
                break;
            default:
                break;
        }
        if (key) {
            ShowError::getInstance().ShowNError(code, msg->szStr, GUI::GUI_TS(key));
        } else if (code == kPasswordNotValid) {
            ProgressHud::Shared().Dismiss();
            ShowPasswordAlert(kPasswordTag);
        } else {
            ProgressHud::Shared().Dismiss();
            ShowError::getInstance().ShowNError(code, msg->szStr, std::nullopt);
        }
        return;
    }
    isDssModel = msg->param3 == kThroughDss;
    if (isDssModel)
        Toast::Show(*videoView_, GUI::GUI_TS("DSS_Video_Hint"), videoView_->Bounds().Center(), kDssHintMs);
    playStatu = 1;
    if (!encodeRegistered_) {
        encodeCfgs.SetName("Simplify.Encode");
        AddConfig(CfgParam::initWithName(deviceMac, &encodeCfgs, -1, 3));
        encodeRegistered_ = true;
    }
    GetConfig();
}

void MonitorViewController::OnBufferEnd(SWndMsg* msg) {
    if (progress) progress->cannel();
    progress = nullptr;
    if (UsableFileName(deviceMac)) {
        const std::string path = DealInternet::getAutoSnapPath() + "/" + deviceMac + ".jpg";
        KIV_MediaSnapImage(handle, path.c_str(), kAutoSnapSeq);
    }
    int size[2] = {0, 0};
    if (KIV_GetAttrData(msg->sender, EOA_VIDEO_WIDTH_HEIGHT, size) >= 0 && size[0] >= 1 && size[1] >= 1) {
        videoWidth = size[0];
        videoHeight = size[1];
    }
}

void MonitorViewController::OnKivSDKResult(SWndMsg* msg) {
    ConfigControllerBase::OnKivSDKResult(msg);
    if (leaving_) return;
    switch (msg->id) {
        case EMSG_SYS_CHANGEDEVINFO:
            if (msg->param1 < 0) {
                ProgressHud::Shared().Dismiss();
                ShowError::getInstance().ShowNError(msg->param1, msg->szStr, std::nullopt);
                return;
            }
            ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_s"));
            // The player of the refused start is ended before the new one.
            stopRealPlayByChn(0);
            startRealPlayWithStream(streamType);
            playStatu = 1;
            resignTime = 0;
            return;
        case EMSG_DEV_START_TALK:
            if (msg->param1 < 0) {
                ShowError::getInstance().ShowNError(msg->param1, msg->szStr,
                                                    std::string("start talk failure"));
                talkHandle = 0;
            } else {
                talkState = 2;
                soundState = 1;
            }
            return;
        case EMSG_DEV_STOP_TALK:
            talkState = 0;
            soundState = 0;
            return;
        case EMSG_START_PLAY:
            OnStartAnswer(msg);
            return;
        case EMSG_PAUSE_PLAY:
            ProgressHud::Shared().Dismiss();
            if (playStatu == 2) {
                playStatu = 1;
                ShowPlayState(false);
            } else if (playStatu == 1) {
                ShowPlayState(true);
                playStatu = 2;
            }
            return;
        case EMSG_START_RECORD:
            if (msg->param1 != 0) return;
            btnRecord_->SetBackgroundImage("composer_cut.png");
            recordState = 1;
            return;
        case EMSG_STOP_RECORD:
            recordState = 0;
            if (msg->param1 != 0)
                ProgressHud::Shared().ShowError(GUI::GUI_TS("Record Error"));
            else
                ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Record_success"));
            return;
        case EMSG_SNAP_IMAGE:
            if (msg->seq == kAutoSnapSeq) return;
            if (msg->param1 == 0)
                ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("capture_success"));
            else
                ProgressHud::Shared().ShowError(GUI::GUI_TS("Catch_image_failed"));
            return;
        case EMSG_ON_PLAY_INFO:
            if (progress) progress->cannel();
            if (KIV_GetIntAttr(msg->sender, kPlayerAttrState) < 0) return;
            if (msg->param1 == LiveCodes::kPasswordNotValid) {
                // The player is ended by its handle (a channel number cannot name it).
                if (handle > 0) KIV_MediaStop(handle, 0);
                handle = 0;
                ShowPasswordAlert(kNewPasswordTag);
            } else if (msg->param1 < 0) {
                Teardown();
            }
            return;
        case EMSG_ON_PLAY_DISCONNECT:
            if (RootScreen()) RootScreen()->postDismissNotification();
            return;
        case EMSG_ON_PLAY_RESTARTED:
            videoView_->activityIndicatorView()->StopAnimating();
            ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Reconnect_success"));
            return;
        case EMSG_ON_BUFFER_BEGIN:
            AppLog("Buffer begin.....");
            return;
        case EMSG_ON_BUFFER_END:
            OnBufferEnd(msg);
            return;
        default:
            return;
    }
}
