// Editing the device list with the real SDK: the rename panel's measure and
// callback, the operations sheet of a long press, renaming and deleting
// through the on-phone list (and a network failure through the account
// server object's double), sharing and publishing and their cancelling, and
// the update notice.
#include <filesystem>

#include "AddDeviceFixture.h"
#include "app/devices/DevicesProbe.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "platform/Drawing.h"
#include "platform/Dump.h"
#include "platform/LongPress.h"
#include "platform/Platform.h"
#include "support/TempDir.h"
#include "support/screen_kit.h"

using namespace add_test;

namespace {

constexpr char kA[] = "0123456789abcd01";
constexpr char kB[] = "0123456789abcd02";
constexpr char kC[] = "0123456789abcd03";

SDBDeviceInfo Rec(const std::string& serial, const std::string& name, const std::string& pwd = "",
                  int type = 0) {
    SDBDeviceInfo d{};
    SDB_SET_TEXT(d, Devmac, serial);
    SDB_SET_TEXT(d, Devname, name);
    SDB_SET_TEXT(d, loginName, "admin");
    SDB_SET_TEXT(d, loginPsw, pwd);
    d.nPort = 34567;
    d.nType = type;
    return d;
}

const std::string kIdeo = "\xE5\xAE\xB6";  // one ideograph (U+5BB6)
std::string Times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

// The panel: measure at most 20 (ideographs 2) is reported with 1, longer
// names stay with "You enter the character is too long"; Cancel reports
// (none, 0, none, none); the address and serial fields are read only; the
// underline draws nothing visible until its colour is set.
TEST_F(AddDeviceTest, EditorMeasuresTheNameAndReportsThroughItsCallback) {
    auto panel = EditDevNameView::initWithFrame({0, 0, platform::kScreenWidth, platform::kScreenHeight});
    struct Got {
        std::optional<std::string> name, user, pwd;
        int flag = -1;
    } got;
    int calls = 0;
    panel->SetBlock([&](const std::optional<std::string>& n, int f, const std::optional<std::string>& u,
                        const std::optional<std::string>& p) {
        calls++;
        got = {n, u, p, f};
    });
    struct Case {
        std::string name;
        bool accepted;
    } cases[] = {{Times("a", 20), true},    {Times("a", 21), false},         {Times(kIdeo, 10), true},
                 {Times(kIdeo, 11), false}, {Times(kIdeo, 10) + "a", false}, {"", true}};
    for (const Case& c : cases) {
        calls = 0;
        platform::ProgressHud::Shared().Dismiss();
        ASSERT_TRUE(screen_kit::TypeIn(*panel, EditorProbe(*panel).NameField(), c.name));
        panel->btnConfirmCliceked();
        EXPECT_EQ(calls, c.accepted ? 1 : 0) << c.name;
        if (c.accepted) {
            EXPECT_EQ(got.name, c.name);
            EXPECT_EQ(got.flag, 1);
            EXPECT_FALSE(got.user);
            EXPECT_FALSE(got.pwd);
        } else {
            EXPECT_EQ(Hud(), GUI::GUI_TS("You enter the character is too long"));
            EXPECT_EQ(EditorProbe(*panel).NameField().Text(), c.name);
        }
    }
    panel->btnCancelCliceked();
    EXPECT_FALSE(got.name);
    EXPECT_EQ(got.flag, 0);
    EXPECT_FALSE(EditorProbe(*panel).AddressField().Enabled());
    EXPECT_FALSE(EditorProbe(*panel).SerialField().Enabled());
    EXPECT_TRUE(EditorProbe(*panel).NameField().Enabled());

    LineVIew fresh({0, 0, 100, 5});
    platform::GraphicsContext ctx;
    {
        platform::GraphicsContext::Scope s(ctx);
        fresh.DrawRect(fresh.Bounds());
    }
    ASSERT_EQ(ctx.Ops().size(), 1u);
    EXPECT_EQ(ctx.Ops()[0].Find("color")->AsString(), "#00000000") << "invisible until coloured";
    EXPECT_EQ(platform::ToJson(*ctx.Ops()[0].Find("path")),
              "[[\"M\",0,0],[\"L\",0,5],[\"L\",100,5],[\"L\",100,0]]");
    main.RunUntilIdle();
    EXPECT_EQ(EditorProbe(*panel).Line().Drawing().at(0).Find("color")->AsString(), "#259ef1ff");
}

class EditTest : public AddDeviceTest {
protected:
    // The on-phone list holds |recs| and the device list shows them.
    void Fill(const std::vector<SDBDeviceInfo>& recs) {
        LocalLogin();
        CTestReceiver r;
        WndScope h(KIV_RegWnd(&r));
        for (size_t i = 0; i < recs.size(); i++) {
            ASSERT_EQ(KIV_SysAdd_Device(h.get(), &recs[i], "", "", static_cast<int>(i) + 1), 0);
            ASSERT_TRUE(RunUntilResult(r, 5004, static_cast<int>(i) + 1));
        }
        std::vector<SDBDeviceInfo> copy = recs;
        GUI::SendMessag(AppNotification::kNFDevListUpdate, copy.data(), static_cast<int>(copy.size()));
        main.RunUntilIdle();
    }
    // A long press on row |row| (delivered as the platform delivers a
    // press at a window point) and a press of sheet button |button|.
    void Sheet(int row, int button) {
        const platform::TableView* table = DeviceListProbe(*list).Table();
        const platform::Point at = table->ConvertToWindow(table->RectForRow({row, 0}).Center());
        ASSERT_EQ(platform::DeliverLongPress(at).get(), table);
        auto sheet = DeviceListProbe(*list).Sheet();
        ASSERT_TRUE(sheet);
        ASSERT_EQ(platform::TopAlert(), sheet);
        platform::TopAlert()->PressButton(button);
    }
    // The name editor as it is shown over the list, or null.
    EditDevNameView* Editor() {
        auto e = DeviceListProbe(*list).Editor();
        return e ? screen_kit::FindIn<EditDevNameView>(*list->GetView(), *e) : nullptr;
    }
    void Rename(int row, const std::string& name) {
        Sheet(row, 1);
        auto* editor = Editor();
        ASSERT_TRUE(editor);
        ASSERT_TRUE(screen_kit::TypeIn(*editor, EditorProbe(*editor).NameField(), name));
        editor->btnConfirmCliceked();
    }
};

// The sheet names the device; a rename over 8 units is refused; an
// accepted one is stored by the list and copied back into its row with the
// row's login kept; the table is reloaded 1 s later.
TEST_F(EditTest, RenameStoresTheNameAndKeepsTheLogin) {
    struct Len {
        std::string text;
        int units;
    } lens[] = {{"", 0},
                {"a", 1},
                {Times("a", 16), 8},
                {Times("a", 17), 9},
                {Times(kIdeo, 8), 8},
                {Times(kIdeo, 9), 9}};
    for (const Len& l : lens) EXPECT_EQ(DeviceListVC::unicodeLengthOfString(l.text), l.units) << l.text;

    Fill({Rec(kA, "a"), Rec(kB, "Hall &amp; stairs", "Pw-b"), Rec(kC, "c")});
    ASSERT_TRUE(screen_kit::LongPress(*list, *DeviceListProbe(*list).Table(),
                                      DeviceListProbe(*list).Table()->RectForRow({1, 0}).Center()));
    auto sheet = DeviceListProbe(*list).Sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->Title(), GUI::GUI_TS("Device_Operation") + ":Hall & stairs");
    EXPECT_EQ(sheet->ButtonTitle(0), GUI::GUI_TS("Delete"));
    ASSERT_EQ(platform::TopAlert(), sheet);
    platform::TopAlert()->PressButton(1);
    auto panel = DeviceListProbe(*list).Editor();  // kept to look at after it closes
    auto* editor = Editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(EditorProbe(*editor).NameField().Text(), "Hall & stairs");
    EXPECT_EQ(EditorProbe(*editor).SerialField().Text(), kB);
    EXPECT_EQ(EditorProbe(*editor).AddressField().Text(), GUI::GUI_TS("Unknow"));
    EXPECT_EQ(editor->Superview(), list->GetView().get());

