// A toast: a short text in a dark rounded box over a view, which goes away
// by itself. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Views.h"

namespace platform {

class Toast : public Label {
public:
    const char* Kind() const override { return "Toast"; }
    // Adds a toast with |text| centred at |center| (in |in|'s coordinates)
    // and removes it after |ms|; returns it.
    static std::shared_ptr<Toast> Show(View& in, const std::string& text, Point center, int64_t ms);
};

}  // namespace platform
