// The screen as data: the key window's view tree, alerts, the progress
// indicator and the application's state, for the control endpoint.
#pragma once

#include <optional>
#include <string>

#include "platform/PList.h"

namespace platform {

class View;

// Main thread. Secure text fields appear as bullets.
PValue DumpScreen();
PValue DumpView(const View& v);

// JSON text of a value (Data as text), and back; nullopt with |error| set
// for text that is not JSON.
std::string ToJson(const PValue& v);
std::optional<PValue> FromJson(const std::string& text, std::string* error);

}  // namespace platform
