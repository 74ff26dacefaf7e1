/*
 * Shows four mode buttons and a restart button for one smart socket and turns each tap into a JSON
 * write. ViewDidLoad asks for the stored mode and then builds the buttons; the answer comes back
 * through OnKivSDKResult, which marks the matching button or closes the screen. Reads and writes
 * share one message handler, so answers are told apart by message id and configuration name.
 */
#include "app/socket/DebugVC.h"

#include "app/shell/MyNavigationBar.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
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

std::shared_ptr<View> Line(double y) {
    auto l = std::make_shared<View>(Rect{0, y, kScreenWidth, 0.8});
    l->SetBackgroundColor(Color::Gray(0.85));
    return l;
}

}  // namespace

void DebugVC::ViewDidLoad() {
    // The read goes out before the buttons exist. Select uses all four of them without a check, so
    // the answer must not be handled until AddDebug has run.
    KIV_DevGetConfigJson(MsgHandle(), DvID.c_str(), kDebug, kReadSize, kChannel, kTimeoutMs, 0);
    BaseViewController::ViewDidLoad();
    GetView()->SetBackgroundColor(Color::White());
    createNavigationBar();
    AddDebug();
}

void DebugVC::createNavigationBar() {
    GetView()->AddSubview(MakeBackAndTitleBar(
        weak_from_this(), GUI::GUI_TS("Debug"), [this] { btnBackClicked(); }, "WhiteNav.png"));
}

void DebugVC::AddDebug() {
    auto v = GetView();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Each entry holds the address of the member to fill, so one loop builds all four buttons; the
    // mode is both the number sent and the one Select compares.
    struct ButtonLook {
        std::shared_ptr<Button>* field;
        double y;
        std::string text;
        int mode;
    } buttons[] = {
        {&CSBut, 70, "研发测试", 3},
        {&GBbut, 200, GUI::GUI_TS("CloseDebug"), 0},
        {&LSbUt, 240, GUI::GUI_TS("temporaryDebug"), 1},
        {&KQbut, 280, GUI::GUI_TS("OpenDebug"), 2},
    };
    for (const ButtonLook& s : buttons) {
        auto b = std::make_shared<Button>(Rect{100, s.y, 30, 30});
        b->SetImage("yuan.png", kStateNormal);
        b->SetImage("seleyuan.png", kStateSelected);
        // The tap handler outlives the local table, so it takes a copy of the number rather than a
        // reference to the entry.
        const int mode = s.mode;
        b->AddTarget(weak, kTouchUpInside, [this, mode](Control&) { Choose(mode); });
        v->AddSubview(b);
        v->AddSubview(std::make_shared<Label>(Rect{140, s.y, 150, 30}, s.text));
        *s.field = b;
    }
    v->AddSubview(Line(118));
    v->AddSubview(Line(338));
    restartBtn = std::make_shared<Button>(Rect{100, 360, 66, 30});
    restartBtn->SetBackgroundColor(Color::Gray(0.85));
    restartBtn->SetTitle(GUI::GUI_TS("restart"));
    restartBtn->SetTitleColor(Color::Black());
    restartBtn->AddTarget(weak, kTouchUpInside, [this](Control&) { CQAction(); });
    v->AddSubview(restartBtn);
}

std::string DebugVC::WriteText(const char* name, const PValue& inner) {
    // The name is used twice, as a value and as the key of the inner object: Choose(2) puts
    // {"Debug": 2} under "PowerSocket.Debug", a restart puts an empty object under its own name.
    PValue::Dict envelope{{"name", name}, {"SessionID", "0x3482"}, {name, inner}};
    return Extention::dictionaryToJson(PValue(envelope));
}

void DebugVC::Select(int mode) {
    GBbut->SetSelected(mode == 0);
    LSbUt->SetSelected(mode == 1);
    KQbut->SetSelected(mode == 2);
    CSBut->SetSelected(mode == 3);
}

void DebugVC::Choose(int mode) {
    Select(mode);
    const std::string text = WriteText(kDebug, PValue(PValue::Dict{{"Debug", mode}}));
    AppLog(text);
    KIV_DevSetConfigJson(MsgHandle(), DvID.c_str(), kDebug, text.c_str(), static_cast<int>(text.size()),
                         kChannel, kTimeoutMs, 0);
}

void DebugVC::CQAction() {
    const std::string text = WriteText(kReboot, PValue(PValue::Dict{}));
    KIV_DevSetConfigJson(MsgHandle(), DvID.c_str(), kReboot, text.c_str(), static_cast<int>(text.size()),
                         kChannel, kTimeoutMs, 0);
}

void DebugVC::btnBackClicked() {
    DismissViewController(false);
}

void DebugVC::LingrefreshUIWithDictionary(const PValue* dic) {
    const PValue* node = XValue::GetObjValue(dic, kDebug);
    const PValue* debug = XValue::GetObjValue(node, "Debug");
    if (!debug) return;
    const PValue::Type t = debug->type();
    // Only a number or a boolean counts as a mode; a text such as "2" leaves the buttons as they
    // are.
    if (t != PValue::Type::Int && t != PValue::Type::Real && t != PValue::Type::Bool) return;
    const int mode = XValue::IntOf(*debug);
    // Outside 0 to 3 no button would match and Select would clear all four, so such a value is
    // ignored.
    if (mode >= 0 && mode <= 3) Select(mode);
}

void DebugVC::OnKivSDKResult(SWndMsg* msg) {
    if (!msg || !msg->szStr) return;
    const std::string name = msg->szStr;
    if (msg->id == EMSG_DEV_GET_CONFIG_JSON && name == kDebug) {
        if (msg->param1 < 0) return;
        if (!msg->pObject || !msg->pObject[0]) {
            socket_screens::ShowInfoFailed();
            socket_screens::CloseOnce(*this, closing_);
            return;
        }
        const auto dic = XValue::ToDictionary(msg->pObject);
        if (dic && dic->type() == PValue::Type::Dict) LingrefreshUIWithDictionary(&*dic);
    } else if (msg->id == EMSG_DEV_SET_CONFIG_JSON && (name == kDebug || name == kReboot)) {
        // The presenter check keeps a second good answer, say to a choice followed by a restart,
        // from dismissing a screen that is already gone.
        if (msg->param1 >= 0 && PresentingViewController()) DismissViewController(false);
    }
}
