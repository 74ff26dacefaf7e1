/*
 * Puts up the screens that lead a user to adding a device: choosing its kind, choosing a method,
 * then picking it from a LAN search or typing or scanning its serial number. The chosen kind
 * travels between screens as text in the user defaults under kEquipmentKey, and a LAN search pick
 * travels through the shared AppDevices().info record. Both the search pick and the serial screens
 * fill an SDBDeviceInfo and send it with KIV_SysAdd_Device. The answer comes back through
 * OnKivSDKResult into HandleAddResult, which reports an error or broadcasts the new record, and
 * then returns to the root screen. The search panel is one shared object that must be given its
 * devices before it is shown.
 */
#include "app/devices/AddDeviceScreens.h"

#include "app/devices/WifiGuideScreens.h"

#include <cmath>
#include <cstring>

#include "app/shell/common/AppLog.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/Formatting.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"

using namespace platform;

namespace {
// Passed as the last argument of the SDK requests below. Since it is the same each time, the
// handlers tell answers apart by msg->id.
constexpr int kSeq = 0;

// Builds the 44 point bar just under the status bar and adds it to |root|. |onBack| moves into the
// button's handler and callers capture a bare this in it, so they also hand in their own weak
// pointer as |owner| for the target.
std::shared_ptr<MyNavigationBar> MakeBar(View& root, const std::string& background, const std::string& back,
                                         const std::string& title, Color titleColor,
                                         std::weak_ptr<ViewController> owner, std::function<void()> onBack) {
    auto bar = std::make_shared<MyNavigationBar>(Rect{0, kStatusBarHeight, kScreenWidth, 44});
    bar->SetPicture(std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, 44}, background));
    bar->SetTitleLabel(std::make_shared<Label>(Rect{60, 0, kScreenWidth - 120, 44}, title));
    bar->TitleLabel()->SetTextColor(titleColor);
    bar->TitleLabel()->SetAlignment(TextAlignment::Center);
    bar->SetLeftButton(std::make_shared<Button>(Rect{10, 4.5, 35, 35}));
    bar->LeftButton()->SetImage(back);
    bar->LeftButton()->AddTarget(std::move(owner), kTouchUpInside,
                                 [fn = std::move(onBack)](Control&) { fn(); });
    bar->showMyNavBar();
    root.AddSubview(bar);
    return bar;
}

std::shared_ptr<View> ScreenView(Color background) {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(background);
    return v;
}

void HideSystemBar(ViewController& vc) {
    if (NavigationController* nav = vc.GetNavigationController()) nav->SetNavigationBarHidden(true);
}

// The kind's tag that btnclicked stored, for example "103" gives 103. A missing value, or one with
// no leading number (strtol then leaves |end| at the start), gives 0, which the callers treat as
// no particular kind.
int StoredEquipment() {
    auto v = UserDefaults::Standard().StringForKey(kEquipmentKey);
    if (!v) return 0;
    char* end = nullptr;
    const long k = std::strtol(v->c_str(), &end, 10);
    return end != v->c_str() ? static_cast<int>(k) : 0;
}

// The bytes of a result's data buffer (none: empty).
std::string_view ResultData(SWndMsg* msg) {
    // The view points into the message's own buffer and copies nothing, so use it or copy from it
    // while |msg| still holds its data.
    XData* d = msg->msg ? msg->msg->Data() : nullptr;
    if (!d || !d->m_pBuf) return {};
    return {d->m_pBuf, d->m_nLen};
}

void PopToRoot(ViewController& vc, bool animated) {
    if (NavigationController* nav = vc.GetNavigationController()) nav->PopToRootViewController(animated);
}
}  // namespace

// Common end of an add request. A negative |code| is a failure: error text, then straight back to
// the root. Anything else counts as added: the record is broadcast under |notification| and the
// return follows after a delay. |configFailed| decides whether -200002 gets a text of its own:
// with true it reads as a failed configuration, with false |message| stays empty.
void HandleAddResult(BaseViewController& screen, SWndMsg* msg, const char* notification, bool configFailed) {
    const int code = msg->param1;
    if (code < 0) {
        ProgressHud::Shared().Dismiss();
        // Stays empty for codes without a text of their own; ShowNError then has the code and the
        // SDK's string to go by.
        std::optional<std::string> message;
        if (code == -200004 || code == -99992)
            message = TS_KEY("Device_Exist");
        else if (configFailed && code == -200002)
            message = TS_KEY("Configuration failed. Please try again later");
        screen.Context().Errors().ShowNError(code, msg->szStr, message);
        PopToRoot(screen, true);
        return;
    }
    // The added record, when the answer carries a whole one.
    std::string_view data = ResultData(msg);
    // Copied rather than cast, because the buffer is plain bytes with no promise of alignment.
    // Data longer than the struct is accepted and the rest ignored; shorter data leaves |whole|
    // false and the receivers get a null record.
    SDBDeviceInfo rec{};
    const bool whole = data.size() >= sizeof rec;
    if (whole) std::memcpy(&rec, data.data(), sizeof rec);
    // |rec| is a local, so the pointer handed out here is good only until this function returns.
    GUI::SendMessag(notification, whole ? &rec : nullptr, code);
    auto keep = screen.shared_from_this();  // the screen lives until the return has run
    // The progress overlay shown with the request stays up during the delay. That also keeps the
    // method screen quiet, since its buttons do nothing while the overlay is visible.
    RunLoop::Main().PostDelayed(AddDeviceSettings::kReturnAfterAddMs, [keep] {
        ProgressHud::Shared().Dismiss();
        PopToRoot(*keep, true);
    });
}

