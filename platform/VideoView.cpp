/*
 * Hands pictures from a producing thread to readers through a slot that holds one picture under a
 * mutex. A put copies the pixels in, counts the picture and wakes the waiters; readers build their
 * image under the same lock, so no pointer into the caller's buffer is kept. The view forwards its
 * picture calls to this slot and shares it by shared_ptr, closing it on destruction so that a
 * stream still holding it stops waiting.
 */
#include "platform/VideoView.h"

#include <cstring>

namespace platform {

void FrameSlot::Put(const uint8_t* rgba, int width, int height) {
    // The 64-bit product keeps the area test from overflowing int when both sides are large.
    if (!rgba || width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide ||
        int64_t{width} * height > kMaxImagePixels)
        return;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    std::lock_guard<std::mutex> g(m_);
    frame_.resize(bytes);
    std::memcpy(frame_.data(), rgba, bytes);
    width_ = width;
    height_ = height;
    shownAtUs_ = now;
    frames_++;
    shown_.notify_all();
}

// The count and the time stay as they were, so a number got earlier from Wait remains valid as
// |after|.
void FrameSlot::Clear() {
    std::lock_guard<std::mutex> g(m_);
    frame_.clear();
    width_ = height_ = 0;
}

void FrameSlot::Close() {
    std::lock_guard<std::mutex> g(m_);
    closed_ = true;
    shown_.notify_all();
}

bool FrameSlot::Closed() const {
    std::lock_guard<std::mutex> g(m_);
    return closed_;
}

uint64_t FrameSlot::Count() const {
    std::lock_guard<std::mutex> g(m_);
    return frames_;
}

Image FrameSlot::Latest() const {
    int64_t shownAt = 0;
    return Latest(&shownAt);
}

// A width of 0 marks the empty slot. The time is written even then: 0 before the first picture,
// the last picture's time after a Clear.
Image FrameSlot::Latest(int64_t* shownAtUs) const {
    std::lock_guard<std::mutex> g(m_);
    *shownAtUs = shownAtUs_;
    if (width_ == 0) return Image();
    ImageLayout layout{width_, height_, static_cast<size_t>(width_) * 4, AlphaMode::Last};
    return Image(layout, frame_);
}

bool FrameSlot::HasPicture(int* width, int* height) const {
    std::lock_guard<std::mutex> g(m_);
    if (width) *width = width_;
    if (height) *height = height_;
    return width_ > 0;
}

// With |after| 5 and 7 pictures put, this returns 7 at once, and the sixth is skipped. After a
// time-out or a close the result may be no greater than |after|, so callers compare it.
uint64_t FrameSlot::Wait(uint64_t after, std::chrono::milliseconds bound) const {
    std::unique_lock<std::mutex> lock(m_);
    shown_.wait_for(lock, bound, [&] { return frames_ > after || closed_; });
    return frames_;
}

VideoView::VideoView() = default;
VideoView::VideoView(Rect frame) : View(frame) {}

VideoView::~VideoView() {
    slot_->Close();
}

void VideoView::PresentFrame(const uint8_t* rgba, int width, int height) {
    slot_->Put(rgba, width, height);
}

uint64_t VideoView::FrameCount() const {
    return slot_->Count();
}

Image VideoView::LatestFrame() const {
    return slot_->Latest();
}

void VideoView::ClearFrame() {
    slot_->Clear();
}

uint64_t VideoView::WaitForFrame(uint64_t after, std::chrono::milliseconds bound) const {
    return slot_->Wait(after, bound);
}

std::optional<std::string> VideoView::SnapshotPng() const {
    Image img = LatestFrame();
    if (img.Empty()) return std::nullopt;
    return EncodePng(img);
}

void VideoView::Describe(PValue::Dict& d) const {
    View::Describe(d);
    int w = 0, h = 0;
    const bool has = slot_->HasPicture(&w, &h);
    d["frames"] = static_cast<int64_t>(slot_->Count());
    d["picture"] = has;
    if (has) d["pictureSize"] = PValue(PValue::Array{w, h});
    d["contentMode"] = contentMode_ == ContentMode::AspectFit    ? "aspectFit"
                       : contentMode_ == ContentMode::AspectFill ? "aspectFill"
                                                                 : "fill";
}

}  // namespace platform
