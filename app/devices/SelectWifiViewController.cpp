/*
 * Takes a Wi-Fi set-up from the filled form to an added device. wifiLoginDone hands the typed data
 * to the SDK by one of two routes and then starts the radar, whose timer marks a running search:
 * without it OnKivSDKResult drops configuration results and the radar stops turning. Each reported
 * device goes into searchResultArray, and the tag of its icon is its one-based place there, which
 * loginWithRander turns back into an add request. Cancel, back, the time-out alert and a tapped
 * icon all end in stopSearch, which brings the form back.
 */
#include "app/devices/SelectWifiViewController.h"

#include <cstdlib>
#include <cstring>

#include "app/devices/AddDeviceScreens.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/Network.h"
#include "platform/Random.h"
#include "platform/Storage.h"

using namespace platform;

namespace {

constexpr char kWifiName[] = "wifiname";
constexpr char kWifiPassword[] = "wifipassword";
constexpr char kRememberState[] = "wifisercstate";
constexpr char kRemembered[] = "wifiserc";
constexpr int kStartVariant = 3;
// Kept below kHotspotSeconds (90), so that a call using its whole wait can still report while the
// count-down runs. Once the timer is gone, OnKivSDKResult ignores the outcome.
constexpr int kHotspotWaitSeconds = 80;
// Offsets in the 244-byte LAN-search record.
constexpr size_t kSearchRecordSize = 244;
// Both fields end inside the 244 bytes that OnDeviceFound demands: the serial number covers 141 to
// 172, the type 176 to 179. Moving either one means checking it against kSearchRecordSize again.
constexpr size_t kSerialAt = 141, kSerialSize = 32, kTypeAt = 176;

struct Cipher {
    const char* key;
    const char* auth;
    const char* encryption;
};
// The row number is the encryption kind used all over this screen, so the order is fixed:
// QuickPassword and WifiRecord test for kind 3, and the button's initial tag 1 picks the AES row.
constexpr Cipher kCiphers[] = {{TS_KEY("NO encryption"), "OPEN", "NONE"},
                               {TS_KEY("AES encryption"), "WPA2", "AES"},
                               {TS_KEY("TKIP encryption"), "WPA2", "TKIP"},
                               {TS_KEY("WEP encryption"), "SHARED", "WEP"}};

// The two lengths of a WEP key written in hexadecimal: 10 digits give 5 bytes, 26 digits give 13
// bytes.
bool HexKeyLength(size_t n) {
    return n == 10 || n == 26;
}

// A character outside the hexadecimal set counts as 0, so the caller gets no sign of it: "G1"
// becomes 0x01.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

}  // namespace

// Without a gateway the result is -1 and *address is left as it was. The caller must therefore
// preset it, as searchAP does with 0.
int getDefaultGateway(uint32_t* address) {
    auto g = DefaultGateway();
    if (!g) return -1;
    *address = *g;
    return 0;
}

// Handed out by reference because the callers write through it: wifiLoginDone sets the start
// value, downCoundTime counts it down and OnDeviceFound raises it.
int& SelectWifiViewController::SecondsLeft() {
    static int seconds = kQuickSeconds;
    return seconds;
}

std::string SelectWifiViewController::gatewayToString(uint32_t a) {
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", a & 0xff, (a >> 8) & 0xff, (a >> 16) & 0xff, (a >> 24) & 0xff);
    return text;
}

// Parses up to six numbers and stops at the first thing that is not a number or not followed by
// ":". The bytes not reached keep the 0 from memset, so "0:1a:2b" gives 00 1a 2b 00 00 00. Single
// digits are accepted, and of a larger number only the lowest byte stays.
void SelectWifiViewController::MacBytes(const std::string& text, uint8_t out[6]) {
    std::memset(out, 0, 6);
    const char* p = text.c_str();
    for (int i = 0; i < 6; i++) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 16);
        if (end == p) return;
        out[i] = static_cast<uint8_t>(v);
        if (*end != ':') return;
        p = end + 1;
    }
}

