/*
 * Builds a plain white page with a back button that dismisses it and the centred name below; name
 * is read once, in LoadView, so it must be set before the view loads.
 */
#include "app/devices/IntelligentControlVC.h"

#include "platform/Application.h"

using namespace platform;

void IntelligentControlVC::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    auto back = std::make_shared<Button>(Rect{0, 20, 80, 40});
    back->SetImage("white_back.png");
    back->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { DismissViewController(true); });
    v->AddSubview(back);
    auto title = std::make_shared<Label>(Rect{0, 70, kScreenWidth, 40}, name);
    title->SetAlignment(TextAlignment::Center);
    v->AddSubview(title);
    SetView(v);
}
