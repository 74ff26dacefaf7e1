// The root screen: the SDK's receiver of device notices, the SDK's working
// folders, network kind and automatic-download setting, the advert over the
// window at start, the bottom tab bar of four tabs, and the start check
// that chooses the login (direct on a device hotspot, the automatic cloud
// login, or none). It rebuilds its tabs whenever the login or the network
// changes. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/AppShared.h"
#include "app/shell/BaseViewController.h"
#include "platform/RunLoop.h"
#include "platform/Views.h"

class LoginAccountVC;
class DeviceListVC;
class SportsVideoCameraVC;
class NotConnectedViewController;
class PandVViewController;
class VideoSquareVC;
class DiscoveryVC;

// The bottom tab bar: per item a plain button, an image button and a title.
class MZTabbar : public platform::View {
public:
    explicit MZTabbar(platform::Rect frame);
    const char* Kind() const override { return "MZTabbar"; }
    void addItemWithImageNormalName(const std::string& normal, const std::string& selected,
                                    const std::string& title);
    void adjustItemsFrame();
    void btnItemClicked(platform::Button& sender);
    void setVCSelectedAtIndex(int index);
    // What a chosen item's index is handed to.
    void setItemBlock(std::function<void(int)> block) { mzItemBlock = std::move(block); }
    int ItemCount() const { return static_cast<int>(Subviews().size() / 3); }

private:
    void Mark(int index);
    std::function<void(int)> mzItemBlock;
    platform::Button* currentBtn = nullptr;
};

class MainVC : public BaseViewController, public KivResultHandler, public IRootScreen {
    friend class MainVCProbe;

public:
    // Made with init: registers and sets the SDK up at once (initSDKObject).
    static std::shared_ptr<MainVC> Create(std::shared_ptr<AppContext> context);
    ~MainVC() override;

    void initSDKObject();
    void checkLoginType();
    void replaceChildVC(bool press) override;
    void setClickAPLogin(bool clicked) override;
    void postDismissNotification() override;
    bool isShowZVSC() const override { return showZVSC; }
    void setShowZVSC(bool show) override { showZVSC = show; }
    void sportVCRemoveNotification() override;
    void sportVCresignNSNotification() override;
    void presentLoignViewNormally() override;
    // The account logout request through the shared account object.
    void sysLogout() override;
    void postStartRecordNotification();
    void switchChildViewControllerWithIndex(int index);
    void myNet();
    void zvscClicked();
    void dismissAD();
    void OnKivSDKResult(SWndMsg* msg) override;

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;

    // The window the advert covers (the delegate's), set once it is made.
    void SetWindow(std::weak_ptr<platform::Window> w) { window = std::move(w); }
    // The advert's countdown starts again at 2 (it runs once per process).
    static void ResetCountdownForTests() { countdown = 2; }

    static constexpr int64_t kAdvertMs = 3000;
    static constexpr int64_t kRebuildMs = 500;

private:
    explicit MainVC(std::shared_ptr<AppContext> context) : BaseViewController(std::move(context)) {}
    // The login screen (made at the start check) and the device list tab.
    std::shared_ptr<LoginAccountVC> loginVC;
    std::shared_ptr<DeviceListVC> deviceList;
    // The window the advert covers (the delegate's).
    std::weak_ptr<platform::Window> window;

    std::shared_ptr<MZTabbar> tb;
    std::shared_ptr<SportsVideoCameraVC> sportsvc;
    std::shared_ptr<NotConnectedViewController> notConnected;
    std::shared_ptr<PandVViewController> album;
    std::shared_ptr<VideoSquareVC> square;
    std::shared_ptr<DiscoveryVC> discovery;
    std::shared_ptr<platform::ViewController> currentChild;
    std::shared_ptr<platform::ImageView> adView;
    std::shared_ptr<platform::Button> zvscBtn;
    bool ifFirst = false;
    bool isInitedSDK = false;
    bool showZVSC = false;
    // Seconds shown on the shop button: 2, 1, 0, then it stays at 0.
    static int countdown;

    void createMyTabbar();
    void createChildViewController();
    void addChildVC();
    void removeChildVC();
    void addTabChild(std::shared_ptr<platform::ViewController> vc);
    void addOtherTabs();
    void setStartBG();
    void dismissByTimer();
    void timeDown();
    std::shared_ptr<platform::Window> Window() const;
    std::shared_ptr<platform::ViewController> WindowRoot() const;
    DeviceListVC& EnsureDeviceList();
    SportsVideoCameraVC& EnsureSports();
    std::vector<std::shared_ptr<platform::ViewController>> tabs_;
    std::shared_ptr<platform::Timer> countdownTimer_;
};
