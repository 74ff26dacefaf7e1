// Device commands that the settings screens write by hand: a text made a
// JSON string (quotes, backslashes and control characters escaped, nothing
// cut), to be put into a command's template.
#pragma once

#include <string>

// |text| as a JSON string, with its quotes.
std::string JsonQuoted(const std::string& text);
