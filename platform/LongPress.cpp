#include "platform/LongPress.h"

#include "platform/Application.h"
#include "platform/Gestures.h"

namespace platform {

View* DeliverLongPress(Point windowPoint) {
    auto w = Application::Shared().KeyWindow();
    View* v = w ? w->HitTest(windowPoint) : nullptr;
    for (; v; v = v->Superview()) {
        if (DeliverPressToRecognizers(*v, windowPoint)) return v;
        if (auto* t = dynamic_cast<LongPressTarget*>(v)) {
            auto keep = v->shared_from_this();
            t->LongPressBegan(v->ConvertFromWindow(windowPoint));
            return v;
        }
    }
    return nullptr;
}

}  // namespace platform
