/*
 * Logs in to the cloud account, or directly to a device whose hotspot the phone is on, and keeps
 * the list of remembered accounts. btnLoginClicked makes the checks, SendLogin and getDeviceList
 * post the request, and the answer runs from OnKivSDKResult through OnLoginResult and FinishLogin
 * to CloseAfterLogin. The direct route starts in btnAPLoginClicked and joins that path at the
 * device-list answer. The login type in Marks() steers the ending: 0 for the account, 1 for
 * direct, -1 once the user has gone back. array_History holds the remembered entries, and the
 * table and the sliding lower half are sized from it.
 */
#include "app/account/LoginAccountVC.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/shell/AppShared.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginSession.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace {

// A bold font of at most |size| in which |text| fits into |width| (the
// platform's measure).
Font FontToFit(const std::string& text, double size, double width) {
    // Text width grows roughly in proportion to the font size, so one scaling is enough: a text
    // 200 points wide at size 16 gets 16 * 160 / 200 = 12.8 in a width of 160. A width of 0 or
    // less keeps the full size, as scaling would give a zero or negative one.
    const double w = TextWidth(text, Font::Bold(size));
    return Font::Bold(w > width && width > 0 ? size * width / w : size);
}

// The add-device and device-list requests carry the same number; their answers are told apart by
// message id instead.
constexpr int kSeq = 0;

// Login failures of the account server (device-list server and info server).
constexpr int kListUserNotExist = -200001;
constexpr int kListWrongPassword = -200003;
constexpr int kInfoUserNotExist = -100001;
// Shows the same text as kListWrongPassword, but as a plain error without the offer to recover the
// password.
constexpr int kInfoWrongPassword = -100003;

constexpr double kAnimSeconds = 0.2;
constexpr double kPi = 3.14159265358979323846;

const Color kPlaceholderGrey = Color::Gray(130 / 255.0);
const Color kLineGrey = Color::Gray(222 / 255.0);
const Color kBoxLabelColor = Color::RGB(152, 151, 150);

// Copies at most size - 1 bytes over a zeroed buffer, so the result is terminated even when cut: a
// 16-byte field takes 15 bytes of text. size must be at least 1, because size - 1 would wrap
// around at 0.
void CopyText(char* dst, size_t size, const std::string& src) {
    std::memset(dst, 0, size);
    std::memcpy(dst, src.data(), std::min(src.size(), size - 1));
}

// The entries come from a file, so their shape is not taken for granted: one that is no dictionary
// or lacks the key reads as empty text.
std::string EntryText(const PValue& entry, const char* key) {
    if (entry.type() != PValue::Type::Dict) return "";
    const PValue* v = entry.Find(key);
    return v ? v->AsString() : "";
}

UserDefaults& Defaults() {
    return UserDefaults::Standard();
}

// Every visible text is a key of the SDK's language table.
std::string T(const char* key) {
    return GUI::GUI_TS(key);
}

}  // namespace

void HistoryTableViewCell::LayoutSubviews() {
    TableViewCell::LayoutSubviews();
    // Set after the base layout, so that this frame is the one that stays.
    TextLabel()->SetFrame({0, 0, std::floor(Frame().width), std::floor(Frame().height)});
}

// One function shared by all instances of the screen. It is returned by reference so that it can
// be assigned from outside; until then it is empty, and FinishLogin skips it.
LoginAccountVC::AlarmNetInit& LoginAccountVC::AlarmNetInitHook() {
    static AlarmNetInit f;
    return f;
}

// ---- screen ----

void LoginAccountVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    // While this is set, SendLogin posts the request for the next turn and leaves the session's
    // credentials untouched. ViewDidDisappear ends that phase.
    ifFirstStart = Defaults().BoolForKey("MZ_AUTO_LOGIN");
    // Has to come before createInputView, which takes the height of the history table from the
    // number of entries.
    array_History = getTableViewSource();
    // The input view starts at the lower edge of this bar, so the bar must exist first.
    createNavigationBar();
    GetView()->SetBackgroundColor(Color::White());
    createInputView();
    // Writes into the fields and check boxes and therefore needs createInputView to have run.
    checkStateOfSelectedBox();
    KIV_SysInitAsCloud(DeploySettings().accountServerHosts.c_str(), DeploySettings().accountServerPort);
    // Over the bar's back arrow, above everything else.
    backButton = std::make_shared<Button>(Rect{5, 30, 60, 30});
    backButton->SetBackgroundColor(Color::Clear());
    backButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { BackL(); });
    GetView()->AddSubview(backButton);
}

void LoginAccountVC::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
}

void LoginAccountVC::ViewDidDisappear(bool animated) {
    BaseViewController::ViewDidDisappear(animated);
    // From the first time the screen goes away, a login press sends at once and passes the fields'
    // texts to the session.
    ifFirstStart = false;
}

void LoginAccountVC::setAccount(const std::string& name, const std::string& password) {
    // Called for its effect, not its result: it makes sure the view is loaded, because the fields
    // do not exist before ViewDidLoad has run.
    GetView();
    acountField->SetText(name);
    passwordField->SetText(password);
}

void LoginAccountVC::ForgetPasswordUnlessRemembered() {
    // The password stays only if the check box exists and is ticked. Before the controls are built
    // there is nothing to clear.
    if (!passwordField || (rememberPasswordBtn && rememberPasswordBtn->Selected())) return;
    passwordField->SetText("");
}

// ---- logging in ----

