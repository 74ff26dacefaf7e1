/*
 * Keeps a progress fraction within range and writes it, with the ring's colours, into the view
 * dump.
 */
#include "platform/RingProgress.h"

#include <algorithm>
#include <cmath>

namespace platform {

void CircularProgressView::SetProgress(double fraction, bool animated) {
    // Infinity becomes 0, not 1, and so does NaN, which clamp would let through.
    progress_ = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    animated_ = animated;
}

void CircularProgressView::Describe(PValue::Dict& d) const {
    d["progress"] = progress_;
    d["animated"] = animated_;
}

void RingProgressView::Describe(PValue::Dict& d) const {
    CircularProgressView::Describe(d);
    d["progressColor"] = fill_.Hex();
    d["trackColor"] = track_.Hex();
}

}  // namespace platform
