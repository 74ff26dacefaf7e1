/*
 * Shows a dark box with a spinner, a picture or only text in the middle of a view, and takes it
 * away at once or after a delay. Setters that affect the layout store their value and call
 * Arrange, which recomputes all frames and the spinner's state. Show and Hide both advance
 * hideGeneration_, by which a delayed hide sees that it is out of date. The static helpers create
 * an indicator, attach it, fill it and show it in one call.
 */
#include "app/shell/common/HUDIndicator.h"

#include <algorithm>
#include <cmath>

#include "platform/Application.h"
#include "platform/RunLoop.h"

using platform::Color;
using platform::Font;
using platform::Rect;

namespace {
constexpr double kMargin = 20;
constexpr double kPicture = 37;
constexpr double kGap = 8;
const Font kLabelFont = Font::Bold(16);
}  // namespace

HUDIndicator::HUDIndicator(Rect frame) : View(frame) {}

// Takes the size of the view but does not attach the indicator; the caller adds it, as show and
// showMessag do.
std::shared_ptr<HUDIndicator> HUDIndicator::Create(platform::View& view) {
    std::shared_ptr<HUDIndicator> h(new HUDIndicator(view.Bounds()));
    h->Build();
    return h;
}

void HUDIndicator::Build() {
    SetHidden(true);
    box_ = std::make_shared<platform::View>();
    box_->SetBackgroundColor(Color::Gray(0, 0.8));
    box_->SetCornerRadius(10);
    AddSubview(box_);
    spinner_ = std::make_shared<platform::ActivityIndicator>(platform::ActivityStyle::WhiteLarge);
    spinner_->SetHidesWhenStopped(true);
    box_->AddSubview(spinner_);
    picture_ = std::make_shared<platform::ImageView>();
    box_->AddSubview(picture_);
    label_ = std::make_shared<platform::Label>();
    label_->SetFont(kLabelFont);
    label_->SetTextColor(Color::White());
    label_->SetAlignment(platform::TextAlignment::Center);
    box_->AddSubview(label_);
    // Comes last because Arrange uses the box, spinner, picture and label made above.
    Arrange();
}

void HUDIndicator::Arrange() {
    const bool withTop = mode_ != Mode::Text;
    const std::string text = label_->Text();
    const platform::Size ts = text.empty() ? platform::Size{0, 0} : platform::MeasureText(text, kLabelFont);
    // With a picture and a text of 100 x 20, the width is max(100, 37) + 40 = 140 and the height
    // 40 + 20 + 37 + 8 = 105. The gap is added only when there is both a top part and a text.
    const double w = std::max(ts.width, withTop ? kPicture : 0.0) + 2 * kMargin;
    double h = 2 * kMargin + ts.height;
    if (withTop) h += kPicture + (text.empty() ? 0 : kGap);
    const Rect b = Bounds();
    // Rounding keeps the box on whole coordinates: a height of 105 in a view 480 high gives 187.5,
    // so y becomes 188.
    box_->SetFrame({b.x + std::round((b.width - w) / 2), b.y + std::round((b.height - h) / 2), w, h});
    // Spinner and picture share this place, since the mode lets at most one of them be seen.
    const Rect top{(w - kPicture) / 2, kMargin, kPicture, kPicture};
    spinner_->SetFrame(top);
    picture_->SetFrame(top);
    // Changing the mode or text of a hidden indicator must not start the spinner, hence the test
    // of shown_. A stopped spinner hides itself, as set in Build.
    if (mode_ == Mode::Indeterminate && shown_)
        spinner_->StartAnimating();
    else
        spinner_->StopAnimating();
    picture_->SetHidden(mode_ != Mode::CustomView);
    label_->SetFrame({kMargin, withTop ? kMargin + kPicture + kGap : kMargin, ts.width, ts.height});
    label_->SetHidden(text.empty());
}

void HUDIndicator::SetMode(Mode m) {
    mode_ = m;
    Arrange();
}

std::string HUDIndicator::LabelText() const {
    return label_->Text();
}

