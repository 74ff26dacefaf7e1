// A row of equal segments of which one (or none) is chosen. A tap on a
// segment other than the chosen one chooses it and sends the value-changed
// actions; choosing one in code sends nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/Views.h"

namespace platform {

class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;

    explicit SegmentedControl(std::vector<std::string> items, Rect frame = {});
    const char* Kind() const override { return "SegmentedControl"; }

    int NumberOfSegments() const { return static_cast<int>(items_.size()); }
    std::string TitleForSegment(int index) const;  // "" outside the range
    void SetTitleForSegment(const std::string& title, int index);

    int SelectedSegmentIndex() const { return selected_; }
    // An index outside the range chooses none.
    void SetSelectedSegmentIndex(int index);

    // Colour of the titles in the normal state, and the tint (border and
    // chosen segment).
    Color TitleColor() const { return titleColor_; }
    void SetTitleColor(Color c) { titleColor_ = c; }
    Color TintColor() const { return tint_; }
    void SetTintColor(Color c) { tint_ = c; }

    // Segment |index| in this view's coordinates (an empty rect outside the range).
    Rect SegmentFrame(int index) const;
    // Chooses the segment under |p| when enabled.
    void Tap(Point p) override;
    bool TracksTouches() const override { return false; }
    void Describe(PValue::Dict& d) const override;

private:
    std::vector<std::string> items_;
    int selected_ = kNoSegment;
    Color titleColor_ = Color::Black();
    Color tint_ = Color::RGB(0, 122, 255);
};

}  // namespace platform
