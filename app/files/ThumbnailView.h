// The picture carousel: one process-wide full-screen view that shows the
// JPEG pictures kept on the phone for the current device (".jpg" files at
// any depth under Documents/<serial>) as a cover flow with captions. A tap
// on the centred picture asks the host to play the device's recording from
// the picture's moment; the back button asks it to close. Pictures are
// decoded in pages of 20 into three rotating buffers (page p in buffer
// p mod 3, at most 60 pictures), pages after the first on the global queue;
// a buffer is replaced on the main loop only. The names are re-read every
// 2 s and on "downloadSuccess"; that alone does not reload the carousel.
// Main thread.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Carousel.h"
#include "platform/Image.h"
#include "platform/RunLoop.h"
#include "platform/Views.h"

// The host of the carousel.
class PlayBackDelegate {
public:
    virtual ~PlayBackDelegate() = default;
    // The centred picture was tapped: 0, its name, 0.
    virtual void updatePlayStatus(int status, const std::string& name, int error) = 0;
    virtual void backtoMainview() = 0;
};

// One carousel item: a decoded picture (none: the placeholder) and its caption.
class ThumbnailItemView : public platform::ImageView {
public:
    static constexpr int kCaptionTag = -1;
    ThumbnailItemView();
    const std::shared_ptr<const platform::Image>& picture() const { return picture_; }
    void setPicture(std::shared_ptr<const platform::Image> p);
    platform::Label* caption() const;
    void Describe(platform::PValue::Dict& d) const override;

private:
    std::shared_ptr<const platform::Image> picture_;
};

class ThumbnailView : public platform::View,
                      public platform::CarouselDataSource,
                      public platform::CarouselDelegate {
public:
    using Picture = std::shared_ptr<const platform::Image>;
    using Buffer = std::vector<Picture>;
    static constexpr int kPageSize = 20;
    static constexpr int kCaptionChars = 19;
    static constexpr int64_t kNamesMs = 2000;
    static constexpr double kItemWidth = 200, kItemHeight = 165;
    // A picture file larger than this is not read.
    static constexpr size_t kMaxFileBytes = size_t{32} << 20;
    static constexpr const char* kDownloadSuccess = "downloadSuccess";

    // The one view: built by the first call, reloaded by every later one.
    static std::shared_ptr<ThumbnailView> getInstance();
    // Drops the one view (a process whose platform goes down, as tests).
    static void Discard();

    explicit ThumbnailView(platform::Rect frame);
    ~ThumbnailView() override;

    // Shows the view and follows the current device's picture load state.
    void showThView();
    bool setFrames(platform::Rect frame);
    // Re-reads the picture names.
    void getTotalPath();
    // The picture folder relative to the home folder ("" is the home
    // folder); none when the device's serial is not one path component.
    std::optional<std::string> getpath() const;
    // The buffer of |page| (a copy).
    Buffer getcurrentBufArray(int page) const;
    void bufInputData(Buffer list, int page);
    // Loads page |page| (the pictures its buffer lacks) in the background.
    void itemsAddToMaxCount(int page);

    // The name of a picture as its caption shows it (first 19 characters).
    static std::string CaptionOf(const std::string& name);
    // The relative paths of the ".jpg" files under |folder|, at any depth.
    static std::vector<std::string> JpegNames(const std::string& folder);

    const std::vector<std::string>& totalPath() const { return totalPath_; }
    int currentBufIndex() const { return currentBufIndex_; }
    int oldItem() const { return oldItem_; }
    int number() const { return number_; }
    bool isRefresh() const { return loadsRunning_ > 0; }
    // Turned by its host: a tap on the centred picture asks nothing then.
    bool ifRotate() const { return ifRotate_; }
    void setIfRotate(bool rotated) { ifRotate_ = rotated; }
    void setDelegate(std::weak_ptr<PlayBackDelegate> d) { delegate_ = std::move(d); }

    // The carousel's data source and delegate.
    int NumberOfItems(platform::Carousel&) override { return static_cast<int>(totalPath_.size()); }
    std::shared_ptr<platform::View> ViewForItem(platform::Carousel&, int index,
                                                std::shared_ptr<platform::View> reusing) override;
    double ValueForOption(platform::Carousel&, platform::CarouselOption option, double value) override;
    platform::Transform3D ItemTransformForOffset(platform::Carousel&, double offset,
                                                 platform::Transform3D base) override;
    void CurrentItemIndexDidChange(platform::Carousel&) override;
    void DidSelectItemAtIndex(platform::Carousel&, int index) override;
    void WillBeginScrollingAnimation(platform::Carousel& c) override { oldItem_ = c.CurrentItemIndex(); }

private:
    friend class ThumbnailProbe;

    void Build();
    // The picture folder's full path; none when there is no valid one.
    std::optional<std::string> Folder() const;
    static Picture Decode(const std::string& path);

    std::vector<std::string> totalPath_;
    std::array<Buffer, 3> buffers_;
    std::array<int, 3> bufPage_{{-1, -1, -1}};  // the page each buffer holds
    int currentBufIndex_ = 0;
    int oldItem_ = 0;
    int number_ = 0;
    int loadsRunning_ = 0;
    std::weak_ptr<PlayBackDelegate> delegate_;
    std::shared_ptr<platform::Timer> timer_;
    bool showType = false;  // shown by showThView, not yet closed
    bool ifRotate_ = false;
    std::shared_ptr<platform::Carousel> carousel;
    std::shared_ptr<platform::ImageView> backgroundView;
    std::shared_ptr<platform::Button> changeBtn;
    std::shared_ptr<platform::Button> backBtn;
};
