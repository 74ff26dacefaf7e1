/*
 * Implements a tree of views with its layout and drawing passes, touch delivery, controls, text
 * input and windows. A parent owns its children through shared_ptr, while a child holds a plain
 * pointer back that is cleared when it is taken out or its parent dies. Requests for layout or
 * drawing queue the view in the context's UI state, and one posted main-loop pass serves the
 * queue. A touch is hit-tested from the key window and offered up the superviews until a view
 * takes it. Actions and delegates may change the tree, so several methods hold shared references
 * while calling them.
 */
#include "platform/Views.h"

#include "platform/Drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Application.h"
#include "platform/Context.h"
#include "platform/Controllers.h"
#include "platform/Gestures.h"
#include "platform/Notifications.h"
#include "platform/RunLoop.h"

namespace platform {

std::string Color::Hex() const {
    // Clamping first keeps a component within two hex digits. 0.5 gives 127.5, which rounds to 128
    // and prints as 80.
    auto c = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    char out[16];
    std::snprintf(out, sizeof out, "#%02x%02x%02x%02x", c(r), c(g), c(b), c(a));
    return out;
}

Transform Transform::Rotation(double radians) {
    // A quarter turn gives about {0, 1, -1, 0, 0, 0}. The cosine comes out as a tiny number rather
    // than 0, which SetFrame allows for.
    double cs = std::cos(radians), sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
}

// The result applies this transform first and |t| second, so this translation also passes through
// |t|'s matrix: a move by 10 followed by a scale of 2 has tx = 20.
Transform Transform::Concat(const Transform& t) const {
    return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
            c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

Transform Transform::Inverted() const {
    double det = a * d - b * c;
    // A transform that flattens the plane has no inverse; it comes back unchanged rather than
    // dividing by zero.
    if (det == 0) return *this;
    Transform r{d / det, -b / det, -c / det, a / det, 0, 0};
    // Undoing the move means sending the negated offset through the inverted matrix. For a scale
    // of 2 with tx 10, r.a is 0.5 and r.tx is -5.
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
}

// ---- text measure ----

namespace {

struct Ch {
    double w;
    bool space;
    bool wide;
};

}  // namespace

// Splits UTF-8 into one string per code point. Bytes that form no valid sequence become elements
// of one byte, so joining the result gives the input back and the loop advances on broken text
// too.
std::vector<std::string> CodePoints(const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the length: 110 starts two bytes, 1110 three, 11110 four.
        // ASCII and stray bytes count as one.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the string would read past it, so its lead byte stands
        // alone.
        if (i + n > s.size()) n = 1;
        for (size_t k = 1; k < n; k++)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) n = 1;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

size_t CharCount(const std::string& s) {
    return CodePoints(s).size();
}

// Estimates the width without font metrics: an ASCII character takes half the font size (0.55 in
// bold), another code point the full size. "Hi" at size 20 is 20 wide. MeasureText uses the same
// factors, and the two have to stay in step.
double TextWidth(const std::string& line, const Font& font) {
    double w = 0;
    for (auto& cp : CodePoints(line))
        w += (cp.size() == 1 && static_cast<unsigned char>(cp[0]) < 0x80)
                 ? (font.bold ? 0.55 : 0.5) * font.size
                 : font.size;
    return w;
}

// Wraps greedily, paragraph by paragraph, and returns the widest kept line by the line count times
// 1.2 font sizes. "ab cd" at size 10 in a width of 12 breaks after the space: two lines of 10, so
// {10, 24}.
Size MeasureText(const std::string& text, const Font& font, double maxWidth, double maxHeight) {
    if (text.empty() || font.size <= 0) return {0, 0};
    const double lineH = 1.2 * font.size;
    const double ascii = (font.bold ? 0.55 : 0.5) * font.size;
    std::vector<double> widths;  // one per line
    size_t p = 0;
    for (;;) {
        size_t nl = text.find('\n', p);
        std::string para = text.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
        std::vector<Ch> cs;
        for (auto& cp : CodePoints(para)) {
            bool a = cp.size() == 1 && static_cast<unsigned char>(cp[0]) < 0x80;
            cs.push_back({a ? ascii : font.size, cp == " ", !a});
        }
        const size_t n = cs.size();
        // An empty paragraph still takes a line, so "a\n\nb" is three lines high.
        if (n == 0) widths.push_back(0);
        size_t start = 0;
        while (start < n) {
            // |w| is the line's width so far, |brk| the index where the next line would start, and
            // |atBreak| the width up to there without the space that allowed the break.
            double w = 0, atBreak = 0;
            size_t i = start, brk = std::string::npos;
            for (; i < n; i++) {
                // A space may run past the limit, since it is dropped at the line's end. The first
                // character is taken even when it is too wide; otherwise |start| would not advance
                // and the loop would not end.
                if (i > start && !cs[i].space && w + cs[i].w > maxWidth) break;
                // A wide character allows a break on both sides. This one, before it, matters
                // where ASCII text runs into wide text without a space.
                if (cs[i].wide && i > start) brk = i, atBreak = w;
                w += cs[i].w;
                if (cs[i].space)
                    brk = i + 1, atBreak = w - cs[i].w;
                else if (cs[i].wide)
                    brk = i + 1, atBreak = w;
            }
            // The rest of the paragraph fits. Its trailing spaces are taken off the width.
            if (i == n) {
                double trail = 0;
                for (size_t k = n; k > start && cs[k - 1].space; k--) trail += cs[k - 1].w;
                widths.push_back(w - trail);
                break;
            }
            if (brk != std::string::npos && brk > start) {
                widths.push_back(atBreak);
                start = brk;
            } else {
                // A word longer than the line has no break point and is cut where it overflows:
                // "abcdef" at size 10 in a width of 12 becomes "ab", "cd", "ef".
                widths.push_back(w);
                start = i;
            }
            while (start < n && cs[start].space) start++;
        }
        if (nl == std::string::npos) break;
        p = nl + 1;
    }
    size_t lines = widths.size();
    // The small addend keeps a height of exactly n lines from rounding down to n - 1. At least one
    // line is kept, however low the limit.
    if (std::isfinite(maxHeight))
        lines = std::min(lines, std::max<size_t>(1, size_t(maxHeight / lineH + 1e-9)));
    double w = 0;
    // Lines cut off by the height limit do not widen the result.
    for (size_t i = 0; i < lines; i++) w = std::max(w, widths[i]);
    return {w, lines * lineH};
}

// ---- view ----

std::atomic<uint64_t> View::nextId_{1};

// The counter is atomic and starts at 1, so views made on different threads get different ids.
View::View() : id_(nextId_++) {}
View::View(Rect frame) : id_(nextId_++) {
    size_ = {frame.width, frame.height};
    center_ = frame.Center();
}

View::~View() {
    // Children may be held elsewhere and outlive this view, so their plain back pointers are
    // cleared.
    for (auto& s : subviews_) s->superview_ = nullptr;
}

// Size and center are what is stored; the frame is worked out from them. A 100 x 50 view turned by
// a quarter reports a frame of 50 x 100 around the same center.
Rect View::Frame() const {
    if (transform_.IsIdentity())
        return {center_.x - size_.width / 2, center_.y - size_.height / 2, size_.width, size_.height};
    // The box around the transformed corners.
    const double hw = size_.width / 2, hh = size_.height / 2;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool first = true;
    for (Point c : {Point{-hw, -hh}, Point{hw, -hh}, Point{-hw, hh}, Point{hw, hh}}) {
        Point t = transform_.Apply(c);
        minX = first ? t.x : std::min(minX, t.x);
        maxX = first ? t.x : std::max(maxX, t.x);
        minY = first ? t.y : std::min(minY, t.y);
        maxY = first ? t.y : std::max(maxY, t.y);
        first = false;
    }
    return {center_.x + minX, center_.y + minY, maxX - minX, maxY - minY};
}

void View::SetFrame(Rect r) {
    Size s{r.width, r.height};
    const Transform& t = transform_;
    // The size whose transformed box is the frame: a scale keeps its scale,
    // a quarter turn lays the view along the frame's other side (a view
    // turned, then given the screen as its frame, lies across the screen).
    // Where no size gives that box (a turn by an eighth), the frame's size.
    // (A turn's sine or cosine that is zero but for rounding counts as zero.)
    auto part = [](double x) { return std::fabs(x) < 1e-12 ? 0.0 : std::fabs(x); };
    // With absolute values the box is a*w + c*h wide and b*w + d*h high, and these two equations
    // are solved for w and h. For a quarter turn a = d = 0 and b = c = 1, so det is -1 and a frame
    // of 320 x 480 gives a size of 480 x 320.
    const double a = part(t.a), b = part(t.b), c = part(t.c), d = part(t.d);
    const double det = a * d - b * c;
    if (!t.IsIdentity() && std::fabs(det) > 1e-9) {
        const Size solved{(d * r.width - c * r.height) / det, (a * r.height - b * r.width) / det};
        // A negative side means that no size yields this box, so the frame's own size stays.
        if (solved.width >= 0 && solved.height >= 0) s = solved;
    }
    bool resized = s.width != size_.width || s.height != size_.height;
    size_ = s;
    // Frame adds the transform's translation to the center, so it is subtracted here to make the
    // two agree.
    center_ = Point{r.x + r.width / 2 - t.tx, r.y + r.height / 2 - t.ty};
    // A mere move asks for no layout, as the subviews are placed relative to the bounds.
    if (resized) SetNeedsLayout();
}

// The center stays put, so the view grows on both sides: without a transform, going from 100 to
// 120 wide moves the left edge 10 to the left.
void View::SetBoundsSize(Size s) {
    bool resized = s.width != size_.width || s.height != size_.height;
    size_ = s;
    if (resized) SetNeedsLayout();
}

void View::AddSubview(std::shared_ptr<View> v) {
    if (!v || v.get() == this || IsDescendantOf(v.get())) return;  // no cycles
    // A view that is already a child here just moves to the front, with no window callbacks.
    if (v->superview_ == this) {
        BringSubviewToFront(v.get());
        return;
    }
    // Leaving the old parent first keeps a view in one child list at a time. The by-value |v|
    // keeps it alive in between.
    v->RemoveFromSuperview();
    subviews_.push_back(v);
    v->superview_ = this;
    // Announced once both links are set, so that GetWindow gives the new window inside the
    // callback.
    v->MovedToWindow(GetWindow());
}

void View::InsertSubview(std::shared_ptr<View> v, size_t index) {
    if (!v || v.get() == this || IsDescendantOf(v.get())) return;
    v->RemoveFromSuperview();
    // Clamped after the removal, which shortens the list if |v| was already a child here: moving
    // the first of three children to index 3 ends at index 2, the back of the remaining two.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<long>(index), v);
    v->superview_ = this;
    v->MovedToWindow(GetWindow());
}

void View::RemoveFromSuperview() {
    if (!superview_) return;
    // The parent's list may hold the last reference, so this one keeps the view alive to the end
    // of the method. The view must therefore be owned by a shared_ptr.
    auto self = shared_from_this();
    // Focus within the subtree ends while it is still attached, so the end-of-editing handlers run
    // with the tree intact.
    if (View* fr = FirstResponder(); fr && (fr == this || fr->IsDescendantOf(this)))
        ResignFirstResponder(*fr);
    // Those handlers may have removed this view themselves, so the parent is tested again before
    // it is used.
    if (!superview_) return;
    auto& sv = superview_->subviews_;
    sv.erase(std::remove_if(sv.begin(), sv.end(), [&](auto& p) { return p.get() == this; }), sv.end());
    superview_ = nullptr;
    MovedToWindow(nullptr);
}

// The end of the list is the front: HitTest searches from there.
void View::BringSubviewToFront(const View* v) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& p) { return p.get() == v; });
    if (it == subviews_.end()) return;
    // Copied before the erase, which invalidates |it| and would otherwise drop what may be the
    // last reference.
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
}

