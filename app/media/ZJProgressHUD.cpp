/*
 * Builds a progress overlay over a host view and finds it again later by scanning that view's
 * direct subviews, so hosts need not keep a pointer. The show operations create an overlay, set
 * its delegate, attach it and then pop the toast in; the dismiss operation runs the reverse
 * animation and detaches it at the very end. The text and the button are siblings of the toast,
 * not its children, so the scale animations touch only the dark box and its spinner. Animations
 * and button callbacks rely on the overlay being owned by a shared_ptr.
 */
#include "app/media/ZJProgressHUD.h"

#include "app/shell/common/GUI.h"

using namespace platform;

void ZJSpinnerView::Describe(PValue::Dict& d) const {
    PValue::Array keys;
    for (const std::string& k : animationKeys) keys.push_back(PValue(k));
    d["animations"] = PValue(std::move(keys));
}

ZJProgressHUD::ZJProgressHUD(Rect frame) : View(frame) {
    const double w = frame.width, h = frame.height;
    // The box is 150 wide, so its centre lies at w/2 - 5 and h/2 - 10. A 320 × 480 host gives x0_
    // = 80 and y0_ = 155.
    x0_ = (w - 70) / 2 - 45;
    y0_ = (h - 70) / 2 - 50;

    toast = std::make_shared<View>(Rect{x0_, y0_, 150, 150});
    toast->SetBackgroundColor(Color{0, 0, 0, 0.8});
    toast->SetCornerRadius(10);
    toast->SetHidden(true);
    toast->SetUserInteractionEnabled(false);
    AddSubview(toast);

    // The spinner: a white half-circle turning counter-clockwise, once per
    // 0.3 s, from now until the overlay goes.
    rotateView = std::make_shared<ZJSpinnerView>(Rect{(150 - 24) / 2.0, (150 - 24) / 2.0 - 5, 24, 24});
    rotateView->animationKeys.push_back(kRotateKey);
    toast->AddSubview(rotateView);

    StringLab = std::make_shared<Label>(Rect{x0_, y0_ + 10, 150, 30});
    StringLab->SetFont(Font::System(14));
    StringLab->SetAlignment(TextAlignment::Center);
    StringLab->SetTextColor(Color::White());
    StringLab->SetNumberOfLines(1);
    AddSubview(StringLab);

    CancleBut = std::make_shared<Button>(Rect{x0_, y0_ + 100, 150, 50});
    CancleBut->SetTitle(GUI::GUI_TS("Cancel"));
    CancleBut->SetTitleColor(Color::White());
    AddSubview(CancleBut);
}

std::shared_ptr<ZJProgressHUD> ZJProgressHUD::initWithView(View& view) {
    auto hud = std::make_shared<ZJProgressHUD>(view.Bounds());
    // The button's action reaches the overlay while it lives.
    std::weak_ptr<ZJProgressHUD> weak = hud;
    // The overlay owns the button and the button owns this action, so a strong capture would form
    // a cycle.
    hud->CancleBut->AddAction(kTouchUpInside, [weak](Control&) {
        if (auto h = weak.lock()) h->Action();
    });
    return hud;
}

View* ZJProgressHUD::HitTest(Point p) {
    View* hit = View::HitTest(p);
    // A touch on the toast or the text also counts as the overlay's own, so nothing below receives
    // it.
    if (!hit) return nullptr;
    // The cancel button while it shows; the overlay itself everywhere else.
    if (hit == CancleBut.get() && !CancleBut->Hidden()) return hit;
    return this;
}

Transform ZJProgressHUD::Scaled(double s) const {
    const Transform& t = GetTransform();
    return {t.a * s, t.b * s, t.c * s, t.d * s, t.tx, t.ty};
}

void ZJProgressHUD::PopIn() {
    toast->SetTransform(Scaled(0.2));
    auto self = std::static_pointer_cast<ZJProgressHUD>(shared_from_this());
    View::Animate(
        0.3, [self] { self->toast->SetTransform(self->Scaled(1.2)); },
        [self](bool) { View::Animate(0.3, [self] { self->toast->SetTransform(Transform::Identity()); }); });
}

