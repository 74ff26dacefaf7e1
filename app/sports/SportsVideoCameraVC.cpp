/*
 * Joins the live, shooting, status, tip and navigation parts into one screen through hooks that
 * call back into it and into each other. The constructor makes the parts, ViewDidLoad lays out
 * their views, and ViewDidAppear starts the stream. A started stream leads to StartReads, whose
 * requests carry MsgHandle(), so their answers arrive in OnKivSDKResult; configuration objects
 * come back through OnGetConfig and OnSetConfig. These methods pass each answer to the part
 * concerned. Shell and orientation notices arrive through the notification centre, with this
 * screen as the observer key.
 */
#include "app/sports/SportsVideoCameraVC.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/channel/MovieModal.h"
#include "app/records/DeviceRecords.h"
#include "app/shell/AppShared.h"
#include "app/shell/NetStateDetectTool.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "app/sports/SportsCommands.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Orientation.h"
#include "platform/Platform.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {
constexpr double W = kScreenWidth;
constexpr double H = kScreenHeight;
constexpr double kFullHeight = SportsLivePanel::kFullHeight;
constexpr double kPlayTop = SportsLivePanel::kPlayTop;
// Stored as the scene type at each appearance; a later "ZVModeSwitch" answer overwrites it with
// the camera's ModeIndex.
constexpr int kSceneLive = 1;
constexpr int kStatusReadMs = 5000;
constexpr int kSnapCommandId = 2016;  // the camera's "ManualSnapMode" command (not the version request)
constexpr int kStorageModeWrite = 18;
}  // namespace

SportsVideoCameraVC::SportsVideoCameraVC() {
    MakeParts();
}

// The parts live and die with the screen: their hooks reach it directly.
void SportsVideoCameraVC::MakeParts() {
    // The hooks look up members when they run, so these may name shooting_ and camera_, which are
    // made further down. A hook such as filming must not run before MakeParts has finished, or it
    // would find a null part.
    SportsLivePanel::Hooks live;
    live.msgHandle = [this] { return MsgHandle(); };
    live.screenView = [this] { return GetView().get(); };
    live.filming = [this] { return shooting_->Filming(); };
    live.videoMade = [this](const std::shared_ptr<View>& video) {
        shooting_->BuildFlash(video, live_->VideoHeight());
    };
    live.channelView = [this](View& video) { shooting_->BuildBadge(video, live_->VideoHeight()); };
    live.toolBarMade = [this](const std::shared_ptr<View>& tool) { camera_->BuildSwitches(tool); };
    // Without a push serial the stream plays but no status is read; ViewDidLoad sets the serial
    // before any play starts.
    live.started = [this] {
        if (AppShared() && !AppShared()->PushSerial().empty()) StartReads();
    };
    live.startTaken = [this] { camera_->ReadEncode(); };
    live.dismissTip = [this] { tips_->Dismiss(); };
    live_ = std::make_shared<SportsLivePanel>(Context(), std::move(live));

    SportsCameraStatus::Hooks status;
    status.addConfig = [this](std::shared_ptr<CfgParam> p) { AddConfig(std::move(p)); };
    status.getConfig = [this](const std::string& name) { return GetConfig(name); };
    status.setConfig = [this](const std::string& name) { return SetConfig(name); };
    status.msgHandle = [this] { return MsgHandle(); };
    // The panel's flag and the wheel's choices must change together, so both are set from the same
    // ability.
    status.slowMotionAbility = [this](bool quarter) {
        shooting_->SetSupportsQuarter(quarter);
        shooting_->Wheels().createscrollview5(quarter);
    };
    status.streamChoice = [this] { return live_->StreamChoice(); };
    status.playStream = [this](int stream) { live_->startRealPlayWithStream(stream); };
    camera_ = std::make_shared<SportsCameraStatus>(Context(), std::move(status));

    SportsShootingPanel::Hooks shooting;
    shooting.msgHandle = [this] { return MsgHandle(); };
    shooting.sessionText = [this] { return camera_->SessionText(); };
    shooting.hideToolBars = [this] { live_->HideToolBars(); };
    shooting.stopPlayer = [this] { live_->StopPlayer(); };
    // Shooting functions change streams through slowActionPlay, while the status part's playStream
    // takes the ordinary start; restartLive returns to stream 1.
    shooting.playStream = [this](int stream) { live_->slowActionPlay(stream); };
    shooting.restartLive = [this] { live_->startRealPlayWithStream(1); };
    shooting_ = std::make_shared<SportsShootingPanel>(std::move(shooting));
    MakeWays();
}