void HUDIndicator::SetLabelText(const std::string& text) {
    label_->SetText(text);
    Arrange();
}

std::string HUDIndicator::CustomImage() const {
    return picture_->Image();
}

// Needs no Arrange, because the picture's frame has a fixed size. The image becomes visible only
// in CustomView mode.
void HUDIndicator::SetCustomImage(const std::string& name) {
    picture_->SetImage(name);
}

void HUDIndicator::SetDimBackground(bool dim) {
    dim_ = dim;
    SetBackgroundColor(dim ? Color::Gray(0, 0.3) : Color::Clear());
}

void HUDIndicator::Show(bool) {
    // Makes any delayed hide that is still waiting out of date, so it cannot close this new
    // showing. shown_ has to be set before Arrange, which starts the spinner by it.
    hideGeneration_++;
    shown_ = true;
    SetHidden(false);
    Arrange();
}

void HUDIndicator::Hide(bool) {
    hideGeneration_++;
    shown_ = false;
    SetHidden(true);
    Arrange();
    // Must stay the last step: the superview may hold the last reference, so the object may be
    // gone afterwards.
    if (removeOnHide_) RemoveFromSuperview();
}

// Remembers the current generation and hides only if it is unchanged when the time is up. If it
// was 5 and Show or Hide has run since, it is at least 6 and the timer does nothing. The weak
// pointer keeps a waiting timer from prolonging the indicator's life.
void HUDIndicator::HideAfterDelay(bool animated, double seconds) {
    const uint64_t gen = hideGeneration_;
    std::weak_ptr<HUDIndicator> weak = std::static_pointer_cast<HUDIndicator>(shared_from_this());
    // Seconds become whole milliseconds, 0.7 giving 700; a negative delay counts as 0.
    platform::RunLoop::Main().PostDelayed(std::llround(std::max(seconds, 0.0) * 1000), [weak, gen, animated] {
        auto h = weak.lock();
        if (h && h->hideGeneration_ == gen) h->Hide(animated);
    });
}

void HUDIndicator::Describe(platform::PValue::Dict& d) const {
    d["mode"] = mode_ == Mode::Indeterminate ? "indeterminate"
                : mode_ == Mode::CustomView  ? "customView"
                                             : "text";
    d["text"] = label_->Text();
    if (dim_) d["dim"] = true;
}

namespace {
// The result can still be null when there is no key window, so both callers test it again.
platform::View* OrKeyWindow(platform::View* view) {
    if (view) return view;
    return platform::Application::Shared().KeyWindow().get();
}
}  // namespace

void HUDIndicator::show(const std::string& text, const std::string& icon, platform::View* view) {
    view = OrKeyWindow(view);
    if (!view) return;
    auto h = Create(*view);
    view->AddSubview(h);
    h->SetLabelText(text);
    h->SetCustomImage(std::string(kResourceBundle) + "/" + icon);
    h->SetMode(Mode::CustomView);
    h->SetRemoveFromSuperViewOnHide(true);
    h->Show(true);
    // Must follow Show, which advances the generation; a delay started earlier would already be
    // out of date and the indicator would stay.
    h->HideAfterDelay(true, 0.7);
}

void HUDIndicator::showError(const std::string& text, platform::View* view) {
    show(text, "error.png", view);
}

void HUDIndicator::showSuccess(const std::string& text, platform::View* view) {
    show(text, "success.png", view);
}

// Starts no timer: the indicator stays up until the caller hides it through the returned pointer,
// which also removes it from the view. Null means there was neither a view nor a key window, so
// callers must check before using it.
std::shared_ptr<HUDIndicator> HUDIndicator::showMessag(const std::string& text, platform::View* view) {
    view = OrKeyWindow(view);
    if (!view) return nullptr;
    auto h = Create(*view);
    view->AddSubview(h);
    h->SetLabelText(text);
    h->SetRemoveFromSuperViewOnHide(true);
    h->SetDimBackground(true);
    h->Show(true);
    return h;
}
