/*
 * Lists devices from the SDK's stored device database whose isAPModel is 1, and opens the firmware
 * page for the one tapped. The database is read and filtered while the view is being built,
 * because the table's height depends on the number of rows. Values and converted keys are kept in
 * parallel arrays, so one row number must fit both.
 */
#include "app/devices/HistoricalViewController.h"

#include <vector>

#include "app/records/DeviceRecords.h"
#include "app/settings/FirmwareUpdateVC.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/XValue.h"
#include "platform/Application.h"

using namespace platform;

namespace {
// The first |n| characters of a UTF-8 text (all of it when shorter).
std::string FirstChars(const std::string& s, size_t n) {
    // Each round takes one lead byte and then its continuation bytes (binary 10xxxxxx), so a
    // character is never split: with n = 1, a text starting with a two-byte letter yields both
    // bytes.
    size_t i = 0;
    for (size_t count = 0; i < s.size() && count < n; count++) {
        i++;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) i++;
    }
    return s.substr(0, i);
}
}  // namespace

MiddleTableVCell::MiddleTableVCell(const std::string& reuseId) : TableViewCell(reuseId) {
    DecVImage = std::make_shared<ImageView>(Rect{10, 10, 30, 30});
    LatestLab = std::make_shared<Label>(Rect{45, 10, 150, 30}, "");
    // Placed from the right edge: on a 320-wide screen it spans 275 to 315.
    wifiImage = std::make_shared<ImageView>(Rect{kScreenWidth - 45, 5, 40, 40});
    ContentView()->AddSubview(DecVImage);
    ContentView()->AddSubview(LatestLab);
    ContentView()->AddSubview(wifiImage);
}

// Appends to the arrays without clearing them, so a second call would list the devices twice.
// LoadView calls it once.
void HistoricalViewController::DowlandDate() {
    std::vector<char> buf(kFirstReadBytes, 0);
    int n = KIV_SysGetStrAttr(kDeviceDatabaseAttr, buf.data(), static_cast<int>(buf.size()));
    // A length equal to the buffer size also counts as too long, since no room is left for the
    // closing zero that the parser needs.
    if (n >= static_cast<int>(buf.size())) {
        // The text did not fit: read it again whole instead of parsing a cut text.
        buf.assign(static_cast<size_t>(n) + 1, 0);
        n = KIV_SysGetStrAttr(kDeviceDatabaseAttr, buf.data(), static_cast<int>(buf.size()));
    }
    auto db = XValue::ToDictionary(buf.data());
    // A text that does not parse to a dictionary leaves the arrays empty, and the table then has
    // no rows.
    if (!db || db->type() != PValue::Type::Dict) return;
    for (const auto& [key, value] : db->AsDict()) {
        if (value.IsNone()) continue;
        if (XValue::GetIntValue(&value, "isAPModel") != 1) continue;
        // Value and key are added together, after both filters, so index i means the same device
        // in each array.
        HisToryValueArr.push_back(value);
        KeyArray.push_back(key);
    }
    for (const std::string& key : KeyArray) {
        auto gbk = GUI::UTF8StrToGBKData(key);
        // A key that cannot be converted still adds an empty text; skipping it would shift the
        // later keys against their values.
        HistorykeyArr.push_back(gbk ? GUI::ToNSStr(gbk->c_str()) : std::string());
    }
}

std::string HistoricalViewController::Image(int kind) {
    static const char* const kPictures[] = {"dev_monitor.png",    "dev_socket.png", "dev_bulb.png",
                                            "dev_bulbsocket.png", "dev_car.png",    "dev_seye.png",
                                            "dev_feye.png",       "dev_robot.png",  "dev_sports.png",
                                            "dev_feye.png",       "dev_fbulb.png",  "dev_kev.png"};
    // Must match the table's twelve entries, 0 to 11. Kind 1 gives dev_socket.png, kinds 6 and 9
    // share dev_feye.png, and anything outside gives an empty name.
    if (kind < 0 || kind > 11) return "";
    return kPictures[kind];
}

