// The photo browser that the device picture, download and alarm screens open
// with one picture: the application installs the browser with the share bar
// at start-up (its folder lies above these screens'). Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Controllers.h"

namespace photo_browser {

// A browser over the picture at |path|, opened at |index|; null when none
// can be made.
using MakeFn = std::function<std::shared_ptr<platform::ViewController>(const std::string& path, int index)>;
MakeFn& Screen();

}  // namespace photo_browser
