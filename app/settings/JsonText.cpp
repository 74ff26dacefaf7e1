#include "app/settings/JsonText.h"

#include "sdk/runtime/XJsonQuote.h"

std::string JsonQuoted(const std::string& text) {
    // Up to the first NUL, as the text always went into the command.
    return JsonQuoted(std::string_view(text.c_str()), EJsonControls::Short);
}
