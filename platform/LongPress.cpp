/*
 * Offers a press to the view hit in the key window, then to each superview in turn, until one
 * takes it.
 */
#include "platform/LongPress.h"

#include "platform/Application.h"
#include "platform/Gestures.h"

namespace platform {

std::shared_ptr<View> DeliverLongPress(Point windowPoint) {
    auto w = Application::Shared().KeyWindow();
    View* hit = w ? w->HitTest(windowPoint) : nullptr;
    if (!hit) return nullptr;
    // Held along the way and on return: the press may close the screen.
    auto up = [](const std::shared_ptr<View>& v) {
        // Null above the topmost view, which ends the loop.
        return v->Superview() ? v->Superview()->shared_from_this() : nullptr;
    };
    for (std::shared_ptr<View> keep = hit->shared_from_this(); keep; keep = up(keep)) {
        View* v = keep.get();
        // The view's own recognizers come first; its LongPressBegan runs only if they decline.
        if (DeliverPressToRecognizers(*v, windowPoint)) return keep;
        if (auto* t = dynamic_cast<LongPressTarget*>(v)) {
            t->LongPressBegan(v->ConvertFromWindow(windowPoint));
            return keep;
        }
    }
    return nullptr;
}

}  // namespace platform
