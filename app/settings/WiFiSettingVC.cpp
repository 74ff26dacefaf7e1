/*
 * Shows a device's hotspot switch and name, reads both from the device when the screen loads and
 * writes them back on Save. ViewDidLoad builds the views, starts watching the name field and then
 * asks for the configuration; the answer comes later through OnKivSDKResult, which fills the
 * controls and keeps the reply in config. Edits pass through textFieldDidChanged, which accepts
 * the text or puts the bare prefix back. btnSaveClicked compares the controls with config and
 * sends a merged copy, but only once hasConfig says that a read has succeeded.
 */
#include "app/settings/WiFiSettingVC.h"

#include <algorithm>
#include <cstring>

#include "app/settings/SettingsBar.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {
const Color kBlue = Color::RGB(98, 166, 216);
const Color kLine = Color::RGB(206, 206, 206);
constexpr double kBoxTop = 90;
constexpr double kBoxHeight = 170;

// A view whose taps end the editing of the name field.
class TapView : public View {
public:
    // The screen holds this view through its view tree, so a strong pointer back would form a
    // cycle and keep both alive.
    TapView(Rect frame, std::weak_ptr<ViewController> screen) : View(frame), screen_(std::move(screen)) {}
    void Tap(Point) override {
        if (auto s = std::dynamic_pointer_cast<WiFiSettingVC>(screen_.lock())) s->tapRecognizerHappened();
    }

private:
    std::weak_ptr<ViewController> screen_;
};

// The UTF-16 units of a UTF-8 text (an invalid byte counts as itself).
std::vector<uint32_t> Utf16Units(const std::string& text) {
    std::vector<uint32_t> out;
    for (const std::string& c : CodePoints(text)) {
        const auto* b = reinterpret_cast<const unsigned char*>(c.data());
        // A one-byte piece is taken as it stands; longer ones drop the UTF-8 marker bits and join
        // six bits per following byte. E4 B8 AD gives 0x4000 + 0xE00 + 0x2D = U+4E2D.
        uint32_t cp = b[0];
        if (c.size() == 2)
            cp = (b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu);
        else if (c.size() == 3)
            cp = (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
        else if (c.size() == 4)
            cp = (b[0] & 0x07u) << 18 | (b[1] & 0x3Fu) << 12 | (b[2] & 0x3Fu) << 6 | (b[3] & 0x3Fu);
        // Code points above the 16-bit range become a surrogate pair. For U+1F600 the offset is
        // 0xF600: its high part 0x3D gives D83D and its low ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            out.push_back(0xD800 + ((cp - 0x10000) >> 10));
            out.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out.push_back(cp);
        }
    }
    return out;
}
}  // namespace

WiFiSettingVC::~WiFiSettingVC() {
    // The observer is registered under the raw this pointer, so it has to go before the object
    // does. The flag stays false when ViewDidLoad never ran.
    if (observing_) NotificationCenter::Default().RemoveObserver(this);
}

bool WiFiSettingVC::includeChinese(const std::string& text) {
    // Both bounds are exclusive. Surrogates start at D800, above the range, so an emoji gives
    // false here and is refused by the pattern check instead.
    for (uint32_t u : Utf16Units(text))
        if (u > 0x4E00 && u < 0x9FFF) return true;
    return false;
}

bool WiFiSettingVC::MatchesNamePattern(const std::string& text) {
    // Works byte by byte: the bytes of a non-ASCII character lie outside all the ranges, whether
    // char is signed or not. An empty text passes.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == 's';
    });
}

void WiFiSettingVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    createNav();
    createContent();
    config = PValue(PValue::Dict{});
    // A strong pointer in the handler would keep the screen alive, and the destructor that removes
    // the observer would never run.
    std::weak_ptr<ViewController> weak = weak_from_this();
    NotificationCenter::Default().AddObserver(this, kTextFieldTextDidChange, [weak](const Notification& n) {
        auto self = std::dynamic_pointer_cast<WiFiSettingVC>(weak.lock());
        // The pointer form of any_cast gives null for another type instead of throwing. The
        // comparison then drops changes made in other text fields.
        const auto* view = std::any_cast<View*>(&n.object);
        if (!self || !view || *view != self->txWifiName.get()) return;
        self->textFieldDidChanged(*self->txWifiName);
    });
    observing_ = true;
    // Comes last because the reply handler writes to the controls that createContent makes.
    getWiFiConfiguration();
}

