/*
 * Shows the log file on one screen and edits the log client's settings on another. The two meet in
 * the user defaults: the settings screen writes the three keys that initLogServer reads, then
 * calls the shared console, which fills blanks with defaults and passes the values to the SDK.
 * That path needs no console view, so initLogServer can run before the console is ever shown. The
 * shown text is a snapshot, read again each time the console appears.
 */
#include "app/shell/ClickPicViewController.h"

#include <unistd.h>

#include <cstdlib>

#include "app/shell/MyNavigationBar.h"
#include "app/shell/common/FilePaths.h"
#include "platform/Application.h"
#include "platform/PList.h"
#include "platform/Storage.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace {

constexpr const char* kIpKey = "LOG_SERVER_IP";
constexpr const char* kPortKey = "LOG_SERVER_PORT";
constexpr const char* kTypeKey = "LOG_SERVER_TYPE";
// A sum of bits as in getMsgType: 3 = 1 + 2 puts switch3 and switch4 on and leaves switch5 off.
constexpr const char* kDefaultType = "3";

// The stored text of |key|; |def| stored first when it is missing or empty.
std::string StoredOrDefault(const char* key, const std::string& def) {
    UserDefaults& d = UserDefaults::Standard();
    auto v = d.StringForKey(key);
    // An empty text counts as missing, so clearing a text field on the settings screen and saving
    // brings its default back. A type of "0" is not empty and stays, which keeps all three
    // switches off.
    if (v && !v->empty()) return *v;
    d.SetString(key, def);
    d.Synchronize();
    return def;
}

int NumberOf(const std::string& text) {
    // Reads the leading number and stops at the first character that does not belong to it: "80x"
    // gives 80, "" gives 0.
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

std::shared_ptr<Button> BarButton(const std::string& title, double size) {
    auto b = std::make_shared<Button>(Rect{0, 0, 40, 40});
    b->SetTitle(title);
    b->SetTitleColor(Color::Black());
    b->SetTitleFont(Font::Bold(size));
    return b;
}

std::shared_ptr<Label> MakeLabel(Rect r, const std::string& text, double size) {
    auto l = std::make_shared<Label>(r, text);
    l->SetFont(Font::Bold(size));
    l->SetTextColor(Color::Black());
    return l;
}

// Appends U+FFFD for a bad sequence; takes the longest valid prefix.
void AppendUtf8(std::string& out, const unsigned char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c == 0) {
            i++;
            continue;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            i++;
            continue;
        }
        int len = 0;
        uint32_t cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0)
            len = 2, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0)
            len = 3, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0)
            len = 4, cp = c & 0x07, min = 0x10000;
        // The length test comes before the loop, so a sequence cut off by the end of the text is
        // refused without reading past |n|.
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; k++) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // |min| refuses overlong forms: C0 80 decodes to 0, below 0x80. The other limits refuse
        // surrogates, such as ED A0 80 (0xD800), and values beyond Unicode, such as F4 90 80 80
        // (0x110000).
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            out += "\xEF\xBF\xBD";
            // Skips one byte only, so that a valid character right after the bad byte is kept. One
            // cut character can therefore give several marks: a text ending in 41 E4 BD yields "A"
            // and two U+FFFD, one for E4 and one for the lone BD.
            i++;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p + i), len);
        i += len;
    }
}

}  // namespace

std::shared_ptr<ClickPicViewController> ClickPicViewController::Instance() {
    // Lives for the whole process: never destroyed, not even at exit, when
    // the platform it observes is gone.
    static auto* instance =
        new std::shared_ptr<ClickPicViewController>(std::make_shared<ClickPicViewController>());
    return *instance;
}

std::string ClickPicViewController::LogFilePath() {
    return GUI::GetDocumentPath("log.txt");
}

std::string ClickPicViewController::LogText(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    AppendUtf8(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return out;
}

void ClickPicViewController::initLogServer() {
    const SDeploySettings& s = DeploySettings();
    std::string ip = StoredOrDefault(kIpKey, s.logServerHost);
    std::string port = StoredOrDefault(kPortKey, std::to_string(s.logServerPort));
    std::string type = StoredOrDefault(kTypeKey, kDefaultType);
    // MsgHandle gives a handle here because this class is a KivResultHandler. The strings are
    // locals and a temporary, so the pointers passed are valid only until the call returns.
    KIV_InitLogServer(MsgHandle(), ip.c_str(), NumberOf(port), LogFilePath().c_str(), NumberOf(type));
}

void ClickPicViewController::clickleftbtn() {
    DismissViewController(false);
}

void ClickPicViewController::clickrightbtn() {
    PresentViewController(std::make_shared<ConfigureViewController>(), false);
}

void ClickPicViewController::cancelclick() {
    // The shared instance may not have built its view yet, so |textview| can be null.
    if (textview) textview->SetText("");
    ::unlink(LogFilePath().c_str());
}

void ClickPicViewController::LoadView() {
    const double W = kScreenWidth, H = kScreenHeight, S = kStatusBarHeight;
    auto v = std::make_shared<View>(Rect{0, 0, W, H});
    v->SetBackgroundColor(Color::White());
    SetView(v);
    auto bar = JudgeSystemVersion::createByJudgeSystemVersionWithIOS7({0, 20, W, 40});
    auto item = std::make_shared<NavigationItem>();
    auto left = BarButton("返回", 16);
    left->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { clickleftbtn(); });
    auto right = BarButton("配置", 16);
    right->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { clickrightbtn(); });
    item->leftView = left;
    item->rightView = right;
    bar->PushItem(item);
    v->AddSubview(bar);

    // The text view ends where the clear button begins: with H 568 and S 20 it is 468 high and
    // runs from 60 to 528, and the button takes 528 to 568. Change both formulas together.
    textview = std::make_shared<TextView>(Rect{0, 60, W, H + 20 - S - 100});
    textview->SetFont(Font::Bold(12));
    textview->SetTextColor(Color::Black());
    textview->SetEditable(false);
    v->AddSubview(textview);

    cancelbtn = std::make_shared<Button>(Rect{0, H + 20 - S - 40, W, 40});
    cancelbtn->SetTitle("清除");
    cancelbtn->SetTitleColor(Color::Black());
    cancelbtn->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { cancelclick(); });
    v->AddSubview(cancelbtn);
}