std::string SelectWifiViewController::QuickPassword(const std::string& typed, int kind) {
    std::string pw = typed.substr(0, 63);
    // The length test uses the full typed text, not the shortened one. For kind 3, "3132333435"
    // becomes the five bytes "12345".
    if (kind == 3 && HexKeyLength(typed.size())) {
        std::string bytes;
        for (size_t i = 0; i + 1 < typed.size(); i += 2)
            bytes.push_back(static_cast<char>(HexDigit(typed[i]) << 4 | HexDigit(typed[i + 1])));
        // searchAP passes the password on inside a zero-terminated string, where a zero byte would
        // cut off everything after it. A key such as "0031323334" therefore stays in its typed
        // hexadecimal form.
        if (bytes.find('\0') == std::string::npos) pw = bytes;
    }
    return pw;
}

// Kinds 2 and 10 share the bulb. Kind 0, which OnDeviceFound stores for a type it does not list,
// falls to the default picture, so a new kind needs a case here and an entry in that list.
const char* SelectWifiViewController::IconPicture(int kind) {
    switch (kind) {
        case 1:
            return "add_socket_point.png";
        case 2:
        case 10:
            return "add_bulb_point.png";
        case 3:
            return "add_bulbsocket.png";
        case 4:
            return "add_car_point(1).png";
        case 5:
            return "add_beye_point(1).png";
        case 6:
            return "add_seye_point(2).png";
        case 9:
            return "small_feye.png";
        case 11:
            return "add_kev_point.png";
        default:
            return "add_monitor_point(3).png";
    }
}

SDK_NetWifiConfig SelectWifiViewController::WifiRecord(const std::string& name, const std::string& key,
                                                       int kind) {
    // A kind outside 0 to 3 is treated as 1, WPA2 with AES, so the table is never read beyond its
    // ends.
    const Cipher& c = kCiphers[kind >= 0 && kind < 4 ? kind : 1];
    SDK_NetWifiConfig cfg{};
    cfg.bEnable = 1;
    // An SSID has at most 32 bytes. The record starts out zeroed, so a shorter name is padded with
    // zeros.
    std::memcpy(cfg.sSSID, name.data(), std::min<size_t>(name.size(), 32));
    cfg.nChannel = 0;
    snprintf(cfg.sNetType, sizeof cfg.sNetType, "%s", "Infra");
    snprintf(cfg.sAuth, sizeof cfg.sAuth, "%s", c.auth);
    snprintf(cfg.sEncrypType, sizeof cfg.sEncrypType, "%s", c.encryption);
    // Type 0 marks a WEP key typed in hexadecimal, type 1 any other key. Unlike QuickPassword, the
    // record carries the hexadecimal digits as typed and does not turn them into bytes.
    cfg.nKeyType = kind == 3 && HexKeyLength(key.size()) ? 0 : 1;
    // The key keeps its terminating zero inside the field.
    std::memcpy(cfg.sKeys, key.data(), std::min(key.size(), sizeof cfg.sKeys - 1));
    return cfg;
}

// Before creatWifiLoginView has made the button the answer is 1 too, the same as its initial tag.
int SelectWifiViewController::EncryptionKind() const {
    return EncryptionBtn ? EncryptionBtn->Tag() : 1;
}

// ---- building ----

void SelectWifiViewController::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    SetView(v);
}

// The form comes first because getconfigWifiInfo writes into its fields and reads btnstate, which
// creatWifiLoginView loads. The bar is added last: the form covers the whole screen and would
// otherwise lie over the back button.
void SelectWifiViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    if (NavigationController* nav = GetNavigationController()) nav->SetNavigationBarHidden(true);
    creatWifiLoginView();
    createRaderView();
    createNavigationBar();
    getconfigWifiInfo();
}

// Only ssid is refreshed here, not the name field. The two can therefore differ, which
// OnWifiConfigFailed looks at.
void SelectWifiViewController::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    ssid = Context().Marks().getWifiSSID();
}

