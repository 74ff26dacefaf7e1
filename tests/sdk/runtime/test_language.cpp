/*
 * Reads a key=value text file into a table of texts and checks the result. The tests write a file,
 * load it into the shared CLanguage instance with SetLangFile and look keys up with GetText.
 * Because that instance outlives a single test body, the fixture releases it after each test, so
 * no table carries over to the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "sdk/runtime/XLanguage.h"
#include "support/TempDir.h"

namespace {

class LanguageTest : public ::testing::Test {
protected:
    void TearDown() override { CLanguage::Release(); }
    int Load(const std::string& content) {
        support::WriteFile(path_, content);
        return CLanguage::Instance()->SetLangFile(path_.c_str());
    }
    // Members initialise in declaration order, so dir_ has to stay above path_, whose initialiser
    // calls it.
    support::TempDir dir_;
    std::string path_ = dir_.File("lang.txt");
};

TEST_F(LanguageTest, LineFormat) {
    struct Case {
        // A std::string rather than a C string, since the last case holds a NUL: its explicit
        // length of 7 is 3 + 1 + 3 bytes.
        std::string file;
        const char* key;
        const char* value;  // null: the key is absent
    } cases[] = {
        {"title=Hello\\nWorld", "title", "Hello\nWorld"},
        {"t=\\nTop", "t", "\nTop"},
        {"t=a\\tb", "t", "a\tb"},
        {"t=a\\\\nb", "t", "a\\nb"},    // escaped backslash: no line feed
        {"t=a\\\\\\\\b", "t", "a\\b"},  // a run of backslashes becomes one
        {"t=a\\\\\\nb", "t", "a\\nb"},  // the escape's backslash follows another
        {"t=\\n\\n\\t", "t", "\n\n\t"},
        {"a = b", "a ", " b"},
        {"a = b", "a", nullptr},
        {"noequals\nk=v", "noequals", nullptr},
        {"=x", "", "x"},
        {"k=v=w", "k", "v=w"},
        {"k=first\nk=second", "k", "first"},
        {"a=1\r\nb=2\r\n", "a", "1"},
        {"a=1\r\nb=2\r\n", "b", "2"},
        {"a=1\rb=2", "b", "2"},
        {"a=1\n\n\nb=last", "b", "last"},
        {std::string("a=1\0b=2", 7), "b", nullptr},  // a NUL byte ends the table
    };
    for (const Case& c : cases) {
        // A load replaces the table before it: the case ahead of the last one sets b, yet b must
        // be absent in the last.
        ASSERT_EQ(Load(c.file), 1) << c.file;
        const char* got = CLanguage::Instance()->GetText(c.key, nullptr);
        if (c.value)
            EXPECT_STREQ(got, c.value) << c.file;
        else
            EXPECT_STREQ(got, c.key) << c.file;  // absent: the key itself
    }
}

TEST_F(LanguageTest, LongValueUnescapesInOnePass) {
    std::string value;
    // Two characters per round give a value of 1,000,000 characters, which stays below the 2 MiB
    // limit probed in the next test.
    for (int i = 0; i < 500000; ++i) value += "\\n";
    ASSERT_EQ(Load("k=" + value), 1);
    EXPECT_EQ(std::string(CLanguage::Instance()->GetText("k", "")), std::string(500000, '\n'));
}

TEST_F(LanguageTest, DefaultsAndFailures) {
    EXPECT_STREQ(CLanguage::Instance()->GetText("k", "dflt"), "dflt");
    EXPECT_EQ(Load(""), 0);
    EXPECT_EQ(CLanguage::Instance()->SetLangFile(dir_.File("missing").c_str()), 0);
    EXPECT_EQ(Load(std::string(2097153, 'x')), 0);
    ASSERT_EQ(Load("k=v"), 1);
    EXPECT_STREQ(CLanguage::Instance()->GetText("k", "dflt"), "v");
    EXPECT_STREQ(CLanguage::Instance()->GetText("other", "dflt"), "dflt");
    // A failed load leaves the table empty.
    EXPECT_EQ(Load(""), 0);
    EXPECT_STREQ(CLanguage::Instance()->GetText("k", "dflt"), "dflt");
}

}  // namespace
