/*
 * Builds the account page from the login type, where 0 is a cloud login, and carries out the
 * logout. The rows come from two parallel lists filled by SetRows: ViewDidLoad fills them before
 * the table exists, and the user info reply may fill them again to add the phone binding. A cloud
 * logout leaves the main thread to restart the SDK network and returns to it to close the page and
 * tell the opener; other login types close at once and go to the login screen. Separately, Test
 * owns a result handle of its own and turns logout replies into app notifications.
 */
#include "app/account/PersonalCenterViewController.h"

#include <cstring>
#include <mutex>

#include "app/account/AboutSubclassVC.h"
#include "app/account/SettingVC.h"
#include "app/shell/AppShared.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginSession.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/XValue.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "sdk/api/AccountMsgIds.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace {

constexpr const char* kLogoutNetworkKey = "LoginOutNetwork";
const Color kBackground = Color::RGB(236, 237, 241);
const Color kText = Color::RGB(50, 50, 50);

// A row's text key and its picture. SetRows shows the translated key and SelectRowText compares
// against the same translation, so both must use these constants.
struct RowKind {
    const char* key;
    const char* picture;
};
constexpr RowKind kMall{TS_KEY("ZV_Mall"), "shopping2.png"};
constexpr RowKind kFirmware{TS_KEY("firmware_download"), "download3.png"};
constexpr RowKind kSettings{TS_KEY("Settings"), "setting2.png"};
constexpr RowKind kUpload{TS_KEY("My_Upload"), "update.png"};
constexpr RowKind kBindPhone{TS_KEY("Bind_Phone"), "bangding.png"};
constexpr RowKind kAbout{TS_KEY("About"), "a.png"};

double ScreenH() {
    // Equals kScreenHeight under a 20-point status bar and shrinks by whatever a taller bar adds:
    // a 40-point bar gives 20 points less.
    return kScreenHeight + 20 - kStatusBarHeight;
}

// Personal centres whose cloud logout is under way (main thread).
std::vector<std::shared_ptr<PersonalCenterViewController>>& LoggingOut() {
    // Allocated once and never deleted, so no destructor runs on the list while the process exits.
    static auto* list = new std::vector<std::shared_ptr<PersonalCenterViewController>>;
    return *list;
}

}  // namespace

// ---- row cell ----

std::shared_ptr<ImageView> socialTVCelll::showimageView() {
    // Built once per cell and kept, so a reused cell changes its picture without stacking up
    // views. The picture ends at 48 and the text starts at 58 on the same line.
    if (!image_) {
        image_ = std::make_shared<ImageView>(Rect{20, 8, 28, 28});
        ContentView()->AddSubview(image_);
    }
    return image_;
}

std::shared_ptr<Label> socialTVCelll::textLb() {
    if (!text_) {
        text_ = std::make_shared<Label>(Rect{58, 8, 200, 28});
        text_->SetTextColor(kText);
        ContentView()->AddSubview(text_);
    }
    return text_;
}

// ---- personal centre ----

void PersonalCenterViewController::SetRows(bool cloud, bool bindPhone) {
    // Four rows without a cloud login, five with one, six when a phone can still be bound. About
    // stays last, and bindPhone has no effect without cloud. Both lists are rebuilt together
    // because CellForRow checks the section against cellNames only and then reads cellPictures at
    // the same index.
    std::vector<RowKind> rows = {kMall, kFirmware, kSettings};
    if (cloud) rows.push_back(kUpload);
    if (cloud && bindPhone) rows.push_back(kBindPhone);
    rows.push_back(kAbout);
    cellNames.clear();
    cellPictures.clear();
    for (const RowKind& r : rows) {
        cellNames.push_back(GUI::GUI_TS(r.key));
        cellPictures.push_back(r.picture);
    }
}

void PersonalCenterViewController::ViewDidLoad() {
    const int type = Context().Marks().getLoginType();
    // The binding row is left out at first; whether a phone is bound is known only when the reply
    // to the request below arrives.
    SetRows(type == 0, false);
    if (type == 0) {
        UserDefaults& d = UserDefaults::Standard();
        const std::string user = d.StringForKey("LOGIN_NAME").value_or("");
        const std::string pwd = d.StringForKey("LOGIN_PASSWORD").value_or("");
        // Asks for the account's details with the stored login. The page is built without waiting,
        // and OnKivSDKResult adds to it later.
        KIV_SysGetUserInfo(MsgHandle(), GUI::AutoCopyUTF8Str(user), GUI::AutoCopyUTF8Str(pwd), 0);
    }
    BuildLayout();
    BaseViewController::ViewDidLoad();
}