void View::SendSubviewToBack(const View* v) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& p) { return p.get() == v; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
}

// Searches depth first, starting with this view, so with duplicate tags a parent wins over its
// children and an earlier child over a later one.
View* View::ViewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& s : subviews_)
        if (View* v = s->ViewWithTag(tag)) return v;
    return nullptr;
}

View* View::FindById(uint64_t id) {
    if (id_ == id) return this;
    for (auto& s : subviews_)
        if (View* v = s->FindById(id)) return v;
    return nullptr;
}

bool View::IsDescendantOf(const View* v) const {
    for (const View* p = this; p; p = p->superview_)
        if (p == v) return true;
    return false;
}

// Climbs to the root of the tree. A root that is not a Window gives null, which is how a detached
// view is told apart; a window returns itself.
Window* View::GetWindow() const {
    const View* p = this;
    while (p->superview_) p = p->superview_;
    return dynamic_cast<Window*>(const_cast<View*>(p));
}

// Tells parents before children. It walks a copy of the list because a callback may add or remove
// subviews, which would invalidate the iteration.
void View::MovedToWindow(Window* w) {
    DidMoveToWindow();
    for (auto& s : std::vector<std::shared_ptr<View>>(subviews_)) s->MovedToWindow(w);
}

// Transforms act about the center, so the point is taken relative to it, turned back, and then
// placed in the bounds. With size 100 x 100, center (150, 150), no transform and a zero bounds
// origin, (120, 130) becomes (20, 30).
Point View::ConvertFromSuperview(Point p) const {
    Point v{p.x - center_.x, p.y - center_.y};
    if (!transform_.IsIdentity()) v = transform_.Inverted().Apply(v);
    return {boundsOrigin_.x + size_.width / 2 + v.x, boundsOrigin_.y + size_.height / 2 + v.y};
}

