/*
 * Builds a language list, two table cells, two section headers and a plain coloured screen.
 * Switches and taps report to delegates held weakly and locked at each event, so an event whose
 * delegate is gone is dropped. A language choice is stored, marked as changed, and shown after a
 * short delay. One of the headers comes from a process-wide list of weak references, which lets a
 * table get back a header it has taken off screen.
 */
#include "app/shell/SmallViews.h"

#include <cstdio>

#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Application.h"
#include "platform/Gestures.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"

using namespace platform;

// ---- SelectedLanguageViewController ----

void SelectedLanguageViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    GetView()->SetBackgroundColor(Color::White());
    tableView = std::make_shared<TableView>(GetView()->Bounds());
    // The screen owns the table and the table gets only weak references back, so the two do not
    // keep each other alive.
    auto self = std::dynamic_pointer_cast<SelectedLanguageViewController>(shared_from_this());
    tableView->SetDataSource(std::weak_ptr<TableViewDataSource>(self));
    tableView->SetDelegate(std::weak_ptr<TableViewDelegate>(self));
    GetView()->AddSubview(tableView);
    reloadView();
}

std::shared_ptr<TableViewCell> SelectedLanguageViewController::CellForRow(TableView&, IndexPath p) {
    // Row 0 has no fixed text because it is translated at each load; the other two languages are
    // written in their own names. NumberOfRows must not exceed the three entries here.
    static const char* const kRows[] = {nullptr, "简体中文", "English"};
    auto cell = std::make_shared<TableViewCell>("languageCell");
    cell->TextLabel()->SetText(p.row == 0 ? GUI::GUI_TS("follow_the_system") : kRows[p.row]);
    return cell;
}

void SelectedLanguageViewController::DidSelectRow(TableView&, IndexPath p) {
    char row[16];
    // The row number is kept as text: choosing English, row 2, stores "2".
    std::snprintf(row, sizeof row, "%d", p.row);
    UserDefaults::Standard().SetString(kLanguageKey, row);
    Context().Marks().setlanguageChange();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The task holds the screen weakly, so a screen closed within the 100 ms is skipped and not
    // kept alive.
    RunLoop::Main().PostDelayed(kReloadDelayMs, [weak] {
        if (auto self = std::static_pointer_cast<SelectedLanguageViewController>(weak.lock()))
            self->reloadView();
    });
}

void SelectedLanguageViewController::reloadView() {
    SetTitle(GUI::GUI_TS("Select_language"));
    // There is no table before the view has loaded; then only the title is set.
    if (tableView) tableView->ReloadData();
}

// ---- cells ----

MainCell::MainCell(std::string reuseIdentifier) : TableViewCell(std::move(reuseIdentifier)) {
    const double W = kScreenWidth;
    // The text ends at W - 85, which leaves 19 points before the switch at W - 66.
    titleLabel = std::make_shared<Label>(Rect{15, 5, W - 100, 22});
    titleLabel->SetFont(Font::System(16));
    infoLabel = std::make_shared<Label>(Rect{15, 27, W - 100, 16});
    infoLabel->SetFont(Font::System(12));
    infoLabel->SetTextColor(Color::Gray(2 / 3.0));
    mySwitch = std::make_shared<Switch>(Rect{W - 66, 7, 51, 31});
    otherLabel = std::make_shared<Label>(Rect{W - 120, 12, 100, 20});
    imgView = std::make_shared<ImageView>(Rect{W - 40, 12, 20, 20});
    imgView->SetHidden(true);
    for (const std::shared_ptr<View>& v :
         std::vector<std::shared_ptr<View>>{titleLabel, infoLabel, mySwitch, otherLabel, imgView})
        ContentView()->AddSubview(v);
}