void PersonalCenterViewController::BuildLayout() {
    const double W = kScreenWidth;
    auto view = GetView();
    view->SetBackgroundColor(kBackground);
    std::weak_ptr<ViewController> self = weak_from_this();

    // The header keeps the proportion 36 to 75 at each screen width: 375 points wide gives 180
    // high.
    const double headerH = W * 36 / 75;
    showIV = std::make_shared<ImageView>(Rect{0, 0, W, headerH}, "PersonalCentermain.png");
    // The back, account and password buttons sit inside this image view, so it has to let touches
    // through to them.
    showIV->SetUserInteractionEnabled(true);

    auto back = std::make_shared<Button>(Rect{10, 30, 40, 39});
    back->AddSubview(std::make_shared<ImageView>(Rect{10, 10, 20, 19}, "black_back.png"));
    back->AddTarget(self, kTouchUpInside, [this](Control&) { gotoMainVC(); });
    showIV->AddSubview(back);

    auto title = std::make_shared<Label>(Rect{60, 30, 300, 38}, GUI::GUI_TS("title_local_setting"));
    title->SetFont(Font::Bold(18));
    title->SetTextColor(kText);
    showIV->AddSubview(title);

    accountButton = std::make_shared<Button>(Rect{20, 70, 170, 70});
    accountButton->AddSubview(std::make_shared<ImageView>(Rect{0, 0, 70, 70}, "personal Center3.png"));
    // Centred in the 70-point button: 35 less 19 puts the top at 16, and 38 points of height leave
    // 16 below. The text is a placeholder until ViewWillAppear sets the real one.
    downloadLb = std::make_shared<Label>(Rect{80, 70.0 / 2 - 19, 150, 38}, GUI::GUI_TS("not_logged_in"));
    downloadLb->SetFont(Font::System(17));
    downloadLb->SetTextColor(kText);
    accountButton->AddSubview(downloadLb);
    accountButton->AddTarget(self, kTouchUpInside, [this](Control&) { btnSelectedLoginOut(); });
    showIV->AddSubview(accountButton);

    // Without a cloud login the password and exit buttons are never made and their pointers stay
    // null.
    const bool cloud = Context().Marks().getLoginType() == 0;
    if (cloud) {
        // Its text and its picture side by side inside the button, which
        // ends 10 points before the screen's edge: the picture lies where
        // the button takes the touch, never beyond the screen.
        changePasswordButton = std::make_shared<Button>(Rect{W - 150, 102, 140, 40});
        auto modify = std::make_shared<Label>(Rect{0, 1, 114, 40}, GUI::GUI_TS("modify"));
        modify->SetAlignment(TextAlignment::Center);
        modify->SetFont(Font::System(14));
        modify->SetTextColor(Color::RGB(100, 100, 100));
        changePasswordButton->AddSubview(modify);
        changePasswordButton->AddSubview(std::make_shared<ImageView>(Rect{116, 5, 22, 29}, "changePW.png"));
        changePasswordButton->AddTarget(self, kTouchUpInside, [this](Control&) { gotoMZChangePasswordVC(); });
        showIV->AddSubview(changePasswordButton);
    }
    view->AddSubview(showIV);

    const double filledH = ScreenH() - headerH;
    filledView = std::make_shared<View>(Rect{0, headerH, W, filledH});
    filledView->SetBackgroundColor(kBackground);
    // The table stops 70 points above the bottom whether or not there is an exit button. That
    // strip takes the 50-point button and leaves 20 points under it.
    socialTV = std::make_shared<TableView>(Rect{0, 0, W, filledH - 70}, TableStyle::Grouped);
    socialTV->RegisterCell("Cell", [](const std::string& id) { return std::make_shared<socialTVCelll>(id); });
    // The table gets weak links to the screen. The screen owns the table, so strong ones would
    // keep both alive for good.
    auto me = std::dynamic_pointer_cast<PersonalCenterViewController>(shared_from_this());
    socialTV->SetDataSource(std::weak_ptr<TableViewDataSource>(me));
    socialTV->SetDelegate(std::weak_ptr<TableViewDelegate>(me));
    // HeightForHeader and HeightForFooter return the same two values, so a change belongs in both
    // places. Each row is a section of its own, which makes the footer the gap between rows.
    socialTV->SetSectionHeaderHeight(0.01);
    socialTV->SetSectionFooterHeight(6);
    socialTV->SetShowsSeparators(false);
    filledView->AddSubview(socialTV);
    if (cloud) {
        exitButton = std::make_shared<Button>(Rect{(W - 330) / 2, filledH - 70, 330, 50});
        exitButton->SetBackgroundColor(Color::White());
        exitButton->SetBorderWidth(0.5);
        exitButton->SetBorderColor(Color::Gray(2.0 / 3));
        exitButton->SetCornerRadius(10);
        exitButton->SetClipsToBounds(true);
        exitButton->SetTitle(GUI::GUI_TS("exit_login"));
        exitButton->SetTitleColor(Color::RGB(100, 100, 100));
        exitButton->AddTarget(self, kTouchUpInside, [this](Control&) { btnLoginOut(); });
        filledView->AddSubview(exitButton);
    }
    view->AddSubview(filledView);
}

