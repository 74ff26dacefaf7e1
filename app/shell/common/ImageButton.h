// A custom button showing |image| (none when empty) in |frame|: the tool bars'
// buttons.
#pragma once

#include <memory>
#include <string>

#include "platform/Views.h"

inline std::shared_ptr<platform::Button> ImageButton(platform::Rect frame, const std::string& image) {
    auto b = std::make_shared<platform::Button>(frame);
    if (!image.empty()) b->SetImage(image);
    return b;
}
