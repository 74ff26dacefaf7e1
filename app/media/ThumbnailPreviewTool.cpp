/*
 * Builds the thumbnail strip and the cut spans that lie over it, and turns touches on them into
 * reports to their owner. Scrolling goes through a relay object that calls the strip's blocks and
 * its delegate; handle drags and taps on a span go straight to the span's delegate. Delegates are
 * held weakly and locked for each event, so reports end when the owner goes. A span needs its
 * points per second before its label can show a length other than 0.
 */
#include "app/media/ThumbnailPreviewTool.h"

#include <cmath>

#include "app/shell/common/AppLog.h"
#include "platform/AssetImage.h"

using namespace platform;

// ---- CutView ----

CutView::CutView(Rect frame) : View(frame) {
    const double wc = frame.width, hc = frame.height;
    SetBackgroundColor(Color::RGB(180, 180, 180, 0.7));
    leftArrow = std::make_shared<HandleView>(Rect{0, 0, 20, hc}, "cutleft1.png");
    rightArrow = std::make_shared<HandleView>(Rect{wc - 20, 0, 20, hc}, "cutright1.png");
    for (auto& h : {leftArrow, rightArrow}) h->SetUserInteractionEnabled(true);
    curTimeLab = std::make_shared<Label>(Rect{0, 0, 100, 0.8 * hc});
    curTimeLab->SetCenter({wc / 2, hc / 2});
    curTimeLab->SetBackgroundColor(Color::Clear());
    curTimeLab->SetAlignment(TextAlignment::Center);
    curTimeLab->SetFont(Font::System(16));
    AddSubview(curTimeLab);
    AddSubview(leftArrow);
    AddSubview(rightArrow);
    // The handles report to the delegate while the span lives.
    CutView* self = this;
    leftArrow->AddPanGesture(std::make_shared<PanGestureRecognizer>([self](PanGestureRecognizer& r) {
        if (auto d = self->delegate.lock()) d->passLeftImgpangesture(r);
    }));
    rightArrow->AddPanGesture(std::make_shared<PanGestureRecognizer>([self](PanGestureRecognizer& r) {
        if (auto d = self->delegate.lock()) d->passRightImgPanGesture(r);
    }));
}

void CutView::setCutViewFrame(Rect r) {
    SetFrame(r);
    leftArrow->SetFrame({0, 0, 20, r.height});
    rightArrow->SetFrame({r.width - 20, 0, 20, r.height});
    curTimeLab->SetCenter({r.width / 2, r.height / 2});
    refreshTimeLabelWithNewWidth();
}

void CutView::setPerSecondWidth(float w) {
    widthWithSecond = w;
    refreshTimeLabelWithNewWidth();
}

int CutView::getCurSecondWithWidth(float width) const {
    // A scale of 0, as before setPerSecondWidth, makes this infinite or NaN, and converting that
    // to int is undefined, hence the check. At 21.33 points per second a width of 106.67 gives 5.
    const float s = width / widthWithSecond;
    if (!std::isfinite(s)) return 0;
    return static_cast<int>(s);
}

void CutView::refreshTimeLabelWithNewWidth() {
    curTimeLab->SetText(std::to_string(getCurSecondWithWidth(static_cast<float>(Frame().width))) + "\u201C");
}

void CutView::Tap(Point) {
    if (auto d = delegate.lock()) d->singleTap(*this);
}

void CutView::Describe(PValue::Dict& d) const {
    if (ifSelected) d["selected"] = true;
}

// ---- the strip ----