void SportsVideoCameraVC::MakeWays() {
    tips_ = std::make_shared<SportsTips>(Context(), [this] { return MsgHandle(); });
    SportsNavigation::Hooks nav;
    nav.screen = [this]() -> ViewController& { return *this; };
    // The cast waits until the hook is called: shared_from_this throws while the constructor is
    // still running, since no shared_ptr owns the screen yet.
    nav.personal = [this] { return std::dynamic_pointer_cast<personalDelegate>(shared_from_this()); };
    nav.filming = [this] { return shooting_->Filming(); };
    nav.tip2G3G = [this] { return tips_->Show2G3G(*GetView()); };
    nav.closeLive = [this] { live_->Close(); };
    nav_ = std::make_shared<SportsNavigation>(Context(), std::move(nav));
}

SportsVideoCameraVC::~SportsVideoCameraVC() {
    // (The player, talk and any recording end with the live panel.)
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
    // Removes its own name first, so it can also be called alone, as ViewWillAppear does.
    ObserveOrientation();
    nc.AddObserver(this, AppNotification::kNFDevListUpdate, [this](const Notification& n) {
        auto m = NSMessage::From(n);
        if (m && m->obj) NFDevListUpdate(static_cast<const SDBDeviceInfo*>(m->obj));
    });
    nc.AddObserver(this, "ZVModeSwitch", [this](const Notification& n) {
        // The pointer form of any_cast gives null for a payload of another type, so such a notice
        // is ignored instead of throwing.
        if (const auto* rec = std::any_cast<SWndMsg*>(&n.object)) ZVModeSwitch(*rec);
    });
}

void SportsVideoCameraVC::ObserveOrientation() {
    auto& nc = NotificationCenter::Default();
    nc.RemoveObserver(this, kOrientationDidChange);
    nc.AddObserver(this, kOrientationDidChange, [this](const Notification& n) {
        // A notice that carries an int is taken at its word; otherwise the device's current
        // orientation is asked for.
        if (const int* o = std::any_cast<int>(&n.object))
            live_->orientationChanged(*o);
        else
            live_->orientationChanged(DeviceOrientationSource::Current());
    });
}

void SportsVideoCameraVC::removeNotification() {
    // Without a name this drops every observer the screen has, whichever method added it.
    NotificationCenter::Default().RemoveObserver(this);
}

void SportsVideoCameraVC::postRecord() {
    // The task holds the context and not the screen, so it can still run after the screen is gone.
    RunLoop::Main().PostDelayed(500,
                                [context = SharedContext()] { context->Marks().setViewControllerTag(-1); });
}

void SportsVideoCameraVC::personalDelegateLoginOut() {
    Context().Marks().setSocketTypeWithValue(-1);
    DealInternet::checkSSID(DealInternet::getCurrent_SSID());
    if (IRootScreen* root = RootScreen()) {
        root->sysLogout();
        root->presentLoignViewNormally();
    }
}

// ---- notices ----

void SportsVideoCameraVC::NFDevListUpdate(const SDBDeviceInfo* rec) {
    if (!rec || Context().Marks().getLoginType() != 1) return;
    deviceMac_ = kCameraAddress;
    const SDBDeviceInfo copy = *rec;  // the notice's record lives only during the post
    // The record goes over as an array of one, hence the count 1.
    if (AppShared()) AppShared()->UpdateDevicesInfo(&copy, 1);
    const std::string serial = SDB_TEXT(copy, Devmac);
    AppLog("KIV_DevGetAttr55555 " + serial);
    // The answer is parsed into sysInfo_, which OnSystemInfo reads. The entry is added before
    // GetConfig so that the read has it to fill.
    AddConfig(std::make_shared<CfgParam>("SystemInfo", serial, -1, &sysInfo_, true, false));
    GetConfig();
    startPlay(0);
    // A first byte of 0 means an empty password string.
    if (copy.loginPsw[0] == 0) tips_->ShowChangePassword(*GetView());
}

void SportsVideoCameraVC::ZVModeSwitch(const SWndMsg* msg) {
    // szStr is tested for null before strcmp reads it. A param1 of 0 is turned away along with the
    // negative results.
    if (!msg || msg->id != EMSG_DEV_GET_CONFIG_JSON || msg->param1 < 1 || !msg->szStr ||
        std::strcmp(msg->szStr, "ZVModeSwitch") != 0)
        return;
    auto json = XValue::ToDictionary(msg->pObject);
    if (!json) return;
    // A ModeIndex of 2 becomes scene type 2.
    Context().Marks().setDeviceSceneType(XValue::GetIntValue2(json, "ZVModeSwitch", "ModeIndex"));
}

