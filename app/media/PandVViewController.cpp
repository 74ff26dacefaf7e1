#include "app/media/PandVViewController.h"

#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Application.h"

using namespace platform;

void PandVViewController::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    auto title = std::make_shared<Label>(Rect{0, 30, kScreenWidth, 30}, GUI::GUI_TS("media_preview"));
    title->SetAlignment(TextAlignment::Center);
    title->SetFont(Font::Bold(18));
    v->AddSubview(title);
    summary_ = std::make_shared<Label>(Rect{20, 80, kScreenWidth - 40, 30});
    v->AddSubview(summary_);
    SetView(v);
    Reload();
}

void PandVViewController::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    LoginShowControl& l = LoginShowControl::getInstance();
    if (l.getPictureOrVideoCapture() == 1) {
        Reload();
        l.setCaptureType(0);
    }
}

void PandVViewController::Reload() {
    reloads++;
    if (!summary_) return;
    auto& files = ResourceFileManager::getInstance();
    const size_t pictures = files.getlocalImageFile().size();
    const size_t videos = files.getlocalVideoFile().size();
    summary_->SetText(std::to_string(pictures) + " / " + std::to_string(videos));
}
