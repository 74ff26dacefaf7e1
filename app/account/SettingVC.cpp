/*
 * Fills a two-section table from disk each time a row is asked for: the switch from a property
 * list, the size from a walk over the picture folders. The screen keeps no copy of either, so a
 * table reload is enough to show a change. A tap on the cache row leads through the alert and its
 * OK button to clearTheCache, which deletes and reloads. Only the measuring leaves the main
 * thread.
 */
#include "app/account/SettingVC.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "app/shell/MyNavigationBar.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "platform/Application.h"
#include "platform/PList.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Equals kScreenHeight with a status bar 20 points high; a bar of 40 gives 20 points less.
double ScreenH() {
    return kScreenHeight + 20 - kStatusBarHeight;
}

// Bytes stored in |path| and everything below it (links not followed);
// 0 when nothing is there.
uintmax_t StoredBytes(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st)) return 0;
    if (fs::is_regular_file(st)) return fs::file_size(path, ec);
    uintmax_t total = 0;
    if (!fs::is_directory(st)) return 0;
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        // is_regular_file follows a link to its target, so the is_symlink test is what keeps
        // linked files out of the total. An entry whose size can't be read is left out and the
        // walk goes on.
        if (it->is_regular_file(e2) && !it->is_symlink(e2)) {
            const uintmax_t n = it->file_size(e2);
            if (!e2) total += n;
        }
    }
    return total;
}

}  // namespace

// ---- cell ----

std::shared_ptr<ImageView> SettingVCCell::showimageView() {
    if (!image_) {
        image_ = std::make_shared<ImageView>(Rect{20, 8, 28, 28});
        ContentView()->AddSubview(image_);
    }
    return image_;
}

// On a screen 320 wide the width is 320 - 100 - 8 - 58 = 154, so the text ends at 212, 8 points
// before the switch or size label at 220.
std::shared_ptr<Label> SettingVCCell::textLb() {
    if (!text_) {
        // Up to the switch and the size at the row's end, on two lines where the text needs them
        // ("Download firmware automatically").
        text_ = std::make_shared<Label>(Rect{58, 2, kScreenWidth - 100 - 8 - 58, 40});
        text_->SetFont(Font::System(15));
        text_->SetNumberOfLines(2);
        text_->SetTextColor(Color::Gray(50.0 / 255));
        ContentView()->AddSubview(text_);
    }
    return text_;
}

std::shared_ptr<Switch> SettingVCCell::downloadSwitch() {
    if (!switch_) {
        switch_ = std::make_shared<Switch>(Rect{kScreenWidth - 100, 5, 100, 40});
        ContentView()->AddSubview(switch_);
    }
    return switch_;
}

std::shared_ptr<Label> SettingVCCell::lab() {
    if (!lab_) {
        lab_ = std::make_shared<Label>(Rect{kScreenWidth - 100, 5, 100, 40});
        ContentView()->AddSubview(lab_);
    }
    return lab_;
}

// ---- screen ----

std::vector<std::string> SettingVC::CacheFolders() {
    const std::string docs = Sandbox::Current().Documents();
    std::vector<std::string> out;
    for (const char* name : {"/PressImage", "/DeviceCaptureImage", "/SportCaptureImage",
                             "/SportCaptureDetailImage", "/SpFolderPressImage"})
        out.push_back(docs + name);
    return out;
}

// The comparisons are strict: 1024 still prints as "1024.00K", while 1536 gives 1536 / 1024 =
// "1.50M". G starts above 1024 * 1024 kilobytes.
std::string SettingVC::SizeText(double kilobytes) {
    const float n = static_cast<float>(kilobytes);
    char buf[64];
    if (n > 1048576.0f)
        snprintf(buf, sizeof buf, "%.2fG", static_cast<double>(n / 1024.0f / 1024.0f));
    else if (n > 1024.0f)
        snprintf(buf, sizeof buf, "%.2fM", static_cast<double>(n / 1024.0f));
    else
        snprintf(buf, sizeof buf, "%.2fK", static_cast<double>(n));
    return buf;
}

// SizeText expects kilobytes, hence the division: 1572864 bytes become 1536 and print as "1.50M".
// With none of the folders present the text is "0.00K".
std::string SettingVC::getFileSize() {
    uintmax_t bytes = 0;
    for (const std::string& folder : CacheFolders()) bytes += StoredBytes(folder);
    return SizeText(static_cast<double>(bytes) / 1024.0);
}

// A file holding something other than an array also counts as on, but an empty array or a first
// element that is not a string counts as off.
bool SettingVC::AutoDownloadOn() {
    auto v = ReadPlistFile(DealInternet::getdownloadRememberPath());
    if (!v || v->type() != PValue::Type::Array) return true;
    const auto& a = v->AsArray();
    return !a.empty() && a[0].type() == PValue::Type::String && a[0].AsString() == "YES";
}