void SelectWifiViewController::creatWifiLoginView() {
    auto& defaults = UserDefaults::Standard();
    auto root = GetView();
    root->AddSubview(std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, kScreenHeight}, "search1.png"));
    wifiLoginView = std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, kScreenHeight}, "bg22.png");
    wifiLoginView->SetUserInteractionEnabled(true);
    wifiLoginView->SetCornerRadius(12);
    root->AddSubview(wifiLoginView);

    titleLab = std::make_shared<Label>(Rect{(kScreenWidth - 200) / 2, 80, 200, 40},
                                       GUI::GUI_TS("connect_fast_title"));
    titleLab->SetTextColor(Color::Red());
    titleLab->SetFont(Font::System(18));
    titleLab->SetAlignment(TextAlignment::Center);
    wifiLoginView->AddSubview(titleLab);
    wifiLoginView->AddSubview(
        std::make_shared<ImageView>(Rect{20, 180, kScreenWidth - 40, 100}, "selecttextback.png"));

    // These disabled fields are only the framed boxes with their icons. The fields for typing lie
    // over them and start at x = 60, clear of the icon, which ends at 20 + 10 + 20 = 50.
    auto box = [&](double y, const char* icon) {
        auto tf = std::make_shared<TextField>(Rect{20, y, kScreenWidth - 40, 50});
        tf->SetEnabled(false);
        tf->AddSubview(std::make_shared<ImageView>(Rect{10, 15, 20, 20}, icon));
        wifiLoginView->AddSubview(tf);
        return tf;
    };
    wifiTF = box(180, "selectwifi.png");
    pswTF = box(230, "selectlock.png");

    // The choice is stored as "101" for remembering and "102" for not, see remberSecurity. A
    // missing or different value leaves it off.
    btnstate = defaults.ObjectForKey(kRememberState).AsInt() == 101;
    wifiTextF = std::make_shared<TextField>(Rect{60, 180, kScreenWidth - 120, 50});
    wifiTextF->SetTag(888);
    wifiTextF->SetPlaceholder(GUI::GUI_TS("wifi name"));
    wifiTextF->SetText(!ssid.empty() ? ssid : DealInternet::getCurrent_SSID());
    // The pointer goes down to this class first and then up to the delegate: the delegate is a
    // separate base, which the controller base cannot be cast to directly.
    wifiTextF->SetDelegate(std::static_pointer_cast<TextFieldDelegate>(
        std::static_pointer_cast<SelectWifiViewController>(shared_from_this())));
    wifiLoginView->AddSubview(wifiTextF);

    pswTextF = std::make_shared<TextField>(Rect{60, 230, kScreenWidth - 140, 50});
    pswTextF->SetTag(22);
    pswTextF->SetSecureTextEntry(true);
    pswTextF->SetPlaceholder(GUI::GUI_TS("Wifi_Pwd"));
    pswTextF->SetText(btnstate ? defaults.StringForKey(kRemembered).value_or("") : "");
    pswTextF->SetDelegate(wifiTextF->Delegate());
    wifiLoginView->AddSubview(pswTextF);

    // Weak, because this screen owns the buttons, and a strong pointer kept by them would hold the
    // screen alive in a circle.
    std::weak_ptr<void> self = weak_from_this();
    eyeButton = std::make_shared<Button>(Rect{kScreenWidth - 70, 245, 37, 20});
    eyeButton->SetImage("selecteye.png");
    eyeButton->AddTarget(self, kTouchUpInside, [this](Control&) { showSecurity(); });
    wifiLoginView->AddSubview(eyeButton);

    showSecurityButton = std::make_shared<Button>(Rect{30, 300, 20, 20});
    showSecurityButton->SetImage(btnstate ? "selecttrue.png" : "selectnum.png");
    showSecurityButton->AddTarget(self, kTouchUpInside, [this](Control&) { remberSecurity(); });
    wifiLoginView->AddSubview(showSecurityButton);
    wifiLoginView->AddSubview(std::make_shared<Label>(Rect{60, 300, 200, 20}, GUI::GUI_TS("KeepPassword")));

    Encryptiontf = std::make_shared<TextField>(Rect{20, 330, kScreenWidth - 40, 40});
    Encryptiontf->SetHidden(true);
    wifiLoginView->AddSubview(Encryptiontf);
    EncryptionBtn = std::make_shared<Button>(Rect{20, 330, kScreenWidth - 40, 40});
    EncryptionBtn->SetTitle(GUI::GUI_TS("select encryption"));
    EncryptionBtn->SetTag(1);
    EncryptionBtn->SetHidden(true);
    wifiLoginView->AddSubview(EncryptionBtn);

    doneBtn = std::make_shared<Button>(Rect{20, 380, kScreenWidth - 40, 45});
    doneBtn->SetTitle(GUI::GUI_TS("OK"));
    doneBtn->SetTitleColor(Color::White());
    doneBtn->SetBackgroundImage("changered.png");
    doneBtn->SetCornerRadius(10);
    doneBtn->AddTarget(self, kTouchUpInside, [this](Control&) { wifiLoginDone(); });
    wifiLoginView->AddSubview(doneBtn);
}