Point View::ConvertToSuperview(Point p) const {
    Point v{p.x - boundsOrigin_.x - size_.width / 2, p.y - boundsOrigin_.y - size_.height / 2};
    if (!transform_.IsIdentity()) v = transform_.Apply(v);
    return {center_.x + v.x, center_.y + v.y};
}

Point View::ConvertToWindow(Point p) const {
    const View* v = this;
    // Stops at the root without converting through it, since the root's own coordinates are the
    // window's.
    while (v->superview_) {
        p = v->ConvertToSuperview(p);
        v = v->superview_;
    }
    return p;
}

Point View::ConvertFromWindow(Point p) const {
    // The views are gathered from this one upward but applied from the top down, because a step
    // needs its point in the superview's coordinates.
    std::vector<const View*> chain;
    for (const View* v = this; v->superview_; v = v->superview_) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->ConvertFromSuperview(p);
    return p;
}

// Maps the top-left corner to the window and pairs it with the view's own size; transforms move
// the corner but do not alter the size.
Rect View::FrameInWindow() const {
    Point o = ConvertToWindow({boundsOrigin_.x, boundsOrigin_.y});
    return {o.x, o.y, size_.width, size_.height};
}

bool View::PointInside(Point p) const {
    Rect b = Bounds();
    // The right and bottom edges are outside, so two views that touch do not both claim the shared
    // edge.
    return p.x >= b.x && p.y >= b.y && p.x < b.MaxX() && p.y < b.MaxY();
}

