// The device hotspot screen against devemu: what it shows of the read,
// the name rules applied on every change, Save (nothing for an unchanged
// screen or before a good read, else the whole reply with "Enable" and
// "SSID" changed and "Keys" as read), and the write answers.
#include "app/settings/SettingsProbe.h"
#include "app/settings/WiFiSettingVC.h"
#include "app/shell/common/GUI.h"
#include "settings_fixture.h"
#include "support/screen_kit.h"

// Runs the hotspot screen against an emulated device, after a plain table test of the two name
// rules. Opening the screen starts the read under a blocking HUD, and OpenScreen() returns when
// that HUD goes away. The tests then type into the name field or tap the switch through the view
// tree, press Save, and look at the requests and at the setting the emulator holds. What Save does
// depends on that first read: the reply is kept, compared with the screen and sent back changed.
BRINDLE_PRIVATE_NETNS();

using namespace settings_test;
using namespace platform;

namespace {

TEST(WiFiNameRules, CjkRangeAndPattern) {
    // The CJK range leaves out both of its ends, but U+4E00 and U+9FFF still fail the pattern. The
    // last multi-byte text is U+1F600, in UTF-16 D83D and DE00, both above 9FFF. The pattern looks
    // at characters only and not at the prefix, so "Ab_09" passes.
    struct Case {
        std::string text;
        bool cjk, pattern;
    } cases[] = {
        {"zvjp_spt_s", false, true},
        {"zvjp_spt_ab-", false, false},
        {"zvjp_spt_\xE4\xB8\xAD", true, false},       // U+4E2D
        {"zvjp_spt_\xE4\xB8\x80", false, false},      // U+4E00, just below the range
        {"zvjp_spt_\xE4\xB8\x81", true, false},       // U+4E01
        {"zvjp_spt_\xE9\xBF\xBE", true, false},       // U+9FFE
        {"zvjp_spt_\xE9\xBF\xBF", false, false},      // U+9FFF, just above
        {"zvjp_spt_\xF0\x9F\x98\x80", false, false},  // outside the BMP: two surrogates
        {"Ab_09", false, true},
        {"", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WiFiSettingVC::includeChinese(c.text), c.cjk) << c.text;
        EXPECT_EQ(WiFiSettingVC::MatchesNamePattern(c.text), c.pattern) << c.text;
    }
}

// Holds the screen of the current case. OpenScreen() makes a new one each time, so a test can open
// the screen repeatedly, provided that the previous one was closed.
class WiFiSettingTest : public SettingsScreenTest {
protected:
    // Opens the screen and runs until the read is answered.
    void OpenScreen(bool expectGood = true) {
        screen = std::make_shared<WiFiSettingVC>();
        // Set before presenting, because the read is already under way when PresentViewController
        // returns, as the visible HUD shows.
        screen->setDevMac(kAddr);
        ASSERT_TRUE(opener->PresentViewController(screen, false));
        EXPECT_TRUE(ProgressHud::Shared().IsVisible());
        EXPECT_EQ(ProgressHud::Shared().Mask(), HudMask::Black);
        // The HUD goes away after a failed read too; HasConfig() then tells the two outcomes
        // apart.
        ASSERT_TRUE(RunUntil([&] { return !ProgressHud::Shared().IsVisible(); }));
        EXPECT_EQ(WiFiSettingProbe(*screen).HasConfig(), expectGood);
    }
    // Parses the newest write the emulator received. The caller owns the tree and has to delete
    // it; the result is null when nothing was written or the text is not JSON.
    cJSON* LastWrite() {
        auto w = Got(DEVPTL_CONFIG_SET_REQ);
        return w.empty() ? nullptr : cJSON_Parse(w.back().Text().c_str());
    }
    // The name field as the screen holds it, to type into.
    TextField& NameField() {
        return *screen_kit::Find<TextField>(*screen, WiFiSettingProbe(*screen).NameField());
    }
    std::shared_ptr<WiFiSettingVC> screen;
};

TEST_F(WiFiSettingTest, TheReadIsShownAndAnUnchangedSaveClosesWithoutWriting) {
    OpenScreen();
    EXPECT_EQ(Names(DEVPTL_CONFIG_GET_REQ), (std::vector<std::string>{"Frequent.Wifi"}));
    EXPECT_EQ(WiFiSettingProbe(*screen).NameField().Text(), "zvjp_spt_cam1");
    // The coloured part is the fixed prefix "zvjp_spt_", 9 characters long.
    EXPECT_EQ(WiFiSettingProbe(*screen).ShownName().colouredChars, 9u);
    EXPECT_EQ(WiFiSettingProbe(*screen).ShownName().colour, Color::RGB(98, 166, 216));
    EXPECT_TRUE(WiFiSettingProbe(*screen).WifiSwitch().On());
    EXPECT_EQ(WiFiSettingProbe(*screen).StateLabel().Text(), GUI::GUI_TS("Wifi_connected"));
    // Closed() is checked before the loop runs, so the screen has to close within the call.
    // Running the loop afterwards gives a stray write the chance to show up.
    screen->btnSaveClicked();
    EXPECT_TRUE(Closed());
    main.RunUntilIdle();
    EXPECT_TRUE(Got(DEVPTL_CONFIG_SET_REQ).empty());
}

TEST_F(WiFiSettingTest, SwitchingOffWritesTheWholeReplyWithEnableZeroAndKeysAsRead) {
    OpenScreen();
    // The tap goes to the switch itself, so its change handling runs as it does for a user.
    screen_kit::Find(*screen, WiFiSettingProbe(*screen).WifiSwitch())->Tap(Point{1, 1});
    screen->btnSaveClicked();
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_CONFIG_SET_REQ, 1, 30000));
    // Receiving the request and storing it are separate steps, so the test also waits until the
    // emulator's copy shows the new value.
    ASSERT_TRUE(RunUntil([&] {
        std::string stored;
        return emu->GetConfig("Frequent.Wifi", &stored) && stored.find("\"Enable\":0") != std::string::npos;
    }));
    cJSON* sent = LastWrite();
    ASSERT_TRUE(sent);
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(sent, "Name")), "Frequent.Wifi");
    EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(sent, "Ret")), 100) << "written back as read";
    cJSON* want = cJSON_Parse(R"({"Channel":6,"Enable":0,"Keys":"k3ys-Secret","SSID":"zvjp_spt_cam1"})");
    // cJSON_Compare ignores the order of object members but fails on a missing or extra one, so
    // "Channel" and "Keys" must have come back unchanged. The last argument makes key names
    // case-sensitive.
    EXPECT_TRUE(cJSON_Compare(cJSON_GetObjectItem(sent, "Frequent.Wifi"), want, true));
    cJSON_Delete(want);
    cJSON_Delete(sent);
    // A written change stays on screen; Save again with nothing new closes.
    main.RunUntilIdle();
    EXPECT_FALSE(Closed());
    screen->btnSaveClicked();
    EXPECT_TRUE(Closed());
    // The count is still 1: after the accepted write the screen compares with the new values, so
    // the second Save has nothing to send.
    EXPECT_EQ(Got(DEVPTL_CONFIG_SET_REQ).size(), 1u);
}

