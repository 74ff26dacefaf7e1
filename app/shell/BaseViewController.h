// The base of every screen that calls the SDK: one receiver handle in the
// result bridge, made the first time the screen asks for it and removed when
// the screen is destroyed, so that every result of the screen's KIV_ calls
// comes back to its OnKivSDKResult on the main thread. It also closes screens
// that a lost device connection or a login change made obsolete (the
// view-controller tag of the login state), hides the progress indicator when
// the application stops being active, and keeps screens in portrait. It
// holds the application context of the launch the screen belongs to (see
// AppContext.h for how a screen gets it). Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "app/shell/common/AppContext.h"
#include "platform/Controllers.h"
#include "sdk/api/KivSDK.h"

class BaseViewController;

// Screens that take SDK results derive from this as well; a screen without
// it gets no handle (MsgHandle answers 0).
class KivResultHandler {
public:
    virtual ~KivResultHandler() = default;
    // |msg| lives only during the call; a screen that keeps any of it copies it.
    virtual void OnKivSDKResult(SWndMsg* msg) = 0;
};

// The registration holder, owned by value by each screen and destroyed after
// the screen's own teardown: it unregisters the handle (also 0, which
// removes nothing).
class CBaseObjInfo {
public:
    CBaseObjInfo() = default;
    virtual ~CBaseObjInfo();
    CBaseObjInfo(const CBaseObjInfo&) = delete;
    CBaseObjInfo& operator=(const CBaseObjInfo&) = delete;

private:
    friend class BaseViewController;

    int _hWnd = 0;                        // 0 while not registered
    BaseViewController* _pWnd = nullptr;  // the owning screen, not owned
};

// Orientation answers shared by the base screen, the base navigation
// controller and the application delegate: portrait only.
struct PortraitOnly {
    static bool shouldAutorotate() { return true; }
    static bool shouldAutorotateToInterfaceOrientation(int orientation) { return orientation == 1; }
    static unsigned supportedInterfaceOrientations() { return 2; }
};

class BaseViewController : public platform::ViewController, public IWndReceiver, public PortraitOnly {
public:
    // A screen of the running launch.
    BaseViewController() : context_(AppContext::Running()) {}
    // A screen of |context|'s launch (the root screen, from its delegate).
    explicit BaseViewController(std::shared_ptr<AppContext> context) : context_(std::move(context)) {}
    ~BaseViewController() override;

    // The context of the screen's launch: its login session, hand-over
    // marks and error display.
    AppContext& Context() const { return *context_; }
    const std::shared_ptr<AppContext>& SharedContext() const { return context_; }

    // The screen's UI handle: registers on the first call (KIV_RegWnd) and
    // asks again while the answer is 0.
    int MsgHandle();
    // Does nothing: the handle goes only with the screen.
    void CloseMsgHandle() {}

    // Pops the navigation stack to its root, else dismisses the screen;
    // without animation.
    void dismis();
    // Closes the screen when its tag differs from the shared tag.
    virtual void DeviceDisconnect();
    // Hides a visible progress indicator.
    virtual void applicationWillResignActives();
    virtual void applicationWillEnterForegrounds() {}

    int VCtag() const { return vcTag_; }
    void setVCtag(int tag) { vcTag_ = tag; }

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;

    // IWndReceiver: the screen answers "OnKivSDKResult:" when it is a
    // KivResultHandler.
    bool RespondsToMethod(const char* name) const override;
    void PerformMethod(const char* name, uintptr_t recordAddress) override;

private:
    std::shared_ptr<AppContext> context_;
    CBaseObjInfo _info;
    int vcTag_ = 0;
};

// The navigation controller that holds the root screen; portrait only.
class BaseNavigationController : public platform::NavigationController, public PortraitOnly {
public:
    using platform::NavigationController::NavigationController;
};
