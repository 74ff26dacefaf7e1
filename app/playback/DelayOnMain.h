// DelayOnMain: runs |fn| with the screen after |ms| on the main loop, if the
// screen still lives by then. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/Controllers.h"
#include "platform/RunLoop.h"

template <class Screen, class Fn>
void DelayOnMain(Screen& screen, int64_t ms, Fn fn) {
    std::weak_ptr<platform::ViewController> weak = screen.shared_from_this();
    platform::RunLoop::Main().PostDelayed(ms, [weak, fn = std::move(fn)] {
        if (auto self = weak.lock()) fn(static_cast<Screen&>(*self));
    });
}