void WiFiSettingVC::createNav() {
    auto v = GetView();
    auto back = std::make_shared<TapView>(
        Rect{0, kStatusBarHeight, kScreenWidth, kScreenHeight - kStatusBarHeight}, weak_from_this());
    back->SetBackgroundColor(Color::RGB(230, 230, 230));
    v->AddSubview(back);
    v->AddSubview(MakeSettingsBar(
        weak_from_this(), GUI::GUI_TS("Wifi_Setting"), [this] { btnBackClicked(); },
        [this] { btnSaveClicked(); }));
}

void WiFiSettingVC::createContent() {
    auto box = std::make_shared<TapView>(Rect{10, kBoxTop, kScreenWidth - 20, kBoxHeight}, weak_from_this());
    box->SetBackgroundColor(Color::White());
    box->SetCornerRadius(10);
    box->SetBorderWidth(1);
    box->SetBorderColor(kLine);
    GetView()->AddSubview(box);
    // Frames below are relative to the box. On a screen 320 wide w is 300, so the switch spans 230
    // to 290 and the name field 130 to 290, which leaves the same margin of 10 on the right.
    const double w = box->Bounds().width;

    box->AddSubview(std::make_shared<Label>(Rect{10, 5, w - 90, 40}, GUI::GUI_TS("Wifi_open")));
    _switchWifi = std::make_shared<Switch>(Rect{w - 70, 10, 60, 30});
    _switchWifi->SetOnTintColor(kBlue);
    _switchWifi->SetBorderColor(Color::RGB(198, 199, 200));
    _switchWifi->SetOn(false);
    box->AddSubview(_switchWifi);
    auto line = std::make_shared<View>(Rect{0, 50, w, 1});
    line->SetBackgroundColor(kLine);
    box->AddSubview(line);

    lbName = std::make_shared<Label>(Rect{10, 55, w - 70, 25}, DealInternet::getCurrent_SSID());
    box->AddSubview(lbName);
    lbState = std::make_shared<Label>(Rect{10, 80, w - 70, 20}, GUI::GUI_TS("unConnected"));
    lbState->SetFont(Font::System(15));
    lbState->SetTextColor(Color::Gray(0.67));
    box->AddSubview(lbState);
    box->AddSubview(std::make_shared<ImageView>(Rect{w - 55, 55, 45, 45}, "wifi_sign.png"));

    auto hint = std::make_shared<Label>(Rect{10, 115, 120, 40}, GUI::GUI_TS("Wifi_modify_hot_name"));
    hint->SetTextColor(Color::Gray(0.5));
    if (!LoginShowControl::languageIsChinese() && kScreenWidth <= 320) hint->SetFont(Font::System(14));
    box->AddSubview(hint);
    txWifiName = std::make_shared<TextField>(Rect{130, 115, w - 140, 40});
    // textFieldDidChanged ignores a field without this tag, so the name rules depend on it.
    txWifiName->SetTag(kNameTag);
    txWifiName->SetBorderWidth(1);
    txWifiName->SetBorderColor(kLine);
    txWifiName->SetCornerRadius(5);
    txWifiName->SetKeyboardType("ascii");
    txWifiName->SetDelegate(std::dynamic_pointer_cast<TextFieldDelegate>(shared_from_this()));
    box->AddSubview(txWifiName);
}

void WiFiSettingVC::getWiFiConfiguration() {
    // Stays up until OnKivSDKResult gets the answer for this configuration; btnSaveClicked also
    // refuses to run while it is visible.
    ProgressHud::Shared().Show("", HudMask::Black);
    KIV_DevGetConfigJson(MsgHandle(), devMac.c_str(), kConfigName, kReadBufferSize, -1, kReadTimeoutMs, 0);
}

void WiFiSettingVC::ShowName(const std::string& text) {
    // The minimum keeps the coloured range inside a text shorter than the prefix: an empty name
    // gives 0, "zvjp_spt_ab" gives 9.
    _wifiNameStr = ColouredName{text, std::min(kPrefixChars, CharCount(text)), kBlue};
    txWifiName->SetText(text);
}

void WiFiSettingVC::Refuse(const char* messageKey) {
    // No delegate is passed, since nothing depends on the answer: the name goes back to the prefix
    // whatever the user does with the alert.
    auto alert = std::make_shared<AlertView>("", GUI::GUI_TS(messageKey), std::weak_ptr<AlertViewDelegate>(),
                                             GUI::GUI_TS("OK"), std::vector<std::string>{});
    alert->Show();
    ShowName(kPrefix);
}

