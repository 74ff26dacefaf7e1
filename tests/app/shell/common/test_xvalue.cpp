// XValue: parsing the SDK's JSON texts, tolerant typed access (JSON null
// versus a missing key), and the pretty and compact JSON writers.
#include <gtest/gtest.h>

#include <climits>
#include <limits>

#include "app/shell/common/XValue.h"

namespace {

using platform::PValue;

// Input shared by the two access tests, with one key for each kind of value. "Null" is present but
// null, which the readers treat differently from a key that is not there. The text under "Name" is
// also the key of the nested object, so a lookup by key must not be confused with a match on a
// value. A changed value here also changes the expectations below.
const char* kReply = R"({
  "Name": "Camera.Param",
  "Ret": 100,
  "Null": null,
  "Text": "  -42abc",
  "NoDigits": "abc",
  "Real": -3.9,
  "Big": 5000000000,
  "Huge": 3000000000.5,
  "True": true,
  "List": [1, 2],
  "Camera.Param": {"BLCMode": "0x00000001", "Exposure": 3, "Gone": null},
  "NullNode": null
})";

// The root must be an object or an array. A bare number, text or null is refused although it is
// valid JSON, so a caller holding a result always has a container.
TEST(XValue, ParsesObjectsAndArraysOnly) {
    auto d = XValue::ToDictionary(kReply);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->type(), PValue::Type::Dict);
    // Whitespace after the closing bracket is accepted, while other trailing text is refused in
    // the list below.
    auto a = XValue::ToDictionary("[1, {\"a\": null}]  \n");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->AsArray().size(), 2u);
    EXPECT_TRUE(a->AsArray()[1].Find("a")->IsNone());

    // Single quotes are no JSON string delimiters, and the byte 0xFF can never occur in UTF-8.
    const char* bad[] = {"",     "{",       "{\"a\":1} trailing", "42", "\"text\"",
                         "null", "{'a':1}", "{\"a\":\"\xFF\"}"};
    for (const char* b : bad) EXPECT_FALSE(XValue::ToDictionary(b)) << b;
    EXPECT_FALSE(XValue::ToDictionary(nullptr));
}

