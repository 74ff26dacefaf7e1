#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>

#include "sdk/runtime/XKeyValue.h"
#include "support/TempDir.h"

namespace {

class KeyValueTest : public ::testing::Test {
protected:
    void Write(const std::string& content) { support::WriteFile(path_, content); }
    std::string Read() { return support::ReadFile(path_); }
    support::TempDir dir_;
    std::string path_ = dir_.File("store.txt");
};

TEST(KeyValue, LineFormat) {
    struct Case {
        const char* text;
        const char* key;
        const char* value;  // null: absent
    } cases[] = {
        {" my key =  a b c ", "mykey", "abc"},
        {"k=\"quoted\"", "k", "quoted"},
        {"k=value,", "k", "value"},
        {"k=value;", "k", "value"},
        {"k=\"q\";", "k", "\"q\""},  // the quote test sees the ';', which is cut afterwards
        {"k=\"", "k", "\""},
        {"k=\"\"", "k", ""},
        {"k=a;;", "k", "a;"},
        {"\tk=v", "\tk", "v"},
        {"[section]\n\n#comment\nk=v", "[section]", nullptr},
        {"#k=v", "#k", "v"},
        {"k=first\nk=second", "k", "first"},
        {"a=1\r\nk=2\r\n", "k", "2"},
        {"a=1\rk=2", "k", "2"},
        {"a=1\nk=last", "k", "last"},
        {"k=a=b", "k", "a=b"},
        {"=v", "", "v"},
        {"k=", "k", ""},
        {"K=upper", "k", nullptr},
    };
    for (const Case& c : cases) {
        CKeyValue kv;
        EXPECT_EQ(kv.LoadText(c.text), 1);
        const char* got = kv.GetValue(c.key, nullptr);
        if (c.value)
            EXPECT_STREQ(got, c.value) << c.text;
        else
            EXPECT_EQ(got, c.key) << c.text;  // absent: the key itself
    }
}

TEST(KeyValue, ValuesAndInts) {
    CKeyValue kv;
    EXPECT_EQ(kv.LoadText(nullptr), 0);
    EXPECT_STREQ(kv.GetValue("x", "dflt"), "dflt");
    EXPECT_EQ(kv.GetInt("x", 42), 42);
    kv.SetInt("x", -7);
    EXPECT_EQ(kv.GetInt("x", 42), -7);
    kv.SetValue("x", "with space");  // kept as set
    EXPECT_STREQ(kv.GetValue("x", nullptr), "with space");
    kv.SetValue("y", nullptr);
    EXPECT_STREQ(kv.GetValue("y", "dflt"), "");
    EXPECT_EQ(kv.SetValue(nullptr, "v"), -1);
    EXPECT_EQ(kv.Save(), -1);  // no path
}

TEST_F(KeyValueTest, FileRoundTrip) {
    Write("a = 1\nb=\"two\";\nnoise\nc=3");
    CKeyValue kv(path_.c_str());
    EXPECT_STREQ(kv.GetValue("a", nullptr), "1");
    EXPECT_STREQ(kv.GetValue("b", nullptr), "\"two\"");
    EXPECT_STREQ(kv.GetValue("c", nullptr), "3");
    kv.SetValue("d", std::string(600, 'x').c_str());  // longer than a 509-character line
    kv.SetValue("a", "one");
    ASSERT_EQ(kv.Save(), 0);
    std::string text = Read();
    EXPECT_NE(text.find("a=one\r\n"), std::string::npos);
    EXPECT_NE(text.find("d=" + std::string(600, 'x') + "\r\n"), std::string::npos);

    CKeyValue again;
    EXPECT_EQ(again.SetLangFile(path_.c_str()), 1);
    EXPECT_STREQ(again.GetValue("a", nullptr), "one");
    EXPECT_STREQ(again.GetValue("c", nullptr), "3");
    EXPECT_EQ(strlen(again.GetValue("d", "")), 600u);
}

TEST_F(KeyValueTest, NewFileIsOwnerOnly) {
    CKeyValue kv;
    EXPECT_EQ(kv.SetLangFile(path_.c_str()), 0);  // missing: empty store, path taken
    kv.SetValue("SN1", "hash");
    ASSERT_EQ(kv.Save(), 0);
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KeyValueTest, EmptyOversizeAndUnwritable) {
    Write("");
    CKeyValue kv;
    EXPECT_EQ(kv.SetLangFile(path_.c_str()), 0);
    Write("k=v\n" + std::string(2097152, 'x'));
    EXPECT_EQ(kv.SetLangFile(path_.c_str()), 0);
    EXPECT_STREQ(kv.GetValue("k", "absent"), "absent");
    EXPECT_EQ(kv.SetLangFile(""), 0);
    EXPECT_STREQ(kv.GetPath(), path_.c_str());  // an empty path keeps the previous one

    CKeyValue bad(dir_.File("no/such/folder/f.txt").c_str());
    bad.SetValue("k", "v");
    EXPECT_EQ(bad.Save(), -1);
    EXPECT_STREQ(bad.GetValue("k", nullptr), "v");
}

}  // namespace

namespace {

// A store of many keys (a large remembered-password or hash file) reads in
// linear time: every key read is looked up among those before it.
TEST_F(KeyValueTest, AFileOfManyKeysReadsWhole) {
    std::string text;
    int n = 0;
    while (text.size() < 1800000) {  // written back with CR LF, still within the 2 MiB a store reads
        const int i = n++;
        text += "key" + std::to_string(i) + "=v" + std::to_string(i + 1) + "\n";
    }
    Write(text);
    const auto start = std::chrono::steady_clock::now();
    CKeyValue store(path_.c_str());
    EXPECT_STREQ(store.GetValue(("key" + std::to_string(n - 1)).c_str(), ""),
                 ("v" + std::to_string(n)).c_str());
    EXPECT_STREQ(store.GetValue("key0", ""), "v1");
    // A bound only a quadratic reading comes near, even on a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    ASSERT_EQ(store.Save(), 0);
    CKeyValue again(path_.c_str());
    EXPECT_STREQ(again.GetValue("key12345", ""), "v12346");
}

}  // namespace