void SportsVideoCameraVC::networkchange() {
    nav_->NetworkChanged();
}

// ---- life cycle ----

void SportsVideoCameraVC::LoadView() {
    SetView(std::make_shared<View>(Rect{0, 0, W, H}));
}

void SportsVideoCameraVC::ViewDidLoad() {
    ConfigControllerBase::ViewDidLoad();
    NotificationCenter::Default().AddObserver(this, AppNotification::kOrvendalNetDetectNotification,
                                              [this](const Notification&) { networkchange(); });
    // The live panel's started hook skips StartReads while this serial is empty.
    if (AppShared()) AppShared()->setPushSerial(kCameraAddress);
    marks_.isclickAPLogin = false;
    marks_.wifiIsChanged = false;
    Context().Marks().setLoginDeviceType(DeviceKind::kSportsCamera);
    if (auto* nav = GetNavigationController()) nav->SetNavigationBarHidden(true);
    // Keeps the phone from dimming and locking while the video is watched without touches.
    Application::Shared().SetIdleTimerDisabled(true);
    View& v = *GetView();

    // Added first, so it lies beneath every view added later.
    auto bg = std::make_shared<View>(Rect{0, 0, W, H});
    bg->SetBackgroundColor(Color::RGB(250, 250, 250));
    v.AddSubview(bg);

    nav_->BuildTitleBar(v);

    // The lower edge of the video, cut to whole points. createFunctionView and the screen wheels
    // place themselves from it, so it has to be set before they are built.
    playviewMaxHeight = static_cast<int32_t>(kPlayTop + live_->VideoHeight());

    MovieModal& movies = MovieModal::sharedMovieModal();
    movies.setFilePathArray(MovieModal::ReadPathList(MovieModal::PictureListFile()));
    movies.setMovieFilePatnArray(MovieModal::ReadPathList(DealInternet::movieFilePath()));

    live_->getVideoChannel();
    deviceMac_ = kCameraAddress;
    live_->BuildVideoArea(v);
    // Takes the live panel's play area, so it follows BuildVideoArea.
    shooting_->BuildCountdownLabel(live_->PlayArea(), live_->VideoHeight());
    camera_->BuildStatusRow(v);

    live_->BuildStreamChoice(v);

    shooting_->BuildBands(v, kPlayTop, live_->VideoHeight());

    createFunctionView();

    // The screen's own wheels: the alert stays above them.
    shooting_->BuildScreenWheels(v, playviewMaxHeight - 44 + (kFullHeight - playviewMaxHeight) / 5,
                                 [this] { tips_->BringToFront(); });
    SetTouchResponder(v, live_);

    nav_->BuildGuide(v, kPlayTop - 27);
}

void SportsVideoCameraVC::ViewWillAppear(bool animated) {
    ConfigControllerBase::ViewWillAppear(animated);
    Context().Marks().setDeviceSceneType(kSceneLive);
    if (StatusBar::Orientation() == kOrientationLandscapeRight)
        live_->showMainViewPlayLeft();
    else if (StatusBar::Orientation() == kOrientationLandscapeLeft)
        live_->shouMainViewPlayRight();
    // The flag keeps Begin and End paired: two appearances in a row begin once, and
    // ViewWillDisappear ends once.
    if (!observingOrientation_) {
        DeviceOrientationSource::BeginGeneratingNotifications();
        observingOrientation_ = true;
    }
    // ViewWillDisappear removed the observers, so the orientation and "ZVModeSwitch" ones are put
    // back at each appearance.
    ObserveOrientation();
    // resignNSNotification may have registered the same name already; a second observer would
    // handle each answer twice.
    NotificationCenter::Default().RemoveObserver(this, "ZVModeSwitch");
    NotificationCenter::Default().AddObserver(this, "ZVModeSwitch", [this](const Notification& n) {
        if (const auto* rec = std::any_cast<SWndMsg*>(&n.object)) ZVModeSwitch(*rec);
    });
    cancelclicked();
}

void SportsVideoCameraVC::ViewDidAppear(bool animated) {
    ConfigControllerBase::ViewDidAppear(animated);
    // The mark covers one appearance: play is left as it is, and the next appearance starts it in
    // the normal way.
    if (marks_.isclickAPLogin) {
        marks_.isclickAPLogin = false;
        return;
    }
    if (!AppShared() || AppShared()->GetDeviceCount() == 0) return;
    // Status 3 goes straight to stream 1 and leaves wifiIsChanged as it was; other states go
    // through startPlay and clear it.
    if (live_->PlayStatus() == 3) {
        live_->startRealPlayWithStream(1);
    } else {
        startPlay(0);
        marks_.wifiIsChanged = false;
    }
    live_->MarkPlaying();
}

