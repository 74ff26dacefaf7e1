/*
 * Shows a spinner and a made-up percentage driven by a repeating timer. The count passes through
 * three stages, each with a slower timer that Step starts when the previous stage reaches its
 * limit.
 */
#include "app/channel/ProgressView.h"

#include "app/shell/common/AppLog.h"

using namespace platform;

namespace {
// Tick lengths by stage: 70 ticks of 50 ms, 20 of 170 ms, then 9 of 500 ms.
constexpr int64_t kStageMs[3] = {50, 170, 500};
}

ProgressView::ProgressView() : ActivityIndicator(ActivityStyle::WhiteLarge) {}

ProgressView::~ProgressView() {
    if (timer_) timer_->Invalidate();
}

std::shared_ptr<ProgressView> ProgressView::Create(Rect frame) {
    auto v = std::make_shared<ProgressView>();
    v->SetFrame(frame);
    // Runs after make_shared because the timer needs weak_from_this, which is empty inside the
    // constructor.
    v->initBeforeShow();
    return v;
}

void ProgressView::initBeforeShow() {
    value_ = 0;
    StartAnimating();
    label_ = std::make_shared<Label>(Rect{0, 30, 100, 20});
    label_->SetBackgroundColor(Color::Clear());
    label_->SetTextColor(Color::White());
    label_->SetAlignment(TextAlignment::Center);
    AddSubview(label_);
    StartTimer(0);
}

void ProgressView::StartTimer(int stage) {
    // The weak reference keeps the timer from holding the view alive.
    std::weak_ptr<View> weak = weak_from_this();
    timer_ = Timer::Schedule(kStageMs[stage], true, [weak, stage](Timer&) {
        if (auto self = weak.lock()) static_cast<ProgressView&>(*self).Step(stage);
    });
}

void ProgressView::Step(int stage) {
    if (stage == 0) AppLog("---------->timer");
    // In the last stage 98 still becomes 99, then the ticks go on without counting.
    if (stage < 2 || value_ <= 98) value_++;
    label_->SetText(std::to_string(value_) + "%");
    if ((stage == 0 && value_ >= 70) || (stage == 1 && value_ >= 90)) {
        timer_->Invalidate();
        StartTimer(stage + 1);
    }
}

void ProgressView::cannel() {
    if (timer_ && timer_->IsValid()) timer_->Invalidate();
    // The spinner stops with the count: an owner that keeps the cancelled
    // view and puts it back for its next start shows nothing spinning.
    StopAnimating();
    RemoveFromSuperview();
}

bool ProgressView::isVisible() const {
    return timer_ && timer_->IsValid();
}