    ASSERT_TRUE(screen_kit::TypeIn(*editor, EditorProbe(*editor).NameField(),
                                   Times(kIdeo, 9)));  // the panel takes it (18), the list does not (9)
    editor->btnConfirmCliceked();
    EXPECT_EQ(Hud(), GUI::GUI_TS("too_long"));
    EXPECT_FALSE(panel->Superview()) << "the callback closes the panel";
    main.RunUntilIdle();
    EXPECT_EQ(RowText(1, "Devname"), "Hall &amp; stairs");

    Rename(1, Times(kIdeo, 8));
    EXPECT_EQ(Hud(), GUI::GUI_TS("Saving"));
    ASSERT_TRUE(main.RunUntil([&] { return RowText(1, "Devname") == Times(kIdeo, 8); }, 30000));
    EXPECT_EQ(Hud(), GUI::GUI_TS("save_s"));
    EXPECT_EQ(RowText(1, "loginPsw"), "Pw-b");
    EXPECT_EQ(RowText(1, "Devmac"), kB);
    EXPECT_EQ(RowText(0, "Devname"), "a");
    // The on-phone list stored it.
    CTestReceiver r;
    WndScope h(KIV_RegWnd(&r));
    ASSERT_EQ(KIV_SysGetDevList(h.get(), "", "", 9), 0);
    SDelivered d;
    ASSERT_TRUE(RunUntilResult(r, 5000, 9, &d));
    ASSERT_EQ(d.payload.size(), 3 * sizeof(SDBDeviceInfo));
    SDBDeviceInfo second;
    std::memcpy(&second, d.payload.data() + sizeof second, sizeof second);
    EXPECT_EQ(SDB_TEXT(second, Devname), Times(kIdeo, 8));
    EXPECT_EQ(SDB_TEXT(second, loginPsw), "Pw-b");
}