// ---- kind choice ----

const std::vector<EquipmentselectionViewController::Kind>& EquipmentselectionViewController::Kinds() {
    // The order here is the order of the tiles, three to a row. The tag is what gets stored and
    // compared later; 108 is absent, so a tag can't be worked out from the position (109 sits at
    // index 8). An entry with false at the end still gets a tile, but a tap on it brings the
    // "come_soon" alert.
    static const std::vector<Kind> kKinds = {
        {100, TS_KEY("Raindrops_cameras"), "设备选项640x1334_0.png", "ss1.png", true},
        {101, TS_KEY("Big_eyes_cameras"), "设备选项640x1334_1.png", "ss2.png", true},
        {102, TS_KEY("panoramic_camera"), "设备选项640x1334_2.png", "ss3.png", true},
        {103, TS_KEY("Smart_Socket"), "设备选项640x1334_3.png", "ss4.png", true},
        {104, TS_KEY("Smart_bulb"), "设备选项640x1334_4.png", "ss5.png", true},
        {105, TS_KEY("Yellow_Man"), "设备选项640x1334_5.png", "ss6.png", true},
        {106, TS_KEY("Car_Dash_Camera"), "设备选项640x1334_6.png", "ss7.png", true},
        {107, TS_KEY("Smart_fisheye_bulb"), "设备选项640x1334_7.png", "ss8.png", true},
        {109, TS_KEY("Smart_Bulb"), "设备选项640x1334_9.png", "ss10.png", true},
        {110, TS_KEY("ZV_Cloud_Box"), "设备选项640x1334_10.png", "ss11.png", false},
        {111, TS_KEY("ZV_Karaoke_Box"), "设备选项640x1334_11.png", "ss12.png", false},
        {112, TS_KEY("ZVJP_Shake_head_machine"), "设备选项640x1334_12.png", "ss13.png", true},
        {113, TS_KEY("ZVJP_Card_Machine"), "设备选项640x1334_13.png", "ss14.png", true},
        {114, "", "设备选项640x1334_14.png", "ss15.png", false},
    };
    return kKinds;
}

void EquipmentselectionViewController::LoadView() {
    auto v = ScreenView(Color::Gray(243 / 255.0));
    SetView(v);
    HideSystemBar(*this);
    const bool chinese = LoginShowControl::languageIsChinese();
    // Both lists are rebuilt in the order of Kinds(), because setequipmentbutton reads all three
    // with one index. They must be filled before it runs.
    arr.clear();
    titleArr.clear();
    for (const Kind& k : Kinds()) {
        arr.push_back(chinese ? k.pictureChinese : k.picture);
        titleArr.push_back(k.title);
    }
    // Clipping matters for the first row: its tiles start at y = -3, and the part above the
    // container is cut off.
    backgroundView = std::make_shared<View>(Rect{0, 64, kScreenWidth, kScreenHeight - 64});
    backgroundView->SetClipsToBounds(true);
    v->AddSubview(backgroundView);
    navBar = MakeBar(*v, "未标题-1(3).png", "white_back.png", GUI::GUI_TS("Select_device"), Color::White(),
                     weak_from_this(), [this] { leftAction(); });
    setequipmentbutton();
}

// Lays out the tiles, their names and the grid lines. On a 320 wide screen |g| is floor(300 / 3) =
// 100, so columns start at 10, 110 and 210. At 768 |g| is 249 while the row step is 20 less, 229,
// so the tiles there overlap the next row a little.
void EquipmentselectionViewController::setequipmentbutton() {
    const double W = kScreenWidth;
    const double g = std::floor((W - 20) / 3);
    const double row = W == 768 ? g - 20 : g;
    const double lineTop = W == 768 ? 40 : 0;
    buttons.clear();
    std::weak_ptr<ViewController> weak = weak_from_this();
    for (size_t i = 0; i < Kinds().size(); i++) {
        // The division is done on integers before the cast, which gives the whole row: index 7
        // becomes row 2, column 1.
        const double r = static_cast<double>(i / 3), c = static_cast<double>(i % 3);
        auto b = std::make_shared<Button>(Rect{10 + c * g, r * row - 3, g, g});
        b->SetBackgroundImage(arr[i]);
        b->SetTag(Kinds()[i].tag);
        b->AddTarget(weak, kTouchUpInside, [this](Control& ctl) { btnclicked(static_cast<Button&>(ctl)); });
        backgroundView->AddSubview(b);
        buttons.push_back(b);
        // The name lies over the foot of its tile: with a step of 100 the first tile runs from -3
        // to 97 and its name starts at 74. An empty title, as kind 114 has, skips the text lookup.
        auto title = std::make_shared<Label>(Rect{10 + c * g, (r + 1) * row - 26, g, 30},
                                             titleArr[i].empty() ? "" : GUI::GUI_TS(titleArr[i].c_str()));
        title->SetFont(Font::System(12));
        title->SetAlignment(TextAlignment::Center);
        // A name wider than its tile ("Fisheye bulb camera") shrinks to it.
        title->SetAdjustsFontSizeToFitWidth(true);
        backgroundView->AddSubview(title);
    }
    const Color grey = Color::Gray(215 / 255.0);
    // Six horizontal and four vertical lines frame five rows of three, enough for the 14 kinds. A
    // sixteenth kind would need a sixth row and so more lines here. The lines take no touches, so
    // a tap on one isn't kept from the tile.
    for (int k = 0; k <= 5; k++) {
        auto l = std::make_shared<View>(Rect{10, lineTop + k * row, W - 20, 0.5});
        l->SetBackgroundColor(grey);
        l->SetUserInteractionEnabled(false);
        backgroundView->AddSubview(l);
    }
    for (int k = 0; k <= 3; k++) {
        auto l = std::make_shared<View>(Rect{10 + k * g, lineTop, 0.5, 5 * row});
        l->SetBackgroundColor(grey);
        l->SetUserInteractionEnabled(false);
        backgroundView->AddSubview(l);
    }
}

