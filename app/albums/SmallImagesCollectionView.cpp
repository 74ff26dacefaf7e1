/*
 * Shows a sideways strip of thumbnails that comes to rest on whole steps of one cell plus its gap.
 * The view is its own data source and delegate, reading pictures from |imageArray|. Taps and drags
 * both record the chosen row in |index|, while ifTheSameImages moves the coloured border
 * separately.
 */
#include "app/albums/SmallImagesCollectionView.h"

#include <cmath>

#include "app/albums/MZImgShowVC.h"
#include "platform/Application.h"

using namespace platform;

std::shared_ptr<SmallImagesCollectionView> SmallImagesCollectionView::initWithFrame(Rect frame) {
    // Five steps of w + 10 fill the screen: at width 375, w is 65 and a step is 75.
    const double w = (kScreenWidth - 50) / 5;
    FlowLayout layout;
    layout.direction = ScrollDirection::Horizontal;
    layout.itemSize = {w, 0.75 * w};
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 10;  // the flow layout's default: one step is w + 10
    layout.sectionInset = {20, (kScreenWidth + w) / 2 + 10, 20, (kScreenWidth - w) / 2};
    auto v = std::make_shared<SmallImagesCollectionView>(frame, layout, w);
    v->SetShowsHorizontalScrollIndicator(false);
    v->SetBackgroundColor(Color::Clear());
    // Weak, so the view does not keep itself alive.
    v->SetDataSource(std::weak_ptr<CollectionViewDataSource>(v));
    v->SetCollectionDelegate(std::weak_ptr<CollectionViewDelegate>(v));
    v->RegisterCell("cell", [](Rect r) { return std::make_shared<CollectionViewCell>(r); });
    return v;
}

void SmallImagesCollectionView::reloadImageData() {
    // The next cell asked for resets the mark and the last path to row 0.
    first_ = true;
    ReloadData();
}

int SmallImagesCollectionView::NumberOfItems(CollectionView&, int) {
    return static_cast<int>(imageArray.size());
}

std::shared_ptr<CollectionViewCell> SmallImagesCollectionView::CellForItem(CollectionView& c,
                                                                           IndexPath path) {
    auto cell = c.DequeueReusableCell("cell", path);
    cell->SetBackgroundColor(Color::Clear());
    auto picture = std::make_shared<MZPictureView>(cell->Bounds());
    picture->SetUserInteractionEnabled(true);
    if (path.row >= 0 && static_cast<size_t>(path.row) < imageArray.size())
        picture->SetPicture(imageArray[static_cast<size_t>(path.row)]);
    cell->SetBackgroundView(picture);
    // ifTheSameImages finds a row's cell by this tag, so both must use the same offset of 10.
    cell->SetTag(path.row + 10);
    if (first_) {
        marked_ = 0;
        lastIndexPath = {0, 0};
        first_ = false;
    }
    return cell;
}

void SmallImagesCollectionView::DidSelectItem(CollectionView&, IndexPath path) {
    lastIndexPath = path;
    index = path.row;
    getCurrentImageNum(path.row);
}

void SmallImagesCollectionView::WillEndDragging(ScrollView&, Point, Point* target) {
    // Rounds to the nearest step. With w = 65, a target of 180 gives 212.5 / 75, so n = 2 and the
    // strip stops at 150; 200 gives n = 3 and 225.
    const int n = static_cast<int>((target->x + w_ / 2) / (w_ + 10));
    target->x = n * (w_ + 10);
    index = n;
}

void SmallImagesCollectionView::getCurrentImageNum(int n) {
    SetContentOffset({(w_ + 10) * n, 0}, true);
}

void SmallImagesCollectionView::ifTheSameImages(int n) {
    if (n == marked_) return;
    // Only cells in sight are found by their tags.
    auto cellTagged = [this](int tag) -> View* {
        for (const IndexPath& p : VisibleItems())
            if (auto c = CollectionView::CellForItem(p); c && c->Tag() == tag) return c.get();
        return nullptr;
    };
    if (View* old = cellTagged(marked_ + 10)) {
        old->SetBorderColor(Color::Clear());
        old->SetClipsToBounds(true);
    }
    if (View* now = cellTagged(n + 10)) {
        now->SetBorderWidth(2);
        now->SetBorderColor(Color::RGB(232, 65, 41));
        now->SetClipsToBounds(true);
    }
    // Recorded even when row n has no visible cell to draw on.
    marked_ = n;
}
