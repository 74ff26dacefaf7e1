// A view of kind |Base| whose taps (those no control inside it takes) call
// its tap block: the root of a form whose taps end editing, a pager that closes on
// a tap, a label that starts editing.
#pragma once

#include <functional>
#include <utility>

#include "platform/Views.h"

template <class Base>
class Tappable : public Base {
public:
    using Base::Base;
    void SetOnTap(std::function<void()> f) { onTap_ = std::move(f); }
    const std::function<void()>& OnTap() const { return onTap_; }
    void Tap(platform::Point) override {
        if (onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};
