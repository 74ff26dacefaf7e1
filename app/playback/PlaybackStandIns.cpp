/*
 * Builds a white page with a centred title and a Back button, and reports a chosen record through
 * block_ before dismissing itself. Back and chooseRecord both end in close, but Back leaves the
 * callback uncalled.
 */
#include "app/playback/PlaybackStandIns.h"

#include "app/shell/common/GUI.h"
#include "platform/Application.h"

using namespace platform;

namespace {

std::shared_ptr<View> TitledPage(const std::string& title) {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    auto l = std::make_shared<Label>(Rect{60, kStatusBarHeight, kScreenWidth - 120, 40}, title);
    l->SetAlignment(TextAlignment::Center);
    v->AddSubview(l);
    return v;
}

std::shared_ptr<Button> PageButton(View& v, Rect r, const std::string& title) {
    auto b = std::make_shared<Button>(r);
    b->SetTitle(title);
    b->SetTitleColor(Color::Black());
    v.AddSubview(b);
    return b;
}

}  // namespace

void DownLoadController::LoadView() {
    auto v = TitledPage(GUI::GUI_TS("Download"));
    // The button's action holds a bare this, so the controller is passed as a weak owner, which
    // also avoids a reference cycle through its own view.
    std::weak_ptr<void> self = weak_from_this();
    PageButton(*v, {0, kStatusBarHeight, 60, 40}, GUI::GUI_TS("Back"))
        ->AddTarget(self, kTouchUpInside, [this](Control&) { close(); });
    SetView(v);
}

void DownLoadController::chooseRecord(int startSecond, const std::string& dayText) {
    if (block_) block_(startSecond, dayText);
    close();
}

void DownLoadController::close() {
    if (PresentingViewController()) PresentingViewController()->DismissViewController(true);
}
