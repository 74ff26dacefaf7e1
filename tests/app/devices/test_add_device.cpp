// Adding devices with the real SDK: the kind choice, the method screen, the
// LAN search against three emulated devices in a private network namespace
// (real 5126) added through the on-phone list and the hotspot list, the
// typed and the scanned serial number (QR codes made by qrencode and read
// by the platform's scanner through the camera), and the add results.
#include <set>

#include "AddDeviceFixture.h"
#include "app/devices/WifiGuideScreens.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "peers/devemu/LanSearch.h"
#include "platform/Dump.h"
#include "platform/Notifications.h"
#include "sdk/api/KivRecords.h"
#include "sdk/runtime/XMSG.h"
#include "support/ClockSpeed.h"
#include "support/screen_kit.h"
#include "tests/peers/infosrv/InfoSrv.h"
#include "tests/platform/ScanPictures.h"
#include "tests/sdk/account/websrv_test_util.h"

BRINDLE_PRIVATE_NETNS();

using namespace add_test;
using platform::Button;

namespace {

// Sixteen characters, the length the serial screens ask for, so tests that use it get past the
// length check and reach the add request itself.
constexpr char kSerial[] = "0123456789abcdef";

// Null where the choice has no button for the tag, as for 108, so a caller dereferences the result
// only for tags that are on the screen.
const Button* KindButton(const EquipmentselectionViewController& s, int tag) {
    return EquipmentSelectionProbe(s).Button(tag);
}

// The simpler entry: its two buttons push the Wi-Fi set-up (at once) and
// the serial-number and LAN-search ways; back pops it.
TEST_F(AddDeviceTest, SimplerEntryPushesWifiSetUpOrTheOtherWays) {
    auto entry = std::make_shared<AddDeviceViewController>();
    nav->PushViewController(entry, false);
    main.RunUntilIdle();
    ASSERT_EQ(Top(), entry);
    const AddDeviceProbe probe(*entry);
    ASSERT_TRUE(probe.WifiButton() && probe.InternetButton());
    EXPECT_EQ(probe.WifiTitle().Text(), GUI::GUI_TS("lan_connect"));
    EXPECT_EQ(probe.InternetTitle().Text(), GUI::GUI_TS("Cloud Connect"));
    EXPECT_EQ(probe.WifiPicture().Image(), "connect_ap.png");
    EXPECT_EQ(probe.InternetPicture().Image(), "dev_sn.png");
    // Requires more than 60 points between the tops of the two buttons, with the Wi-Fi button the
    // upper one.
    EXPECT_LT(probe.WifiButton()->Frame().y + 60, probe.InternetButton()->Frame().y);
    ASSERT_TRUE(screen_kit::Tap(*entry, *probe.WifiButton()));
    main.RunUntilIdle();
    EXPECT_TRUE(std::dynamic_pointer_cast<ConfigurationViewController>(Top()));
    // Popping brings the same entry screen back to the top, so the second button is tapped on the
    // instance the probe already reads.
    nav->PopViewController(false);
    main.RunUntilIdle();
    ASSERT_TRUE(screen_kit::Tap(*entry, *probe.InternetButton()));
    main.RunUntilIdle();
    EXPECT_TRUE(std::dynamic_pointer_cast<internetConfigViewController>(Top()));
    nav->PopViewController(false);
    main.RunUntilIdle();
    ASSERT_EQ(Top(), entry);
    ASSERT_TRUE(screen_kit::Tap(*entry, probe.BackButton()));
    main.RunUntilIdle();
    EXPECT_NE(Top(), entry);
}

// Available kinds store their tag and open the method screen; 110, 111 and
// 114 only say "come_soon". The add button of the list opens the choice.
TEST_F(AddDeviceTest, KindChoiceStoresTheTagOrSaysComingSoon) {
    list->rightAction();
    main.RunUntilIdle();
    auto choice = std::dynamic_pointer_cast<EquipmentselectionViewController>(Top());
    ASSERT_TRUE(choice);
    // Tags run from 100 to 114 with 108 left out: 15 - 1 = 14 buttons. The loop below names the
    // same 14 tags, the three unavailable ones last.
    EXPECT_EQ(EquipmentSelectionProbe(*choice).ButtonCount(), 14u);
    EXPECT_FALSE(KindButton(*choice, 108));
    EXPECT_EQ(KindButton(*choice, 109)->CurrentBackgroundImage(), "ss10.png");
    auto& defaults = platform::UserDefaults::Standard();
    for (int tag : {100, 101, 102, 103, 104, 105, 106, 107, 109, 112, 113, 110, 111, 114}) {
        // Reset before each tap, so a kind that stores nothing can be told from one that does.
        // Without it, tapping 110 would find "113" left by the tap before it, and the check for an
        // unchanged value would have no fixed value to compare with.
        defaults.SetString(kEquipmentKey, "1");
        ASSERT_TRUE(screen_kit::Tap(*choice, *KindButton(*choice, tag))) << tag;
        main.RunUntilIdle();
        const bool soon = tag == 110 || tag == 111 || tag == 114;
        if (soon) {
            ASSERT_TRUE(platform::TopAlert()) << tag;
            EXPECT_EQ(platform::TopAlert()->Title(), GUI::GUI_TS("come_soon"));
            EXPECT_EQ(defaults.StringForKey(kEquipmentKey), "1") << tag;
            // The alert has to go before the next tag, or the next TopAlert() could still be this
            // one. Nothing was pushed for these tags, so this branch has no screen to pop.
            platform::TopAlert()->PressButton(0);
            EXPECT_EQ(Top(), choice);
        } else {
            EXPECT_EQ(defaults.StringForKey(kEquipmentKey), std::to_string(tag));
            EXPECT_TRUE(std::dynamic_pointer_cast<internetConfigViewController>(Top())) << tag;
            nav->PopViewController(false);
        }
        main.RunUntilIdle();
    }
    // On a device's hotspot without a cloud login the add button refuses.
    SetSsid("IPC_cam01");
    LoginShowControl::getInstance().setLoginType(1);
    // The choice screen is still on the stack at this point. Only from the root does finding the
    // list on top show that the refused button pushed nothing.
    nav->PopToRootViewController(false);
    main.RunUntilIdle();
    list->rightAction();
    EXPECT_EQ(Top(), list);
    EXPECT_EQ(Hud(), GUI::GUI_TS("The_current_mode_does_not_support_this_feature"));
}

// Wi-Fi set-up and LAN search need a home Wi-Fi network; the serial-number
// way is always there. Taps while the indicator shows are ignored.
TEST_F(AddDeviceTest, MethodsNeedAHomeWifiAndIgnoreTapsWhileBusy) {
    struct Case {
        const char* ssid;
        bool enabled;
    } cases[] = {{"HomeNet", true}, {"", false}, {"IPC_cam01", false}, {"socket_7", false}};
    // The network name is set before each screen is built, and each case gets a new screen, so no
    // case depends on a screen noticing a later change of network. Methods 0 and 2 are the Wi-Fi
    // ways and follow the name; method 1 is the serial-number way.
    for (const Case& c : cases) {
        SetSsid(c.ssid);
        auto screen = std::make_shared<internetConfigViewController>();
        Push(screen);
        const AddMethodProbe probe(*screen);
        ASSERT_EQ(probe.MethodCount(), 3u);
        EXPECT_EQ(probe.Method(0).Enabled(), c.enabled) << c.ssid;
        EXPECT_TRUE(probe.Method(1).Enabled()) << c.ssid;
        EXPECT_EQ(probe.Method(2).Enabled(), c.enabled) << c.ssid;
        nav->PopToRootViewController(false);
        main.RunUntilIdle();
    }
    SetSsid("HomeNet");
    auto screen = std::make_shared<internetConfigViewController>();
    Push(screen);
    // Uses method 1 because it is enabled on every network tried above: if the tap leads nowhere,
    // the indicator is the cause and not a disabled button. The same tap after Dismiss() then has
    // to open the serial screen.
    platform::ProgressHud::Shared().Show("busy");
    ASSERT_TRUE(screen_kit::Tap(*screen, AddMethodProbe(*screen).Method(1)));
    main.RunUntilIdle();
    EXPECT_EQ(Top(), screen);
    platform::ProgressHud::Shared().Dismiss();
    ASSERT_TRUE(screen_kit::Tap(*screen, AddMethodProbe(*screen).Method(1)));
    main.RunUntilIdle();
    EXPECT_TRUE(std::dynamic_pointer_cast<InputSerialViewController>(Top()));
}

// Adds emulated devices and a search helper to the add-device screens. A test picks its login
// first, calls StartDevices(), pushes a method screen and passes it to Search(), which gives back
// the panel. The responders belong to devs and keep answering until TearDown(), so one test can
// search several times.
class LanSearchTest : public AddDeviceTest {
protected:
    void StartDevices() {
        for (int i = 0; i < 3; i++) {
            devemu::LanOptions o;
            o.sn = std::string("fedcba987654321") + char('0' + i);
            o.hostName = "cam" + std::to_string(i);
            o.hostIP = "10.1.2." + std::to_string(30 + i);
            o.deviceType = i;
            o.mac = "00:12:34:56:78:a" + std::to_string(i);
            devs.push_back(std::make_unique<devemu::LanResponder>(o));
            ASSERT_TRUE(devs.back()->Start());
        }
    }
    void TearDown() override {
        for (auto& d : devs) d->Stop();
        AddDeviceTest::TearDown();
    }
    // Searches and waits for the panel (the SDK's 5000 ms run four times faster).
    std::shared_ptr<SearchShowVIew> Search(internetConfigViewController& s) {
        // Lives until this method returns, so only the search runs on the faster clock: 5000 ms
        // pass in about 1250 ms.
        support::ClockSpeed fast(4.0);
        EXPECT_TRUE(screen_kit::Tap(s, AddMethodProbe(s).Method(2)));
        // Read straight after the tap, before the main loop runs again, so the tap itself has to
        // put up the indicator and not some later answer.
        EXPECT_EQ(Hud(), GUI::GUI_TS("searchdev"));
        EXPECT_TRUE(main.RunUntil(
            [] { return SearchShowVIew::Current() && SearchShowVIew::Current()->Showing(); }, 30000));
        // May be null when the wait above timed out, as EXPECT_TRUE records the failure and
        // carries on. Callers therefore assert the panel before they use it.
        return SearchShowVIew::Current();
    }
    std::vector<std::unique_ptr<devemu::LanResponder>> devs;
};

// Every answer is listed (serial, host name, address lowest byte first);
// the chosen row is added with its serial as name, no password of another
// device, and its kind; the list gets the row; the root comes back 1.5 s
// later. Adding it again is refused by the on-phone list: "Device_Exist".
TEST_F(LanSearchTest, FoundDevicesAreListedAndTheChosenOneIsAdded) {
    LocalLogin();
    StartDevices();
    // Plants a password in the shared device record that the screens work with. The check for an
    // empty loginPsw further down means something only because this value was there to leak into
    // the request.
    AppDevices().info->loginPsw = "another-camera-pw";
    auto screen = std::make_shared<internetConfigViewController>();
    Push(screen);
    auto panel = Search(*screen);
    ASSERT_TRUE(panel);
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    std::set<std::string> seen;
    for (auto& d : SearchPanelProbe(*panel).Devices()) {
        // Answers can arrive in any order, so the expected fields are derived from the serial's
        // last digit and not from the row's position. The set counts distinct serials, so one
        // device listed twice could not make up for a missing one.
        const int i = d.sSn.value().back() - '0';
        seen.insert(*d.sSn);
        EXPECT_EQ(d.sid, "cam" + std::to_string(i));
        EXPECT_EQ(d.ip, "10.1.2." + std::to_string(30 + i));
        EXPECT_EQ(d.deviceType, i);
    }
    EXPECT_EQ(seen.size(), 3u);
    // Three devices still get the two-row size: 2 x 92 = 184 for the table and 90 more for the
    // rest of the panel, 274 in all.
    EXPECT_EQ(panel->Frame().height, 274);
    EXPECT_EQ(SearchPanelProbe(*panel).Table().Frame().height, 184);
    // Panel and backdrop hang in the window itself and not in the pushed screen's view, so their
    // lifetime is separate from that of the screen.
    EXPECT_EQ(panel->Superview(), window.get());
    ASSERT_TRUE(SearchPanelProbe(*panel).Backdrop());
    EXPECT_EQ(SearchPanelProbe(*panel).Backdrop()->Superview(), window.get());

    // Row 1 of the panel.
    const NetDevInfo chosen = SearchPanelProbe(*panel).Devices()[1];
    // The chosen entry was copied out of the panel beforehand, because this panel is dismissed
    // along the way and the serial is needed again for the second search.
    ASSERT_TRUE(screen_kit::SelectRowIn(*panel, SearchPanelProbe(*panel).Table(), 1));
    EXPECT_EQ(Hud(), GUI::GUI_TS("Adding_Device"));
    ASSERT_TRUE(RunUntilRows(1));
    EXPECT_EQ(RowText(0, "Devmac"), *chosen.sSn);
    // The serial fills both the address and the name field; the host name that the search found,
    // such as cam1, is not used as the row's name.
    EXPECT_EQ(RowText(0, "Devname"), *chosen.sSn);
    EXPECT_EQ(RowText(0, "loginName"), "admin");
    EXPECT_EQ(RowText(0, "loginPsw"), "") << "no other device's password goes out";
    EXPECT_EQ(Rows()[0]->type, chosen.deviceType);
    EXPECT_EQ(Top(), screen);
    // Pins the delay from both sides. At 1499 ms the method screen must still be on top; one more
    // millisecond starts the return, and the transition time lets it finish.
    Advance(1499);
    EXPECT_EQ(Top(), screen);
    Advance(1 + platform::kTransitionMs);
    EXPECT_EQ(Top(), list);
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    EXPECT_FALSE(SearchShowVIew::Current()) << "the panel went with its dismissal";

    // The same device again.
    screen = std::make_shared<internetConfigViewController>();
    Push(screen);
    panel = Search(*screen);
    ASSERT_TRUE(panel);
    // The second search may list the devices in another order, so the row is looked up by serial
    // instead of reusing row 1.
    for (size_t i = 0; i < SearchPanelProbe(*panel).Devices().size(); i++)
        if (SearchPanelProbe(*panel).Devices()[i].sSn == chosen.sSn)
            screen_kit::SelectRowIn(*panel, SearchPanelProbe(*panel).Table(), static_cast<int>(i));
    ASSERT_TRUE(main.RunUntil([] { return platform::TopAlert() != nullptr; }, 30000));
    EXPECT_EQ(platform::TopAlert()->Message(), DealInternet::setLocalizedString(std::string("Device_Exist")));
    main.RunUntilIdle();
    // Only the transition time is advanced here. If a refusal waited the 1500 ms that a success
    // does, the list would not yet be on top.
    Advance(platform::kTransitionMs);
    EXPECT_EQ(Top(), list) << "back at once";
    EXPECT_EQ(Rows().size(), 1u);
}

// In the hotspot login the list keeps the entry of the same name and its
// password; the panel's Cancel adds nothing and a tap beside it does nothing.
TEST_F(LanSearchTest, HotspotAddKeepsTheStoredPasswordAndCancelAddsNothing) {
    StartDevices();
    ASSERT_EQ(KIV_SysInitAsAP(dir.File("APDeviceInfo.txt").c_str()), 0);
    // Login type 1 goes with the hotspot list opened just above, as type 2 does with the on-phone
    // list in LocalLogin().
    LoginShowControl::getInstance().setLoginType(1);
    CTestReceiver r;
    WndScope h(KIV_RegWnd(&r));
    SDBDeviceInfo stored{};
    // The entry's address differs from any serial, while its name is the serial of emulated device
    // 2. Only a match by name can therefore connect the later add with this entry and its
    // password.
    SDB_SET_TEXT(stored, Devmac, "192.168.10.1");
    SDB_SET_TEXT(stored, Devname, "fedcba9876543212");
    SDB_SET_TEXT(stored, loginName, "admin");
    SDB_SET_TEXT(stored, loginPsw, "Hot-pw-1");
    ASSERT_EQ(KIV_SysAdd_Device(h.get(), &stored, "", "", 1), 0);
    // The add is answered asynchronously. Waiting for its result makes sure the entry is stored
    // before the panel offers the device of the same name.
    ASSERT_TRUE(RunUntilResult(r, 5004, 1));

    auto screen = std::make_shared<internetConfigViewController>();
    Push(screen);
    auto panel = Search(*screen);
    ASSERT_TRUE(panel);
    // HitTest picks whatever a finger would reach at that corner beside the panel. The panel has
    // to survive this tap, since Cancel is tapped on it next.
    window->HitTest({5, 5})->Tap({5, 5});
    ASSERT_TRUE(screen_kit::TapIn(*panel, SearchPanelProbe(*panel).CancelButton()));
    main.RunUntilIdle();
    // Lets the panel's timed dismissal run to its end on the manual clock; until then the panel
    // may still be the current one.
    Advance(200);
    EXPECT_FALSE(SearchShowVIew::Current());
    // Empty although the SDK already holds the stored entry: that add was answered to the test's
    // own receiver, so the list screen has had no row from it.
    EXPECT_TRUE(Rows().empty());

    panel = Search(*screen);
    ASSERT_TRUE(panel);
    for (size_t i = 0; i < SearchPanelProbe(*panel).Devices().size(); i++)
        if (SearchPanelProbe(*panel).Devices()[i].sSn == "fedcba9876543212")
            screen_kit::SelectRowIn(*panel, SearchPanelProbe(*panel).Table(), static_cast<int>(i));
    ASSERT_TRUE(RunUntilRows(1));
    // The panel passes on no password, so this value can only come from the entry stored at the
    // start of the test.
    EXPECT_EQ(RowText(0, "loginPsw"), "Hot-pw-1");
}

// The SDK's answer to a LAN search that found |n| devices, as the bridge
// hands it to the screen: n records of the search's 244-byte layout.
void SearchAnswer(internetConfigViewController& s, int n) {
    std::vector<SSearchDevInfo> recs(static_cast<size_t>(n));
    for (SSearchDevInfo& r : recs) {
        std::memset(&r, 0, sizeof r);
        std::snprintf(r.SN, sizeof r.SN, "%s", kSerial);
        std::snprintf(r.HostName, sizeof r.HostName, "h");
        // Puts the first number of the address in the lowest byte: the value is 0x04030201 and
        // reads as 1.2.3.4.
        r.HostIP = 1u | 2u << 8 | 3u << 16 | 4u << 24;
    }
    XData* d =
        new XData(reinterpret_cast<const char*>(recs.data()), static_cast<int>(recs.size() * sizeof recs[0]));
    // The number of devices travels in the second parameter, while the records travel as the data
    // object's buffer. For n = 2 that buffer is 2 x 244 = 488 bytes, so count and size have to
    // agree.
    XMSG* m = new XMSG(-1, EMSG_DEV_SEARCH_DEVICE, 0, n, 0, d->m_pBuf, "", d, 0, s.MsgHandle());
    // The window message below borrows its pointers from this one. The reference taken here keeps
    // the message and its records alive while the screen handles them, and the Release() after the
    // call gives it back.
    m->AddRef();
    SWndMsg w{m->sender, m->id, m->param1, m->param2, m->param3, m->szStr, static_cast<const char*>(m->pData),
              m->seq,    m};
    s.OnKivSDKResult(&w);
    m->Release();
}

// Panel geometry by the number of devices found; none found: "searchError".
TEST_F(AddDeviceTest, PanelSizeFollowsTheDevicesFound) {
    auto screen = std::make_shared<internetConfigViewController>();
    Push(screen);
    // The table takes 92 per row and stops growing at two rows. The panel is 90 higher than its
    // table, and Cancel sits 40 above the panel's bottom edge: 92 + 90 = 182 and 182 - 40 = 142
    // for one device, 184 + 90 = 274 and 274 - 40 = 234 for two or more.
    struct Case {
        int n;
        double height, table, cancelY;
    } cases[] = {{1, 182, 92, 142}, {2, 274, 184, 234}, {5, 274, 184, 234}};
    for (const Case& c : cases) {
        SearchAnswer(*screen, c.n);
        auto panel = SearchShowVIew::Current();
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->Frame().height, c.height) << c.n;
        EXPECT_EQ(panel->Frame().width, 280);
        EXPECT_EQ(SearchPanelProbe(*panel).Table().Frame().height, c.table) << c.n;
        EXPECT_EQ(SearchPanelProbe(*panel).CancelButton().Frame().y, c.cancelY) << c.n;
        // Every device has a row even when only two rows fit, so five devices give five rows in a
        // table of height 184.
        EXPECT_EQ(SearchPanelProbe(*panel).Table().NumberOfRows(0), c.n);
        // The panel must be completely gone before the next round, because the test finds the new
        // panel through the same Current() call.
        panel->dismiss();
        main.RunUntilIdle();
        Advance(200);
    }
    // An empty answer.
    CTestReceiver unused;
    // Zeroed, so it carries no count and no records, and szStr is then pointed at an empty text so
    // that it is not null.
    SWndMsg m{};
    m.id = EMSG_DEV_SEARCH_DEVICE;
    m.szStr = "";
    screen->OnKivSDKResult(&m);
    ASSERT_TRUE(platform::TopAlert());
    EXPECT_EQ(platform::TopAlert()->Message(), DealInternet::setLocalizedString(std::string("searchError")));
    EXPECT_FALSE(SearchShowVIew::Current());
}

