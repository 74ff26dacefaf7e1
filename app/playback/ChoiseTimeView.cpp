/*
 * Draws a bar with two draggable handles and turns touches on it into signed fractions for a
 * delegate. The parts are built on first use and placed from one another. A touch runs through
 * TouchesBegan, which may pick a handle into cur_, then TouchesMoved, which shifts handle, pointer
 * and highlighted stretch together, then TouchesEnded, which schedules the hiding of the pointer.
 * Without a handle in cur_ the last two do nothing.
 */
#include "app/playback/ChoiseTimeView.h"

#include <cmath>

#include "platform/RunLoop.h"

using namespace platform;

namespace {

const Color kHandleBlue = Color::RGB(9, 40, 222);
constexpr double kHandleW = 4, kHandleH = 20, kBarH = 3;

bool StrictlyInside(const Rect& r, Point p) {
    return p.x > r.x && p.x < r.x + r.width && p.y > r.y && p.y < r.y + r.height;
}

}  // namespace

std::shared_ptr<ChoiseTimeView> ChoiseTimeView::initWithFrame(Rect frame) {
    auto v = std::make_shared<ChoiseTimeView>(frame);
    v->initWithSelf();
    return v;
}

void ChoiseTimeView::initWithSelf() {
    SetBackgroundColor(Color::White());
    const Rect bar = bottomView()->Frame();
    marker_ = std::make_shared<ImageView>(Rect{0, 0, 10, 10}, "TriangleIdentification.png");
    marker_->SetCenter({bar.x + bar.width / 2, bar.y - 4});
    AddSubview(marker_);
    auto label = centerLabel();
    label->SetCenter({Bounds().width / 2, Bounds().height / 5});
    leftScrollView()->SetTag(kLeftTag);
    rightScrollView()->SetTag(kRightTag);
    const Rect l = leftScrollView()->Frame();
    // The stretch runs from the left edge of one handle to the left edge of the other: in a
    // 320-wide view the handles centre on 80 and 240, so it starts at 78 and is 160 wide, ending
    // at 238.
    progressView()->SetFrame(
        {l.x, bar.y, rightScrollView()->Center().x - leftScrollView()->Center().x, bar.height});
}

std::shared_ptr<View> ChoiseTimeView::bottomView() {
    if (!bottom_) {
        const Rect b = Bounds();
        bottom_ = std::make_shared<View>(Rect{10, b.height / 2 - kBarH / 2, b.width - 20, kBarH});
        bottom_->SetBackgroundColor(Color::RGB(164, 164, 164));
        AddSubview(bottom_);
    }
    return bottom_;
}

std::shared_ptr<View> ChoiseTimeView::leftScrollView() {
    if (!left_) {
        left_ = std::make_shared<View>(Rect{0, 0, kHandleW, kHandleH});
        left_->SetBackgroundColor(kHandleBlue);
        left_->SetCenter({bottomView()->Center().x / 2, bottomView()->Center().y});
        left_->SetTag(kLeftTag);
        AddSubview(left_);
    }
    return left_;
}

std::shared_ptr<View> ChoiseTimeView::rightScrollView() {
    if (!right_) {
        right_ = std::make_shared<View>(Rect{0, 0, kHandleW, kHandleH});
        right_->SetBackgroundColor(kHandleBlue);
        right_->SetCenter({bottomView()->Center().x * 1.5, bottomView()->Center().y});
        right_->SetTag(kRightTag);
        AddSubview(right_);
    }
    return right_;
}

std::shared_ptr<View> ChoiseTimeView::progressView() {
    if (!progress_) {
        const Rect bar = bottomView()->Frame();
        progress_ = std::make_shared<View>(Rect{leftScrollView()->Frame().x, bar.y,
                                                rightScrollView()->Center().x - leftScrollView()->Center().x,
                                                bar.height});
        progress_->SetBackgroundColor(kHandleBlue);
        AddSubview(progress_);
    }
    return progress_;
}

std::shared_ptr<Label> ChoiseTimeView::centerLabel() {
    if (!center_) {
        center_ = std::make_shared<Label>(Rect{}, "00:00:00");
        center_->SetFont(Font::System(14));
        center_->SetTextColor(Color::RGB(47, 129, 241));
        center_->SetBackgroundColor(Color::Clear());
        center_->SizeToFit();
        center_->SetCenter({Bounds().width / 2, Bounds().height / 5});
        AddSubview(center_);
    }
    return center_;
}

double ChoiseTimeView::getScrollViewTextHeight(double width) {
    Label probe(Rect{}, "00:00:00");
    probe.SetFont(Font::System(12));
    probe.SetNumberOfLines(0);
    return probe.SizeThatFits({width, kNoLimit}).height;
}

std::shared_ptr<Label> ChoiseTimeView::EndLabel(bool left) {
    auto l = std::make_shared<Label>(Rect{}, "00:00:00");
    l->SetFont(Font::System(12));
    l->SetTextColor(Color::RGB(55, 55, 55));
    l->SetBackgroundColor(Color::Clear());
    l->SizeToFit();
    const Rect bar = bottomView()->Frame();
    const double w = l->Frame().width;
    const double h = getScrollViewTextHeight(w);
    // A drag keeps the handles' y, so a label made late still lands with its lower edge on the
    // handle's top. For a bar from 10 to 310 and a label 50 wide, the right one starts at 260.
    const double bottom = leftScrollView()->Frame().y;
    l->SetFrame({left ? bar.x : bar.x + bar.width - w, bottom - h, w, h});
    AddSubview(l);
    return l;
}

