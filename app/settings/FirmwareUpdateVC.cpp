/*
 * Builds both firmware screens in code and moves the first between its states (nothing newer,
 * newer found, downloading, downloaded) by hiding and showing views that are created up front.
 * Check, download and stop requests go to the SDK with the screen's message handle, and
 * OnKivSDKResult turns the answers into view changes. What a successful check stores
 * (iSupdatedversion, Latestversion, LastbulidTime, change) later decides what LastAction hands to
 * the description screen. That second screen works from the strings given to its constructor and
 * sends no request.
 */
#include "app/settings/FirmwareUpdateVC.h"

#include <cstdio>
#include <utility>

#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {
const Color kBackground = Color::RGB(240, 241, 244);
const Color kGreen = Color::RGB(39, 174, 96);
const Color kGrey = Color::RGB(100, 100, 100);
// Server-side states of the device's firmware in the check answer.
constexpr int kNewerOnServer = 2, kNewerOnPhone = 3;

// The height the vertical layout is based on. It equals the screen height under a 20-point status
// bar and shrinks as the bar grows: on a 667-point screen a 40-point bar leaves 667 + 20 - 40 =
// 647.
double PanelHeight() {
    return kScreenHeight + 20 - kStatusBarHeight;
}

std::shared_ptr<Label> MakeLabel(Rect r, const std::string& text, double size, Color color) {
    auto l = std::make_shared<Label>(r, text);
    l->SetFont(Font::System(size));
    l->SetTextColor(color);
    return l;
}

// The buttons made here share one size and one centre, 230 below the panel's middle, so they lie
// on top of each other. The code that changes state must leave just the wanted one visible.
std::shared_ptr<Button> LongButton(const std::string& titleKey) {
    const double h = PanelHeight();
    auto b = std::make_shared<Button>(Rect{0, 0, kScreenWidth - 40, 50});
    b->SetCenter(Point{kScreenWidth / 2, h / 2 + 230});
    b->SetBackgroundImage("long.png");
    b->SetTitle(GUI::GUI_TS(titleKey.c_str()));
    b->SetTitleColor(kGreen);
    return b;
}
}  // namespace

FirmwareUpdateVC::FirmwareUpdateVC(std::string version, std::string buildTime, std::string serial)
    : version(std::move(version)), buildTime(std::move(buildTime)), Serialnumber(std::move(serial)) {}

// Splits at each "_" and keeps empty pieces, so positions count from the end reliably.
// "A_1.2.3_x.bin" gives three parts and returns "1.2.3"; "a_b" returns "a"; a name without "_",
// the empty one included, comes back unchanged.
std::string FirmwareUpdateVC::VersionOfFileName(const std::string& fileName) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = fileName.find('_', from);
        parts.push_back(fileName.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return parts.size() < 2 ? fileName : parts[parts.size() - 2];
}

// The check goes out before the views exist, and OnKivSDKResult uses those views without a null
// test, so the three builders must have run before an answer is handled. Their order counts too:
// CreatMiddleView reads the frame of TopView, which CreatButtonAndBackView makes.
void FirmwareUpdateVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    GetView()->SetBackgroundColor(kBackground);
    iSupdatedversion = false;
    DetectwhetherthereisaNewversion();
    CreatButtonAndBackView();
    CreatMiddleView();
    CreatlowerView();
}