// Opens the serial screen over an account server that records what it is sent. A test calls
// CloudLogin() first, since server is null until then, then opens a screen with Open() and reads
// the recorded request back through Sent().
class SerialTest : public AddDeviceTest {
protected:
    // Cloud login over the account server object's double, which records
    // the add requests.
    void CloudLogin() {
        ASSERT_EQ(KIV_SysInitAsCloud("acc.example", 15010), 0);
        // The server object comes into being with the cloud login, so it can be fetched only after
        // the call above.
        server = account->Last();
        ASSERT_NE(server, nullptr);
        LoginShowControl::getInstance().setLoginType(0);
    }
    std::shared_ptr<InputSerialViewController> Open() {
        auto s = std::make_shared<InputSerialViewController>();
        Push(s);
        return s;
    }
    SDBDeviceInfo Sent(const SRequest& q) {
        SDBDeviceInfo rec{};
        // A record that is too short is reported but does not stop the test. The copy below takes
        // the smaller of the two sizes, so it never reads past the request, and the rest of the
        // result stays zero.
        EXPECT_GE(q.record.size(), sizeof rec);
        std::memcpy(&rec, q.record.data(), std::min(q.record.size(), sizeof rec));
        return rec;
    }
    CServerDouble* server = nullptr;
};

// Exactly 16 UTF-16 units, taken as typed; the kind from the table; empty
// account texts.
TEST_F(SerialTest, TypedSerialNeedsSixteenUnitsAndSendsTheKindsType) {
    CloudLogin();
    // A stored account name that must not show up: the typed way is expected to send two empty
    // texts even though this one is available.
    platform::UserDefaults::Standard().SetString("LOGIN_NAME", "alice");
    // Texts of 15 and 17 characters are refused, while spaces and commas count like any other
    // character. The last text is 14 ASCII characters and one emoji: 18 bytes in UTF-8, but 14 + 2
    // = 16 UTF-16 units, so it is accepted. A kind without an entry, such as 110, or one that is
    // no number gives type 0.
    struct Case {
        const char* text;
        const char* equipment;
        int nType;  // -1: refused
    } cases[] = {
        {"0123456789abcde", "100", -1},  {"0123456789abcdef0", "100", -1},
        {"0123456789abcdef", "100", 6},  {"0123 5678,ABCDEF", "103", 1},
        {"0123456789abcdef", "113", 6},  {"0123456789abcdef", "110", 0},
        {"0123456789abcdef", "junk", 0}, {"0123456789abcd\xF0\x9F\x98\x80", "101", 5},
    };
    // Counts the accepted adds so far. An accepted case waits for one request more; a refused case
    // checks that the number has not moved.
    size_t sent = 0;
    for (const Case& c : cases) {
        platform::UserDefaults::Standard().SetString(kEquipmentKey, c.equipment);
        auto s = Open();
        ASSERT_TRUE(screen_kit::Type(*s, InputSerialProbe(*s).SerialField(), c.text));
        ASSERT_TRUE(screen_kit::Tap(*s, InputSerialProbe(*s).DoneButton()));
        main.RunUntilIdle();
        if (c.nType < 0) {
            EXPECT_EQ(Hud(), GUI::GUI_TS("Check_Serial_Number")) << c.text;
            EXPECT_EQ(server->Got().size(), sent);
        } else {
            SRequest q;
            ASSERT_TRUE(server->WaitCount(++sent, &q)) << c.text;
            const SDBDeviceInfo rec = Sent(q);
            EXPECT_EQ(SDB_TEXT(rec, Devmac), c.text);
            EXPECT_EQ(SDB_TEXT(rec, Devname), c.text);
            EXPECT_EQ(SDB_TEXT(rec, loginName), "admin");
            EXPECT_EQ(rec.nPort, 0);
            EXPECT_EQ(rec.nType, c.nType) << c.text << " " << c.equipment;
            EXPECT_EQ(q.texts, (std::vector<std::string>{"", ""}));
        }
        platform::ProgressHud::Shared().Dismiss();
        // Goes back by hand instead of waiting for the add's own return, so every case starts with
        // a new screen on the root.
        nav->PopToRootViewController(false);
        main.RunUntilIdle();
    }
}

