#include "app/shell/DiscoveryVC.h"

#include "app/shell/common/GUI.h"
#include "platform/Application.h"

using namespace platform;

void DiscoveryVC::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    auto title = std::make_shared<Label>(Rect{0, 30, kScreenWidth, 30}, GUI::GUI_TS("other_find"));
    title->SetAlignment(TextAlignment::Center);
    title->SetFont(Font::Bold(18));
    v->AddSubview(title);
    SetView(v);
}