// Takes |p| in this view's own coordinates. A hidden, nearly transparent, covered or
// non-interactive view shuts out its whole subtree, and children are not asked about points
// outside this view's bounds.
View* View::HitTest(Point p) {
    if (hidden_ || !interaction_ || alpha_ < 0.01 || covered_) return nullptr;
    if (!PointInside(p)) return nullptr;
    // From the back of the list, so the front-most subview gets the point first.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto keep = *it;
        if (View* h = keep->HitTest(keep->ConvertFromSuperview(p))) return h;
    }
    return this;
}

void View::Tap(Point p) {
    // Recognizers get window coordinates. An untaken tap climbs to the superview, with the point
    // converted at each step.
    if (DeliverTapToRecognizers(*this, ConvertToWindow(p))) return;
    if (superview_) superview_->Tap(ConvertToSuperview(p));
}

void View::MarkPending() {
    // No shared_ptr owns the view yet, for example inside its constructor, so it cannot be queued;
    // the caller's flag stays set regardless.
    auto w = weak_from_this();
    if (w.expired()) return;
    UiState& ui = context::Ui();
    ui.pending.push_back(w);
    // One posted pass serves whatever is queued before it runs. A view may be queued twice; its
    // cleared flags make the second visit do nothing.
    if (!ui.passPosted) {
        ui.passPosted = true;
        RunLoop::Main().Post([] { RunDisplayPass(); });
    }
}

void View::SetNeedsDisplay() {
    needsDisplay_ = true;
    MarkPending();
}

void View::SetNeedsLayout() {
    needsLayout_ = true;
    MarkPending();
}

void View::LayoutIfNeeded() {
    if (!needsLayout_) return;
    // Cleared before the call so that a request made during layout is not lost.
    needsLayout_ = false;
    LayoutSubviews();
}

void View::RunDisplayPass() {
    UiState& ui = context::Ui();
    // Reset before any view runs, so that a request made during this pass posts a new one.
    ui.passPosted = false;
    // Strong references keep the views alive while layout and drawing code runs; views that died
    // since they were queued are skipped.
    std::vector<std::shared_ptr<View>> views;
    for (auto& w : ui.pending)
        if (auto v = w.lock()) views.push_back(std::move(v));
    // Emptied before the callbacks, which may append to it again.
    ui.pending.clear();
    // Layout runs for the whole batch before drawing, since it can change the bounds that drawing
    // uses.
    for (auto& v : views) v->LayoutIfNeeded();
    for (auto& v : views)
        if (v->needsDisplay_) {
            // Cleared first, so a SetNeedsDisplay from within DrawRect survives for the next pass.
            v->needsDisplay_ = false;
            GraphicsContext context;
            {
                // The scope covers just the drawing call and has ended by the time the recorded
                // operations are taken.
                GraphicsContext::Scope scope(context);
                v->DrawRect(v->Bounds());
            }
            v->drawing_ = context.TakeOps();
        }
}

void View::SizeToFit() {
    Size s = SizeThatFits({size_.width, size_.height});
    // Keeps the frame's top-left corner, so the view grows or shrinks to the right and downward.
    Rect f = Frame();
    SetFrame({f.x, f.y, s.width, s.height});
}

void View::Describe(PValue::Dict&) const {}

