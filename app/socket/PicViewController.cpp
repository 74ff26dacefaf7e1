/*
 * Binds two switches and a group of three level buttons to three separate configurations of one
 * socket. The reads go out together when the view loads, and a progress indicator stays up until
 * the sensitivity answer, the last one asked for, has come. A control change is written through
 * Write, and OnKivSDKResult sorts the answers first by configuration name, then by read or write.
 * The refresh methods only move the controls; they send nothing themselves.
 */
#include "app/socket/PicViewController.h"

#include <cstring>

#include "app/shell/MyNavigationBar.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "app/socket/SocketScreenClose.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"

using namespace platform;

namespace {

constexpr int kTimeoutMs = 15000;
constexpr int kChannel = -1;
constexpr int kReadSize = 4096;
const Color kTint = Color::RGB(255, 83, 89);

std::shared_ptr<View> Line(double y) {
    auto l = std::make_shared<View>(Rect{0, y, kScreenWidth, 1});
    l->SetBackgroundColor(Color::RGB(230, 230, 230));
    return l;
}

}  // namespace

void PicViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    // The reads are requested before addUI creates the switches and buttons. The refresh methods
    // use those without a check, so no answer may be handled until this method is through.
    getSocketInformation();
    GetView()->SetBackgroundColor(Color::White());
    addUI();
}

void PicViewController::addUI() {
    const double W = kScreenWidth;
    auto v = GetView();
    std::weak_ptr<ViewController> weak = weak_from_this();
    v->AddSubview(MakeBackAndTitleBar(weak, GUI::GUI_TS("my_Sz_More"), [this] { btnBackClicked(); }));

    v->AddSubview(std::make_shared<Label>(Rect{10, 75, 200, 50}, GUI::GUI_TS("my_CZ_Tx")));
    fSW = std::make_shared<Switch>(Rect{W - 80, 90, 51, 31});
    fSW->SetOnTintColor(kTint);
    fSW->AddTarget(weak, kValueChanged, [this](Control&) { mySwitchValueChanged(); });
    v->AddSubview(fSW);
    v->AddSubview(Line(140));
    v->AddSubview(std::make_shared<Label>(Rect{10, 155, 200, 50}, GUI::GUI_TS("my_CZ_ZSD")));
    fSW1 = std::make_shared<Switch>(Rect{W - 80, 160, 51, 31});
    fSW1->SetOnTintColor(kTint);
    fSW1->AddTarget(weak, kValueChanged, [this](Control&) { DnegSwitchValueChanged(); });
    v->AddSubview(fSW1);
    v->AddSubview(Line(210));
    v->AddSubview(std::make_shared<Label>(Rect{10, 220, 200, 50}, GUI::GUI_TS("my_CZ_LM")));

    const bool zh = LoginShowControl::languageIsChinese();
    // One entry per level button: the member to fill, its left edge, the pictures for Chinese and
    // for other languages, and the method a tap calls. The level number itself is set in that
    // method.
    struct ButtonLook {
        std::shared_ptr<Button>* field;
        double x;
        const char *zhNormal, *zhSelected, *normal, *selected;
        void (PicViewController::*action)();
    } buttons[] = {
        {&Dibut, W - 180, "低sle.png", "低nomal.png", "l-n.png", "l-s.png", &PicViewController::diAction},
        {&Zhongbut, W - 120, "中sle.png", "中nomal.png", "m-n.png", "m-s.png",
         &PicViewController::zhongAction},
        {&gaobut, W - 60, "高sle.png", "高nomal.png", "h-n.png", "h-s.png", &PicViewController::gaoAction},
    };
    for (const ButtonLook& s : buttons) {
        auto b = std::make_shared<Button>(Rect{s.x, 230, 30, 30});
        b->SetBackgroundImage(zh ? s.zhNormal : s.normal, kStateNormal);
        b->SetBackgroundImage(zh ? s.zhSelected : s.selected, kStateSelected);
        // Copied because the handler runs long after the table and its entries are gone.
        auto action = s.action;
        b->AddTarget(weak, kTouchUpInside, [this, action](Control&) { (this->*action)(); });
        v->AddSubview(b);
        *s.field = b;
    }
    v->AddSubview(Line(280));
}

void PicViewController::getSocketInformation() {
    int ret = 0;
    // Each pass overwrites ret, so after the loop it holds the result of the sensitivity request
    // alone; a refusal of either earlier read is not reported here.
    for (const char* name : {kImage, kBanLed, kSensitive})
        ret = KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), name, kReadSize, kChannel, kTimeoutMs, 0);
    if (ret < 0) {
        // Refused at once: the sensitivity answer that takes the indicator away will not come.
        Context().Errors().ShowNError(ret, kSensitive, "Get Configuration Failed");
        return;
    }
    ProgressHud::Shared().Show("", HudMask::Black);
}

// ---- writes ----

std::string PicViewController::Envelope(const char* name, const char* member, int value) {
    // For the low level the inner object is {"Sensitive": 2}, stored under
    // "PowerSocket.Sensitive", with the same name repeated as the value of "Name".
    PValue::Dict inner{{member, value}};
    PValue::Dict envelope{{"SessionID", "0x3482"}, {"Name", name}, {name, PValue(inner)}};
    return Extention::dictionaryToJson(PValue(envelope));
}