// A fixed-width name is cut on a character boundary and ends with a NUL.
TEST(RecordTextTest, CopiesCutOnACharacterBoundaryWithATerminatingNul) {
    char field[8];
    std::memset(field, 'x', sizeof field);
    CopyRecordText(field, sizeof field, "ab" + Times(kIdeo, 3));  // 2 + 9 bytes
    EXPECT_EQ(std::string(field), "ab" + kIdeo);
    EXPECT_EQ(field[7], '\0');
    CopyRecordText(field, sizeof field, "abcdefghij");
    EXPECT_EQ(std::string(field), "abcdefg");
    CopyRecordText(field, sizeof field, "");
    EXPECT_EQ(std::string(field, sizeof field), std::string(8, '\0'));
}

// The delete answer removes the row of the serial the request named, even
// when the rows moved meanwhile, and unsubscribes its alarms; an empty list
// shows the guide again.
TEST_F(EditTest, DeleteRemovesTheRequestedDevicesRow) {
    std::vector<std::string> log;
    SetAppLogSink([&](const std::string& l) { log.push_back(l); });
    Fill({Rec(kA, "a"), Rec(kB, "b"), Rec(kC, "c")});
    Sheet(1, 0);
    EXPECT_TRUE(platform::ProgressHud::Shared().BlocksTouches());
    // Before the answer is delivered, a list update drops the first row.
    std::vector<SDBDeviceInfo> moved = {Rec(kB, "b"), Rec(kC, "c")};
    GUI::SendMessag(AppNotification::kNFDevListUpdate, moved.data(), static_cast<int>(moved.size()));
    ASSERT_TRUE(main.RunUntil([&] { return Rows().size() == 1; }, 30000));
    EXPECT_EQ(Rows()[0]->Serial(), kC);
    EXPECT_EQ(Hud(), GUI::GUI_TS("delete_s"));
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& l) { return l.rfind("UNLink_result", 0) == 0; }),
              1);
    Sheet(0, 0);
    ASSERT_TRUE(main.RunUntil([&] { return Rows().empty(); }, 30000));
    EXPECT_FALSE(DeviceListProbe(*list).GuideTop()->Hidden());
    SetAppLogSink(nullptr);
}

