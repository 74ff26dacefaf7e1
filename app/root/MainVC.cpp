/*
 * Runs the tab bar with its four child screens and picks the first tab's screen from the joined
 * network and the login type kept in the shared marks. MZTabbar only reports an index; its block
 * calls switchChildViewControllerWithIndex, which looks that index up in the child list, so
 * children must be added in the bar's order. A rebuild empties the list through removeChildVC,
 * refills it and selects tab 0. At the start, Create sets up the SDK, loading the view builds the
 * tabs and the advert, and checkLoginType then chooses a login and ends the advert after a delay.
 */
#include "app/root/MainVC.h"

#include "app/account/LoginAccountVC.h"
#include "app/account/PersonalCenterViewController.h"
#include "app/albums/VideoSquareVC.h"
#include "app/devices/DeviceListVC.h"
#include "app/devices/NotConnectedViewController.h"
#include "app/media/PandVViewController.h"
#include "app/root/AppDelegate.h"
#include "app/shell/DiscoveryVC.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginSession.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/XValue.h"
#include "app/sports/SportsVideoCameraVC.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Controllers.h"
#include "platform/Notifications.h"
#include "platform/PList.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {

constexpr double kTabBarHeight = 44;
// A tab item's icon (square) and the height of its 10-point title.
constexpr double kTabIcon = 28;
constexpr double kTabTitle = 12;
// Attributes of the data centre.
constexpr int kAttrAutoDownload = 5;
constexpr int kAttrNoticeReceiver = 6;
constexpr int kAttrNetKind = 7;
constexpr int kAttrConfigFolder = 2;
constexpr int kAttrUpgradeFolder = 3;
constexpr int kAttrTempFolder = 9;
// Device report of a changed operation mode.
constexpr int kReportRetOk = 100;

// The title is a text key, not the shown text; createMyTabbar translates it when the bar is built.
struct TabItem {
    const char* normal;
    const char* selected;
    const char* title;
};
// The order must match the child list: entry 0 is the screen chosen by the network, then album,
// square and discovery as addOtherTabs adds them.
constexpr TabItem kTabs[] = {
    {"im-1.png", "im1.png", TS_KEY("devices")},
    {"im-2.png", "im2.png", TS_KEY("media_preview")},
    {"0333.png", "im3.png", TS_KEY("video_square")},
    {"im-4.png", "im4.png", TS_KEY("other_find")},
};

// The height that the layout here works with: a status bar taller than 20 points takes its excess
// off. With a bar of 20 the result is kScreenHeight, with a bar of 40 it is 20 less.
double ScreenH() {
    return kScreenHeight + 20 - kStatusBarHeight;
}

// The switch alone is not enough for an automatic login; checkLoginType also wants a stored name
// and password.
bool AutoLogin() {
    return UserDefaults::Standard().BoolForKey("MZ_AUTO_LOGIN");
}

}  // namespace

int MainVC::countdown = 2;

// ---- tab bar ----

// A phone's tab bar: light grey with a hairline edge, set off from the white
// screens above it (a list's rows scrolled under it no longer run into its
// icons); its items are clear over it.
MZTabbar::MZTabbar(Rect frame) : View(frame) {
    SetBackgroundColor(Color::RGB(247, 247, 247));
    SetBorderWidth(0.5);
    SetBorderColor(Color::RGB(178, 178, 178));
}

// Each item adds exactly three subviews in the order plain button, image button, label. ItemCount,
// adjustItemsFrame and Mark all find views by that step of three, so another subview in the bar
// would shift every lookup.
void MZTabbar::addItemWithImageNormalName(const std::string& normal, const std::string& selected,
                                          const std::string& title) {
    // Read before anything is added, so the first item gets 0; read after the three AddSubview
    // calls it would be one too high.
    const int index = ItemCount();
    auto plain = std::make_shared<Button>(Rect{0, 0, kScreenWidth / 4, kTabBarHeight});
    plain->SetBackgroundColor(Color::Clear());
    // The offset of 100 keeps the plain button's tag apart from the image's: item 2 has tags 102
    // and 2, and btnItemClicked turns both into 2.
    plain->SetTag(100 + index);
    auto image = std::make_shared<Button>(Rect{0, 0, kTabIcon, kTabIcon});
    image->SetImage(normal);
    image->SetImage(selected, kStateSelected);
    image->SetAdjustsImageWhenHighlighted(false);
    image->SetTag(index);
    auto label = std::make_shared<Label>(Rect{0, 0, 50, kTabTitle}, title);
    label->SetFont(Font::System(10));
    label->SetAlignment(TextAlignment::Center);
    label->SetBackgroundColor(Color::Clear());
    label->SetTextColor(Color::Black());
    std::weak_ptr<View> self = weak_from_this();
    plain->AddTarget(self, kTouchUpInside, [this](Control& c) { btnItemClicked(static_cast<Button&>(c)); });
    // The icon answers as soon as it is touched, while the area around it answers on release
    // inside.
    image->AddTarget(self, kTouchDown, [this](Control& c) { btnItemClicked(static_cast<Button&>(c)); });
    AddSubview(plain);
    AddSubview(image);
    AddSubview(label);
    // The frames given above are provisional; adding an item narrows the earlier ones too, so all
    // are laid out again.
    adjustItemsFrame();
}