void PicViewController::Write(const char* name, const char* member, int value) {
    const std::string text = Envelope(name, member, value);
    KIV_DevSetConfigJson(MsgHandle(), devID.c_str(), name, text.c_str(), static_cast<int>(text.size()),
                         kChannel, kTimeoutMs, 0);
}

void PicViewController::SelectLevel(int level) {
    gaobut->SetSelected(level == 0);
    Zhongbut->SetSelected(level == 1);
    Dibut->SetSelected(level == 2);
}

void PicViewController::LevelTap(int level) {
    Button* tapped = level == 0 ? gaobut.get() : level == 1 ? Zhongbut.get() : Dibut.get();
    // A tap on the level already in force sends nothing. With medium selected, a tap on high marks
    // gaobut, writes 0 and then lets SelectLevel(0) clear Zhongbut.
    if (!tapped || tapped->Selected()) return;
    tapped->SetSelected(true);
    Write(kSensitive, "Sensitive", level);
    SelectLevel(level);
}

void PicViewController::mySwitchValueChanged() {
    Write(kImage, "flip", fSW->On() ? 1 : 0);
}

void PicViewController::DnegSwitchValueChanged() {
    Write(kBanLed, "Banstatus", fSW1->On() ? 1 : 0);
}

// ---- answers ----

void PicViewController::refreshUIWithDictionary(const PValue* dic) {
    // Any value other than 0 turns the switch on, while mySwitchValueChanged writes back only 0 or
    // 1.
    fSW->SetOn(XValue::GetIntValue2(dic, kImage, "flip") != 0);
}

void PicViewController::DengrefreshUIWithDictionary(const PValue* dic) {
    fSW1->SetOn(XValue::GetIntValue2(dic, kBanLed, "Banstatus") != 0);
}

void PicViewController::LingrefreshUIWithDictionary(const PValue* dic) {
    const int level = XValue::GetIntValue2(dic, kSensitive, "Sensitive");
    // A level outside 0 to 2 is dropped, since SelectLevel would match no button and leave all
    // three cleared.
    if (level >= 0 && level <= 2) SelectLevel(level);
}

bool PicViewController::EmptyReply(SWndMsg* msg) {
    // Both a null pointer and an empty text count as no data. The caller goes on after this
    // returns true, so its own check of the parsed dictionary is what stops the refresh.
    if (msg->pObject && msg->pObject[0]) return false;
    socket_screens::ShowInfoFailed();
    socket_screens::CloseOnce(*this, closing_);
    return true;
}

void PicViewController::OnKivSDKResult(SWndMsg* msg) {
    if (!msg || !msg->szStr) return;
    const std::string name = msg->szStr;
    if (name != kImage && name != kBanLed && name != kSensitive) return;
    if (msg->id == EMSG_DEV_SET_CONFIG_JSON) {
        // Zero and negative results leave the screen open, so the user can try the control again.
        if (msg->param1 < 1) return;
        ProgressHud::Shared().Show(GUI::GUI_TS("success"), HudMask::Black);
        // The success message has no end of its own here; the callback handed to CloseOnce takes
        // it down. The closing_ flag is the one EmptyReply uses, so both ways out share it.
        socket_screens::CloseOnce(*this, closing_, [] { ProgressHud::Shared().Dismiss(); });
        return;
    }
    if (msg->id != EMSG_DEV_GET_CONFIG_JSON) return;
    if (name == kImage) {
        // Only a negative result is an error for the picture read; 0 goes on to the data check,
        // unlike in the two branches below.
        if (msg->param1 < 0) {
            Context().Errors().ShowNError(msg->param1, kImage, "Get Configuration Failed");
            return;
        }
        EmptyReply(msg);
        const auto dic = XValue::ToDictionary(msg->pObject);
        // Leaving before the assignment keeps the previous answer in mySocketDD when the new one
        // cannot be parsed.
        if (!dic) return;
        mySocketDD = *dic;
        refreshUIWithDictionary(&*dic);
    } else if (name == kBanLed) {
        // A failed indicator-light read is passed over silently and fSW1 keeps its position.
        if (msg->param1 < 1) return;
        EmptyReply(msg);
        const auto dic = XValue::ToDictionary(msg->pObject);
        if (dic) DengrefreshUIWithDictionary(&*dic);
    } else {
        if (msg->param1 < 1) {
            // The last read failed: nothing else would take the indicator away.
            Context().Errors().ShowNError(msg->param1, kSensitive, "Get Configuration Failed");
            return;
        }
        EmptyReply(msg);
        const auto dic = XValue::ToDictionary(msg->pObject);
        if (dic) LingrefreshUIWithDictionary(&*dic);
        // Reached even when the data was empty or unreadable, because the indicator put up by
        // getSocketInformation waits for this answer.
        ProgressHud::Shared().Dismiss();
    }
}

void PicViewController::btnBackClicked() {
    // The user may leave while the reads are still running, and the indicator is shared by the
    // whole app, so it would stay up over the next screen.
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(true);
}
