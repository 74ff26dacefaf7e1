// The device password screen against devemu: the exact change sent for a
// right old password (the device's own hash of it), the next login with
// the new password, the refusals before any request, the check against the
// first listed user only, and answers that refuse the change. Passwords and
// their hashes never reach the log.
#include "app/settings/SetPasswordViewController.h"
#include "app/settings/SettingsProbe.h"
#include "app/shell/common/GUI.h"
#include "settings_fixture.h"
#include "support/LogLines.h"
#include "support/screen_kit.h"

// Types passwords into the screen, presses Save and checks the two requests that may follow: the
// read of the user list, against which the old password is checked, and then the change itself.
// Expected hashes come from the emulator's own hash function, not from the app. Each refusal is
// tested at the point where it stops that sequence: before the read, after it, or at the device.
BRINDLE_PRIVATE_NETNS();

using namespace settings_test;
using namespace platform;

namespace {

using devemu::DevEmu;

// The hash goes into the JSON unescaped, so callers must pass text without quotes or backslashes.
std::string User(const std::string& name, const std::string& hash) {
    return R"({"AuthorityList":["ShutDown"],"Group":"admin","Memo":"","Name":")" + name +
           R"(","NoMD5":false,)" + R"("Password":")" + hash + R"(","Reserved":false,"Sharable":true})";
}

TEST(ModifyPasswordText, TheCommandsFormatWithEveryValueEscaped) {
    // In the second case the stored value is the four characters a, quote, b, backslash; escaped
    // it takes six, and without that the quote would end the JSON string early.
    struct Case {
        std::string next, old, user, text;
    } cases[] = {
        {"6QNMIQGe", "tlJwpbo6", "admin",
         R"({"Name":"ModifyPassword", "ModifyPassword":{"EncryptType":"MD5","NewPassWord":"6QNMIQGe",)"
         R"("PassWord":"tlJwpbo6","UserName":"admin"}})"},
        // A stored value from the device with a quote and a backslash.
        {"6QNMIQGe", "a\"b\\", "admin",
         R"({"Name":"ModifyPassword", "ModifyPassword":{"EncryptType":"MD5","NewPassWord":"6QNMIQGe",)"
         R"("PassWord":"a\"b\\","UserName":"admin"}})"},
    };
    for (const Case& c : cases) {
        const std::string text = SetPasswordViewController::ModifyPasswordText(c.next, c.old, c.user);
        EXPECT_EQ(text, c.text);
        // Reading the text back with the SDK's own record shows that the escaping can be undone:
        // the value that comes out is the unescaped original.
        ModifyPassword record;
        ASSERT_EQ(record.Parse(text.c_str()), 0) << text;
        EXPECT_EQ(std::string(record.PassWord.Value()), c.old);
    }
}

class SetPasswordTest : public SettingsScreenTest {
protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        // A fatal assertion in the base SetUp() returns only from that function, so this one has
        // to stop by itself before it uses |emu|.
        if (HasFatalFailure()) return;
        // The device's record as the device list keeps it.
        snprintf(shared.zero.Devmac, sizeof shared.zero.Devmac, "%s", kAddr);
        snprintf(shared.zero.loginName, sizeof shared.zero.loginName, "admin");
        shared.zero.nPort = emu->Port();
    }
    void OpenScreen() {
        screen = std::make_shared<SetPasswordViewController>();
        Open(screen, [&] { return screen->IsViewLoaded(); });
    }
    void Type(const std::string& old, const std::string& next, const std::string& again) {
        ASSERT_TRUE(screen_kit::Type(*screen, SetPasswordProbe(*screen).OldField(), old));
        ASSERT_TRUE(screen_kit::Type(*screen, SetPasswordProbe(*screen).NewField(), next));
        ASSERT_TRUE(screen_kit::Type(*screen, SetPasswordProbe(*screen).AgainField(), again));
    }
    // Saves and runs until the indicator shows a result.
    void SaveAndWait() {
        screen->btnSaveClicked();
        ASSERT_TRUE(RunUntil([&] {
            return TopAlert() || (ProgressHud::Shared().IsVisible() &&
                                  ProgressHud::Shared().GetKind() != HudKind::Progress);
        }));
    }
    std::shared_ptr<SetPasswordViewController> screen;
};

