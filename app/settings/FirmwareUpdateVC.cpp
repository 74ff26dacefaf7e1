#include "app/settings/FirmwareUpdateVC.h"

#include "app/shell/common/GUI.h"
#include "platform/Application.h"

using namespace platform;

void FirmwareUpdateVC::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    auto back = std::make_shared<Button>(Rect{0, 20, 80, 40});
    back->SetImage("white_back.png");
    back->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { leftAction(); });
    v->AddSubview(back);
    double y = 80;
    for (const std::string& line : {Serialnumber, version, buildTime}) {
        auto l = std::make_shared<Label>(Rect{20, y, kScreenWidth - 40, 30}, line);
        v->AddSubview(l);
        y += 34;
    }
    SetView(v);
}

void FirmwareUpdateVC::leftAction() {
    DismissViewController(true);
}
