// JSON node conversions, in-place writes, child and path look-ups, masking of
// secrets for logs, and the two file helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "sdk/runtime/JsonNode.h"
#include "support/TempDir.h"

namespace {

// cJSON_Delete frees a node with its whole subtree, so a Tree may hold a parsed root but not a
// child found by look-up, which its root already owns.
struct TreeDeleter {
    void operator()(cJSON* p) const { cJSON_Delete(p); }
};
using Tree = std::unique_ptr<cJSON, TreeDeleter>;

// A text that does not parse records a non-fatal failure and gives back a null Tree, so the test
// goes on with a null root.
Tree ParseTree(const char* text) {
    Tree t(cJSON_Parse(text));
    EXPECT_NE(t, nullptr) << text;
    return t;
}

// The printer hands over a heap buffer that has to go back through cJSON_free. Comparing the
// compact print of a whole tree also shows that neighbouring nodes stayed as they were.
std::string Unformatted(const cJSON* node) {
    char* p = cJSON_PrintUnformatted(node);
    std::string s = p ? p : "";
    cJSON_free(p);
    return s;
}

TEST(JsonNode, ChildReadsIgnoreCaseAndTakeLeadingNumbers) {
    Tree ret = ParseTree(R"({"ret": 100})");
    Tree empty = ParseTree("{}");
    Tree str = ParseTree(R"({"Ret": "100abc"})");
    EXPECT_EQ(JsonGetInt(ret.get(), "Ret", -1), 100);
    EXPECT_EQ(JsonGetInt(empty.get(), "Ret", -1), -1);
    EXPECT_EQ(JsonGetInt(str.get(), "Ret", -1), 100);
    EXPECT_EQ(JsonGetInt(nullptr, "Ret", -1), -1);

    // Both keys match when case is ignored, and the first in document order wins: 1, not 2.
    Tree twice = ParseTree(R"({"Key": 1, "KEY": 2})");
    EXPECT_EQ(JsonGetInt(twice.get(), "key", 0), 1);
}

// Apart from the words true and false, a text counts as true when its number is not zero: "0x10"
// is 16 and gives true, while "0X0", "no" and "0xz" come to 0 and give false.
TEST(JsonNode, BoolsFromTexts) {
    Tree t =
        ParseTree(R"({"a": "TRUE", "b": "0x10", "c": "0X0", "d": "7", "e": "no", "f": "False", "g": "0xz"})");
    const struct {
        const char* key;
        bool want;
    } cases[] = {{"a", true},  {"b", true},  {"c", false}, {"d", true},
                 {"e", false}, {"f", false}, {"g", false}};
    // The default passed is the opposite of the wanted value, so a conversion that merely fell
    // back to its default would fail the row.
    for (const auto& c : cases) EXPECT_EQ(JsonGetBool(t.get(), c.key, !c.want), c.want) << c.key;
    EXPECT_TRUE(JsonGetBool(t.get(), "missing", true));
}

// The defaults here are -5, true and "dflt", so the rows for null, arrays and objects show where a
// conversion falls back. Fractions are cut toward zero: 12.7 gives 12 and -3.9 gives -3, and the
// text form is made from that integer.
TEST(JsonNode, ConversionsByKind) {
    Tree t = ParseTree(R"({"f": false, "t": true, "n": null, "num": 12.7, "neg": -3.9, "s": " 42x",
                           "arr": [1, 2], "obj": {"k": "v"}})");
    const struct {
        const char* key;
        int asInt;
        bool asBool;
        const char* asStr;
    } cases[] = {
        {"f", 0, false, "0"},       {"t", 1, true, "1"},        {"n", -5, true, "dflt"},
        {"num", 12, true, "12"},    {"neg", -3, true, "-3"},    {"s", 42, true, " 42x"},
        {"arr", -5, true, nullptr}, {"obj", -5, true, nullptr},
    };
    for (const auto& c : cases) {
        const cJSON* node = cJSON_GetObjectItem(t.get(), c.key);
        EXPECT_EQ(JsonToInt(node, -5), c.asInt) << c.key;
        EXPECT_EQ(JsonToBool(node, true), c.asBool) << c.key;
        if (c.asStr) {
            EXPECT_STREQ(JsonToStr(node, "dflt").c_str(), c.asStr) << c.key;
        }
    }
    // Arrays and objects read as their formatted print.
    const cJSON* obj = cJSON_GetObjectItem(t.get(), "obj");
    char* printed = cJSON_Print(obj);
    EXPECT_STREQ(JsonGetStr(t.get(), "obj", "").c_str(), printed);
    cJSON_free(printed);
    EXPECT_STREQ(JsonToStr(nullptr, "dflt").c_str(), "dflt");
    EXPECT_STREQ(JsonPrintStr(nullptr, "none").c_str(), "none");
}

