/*
 * Provides two kinds of top bar: a view that places its own parts when drawn, and the platform's
 * bar with its frame adjusted to the system version. In the first, showMyNavBar sets the flag that
 * DrawRect waits for.
 */
#include "app/shell/MyNavigationBar.h"

#include <cstdlib>

#include "platform/Application.h"

void MyNavigationBar::showMyNavBar() {
    ifShow = true;
    SetNeedsDisplay();
}

void MyNavigationBar::DrawRect(platform::Rect) {
    if (!ifShow) return;
    // Removes what was added last time, not what is set now: a title replaced since then is still
    // held in arrayRubbish and so leaves the bar.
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
    // Compares as numbers, so "10.0" counts as above 7. On "6.1" a frame at y 20 moves to y 0.
    if (std::strtod(version.c_str(), nullptr) >= 7) return frame;
    return {0, frame.y - 20, frame.width, frame.height};
}

std::shared_ptr<platform::NavigationBar> JudgeSystemVersion::createByJudgeSystemVersionWithIOS7(
    platform::Rect frame) {
    return std::make_shared<platform::NavigationBar>(FrameForSystemVersion(frame, platform::kSystemVersion));
}

std::shared_ptr<platform::NavigationBar> MakeBackAndTitleBar(std::weak_ptr<void> owner,
                                                             const std::string& title,
                                                             std::function<void()> back,
                                                             const std::string& background) {
    using namespace platform;
    const double W = kScreenWidth;
    auto bar = JudgeSystemVersion::createByJudgeSystemVersionWithIOS7({0, kStatusBarHeight, W, 40});
    if (!background.empty()) bar->AddSubview(std::make_shared<ImageView>(Rect{0, 0, W, 40}, background));
    // Only a picture; the taps go to the clear button below, which covers a larger area.
    bar->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "black_back.png"));
    auto item = std::make_shared<NavigationItem>();
    auto label = std::make_shared<Label>(Rect{(W - 180) / 2, 5, 180, 30}, title);
    label->SetAlignment(TextAlignment::Center);
    item->titleView = label;
    auto button = std::make_shared<Button>(Rect{0, 0, 80, 40});
    button->SetBackgroundColor(Color::Clear());
    // |back| is called without a test, so it must not be empty.
    button->AddTarget(std::move(owner), kTouchUpInside, [back = std::move(back)](Control&) { back(); });
    item->leftView = button;
    bar->PushItem(item);
    return bar;
}