void View::Animate(double seconds, const std::function<void()>& changes,
                   std::function<void(bool)> completion) {
    // The changes take effect at once, with no steps in between. The completion is posted to the
    // main loop after the duration, 250 ms for 0.25 s, and gets true.
    if (changes) changes();
    if (completion)
        RunLoop::Main().PostDelayed(static_cast<int64_t>(std::max(seconds, 0.0) * 1000),
                                    [c = std::move(completion)] { c(true); });
}

namespace {
PValue FontValue(const Font& f) {
    PValue::Dict d{{"size", f.size}, {"bold", f.bold}};
    if (!f.family.empty()) d["family"] = f.family;
    return PValue(std::move(d));
}
const char* AlignName(TextAlignment a) {
    return a == TextAlignment::Center ? "center" : a == TextAlignment::Right ? "right" : "left";
}
}  // namespace

// ---- label and image ----

Size Label::SizeThatFits(Size s) const {
    // A one-line label ignores the offered width and measures line breaks as spaces.
    if (lines_ == 1) {
        std::string one = text_;
        std::replace(one.begin(), one.end(), '\n', ' ');
        return MeasureText(one, font_);
    }
    // A width of 0 or less means no limit. The line limit is passed as a height: 2 lines at size
    // 10 give 24, which MeasureText turns back into 2 lines.
    double w = s.width > 0 ? s.width : kNoLimit;
    double h = lines_ > 0 ? lines_ * 1.2 * font_.size : kNoLimit;
    return MeasureText(text_, font_, w, h);
}

void Label::Describe(PValue::Dict& d) const {
    d["text"] = text_;
    // A one-line label that shrinks its text to its width is drawn at the
    // size that fits.
    Font shown = font_;
    if (shrink_ && lines_ == 1 && Frame().width > 0) {
        const double w = TextWidth(text_, font_);
        // Width grows in proportion to the font size, so one division is enough: text 200 wide at
        // size 20 in a frame of 100 is shown at size 10.
        if (w > Frame().width) shown.size = font_.size * Frame().width / w;
    }
    d["font"] = FontValue(shown);
    d["color"] = color_.Hex();
    d["align"] = AlignName(align_);
    d["lines"] = lines_;
}

void ImageView::Describe(PValue::Dict& d) const {
    if (!image_.empty()) d["image"] = image_;
}

// ---- controls ----

void Control::AddTarget(std::weak_ptr<void> target, unsigned events, Action action) {
    // The bare address is kept for comparison in RemoveTargets, which thus works after the target
    // has died; it is not dereferenced.
    const void* raw = target.lock().get();
    targets_.push_back(Target{std::move(target), true, raw, events, std::move(action)});
}

void Control::AddAction(unsigned events, Action action) {
    // Without a target there is no lifetime to test, and RemoveTargets passes such entries by.
    targets_.push_back(Target{{}, false, nullptr, events, std::move(action)});
}

void Control::RemoveTargets(const void* target) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                  [&](const Target& t) { return t.weak && t.raw == target; }),
                   targets_.end());
}

void Control::SendActions(unsigned events) {
    auto self = weak_from_this().lock();  // an action may take the control out of the tree
    // Runs from a copy, as an action may add or remove targets. One removed midway therefore still
    // runs in this round if its target is alive.
    std::vector<Target> targets = targets_;
    for (auto& t : targets) {
        if (!(t.events & events)) continue;
        std::shared_ptr<void> hold;
        if (t.weak) {
            // Holds the target for the length of its action; a dead target is skipped.
            hold = t.target.lock();
            if (!hold) continue;
        }
        t.action(*this);
    }
}

unsigned Control::State() const {
    unsigned s = kStateNormal;
    if (!enabled_) s |= kStateDisabled;
    if (selected_) s |= kStateSelected;
    if (highlighted_) s |= kStateHighlighted;
    return s;
}

// Plays a whole touch at one point: down, then up inside. A disabled control ends the tap here
// without passing it to the superview.
void Control::Tap(Point p) {
    if (!enabled_) return;
    auto self = weak_from_this().lock();
    if (!BeginTracking(p)) return;
    highlighted_ = true;
    SendActions(kTouchDown);
    EndTracking(p);
    // The highlight ends before the final action, which may look at the control's state.
    highlighted_ = false;
    SendActions(kTouchUpInside);
}