void MZTabbar::adjustItemsFrame() {
    const auto& views = Subviews();
    // No complete item yet; going on would divide by an item count of zero.
    if (views.size() < 3) return;
    const int n = ItemCount();
    // Half the width of one item, so the centres lie at odd multiples of it. In a bar 320 wide
    // with 4 items it is 40, and the centres are 40, 120, 200 and 280.
    const double h = Frame().width / (2.0 * n);
    // As on the phone: the icon over its title, the two centred in the
    // bar's height; each item's plain button is the whole of its part of
    // the bar.
    const double bar = Frame().height;
    // The space left over is split above and below: in a bar 44 high, (44 - 28 - 12) / 2 = 2, so
    // the icon covers 2 to 30 and the title 30 to 42.
    const double top = (bar - kTabIcon - kTabTitle) / 2;
    for (int i = 0; i < n; i++) {
        const double cx = h * (2 * i + 1);
        View& plain = *views[3 * i];
        View& image = *views[3 * i + 1];
        View& label = *views[3 * i + 2];
        plain.SetTag(100 + i);
        plain.SetFrame({cx - h, 0, 2 * h, bar});
        image.SetTag(i);
        image.SetFrame({cx - kTabIcon / 2, top, kTabIcon, kTabIcon});
        label.SetFrame({cx - h, top + kTabIcon, 2 * h, kTabTitle});
    }
}

// Clears every item before marking one, so at most one is red and selected. An index outside the
// items ends with none marked. The casts rely on the order in which addItemWithImageNormalName
// adds the views.
void MZTabbar::Mark(int index) {
    const auto& views = Subviews();
    for (int i = 0; i < ItemCount(); i++) {
        static_cast<Label&>(*views[3 * i + 2]).SetTextColor(Color::Black());
        views[3 * i]->SetBackgroundColor(Color::Clear());
        static_cast<Button&>(*views[3 * i + 1]).SetSelected(false);
    }
    if (currentBtn) currentBtn->SetSelected(false);
    if (index < 0 || index >= ItemCount()) return;
    static_cast<Label&>(*views[3 * index + 2]).SetTextColor(Color::Red());
    views[3 * index]->SetBackgroundColor(Color::Clear());
    auto* image = static_cast<Button*>(views[3 * index + 1].get());
    image->SetSelected(true);
    // A plain pointer into the bar's own subviews, valid only while that item stays in the bar.
    currentBtn = image;
}

// Serves both buttons of an item. The block switches the screen first and the marking follows;
// without a block only the marking changes.
void MZTabbar::btnItemClicked(Button& sender) {
    int index = sender.Tag();
    if (index > 99) index -= 100;
    if (mzItemBlock) mzItemBlock(index);
    Mark(index);
}

// The way for code to choose a tab, with the same effect as a tap. The block runs even if the
// index is already marked, which a rebuild needs to put its new first screen up.
void MZTabbar::setVCSelectedAtIndex(int index) {
    if (mzItemBlock) mzItemBlock(index);
    Mark(index);
}

// ---- root screen ----

std::shared_ptr<MainVC> MainVC::Create(std::shared_ptr<AppContext> context) {
    // The constructor is private, so make_shared could not reach it.
    std::shared_ptr<MainVC> vc(new MainVC(std::move(context)));
    SetRootScreen(vc.get());
    vc->initSDKObject();
    return vc;
}

MainVC::~MainVC() {
    // Clears the registration only if it is still this object's, so that a root screen registered
    // later is kept.
    if (RootScreen() == this) SetRootScreen(nullptr);
    if (countdownTimer_) countdownTimer_->Invalidate();
}

