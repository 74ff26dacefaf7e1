// A view of kind |Base| whose taps (those no control inside it takes) call
// |onTap|: the root of a form whose taps end editing, a pager that closes on
// a tap, a label that starts editing.
#pragma once

#include <functional>

#include "platform/Views.h"

template <class Base>
class Tappable : public Base {
public:
    using Base::Base;
    void Tap(platform::Point) override {
        if (onTap) onTap();
    }
    std::function<void()> onTap;
};
