// The video view: a view that shows pictures handed to it from any thread.
// It keeps only the latest picture (top-down RGBA) under a lock, serves it as
// PNG to the control page (GET /view/<id>.png) or as a stream of pictures
// while a page watches (GET /view/<id>.mjpg, each new picture as it comes;
// both encoded on the endpoint's connection thread, never the main thread),
// and reports the number of pictures shown so far and how a picture fills
// the view (its content mode) in the view-tree dump.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/Views.h"

namespace platform {

// Pixels per point of the stand-in's screen.
constexpr double kScreenScale = 2;

// How a picture fills its view: stretched to the bounds, scaled whole into
// them (aspect ratio kept, bars beside it), or scaled to cover them (aspect
// ratio kept, the overflow cut).
enum class ContentMode { ScaleToFill, AspectFit, AspectFill };

// The picture slot of a video view, shared with whoever streams it to a
// page (which may outlive the view: it then reads it closed). Any thread.
class FrameSlot {
public:
    void Put(const uint8_t* rgba, int width, int height);
    void Clear();
    void Close();
    uint64_t Count() const;
    Image Latest() const;
    // The latest picture with the wall-clock time it was put in the slot
    // (microseconds since the epoch).
    Image Latest(int64_t* shownAtUs) const;
    bool HasPicture(int* width = nullptr, int* height = nullptr) const;
    // Waits until more than |after| pictures were shown or the slot closed,
    // at most |bound|; returns the number shown.
    uint64_t Wait(uint64_t after, std::chrono::milliseconds bound) const;
    bool Closed() const;

private:
    mutable std::mutex m_;
    mutable std::condition_variable shown_;
    std::vector<uint8_t> frame_;
    int width_ = 0, height_ = 0;
    uint64_t frames_ = 0;
    int64_t shownAtUs_ = 0;
    bool closed_ = false;
};

class VideoView : public View {
public:
    VideoView();
    explicit VideoView(Rect frame);
    ~VideoView() override;
    const char* Kind() const override { return "VideoView"; }

    // Any thread. Copies |height| rows of |width| RGBA pixels (top row
    // first, rows packed) into the picture slot; a picture with a side below
    // 1 or beyond the platform's limits is ignored.
    void PresentFrame(const uint8_t* rgba, int width, int height);
    // Any thread.
    uint64_t FrameCount() const;
    // The latest picture (empty before the first).
    Image LatestFrame() const;
    // Drops the picture (the view shows its background again).
    void ClearFrame();
    // Any thread. Waits until the view has shown more than |after| pictures,
    // at most |bound|; returns the number shown.
    uint64_t WaitForFrame(uint64_t after, std::chrono::milliseconds bound) const;

    ContentMode GetContentMode() const { return contentMode_; }
    void SetContentMode(ContentMode m) { contentMode_ = m; }
    // The slot the pictures go through (for a page's stream).
    std::shared_ptr<FrameSlot> Slot() const { return slot_; }

    std::optional<std::string> SnapshotPng() const override;
    void Describe(PValue::Dict& d) const override;

private:
    std::shared_ptr<FrameSlot> slot_ = std::make_shared<FrameSlot>();
    ContentMode contentMode_ = ContentMode::ScaleToFill;
};

}  // namespace platform