void LoginAccountVC::CloseHistoryList() {
    // The direct login can run on a screen whose controls were never built; there is no list to
    // close then.
    if (!lowerHalfView) return;
    View::Animate(kAnimSeconds, [this] {
        lowerHalfView->SetTransform(Transform::Identity());
        acountButton->SetTransform(Transform::Identity());
    });
}

// Takes language-table keys and looks them up here. title, cancel and other may be null, message
// may not. An alert whose buttons matter needs withDelegate and a tag of its own, by which
// ClickedButtonAtIndex recognises it.
void LoginAccountVC::ShowAlert(const char* title, const char* message, bool withDelegate, const char* cancel,
                               const char* other, int tag) {
    std::weak_ptr<AlertViewDelegate> delegate;
    if (withDelegate) delegate = Self<AlertViewDelegate>();
    std::vector<std::string> others;
    if (other) others.push_back(T(other));
    auto alert = std::make_shared<AlertView>(title ? T(title) : std::string(), T(message), delegate,
                                             cancel ? T(cancel) : std::string(), others);
    alert->SetTag(tag);
    alert->Show();
}

bool LoginAccountVC::connectedToNetwork() const {
    return DealInternet::connectedToNetwork();
}

void LoginAccountVC::btnLoginClicked() {
    loginPresses++;
    CloseHistoryList();
    LoginShowControl& l = Context().Marks();
    // The hotspot question comes before the network check, because on a device's own hotspot the
    // user may want the direct login, which needs no account server.
    const std::string ssid = l.getWifiSSID();
    if (DealInternet::checkSSID(ssid) || DealInternet::chechSocketID(ssid)) {
        ShowAlert(TS_KEY("warm prompt"), TS_KEY("Your_current_connection"), true, TS_KEY("Cancel"),
                  TS_KEY("equipment_connected"), kHotspotAlertTag);
        return;
    }
    // A field that was not built counts as empty, so the press ends at one of the alerts below
    // instead of reaching through a null pointer.
    const std::string account = acountField ? acountField->Text() : "";
    const std::string password = passwordField ? passwordField->Text() : "";
    if (!connectedToNetwork()) {
        ShowAlert(TS_KEY("warning"), TS_KEY("there is no internet"), false, TS_KEY("OK"), nullptr, 0);
        return;
    }
    if (account.empty()) {
        ShowAlert(TS_KEY("warning"), TS_KEY("noempty_username"), false, TS_KEY("OK"), nullptr, 0);
        return;
    }
    if (password.empty()) {
        ShowAlert(TS_KEY("warning"), TS_KEY("Password_empty"), false, TS_KEY("OK"), nullptr, 0);
        return;
    }
    // Set before the request goes out: FinishLogin and CloseAfterLogin read the type to choose the
    // wait and the way of closing.
    l.setLoginType(0);
    if (RootScreen()) RootScreen()->replaceChildVC(false);
    SendLogin();
}

// The request itself: on the next turn while the automatic login's first
// press runs (the root screen set the login state's credentials), else now
// with the fields' texts.
void LoginAccountVC::SendLogin() {
    if (ifFirstStart) {
        // The posted step holds the screen weakly, so it does nothing if the screen has been
        // destroyed by the next turn.
        std::weak_ptr<ViewController> self = weak_from_this();
        RunLoop::Main().Post([self] {
            if (auto s = self.lock()) static_cast<LoginAccountVC&>(*s).getDeviceList();
        });
        return;
    }
    getDeviceList();
    // nullopt stands for a field that was not built, which differs from a field the user left
    // empty.
    Context().Session().SetCredentials(
        acountField ? std::optional<std::string>(acountField->Text()) : std::nullopt,
        passwordField ? std::optional<std::string>(passwordField->Text()) : std::nullopt);
}

std::string LoginAccountVC::CutUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[end] is the first byte left out, and the index is valid because the text is longer than
    // maxBytes. Example: "abcd" followed by a two-byte character is 6 bytes; with maxBytes 5,
    // text[5] is a continuation byte, so end drops to 4 and "abcd" remains. If text[end] starts a
    // character, the cut already falls between two characters and nothing more is dropped.
    size_t end = maxBytes;
    // Back up over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;
    return text.substr(0, end);
}

void LoginAccountVC::getDeviceList() {
    if (!acountField) return;
    // Repeated here although ViewDidLoad has done it, because a direct login tried in between has
    // initialised the SDK with KIV_SysInitAsAP.
    KIV_SysInitAsCloud(DeploySettings().accountServerHosts.c_str(), DeploySettings().accountServerPort);
    // One byte longer than the longest name CutUtf8 returns and zeroed, so the terminator survives
    // the memcpy below.
    char user[kMaxUserBytes + 1] = {};
    const char* utf8 = GUI::AutoCopyUTF8Str(acountField->Text(), true, true);
    const std::string name = CutUtf8(utf8 ? utf8 : "", kMaxUserBytes);
    std::memcpy(user, name.data(), name.size());
    // If the root screen reports isShowZVSC(), that state is switched off and this method puts up
    // no progress box.
    IRootScreen* root = RootScreen();
    if (root && root->isShowZVSC())
        root->setShowZVSC(false);
    else
        ProgressHud::Shared().Show(GUI::GUI_TS("Logging_in"), HudMask::Black);
    KIV_SysGetDevList(MsgHandle(), user, GUI::AutoCopyUTF8Str(passwordField->Text()), kSeq);
    recordNowTime();
    Context().Marks().setLoginType(0);
}

void LoginAccountVC::recordNowTime() {
    // FinishLogin subtracts this from the time of the answer to find how much of kLoginSpanMs is
    // left.
    loginDate = NowMs();
}

