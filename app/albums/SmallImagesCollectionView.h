// A horizontal strip of small pictures: it snaps to whole pictures when a
// drag ends, scrolls a chosen picture into place with an animation and can
// mark one picture with a coloured frame. It is its own data source and
// layout delegate. Main thread.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/CollectionView.h"
#include "platform/Image.h"

class SmallImagesCollectionView : public platform::CollectionView,
                                  public platform::CollectionViewDataSource,
                                  public platform::CollectionViewDelegate {
public:
    static std::shared_ptr<SmallImagesCollectionView> initWithFrame(platform::Rect frame);
    SmallImagesCollectionView(platform::Rect frame, platform::FlowLayout layout, double w)
        : CollectionView(frame, layout), w_(w) {}
    const char* Kind() const override { return "SmallImagesCollectionView"; }

    // The pictures shown; reloadImageData shows them.
    void setImages(std::vector<std::shared_ptr<const platform::Image>> images) {
        imageArray = std::move(images);
    }
    double PictureWidth() const { return w_; }
    int MarkedIndex() const { return marked_; }
    // The picture the strip moved or was tapped to last.
    int CurrentIndex() const { return index; }

    void reloadImageData();
    void getCurrentImageNum(int n);
    void ifTheSameImages(int n);

    int NumberOfItems(platform::CollectionView&, int section) override;
    std::shared_ptr<platform::CollectionViewCell> CellForItem(platform::CollectionView& c,
                                                              platform::IndexPath path) override;
    void DidSelectItem(platform::CollectionView&, platform::IndexPath path) override;
    void WillEndDragging(platform::ScrollView&, platform::Point velocity, platform::Point* target) override;
    void DidEndDecelerating(platform::ScrollView&) override {}

private:
    std::vector<std::shared_ptr<const platform::Image>> imageArray;
    int index = 0;
    platform::IndexPath lastIndexPath;
    double w_;
    int marked_ = 2;
    bool first_ = true;
};
