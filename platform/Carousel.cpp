/*
 * Lays out a row of item views around a current index and works out a 3D transform for each of
 * them. ReloadData reads the item count and LoadVisible keeps views for the current item and its
 * near neighbours, recycling the rest through reuse_. Scrolling, by call or by drag, ends in
 * ScrollToItemAtIndex, which moves the index at once, tells the delegate and loads views again;
 * the animation is just a delayed end callback. The transforms treat points as row vectors, so the
 * left factor of a product acts first.
 */
#include "platform/Carousel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/RunLoop.h"

namespace platform {

// ---- 3D transforms ----

Transform3D Transform3D::Translation(double x, double y, double z) {
    Transform3D t;
    t.m[3][0] = x;
    t.m[3][1] = y;
    t.m[3][2] = z;
    return t;
}

// Builds the rotation matrix about any axis, which is first scaled to length 1. A quarter turn
// about z takes (1,0,0) to (0,1,0). A zero axis has no direction and gives the default transform.
Transform3D Transform3D::Rotation(double radians, double x, double y, double z) {
    const double len = std::sqrt(x * x + y * y + z * z);
    if (len == 0) return {};
    x /= len;
    y /= len;
    z /= len;
    const double c = std::cos(radians), s = std::sin(radians), k = 1 - c;
    Transform3D t;
    t.m[0][0] = x * x * k + c;
    t.m[0][1] = x * y * k + z * s;
    t.m[0][2] = x * z * k - y * s;
    t.m[1][0] = y * x * k - z * s;
    t.m[1][1] = y * y * k + c;
    t.m[1][2] = y * z * k + x * s;
    t.m[2][0] = z * x * k + y * s;
    t.m[2][1] = z * y * k - x * s;
    t.m[2][2] = z * z * k + c;
    return t;
}

// The result applies this transform first and |then| second; swapping the two generally gives a
// different placement.
Transform3D Transform3D::Concat(const Transform3D& then) const {
    Transform3D r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double v = 0;
            for (int k = 0; k < 4; ++k) v += m[i][k] * then.m[k][j];
            r.m[i][j] = v;
        }
    return r;
}

// The rotation acts before the existing transform, so an item already moved away turns about its
// own origin and not about the carousel's.
Transform3D Transform3D::Rotated(double radians, double x, double y, double z) const {
    return Rotation(radians, x, y, z).Concat(*this);
}

Transform3D Transform3D::Translated(double x, double y, double z) const {
    return Translation(x, y, z).Concat(*this);
}

// Divides by the fourth coordinate, which brings in any perspective; when that is 0 the values
// stay undivided. |in| and |out| must be separate arrays, because |in| is still read after the
// first result is written.
void Transform3D::Apply(double in[3], double out[3]) const {
    double w = m[3][3];
    for (int k = 0; k < 3; ++k) w += in[k] * m[k][3];
    for (int j = 0; j < 3; ++j) {
        double v = m[3][j];
        for (int k = 0; k < 3; ++k) v += in[k] * m[k][j];
        out[j] = w != 0 ? v / w : v;
    }
}

// The tolerance lets transforms reached by different sums and sines compare equal despite
// rounding.
bool Transform3D::operator==(const Transform3D& o) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(m[i][j] - o.m[i][j]) > 1e-9) return false;
    return true;
}

// ---- carousel ----

Carousel::Carousel(Rect frame) : View(frame) {
    SetClipsToBounds(true);
}

double Carousel::DefaultOption(CarouselOption option) const {
    const bool flow = type_ == CarouselType::CoverFlow || type_ == CarouselType::CoverFlow2;
    switch (option) {
        case CarouselOption::Wrap:
            return type_ == CarouselType::Rotary || type_ == CarouselType::InvertedRotary ||
                           type_ == CarouselType::Cylinder || type_ == CarouselType::InvertedCylinder ||
                           type_ == CarouselType::Wheel || type_ == CarouselType::InvertedWheel
                       ? 1
                       : 0;
        case CarouselOption::Spacing:
            return flow ? 0.25 : 1;
        case CarouselOption::Tilt:
            return 0.9;
        case CarouselOption::OffsetMultiplier:
        case CarouselOption::Arc:
        case CarouselOption::FadeRange:
            return 1;
        case CarouselOption::FadeMin:
            return -std::numeric_limits<double>::infinity();
        case CarouselOption::FadeMax:
            return std::numeric_limits<double>::infinity();
        case CarouselOption::VisibleItems:
            return 2 * kSideItems + 1;
        case CarouselOption::Count:
            return count_;
        default:
            return 0;
    }
}

