// The video view: a view that shows pictures handed to it from any thread.
// It keeps only the latest picture (top-down RGBA) under a lock, serves it as
// PNG to the control page (GET /view/<id>.png) and reports the number of
// pictures shown so far in the view-tree dump, so the page knows when to
// load it again.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/Views.h"

namespace platform {

// Pixels per point of the stand-in's screen.
constexpr double kScreenScale = 2;

class VideoView : public View {
public:
    VideoView();
    explicit VideoView(Rect frame);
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

    std::optional<std::string> SnapshotPng() const override;
    void Describe(PValue::Dict& d) const override;

private:
    mutable std::mutex m_;
    std::vector<uint8_t> frame_;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    uint64_t frames_ = 0;
};

}  // namespace platform