void FirmwareUpdateVC::CreatButtonAndBackView() {
    const double h = PanelHeight();
    auto v = GetView();
    TopView = std::make_shared<View>(Rect{0, 0, kScreenWidth, h / 2 - 10});
    TopView->SetBackgroundColor(Color::RGB(0, 146, 80));
    RoundimageView = std::make_shared<ImageView>(Rect{0, 0, 120, 120}, "round.png");
    RoundimageView->SetCenter(Point{kScreenWidth / 2 + 2, h / 2 - 157});
    TopView->AddSubview(RoundimageView);
    // Read after SetCenter, so the second picture is placed from the circle's final position and
    // follows it when the layout changes.
    const Rect round = RoundimageView->Frame();
    TopView->AddSubview(std::make_shared<ImageView>(Rect{round.x + 3, round.y + 5, 215, 215}, "shawd.png"));
    NameLab = MakeLabel(Rect{0, 0, 180, 60}, "", 14, Color::White());
    NameLab->SetCenter(Point{kScreenWidth / 2, h / 2 - 70});
    NameLab->SetNumberOfLines(3);
    NameLab->SetAlignment(TextAlignment::Center);
    TopView->AddSubview(NameLab);
    UpdatePress = MakeLabel(Rect{0, 0, 150, 30}, "", 12, Color::White());
    UpdatePress->SetCenter(Point{kScreenWidth / 2 - 10, h / 2 - 50});
    // Placed from the frame of UpdatePress, which must already be centred. On a 320-point screen
    // UpdatePress is centred at 150 and starts at 75, so this label starts at 105.
    complete =
        MakeLabel(Rect{UpdatePress->Frame().x + 30, UpdatePress->Frame().y, 150, 30}, "", 12, Color::White());
    // Both texts belong to a running download and stay hidden until the first percentage arrives.
    for (auto& l : {UpdatePress, complete}) {
        l->SetAlignment(TextAlignment::Center);
        l->SetHidden(true);
        TopView->AddSubview(l);
    }
    // Same size and centre as the round picture and added after it, so the ring is drawn over it
    // once a download shows it.
    progress = std::make_shared<RingProgressView>(Rect{0, 0, 120, 120});
    progress->SetCenter(RoundimageView->Center());
    progress->SetProgressColor(Color::RGB(51, 253, 89));
    progress->SetTrackColor(kGreen);
    progress->SetHidden(true);
    TopView->AddSubview(progress);
    v->AddSubview(TopView);
    auto back = std::make_shared<Button>(Rect{0, 0, 80, 40});
    back->AddSubview(std::make_shared<ImageView>(Rect{15, 20, 20, 20}, "white_back.png"));
    // The controller is passed as a weak target and the lambda holds a plain this. A shared
    // pointer captured here would let the button keep its own screen alive.
    back->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { BackAction(); });
    v->AddSubview(back);
}

void FirmwareUpdateVC::CreatMiddleView() {
    const double top = TopView->Frame().height + 30;
    const bool chinese = LoginShowControl::languageIsChinese();
    // The title starts at 20, so its width decides where the value may begin: 20 + 70 = 90 for
    // Chinese, 20 + 110 = 130 for other languages. Change both numbers of a pair together.
    const double labelW = chinese ? 70 : 110, valueX = chinese ? 90 : 130;
    MiddleView = std::make_shared<View>(Rect{0, top, kScreenWidth, 120});
    MiddleView->SetBackgroundColor(Color::White());
    auto line = std::make_shared<View>(Rect{0, 60, kScreenWidth, 1});
    line->SetBackgroundColor(Color::RGB(230, 230, 230));
    MiddleView->AddSubview(line);
    // Builds one row and hands its value label back through the reference, so the check answer can
    // later rewrite the text. Both rows start with the device's current version.
    auto row = [&](double y, const char* key, std::shared_ptr<Label>& value,
                   void (FirmwareUpdateVC::*action)()) {
        MiddleView->AddSubview(MakeLabel(Rect{20, y, labelW, 54}, GUI::GUI_TS(key), 14, kGrey));
        value = MakeLabel(Rect{valueX, y, kScreenWidth - 140, 54}, version, 12, kGrey);
        value->SetNumberOfLines(2);
        MiddleView->AddSubview(value);
        MiddleView->AddSubview(std::make_shared<ImageView>(Rect{kScreenWidth - 40, y + 17, 12, 20}, "0.png"));
        // Added after the row's labels and arrow, so it lies over them and takes the tap for the
        // whole row. The member pointer is captured by value because the lambda outlives this
        // call.
        auto b = std::make_shared<Button>(Rect{5, y - 3, kScreenWidth - 20, 54});
        b->AddTarget(weak_from_this(), kTouchUpInside, [this, action](Control&) { (this->*action)(); });
        MiddleView->AddSubview(b);
    };
    row(3, TS_KEY("firmware_version_now"), NowLabel, &FirmwareUpdateVC::NewButtonAction);
    row(63, TS_KEY("firmware_version_lastest"), lastLabel, &FirmwareUpdateVC::LastAction);
    // Sits inside the second row, where the cover added below lies over it.
    newImage = std::make_shared<ImageView>(Rect{5, 63, 30, 15}, "new.png");
    MiddleView->AddSubview(newImage);
    // Over the newer-version row until a newer firmware is known; it takes
    // the row's touches.
    CoverView = std::make_shared<View>(Rect{0, 60, kScreenWidth, 60});
    CoverView->SetBackgroundColor(kBackground);
    MiddleView->AddSubview(CoverView);
    GetView()->AddSubview(MiddleView);
}