void SettingVC::ViewDidLoad() {
    ViewController::ViewDidLoad();
    createNavigationBar();
    settingTV = std::make_shared<TableView>(Rect{0, 64, kScreenWidth, ScreenH() - 64}, TableStyle::Grouped);
    // Must come before ReloadData: CellForRow dequeues by this identifier and casts the result to
    // SettingVCCell without a check.
    settingTV->RegisterCell("cell",
                            [](const std::string& id) { return std::make_shared<SettingVCCell>(id); });
    auto me = std::dynamic_pointer_cast<SettingVC>(shared_from_this());
    settingTV->SetDataSource(std::weak_ptr<TableViewDataSource>(me));
    settingTV->SetDelegate(std::weak_ptr<TableViewDelegate>(me));
    settingTV->SetSectionFooterHeight(0.01);
    GetView()->AddSubview(settingTV);
    settingTV->ReloadData();
}

void SettingVC::createNavigationBar() {
    auto bar = std::make_shared<MyNavigationBar>(Rect{0, 20, kScreenWidth, 44});
    bar->SetBackgroundColor(Color::Clear());
    auto left = std::make_shared<Button>(Rect{0, 0, 100, 44});
    left->AddSubview(std::make_shared<ImageView>(Rect{20, 13, 20, 19}, "black_back"));
    auto title = std::make_shared<Label>(Rect{50, 0, 80, 44}, GUI::GUI_TS("Settings"));
    title->SetBackgroundColor(Color::Clear());
    left->AddSubview(title);
    left->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { gotoPersonalVC(); });
    bar->SetLeftButton(left);
    bar->SetPicture(std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, 44}));
    bar->Picture()->SetUserInteractionEnabled(true);
    bar->showMyNavBar();
    GetView()->AddSubview(bar);
    GetView()->SetBackgroundColor(Color::White());
}

void SettingVC::gotoPersonalVC() {
    DismissViewController(true);
}

// A reused cell may have served the other row, and the switch and the size label share one frame,
// so each branch hides the control it doesn't use and shows its own.
std::shared_ptr<TableViewCell> SettingVC::CellForRow(TableView& t, IndexPath p) {
    auto cell = std::static_pointer_cast<SettingVCCell>(t.DequeueReusableCell("cell"));
    if (p.section == 0) {
        cell->textLb()->SetText(GUI::GUI_TS("local_auto_download_update"));
        cell->showimageView()->SetImage("AotuDownload.png");
        cell->lab()->SetHidden(true);
        auto sw = cell->downloadSwitch();
        sw->SetHidden(false);
        sw->SetBackgroundColor(Color::Clear());
        sw->SetAlpha(0.9);
        // Without this a reused cell would gather another handler at each reload, and one flip of
        // the switch would write the file several times.
        sw->RemoveTargets(static_cast<ViewController*>(this));
        sw->AddTarget(weak_from_this(), kValueChanged,
                      [this](Control& c) { downloadswitchAction(static_cast<Switch&>(c)); });
        sw->SetOn(AutoDownloadOn(), true);
    } else {
        cell->downloadSwitch()->SetHidden(true);
        cell->textLb()->SetText(GUI::GUI_TS("clear_cache"));
        cell->showimageView()->SetImage("clearTheCache.png");
        auto lab = cell->lab();
        lab->SetHidden(false);
        lab->SetTextColor(Color::Black());
        // Weak, so that a pending measurement doesn't keep the label alive; if the label is gone
        // when the text reaches the main thread, the result is dropped.
        std::weak_ptr<Label> weakLab = lab;
        Global().Async([weakLab] {
            std::string text = getFileSize();
            RunLoop::Main().Post([weakLab, text] {
                if (auto l = weakLab.lock()) l->SetText(text);
            });
        });
    }
    return cell;
}

void SettingVC::DidSelectRow(TableView& t, IndexPath p) {
    t.DeselectRow(p, true);
    if (p.section == 1) showAlertView();
}

void SettingVC::showAlertView() {
    auto alert = std::make_shared<AlertView>(
        "", GUI::GUI_TS("After clear the cache, the software all the cache in the picture will be empty"),
        std::weak_ptr<AlertViewDelegate>(std::dynamic_pointer_cast<SettingVC>(shared_from_this())),
        GUI::GUI_TS("Cancel"), std::vector<std::string>{GUI::GUI_TS("OK")});
    alert->Show();
}

// Index 1 is OK, the first button after Cancel; any other index leaves the folders alone.
void SettingVC::ClickedButtonAtIndex(AlertView&, int index) {
    if (index == 1) clearTheCache();
}

// Removes the folders themselves, not just their contents; a missing one is no error for
// remove_all. The reload runs CellForRow again, which starts a new measurement and so refreshes
// the size shown.
void SettingVC::clearTheCache() {
    for (const std::string& folder : CacheFolders()) {
        std::error_code ec;
        fs::remove_all(folder, ec);  // a failed removal is not reported
    }
    if (settingTV) settingTV->ReloadData();
}

// Writes the form AutoDownloadOn reads, where the comparison with "YES" is exact, so the two must
// change together.
void SettingVC::downloadswitchAction(Switch& s) {
    PValue::Array a{PValue(s.On() ? "YES" : "NO")};
    WritePlistFile(DealInternet::getdownloadRememberPath(), PValue(a));
}