// Hex and decimal overflow differently: "0xffffffff" keeps its 32 bits and becomes -1, while
// "99999999999" stops at INT_MAX.
TEST(JsonNode, TextToInt) {
    const struct {
        const char* text;
        int want;
    } cases[] = {
        {nullptr, 0},
        {"true", 1},
        {"TrUe", 1},
        {"FALSE", 0},
        {"0x1F", 31},
        {"0X1f", 31},
        {"0x", 0},
        {"0xffffffff", -1},
        {"0xg1", 0},
        {" 42abc", 42},
        {"-7", -7},
        {"abc", 0},
        {"", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonTextToInt(c.text), c.want) << (c.text ? c.text : "(null)");
}

TEST(JsonNode, SetNodeKeepsKind) {
    Tree t = ParseTree(R"({"s": "old", "n": 5, "t": true, "f": false, "z": null, "a": [1], "o": {}})");
    auto node = [&](const char* k) { return cJSON_GetObjectItem(t.get(), k); };
    // The written integer takes the form of the node it lands in: 12 becomes the text "12", 0 and
    // 3 become false and true. Null, array and object nodes keep their content, and a null pointer
    // is ignored.
    JsonSetNodeInt(node("s"), 12);
    JsonSetNodeInt(node("n"), -4);
    JsonSetNodeInt(node("t"), 0);
    JsonSetNodeInt(node("f"), 3);
    JsonSetNodeInt(node("z"), 1);
    JsonSetNodeInt(node("a"), 1);
    JsonSetNodeInt(node("o"), 1);
    JsonSetNodeInt(nullptr, 1);
    EXPECT_EQ(Unformatted(t.get()), R"({"s":"12","n":-4,"t":false,"f":true,"z":null,"a":[1],"o":{}})");

    // The new text is longer than "old", so it cannot be copied into the existing buffer; the node
    // needs new storage.
    JsonSetNodeStr(node("s"), "a much longer text than before");
    JsonSetNodeStr(node("n"), "77abc");
    JsonSetNodeStr(node("t"), "0");
    JsonSetNodeStr(node("f"), "yes");
    JsonSetNodeStr(node("z"), "x");
    JsonSetNodeStr(node("a"), "x");
    // A null text is ignored, so the number keeps the 77 scanned from "77abc".
    JsonSetNodeStr(node("n"), nullptr);
    EXPECT_EQ(Unformatted(t.get()),
              R"({"s":"a much longer text than before","n":77,"t":false,"f":true,"z":null,"a":[1],"o":{}})");
    EXPECT_EQ(JsonToInt(node("n"), 0), 77);
    // cJSON keeps a number as both valueint and valuedouble, and a write has to update the two
    // together or reading and printing would disagree.
    EXPECT_DOUBLE_EQ(node("n")->valuedouble, 77.0);

    JsonSetNodeStr(node("f"), "");
    EXPECT_TRUE(cJSON_IsFalse(node("f")));
    // A text taken from the node itself.
    JsonSetNodeStr(node("s"), node("s")->valuestring + 2);
    EXPECT_STREQ(node("s")->valuestring, "much longer text than before");
}

// An object has children too, but these helpers treat it as a non-array: size 0 and no items.
// Valid indexes run from 0 to size - 1.
TEST(JsonNode, Arrays) {
    Tree t = ParseTree(R"({"a": [10, 20, 30], "o": {"x": 1}})");
    const cJSON* a = cJSON_GetObjectItem(t.get(), "a");
    const cJSON* o = cJSON_GetObjectItem(t.get(), "o");
    EXPECT_EQ(JsonArraySize(a), 3);
    EXPECT_EQ(JsonArraySize(o), 0);
    EXPECT_EQ(JsonArraySize(nullptr), 0);
    EXPECT_EQ(JsonToInt(JsonArrayItem(a, 2), 0), 30);
    EXPECT_EQ(JsonArrayItem(a, 3), nullptr);
    EXPECT_EQ(JsonArrayItem(a, -1), nullptr);
    EXPECT_EQ(JsonArrayItem(o, 0), nullptr);
}

TEST(JsonNode, SetChildren) {
    Tree t = ParseTree(R"({"a": 1, "Name": 1, "n": 2, "s": "x"})");
    // Setting a text on the number child "Name" puts a string node in its place, spelled as the
    // caller wrote it. JsonSetInt instead writes into the node it finds, so "n" keeps its spelling
    // and "s" stays a string. Keys not found are added at the end.
    EXPECT_EQ(JsonSetStr(t.get(), "NAME", "x"), 0);
    EXPECT_EQ(JsonSetInt(t.get(), "N", 9), 0);
    EXPECT_EQ(JsonSetInt(t.get(), "s", 4), 0);
    EXPECT_EQ(JsonSetInt(t.get(), "new", 5), 0);
    EXPECT_EQ(JsonSetStr(t.get(), "text", "y"), 0);
    EXPECT_EQ(Unformatted(t.get()), R"({"a":1,"NAME":"x","n":9,"s":"4","new":5,"text":"y"})");
    // A null object also returns 0, so the result does not tell whether something was written.
    EXPECT_EQ(JsonSetInt(nullptr, "a", 1), 0);
    EXPECT_EQ(JsonSetStr(nullptr, "a", "b"), 0);
}

// The result is the position of the '[' in a name followed by a bracketed number, or -1. The
// four-character "a[1]" is refused although "a[12]" gives 1, so such a short part is looked up as
// a plain key.
TEST(JsonNode, PathIndexForm) {
    const struct {
        const char* part;
        int pos;
    } cases[] = {{"ab[1]", 2}, {"a[12]", 1}, {"list[0]", 4}, {"a[1]", -1}, {"[123]", -1},
                 {"a[]", -1},  {"a[x]", -1}, {"ab[1x]", -1}, {"ab1]", -1}, {"", -1}};
    for (const auto& c : cases) EXPECT_EQ(JsonPathIndexPos(c.part), c.pos) << c.part;
}

TEST(JsonNode, Paths) {
    Tree t = ParseTree(
        R"({"a": {"list": [{"b": 1}, {"b": 2}], "xy": {"p": 5, "q": 6}, "x[1]": 7, "": {"e": 8}}})");
    EXPECT_EQ(JsonToInt(JsonGetPath(t.get(), "a/list[1]/b"), 0), 2);
    EXPECT_EQ(JsonToInt(JsonGetPath(t.get(), "A/LIST[0]/B"), 0), 1);
    EXPECT_EQ(JsonGetPath(t.get(), "a/missing[0]/b"), nullptr);
    EXPECT_EQ(JsonGetPath(t.get(), "a/list[2]/b"), nullptr);
    // An index also counts through an object's members here, unlike JsonArrayItem: item 1 of "xy"
    // is "q", which holds 6.
    EXPECT_EQ(JsonToInt(JsonGetPath(t.get(), "a/xy[1]"), 0), 6);
    EXPECT_EQ(JsonToInt(JsonGetPath(t.get(), "a/x[1]"), 0), 7);
    // A trailing slash leaves the path at "xy" itself, and an object read as an integer gives the
    // default.
    EXPECT_EQ(JsonToInt(JsonGetPath(t.get(), "a/xy/"), 0), 0);
    EXPECT_EQ(JsonGetPath(t.get(), "a/xy/"), cJSON_GetObjectItem(cJSON_GetObjectItem(t.get(), "a"), "xy"));
    // The empty part between the two slashes is looked up as the key "".
    EXPECT_EQ(JsonToInt(JsonGetPath(t.get(), "a//e"), 0), 8);
    EXPECT_EQ(JsonGetPath(t.get(), ""), t.get());
    EXPECT_EQ(JsonGetPath(nullptr, "a"), nullptr);
    EXPECT_EQ(JsonGetPath(t.get(), nullptr), t.get());
    // An index too large for an int must miss rather than wrap round to an existing item.
    EXPECT_EQ(JsonGetPath(t.get(), "a/list[99999999999]"), nullptr);

    EXPECT_EQ(JsonGetPathInt(t.get(), "a/xy/q", 5), 6);
    EXPECT_EQ(JsonGetPathInt(t.get(), "b/c", 5), 5);
    EXPECT_EQ(JsonGetPathInt(t.get(), "a/x[1]", 5), 7);  // the last part is a plain key
    EXPECT_EQ(JsonGetPathInt(t.get(), "", 5), 5);

    // JsonWalkPath takes parts that are already split; with a count of 0 it stays at the root.
    const char* parts[] = {"a", "list[0]", "b"};
    EXPECT_EQ(JsonToInt(JsonWalkPath(t.get(), parts, 3), 0), 1);
    EXPECT_EQ(JsonWalkPath(t.get(), parts, 0), t.get());
}

// The input varies the blanks around the colon, puts an escaped quote inside a password and uses a
// bare number as one. The number is masked as a quoted text, which keeps the result parseable, and
// a value that happens to read "Password" is left alone.
TEST(JsonNode, MasksSecretsForLogs) {
    const char* text =
        R"({"Name": "Users", "SessionID" : "0x0000000b", "Users": {"Users": [{"Name": "admin", "Password": "tl\"Jw",
        "PassWord":1234, "NewPassWord" :"abc", "Memo": "Password"}], "Token": true}})";
    std::string shown = JsonMaskSecrets(text).c_str();
    for (const char* secret : {"0x0000000b", "tl\\\"Jw", "1234", "abc"})
        EXPECT_EQ(shown.find(secret), std::string::npos) << secret << " in " << shown;
    EXPECT_NE(shown.find(R"("Password": "***")"), std::string::npos) << shown;
    EXPECT_NE(shown.find(R"("PassWord":"***")"), std::string::npos) << shown;
    EXPECT_NE(shown.find(R"("Name": "admin")"), std::string::npos) << shown;
    EXPECT_NE(shown.find(R"("Memo": "Password")"), std::string::npos) << shown;
    // A JSON text stays JSON.
    Tree masked(cJSON_Parse(shown.c_str()));
    EXPECT_NE(masked, nullptr) << shown;
    EXPECT_STREQ(JsonMaskSecrets(nullptr).c_str(), "");
    // Masking works on the text itself and needs no valid JSON, so broken replies are covered as
    // well.
    EXPECT_STREQ(JsonMaskSecrets(R"(not json "password": "p)").c_str(), R"(not json "password": "***")");
}