void LoginAccountVC::BackL() {
    CloseHistoryList();
    // An answer still on its way then finds a type that matches no branch: FinishLogin adds no
    // closing wait, and CloseAfterLogin takes down the progress box but does not dismiss the
    // screen a second time.
    Context().Marks().setLoginType(-1);
    if (RootScreen()) RootScreen()->replaceChildVC(true);
    DismissViewController(false);
}

void LoginAccountVC::ClickedButtonAtIndex(AlertView& alert, int index) {
    if (alert.Tag() == kHotspotAlertTag) {
        // Button 0 is the one labelled Cancel: it declines the direct login, and the account login
        // goes on from here.
        if (index == 0) {
            Context().Marks().setLoginType(0);
            ProgressHud::Shared().Show();
            if (RootScreen()) RootScreen()->replaceChildVC(false);
            SendLogin();
            return;
        }
        // After the alert has gone.
        std::weak_ptr<ViewController> self = weak_from_this();
        RunLoop::Main().Post([self] {
            auto s = self.lock();
            if (!s) return;
            auto& login = static_cast<LoginAccountVC&>(*s);
            // Marked as direct before btnAPLoginClicked runs, so the type is already right while
            // its requests are being posted.
            login.Context().Marks().setLoginType(1);
            login.btnAPLoginClicked();
        });
    } else if (alert.Tag() == kForgetPasswordAlertTag && index == 0) {
        // ShowAlert was given Forget_Pwd in the cancel slot, which is index 0. The button labelled
        // Cancel has index 1 and needs no action.
        PresentViewController(ScreenMaker::Make("MZForgetPasswordVC"), true);
    }
}

// A direct login posts both kinds of request, so OnLoginResult serves the account login and the
// direct one alike. Messages with other ids are ignored.
void LoginAccountVC::OnKivSDKResult(SWndMsg* msg) {
    if (msg->id == EMSG_SYS_ADD_DEVICE)
        OnAddDeviceResult(msg);
    else if (msg->id == EMSG_SYS_GET_DEV_LIST)
        OnLoginResult(msg);
}

void LoginAccountVC::OnLoginFailed(int code, const std::string& text) {
    if (code == kListWrongPassword) {
        // The error display used further down takes the progress box away itself; ShowAlert does
        // not, so it has to be done here.
        ProgressHud::Shared().Dismiss();
        ShowAlert(nullptr, TS_KEY("Invalid_Password"), true, TS_KEY("Forget_Pwd"), TS_KEY("Cancel"),
                  kForgetPasswordAlertTag);
        return;
    }
    // Stays empty for codes not named below; ShowNError then has just the code and the answer's
    // own text to work with.
    std::optional<std::string> message;
    if (code == kListUserNotExist || code == kInfoUserNotExist)
        message = GUI::GUI_TS("User_not_exist");
    else if (code == kInfoWrongPassword)
        message = GUI::GUI_TS("Invalid_Password");
    else if (code == EE_NO_CONNECT)
        message = GUI::GUI_TS("connect to server failed");
    Context().Errors().ShowNError(code, text.c_str(), message);
}

// The login's fixed waits are timed continuations on the main loop: the
// screen and the control page stay live meanwhile, and the progress box
// says what it waits for. A wait of 0 goes on at once.
void LoginAccountVC::After(int64_t ms, std::function<void(LoginAccountVC&)> next) {
    // Here next runs before After returns, so a caller must not count on doing anything between
    // the call and the continuation.
    if (ms <= 0) {
        next(*this);
        return;
    }
    // Refreshes a box that is already up and keeps its mask. A login running without a box does
    // not get one through the wait.
    if (ProgressHud::Shared().IsVisible())
        ProgressHud::Shared().Show(GUI::GUI_TS("Logging_in"), ProgressHud::Shared().Mask());
    pendingWaits++;
    // If the screen is destroyed during the wait, the continuation is dropped together with the
    // rest of the login.
    std::weak_ptr<ViewController> self = weak_from_this();
    RunLoop::Main().PostDelayed(ms, [self, next = std::move(next)] {
        auto s = self.lock();
        if (!s) return;
        auto& vc = static_cast<LoginAccountVC&>(*s);
        // Counted down before next runs, because next may start another wait: FinishLogin calls
        // After for the time until closing.
        vc.pendingWaits--;
        next(vc);
    });
}

void LoginAccountVC::OnLoginResult(SWndMsg* msg) {
    // The message lives for this call only: the answer is copied.
    auto answer = std::make_shared<LoginAnswer>();
    // param1 has two meanings: negative is an error code, otherwise it is the number of devices. A
    // value of 3 means three records lie one after the other at pObject; 0 is a successful login
    // without devices.
    answer->code = msg->param1;
    answer->text = msg->szStr ? msg->szStr : "";
    if (msg->param1 > 0 && msg->pObject) {
        const auto* records = reinterpret_cast<const SDBDeviceInfo*>(msg->pObject);
        answer->records.assign(records, records + msg->param1);
    }
    // Two or more devices delay the next step by kManyDevicesWaitMs; fewer go on at once, as do
    // errors, being negative. The lambda shares ownership of the copy, which keeps the records
    // alive through the wait.
    After(answer->code >= 2 ? kManyDevicesWaitMs : 0,
          [answer](LoginAccountVC& vc) { vc.FinishLogin(*answer); });
}