// Plays a touch given as window points, the first being where it goes down. Returns the view that
// took it, or null if there is no key window, no points, no hit or no taker.
std::shared_ptr<View> DeliverTouchPath(const std::vector<Point>& points) {
    auto w = Application::Shared().KeyWindow();
    if (!w || points.empty()) return nullptr;
    View* hit = w->HitTest(points.front());
    if (!hit) return nullptr;
    // The views along the way are held for the whole delivery and the one
    // that took the touch goes back held: an action may close the screen
    // that owned them.
    auto up = [](const std::shared_ptr<View>& v) {
        return v->Superview() ? v->Superview()->shared_from_this() : nullptr;
    };
    for (std::shared_ptr<View> keep = hit->shared_from_this(); keep; keep = up(keep)) {
        View* v = keep.get();
        // A disabled control is treated as a plain view below and may still take the touch through
        // TouchesBegan.
        if (auto* c = dynamic_cast<Control*>(v); c && c->Enabled()) {
            // A control that declines the start passes the touch on to its superview.
            if (!c->BeginTracking(c->ConvertFromWindow(points.front()))) continue;
            c->tracking_ = true;
            c->highlighted_ = true;
            c->SendActions(kTouchDown);
            for (size_t i = 1; i < points.size(); i++) {
                // Returning false gives up the touch: the control is cancelled and sends no
                // touch-up action, though it still counts as the taker.
                if (!c->ContinueTracking(c->ConvertFromWindow(points[i]))) {
                    c->tracking_ = c->highlighted_ = false;
                    c->CancelTracking();
                    return keep;
                }
            }
            Point last = c->ConvertFromWindow(points.back());
            // Released before EndTracking and the final action, so both see the control at rest.
            c->tracking_ = c->highlighted_ = false;
            c->EndTracking(last);
            // A finger lifted outside the control sends nothing.
            if (c->PointInside(last)) c->SendActions(kTouchUpInside);
            return keep;
        }
        // A plain view that accepts the start gets the remaining points and the end; otherwise the
        // superview is tried.
        if (v->TouchesBegan(points.front())) {
            for (size_t i = 1; i < points.size(); i++) v->TouchesMoved(points[i]);
            v->TouchesEnded(points.back());
            return keep;
        }
    }
    return nullptr;
}

void Control::Describe(PValue::Dict& d) const {
    if (!enabled_) d["enabled"] = false;
    if (selected_) d["selected"] = true;
}

Button::Button(Rect frame, ButtonType type) : Control(frame), type_(type) {}

// Looks for the exact state, then its single bits in the order disabled, selected, highlighted,
// then normal. Selected plus highlighted with values just for highlighted and normal gives the
// highlighted one. The pointer leads into the vector and holds until the vector changes.
template <class T>
const T* Button::ForState(const std::vector<std::pair<unsigned, T>>& v, unsigned state) {
    auto find = [&](unsigned s) -> const T* {
        for (auto& [k, val] : v)
            if (k == s) return &val;
        return nullptr;
    };
    if (const T* t = find(state)) return t;
    for (unsigned bit : {kStateDisabled, kStateSelected, kStateHighlighted})
        if (state & bit)
            if (const T* t = find(bit)) return t;
    return find(kStateNormal);
}

namespace {
// Replaces an existing entry, so a state has at most one value and ForState need not choose
// between duplicates.
template <class T>
void SetForState(std::vector<std::pair<unsigned, T>>& v, unsigned state, T value) {
    for (auto& [k, val] : v)
        if (k == state) {
            val = std::move(value);
            return;
        }
    v.emplace_back(state, std::move(value));
}
}  // namespace

void Button::SetTitle(const std::string& t, unsigned state) {
    SetForState(titles_, state, t);
}
std::string Button::TitleForState(unsigned state) const {
    const std::string* t = ForState(titles_, state);
    return t ? *t : "";
}
void Button::SetTitleColor(Color c, unsigned state) {
    SetForState(colors_, state, c);
}
Color Button::CurrentTitleColor() const {
    const Color* c = ForState(colors_, State());
    return c ? *c : (type_ == ButtonType::System ? Color::RGB(0, 122, 255) : Color::White());
}
void Button::SetImage(const std::string& name, unsigned state) {
    SetForState(images_, state, name);
}
std::string Button::CurrentImage() const {
    const std::string* t = ForState(images_, State());
    return t ? *t : "";
}
void Button::SetBackgroundImage(const std::string& name, unsigned state) {
    SetForState(backgrounds_, state, name);
}
std::string Button::CurrentBackgroundImage() const {
    const std::string* t = ForState(backgrounds_, State());
    return t ? *t : "";
}

Size Button::SizeThatFits(Size) const {
    Size t = MeasureText(CurrentTitle(), font_);
    // "OK" at size 15, not bold, measures 15 x 18 and gives a button of 27 x 30.
    return {t.width + 12, std::max(t.height, 30.0)};
}

