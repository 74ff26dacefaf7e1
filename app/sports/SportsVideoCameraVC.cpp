#include "app/sports/SportsVideoCameraVC.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/devices/records/DeviceRecords.h"
#include "app/live/channel/MovieModal.h"
#include "app/settings/SettingViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/NetStateDetectTool.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Orientation.h"
#include "platform/Platform.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {
constexpr double W = kScreenWidth;
constexpr double H = kScreenHeight;
constexpr double S = kStatusBarHeight;
constexpr double kFullHeight = H + 20 - S;  // the screen's view in full screen
constexpr double kPortraitHeight = H + 20 - S - 44;
constexpr double kPlayTop = 90;
constexpr int kSceneLive = 1;
constexpr int kSportsCamera = 8;
constexpr int kStatusReadMs = 5000;
constexpr int kSnapCommandId = 2016;  // the camera's "ManualSnapMode" command (not the version request)
constexpr int kStorageModeWrite = 18;
constexpr const char* kChangePswClosedKey = "MZ_SHOW_ChangePsw_CLOSED";
constexpr const char* k2G3GClosedKey = "MZ_SHOW_2G_3G_RECORD_TIPS_CLOSED";
constexpr const char* kGuideReadKey = "ifread8";
}  // namespace

int SecondsToSystemTime(time_t seconds, SDK_SYSTEM_TIME* out) {
    if (!out) return 0;
    struct tm t {};
    localtime_r(&seconds, &t);
    out->year = t.tm_year + 1900;
    out->month = t.tm_mon + 1;
    out->day = t.tm_mday;
    out->wday = 0;
    out->hour = t.tm_hour;
    out->minute = t.tm_min;
    out->second = t.tm_sec;
    out->isdst = 0;
    return 1;
}

SportsVideoCameraVC::SportsVideoCameraVC() {
    MakeParts();
}

// The parts live and die with the screen: their hooks reach it directly.
void SportsVideoCameraVC::MakeParts() {
    SportsCameraStatus::Hooks status;
    status.addConfig = [this](std::shared_ptr<CfgParam> p) { AddConfig(std::move(p)); };
    status.getConfig = [this](const std::string& name) { return GetConfig(name); };
    status.setConfig = [this](const std::string& name) { return SetConfig(name); };
    status.msgHandle = [this] { return MsgHandle(); };
    status.slowMotionAbility = [this](bool quarter) { createscrollview5(quarter); };
    status.streamChoice = [this] { return segmentC ? segmentC->SelectedSegmentIndex() : -1; };
    status.playStream = [this](int stream) { startRealPlayWithStream(stream); };
    camera_ = std::make_shared<SportsCameraStatus>(std::move(status));

    SportsShootingPanel::Hooks shooting;
    shooting.msgHandle = [this] { return MsgHandle(); };
    shooting.sessionText = [this] { return camera_->SessionText(); };
    shooting.wheelsEnabled = [this](bool enabled) {
        if (wheels_) wheels_->SetWheelsEnabled(enabled);
    };
    shooting.hideToolBars = [this] {
        if (tool) tool->SetHidden(true);
        if (tool2) tool2->SetHidden(true);
    };
    shooting.stopPlayer = [this] { StopPlayer(); };
    shooting.playStream = [this](int stream) { slowActionPlay(stream); };
    shooting.restartLive = [this] { startRealPlayWithStream(1); };
    shooting_ = std::make_shared<SportsShootingPanel>(std::move(shooting));
}

SportsVideoCameraVC::~SportsVideoCameraVC() {
    // The player, talk and any recording end with the screen.
    if (play_.handle > 0) KIV_MediaStop(play_.handle, 0);
    play_.handle = 0;
    if (play_.talkHandle != 0) KIV_DevStopTalk(play_.talkHandle);
    play_.talkHandle = 0;
    if (progress) progress->cannel();
    if (play_.timer) play_.timer->Invalidate();
    if (_gView) _gView->setDelegate({});
    if (observingOrientation_ && Platform::Exists()) DeviceOrientationSource::EndGeneratingNotifications();
    // The screen may die with the platform, after the application object:
    // only the notification centre is still reached here.
    if (Platform::Exists()) NotificationCenter::Default().RemoveObserver(this);
}

std::weak_ptr<SportsVideoCameraVC> SportsVideoCameraVC::Weak() {
    return std::static_pointer_cast<SportsVideoCameraVC>(shared_from_this());
}

// ---- the shell's calls ----

void SportsVideoCameraVC::resignNSNotification() {
    auto& nc = NotificationCenter::Default();
    // Registered again each time the shell hands the screen out: one
    // observer per name, so that a notice runs its handler once.
    for (const char* name : {kOrientationDidChange, AppNotification::kNFDevListUpdate, "ZVModeSwitch"})
        nc.RemoveObserver(this, name);
    ObserveOrientation();
    nc.AddObserver(this, AppNotification::kNFDevListUpdate, [this](const Notification& n) {
        auto m = NSMessage::From(n);
        if (m && m->obj) NFDevListUpdate(static_cast<const SDBDeviceInfo*>(m->obj));
    });
    nc.AddObserver(this, "ZVModeSwitch", [this](const Notification& n) {
        if (const auto* rec = std::any_cast<SWndMsg*>(&n.object)) ZVModeSwitch(*rec);
    });
}

void SportsVideoCameraVC::ObserveOrientation() {
    auto& nc = NotificationCenter::Default();
    nc.RemoveObserver(this, kOrientationDidChange);
    nc.AddObserver(this, kOrientationDidChange, [this](const Notification& n) {
        if (const int* o = std::any_cast<int>(&n.object))
            orientationChanged(*o);
        else
            orientationChanged(DeviceOrientationSource::Current());
    });
}

void SportsVideoCameraVC::removeNotification() {
    NotificationCenter::Default().RemoveObserver(this);
}

void SportsVideoCameraVC::postRecord() {
    RunLoop::Main().PostDelayed(500, [] { LoginShowControl::getInstance().setViewControllerTag(-1); });
}

void SportsVideoCameraVC::personalDelegateLoginOut() {
    LoginShowControl::getInstance().setSocketTypeWithValue(-1);
    DealInternet::checkSSID(DealInternet::getCurrent_SSID());
    if (IRootScreen* root = RootScreen()) {
        root->sysLogout();
        root->presentLoignViewNormally();
    }
}

