// GUI: translation through the SDK's language table, SDK text conversion
// (GB 18030 fixtures made by the iconv tool), autoreleased C texts on the
// main loop, Chinese-character test, the capture sound, and app-wide
// notifications with their NSMessage.
#include <cstring>
#include <set>

#include "ShellFixture.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "platform/Autorelease.h"
#include "platform/Notifications.h"
#include "platform/Sound.h"
#include "platform/Storage.h"

namespace {

using shell_test::ShellTest;

class Gui : public ShellTest {};

TEST_F(Gui, TranslationMissingKeysAndDefaults) {
    LoadLanguage("OK=Fine\nError_Prompt=Oops\nblank=\n");
    EXPECT_EQ(GUI::GUI_TS("OK"), "Fine");
    EXPECT_EQ(GUI::GUI_TS("missing key"), "missing key");
    EXPECT_EQ(GUI::GUI_TS("blank"), "");
    EXPECT_EQ(GUI::GUI_TS(nullptr), "");

    EXPECT_EQ(GUI::GUI_TS2("OK", "other"), "Fine");
    EXPECT_EQ(GUI::GUI_TS2("missing", "the default"), "the default");
    EXPECT_EQ(GUI::GUI_TS2("missing", nullptr), "missing");
    EXPECT_EQ(GUI::GUI_TS2("missing", ""), "");
}

TEST_F(Gui, TranslationsInAChineseCodePageAreConverted) {
    const std::string gb = GB18030Of("设备离线");
    ASSERT_FALSE(gb.empty());
    LoadLanguage("Device_not_online=" + gb + "\n");
    EXPECT_EQ(GUI::GUI_TS("Device_not_online"), "设备离线");
}

TEST_F(Gui, ToNSStrTriesUtf8ThenGB18030) {
    // Device names of older devices come in GB 18030, which is not UTF-8.
    const std::string names[] = {"摄像机", "客厅 Camera 1", "设备😀", "é·中"};
    for (const std::string& name : names) {
        const std::string gb = GB18030Of(name);
        ASSERT_FALSE(gb.empty()) << name;
        ASSERT_NE(gb, name);
        EXPECT_EQ(GUI::ToNSStr(gb.c_str()), name) << name;
        EXPECT_EQ(GUI::ToNSStr(name.c_str()), name) << name;  // UTF-8 wins when it is valid
    }
    // "设备" is valid in both encodings: UTF-8 is taken.
    const std::string both = "设备";
    EXPECT_EQ(GUI::ToNSStr(both.c_str()), both);

    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"", ""},
        {"plain ASCII", "plain ASCII"},
        {"\xFF\xFE\x41", ""},  // neither encoding
        {"abc\xC9", ""},       // a GB 18030 lead byte at the end, invalid UTF-8
        {"\xEF\xBB\xBF", ""},  // UTF-8 leaves nothing; not GB 18030 either
        {"\xEF\xBB\xBF"
         "abc",
         "abc"},             // the byte-order mark is dropped
        {"\xC0\xAF", "蜡"},  // overlong UTF-8, but a GB 18030 character
    };
    for (const Case& c : cases) EXPECT_EQ(GUI::ToNSStr(c.in), c.want) << c.in;
    EXPECT_EQ(GUI::ToNSStr(nullptr), "");
}

TEST_F(Gui, GB18030Encoding) {
    const std::string text = "客厅摄像机 1";
    const std::string gb = GB18030Of(text);
    auto data = GUI::UTF8StrToGBKData(text);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, gb);
    EXPECT_STREQ(GUI::getGBKWithString(text, true), gb.c_str());
    EXPECT_STREQ(GUI::getGBKWithString(text, false), text.c_str());
    EXPECT_FALSE(GUI::UTF8StrToGBKData("bad \xFF"));
    EXPECT_EQ(GUI::getGBKWithString("bad \xFF", true), nullptr);
}

TEST_F(Gui, AutoCopiedTextsLiveUntilTheTurnEnds) {
    const size_t before = platform::AutoreleasedCount();
    std::string seen[3];
    size_t held = 0;
    platform::RunLoop::Main().Post([&] {
        const char* a = GUI::AutoCopyUTF8Str("客厅");
        const char* b = GUI::AutoCopyUTF8Str("Camera", true);
        const char* c = GUI::AutoCopyUTF8Str("x", false, true);
        held = platform::AutoreleasedCount();
        // Still intact after more work in the same turn.
        for (int i = 0; i < 100; ++i) GUI::AutoCopyUTF8Str(std::string(64, 'z'));
        seen[0] = a, seen[1] = b, seen[2] = c;
    });
    clock_->RunUntilIdle();
    EXPECT_EQ(seen[0], "客厅");
    EXPECT_EQ(seen[1], "Camera");
    EXPECT_EQ(seen[2], "x");
    EXPECT_EQ(held, before + 3);
    EXPECT_EQ(platform::AutoreleasedCount(), before);  // released with the turn
}