// Looks the tile up by tag. An available kind is stored and the method screen pushed; a kind
// marked unavailable leaves the loop and ends at the alert, as would a tag not in the table.
void EquipmentselectionViewController::btnclicked(Button& b) {
    const int tag = b.Tag();
    for (const Kind& k : Kinds()) {
        if (k.tag != tag) continue;
        if (!k.available) break;
        // Stored before the push, since the following screens take no argument and read the kind
        // back with StoredEquipment.
        UserDefaults::Standard().SetString(kEquipmentKey, std::to_string(tag));
        UserDefaults::Standard().Synchronize();
        if (NavigationController* nav = GetNavigationController())
            nav->PushViewController(std::make_shared<internetConfigViewController>(), true);
        return;
    }
    // The delegate is an empty weak pointer because no answer is needed: the alert has a single
    // button and nothing follows it.
    auto a = std::make_shared<AlertView>(GUI::GUI_TS("come_soon"), "", std::weak_ptr<AlertViewDelegate>(), "",
                                         std::vector<std::string>{GUI::GUI_TS("ok")});
    a->Show();
}

void EquipmentselectionViewController::leftAction() {
    if (NavigationController* nav = GetNavigationController()) nav->PopViewController(true);
}

// ---- the simpler entry ----

void AddDeviceViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    HideSystemBar(*this);
    // Reads GetView(), so the view must be loaded by now. The bar is added after the content and
    // so lies above it.
    creatConfigModeView();
    createNavigationBar();
}

void AddDeviceViewController::creatConfigModeView() {
    View& root = *GetView();
    root.SetBackgroundColor(Color::White());
    const double top = kStatusBarHeight + 44;
    auto bg = std::make_shared<ImageView>(Rect{0, top, kScreenWidth, kScreenHeight - top}, "bg2.png");
    bg->SetAlpha(0.8);
    root.AddSubview(bg);
    // Full height for a 20 point status bar, less for a taller one. With 568 and 20, T is 568,
    // which puts the first button at 113.6 and the second at 0.3 * 568 + 50 = 220.4, clear of the
    // first one's end at 173.6.
    const double T = kScreenHeight + 20 - kStatusBarHeight;
    // The picture and label go out through the reference parameters into the members named by the
    // caller. The helper itself captures by reference, as it is used just inside this method,
    // while the tap handler outlives it and so copies |this| and |action|.
    auto make = [&](double y, const char* picture, const char* titleKey, std::shared_ptr<ImageView>& img,
                    std::shared_ptr<Label>& label, void (AddDeviceViewController::*action)()) {
        auto b = std::make_shared<Button>(Rect{(kScreenWidth - 280) / 2, y, 280, 60});
        b->SetBackgroundColor(Color::White());
        b->SetCornerRadius(8);
        b->SetClipsToBounds(true);
        b->SetBorderWidth(0.5);
        b->SetBorderColor(Color::Gray(0.8));
        img = std::make_shared<ImageView>(Rect{10, 10, 40, 40}, picture);
        // Picture and label cover part of the button, so touches are switched off for both to let
        // taps reach it.
        img->SetUserInteractionEnabled(false);
        b->AddSubview(img);
        label = std::make_shared<Label>(Rect{70, 0, 220, 60}, GUI::GUI_TS(titleKey));
        label->SetUserInteractionEnabled(false);
        b->AddSubview(label);
        b->AddTarget(weak_from_this(), kTouchUpInside, [this, action](Control&) { (this->*action)(); });
        root.AddSubview(b);
        return b;
    };
    wifiBtn = make(0.2 * T, "connect_ap.png", "lan_connect", wifiImgV, _wifi,
                   &AddDeviceViewController::btnWifiClicked);
    internetBtn = make(0.3 * T + 50, "dev_sn.png", "Cloud Connect", internetImgV, _internet,
                       &AddDeviceViewController::btnInternetClicked);
}

void AddDeviceViewController::createNavigationBar() {
    navBar = MakeBar(*GetView(), "", "white_back.png", GUI::GUI_TS("AddDevice"), Color::White(),
                     weak_from_this(), [this] { leftAction(); });
}

void AddDeviceViewController::btnWifiClicked() {
    if (NavigationController* nav = GetNavigationController())
        nav->PushViewController(std::make_shared<ConfigurationViewController>(), false);
}

void AddDeviceViewController::btnInternetClicked() {
    if (NavigationController* nav = GetNavigationController())
        nav->PushViewController(std::make_shared<internetConfigViewController>(), true);
}

void AddDeviceViewController::leftAction() {
    if (NavigationController* nav = GetNavigationController()) nav->PopViewController(true);
}

// ---- LAN-search panel ----

