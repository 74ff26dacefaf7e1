#include "app/live/MonitorViewController.h"

#include <cmath>
#include <cstring>

#include "app/devices/records/DeviceRecords.h"
#include "app/settings/SettingViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/MZ_PRPB_AlertView.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/Microphone.h"
#include "platform/Storage.h"
#include "platform/Toast.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {
constexpr double kNavTop = kStatusBarHeight;
constexpr double kNavHeight = 40;
constexpr double kPictureTop = kNavTop + kNavHeight;
constexpr double kToolBarHeight = 56;
constexpr double kToolButton = 38;
constexpr int kPlayerAttrState = 1;  // a player's int attribute read on 5508
constexpr int kRecordMinTicks = 3;   // a stop needs more ticks than this
constexpr int64_t kCaptureAgainMs = 300;
constexpr const char* kTipsClosedKey = "MZ_SHOW_TIPS_CLOSED";

std::string TalkText(const char* action) {
    return std::string(R"({"Name":"OPTalk","OPTalk":{"Action":")") + action +
           R"("},"SessionID":"0x00000002"})";
}

// The device is told to pause or resume its own sound upload.
void SendTalkAction(int hWnd, const std::string& serial, const char* action) {
    const std::string text = TalkText(action);
    KIV_DevCmdGeneral(hWnd, serial.c_str(), DEVPTL_TALK_REQ, action, 0, 0, text.c_str(), 0, 0, 0);
}

// The end of a PTZ step. It carries what it needs, so it runs (and the
// camera stops) even when the screen has gone meanwhile.
void StopSwipe(int hWnd, const std::string& serial, const std::weak_ptr<ImageView>& arrow) {
    KIV_DevPTZControl(hWnd, serial.c_str(), 0, 1, 1, MonitorViewController::kPtzSpeed, 0);
    MonitorViewController::PtzReady() = true;
    if (auto a = arrow.lock()) a->SetHidden(true);
}

std::string TalkImage(bool selected) {
    const bool zh = LoginShowControl::getInstance().languageIsChinese();
    return std::string("voice_mail_talk_") + (selected ? "selected" : "normal") + (zh ? "" : "(1)") + ".png";
}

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
    if (time) time->Invalidate();
}

bool& MonitorViewController::PtzReady() {
    static bool ready = true;
    return ready;
}

Transform& MonitorViewController::StartTransform() {
    static Transform t;
    return t;
}

std::weak_ptr<MonitorViewController> MonitorViewController::Weak() {
    return std::static_pointer_cast<MonitorViewController>(shared_from_this());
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
    videoStatu = 0;
    playViewHeight = kScreenWidth * 3 * 0.25;
    propation = false;
    ifpause = false;

    movieModal = &MovieModal::sharedMovieModal();
    movieModal->setFilePathArray(MovieModal::ReadPathList(MovieModal::PictureListFile()));
    movieModal->setMovieFilePatnArray(MovieModal::ReadPathList(DealInternet::movieFilePath()));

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
    // The bar is the screen's white: a dark back arrow, as dark as its title.
    btnBack_ = MakeButton({0, 0, 60, kNavHeight}, "black_back.png");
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
    std::weak_ptr<MonitorViewController> weak = Weak();
    pinch_ = std::make_shared<PinchGestureRecognizer>([weak](GestureRecognizer& g) {
        if (auto s = weak.lock()) s->pinchGR(static_cast<PinchGestureRecognizer&>(g));
    });
    AddGestureRecognizer(*videoView_, pinch_);
    SetTouchResponder(v,
                      std::weak_ptr<TouchResponder>(std::static_pointer_cast<TouchResponder>(weak.lock())));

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
    btnSound_->AddTarget(self, kTouchUpInside, [this](Control&) { btnVoiceClicked(); });
    btnSnap_ = tool(1, "new_monitor_cap_normal.png");
    btnSnap_->AddTarget(self, kTouchUpInside, [this](Control&) { btnCaptureClicked(); });
    btnPause_ = tool(2, "new_pouse.png");
    btnPause_->AddTarget(self, kTouchUpInside, [this](Control&) { btnClicked(); });
    btnRecord_ = tool(3, "new_record_normal.png");
    btnRecord_->AddTarget(self, kTouchUpInside, [this](Control&) { btnRecordClicked(); });
    btnStream_ = tool(4, "");
    btnStream_->SetBackgroundImage("clear_normal.png");
    btnStream_->SetTitleFont(Font::System(11));
    btnStream_->SetTitleColor(Color::RGB(42, 111, 189));  // dark blue on the button's light plate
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
    btnTalk_->AddTarget(self, kTouchDown, [this](Control&) { singleTalkAction(); });
    // A touch taken away ends talking as a release does.
    btnTalk_->AddTarget(self, kTouchUpInside | kTouchUpOutside | kTouchCancel,
                        [this](Control&) { singleStopTalkAction(); });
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
    BuildOptionPanel(v);
}