// ---- notices ----

void SportsVideoCameraVC::NFDevListUpdate(const SDBDeviceInfo* rec) {
    if (!rec || LoginShowControl::getInstance().getLoginType() != 1) return;
    deviceMac_ = kCameraAddress;
    const SDBDeviceInfo copy = *rec;  // the notice's record lives only during the post
    if (AppShared()) AppShared()->UpdateDevicesInfo(&copy, 1);
    const std::string serial = SDB_TEXT(copy, Devmac);
    AppLog("KIV_DevGetAttr55555 " + serial);
    AddConfig(std::make_shared<CfgParam>("SystemInfo", serial, -1, &sysInfo_, true, false));
    GetConfig();
    startPlay(0);
    if (copy.loginPsw[0] == 0 && !UserDefaults::Standard().BoolForKey(kChangePswClosedKey)) {
        if (!_alertView) {
            _alertView = MZ_PRPB_AlertView::initWithFrame();
            _alertView->setMyDelegate(
                std::dynamic_pointer_cast<MZ_PRPB_AlertView_Delegate>(shared_from_this()));
            _alertView->SetTag(kChangePswTipTag);
        }
        _alertView->initWithTitle(GUI::GUI_TS("network_prompt"), GUI::GUI_TS("Please_change_Psd"),
                                  GUI::GUI_TS("No_Tips_Again"), 1);
        _alertView->myShowInView(*GetView());
        GetView()->BringSubviewToFront(_alertView.get());
    }
}

void SportsVideoCameraVC::ZVModeSwitch(const SWndMsg* msg) {
    if (!msg || msg->id != EMSG_DEV_GET_CONFIG_JSON || msg->param1 < 1 || !msg->szStr ||
        std::strcmp(msg->szStr, "ZVModeSwitch") != 0)
        return;
    auto json = XValue::ToDictionary(msg->pObject);
    if (!json) return;
    LoginShowControl::getInstance().setDeviceSceneType(
        XValue::GetIntValue2(json, "ZVModeSwitch", "ModeIndex"));
}

void SportsVideoCameraVC::btnClickedWithBoolValueIfSelected(bool selected) {
    if (!_alertView || _alertView->Tag() != kChangePswTipTag) return;
    UserDefaults::Standard().SetBool(kChangePswClosedKey, selected);
    UserDefaults::Standard().Synchronize();
    _alertView->myDismiss();
}

void SportsVideoCameraVC::btnClickedWithBoolValueIfSelectedAndOperation(bool selected, bool) {
    UserDefaults::Standard().SetBool(k2G3GClosedKey, selected);
    UserDefaults::Standard().Synchronize();
    if (_alertView) _alertView->myDismiss();
}

void SportsVideoCameraVC::networkchange() {
    Application::Shared().SetIdleTimerDisabled(false);
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    if (play_.videoStatu == 1 && play_.handle > 0) KIV_MediaStopRecord(play_.handle, 0);
    EndTalk();
    StopPlayer();
    if (_gView) {
        _gView->setDelegate({});
        _gView->RemoveFromSuperview();
        _gView.reset();
    }
    if (directionImgV) directionImgV->SetImage("");
    if (progress) progress->cannel();
    auto center = std::make_shared<PersonalCenterViewController>();
    center->delegate = std::dynamic_pointer_cast<personalDelegate>(shared_from_this());
    std::weak_ptr<PersonalCenterViewController> weak = center;
    PresentViewController(center, false, [weak] {
        if (auto c = weak.lock()) c->btnSelectedLoginOut();
    });
}

// ---- life cycle ----

void SportsVideoCameraVC::LoadView() {
    SetView(std::make_shared<View>(Rect{0, 0, W, H}));
}

