#include "app/shell/MyNavigationBar.h"

#include <cstdlib>

#include "platform/Application.h"

void MyNavigationBar::showMyNavBar() {
    ifShow = true;
    SetNeedsDisplay();
}

void MyNavigationBar::DrawRect(platform::Rect) {
    if (!ifShow) return;
    for (auto& v : arrayRubbish) v->RemoveFromSuperview();
    arrayRubbish.clear();
    const std::shared_ptr<platform::View> parts[] = {imgView, titleLabel, btnLeft, btnRight};
    for (const auto& v : parts) {
        if (!v) continue;
        AddSubview(v);
        arrayRubbish.push_back(v);
    }
}

platform::Rect JudgeSystemVersion::FrameForSystemVersion(platform::Rect frame, const std::string& version) {
    if (std::strtod(version.c_str(), nullptr) >= 7) return frame;
    return {0, frame.y - 20, frame.width, frame.height};
}

std::shared_ptr<platform::NavigationBar> JudgeSystemVersion::createByJudgeSystemVersionWithIOS7(
    platform::Rect frame) {
    return std::make_shared<platform::NavigationBar>(FrameForSystemVersion(frame, platform::kSystemVersion));
}
