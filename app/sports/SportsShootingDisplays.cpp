/*
 * Builds the views that show a running shooting function and changes them on request; it keeps no
 * state of the function itself. The Build methods create the views hidden or transparent, and the
 * other methods reveal, move or animate them, skipping a view that is not built yet. Delayed and
 * animated steps carry their own pointers, so they do not depend on this object still being there.
 */
#include "app/sports/SportsShootingDisplays.h"

#include <utility>
#include <vector>

#include "app/shell/common/GUI.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"

using namespace platform;

namespace {
constexpr double W = kScreenWidth;
}  // namespace

void SportsShootingDisplays::BuildBands(View& v, double top, double height) {
    upBand_ = std::make_shared<View>(Rect{0, top, W, 30});
    // Both bands lie inside the given area: with top 64 and height 300 they cover 64 to 94 and 334
    // to 364.
    downBand_ = std::make_shared<View>(Rect{0, top + height - 30, W, 30});
    for (auto& band : {upBand_, downBand_}) {
        band->SetBackgroundColor(Color::Gray(0, 0.7));
        band->SetHidden(true);
        v.AddSubview(band);
    }
}

void SportsShootingDisplays::BuildCountdownLabel(View& playView, double height) {
    countdownLabel_ = std::make_shared<Label>(Rect{0, 0, W, height});
    countdownLabel_->SetAlignment(TextAlignment::Center);
    countdownLabel_->SetFont(Font::System(152));
    countdownLabel_->SetTextColor(Color::RGB(79, 191, 136));
    countdownLabel_->SetHidden(true);
    playView.AddSubview(countdownLabel_);
}

void SportsShootingDisplays::BuildBadge(View& video, double height) {
    // A second call keeps the existing views and their place, and just hides them; PlaceBadge is
    // what moves them.
    if (!badgeBack_) {
        badgeBack_ = std::make_shared<View>(Rect{W - 125, height - 30, 120, 25});
        badgeBack_->SetBackgroundColor(Color::Gray(0.5));
        badgeBack_->SetCornerRadius(5);
        badgeBack_->SetAlpha(0.5);
        badgeDot_ = std::make_shared<ImageView>(Rect{W - 115, height - 22, 8, 8}, "redround.png");
        badgeLabel_ = std::make_shared<Label>(Rect{W - 100, height - 30, 100, 20});
        badgeLabel_->SetFont(Font::System(14));
        badgeLabel_->SetTextColor(Color::White());
        // The vector gives the three pointers, of different view types, one common type to loop
        // over.
        for (auto& b : std::vector<std::shared_ptr<View>>{badgeBack_, badgeDot_, badgeLabel_})
            video.AddSubview(b);
    }
    HideBadge();
}

void SportsShootingDisplays::BuildFlash(const std::shared_ptr<View>& video, double height) {
    // Held weakly, so the flash does not keep the video view alive; Flash copes with it being
    // gone.
    video_ = video;
    flash_ = std::make_shared<ImageView>(Rect{0, 0, W, height}, "pictureCap.png");
    flash_->SetAlpha(0);
    video->AddSubview(flash_);
}

void SportsShootingDisplays::SetBadgeHidden(bool hidden) {
    for (View* v :
         {static_cast<View*>(badgeLabel_.get()), badgeBack_.get(), static_cast<View*>(badgeDot_.get())})
        if (v) v->SetHidden(hidden);
}

void SportsShootingDisplays::ShowBadge(const char* key) {
    if (badgeLabel_) badgeLabel_->SetText(GUI::GUI_TS(key));
    SetBadgeHidden(false);
}

void SportsShootingDisplays::ClearBadge() {
    if (badgeLabel_) badgeLabel_->SetText("");
}

void SportsShootingDisplays::HideBadge() {
    SetBadgeHidden(true);
}

void SportsShootingDisplays::PlaceBadge(double w, double h, bool turned) {
    // One test is enough, because BuildBadge creates the three views together.
    if (!badgeBack_) return;
    // A turned 320 by 180 video is treated as 180 by 320, which puts the badge at x 55, y 290.
    if (turned) std::swap(w, h);
    badgeBack_->SetFrame({w - 125, h - 30, 120, 25});
    badgeDot_->SetFrame({w - 115, h - 22, 8, 8});
    badgeLabel_->SetFrame({w - 100, h - 30, 100, 20});
}

void SportsShootingDisplays::ShowBands() {
    if (upBand_) upBand_->SetHidden(false);
    if (downBand_) downBand_->SetHidden(false);
    if (hideToolBars_) hideToolBars_();
}

void SportsShootingDisplays::HideBands() {
    if (upBand_) upBand_->SetHidden(true);
    if (downBand_) downBand_->SetHidden(true);
    if (modePanel_) modePanel_->hiddenClearView();
}

void SportsShootingDisplays::TurnWheels(int k, int optionWheel, int value) {
    if (!modePanel_) return;
    // One step of the wheel is a fifth of the screen width: function 4 on a width of 320 scrolls
    // to 256. W is a double and comes first, so k / 5 is not cut to a whole number.
    if (ScrollView* f = modePanel_->functionScrollView()) f->SetContentOffset({W * k / 5, 0}, true);
    if (optionWheel > 0)
        if (ScrollView* o = modePanel_->scrollview(optionWheel))
            o->SetContentOffset({W * value / 5, 0}, true);
}

void SportsShootingDisplays::TurnView(const std::string& image) {
    if (modePanel_) modePanel_->SetTurnPicture(image);
}

void SportsShootingDisplays::ShowDigit(int n) {
    if (!countdownLabel_) return;
    // The last animation left the label transparent and at full size, so both are reset before the
    // next digit.
    countdownLabel_->SetAlpha(1);
    countdownLabel_->SetTransform(Transform::Scale(0.3, 0.3));
    countdownLabel_->SetText(std::to_string(n));
    auto label = countdownLabel_;
    View::Animate(1.0, [label] {
        label->SetTransform(Transform::Identity());
        label->SetAlpha(0);
    });
}

void SportsShootingDisplays::ShowCountdown(bool shown) {
    if (countdownLabel_) countdownLabel_->SetHidden(!shown);
}

void SportsShootingDisplays::SetCountdownText(int n) {
    if (countdownLabel_) countdownLabel_->SetText(std::to_string(n));
}

void SportsShootingDisplays::Flash() {
    if (!flash_) return;
    flashCount_++;
    auto video = video_.lock();
    if (video) flash_->SetFrame(video->Frame());
    auto flash = flash_;
    View::Animate(0.1, [flash] { flash->SetAlpha(0.5); });
    // The delayed step holds both views weakly: without the flash it does nothing, without the
    // video it fades at the old frame.
    std::weak_ptr<ImageView> weakFlash = flash_;
    std::weak_ptr<View> weakVideo = video_;
    RunLoop::Main().PostDelayed(100, [weakFlash, weakVideo] {
        auto f = weakFlash.lock();
        if (!f) return;
        if (auto v = weakVideo.lock()) f->SetFrame(v->Frame());
        View::Animate(0.1, [f] { f->SetAlpha(0); });
    });
}
