#include "app/albums/VideoSquareVC.h"

#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace {
std::shared_ptr<View> TitledPage(const std::string& title) {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    auto l = std::make_shared<Label>(Rect{0, 30, kScreenWidth, 30}, title);
    l->SetAlignment(TextAlignment::Center);
    l->SetFont(Font::Bold(18));
    v->AddSubview(l);
    return v;
}
}  // namespace

VideoSquareVC::VideoSquareVC() {
    NotificationCenter::Default().AddObserver(this, AppNotification::kEMSG_SYS_LOGOUT,
                                              [this](const Notification&) { emsgSysLoginout(); });
}

void VideoSquareVC::LoadView() {
    SetView(TitledPage(GUI::GUI_TS("video_square")));
}

ZVScWebViewController::ZVScWebViewController() : ZVwebsiteVC(DeploySettings().shopUrl) {}

MyWebViewController::MyWebViewController() : ZVwebsiteVC(DeploySettings().forumSiteUrl) {}