void SportsVideoCameraVC::ViewDidLoad() {
    ConfigControllerBase::ViewDidLoad();
    NotificationCenter::Default().AddObserver(this, AppNotification::kOrvendalNetDetectNotification,
                                              [this](const Notification&) { networkchange(); });
    if (AppShared()) AppShared()->setPushSerial(kCameraAddress);
    play_.mediaType = 0;
    play_.isclickAPLogin = false;
    play_.wifiIsChanged = false;
    LoginShowControl::getInstance().setLoginDeviceType(kSportsCamera);
    if (auto* nav = GetNavigationController()) nav->SetNavigationBarHidden(true);
    Application::Shared().SetIdleTimerDisabled(true);
    play_.handle = -1;
    play_.playStatu = 0;
    play_.videoStatu = 0;
    play_.voiceStatu = 0;
    _playViewHeight = W * 9 / 16;
    play_.ifpause = false;
    View& v = *GetView();

    auto bg = std::make_shared<View>(Rect{0, 0, W, H});
    bg->SetBackgroundColor(Color::RGB(250, 250, 250));
    v.AddSubview(bg);

    // Title bar.
    auto bar = std::make_shared<ImageView>(Rect{0, 20, W, 40}, "未标题-1(3).png");
    bar->SetUserInteractionEnabled(true);
    bar->SetBackgroundColor(Color::RGB(31, 166, 148));
    bar->AddSubview(std::make_shared<ImageView>(Rect{10, 4.5, 35, 35}, "未标题-2(4).png"));
    bar->AddSubview(std::make_shared<ImageView>(Rect{W - 45, 0, 45, 45}, "设置.png"));
    auto title = std::make_shared<Label>(Rect{80, 0, W - 160, 40}, GUI::GUI_TS("monitor"));
    title->SetAlignment(TextAlignment::Center);
    title->SetTextColor(Color::White());
    bar->AddSubview(title);
    btnBack = std::make_shared<Button>(Rect{0, 0, 80, 40});
    btnBack->SetTag(kBackButtonTag);
    btnBack->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnBackClicked(); });
    bar->AddSubview(btnBack);
    btnSet = std::make_shared<Button>(Rect{W - 80, 0, 80, 40});
    btnSet->SetTag(kSettingsButtonTag);
    btnSet->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnSetClicked(); });
    bar->AddSubview(btnSet);
    v.AddSubview(bar);

    pview = std::make_shared<View>(Rect{0, kPlayTop, W, _playViewHeight});
    pview->SetBackgroundColor(Color::Gray(0.5));
    v.AddSubview(pview);
    playviewMaxHeight = static_cast<int32_t>(kPlayTop + _playViewHeight);

    MovieModal& movies = MovieModal::sharedMovieModal();
    movies.setFilePathArray(MovieModal::ReadPathList(MovieModal::PictureListFile()));
    movies.setMovieFilePatnArray(MovieModal::ReadPathList(DealInternet::movieFilePath()));

    gesture_._viewZoomFlag = 0;
    getVideoChannel();
    deviceMac_ = kCameraAddress;

    // Video area.
    frameView = std::make_shared<View>(Rect{0, 0, W, _playViewHeight});
    frameView->SetClipsToBounds(true);
    playView = std::make_shared<View>(Rect{0, kPlayTop, W, _playViewHeight});
    auto placeholder = std::make_shared<View>(Rect{0, 0, W, _playViewHeight});
    placeholder->SetBackgroundColor(Color::RGB(250, 250, 250, 0.15));
    playView->AddSubview(placeholder);
    _btnPlay = std::make_shared<Button>(Rect{W / 2 - 30, _playViewHeight / 2 - 30, 60, 60});
    _btnPlay->SetEnabled(false);
    playView->AddSubview(frameView);
    if (play_._videoChan && play_._videoChan->videoView)
        frameView->InsertSubview(play_._videoChan->videoView, 0);
    frameView->AddSubview(_btnPlay);
    shooting_->BuildCountdownLabel(*playView, _playViewHeight);
    v.AddSubview(playView);

    camera_->BuildStatusRow(v);
    if (play_._videoChan) play_._videoChan->isSetting = false;
    play_.state = 0;

    // Stream choice (hidden; mirrors the stream in play).
    segmentC = std::make_shared<SegmentedControl>(
        std::vector<std::string>{GUI::GUI_TS("Fluent"), GUI::GUI_TS("SD"), GUI::GUI_TS("HD")},
        Rect{W - 150, kPlayTop + _playViewHeight + 5, 120, 25});
    segmentC->SetSelectedSegmentIndex(1);
    segmentC->SetTintColor(Color::RGB(31, 166, 148));
    segmentC->AddTarget(weak_from_this(), kValueChanged, [this](Control&) { segmentControlValueChanged(); });
    int wifiType = DealInternet::getNetworkStatue() == "WIFI" ? 0 : 1;
    const int netype = AppShared() ? AppShared()->Netype() : 0;
    play_.streamType = netype == 2 && wifiType == 0 ? 0 : 1;
    if (auto info = DealInternet::fetchSSIDInfo()) {
        auto ssid = info->find("SSID");
        if (ssid != info->end()) {
            AppLog("SSID: " + ssid->second.AsString());
            if (DealInternet::checkSSID(ssid->second.AsString())) play_.streamType = 0;
        }
    }
    segmentC->SetHidden(true);
    v.AddSubview(segmentC);
    auto decoration = std::make_shared<SegmentedControl>(
        std::vector<std::string>{" "}, Rect{W - 30, kPlayTop + _playViewHeight + 5, 25, 25});
    decoration->SetSelectedSegmentIndex(0);
    decoration->SetTintColor(Color::RGB(0, 200, 0));
    decoration->SetUserInteractionEnabled(false);
    decoration->SetHidden(true);
    v.AddSubview(decoration);

    shooting_->BuildBands(v, kPlayTop, _playViewHeight);

    createFunctionView();

    // The screen's own wheels: only wheel 5 is ever built, when the
    // camera's abilities arrive, and it stays hidden (function 0).
    {
        SportsWheels::Hooks hooks;
        std::weak_ptr<SportsVideoCameraVC> self = Weak();
        hooks.tapsAllowed = [self] {
            auto s = self.lock();
            return s && !s->shooting_->Running();
        };
        hooks.functionScrolled = [self](int, bool) {
            // The screen has no turn view of its own; the alert stays on top.
            auto s = self.lock();
            if (s && s->_alertView && s->_alertView->Superview())
                s->_alertView->Superview()->BringSubviewToFront(s->_alertView.get());
        };
        hooks.scrolled = [self] {
            if (auto s = self.lock()) s->gesture_.isScrolling = true;
        };
        hooks.settled = [self] {
            if (auto s = self.lock()) s->gesture_.isScrolling = false;
        };
        hooks.quarter = [self] {
            auto s = self.lock();
            return s && s->shooting_->SupportsQuarter();
        };
        hooks.functionFont = Font::System(15);
        hooks.fonts.fill(Font::System(15));
        const double y = playviewMaxHeight - 44 + (kFullHeight - playviewMaxHeight) / 5;
        wheels_ = std::make_shared<SportsWheels>(v, y, std::move(hooks));
    }
    shooting_->SetSupportsQuarter(true);
    gesture_.isScrolling = false;
    SetTouchResponder(v, std::dynamic_pointer_cast<TouchResponder>(shared_from_this()));

    // Guide buttons.
    _imageView = std::make_shared<ImageView>(Rect{W - 35 - 29, kPlayTop - 27, 29, 24}, "detail.png");
    _detailbtn = std::make_shared<Button>(Rect{W - 35 - 29, kPlayTop - 27, 29, 24});
    _imageView2 = std::make_shared<ImageView>(Rect{W - 35 - 24, kPlayTop - 27, 24, 24}, "detail2.png");
    _detailbtn2 = std::make_shared<Button>(Rect{W - 35 - 24, kPlayTop - 27, 24, 24});
    for (auto& b : {_detailbtn, _detailbtn2})
        b->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { gotonextVC(); });
    const auto read = UserDefaults::Standard().StringForKey(kGuideReadKey);
    const bool wasRead = read && *read == "no";
    _detailbtn2->SetHidden(!wasRead);
    _imageView2->SetHidden(!wasRead);
    _detailbtn->SetHidden(wasRead);
    _imageView->SetHidden(wasRead);
    for (auto& iv : {_imageView, _imageView2}) v.AddSubview(iv);
    for (auto& b : {_detailbtn, _detailbtn2}) v.AddSubview(b);
}

