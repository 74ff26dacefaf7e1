// One entry of the playback screens' day list (CollectionModel) and the tile
// that shows it (CoverItemView) in the cover-flow strip CoverView: a picture
// with its caption in the bottom-right corner over a band, and a play button
// in the middle that the strip shows only on its centre tile. A touch that
// begins on the tile goes to its target's action, with which the strip
// centres it. Main thread.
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

    // The tile's number in its strip (1 for the first).
    int numberOfThisView() const { return numberOfThisView_; }
    void setNumberOfThisView(int n) { numberOfThisView_ = n; }
    // Told the number and the caption when the tile plays.
    void setCPoint(std::function<void(int number, const std::string& caption)> cb) { CPoint = std::move(cb); }

    // A picture given as pixels, or a named one (shown while no pixels are
    // given). A missing picture or caption changes nothing.
    void setBgimage(std::shared_ptr<const platform::Image> picture);
    void setBgimageNamed(const std::string& name);
    void setExpString(const std::shared_ptr<const std::string>& text);
    // The caption, null once the text is gone.
    std::shared_ptr<const std::string> expString() const { return expString_.lock(); }
    // The play button; the strip shows it on its centre tile only.
    const std::shared_ptr<platform::Button>& selectBtn() const { return selectBtn_; }
    // The tile keeps |target|; |action| gets the tile when a touch begins on it.
    void addTarget(std::shared_ptr<void> target, std::function<void(CoverItemView&)> action);
    void playVideo();

    // A touch that begins on the tile goes to the target's action, a tap as
    // well as the start of a drag. A tap goes no further; a drag goes on to
    // the strip, which still scrolls.
    bool TouchesBegan(platform::Point windowPoint) override;
    void Tap(platform::Point p) override;
    void LayoutSubviews() override;

private:
    friend class CoverItemProbe;

    void PlaceLabel();
    void Touched();

    std::shared_ptr<CoverPictureView> imageView;
    std::shared_ptr<platform::ImageView> bgView;
    std::shared_ptr<platform::Button> selectBtn_;
    std::shared_ptr<platform::Label> expLabel;
    // The caption; the entry that owns the text keeps it alive.
    std::weak_ptr<const std::string> expString_;
    int numberOfThisView_ = 0;
    std::function<void(int number, const std::string& caption)> CPoint;
    std::shared_ptr<void> target_;
    std::function<void(CoverItemView&)> action_;
};