void PersonalCenterViewController::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    // Runs at each appearance, so the rows and the account name are refreshed when the user comes
    // back from a screen opened here.
    if (socialTV) socialTV->ReloadData();
    if (!downloadLb) return;
    if (Context().Marks().getLoginType() == 0)
        downloadLb->SetText(UserDefaults::Standard().StringForKey("LOGIN_NAME").value_or(""));
    else
        downloadLb->SetText(GUI::GUI_TS("not_logged_in"));
}

std::shared_ptr<TableViewCell> PersonalCenterViewController::CellForRow(TableView& t, IndexPath p) {
    // The static cast relies on "Cell" being registered in BuildLayout with a maker of
    // socialTVCelll; another cell type under that name would make it undefined behaviour.
    auto cell = std::static_pointer_cast<socialTVCelll>(t.DequeueReusableCell("Cell"));
    cell->SetAccessory(CellAccessory::DisclosureIndicator);
    // The section is the row's index in the lists, as each section holds one row. Outside the
    // lists the cell goes back with its contents untouched.
    if (p.section >= 0 && p.section < static_cast<int>(cellNames.size())) {
        cell->textLb()->SetText(cellNames[p.section]);
        cell->showimageView()->SetImage(cellPictures[p.section]);
    }
    return cell;
}

void PersonalCenterViewController::DidSelectRow(TableView&, IndexPath p) {
    if (p.section < 0 || p.section >= static_cast<int>(cellNames.size())) return;
    SelectRowText(cellNames[p.section]);
}

void PersonalCenterViewController::SelectRowText(const std::string& text) {
    // Rows are recognised by their displayed text, not by position, because the position of About
    // changes with the login. The texts therefore have to differ in every language, as the first
    // match wins. A text that matches none leaves next null and opens nothing.
    std::shared_ptr<ViewController> next;
    bool animated = false;
    if (text == GUI::GUI_TS(kMall.key)) {
        next = ScreenMaker::Make("ZVScWebViewController");
        animated = true;
    } else if (text == GUI::GUI_TS(kFirmware.key)) {
        next = ScreenMaker::Make("HistoricalViewController");
        animated = true;
    } else if (text == GUI::GUI_TS(kSettings.key)) {
        next = std::make_shared<SettingVC>();
    } else if (text == GUI::GUI_TS(kUpload.key)) {
        next = ScreenMaker::Make("myUploadViewController");
    } else if (text == GUI::GUI_TS(kBindPhone.key)) {
        next = ScreenMaker::Make("BindPhoneVC");
    } else if (text == GUI::GUI_TS(kAbout.key)) {
        next = std::make_shared<AboutSubclassVC>();
        animated = true;
    }
    if (next) PresentViewController(next, animated);
}

void PersonalCenterViewController::gotoMainVC() {
    DismissViewController(true);
}

void PersonalCenterViewController::gotoMZChangePasswordVC() {
    PresentViewController(ScreenMaker::Make("MZChangePasswordVC"), false);
}

void PersonalCenterViewController::OnKivSDKResult(SWndMsg* msg) {
    if (msg->id != EMSG_SYS_GET_USER_INFO) return;
    auto json = XValue::ToDictionary(msg->szStr);
    const PValue phone = XValue::GetStrValue2(json, "data", "mobile_phone", PValue());
    // A phone counts as bound only when the field is a string with something in it. With
    // "mobile_phone" set to "" the list is rebuilt with the binding row, going from five rows to
    // six; with a number in it the list stays as it was.
    const bool none = phone.type() != PValue::Type::String || phone.AsString().empty();
    // Cloud can be given as true because ViewDidLoad sends the request for login type 0 only.
    if (none) SetRows(true, true);
    if (socialTV) socialTV->ReloadData();
}