void SportsVideoCameraVC::ViewWillAppear(bool animated) {
    ConfigControllerBase::ViewWillAppear(animated);
    LoginShowControl::getInstance().setDeviceSceneType(kSceneLive);
    if (StatusBar::Orientation() == kOrientationLandscapeRight)
        showMainViewPlayLeft();
    else if (StatusBar::Orientation() == kOrientationLandscapeLeft)
        shouMainViewPlayRight();
    if (!observingOrientation_) {
        DeviceOrientationSource::BeginGeneratingNotifications();
        observingOrientation_ = true;
    }
    ObserveOrientation();
    NotificationCenter::Default().RemoveObserver(this, "ZVModeSwitch");
    NotificationCenter::Default().AddObserver(this, "ZVModeSwitch", [this](const Notification& n) {
        if (const auto* rec = std::any_cast<SWndMsg*>(&n.object)) ZVModeSwitch(*rec);
    });
    cancelclicked();
}

void SportsVideoCameraVC::ViewDidAppear(bool animated) {
    ConfigControllerBase::ViewDidAppear(animated);
    if (play_.isclickAPLogin) {
        play_.isclickAPLogin = false;
        return;
    }
    if (!AppShared() || AppShared()->GetDeviceCount() == 0) return;
    if (play_.playStatu == 3) {
        startRealPlayWithStream(1);
    } else {
        startPlay(0);
        play_.wifiIsChanged = false;
    }
    play_.playStatu = 1;
    play_.resignTime = 0;
}

void SportsVideoCameraVC::ViewWillDisappear(bool animated) {
    ConfigControllerBase::ViewWillDisappear(animated);
    removeNotification();
    if (observingOrientation_) {
        DeviceOrientationSource::EndGeneratingNotifications();
        observingOrientation_ = false;
    }
    EndTalk();
    if (play_.playStatu == 1) {
        play_.playStatu = 3;
        StopPlayer();
        play_.resignTime = static_cast<double>(WallMs()) / 1000.0;
        play_.isclickAPLogin = false;
    }
    NetStateDetectTool::shrareInstance().stopDetect();
}

void SportsVideoCameraVC::ViewDidDisappear(bool animated) {
    ConfigControllerBase::ViewDidDisappear(animated);
    if (play_.timer) play_.timer->Invalidate();
    play_.timer.reset();
}

void SportsVideoCameraVC::EndTalk() {
    if (play_.talkHandle != 0) KIV_DevStopTalk(play_.talkHandle);
    play_.talkHandle = 0;
    play_.talkStatus = 0;
}

void SportsVideoCameraVC::StopPlayer() {
    if (play_.handle > 0) KIV_MediaStop(play_.handle, 0);
    play_.handle = 0;
}

// ---- play ----

void SportsVideoCameraVC::getVideoChannel() {
    std::shared_ptr<Device> dev = AppShared() ? AppShared()->CurrentDevice() : nullptr;
    play_._videoChan = dev ? dev->videoChannel(0) : nullptr;
    if (!play_._videoChan) {
        play_._videoChan = DeviceChannel::initWithDeviceLoginID(0, 0, 0);
        play_._videoChan->deviceMac = kCameraAddress;
    }
}

void SportsVideoCameraVC::startPlay(int) {
    if (segmentC)
        segmentC->SetSelectedSegmentIndex(play_.streamType == 0 ? 2 : play_.streamType == 1 ? 1 : 0);
    startRealPlayWithStream(1);
}

void SportsVideoCameraVC::startRealPlayWithStream(int stream) {
    View& v = *GetView();
    if (!progress) {
        progress = ProgressView::Create({W / 2 - 50, _playViewHeight / 2 + 90 - 10, 100, 20});
        v.AddSubview(progress);
    }
    getVideoChannel();
    if (!_gView) {
        _gView = OpenGLView::Create({0, 0, W, _playViewHeight}, 0);
        frameView->InsertSubview(_gView, 0);
        shooting_->BuildFlash(_gView, _playViewHeight);
        if (!reStartBtn) {
            reStartBtn = std::make_shared<Button>(Rect{W / 2 - 30, _playViewHeight / 2 - 30, 60, 60});
            reStartBtn->SetBackgroundImage("new_play.png");
            // The button restarts the secondary stream (the button itself is no stream type).
            reStartBtn->AddTarget(weak_from_this(), kTouchUpInside,
                                  [this](Control&) { startRealPlayWithStream(1); });
        }
        _gView->AddSubview(reStartBtn);
        reStartBtn->SetHidden(true);
    }
    _gView->SetBackgroundColor(Color::Black());
    _gView->setDelegate(std::dynamic_pointer_cast<ViewStatusDelegate>(shared_from_this()));
    play_._videoChan->bindView(_gView);
    shooting_->BuildBadge(*play_._videoChan->videoView, _playViewHeight);
    createToolView();
    AttachGestures();

    StopPlayer();
    play_.mediaType = stream;
    play_.handle =
        KIV_MediaRealPlay(MsgHandle(), kCameraAddress, 0, stream, play_._videoChan->videoView.get(), 0);
    play_.playStatu = 1;
    if (AppShared() && !AppShared()->PushSerial().empty()) StartReads();
}

void SportsVideoCameraVC::StartReads() {
    NetStateDetectTool::shrareInstance().startDetectNetState();
    KIV_DevGetConfigJson(MsgHandle(), kCameraAddress, "Dev.ElectCapacity", 1024, -1, kStatusReadMs, 0);
    KIV_DevGetConfigJson(MsgHandle(), kCameraAddress, "NetWork.OperationMode", 1024, 0, kStatusReadMs, 0);
    KIV_DevStartUploadData(MsgHandle(), kCameraAddress, 4, 0);
    KIV_DevStartUploadData(MsgHandle(), kCameraAddress, 5, 0);
    camera_->ReadEntries();
    if (AppShared() && AppShared()->Netype() == 2) SendClock();
}

void SportsVideoCameraVC::SendClock() {
    SDK_SYSTEM_TIME t{};
    SecondsToSystemTime(static_cast<time_t>(WallMs() / 1000), &t);
    char text[128] = {};
    snprintf(text, sizeof text, R"({"Name":"OPTimeSetting","OPTimeSetting":"%04d-%02d-%02d %02d:%02d:%02d"})",
             t.year, t.month, t.day, t.hour, t.minute, t.second);
    KIV_DevCmdGeneral(MsgHandle(), kCameraAddress, DEVPTL_SYS_MANAGER_REQ, "OPTimeSetting", 0, kStatusReadMs,
                      text, 0, -1, 0);
}

// ---- results ----