void FirmwareUpdateVC::CreatlowerView() {
    Dtection = LongButton("detection");
    Dtection->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { DtectionAction(); });
    // A button used as a plain notice: it gets no target, so a tap on it starts nothing.
    Promptlab = LongButton("download_completed");
    Promptlab->SetHidden(true);
    UpdateButton = LongButton("firmware_update_now");
    UpdateButton->SetHidden(true);
    UpdateButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { UpdatefirmAction(); });
    StopdateButton = LongButton("firmware_stop");
    StopdateButton->SetHidden(true);
    StopdateButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { StopfirmAction(); });
    // Added last and in one place; at the start Dtection is the one left visible.
    for (auto& b : {Dtection, Promptlab, UpdateButton, StopdateButton}) GetView()->AddSubview(b);
}

// The check made on opening. The indicator shown here is dismissed when EMSG_UPGRADE_CHECK is
// handled.
void FirmwareUpdateVC::DetectwhetherthereisaNewversion() {
    KIV_SysCheckDevUpgrade(MsgHandle(), Serialnumber.c_str(), 0);
    ProgressHud::Shared().Show();
}

// The same request as on opening, started by the user, this time with the black mask behind the
// indicator.
void FirmwareUpdateVC::DtectionAction() {
    KIV_SysCheckDevUpgrade(MsgHandle(), Serialnumber.c_str(), 0);
    ProgressHud::Shared().Show("", HudMask::Black);
}

// Changes just the round picture. The ring and the stop button wait for the first
// EMSG_UPGRADE_START_DOWNLOAD with at least 1 percent, so until then the update button stays where
// it is.
void FirmwareUpdateVC::UpdatefirmAction() {
    KIV_SysStartDownUpgradeFile(MsgHandle(), Serialnumber.c_str(), 0);
    RoundimageView->SetImage("seleRound.png");
}

// Puts the screen back to "newer version found" at once and then asks the SDK to stop, without
// waiting for an answer. iSupdatedversion stays true, so the lower row still opens the newer
// firmware's description.
void FirmwareUpdateVC::StopfirmAction() {
    // The element type is spelled out because the pointers have different view types, from which a
    // bare brace list could not deduce one.
    for (auto& v :
         std::initializer_list<std::shared_ptr<View>>{progress, StopdateButton, UpdatePress, complete})
        v->SetHidden(true);
    UpdateButton->SetHidden(false);
    NameLab->SetText(GUI::GUI_TS("The new firmware upgrade"));
    RoundimageView->SetImage("round.png");
    KIV_SysStopDownUpgradeFile(MsgHandle(), Serialnumber.c_str(), 0);
}

// An empty log is passed on as nullopt, the description screen's form for "no change log".
void FirmwareUpdateVC::OpenDescription(std::vector<std::string> info, std::string log) {
    auto d = std::make_shared<FirmwareDescriptionVC>(
        std::move(info), log.empty() ? std::nullopt : std::optional<std::string>(std::move(log)));
    PresentViewController(d, true);
}

void FirmwareUpdateVC::NewButtonAction() {
    OpenDescription({version, buildTime, GUI::GUI_TS("firmware_important")}, "");
}

void FirmwareUpdateVC::LastAction() {
    // Without a newer firmware the row describes the installed one, using the version and build
    // time the screen was opened with.
    if (iSupdatedversion)
        OpenDescription({Latestversion, LastbulidTime, GUI::GUI_TS("firmware_important")}, change);
    else
        OpenDescription({version, buildTime, GUI::GUI_TS("firmware_important")}, change);
}

void FirmwareUpdateVC::BackAction() {
    DismissViewController(true);
}

// The end state of a download. Dtection needs no hiding here, because the check answer that
// offered the download has already hidden it.
void FirmwareUpdateVC::ShowDownloaded() {
    for (auto& v : std::initializer_list<std::shared_ptr<View>>{progress, UpdateButton, StopdateButton,
                                                                UpdatePress, complete})
        v->SetHidden(true);
    Promptlab->SetHidden(false);
    RoundimageView->SetImage("round.png");
    NameLab->SetText(GUI::GUI_TS("firmware_download_success_prompt"));
}