TEST(Chinese, RangeIsU4E01ToU9FFE) {
    struct Case {
        const char* text;
        bool want;
    } cases[] = {
        {"", false},           {"abc 123", false}, {"\u4E00", false},  // the first ideograph does not count
        {"\u9FFF", false},     {"\u4E01", true},   {"\u9FFE", true},  {"a\u4E00b\u6C49", true},
        {"\U00020000", false},  // outside the BMP: surrogate units
        {"\u3400", false},      // extension A
        {"\xE4\xB8", false},    // a cut sequence
    };
    for (const Case& c : cases) EXPECT_EQ(GUI::IsChinese(c.text), c.want) << c.text;
}

TEST_F(Gui, CaptureSoundPlaysTheBundleFile) {
    GUI::effect(0);  // the bundle has no sound yet
    EXPECT_TRUE(platform::SystemSounds::Shared().Played().empty());
    ASSERT_TRUE(platform::MakeDirs(root_ + "/bundle"));
    ASSERT_TRUE(platform::WriteFileAtomically(root_ + "/bundle/capture.wav", "RIFF"));
    GUI::effect(7);
    GUI::effect(8);
    auto played = platform::SystemSounds::Shared().Played();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0], root_ + "/bundle/capture.wav");
}

struct FakeRecord {
    char Devmac[64];
    int nType;
};

TEST_F(Gui, MessagesArePostedSynchronouslyAndReleasedAfterThePost) {
    auto& center = platform::NotificationCenter::Default();
    struct Seen {
        int p1 = -1, p2 = -1;
        const void* obj = nullptr;
        bool nsObj = true, strParam = true, objId = true;
        std::string firstMac;
    } seen;
    std::weak_ptr<NSMessage> weak;
    center.AddObserver(this, AppNotification::kNFDevListUpdate, [&](const platform::Notification& n) {
        auto m = NSMessage::From(n);
        ASSERT_TRUE(m);
        seen.p1 = m->param1, seen.p2 = m->param2, seen.obj = m->obj;
        seen.nsObj = m->nsObj != nullptr, seen.strParam = m->strParam.has_value(),
        seen.objId = m->objId != nullptr;
        // The records are read during the post, while their owner holds them.
        seen.firstMac = static_cast<const FakeRecord*>(m->obj)[0].Devmac;
        weak = m;
    });
    bool posted = false;
    {
        auto records = std::make_unique<FakeRecord[]>(2);
        std::strcpy(records[0].Devmac, "abc123");
        GUI::SendMessag(AppNotification::kNFDevListUpdate, records.get(), 2);
        posted = seen.p1 == 2;  // the observer ran before the call returned
        EXPECT_EQ(seen.obj, records.get());
    }
    EXPECT_TRUE(posted);
    EXPECT_EQ(seen.p2, 0);
    EXPECT_FALSE(seen.nsObj);
    EXPECT_FALSE(seen.strParam);
    EXPECT_FALSE(seen.objId);
    EXPECT_EQ(seen.firstMac, "abc123");
    EXPECT_TRUE(weak.expired());  // nobody kept the message

    // An observer that keeps the message keeps it alive.
    std::shared_ptr<NSMessage> kept;
    center.AddObserver(&kept, "CheckAccountType",
                       [&](const platform::Notification& n) { kept = NSMessage::From(n); });
    GUI::SendMessag(AppNotification::kCheckAccountType, 5, 9);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->param1, 5);
    EXPECT_EQ(kept->param2, 9);
    EXPECT_EQ(kept->obj, nullptr);
    GUI::SendMessag(AppNotification::kCheckAccountType, 3);
    EXPECT_EQ(kept->param1, 3);
    EXPECT_EQ(kept->param2, 0);
    int x = 0;
    GUI::SendMessag(AppNotification::kCheckAccountType, &x, 1, 2);
    EXPECT_EQ(kept->obj, &x);
    EXPECT_EQ(kept->param2, 2);
    center.RemoveObserver(this);
    center.RemoveObserver(&kept);

    // A notification without an NSMessage has none.
    center.AddObserver(this, "", [&](const platform::Notification& n) { EXPECT_FALSE(NSMessage::From(n)); });
    center.Post(AppNotification::kDeviceDisconnect);
    center.Post(AppNotification::kSocketOffLineInfo, std::string("SN1"));
    center.RemoveObserver(this);
}

TEST(NotificationNames, AppWideNamesAreDistinctAndNotReserved) {
    std::set<std::string> wide(std::begin(AppNotification::kAppWideNames),
                               std::end(AppNotification::kAppWideNames));
    EXPECT_EQ(wide.size(), std::size(AppNotification::kAppWideNames));
    std::set<std::string> local;
    for (const char* n : AppNotification::kReservedLocalNames) {
        EXPECT_TRUE(local.insert(n).second) << n;
        EXPECT_FALSE(wide.count(n)) << n;
    }
    EXPECT_TRUE(wide.count("NFDevListUpdate"));
    EXPECT_TRUE(wide.count("MZImageCached"));
}

}  // namespace