void SportsVideoCameraVC::OnSystemInfo(CfgParam* p) {
    const int code = static_cast<int>(p->errorCode);
    if (code >= 1) {
        const int sum = sysInfo_.DigChannel.Value() + sysInfo_.VideoInChannel.Value();
        if (AppShared()) AppShared()->SetNetype(static_cast<int>(p->channel));
        std::shared_ptr<Device> dev = AppShared() ? AppShared()->CurrentDevice() : nullptr;
        if (sum > 0 && dev) {
            auto ch = DeviceChannel::initWithDeviceLoginID(0, 0, 0);
            ch->deviceMac = kCameraAddress;
            dev->videoChannelArray = {ch};
            getVideoChannel();
        }
        if (DealInternet::checkzvjp_mov() && AppShared()) AppShared()->setPushSerial(kCameraAddress);
    } else if (code == SportsCodes::kPasswordNotValid) {
        ProgressHud::Shared().Dismiss();
        ShowPasswordAlert();
    } else {
        AppLog("SystemInfo read failed " + std::to_string(code));
        ShowError::getInstance().ShowNError(code, "", std::nullopt);
    }
}

void SportsVideoCameraVC::ShowPasswordAlert() {
    auto a = std::make_shared<AlertView>(GUI::GUI_TS("modify_e"), GUI::GUI_TS("passEmpty"),
                                         std::dynamic_pointer_cast<AlertViewDelegate>(shared_from_this()),
                                         GUI::GUI_TS("Cancel"), std::vector<std::string>{GUI::GUI_TS("OK")});
    a->SetAlertViewStyle(AlertViewStyle::SecureTextInput);
    a->SetTag(kPasswordAlertTag);
    a->Show();
}

void SportsVideoCameraVC::SaveTypedPassword(const std::string& typed) {
    SDBDeviceInfo rec{};
    if (AppShared()) {
        const std::string serial = AppShared()->PushSerial();
        if (const SDBDeviceInfo* cur = AppShared()->GetDevInfoByDevId(serial.c_str())) rec = *cur;
    }
    // At most 15 bytes, never half a character, then zeros; never logged.
    CopyLoginPassword(rec, typed);
    ProgressHud::Shared().Show(GUI::GUI_TS("Saving"), HudMask::Black);
    KIV_SysChangeDevInfo(MsgHandle(), &rec, "", "", 0);
}

void SportsVideoCameraVC::updateViewStatusAtNo(uint32_t) {
    if (!play_._videoChan) return;
    if (play_._videoChan->status == 6 && play_.state == 0) {
        play_.state = 1;
        ProgressHud::Shared().Dismiss();
        _btnPlay->SetImage("");
    } else if (play_._videoChan->status == 3) {
        ProgressHud::Shared().Dismiss();
        _btnPlay->SetImage("video_bg.png");
    }
}

void SportsVideoCameraVC::OnStartAnswer(SWndMsg* msg) {
    const int code = msg->param1;
    if (code == SportsCodes::kStartRefused) {
        if (progress) progress->cannel();
        ShowError::getInstance().ShowNError(code, msg->szStr ? msg->szStr : "", std::nullopt);
        return;
    }
    if (code == 0) {
        if (reStartBtn) reStartBtn->SetHidden(true);
        play_.playStatu = 1;
        camera_->ReadEncode();
        return;
    }
    if (play_.date1 == 0) play_.date1 = WallMs();
    const double elapsed = static_cast<double>(WallMs() - play_.date1) / 1000.0;
    int64_t holdMs = 0;
    if (elapsed >= 0 && elapsed <= 3) holdMs = static_cast<int64_t>(std::floor(3 - elapsed)) * 1000;
    const std::string text = msg->szStr ? msg->szStr : "";
    auto self = Weak();
    auto show = [self, code, text] {
        if (auto s = self.lock()) s->ShowStartError(code, text);
    };
    if (holdMs > 0)
        RunLoop::Main().PostDelayed(holdMs, show);
    else
        show();
}

void SportsVideoCameraVC::ShowStartError(int code, const std::string& text) {
    using namespace SportsCodes;
    if (progress) progress->cannel();
    ProgressHud::Shared().Show();
    if (reStartBtn) reStartBtn->SetHidden(false);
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
        ShowError::getInstance().ShowNError(code, text.c_str(), GUI::GUI_TS(key));
        return;
    }
    if (code == kPlayFailedPlain) ShowError::getInstance().ShowError_(GUI::GUI_TS("play video failed"));
    ProgressHud::Shared().Dismiss();
    if (reStartBtn) reStartBtn->SetHidden(true);
}

void SportsVideoCameraVC::OnBufferEnd(SWndMsg* msg) {
    AppLog("Buffer end.....");
    if (progress) progress->cannel();
    progress = nullptr;
    int size[2] = {0, 0};
    if (KIV_GetAttrData(msg->sender, EOA_VIDEO_WIDTH_HEIGHT, size) >= 0 && size[0] >= 1 && size[1] >= 1) {
        play_.videoWidth = size[0];
        play_.videoHeight = size[1];
    }
}