// The delegate is handed the default and has the last word; without a delegate the default stands.
double Carousel::ValueForOption(CarouselOption option) {
    const double v = DefaultOption(option);
    auto d = delegate_.lock();
    return d ? d->ValueForOption(*this, option, v) : v;
}

// For the cover flow types the tilt and depth grow up to one item away and then stay, while the
// shift goes on. With width 200, spacing 0.25 and tilt 0.9, offset 1 gives x 140, z -100 and a
// turn of -81 degrees; offset 2 gives x 190 with the same depth and turn. A custom type leaves the
// whole transform to the delegate, and the other types get a plain row.
Transform3D Carousel::PlaceOf(double offset) {
    if (type_ == CarouselType::Custom) {
        auto d = delegate_.lock();
        return d ? d->ItemTransformForOffset(*this, offset, Transform3D::Identity())
                 : Transform3D::Identity();
    }
    const double spacing = ValueForOption(CarouselOption::Spacing);
    if (type_ == CarouselType::CoverFlow || type_ == CarouselType::CoverFlow2) {
        const double tilt = ValueForOption(CarouselOption::Tilt);
        const double clamped = std::clamp(offset, -1.0, 1.0);
        const double x = (clamped * 0.5 * tilt + offset * spacing) * itemWidth_;
        const double z = -std::fabs(clamped) * itemWidth_ * 0.5;
        return Transform3D::Translation(x, 0, z).Rotated(-clamped * tilt * M_PI / 2, 0, 1, 0);
    }
    return Transform3D::Translation(offset * spacing * itemWidth_, 0, 0);
}

void Carousel::ReloadData() {
    auto ds = dataSource_.lock();
    count_ = ds ? std::max(0, ds->NumberOfItems(*this)) : 0;
    // The current index survives a reload unless the list became shorter: index 7 of a list now
    // holding 5 becomes 4.
    current_ = count_ == 0 ? 0 : std::clamp(current_, 0, count_ - 1);
    for (auto& [index, v] : shown_) {
        v->RemoveFromSuperview();
        reuse_.push_back(v);
    }
    // Emptied before LoadVisible, so that the data source is asked again for each view in range,
    // with the old ones offered for reuse.
    shown_.clear();
    places_.clear();
    LoadVisible();
}