void MonitorViewController::BuildOptionPanel(View& v) {
    std::weak_ptr<void> self = weak_from_this();
    optionPanel_ = std::make_shared<View>(Rect{kScreenWidth - 110, kPictureTop + 40, 100, 150});
    optionPanel_->SetHidden(true);  // no action of the screen shows it
    lamp_ = std::make_shared<ImageView>(Rect{30, 0, 40, 40}, "lightNormal.png");
    optionPanel_->AddSubview(lamp_);
    auto button = [&](int code, double y, const char* image) {
        auto b = MakeButton({25, y, 50, 50}, image);
        b->SetCornerRadius(25);
        b->AddTarget(self, kTouchDown, [this, code](Control&) { OptionPressed(code); });
        // Released however the touch ends, so the device never keeps a held code.
        b->AddTarget(self, kTouchUpInside | kTouchUpOutside | kTouchCancel,
                     [this, code](Control&) { OptionReleased(code); });
        optionPanel_->AddSubview(b);
        return b;
    };
    optionA_ = button(kOptionCodeA, 45, "round_a.png");
    optionB_ = button(kOptionCodeB, 100, "round_b.png");
    v.AddSubview(optionPanel_);
}

namespace {
void SendOption(int hWnd, const std::string& serial, int code, int state) {
    uint8_t data[8];
    for (int i = 0; i < 4; i++) {
        data[i] = static_cast<uint8_t>(static_cast<uint32_t>(code) >> (8 * i));
        data[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(state) >> (8 * i));
    }
    KIV_DevOptionArgs(hWnd, serial.c_str(), MonitorViewController::kOptionType, data, sizeof data, 0, 0, 0,
                      "", 0);
}
}  // namespace

void MonitorViewController::OptionPressed(int code) {
    lamp_->SetImage("Highlight.png");
    optionHeld_ = code;
    SendOption(MsgHandle(), deviceMac, code, 0);
}

