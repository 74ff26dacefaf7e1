// An image view that shows a decoded picture (a file read, a video's
// thumbnail), or its named image while it has none. The view-tree dump gives
// the picture's size and the control page can fetch its pixels as PNG.
// Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Image.h"
#include "platform/Views.h"

namespace platform {

class PictureView : public ImageView {
public:
    using ImageView::ImageView;
    const char* Kind() const override { return "PictureView"; }
    // The decoded picture shown; null shows the named image instead.
    const std::shared_ptr<const platform::Image>& Picture() const { return picture_; }
    void SetPicture(std::shared_ptr<const platform::Image> p);
    void Describe(PValue::Dict& d) const override;
    std::optional<std::string> SnapshotPng() const override;

private:
    std::shared_ptr<const platform::Image> picture_;
    uint64_t serial_ = 0;  // which picture, for the page to load a new one
};

}  // namespace platform
