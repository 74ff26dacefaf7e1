// The start screen's help pager (MainScrollerVC: two pictures side by side,
// paged, a tap anywhere closes it; portrait only) and one page of its
// endless picture carousel (ZVInfiniteBannerSingleItem: a picture over a
// placeholder picture). Neither asks the SDK for anything. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/shell/BaseViewController.h"
#include "platform/Image.h"
#include "platform/ScrollView.h"
#include "platform/VideoView.h"

// A scroll view that reports taps (content coordinates) to its owner.
class TapScrollView : public platform::ScrollView {
public:
    using ScrollView::ScrollView;
    const char* Kind() const override { return "ScrollView"; }
    // Told where a tap landed.
    void SetOnTap(std::function<void(platform::Point)> f) { onTap = std::move(f); }
    void Tap(platform::Point p) override {
        if (onTap) onTap(p);
    }

private:
    std::function<void(platform::Point)> onTap;
};

// A page's picture: shown like a video view's (the control page loads it),
// and kept as it was given.
class BannerPictureView : public platform::VideoView {
public:
    using VideoView::VideoView;
    // Shows |image| (none: nothing).
    void SetPicture(std::optional<platform::Image> image);
    // The picture shown, or null.
    const std::shared_ptr<const platform::Image>& Picture() const { return picture; }

private:
    std::shared_ptr<const platform::Image> picture;
};

class MainScrollerVC : public platform::ViewController,
                       public platform::ScrollViewDelegate,
                       public PortraitOnly {
public:
    void ViewDidLoad() override;
    void gotoback();

private:
    friend class HelpPagerProbe;

    std::shared_ptr<TapScrollView> sv;
    std::shared_ptr<platform::ImageView> imageView;  // the second page's picture
};

class ZVInfiniteBannerSingleItem : public platform::View {
public:
    // |placeholder|: a picture name, or none.
    ZVInfiniteBannerSingleItem(platform::Rect frame, std::optional<std::string> placeholder);
    ~ZVInfiniteBannerSingleItem() override;
    const char* Kind() const override { return "ZVInfiniteBannerSingleItem"; }

    // Hides the placeholder and shows |image| (none: the page stays empty).
    void setImage(std::optional<platform::Image> image);
    void setPlaceholderImage(std::optional<std::string> name);
    void layoutPageSubviews();

    const std::shared_ptr<BannerPictureView>& imageView() const { return imageView_; }
    const std::shared_ptr<platform::ImageView>& placeholderImageView() const { return placeholderView_; }
    const std::optional<std::string>& placeholderImage() const { return placeholder_; }

private:
    std::shared_ptr<BannerPictureView> imageView_;
    std::shared_ptr<platform::ImageView> placeholderView_;
    std::optional<std::string> placeholder_;
};
