#include "app/live/LiveToolBars.h"

#include <string>

#include "app/shell/common/GUI.h"
#include "app/shell/common/ImageButton.h"
#include "platform/Application.h"

using namespace platform;

namespace {
constexpr double kToolButton = 38;
// The full-screen function bar: five 50-point buttons in a 370 x 70 bar
// whose top lies 80 points above the bottom of the video.
constexpr double kFullBarWidth = 370;
constexpr double kFullBarHeight = 70;
constexpr double kFullBarRise = 80;
constexpr double kFullButton = 50;
constexpr double kFullButtonX[] = {20, 90, 160, 230};
}  // namespace

std::shared_ptr<LiveToolBars> LiveToolBars::Make(Hooks hooks, View& host, double top) {
    std::shared_ptr<LiveToolBars> t(new LiveToolBars(std::move(hooks)));
    std::weak_ptr<void> self = t;
    LiveToolBars* p = t.get();
    auto bar = std::make_shared<View>(Rect{0, top, kScreenWidth, kHeight});
    bar->SetBackgroundColor(Color::Gray(0.95));
    host.AddSubview(bar);
    const double gap = (kScreenWidth - 5 * kToolButton) / 6;
    auto tool = [&](int i, const std::string& image) {
        auto b = ImageButton(
            {gap + i * (kToolButton + gap), (kHeight - kToolButton) / 2, kToolButton, kToolButton}, image);
        bar->AddSubview(b);
        return b;
    };
    t->sound_ = tool(0, "new_audio_disable_normal.png");
    t->snap_ = tool(1, "new_monitor_cap_normal.png");
    t->pause_ = tool(2, "new_pouse.png");
    t->pause_->AddTarget(self, kTouchUpInside, [p](Control&) { p->hooks_.pause(); });
    t->record_ = tool(3, "new_record_normal.png");
    t->stream_ = tool(4, "");
    t->stream_->SetBackgroundImage("clear_normal.png");
    t->stream_->SetTitleFont(Font::System(11));
    t->stream_->SetTitleColor(Color::RGB(42, 111, 189));  // dark blue on the button's light plate
    // Over the picture's lower left corner while a recording runs: white on
    // a dark plate reads over any picture.
    auto& label = t->recording_;
    label = std::make_shared<Label>(Rect{10, top - 24, 120, 20}, GUI::GUI_TS("recording..."));
    label->SetTextColor(Color::White());
    label->SetBackgroundColor(Color::Gray(0, 0.55));
    label->SetAlignment(TextAlignment::Center);
    label->SetHidden(true);
    host.AddSubview(label);
    return t;
}

void LiveToolBars::AddFullScreenBar(View& video) {
    std::weak_ptr<void> self = weak_from_this();
    fullBar_ = std::make_shared<View>(Rect{0, 0, kFullBarWidth, kFullBarHeight});
    fullBar_->SetBackgroundColor(Color::Gray(130 / 255.0));
    fullBar_->SetCornerRadius(6);
    fullBar_->SetAlpha(0);
    fullBar_->SetHidden(true);
    // The bar's fifth place (300) is the PTZ button's; pan and tilt go by
    // swipes on the picture, and the button waits for an action and its
    // picture.
    const char* images[kFullButtons] = {"audio_disable_normal.png", "monitor_cap_normal.png",
                                        "player_play_btn_pre.png", "record_normal.png"};
    // Sound, snapshot and record do what their control bar buttons do.
    const std::shared_ptr<Button> same[kFullButtons] = {sound_, snap_, nullptr, record_};
    for (int i = 0; i < kFullButtons; ++i) {
        fullButtons_[i] = ImageButton(
            {kFullButtonX[i], (kFullBarHeight - kFullButton) / 2, kFullButton, kFullButton}, images[i]);
        if (const std::shared_ptr<Button>& b = same[i]) {
            std::weak_ptr<Button> weak = b;
            fullButtons_[i]->AddTarget(self, kTouchUpInside, [weak](Control&) {
                if (auto t = weak.lock()) t->SendActions(kTouchUpInside);
            });
        }
        fullBar_->AddSubview(fullButtons_[i]);
    }
    fullButtons_[kFullPlay]->AddTarget(self, kTouchUpInside, [this](Control&) { hooks_.pause(); });
    video.AddSubview(fullBar_);
}

void LiveToolBars::PlaceFullBar(double width, double height) {
    fullBar_->SetFrame({(width - kFullBarWidth) / 2, height - kFullBarRise, kFullBarWidth, kFullBarHeight});
}

void LiveToolBars::ShowFullBar(bool shown) {
    fullBar_->SetHidden(!shown);
}

void LiveToolBars::ShowPaused(bool paused) {
    pause_->SetImage(paused ? "new_play.png" : "new_pouse.png");
}
