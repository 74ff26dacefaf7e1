// Error display: GUI's error-text table, the SDK-error alert with its
// details, the plain alerts, the bundle's language folders and the short
// progress messages, checked through the platform's screen dump on the
// manual clock.
#include "ShellFixture.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/HUDIndicator.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Dump.h"
#include "platform/Storage.h"
#include "platform/Views.h"

namespace {

using platform::PValue;

// Plain copies of one dumped alert's fields, so a test can still compare them after the alert has
// been pressed away.
struct Seen {
    std::string title, message;
    int64_t tag = 0;
    std::vector<std::string> buttons;
};

// The alerts of the screen dump, bottom to top.
std::vector<Seen> DumpedAlerts() {
    std::vector<Seen> out;
    // Find returns pointers into the dump, so the dump has to stay in a named variable for as long
    // as the loop runs.
    const PValue screen = platform::DumpScreen();
    for (const PValue& a : screen.Find("alerts")->AsArray()) {
        Seen s;
        s.title = a.Find("title")->AsString();
        s.message = a.Find("message")->AsString();
        s.tag = a.Find("tag")->AsInt();
        // Buttons keep their dumped order, which the tests match with the index given to Press: in
        // an SDK-error alert "Details" is 0 and "Okay" is 1.
        for (const PValue& b : a.Find("buttons")->AsArray()) s.buttons.push_back(b.Find("title")->AsString());
        out.push_back(std::move(s));
    }
    return out;
}

// Presses a button of the topmost alert only. A failed ASSERT in a helper leaves just the helper,
// so the calling test runs on after it.
void Press(int index) {
    auto a = platform::TopAlert();
    ASSERT_TRUE(a);
    a->PressButton(index);
}

// Fixture with two separate sources of text. LoadLanguage fills the app's language table, which
// gives button names, "Code " and GUI's error texts. The files under root_/bundle serve ShowError:
// Error.strings turns a code into a key, and the Localizable.strings of the chosen language folder
// turns that key into the text shown. For example, -99993 becomes "MSG_LINK" and then "Cannot
// reach the device".
class Errors : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // "Error_code" ends in a space on purpose: the number is appended directly, giving "Code
        // -99993".
        LoadLanguage(
            "OK=Okay\nError_Prompt=Problem\nDetail_Information=Details\nError_code=Code \nwarning=Careful\n"
            "error=Err\nlogin timeout=Timed out\nlogin_failed=Login failed\nLogin_Error=No link\n");
        const std::string b = root_ + "/bundle";
        ASSERT_TRUE(platform::MakeDirs(b));
        // "MSG_TIMEOUT" is left out of every language folder, so error -10005 shows the bare key.
        ASSERT_TRUE(platform::WritePlistFile(
            b + "/Error.strings", PValue(PValue::Dict{{"-99993", "MSG_LINK"}, {"-10005", "MSG_TIMEOUT"}})));
        // Each folder words MSG_LINK differently, so the text on screen tells which folder was
        // read. The "fr" folder exists to show that it is passed over.
        WriteTable("en", {{"MSG_LINK", "Cannot reach the device"}, {"Device_Exist", "Already added"}});
        WriteTable("zh-Hans-CN", {{"MSG_LINK", "无法连接设备"}});
        WriteTable("zh-Hans", {{"MSG_LINK", "连不上"}});
        WriteTable("fr", {{"MSG_LINK", "Pas de lien"}});
    }
    // Writes the folder's whole table: a second call for the same folder replaces the earlier
    // entries instead of adding to them.
    void WriteTable(const std::string& folder, PValue::Dict entries) {
        const std::string dir = root_ + "/bundle/" + folder + ".lproj";
        ASSERT_TRUE(platform::MakeDirs(dir));
        ASSERT_TRUE(platform::WritePlistFile(dir + "/Localizable.strings", PValue(std::move(entries))));
    }
    // The order matters, as the first entry is the phone's preferred language.
    void SetLanguages(std::vector<std::string> langs) {
        PValue::Array a;
        for (auto& l : langs) a.push_back(l);
        platform::UserDefaults::Standard().SetObject("AppleLanguages", PValue(std::move(a)));
    }
    // Progress messages called without a view need a key window to appear in; the last test shows
    // that nothing appears without one.
    std::shared_ptr<platform::Window> MakeKeyWindow() {
        auto w = std::make_shared<platform::Window>(
            platform::Rect{0, 0, platform::kScreenWidth, platform::kScreenHeight});
        w->MakeKeyAndVisible();
        return w;
    }
};

