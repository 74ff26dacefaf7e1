// What a person does on a screen, for the screen tests: a view a probe
// named is found again in the screen's view tree (or under a panel's root
// view) by its id, then pressed, tapped, switched or typed into the way the
// page's control endpoint does it. Main thread.
#pragma once

#include <functional>
#include <string>

#include "platform/CollectionView.h"
#include "platform/Controllers.h"
#include "platform/Gestures.h"
#include "platform/TableView.h"
#include "platform/Views.h"

namespace screen_kit {

// The screen's own view of |v| (a view a probe named) as T, or null when it
// is not in the screen's tree.
template <class T = platform::View>
T* Find(platform::ViewController& screen, const platform::View& v) {
    return dynamic_cast<T*>(screen.GetView()->FindById(v.Id()));
}

// The view of |root|'s tree with |v|'s id as T (|root| itself included),
// or null.
template <class T = platform::View>
T* FindIn(platform::View& root, const platform::View& v) {
    return dynamic_cast<T*>(root.FindById(v.Id()));
}

// A person's tap on the control |v| of the screen: nothing when it is
// disabled; false when it is not on the screen.
inline bool Tap(platform::ViewController& screen, const platform::View& v) {
    auto* c = Find<platform::View>(screen, v);
    if (!c) return false;
    c->Tap({});
    return true;
}

// The same for a view under |root| (a panel laid over a screen).
inline bool TapIn(platform::View& root, const platform::View& v) {
    auto* c = FindIn<platform::View>(root, v);
    if (!c) return false;
    c->Tap({});
    return true;
}

// A tap on the row |row| of the list |table| under |root|.
inline bool SelectRowIn(platform::View& root, const platform::TableView& table, int row, int section = 0) {
    auto* t = FindIn<platform::TableView>(root, table);
    if (!t) return false;
    t->SelectRow({section, row});
    return true;
}

// |text| in place of the field |v|'s text under |root|.
inline bool TypeIn(platform::View& root, const platform::View& v, std::string text) {
    auto* f = FindIn<platform::TextField>(root, v);
    if (!f) return false;
    f->SetText(std::move(text));
    return true;
}

// The touch-up-inside actions of the control |v|; false when it is not on
// the screen.
inline bool Press(platform::ViewController& screen, const platform::View& v) {
    auto* c = Find<platform::Control>(screen, v);
    if (!c) return false;
    c->SendActions(platform::kTouchUpInside);
    return true;
}

// The same for a control under |root| (a part not in a screen).
inline bool PressIn(platform::View& root, const platform::View& v) {
    auto* c = FindIn<platform::Control>(root, v);
    if (!c) return false;
    c->SendActions(platform::kTouchUpInside);
    return true;
}

// A tap on the row |row| of the list |table|.
inline bool SelectRow(platform::ViewController& screen, const platform::TableView& table, int row,
                      int section = 0) {
    auto* t = Find<platform::TableView>(screen, table);
    if (!t) return false;
    t->SelectRow({section, row});
    return true;
}

// A tap on the item |p| of the grid |grid|.
inline bool SelectItem(platform::ViewController& screen, const platform::CollectionView& grid,
                       platform::IndexPath p) {
    auto* c = Find<platform::CollectionView>(screen, grid);
    if (!c) return false;
    c->SelectItem(p);
    return true;
}

// The switch |v| moved to |on| (value-changed sent when it moved).
inline bool Switch(platform::ViewController& screen, const platform::View& v, bool on) {
    auto* s = Find<platform::Switch>(screen, v);
    if (!s) return false;
    if (s->On() != on) {
        s->SetOn(on);
        s->SendActions(platform::kValueChanged);
    }
    return true;
}

// |text| in place of the field |v|'s text (no editing calls on the way).
inline bool Type(platform::ViewController& screen, const platform::View& v, std::string text) {
    auto* f = Find<platform::TextField>(screen, v);
    if (!f) return false;
    f->SetText(std::move(text));
    return true;
}

// A person's finger held at |p| (in |v|'s points) of the screen's view |v|
// until it is a long press, then lifted. False when |v| is not on the
// screen or nothing took the hold as a long press.
inline bool LongPress(platform::ViewController& screen, const platform::View& v, platform::Point p) {
    auto* view = Find<platform::View>(screen, v);
    if (!view) return false;
    const platform::Point w = view->ConvertToWindow(p);
    platform::DeliverTouch(platform::TouchPhase::Began, {w}, platform::HoldTimer::Sender);
    const bool pressed = platform::DeliverTouch(platform::TouchPhase::Held, {w}).how == "press";
    platform::DeliverTouch(platform::TouchPhase::Ended, {w});
    return pressed;
}

// A person's press on the back button of the screen's own navigation bar:
// the left item of a bar in its tree. False when it has none.
inline bool Back(platform::ViewController& screen) {
    std::function<platform::Control*(platform::View&)> back = [&](platform::View& v) -> platform::Control* {
        if (auto* b = dynamic_cast<platform::NavigationBar*>(&v))
            if (auto item = b->TopItem())
                if (auto* c = dynamic_cast<platform::Control*>(item->leftView.get())) return c;
        for (const auto& sub : v.Subviews())
            if (auto* c = back(*sub)) return c;
        return nullptr;
    };
    platform::Control* c = back(*screen.GetView());
    if (!c) return false;
    c->SendActions(platform::kTouchUpInside);
    return true;
}

}  // namespace screen_kit