void SportsVideoCameraVC::OnKivSDKResult(SWndMsg* msg) {
    ConfigControllerBase::OnKivSDKResult(msg);
    switch (msg->id) {
        case EMSG_SYS_CHANGEDEVINFO:
            if (msg->param1 >= 0) {
                ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_s"));
                GetConfig("SystemInfo");
                startPlay(0);
                play_.playStatu = 1;
                play_.resignTime = 0;
            } else {
                ProgressHud::Shared().Dismiss();
                ShowError::getInstance().ShowNError(msg->param1, msg->szStr ? msg->szStr : "", std::nullopt);
            }
            return;
        case EMSG_DEV_START_TALK:
            if (msg->param1 < 0) {
                ShowError::getInstance().ShowNError(msg->param1, msg->szStr ? msg->szStr : "",
                                                    std::string("start talk failure"));
                play_.talkHandle = 0;
            } else {
                play_.talkStatus = 2;
                play_.voiceStatu = 1;
            }
            return;
        case EMSG_DEV_STOP_TALK:
            play_.talkStatus = 0;
            play_.voiceStatu = 0;
            return;
        case EMSG_START_PLAY:
            OnStartAnswer(msg);
            return;
        case EMSG_PAUSE_PLAY:
            ProgressHud::Shared().Dismiss();
            if (play_.playStatu == 2) {
                play_.playStatu = 1;
                _btnPlay->SetImage("");
            } else if (play_.playStatu == 1) {
                play_.playStatu = 2;
                _btnPlay->SetImage("video_bg.png");
            }
            return;
        case EMSG_ON_PLAY_INFO:
            if (progress) progress->cannel();
            return;
        case EMSG_ON_BUFFER_BEGIN:
            if (progress) progress->cannel();
            AppLog("Buffer begin.....");
            return;
        case EMSG_ON_PLAY_DISCONNECT:
            if (gesture_.TransformStatus != 0) {
                backToRealPlayView();
                StatusBar::SetHidden(false);
            }
            if (RootScreen()) RootScreen()->postDismissNotification();
            return;
        case EMSG_ON_PLAY_RESTARTED:
            if (_gView) _gView->activityIndicatorView()->StopAnimating();
            ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Reconnect_success"));
            return;
        case EMSG_ON_BUFFER_END:
            OnBufferEnd(msg);
            return;
        case EMSG_DEV_GET_CONFIG_JSON: {
            const std::string name = msg->szStr ? msg->szStr : "";
            if (msg->param1 < 0) return;
            if (name == "NetWork.OperationMode") {
                if (auto m = camera_->OnOperationMode(msg->pObject)) shooting_->OnCameraMode(*m, false);
            } else if (name == "Dev.ElectCapacity") {
                camera_->OnBatteryReport(msg->pObject, false);
            } else if (name == "WdrConfig") {
                camera_->OnWdrRead(msg);
            }
            return;
        }
        case EMSG_DEV_SET_CONFIG_JSON: {
            const std::string name = msg->szStr ? msg->szStr : "";
            if (name == "WdrConfig") camera_->OnWdrWritten(msg);
            // The card's recording mode: the storage-mode write, or the
            // "General.General" write of the full-card question.
            if (msg->param3 == kStorageModeWrite || name == "General.General")
                camera_->OnOverWriteWritten(msg);
            return;
        }
        case EMSG_DEV_CMD_EN:
            if (msg->param3 == kSnapCommandId) shooting_->OnSnapAnswer(msg);
            return;
        case EMSG_ON_UPLOAD_DATA:
            if (auto m = camera_->OnOperationMode(msg->pObject)) shooting_->OnCameraMode(*m, true);
            camera_->OnBatteryReport(msg->pObject, true);
            return;
        default:
            return;
    }
}

// ---- controls ----

void SportsVideoCameraVC::btnBackClicked() {
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    auto center = std::make_shared<PersonalCenterViewController>();
    center->delegate = std::dynamic_pointer_cast<personalDelegate>(shared_from_this());
    PresentViewController(center, true);
}

void SportsVideoCameraVC::btnSetClicked() {
    if (shooting_->Filming()) return;
    if (AppShared()) AppShared()->setPushSerial(kCameraAddress);
    LoginShowControl::getInstance().setLoginDeviceType(kSportsCamera);
    PresentViewController(std::make_shared<SettingViewController>(), true);
}

void SportsVideoCameraVC::playBack() {
    if (!UserDefaults::Standard().BoolForKey(k2G3GClosedKey) &&
        (DealInternet::getNetworkStatue() == "2G" || DealInternet::getNetworkStatue() == "3G") &&
        LoginShowControl::getInstance().getLoginType() == 0) {
        _alertView = MZ_PRPB_AlertView::initWithFrame();
        _alertView->setMyDelegate(std::dynamic_pointer_cast<MZ_PRPB_AlertView_Delegate>(shared_from_this()));
        _alertView->initWithTitle(GUI::GUI_TS("network_prompt"), GUI::GUI_TS("2G_3G_Record_Tips"),
                                  GUI::GUI_TS("No_Tips_Again"), 2);
        _alertView->myShowInView(*GetView());
        return;
    }
    PresentViewController(ScreenMaker::Make("RemoteVC"), true);
}

void SportsVideoCameraVC::playControl() {
    if (AppShared()) AppShared()->setPushSerial(kCameraAddress);
    PresentViewController(ScreenMaker::Make("SportCaptureViewController"), true);
}

void SportsVideoCameraVC::clickBtnWithType(int type) {
    if (type == 0)
        playBack();
    else if (type == 1)
        playControl();
}

void SportsVideoCameraVC::showResult(int type, int a, int b) {
    if (type == 2) {
        shooting_->Capture();
    } else if (type == 1) {
        shooting_->Request(a, b);
    } else if (type == 0) {
        openFunctionPopup();
    } else {
        AppLog("mode panel " + std::to_string(type) + " " + std::to_string(a) + " " + std::to_string(b));
    }
}

void SportsVideoCameraVC::gotonextVC() {
    UserDefaults::Standard().SetString(kGuideReadKey, "no");
    _detailbtn->SetHidden(true);
    _imageView->SetHidden(true);
    _detailbtn2->SetHidden(false);
    _imageView2->SetHidden(false);
    PresentViewController(ScreenMaker::Make("SportsVideoCameraScrollerViewVC"), true);
}

void SportsVideoCameraVC::btnPlayClicked() {
    KIV_MediaPause(play_.handle, -1, 0);
    play_.ifpause = !play_.ifpause;
    play_._if_Pause = !play_._if_Pause;
    ProgressHud::Shared().Show();
}

void SportsVideoCameraVC::btnVoiceClicked() {
    if (play_.voiceStatu == 1) {
        EndTalk();
        play_.voiceStatu = 0;
        return;
    }
    if (play_.talkHandle == 0)
        play_.talkHandle = std::max(0, KIV_DevStartTalk(MsgHandle(), deviceMac_.c_str(), 0));
    KIV_MediaSetSound(play_.talkHandle, 100, 0);
    play_.voiceStatu = 1;
}

// ---- layout ----

void SportsVideoCameraVC::createFunctionView() {
    const double y = playviewMaxHeight - 44 + (kFullHeight - playviewMaxHeight) / 2 - 60;
    sportfunctionView = SportsCameraFunctionView::initWithFrame({0, y, W, 150});
    std::weak_ptr<SportsVideoCameraVC> self = Weak();
    sportfunctionView->setBtnBlockCallBack([self](int action, int function, int value) {
        if (auto s = self.lock()) s->showResult(action, function, value);
    });
    GetView()->AddSubview(sportfunctionView);
    shooting_->SetModePanel(sportfunctionView);
}