TEST_F(WiFiSettingTest, EveryChangeOfTheNameIsCheckedAndABadOneResetToThePrefix) {
    OpenScreen();
    // The steps build on each other, each starting from the text the last one left. The prefix
    // takes 9 of the 13 characters, so "ab1s" just fits and one more resets the name. "ab-" makes
    // only 12 characters, so it fails for the hyphen and not for the length.
    struct Step {
        const char* what;
        int deletes;
        std::string insert;
        std::string text;
        const char* alert;  // "" for none
    } steps[] = {
        {"delete the four free characters", 4, "", "zvjp_spt_", ""},
        {"delete a character of the prefix", 1, "", "zvjp_spt_", ""},
        {"four letters and digits: 13 characters", 0, "ab1s", "zvjp_spt_ab1s", ""},
        {"a fifth character", 0, "x", "zvjp_spt_", "No_more_13_bits"},
        {"a hyphen", 0, "ab-", "zvjp_spt_", "WiFi_Name_Limit_Tips"},
        {"a CJK ideograph", 0, "a\xE4\xB8\xAD", "zvjp_spt_", "WiFi_Name_Limit_Tips"},
        {"the literal s", 0, "s", "zvjp_spt_s", ""},
    };
    for (const Step& s : steps) {
        for (int i = 0; i < s.deletes; ++i) NameField().DeleteBackward();
        // The text goes in as one change, so the rules see the whole insertion at once and not
        // character by character.
        if (!s.insert.empty()) NameField().InsertText(s.insert);
        EXPECT_EQ(WiFiSettingProbe(*screen).NameField().Text(), s.text) << s.what;
        auto alert = TopAlert();
        EXPECT_EQ(alert ? alert->Message() : "", std::string(*s.alert ? GUI::GUI_TS(s.alert) : "")) << s.what;
        if (alert) {
            EXPECT_EQ(alert->Title(), "");
            alert->PressButton(0);
        }
        // Resetting the name changes the field again; the run shows that this does not raise a
        // second alert.
        main.RunUntilIdle();
        EXPECT_FALSE(TopAlert()) << s.what;
    }
    EXPECT_EQ(WiFiSettingProbe(*screen).ShownName().text, "zvjp_spt_s");
    EXPECT_EQ(WiFiSettingProbe(*screen).ShownName().colouredChars, 9u);
}