AttachedCell::AttachedCell(std::string reuseIdentifier) : TableViewCell(std::move(reuseIdentifier)) {
    const double W = kScreenWidth;
    ContentView()->SetBackgroundColor(Color::Gray(240 / 255.0));
    label = std::make_shared<Label>(Rect{30, 7, W - 110, 30});
    mySwitch = std::make_shared<Switch>(Rect{W - 66, 7, 51, 31});
    mySwitch->AddAction(kValueChanged, [this](Control& c) {
        if (auto d = delegate.lock()) d->selectChannel(static_cast<Switch&>(c));
    });
    ContentView()->AddSubview(label);
    ContentView()->AddSubview(mySwitch);
}

// ---- headers ----

std::shared_ptr<HeaderVIew> HeaderVIew::initWithFrame(Rect frame) {
    auto h = std::make_shared<HeaderVIew>(frame);
    h->mySwitch = std::make_shared<Switch>(Rect{frame.width - 61, (frame.height - 31) / 2, 51, 31});
    // The action needs a weak reference to the header, which exists only once a shared pointer
    // owns it. That is why the switch is added here and not in the constructor; a header built by
    // the constructor alone has none.
    std::weak_ptr<View> weak = h;
    h->mySwitch->AddAction(kValueChanged, [weak](Control& c) {
        auto self = std::static_pointer_cast<HeaderVIew>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate.lock()) d->headerViewSwitchValueChanged(static_cast<Switch&>(c));
    });
    h->AddSubview(h->mySwitch);
    return h;
}

namespace {
struct KeptHeader {
    std::weak_ptr<TableView> table;
    std::weak_ptr<MZHeadView> header;
};
// Holds weak references only, so being listed here keeps neither a table nor a header alive.
std::vector<KeptHeader>& KeptHeaders() {
    static std::vector<KeptHeader> kept;
    return kept;
}
}  // namespace

MZHeadView::MZHeadView(Rect frame, std::string identifier)
    : View(frame), identifier_(std::move(identifier)) {}

std::shared_ptr<MZHeadView> MZHeadView::headViewWithTableView(const std::shared_ptr<TableView>& table,
                                                              int judgeNum) {
    // Any other number gives an empty identifier; such a header is neither looked up nor kept, so
    // each call makes a new one.
    const std::string id = judgeNum == 1 ? "myIdentifier1" : judgeNum == 2 ? "myIdentifier2" : "";
    auto& kept = KeptHeaders();
    // Must run before the search, which uses each listed header without a null check. It also
    // drops entries made with a null table, as their table counts as expired.
    std::erase_if(kept, [](const KeptHeader& k) { return k.table.expired() || k.header.expired(); });
    if (!id.empty())
        for (const KeptHeader& k : kept) {
            auto h = k.header.lock();
            // A header that still has a superview is in use and is passed over. A reused one comes
            // back as it was left, with its title, switch state and delegate.
            if (k.table.lock() == table && h->ReuseIdentifier() == id && !h->Superview()) return h;
        }
    const double W = table ? table->Bounds().width : kScreenWidth;
    auto h = std::make_shared<MZHeadView>(Rect{0, 0, W, 44}, id);
    // Called after make_shared because Build takes a weak reference to the header, which would be
    // empty inside the constructor.
    h->Build();
    if (!id.empty()) kept.push_back({table, h});
    return h;
}

void MZHeadView::Build() {
    const double W = Bounds().width;
    titleLabel = std::make_shared<Label>(Rect{15, 0, W - 90, Bounds().height});
    titleLabel->SetFont(Font::System(16));
    AddSubview(titleLabel);
    // Centred vertically: in a header 44 high the switch starts at (44 - 31) / 2 = 6.5.
    mySwitch = std::make_shared<Switch>(Rect{W - 66, (Bounds().height - 31) / 2, 51, 31});
    AddSubview(mySwitch);
    std::weak_ptr<View> weak = weak_from_this();
    AddGestureRecognizer(*this, std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
        auto self = std::static_pointer_cast<MZHeadView>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate.lock()) d->viewClicked(*self);
    }));
}

// ---- ImageVC ----

void ImageVC::ViewDidLoad() {
    ViewController::ViewDidLoad();
    GetView()->SetBackgroundColor(Color{1, 1, 0, 1});
}
