/*
 * Places items in lines, section by section, and keeps views only for the items and headers that
 * meet the visible bounds. ReloadData asks for counts and sizes and stores every rect;
 * LayoutVisible compares those rects with the bounds, recycles views that left and asks the data
 * source for those that are due. Scrolling reaches LayoutVisible through a relay that sits in the
 * scroll view's delegate slot. Counts and rects change only in ReloadData, so it has to run after
 * the data or the layout changes.
 */
#include "platform/CollectionView.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// Serves both as the offset at which a release triggers a refresh and as the place of the refresh
// control.
constexpr double kPullToRefresh = -60;
// Three items of a third of the room each may add up to slightly more than the room; without the
// slack the third would drop to the next line.
constexpr double kSlack = 1e-6;  // rounding of item sizes made by division
}  // namespace

// ---- cells and headers ----

void CollectionViewCell::SetBackgroundView(std::shared_ptr<View> v) {
    if (background_) background_->RemoveFromSuperview();
    background_ = std::move(v);
    if (background_) {
        background_->SetFrame({0, 0, Bounds().width, Bounds().height});
        // Index 0 puts the background behind the cell's other subviews.
        InsertSubview(background_, 0);
    }
}

void CollectionViewCell::LayoutSubviews() {
    if (background_) background_->SetFrame({0, 0, Bounds().width, Bounds().height});
}

void CollectionViewCell::Tap(Point) {
    // The owner is set when the cell is shown and cleared when it is recycled, so a tap on a
    // recycled cell selects nothing.
    if (owner_) owner_->SelectItem(path_);
}

void CollectionViewCell::Describe(PValue::Dict& d) const {
    d["section"] = path_.section;
    d["row"] = path_.row;
    if (!reuseId_.empty()) d["reuseIdentifier"] = reuseId_;
}

void CollectionReusableView::Describe(PValue::Dict& d) const {
    d["section"] = section_;
}

// ReloadData asks the delegate for sizes whenever there is one, so this default is what brings the
// layout's own size back in.
Size CollectionViewDelegate::SizeForItem(CollectionView& c, IndexPath) {
    return c.Layout().itemSize;
}

double CollectionViewDelegate::MinimumLineSpacing(CollectionView& c, int) {
    return c.Layout().minimumLineSpacing;
}

// ---- the scroll view's delegate: lays out, then tells the collection's ----

class CollectionView::Relay : public ScrollViewDelegate {
public:
    explicit Relay(CollectionView* owner) : owner_(owner) {}
    void DidScroll(ScrollView& s) override {
        // Laid out first, so that the delegate already finds the cells of the new offset.
        owner_->LayoutVisible();
        if (auto d = owner_->delegate_.lock()) d->DidScroll(s);
    }
    void WillBeginDragging(ScrollView& s) override {
        if (auto d = owner_->delegate_.lock()) d->WillBeginDragging(s);
    }
    void WillEndDragging(ScrollView& s, Point velocity, Point* target) override {
        if (auto d = owner_->delegate_.lock()) d->WillEndDragging(s, velocity, target);
    }
    void DidEndDragging(ScrollView& s, bool decelerate) override {
        if (auto d = owner_->delegate_.lock()) d->DidEndDragging(s, decelerate);
    }
    void DidEndDecelerating(ScrollView& s) override {
        if (auto d = owner_->delegate_.lock()) d->DidEndDecelerating(s);
    }
    void DidEndScrollingAnimation(ScrollView& s) override {
        if (auto d = owner_->delegate_.lock()) d->DidEndScrollingAnimation(s);
    }
    View* ViewForZooming(ScrollView& s) override {
        auto d = owner_->delegate_.lock();
        return d ? d->ViewForZooming(s) : nullptr;
    }
    void DidZoom(ScrollView& s) override {
        if (auto d = owner_->delegate_.lock()) d->DidZoom(s);
    }

private:
    CollectionView* owner_;
};

// ---- collection ----

CollectionView::CollectionView(Rect frame, FlowLayout layout) : ScrollView(frame), layout_(layout) {
    relay_ = std::make_shared<Relay>(this);
    // The scroll view's delegate slot belongs to the relay. Putting another delegate there would
    // stop the layout from following the scrolling; clients use SetCollectionDelegate instead.
    SetDelegate(relay_);
    SetOvershootsWhileDragging(true);
}

void CollectionView::SetCollectionDelegate(std::weak_ptr<CollectionViewDelegate> d) {
    delegate_ = std::move(d);
}

void CollectionView::RegisterCell(const std::string& reuseIdentifier, CellFactory factory) {
    cellFactories_[reuseIdentifier] = std::move(factory);
}