TEST_F(SetPasswordTest, RightOldPasswordSendsTheExactChangeAndTheNextLoginNeedsTheNewPassword) {
    const std::string fresh = "abcdefghijklmn5";  // 15 characters: the longest allowed
    support::LogLines log;
    OpenScreen();
    EXPECT_TRUE(SetPasswordProbe(*screen).OldField().SecureTextEntry());
    EXPECT_TRUE(SetPasswordProbe(*screen).NewField().SecureTextEntry());
    EXPECT_TRUE(SetPasswordProbe(*screen).AgainField().SecureTextEntry());
    EXPECT_TRUE(Got(DEVPTL_USERS_REQ).empty()) << "nothing is read on opening";
    Type("", fresh, fresh);
    screen->btnSaveClicked();
    EXPECT_EQ(ProgressHud::Shared().Mask(), HudMask::Black);
    ASSERT_TRUE(RunUntil([&] { return ProgressHud::Shared().GetKind() == HudKind::Success; }));
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("save_s"));
    EXPECT_TRUE(Closed());

    ASSERT_EQ(Got(DEVPTL_USERS_REQ).size(), 1u);
    auto sent = Got(DEVPTL_MODIFY_PASSWORD_REQ);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(Got(DEVPTL_CONFIG_SET_REQ).empty());
    const std::string want = R"({"EncryptType":"MD5","NewPassWord":")" + DevEmu::PasswordHash(fresh) +
                             R"(","PassWord":")" + DevEmu::PasswordHash("") + R"(","UserName":"admin"})";
    cJSON* got = cJSON_Parse(sent[0].Text().c_str());
    // The link's session goes in on the way.
    EXPECT_TRUE(cJSON_IsString(cJSON_GetObjectItem(got, "SessionID")));
    // The expected object has no session, so its presence is checked first and it is then removed
    // to let everything else be compared as a whole.
    cJSON_DeleteItemFromObject(got, "SessionID");
    cJSON* expected = cJSON_Parse(want.c_str());
    EXPECT_TRUE(cJSON_Compare(got, expected, true)) << sent[0].Text();
    cJSON_Delete(got);
    cJSON_Delete(expected);
    EXPECT_EQ(emu->CurrentPasswordHash(), DevEmu::PasswordHash(fresh));

    // A new device object logs in again with the stored password: the new
    // one, which the device lets in.
    main.RunUntilIdle();
    const size_t logins = Got(DEVPTL_LOGIN_REQ).size();
    // Without its device object the SDK has to log in again for the next request. The count taken
    // above proves it did: an answer over the old login would leave the number unchanged.
    KIV_SysDeleteDevObj(0, kAddr);
    WndScope w(KIV_RegWnd(&r));
    SDelivered d;
    // Zero only says that the request was taken; its result arrives later at the window, found by
    // the same number 77, and a param1 above 0 means the read worked.
    ASSERT_EQ(KIV_DevGetConfigJson(w.get(), kAddr, "Camera.Param", 0, -1, 15000, 77), 0);
    ASSERT_TRUE(RunUntilResult(r, EMSG_DEV_GET_CONFIG_JSON, 77, &d));
    EXPECT_GT(d.param1, 0);
    EXPECT_GT(Got(DEVPTL_LOGIN_REQ).size(), logins);

    for (const std::string& secret : {fresh, DevEmu::PasswordHash(fresh)})
        EXPECT_EQ(log.Count(secret), 0) << "a password or its hash in the log";
}

