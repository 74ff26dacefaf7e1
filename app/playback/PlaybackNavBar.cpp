/*
 * Assembles the bar from the given look and puts it into the parent, keeping the bar and its date
 * button so that the date can change later. Build has to run before SetDateTitle or the getters,
 * which dereference the pointers it fills.
 */
#include "app/playback/PlaybackNavBar.h"

#include <utility>

using namespace platform;

void PlaybackNavBar::Build(std::weak_ptr<void> owner, View& parent, const Look& look,
                           const std::string& title, std::function<void()> back, std::function<void()> date) {
    const double w = look.frame.width, h = look.frame.height;
    bar_ = std::make_shared<MyNavigationBar>(look.frame);
    if (!look.backdrop.empty())
        bar_->AddSubview(std::make_shared<ImageView>(Rect{0, 0, w, h}, look.backdrop));
    bar_->SetPicture(std::make_shared<ImageView>(Rect{0, 0, w, h}, "top.png"));
    auto backBtn = std::make_shared<Button>(Rect{0, 0, look.backWidth, h});
    backBtn->SetImage("white_back.png");
    backBtn->AddTarget(owner, kTouchUpInside, [back = std::move(back)](Control&) {
        if (back) back();
    });
    date_ = std::make_shared<Button>(look.date);
    if (look.textColor) date_->SetTitleColor(*look.textColor);
    date_->SetTitleFont(look.dateFont);
    date_->AddTarget(owner, kTouchUpInside, [date = std::move(date)](Control&) {
        if (date) date();
    });
    // The title gets the width the two buttons leave: 320 less 60 and 80 is 180, starting at x 60,
    // so buttons of unequal width put its centre off the bar's.
    bar_->SetTitleLabel(
        std::make_shared<Label>(Rect{look.backWidth, 0, w - look.backWidth - look.date.width, h}, title));
    bar_->TitleLabel()->SetFont(look.titleFont);
    if (look.textColor) bar_->TitleLabel()->SetTextColor(*look.textColor);
    bar_->TitleLabel()->SetAlignment(TextAlignment::Center);
    bar_->SetLeftButton(backBtn);
    bar_->SetRightButton(date_);
    parent.AddSubview(bar_);
    bar_->showMyNavBar();
}