std::shared_ptr<Label> ChoiseTimeView::firstLabel() {
    if (!first_) first_ = EndLabel(true);
    return first_;
}

std::shared_ptr<Label> ChoiseTimeView::secondLabel() {
    if (!second_) second_ = EndLabel(false);
    return second_;
}

std::shared_ptr<ImageView> ChoiseTimeView::figView() {
    if (!fig_) {
        // Gives a side of 21. The top meets the handle's lower edge, and later moves change only
        // x, so the vertical place is settled here.
        const double side = kPointerPicture * 1.5;
        const Rect handle = leftScrollView()->Frame();
        fig_ = std::make_shared<ImageView>(
            Rect{leftScrollView()->Center().x - side / 2, handle.y + handle.height, side, side},
            "InstructionIdentification.png");
        fig_->SetHidden(true);
        AddSubview(fig_);
    }
    return fig_;
}

void ChoiseTimeView::ShowPointerUnder(const View& handle) {
    auto fig = figView();
    fig->SetCenter({handle.Center().x, fig->Center().y});
    fig->SetHidden(false);
}

bool ChoiseTimeView::TouchesBegan(Point windowPoint) {
    const Point p = ConvertFromWindow(windowPoint);
    const double w = Bounds().width;
    // TouchesEnded leaves cur_ set, so it has to be cleared here; otherwise moves after a touch
    // elsewhere would go on dragging the last handle.
    cur_ = nullptr;
    if (StrictlyInside(centerLabel()->Frame(), p)) {
        if (auto d = delegate_.lock()) d->showDataPickerView();
        return true;
    }
    auto fig = figView();
    if (!fig->Hidden() && StrictlyInside(fig->Frame(), p)) {
        cur_ = p.x < w / 2 ? leftScrollView().get() : rightScrollView().get();
        return true;
    }
    // cur_ stays null on this path: the touch only brings the pointer to its side, and a further
    // touch on the pointer starts the drag. A pointer already on that side is left where it is.
    if (p.x < w / 2) {
        if (fig->Hidden() || fig->Center().x > w / 2) ShowPointerUnder(*leftScrollView());
    } else {
        if (fig->Hidden() || fig->Center().x < w / 2) ShowPointerUnder(*rightScrollView());
    }
    return true;
}

void ChoiseTimeView::TouchesMoved(Point windowPoint) {
    if (!cur_) return;
    const double x = ConvertFromWindow(windowPoint).x;
    const double w = Bounds().width;
    const Rect bar = bottomView()->Frame();
    const double barCentre = bottomView()->Center().x;
    auto fig = figView();
    auto left = leftScrollView();
    auto right = rightScrollView();
    if (cur_ == left.get()) {
        // A point outside the range is dropped, not clamped, so the handle stays at the last
        // accepted place.
        if (!(x < w / 2 && x > bar.x)) return;
        fig->SetCenter({x, fig->Center().y});
        left->SetCenter({x, left->Center().y});
        const Rect s = progressView()->Frame();
        progressView()->SetFrame({left->Frame().x, s.y, right->Center().x - left->Center().x, s.height});
        // The fraction is read from the pointer, which must have been moved by now. With a bar
        // from 10 to 310, x = 40 gives (160 - 40) / 300 = 0.4.
        if (auto d = delegate_.lock()) d->moveLeftScrollView((barCentre - fig->Center().x) / bar.width);
    } else if (cur_ == right.get()) {
        if (!(x > w / 2 && x < bar.x + bar.width)) return;
        fig->SetCenter({x, fig->Center().y});
        right->SetCenter({x, right->Center().y});
        const Rect s = progressView()->Frame();
        // The left end stays put and only the width follows: a right handle at 280 with the left
        // at 80 gives 200, and the delegate gets -120 / 300 = -0.4.
        progressView()->SetFrame({s.x, s.y, right->Center().x - left->Center().x, s.height});
        if (auto d = delegate_.lock())
            d->moveRightScrollView(-std::fabs(barCentre - fig->Center().x) / bar.width);
    }
}

void ChoiseTimeView::TouchesEnded(Point) {
    if (!cur_) return;
    // Weak, so the pending call doesn't keep a closed panel alive; it does nothing once the view
    // is gone.
    std::weak_ptr<View> weak = weak_from_this();
    RunLoop::Main().PostDelayed(kHideAfterMs, [weak] {
        auto self = std::static_pointer_cast<ChoiseTimeView>(weak.lock());
        if (!self) return;
        auto fig = self->figView();
        View::Animate(kHideSeconds, [fig] { fig->SetHidden(true); });
    });
}

void ChoiseTimeView::Tap(Point p) {
    // The touch methods take window coordinates. A tap on the pointer sets cur_ and so schedules
    // the hiding without moving a handle.
    const Point w = ConvertToWindow(p);
    TouchesBegan(w);
    TouchesEnded(w);
}