void MainVC::initSDKObject() {
    // Set on every call, ahead of the guard; the observer, the folders and the download setting
    // below depend on isInitedSDK.
    KIV_SysSetIntAttr(kAttrNoticeReceiver, MsgHandle());
    if (isInitedSDK) return;
    NotificationCenter::Default().AddObserver(this, kReachabilityChanged,
                                              [this](const Notification&) { myNet(); });
    KIV_SysSetStrAttr(kAttrConfigFolder, (GUI::GetDocumentPath(nullptr) + "/Configs/").c_str());
    KIV_SysSetStrAttr(kAttrUpgradeFolder, (GUI::GetDocumentPath(nullptr) + "/UpgradeFiles/").c_str());
    KIV_SysSetStrAttr(kAttrTempFolder, (GUI::GetDocumentPath(nullptr) + "/TempFiles/").c_str());
    // Becomes 2 only if the remembered file holds an array whose first entry is the string "YES".
    // A missing file, an empty array or a value of another type leaves 0.
    int autoDownload = 0;
    if (auto v = ReadPlistFile(DealInternet::getdownloadRememberPath());
        v && v->type() == PValue::Type::Array && !v->AsArray().empty() &&
        v->AsArray()[0].type() == PValue::Type::String && v->AsArray()[0].AsString() == "YES")
        autoDownload = 2;
    KIV_SysSetIntAttr(kAttrAutoDownload, autoDownload);
    isInitedSDK = true;
}

// Falls back to the key window while no window has been set or once the set one is gone. The
// result can still be null, so WindowRoot and its callers check for it.
std::shared_ptr<Window> MainVC::Window() const {
    if (auto w = window.lock()) return w;
    return Application::Shared().KeyWindow();
}

std::shared_ptr<ViewController> MainVC::WindowRoot() const {
    auto w = Window();
    return w ? w->RootViewController() : nullptr;
}

// The order matters: the login type is set before the first tab is chosen by it, and the bar and
// the three fixed screens must exist before addChildVC, which adds those screens and selects a tab
// through the bar.
void MainVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    ifFirst = true;
    isInitedSDK = false;
    Context().Marks().setLoginType(1);
    createMyTabbar();
    album = std::make_shared<PandVViewController>();
    square = std::make_shared<VideoSquareVC>();
    discovery = std::make_shared<DiscoveryVC>();
    createChildViewController();
    addChildVC();
    setStartBG();
    NotificationCenter::Default().AddObserver(this, AppNotification::kBEGOMEACTIVE,
                                              [this](const Notification&) { replaceChildVC(true); });
}

void MainVC::createMyTabbar() {
    tb = std::make_shared<MZTabbar>(Rect{0, ScreenH() - kTabBarHeight, kScreenWidth, kTabBarHeight});
    for (const TabItem& t : kTabs) tb->addItemWithImageNormalName(t.normal, t.selected, GUI::GUI_TS(t.title));
    // The bar is owned by this screen and keeps the block, so a strong reference here would form a
    // cycle and neither would be freed.
    std::weak_ptr<MainVC> self = std::static_pointer_cast<MainVC>(shared_from_this());
    tb->setItemBlock([self](int index) {
        if (auto s = self.lock()) s->switchChildViewControllerWithIndex(index);
    });
    GetView()->AddSubview(tb);
}

// Makes the screen on first use and keeps it across rebuilds. Calling resignNSNotification each
// time is the counterpart of removeNotification in removeChildVC; EnsureSports does the same.
DeviceListVC& MainVC::EnsureDeviceList() {
    if (!deviceList) deviceList = std::make_shared<DeviceListVC>();
    deviceList->resignNSNotification();
    return *deviceList;
}

SportsVideoCameraVC& MainVC::EnsureSports() {
    if (!sportsvc) sportsvc = std::make_shared<SportsVideoCameraVC>();
    sportsvc->resignNSNotification();
    return *sportsvc;
}

// Prepares only the screen the first tab needs now. The checkzvjp_mov test comes first, as it does
// in addChildVC, which relies on sportsvc having been made here.
void MainVC::createChildViewController() {
    if (DealInternet::checkzvjp_mov(Context().Marks()))
        EnsureSports();
    else if (!DealInternet::checkzvjp(Context().Marks())) {
        if (!notConnected) notConnected = std::make_shared<NotConnectedViewController>();
    } else
        EnsureDeviceList();
}

void MainVC::addTabChild(std::shared_ptr<ViewController> vc) {
    AddChildViewController(vc);
}

