/*
 * Builds the controls that lead away from the camera screen and carries out the changes they
 * start. Button taps and popup choices end in methods that present another controller on the
 * screen supplied by the hooks. Controllers made without arguments find their camera through
 * shared application state, so that state is set before they are presented. Whether the guide was
 * read is kept in the user defaults and decides which pair of guide views shows. BuildGuide must
 * run before OpenGuide, which uses those views unchecked.
 */
#include "app/sports/SportsNavigation.h"

#include "app/settings/SettingViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/sports/SportsViews.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Storage.h"

using namespace platform;

namespace {
constexpr double W = kScreenWidth;
constexpr const char* kCameraAddress = "192.168.10.1";
constexpr const char* kGuideReadKey = "ifread8";
}  // namespace

void SportsNavigation::BuildTitleBar(View& v) {
    auto bar = std::make_shared<ImageView>(Rect{0, 20, W, 40}, "未标题-1(3).png");
    // The buttons lie inside this image view, so it has to let touches through to them.
    bar->SetUserInteractionEnabled(true);
    bar->SetBackgroundColor(Color::RGB(31, 166, 148));
    bar->AddSubview(std::make_shared<ImageView>(Rect{10, 4.5, 35, 35}, "未标题-2(4).png"));
    bar->AddSubview(std::make_shared<ImageView>(Rect{W - 45, 0, 45, 45}, "设置.png"));
    // The title fills the gap between the two 80-wide buttons: with W = 320 it runs from 80 to
    // 240, where the settings button begins.
    auto title = std::make_shared<Label>(Rect{80, 0, W - 160, 40}, GUI::GUI_TS("monitor"));
    title->SetAlignment(TextAlignment::Center);
    title->SetTextColor(Color::White());
    bar->AddSubview(title);
    auto back = std::make_shared<Button>(Rect{0, 0, 80, 40});
    back->SetTag(kBackButtonTag);
    back->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { OpenPersonalCentre(); });
    bar->AddSubview(back);
    auto set = std::make_shared<Button>(Rect{W - 80, 0, 80, 40});
    set->SetTag(kSettingsButtonTag);
    set->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { Settings(); });
    bar->AddSubview(set);
    v.AddSubview(bar);
}

// Both pairs end at the same right edge, W - 35, and exactly one is visible, so the swap does not
// shift the icon's edge.
void SportsNavigation::BuildGuide(View& v, double y) {
    guideImage_ = std::make_shared<ImageView>(Rect{W - 35 - 29, y, 29, 24}, "detail.png");
    guideBtn_ = std::make_shared<Button>(Rect{W - 35 - 29, y, 29, 24});
    guideImage2_ = std::make_shared<ImageView>(Rect{W - 35 - 24, y, 24, 24}, "detail2.png");
    guideBtn2_ = std::make_shared<Button>(Rect{W - 35 - 24, y, 24, 24});
    for (auto& b : {guideBtn_, guideBtn2_})
        b->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { OpenGuide(); });
    const auto read = UserDefaults::Standard().StringForKey(kGuideReadKey);
    // The stored "no" means the guide has been read; a missing key counts as unread.
    const bool wasRead = read && *read == "no";
    guideBtn2_->SetHidden(!wasRead);
    guideImage2_->SetHidden(!wasRead);
    guideBtn_->SetHidden(wasRead);
    guideImage_->SetHidden(wasRead);
    // Images go in first so that the buttons lie above them and get the taps.
    for (auto& iv : {guideImage_, guideImage2_}) v.AddSubview(iv);
    for (auto& b : {guideBtn_, guideBtn2_}) v.AddSubview(b);
}

void SportsNavigation::OpenPersonalCentre() {
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    auto center = std::make_shared<PersonalCenterViewController>(hooks_.personal());
    Screen().PresentViewController(center, true);
}

void SportsNavigation::Settings() {
    if (hooks_.filming()) return;
    // The serial and the device kind are recorded before presenting, because the settings
    // controller is created without being told which camera it is for.
    if (AppShared()) AppShared()->setPushSerial(kCameraAddress);
    context_.Marks().setLoginDeviceType(DeviceKind::kSportsCamera);
    Screen().PresentViewController(std::make_shared<SettingViewController>(), true);
}

void SportsNavigation::Choose(int choice) {
    if (choice == 0) {
        // When the tip was shown, playback does not open and the choice ends here.
        if (hooks_.tip2G3G()) return;
        Screen().PresentViewController(ScreenMaker::Make("RemoteVC"), true);
    } else if (choice == 1) {
        if (AppShared()) AppShared()->setPushSerial(kCameraAddress);
        Screen().PresentViewController(ScreenMaker::Make("SportCaptureViewController"), true);
    }
}

void SportsNavigation::OpenFunctionPopup() {
    auto popup = DevFunctionView::initWithFrame(Rect{0, 0, kScreenWidth, kScreenHeight});
    std::weak_ptr<SportsNavigation> self = weak_from_this();
    // The popup stores this callback, so a strong reference to the popup inside it would keep the
    // popup alive for good.
    std::weak_ptr<View> weakPopup = popup;
    popup->setFunctionClickedCallBack([self, weakPopup](int choice) {
        auto s = self.lock();
        if (!s) return;
        // The choice is carried out before the popup goes, and the popup is removed even when the
        // choice opened nothing.
        s->Choose(choice);
        if (auto p = weakPopup.lock()) p->RemoveFromSuperview();
    });
    Screen().GetView()->AddSubview(popup);
}

void SportsNavigation::OpenGuide() {
    // Stored at the tap, so BuildGuide() starts with the second pair the next time the screen is
    // built.
    UserDefaults::Standard().SetString(kGuideReadKey, "no");
    guideBtn_->SetHidden(true);
    guideImage_->SetHidden(true);
    guideBtn2_->SetHidden(false);
    guideImage2_->SetHidden(false);
    Screen().PresentViewController(ScreenMaker::Make("SportsVideoCameraScrollerViewVC"), true);
}

void SportsNavigation::NetworkChanged() {
    // Lets the phone's idle timer run again, as the live video is about to close.
    Application::Shared().SetIdleTimerDisabled(false);
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    hooks_.closeLive();
    auto center = std::make_shared<PersonalCenterViewController>(hooks_.personal());
    std::weak_ptr<PersonalCenterViewController> weak = center;
    // Logging out waits until the personal centre has been presented, and the weak reference skips
    // it if the centre is gone by then.
    Screen().PresentViewController(center, false, [weak] {
        if (auto c = weak.lock()) c->btnSelectedLoginOut();
    });
}