TEST(JsonNode, CloudAuthCodesAndFormCredentialsAreSecret) {
    for (const char* k : {"dss", "PMS", "alc", "css", "tps", "p2p", "auth", "upass", "AuthCode"})
        EXPECT_TRUE(JsonIsSecretKey(k)) << k;
    // Whole names only: longer names that merely contain them stay readable.
    for (const char* k : {"dssStatus", "author", "class", "mac", "name", "USERID"})
        EXPECT_FALSE(JsonIsSecretKey(k)) << k;
    std::string shown = JsonMaskSecrets(R"({"mac":"A1","data":{"dss":"d-code","p2p":"p-code"}})").c_str();
    EXPECT_EQ(shown, R"({"mac":"A1","data":{"dss":"***","p2p":"***"}})");
}

class JsonFiles : public ::testing::Test {
protected:
    // With an empty dir_ the tests would build paths such as "/f.bin" at the root of the file
    // system, so they stop here.
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    static bool IsDir(const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // dir_ is initialised from tmp_, and members are built in declaration order, so tmp_ has to
    // stay first.
    support::TempDir tmp_;
    const std::string dir_ = tmp_.Path();
};

TEST_F(JsonFiles, FileSize) {
    std::string path = dir_ + "/f.bin";
    // The temporary stream is closed at the end of this statement, so the 123 bytes are written
    // before the size is read.
    std::ofstream(path) << std::string(123, 'x');
    EXPECT_EQ(GetFileSize(path.c_str()), 123);
    EXPECT_EQ(GetFileSize((dir_ + "/none").c_str()), -1);
    EXPECT_EQ(GetFileSize(nullptr), -1);
}

TEST_F(JsonFiles, MakeDirs) {
    EXPECT_EQ(MakeDirs(""), -1);
    EXPECT_EQ(MakeDirs(nullptr), -1);
    // What follows the last slash counts as a file name: "a/b/c" makes a and b, and "a/b/c/" makes
    // c as well.
    EXPECT_EQ(MakeDirs((dir_ + "/a/b/c").c_str()), 0);
    EXPECT_TRUE(IsDir(dir_ + "/a/b"));
    EXPECT_FALSE(IsDir(dir_ + "/a/b/c"));
    EXPECT_EQ(MakeDirs((dir_ + "/a/b/c/").c_str()), 0);
    EXPECT_TRUE(IsDir(dir_ + "/a/b/c"));

    // Only the folders within the first 259 characters.
    std::string path = dir_;
    while (path.size() < 300) path += "/d123456789";
    path += "/";
    EXPECT_EQ(MakeDirs(path.c_str()), 0);
    // This finds the last slash within the first 259 characters. With a 20-character dir_, slashes
    // follow every 11 characters, so cut is 251 and the next slash is at 262: the folder ending at
    // 251 exists, the next one does not, and the result is still 0.
    size_t cut = path.rfind('/', 258);
    EXPECT_TRUE(IsDir(path.substr(0, cut)));
    size_t next = path.find('/', cut + 1);
    EXPECT_FALSE(IsDir(path.substr(0, next)));
}

}  // namespace