void WiFiSettingVC::textFieldDidChanged(TextField& f) {
    if (f.Tag() != kNameTag) return;
    const std::string text = f.Text();
    // Searching backwards from position 0 can match only at the start, so this is a plain prefix
    // test. Deleting into the prefix brings it back without an alert, and anything typed after it
    // is lost.
    if (text.rfind(kPrefix, 0) != 0) {
        f.SetText(kPrefix);
        return;
    }
    // Length comes last, so the message about it appears only for names made of permitted
    // characters. With the prefix taking 9 of 13, "zvjp_spt_abcd" is accepted and one more
    // character is refused.
    if (includeChinese(text))
        Refuse(TS_KEY("WiFi_Name_Limit_Tips"));
    else if (!MatchesNamePattern(text))
        Refuse(TS_KEY("WiFi_Name_Limit_Tips"));
    else if (CharCount(text) > kMaxNameChars)
        Refuse(TS_KEY("No_more_13_bits"));
    else
        ShowName(text);
}

bool WiFiSettingVC::ShouldReturn(TextField& f) {
    f.ResignFirstResponder();
    return true;
}

void WiFiSettingVC::tapRecognizerHappened() {
    txWifiName->ResignFirstResponder();
}

void WiFiSettingVC::btnBackClicked() {
    DismissViewController(true);
}

void WiFiSettingVC::btnSaveClicked() {
    // A visible progress display means that an answer may still be due, and it would overwrite the
    // controls being saved.
    if (ProgressHud::Shared().IsVisible()) return;
    // Nothing to merge the switch and the name into before a good read.
    const PValue* read = XValue::GetObjValue(&config, kConfigName);
    if (!hasConfig || !read || read->type() != PValue::Type::Dict) return;
    PValue wifi = *read;
    // A missing SSID, or one that is not a string, counts as a changed name and so leads to a
    // write.
    const PValue* ssid = wifi.Find("SSID");
    const bool sameName =
        ssid && ssid->type() == PValue::Type::String && ssid->AsString() == txWifiName->Text();
    // Any non-zero "Enable" counts as on, so a stored 2 equals a switch that is on; a write puts 1
    // or 0 there.
    const bool sameSwitch = (XValue::GetIntValue(&wifi, "Enable") != 0) == _switchWifi->On();
    if (sameName && sameSwitch) {
        DismissViewController(true);
        return;
    }
    wifi.MutableDict()["Enable"] = PValue(_switchWifi->On() ? 1 : 0);
    wifi.MutableDict()["SSID"] = PValue(txWifiName->Text());
    config.MutableDict()[kConfigName] = wifi;
    const std::string text = Extention::dictionaryToJson(config);
    KIV_DevSetConfigJson(MsgHandle(), devMac.c_str(), kConfigName, text.c_str(),
                         static_cast<int>(text.size()), -1, kWriteTimeoutMs, 0);
}

void WiFiSettingVC::OnKivSDKResult(SWndMsg* msg) {
    // Results for other configurations leave before they can touch the progress display or the
    // controls.
    if (std::strcmp(msg->szStr, kConfigName) != 0) return;
    if (msg->id == EMSG_DEV_GET_CONFIG_JSON) {
        // Dismissed before the reply is checked, so that the early returns below do not leave the
        // screen blocked.
        ProgressHud::Shared().Dismiss();
        if (msg->param1 < 0) {
            Context().Errors().ShowNError(msg->param1, msg->szStr, std::string("Get_Failed"));
            return;
        }
        auto reply = XValue::ToDictionary(msg->pObject);
        if (!reply || reply->type() != PValue::Type::Dict) return;
        config = std::move(*reply);
        // Looked up after the move, because the pointer has to refer to config and not to the
        // emptied reply.
        const PValue* wifi = XValue::GetObjValue(&config, kConfigName);
        if (!wifi || wifi->type() != PValue::Type::Dict) return;
        hasConfig = true;
        const PValue* ssid = wifi->Find("SSID");
        // The name is shown as the device sent it, without the checks for typed text. If it is
        // absent the field is empty, and the first character typed there brings in the prefix.
        ShowName(ssid && ssid->type() == PValue::Type::String ? ssid->AsString() : "");
        _switchWifi->SetOn(XValue::GetIntValue(wifi, "Enable") != 0);
        lbState->SetText(GUI::GUI_TS("Wifi_connected"));
    } else if (msg->id == EMSG_DEV_SET_CONFIG_JSON) {
        ProgressHud::Shared().Dismiss();
        // A failed write closes the screen without a message.
        if (msg->param1 < 0) DismissViewController(true);
    }
}