void SelectWifiViewController::createRaderView() {
    raderView = std::make_shared<View>(Rect{(kScreenWidth - 280) / 2, 80, 280, 360});
    raderView->SetHidden(true);
    searchRaderImgV = std::make_shared<ImageView>(Rect{20, 10, 240, 240}, "search.png");
    searchRaderImgV->SetTag(103);
    raderView->AddSubview(searchRaderImgV);
    dcLab = std::make_shared<Label>(Rect{0, 120, 280, 30});
    dcLab->SetTag(104);
    dcLab->SetFont(Font::Bold(18));
    dcLab->SetAlignment(TextAlignment::Center);
    raderView->AddSubview(dcLab);
    cancelButton = std::make_shared<Button>(Rect{0, 320, 280, 45});
    // The tag 101 keeps this button out of the clean-up in showRaderView, which removes buttons
    // with tags up to 99.
    cancelButton->SetTag(kCancelTag);
    cancelButton->SetTitle(GUI::GUI_TS("Cancel"));
    cancelButton->SetTitleColor(Color::White());
    cancelButton->SetBackgroundImage("changered.png");
    cancelButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { stopSearch(); });
    raderView->AddSubview(cancelButton);
    GetView()->AddSubview(raderView);
}

void SelectWifiViewController::createNavigationBar() {
    navBar = std::make_shared<MyNavigationBar>(Rect{0, 22, kScreenWidth, 44});
    navBar->SetBackgroundColor(Color::Clear());
    navBar->SetPicture(std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, 44}));
    navBar->Picture()->SetUserInteractionEnabled(true);
    navBar->SetLeftButton(std::make_shared<Button>(Rect{0, 2, 80, 40}));
    navBar->LeftButton()->SetImage("red_back.png");
    navBar->LeftButton()->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { leftAction(); });
    navBar->showMyNavBar();
    GetView()->AddSubview(navBar);
}

// A missing file, or one whose top level is not a list, reads as an empty list, so callers need no
// error path.
PValue::Array SelectWifiViewController::LoadRemembered() {
    auto v = ReadPlistFile(DealInternet::getwifiConfiginfoPath());
    if (!v || v->type() != PValue::Type::Array) return {};
    return v->AsArray();
}

// Replaces the whole file, so the caller must pass the complete list and not just the changed
// entry.
void SelectWifiViewController::SaveRemembered(const PValue::Array& list) {
    // Owner-only: the passwords are kept in plain text.
    WritePlistFile(DealInternet::getwifiConfiginfoPath(), PValue(list), 0600);
}

