// The application bundle's texts: every key the application's sources pass
// to GUI_TS / GUI_TS2 (or mark with TS_KEY) exists in both language files;
// the two files hold the same keys; every message key of "Error.strings"
// exists in each language folder; every code a screen can show has its text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/shell/common/Formatting.h"
#include "app/shell/common/TextValue.h"
#include "platform/PList.h"
#include "sdk/api/KivSDK.h"
#include "tests/support/TreePaths.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = support::SourceRoot();
const std::string kBundle = kSource + "/app/bundle";

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Literal keys of the application's sources, with a file that uses each.
std::map<std::string, std::string> SourceKeys() {
    static const std::regex call(R"re((?:\bGUI_TS2?|\bTS_KEY)\s*\(\s*"((?:[^"\\]|\\.)*)")re");
    std::map<std::string, std::string> keys;
    for (const auto& e : fs::recursive_directory_iterator(kSource + "/app")) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        const std::string text = ReadAll(e.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator();
             ++it) {
            std::string key = (*it)[1].str();
            key = std::regex_replace(key, std::regex(R"(\\(.))"), "$1");
            keys.emplace(key, e.path().lexically_relative(kSource).string());
        }
    }
    return keys;
}

// Keys of a language file in order, as the language table reads them.
std::vector<std::string> FileKeys(const std::string& path) {
    std::vector<std::string> keys;
    std::istringstream in(ReadAll(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        if (eq != std::string::npos) keys.push_back(line.substr(0, eq));
    }
    return keys;
}

class BundleTexts : public ::testing::Test {
protected:
    void TearDown() override { KIV_InitLanguage(""); }
};

TEST_F(BundleTexts, EveryKeyOfTheSourcesIsInBothLanguageFiles) {
    const auto keys = SourceKeys();
    // The scan sees literal calls and marked tables alike.
    for (const char* known : {"OK", "Error_Prompt", "Stop_Operation", "Monday", "s", "login_failed",
                              "Maximum video connections, don't allow new links"})
        EXPECT_TRUE(keys.count(known)) << known;
    for (const char* file : {"en.txt", "zh_CN.txt"}) {
        ASSERT_EQ(KIV_InitLanguage((kBundle + "/" + file).c_str()), 1) << file;
        const char* absent = "(absent)";
        for (const auto& [key, where] : keys) {
            const char* text = KIV_TS(key.c_str(), absent);
            EXPECT_NE(text, absent) << "\"" << key << "\" (" << where << ") is missing from " << file;
            if (text != absent) {
                EXPECT_NE(std::string(text), "") << key << " in " << file;
            }
        }
    }
}

TEST_F(BundleTexts, LanguageFilesHoldTheSameKeysOnce) {
    const auto en = FileKeys(kBundle + "/en.txt");
    const auto zh = FileKeys(kBundle + "/zh_CN.txt");
    EXPECT_EQ(std::set<std::string>(en.begin(), en.end()), std::set<std::string>(zh.begin(), zh.end()));
    EXPECT_EQ(std::set<std::string>(en.begin(), en.end()).size(), en.size()) << "a key repeats in en.txt";
    EXPECT_EQ(std::set<std::string>(zh.begin(), zh.end()).size(), zh.size()) << "a key repeats in zh_CN.txt";
    for (const char* file : {"en.txt", "zh_CN.txt"})
        EXPECT_TRUE(shell_common::IsValidUtf8(ReadAll(kBundle + "/" + file))) << file;
    ASSERT_EQ(KIV_InitLanguage((kBundle + "/zh_CN.txt").c_str()), 1);
    EXPECT_STREQ(KIV_TS("OK", nullptr), "确定");
}

TEST_F(BundleTexts, ErrorMessagesExistInEveryLanguageFolder) {
    auto errors = platform::ReadPlistFile(kBundle + "/Error.strings");
    ASSERT_TRUE(errors && errors->type() == platform::PValue::Type::Dict);
    ASSERT_FALSE(errors->AsDict().empty());
    std::map<std::string, platform::PValue> tables;
    for (const char* folder : {"en", "zh-Hans-CN", "zh-Hans"}) {
        auto t = platform::ReadPlistFile(kBundle + "/" + folder + ".lproj/Localizable.strings");
        ASSERT_TRUE(t && t->type() == platform::PValue::Type::Dict) << folder;
        tables[folder] = *t;
    }
    for (const auto& [code, message] : errors->AsDict()) {
        EXPECT_EQ(std::to_string(shell_common::IntValue(code)), code) << "not a code: " << code;
        ASSERT_EQ(message.type(), platform::PValue::Type::String) << code;
        for (const auto& [folder, table] : tables) {
            const platform::PValue* text = table.Find(message.Bytes());
            EXPECT_TRUE(text && !text->Bytes().empty()) << code << " " << message.Bytes() << " in " << folder;
        }
    }
    // The language folders hold the same keys.
    auto keysOf = [](const platform::PValue& t) {
        std::set<std::string> k;
        for (const auto& [key, v] : t.AsDict()) k.insert(key);
        return k;
    };
    EXPECT_EQ(keysOf(tables["en"]), keysOf(tables["zh-Hans-CN"]));
    EXPECT_EQ(keysOf(tables["en"]), keysOf(tables["zh-Hans"]));
}

// The codes a screen can show: every code the SDK's error header names, each
// account request's hundred (a code of the request the table does not name
// shows its hundred's text), the device-list and info servers' codes, and
// the codes the screens pass literally. Each has its own entry in
// "Error.strings", whose texts the test above finds in every language.
TEST_F(BundleTexts, EveryCodeAScreenCanShowHasAnErrorText) {
    auto errors = platform::ReadPlistFile(kBundle + "/Error.strings");
    ASSERT_TRUE(errors && errors->type() == platform::PValue::Type::Dict);
    struct Source {
        std::string file;
        std::regex pattern;  // group 1: the code's digits, without the sign
        size_t atLeast;
    } sources[] = {
        {"/sdk/runtime/XErrors.h", std::regex(R"(constexpr int EE_\w+ = -(\d+);)"), 15},
        {"/sdk/account/AccountRequests.h", std::regex(R"(// Base (\d+))"), 20},
        {"/sdk/account/DevListRequests.cpp", std::regex(R"(return -(21\d{4});)"), 12},
        {"/sdk/account/Server.cpp", std::regex(R"(return -(200\d{3});)"), 5},
    };
    std::set<std::string> codes;
    for (const Source& src : sources) {
        const std::string text = ReadAll(kSource + src.file);
        size_t n = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), src.pattern);
             it != std::sregex_iterator(); ++it, ++n)
            codes.insert("-" + (*it)[1].str());
        EXPECT_GE(n, src.atLeast) << src.file << ": the pattern no longer finds the codes";
    }
    // (A call that brings its own message shows that one.)
    static const std::regex literal(R"(ShowNError\(\s*(-\d+)\s*[,)](?![^;]*std::string\())");
    for (const auto& e : fs::recursive_directory_iterator(kSource + "/app")) {
        if (!e.is_regular_file() || e.path().extension() != ".cpp") continue;
        const std::string text = ReadAll(e.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator();
             ++it)
            codes.insert((*it)[1].str());
    }
    for (const char* known : {"-210300", "-99993", "-213610", "-200003"})
        EXPECT_TRUE(codes.count(known)) << known;
    for (const std::string& code : codes) {
        const platform::PValue* message = errors->Find(code);
        EXPECT_TRUE(message && message->type() == platform::PValue::Type::String && !message->Bytes().empty())
            << "Error.strings has no text for " << code;
    }
}

}  // namespace

// The minute text ends every duration the screens write (a recording's length, a device's run time,
// a shutdown delay): in Chinese "分钟", as "40分" alone reads as a score or a price.
TEST_F(BundleTexts, DurationsReadAsDurationsInBothLanguages) {
    const struct {
        const char* file;
        long seconds;
        const char* shown;
    } cases[] = {
        {"zh_CN.txt", 2405, "40分钟5秒"},
        {"zh_CN.txt", 3600 + 2400 + 5, "1小时40分钟5秒"},
        {"en.txt", 2405, "40min5s"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(KIV_InitLanguage((kBundle + "/" + c.file).c_str()), 1);
        EXPECT_EQ(Extention::getDHMSStringWithIntNumber(c.seconds), c.shown) << c.file;
    }
}