void ClickPicViewController::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    GetView();
    auto bytes = ReadFile(LogFilePath());
    textview->SetText(bytes ? LogText(*bytes) : "");
}

// ---- settings ----

int ConfigureViewController::getMsgType() const {
    return (switch3 && switch3->On() ? 1 : 0) + (switch4 && switch4->On() ? 2 : 0) +
           (switch5 && switch5->On() ? 4 : 0);
}

void ConfigureViewController::setMsgType(int type) {
    // Loading the view creates the switches. LoadView calls this method too, but only after making
    // them, so the two do not call each other endlessly.
    if (!switch3) GetView();
    switch3->SetOn(type & 1);
    switch4->SetOn(type & 2);
    switch5->SetOn(type & 4);
}

void ConfigureViewController::clickrightbtn() {
    // Without the view the text fields would be null and getMsgType would count every switch as
    // off.
    GetView();
    UserDefaults& d = UserDefaults::Standard();
    d.SetString(kIpKey, textfield1->Text());
    d.SetString(kPortKey, textfield2->Text());
    d.SetString(kTypeKey, std::to_string(getMsgType()));
    d.Synchronize();
    // Must follow the writes, as initLogServer takes its settings from the defaults and not from
    // the fields.
    ClickPicViewController::Instance()->initLogServer();
    DismissViewController(true);
}

void ConfigureViewController::clickleftbtn() {
    DismissViewController(true);
}

void ConfigureViewController::LoadView() {
    const double W = kScreenWidth, H = kScreenHeight;
    auto v = std::make_shared<View>(Rect{0, 0, W, H});
    v->SetBackgroundColor(Color::White());
    SetView(v);
    auto bar = JudgeSystemVersion::createByJudgeSystemVersionWithIOS7({0, 20, W, 40});
    auto item = std::make_shared<NavigationItem>();
    rightbtn = BarButton("保存", 16);
    rightbtn->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { clickrightbtn(); });
    leftbtn = BarButton("取消", 16);
    leftbtn->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { clickleftbtn(); });
    item->rightView = rightbtn;
    item->leftView = leftbtn;
    bar->PushItem(item);
    v->AddSubview(bar);

    UserDefaults& d = UserDefaults::Standard();
    v->AddSubview(MakeLabel({20, 70, 100, 40}, "服务器 IP:", 18));
    textfield1 = std::make_shared<TextField>(Rect{130, 70, W - 150, 40});
    textfield1->SetBorderWidth(1);
    textfield1->SetCornerRadius(6);
    textfield1->SetText(d.StringForKey(kIpKey).value_or(""));
    v->AddSubview(textfield1);
    v->AddSubview(MakeLabel({20, 120, 100, 40}, "服务器端口:", 18));
    textfield2 = std::make_shared<TextField>(Rect{130, 120, W - 150, 40});
    textfield2->SetBorderWidth(1);
    textfield2->SetCornerRadius(6);
    textfield2->SetText(d.StringForKey(kPortKey).value_or(""));
    v->AddSubview(textfield2);
    v->AddSubview(MakeLabel({20, 220, 100, 40}, "输出消息:", 18));

    struct Row {
        const char* title;
        double y;
        int tag;
        std::shared_ptr<Switch>* sw;
    };
    // Each row carries the address of a member, so the loop fills switch3 to switch5, which
    // getMsgType and setMsgType read later.
    const Row rows[] = {{"手机日志:", 270, 101, &switch3},
                        {"日志文件:", 320, 102, &switch4},
                        {"服务器打印:", 370, 103, &switch5}};
    for (const Row& r : rows) {
        v->AddSubview(MakeLabel({20, r.y, 200, 40}, r.title, 16));
        *r.sw = std::make_shared<Switch>(Rect{240, r.y, 51, 31});
        (*r.sw)->SetTag(r.tag);
        (*r.sw)->AddTarget(weak_from_this(), kValueChanged, [this](Control&) { switchvaluechanged(); });
        v->AddSubview(*r.sw);
    }
    // Comes last because the switches must exist. With no type stored the text is empty, the
    // number is 0 and all three start off.
    setMsgType(NumberOf(d.StringForKey(kTypeKey).value_or("")));
}