// Fills the form for the current network and replaces the texts that creatWifiLoginView put in.
// The password appears only when remembering is on and an entry bears the network's name;
// otherwise the field is emptied.
void SelectWifiViewController::getconfigWifiInfo() {
    EncryptionArray.clear();
    for (const Cipher& c : kCiphers) EncryptionArray.push_back(GUI::GUI_TS(c.key));
    PValue::Array list = LoadRemembered();
    ssid = Context().Marks().getWifiSSID();
    wifiTextF->SetText(ssid);
    if (!list.empty() && list.front().type() != PValue::Type::Dict) {
        // A list of the older form: its first entry is the name alone.
        list = {
            PValue(PValue::Dict{{kWifiName, PValue(list.front().AsString())}, {kWifiPassword, PValue("")}})};
        SaveRemembered(list);
    }
    // Points into list, so list must not change from here on; the conversion above has to come
    // first. Were a name stored twice, the later entry would win, as the loop does not stop at a
    // match.
    const PValue* match = nullptr;
    for (const PValue& e : list) {
        const PValue* name = e.Find(kWifiName);
        if (name && name->AsString() == ssid) match = &e;
    }
    const PValue* pw = match ? match->Find(kWifiPassword) : nullptr;
    pswTextF->SetText(btnstate && match ? (pw ? pw->AsString() : std::string()) : std::string());
}

// ---- form ----

void SelectWifiViewController::remberSecurity() {
    auto& defaults = UserDefaults::Standard();
    if (btnstate) {
        btnstate = false;
        showSecurityButton->SetImage("selectnum.png");
        defaults.SetString(kRememberState, "102");
        defaults.SetString(kRemembered, "");
    } else {
        btnstate = true;
        showSecurityButton->SetImage("selecttrue.png");
        defaults.SetString(kRememberState, "101");
        // Stores the text as it is at this moment. Later edits of the field do not reach this key
        // until the option is switched off and on again.
        defaults.SetString(kRemembered, pswTextF->Text());
    }
    defaults.Synchronize();
}

void SelectWifiViewController::showSecurity() {
    // Selected means that the password is readable.
    if (eyeButton->Selected()) {
        eyeButton->SetSelected(false);
        pswTextF->SetSecureTextEntry(true);
        pswTextF->ResignFirstResponder();
    } else {
        eyeButton->SetSelected(true);
        pswTextF->SetSecureTextEntry(false);
        pswTextF->SetText(pswTextF->Text());
    }
}

// Both text fields have this screen as their delegate, so the return key in either one starts the
// configuration just like the OK button.
bool SelectWifiViewController::ShouldReturn(TextField&) {
    pswTextF->ResignFirstResponder();
    wifiLoginDone();
    return true;
}

// ---- configuration ----

void SelectWifiViewController::wifiLoginDone() {
    // Emptied together with searchResultArray, since the icon tags are places in that list and
    // start at 1 again. The old icons themselves leave the radar in showRaderView.
    btnArray.clear();
    btnArray.reserve(20);
    wifiTextF->ResignFirstResponder();
    pswTextF->ResignFirstResponder();
    wifiLoginView->SetHidden(true);
    searchResultArray.clear();
    // The route depends on the network in ssid, not on the name typed into the field. On a hotspot
    // the typed name is the network the device is to join.
    if (DealInternet::checkSSID(ssid)) {
        // The phone is on the new device's hotspot: write the record into it.
        const SDK_NetWifiConfig cfg = WifiRecord(wifiTextF->Text(), pswTextF->Text(), EncryptionKind());
        SecondsLeft() = kHotspotSeconds;
        KIV_DevSetWifiConfig(MsgHandle(), &cfg, static_cast<int>(sizeof cfg), "admin", "",
                             kHotspotWaitSeconds, 0);
    } else {
        searchAP();
        SecondsLeft() = kQuickSeconds;
    }
    // The seconds must be set before this call, because it fires the timer at once and shows the
    // first number. The animation comes after it, since endAnimation goes on only while a timer
    // exists.
    showRaderView();
    startAnimation();
}

