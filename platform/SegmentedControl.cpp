/*
 * Divides the bounds into segments of equal width and keeps the chosen index either inside the
 * range or at kNoSegment; SegmentFrame and Tap use the same division, so that a tap picks the
 * segment whose frame it falls in.
 */
#include "platform/SegmentedControl.h"

#include <cmath>

namespace platform {

SegmentedControl::SegmentedControl(std::vector<std::string> items, Rect frame)
    : Control(frame), items_(std::move(items)) {}

std::string SegmentedControl::TitleForSegment(int index) const {
    if (index < 0 || index >= NumberOfSegments()) return "";
    return items_[static_cast<size_t>(index)];
}

void SegmentedControl::SetTitleForSegment(const std::string& title, int index) {
    if (index < 0 || index >= NumberOfSegments()) return;
    items_[static_cast<size_t>(index)] = title;
}

void SegmentedControl::SetSelectedSegmentIndex(int index) {
    selected_ = index >= 0 && index < NumberOfSegments() ? index : kNoSegment;
}

Rect SegmentedControl::SegmentFrame(int index) const {
    if (index < 0 || index >= NumberOfSegments()) return {};
    Rect b = Bounds();
    double w = b.width / NumberOfSegments();
    return {b.x + w * index, b.y, w, b.height};
}

void SegmentedControl::Tap(Point p) {
    if (!Enabled() || items_.empty()) return;
    Rect b = Bounds();
    if (b.width <= 0 || !b.Contains(p)) return;
    // With 3 segments across 300 points from x 0, a tap at 150 gives 1.5 and so index 1.
    int index = static_cast<int>(std::floor((p.x - b.x) / (b.width / NumberOfSegments())));
    if (index >= NumberOfSegments()) index = NumberOfSegments() - 1;  // the right edge
    if (index < 0 || index == selected_) return;
    // An action may release the control's last owner, so it is held until SendActions returns. The
    // index is stored first, so handlers read the new choice.
    auto self = weak_from_this().lock();
    selected_ = index;
    SendActions(kValueChanged);
}

void SegmentedControl::Describe(PValue::Dict& d) const {
    Control::Describe(d);
    PValue::Array items;
    for (auto& t : items_) items.emplace_back(t);
    d["items"] = PValue(std::move(items));
    d["selectedIndex"] = selected_;
    d["titleColor"] = titleColor_.Hex();
    d["tint"] = tint_.Hex();
}

}  // namespace platform