void MonitorViewController::OptionReleased(int code) {
    if (optionHeld_ != code) return;  // once per press
    optionHeld_ = 0;
    lamp_->SetImage("lightNormal.png");
    SendOption(MsgHandle(), deviceMac, code, 1);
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
    if (videoStatu != 0 && handle > 0) KIV_MediaStopRecord(handle, 0);
    if (time) time->Invalidate();
    EndTalk();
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
    // On a mobile network under a cloud login the recordings' data cost is
    // told first; a confirm opens the record day list instead.
    static constexpr const char* kTipsClosedKey = "MZ_SHOW_2G_3G_RECORD_TIPS_CLOSED";
    const std::string net = DealInternet::getNetworkStatue();
    if (!UserDefaults::Standard().BoolForKey(kTipsClosedKey) && (net == "2G" || net == "3G") &&
        LoginShowControl::getInstance().getLoginType() == 0) {
        auto tip = MZ_PRPB_AlertView::initWithFrame();
        std::weak_ptr<MZ_PRPB_AlertView> weakTip = tip;
        std::weak_ptr<ViewController> weak = weak_from_this();
        auto remember = [weakTip](bool selected) {
            UserDefaults::Standard().SetBool(kTipsClosedKey, selected);
            UserDefaults::Standard().Synchronize();
            if (auto t = weakTip.lock()) t->myDismiss();
        };
        tip->setMyConfirmBtnBlock([this, weak, remember](bool selected) {
            remember(selected);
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
        if (voiceStatu == 1) {
            if (talkHandle == 0)
                talkHandle = std::max(0, KIV_DevStartTalk(MsgHandle(), deviceMac.c_str(), 0));
            KIV_MediaSetSound(talkHandle, 100, 0);
        }
    }
}

void MonitorViewController::EndTalk() {
    if (record) {
        record->stopRecode();
        record->isTalk = false;
        record.reset();
    }
    if (talkHandle != 0) KIV_DevStopTalk(talkHandle);
    talkHandle = 0;
}

void MonitorViewController::ViewWillDisappear(bool animated) {
    ConfigControllerBase::ViewWillDisappear(animated);
    EndTalk();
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
        const char* key = LiveStartErrorKey(code);
        if (code == kPlayFailed) progress = nullptr;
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
                talkStatus = 2;
                voiceStatu = 1;
            }
            return;
        case EMSG_DEV_STOP_TALK:
            talkStatus = 0;
            voiceStatu = 0;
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
            OnRecordStarted(msg);
            return;
        case EMSG_STOP_RECORD:
            OnRecordStopped(msg);
            return;
        case EMSG_SNAP_IMAGE:
            OnSnapshot(msg);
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

// ---- sound and talk ----

void MonitorViewController::btnVoiceClicked() {
    if (voiceStatu == 1) {
        if (record) {
            record->stopRecode();
            record->isTalk = false;
            record.reset();
        }
        if (talkHandle != 0) KIV_DevStopTalk(talkHandle);
        talkHandle = 0;
        talkStatus = 0;
        btnSound_->SetImage("new_audio_disable_normal.png");
        voiceStatu = 0;
        return;
    }
    if (talkHandle == 0) talkHandle = std::max(0, KIV_DevStartTalk(MsgHandle(), deviceMac.c_str(), 0));
    KIV_MediaSetSound(talkHandle, 100, 0);
    btnSound_->SetImage("new_audio_selected.png");
    voiceStatu = 1;
}

void MonitorViewController::singleTalkAction() {
    if (talkStatus == 1) return;
    if (!record) record = std::make_unique<Recode>();
    record->isTalk = true;
    record->startRecode();
    if (talkHandle == 0) {
        talkHandle = std::max(0, KIV_DevStartTalk(MsgHandle(), deviceMac.c_str(), 0));
        talkStatus = 1;
    }
    SendTalkAction(MsgHandle(), deviceMac, "PauseUpload");
    KIV_MediaSetSound(talkHandle, 0, 0);
    btnTalk_->SetImage(TalkImage(true));
    btnSound_->SetImage("new_audio_disable_selected.png");
    voiceStatu = 1;
}

void MonitorViewController::singleStopTalkAction() {
    KIV_MediaSetSound(talkHandle, 100, 0);
    // Half a second later the microphone goes quiet and the device sends its
    // sound again, also when the screen has gone meanwhile.
    std::weak_ptr<MonitorViewController> weak = Weak();
    const int hWnd = MsgHandle();
    const std::string serial = deviceMac;
    RunLoop::Main().PostDelayed(kPtzStepMs, [weak, hWnd, serial] {
        auto self = weak.lock();
        if (self && self->record) self->record->isTalk = false;
        SendTalkAction(hWnd, serial, "ResumeUpload");
        if (self) self->talkStatus = 0;
    });
    btnTalk_->SetImage(TalkImage(false));
    btnSound_->SetImage("new_audio_selected.png");
}

// ---- recording and snapshots ----

void MonitorViewController::WithTip(std::function<void()> then) {
    if (UserDefaults::Standard().BoolForKey(kTipsClosedKey)) {
        then();
        return;
    }
    auto tip = MZ_PRPB_AlertView::initWithFrame();
    std::weak_ptr<MZ_PRPB_AlertView> weakTip = tip;
    tip->setMyConfirmBtnBlock([weakTip, then](bool selected) {
        if (auto t = weakTip.lock()) t->myDismiss();
        UserDefaults::Standard().SetBool(kTipsClosedKey, selected);
        UserDefaults::Standard().Synchronize();
        then();
    });
    tip->initWithTitle(GUI::GUI_TS("Vital_Tip"), GUI::GUI_TS("Socket_Capture_Prompt"),
                       GUI::GUI_TS("No_Tips_Again"));
    tip->myShowInView(*GetView());
}

void MonitorViewController::btnRecordClicked() {
    std::weak_ptr<MonitorViewController> weak = Weak();
    WithTip([weak] {
        if (auto s = weak.lock()) s->beginRecord();
    });
}

void MonitorViewController::beginRecord() {
    if (videoStatu == 1) {
        if (timecutRecord > kRecordMinTicks)
            KIV_MediaStopRecord(handle, 0);
        else
            ProgressHud::Shared().ShowError(
                GUI::GUI_TS("Shorter than 5 seconds of video,will not be able to play"));
        return;
    }
    _moviePath = DealInternet::getRecordMp4FilePath() + "/" + DealInternet::getSystemTimeString() + ".mp4";
    AppLog("record to " + _moviePath);
    KIV_MediaStartRecord(handle, _moviePath.c_str(), 0);
}

void MonitorViewController::RecordTick() {
    const int shown = timecutRecord++;
    btnRecord_->SetTitle(std::to_string(shown) + "'");
    btnRecord_->SetTitleFont(Font::System(shown < 200 ? 16 : 12));
}

void MonitorViewController::OnRecordStarted(SWndMsg* msg) {
    if (msg->param1 != 0) return;
    if (time) time->Invalidate();
    std::weak_ptr<MonitorViewController> weak = Weak();
    time = Timer::Schedule(1000, true, [weak](Timer&) {
        if (auto s = weak.lock()) s->RecordTick();
    });
    btnRecord_->SetBackgroundImage("composer_cut.png");
    videoStatu = 1;
    time->Fire();
}

void MonitorViewController::OnRecordStopped(SWndMsg* msg) {
    if (msg->param1 != 0) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Record Error"));
        return;
    }
    if (time) time->Invalidate();
    time.reset();
    videoStatu = 0;
    LoginShowControl::getInstance().setCaptureType(1);
    ProgressHud::Shared().ShowSuccess("");
    btnRecord_->SetBackgroundImage("");
    btnRecord_->SetImage("new_record_normal.png");
    btnRecord_->SetTitle("");
    if (msg->szStr && msg->szStr[0]) MovieModal::AppendPath(DealInternet::movieFilePath(), msg->szStr);
    timecutRecord = 0;
    ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Record_success"));
}

void MonitorViewController::btnCaptureClicked() {
    if (canCapture) return;
    std::weak_ptr<MonitorViewController> weak = Weak();
    WithTip([weak] {
        if (auto s = weak.lock()) s->beginCapture();
    });
}

void MonitorViewController::beginCapture() {
    if (MusicPlayer::Volume() > 0) GUI::effect(0);
    std::weak_ptr<ImageView> flash = flash_;
    flash_->SetFrame(videoView_->Bounds());
    View::Animate(0.1, [flash] {
        if (auto f = flash.lock()) f->SetAlpha(0.5);
    });
    RunLoop::Main().PostDelayed(200, [flash] {
        View::Animate(0.1, [flash] {
            if (auto f = flash.lock()) f->SetAlpha(0);
        });
    });
    canCapture = true;
    const std::string path = DealInternet::getCaptureImagePath();
    KIV_MediaSnapImage(handle, path.c_str(), 0);
}

void MonitorViewController::OnSnapshot(SWndMsg* msg) {
    const std::string path = msg->szStr ? msg->szStr : "";
    if (msg->seq == kAutoSnapSeq) {
        canCapture = false;
        if (msg->param1 == 0 && !path.empty())
            MovieModal::AppendPath(DealInternet::getAutoSnapPath() + "/snap.plist", path);
        return;
    }
    if (msg->param1 != 0) {
        canCapture = false;
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Catch_image_failed"));
        return;
    }
    ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("capture_success"));
    LoginShowControl::getInstance().setCaptureType(1);
    if (!path.empty()) MovieModal::AppendPath(MovieModal::PictureListFile(), path);
    std::weak_ptr<MonitorViewController> weak = Weak();
    RunLoop::Main().PostDelayed(kCaptureAgainMs, [weak] {
        if (auto s = weak.lock()) s->canCapture = false;
    });
}

