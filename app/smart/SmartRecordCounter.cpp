/*
 * Counts the seconds of a recording and writes them into a label. Begin starts one repeating timer
 * whose ticks raise the count and rewrite the text; End drops the timer, so a later Begin
 * schedules a new one.
 */
#include "app/smart/SmartRecordCounter.h"

#include <cstdio>

using namespace platform;

SmartRecordCounter::SmartRecordCounter() : label_(std::make_shared<platform::Label>(Rect{0, 0, 80, 35})) {
    label_->SetBackgroundColor(Color::RGB(152, 152, 152, 0.6));
    label_->SetTextColor(Color::White());
    label_->SetAlignment(TextAlignment::Center);
}

SmartRecordCounter::~SmartRecordCounter() {
    if (timer_) timer_->Invalidate();
}

void SmartRecordCounter::Begin() {
    // The timer's tick runs only while this counter keeps it (End and the
    // destructor invalidate it).
    if (!timer_) timer_ = Timer::Schedule(1000, true, [this](Timer&) { Tick(); });
    // Set back before Fire, which ticks at once: the label opens at "00:01".
    seconds_ = 0;
    timer_->Fire();
}

void SmartRecordCounter::End() {
    seconds_ = 0;
    if (timer_) timer_->Invalidate();
    timer_.reset();
}

void SmartRecordCounter::Tick() {
    seconds_ += 1;
    label_->SetText(Text(seconds_));
}

// Minutes never roll into hours: 75 gives "01:15", 3600 gives "60:00".
std::string SmartRecordCounter::Text(int s) {
    auto two = [](int v) {
        char b[16];
        std::snprintf(b, sizeof b, v < 10 ? "0%i" : "%i", v);
        return std::string(b);
    };
    if (s < 60) return "00:" + two(s);
    const int m = s / 60, r = s % 60;
    char mb[16];
    std::snprintf(mb, sizeof mb, s < 600 ? "0%i" : "%i", m);
    return std::string(mb) + ":" + two(r);
}