// The meaning of param1 depends on the message: a state for the check, a percentage for the
// download. A check state of 0 or less means nothing newer; 2 and 3 mean a newer file; another
// positive state changes no view and just ends the indicator.
void FirmwareUpdateVC::OnKivSDKResult(SWndMsg* msg) {
    if (msg->id == EMSG_UPGRADE_CHECK) {
        const int state = msg->param1;
        if (state <= 0) {
            iSupdatedversion = false;
            lastLabel->SetText(version);
            NameLab->SetText(GUI::GUI_TS("Device firmware upgrade"));
            newImage->SetHidden(true);
            UpdateButton->SetHidden(true);
            StopdateButton->SetHidden(true);
            CoverView->SetHidden(false);
        } else if (state == kNewerOnServer || state == kNewerOnPhone) {
            // Parsed before any field or view is touched, so an answer that is not a dictionary
            // leaves the screen and the stored version as they were.
            const auto json = XValue::ToDictionary(msg->szStr);
            if (!json || json->type() != PValue::Type::Dict) {
                Context().Errors().ShowNError(state, msg->szStr, std::string("Get Configuration Failed"));
                return;
            }
            change = XValue::GetStrValue(json, "ChangeLog").AsString();
            LastbulidTime = XValue::GetStrValue(json, "Date").AsString();
            // The version shown is cut out of the file name; the date and the log have fields of
            // their own.
            Latestversion = VersionOfFileName(XValue::GetStrValue(json, "FileName").AsString());
            lastLabel->SetText(Latestversion);
            iSupdatedversion = true;
            // The check button has to go first, as the update button and the notice occupy the
            // same place.
            Dtection->SetHidden(true);
            CoverView->SetHidden(true);
            // The file is already on the phone, so the download step is skipped and the screen
            // takes the look it has after a finished download.
            if (state == kNewerOnPhone) {
                UpdatePress->SetHidden(true);
                complete->SetHidden(true);
                Promptlab->SetHidden(false);
                RoundimageView->SetImage("round.png");
                NameLab->SetText(GUI::GUI_TS("firmware_download_success_prompt"));
            } else {
                NameLab->SetText(GUI::GUI_TS("The new firmware upgrade"));
                UpdateButton->SetHidden(false);
            }
        }
        ProgressHud::Shared().Dismiss();
    } else if (msg->id == EMSG_UPGRADE_START_DOWNLOAD) {
        const int percent = msg->param1;
        // A percentage of 0 or a negative value changes nothing, so the ring first appears at 1.
        if (percent < 1) return;
        progress->SetHidden(false);
        // The ring takes a fraction while the label takes the whole number: 45 becomes 0.45 here
        // and "45" below.
        progress->SetProgress(percent / 100.0, false);
        NameLab->SetText(GUI::GUI_TS("The firmware is being downloaded"));
        UpdatePress->SetText(GUI::GUI_TS("complete"));
        complete->SetText(std::to_string(percent));
        UpdatePress->SetHidden(false);
        complete->SetHidden(false);
        UpdateButton->SetHidden(true);
        StopdateButton->SetHidden(false);
        // Must come after the lines above, which show the ring, texts and stop button;
        // ShowDownloaded hides them again.
        if (percent == 100) ShowDownloaded();
    }
}

// ---- FireDescripTableViewCell ----

FireDescripTableViewCell::FireDescripTableViewCell(std::string reuseIdentifier)
    : TableViewCell(std::move(reuseIdentifier)) {
    FirstLab = std::make_shared<Label>(Rect{10, 10, 100, 30});
    // Starts 5 points right of the title and ends 20 before the screen edge (115 + width - 135).
    // Its 50 points match the row height that FirmwareDescriptionVC returns, enough for two lines
    // of 14.
    lastLab = std::make_shared<Label>(Rect{115, 0, kScreenWidth - 135, 50});
    lastLab->SetNumberOfLines(2);
    lastLab->SetFont(Font::System(14));
    ContentView()->AddSubview(FirstLab);
    ContentView()->AddSubview(lastLab);
}

// ---- FirmwareDescriptionVC ----