void SportsVideoCameraVC::ViewWillDisappear(bool animated) {
    ConfigControllerBase::ViewWillDisappear(animated);
    removeNotification();
    if (observingOrientation_) {
        DeviceOrientationSource::EndGeneratingNotifications();
        observingOrientation_ = false;
    }
    live_->EndTalk();
    // Once the panel reports true, the mark is dropped so that the next ViewDidAppear does not
    // skip the start.
    if (live_->StopOnLeaving()) marks_.isclickAPLogin = false;
    // Ends the detection that StartReads begins with each started stream.
    NetStateDetectTool::shrareInstance().stopDetect();
}

void SportsVideoCameraVC::ViewDidDisappear(bool animated) {
    ConfigControllerBase::ViewDidDisappear(animated);
    live_->StopTimer();
}

// ---- play ----

void SportsVideoCameraVC::startPlay(int) {
    live_->startPlay();
}

void SportsVideoCameraVC::StartReads() {
    NetStateDetectTool::shrareInstance().startDetectNetState();
    // These answers come back as EMSG_DEV_GET_CONFIG_JSON and are told apart there by the
    // configuration name, so the names here and there must match.
    KIV_DevGetConfigJson(MsgHandle(), kCameraAddress, "Dev.ElectCapacity", 1024, -1, kStatusReadMs, 0);
    KIV_DevGetConfigJson(MsgHandle(), kCameraAddress, "NetWork.OperationMode", 1024, 0, kStatusReadMs, 0);
    // Data from these two subscriptions arrives later as EMSG_ON_UPLOAD_DATA, without a further
    // request.
    KIV_DevStartUploadData(MsgHandle(), kCameraAddress, 4, 0);
    KIV_DevStartUploadData(MsgHandle(), kCameraAddress, 5, 0);
    camera_->ReadEntries();
    // OnSystemInfo stores this kind from its answer, so a start that comes before the value is 2
    // sends no clock.
    if (AppShared() && AppShared()->Netype() == 2) SendClock();
}

void SportsVideoCameraVC::SendClock() {
    // Milliseconds are cut to whole seconds: 1700000000999 gives 1700000000.
    const std::string text = FormatClockCommand(static_cast<time_t>(WallMs() / 1000));
    KIV_DevCmdGeneral(MsgHandle(), kCameraAddress, DEVPTL_SYS_MANAGER_REQ, "OPTimeSetting", 0, kStatusReadMs,
                      text.c_str(), 0, -1, 0);
}

// ---- results ----

void SportsVideoCameraVC::OnSystemInfo(CfgParam* p) {
    const int code = static_cast<int>(p->ErrorCode());
    // Success starts at 1; a code of 0 falls through to the error display.
    if (code >= 1) {
        // The device's own counts: summed wide, so no count it reports overflows.
        const int64_t sum =
            static_cast<int64_t>(sysInfo_.DigChannel.Value()) + sysInfo_.VideoInChannel.Value();
        if (AppShared()) AppShared()->SetNetype(static_cast<int>(p->Channel()));
        std::shared_ptr<Device> dev = AppShared() ? AppShared()->CurrentDevice() : nullptr;
        // The sum only decides whether there is a channel: a sum of 3 still gives a list of one.
        // The live panel then fetches its channel again, because the old list has been replaced.
        if (sum > 0 && dev) {
            auto ch = DeviceChannel::initWithDeviceLoginID(0, 0, 0, kCameraAddress);
            dev->videoChannelArray = {ch};
            live_->getVideoChannel();
        }
        if (DealInternet::checkzvjp_mov(Context().Marks()) && AppShared())
            AppShared()->setPushSerial(kCameraAddress);
    } else if (code == SportsCodes::kPasswordNotValid) {
        // The HUD goes first so that it does not cover the password question.
        ProgressHud::Shared().Dismiss();
        tips_->AskPassword();
    } else {
        AppLog("SystemInfo read failed " + std::to_string(code));
        Context().Errors().ShowNError(code, "", std::nullopt);
    }
}

