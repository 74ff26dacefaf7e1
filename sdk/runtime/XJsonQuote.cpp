/*
 * Quotes text in one pass, byte by byte: the switch writes the two-character escapes, and a byte
 * that falls out of it is written as hex or copied unchanged.
 */
#include "sdk/runtime/XJsonQuote.h"

void AppendJsonQuoted(std::string& out, std::string_view text, EJsonControls controls) {
    static const char kHex[] = "0123456789abcdef";
    const bool shortBF = controls == EJsonControls::Short;
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    for (const char ch : text) {
        // Where char is signed, a byte from 0x80 up would be negative and pass the test for
        // control bytes, so UTF-8 text would come out escaped.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\b':
                if (shortBF) {
                    out += "\\b";
                    continue;
                }
                break;
            case '\f':
                if (shortBF) {
                    out += "\\f";
                    continue;
                }
                break;
            default:
                break;
        }
        if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
}

std::string JsonQuoted(std::string_view text, EJsonControls controls) {
    std::string out;
    AppendJsonQuoted(out, text, controls);
    return out;
}