void PersonalCenterViewController::btnSelectedLoginOut() {
    LoginShowControl& l = Context().Marks();
    UserDefaults& d = UserDefaults::Standard();
    const std::string ssid = l.getWifiSSID();
    // Keeps the name of the Wi-Fi network on which the logout happened. With no name the key is
    // removed, so that an earlier network's name does not linger.
    if (ssid.empty())
        d.Remove(kLogoutNetworkKey);
    else
        d.SetString(kLogoutNetworkKey, ssid);
    // Read before the next line overwrites it with -1; afterwards each logout would look like one
    // without a cloud login.
    const int type = l.getLoginType();
    l.setLoginType(-1);
    Context().Session().Logout();

    if (type != 0) {
        // The login screen is asked for only after this page has closed. The block captures
        // nothing, and looks up the root screen when it runs, so it does not need this page to be
        // alive.
        DismissViewController(false, [] {
            if (IRootScreen* root = RootScreen()) root->presentLoignViewNormally();
        });
        return;
    }

    ProgressHud::Shared().Show(GUI::GUI_TS("Logouting"), HudMask::None);
    // The screen stays alive until the main loop has taken the logout back;
    // only the main thread holds it (the global queue gets a weak link).
    auto self = std::dynamic_pointer_cast<PersonalCenterViewController>(shared_from_this());
    LoggingOut().push_back(self);
    std::weak_ptr<PersonalCenterViewController> weak = self;
    // Copied on the main thread and carried by value, so the text behind c_str() stays valid while
    // the background task uses it.
    const std::string domain = DeploySettings().serviceDomain;
    Global().Async([weak, domain, context = SharedContext()] {
        // The network layer is shut down before it is started again with the domain and port. This
        // happens off the main thread so that the progress display is not held up.
        KIV_UnInit();
        KIV_SysInitNet(0, domain.c_str(), kServicePort);
        RunLoop::Main().Post([weak, context] {
            auto& list = LoggingOut();
            std::shared_ptr<PersonalCenterViewController> me;
            for (auto it = list.begin(); it != list.end(); ++it) {
                // The list still holds the screen at this point, so the weak link can be locked
                // and finds its own entry, even with other screens in the list.
                if (*it != weak.lock()) continue;
                // Taken over before the entry is erased; otherwise erasing could release the last
                // reference and there would be no screen left to dismiss.
                me = *it;
                list.erase(it);
                break;
            }
            // The login state is the main thread's: the account type is reset here.
            context->Marks().setCurAccountType(0);
            if (me) {
                // A copy of the opener's link, so the block does not need the page after it has
                // closed. The opener is told only if it still exists and says that it handles the
                // call.
                std::weak_ptr<personalDelegate> opener = me->delegate;
                me->DismissViewController(false, [opener] {
                    auto o = opener.lock();
                    if (o && o->respondsToLoginOut()) o->personalDelegateLoginOut();
                });
            }
            ProgressHud::Shared().Dismiss();
        });
    });
}

// ---- shared account object ----

Test& Test::getInstance() {
    // The lock covers the creation of the object, not the calls made on it afterwards.
    static std::mutex lock;
    static Test* instance = nullptr;  // lives, with its handle, until the process ends
    std::lock_guard<std::mutex> g(lock);
    if (!instance) instance = new Test();
    return *instance;
}

Test::Test() {
    // Registers the object as the receiver for its handle; results sent to that handle come in
    // through PerformMethod.
    if (hWnd == 0) hWnd = KIV_RegWnd(this);
}

void Test::sysLoginout() {
    // Only sends the request. The outcome arrives later as EMSG_SYS_LOGOUT under this object's
    // handle.
    KIV_SysLogout(hWnd, 0);
}

void Test::OnKivSDKResult(SWndMsg* msg) {
    // The reply's result code is not looked at, so observers learn that an answer came, not
    // whether the logout succeeded.
    if (msg->id == EMSG_SYS_LOGOUT) NotificationCenter::Default().Post(AppNotification::kEMSG_SYS_LOGOUT);
}

bool Test::RespondsToMethod(const char* name) const {
    // A null name is answered with false before strcmp could read it.
    return name && std::strcmp(name, kKivResultMethod) == 0;
}

void Test::PerformMethod(const char* name, uintptr_t recordAddress) {
    // The number is taken as the address of an SWndMsg, which must stay valid for the length of
    // the call. Any name but the result method's is ignored.
    if (RespondsToMethod(name)) OnKivSDKResult(reinterpret_cast<SWndMsg*>(recordAddress));
}