// Gives every key in the table a recognisable translation, so a wrong mapping and a missing
// translation both show up. Several codes share a key, which only repeats the same line in the
// language text.
TEST_F(Errors, ErrorTextTable) {
    // Every pair; each key translated to "T:" + key.
    const std::pair<int, const char*> table[] = {
        {-200005, "login_failed"},
        {-11301, "modify_e"},
        {-11302, "user invalid"},
        {-11608, "connect to server failed"},
        {0, "login_failed"},
        {-11304, "Have no legal power"},
        {-11307, "Device_not_online"},
        {-11700, "Software_version_error"},
        {-10005, "login timeout"},
        {-1239510, "EE_OBJ_NOT_EXIST"},
        {-100000, "Unknown_Error"},
        {-99999, "EE_PARAM_ERROR"},
        {-99998, "EE_CREATE_FILE"},
        {-99997, "EE_OPEN_FILE"},
        {-99996, "EE_WRITE_FILE"},
        {-99995, "EE_READ_FILE"},
        {-99994, "EE_NO_SUPPORTED"},
        {-99993, "Login_Error"},
        {-99992, "EE_OBJ_EXIST"},
        {-11200, "EE_DVR_OPEN_CHANNEL_ERROR"},
        {-11202, "EE_DVR_SUB_CONNECT_ERROR"},
        {-11204, "Maximum video connections, don't allow new links"},
        {-201116, "EE_MC_PEER_NOT_ONLINE"},
        {-210002, "EE_AS_PHONE_CODE0"},
        {-210003, "EE_AS_PHONE_CODE1"},
        {-210004, "already_register_mobile"},
        {-210005, "EE_AS_PHONE_CODE3"},
        {-210010, "sms_send_failure"},
        {-210102, "EE_AS_PHONE_CODE0"},
        {-210103, "EE_AS_PHONE_CODE1"},
        {-210104, "already_register_mobile"},
        {-210106, "already_register_username"},
        {-210107, "register_code_error"},
        {-210110, "register_failure"},
        {-210202, "EE_AS_PHONE_CODE0"},
        {-210203, "EE_AS_PHONE_CODE1"},
        {-210210, "EE_DEV_NOT_LOGIN"},
        {-200007, "already_register_username"},
        {-11613, "D264_AVI_CLOUD_LOGIN_ERR"},
        {-210511, "EE_AS_RESET_PWD_CODE3"},
        {-210405, "EE_AS_FORGET_PWD_CODE3"},
        {-210502, "EE_AS_RESET_PWD_CODE1"},
        {-210302, "EE_AS_PHONE_CODE0"},
        {-210303, "EE_AS_PHONE_CODE1"},
        {-210311, "EE_AS_EIDIT_PWD_CODE3"},
        {-210313, "EE_AS_EIDIT_PWD_CODE4"},
        {-210402, "EE_AS_PHONE_CODE0"},
        {-210403, "EE_AS_PHONE_CODE1"},
        {-210410, "EE_AS_FORGET_PWD_CODE4"},
        {-210414, "EE_AS_FORGET_PWD_CODE5"},
        {-210503, "EE_AS_PHONE_CODE1"},
        {-210514, "EE_AS_FORGET_PWD_CODE5"},
        {-210602, "EE_AS_PHONE_CODE0"},
        {-210603, "EE_AS_PHONE_CODE1"},
        {-210607, "EE_AS_CHECK_PWD_CODE3"},
        {-210614, "EE_AS_FORGET_PWD_CODE5"},
        {-201118, "LINK_SERVER_ERROR"},
        {-201109, "EE_MC_TIMEOUT"},
    };
    // Guards the table itself, so that a row dropped or added by accident is noticed.
    ASSERT_EQ(std::size(table), 58u);
    std::string lang = "error=Err\n";
    for (const auto& [code, key] : table) lang += std::string(key) + "=T:" + key + "\n";
    LoadLanguage(lang);
    for (const auto& [code, key] : table) EXPECT_EQ(GUI::GetErrorStr(code), std::string("T:") + key) << code;
    // Codes outside the table, some right beside a listed one such as -10004 next to -10005, get
    // the translated word "error", a colon and the number.
    for (int code : {1, -1, -10004, -12345, -210001, -90000})
        EXPECT_EQ(GUI::GetErrorStr(code), "Err:" + std::to_string(code)) << code;

    // A key the language table lacks gives an empty text; "error" untranslated stands for itself.
    LoadLanguage("OK=Okay\n");
    // -10005 is in the table, so the fallback with the number does not apply even though its key
    // has no translation.
    EXPECT_EQ(GUI::GetErrorStr(-10005), "");
    EXPECT_EQ(GUI::GetErrorStr(-12345), "error:-12345");
}