// Kind 14 gets no sheet; the hotspot login refuses to delete; a network
// failure shows "EE_NET" and keeps the row.
TEST_F(EditTest, DeleteRefusalsAndFailures) {
    ASSERT_EQ(KIV_SysInitAsCloud("acc.example", 15010), 0);
    CServerDouble* server = account->Last();
    LoginShowControl::getInstance().setLoginType(0);
    std::vector<SDBDeviceInfo> recs = {Rec(kA, "a", "", 14), Rec(kB, "b")};
    GUI::SendMessag(AppNotification::kNFDevListUpdate, recs.data(), 2);
    main.RunUntilIdle();
    ASSERT_EQ(Rows()[0]->type, 14);
    const platform::TableView& table = *DeviceListProbe(*list).Table();
    ASSERT_TRUE(screen_kit::LongPress(*list, table, table.RectForRow({0, 0}).Center()));
    EXPECT_FALSE(platform::TopAlert());
    // A point in no row (the rows fill the list, so no finger reaches one).
    list->longPressToDo({-5, -5});
    EXPECT_FALSE(platform::TopAlert());

    const size_t before = server->Got().size();
    LoginShowControl::getInstance().setLoginType(1);
    Sheet(1, 0);
    EXPECT_EQ(Hud(), GUI::GUI_TS("The_current_mode_does_not_support_this_feature"));
    LoginShowControl::getInstance().setLoginType(0);
    server->SetAnswer(5006, -99988);
    Sheet(1, 0);
    ASSERT_TRUE(main.RunUntil([] { return platform::TopAlert() != nullptr; }, 30000));
    EXPECT_EQ(platform::TopAlert()->Message(), DealInternet::setLocalizedString(std::string("EE_NET")));
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    std::vector<int> ids;
    for (auto& q : server->Got()) ids.push_back(q.msg.id);
    EXPECT_EQ(std::count(ids.begin() + static_cast<std::ptrdiff_t>(before), ids.end(), 5006), 1);
}

// Share and publish buttons: offline asks nothing; shared/published cancel
// (the mark goes with a success, stays with "Failed to shut down"); else the
// sharing screens, whose publish callback marks the device.
TEST_F(EditTest, ShareAndPublishButtons) {
    ASSERT_EQ(KIV_SysInitAsCloud("acc.example", 15010), 0);
    CServerDouble* server = account->Last();
    LoginShowControl::getInstance().setLoginType(0);
    std::vector<SDBDeviceInfo> recs = {Rec(kA, "a"), Rec(kB, "b")};
    GUI::SendMessag(AppNotification::kNFDevListUpdate, recs.data(), 2);
    main.RunUntilIdle();
    std::string publishedSerial;
    std::function<void(const std::string&)> publishedFn;
    ScreenMaker::Install("PublicVC", [&](const ScreenMaker::Opening& o) {
        publishedSerial = o.serial;
        publishedFn = o.done;
        return std::make_shared<platform::ViewController>();
    });
    // The list's answer to its shared-devices request.
    auto sharedAnswer = [&](const std::string& serial) {
        const std::string text = R"({"message":"success","data":"[{\"sn\":\")" + serial + R"(\"}]"})";
        SWndMsg m{0, 5018, 0, 0, 0, text.c_str(), nullptr, 0, nullptr};
        list->OnKivSDKResult(&m);
    };
    // A tap on button |button| of row |row| as the list draws it: share (0)
    // and publish (3).
    auto press = [&](int row, size_t button) {
        main.RunUntilIdle();
        auto cell =
            std::dynamic_pointer_cast<MyDeviceListCell>(DeviceListProbe(*list).Table()->CellForRow({row, 0}));
        ASSERT_TRUE(cell) << row;
        ASSERT_TRUE(screen_kit::Press(*list, *DeviceCellProbe(*cell).Button(button))) << row;
    };
    // The SDK's state answer for B (0 offline, 1 online).
    auto stateOfB = [&](int p1) {
        SWndMsg m{0, EMSG_SYS_GET_DEV_STATE, p1, 0, 0, kB, nullptr, 0, nullptr};
        list->OnKivSDKResult(&m);
    };
    stateOfB(0);
    ASSERT_EQ(Rows()[1]->state, 2);
    press(1, 0);
    ASSERT_TRUE(platform::TopAlert());
    EXPECT_EQ(platform::TopAlert()->Title(), GUI::GUI_TS("Not_Online_NoEdit"));
    platform::TopAlert()->PressButton(0);

    stateOfB(1);
    sharedAnswer(kB);
    ASSERT_EQ(DeviceListProbe(*list).Shared(), std::vector<std::string>{kB});
    server->SetAnswer(5022, -3);
    press(1, 0);
    ASSERT_TRUE(main.RunUntil([] { return platform::TopAlert() != nullptr; }, 30000));
    EXPECT_EQ(platform::TopAlert()->Message(),
              DealInternet::setLocalizedString(std::string("Failed to shut down")));
    platform::TopAlert()->PressButton(1);
    EXPECT_EQ(DeviceListProbe(*list).Shared(), std::vector<std::string>{kB});
    server->SetAnswer(5022, 0);
    press(1, 0);
    ASSERT_TRUE(main.RunUntil([&] { return DeviceListProbe(*list).Shared().empty(); }, 30000));
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());

    press(1, 3);
    main.RunUntilIdle();
    EXPECT_EQ(publishedSerial, kB);
    ASSERT_TRUE(publishedFn);
    publishedFn(kB);
    EXPECT_EQ(DeviceListProbe(*list).Published(), std::vector<std::string>{kB});
    nav->PopToRootViewController(false);
    // In the hotspot login another device is not published.
    LoginShowControl::getInstance().setLoginType(1);
    publishedSerial.clear();
    press(0, 3);
    EXPECT_EQ(Hud(), GUI::GUI_TS("The_current_mode_does_not_support_this_feature"));
    EXPECT_TRUE(publishedSerial.empty());
    ScreenMaker::Install("PublicVC", nullptr);
}

