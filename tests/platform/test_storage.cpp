// Sandbox folders, bundle, user defaults, property lists and the keyed
// archive.
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/PList.h"
#include "platform/Storage.h"
#include "tests/platform/PlatformFixture.h"

using namespace platform;
using platform_test::PlatformTest;

namespace {

unsigned ModeOf(const std::string& p) {
    return static_cast<unsigned>(support::FileMode(p));
}

void WriteText(const std::string& path, const std::string& text) {
    support::WriteFile(path, text);
}

PValue Sample() {
    return PValue(PValue::Dict{
        {"name", "Kamera 1"},
        {"count", -5},
        {"big", int64_t{1} << 40},
        {"ratio", 0.25},
        {"on", true},
        {"blob", PValue::Data(std::string("\0\x01\xff", 3))},
        {"list", PValue(PValue::Array{1, "two", PValue(PValue::Dict{{"k", false}})})},
    });
}

// What Python's plistlib reads from a list file: the repr of each member of
// the top dictionary as "key=<repr>" lines, or "error" when it refuses it.
std::string PythonReads(const std::string& path) {
    const std::string cmd = std::string("'") + PYTHON3 +
                            "' -c 'import plistlib,sys\n"
                            "try:\n"
                            "  d=plistlib.load(open(sys.argv[1],\"rb\"))\n"
                            "  [print(ascii(k)+\"=\"+ascii(d[k])) for k in sorted(d)]\n"
                            "except Exception:\n"
                            "  print(\"error\")' '" +
                            path + "'";
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, f)) out += buf;
        pclose(f);
    }
    return out;
}

}  // namespace

class StorageTest : public PlatformTest {
protected:
    std::string BundlePath() override {
        std::string b = root_ + "/bundle";
        MakeDirs(b + "/en.lproj");
        MakeDirs(b + "/zh-Hans-CN.lproj");
        WritePlistFile(b + "/Info.plist", PValue(PValue::Dict{{"CFBundleIdentifier", "com.example.brindle"},
                                                              {"CFBundleVersion", "2.3"}}));
        WriteText(b + "/en.txt", "UserName=User name\n");
        WritePlistFile(b + "/Error.strings", PValue(PValue::Dict{{"-10005", "Login timed out"}}));
        WritePlistFile(b + "/zh-Hans-CN.lproj/Localizable.strings", PValue(PValue::Dict{{"OK", "好"}}));
        WritePlistFile(b + "/en.lproj/Localizable.strings", PValue(PValue::Dict{{"OK", "Okay"}}));
        return b;
    }
    std::vector<std::string> Languages() override { return {"zh-Hans-CN", "en"}; }
};

TEST_F(StorageTest, SandboxHoldsItsFoldersOwnerOnly) {
    Sandbox& s = Sandbox::Current();
    ASSERT_TRUE(s.ok());
    for (const std::string& d : {s.Root(), s.Documents(), s.Library(), s.Caches(), s.Preferences(), s.Tmp()})
        EXPECT_EQ(ModeOf(d), 0700u) << d;
    EXPECT_EQ(s.Caches(), s.Root() + "/Library/Caches");
}

TEST_F(StorageTest, BundleGivesInfoResourcesAndLanguageTables) {
    Bundle& b = Bundle::Main();
    EXPECT_EQ(b.Identifier(), "com.example.brindle");
    EXPECT_EQ(b.Version(), "2.3");
    EXPECT_EQ(b.PathForResource("en", "txt"), b.Path() + "/en.txt");
    EXPECT_EQ(b.PathForResource("zh_CN", "txt"), "");
    EXPECT_EQ(b.PathForResource("Localizable", "strings", "en"), b.Path() + "/en.lproj/Localizable.strings");
    EXPECT_EQ(b.PathForResource("../bundle/en", "txt"), "");  // never outside the bundle
    EXPECT_EQ(b.PathForResource("Info", "plist", ".."), "");
    EXPECT_EQ(b.Localizations(), (std::vector<std::string>{"en", "zh-Hans-CN"}));
    EXPECT_EQ(b.LocalizedString("OK", "", "", "zh-Hans-CN"), "好");
    EXPECT_EQ(b.LocalizedString("OK", "", "", "en"), "Okay");
    EXPECT_EQ(b.LocalizedString("Cancel", "", "", "en"), "Cancel");  // the key itself
    EXPECT_EQ(b.LocalizedString("Cancel", "Abbrechen", "", "fr"), "Abbrechen");
    auto errors = ReadPlistFile(b.PathForResource("Error", "strings"));
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->Find("-10005")->AsString(), "Login timed out");
}