void SportsVideoCameraVC::createToolView() {
    if (toolsBuilt_) {
        frameView->AddSubview(tool);
        frameView->AddSubview(tool2);
        return;
    }
    toolsBuilt_ = true;
    tool = std::make_shared<View>(Rect{0, 0, W, 50});
    tool2 = std::make_shared<View>(Rect{0, 0, W, 40});
    for (auto& bar : {tool, tool2}) bar->SetBackgroundColor(Color::RGB(40, 40, 40, 0.5));
    PlaceToolBarsPortrait();
    camera_->BuildSwitches(tool);
    fullscreenImage = SportsToolIcon(W - 35, "zoom.png");
    fullscreenBtn = SportsToolButton(W - 35, kFullScreenButtonTag);
    fullscreenBtn->SetFrame({W - 35 - 25, -5, 50, 50});
    fullscreenBtn->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { fullscreenbtnclicked(); });
    tool2->AddSubview(fullscreenImage);
    tool2->AddSubview(fullscreenBtn);
    frameView->AddSubview(tool);
    frameView->AddSubview(tool2);
}

void SportsVideoCameraVC::PlaceToolBarsPortrait() {
    tool->SetCenter({W / 2, _playViewHeight - 15});
    tool2->SetCenter({W / 2, 20});
}

void SportsVideoCameraVC::PlaceToolBarsTurned() {
    if (!tool) return;
    tool->SetCenter({kFullHeight / 2, W - 25});
    tool2->SetCenter({kFullHeight / 2, 20});
    _gView->AddSubview(tool);
    _gView->AddSubview(tool2);
    fullscreenImage->SetImage("zoom_on.png");
    gesture_.isfullscreem = true;
}

void SportsVideoCameraVC::fullscreenbtnclicked() {
    if (gesture_.TransformStatus != 0) {
        backToRealPlayView();
        return;
    }
    if (_gView) _gView->SetTransform(Transform::Identity());
    shouMainViewPlayRight();
}

void SportsVideoCameraVC::orientationChanged(int orientation) {
    switch (orientation) {
        case kOrientationLandscapeRight:
            if (gesture_.TransformStatus != 0) backToRealPlayView();
            if (_gView) _gView->SetTransform(Transform::Identity());
            shouMainViewPlayRight();
            return;
        case kOrientationLandscapeLeft:
            if (gesture_.TransformStatus != 0) backToRealPlayView();
            if (_gView) _gView->SetTransform(Transform::Identity());
            showMainViewPlayLeft();
            return;
        case kOrientationPortrait:
            backToRealPlayView();
            return;
        default:
            return;  // face up or down, upside down, unknown
    }
}

bool SportsVideoCameraVC::CanTurn(int status) const {
    return !shooting_->Filming() && gesture_.TransformStatus != status && gesture_._viewZoomFlag != 2;
}

void SportsVideoCameraVC::shouMainViewPlayRight() {
    if (!CanTurn(2)) return;
    if (!_gView) startRealPlayWithStream(1);
    View& v = *GetView();
    v.SetFrame({0, 0, W, kFullHeight});
    zoom_.SetStatus(SportsVideoZoom::kTurned);
    if (play_._videoChan) {
        StatusBar::SetHidden(true);
        gesture_.showStatus = true;
        if (!backGroundV) {
            backGroundV = std::make_shared<View>(Rect{0, 0, W, kFullHeight});
            backGroundV->SetBackgroundColor(Color::Gray(0.25));
        }
        v.AddSubview(backGroundV);
        // The picture is laid out landscape (H wide, W high), then turned.
        _gView->SetTransform(Transform::Identity());
        _gView->SetFrame({0, 0, H, W});
        _gView->SetCenter({W / 2, H / 2});
        _gView->SetTransform(Transform::Rotation(-M_PI / 2));
        if (progress) progress->SetTransform(Transform::Rotation(-M_PI / 2));
        v.AddSubview(_gView);
        gesture_.TransformStatus = 2;
    }
    gesture_._viewZoomFlag = 2;
    PlaceToolBarsTurned();
}

void SportsVideoCameraVC::showMainViewPlayLeft() {
    if (!CanTurn(3)) return;
    if (!_gView) startRealPlayWithStream(1);
    View& v = *GetView();
    zoom_.SetStatus(SportsVideoZoom::kTurned);
    gesture_.showStatus = true;
    if (!backGroundV) {
        backGroundV = std::make_shared<View>(Rect{0, 0, W, kFullHeight});
        backGroundV->SetBackgroundColor(Color::Gray(0.25));
    }
    v.AddSubview(backGroundV);
    _gView->SetTransform(Transform::Identity());
    _gView->SetFrame({0, 0, kFullHeight, W});
    _gView->SetCenter({W / 2, kFullHeight / 2});
    _gView->SetTransform(Transform::Rotation(M_PI / 2));
    v.AddSubview(_gView);
    gesture_.TransformStatus = 3;
    gesture_._viewZoomFlag = 2;
    PlaceToolBarsTurned();
}

void SportsVideoCameraVC::backToRealPlayView() {
    if (gesture_.TransformStatus == 0 || !play_._videoChan || !_gView) return;
    GetView()->SetFrame({0, 0, W, kPortraitHeight});
    gesture_._viewZoomFlag = 0;
    if (backGroundV) backGroundV->RemoveFromSuperview();
    StatusBar::SetHidden(false);
    gesture_.showStatus = false;
    _gView->RemoveFromSuperview();
    _gView->SetTransform(Transform::Identity());
    if (progress) progress->SetTransform(Transform::Identity());
    if (_alertView) _alertView->myDismiss();
    _gView->SetFrame({0, 0, W, _playViewHeight});
    _gView->setDelegate(std::dynamic_pointer_cast<ViewStatusDelegate>(shared_from_this()));
    play_._videoChan->bindView(_gView);
    frameView->InsertSubview(_gView, 0);
    frameView->AddSubview(_btnPlay);
    gesture_.TransformStatus = 0;
    PlaceToolBarsPortrait();
    fullscreenImage->SetImage("zoom.png");
    gesture_.isfullscreem = false;
    createToolView();
}

double SportsVideoCameraVC::setTransform() const {
    const double degrees = gesture_.TransformStatus == 3 ? 90 : gesture_.TransformStatus == 2 ? -90 : 0;
    return degrees / 180 * M_PI;
}