// The update notice: a newer version without dots compared as integers
// (1.2.3 < 1.2.10), once per "localVersion".
class UpdateNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoginShowControl::ResetForTests();
        clock_ = std::make_shared<platform::ManualClock>();
        std::filesystem::create_directories(dir_.File("bundle"));
        ASSERT_TRUE(
            platform::WritePlistFile(dir_.File("bundle/Info.plist"),
                                     platform::PValue(platform::PValue::Dict{{"CFBundleVersion", "1.2.3"}})));
        platform::PlatformOptions o;
        o.clock = clock_;
        o.sandboxRoot = dir_.File("sandbox");
        o.bundlePath = dir_.File("bundle");
        o.globalThreads = 1;
        platform_ = std::make_unique<platform::Platform>(o);
        list = std::make_shared<DeviceListVC>();
        list->GetView();
    }
    void TearDown() override {
        list.reset();
        clock_->Advance(5000);
        platform_.reset();
        LoginShowControl::ResetForTests();
    }
    // Whether the list comes on screen with the notice.
    bool Appears(std::optional<std::string> newest) {
        LoginShowControl::getInstance().setappVersion(std::move(newest));
        // A notice still up is closed as a person closes it.
        if (auto a = DeviceListProbe(*list).UpdateAlert(); a && DeviceListProbe(*list).UpdateTipShown())
            screen_kit::FindIn<MZ_PRPB_AlertView>(*list->GetView(), *a)->btnCancelClicked();
        EXPECT_FALSE(DeviceListProbe(*list).UpdateTipShown());
        auto before = DeviceListProbe(*list).UpdateAlert();
        list->ViewWillAppear(false);
        return DeviceListProbe(*list).UpdateAlert() != before && DeviceListProbe(*list).UpdateTipShown();
    }
    support::TempDir dir_;
    std::shared_ptr<platform::ManualClock> clock_;
    std::unique_ptr<platform::Platform> platform_;
    std::shared_ptr<DeviceListVC> list;
};

TEST_F(UpdateNoticeTest, ShownOncePerNewerVersion) {
    EXPECT_FALSE(Appears(std::nullopt));
    EXPECT_FALSE(Appears("1.2.3"));
    EXPECT_FALSE(Appears("1.2.2"));
    EXPECT_TRUE(Appears("1.2.10"));
    EXPECT_EQ(platform::UserDefaults::Standard().StringForKey("localVersion"), "1.2.10");
    EXPECT_FALSE(Appears("1.2.10")) << "once per version";
    EXPECT_TRUE(Appears("1.2.11"));
    auto* alert =
        screen_kit::FindIn<MZ_PRPB_AlertView>(*list->GetView(), *DeviceListProbe(*list).UpdateAlert());
    ASSERT_TRUE(alert);
    platform::UserDefaults::Standard().SetBool("MZ_SHOW_TIPS_CLOSED", true);
    alert->btnConfirmClicked();
    EXPECT_FALSE(DeviceListProbe(*list).UpdateTipShown());
    EXPECT_FALSE(platform::UserDefaults::Standard().BoolForKey("MZ_SHOW_TIPS_CLOSED"));
    EXPECT_EQ(platform::Application::Shared().OpenedURLs(),
              std::vector<std::string>{DeviceListSettings::Get().appStorePage});
    EXPECT_TRUE(Appears("99999999999999999999999"));  // no overflow
}

}  // namespace