void ZJProgressHUD::show(const std::string& tip, bool animated) {
    toast->SetHidden(false);
    StringLab->SetText(tip);
    if (animated) PopIn();
}

void ZJProgressHUD::showNoCancle(const std::string& tip, bool animated) {
    toast->SetHidden(false);
    StringLab->SetText(tip);
    CancleBut->SetHidden(true);
    // Without the button 100 points of height are enough; the top edge stays put, so the text
    // above it fits unchanged.
    toast->SetFrame({x0_, y0_, 150, 100});
    if (animated) PopIn();
}

void ZJProgressHUD::hide(bool animated) {
    const double d = animated ? 0.3 : 0;
    // The strong reference keeps the overlay alive through both animation steps, even if the host
    // lets go of it.
    auto self = std::static_pointer_cast<ZJProgressHUD>(shared_from_this());
    View::Animate(
        d, [self] { self->toast->SetTransform(self->Scaled(1.2)); },
        [self, d](bool) {
            View::Animate(
                d, [self] { self->toast->SetTransform(self->Scaled(0.2)); },
                [self](bool) {
                    self->rotateView->animationKeys.clear();
                    // Until this runs the overlay is still a subview, so OverlaysOf keeps finding
                    // it.
                    self->RemoveFromSuperview();
                });
        });
}

void ZJProgressHUD::hides(const std::string& tip) {
    CancleBut->SetHidden(true);
    StringLab->SetText(tip);
    StringLab->SetNumberOfLines(2);
    // The animation holds only the toast, not the overlay.
    auto t = toast;
    const Rect small{x0_, y0_, 150, 100};
    View::Animate(0.5, [t, small] { t->SetFrame(small); });
}

void ZJProgressHUD::Action() {
    // Only reports the press; the overlay stays up until the host dismisses it.
    if (auto d = delegate.lock()) d->Methodtorealize(true);
}

namespace {

// Returns owning copies, so overlays can leave the subview list while a caller walks the result.
std::vector<std::shared_ptr<ZJProgressHUD>> OverlaysOf(View& view) {
    std::vector<std::shared_ptr<ZJProgressHUD>> out;
    for (const auto& v : view.Subviews())
        if (auto h = std::dynamic_pointer_cast<ZJProgressHUD>(v)) out.push_back(h);
    return out;
}

}  // namespace

std::shared_ptr<ZJProgressHUD> ZJProgressHUD::ShowHuDView(View& view, const std::string& tip,
                                                          bool /*animated*/,
                                                          std::weak_ptr<ZJProgressHUDDelegate> d) {
    auto hud = initWithView(view);
    hud->delegate = std::move(d);
    // The overlay joins the view before the pop-in starts. The animated argument is ignored here:
    // the pop-in runs either way.
    view.AddSubview(hud);
    hud->show(tip, true);
    return hud;
}

std::shared_ptr<ZJProgressHUD> ZJProgressHUD::NoCancleShowHuDView(View& view, const std::string& tip,
                                                                  bool /*animated*/,
                                                                  std::weak_ptr<ZJProgressHUDDelegate> d) {
    auto hud = initWithView(view);
    hud->delegate = std::move(d);
    view.AddSubview(hud);
    hud->showNoCancle(tip, true);
    return hud;
}

std::vector<std::shared_ptr<ZJProgressHUD>> ZJProgressHUD::DissMissHuDView(View& view, bool animated) {
    auto found = OverlaysOf(view);
    // The returned overlays may still be attached, since removal comes at the end of their
    // animation.
    for (auto& h : found) h->hide(animated);
    return found;
}

void ZJProgressHUD::changeView(View& view, const std::string& tip) {
    for (auto& h : OverlaysOf(view)) h->hides(tip);
}