void LoginAccountVC::FinishLogin(const LoginAnswer& answer) {
    // A failed login returns before anything is remembered or announced, so the history and the
    // stored credentials stay as they were.
    if (answer.code < 0) {
        OnLoginFailed(answer.code, answer.text);
        return;
    }
    LoginShowControl& l = Context().Marks();
    // A login whose controls were never built (the direct login the root
    // screen starts at launch) has no texts: it leaves the remembered login
    // and the stored texts as they were.
    const bool built = acountField && passwordField;
    const std::optional<std::string> account = built ? std::optional(acountField->Text()) : std::nullopt;
    const std::optional<std::string> password = built ? std::optional(passwordField->Text()) : std::nullopt;
    // Runs if a function has been installed. Account and password are nullopt when the controls
    // were not built.
    if (auto& init = AlarmNetInitHook()) init(Context().Session().PushToken(), account, password);
    if (built) {
        addHistory();
        SaveInfo();
    }
    if (IRootScreen* root = RootScreen()) {
        root->sportVCRemoveNotification();
        if (DealInternet::checkzvjp(Context().Marks())) root->sportVCresignNSNotification();
    }
    // An empty list goes out as a null pointer. The records belong to answer, which lives until
    // this method returns.
    GUI::SendMessag(AppNotification::kNFDevListUpdate,
                    answer.records.empty() ? nullptr : const_cast<SDBDeviceInfo*>(answer.records.data()),
                    answer.code);
    if (built) {
        // The e-mail binding screen reads these two keys for its requests. They are written
        // whether or not the password is to be remembered, unlike the MZ_ keys in SaveInfo. The
        // optionals hold values here because built is true.
        Defaults().SetString("LOGIN_NAME", *account);
        Defaults().SetString("LOGIN_PASSWORD", *password);
        Defaults().Synchronize();
    }
    int64_t rest = 0;
    if (l.getLoginType() == 0) {
        const int64_t elapsed = NowMs() - loginDate;
        // Fills the login up to kLoginSpanMs, counted from the request, but in whole seconds
        // rounded down: with 3700 ms left it waits 3000 ms, and with 900 ms left it goes on at
        // once. The other login types skip this wait.
        if (elapsed < kLoginSpanMs) rest = (kLoginSpanMs - elapsed) / 1000 * 1000;
    }
    After(rest, [](LoginAccountVC& vc) { vc.CloseAfterLogin(); });
}

void LoginAccountVC::CloseAfterLogin() {
    ProgressHud::Shared().Dismiss();
    // Read again instead of being handed over from FinishLogin, because BackL can change the type
    // during the wait.
    const int type = Context().Marks().getLoginType();
    if (type == 1) {
        if (!DealInternet::checkzvjp_mov(Context().Marks()))
            NotificationCenter::Default().Post(AppNotification::kMyApModelAutoLoginCommand);
        DismissViewController(false);
    } else if (type == 0 || type == 2) {
        NotificationCenter::Default().Post(AppNotification::kCheckAccountType);
        std::weak_ptr<ViewController> self = weak_from_this();
        // Posted directly and not through After, so the progress box just dismissed does not
        // matter here and pendingWaits does not count this delay.
        RunLoop::Main().PostDelayed(kCloseWaitMs, [self] {
            if (auto s = self.lock()) s->DismissViewController(false);
        });
    }
}

// ---- direct login ----

SDBDeviceInfo LoginAccountVC::APDeviceRecord(const std::string& ssid) {
    // The braces zero the whole record, so fields not set below hold zeros and not leftovers from
    // the stack.
    SDBDeviceInfo d{};
    // One test decides both the address and the port, which belong together: a network matched by
    // chechSocketID gets the fixed pair, others the second address with the configured default
    // port.
    const bool socketLike = DealInternet::chechSocketID(ssid);
    CopyText(d.Devmac, sizeof d.Devmac, socketLike ? "172.16.10.1" : "192.168.10.1");
    CopyText(d.Devname, sizeof d.Devname, ssid);
    CopyText(d.loginName, sizeof d.loginName, DeploySettings().devDefaultUser);
    d.nPort = socketLike ? 9001 : DeploySettings().devDefaultTcpPort;
    d.nType = DealInternet::getDeviceTypeWithSSID(ssid);
    return d;
}

void LoginAccountVC::btnAPLoginClicked() {
    apLoginPresses++;
    ProgressHud::Shared().Show();
    if (RootScreen()) RootScreen()->replaceChildVC(false);
    // Asks for the network the phone is on now; btnLoginClicked works with the name kept in
    // Marks().
    const std::string ssid = DealInternet::getCurrent_SSID();
    // Comes before the two requests below, which are meant for the SDK initialised this way and
    // not for the account server.
    KIV_SysInitAsAP(GUI::AutoCopyUTF8Str(GUI::GetDocumentPath("APDeviceInfo.txt")));
    SDBDeviceInfo d = APDeviceRecord(ssid);
    // Both requests are posted one after the other without waiting. Their answers arrive
    // separately, in OnAddDeviceResult and OnLoginResult, and either one can lead to the screen
    // closing. Name and password are empty because no account is involved.
    KIV_SysAdd_Device(MsgHandle(), &d, "", "", kSeq);
    KIV_SysGetDevList(MsgHandle(), "", "", kSeq);
    Context().Marks().setLoginType(1);
}