void HistoricalViewController::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    SetView(v);
    // Has to come before the table is made, as its frame is sized from HistorykeyArr.
    DowlandDate();

    navBar_ = std::make_shared<MyNavigationBar>(Rect{0, 20, kScreenWidth, 44});
    navBar_->SetPicture(std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, 44}, "My_Tabbar_BG.png"));
    navBar_->Picture()->SetUserInteractionEnabled(true);
    navBar_->SetTitleLabel(
        std::make_shared<Label>(Rect{kScreenWidth / 2 - 100, 0, 200, 44}, GUI::GUI_TS("history")));
    navBar_->TitleLabel()->SetTextColor(Color::White());
    navBar_->TitleLabel()->SetAlignment(TextAlignment::Center);
    navBar_->SetLeftButton(std::make_shared<Button>(Rect{0, 0, 80, 40}));
    navBar_->LeftButton()->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "white_back.png"));
    navBar_->LeftButton()->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { leftAction(); });
    navBar_->showMyNavBar();
    v->AddSubview(navBar_);

    // The heading as wide as the screen leaves it ("Devices connected by hotspot" on one line).
    v->AddSubview(
        std::make_shared<Label>(Rect{45, 70, kScreenWidth - 45 - 15, 30}, GUI::GUI_TS("I_history")));
    auto line = std::make_shared<View>(Rect{0, 99, kScreenWidth, 1});
    line->SetBackgroundColor(Color::Gray(230 / 255.0));
    v->AddSubview(line);

    // The room below the heading, less whatever the status bar has beyond 20: on a 568-high screen
    // it is 468 with a 20-high bar and 448 with a 40-high one.
    const double space = kScreenHeight + 20 - kStatusBarHeight - 100;
    const double rows = kRowHeight * static_cast<double>(HistorykeyArr.size());
    // The table is only as tall as its rows while they fit, with scrolling off; once they need
    // more, it fills the room and scrolls.
    HistoryTabView = std::make_shared<TableView>(Rect{0, 100, kScreenWidth, space < rows ? space : rows});
    HistoryTabView->SetScrollEnabled(space < rows);
    HistoryTabView->SetRowHeight(kRowHeight);
    auto self = std::static_pointer_cast<HistoricalViewController>(shared_from_this());
    HistoryTabView->SetDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    HistoryTabView->SetDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    v->AddSubview(HistoryTabView);
    HistoryTabView->ReloadData();
}

std::shared_ptr<TableViewCell> HistoricalViewController::CellForRow(TableView& t, IndexPath p) {
    auto cell =
        std::dynamic_pointer_cast<MiddleTableVCell>(t.DequeueReusableCell(MiddleTableVCell::kReuseId));
    // Nothing to reuse, or a cell of another class, ends up here as null.
    if (!cell) cell = std::make_shared<MiddleTableVCell>();
    const PValue& entry = HisToryValueArr[p.row];
    // A reused cell still shows its former row, so all three parts are set again. Inside this
    // class, Image names the member function that picks a file name, not the platform's picture
    // type.
    cell->DecVImage->SetImage(Image(XValue::GetIntValue(&entry, "type")));
    // Names may hold HTML entities, so "A &amp; B" is shown as "A & B".
    cell->LatestLab->SetText(DecodeHTMLEntities(XValue::GetStrValue(&entry, "name").AsString()));
    cell->wifiImage->SetImage("down.png");
    return cell;
}

void HistoricalViewController::DidSelectRow(TableView&, IndexPath p) {
    // Checking one array covers both, since they have the same length; the sign is tested first
    // because a negative row would turn into a huge size_t.
    if (p.row < 0 || static_cast<size_t>(p.row) >= HistorykeyArr.size()) return;
    const PValue& entry = HisToryValueArr[p.row];
    // The page gets the version, the first ten characters of the build time and the converted key,
    // which is empty if its conversion failed.
    PresentViewController(
        std::make_shared<FirmwareUpdateVC>(
            XValue::GetStrValue(&entry, "version").AsString(),
            FirstChars(XValue::GetStrValue(&entry, "buildTime").AsString(), 10), HistorykeyArr[p.row]),
        true);
}

void HistoricalViewController::leftAction() {
    DismissViewController(true);
}
