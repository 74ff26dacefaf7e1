/*
 * Builds a label sized to its text, adds it to a view and posts a delayed task on the main run
 * loop that removes it.
 */
#include "platform/Toast.h"

#include <algorithm>

#include "platform/RunLoop.h"

namespace platform {

std::shared_ptr<Toast> Toast::Show(View& in, const std::string& text, Point center, int64_t ms) {
    auto t = std::make_shared<Toast>();
    const Font font = Font::System(14);
    const Size s = MeasureText(text, font, 260);
    t->SetText(text);
    t->SetFont(font);
    t->SetNumberOfLines(0);
    t->SetTextColor(Color::White());
    t->SetAlignment(TextAlignment::Center);
    t->SetBackgroundColor(Color::Gray(0, 0.7));
    t->SetCornerRadius(5);
    const double w = s.width + 20, h = s.height + 12;
    t->SetFrame({center.x - w / 2, center.y - h / 2, w, h});
    in.AddSubview(t);
    // Held weakly, so the pending task does not keep a toast alive after its other owners have let
    // go.
    std::weak_ptr<Toast> weak = t;
    RunLoop::Main().PostDelayed(std::max<int64_t>(ms, 0), [weak] {
        if (auto self = weak.lock()) self->RemoveFromSuperview();
    });
    return t;
}

}  // namespace platform