TEST_F(Errors, SdkErrorWithDetails) {
    // Put up first, so that the check after the call proves that the error alert takes the
    // indicator down.
    platform::ProgressHud::Shared().Show("Loading");
    ShowError::getInstance().ShowNError(-99993, "Camera.Param", std::nullopt);
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    auto alerts = DumpedAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Problem");
    EXPECT_EQ(alerts[0].message, "Cannot reach the device");
    // Tag 10001 marks an alert that offers details; the plain alert of Showmessage carries 10003.
    EXPECT_EQ(alerts[0].tag, 10001);
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Details", "Okay"}));

    // Button 0 closes the first alert and opens the details in its place, so there is again just
    // one alert: the same message, then the detail text on a line of its own.
    Press(0);
    alerts = DumpedAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Problem");
    EXPECT_EQ(alerts[0].message, "Cannot reach the device\nCamera.Param");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Okay"}));
    Press(0);  // the details alert has no delegate: nothing follows
    EXPECT_TRUE(DumpedAlerts().empty());

    // "OK" on the first alert shows nothing more.
    ShowError::getInstance().ShowNError(-99993, "Camera.Param", std::nullopt);
    Press(1);
    EXPECT_TRUE(DumpedAlerts().empty());
}

TEST_F(Errors, DetailWithoutTextAndCallerMessage) {
    // Without a detail text the details alert falls back to the code. Null and the empty string,
    // used in the next call, count the same.
    ShowError::getInstance().ShowNError(-99993, nullptr, std::nullopt);
    Press(0);
    EXPECT_EQ(DumpedAlerts().back().message, "Cannot reach the device\nCode -99993");
    // Closes the details alert, so that the next error starts on an empty screen.
    Press(0);

    // The caller's message is a key too. It replaces the error's text in the first alert only; the
    // details return to the text found for the code.
    ShowError::getInstance().ShowNError(-99993, "", std::string("Device_Exist"));
    EXPECT_EQ(DumpedAlerts().back().message, "Already added");  // the caller's message, localised
    Press(0);
    EXPECT_EQ(DumpedAlerts().back().message, "Cannot reach the device\nCode -99993");  // not in the details
    Press(0);

    // An empty caller message counts as none.
    ShowError::getInstance().ShowNError(-99993, "x", std::string());
    EXPECT_EQ(DumpedAlerts().back().message, "Cannot reach the device");
    // Button 1 is "Okay", so no details alert is left behind for the next step.
    Press(1);

    // A code the error file lacks, as the unknown error's text lacks too:
    // the code itself, never an empty alert.
    ShowError::getInstance().ShowNError(-4242, "Record", std::nullopt);
    EXPECT_EQ(DumpedAlerts().back().message, "Code -4242");
    Press(0);
    EXPECT_EQ(DumpedAlerts().back().message, "Code -4242\nRecord");
    Press(0);
}