void Button::Describe(PValue::Dict& d) const {
    Control::Describe(d);
    d["title"] = CurrentTitle();
    d["titleColor"] = CurrentTitleColor().Hex();
    d["font"] = FontValue(font_);
    if (std::string i = CurrentImage(); !i.empty()) {
        d["image"] = i;
        // Drawn inside the image insets.
        const EdgeInsets& in = imageInsets_;
        Rect r = ImageRectForContentRect(Bounds());
        r = {r.x + in.left, r.y + in.top, r.width - in.left - in.right, r.height - in.top - in.bottom};
        // The rectangle is reported just when it differs from the bounds, so its absence means
        // that the image fills the button.
        if (r.x != Bounds().x || r.y != Bounds().y || r.width != Bounds().width ||
            r.height != Bounds().height)
            d["imageRect"] = PValue(PValue::Array{r.x, r.y, r.width, r.height});
    }
    if (std::string b = CurrentBackgroundImage(); !b.empty()) d["backgroundImage"] = b;
}

// ---- first responder ----

View* FirstResponder() {
    // Focus is held weakly, so a destroyed view reads as no focus. The returned pointer does not
    // keep the view alive.
    return context::Ui().firstResponder.lock().get();
}

bool BecomeFirstResponder(View& v) {
    UiState& ui = context::Ui();
    auto cur = ui.firstResponder.lock();
    if (cur.get() == &v) return true;
    // The old holder resigns before the new one is set, so its end-of-editing handlers run first.
    if (cur) ResignFirstResponder(*cur);
    ui.firstResponder = v.weak_from_this();
    return true;
}

void ResignFirstResponder(View& v) {
    // A text field goes through its own method, which clears the focus and also sends the
    // end-of-editing events.
    if (auto* tf = dynamic_cast<TextField*>(&v)) {
        tf->ResignFirstResponder();
        return;
    }
    UiState& ui = context::Ui();
    if (ui.firstResponder.lock().get() == &v) ui.firstResponder.reset();
}

// ---- text field ----

bool TextField::IsFirstResponder() const {
    return FirstResponder() == this;
}

bool TextField::BecomeFirstResponder() {
    if (IsFirstResponder()) return true;
    if (!Enabled()) return false;
    auto d = delegate_.lock();
    // The delegate can refuse before anything has changed. After that the focus moves, the action
    // is sent and the delegate is told, in this order.
    if (d && !d->ShouldBeginEditing(*this)) return false;
    // The qualifier picks the free function; the unqualified name would be this method.
    platform::BecomeFirstResponder(*this);
    SendActions(kEditingDidBegin);
    if (d) d->DidBeginEditing(*this);
    return true;
}

void TextField::ResignFirstResponder() {
    if (!IsFirstResponder()) return;
    // Cleared before the events, so handlers see the field unfocused and a nested call returns at
    // the first test.
    context::Ui().firstResponder.reset();
    SendActions(kEditingDidEnd);
    if (auto d = delegate_.lock()) d->DidEndEditing(*this);
}

void TextField::Tap(Point p) {
    auto self = weak_from_this().lock();
    Control::Tap(p);
    // Tested after the touch actions, since one of them may have disabled the field.
    if (Enabled()) BecomeFirstResponder();
}

void TextField::Changed() {
    SendActions(kEditingChanged);
    // The any holds a View*, so an observer has to cast it to that exact type and not to
    // TextField*.
    NotificationCenter::Default().Post(kTextFieldTextDidChange, std::any(static_cast<View*>(this)));
}

void TextField::InsertText(const std::string& text) {
    auto self = weak_from_this().lock();
    // Goes code point by code point, so the delegate can refuse single characters: typing "a1b"
    // with digits refused leaves "ab". The position is counted in code points and looked up
    // afresh, as handlers may change the text.
    for (auto& cp : CodePoints(text)) {
        auto d = delegate_.lock();
        if (d && !d->ShouldChangeCharacters(*this, CharCount(text_), 0, cp)) continue;
        text_ += cp;
        Changed();
    }
}

void TextField::DeleteBackward() {
    if (text_.empty()) return;
    auto self = weak_from_this().lock();
    auto cps = CodePoints(text_);
    auto d = delegate_.lock();
    // The range is the last code point: for five characters, position 4 and length 1.
    if (d && !d->ShouldChangeCharacters(*this, cps.size() - 1, 1, "")) return;
    // Cuts as many bytes as the last code point has, so a multi-byte character goes as a whole.
    text_.resize(text_.size() - cps.back().size());
    Changed();
}

void TextField::ReturnKey() {
    auto self = weak_from_this().lock();
    // The delegate's answer is not used; the action follows either way, and the field keeps its
    // focus unless a handler takes it.
    if (auto d = delegate_.lock()) d->ShouldReturn(*this);
    SendActions(kEditingDidEndOnExit);
}

std::string TextField::DisplayText() const {
    if (!secure_) return text_;
    std::string out;
    // One bullet per code point, so Describe reports the length of a secure text but not its
    // characters.
    for (size_t i = CharCount(text_); i > 0; i--) out += "\xE2\x80\xA2";  // U+2022
    return out;
}