TEST(XValue, IntegerAccess) {
    auto d = XValue::ToDictionary(kReply);
    ASSERT_TRUE(d);
    // Whole numbers and reals overflow differently. 5000000000 keeps its low 32 bits, 5000000000 -
    // 4294967296 = 705032704, while 3000000000.5 is clamped to 2147483647. A real in range is cut
    // towards zero, so -3.9 gives -3 and not -4.
    struct Case {
        const char* key;
        int32_t def;
        int32_t want;
    } cases[] = {
        {"Ret", 7, 100},        {"Null", 7, 7},  // JSON null: the default
        {"Missing", 7, 0},                       // missing key: 0, not the default
        {"Text", 7, -42},                        // a text's leading decimal number
        {"NoDigits", 7, 0},     {"Name", 7, 0},
        {"Real", 7, -3},        {"Big", 7, static_cast<int32_t>(5000000000LL & 0xFFFFFFFF)},  // low 32 bits
        {"Huge", 7, INT32_MAX}, {"True", 7, 1},
        {"List", 7, 0},         {"Camera.Param", 7, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(XValue::GetIntValue(d, c.key, c.def), c.want) << c.key;
    EXPECT_EQ(XValue::GetIntValue(d, "Null"), 0);
    EXPECT_EQ(XValue::GetIntValue(std::optional<PValue>(), "Ret", 7), 7);  // absent dictionary
    EXPECT_EQ(XValue::GetIntValue(static_cast<const PValue*>(nullptr), "Ret", 7), 7);
    PValue list(PValue::Array{1});
    EXPECT_EQ(XValue::GetIntValue(&list, "Ret", 7), 7);  // not a dictionary: absent

    // The two-key form looks up a node and then a key inside it. The inner key follows the one-key
    // rules: null gives the default, a missing key gives 0.
    EXPECT_EQ(XValue::GetIntValue2(d, "Camera.Param", "Exposure", 7), 3);
    EXPECT_EQ(XValue::GetIntValue2(d, "Camera.Param", "Gone", 7), 7);
    EXPECT_EQ(XValue::GetIntValue2(d, "Camera.Param", "Missing", 7), 0);
    EXPECT_EQ(XValue::GetIntValue2(d, "Camera.Param", "BLCMode", 7), 0);  // "0x..." leads with 0
    // A node that is missing, null or no dictionary counts as an absent dictionary, so the default
    // 7 comes back, not the 0 of a missing inner key.
    EXPECT_EQ(XValue::GetIntValue2(d, "NoNode", "Exposure", 7), 7);
    EXPECT_EQ(XValue::GetIntValue2(d, "NullNode", "Exposure", 7), 7);
    EXPECT_EQ(XValue::GetIntValue2(d, "Ret", "Exposure", 7), 7);  // a node that is no dictionary
    EXPECT_EQ(XValue::GetIntValue2(d, "Camera.Param", "Exposure"), 3);
}

TEST(XValue, ObjectAndTextAccess) {
    auto d = XValue::ToDictionary(kReply);
    ASSERT_TRUE(d);
    const PValue* node = XValue::GetObjValue(d, "Camera.Param");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->type(), PValue::Type::Dict);
    // Null, a missing key and an absent dictionary all give nullptr here, so this call cannot tell
    // them apart as GetStrValue does.
    EXPECT_EQ(XValue::GetObjValue(d, "Null"), nullptr);
    EXPECT_EQ(XValue::GetObjValue(d, "Missing"), nullptr);
    EXPECT_EQ(XValue::GetObjValue(std::optional<PValue>(), "Name"), nullptr);

    EXPECT_EQ(XValue::GetStrValue(d, "Name"), PValue("Camera.Param"));
    EXPECT_EQ(XValue::GetStrValue(d, "Null"), PValue(""));    // JSON null: the default
    EXPECT_TRUE(XValue::GetStrValue(d, "Missing").IsNone());  // missing: none, not the default
    EXPECT_EQ(XValue::GetStrValue(d, "Null", PValue("dflt")), PValue("dflt"));
    EXPECT_EQ(XValue::GetStrValue(std::optional<PValue>(), "Name", PValue("dflt")), PValue("dflt"));
    // Numbers come back unchanged.
    EXPECT_EQ(XValue::GetStrValue(d, "Ret"), PValue(100));
    EXPECT_EQ(XValue::GetStrValue(d, "Ret").type(), PValue::Type::Int);
    EXPECT_EQ(XValue::GetStrValue(d, "Real"), PValue(-3.9));

    EXPECT_EQ(XValue::GetStrValue2(d, "Camera.Param", "BLCMode"), PValue("0x00000001"));
    EXPECT_EQ(XValue::GetStrValue2(d, "Camera.Param", "Gone", PValue("g")), PValue("g"));
    EXPECT_EQ(XValue::GetStrValue2(d, "NoNode", "BLCMode", PValue("n")), PValue("n"));
    EXPECT_EQ(XValue::GetStrValue2(d, "NullNode", "BLCMode"), PValue(""));
    EXPECT_TRUE(XValue::GetStrValue2(d, "Camera.Param", "Missing").IsNone());
}

TEST(XValue, WritersRoundTrip) {
    // The keys are deliberately out of order: both writers put them out sorted, so "Channel" leads
    // although "Name" is listed first.
    PValue::Dict body{{"Name", "OPTimeSetting"},
                      {"SessionID", "0x0000000a"},
                      {"Channel", 0},
                      {"Ratio", 0.5},
                      {"On", true},
                      {"Empty", PValue(PValue::Dict{})},
                      {"None", PValue()},
                      {"Text", "a \"quoted\" \\ line\nand\ttab \x01 客厅"},
                      {"List", PValue(PValue::Array{1, "two", PValue(PValue::Dict{{"k", 3}})})}};
    const PValue v(body);
    const std::string compact = Extention::dictionaryToJsonWithoutWritingPrettyPrinted(v);
    // The text value holds a real line feed, so this also fails if the writer leaves it unescaped.
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    EXPECT_EQ(compact.substr(0, 30), R"({"Channel":0,"Empty":{},"List")");
    EXPECT_NE(compact.find(R"("Text":"a \"quoted\" \\ line\nand\ttab \u0001 客厅")"), std::string::npos);

    const std::string pretty = Extention::dictionaryToJson(v);
    EXPECT_EQ(pretty.substr(0, 33), "{\n  \"Channel\" : 0,\n  \"Empty\" : {}");
    // Each level indents by two more spaces, and an object inside an array opens on a line of its
    // own.
    EXPECT_NE(pretty.find("  \"List\" : [\n    1,\n    \"two\",\n    {\n      \"k\" : 3\n    }\n  ],"),
              std::string::npos);
    EXPECT_EQ(pretty.back(), '}');

    // Both read back to the same value.
    for (const std::string& text : {compact, pretty}) {
        auto back = XValue::ToDictionary(text.c_str());
        ASSERT_TRUE(back) << text;
        // 0.5 is exact in binary, so the real compares equal after the trip through text.
        EXPECT_EQ(*back, v) << text;
    }
    EXPECT_EQ(Extention::dictionaryToJsonWithoutWritingPrettyPrinted(PValue(PValue::Dict{})), "{}");
    // JSON has no form for infinity or raw bytes. Both become null, so such values do not survive
    // a round trip.
    EXPECT_EQ(Extention::dictionaryToJsonWithoutWritingPrettyPrinted(PValue(PValue::Dict{
                  {"inf", std::numeric_limits<double>::infinity()}, {"data", PValue::Data("x")}})),
              R"({"data":null,"inf":null})");
}

}  // namespace