void LoginAccountVC::OnAddDeviceResult(SWndMsg* msg) {
    if (msg->param1 >= 0) {
        // Handed on at once, within this call, because the message and what it points to do not
        // outlive it.
        GUI::SendMessag(AppNotification::kNFOnAddDev, const_cast<char*>(msg->pObject), msg->param1);
        if (RootScreen()) RootScreen()->setClickAPLogin(true);
        std::weak_ptr<ViewController> self = weak_from_this();
        RunLoop::Main().PostDelayed(kAddDeviceCloseMs, [self] {
            // The box is shared by the application, so it is dismissed even if the screen has been
            // destroyed meanwhile.
            ProgressHud::Shared().Dismiss();
            if (auto s = self.lock()) s->DismissViewController(true);
        });
        return;
    }
    ProgressHud::Shared().Dismiss();
    // The device could not be added, but the list may still hold usable devices: the answer to
    // this request goes through OnLoginResult and can still complete the direct login.
    KIV_SysGetDevList(MsgHandle(), "", "", kSeq);
    Context().Marks().setLoginType(1);
    if (msg->param1 == EE_OBJ_EXIST) {
        // On a network that checkSSID matches, a device already in the list is no obstacle to the
        // direct login, so nothing is reported. Elsewhere the user is told.
        if (!DealInternet::checkSSID(Context().Marks().getWifiSSID()))
            Context().Errors().ShowNError(msg->param1, msg->szStr, GUI::GUI_TS("Device_Exist"));
    } else {
        GUI::ShowNError(msg->param1);
    }
}

// ---- history and remembered login ----

std::string LoginAccountVC::getHistroyPath() {
    const std::string dir = Sandbox::Current().Library() + "/user_history";
    struct stat st {};
    // The directory is created on demand, also when the caller just wants to read. It is open to
    // its owner alone, like the file inside. If creating it fails, the path is returned all the
    // same after a log entry.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (!MakeDirs(dir, 0700)) AppLog("create file failed!!!");
    }
    return dir + "/user_History.plist";
}

PValue::Array LoginAccountVC::getTableViewSource() {
    std::optional<PValue> v = ReadPlistFile(getHistroyPath());
    // A missing or unreadable file and one whose root is not an array both count as an empty
    // history.
    if (!v || v->type() != PValue::Type::Array) return {};
    return v->AsArray();
}

void LoginAccountVC::WriteHistory() {
    // Passwords are in the entries: owner-only.
    WritePlistFile(getHistroyPath(), PValue(array_History), 0600);
}

void LoginAccountVC::checkStateOfSelectedBox() {
    rememberPasswordBtn->SetSelected(Defaults().BoolForKey("MZ_REMEMBER_USER_PASSWORD"));
    autoLoginBtn->SetSelected(Defaults().BoolForKey("MZ_AUTO_LOGIN"));
    const PValue::Array history = getTableViewSource();
    if (history.empty()) return;
    // addHistory inserts at the front, so the first entry is the account that was remembered last.
    acountField->SetText(EntryText(history.front(), "UserName"));
    passwordField->SetText(EntryText(history.front(), "Password"));
    // Overrides the stored setting read above: entries are added only while the box is ticked, so
    // an existing history means that passwords are being kept.
    rememberPasswordBtn->SetSelected(true);
}

void LoginAccountVC::SeAction(Button& sender) {
    if (!sender.Selected()) {
        sender.SetSelected(true);
        // The table lies under the lower half of the screen. Sliding that half down by the height
        // of the rows uncovers the list: three entries move it by 3 * kRowHeight. The button's
        // selected state records that the list is open.
        const double down = static_cast<double>(array_History.size()) * kRowHeight;
        View::Animate(kAnimSeconds, [this, down] {
            lowerHalfView->SetTransform(Transform::Translation(0, down));
            acountButton->SetTransform(Transform::Rotation(kPi));
        });
    } else {
        sender.SetSelected(false);
        CloseHistoryList();
    }
}

void LoginAccountVC::btnRememberUserClicked(Button& sender) {
    sender.SetSelected(!sender.Selected());
    // Stored at the tap, without waiting for a login; SaveInfo writes the setting again after a
    // successful one.
    Defaults().SetBool("MZ_REMEMBER_USER_PASSWORD", sender.Selected());
    Defaults().Synchronize();
}

void LoginAccountVC::btnAutoLoginClicked(Button& sender) {
    sender.SetSelected(!sender.Selected());
    // Takes effect when the screen is next loaded; ifFirstStart keeps the value it has now.
    Defaults().SetBool("MZ_AUTO_LOGIN", sender.Selected());
    Defaults().Synchronize();
}

int LoginAccountVC::NumberOfRows(TableView&, int /*section*/) {
    return static_cast<int>(array_History.size());
}

std::shared_ptr<TableViewCell> LoginAccountVC::CellForRow(TableView& table, IndexPath path) {
    auto cell = table.DequeueReusableCell("HistoryTableViewCell");
    // Covers a table that has no cell to hand out, for example one on which the identifier was not
    // registered.
    if (!cell) cell = std::make_shared<HistoryTableViewCell>("HistoryTableViewCell");
    if (path.row >= 0 && path.row < static_cast<int>(array_History.size()))
        cell->TextLabel()->SetText(EntryText(array_History[path.row], "UserName"));
    return cell;
}

void LoginAccountVC::DidSelectRow(TableView& table, IndexPath path) {
    table.DeselectRow(path, true);
    // The row is checked against the array because the table may still show a row that has since
    // been removed.
    if (path.row < 0 || path.row >= static_cast<int>(array_History.size())) return;
    acountField->SetText(EntryText(array_History[path.row], "UserName"));
    passwordField->SetText(EntryText(array_History[path.row], "Password"));
    // Choosing an entry logs in straight away, through the same checks as a press on the login
    // button.
    btnLoginClicked();
}