// ---- pan, tilt and zoom ----

void MonitorViewController::createDirectionView(int arrow) {
    struct Arrow {
        const char* image;
        double x, y;
    };
    const double w = videoView_->Bounds().width, h = videoView_->Bounds().height;
    const Arrow table[] = {{"up_selected.png", w / 2 - 30, 30},
                           {"down_selected.png", w / 2 - 30, h - 90},
                           {"left_selected.png", 30, h / 2 - 30},
                           {"right_selected.png", w - 90, h / 2 - 30}};
    if (arrow >= 1 && arrow <= 4) {
        if (!directionImgV) {
            directionImgV = std::make_shared<ImageView>(Rect{0, 0, 60, 60});
            videoView_->AddSubview(directionImgV);
        }
        const Arrow& a = table[arrow - 1];
        directionImgV->SetHidden(false);
        directionImgV->SetFrame({a.x, a.y, 60, 60});
        directionImgV->SetImage(a.image);
    }
    std::weak_ptr<ImageView> weakArrow = directionImgV;
    const int hWnd = MsgHandle();
    const std::string serial = deviceMac;
    RunLoop::Main().PostDelayed(kPtzStepMs,
                                [hWnd, serial, weakArrow] { StopSwipe(hWnd, serial, weakArrow); });
}

