#include "platform/VideoView.h"

#include <cstring>

namespace platform {

VideoView::VideoView() = default;
VideoView::VideoView(Rect frame) : View(frame) {}

void VideoView::PresentFrame(const uint8_t* rgba, int width, int height) {
    if (!rgba || width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide ||
        int64_t{width} * height > kMaxImagePixels)
        return;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    std::lock_guard<std::mutex> g(m_);
    frame_.resize(bytes);
    std::memcpy(frame_.data(), rgba, bytes);
    frameWidth_ = width;
    frameHeight_ = height;
    frames_++;
}

uint64_t VideoView::FrameCount() const {
    std::lock_guard<std::mutex> g(m_);
    return frames_;
}

Image VideoView::LatestFrame() const {
    std::lock_guard<std::mutex> g(m_);
    if (frameWidth_ == 0) return Image();
    ImageLayout layout{frameWidth_, frameHeight_, static_cast<size_t>(frameWidth_) * 4, AlphaMode::Last};
    return Image(layout, frame_);
}

void VideoView::ClearFrame() {
    std::lock_guard<std::mutex> g(m_);
    frame_.clear();
    frameWidth_ = frameHeight_ = 0;
}

std::optional<std::string> VideoView::SnapshotPng() const {
    Image img = LatestFrame();
    if (img.Empty()) return std::nullopt;
    return EncodePng(img);
}

void VideoView::Describe(PValue::Dict& d) const {
    View::Describe(d);
    std::lock_guard<std::mutex> g(m_);
    d["frames"] = static_cast<int64_t>(frames_);
    d["picture"] = frameWidth_ > 0;
}

}  // namespace platform
