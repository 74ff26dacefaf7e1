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

void CalendarViewController::LoadView() {
    auto v = TitledPage(GUI::GUI_TS("Calendar"));
    std::weak_ptr<void> self = weak_from_this();
    PageButton(*v, {0, kStatusBarHeight, 60, 40}, GUI::GUI_TS("Cancel"))
        ->AddTarget(self, kTouchUpInside, [this](Control&) { cancel(); });
    // The days of the stand-in: today and the two before.
    for (int back = 0; back < 3; ++back) {
        const time_t t = ::time(nullptr) - back * 86400;
        struct tm lt {};
        localtime_r(&t, &lt);
        char text[16];
        snprintf(text, sizeof text, "%04d-%02d-%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
        const int y = lt.tm_year + 1900, m = lt.tm_mon + 1, d = lt.tm_mday;
        PageButton(*v, {(kScreenWidth - 160) / 2, 100.0 + 50 * back, 160, 40}, text)
            ->AddTarget(self, kTouchUpInside, [this, y, m, d](Control&) { chooseDay(y, m, d); });
    }
    SetView(v);
}

void CalendarViewController::chooseDay(int year, int month, int day) {
    if (playBlock_) playBlock_(false);
    auto delegate = delegate_;
    auto imageDelegate = imageDelegate_;
    imageDelegate_.reset();
    auto keep = shared_from_this();
    auto done = [delegate, imageDelegate, year, month, day] {
        if (auto d = delegate.lock())
            d->dateCalenderCOntrollerWithYear(year, month, day);
        else if (auto i = imageDelegate.lock())
            i->dateImageCalenderControllerWithYear(year, month, day);
    };
    if (PresentingViewController())
        PresentingViewController()->DismissViewController(true, done);
    else
        done();
}

void CalendarViewController::cancel() {
    if (PresentingViewController()) PresentingViewController()->DismissViewController(true);
}

void DownLoadController::LoadView() {
    auto v = TitledPage(GUI::GUI_TS("Download"));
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