TEST_F(StorageTest, UserDefaultsSynchronizeAtomicallyOwnerOnlyAndReadBack) {
    UserDefaults& d = UserDefaults::Standard();
    EXPECT_EQ(d.File(), Sandbox::Current().Preferences() + "/com.example.brindle.plist");
    // The registration domain answers what was never set.
    ASSERT_EQ(d.ArrayForKey("AppleLanguages").size(), 2u);
    EXPECT_EQ(d.ArrayForKey("AppleLanguages")[0].AsString(), "zh-Hans-CN");

    d.SetBool("everLaunched", true);
    d.SetInteger("iponeVersion", 3);
    d.SetString("MZ_REMEMBER_USER_PASSWORD", "NO");
    d.SetString("LOGIN_NAME", "anna");
    d.SetObject("AppleLanguages", PValue(PValue::Array{"en"}));
    d.Remove("LOGIN_NAME");
    EXPECT_FALSE(d.StringForKey("LOGIN_NAME"));
    EXPECT_FALSE(d.BoolForKey("MZ_REMEMBER_USER_PASSWORD"));  // the text "NO"
    EXPECT_EQ(d.IntegerForKey("missing"), 0);
    ASSERT_TRUE(d.Synchronize());
    EXPECT_EQ(ModeOf(d.File()), 0600u);

    UserDefaults again(d.File(), {});
    EXPECT_TRUE(again.BoolForKey("everLaunched"));
    EXPECT_EQ(again.IntegerForKey("iponeVersion"), 3);
    EXPECT_EQ(again.StringForKey("iponeVersion"), "3");
    EXPECT_EQ(again.ArrayForKey("AppleLanguages")[0].AsString(), "en");
    EXPECT_FALSE(again.ObjectForKey("LOGIN_NAME").IsNone() == false);
}

TEST_F(StorageTest, FailedSynchronizeKeepsTheValuesAndTheOldFile) {
    const std::string file = root_ + "/prefs.plist";
    UserDefaults d(file, {});
    d.SetInteger("a", 1);
    ASSERT_TRUE(d.Synchronize());
    ::chmod(file.c_str(), 0644);
    d.SetInteger("a", 2);
    // A folder in the file's place: the rename fails, nothing is half written.
    std::string moved = file + ".old";
    ASSERT_EQ(::rename(file.c_str(), moved.c_str()), 0);
    ASSERT_TRUE(MakeDirs(file + "/x"));
    EXPECT_FALSE(d.Synchronize());
    EXPECT_EQ(d.IntegerForKey("a"), 2);
    ASSERT_EQ(::rmdir((file + "/x").c_str()), 0);
    ASSERT_EQ(::rmdir(file.c_str()), 0);
    ASSERT_TRUE(d.Synchronize());  // still dirty, written now
    EXPECT_EQ(UserDefaults(file, {}).IntegerForKey("a"), 2);
    EXPECT_EQ(ModeOf(file), 0600u);
}

TEST_F(StorageTest, PlistsRoundTripInXmlAndBinary) {
    PValue v = Sample();
    auto x = ParsePlist(ToXmlPlist(v));
    ASSERT_TRUE(x);
    EXPECT_EQ(*x, v);
    auto b = ParsePlist(ToBinaryPlist(v));
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, v);
    EXPECT_EQ(x->Find("count")->AsInt(), -5);

    const std::string path = root_ + "/list.plist";
    ASSERT_TRUE(WritePlistFile(path, PValue(PValue::Array{PValue(PValue::Dict{{"UserName", "a"}})})));
    auto back = ReadPlistFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->AsArray()[0].Find("UserName")->AsString(), "a");

    for (const std::string& bad :
         {std::string(""), std::string("not a plist"), std::string("bplist00\x01\x02", 10),
          std::string("<plist><dict><key>a</key></plist>")})
        EXPECT_FALSE(ParsePlist(bad)) << bad;
    EXPECT_FALSE(ReadPlistFile(root_ + "/missing.plist"));
}

