// The thumbnail strip of the video editors and its parts: the strip's
// scroll view and its scroll report, the strip itself (a black band with a
// scrollable row of 16:9 thumbnails from content x 80, a fixed red position
// line at x 80 and a thumbnail-wide frame box), one cut span laid over the
// thumbnails (a translucent box with two drag handles and its length in
// seconds), and the single-frame grabber. The strip and the spans only show
// and report; the editor decides. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/Pan.h"
#include "platform/PictureView.h"
#include "platform/ScrollView.h"
#include "platform/Views.h"

// The strip's scroll view.
class TouchScrollView : public platform::ScrollView {
public:
    using ScrollView::ScrollView;
    const char* Kind() const override { return "TouchScrollView"; }
};

class TouchScrollViewDelegate {
public:
    virtual ~TouchScrollViewDelegate() = default;
    virtual void touchScrollViewDidScroll(TouchScrollView&) {}
};

// A picture view showing a decoded picture, or a named one when it has none.
using PictureView = platform::PictureView;

class CutView;

// What a span reports: handle drags (the handle's recogniser, at every
// state change) and taps on the span.
class PanGestureStateDelegate {
public:
    virtual ~PanGestureStateDelegate() = default;
    virtual void passLeftImgpangesture(platform::PanGestureRecognizer&) {}
    virtual void passRightImgPanGesture(platform::PanGestureRecognizer&) {}
    virtual void singleTap(CutView&) {}
};

using HandleView = platform::PanGestureView<platform::ImageView>;

class CutView : public platform::View {
public:
    explicit CutView(platform::Rect frame);
    const char* Kind() const override { return "CutView"; }

    // The drag handles and the length label.
    HandleView& LeftHandle() { return *leftArrow; }
    HandleView& RightHandle() { return *rightArrow; }
    const HandleView& LeftHandle() const { return *leftArrow; }
    const HandleView& RightHandle() const { return *rightArrow; }
    const platform::Label& TimeLabel() const { return *curTimeLab; }
    bool Selected() const { return ifSelected; }
    void SetSelected(bool s) { ifSelected = s; }
    void SetDelegate(std::weak_ptr<PanGestureStateDelegate> d) { delegate = std::move(d); }
    // The x a handle drag measures from.
    float ReferenceX() const { return referenceX; }
    void SetReferenceX(float x) { referenceX = x; }
    float WidthPerSecond() const { return widthWithSecond; }

    // Sets the frame, lays the handles and the label out again and
    // refreshes the label.
    void setCutViewFrame(platform::Rect r);
    void setPerSecondWidth(float w);
    // Whole seconds of a width, truncated toward zero.
    int getCurSecondWithWidth(float width) const;
    void refreshTimeLabelWithNewWidth();

    // A tap on the span (or on a handle that did not move) selects it.
    void Tap(platform::Point p) override;
    void Describe(platform::PValue::Dict& d) const override;

private:
    std::shared_ptr<HandleView> leftArrow;
    std::shared_ptr<HandleView> rightArrow;
    std::shared_ptr<platform::Label> curTimeLab;
    bool ifSelected = false;
    std::weak_ptr<PanGestureStateDelegate> delegate;
    float referenceX = 0;
    float widthWithSecond = 0;
};

// The strip both editors show: a black band with a scrollable row of 16:9
// thumbnails from content x 80 under a fixed red line at x 80, and a
// thumbnail-wide frame box that the owner moves with the strip. It only
// shows and reports: a finger going down (0) and up (1), the offset at every
// scroll step and the offset when the finger leaves.
class ThumbnailStrip : public platform::View {
public:
    static constexpr float kStartPosition = 80;

    // |boxOverThumbnails|: the frame box lies in the scroll view over the
    // thumbnails; otherwise it is kept and moved but lies in no view.
    ThumbnailStrip(platform::Rect frame, bool boxOverThumbnails);

    // The strip's scroll view, which carries the thumbnails (and the box).
    TouchScrollView& Scroller() { return *previewView; }
    const TouchScrollView& Scroller() const { return *previewView; }
    // The red position line over the scroll view.
    platform::ImageView& Pointer() { return *pointerImgView; }
    // The thumbnails in time order; null stands for the placeholder picture.
    const std::vector<std::shared_ptr<const platform::Image>>& Thumbnails() const { return imgArray; }
    float StartPosition() const { return startPosition; }
    platform::View& FrameBox() { return *cutView; }
    const platform::View& FrameBox() const { return *cutView; }
    // Called with 0 when a drag begins, 1 when it ends.
    void SetTouchOperationBlock(std::function<void(int)> b) { TouchOperationBlock = std::move(b); }
    // Called with the content offset's x at every scroll step.
    void SetOffsetBlock(std::function<void(float)> b) { TouchScrollViewOffsetBlock = std::move(b); }
    // Called with the content offset's x when the finger leaves.
    void SetReleaseOffsetBlock(std::function<void(float)> b) { TouchScrollViewReleaseBlock = std::move(b); }
    void SetDelegate(std::weak_ptr<TouchScrollViewDelegate> d) { delegate = std::move(d); }

    // Thumbnail size: height H − 10, width 16/9 of it (single precision).
    float ThumbHeight() const { return thumbHeight_; }
    float ThumbWidth() const { return thumbWidth_; }

    // Adds one picture view per picture from content x 80, sets the content
    // size (n thumbnails + the strip's width) and brings the box to the front.
    void setContentImageWithImageArray(std::vector<std::shared_ptr<const platform::Image>> images);

private:
    struct Relay;
    std::shared_ptr<Relay> relay_;
    float thumbHeight_, thumbWidth_;
    std::shared_ptr<TouchScrollView> previewView;
    std::shared_ptr<platform::ImageView> pointerImgView;
    std::vector<std::shared_ptr<const platform::Image>> imgArray;
    float startPosition = kStartPosition;
    std::shared_ptr<platform::View> cutView;
    std::function<void(int)> TouchOperationBlock;
    std::function<void(float)> TouchScrollViewOffsetBlock;
    std::function<void(float)> TouchScrollViewReleaseBlock;
    std::weak_ptr<TouchScrollViewDelegate> delegate;
};

// The video editor's strip: its frame box lies over the thumbnails.
class ThumbnailPreviewTool : public ThumbnailStrip {
public:
    explicit ThumbnailPreviewTool(platform::Rect frame) : ThumbnailStrip(frame, true) {}
    const char* Kind() const override { return "ThumbnailPreviewTool"; }
};

struct AVVideoOperation {
    static constexpr const char* kPlaceholder = "02-2.png";
    // The picture of a local video at |seconds| (rounded to tenths), as the
    // asset image generator gives it; null when none can be had (the
    // console then shows why and the placeholder stands in).
    static std::shared_ptr<const platform::Image> getVideoImageWithURL(const std::string& path,
                                                                       double seconds);
};