// A scanned code: its whole text must be a 16-unit serial; the socket type
// is set first; kind 0 unless the socket kind; the cloud account's texts.
// Camera refused: the alert whose "Setting" opens the settings page.
TEST_F(SerialTest, ScannedCodesAddWithTheAccountTextsAndTheCameraCheck) {
    CloudLogin();
    auto& defaults = platform::UserDefaults::Standard();
    defaults.SetString("LOGIN_NAME", "alice@example.com");
    defaults.SetString("LOGIN_PASSWORD", "pw-A.1");
    // Kind 100 gives type 0 here, although the typed way sends 6 for it; only the socket kind 103
    // keeps its 1. The third text contains a valid serial inside a longer one and is refused as a
    // whole, yet its socket type is already 3 by then, which shows that the type is set before the
    // text is checked.
    struct Case {
        const char* equipment;
        std::string text;
        int nType;  // -1: refused
        int socketType;
    } cases[] = {
        {"100", kSerial, 0, 0},
        {"103", kSerial, 1, 1},
        {"104", "https://example.com/?sn=0123456789abcdef", -1, 3},
    };
    size_t sent = 0;
    int added = 0;
    // The handler writes to the local counter by reference, so it is removed again at the end of
    // the test, before that counter goes out of scope.
    platform::NotificationCenter::Default().AddObserver(this, AppNotification::kNFOnAddDevWithRefresh,
                                                        [&](const platform::Notification&) { added++; });
    std::shared_ptr<InputSerialViewController> s;
    for (const Case& c : cases) {
        // A successful add has returned to the list, so a new screen is needed. The refused last
        // case stays on its screen, which the steps after the loop go on using.
        if (Top() != s) s = Open();
        defaults.SetString(kEquipmentKey, c.equipment);
        const std::string file = dir.File("code.png");
        ASSERT_TRUE(scan_test::QrPng(c.text, file));
        // A second, independent reader confirms the picture first, so a later mismatch points to
        // the scanner or the screen and not to the drawn code.
        ASSERT_EQ(scan_test::Zbarimg(file), c.text + "\n");
        auto picture = scan_test::LoadPicture(file);
        ASSERT_TRUE(picture);
        screen_kit::Tap(*s, InputSerialProbe(*s).ScanButton());
        screen_kit::Tap(*s, InputSerialProbe(*s).ScanButton());  // a second tap while opening changes nothing
        main.RunUntilIdle();
        Advance(platform::kTransitionMs);
        ASSERT_EQ(Top(), InputSerialProbe(*s).Reader());
        EXPECT_EQ(InputSerialProbe(*s).Reader()->ScanCrop().x, 0.25);
        EXPECT_EQ(InputSerialProbe(*s).Reader()->ScanCrop().height, 0.8);
        // The code sits in the middle of what the camera sees (inside the crop).
        const auto seen = scan_test::Place(*picture, picture->Width() * 3, picture->Height() * 2,
                                           picture->Width(), picture->Height() / 2);
        // The picture lies on a canvas three times its width and twice its height, so the code
        // covers x from 1/3 to 2/3 and y from 1/4 to 3/4. That is right of the crop's left edge at
        // 0.25 and less than its height of 0.8. The result is 1 when the code is read and 0 when
        // it is not.
        EXPECT_EQ(platform::Camera::Show(seen), 1);
        main.RunUntilIdle();
        Advance(platform::kTransitionMs);
        EXPECT_EQ(Top(), s);
        EXPECT_FALSE(InputSerialProbe(*s).Scanning());
        EXPECT_EQ(InputSerialProbe(*s).Scanned(), c.text);
        EXPECT_EQ(LoginShowControl::getInstance().getSocketType(), c.socketType);
        if (c.nType < 0) {
            EXPECT_EQ(Hud(), GUI::GUI_TS("Invalid_Serial_Num"));
            EXPECT_EQ(server->Got().size(), sent);
            continue;
        }
        SRequest q;
        ASSERT_TRUE(server->WaitCount(++sent, &q));
        const SDBDeviceInfo rec = Sent(q);
        EXPECT_EQ(SDB_TEXT(rec, Devmac), kSerial);
        EXPECT_EQ(rec.nType, c.nType) << c.equipment;
        // Unlike a typed serial, a scanned one takes along the stored account name and password.
        EXPECT_EQ(q.texts, (std::vector<std::string>{"alice@example.com", "pw-A.1"}));
        // The notification comes after the server's answer, so the test waits for it. Comparing
        // the counter with the number of accepted adds also shows that each add announced itself
        // exactly once.
        ASSERT_TRUE(main.RunUntil([&] { return added == static_cast<int>(sent); }, 30000));
        Advance(AddDeviceSettings::kReturnAfterAddMs + platform::kTransitionMs);
        EXPECT_EQ(Top(), list);
    }
    // A drawn interleaved 2 of 5 code of 16 digits is not read: that
    // symbology is off.
    screen_kit::Tap(*s, InputSerialProbe(*s).ScanButton());
    main.RunUntilIdle();
    Advance(platform::kTransitionMs);
    EXPECT_EQ(platform::Camera::Show(scan_test::Place(scan_test::I25("0123456789012345"), 600, 100, 50, 10)),
              0);
    // With nothing read, the reader stays open and has to be cancelled by hand, which must also
    // clear the scanning state so that the next tap on the button works.
    ASSERT_EQ(Top(), InputSerialProbe(*s).Reader());
    std::dynamic_pointer_cast<platform::CodeReaderController>(Top())->Cancel();
    main.RunUntilIdle();
    Advance(platform::kTransitionMs);
    EXPECT_EQ(Top(), s);
    EXPECT_FALSE(InputSerialProbe(*s).Scanning());

    platform::Camera::SetFacts({true, false});
    screen_kit::Tap(*s, InputSerialProbe(*s).ScanButton());
    main.RunUntilIdle();
    // The reader must not have been pushed, and the scanning state must be clear again although
    // the opening was broken off.
    EXPECT_EQ(Top(), s);
    EXPECT_FALSE(InputSerialProbe(*s).Scanning());
    auto alert = platform::TopAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->Tag(), 16);
    EXPECT_EQ(alert->ButtonTitle(1), GUI::GUI_TS("Setting"));
    alert->PressButton(1);
    EXPECT_EQ(platform::Application::Shared().OpenedURLs(),
              std::vector<std::string>{platform::kOpenSettingsURLString});
    platform::NotificationCenter::Default().RemoveObserver(this);
}