// Must follow the adding of the first tab's screen, which has to be child 0; album, square and
// discovery then become 1, 2 and 3. Selecting 0 shows that first screen through the bar's block.
void MainVC::addOtherTabs() {
    addTabChild(album);
    addTabChild(square);
    addTabChild(discovery);
    tb->setVCSelectedAtIndex(0);
    if (auto* nav = GetNavigationController()) nav->SetNavigationBarHidden(true);
}

void MainVC::addChildVC() {
    LoginShowControl& l = Context().Marks();
    if (DealInternet::checkzvjp_mov(l)) {
        addTabChild(sportsvc);
        l.setAPLogin(1);
    } else if (!DealInternet::checkzvjp(l) && l.getLoginType() != 0) {
        if (!notConnected) notConnected = std::make_shared<NotConnectedViewController>();
        addTabChild(notConnected);
        l.setAPLogin(2);
    } else {
        addTabChild(EnsureDeviceList().shared_from_this());
        l.setAPLogin(2);
    }
    addOtherTabs();
}

void MainVC::removeChildVC() {
    if (deviceList) deviceList->removeNotification();
    if (sportsvc) sportsvc->removeNotification();
    // Loops over a copy, because removing a child changes the list being walked. Only the current
    // child's view is on screen, so only that one is taken off.
    for (auto& c : std::vector<std::shared_ptr<ViewController>>(ChildViewControllers())) {
        if (c == currentChild && c->IsViewLoaded()) c->GetView()->RemoveFromSuperview();
        c->RemoveFromParentViewController();
    }
    // Otherwise the next switch would treat a removed child as the previous tab, and the old
    // screen would be kept alive.
    currentChild.reset();
}

// Chooses the first tab anew and selects it. The login type can overrule the network: after
// postDismissNotification sets -1, the first three branches fail even if the hotspot is still
// joined, and the not-connected screen appears. With type 0 or 2 the device list is shown even on
// a checkzvjp_mov network. |press| repeats the hotspot login, if a login screen exists.
void MainVC::replaceChildVC(bool press) {
    // Forces the view to load, since ViewDidLoad makes the bar and the fixed tabs used below.
    GetView();
    removeChildVC();
    LoginShowControl& l = Context().Marks();
    if (DealInternet::checkzvjp_mov(l) && l.getLoginType() == 1) {
        EnsureSports().setWifiIsChanged(true);
        addTabChild(sportsvc);
        l.setAPLogin(1);
        if (press && loginVC) loginVC->btnAPLoginClicked();
    } else if (DealInternet::checkzvjp(l) && !DealInternet::checkzvjp_mov(l) && l.getLoginType() != -1) {
        addTabChild(EnsureDeviceList().shared_from_this());
        l.setAPLogin(2);
        if (press && loginVC) loginVC->btnAPLoginClicked();
    } else if (l.getLoginType() == 0 || l.getLoginType() == 2) {
        addTabChild(EnsureDeviceList().shared_from_this());
    } else {
        if (!notConnected) notConnected = std::make_shared<NotConnectedViewController>();
        addTabChild(notConnected);
        l.setAPLogin(3);
    }
    addOtherTabs();
    l.setViewControllerTag(-1);
}

// Takes the old tab's view down before putting the new one up. Choosing the current tab again
// removes and re-adds its view, so it hears both a disappearance and an appearance.
void MainVC::switchChildViewControllerWithIndex(int index) {
    ProgressHud::Shared().Dismiss();
    // A tab shown or hidden while this screen is shown hears of it, as its
    // view enters or leaves the window.
    const bool shown = IsAppeared();
    auto previous = currentChild;
    if (previous && previous->IsViewLoaded() && previous->GetView()->Superview()) {
        if (shown) previous->BeginAppearance(false, false);
        previous->GetView()->RemoveFromSuperview();
        if (shown) previous->EndAppearance();
    }
    const auto& children = ChildViewControllers();
    if (index < 0 || index >= static_cast<int>(children.size())) return;
    auto child = children[index];
    // Child 1 is the album by the order in addOtherTabs; it is refreshed each time it is chosen,
    // before its view goes up.
    if (index == 1 && album) album->updatedata();
    auto v = child->GetView();
    v->SetFrame({0, 0, kScreenWidth, ScreenH() - kTabBarHeight});
    if (shown) child->BeginAppearance(true, false);
    GetView()->AddSubview(v);
    // The view just added lies on top, so the bar is raised over it again.
    if (tb) GetView()->BringSubviewToFront(tb.get());
    currentChild = child;
    if (shown) child->EndAppearance();
    if (auto* nav = GetNavigationController()) nav->SetNavigationBarHidden(true);
}

