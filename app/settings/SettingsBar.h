// The white bar at the top of the device settings screens: the back arrow
// over an 80-point back button, the title in the middle and, when the
// screen saves, a black "Save" on the right.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Views.h"

// |owner| keeps the buttons' actions alive only as long as the screen.
std::shared_ptr<platform::View> MakeSettingsBar(std::weak_ptr<void> owner, const std::string& title,
                                                std::function<void()> back, std::function<void()> save = {});
