// Collection view: items of sections placed by a flow layout (rows of
// fixed-size items, vertical or horizontal), only the items in sight built,
// cells and section headers taken from reuse queues, paging and pull to
// refresh through its scroll view, and a tap on a cell that selects it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ScrollView.h"
#include "platform/TableView.h"

namespace platform {

class CollectionView;

class CollectionViewCell : public View {
public:
    explicit CollectionViewCell(Rect frame = {}) : View(frame) {}
    const char* Kind() const override { return "CollectionViewCell"; }
    const std::string& ReuseIdentifier() const { return reuseId_; }
    IndexPath Path() const { return path_; }
    // A view behind everything else of the cell, as large as the cell.
    std::shared_ptr<View> BackgroundView() const { return background_; }
    void SetBackgroundView(std::shared_ptr<View> v);
    // Called before the cell is handed out again.
    virtual void PrepareForReuse() {}
    void LayoutSubviews() override;
    void Tap(Point p) override;
    void Describe(PValue::Dict& d) const override;

private:
    friend class CollectionView;
    std::string reuseId_;
    std::shared_ptr<View> background_;
    IndexPath path_;
    CollectionView* owner_ = nullptr;
};

// A section's header (a supplementary view of the flow layout).
class CollectionReusableView : public View {
public:
    explicit CollectionReusableView(Rect frame = {}) : View(frame) {}
    const char* Kind() const override { return "CollectionHeader"; }
    const std::string& ReuseIdentifier() const { return reuseId_; }
    int Section() const { return section_; }
    void Describe(PValue::Dict& d) const override;

private:
    friend class CollectionView;
    std::string reuseId_;
    int section_ = 0;
};

enum class ScrollDirection { Vertical, Horizontal };

struct FlowLayout {
    ScrollDirection direction = ScrollDirection::Vertical;
    Size itemSize{50, 50};
    double minimumInteritemSpacing = 10;
    double minimumLineSpacing = 10;
    EdgeInsets sectionInset;
    Size headerReferenceSize;  // its height (vertical) or width (horizontal); 0: no headers
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int NumberOfSections(CollectionView&) { return 1; }
    virtual int NumberOfItems(CollectionView&, int section) = 0;
    virtual std::shared_ptr<CollectionViewCell> CellForItem(CollectionView&, IndexPath path) = 0;
    // The header of a section (DequeueReusableHeader), or null for none.
    virtual std::shared_ptr<CollectionReusableView> HeaderForSection(CollectionView&, int /*section*/) {
        return nullptr;
    }
};

// The scroll view's delegate calls reach the collection's delegate too.
class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual void DidSelectItem(CollectionView&, IndexPath) {}
    // Item size and spacings of one section; the layout's own when not overridden.
    virtual Size SizeForItem(CollectionView& c, IndexPath p);
    virtual double MinimumLineSpacing(CollectionView& c, int section);
};

enum class ScrollPosition { CenteredHorizontally, CenteredVertically, Left, Top };

class CollectionView : public ScrollView {
public:
    CollectionView(Rect frame, FlowLayout layout);
    const char* Kind() const override { return "CollectionView"; }

    const FlowLayout& Layout() const { return layout_; }
    void SetLayout(FlowLayout l) { layout_ = l; }
    void SetDataSource(std::weak_ptr<CollectionViewDataSource> d) { dataSource_ = std::move(d); }
    // Also hears the scroll view's calls.
    void SetCollectionDelegate(std::weak_ptr<CollectionViewDelegate> d);

    using CellFactory = std::function<std::shared_ptr<CollectionViewCell>(Rect frame)>;
    void RegisterCell(const std::string& reuseIdentifier, CellFactory factory);
    using HeaderFactory = std::function<std::shared_ptr<CollectionReusableView>(Rect frame)>;
    void RegisterHeader(const std::string& reuseIdentifier, HeaderFactory factory);
    // A cell from the reuse queue or a new registered one; null for an
    // identifier never registered.
    std::shared_ptr<CollectionViewCell> DequeueReusableCell(const std::string& reuseIdentifier,
                                                            IndexPath path);
    std::shared_ptr<CollectionReusableView> DequeueReusableHeader(const std::string& reuseIdentifier,
                                                                  int section);

    // Asks the data source again and rebuilds what is in sight.
    void ReloadData();
    // Rebuilds the cells of these items when they are in sight.
    void ReloadItems(const std::vector<IndexPath>& paths);
    int NumberOfSections() const { return static_cast<int>(items_.size()); }
    int NumberOfItems(int section) const;
    // The cell of an item in sight, or null.
    std::shared_ptr<CollectionViewCell> CellForItem(IndexPath p) const;
    std::vector<IndexPath> VisibleItems() const;
    // The item's frame in content points (zero for none).
    Rect RectForItem(IndexPath p) const;
    // Scrolls so that the item lies at |position| (kept within the content).
    void ScrollToItem(IndexPath p, ScrollPosition position, bool animated);
    // What a tap on the item's cell does.
    void SelectItem(IndexPath p);

    // Shown above the content; a drag that lets go past 60 points above the
    // top starts it refreshing (value-changed actions).
    void SetRefreshControl(std::shared_ptr<RefreshControl> r);
    std::shared_ptr<RefreshControl> GetRefreshControl() const { return refresh_; }

    void SetFrame(Rect r) override;
    void TouchesEnded(Point windowPoint) override;
    void Describe(PValue::Dict& d) const override;

    // Places the cells and headers for the current offset.
    void LayoutVisible();

private:
    class Relay;
    void Recycle(const std::shared_ptr<CollectionViewCell>& c);
    FlowLayout layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    std::shared_ptr<Relay> relay_;
    std::map<std::string, CellFactory> cellFactories_;
    std::map<std::string, HeaderFactory> headerFactories_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> reuse_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionReusableView>>> headerReuse_;
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
    std::map<int, std::shared_ptr<CollectionReusableView>> headers_;
    std::vector<int> items_;  // items per section
    std::vector<IndexPath> paths_;
    std::vector<Rect> rects_;
    std::vector<Rect> headerRects_;
    std::shared_ptr<RefreshControl> refresh_;
    bool laying_ = false;
};

}  // namespace platform