void MainVC::ViewWillAppear(bool /*animated*/) {
    if (!ifFirst) return;
    std::weak_ptr<MainVC> self = std::static_pointer_cast<MainVC>(shared_from_this());
    // Runs the start check after the current appearance call has returned. The flag is tested
    // again inside because several appearances may post before the first check runs and clears it.
    RunLoop::Main().Post([self] {
        if (auto s = self.lock(); s && s->ifFirst) s->checkLoginType();
    });
}

// Chooses by network first: a device hotspot logs in directly, even with automatic login switched
// on. Otherwise automatic login presents the login screen and fills it in, or presents it normally
// if the name or password is missing. With neither, no login screen is presented.
void MainVC::checkLoginType() {
    ifFirst = false;
    if (!loginVC) loginVC = std::make_shared<LoginAccountVC>();
    LoginShowControl& l = Context().Marks();
    UserDefaults& d = UserDefaults::Standard();
    if (DealInternet::checkSSID(l.getWifiSSID())) {
        l.setLoginType(1);
        loginVC->btnAPLoginClicked();
    } else if (AutoLogin()) {
        auto name = d.StringForKey("MZ_USERNAME");
        auto pwd = d.StringForKey("MZ_PASSWORD");
        if (name && pwd) {
            std::weak_ptr<LoginAccountVC> login = loginVC;
            if (auto root = WindowRoot())
                root->PresentViewController(loginVC, false,
                                            [login, ctx = SharedContext(), n = *name, p = *pwd] {
                                                if (auto lv = login.lock()) lv->setAccount(n, p);
                                                ctx->Session().SetCredentials(n, p);
                                            });
        } else {
            presentLoignViewNormally();
        }
    }
    if (sportsvc) sportsvc->setDate1(WallMs());
    if (adView) dismissByTimer();
    std::weak_ptr<MainVC> self = std::static_pointer_cast<MainVC>(shared_from_this());
    // Runs whether or not the advert is still up, since dismissAD does nothing once it is gone.
    // The automatic login is pressed only here, after the presentation above has had time to fill
    // in the account.
    RunLoop::Main().PostDelayed(kAdvertMs, [self] {
        auto s = self.lock();
        if (!s) return;
        s->dismissAD();
        UserDefaults& d = UserDefaults::Standard();
        if (AutoLogin() && d.StringForKey("MZ_USERNAME") && d.StringForKey("MZ_PASSWORD") && s->loginVC)
            s->loginVC->btnLoginClicked();
    });
}

void MainVC::sysLogout() {
    Test::getInstance().sysLoginout();
}

void MainVC::presentLoignViewNormally() {
    if (!loginVC) loginVC = std::make_shared<LoginAccountVC>();
    loginVC->ForgetPasswordUnlessRemembered();
    if (auto root = WindowRoot()) root->PresentViewController(loginVC, false);
}

void MainVC::setStartBG() {
    auto w = Window();
    const std::string picture =
        DealInternet::getADImagePath() + "/" +
        AppDelegate::ADPictureName(static_cast<int>(UserDefaults::Standard().IntegerForKey("iponeVersion")));
    adView = std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, ScreenH()},
                                         ReadFile(picture) ? picture : std::string());
    adView->SetBackgroundColor(Color::White());
    adView->SetUserInteractionEnabled(true);
    zvscBtn = std::make_shared<Button>(Rect{kScreenWidth - 100, ScreenH() - 60, 80, 44});
    zvscBtn->SetBackgroundColor(Color::Clear());
    zvscBtn->SetTitleColor(Color::Black());
    zvscBtn->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { zvscClicked(); });
    adView->AddSubview(zvscBtn);
    // Added to the window rather than to this screen's view, so it also covers the tab bar.
    // Without a window the advert is held but not shown, and dismissAD still ends it and posts the
    // notice.
    if (w) w->AddSubview(adView);
}

void MainVC::dismissByTimer() {
    std::weak_ptr<MainVC> self = std::static_pointer_cast<MainVC>(shared_from_this());
    countdownTimer_ = Timer::Schedule(1000, true, [self](Timer& t) {
        if (auto s = self.lock())
            s->timeDown();
        else
            t.Invalidate();
    });
    // Shows the first number at once instead of a second later: 2 immediately, 1 after one second,
    // 0 after two, and checkLoginType removes the advert at 3000 ms.
    countdownTimer_->Fire();
}

