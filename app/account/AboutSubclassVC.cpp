/*
 * Builds the about screen in ViewDidLoad, then serves its table and buttons from callbacks. Links
 * is the one source for the rows: showWbSet takes the title and host from it, DidSelectRow the
 * full address, both by row number. The presses live in a file-level counter, not in the screen,
 * so closing and reopening the screen does not reset them.
 */
#include "app/account/AboutSubclassVC.h"

#include "app/shell/ClickPicViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Application.h"
#include "platform/Storage.h"
#include "platform/UrlFetch.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace {

// Presses of the hidden button since the process started (or the console
// last opened); kept between visits.
int g_presses = 0;

constexpr int kRightLabelTag = 1001;

// A status bar of 20 points leaves the full kScreenHeight; one of 44 takes off the 24 beyond the
// first 20.
double ScreenH() {
    return kScreenHeight + 20 - kStatusBarHeight;
}

std::string HostOf(const std::string& url) {
    auto u = ParseHttpUrl(url);
    return u ? u->host : url;
}

}  // namespace

// Built afresh at each call from the current settings. NumberOfRows is fixed at 3, so an entry
// added here also needs that number and the table's height changed.
std::vector<AboutSubclassVC::Link> AboutSubclassVC::Links() {
    const SDeploySettings& s = DeploySettings();
    return {
        {TS_KEY("company_web"), s.companySiteUrl, HostOf(s.companySiteUrl)},
        {TS_KEY("zv_web"), s.productSiteUrl, HostOf(s.productSiteUrl)},
        {TS_KEY("mf_web"), s.forumSiteUrl, HostOf(s.forumSiteUrl)},
    };
}

int AboutSubclassVC::PressCount() {
    return g_presses;
}

void AboutSubclassVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    const double W = kScreenWidth;
    auto view = GetView();
    view->SetBackgroundColor(Color::White());
    // The handlers capture a bare this; the weak owner registered with them keeps them from
    // running once the screen is gone.
    std::weak_ptr<ViewController> self = weak_from_this();

    // A system of version 7 or later: the background starts 20 points down.
    auto bg = std::make_shared<View>(Rect{0, 20, W, ScreenH()});
    bg->SetBackgroundColor(Color::Gray(230.0 / 255));
    view->AddSubview(bg);

    auto bar = JudgeSystemVersion::createByJudgeSystemVersionWithIOS7(Rect{0, 20, W, 40});
    auto item = std::make_shared<NavigationItem>();
    auto back = std::make_shared<Button>(Rect{0, 0, 80, 40});
    back->SetBackgroundColor(Color::Clear());
    back->AddTarget(self, kTouchUpInside, [this](Control&) { btnBackClicked(); });
    item->leftView = back;
    bar->PushItem(item);
    bar->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "black_back.png"));
    auto title = std::make_shared<Label>(Rect{(W - 180) / 2, 5, 180, 30}, GUI::GUI_TS("about"));
    title->SetBackgroundColor(Color::Clear());
    title->SetAlignment(TextAlignment::Center);
    bar->AddSubview(title);
    view->AddSubview(bar);

    auto logoBox = std::make_shared<View>(Rect{(W - 240) / 2, 75, 240, 90});
    logoBox->SetCornerRadius(5);
    logoBox->SetBackgroundColor(Color::Clear());
    logoBox->AddSubview(std::make_shared<ImageView>(Rect{0, 0, 240, 90}, "about_app_logo.png"));
    view->AddSubview(logoBox);

    nameLabel = std::make_shared<Label>(Rect{(W - 200) / 2 - 2, 165, 200, 40},
                                        GUI::GUI_TS("app_name") + Bundle::Main().Version());
    nameLabel->SetAlignment(TextAlignment::Center);
    nameLabel->SetFont(Font::System(17));
    nameLabel->SetBackgroundColor(Color::Clear());
    view->AddSubview(nameLabel);

    // Three rows of 50 points fill the 150 exactly, so scrolling can be off.
    tableV = std::make_shared<TableView>(Rect{20, 220, W - 40, 150}, TableStyle::Plain);
    tableV->SetRowHeight(50);
    tableV->SetCornerRadius(12);
    tableV->SetScrollEnabled(false);
    tableV->RegisterCell("cellID", [](const std::string& id) { return std::make_shared<TableViewCell>(id); });
    auto me = std::dynamic_pointer_cast<AboutSubclassVC>(shared_from_this());
    tableV->SetDataSource(std::weak_ptr<TableViewDataSource>(me));
    tableV->SetDelegate(std::weak_ptr<TableViewDelegate>(me));
    view->AddSubview(tableV);
    tableV->ReloadData();

    // Added last so that it lies over the logo. Centred at 109 and 90 high, it spans y 64 to 154:
    // below the bar, which ends at 60, and above the name, which starts at 165.
    hiddenButton = std::make_shared<Button>(Rect{0, 0, 240, 90});
    hiddenButton->SetBackgroundColor(Color::Clear());
    hiddenButton->SetCenter({W / 2, 109});
    hiddenButton->AddTarget(self, kTouchUpInside, [this](Control&) { btnClearClicked(); });
    view->AddSubview(hiddenButton);
}

std::shared_ptr<TableViewCell> AboutSubclassVC::CellForRow(TableView& t, IndexPath p) {
    auto cell = t.DequeueReusableCell("cellID");
    cell->SetAccessory(CellAccessory::DisclosureIndicator);
    showWbSet(t, p, *cell);
    return cell;
}

void AboutSubclassVC::showWbSet(TableView&, IndexPath path, TableViewCell& cell) {
    const auto links = Links();
    if (path.row < 0 || path.row >= static_cast<int>(links.size())) return;
    const Link& link = links[path.row];
    cell.TextLabel()->SetText(GUI::GUI_TS(link.titleKey));
    // A reused cell already carries the label; a new one gets it here. The raw pointer stays good
    // because the cell holds the label as a subview.
    auto* right = static_cast<Label*>(cell.ViewWithTag(kRightLabelTag));
    if (!right) {
        auto l = std::make_shared<Label>(Rect{100, 10, 160, 30});
        l->SetTag(kRightLabelTag);
        l->SetAlignment(TextAlignment::Center);
        cell.AddSubview(l);
        right = l.get();
    }
    right->SetText(link.shown);
    PlaceRightLabel(*right, kScreenWidth, LoginShowControl::languageIsChinese());
}

// Chinese keeps the frame showWbSet created, x 100 to 260. On a 320-point screen the table is 280
// wide, so x 110 to 270 still fits, while 140 to 300 would run past its edge.
void AboutSubclassVC::PlaceRightLabel(Label& label, double screenWidth, bool chinese) {
    if (chinese) return;
    if (screenWidth <= 320) {
        label.SetFrame({110, 10, 160, 30});
        label.SetFont(Font::System(14));
    } else {
        label.SetFrame({140, 10, 160, 30});
    }
}

void AboutSubclassVC::DidSelectRow(TableView& t, IndexPath p) {
    t.DeselectRow(p, true);
    const auto links = Links();
    if (p.row < 0 || p.row >= static_cast<int>(links.size())) return;
    Application::Shared().OpenURL(links[p.row].address);
}

void AboutSubclassVC::btnBackClicked() {
    DismissViewController(false);
}

// The count is read before it is raised: presses one to five see 0 to 4 and return, the sixth sees
// 5 and opens the console. Zeroing it makes the next opening take six presses again.
void AboutSubclassVC::btnClearClicked() {
    const int before = g_presses++;
    if (before < 5) return;
    PresentViewController(ClickPicViewController::Instance(), true);
    g_presses = 0;
}
