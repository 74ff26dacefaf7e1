// JSON string literals written by hand: the one quoting function of the SDK
// and the application (the configuration and record writers, the web request
// bodies, the device commands the screens build).
#pragma once

#include <string>
#include <string_view>

// How backspace and form feed are written: as "\b" and "\f" (cJSON's form,
// the application's records and device commands), or as "\u0008" and
// "\u000c" (the account and cloud web request bodies, as they always were).
enum class EJsonControls { Short, HexBackspaceFormFeed };

// Appends |text| to |out| as a JSON string literal, quotes included: '"' and
// '\\' are escaped, newline, carriage return and tab written short, every
// other byte below 0x20 as "\u00xx" (lowercase hex) or short as |controls|
// says. Every other byte is kept as it is: DEL, UTF-8 sequences, and bytes
// that are not valid UTF-8 alike.
void AppendJsonQuoted(std::string& out, std::string_view text, EJsonControls controls = EJsonControls::Short);
// The same as a new string.
std::string JsonQuoted(std::string_view text, EJsonControls controls = EJsonControls::Short);