SearchTableViewCell::SearchTableViewCell() : TableViewCell("cellID") {
    // From top to bottom the cell shows name, address and serial number. The last label ends at 64
    // + 25 = 89 points, so a row has to be at least that high.
    auto label = [this](double y, double h) {
        auto l = std::make_shared<Label>(Rect{10, y, 200, h});
        l->SetFont(Font::System(14));
        ContentView()->AddSubview(l);
        return l;
    };
    devName = label(3, 30);
    devIP = label(36, 25);
    devSerialNum = label(64, 25);
}

namespace {
// Holder of the one panel: filled by getInstance, emptied when dismiss has finished fading, and
// null in between.
std::shared_ptr<SearchShowVIew>& SharedPanel() {
    static std::shared_ptr<SearchShowVIew> p;
    return p;
}
}  // namespace

SearchShowVIew::SearchShowVIew() {
    SetBackgroundColor(Color::White());
    SetCornerRadius(15);
}

// Creates the panel when there is none. Current() beside it just looks and may return null.
std::shared_ptr<SearchShowVIew> SearchShowVIew::getInstance() {
    auto& p = SharedPanel();
    if (!p) p = std::shared_ptr<SearchShowVIew>(new SearchShowVIew());
    return p;
}

std::shared_ptr<SearchShowVIew> SearchShowVIew::Current() {
    return SharedPanel();
}

// Builds the title, table and cancel button from controlsArray, so SetDevices has to come first.
// The table is as high as its rows up to two and scrolls beyond that. The panel then needs 50 for
// the title, the table and 40 for the button, which is the 90 that showSearchResultView adds to
// its height.
SearchShowVIew* SearchShowVIew::setControlView() {
    const size_t n = controlsArray.size();
    auto title = std::make_shared<Label>(Rect{40, 10, 200, 30}, GUI::GUI_TS("AddDevice"));
    title->SetAlignment(TextAlignment::Center);
    AddSubview(title);
    auto line = std::make_shared<View>(Rect{0, 50, kScreenWidth, 1});
    line->SetBackgroundColor(Color::Gray(0.85));
    AddSubview(line);
    const double tableH = n <= 2 ? kRowHeight * static_cast<double>(n) : 2 * kRowHeight;
    tableV = std::make_shared<TableView>(Rect{0, 50, 280, tableH});
    auto self = std::static_pointer_cast<SearchShowVIew>(shared_from_this());
    tableV->SetDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    tableV->SetDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    AddSubview(tableV);
    tableV->ReloadData();
    cancelButton = std::make_shared<Button>(Rect{0, 50 + tableH, 280, 40});
    cancelButton->SetTitle(GUI::GUI_TS("Cancel"));
    cancelButton->SetTitleColor(Color::Black());
    cancelButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { saveDone(); });
    AddSubview(cancelButton);
    return this;
}

// Puts the panel into the key window, building its content just once per panel object, and lays a
// fresh backdrop under it. Without a key window nothing is shown. The caller sets the frame
// beforehand.
void SearchShowVIew::show() {
    if (!overlayWindow) overlayWindow = Application::Shared().KeyWindow();
    if (!overlayWindow) return;
    if (!showView) {
        showView = true;
        setControlView();
        overlayWindow->AddSubview(shared_from_this());
        // Just short of 1, so that the test in showControlView finds a difference and runs its
        // animation.
        SetAlpha(0.99);
    }
    if (backVIew) backVIew->RemoveFromSuperview();
    // The backdrop takes taps on the rest of the screen and does nothing with them.
    backVIew = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    backVIew->SetBackgroundColor(Color{0, 0, 0, 0.3});
    const auto& subs = overlayWindow->Subviews();
    // Inserting at the panel's own index pushes the panel up by one, which leaves the backdrop
    // directly beneath it. The loop must stop there, since the insertion changes the order it is
    // walking through.
    for (size_t i = 0; i < subs.size(); i++)
        if (subs[i].get() == this) {
            overlayWindow->InsertSubview(backVIew, i);
            break;
        }
}

// Second half of showing: brings the panel from the 0.99 that show() left to full opacity.
void SearchShowVIew::showControlView() {
    if (Alpha() != 1) Animate(0.15, [this] { SetAlpha(1); });
    SetNeedsDisplay();
}

// The backdrop goes at once, so the screen below takes taps again, while the panel fades on a
// later turn of the main loop. The captured |self| keeps the panel alive until then, even after
// the shared holder lets go of it.
void SearchShowVIew::dismiss() {
    if (backVIew) backVIew->RemoveFromSuperview();
    backVIew.reset();
    auto self = std::static_pointer_cast<SearchShowVIew>(shared_from_this());
    RunLoop::Main().Post([self] {
        Animate(
            0.15, [&] { self->SetAlpha(0); },
            [self](bool) {
                // If the panel has been made visible again during the fade, it stays where it is.
                if (self->Alpha() != 0) return;
                self->RemoveFromSuperview();
                // The comparison keeps a newer panel from being dropped by the late end of an
                // older one's fade.
                if (SharedPanel() == self) SharedPanel().reset();
                self->overlayWindow.reset();
            });
    });
}

std::shared_ptr<TableViewCell> SearchShowVIew::CellForRow(TableView& t, IndexPath p) {
    // The cast yields null both when nothing can be reused and when the cell is of another type;
    // either way a new one is made.
    auto cell = std::dynamic_pointer_cast<SearchTableViewCell>(t.DequeueReusableCell("cellID"));
    if (!cell) cell = std::make_shared<SearchTableViewCell>();
    // A row outside the list gets a cell without new texts instead of reading past the end.
    if (p.row < 0 || static_cast<size_t>(p.row) >= controlsArray.size()) return cell;
    const NetDevInfo& d = controlsArray[static_cast<size_t>(p.row)];
    // Devices are numbered from 1 for the user, so row 0 reads 1. Fields the search left out show
    // as empty text.
    cell->Fill(GUI::GUI_TS("Find_Device") + std::to_string(p.row + 1) + "(" + d.sid.value_or("") + ")",
               GUI::GUI_TS("SerialNumber2") + d.sSn.value_or(""),
               GUI::GUI_TS("IP") + ":" + d.ip.value_or(""));
    return cell;
}

