#include "app/devices/HelpPager.h"

#include "platform/Application.h"

using namespace platform;

void MainScrollerVC::ViewDidLoad() {
    const Rect bounds{0, 0, kScreenWidth, kScreenHeight};
    sv = std::make_shared<TapScrollView>(bounds);
    GetView()->AddSubview(sv);
    sv->SetDelegate(std::static_pointer_cast<ScrollViewDelegate>(
        std::static_pointer_cast<MainScrollerVC>(shared_from_this())));
    sv->SetBounces(false);
    sv->SetPagingEnabled(true);
    sv->SetShowsHorizontalScrollIndicator(false);
    sv->SetContentSize({bounds.width * 2, 0});
    for (int i = 0; i < 2; i++) {
        imageView = std::make_shared<ImageView>(Rect{i * bounds.width, 0, bounds.width, bounds.height},
                                                "MainScrollerVC" + std::to_string(i + 1) + ".jpg");
        sv->AddSubview(imageView);
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    sv->onTap = [weak](Point) {
        if (auto self = weak.lock()) static_cast<MainScrollerVC&>(*self).gotoback();
    };
}

void MainScrollerVC::gotoback() {
    DismissViewController(true);
}

ZVInfiniteBannerSingleItem::ZVInfiniteBannerSingleItem(Rect frame, std::optional<std::string> placeholder)
    : View(frame) {
    SetClipsToBounds(true);
    SetUserInteractionEnabled(true);
    imageView_ = std::make_shared<PictureView>();
    imageView_->SetUserInteractionEnabled(true);
    imageView_->SetClipsToBounds(true);
    placeholderView_ = std::make_shared<ImageView>();
    AddSubview(imageView_);
    AddSubview(placeholderView_);
    layoutPageSubviews();
    setPlaceholderImage(std::move(placeholder));
}

ZVInfiniteBannerSingleItem::~ZVInfiniteBannerSingleItem() = default;

void ZVInfiniteBannerSingleItem::setImage(std::optional<Image> image) {
    placeholderView_->SetHidden(true);
    imageView_->picture = image ? std::make_shared<const Image>(std::move(*image)) : nullptr;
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
