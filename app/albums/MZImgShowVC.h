// The full-screen picture viewer of the local album: the pictures one at a
// time across the whole screen, swiped between, zoomed with two fingers (1
// to 3 times), back to full size on a double tap, closed by a single tap; a
// bottom bar saves the current picture into the photo library or shares it
// through the share tool, with the page label "n / count" between. Main
// thread, except the photo-library write on a background queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/CollectionView.h"
#include "platform/Gestures.h"
#include "platform/Image.h"
#include "platform/PictureView.h"
#include "platform/ScrollView.h"
#include "platform/Views.h"

// An image view that shows a decoded picture (a named image when it has none).
using MZPictureView = platform::PictureView;

// One page: the picture in a zooming scroll view, with single and double taps.
class ImgCollectionViewCell : public platform::CollectionViewCell, public platform::ScrollViewDelegate {
public:
    explicit ImgCollectionViewCell(platform::Rect frame) : CollectionViewCell(frame) {}
    const char* Kind() const override { return "ImgCollectionViewCell"; }
    // Builds the zooming picture (the cell must be owned by a shared pointer).
    void initWithFrame();
    // Where the single and double taps go.
    void SetTapCallBacks(std::function<void(platform::GestureRecognizer&)> single,
                         std::function<void(platform::GestureRecognizer&)> twice) {
        SingleTapGestureCallBack = std::move(single);
        DoubleTapGestureCallBack = std::move(twice);
    }
    // |picture| at full size (null shows none).
    void ShowPicture(std::shared_ptr<const platform::Image> picture);
    // Back to full size.
    void ResetZoom();

    platform::View* ViewForZooming(platform::ScrollView& s) override;
    // A zoomed picture scrolls within its page; at full size the pages move.
    void DidZoom(platform::ScrollView& s) override;
    void singleTapAction(platform::GestureRecognizer& g);
    void doubleTapAction(platform::GestureRecognizer& g);

private:
    friend class ImgCellProbe;

    std::shared_ptr<MZPictureView> showImg;
    std::shared_ptr<platform::ScrollView> imgScrollView;
    std::function<void(platform::GestureRecognizer&)> SingleTapGestureCallBack;
    std::function<void(platform::GestureRecognizer&)> DoubleTapGestureCallBack;
};

class MZImgShowVC : public BaseViewController,
                    public platform::CollectionViewDataSource,
                    public platform::CollectionViewDelegate {
public:
    // One entry of the viewer: a picture (mode 0) or a file path (any other mode).
    struct Entry {
        std::string path;
        std::shared_ptr<const platform::Image> picture;
    };

    void setImgShowModel(int32_t model, std::vector<Entry> source, int32_t index);
    // The same with file paths.
    void setImgShowModel(int32_t model, const std::vector<std::string>& paths, int32_t index);
    // Presented, animated, from the key window's root screen.
    void show();
    void dismiss();
    void saveImage();
    void shareImaged(platform::View* sender);
    // The photo-library write has ended (|error| empty on success).
    void imageDidFinishSaving(const std::string& error);

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;

    int NumberOfItems(platform::CollectionView&, int section) override;
    std::shared_ptr<platform::CollectionViewCell> CellForItem(platform::CollectionView& c,
                                                              platform::IndexPath path) override;
    void DidScroll(platform::ScrollView& s) override;
    void DidEndDecelerating(platform::ScrollView& s) override;

    void dealWithSingleTapGesture(platform::GestureRecognizer& g);
    void dealWithDoubleTapGesture(platform::GestureRecognizer& g);

    // The picture of the entry at |curIndex| (null for none or an unreadable file).
    std::shared_ptr<const platform::Image> CurrentPicture(std::string* fileBytes) const;

private:
    friend class MZImgShowProbe;

    void ShowIndex();

    int32_t imgShowModel = 0;
    std::vector<Entry> dataSource;
    int32_t curIndex = 0;
    std::shared_ptr<platform::CollectionView> collectionImg;
    std::shared_ptr<platform::View> tooView;
    std::shared_ptr<platform::Button> saveImageBtn;
    std::shared_ptr<platform::Button> shareBtn;
    std::shared_ptr<platform::Label> lbIndex;
};
