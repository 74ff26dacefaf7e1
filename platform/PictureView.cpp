/*
 * Holds the decoded picture of a view and numbers each newly set one, so a reader of the dump can
 * tell that the pixels changed.
 */
#include "platform/PictureView.h"

#include <atomic>

namespace platform {

void PictureView::SetPicture(std::shared_ptr<const platform::Image> p) {
    static std::atomic<uint64_t> next{0};
    // Compared before the move below empties p. Setting the same pointer again keeps its number,
    // and 0 means no picture.
    if (p != picture_) serial_ = p ? ++next : 0;
    picture_ = std::move(p);
}

void PictureView::Describe(PValue::Dict& d) const {
    ImageView::Describe(d);
    if (picture_) {
        d["picture"] = PValue(PValue::Array{picture_->Width(), picture_->Height()});
        d["pictureSerial"] = static_cast<int64_t>(serial_);
    }
}

std::optional<std::string> PictureView::SnapshotPng() const {
    if (!picture_) return std::nullopt;
    return EncodePng(*picture_);
}

}  // namespace platform
