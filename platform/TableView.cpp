/*
 * Shows a list of rows through cells that exist only while their row is in sight. ReloadData asks
 * the data source and delegate for counts and heights and stores a rectangle for each row; Layout
 * compares these with the bounds, whose origin is the scroll position, recycles cells that left
 * and requests cells for rows that came in. Counts and heights stay fixed until the next
 * ReloadData, so a change in the number of rows needs that call. A tap on a cell returns to the
 * table as a row selection.
 */
#include "platform/TableView.h"

#include <algorithm>

namespace platform {

// ---- cell ----

TableViewCell::TableViewCell(std::string reuseIdentifier) : reuseId_(std::move(reuseIdentifier)) {
    SetBackgroundColor(Color::White());
    content_ = std::make_shared<View>();
    AddSubview(content_);
}

std::shared_ptr<Label> TableViewCell::TextLabel() {
    if (!text_) {
        text_ = std::make_shared<Label>();
        content_->AddSubview(text_);
        SetNeedsLayout();
    }
    return text_;
}

std::shared_ptr<ImageView> TableViewCell::CellImageView() {
    if (!image_) {
        image_ = std::make_shared<ImageView>();
        // Index 0 puts the picture beneath the text label, whichever of the two was asked for
        // first.
        content_->InsertSubview(image_, 0);
        SetNeedsLayout();
    }
    return image_;
}

// In a cell 320 wide with a checkmark, the content is 287 wide; with a picture the text starts at
// 60 and is 320 - 33 - 60 - 15 = 212 wide. An image view without a picture takes no room, so the
// text then starts at 15.
void TableViewCell::LayoutSubviews() {
    const Rect b = Bounds();
    const double accessory = accessory_ == CellAccessory::None ? 0 : 33;
    content_->SetFrame({0, 0, b.width - accessory, b.height});
    double x = 15;
    if (image_ && !image_->Image().empty()) {
        image_->SetFrame({15, (b.height - 30) / 2, 30, 30});
        x = 60;
    }
    if (text_) text_->SetFrame({x, 0, std::max(0.0, b.width - accessory - x - 15), b.height});
}

void TableViewCell::Tap(Point) {
    // Recycle clears table_, so a tap on a cell that has left the table does nothing.
    if (table_) table_->SelectRow(path_);
}

void TableViewCell::Describe(PValue::Dict& d) const {
    d["section"] = path_.section;
    d["row"] = path_.row;
    if (selected_) d["selected"] = true;
    if (accessory_ != CellAccessory::None)
        d["accessory"] = accessory_ == CellAccessory::Checkmark ? "checkmark" : "disclosure";
    if (!reuseId_.empty()) d["reuseIdentifier"] = reuseId_;
}

// ---- refresh control ----

RefreshControl::RefreshControl() : Control(Rect{0, -60, 320, 60}) {}

void RefreshControl::Pull() {
    if (refreshing_ || !Enabled()) return;
    // Holds the control alive in case an action drops the last other reference to it. refreshing_
    // is set before the actions run, so a pull from within one is ignored.
    auto self = weak_from_this().lock();
    refreshing_ = true;
    SendActions(kValueChanged);
}

void RefreshControl::Describe(PValue::Dict& d) const {
    Control::Describe(d);
    d["title"] = title_;
    d["refreshing"] = refreshing_;
}

// ---- table ----

TableView::TableView(Rect frame, TableStyle style) : View(frame), style_(style) {
    SetClipsToBounds(true);
    if (style == TableStyle::Grouped)
        SetBackgroundColor(Color::RGB(239, 239, 244));
    else
        SetBackgroundColor(Color::White());
}

void TableView::RegisterCell(const std::string& reuseIdentifier, CellFactory factory) {
    factories_[reuseIdentifier] = std::move(factory);
}

// Takes the cell recycled last, and calls the factory only when none is waiting. Without a
// registered factory the result is null, which the data source has to handle.
std::shared_ptr<TableViewCell> TableView::DequeueReusableCell(const std::string& reuseIdentifier) {
    auto& q = reuse_[reuseIdentifier];
    if (!q.empty()) {
        auto c = q.back();
        q.pop_back();
        c->PrepareForReuse();
        return c;
    }
    auto f = factories_.find(reuseIdentifier);
    if (f == factories_.end() || !f->second) return nullptr;
    return f->second(reuseIdentifier);
}

int TableView::NumberOfRows(int section) const {
    return section >= 0 && section < NumberOfSections() ? rows_[static_cast<size_t>(section)] : 0;
}

double TableView::RowHeightFor(IndexPath p) {
    // A negative height from the delegate means no opinion and falls back to rowHeight_; 0 counts
    // as a real height.
    if (auto d = delegate_.lock()) {
        double h = d->HeightForRow(*this, p);
        if (h >= 0) return h;
    }
    return rowHeight_;
}

void TableView::ReloadData() {
    auto self = weak_from_this().lock();
    rows_.clear();
    rowRects_.clear();
    rowPaths_.clear();
    auto ds = dataSource_.lock();
    auto dl = delegate_.lock();
    const int sections = ds ? std::max(0, ds->NumberOfSections(*this)) : 0;
    // All counts are taken before any height or title is asked for, so a delegate that calls
    // NumberOfRows meanwhile gets the new numbers.
    for (int s = 0; s < sections; s++) rows_.push_back(std::max(0, ds->NumberOfRows(*this, s)));
    for (auto& h : headers_) h->RemoveFromSuperview();
    headers_.clear();
    double y = 0;
    for (int s = 0; s < sections; s++) {
        double h = dl ? dl->HeightForHeader(*this, s) : -1;
        h = h >= 0 ? h : headerHeight_;
        const std::string title = ds->TitleForHeader(*this, s);
        if (!title.empty()) {
            // A title needs room, so a height of 0 is replaced here. A section without a title
            // gets no label, but its height still moves the rows down.
            if (h <= 0) h = kTitledHeaderHeight;
            auto label = std::make_shared<TableHeaderLabel>(Rect{0, y, Bounds().width, h}, title);
            label->SetBackgroundColor(Color::Gray(0.94));
            label->SetFont(Font::Bold(14));
            headers_.push_back(label);
            AddSubview(label);
        }
        y += h;
        for (int r = 0; r < rows_[static_cast<size_t>(s)]; r++) {
            double rh = RowHeightFor({s, r});
            rowRects_.push_back({0, y, Bounds().width, rh});
            rowPaths_.push_back({s, r});
            y += rh;
        }
        double f = dl ? dl->HeightForFooter(*this, s) : -1;
        y += f >= 0 ? f : footerHeight_;
    }
    contentHeight_ = y;
    // visible_ is emptied before the cells are recycled, so that Layout finds no row covered and
    // asks the data source for each one in sight.
    auto visible = visible_;
    visible_.clear();
    // Last row first: the rows, dequeuing in order from the end of the
    // reuse list, get their own cells back. A reload that keeps the rows
    // keeps their cells, so a finger down on a row's button (a list that
    // reloads as a download starts) lifts on that same button, in its row.
    for (auto it = visible.rbegin(); it != visible.rend(); ++it) Recycle(it->second);
    const double maxY = std::max(0.0, contentHeight_ - Bounds().height);
    // Shorter content may leave the scroll position past the end: with a content height of 1000, a
    // view 400 high and an origin of 700, it moves back to 600.
    if (Bounds().y > maxY) SetBoundsOrigin({0, maxY});
    Layout();
}

void TableView::ReloadRows(const std::vector<IndexPath>& paths) {
    // Last row first, so that each row gets its own cell back (as in
    // ReloadData).
    std::vector<IndexPath> sorted = paths;
    std::sort(sorted.begin(), sorted.end(), [](IndexPath a, IndexPath b) { return b < a; });
    for (auto& p : sorted) {
        auto it = visible_.find(p);
        if (it == visible_.end()) continue;
        auto old = it->second;
        visible_.erase(it);
        Recycle(old);
    }
    Layout();
}

void TableView::Recycle(const std::shared_ptr<TableViewCell>& c) {
    c->RemoveFromSuperview();
    c->table_ = nullptr;
    c->selected_ = false;
    // A cell without a reuse identifier is not kept for reuse; the table simply lets go of it.
    if (!c->reuseId_.empty()) reuse_[c->reuseId_].push_back(c);
}

// Cells that left are recycled first, so the data source can dequeue them for rows that come into
// sight in the same pass. Without a data source, the first pass still runs but no cell is added.
void TableView::Layout() {
    auto ds = dataSource_.lock();
    const Rect shown = Bounds();
    for (auto it = visible_.begin(); it != visible_.end();) {
        Rect r = RectForRow(it->first);
        if (!r.Intersects(shown) || it->first.section >= NumberOfSections() ||
            it->first.row >= NumberOfRows(it->first.section)) {
            // The copy keeps the cell alive after erase has removed its map entry.
            auto c = it->second;
            it = visible_.erase(it);
            Recycle(c);
        } else {
            ++it;
        }
    }
    if (!ds) return;
    for (size_t i = 0; i < rowPaths_.size(); i++) {
        const IndexPath p = rowPaths_[i];
        if (!rowRects_[i].Intersects(shown) || visible_.count(p)) continue;
        auto c = ds->CellForRow(*this, p);
        if (!c) continue;
        // A data source may hand back a cell that already shows another row. One view cannot stand
        // in two places, so the later row stays empty.
        bool inUse = false;
        for (auto& [q, v] : visible_) inUse = inUse || v == c;
        if (inUse) continue;
        c->path_ = p;
        c->table_ = this;
        Rect r = rowRects_[i];
        r.width = Bounds().width;
        c->SetFrame(r);
        AddSubview(c);
        c->LayoutSubviews();
        visible_[p] = c;
    }
    // Cells added above would otherwise cover the refresh control.
    if (refresh_) BringSubviewToFront(refresh_.get());
}

std::shared_ptr<TableViewCell> TableView::CellForRow(IndexPath p) const {
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<IndexPath> TableView::VisibleRows() const {
    std::vector<IndexPath> out;
    for (auto& [p, c] : visible_) out.push_back(p);
    return out;
}

Rect TableView::RectForRow(IndexPath p) const {
    for (size_t i = 0; i < rowPaths_.size(); i++)
        if (rowPaths_[i] == p) return rowRects_[i];
    return {};
}

void TableView::SetContentOffset(Point p) {
    // Content shorter than the view gives maxY 0, which pins the table to its top.
    const double maxY = std::max(0.0, contentHeight_ - Bounds().height);
    SetBoundsOrigin({0, std::clamp(p.y, 0.0, maxY)});
    Layout();
    if (auto d = delegate_.lock()) d->DidScroll(*this);
}

// With y = -80 the origin goes to -80, DidScroll runs with dragging_ true, the refresh control is
// pulled because -80 is at or below -60, and DidEndDragging follows. SetContentOffset then clamps
// to 0 and reports a second DidScroll, now with dragging_ false.
void TableView::Drag(double y) {
    if (!scrollEnabled_) return;
    auto self = weak_from_this().lock();
    // The content follows the finger past its ends, then springs back.
    SetBoundsOrigin({0, y});
    Layout();
    auto d = delegate_.lock();
    dragging_ = true;
    if (d) d->DidScroll(*this);
    dragging_ = false;
    if (refresh_ && y <= -60) refresh_->Pull();
    if (d) d->DidEndDragging(*this, false);
    SetContentOffset({0, y});
}

void TableView::Fling(double y) {
    if (!scrollEnabled_) return;
    auto self = weak_from_this().lock();
    auto d = delegate_.lock();
    // The true says that the table goes on moving after the finger lifts; DidEndDecelerating
    // therefore comes only after the offset has changed.
    if (d) d->DidEndDragging(*this, true);
    SetContentOffset({0, y});
    if (d) d->DidEndDecelerating(*this);
}

void TableView::SelectRow(IndexPath p) {
    auto self = weak_from_this().lock();
    // A row out of sight has no cell to mark, yet the delegate is still told. Selecting does not
    // deselect an earlier row; that takes a call to DeselectRow.
    if (auto c = CellForRow(p)) c->SetSelected(true);
    if (auto d = delegate_.lock()) d->DidSelectRow(*this, p);
}

void TableView::DeselectRow(IndexPath p, bool) {
    if (auto c = CellForRow(p)) c->SetSelected(false);
}

bool TableView::SwipeDelete(IndexPath p) {
    auto self = weak_from_this().lock();
    auto ds = dataSource_.lock();
    if (!ds || p.section < 0 || p.section >= NumberOfSections() || p.row < 0 ||
        p.row >= NumberOfRows(p.section))
        return false;
    if (!ds->CanEditRow(*this, p)) return false;
    // The row's removal is left to the data source: the table's own counts and cells stay as they
    // are until it is told to reload.
    ds->CommitDelete(*this, p);
    return true;
}

void TableView::SetRefreshControl(std::shared_ptr<RefreshControl> r) {
    if (refresh_) refresh_->RemoveFromSuperview();
    refresh_ = std::move(r);
    if (refresh_) {
        // Placed just above the first row, the control comes into sight only while a drag holds
        // the origin below 0.
        refresh_->SetFrame({0, -60, Bounds().width, 60});
        AddSubview(refresh_);
    }
}

void TableView::SetFrame(Rect r) {
    View::SetFrame(r);
    // Only widths follow the new frame; row heights and positions stay as the last ReloadData set
    // them. Layout then covers rows that a taller frame uncovers.
    for (auto& rr : rowRects_) rr.width = r.width;
    for (auto& h : headers_) h->SetFrame({0, h->Frame().y, r.width, h->Frame().height});
    Layout();
}

void TableView::Describe(PValue::Dict& d) const {
    PValue::Array rows;
    for (int n : rows_) rows.push_back(n);
    d["rows"] = std::move(rows);
    d["contentHeight"] = contentHeight_;
    if (!headers_.empty()) {
        PValue::Array titles;
        for (auto& h : headers_) titles.emplace_back(h->Text());
        d["headers"] = std::move(titles);
    }
    d["scrollEnabled"] = scrollEnabled_;
    if (contentInset_.top != 0 || contentInset_.bottom != 0)
        d["contentInset"] =
            PValue::Array{contentInset_.top, contentInset_.left, contentInset_.bottom, contentInset_.right};
}

}  // namespace platform
