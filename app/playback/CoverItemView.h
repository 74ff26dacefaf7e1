// One entry of the playback screens' day list (CollectionModel) and the tile
// that shows it in the cover-flow strip (CoverItemView): a picture with its
// caption in the bottom-right corner over a band, and a play button in the
// middle that the strip shows only on its centre tile. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Image.h"
#include "platform/PictureView.h"
#include "platform/Views.h"

// One recorded stretch of a day (minutes of the day).
struct ZVProgressModel {
    int videotype = 0;
    int startTime = 0;
    int endTime = 0;
};

struct CollectionModel {
    std::shared_ptr<ZVProgressModel> model;  // null for the live entry
    bool shouldHidden = false;
    std::string videoString;
    std::string imageName;                   // a named picture
    bool hasImage = false;                   // the live picture was given
    std::shared_ptr<platform::Image> image;  // a picture given as pixels
};

// An image view that shows a decoded picture (a named image when it has none).
// (The tile's picture shows as a plain image view in the tree.)
class CoverPictureView : public platform::PictureView {
public:
    using platform::PictureView::PictureView;
    const char* Kind() const override { return "ImageView"; }
};

class CoverItemView : public platform::View {
public:
    explicit CoverItemView(platform::Rect frame);
    const char* Kind() const override { return "CoverItemView"; }
    // Adds the parts (the tile must be owned by a shared pointer).
    static std::shared_ptr<CoverItemView> initWithFrame(platform::Rect frame);

    // The tile's number in its strip.
    int numberOfThisView() const { return numberOfThisView_; }
    void setNumberOfThisView(int n) { numberOfThisView_ = n; }
    // Told the number and the caption when the tile plays.
    void setCPoint(std::function<void(int number, const std::string& caption)> cb) { CPoint = std::move(cb); }

    // A missing picture or caption changes nothing.
    void setBgimage(std::shared_ptr<const platform::Image> picture);
    void setBgimageNamed(const std::string& name);
    void setExpString(const std::shared_ptr<const std::string>& text);
    void addTarget(std::shared_ptr<void> target, std::function<void(CoverItemView&)> action);
    void playVideo();

    // A touch on the tile goes to the target's action (not passed on).
    void Tap(platform::Point p) override;
    void LayoutSubviews() override;

private:
    friend class CoverItemProbe;

    void PlaceLabel();

    std::shared_ptr<CoverPictureView> imageView;
    std::shared_ptr<platform::ImageView> bgView;
    std::shared_ptr<platform::Button> selectBtn;
    std::shared_ptr<platform::Label> expLabel;
    // The caption; the entry that owns the text keeps it alive.
    std::weak_ptr<const std::string> expString;
    int numberOfThisView_ = 0;
    std::function<void(int number, const std::string& caption)> CPoint;
    std::shared_ptr<void> target_;
    std::function<void(CoverItemView&)> action_;
};