void CollectionView::RegisterHeader(const std::string& reuseIdentifier, HeaderFactory factory) {
    headerFactories_[reuseIdentifier] = std::move(factory);
}

// Takes the most recently recycled cell of this identifier, or else builds one with the registered
// factory; null when there is no factory or it gives nothing. Meant to be called from the data
// source's CellForItem, which hands the cell back to LayoutVisible to be shown.
std::shared_ptr<CollectionViewCell> CollectionView::DequeueReusableCell(const std::string& reuseIdentifier,
                                                                        IndexPath path) {
    const Rect r = RectForItem(path);
    auto& q = reuse_[reuseIdentifier];
    if (!q.empty()) {
        auto c = q.back();
        q.pop_back();
        c->SetFrame(r);
        c->path_ = path;
        // Called after the frame and path are set, so an override sees the new item; a newly built
        // cell doesn't get this call.
        c->PrepareForReuse();
        return c;
    }
    auto f = cellFactories_.find(reuseIdentifier);
    if (f == cellFactories_.end() || !f->second) return nullptr;
    auto c = f->second(r);
    if (!c) return nullptr;
    // Recycle files the cell under this identifier; a cell without one is not kept for reuse.
    c->reuseId_ = reuseIdentifier;
    c->path_ = path;
    c->SetFrame(r);
    return c;
}

std::shared_ptr<CollectionReusableView> CollectionView::DequeueReusableHeader(
    const std::string& reuseIdentifier, int section) {
    const Rect r = section >= 0 && section < static_cast<int>(headerRects_.size())
                       ? headerRects_[static_cast<size_t>(section)]
                       : Rect{};
    auto& q = headerReuse_[reuseIdentifier];
    std::shared_ptr<CollectionReusableView> h;
    if (!q.empty()) {
        h = q.back();
        q.pop_back();
    } else {
        auto f = headerFactories_.find(reuseIdentifier);
        if (f == headerFactories_.end() || !f->second) return nullptr;
        h = f->second(r);
        if (!h) return nullptr;
        h->reuseId_ = reuseIdentifier;
    }
    h->section_ = section;
    h->SetFrame(r);
    return h;
}

int CollectionView::NumberOfItems(int section) const {
    return section >= 0 && section < NumberOfSections() ? items_[static_cast<size_t>(section)] : 0;
}

void CollectionView::ReloadData() {
    // Holds the collection, when a shared_ptr owns it, through the calls to the data source and
    // delegate, which might release it.
    auto self = weak_from_this().lock();
    auto ds = dataSource_.lock();
    auto dl = delegate_.lock();
    items_.clear();
    paths_.clear();
    rects_.clear();
    headerRects_.clear();
    const int sections = ds ? std::max(0, ds->NumberOfSections(*this)) : 0;
    for (int s = 0; s < sections; s++) items_.push_back(std::max(0, ds->NumberOfItems(*this, s)));
    const bool vertical = layout_.direction == ScrollDirection::Vertical;
    const Rect b = Bounds();
    const EdgeInsets in = layout_.sectionInset;
    double along = 0, across = 0;  // content extent in the scrolling direction, and across it
    for (int s = 0; s < sections; s++) {
        const double head = vertical ? layout_.headerReferenceSize.height : layout_.headerReferenceSize.width;
        headerRects_.push_back(vertical ? Rect{0, along, b.width, head} : Rect{along, 0, head, b.height});
        along += head + (vertical ? in.top : in.left);
        // Lines of items: rows for a vertical layout, columns for a horizontal one.
        const double room = vertical ? b.width - in.left - in.right : b.height - in.top - in.bottom;
        const double line = dl ? dl->MinimumLineSpacing(*this, s) : layout_.minimumLineSpacing;
        double pos = 0, lineExtent = 0;
        bool lineOpen = false;
        for (int i = 0; i < items_[static_cast<size_t>(s)]; i++) {
            const Size sz = dl ? dl->SizeForItem(*this, {s, i}) : layout_.itemSize;
            const double lengthAcross = vertical ? sz.width : sz.height;
            const double lengthAlong = vertical ? sz.height : sz.width;
            // An item wraps only when the line already holds one, so an item larger than the room
            // still gets a line of its own. With room 300, items of 100 and spacing 10, the third
            // would start at 220 and end at 320, so two fit on a line.
            if (lineOpen && pos + lengthAcross > room + kSlack) {
                along += lineExtent + line;
                pos = 0;
                lineExtent = 0;
            }
            const double a0 = vertical ? in.left + pos : in.top + pos;
            rects_.push_back(vertical ? Rect{a0, along, sz.width, sz.height}
                                      : Rect{along, a0, sz.width, sz.height});
            paths_.push_back({s, i});
            pos += lengthAcross + layout_.minimumInteritemSpacing;
            // The largest item decides how far the next line moves on; smaller ones stay at the
            // line's leading edge.
            lineExtent = std::max(lineExtent, lengthAlong);
            across = std::max(across, a0 + lengthAcross);
            lineOpen = true;
        }
        // Closes the last line without line spacing. A section without items adds 0 here, yet
        // still takes up its header and insets.
        along += lineExtent + (vertical ? in.bottom : in.right);
    }
    SetContentSize(vertical ? Size{b.width, along} : Size{along, b.height});
    (void)across;
    // Every shown cell goes back to its queue, so the LayoutVisible below asks the data source for
    // each one again with the new data.
    auto visible = visible_;
    visible_.clear();
    for (auto& [p, c] : visible) Recycle(c);
    for (auto& [s, h] : headers_) {
        h->RemoveFromSuperview();
        if (!h->reuseId_.empty()) headerReuse_[h->reuseId_].push_back(h);
    }
    headers_.clear();
    // Keep the offset within the new content (a pull in progress stays).
    if (!Dragging()) {
        const double maxX = std::max(0.0, ContentSize().width - b.width);
        const double maxY = std::max(0.0, ContentSize().height - b.height);
        Point o = ContentOffset();
        // Only the far end is limited: with content 500 high in bounds of 400, an offset of 300
        // becomes 100, while a negative offset stays.
        if (o.x > maxX) o.x = maxX;
        if (o.y > maxY) o.y = maxY;
        SetBoundsOrigin(o);
    }
    LayoutVisible();
}

