/*
 * Assembles the title bar for a settings screen and wires its buttons to the callbacks that screen
 * passes in.
 */
#include "app/settings/SettingsBar.h"

#include "app/shell/common/GUI.h"
#include "platform/Application.h"

using namespace platform;

std::shared_ptr<View> MakeSettingsBar(std::weak_ptr<void> owner, const std::string& title,
                                      std::function<void()> back, std::function<void()> save) {
    auto bar = std::make_shared<View>(Rect{0, 20, kScreenWidth, 40});
    bar->SetBackgroundColor(Color::White());
    bar->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "black_back.png"));
    auto backBtn = std::make_shared<Button>(Rect{0, 0, 80, 40});
    // The action keeps its own copy of the callback, which therefore outlives this call. |back| is
    // not checked and must not be empty: calling an empty std::function throws.
    backBtn->AddTarget(owner, kTouchUpInside, [back](Control&) { back(); });
    bar->AddSubview(backBtn);
    auto label = std::make_shared<Label>(Rect{(kScreenWidth - 180) / 2, 5, 180, 30}, title);
    label->SetAlignment(TextAlignment::Center);
    bar->AddSubview(label);
    // Without a |save| callback the button is not created at all.
    if (save) {
        auto saveBtn = std::make_shared<Button>(Rect{kScreenWidth - 70, 0, 60, 40});
        saveBtn->SetTitle(GUI::GUI_TS("Save"));
        saveBtn->SetTitleColor(Color::Black());
        saveBtn->AddTarget(owner, kTouchUpInside, [save](Control&) { save(); });
        bar->AddSubview(saveBtn);
    }
    return bar;
}