// A code the error file lacks shows its request's text (a server's code:
// the hundred it belongs to) or the unknown error's text.
TEST_F(Errors, ACodeWithoutItsOwnTextShowsItsRequestsOrTheUnknownErrorsText) {
    // Replaces the fixture's error file with one that has an entry for a whole hundred and one for
    // the unknown error.
    ASSERT_TRUE(platform::WritePlistFile(
        root_ + "/bundle/Error.strings",
        PValue(PValue::Dict{{"-99993", "MSG_LINK"}, {"-210300", "MSG_PWD"}, {"-100000", "MSG_UNKNOWN"}})));
    WriteTable("en", {{"MSG_LINK", "Cannot reach the device"},
                      {"MSG_PWD", "The password could not be changed"},
                      {"MSG_UNKNOWN", "Something went wrong"}});
    // The lookup tries the code, then for a server's code its hundred, then -100000. So -210313
    // and -210399 both go to -210300, while -210400 is its own hundred, has no entry and ends at
    // the unknown error's text.
    struct Case {
        int code;
        const char* shown;
    } cases[] = {{-210300, "The password could not be changed"},
                 {-210313, "The password could not be changed"},
                 {-210399, "The password could not be changed"},
                 {-99993, "Cannot reach the device"},
                 {-99950, "Something went wrong"},
                 {-210400, "Something went wrong"},
                 {-4242, "Something went wrong"}};
    for (const Case& c : cases) {
        ShowError::getInstance().ShowNError(c.code, "", std::nullopt);
        EXPECT_EQ(DumpedAlerts().back().message, c.shown) << c.code;
        Press(1);
    }
}

// A device may send its text as GB18030 bytes, which are not valid UTF-8 here; the alert must show
// them converted, or the characters would be unreadable.
TEST_F(Errors, DetailFromADeviceInAChineseCodePage) {
    const std::string gb = GB18030Of("客厅摄像机");
    ShowError::getInstance().ShowNError(-99993, gb.c_str(), std::nullopt);
    Press(0);
    EXPECT_EQ(DumpedAlerts().back().message, "Cannot reach the device\n客厅摄像机");
}

TEST_F(Errors, DetailsShowTheLatestErrorAndTheFileIsReadEachTime) {
    ShowError::getInstance().ShowNError(-99993, "First", std::nullopt);
    // Kept now, because TopAlert returns the newer alert once the second error is shown.
    auto older = platform::TopAlert();
    ShowError::getInstance().ShowNError(-10005, "Second", std::nullopt);
    // A second error is stacked on the first instead of replacing it.
    ASSERT_EQ(DumpedAlerts().size(), 2u);
    // Pressing the older alert's details button shows the latest error.
    older->PressButton(0);
    // ShowError holds one latest message and detail, not one for each alert, so the older alert's
    // button shows the second error.
    EXPECT_EQ(DumpedAlerts().back().message, "MSG_TIMEOUT\nSecond");
    while (auto a = platform::TopAlert()) a->PressButton(a->ButtonCount() - 1);  // each one's last button

    // The file is rewritten while the same ShowError lives on; the next error must show the new
    // content, so the file may not be cached. "Changed text" is no key in the language folder and
    // is shown as it stands.
    ASSERT_TRUE(platform::WritePlistFile(root_ + "/bundle/Error.strings",
                                         PValue(PValue::Dict{{"-99993", "Changed text"}})));
    ShowError::getInstance().ShowNError(-99993, "Third", std::nullopt);
    EXPECT_EQ(DumpedAlerts().back().message, "Changed text");
    EXPECT_EQ(ShowError::getInstance().LastMessage(), std::optional<std::string>("Changed text"));
    EXPECT_EQ(ShowError::getInstance().LastDetail(), "Third");
}

