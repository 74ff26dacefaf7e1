// What a person sees and does on a screen, for tests: find a view in the
// tree by its text, picture, kind or tag, and tap it the way a finger does
// (a touch down and up at its centre, through hit testing) or press a
// control the way the page's control endpoint does. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Gestures.h"
#include "platform/Views.h"

namespace view_tree {

// The first view under |root| (|root| included, depth first, hidden ones
// too) for which |match| holds, or null.
inline platform::View* Find(platform::View& root, const std::function<bool(const platform::View&)>& match) {
    if (match(root)) return &root;
    for (const auto& sub : root.Subviews())
        if (platform::View* v = Find(*sub, match)) return v;
    return nullptr;
}

// The first view of kind |kind| ("Button", "VideoView", ...) as T, or null.
template <class T = platform::View>
T* FindKind(platform::View& root, const std::string& kind) {
    return dynamic_cast<T*>(Find(root, [&](const platform::View& v) { return kind == v.Kind(); }));
}

// The first view that shows |text|: a label's text or a button's title.
inline platform::View* FindText(platform::View& root, const std::string& text) {
    return Find(root, [&](const platform::View& v) {
        if (auto* l = dynamic_cast<const platform::Label*>(&v)) return l->Text() == text;
        if (auto* b = dynamic_cast<const platform::Button*>(&v)) return b->CurrentTitle() == text;
        return false;
    });
}

// The first picture view that shows |image|.
inline platform::ImageView* FindImage(platform::View& root, const std::string& image) {
    return dynamic_cast<platform::ImageView*>(Find(root, [&](const platform::View& v) {
        auto* i = dynamic_cast<const platform::ImageView*>(&v);
        return i && i->Image() == image;
    }));
}

// The view of tag |tag| as T, or null.
template <class T = platform::View>
T* FindTag(platform::View& root, int tag) {
    return dynamic_cast<T*>(root.ViewWithTag(tag));
}

// A finger's tap on |v| at |p| (|v|'s points): what hit testing finds
// there takes it, as on the phone.
inline platform::TouchResult Tap(const platform::View& v, platform::Point p) {
    const platform::Point w = v.ConvertToWindow(p);
    platform::DeliverTouch(platform::TouchPhase::Began, {w});
    return platform::DeliverTouch(platform::TouchPhase::Ended, {w});
}

// A finger's tap on the middle of |v|.
inline platform::TouchResult Tap(const platform::View& v) {
    return Tap(v, v.Bounds().Center());
}

// The touch-up-inside actions of |control|, for a control a finger cannot
// reach (a hidden wheel's cell).
inline void Press(platform::View* control) {
    if (auto* c = dynamic_cast<platform::Control*>(control)) c->SendActions(platform::kTouchUpInside);
}

}  // namespace view_tree