// A binary list with a text or a key holding a NUL (a damaged file) is
// refused instead of ending the program; the same list without the NUL
// reads.
TEST_F(StorageTest, BinaryTextsWithANulAreRefused) {
    // {"ab": "cd"} with the key and the value as UTF-16 texts of 2 units.
    auto list = [](const std::string& key, const std::string& value) {
        std::string bin("bplist00", 8);
        bin += std::string("\xD1\x01\x02", 3);  // a dictionary of 1 pair: key object 1, value object 2
        bin += "\x62" + key + "\x62" + value;   // at 11 and 16
        bin += std::string("\x08\x0B\x10", 3);  // the offset table, at 21
        bin += std::string(6, '\0') + '\x01' + '\x01';
        for (uint64_t v : {uint64_t{3}, uint64_t{0}, uint64_t{21}})
            for (int i = 7; i >= 0; --i) bin += static_cast<char>((v >> (8 * i)) & 0xFF);
        return bin;
    };
    const std::string ab("\0a\0b", 4), cd("\0c\0d", 4), nul("\0a\0\0", 4);
    auto good = ParsePlist(list(ab, cd));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->Find("ab")->AsString(), "cd");
    EXPECT_FALSE(ParsePlist(list(nul, cd)));
    EXPECT_FALSE(ParsePlist(list(ab, nul)));
}

