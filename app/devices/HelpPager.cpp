/*
 * Shows still pictures in two ways: a full-screen pager of two help pictures that a tap dismisses,
 * and a carousel page that holds a placeholder until its real picture arrives. The carousel page
 * passes its picture to a video-style view, which takes it as one block of pixels.
 */
#include "app/devices/HelpPager.h"

#include <algorithm>
#include <vector>

#include "platform/Application.h"

using namespace platform;

void BannerPictureView::SetPicture(std::optional<Image> image) {
    // No picture and an empty one are treated alike: both the kept picture and the frame on screen
    // are dropped.
    if (!image || image->Empty()) {
        picture.reset();
        ClearFrame();
        return;
    }
    picture = std::make_shared<const Image>(std::move(*image));
    // Rows packed for the view (a picture's rows may be padded).
    const int w = picture->Width(), h = picture->Height();
    // Four bytes a pixel with no gaps: a 100 x 50 picture needs 20000 bytes, and its row 2 starts
    // at byte 800. Widening to size_t first keeps the product out of int range limits.
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; y++)
        std::copy_n(picture->Row(y), static_cast<size_t>(w) * 4,
                    rgba.begin() + static_cast<ptrdiff_t>(y) * w * 4);
    PresentFrame(rgba.data(), w, h);
}

void MainScrollerVC::ViewDidLoad() {
    const Rect bounds{0, 0, kScreenWidth, kScreenHeight};
    sv = std::make_shared<TapScrollView>(bounds);
    GetView()->AddSubview(sv);
    sv->SetDelegate(std::static_pointer_cast<ScrollViewDelegate>(
        std::static_pointer_cast<MainScrollerVC>(shared_from_this())));
    sv->SetBounces(false);
    sv->SetPagingEnabled(true);
    sv->SetShowsHorizontalScrollIndicator(false);
    // Two screens wide for the two pages; a height of 0 leaves nothing to scroll vertically.
    sv->SetContentSize({bounds.width * 2, 0});
    for (int i = 0; i < 2; i++) {
        // Page 0 loads MainScrollerVC1.jpg at x = 0, page 1 loads MainScrollerVC2.jpg one screen
        // to the right. The member is overwritten each time round, so the scroll view alone keeps
        // the first.
        imageView = std::make_shared<ImageView>(Rect{i * bounds.width, 0, bounds.width, bounds.height},
                                                "MainScrollerVC" + std::to_string(i + 1) + ".jpg");
        sv->AddSubview(imageView);
    }
    // The controller owns the scroll view, which owns this callback; a strong reference here would
    // form a cycle and neither would be freed.
    std::weak_ptr<ViewController> weak = weak_from_this();
    sv->SetOnTap([weak](Point) {
        if (auto self = weak.lock()) static_cast<MainScrollerVC&>(*self).gotoback();
    });
}

void MainScrollerVC::gotoback() {
    DismissViewController(true);
}

ZVInfiniteBannerSingleItem::ZVInfiniteBannerSingleItem(Rect frame, std::optional<std::string> placeholder)
    : View(frame) {
    SetClipsToBounds(true);
    SetUserInteractionEnabled(true);
    imageView_ = std::make_shared<BannerPictureView>();
    imageView_->SetUserInteractionEnabled(true);
    imageView_->SetClipsToBounds(true);
    placeholderView_ = std::make_shared<ImageView>();
    AddSubview(imageView_);
    // Added second, so it lies over the picture until setImage hides it.
    AddSubview(placeholderView_);
    layoutPageSubviews();
    setPlaceholderImage(std::move(placeholder));
}

ZVInfiniteBannerSingleItem::~ZVInfiniteBannerSingleItem() = default;

void ZVInfiniteBannerSingleItem::setImage(std::optional<Image> image) {
    // Hidden even when no image is given. Setting a new placeholder later changes its picture but
    // does not bring it back into view.
    placeholderView_->SetHidden(true);
    imageView_->SetPicture(std::move(image));
}

void ZVInfiniteBannerSingleItem::setPlaceholderImage(std::optional<std::string> name) {
    placeholder_ = std::move(name);
    if (placeholderView_) placeholderView_->SetImage(placeholder_.value_or(""));
}

void ZVInfiniteBannerSingleItem::layoutPageSubviews() {
    const Rect b{0, 0, Bounds().width, Bounds().height};
    imageView_->SetFrame(b);
    placeholderView_->SetFrame(b);
}