// The parameters come as name, serial, address, while the labels stand as name, address, serial.
// All three are strings, so the compiler won't catch a swap.
void SearchTableViewCell::Fill(const std::string& name, const std::string& serial, const std::string& ip) {
    devName->SetText(name);
    devSerialNum->SetText(serial);
    devIP->SetText(ip);
}

// Call this before show(), which builds the table from the list. The delegate is held weakly, so
// the panel doesn't keep the screen that searched alive.
void SearchShowVIew::SetDevices(std::vector<NetDevInfo> devices, std::weak_ptr<SearchShowVIewDelegate> d) {
    controlsArray = std::move(devices);
    delegate = std::move(d);
}

// Copies the chosen device into the shared record and then tells the delegate, which reads its
// data from that record and not from an argument. The order therefore matters. The serial number
// serves as both identifier and name.
void SearchShowVIew::DidSelectRow(TableView&, IndexPath p) {
    if (p.row < 0 || static_cast<size_t>(p.row) >= controlsArray.size()) return;
    const NetDevInfo& d = controlsArray[static_cast<size_t>(p.row)];
    DeviceInfomation& info = *AppDevices().info;
    info.deviceMac = d.sSn;
    info.deviceName = d.sSn;
    info.socketType = d.deviceType;
    // The row's device goes out without the password of whichever device
    // the shared record held before.
    info.loginPsw = std::string();
    // Holds the panel through the delegate's call, which might otherwise release the last owner
    // before dismiss() runs. If the delegate is gone, no request is sent but the panel still
    // closes.
    auto keep = shared_from_this();
    if (auto del = delegate.lock()) del->SearchShowVIewAdd();
    dismiss();
}

// ---- add-device methods ----

void internetConfigViewController::LoadView() {
    auto v = ScreenView(Color::White());
    SetView(v);
    auto bg = std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, kScreenHeight}, "Bj4.png");
    bg->SetAlpha(0.8);
    v->AddSubview(bg);
    MakeBar(*v, "WhiteNav.png", "black_back.png", GUI::GUI_TS("AddDevice"), Color::Gray(130 / 255.0),
            weak_from_this(), [this] { leftAction(); });
    createInternetAddType(*v);
}

void internetConfigViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    HideSystemBar(*this);
}

// Makes one button per method; titles, pictures and the tag 100 + i go by the same index, and
// internetConfigType switches on that tag. The network is looked at once, while the buttons are
// built.
void internetConfigViewController::createInternetAddType(View& v) {
    static const char* const kTitles[] = {TS_KEY("auto_connect"), TS_KEY("cloud_connect"),
                                          TS_KEY("lan_connect")};
    static const char* const kPictures[] = {"connect-1.png", "dev-2.png", "ip-3.png"};
    const std::string ssid = Context().Marks().getWifiSSID();
    // With no network name, or one that checkSSID picks out, the first and third methods are
    // greyed and disabled. Serial number entry, index 1, stays open.
    const bool offWifi = ssid.empty() || DealInternet::checkSSID(ssid);
    methodButtons.clear();
    for (int i = 0; i < 3; i++) {
        auto b = std::make_shared<Button>(Rect{(kScreenWidth - 280) / 2, 120.0 + 80 * i, 280, 60});
        b->SetTag(100 + i);
        b->SetBackgroundColor(Color::White());
        b->SetCornerRadius(5);
        b->SetBorderWidth(0.5);
        b->SetBorderColor(Color::Gray(0.8));
        b->AddSubview(std::make_shared<ImageView>(Rect{10, 10, 40, 40}, kPictures[i]));
        auto label = std::make_shared<Label>(Rect{60, 0, 220, 60}, GUI::GUI_TS(kTitles[i]));
        b->AddSubview(label);
        b->AddTarget(weak_from_this(), kTouchUpInside,
                     [this](Control& c) { internetConfigType(static_cast<Button&>(c)); });
        if (offWifi && i != 1) {
            b->SetBackgroundColor(Color::Gray(0.85));
            b->SetEnabled(false);
        }
        v.AddSubview(b);
        methodButtons.push_back(b);
    }
}

// The tags 100 to 102 here mean the three methods and have nothing to do with the kinds, which use
// the same numbers. Taps are ignored while the overlay shows that a request is running.
void internetConfigViewController::internetConfigType(Button& b) {
    if (ProgressHud::Shared().IsVisible()) return;
    NavigationController* nav = GetNavigationController();
    switch (b.Tag()) {
        case 102:
            searchWifiDevice();
            return;
        case 101:
            inputSerialVC();
            return;
        case 100: {
            const int k = StoredEquipment();
            // Decides between the two configuration screens by the stored kind. No stored kind
            // counts as quick, as does 103; 110 and 111, for instance, go to
            // ConfigurationViewController.
            const bool quick = k == 0 || (k >= 100 && k <= 107) || k == 109 || k == 112 || k == 113;
            if (nav) {
                std::shared_ptr<ViewController> next;
                if (quick)
                    next = std::make_shared<internetViewController>();
                else
                    next = std::make_shared<ConfigurationViewController>();
                nav->PushViewController(next, false);
            }
            return;
        }
        default:
            return;
    }
}