TEST_F(SetPasswordTest, DifferingOrOverlongNewPasswordsAreRefusedBeforeAnyRequest) {
    // The last two cases have 16 characters, one over the limit; the third is two three-byte UTF-8
    // characters and 14 letters, 20 bytes in all. Its literals are split because the letters a to
    // f right after \x81 would be read as more hex digits.
    struct Case {
        std::string next, again;
        const char* error;
    } cases[] = {
        {"abc", "abd", "Twice input the new password is not the same"},
        {"abcdefghijklmn56", "abcdefghijklmn56", "Password_length_less_than_15"},
        {"\xE5\xAF\x86\xE7\xA0\x81"
         "abcdefghijklmn",
         "\xE5\xAF\x86\xE7\xA0\x81"
         "abcdefghijklmn",
         "Password_length_less_than_15"},
    };
    OpenScreen();
    for (const Case& c : cases) {
        Type("", c.next, c.again);
        screen->btnSaveClicked();
        EXPECT_EQ(ProgressHud::Shared().GetKind(), HudKind::Error) << c.error;
        EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS(c.error));
        ProgressHud::Shared().Dismiss();
    }
    // Lets queued work run, so that a request sent late would still be seen by the checks below.
    main.RunUntilIdle();
    EXPECT_TRUE(Got(DEVPTL_USERS_REQ).empty());
    EXPECT_TRUE(Got(DEVPTL_MODIFY_PASSWORD_REQ).empty());
    EXPECT_FALSE(Closed());
}

TEST_F(SetPasswordTest, OnlyTheFirstListedUserIsCheckedAndTheChangeIsAlwaysForAdmin) {
    // The last case is the one whose change reaches the device: the typed old password matches the
    // first user, guest, so the screen's check passes and a change for admin goes out, but admin's
    // password there is "s3cret" and the device refuses it. The other three stop after the user
    // list, with |sent| false.
    struct Case {
        const char* name;
        std::string devicePassword;
        std::string users;  // "" keeps the recorded list
        std::string old;
        const char* error;
        bool sent;
    } cases[] = {
        {"wrong old password", "", "", "wrong", "Old_password_not_correct", false},
        {"the second user matches", "", "[" + User("guest", "XXXXXXXX") + "," + User("admin", "") + "]", "",
         "Old_password_not_correct", false},
        {"an empty list", "", "[]", "", "Get_Failed", false},
        // The first user's hash matches, but the device checks admin's.
        {"the first user is not admin", "s3cret",
         "[" + User("guest", DevEmu::PasswordHash("")) + "," + User("admin", "") + "]", "", "save_f", true},
    };
    for (const Case& c : cases) {
        emu->SetPassword(c.devicePassword);
        // Cases share one emulator, so a list set by an earlier case has to be removed, not just
        // left unset.
        if (c.users.empty())
            emu->EraseConfig("Users");
        else
            emu->SetConfig("Users", R"({"Users":)" + c.users + "}");
        emu->ClearRequests();
        OpenScreen();
        Type(c.old, "n3w", "n3w");
        SaveAndWait();
        EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS(c.error)) << c.name;
        EXPECT_EQ(Got(DEVPTL_USERS_REQ).size(), 1u) << c.name;
        auto sent = Got(DEVPTL_MODIFY_PASSWORD_REQ);
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u) << c.name;
        if (c.sent) {
            cJSON* j = cJSON_Parse(sent[0].Text().c_str());
            EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(j, "UserName")), "admin");
            EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(j, "PassWord")),
                         DevEmu::PasswordHash("").c_str());
            cJSON_Delete(j);
        }
        EXPECT_FALSE(Closed()) << c.name;
        ProgressHud::Shared().Dismiss();
        screen->btnBackClicked();
        ASSERT_TRUE(Closed());
        EXPECT_EQ(emu->CurrentPasswordHash(), DevEmu::PasswordHash(c.devicePassword)) << c.name;
    }
}

TEST_F(SetPasswordTest, AFailedReadShowsTheCodesOwnError) {
    // With no user list there is nothing to check the old password against, so the change must not
    // be sent; the failure appears as an alert, with the progress indicator gone.
    emu->SetRet(DEVPTL_USERS_REQ, 607);
    OpenScreen();
    Type("", "n3w", "n3w");
    SaveAndWait();
    ASSERT_TRUE(TopAlert());
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    EXPECT_TRUE(Got(DEVPTL_MODIFY_PASSWORD_REQ).empty());
}

}  // namespace
