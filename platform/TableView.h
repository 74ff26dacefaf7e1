// Table view with reusable cells, only the visible rows built, swipe to
// delete and the end of a drag; its cells and the pull-to-refresh control.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Views.h"

namespace platform {

struct IndexPath {
    int section = 0;
    int row = 0;
    bool operator==(const IndexPath& o) const { return section == o.section && row == o.row; }
    bool operator<(const IndexPath& o) const {
        return section != o.section ? section < o.section : row < o.row;
    }
};

enum class CellAccessory { None, DisclosureIndicator, Checkmark };

class TableViewCell : public View {
public:
    explicit TableViewCell(std::string reuseIdentifier = "");
    const char* Kind() const override { return "TableViewCell"; }
    const std::string& ReuseIdentifier() const { return reuseId_; }
    std::shared_ptr<View> ContentView() const { return content_; }
    // Made on first use.
    std::shared_ptr<Label> TextLabel();
    std::shared_ptr<ImageView> CellImageView();
    CellAccessory Accessory() const { return accessory_; }
    void SetAccessory(CellAccessory a) { accessory_ = a; }
    bool IsSelected() const { return selected_; }
    void SetSelected(bool s) { selected_ = s; }
    // Called before the cell is handed out again.
    virtual void PrepareForReuse() {}
    void LayoutSubviews() override;
    void Tap(Point p) override;
    void Describe(PValue::Dict& d) const override;

private:
    friend class TableView;
    std::string reuseId_;
    std::shared_ptr<View> content_;
    std::shared_ptr<Label> text_;
    std::shared_ptr<ImageView> image_;
    CellAccessory accessory_ = CellAccessory::None;
    bool selected_ = false;
    IndexPath path_;
    class TableView* table_ = nullptr;
};

class TableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int NumberOfSections(TableView&) { return 1; }
    virtual int NumberOfRows(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> CellForRow(TableView&, IndexPath path) = 0;
    // A plain title over the section's rows; "" for none.
    virtual std::string TitleForHeader(TableView&, int /*section*/) { return ""; }
    virtual bool CanEditRow(TableView&, IndexPath) { return false; }
    // A person swiped the row and pressed delete.
    virtual void CommitDelete(TableView&, IndexPath) {}
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    // Negative: the table's own height.
    virtual double HeightForRow(TableView&, IndexPath) { return -1; }
    virtual double HeightForHeader(TableView&, int /*section*/) { return -1; }
    virtual double HeightForFooter(TableView&, int /*section*/) { return -1; }
    virtual void DidSelectRow(TableView&, IndexPath) {}
    virtual void DidScroll(TableView&) {}
    virtual void DidEndDragging(TableView&, bool /*willDecelerate*/) {}
    // The content came to rest after a flick.
    virtual void DidEndDecelerating(TableView&) {}
};

class RefreshControl : public Control {
public:
    RefreshControl();
    const char* Kind() const override { return "RefreshControl"; }
    const std::string& Title() const { return title_; }
    void SetTitle(std::string t) { title_ = std::move(t); }
    bool IsRefreshing() const { return refreshing_; }
    void BeginRefreshing() { refreshing_ = true; }
    void EndRefreshing() { refreshing_ = false; }
    // A person pulled the table down: refreshing, value-changed actions.
    void Pull();
    void Describe(PValue::Dict& d) const override;

private:
    std::string title_;
    bool refreshing_ = false;
};

// The title of a section header (TitleForHeader), laid over the header's
// space; a section with a title and no header height gets
// kTitledHeaderHeight.
class TableHeaderLabel : public Label {
public:
    using Label::Label;
    const char* Kind() const override { return "TableHeader"; }
};
constexpr double kTitledHeaderHeight = 22;

enum class TableStyle { Plain, Grouped };

class TableView : public View {
public:
    explicit TableView(Rect frame = {}, TableStyle style = TableStyle::Plain);
    const char* Kind() const override { return "TableView"; }
    TableStyle Style() const { return style_; }
    void SetDataSource(std::weak_ptr<TableViewDataSource> d) { dataSource_ = std::move(d); }
    void SetDelegate(std::weak_ptr<TableViewDelegate> d) { delegate_ = std::move(d); }

    using CellFactory = std::function<std::shared_ptr<TableViewCell>(const std::string& reuseIdentifier)>;
    void RegisterCell(const std::string& reuseIdentifier, CellFactory factory);
    // A cell from the reuse queue, a new registered one, or null.
    std::shared_ptr<TableViewCell> DequeueReusableCell(const std::string& reuseIdentifier);

    double RowHeight() const { return rowHeight_; }
    void SetRowHeight(double h) { rowHeight_ = h; }
    double SectionHeaderHeight() const { return headerHeight_; }
    void SetSectionHeaderHeight(double h) { headerHeight_ = h; }
    double SectionFooterHeight() const { return footerHeight_; }
    void SetSectionFooterHeight(double h) { footerHeight_ = h; }
    bool ScrollEnabled() const { return scrollEnabled_; }
    void SetScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool ShowsSeparators() const { return separators_; }
    void SetShowsSeparators(bool s) { separators_ = s; }

    // Asks the data source again and rebuilds the visible cells.
    void ReloadData();
    void ReloadRows(const std::vector<IndexPath>& paths);
    int NumberOfSections() const { return static_cast<int>(rows_.size()); }
    int NumberOfRows(int section) const;
    // The visible cell of a row, or null.
    std::shared_ptr<TableViewCell> CellForRow(IndexPath p) const;
    std::vector<IndexPath> VisibleRows() const;
    Rect RectForRow(IndexPath p) const;
    double ContentHeight() const { return contentHeight_; }
    Point ContentOffset() const { return {Bounds().x, Bounds().y}; }
    // Scrolls (clamped to the content) and tells the delegate it scrolled.
    void SetContentOffset(Point p);

    void SelectRow(IndexPath p);  // what a tap on a row does
    void DeselectRow(IndexPath p, bool animated);
    // A person swiped the row and pressed delete; false when it cannot be edited.
    bool SwipeDelete(IndexPath p);
    // A person dragged the content to |y| and let go.
    void Drag(double y);
    // A person flicked the content: the drag ends with deceleration, the
    // content glides to |y| (kept within the content) and comes to rest.
    void Fling(double y);
    void SetRefreshControl(std::shared_ptr<RefreshControl> r);
    std::shared_ptr<RefreshControl> GetRefreshControl() const { return refresh_; }
    // The margin a pull view asks for around the content; kept and dumped
    // (the stand-in lays its rows out without it).
    EdgeInsets ContentInset() const { return contentInset_; }
    void SetContentInset(EdgeInsets e) { contentInset_ = e; }
    // True while a person's drag moves the content (the scroll of Drag).
    bool Dragging() const { return dragging_; }

    void SetFrame(Rect r) override;
    void Describe(PValue::Dict& d) const override;

private:
    void Layout();
    void Recycle(const std::shared_ptr<TableViewCell>& c);
    double RowHeightFor(IndexPath p);
    TableStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reuse_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::vector<int> rows_;  // rows per section
    std::vector<Rect> rowRects_;
    std::vector<IndexPath> rowPaths_;
    double rowHeight_ = 44, headerHeight_ = 0, footerHeight_ = 0, contentHeight_ = 0;
    bool scrollEnabled_ = true, separators_ = true;
    std::shared_ptr<RefreshControl> refresh_;
    std::vector<std::shared_ptr<TableHeaderLabel>> headers_;
    EdgeInsets contentInset_;
    bool dragging_ = false;
};

}  // namespace platform