void SelectWifiViewController::searchAP() {
    uint32_t gateway = 0;
    getDefaultGateway(&gateway);
    const std::string gw = gatewayToString(gateway);
    const std::string ip = DealInternet::getCurrent_IP_Address();
    const int kind = EncryptionKind();
    const std::string password = QuickPassword(pswTextF->Text(), kind);

    PValue::Array list = LoadRemembered();
    bool updated = false;
    // Updates the entry of this name or, if there is none, appends one, so that saving again does
    // not add a second entry for a network. Entries that are not dictionaries are passed over and
    // kept.
    for (PValue& e : list) {
        if (e.type() != PValue::Type::Dict) continue;
        const PValue* name = e.Find(kWifiName);
        if (name && name->AsString() == wifiTextF->Text()) {
            e.MutableDict()[kWifiPassword] = PValue(pswTextF->Text());
            updated = true;
            break;
        }
    }
    if (!updated)
        list.push_back(PValue(
            PValue::Dict{{kWifiName, PValue(wifiTextF->Text())}, {kWifiPassword, PValue(pswTextF->Text())}}));
    SaveRemembered(list);

    // For the network "Home", the password "12345678" and kind 1 this gives "S:HomeP:12345678T:1".
    // The name comes from ssid, while the list above is keyed by the typed name.
    const std::string textA = "S:" + ssid + "P:" + password + "T:" + std::to_string(kind);
    const std::string textB =
        "gateway:" + gw + " ip:" + ip + " submask:255.255.255.0 dns1:" + gw + " dns2:" + gw + " mac:0";
    uint8_t mac[6];
    MacBytes(configState != 0 ? DealInternet::getCurrent_Mac() : "0:0:0:0:0:0", mac);
    KIV_DevStartAPConfig(MsgHandle(), kStartVariant, ssid.c_str(), textA.c_str(), textB.c_str(), gw.c_str(),
                         kind, 0, mac, -1);
}

// ---- radar and count-down ----

void SelectWifiViewController::showRaderView() {
    raderView->SetHidden(false);
    // Ends a timer that may still run, so that two never count down the same number. With no timer
    // it does nothing and leaves the seconds set by wifiLoginDone alone.
    timeInvalidate();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Holds the screen weakly, so a running timer does not keep it alive.
    timer = Timer::Schedule(1000, true, [weak](Timer&) {
        if (auto self = weak.lock()) static_cast<SelectWifiViewController&>(*self).downCoundTime();
    });
    // Shows the first number now and not after a second.
    timer->Fire();
    // OnDeviceFound hides the label, so a new search has to bring it back.
    if (dcLab->Hidden()) dcLab->SetHidden(false);
    // Collects the icons of the last search first and removes them afterwards, so the list of
    // subviews does not change while it is walked.
    std::vector<std::shared_ptr<View>> old;
    for (const auto& v : raderView->Subviews())
        if (dynamic_cast<Button*>(v.get()) && v->Tag() <= 99) old.push_back(v);
    for (auto& v : old) v->RemoveFromSuperview();
}

// One tick: shows the number, then lowers it. From 120 the label runs down to 1', and the tick
// after that finds 0 and reports the time-out. The timer ends before the alert opens, so results
// arriving while it is up are dropped; stopSearch follows when the alert is answered.
void SelectWifiViewController::downCoundTime() {
    int& left = SecondsLeft();
    if (left < 1) {
        left = kQuickSeconds;
        timeInvalidate();
        auto alert = std::make_shared<AlertView>(
            "", GUI::GUI_TS("The_configuration_failed"),
            std::static_pointer_cast<AlertViewDelegate>(
                std::static_pointer_cast<SelectWifiViewController>(shared_from_this())),
            "", std::vector<std::string>{GUI::GUI_TS("OK")});
        alert->SetTag(kTimeoutAlertTag);
        alert->Show();
        return;
    }
    dcLab->SetText(std::to_string(left) + "'");
    left--;
}

// Dropping the pointer is what ends a search for the other methods, since they test timer and not
// a separate flag. Without a timer even the seconds stay untouched.
void SelectWifiViewController::timeInvalidate() {
    if (!timer) return;
    SecondsLeft() = kQuickSeconds;
    timer->Invalidate();
    timer.reset();
    dcLab->SetText("");
}

