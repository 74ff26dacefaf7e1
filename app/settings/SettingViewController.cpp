#include "app/settings/SettingViewController.h"

#include "app/settings/CameraFunctionalVC.h"
#include "app/settings/CustomRemoteViewController.h"
#include "app/settings/MarkViewController.h"
#include "app/settings/HardDiskInformationVCViewController.h"
#include "app/settings/PictureSettingViewController.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Application.h"

using namespace platform;

namespace {
constexpr int kSportsCamera = 8;
constexpr double kBarBottom = 64;
}  // namespace

void SettingsListScreen::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    auto v = GetView();
    v->SetBackgroundColor(Color::White());
    auto bar = std::make_shared<View>(Rect{0, 20, kScreenWidth, 44});
    bar->AddSubview(std::make_shared<ImageView>(Rect{10, 12, 20, 20}, "black_back.png"));
    auto back = std::make_shared<Button>(Rect{0, 0, 60, 44});
    back->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { DismissViewController(true); });
    bar->AddSubview(back);
    auto title = std::make_shared<Label>(Rect{60, 0, kScreenWidth - 120, 44}, GUI::GUI_TS(titleKey.c_str()));
    title->SetAlignment(TextAlignment::Center);
    bar->AddSubview(title);
    v->AddSubview(bar);
    table = std::make_shared<TableView>(Rect{0, kBarBottom, kScreenWidth, kScreenHeight - kBarBottom});
    table->SetTag(tableTag);
    table->RegisterCell("cell", [](const std::string& id) { return std::make_shared<TableViewCell>(id); });
    auto me = std::dynamic_pointer_cast<SettingsListScreen>(shared_from_this());
    table->SetDataSource(std::weak_ptr<TableViewDataSource>(me));
    table->SetDelegate(std::weak_ptr<TableViewDelegate>(me));
    v->AddSubview(table);
    table->ReloadData();
}

std::shared_ptr<TableViewCell> SettingsListScreen::CellForRow(TableView& t, IndexPath p) {
    auto cell = t.DequeueReusableCell("cell");
    cell->TextLabel()->SetText(rows[static_cast<size_t>(p.row)]);
    cell->SetAccessory(rows[static_cast<size_t>(p.row)].empty() ? CellAccessory::None
                                                                : CellAccessory::DisclosureIndicator);
    return cell;
}

SettingViewController::SettingViewController() {
    titleKey = TS_KEY("Settings");
    rows.assign(kRemoteRow, std::string());
    const bool sports = LoginShowControl::getInstance().getLoginDeviceType() == kSportsCamera;
    rows[static_cast<size_t>(EncodingRow())] = GUI::GUI_TS("Configure_Encoding");
    if (sports) rows[kFunctionRow] = GUI::GUI_TS("Configure_Function");
    if (sports) rows[kSportsStorageRow] = GUI::GUI_TS("harddisk_info");
    if (sports) rows.push_back(GUI::GUI_TS("Func_Remote"));
    if (!sports) {
        rows.resize(kStorageRow + 1);
        rows[kStorageRow] = GUI::GUI_TS("harddisk_info");
    }
    // The channel title editor also opens from here.
    rows.push_back(GUI::GUI_TS("Equipment mark"));
}

int SettingViewController::EncodingRow() {
    return LoginShowControl::getInstance().getLoginDeviceType() == kSportsCamera ? 0 : 2;
}

void SettingViewController::DidSelectRow(TableView&, IndexPath p) {
    const bool sports = LoginShowControl::getInstance().getLoginDeviceType() == kSportsCamera;
    if (p.row == EncodingRow())
        PresentViewController(std::make_shared<PictureSettingViewController>(), false);
    else if (sports && p.row == kFunctionRow)
        PresentViewController(std::make_shared<CameraFunctionalVC>(), false);
    else if (p.row == (sports ? kSportsStorageRow : kStorageRow))
        PresentViewController(std::make_shared<HardDiskInformationVCViewController>(), false);
    else if (sports && p.row == kRemoteRow && static_cast<size_t>(p.row) < rows.size())
        PresentViewController(std::make_shared<RemoteControlViewController>(), true);
    if (static_cast<size_t>(p.row) < rows.size() &&
        rows[static_cast<size_t>(p.row)] == GUI::GUI_TS("Equipment mark"))
        PresentViewController(std::make_shared<MarkViewController>(), false);
}

RemoteControlViewController::RemoteControlViewController() {
    titleKey = TS_KEY("Func_Remote");
    tableTag = kTableTag;
    rows = {GUI::GUI_TS("custom_Remote")};
}

void RemoteControlViewController::DidSelectRow(TableView& t, IndexPath p) {
    if (t.Tag() == kTableTag && rows[static_cast<size_t>(p.row)] == GUI::GUI_TS("custom_Remote"))
        PresentViewController(std::make_shared<CustomRemoteViewController>(), true);
}