// Negative results: "Device_Exist" for -200004 and -99992, the configuration
// text for -200002 on the serial screen only, the code's own text otherwise;
// the root screen at once. A success with the record: the notification and
// the root 1.5 s later.
TEST_F(SerialTest, AddResultsShowTheirTextsAndReturnToTheRoot) {
    CloudLogin();
    // A null entry stands for the text ShowError holds for the code. Only -200002 differs between
    // the two screens, so each code runs once on each: 4 x 2 = 8 rounds.
    struct Case {
        int code;
        const char* serialMessage;  // on the serial screen; nullptr: the code's own text
        const char* lanMessage;
    } cases[] = {{-200004, "Device_Exist", "Device_Exist"},
                 {-99992, "Device_Exist", "Device_Exist"},
                 {-200002, "Configuration failed. Please try again later", nullptr},
                 {-99993, nullptr, nullptr}};
    for (const Case& c : cases)
        for (bool lan : {false, true}) {
            // Scripts the result of the next add request, 5004, and so has to come before the
            // screen sends it.
            server->SetAnswer(5004, c.code);
            std::shared_ptr<BaseViewController> screen;
            if (lan) {
                auto s = std::make_shared<internetConfigViewController>();
                Push(s);
                // Goes round the search: SearchShowVIewAdd() takes no argument, so the serial is
                // handed over through the shared device record.
                AppDevices().info->deviceMac = std::string(kSerial);
                s->SearchShowVIewAdd();
                screen = s;
            } else {
                auto s = Open();
                ASSERT_TRUE(screen_kit::Type(*s, InputSerialProbe(*s).SerialField(), kSerial));
                s->inputSerialDone();
                screen = s;
            }
            // Each round closes its alerts at the end, so an alert found here belongs to the
            // current code and screen.
            ASSERT_TRUE(main.RunUntil([] { return platform::TopAlert() != nullptr; }, 30000)) << c.code;
            const char* key = lan ? c.lanMessage : c.serialMessage;
            const std::string want = key ? DealInternet::setLocalizedString(std::string(key))
                                         : ShowError::getInstance().LastMessage().value_or("");
            EXPECT_EQ(platform::TopAlert()->Message(), want) << c.code << " lan " << lan;
            EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
            main.RunUntilIdle();
            // No 1500 ms are added, so a return delayed like that of a success would leave the add
            // screen on top and fail the next check.
            Advance(platform::kTransitionMs);
            EXPECT_EQ(Top(), list) << c.code;
            while (auto a = platform::TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        }
}

}  // namespace