void LoginAccountVC::CommitDelete(TableView& table, IndexPath path) {
    if (path.row < 0 || path.row >= static_cast<int>(array_History.size())) return;
    array_History.erase(array_History.begin() + path.row);
    // Written before the animation, so the file no longer holds the entry and its password even if
    // the application ends right away.
    WriteHistory();
    table.DeselectRow(path, true);
    // Counted after the erase, so the height fits what is left; more than kMaxShownRowsAfterDelete
    // rows do not enlarge the table further.
    const double rows = std::min<double>(static_cast<double>(array_History.size()), kMaxShownRowsAfterDelete);
    Rect f = table.Frame();
    f.height = rows * kRowHeight;
    table.SetFrame(f);
    table.ReloadData();
    View::Animate(kAnimSeconds, [this] {
        // Moves relative to the present position, since the list is open at this moment: from an
        // offset of 3 * kRowHeight to 2 * kRowHeight.
        lowerHalfView->SetTransform(
            lowerHalfView->GetTransform().Concat(Transform::Translation(0, -kRowHeight)));
    });
}

void LoginAccountVC::addHistory() {
    // Without the tick nothing is added, but entries from earlier logins stay in the list.
    if (!rememberPasswordBtn || !rememberPasswordBtn->Selected()) return;
    const std::string account = acountField->Text();
    // Looks at the file and not at array_History: if the file is gone or empty, the list in memory
    // is dropped too and starts anew.
    if (getTableViewSource().empty()) {
        array_History.clear();
    } else {
        // Taking the old entry out first keeps an account from appearing twice and brings in the
        // current password. After a login as c, the list a, b, c becomes c, a, b.
        auto it = std::find_if(array_History.begin(), array_History.end(),
                               [&](const PValue& e) { return EntryText(e, "UserName") == account; });
        if (it != array_History.end()) array_History.erase(it);
    }
    // A direct login gets here too and may do so with an empty account field; no nameless entry is
    // made.
    if (account.empty()) return;
    array_History.insert(
        array_History.begin(),
        PValue(PValue::Dict{{"UserName", PValue(account)}, {"Password", PValue(passwordField->Text())}}));
    WriteHistory();
    Rect f = acountHistoryTableView->Frame();
    // Table height and entry count have to agree, since the table does not scroll and SeAction
    // slides by the same product.
    f.height = static_cast<double>(array_History.size()) * kRowHeight;
    acountHistoryTableView->SetFrame(f);
    acountHistoryTableView->ReloadData();
}

void LoginAccountVC::SaveInfo() {
    if (rememberPasswordBtn->Selected()) {
        Defaults().SetString("MZ_USERNAME", acountField->Text());
        Defaults().SetString("MZ_PASSWORD", passwordField->Text());
        Defaults().SetBool("MZ_REMEMBER_USER_PASSWORD", true);
    } else {
        // Removes what an earlier login with the box ticked has left, so that unticking it clears
        // the stored name and password.
        Defaults().Remove("MZ_USERNAME");
        Defaults().Remove("MZ_PASSWORD");
        // Stored as text, whereas the other places that write this key store a bool.
        // checkStateOfSelectedBox reads it with BoolForKey.
        Defaults().SetString("MZ_REMEMBER_USER_PASSWORD", "NO");
    }
    Defaults().SetBool("MZ_AUTO_LOGIN", autoLoginBtn->Selected());
    Defaults().Synchronize();
}

// ---- layout and input ----

void LoginAccountVC::createNavigationBar() {
    const double W = kScreenWidth;
    navBar = std::make_shared<MyNavigationBar>(Rect{0, kStatusBarHeight, W, 44});
    navBar->SetBackgroundColor(Color::RGB(233, 76, 60));
    navBar->SetPicture(std::make_shared<ImageView>(Rect{0, 0, W, 44}));
    navBar->Picture()->SetUserInteractionEnabled(true);
    navBar->SetTitleLabel(std::make_shared<Label>(Rect{W / 2 - 100, 0, 200, 44}, GUI::GUI_TS("To login")));
    navBar->TitleLabel()->SetTextColor(Color::White());
    navBar->TitleLabel()->SetAlignment(TextAlignment::Center);
    navBar->TitleLabel()->SetBackgroundColor(Color::Clear());
    // Has no target of its own: the transparent backButton that ViewDidLoad lays over it takes the
    // taps.
    navBar->SetLeftButton(std::make_shared<Button>(Rect{0, 0, 80, 40}));
    navBar->LeftButton()->SetBackgroundColor(Color::Clear());
    navBar->LeftButton()->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "white_back.png"));
    // Called once picture, title and button have been handed over.
    navBar->showMyNavBar();
    GetView()->AddSubview(navBar);
}

