// The one JSON string quoting function: the bytes each former writer gave
// (the application's records, the device commands the screens build, the web
// request bodies), checked against cJSON's printer as the outside reference.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <string>

#include "sdk/runtime/XJsonQuote.h"

namespace {

std::string CJsonQuoted(const std::string& text) {
    cJSON* s = cJSON_CreateString(text.c_str());
    char* p = cJSON_PrintUnformatted(s);
    std::string out = p;
    cJSON_free(p);
    cJSON_Delete(s);
    return out;
}

struct SCase {
    const char* what;
    std::string text;
    const char* shortForm;  // EJsonControls::Short
    const char* hexForm;    // EJsonControls::HexBackspaceFormFeed
};

const SCase kCases[] = {
    {"empty", "", "\"\"", "\"\""},
    {"plain", "abc", "\"abc\"", "\"abc\""},
    {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\""},
    {"slash kept", "a/b", "\"a/b\"", "\"a/b\""},
    {"newline, return, tab", "\n\r\t", "\"\\n\\r\\t\"", "\"\\n\\r\\t\""},
    {"backspace and form feed", "\b\f", "\"\\b\\f\"", "\"\\u0008\\u000c\""},
    {"other controls in lowercase hex", "\x01\x1b\x1f", "\"\\u0001\\u001b\\u001f\"",
     "\"\\u0001\\u001b\\u001f\""},
    {"NUL inside", std::string("a\0b", 3), "\"a\\u0000b\"", "\"a\\u0000b\""},
    {"DEL kept", "\x7f", "\"\x7f\"", "\"\x7f\""},
    {"UTF-8 kept", "\xe4\xb8\xad\xf0\x9f\x98\x80", "\"\xe4\xb8\xad\xf0\x9f\x98\x80\"",
     "\"\xe4\xb8\xad\xf0\x9f\x98\x80\""},
    {"invalid UTF-8 kept byte for byte", "\xff\xc3(\x80", "\"\xff\xc3(\x80\"", "\"\xff\xc3(\x80\""},
};

TEST(JsonQuote, BothFormsTable) {
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JsonQuoted(c.text), c.shortForm);
        EXPECT_EQ(JsonQuoted(c.text, EJsonControls::HexBackspaceFormFeed), c.hexForm);
        std::string out = "x";
        AppendJsonQuoted(out, c.text);
        EXPECT_EQ(out, std::string("x") + c.shortForm);
    }
}

// The short form is cJSON's, byte for byte, for every single byte and for a
// text holding all of them.
TEST(JsonQuote, ShortFormIsCJsonsPrinter) {
    std::string all;
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(JsonQuoted(one), CJsonQuoted(one)) << "byte " << b;
        all += one;
    }
    EXPECT_EQ(JsonQuoted(all), CJsonQuoted(all));
}

// What cJSON reads back from either form is the text itself.
TEST(JsonQuote, ReadsBack) {
    for (const SCase& c : kCases) {
        if (c.text.find('\0') != std::string::npos) continue;  // cJSON's strings end at NUL
        for (EJsonControls form : {EJsonControls::Short, EJsonControls::HexBackspaceFormFeed}) {
            const std::string doc = "[" + JsonQuoted(c.text, form) + "]";
            cJSON* j = cJSON_Parse(doc.c_str());
            ASSERT_NE(j, nullptr) << c.what;
            EXPECT_EQ(std::string(cJSON_GetArrayItem(j, 0)->valuestring), c.text) << c.what;
            cJSON_Delete(j);
        }
    }
}

}  // namespace
