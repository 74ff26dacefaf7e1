#include "platform/PictureView.h"

namespace platform {

void PictureView::Describe(PValue::Dict& d) const {
    ImageView::Describe(d);
    if (picture_) d["picture"] = PValue(PValue::Array{picture_->Width(), picture_->Height()});
}

std::optional<std::string> PictureView::SnapshotPng() const {
    if (!picture_) return std::nullopt;
    return EncodePng(*picture_);
}

}  // namespace platform