void LoginAccountVC::createInputView() {
    const double W = kScreenWidth;
    const Rect whole = GetView()->Frame();
    // Coordinates inside upperView count from this line; what goes directly into the screen's view
    // must add it.
    const double top = navBar->Frame().MaxY();
    upperView = std::make_shared<View>(Rect{0, top, W, whole.height - top});
    GetView()->AddSubview(upperView);

    auto header = std::make_shared<ImageView>(Rect{(W - 90) / 2, 20, 90, 90}, "personal Center3.png");
    upperView->AddSubview(header);
    const double rowY = header->Frame().MaxY() + 20;
    const std::string identity = GUI::GUI_TS("Identity");
    auto accountLabel =
        std::make_shared<Label>(Rect{20, rowY, TextWidth(identity, Font::System(18)), 40}, identity);
    accountLabel->SetFont(Font::System(18));
    accountLabel->SetNumberOfLines(0);
    upperView->AddSubview(accountLabel);

    // Created before the account field, whose right end is this button's left edge.
    acountButton = std::make_shared<Button>(Rect{W - 20 - 40, rowY, 40, 40});
    acountButton->SetImage("select-03.png");
    acountButton->SetImageEdgeInsets({5, 5, 5, 5});
    acountButton->AddTarget(weak_from_this(), kTouchUpInside,
                            [this](Control& c) { SeAction(static_cast<Button&>(c)); });
    upperView->AddSubview(acountButton);

    // The field takes what is left between label and button. With a 320-point screen and a label
    // 60 wide, it starts at 20 + 60 + 20 = 100 and, the button being at 260, is 160 wide.
    const double fieldX = accountLabel->Frame().MaxX() + 20;
    acountField = std::make_shared<TextField>(Rect{fieldX, rowY, acountButton->Frame().x - fieldX, 40});
    // ShouldReturn tells the two fields apart by this tag; the password field is not given one.
    acountField->SetTag(kAccountFieldTag);
    acountField->SetPlaceholder(GUI::GUI_TS("Enter_user_name"));
    acountField->SetPlaceholderColor(kPlaceholderGrey);
    // The field is what the label and the drop-down mark leave: a longer
    // placeholder ("Enter the user name") takes a smaller font rather than
    // being cut.
    acountField->SetFont(FontToFit(acountField->Placeholder(), 16, acountField->Frame().width));
    acountField->SetTintColor(Color::Gray(0.5));
    acountField->SetReturnKeyType("next");
    acountField->SetDelegate(Self<TextFieldDelegate>());
    acountField->AddTarget(weak_from_this(), kEditingChanged,
                           [this](Control& c) { textChanged(static_cast<TextField&>(c)); });
    upperView->AddSubview(acountField);

    acountLine = std::make_shared<View>(Rect{20, acountField->Frame().MaxY() + 5, W - 40, 1});
    acountLine->SetBackgroundColor(kLineGrey);
    upperView->AddSubview(acountLine);

    // Has its full height from the start and is hidden merely by the lower half lying over it.
    acountHistoryTableView = std::make_shared<TableView>(
        Rect{fieldX, acountLine->Frame().MaxY(), acountLine->Frame().MaxX() - fieldX,
             static_cast<double>(array_History.size()) * kRowHeight});
    acountHistoryTableView->RegisterCell("HistoryTableViewCell", [](const std::string& id) {
        return std::make_shared<HistoryTableViewCell>(id);
    });
    acountHistoryTableView->SetRowHeight(kRowHeight);
    // The frame is tall enough for the rows, so the list does not need to scroll.
    acountHistoryTableView->SetScrollEnabled(false);
    acountHistoryTableView->SetDataSource(Self<TableViewDataSource>());
    acountHistoryTableView->SetDelegate(Self<TableViewDelegate>());
    upperView->AddSubview(acountHistoryTableView);
    acountHistoryTableView->ReloadData();

    // The line's position is relative to upperView, hence the added top. The line ends at 176: 20
    // + 90 + 20 for the row, 40 for the field, 5 of gap and 1 for itself.
    const double lowerTop = top + acountLine->Frame().MaxY();
    lowerHalfView = std::make_shared<View>(Rect{0, lowerTop, W, whole.height - lowerTop});
    // Must be opaque, or the history table underneath would show through while the list is closed.
    lowerHalfView->SetBackgroundColor(Color::White());
    // Added after upperView, which puts it in front of the table.
    GetView()->AddSubview(lowerHalfView);

    const std::string pwdText = GUI::GUI_TS("Password");
    const double pwdLabelW = TextWidth(pwdText, Font::System(18));
    // Centred under the account label whatever the two text widths are: with a centre at 50 and a
    // text 70 wide it starts at 15.
    auto pwdLabel = std::make_shared<Label>(
        Rect{accountLabel->Frame().Center().x - pwdLabelW / 2, 0, pwdLabelW, 40}, pwdText);
    pwdLabel->SetFont(Font::System(18));
    lowerHalfView->AddSubview(pwdLabel);

    passwordField = std::make_shared<TextField>(Rect{fieldX, 0, acountField->Frame().width, 40});
    passwordField->SetPlaceholder(GUI::GUI_TS("passEmpty"));
    passwordField->SetPlaceholderColor(kPlaceholderGrey);
    passwordField->SetFont(FontToFit(passwordField->Placeholder(), 16, passwordField->Frame().width));
    passwordField->SetTintColor(Color::Gray(0.5));
    passwordField->SetSecureTextEntry(true);
    passwordField->SetReturnKeyType("done");
    passwordField->SetDelegate(Self<TextFieldDelegate>());
    lowerHalfView->AddSubview(passwordField);

    showPasswordBtn = std::make_shared<Button>(Rect{acountButton->Frame().x, 0, 40, 40});
    showPasswordBtn->SetImage("look.png");
    showPasswordBtn->SetImageEdgeInsets({5, 5, 5, 5});
    showPasswordBtn->AddTarget(weak_from_this(), kTouchUpInside,
                               [this](Control& c) { Action(static_cast<Button&>(c)); });
    lowerHalfView->AddSubview(showPasswordBtn);

    auto pwdLine = std::make_shared<View>(Rect{20, passwordField->Frame().MaxY() + 5, W - 40, 1});
    pwdLine->SetBackgroundColor(kLineGrey);
    lowerHalfView->AddSubview(pwdLine);

    const double boxY = pwdLine->Frame().MaxY() + 8;
    rememberPasswordBtn = std::make_shared<Button>(Rect{pwdLabel->Frame().x, boxY, 20, 20});
    rememberPasswordBtn->SetBackgroundImage("MZ_Login_Unselected.png");
    rememberPasswordBtn->SetBackgroundImage("5.png", kStateSelected);
    rememberPasswordBtn->AddTarget(weak_from_this(), kTouchUpInside,
                                   [this](Control& c) { btnRememberUserClicked(static_cast<Button&>(c)); });
    lowerHalfView->AddSubview(rememberPasswordBtn);

    const std::string keep = GUI::GUI_TS("KeepPassword");
    auto keepLabel = std::make_shared<Label>(
        Rect{rememberPasswordBtn->Frame().MaxX() + 5, boxY, TextWidth(keep, Font::System(12)), 30}, keep);
    keepLabel->SetFont(Font::System(12));
    keepLabel->SetTextColor(kBoxLabelColor);
    keepLabel->SetAlignment(TextAlignment::Left);
    lowerHalfView->AddSubview(keepLabel);

    // As wide as its text (it was cut at 100 points), ending 30 points in from the right.
    const std::string autoText = GUI::GUI_TS("AutoLogin");
    // On a 320-point screen the minimum of 100 puts the label at 320 - 30 - 100 = 190 and its box
    // at 165. A longer text moves both to the left.
    const double autoW = std::max(100.0, TextWidth(autoText, Font::System(12)));
    auto autoLabel = std::make_shared<Label>(Rect{W - 30 - autoW, boxY, autoW, 30}, autoText);
    autoLabel->SetFont(Font::System(12));
    autoLabel->SetTextColor(kBoxLabelColor);
    autoLabel->SetAlignment(TextAlignment::Left);
    lowerHalfView->AddSubview(autoLabel);

    autoLoginBtn = std::make_shared<Button>(Rect{autoLabel->Frame().x - 5 - 20, boxY, 20, 20});
    autoLoginBtn->SetBackgroundImage("MZ_Login_Unselected.png");
    autoLoginBtn->SetBackgroundImage("5.png", kStateSelected);
    autoLoginBtn->AddTarget(weak_from_this(), kTouchUpInside,
                            [this](Control& c) { btnAutoLoginClicked(static_cast<Button&>(c)); });
    lowerHalfView->AddSubview(autoLoginBtn);

    loginBtn = std::make_shared<Button>(Rect{(W - 270) / 2, keepLabel->Frame().MaxY() + 40, 270, 35});
    loginBtn->SetBackgroundImage("MZ_Login_Login.png");
    loginBtn->SetTitle(GUI::GUI_TS("login"));
    loginBtn->SetTitleColor(Color::White());
    loginBtn->SetTitleFont(Font::Bold(18));
    // The stand-in draws no pictures: the button's colour shows on the page.
    loginBtn->SetBackgroundColor(Color::RGB(233, 76, 60));
    loginBtn->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnLoginClicked(); });
    lowerHalfView->AddSubview(loginBtn);

    // Both links hang from the login button, so moving that button moves them along.
    const double linkY = loginBtn->Frame().MaxY() + 8;
    forgetPasswordBtn = std::make_shared<Button>(Rect{loginBtn->Frame().MaxX() - 150, linkY, 150, 30});
    forgetPasswordBtn->SetTitle(GUI::GUI_TS("Forget_Pwd"));
    forgetPasswordBtn->SetTitleColor(kPlaceholderGrey);
    forgetPasswordBtn->SetTitleFont(Font::System(14));
    forgetPasswordBtn->AddTarget(weak_from_this(), kTouchUpInside,
                                 [this](Control&) { logRegisterClicked(); });
    lowerHalfView->AddSubview(forgetPasswordBtn);

    // Reaches 8 points into the forgotten-password link. Being added later, it lies in front in
    // that strip and gets the taps there.
    registerBtn = std::make_shared<Button>(Rect{forgetPasswordBtn->Frame().x + 8 - 100, linkY, 100, 30});
    registerBtn->SetTitle(GUI::GUI_TS("login_register"));
    registerBtn->SetTitleColor(kPlaceholderGrey);
    registerBtn->SetTitleFont(Font::System(14));
    registerBtn->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnRegisterClicked(); });
    lowerHalfView->AddSubview(registerBtn);
}

bool LoginAccountVC::ShouldReturn(TextField& field) {
    if (field.Tag() == kAccountFieldTag) {
        // Return in the account field goes on to the password; in the password field it closes the
        // keyboard and logs in.
        passwordField->BecomeFirstResponder();
    } else {
        field.ResignFirstResponder();
        btnLoginClicked();
    }
    return true;
}

void LoginAccountVC::textChanged(TextField& field) {
    // Emptying the account also drops the password, so one filled in from the history is not sent
    // along with a different name.
    if (field.Text().empty()) passwordField->SetText("");
}

void LoginAccountVC::Action(Button& sender) {
    sender.SetSelected(!sender.Selected());
    // Selected means the password is readable, so the secure setting is the opposite of the
    // button's state.
    passwordField->SetSecureTextEntry(!sender.Selected());
}

void LoginAccountVC::btnRegisterClicked() {
    PresentViewController(ScreenMaker::Make("MZRegisterVC"), true);
}

// Handles the forgotten-password link in spite of its name; registering goes through
// btnRegisterClicked.
void LoginAccountVC::logRegisterClicked() {
    PresentViewController(ScreenMaker::Make("MZForgetPasswordVC"), true);
}