// Takes a non-null |msg|. The base class sees it first, then the message id picks the part.
void SportsVideoCameraVC::OnKivSDKResult(SWndMsg* msg) {
    ConfigControllerBase::OnKivSDKResult(msg);
    switch (msg->id) {
        case EMSG_SYS_CHANGEDEVINFO:
            if (msg->param1 >= 0) {
                ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_s"));
                // Reads the camera again with the newly saved password. If it is refused once
                // more, OnSystemInfo asks again, so the question repeats until a password is
                // accepted or the person cancels.
                GetConfig("SystemInfo");
                startPlay(0);
                live_->MarkPlaying();
            } else {
                ProgressHud::Shared().Dismiss();
                Context().Errors().ShowNError(msg->param1, msg->szStr ? msg->szStr : "", std::nullopt);
            }
            return;
        case EMSG_ON_PLAY_DISCONNECT:
            live_->LostConnection();
            if (RootScreen()) RootScreen()->postDismissNotification();
            return;
        case EMSG_DEV_GET_CONFIG_JSON: {
            const std::string name = msg->szStr ? msg->szStr : "";
            // A failed read ends here without a message, and the displays keep their last values.
            if (msg->param1 < 0) return;
            if (name == "NetWork.OperationMode") {
                // No value means the object held no usable mode. The false marks an answer to a
                // read; the upload case below passes true.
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
            // Not an else chain: the name and param3 are tested separately, so one answer can
            // reach both handlers.
            if (name == "WdrConfig") camera_->OnWdrWritten(msg);
            // The card's recording mode: the storage-mode write, or the
            // "General.General" write of the full-card question.
            if (msg->param3 == kStorageModeWrite || name == "General.General")
                camera_->OnOverWriteWritten(msg);
            return;
        }
        case EMSG_DEV_CMD_EN:
            // Other commands, such as the clock, answer with the same message id; param3 tells the
            // snap command's answer apart.
            if (msg->param3 == kSnapCommandId) shooting_->OnSnapAnswer(msg);
            return;
        case EMSG_ON_UPLOAD_DATA:
            // The same object is offered to both readers, since this case does not tell mode data
            // from battery data.
            if (auto m = camera_->OnOperationMode(msg->pObject)) shooting_->OnCameraMode(*m, true);
            camera_->OnBatteryReport(msg->pObject, true);
            return;
        // Every id without a case of its own goes to the live panel, so a message meant for
        // another part needs a case above.
        default:
            live_->OnPlayResult(msg);
            return;
    }
}

// ---- controls ----

void SportsVideoCameraVC::showResult(int type, int a, int b) {
    if (type == 2) {
        shooting_->Capture();
    } else if (type == 1) {
        // |a| is the function and |b| its value, as createFunctionView's callback passes them: (1,
        // 3, 0) becomes Request(3, 0).
        shooting_->Request(a, b);
    } else if (type == 0) {
        nav_->OpenFunctionPopup();
    } else {
        AppLog("mode panel " + std::to_string(type) + " " + std::to_string(a) + " " + std::to_string(b));
    }
}

// ---- layout ----

void SportsVideoCameraVC::createFunctionView() {
    // Centres the panel near the middle of the space below the video. With a video edge of 300 and
    // a full height of 568: 300 - 44 + 134 - 60 = 330, so the 150-point panel ends at 480.
    const double y = playviewMaxHeight - 44 + (kFullHeight - playviewMaxHeight) / 2 - 60;
    sportfunctionView = SportsCameraFunctionView::initWithFrame({0, y, W, 150});
    // The screen owns the panel and the panel keeps the callback, so a strong pointer here would
    // form a cycle.
    std::weak_ptr<SportsVideoCameraVC> self = Weak();
    sportfunctionView->setBtnBlockCallBack([self](int action, int function, int value) {
        if (auto s = self.lock()) s->showResult(action, function, value);
    });
    GetView()->AddSubview(sportfunctionView);
    shooting_->SetModePanel(sportfunctionView);
}

void SportsVideoCameraVC::cancelclicked() {
    // Puts the root view back to its portrait frame at each appearance, whatever size it was left
    // with.
    GetView()->SetFrame({0, 0, W, SportsLivePanel::kPortraitHeight});
}

// ---- configuration answers ----

void SportsVideoCameraVC::OnGetConfig(CfgParam* p) {
    ConfigControllerBase::OnGetConfig(p);
    // This screen registered "SystemInfo" itself with sysInfo_; the other configurations belong to
    // the status part.
    if (p && p->Name() == "SystemInfo") {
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
    // The tips check the alert's tag, so an alert other than the password question has no effect
    // here.
    tips_->ClickedButtonAtIndex(alert, index);
}
