// A table whose long presses go to its owner (a screen), at the point in the
// table's own coordinates. Main thread.
#pragma once

#include <functional>
#include <utility>

#include "platform/LongPress.h"
#include "platform/TableView.h"

class LongPressTable : public platform::TableView, public platform::LongPressTarget {
public:
    using platform::TableView::TableView;
    void SetOnLongPress(std::function<void(platform::Point)> f) { onLongPress_ = std::move(f); }
    void LongPressBegan(platform::Point p) override {
        if (onLongPress_) onLongPress_(p);
    }

private:
    std::function<void(platform::Point)> onLongPress_;
};