void Carousel::LoadVisible() {
    auto ds = dataSource_.lock();
    const int lo = std::max(0, current_ - kSideItems);
    // With no items this is -1, so the range is empty and the loop below takes down whatever is
    // still shown.
    const int hi = std::min(count_ - 1, current_ + kSideItems);
    for (auto it = shown_.begin(); it != shown_.end();) {
        if (it->first < lo || it->first > hi) {
            it->second->RemoveFromSuperview();
            reuse_.push_back(it->second);
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
    if (!ds) return;
    // The current item first: its width spaces the others.
    std::vector<int> order;
    if (count_ > 0) order.push_back(current_);
    for (int i = lo; i <= hi; ++i)
        if (i != current_) order.push_back(i);
    for (int i : order) {
        if (!shown_.count(i)) {
            std::shared_ptr<View> reusing;
            if (!reuse_.empty()) {
                reusing = reuse_.back();
                reuse_.pop_back();
            }
            // The view leaves reuse_ before this call, so a reload started inside it cannot hand
            // out the same view twice.
            auto v = ds->ViewForItem(*this, i, reusing);
            // The data source may have reloaded us meanwhile.
            if (!v || shown_.count(i)) continue;
            shown_[i] = v;
            AddSubview(v);
        }
        const auto& v = shown_[i];
        // Taken before the neighbours are placed, since their centres and transforms are multiples
        // of this width.
        if (i == current_) itemWidth_ = v->Frame().width;
        const double offset = i - current_;
        // Centres lie one item width apart whatever the spacing option says; spacing enters
        // through the transform kept in places_.
        v->SetCenter({Bounds().width / 2 + offset * itemWidth_, Bounds().height / 2});
        places_[i] = PlaceOf(offset);
    }
    // Neighbours may overlap the current item, so it is raised last.
    if (shown_.count(current_)) BringSubviewToFront(shown_[current_].get());
}

void Carousel::ScrollToItemAtIndex(int index, bool animated) {
    if (count_ == 0) return;
    // The second remainder handles negative indexes: with 5 items, -1 becomes 4 and 7 becomes 2.
    // Without wrapping they stop at 0 and 4.
    if (ValueForOption(CarouselOption::Wrap) != 0)
        index = ((index % count_) + count_) % count_;
    else
        index = std::clamp(index, 0, count_ - 1);
    auto d = delegate_.lock();
    if (animated && d) d->WillBeginScrollingAnimation(*this);
    const bool changed = index != current_;
    // Set before the delegate is told, so that it finds the new index; the views for that index
    // are loaded after its callback.
    current_ = index;
    if (changed && d) d->CurrentItemIndexDidChange(*this);
    LoadVisible();
    if (!animated) return;
    // A later animated scroll raises the number, so of several overlapping scrolls just the last
    // one reports its end.
    const uint64_t generation = ++scrollGeneration_;
    std::weak_ptr<View> weak = weak_from_this();
    RunLoop::Main().PostDelayed(kScrollMs, [weak, generation] {
        auto self = std::static_pointer_cast<Carousel>(weak.lock());
        if (!self || generation != self->scrollGeneration_) return;
        if (auto del = self->delegate_.lock()) del->DidEndScrollingAnimation(*self);
    });
}

void Carousel::ScrollByNumberOfItems(int items, bool animated) {
    ScrollToItemAtIndex(current_ + items, animated);
}

std::shared_ptr<View> Carousel::ItemViewAtIndex(int index) const {
    auto it = shown_.find(index);
    return it == shown_.end() ? nullptr : it->second;
}

std::vector<int> Carousel::IndexesForVisibleItems() const {
    std::vector<int> out;
    for (auto& [index, v] : shown_) out.push_back(index);
    return out;
}

Transform3D Carousel::TransformOfItem(int index) const {
    auto it = places_.find(index);
    return it == places_.end() ? Transform3D::Identity() : it->second;
}

// Where frames overlap, the current item wins because it lies on top. A hit is reported to the
// delegate without scrolling there, and a miss goes to the base view.
void Carousel::Tap(Point p) {
    int hit = -1;
    for (auto& [index, v] : shown_) {
        const Rect f = v->Frame();
        const bool inside = p.x >= f.x && p.x < f.x + f.width && p.y >= f.y && p.y < f.y + f.height;
        if (inside && (hit < 0 || index == current_)) hit = index;
    }
    if (hit < 0) {
        View::Tap(p);
        return;
    }
    if (auto d = delegate_.lock()) d->DidSelectItemAtIndex(*this, hit);
}

bool Carousel::TouchesBegan(Point windowPoint) {
    touchStart_ = windowPoint;
    return true;
}

// A drag to the left moves forward, by the distance rounded to whole items. With items 200 wide,
// 250 to the left moves one item; 50 rounds to none but passes a fifth of the width (40), so it
// also moves one; 30 moves nothing.
void Carousel::TouchesEnded(Point windowPoint) {
    const double dx = windowPoint.x - touchStart_.x;
    // Until a current item has given its width, the carousel's own width serves as the step.
    const double w = itemWidth_ > 0 ? itemWidth_ : Bounds().width;
    int items = static_cast<int>(std::lround(-dx / w));
    if (items == 0 && std::fabs(dx) >= w / 5) items = dx < 0 ? 1 : -1;
    if (items != 0) ScrollByNumberOfItems(items, true);
}

void Carousel::Describe(PValue::Dict& d) const {
    d["current"] = PValue(static_cast<int64_t>(current_));
    d["count"] = PValue(static_cast<int64_t>(count_));
}

}  // namespace platform