// Turns the picture by one short step; endAnimation adds 3 degrees and starts the next one. A full
// turn takes 360 / 3 = 120 steps of 0.02 s, about 2.4 s. The chain ends by itself once the timer
// is gone.
void SelectWifiViewController::startAnimation() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    View::Animate(
        0.02,
        [this] { searchRaderImgV->SetTransform(Transform::Rotation(angle * 3.14159265358979 / 180.0)); },
        [weak](bool) {
            if (auto self = weak.lock()) static_cast<SelectWifiViewController&>(*self).endAnimation();
        });
}

void SelectWifiViewController::endAnimation() {
    angle += 3;
    if (timer) startAnimation();
}

// Also runs when no search is active, for example from leftAction on the plain form; the timer
// part then does nothing. A password that is not to be remembered is cleared from the field here.
void SelectWifiViewController::stopSearch() {
    KIV_DevStopAPConfig();
    wifiLoginView->SetHidden(false);
    raderView->SetHidden(true);
    titleLab->SetText(GUI::GUI_TS("connect_fast_title"));
    timeInvalidate();
    if (!btnstate) pswTextF->SetText("");
}

// The tag singles out the time-out alert. The prompt of OnWifiConfigFailed has no delegate, so
// closing it leaves the search running.
void SelectWifiViewController::ClickedButtonAtIndex(AlertView& a, int) {
    if (a.Tag() == kTimeoutAlertTag) stopSearch();
}

// Stops the sender and the timer before the screen goes away.
void SelectWifiViewController::leftAction() {
    stopSearch();
    if (NavigationController* nav = GetNavigationController()) nav->PopViewController(false);
}

// ---- results ----

void SelectWifiViewController::OnKivSDKResult(SWndMsg* msg) {
    // A message without an object or buffer gives an empty view, so the cases below need to test
    // only for emptiness.
    const std::string_view data = [&]() -> std::string_view {
        XData* d = msg->msg ? msg->msg->Data() : nullptr;
        if (!d || !d->m_pBuf) return {};
        return {d->m_pBuf, static_cast<size_t>(d->m_nLen)};
    }();
    switch (msg->id) {
        // Handled ahead of the timer test, because loginWithRander ends the search right after
        // sending the request and the answer comes when no timer exists.
        case EMSG_SYS_ADD_DEVICE:
            HandleAddResult(*this, msg, AppNotification::kNFOnAddDev, false);
            return;
        case EMSG_DEV_AP_CONFIG:
        case EMSG_DEV_SET_WIFI_CFG:
            break;
        default:
            return;
    }
    if (!timer) return;  // no search runs: a late result of a stopped one
    // Success is only announced. The timer goes on, so devices can still be reported afterwards.
    if (msg->id == EMSG_DEV_SET_WIFI_CFG && msg->param1 == 1) {
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Configuration_is_success"));
        return;
    }
    if (msg->id == EMSG_DEV_SET_WIFI_CFG && msg->param1 < 1) {
        OnWifiConfigFailed();
        return;
    }
    // Reached by EMSG_DEV_AP_CONFIG and by EMSG_DEV_SET_WIFI_CFG with a value above 1. A
    // quick-config result of 0 or less is passed over, and the count-down decides.
    if (msg->param1 > 0 && !data.empty()) OnDeviceFound(data.data(), data.size());
}

// Chooses the message only. If the typed name is not the current network and the phone is not on a
// device's hotspot, the user is asked to look at the network; otherwise the plain failure is
// shown. The count-down continues in both cases.
void SelectWifiViewController::OnWifiConfigFailed() {
    if (ssid != wifiTextF->Text() && !DealInternet::checkSSID(ssid)) {
        auto alert = std::make_shared<AlertView>(
            GUI::GUI_TS("warm prompt"), GUI::GUI_TS("selectedWifiAndSearch"),
            std::weak_ptr<AlertViewDelegate>(), "", std::vector<std::string>{GUI::GUI_TS("OK")});
        alert->Show();
        return;
    }
    ProgressHud::Shared().Show();
    ProgressHud::Shared().ShowError(GUI::GUI_TS("Configuration failed. Please try again later"));
}