void SportsVideoCameraVC::cancelclicked() {
    GetView()->SetFrame({0, 0, W, kPortraitHeight});
}

// ---- the screen's own wheels ----

void SportsVideoCameraVC::createscrollview5(bool quarter) {
    shooting_->SetSupportsQuarter(quarter);
    wheels_->createscrollview5(quarter);
}

void SportsVideoCameraVC::refreshButtonStatus() {
    // The screen has no turn view of its own: nothing to show the stop
    // picture on (the mode panel's is turned by the shooting code).
    if (gesture_.isScrolling) return;
}

// ---- gestures on the video ----

void SportsVideoCameraVC::AttachGestures() {
    // Once per video view: the view keeps its recognisers while it lives.
    if (!_gView || gesturesOn_.lock() == _gView) return;
    gesturesOn_ = _gView;
    std::weak_ptr<SportsVideoCameraVC> self = Weak();
    gesture_.pinchRecognizer = std::make_shared<PinchGestureRecognizer>([self](GestureRecognizer& g) {
        if (auto s = self.lock()) s->pinchGR(static_cast<PinchGestureRecognizer&>(g));
    });
    gesture_.singleTapRecognizer = std::make_shared<TapGestureRecognizer>([self](GestureRecognizer&) {
        if (auto s = self.lock()) s->singleTapAction();
    });
    gesture_.doubleTapRecognizer = std::make_shared<TapGestureRecognizer>([self](GestureRecognizer&) {
        if (auto s = self.lock()) s->doubleTapAction();
    });
    gesture_.doubleTapRecognizer->SetNumberOfTapsRequired(2);
    gesture_.singleTapRecognizer->RequireGestureRecognizerToFail(gesture_.doubleTapRecognizer);
    AddGestureRecognizer(*_gView, gesture_.pinchRecognizer);
    AddGestureRecognizer(*_gView, gesture_.singleTapRecognizer);
    AddGestureRecognizer(*_gView, gesture_.doubleTapRecognizer);
}

void SportsVideoCameraVC::singleTapAction() {
    if (shooting_->Filming() || !tool || !tool2) return;
    const bool h = tool->Hidden();
    tool->SetHidden(!h);
    tool2->SetHidden(!h);
}

void SportsVideoCameraVC::pinchGR(PinchGestureRecognizer& g) {
    zoom_.Pinch(g, gesture_.showStatus);
}

bool SportsVideoCameraVC::TouchesBegan(View&, Point windowPoint) {
    if (!_gView || !playView) return false;
    zoom_.Began(*_gView, *playView, windowPoint);
    return true;
}

void SportsVideoCameraVC::TouchesMoved(View&, Point windowPoint) {
    if (!_gView || !playView) return;
    zoom_.Moved(*_gView, *playView, windowPoint);
}

void SportsVideoCameraVC::TouchesEnded(View&, Point) {
    zoom_.Ended(_gView);
}

void SportsVideoCameraVC::createDirectionView(int direction) {
    std::weak_ptr<SportsVideoCameraVC> self = Weak();
    RunLoop::Main().PostDelayed(500, [self] {
        if (auto s = self.lock()) s->stopSwipe();
    });
    if (!_gView) return;
    if (!directionImgV) {
        directionImgV = std::make_shared<ImageView>();
        _gView->AddSubview(directionImgV);
    }
    directionImgV->SetHidden(false);
    const Rect b = _gView->Bounds();
    const double w = b.width, h = b.height;
    switch (direction) {
        case 1:
            directionImgV->SetFrame({w / 2 - 30, 30, 60, 60});
            directionImgV->SetImage("up_selected.png");
            break;
        case 2:
            directionImgV->SetFrame({w / 2 - 30, h - 90, 60, 60});
            directionImgV->SetImage("down_selected.png");
            break;
        case 3:
            directionImgV->SetFrame({30, h / 2 - 30, 60, 60});
            directionImgV->SetImage("left_selected.png");
            break;
        case 4:
            directionImgV->SetFrame({w - 90, h / 2 - 30, 60, 60});
            directionImgV->SetImage("right_selected.png");
            break;
        default:
            break;
    }
}

void SportsVideoCameraVC::stopSwipe() {
    KIV_DevPTZControl(MsgHandle(), deviceMac_.c_str(), 0, 1, 1, 4, 0);
    if (directionImgV) directionImgV->SetHidden(true);
}

// ---- configuration answers ----

void SportsVideoCameraVC::OnGetConfig(CfgParam* p) {
    ConfigControllerBase::OnGetConfig(p);
    if (p && p->name == "SystemInfo") {
        OnSystemInfo(p);
        return;
    }
    camera_->OnGetConfig(p);
}

void SportsVideoCameraVC::OnSetConfig(CfgParam* p) {
    ConfigControllerBase::OnSetConfig(p);
    camera_->OnSetConfig(p);
}

void SportsVideoCameraVC::ClickedButtonAtIndex(AlertView& alert, int index) {
    if (alert.Tag() == kPasswordAlertTag && index == 1) SaveTypedPassword(alert.TextFieldText());
}

// ---- shooting ----

void SportsVideoCameraVC::reSetStatusOfCamera() {
    if (_gView)
        shooting_->PlaceBadge(_gView->Frame().width, _gView->Frame().height, gesture_.TransformStatus != 0);
}

void SportsVideoCameraVC::slowActionPlay(int stream) {
    if (!progress) {
        progress = ProgressView::Create({W / 2 - 50, _playViewHeight / 2 + 90 - 10, 100, 20});
    }
    if (play_.mediaType == stream && play_.handle != 0) return;
    progress->SetCenter({W / 2, _playViewHeight / 2 + 90});
    getVideoChannel();
    GetView()->AddSubview(progress);
    if (_gView && play_._videoChan) {
        _gView->setDelegate(std::dynamic_pointer_cast<ViewStatusDelegate>(shared_from_this()));
        play_._videoChan->bindView(_gView);
    }
    StopPlayer();
    play_.mediaType = stream;
    play_.handle = KIV_MediaRealPlay(
        MsgHandle(), kCameraAddress, 0, stream,
        play_._videoChan && play_._videoChan->videoView ? play_._videoChan->videoView.get() : nullptr, 0);
    play_.playStatu = 1;
}