TEST_F(StorageTest, KeyedArchiveOfPlainRecordsRoundTripsAndRejectsOtherBytes) {
    std::vector<ArchivedRecord> recs{{"AlarmInformation", {{"alert", "Motion"}, {"uuid", "abc123"}}},
                                     {"AlarmInformation", {{"alert", ""}, {"count", 3}}}};
    std::string bytes = ArchiveRecords(recs);
    auto back = UnarchiveRecords(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, recs);
    auto empty = UnarchiveRecords(ArchiveRecords({}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    EXPECT_FALSE(UnarchiveRecords("garbage"));
    EXPECT_FALSE(UnarchiveRecords(ToBinaryPlist(Sample())));
    PValue wrong(PValue::Dict{
        {"$archiver", "BrindleKeyedArchive"},
        {"$version", 1},
        {"$objects", PValue(PValue::Array{PValue(PValue::Dict{{"$class", "X"}, {"fields", 5}})})}});
    EXPECT_FALSE(UnarchiveRecords(ToBinaryPlist(wrong)));
}

// Texts that are no UTF-8 (a device's GB 2312 name, a NUL inside) are kept
// as data with their bytes, so both forms read back what was written and
// other readers take the file; UTF-8 texts stay texts.
TEST_F(StorageTest, TextsThatAreNoUtf8ReadBackWithTheirBytes) {
    const std::string gb("\xC9\xE8\xB1\xB8 cam", 8);  // GB 2312 for "device", then " cam"
    const std::string nul("a\0b", 3);
    const std::string cut("caf\xC3", 4);    // a sequence cut short
    const std::string over("\xC0\xAF", 2);  // an overlong '/'
    const PValue v(PValue::Dict{{"gb", gb},
                                {"nul", nul},
                                {"cut", cut},
                                {"over", over},
                                {"zh", "\xE5\xA5\xBD"},
                                {"emoji", "\xF0\x9F\x98\x80"},
                                {"plain", "Kamera 1"}});
    for (int binary = 0; binary < 2; ++binary) {
        SCOPED_TRACE(binary);
        const std::string path = root_ + (binary ? "/list.bin" : "/list.plist");
        ASSERT_TRUE(WriteFileAtomically(path, binary ? ToBinaryPlist(v) : ToXmlPlist(v)));
        auto back = ReadPlistFile(path);
        ASSERT_TRUE(back);
        for (const auto& [key, value] : v.AsDict()) {
            SCOPED_TRACE(key);
            const PValue* got = back->Find(key);
            ASSERT_TRUE(got);
            EXPECT_EQ(got->AsString(), value.Bytes());
            EXPECT_EQ(got->type(), IsUtf8Text(value.Bytes()) ? PValue::Type::String : PValue::Type::Data);
        }
        EXPECT_EQ(PythonReads(path),
                  "'cut'=b'caf\\xc3'\n"
                  "'emoji'='\\U0001f600'\n"
                  "'gb'=b'\\xc9\\xe8\\xb1\\xb8 cam'\n"
                  "'nul'=b'a\\x00b'\n"
                  "'over'=b'\\xc0\\xaf'\n"
                  "'plain'='Kamera 1'\n"
                  "'zh'='\\u597d'\n");
    }

    // Through the user defaults and the keyed archive as the screens store names.
    const std::string file = root_ + "/prefs.plist";
    {
        UserDefaults d(file, {});
        d.SetObject("DeviceName", PValue(gb));
        d.SetObject("Archive", PValue::Data(ArchiveRecords({{"Device", {{"deviceName", gb}}}})));
        ASSERT_TRUE(d.Synchronize());
    }
    UserDefaults again(file, {});
    EXPECT_EQ(again.ObjectForKey("DeviceName").AsString(), gb);
    EXPECT_EQ(again.StringForKey("DeviceName"), gb);
    auto recs = UnarchiveRecords(again.ObjectForKey("Archive").Bytes());
    ASSERT_TRUE(recs);
    ASSERT_EQ(recs->size(), 1u);
    EXPECT_EQ(recs->at(0).fields.at("deviceName").AsString(), gb);

    // A key must be a text: stray bytes become U+FFFD and the list stays readable.
    auto keyed = ParsePlist(ToBinaryPlist(PValue(PValue::Dict{{gb, 1}})));
    ASSERT_TRUE(keyed);
    ASSERT_EQ(keyed->AsDict().size(), 1u);
    // C9 starts no sequence here; E8 B1 B8 happens to be one.
    EXPECT_EQ(keyed->AsDict().begin()->first, "\xEF\xBF\xBD\xE8\xB1\xB8 cam");
}

// A binary list refers to its objects by number and the reader makes a value
// per reference: 200 bytes whose arrays each refer twice to the next stand
// for a billion values. Such a list is refused at once; lists as the writers
// make them, where many records share their keys and values, still read.
TEST_F(StorageTest, BinaryListsThatStandForFarMoreValuesThanBytesAreRefused) {
    auto chain = [](int levels) {
        std::string objects;
        std::vector<uint16_t> offsets;
        std::string bin("bplist00", 8);
        for (int i = 0; i < levels; ++i) {
            offsets.push_back(static_cast<uint16_t>(bin.size()));
            bin += '\xA2';
            bin += static_cast<char>(i + 1);
            bin += static_cast<char>(i + 1);
        }
        offsets.push_back(static_cast<uint16_t>(bin.size()));
        bin += std::string("\x10\x00", 2);
        const uint64_t table = bin.size();
        for (uint16_t o : offsets) bin += {static_cast<char>(o >> 8), static_cast<char>(o & 0xFF)};
        bin += std::string(6, '\0') + '\x02' + '\x01';
        for (uint64_t v : {uint64_t{offsets.size()}, uint64_t{0}, table})
            for (int i = 7; i >= 0; --i) bin += static_cast<char>((v >> (8 * i)) & 0xFF);
        return bin;
    };
    auto small = ParsePlist(chain(3));  // 2 x 2 x 2 values
    ASSERT_TRUE(small);
    EXPECT_EQ(small->AsArray().size(), 2u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ParsePlist(chain(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    PValue::Array many;
    for (int i = 0; i < 2000; ++i) many.push_back(PValue(PValue::Dict{{"uuid", "abc"}, {"count", 1}}));
    auto back = ParsePlist(ToBinaryPlist(PValue(many)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->AsArray().size(), 2000u);
    std::vector<ArchivedRecord> recs(500, ArchivedRecord{"AlarmInformation", {{"alert", ""}, {"count", 3}}});
    auto archived = UnarchiveRecords(ArchiveRecords(recs));
    ASSERT_TRUE(archived);
    EXPECT_EQ(archived->size(), 500u);
}

// A preferences file that does not read (cut short, damaged) is set aside
// whole; the defaults start empty and the next write does not replace it.
TEST_F(StorageTest, UnreadableDefaultsAreSetAsideNotOverwritten) {
    const std::string file = root_ + "/prefs.plist";
    const std::string whole = ToXmlPlist(PValue(PValue::Dict{{"DeviceName", "door"}, {"count", 3}}));
    for (const std::string& bytes : {whole.substr(0, whole.size() / 2), ToXmlPlist(PValue(PValue::Array{1})),
                                     std::string("bplist00\x01", 9)}) {
        ::unlink((file + ".unreadable").c_str());
        WriteText(file, bytes);
        UserDefaults d(file, {});
        EXPECT_TRUE(d.ObjectForKey("DeviceName").IsNone());
        d.SetString("DeviceName", "yard");
        ASSERT_TRUE(d.Synchronize());
        EXPECT_EQ(support::ReadFile(file + ".unreadable"), bytes);
        EXPECT_EQ(UserDefaults(file, {}).StringForKey("DeviceName"), "yard");
    }
}