namespace {

// Typed into the on-phone list: the list gets the row and asks its state.
TEST_F(AddDeviceTest, ATypedSerialGivesARowWhoseStateIsAsked) {
    LocalLogin();
    platform::UserDefaults::Standard().SetString(kEquipmentKey, "101");
    auto s = std::make_shared<InputSerialViewController>();
    Push(s);
    ASSERT_TRUE(screen_kit::Type(*s, InputSerialProbe(*s).SerialField(), kSerial));
    // Uses the keyboard's return key where the other tests use the done button or its action; it
    // has to send the same add.
    screen_kit::Find<platform::TextField>(*s, InputSerialProbe(*s).SerialField())->ReturnKey();
    ASSERT_TRUE(RunUntilRows(1));
    EXPECT_EQ(RowText(0, "Devmac"), kSerial);
    // Kind 101 maps to type 5, and the row has to show that type and not the stored tag.
    EXPECT_EQ(Rows()[0]->type, 5);
    ASSERT_TRUE(main.RunUntil(
        [&] {
            // One state request can name several serials, separated by semicolons, so the serial
            // is searched for within each text and not compared with the whole of it.
            for (auto& q : cloud->Queried())
                if (q.find(kSerial) != std::string::npos) return true;
            return false;
        },
        30000));
    Advance(AddDeviceSettings::kReturnAfterAddMs + platform::kTransitionMs);
    EXPECT_EQ(Top(), list);
}

}  // namespace