FirmwareDescriptionVC::FirmwareDescriptionVC(std::vector<std::string> information,
                                             std::optional<std::string> changeLog)
    : InformationArray(std::move(information)), ChangeLog(std::move(changeLog)) {}

void FirmwareDescriptionVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    auto v = GetView();
    v->SetBackgroundColor(kBackground);
    // The row titles, in the order the caller must use for its strings: version, date, type.
    // NumberOfRows counts this list, so it has to be filled before the table is loaded.
    BeforeArr = {GUI::GUI_TS("The version number"), GUI::GUI_TS("firmware_update_time"),
                 GUI::GUI_TS("firmware_type")};
    AfterArr = InformationArray;

    auto bar = std::make_shared<ImageView>(Rect{0, 20, kScreenWidth, 44}, "My_Tabbar_BG.png");
    // The back button is a subview of this picture, so the picture must let touches through to it.
    bar->SetUserInteractionEnabled(true);
    auto title = std::make_shared<Label>(Rect{(kScreenWidth - 200) / 2, 0, 200, 44},
                                         GUI::GUI_TS("my_firmware_description"));
    title->SetTextColor(Color::White());
    title->SetFont(Font::Bold(25));
    title->SetAlignment(TextAlignment::Center);
    bar->AddSubview(title);
    auto back = std::make_shared<Button>(Rect{0, 0, 80, 40});
    back->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "white_back.png"));
    back->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { leftAction(); });
    bar->AddSubview(back);
    v->AddSubview(bar);

    // Three rows of 50 fill the 150 points exactly, which is why scrolling can be off. A fourth
    // title would need a taller table.
    DescTabView = std::make_shared<TableView>(Rect{0, 65, kScreenWidth, 150});
    DescTabView->SetScrollEnabled(false);
    DescTabView->RegisterCell(
        "CellID", [](const std::string& id) { return std::make_shared<FireDescripTableViewCell>(id); });
    // shared_from_this needs an owning shared pointer, so this cannot move to the constructor. The
    // table gets weak pointers, as the screen already owns the table.
    auto me = std::dynamic_pointer_cast<FirmwareDescriptionVC>(shared_from_this());
    DescTabView->SetDataSource(std::weak_ptr<TableViewDataSource>(me));
    DescTabView->SetDelegate(std::weak_ptr<TableViewDelegate>(me));
    v->AddSubview(DescTabView);

    auto panel =
        std::make_shared<View>(Rect{0, 250, kScreenWidth, kScreenHeight + 20 - kStatusBarHeight - 250});
    panel->SetBackgroundColor(Color::White());
    panel->AddSubview(
        std::make_shared<Label>(Rect{10, 0, kScreenWidth, 50}, GUI::GUI_TS("firmware_new_log")));
    auto line = std::make_shared<View>(Rect{0, 50, kScreenWidth, 1});
    line->SetBackgroundColor(kBackground);
    panel->AddSubview(line);
    // Starts with no height. Font, line count and text must be set before SizeToFit, which
    // measures them.
    logLabel = std::make_shared<Label>(Rect{10, 65, kScreenWidth, 0});
    logLabel->SetNumberOfLines(0);
    logLabel->SetFont(Font::System(16));
    // A log of one character or none counts as missing and shows the "NULL" text instead.
    logLabel->SetText(ChangeLog && ChangeLog->size() > 1 ? *ChangeLog : GUI::GUI_TS("NULL"));
    logLabel->SizeToFit();
    panel->AddSubview(logLabel);
    v->AddSubview(panel);
    DescTabView->ReloadData();
}

void FirmwareDescriptionVC::leftAction() {
    DismissViewController(true);
}

std::shared_ptr<TableViewCell> FirmwareDescriptionVC::CellForRow(TableView& t, IndexPath p) {
    // The static cast relies on "CellID" being registered above with a factory that makes this
    // cell type.
    auto cell = std::static_pointer_cast<FireDescripTableViewCell>(t.DequeueReusableCell("CellID"));
    // A negative row turns into a huge index and fails the size tests below, so it gives blank
    // text; a missing string in a short information list does too.
    const size_t row = static_cast<size_t>(p.row);
    cell->FirstLab->SetText(row < BeforeArr.size() ? BeforeArr[row] : std::string());
    cell->lastLab->SetText(row < AfterArr.size() ? AfterArr[row] : std::string());
    return cell;
}