// Recycles those of the items that are shown and lets LayoutVisible ask for them again. Items out
// of sight need nothing, as they are asked for when they come into view. Sizes and counts are not
// asked again.
void CollectionView::ReloadItems(const std::vector<IndexPath>& paths) {
    for (auto& p : paths) {
        auto it = visible_.find(p);
        if (it == visible_.end()) continue;
        // A copy, because erasing the entry would leave a reference into the map dangling.
        auto old = it->second;
        visible_.erase(it);
        Recycle(old);
    }
    LayoutVisible();
}

// The caller takes the cell out of visible_ first; otherwise LayoutVisible would still count its
// item as shown.
void CollectionView::Recycle(const std::shared_ptr<CollectionViewCell>& c) {
    c->RemoveFromSuperview();
    c->owner_ = nullptr;
    if (!c->reuseId_.empty()) reuse_[c->reuseId_].push_back(c);
}

void CollectionView::LayoutVisible() {
    if (laying_) return;  // a data source that scrolls while it builds a cell
    // Each path from here on has to reach the reset at the end, or later calls would return at
    // once and the views would stop following the scrolling.
    laying_ = true;
    auto self = weak_from_this().lock();
    auto ds = dataSource_.lock();
    const Rect shown = Bounds();
    // Views that left are recycled before new ones are asked for, so DequeueReusableCell can hand
    // them straight to the items coming in.
    for (auto it = visible_.begin(); it != visible_.end();) {
        const IndexPath p = it->first;
        if (p.section >= NumberOfSections() || p.row >= NumberOfItems(p.section) ||
            !RectForItem(p).Intersects(shown)) {
            auto c = it->second;
            it = visible_.erase(it);
            Recycle(c);
        } else {
            ++it;
        }
    }
    for (auto it = headers_.begin(); it != headers_.end();) {
        const int s = it->first;
        if (s >= static_cast<int>(headerRects_.size()) ||
            !headerRects_[static_cast<size_t>(s)].Intersects(shown)) {
            it->second->RemoveFromSuperview();
            if (!it->second->reuseId_.empty()) headerReuse_[it->second->reuseId_].push_back(it->second);
            it = headers_.erase(it);
        } else {
            ++it;
        }
    }
    if (ds) {
        for (size_t s = 0; s < headerRects_.size(); s++) {
            const Rect r = headerRects_[s];
            // A header with no width or height is never asked for, which is how a layout without
            // headers works.
            if (r.width <= 0 || r.height <= 0 || !r.Intersects(shown) || headers_.count(static_cast<int>(s)))
                continue;
            auto h = ds->HeaderForSection(*this, static_cast<int>(s));
            if (!h) continue;
            h->section_ = static_cast<int>(s);
            h->SetFrame(r);
            AddSubview(h);
            headers_[static_cast<int>(s)] = h;
        }
        for (size_t i = 0; i < paths_.size(); i++) {
            const IndexPath p = paths_[i];
            if (!rects_[i].Intersects(shown) || visible_.count(p)) continue;
            auto c = ds->CellForItem(*this, p);
            if (!c) continue;
            bool inUse = false;
            // A view can stand in only one place, so if the data source returns a cell already
            // shown for another item, that item keeps it and this one is passed over.
            for (auto& [q, v] : visible_) inUse = inUse || v == c;
            if (inUse) continue;
            // Set here as well as on dequeuing, so that a cell the data source made by itself also
            // knows its item when tapped.
            c->path_ = p;
            c->owner_ = this;
            c->SetFrame(rects_[i]);
            AddSubview(c);
            c->LayoutSubviews();
            visible_[p] = c;
        }
    }
    // Cells and headers just added would otherwise lie over the refresh control.
    if (refresh_) BringSubviewToFront(refresh_.get());
    laying_ = false;
}