void MainVC::timeDown() {
    // The title is written before the count goes down, so the starting value is seen too.
    if (zvscBtn) zvscBtn->SetTitle(GUI::GUI_TS("Details") + std::to_string(countdown) + GUI::GUI_TS("s"));
    if (countdown > 0) countdown--;
}

void MainVC::dismissAD() {
    // Both the advert's button and the delayed step of checkLoginType come here; the first one
    // wins, so the finished notice is posted once per advert.
    if (!adView) return;
    adView->RemoveFromSuperview();
    adView.reset();
    zvscBtn.reset();
    if (countdownTimer_) countdownTimer_->Invalidate();
    NotificationCenter::Default().Post(AppNotification::kAD_FINISHED_NOTY);
}

// Ends the advert early and opens the web screen. If the automatic login has its screen up, that
// is dismissed first and the web screen is presented from the completion, not while the other is
// still leaving.
void MainVC::zvscClicked() {
    dismissAD();
    auto web = std::make_shared<ZVScWebViewController>();
    showZVSC = true;
    auto root = WindowRoot();
    if (!root) return;
    if (AutoLogin() && loginVC && loginVC->PresentingViewController()) {
        std::weak_ptr<ViewController> r = root;
        loginVC->DismissViewController(false, [r, web] {
            if (auto rr = r.lock()) rr->PresentViewController(web, true);
        });
    } else {
        root->PresentViewController(web, true);
    }
}

// The new network name and kind are stored before the reconnect is asked for. Any answer other
// than "WIFI" counts as kind 2.
void MainVC::myNet() {
    Context().Marks().setWifiSSID(DealInternet::getCurrent_SSID());
    KIV_SysSetIntAttr(kAttrNetKind, DealInternet::getNetworkStatue() == "WIFI" ? 1 : 2);
    KIV_SysReconnectAll(0);
}

// Like the two methods below, it passes the call on only if the sports screen has been made;
// otherwise the call is dropped.
void MainVC::setClickAPLogin(bool clicked) {
    if (sportsvc) sportsvc->setIsclickAPLogin(clicked);
}

void MainVC::sportVCRemoveNotification() {
    if (sportsvc) sportsvc->removeNotification();
}

void MainVC::sportVCresignNSNotification() {
    if (sportsvc) sportsvc->resignNSNotification();
}

void MainVC::OnKivSDKResult(SWndMsg* msg) {
    if (msg->id == EMSG_DEV_ON_DISCONNECT_UI) {
        // Only a direct login reacts. postDismissNotification sets the type to -1 at once, so
        // further disconnect notices are ignored until a direct login is set again.
        if (Context().Marks().getLoginType() == 1) postDismissNotification();
    } else if (msg->id == EMSG_ON_UPLOAD_DATA) {
        auto json = XValue::ToDictionary(msg->pObject);
        if (!json || XValue::GetIntValue(json, "Ret") != kReportRetOk) return;
        // Recording starts only for a report with Ret 100 whose NetWork.OperationMode is a
        // dictionary with OpMode 1; a missing entry or another type is ignored.
        const PValue* mode = json->Find("NetWork.OperationMode");
        if (mode && mode->type() == PValue::Type::Dict && XValue::GetIntValue(mode, "OpMode") == 1)
            postStartRecordNotification();
    }
}

// The marks are set before the notice is posted, so its observers already see login type -1. The
// tabs are rebuilt 500 ms later with press false, so the lost login is not tried again.
void MainVC::postDismissNotification() {
    LoginShowControl& l = Context().Marks();
    l.setViewControllerTag(1);
    l.setLoginType(-1);
    ProgressHud::Shared().ShowError(GUI::GUI_TS("please_log_back_later"));
    NotificationCenter::Default().Post(AppNotification::kDeviceDisconnect);
    std::weak_ptr<MainVC> self = std::static_pointer_cast<MainVC>(shared_from_this());
    RunLoop::Main().PostDelayed(kRebuildMs, [self] {
        if (auto s = self.lock()) s->replaceChildVC(false);
    });
}

// Posts the same notice as a disconnect but leaves the login type alone and rebuilds nothing.
// postRecord follows only while checkzvjp holds and the sports screen exists.
void MainVC::postStartRecordNotification() {
    Context().Marks().setViewControllerTag(1);
    NotificationCenter::Default().Post(AppNotification::kDeviceDisconnect);
    if (DealInternet::checkzvjp(Context().Marks()) && sportsvc) sportsvc->postRecord();
}