// Starts the LAN search and returns at once. The answer arrives as EMSG_DEV_SEARCH_DEVICE in
// OnKivSDKResult, which takes the overlay down. Old results are cleared first, so a failed search
// can't leave them behind.
void internetConfigViewController::searchWifiDevice() {
    if (ProgressHud::Shared().IsVisible()) return;
    ProgressHud::Shared().Show(GUI::GUI_TS("searchdev"));
    searchResultArray.clear();
    KIV_DevSearchDevice(MsgHandle(), AddDeviceSettings::kSearchTimeoutMs, kSeq);
}

void internetConfigViewController::inputSerialVC() {
    if (NavigationController* nav = GetNavigationController())
        nav->PushViewController(std::make_shared<InputSerialViewController>(), true);
}

void internetConfigViewController::showSearchResultView() {
    auto panel = SearchShowVIew::getInstance();
    // shared_from_this() gives a pointer to a base class, so it is cast down to this class first
    // and from there to the delegate interface.
    panel->SetDevices(searchResultArray,
                      std::static_pointer_cast<SearchShowVIewDelegate>(
                          std::static_pointer_cast<internetConfigViewController>(shared_from_this())));
    const double n = static_cast<double>(searchResultArray.size());
    const double H = kScreenHeight, S = kStatusBarHeight;
    // Centres the panel by the number of devices. With height 568 and a status bar of 20, one
    // device gives y = (568 - 150) / 2 = 209 and height 182. From two on the height stays at 274 =
    // 2 * 92 + 90 and the table scrolls.
    if (n < 2)
        panel->SetFrame({(kScreenWidth - 280) / 2, (H + 20 - S - 90 - 60 * n) / 2, 280, 92 * n + 90});
    else
        panel->SetFrame({(kScreenWidth - 280) / 2, (H + 20 - S - 280) / 2, 280, 274});
    // show() must come first: it adds the panel and sets the opacity from which showControlView
    // animates.
    panel->show();
    panel->showControlView();
}

// Called by the panel after it has written the chosen device into the shared record. The request
// record starts zeroed, so without a serial number its identifier and name stay empty. The serial
// number also goes in as the name.
void internetConfigViewController::SearchShowVIewAdd() {
    const DeviceInfomation& info = *AppDevices().info;
    SDBDeviceInfo rec{};
    if (info.deviceMac) {
        SDB_SET_TEXT(rec, Devmac, *info.deviceMac);
        SDB_SET_TEXT(rec, Devname, *info.deviceMac);
    }
    SDB_SET_TEXT(rec, loginName, "admin");
    if (info.loginPsw) SDB_SET_TEXT(rec, loginPsw, *info.loginPsw);
    rec.nPort = 0;
    rec.nType = info.socketType;
    rec.nID = 0;
    ProgressHud::Shared().Show(GUI::GUI_TS("Adding_Device"));
    KIV_SysAdd_Device(MsgHandle(), &rec, "", "", kSeq);
}

void internetConfigViewController::leftAction() {
    // The overlay is shared by the whole application and would stay on the previous screen if a
    // search were still running.
    ProgressHud::Shared().Dismiss();
    if (NavigationController* nav = GetNavigationController()) nav->PopViewController(true);
}

void internetConfigViewController::OnKivSDKResult(SWndMsg* msg) {
    switch (msg->id) {
        case EMSG_DEV_SEARCH_DEVICE: {
            ProgressHud::Shared().Dismiss();
            // A failed search ends quietly, with just the overlay gone. The "searchError" text is
            // for a search that worked and found nothing.
            if (msg->param1 < 0) return;
            std::string_view data = ResultData(msg);
            // Takes both the byte length and the record count from the answer. The result is the
            // screen's own list, so it can outlive the message.
            searchResultArray = ReadLanSearchRecords(data.data(), data.size(), msg->param2);
            for (const NetDevInfo& d : searchResultArray) {
                AppLog("Search[" + d.sSn.value_or("") + "]");
                AppLog("SearchNetDevice" + d.sSn.value_or("") + ", " + d.ip.value_or(""));
            }
            if (searchResultArray.empty())
                Context().Errors().ShowError_(TS_KEY("searchError"));
            else
                showSearchResultView();
            return;
        }
        case EMSG_SYS_ADD_DEVICE:
            // The overlay is left to HandleAddResult, which takes it down at once on failure and
            // after the delay on success.
            HandleAddResult(*this, msg, AppNotification::kNFOnAddDev, false);
            return;
        default:
            return;
    }
}

// ---- serial number entry and code scanning ----

int InputSerialViewController::TypedKind(int equipment) {
    // Turns the stored kind into the type number sent with a typed serial number. Kinds 100 and
    // 113 share 6; anything not listed, including 0 for no choice, gives 0.
    switch (equipment) {
        case 100:
            return 6;
        case 101:
            return 5;
        case 102:
            return 9;
        case 103:
            return 1;
        case 104:
            return 3;
        case 105:
            return 11;
        case 106:
            return 4;
        case 107:
            return 10;
        case 109:
            return 2;
        case 112:
            return 7;
        case 113:
            return 6;
        default:
            return 0;
    }
}