void SelectWifiViewController::OnDeviceFound(const char* record, size_t length) {
    if (length < kSearchRecordSize) return;
    DeviceInfomation info;
    // The serial number may fill all 32 bytes without a terminating zero, so its length is
    // bounded.
    const std::string serial(record + kSerialAt, strnlen(record + kSerialAt, kSerialSize));
    int32_t type = 0;
    // Copied, because a plain byte buffer promises no alignment for an int32_t.
    std::memcpy(&type, record + kTypeAt, sizeof type);
    info.deviceSerialNo = serial;
    info.deviceMac = serial;
    info.deviceName = serial;
    info.devicePort = 0;
    info.socketType = type;
    const bool known = (type >= 1 && type <= 6) || type == 9 || type == 10 || type == 11;
    // Must come before creatRaderIdentifier, since check takes the picture from this mark. The
    // list entry keeps the reported type, and loginWithRander sends that one.
    Context().Marks().setSocketTypeWithValue(known ? type : 0);
    searchResultArray.push_back(info);
    creatRaderIdentifier(static_cast<int>(searchResultArray.size()));
    // Gives the user up to 1200 s to tap an icon, counted anew with each device found. The count
    // goes on unseen, as the label is hidden.
    SecondsLeft() = kFoundSeconds;
    dcLab->SetHidden(true);
}

void SelectWifiViewController::creatRaderIdentifier(int tag) {
    // Positions are drawn until one is free; once the area is full the last
    // draw is taken as it is, so that placing always ends.
    for (int draw = 1;; draw++) {
        // x runs from 60 to 179 and y from 40 to 179. With its 30 points an icon ends at 209 at
        // most, inside the radar picture, which spans 20 to 260 across and 10 to 250 down.
        const int x = static_cast<int>(Random::Next() % 120) + 60;
        const int y = static_cast<int>(Random::Next() % 140) + 40;
        if (check(x, y, tag, draw >= kMaxIconDraws)) return;
    }
}

bool SelectWifiViewController::check(int x, int y, int tag, bool force) {
    if (!force) {
        for (const auto& b : btnArray) {
            const Rect f = b->Frame();
            // Both distances must be under 20 for a clash. Beside an icon at (100, 100), the spot
            // (115, 110) is refused, while (115, 130) and (120, 100) are free.
            if (std::abs(f.x - x) < kIconMinDistance && std::abs(f.y - y) < kIconMinDistance) return false;
        }
    }
    auto b =
        std::make_shared<Button>(Rect{static_cast<double>(x), static_cast<double>(y), kIconSize, kIconSize});
    b->SetTag(tag);
    b->SetImage(IconPicture(Context().Marks().getSocketType()));
    b->AddTarget(weak_from_this(), kTouchUpInside, [this](Control& c) { loginWithRander(c.Tag()); });
    raderView->AddSubview(b);
    btnArray.push_back(b);
    return true;
}

void SelectWifiViewController::loginWithRander(int tag) {
    // Tags start at 1 and places at 0. A tag outside the list is ignored.
    if (tag < 1 || static_cast<size_t>(tag) > searchResultArray.size()) return;
    const DeviceInfomation& e = searchResultArray[static_cast<size_t>(tag - 1)];
    SDBDeviceInfo rec{};
    SDB_SET_TEXT(rec, Devmac, e.deviceSerialNo.value_or(""));
    SDB_SET_TEXT(rec, Devname, e.deviceSerialNo.value_or(""));
    SDB_SET_TEXT(rec, loginName, e.loginName.value_or(""));
    CopyLoginPassword(rec, e.loginPsw.value_or(""));
    rec.nType = e.socketType;
    ProgressHud::Shared().Show(GUI::GUI_TS("Adding_Device"));
    KIV_SysAdd_Device(MsgHandle(), &rec, "", "", 0);
    // Comes after the request, which has been filled from the list entry by then. It closes the
    // radar while the add request is under way.
    stopSearch();
}