bool MonitorViewController::TouchesBegan(View&, Point w) {
    const Point p = videoView_->ConvertFromWindow(w);
    slType.m_startPoint = p;
    const Rect b = videoView_->Bounds();
    slType.canMove = p.x > 0 && p.x < b.width && p.y > 0 && p.y < b.height;
    beginPoint = frameView_->ConvertFromWindow(w);
    slType.beginCenterPoint = videoView_->Center();
    return true;
}

void MonitorViewController::checkTouchPointRect() {
    const Rect f = videoView_->Frame();
    if (!(f.x < 0 && f.MaxX() > kScreenWidth)) slType.canMoveX = false;
    if (!(f.y <= 0 && f.MaxY() >= playViewHeight)) slType.canMoveY = false;
}

void MonitorViewController::TouchesMoved(View&, Point w) {
    if (swipeStatus != kSwipeZoom || !slType.canMove) return;
    const Point p = frameView_->ConvertFromWindow(w);
    slType.movedX = static_cast<int32_t>(std::trunc(p.x - beginPoint.x));
    slType.movedY = static_cast<int32_t>(std::trunc(p.y - beginPoint.y));
    checkTouchPointRect();
    const Point c = videoView_->Center();
    videoView_->SetCenter({slType.canMoveX ? slType.beginCenterPoint.x + slType.movedX : c.x,
                           slType.canMoveY ? slType.beginCenterPoint.y + slType.movedY : c.y});
    const Point v = videoView_->ConvertFromWindow(w);
    slType.m_singleTap =
        std::fabs(v.x - slType.m_startPoint.x) <= 10 && std::fabs(v.y - slType.m_startPoint.y) <= 10;
}