struct ThumbnailStrip::Relay : ScrollViewDelegate {
    // Plain back pointer, used without a null check: the strip's constructor sets it before
    // installing the relay.
    ThumbnailStrip* strip = nullptr;
    void WillBeginDragging(ScrollView&) override {
        if (strip->TouchOperationBlock) strip->TouchOperationBlock(0);
    }
    void DidScroll(ScrollView& sv) override {
        // The offset block runs before the delegate call, so an owner using both handles the new
        // time first and the frame box second.
        if (strip->TouchScrollViewOffsetBlock)
            strip->TouchScrollViewOffsetBlock(static_cast<float>(sv.ContentOffset().x));
        if (auto d = strip->delegate.lock()) d->touchScrollViewDidScroll(*strip->previewView);
    }
    void DidEndDragging(ScrollView& sv, bool) override {
        // State 1 goes out before the release offset, so the owner has already left its dragging
        // state when the offset arrives.
        if (strip->TouchOperationBlock) strip->TouchOperationBlock(1);
        if (strip->TouchScrollViewReleaseBlock)
            strip->TouchScrollViewReleaseBlock(static_cast<float>(sv.ContentOffset().x));
    }
};

ThumbnailStrip::ThumbnailStrip(Rect frame, bool boxOverThumbnails) : View(frame) {
    const float w = static_cast<float>(frame.width), h = static_cast<float>(frame.height);
    // Leaves 5 points above and below the thumbnails. A strip 70 high gets thumbnails 60 high and
    // 60 * 16 / 9 = 106.67 wide.
    thumbHeight_ = h - 10;
    thumbWidth_ = thumbHeight_ * 16 / 9;
    SetBackgroundColor(Color::Black());
    previewView = std::make_shared<TouchScrollView>(Rect{0, 5, w, thumbHeight_});
    previewView->SetShowsHorizontalScrollIndicator(false);
    relay_ = std::make_shared<Relay>();
    relay_->strip = this;
    previewView->SetDelegate(relay_);
    AddSubview(previewView);

    pointerImgView = std::make_shared<ImageView>(Rect{0, 0, 10, h}, "RedControl_Line.png");
    pointerImgView->SetCenter({kStartPosition, h / 2});
    AddSubview(pointerImgView);

    cutView = std::make_shared<View>(Rect{kStartPosition, 0, thumbWidth_, thumbHeight_});
    cutView->SetBackgroundColor(Color::Clear());
    cutView->SetBorderWidth(1);
    cutView->SetBorderColor(Color::RGB(39, 174, 96));
    // The box takes no touches, so taps and drags reach the spans and the scroll view beneath it.
    cutView->SetUserInteractionEnabled(false);
    if (boxOverThumbnails) previewView->AddSubview(cutView);
}

void ThumbnailStrip::setContentImageWithImageArray(std::vector<std::shared_ptr<const Image>> images) {
    imgArray = std::move(images);
    const size_t n = imgArray.size();
    for (size_t i = 0; i < n; i++) {
        auto v = std::make_shared<PictureView>(
            Rect{kStartPosition + static_cast<float>(i) * thumbWidth_, 0, thumbWidth_, thumbHeight_},
            imgArray[i] ? "" : AVVideoOperation::kPlaceholder);
        v->SetPicture(imgArray[i]);
        previewView->AddSubview(v);
    }
    // The extra strip width lets the last thumbnail's end scroll up to the position line. Four
    // thumbnails of 106.67 allow a largest offset of 426.67, which brings content x 506.67, their
    // right edge, to x 80.
    previewView->SetContentSize({static_cast<float>(n) * thumbWidth_ + Frame().width, thumbHeight_});
    // A box that lies in no view stays out.
    previewView->BringSubviewToFront(cutView.get());
}

// ---- single frames ----

std::shared_ptr<const Image> AVVideoOperation::getVideoImageWithURL(const std::string& path, double seconds) {
    // A time that is not finite falls back to the first frame; 6.04 becomes 6.0.
    const double tenths = std::isfinite(seconds) ? std::round(seconds * 10) / 10 : 0;
    std::optional<Image> picture = CopyImageAtTime(path, tenths, false);
    if (!picture) {
        AppLog("截取视频缩略图时发生错误，错误信息：The operation could not be completed");
        return nullptr;
    }
    return std::make_shared<const Image>(std::move(*picture));
}