std::shared_ptr<CollectionViewCell> CollectionView::CellForItem(IndexPath p) const {
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<IndexPath> CollectionView::VisibleItems() const {
    std::vector<IndexPath> out;
    for (auto& [p, c] : visible_) out.push_back(p);
    return out;
}

// The binary search relies on ReloadData adding paths by section and then row, and on paths_ and
// rects_ sharing their indexes. A path not laid out gives a default rect.
Rect CollectionView::RectForItem(IndexPath p) const {
    auto it = std::lower_bound(paths_.begin(), paths_.end(), p);
    if (it == paths_.end() || !(*it == p)) return {};
    return rects_[static_cast<size_t>(it - paths_.begin())];
}

void CollectionView::ScrollToItem(IndexPath p, ScrollPosition position, bool animated) {
    const Rect r = RectForItem(p);
    const Rect b = Bounds();
    Point o = ContentOffset();
    switch (position) {
        case ScrollPosition::CenteredHorizontally:
            o.x = r.x + r.width / 2 - b.width / 2;
            break;
        case ScrollPosition::CenteredVertically:
            o.y = r.y + r.height / 2 - b.height / 2;
            break;
        case ScrollPosition::Left:
            o.x = r.x;
            break;
        case ScrollPosition::Top:
            o.y = r.y;
            break;
    }
    const double maxX = std::max(0.0, ContentSize().width - b.width);
    const double maxY = std::max(0.0, ContentSize().height - b.height);
    // Keeps the target within the content: centring an item at x 20, 100 wide, in bounds of 300
    // asks for -80 and gets 0.
    o = {std::clamp(o.x, 0.0, maxX), std::clamp(o.y, 0.0, maxY)};
    SetContentOffset(o, animated);
    LayoutVisible();
}

void CollectionView::SelectItem(IndexPath p) {
    auto self = weak_from_this().lock();
    // Guards against a path that no longer exists, such as one kept from before a reload with
    // fewer items.
    if (p.section < 0 || p.section >= NumberOfSections() || p.row < 0 || p.row >= NumberOfItems(p.section))
        return;
    if (auto d = delegate_.lock()) d->DidSelectItem(*this, p);
}

void CollectionView::SetRefreshControl(std::shared_ptr<RefreshControl> r) {
    if (refresh_) refresh_->RemoveFromSuperview();
    refresh_ = std::move(r);
    if (refresh_) {
        // Lies just above the content, from -60 to 0, so it comes into view only when the content
        // is pulled down.
        refresh_->SetFrame({0, kPullToRefresh, Bounds().width, -kPullToRefresh});
        AddSubview(refresh_);
    }
}

// Only the choice of visible views is redone. Lines keep the breaks of the last ReloadData, so
// call that to fit them to a new width.
void CollectionView::SetFrame(Rect r) {
    ScrollView::SetFrame(r);
    LayoutVisible();
}

void CollectionView::TouchesEnded(Point w) {
    const bool dragging = Dragging();
    if (dragging) TouchesMoved(w);
    // Read after the last move is applied and before the base class ends the drag, since ending it
    // may bring the offset back to the edge. Lifting at -75 refreshes, at -40 it doesn't.
    const double lifted = ContentOffset().y;
    auto self = weak_from_this().lock();
    ScrollView::TouchesEnded(w);
    if (dragging && refresh_ && lifted <= kPullToRefresh) refresh_->Pull();
}

void CollectionView::Describe(PValue::Dict& d) const {
    ScrollView::Describe(d);
    PValue::Array items;
    for (int n : items_) items.push_back(n);
    d["items"] = std::move(items);
}

}  // namespace platform