void TextField::Describe(PValue::Dict& d) const {
    Control::Describe(d);
    d["text"] = DisplayText();
    d["placeholder"] = placeholder_;
    d["secure"] = secure_;
    d["focused"] = IsFirstResponder();
    d["font"] = FontValue(font_);
    d["color"] = color_.Hex();
    d["placeholderColor"] = placeholderColor_.Hex();
    d["align"] = AlignName(align_);
}

// ---- text view ----

void TextView::Tap(Point) {
    if (editable_) platform::BecomeFirstResponder(*this);
}

// Unlike a text field, this appends the text in one piece and reports one change.
void TextView::InsertText(const std::string& text) {
    if (!editable_) return;
    text_ += text;
    if (onChange_) onChange_(*this);
}

void TextView::DeleteBackward() {
    if (!editable_ || text_.empty()) return;
    auto cps = CodePoints(text_);
    text_.resize(text_.size() - cps.back().size());
    if (onChange_) onChange_(*this);
}

void TextView::ReturnKey() {
    // Going through InsertText keeps the editable test and the change callback.
    InsertText("\n");
}

void TextView::Describe(PValue::Dict& d) const {
    d["text"] = text_;
    d["font"] = FontValue(font_);
    d["color"] = color_.Hex();
    d["editable"] = editable_;
    d["focused"] = FirstResponder() == this;
}

// ---- switch ----

Switch::Switch(Rect frame) : Control(Rect{frame.x, frame.y, 51, 31}) {}

// Sends no action, so a handler may set the switch without triggering itself. The second argument
// has no effect.
void Switch::SetOn(bool on, bool) {
    on_ = on;
}

void Switch::Tap(Point) {
    if (!Enabled()) return;
    auto self = weak_from_this().lock();
    // Flipped before the actions, so handlers read the new value.
    on_ = !on_;
    SendActions(kValueChanged);
}

void Switch::Describe(PValue::Dict& d) const {
    Control::Describe(d);
    d["on"] = on_;
    d["onTint"] = onTint_.Hex();
}

// ---- activity indicator ----

ActivityIndicator::ActivityIndicator(ActivityStyle style) : style_(style) {
    double s = style == ActivityStyle::WhiteLarge ? 37 : 20;
    SetFrame({0, 0, s, s});
    SetHidden(true);
}

void ActivityIndicator::StartAnimating() {
    animating_ = true;
    if (hidesWhenStopped_) SetHidden(false);
}

void ActivityIndicator::StopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) SetHidden(true);
}

void ActivityIndicator::SetHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // Turning this on while stopped hides the indicator at once; turning it off does not show it
    // again.
    if (h && !animating_) SetHidden(true);
}

void ActivityIndicator::Describe(PValue::Dict& d) const {
    d["animating"] = animating_;
    d["style"] = style_ == ActivityStyle::WhiteLarge ? "whiteLarge"
                 : style_ == ActivityStyle::White    ? "white"
                                                     : "gray";
}

// ---- window ----

Window::Window(Rect frame) : View(frame) {}

bool Window::IsKey() const {
    return Application::Shared().KeyWindow().get() == this;
}

void Window::SetRootViewController(std::shared_ptr<ViewController> vc) {
    if (vc == root_) return;
    auto old = root_;
    root_ = std::move(vc);
    // Before the window is shown the controller is just stored; MakeKeyAndVisible attaches it.
    if (!visible_) return;
    if (old && old->IsViewLoaded()) {
        // The appearance calls bracket the removal, so the old controller hears of it before and
        // after.
        old->BeginAppearance(false, false);
        old->GetView()->RemoveFromSuperview();
        old->EndAppearance();
    }
    if (root_) {
        auto v = root_->GetView();
        v->SetFrame(Bounds());
        // Index 0 puts the root view behind other subviews of the window.
        InsertSubview(v, 0);
        root_->BeginAppearance(true, false);
        // The end of the appearance waits for a later turn of the main loop. The weak reference
        // lets the controller go in the meantime.
        std::weak_ptr<ViewController> w = root_;
        RunLoop::Main().Post([w] {
            if (auto r = w.lock()) r->EndAppearance();
        });
    }
}

void Window::MakeKeyAndVisible() {
    Application::Shared().SetKeyWindow(std::static_pointer_cast<Window>(shared_from_this()));
    if (visible_) return;
    visible_ = true;
    if (root_) {
        auto keep = root_;
        // Emptied so that SetRootViewController does not take the same controller for no change
        // and return early. |visible_| is already true, so this call attaches the view.
        root_.reset();
        SetRootViewController(keep);
    }
}

}  // namespace platform