void MonitorViewController::TouchesEnded(View&, Point w) {
    if (swipeStatus == kSwipeZoom) {
        // The enlarged picture covers the area again.
        std::weak_ptr<View> weakView = videoView_;
        const double H = playViewHeight;
        View::Animate(0.2, [weakView, H] {
            auto v = weakView.lock();
            if (!v) return;
            Rect f = v->Frame();
            if (f.x >= 0)
                f.x = -1;
            else if (f.x <= kScreenWidth - f.width)
                f.x = kScreenWidth - f.width + 1;
            if (f.y >= 0)
                f.y = -1;
            else if (f.y <= H - f.height)
                f.y = H - f.height + 1;
            v->SetFrame(f);
        });
        slType.canMoveX = slType.canMoveY = true;
        return;
    }
    const Point e = frameView_->ConvertFromWindow(w);
    if (std::abs(std::trunc(e.x) - std::trunc(beginPoint.x)) < kSwipeThreshold &&
        std::abs(std::trunc(e.y) - std::trunc(beginPoint.y)) < kSwipeThreshold)
        return;  // a tap
    if (slType.m_singleTap) {
        slType.m_singleTap = false;
        return;
    }
    const Point P = videoView_->ConvertFromWindow(w), S = slType.m_startPoint;
    const double dx = std::trunc(std::fabs(P.x - S.x));
    int arrow = 0;  // 1 up, 2 down, 3 left, 4 right
    if (P.x > S.x && P.y < S.y)
        arrow = P.y < S.y - dx ? 1 : 4;
    else if (P.x > S.x && P.y > S.y)
        arrow = P.y < S.y + dx ? 4 : 2;
    else if (P.x < S.x && P.y < S.y)
        arrow = P.y < S.y - dx ? 1 : 3;
    else if (P.x < S.x && P.y > S.y)
        arrow = P.y < S.y + dx ? 3 : 2;
    if (arrow == 0) return;
    static const char* const kWords[] = {"", "up", "down", "left", "right"};
    AppLog(std::string("swipe ") + kWords[arrow]);
    if (!PtzReady()) return;
    PtzReady() = false;
    createDirectionView(arrow);
    KIV_DevPTZControl(MsgHandle(), deviceMac.c_str(), 0, arrow - 1, 0, kPtzSpeed, 0);
}

void MonitorViewController::pinchGR(PinchGestureRecognizer& g) {
    slType.canMoveX = slType.canMoveY = true;
    switch (g.State()) {
        case GestureState::Began:
            StartTransform() = videoView_->GetTransform();
            swipeStatus = kSwipeZoom;
            return;
        case GestureState::Changed: {
            const Transform t = videoView_->GetTransform();
            if (std::fabs(t.c) < 0.00001) {
                if (t.a > 3 && g.Scale() > 1) return;  // about three times at most
                if (t.a <= 1 && g.Scale() < 1) {
                    swipeStatus = 0;  // never smaller than the area
                    return;
                }
            }
            videoView_->SetTransform(StartTransform().Scaled(g.Scale(), g.Scale()));
            videoView_->SetCenter({kScreenWidth / 2, playViewHeight / 2});
            AppLog("pinch scale " + std::to_string(g.Scale()) + " a " +
                   std::to_string(videoView_->GetTransform().a));
            return;
        }
        case GestureState::Ended: {
            const Rect f = videoView_->Frame();
            if (f.width < kScreenWidth || f.height < playViewHeight) {
                swipeStatus = 0;
                std::weak_ptr<View> weakView = videoView_;
                const double H = playViewHeight;
                View::Animate(0.1, [weakView, H] {
                    if (auto v = weakView.lock()) {
                        v->SetTransform(Transform::Identity());
                        v->SetFrame({0, 0, kScreenWidth, H});
                        v->SetCenter({kScreenWidth / 2, H / 2});
                    }
                });
            }
            return;
        }
        default:
            return;
    }
}