namespace {

// The real account server object against the emulated web and info servers:
// a typed serial is added to the account with its form fields; a device
// the server says is there already (-200004) gives "Device_Exist".
class WebAddTest : public AddDeviceTest {
protected:
    // The base SetUp() reads realAccount when it starts the SDK, so the constructor is the place
    // to set it; changing it after that call would have no effect.
    WebAddTest() {
        realAccount = true;
        delete account;  // never installed
        account = nullptr;
    }
    void SetUp() override {
        // The settings are global to the process. They are saved before anything changes them, and
        // TearDown() puts them back for the tests that follow.
        saved_ = DeploySettings();
        srv = std::make_unique<websrv::WebSrv>(account_test::SecretsFromSettings());
        ASSERT_TRUE(srv->Start());
        SDeploySettings& cfg = DeploySettings();
        cfg.webServerHost = cfg.deviceListServerHost = "127.0.0.1";
        // The port is known only once the server has started, and the settings must be complete
        // before AddDeviceTest::SetUp() starts the SDK. That is why both servers come up ahead of
        // the base class.
        cfg.webServerPort = cfg.deviceListServerPort = srv->Port();
        srv->AddUser({"alice", "pw-Alice.1", "uid-7001", "13800000001", "alice@example.com"});
        info = std::make_unique<infosrv::InfoSrv>();
        ASSERT_TRUE(info->Start());
        AddDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(KIV_SysInitAsCloud("127.0.0.1", info->Port()), 0);
        LoginShowControl::getInstance().setLoginType(0);
        CTestReceiver r;
        WndScope h(KIV_RegWnd(&r));
        // Signs alice in by fetching her device list, so that the adds made later have an account
        // to go to. A negative param1 would mean the login failed, and the test stops there.
        ASSERT_EQ(KIV_SysGetDevList(h.get(), "alice", "pw-Alice.1", 1), 0);
        SDelivered d;
        ASSERT_TRUE(RunUntilResult(r, 5000, 1, &d));
        ASSERT_GE(d.param1, 0);
    }
    void TearDown() override {
        // The SDK shuts down while its servers still run, and the settings come back last. The
        // null checks cover a SetUp() that stopped before it had created a server.
        AddDeviceTest::TearDown();
        if (info) info->Stop();
        if (srv) srv->Stop();
        DeploySettings() = saved_;
    }
    SDeploySettings saved_;
    std::unique_ptr<websrv::WebSrv> srv;
    std::unique_ptr<infosrv::InfoSrv> info;
};

TEST_F(WebAddTest, TypedSerialsReachTheAccountAndAKnownOneIsRefused) {
    platform::UserDefaults::Standard().SetString(kEquipmentKey, "100");
    auto s = std::make_shared<InputSerialViewController>();
    Push(s);
    ASSERT_TRUE(screen_kit::Type(*s, InputSerialProbe(*s).SerialField(), kSerial));
    s->inputSerialDone();
    ASSERT_TRUE(RunUntilRows(1));
    std::vector<websrv::Device> devices = srv->Devices("alice");
    // Reads the account on the server's side, so the check covers what arrived and not only what
    // the list shows. The type arrives as text: kind 100 becomes "6".
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].mac, kSerial);
    EXPECT_EQ(devices[0].name, kSerial);
    EXPECT_EQ(devices[0].username, "admin");
    EXPECT_EQ(devices[0].type, "6");
    Advance(AddDeviceSettings::kReturnAfterAddMs + platform::kTransitionMs);

    websrv::Scripted known;
    // Makes the server answer the next add with its code 102, which has to reach the screen as the
    // "Device_Exist" text.
    known.code = 102;
    srv->Script("c925", known);
    s = std::make_shared<InputSerialViewController>();
    Push(s);
    // A serial that is not yet in the list, so the refusal can only come from the scripted server
    // answer and not from the row added above.
    ASSERT_TRUE(screen_kit::Type(*s, InputSerialProbe(*s).SerialField(), "fedcba9876543210"));
    s->inputSerialDone();
    ASSERT_TRUE(main.RunUntil([] { return platform::TopAlert() != nullptr; }, 30000));
    EXPECT_EQ(platform::TopAlert()->Message(), DealInternet::setLocalizedString(std::string("Device_Exist")));
    main.RunUntilIdle();
    Advance(platform::kTransitionMs);
    EXPECT_EQ(Top(), list);
    EXPECT_EQ(Rows().size(), 1u);
    // Turns each error the server noted into a failure, so a request it turned down shows up even
    // if the screens looked right.
    for (const std::string& e : srv->Errors()) ADD_FAILURE() << "refused: " << e;
}

}  // namespace