// The counterpart for scanned codes. It agrees with TypedKind where both list a kind, but has no
// entry for 100, 102, 107 and 113, which give 0 here, and does list 108. A new kind has to be
// considered in both.
int InputSerialViewController::ScannedSocketType(int equipment) {
    switch (equipment) {
        case 101:
            return 5;
        case 103:
            return 1;
        case 104:
            return 3;
        case 105:
            return 11;
        case 106:
            return 4;
        case 108:
            return 8;
        case 109:
            return 2;
        case 112:
            return 7;
        default:
            return 0;
    }
}

void InputSerialViewController::LoadView() {
    auto v = ScreenView(Color::White());
    SetView(v);
    HideSystemBar(*this);
    const double W = kScreenWidth, T = kScreenHeight + 20 - kStatusBarHeight;
    const bool chinese = LoginShowControl::languageIsChinese();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // A clear button under everything: a tap beside the entry ends editing.
    auto under = std::make_shared<Button>(Rect{0, 0, W, kScreenHeight});
    // Must be added before the other views, since later ones lie above it and take their own taps.
    under->AddTarget(weak, kTouchUpInside, [this](Control&) {
        if (tFiled) tFiled->ResignFirstResponder();
    });
    v->AddSubview(under);
    auto top = std::make_shared<View>(Rect{0, 0, W, T / 2});
    top->SetBackgroundColor(Color::RGB(55, 151, 243));
    // Lets taps on the coloured half through to the clear button beneath, so they end editing too.
    top->SetUserInteractionEnabled(false);
    v->AddSubview(top);
    MakeBar(*v, "", "white_back.png", GUI::GUI_TS("AddDevice"), Color::White(), weak,
            [this] { leftAction(); });

    const Color faint = Color::Gray(1, 0.6);
    tFiled = std::make_shared<TextField>(Rect{W / 2 - 135, T / 4, 200, 50});
    tFiled->SetBorderWidth(1);
    tFiled->SetBorderColor(Color::White());
    tFiled->SetTextColor(Color::White());
    tFiled->SetAlignment(TextAlignment::Center);
    tFiled->SetPlaceholder(GUI::GUI_TS("EnterSerialNumber"));
    tFiled->SetPlaceholderColor(Color::White());
    tFiled->SetAlpha(0.6);
    tFiled->SetKeyboardType("asciiCapable");
    tFiled->SetFont(Font::System(chinese ? 14 : 13));
    tFiled->SetDelegate(std::static_pointer_cast<TextFieldDelegate>(
        std::static_pointer_cast<InputSerialViewController>(shared_from_this())));
    v->AddSubview(tFiled);
    // Starts exactly where the entry ends: W / 2 - 135 + 200 = W / 2 + 65. At a width of 320 the
    // entry covers 25 to 225 and this button 225 to 295.
    ttBut = std::make_shared<Button>(Rect{W / 2 + 65, T / 4, 70, 50});
    ttBut->SetTitle(GUI::GUI_TS("OK"));
    ttBut->SetTitleColor(faint);
    ttBut->SetTitleFont(Font::System(14));
    ttBut->AddTarget(weak, kTouchUpInside, [this](Control&) { inputSerialDone(); });
    v->AddSubview(ttBut);
    // Top, right and bottom edge of the OK button. Its left edge is the border of the entry next
    // to it.
    for (Rect r : {Rect{W / 2 + 65, T / 4, 70, 1}, Rect{W / 2 + 134, T / 4, 1, 50},
                   Rect{W / 2 + 65, T / 4 + 49, 70, 1}}) {
        auto l = std::make_shared<View>(r);
        l->SetBackgroundColor(faint);
        l->SetUserInteractionEnabled(false);
        v->AddSubview(l);
    }
    scanButton = std::make_shared<Button>(Rect{W / 2 - 70, T / 2 + 70, 151, 101});
    scanButton->SetBackgroundImage("未标题-2(5).png");
    scanButton->AddTarget(weak, kTouchUpInside, [this](Control&) { scanCode(); });
    v->AddSubview(scanButton);
    auto hint = std::make_shared<Label>(
        chinese ? Rect{W / 2 - 60, T / 2 + 190, 120, 20} : Rect{W / 2 - 100, T / 2 + 190, 200, 20},
        GUI::GUI_TS("Scanning_sn"));
    hint->SetTextColor(Color::Gray(0.5));
    hint->SetAlignment(TextAlignment::Center);
    if (!chinese) hint->SetFont(Font::System(13));
    v->AddSubview(hint);
}

// The keyboard's return key takes the same path as the OK button, after putting the keyboard away.
bool InputSerialViewController::ShouldReturn(TextField& f) {
    f.ResignFirstResponder();
    inputSerialDone();
    return true;
}

namespace {
// UTF-16 units of a UTF-8 text.
size_t Utf16Units(const std::string& s) {
    // Code points above 0xFFFF take two units in UTF-16. The letter A followed by U+1F600 thus
    // counts 3, though it is 5 bytes long, so byte length can't stand in for this when a serial
    // number is measured.
    size_t n = 0;
    for (char32_t c : DealInternet::Utf8CodePoints(s)) n += c > 0xFFFF ? 2 : 1;
    return n;
}
}  // namespace

// Both the typed and the scanned path end here. The overlay stays until the answer reaches
// HandleAddResult. The record and texts belong to the caller and last no longer than its call.
void InputSerialViewController::Add(const SDBDeviceInfo& rec, const std::string& user,
                                    const std::string& password) {
    ProgressHud::Shared().Show(GUI::GUI_TS("Adding_Device"));
    KIV_SysAdd_Device(MsgHandle(), &rec, user.c_str(), password.c_str(), kSeq);
}

