/*
 * Builds the question once as a hidden full-screen view, which Show and Hide then only reveal or
 * conceal. Build has to run before either of them, since both use window_ unchecked.
 */
#include "app/playback/RecordingConfirm.h"

#include "app/shell/common/GUI.h"
#include "platform/Application.h"

using namespace platform;

void RecordingConfirm::Build(std::weak_ptr<void> owner, std::function<void()> ok) {
    window_ = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    window_->SetBackgroundColor(Color::Clear());
    window_->SetHidden(true);
    auto panel = std::make_shared<View>(Rect{(kScreenWidth - 240) / 2, 200, 240, 130});
    panel->SetTag(kPanelTag);
    panel->SetCornerRadius(5);
    panel->SetBackgroundColor(Color::White());
    auto label = std::make_shared<Label>(Rect{10, 10, 220, 60}, GUI::GUI_TS("recording"));
    label->SetNumberOfLines(0);
    panel->AddSubview(label);
    cancel_ = std::make_shared<Button>(Rect{10, 80, 105, 40});
    cancel_->SetTitle(GUI::GUI_TS("Cancel"));
    // Both handlers hold a bare pointer to this object, so it must live as long as the owner they
    // are registered with.
    cancel_->AddTarget(owner, kTouchUpInside, [this](Control&) { Hide(); });
    ok_ = std::make_shared<Button>(Rect{125, 80, 105, 40});
    ok_->SetTitle(GUI::GUI_TS("OK"));
    ok_->AddTarget(owner, kTouchUpInside, [this, ok = std::move(ok)](Control&) {
        // The question is hidden before ok runs, so whatever ok shows or changes starts with it
        // gone.
        Hide();
        if (ok) ok();
    });
    panel->AddSubview(cancel_);
    panel->AddSubview(ok_);
    window_->AddSubview(panel);
}

void RecordingConfirm::Show(View& parent) {
    window_->SetHidden(false);
    parent.AddSubview(window_);
}