TEST_F(Errors, PlainAlerts) {
    platform::ProgressHud::Shared().Show("Loading");
    // Showmessage looks its text up in the bundle's language folder but takes the title and button
    // from the language table.
    ShowError::getInstance().Showmessage("MSG_LINK");
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    auto alerts = DumpedAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].tag, 10003);
    EXPECT_EQ(alerts[0].title, "Problem");
    EXPECT_EQ(alerts[0].message, "Cannot reach the device");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Okay"}));
    // In a 10001 alert, button 0 would open the details; the tag keeps this one from doing so.
    Press(0);  // index 0 of a 10003 alert: no details
    EXPECT_TRUE(DumpedAlerts().empty());

    platform::ProgressHud::Shared().Show("Loading");
    // Same text and same hiding of the indicator as Showmessage, but under the "warning" title.
    GUI::ShowError("MSG_LINK");
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    alerts = DumpedAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Careful");
    EXPECT_EQ(alerts[0].message, "Cannot reach the device");
    Press(0);

    // The text comes from GetErrorStr and so from the language table, not from Error.strings.
    // Without a second argument the title is "warning".
    GUI::ShowNError(-12345);
    EXPECT_EQ(DumpedAlerts().back().title, "Careful");
    EXPECT_EQ(DumpedAlerts().back().message, "Err:-12345");
    Press(0);
    // The second argument is the title and is looked up in the bundle, while the message still
    // comes from the code: -10005 gives "login timeout", shown as "Timed out".
    GUI::ShowNError(-10005, "MSG_LINK");
    EXPECT_EQ(DumpedAlerts().back().title, "Cannot reach the device");
    EXPECT_EQ(DumpedAlerts().back().message, "Timed out");
    Press(0);

    // GUI's own alerts show their texts as given and leave the indicator alone.
    platform::ProgressHud::Shared().Show("Loading");
    // The message comes first and the title second. "MSG_LINK" stays untranslated although the
    // bundle has a text for it.
    GUI::ShowInfo("MSG_LINK", "Title");
    EXPECT_TRUE(platform::ProgressHud::Shared().IsVisible());
    alerts = DumpedAlerts();
    EXPECT_EQ(alerts.back().title, "Title");
    EXPECT_EQ(alerts.back().message, "MSG_LINK");
    EXPECT_EQ(alerts.back().buttons, (std::vector<std::string>{"Okay"}));
    Press(0);
    // Unlike ShowInfo, ShowAlarm translates both arguments through the language table.
    GUI::ShowAlarm("login timeout", "Error_Prompt");
    EXPECT_EQ(DumpedAlerts().back().title, "Problem");
    EXPECT_EQ(DumpedAlerts().back().message, "Timed out");
    Press(0);
}

// The language chosen in the app goes before the phone's: 1 means Chinese and other non-zero
// values English. With 0 or no value the phone decides, where "zh-Hans" with any region tested
// gives Chinese and everything else English.
TEST_F(Errors, LanguageFolders) {
    auto& defaults = platform::UserDefaults::Standard();
    struct Case {
        std::optional<int> selected;
        const char* phone;
        const char* want;
    } cases[] = {
        {2, "zh-Hans-CN", "Cannot reach the device"},  // any other non-zero value: English
        {-1, "zh-Hans", "Cannot reach the device"},
        {1, "en", "无法连接设备"},
        {std::nullopt, "en", "Cannot reach the device"},
        {0, "zh-Hans-CN", "无法连接设备"},
        {std::nullopt, "zh-Hans", "无法连接设备"},
        {std::nullopt, "zh-Hans-HK", "无法连接设备"},
        {std::nullopt, "zh-Hant", "Cannot reach the device"},
        {std::nullopt, "fr", "Cannot reach the device"},  // other languages: "en", even with a folder
        {std::nullopt, "", "Cannot reach the device"},
    };
    for (const Case& c : cases) {
        if (c.selected)
            defaults.SetInteger("selectedLanguage", *c.selected);
        else
            defaults.Remove("selectedLanguage");
        // Set even when the app's choice decides, so that those rows prove the phone's language is
        // overruled.
        SetLanguages({c.phone});
        EXPECT_EQ(DealInternet::setLocalizedString(std::string("MSG_LINK")), c.want)
            << (c.selected ? *c.selected : -99) << " " << c.phone;
    }
    // A missing key comes back as itself, unlike GetErrorStr, which gives an empty text; no key at
    // all gives an empty text here too.
    EXPECT_EQ(DealInternet::setLocalizedString(std::string("No such key")), "No such key");
    EXPECT_EQ(DealInternet::setLocalizedString(std::nullopt), "");
}