// Checks the length alone, not the characters; a missing entry counts as empty text and is
// refused. The kind is read from the defaults at this moment and sent as the record's type.
void InputSerialViewController::inputSerialDone() {
    const std::string text = tFiled ? tFiled->Text() : "";
    if (Utf16Units(text) != kSerialLength) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Check_Serial_Number"));
        return;
    }
    SDBDeviceInfo rec{};
    SDB_SET_TEXT(rec, Devmac, text);
    SDB_SET_TEXT(rec, Devname, text);
    SDB_SET_TEXT(rec, loginName, "admin");
    rec.nPort = 0;
    rec.nType = TypedKind(StoredEquipment());
    Add(rec, "", "");
}

// |scan| is set while the reader is open and makes further taps do nothing. Each way out has to
// clear it: no camera here, a result, or a cancel.
void InputSerialViewController::scanCode() {
    if (scan) return;
    scan = true;
    if (!Camera::CanCapture()) {
        showAlertView();
        scan = false;
        return;
    }
    // The reader is made on first use and kept for later scans; its delegate and settings are
    // applied again each time.
    if (!readers) readers = std::make_shared<CodeReaderController>();
    readers->SetDelegate(std::static_pointer_cast<CodeReaderDelegate>(
        std::static_pointer_cast<InputSerialViewController>(shared_from_this())));
    // 0x1E is 2 + 4 + 8 + 16, the bits 1 to 4, one for each orientation.
    readers->SetSupportedOrientationsMask(0x1E);  // all four orientations
    readers->SetScanCrop({0.25, 0.1, 0.5, 0.8});
    readers->Scanner().SetConfig(25 /* interleaved 2 of 5 */, 0 /* enable */, 0);
    if (NavigationController* nav = GetNavigationController()) nav->PushViewController(readers, true);
}

void InputSerialViewController::DidFinishPickingWithResults(CodeReaderController&,
                                                            const std::vector<ScanSymbol>& symbols) {
    // An empty result leaves the reader open and |scan| set, so scanning goes on.
    if (symbols.empty()) return;
    scan = false;
    if (NavigationController* nav = GetNavigationController()) nav->PopViewController(true);
    // Only the first symbol counts when several were read. The reader has been popped by now, so a
    // refused code leaves the user on this screen with the error.
    serialNumber = symbols.front().data;
    scanSerialDone();
}

void InputSerialViewController::DidCancel(CodeReaderController&) {
    // Without this, scanCode would return at its first line from then on and the reader could not
    // be opened again.
    scan = false;
    if (NavigationController* nav = GetNavigationController()) nav->PopViewController(true);
}

void InputSerialViewController::scanSerialDone() {
    login();
}

void InputSerialViewController::login() {
    const int equipment = StoredEquipment();
    // The kind of a scanned device goes into the marks rather than the request. It is set before
    // the length check, so a refused code changes it as well.
    Context().Marks().setSocketTypeWithValue(ScannedSocketType(equipment));
    if (Utf16Units(serialNumber) != kSerialLength) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Invalid_Serial_Num"));
        return;
    }
    SDBDeviceInfo rec{};
    SDB_SET_TEXT(rec, Devmac, serialNumber);
    SDB_SET_TEXT(rec, Devname, serialNumber);
    SDB_SET_TEXT(rec, loginName, "admin");
    rec.nPort = 0;
    // Unlike the typed path, just kind 103 gets a type here. For 104 the mark above is 3 while the
    // record carries 0.
    rec.nType = equipment == 103 ? 1 : 0;
    // The stored account name and password go out as separate arguments, apart from the record's
    // own login fields. A value that was never stored becomes empty text.
    char user[128];
    CopyRecordText(user, sizeof user, UserDefaults::Standard().StringForKey("LOGIN_NAME").value_or(""));
    Add(rec, user, UserDefaults::Standard().StringForKey("LOGIN_PASSWORD").value_or(""));
}

// clang-format off
constexpr const char* kCameraOffKey = "Your camera is turned off, please in the mobile phone - > Settings - > privacy camera open scan permissions.";
// clang-format on

void InputSerialViewController::showAlertView() {
    // Shown when the camera can't be used. The tag lets ClickedButtonAtIndex recognise this alert.
    auto a = std::make_shared<AlertView>(
        GUI::GUI_TS("Helpful hints"), GUI::GUI_TS(kCameraOffKey),
        std::static_pointer_cast<AlertViewDelegate>(
            std::static_pointer_cast<InputSerialViewController>(shared_from_this())),
        GUI::GUI_TS("Cancel"), std::vector<std::string>{GUI::GUI_TS("Setting")});
    a->SetTag(kCameraAlertTag);
    a->Show();
}

void InputSerialViewController::ClickedButtonAtIndex(AlertView& a, int index) {
    // Cancel has index 0 and the single further button, Setting, index 1; only the latter opens
    // the system settings.
    if (a.Tag() == kCameraAlertTag && index == 1) Application::Shared().OpenURL(kOpenSettingsURLString);
}

void InputSerialViewController::leftAction() {
    if (NavigationController* nav = GetNavigationController()) nav->PopViewController(true);
}

void InputSerialViewController::OnKivSDKResult(SWndMsg* msg) {
    // Differs from the method screen in two ways: the notification is the one with refresh, and
    // true gives code -200002 the text about a failed configuration.
    if (msg->id == EMSG_SYS_ADD_DEVICE)
        HandleAddResult(*this, msg, AppNotification::kNFOnAddDevWithRefresh, true);
}