TEST_F(WiFiSettingTest, WriteAnswers) {
    struct Case {
        const char* what;
        bool refuse, dropAfter;
        bool closes;
    } cases[] = {
        {"refused", true, false, true},
        {"accepted, then the device drops the link", false, true, false},
    };
    for (const Case& c : cases) {
        // Makes the emulator answer writes with code 102, while reads still succeed, so the screen
        // opens normally.
        if (c.refuse) emu->SetRet(DEVPTL_CONFIG_SET_REQ, 102);
        emu->SetDropAfter(c.dropAfter ? DEVPTL_CONFIG_SET_REQ : -1);
        OpenScreen();
        // Swaps the last character, so cam1 becomes camx. The second case relies on the refused
        // write not having been stored: if the device already held camx, the name would be
        // unchanged and Save would send nothing.
        NameField().DeleteBackward();
        NameField().InsertText("x");
        EXPECT_EQ(WiFiSettingProbe(*screen).NameField().Text(), "zvjp_spt_camx");
        // Requests add up over both cases, so the wait below counts from here. The closed links
        // are likewise counted before Save, or a quick drop could be missed.
        const size_t before = Got(DEVPTL_CONFIG_SET_REQ).size();
        const int closed = emu->ClosedLinkCount();
        screen->btnSaveClicked();
        ASSERT_TRUE(emu->WaitForRequests(DEVPTL_CONFIG_SET_REQ, before + 1, 30000)) << c.what;
        if (c.closes) {
            ASSERT_TRUE(RunUntil([&] { return Closed(); })) << c.what;
            EXPECT_FALSE(TopAlert()) << "closed without a message";
        } else {
            ASSERT_TRUE(emu->WaitForClosedLinks(closed + 1, 30000));
            // The new name in the emulator proves that the write was accepted before the link went
            // down.
            ASSERT_TRUE(RunUntil([&] {
                std::string stored;
                return emu->GetConfig("Frequent.Wifi", &stored) &&
                       stored.find("zvjp_spt_camx") != std::string::npos;
            }));
            // Lets the screen take in the lost link before the test checks that it stayed open
            // with no HUD.
            main.RunUntilIdle();
            EXPECT_FALSE(Closed()) << c.what;
            EXPECT_FALSE(ProgressHud::Shared().IsVisible());
            screen->btnBackClicked();
            ASSERT_TRUE(Closed());
        }
        // Both settings are undone so that they do not affect the next case's read and write.
        emu->ClearRet(DEVPTL_CONFIG_SET_REQ);
        emu->SetDropAfter(-1);
    }
}

TEST_F(WiFiSettingTest, AFailedReadIsShownAndSaveDoesNothing) {
    // With the setting gone from the emulator, the read is answered with an error, so the screen
    // has no reply to change and send back.
    emu->EraseConfig("Frequent.Wifi");
    OpenScreen(false);
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Message(), GUI::GUI_TS("Get_Failed"));
    TopAlert()->DismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(WiFiSettingProbe(*screen).StateLabel().Text(), GUI::GUI_TS("unConnected"));
    EXPECT_FALSE(WiFiSettingProbe(*screen).WifiSwitch().On());
    // The tap makes the screen differ from what it first showed, so Save doing nothing comes from
    // the missing read and not from an unchanged screen, which would have closed.
    screen_kit::Find(*screen, WiFiSettingProbe(*screen).WifiSwitch())->Tap(Point{1, 1});
    screen->btnSaveClicked();
    main.RunUntilIdle();
    EXPECT_FALSE(Closed());
    EXPECT_TRUE(Got(DEVPTL_CONFIG_SET_REQ).empty());
}

}  // namespace