TEST_F(Errors, ChineseFolderFallsBackToZhHans) {
    // With the regional folder gone, Simplified Chinese must come from "zh-Hans" and not drop to
    // English. The two folders' texts differ, which shows the one used.
    ASSERT_EQ(std::system(("rm -r '" + root_ + "/bundle/zh-Hans-CN.lproj'").c_str()), 0);
    SetLanguages({"zh-Hans-CN"});
    EXPECT_EQ(DealInternet::setLocalizedString(std::string("MSG_LINK")), "连不上");
}

TEST_F(Errors, ProgressMessagesHideAfterSevenTenths) {
    auto window = MakeKeyWindow();
    HUDIndicator::showSuccess("Saved", nullptr);
    // Dumps the window anew at each call and keeps only its direct HUDIndicator children, so it
    // can be asked again after the clock has moved.
    auto huds = [&] {
        std::vector<PValue> out;
        const PValue w = platform::DumpView(*window);
        // The "children" entry may be absent, as for a window with nothing in it, so it is checked
        // before use.
        if (const PValue* c = w.Find("children"))
            for (const PValue& v : c->AsArray())
                if (v.Find("kind")->AsString() == "HUDIndicator") out.push_back(v);
        return out;
    };
    auto shown = huds();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Find("text")->AsString(), "Saved");
    EXPECT_EQ(shown[0].Find("mode")->AsString(), "customView");
    // A visible view has no "hidden" entry at all in the dump, so the absence is what is tested.
    EXPECT_EQ(shown[0].Find("hidden"), nullptr);
    const std::string dumped = platform::ToJson(shown[0]);
    EXPECT_NE(dumped.find("\"image\":\"HUDIndicator.bundle/success.png\""), std::string::npos) << dumped;
    // The manual clock counts milliseconds: at 699 the message still stands, and one more makes
    // 700 and removes it.
    clock_->Advance(699);
    EXPECT_EQ(huds().size(), 1u);
    clock_->Advance(1);
    EXPECT_TRUE(huds().empty());

    auto view = std::make_shared<platform::View>(platform::Rect{0, 100, 200, 200});
    window->AddSubview(view);
    // Given a view, the message becomes that view's child and takes its width of 200, not the
    // screen's.
    HUDIndicator::showError("Failed", view.get());
    ASSERT_EQ(view->Subviews().size(), 1u);
    auto hud = std::dynamic_pointer_cast<HUDIndicator>(view->Subviews()[0]);
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->CustomImage(), "HUDIndicator.bundle/error.png");
    EXPECT_EQ(hud->Frame().width, 200);
    clock_->Advance(700);
    EXPECT_TRUE(view->Subviews().empty());

    // This one starts no timer of its own and returns the indicator, because the caller has to
    // take it down.
    auto msg = HUDIndicator::showMessag("Working", view.get());
    ASSERT_TRUE(msg);
    EXPECT_TRUE(msg->DimBackground());
    // Far beyond the 700 that ends the other two kinds, so a timer set by mistake would have
    // fired.
    clock_->Advance(5000);
    EXPECT_EQ(view->Subviews().size(), 1u);  // the caller hides it
    msg->Hide(true);
    EXPECT_TRUE(view->Subviews().empty());
}

// With nowhere to put the message, the call must return quietly; showMessag then returns null,
// which its caller has to expect.
TEST_F(Errors, ProgressMessageWithoutAWindowShowsNothing) {
    HUDIndicator::showError("Failed", nullptr);  // no key window, no view
    EXPECT_FALSE(HUDIndicator::showMessag("x", nullptr));
}

}  // namespace
