// Views, controls, text measure, controllers, tables, alerts, the progress
// indicator, the application life cycle, network facts, touch paths and
// scroll views.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Controllers.h"
#include "platform/Dump.h"
#include "platform/Gestures.h"
#include "platform/LongPress.h"
#include "platform/Network.h"
#include "platform/Notifications.h"
#include "platform/ScrollView.h"
#include "platform/SegmentedControl.h"
#include "platform/TableView.h"
#include "platform/Views.h"
#include "tests/platform/PlatformFixture.h"

using namespace platform;
using platform_test::PlatformTest;
using Strings = std::vector<std::string>;

class ViewsTest : public PlatformTest {};

TEST_F(ViewsTest, TextMeasureFollowsTheStandInMetrics) {
    struct Case {
        const char* text;
        Font font;
        double maxWidth, maxHeight, width, height;
    } cases[] = {
        {"", Font::System(10), kNoLimit, kNoLimit, 0, 0},
        {"ab", Font::System(10), kNoLimit, kNoLimit, 10, 12},
        {"ab", Font::Bold(10), kNoLimit, kNoLimit, 11, 12},
        {"\xE4\xB8\xAD\xE6\x96\x87", Font::System(10), kNoLimit, kNoLimit, 20, 12},  // two CJK characters
        {"a\xE4\xB8\xAD", Font::System(10), kNoLimit, kNoLimit, 15, 12},
        {"aaaa bbbb", Font::System(10), 25, kNoLimit, 20, 24},   // wraps at the blank
        {"aaaa bbbb", Font::System(10), 45, kNoLimit, 45, 12},   // fits
        {"aaaaaaaaaa", Font::System(10), 22, kNoLimit, 20, 36},  // no blank: breaks between characters
        {"one\ntwo\n\nx", Font::System(10), kNoLimit, kNoLimit, 15, 48},
        {"aa bb cc dd", Font::System(10), 10, 25, 10, 24},  // whole lines within the height
        {"aa bb", Font::System(10), 10, 5, 10, 12},         // at least one line
    };
    for (auto& c : cases) {
        Size s = MeasureText(c.text, c.font, c.maxWidth, c.maxHeight);
        EXPECT_DOUBLE_EQ(s.width, c.width) << c.text;
        EXPECT_DOUBLE_EQ(s.height, c.height) << c.text;
    }
    Label l(Rect{0, 0, 0, 0}, "Identity");
    l.SetFont(Font::System(18));
    l.SizeToFit();
    EXPECT_DOUBLE_EQ(l.Frame().width, 72);
    EXPECT_DOUBLE_EQ(l.Frame().height, 21.6);
}

// A one-line label that shrinks its text to fit is described (and so drawn by
// the page) at the size that fits its width; one that fits, or does not
// shrink, keeps its own size.
TEST_F(ViewsTest, AShrinkingLabelIsDescribedAtTheSizeThatFits) {
    struct Case {
        const char* text;
        bool shrink;
        double size;
    } cases[] = {
        {"Unknown", true, 48.0 / 61.6 * 16},  // 7 letters of 0.55 em at 16 points: 61.6 wide
        {"Online", true, 48.0 / 52.8 * 16},
        {"On", true, 16},
        {"Unknown", false, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Label l(Rect{0, 0, 48, 20}, c.text);
        l.SetFont(Font::Bold(16));
        l.SetAdjustsFontSizeToFitWidth(c.shrink);
        PValue::Dict d;
        l.Describe(d);
        EXPECT_NEAR(d["font"].AsDict().at("size").AsReal(), c.size, 1e-9);
    }
}

namespace {
// A view whose touch area is its first subview's frame, edges included.
TEST_F(ViewsTest, SegmentedControlChoosesTheTappedSegmentAndReportsOnlyChanges) {
    SegmentedControl seg({"a", "b", "c"}, Rect{10, 10, 300, 40});
    EXPECT_EQ(seg.SelectedSegmentIndex(), SegmentedControl::kNoSegment);
    Strings log;
    seg.AddAction(kValueChanged, [&](Control& c) {
        log.push_back(std::to_string(static_cast<SegmentedControl&>(c).SelectedSegmentIndex()));
    });
    seg.SetSelectedSegmentIndex(0);  // in code: no action
    // Bounds points: segment edges at 100 and 200; the right edge belongs to the last.
    for (double x : {150.0, 150.0, 99.9, 200.0, 300.0, 0.0, 301.0}) seg.Tap({x, 20});
    EXPECT_EQ(log, (Strings{"1", "0", "2", "0"}));
    seg.SetEnabled(false);
    seg.Tap({150, 20});
    EXPECT_EQ(seg.SelectedSegmentIndex(), 0);
    seg.SetSelectedSegmentIndex(3);
    EXPECT_EQ(seg.SelectedSegmentIndex(), SegmentedControl::kNoSegment);
    EXPECT_EQ(seg.SegmentFrame(2).x, 200);
    EXPECT_EQ(seg.SegmentFrame(3).width, 0);
}

class BoxOnly : public View {
public:
    using View::View;
    bool PointInside(Point p) const override {
        return !Subviews().empty() && Subviews()[0]->Frame().Contains(p);
    }
};
}  // namespace

TEST_F(ViewsTest, HitTestingFollowsFramesBoundsTransformsAndOverrides) {
    auto w = std::make_shared<Window>(Rect{0, 0, 320, 568});
    auto panel = std::make_shared<View>(Rect{0, 100, 320, 200});
    w->AddSubview(panel);
    auto button = std::make_shared<Button>(Rect{10, 10, 100, 40});
    panel->AddSubview(button);
    auto title = std::make_shared<Label>(Rect{0, 0, 100, 40}, "go");
    button->AddSubview(title);
    EXPECT_EQ(w->HitTest({20, 120}), button.get());  // the label takes no touches
    EXPECT_EQ(w->HitTest({200, 120}), panel.get());
    EXPECT_EQ(w->HitTest({20, 320}), w.get());

    panel->SetBoundsOrigin({0, 50});  // scrolled: the button moved up by 50
    EXPECT_EQ(w->HitTest({20, 120}), panel.get());
    EXPECT_EQ(w->HitTest({20, 70}), w.get());  // outside the panel
    panel->SetBoundsOrigin({0, 0});
    panel->SetTransform(Transform::Translation(0, 40));
    EXPECT_EQ(w->HitTest({20, 160}), button.get());
    Point inButton = button->ConvertFromWindow({20, 160});
    EXPECT_DOUBLE_EQ(inButton.x, 10);
    EXPECT_DOUBLE_EQ(inButton.y, 10);
    EXPECT_DOUBLE_EQ(button->ConvertToWindow({0, 0}).y, 150);
    panel->SetTransform(Transform::Identity());

    button->SetHidden(true);
    EXPECT_EQ(w->HitTest({20, 120}), panel.get());
    button->SetHidden(false);
    button->SetUserInteractionEnabled(false);
    EXPECT_EQ(w->HitTest({20, 120}), panel.get());
    button->SetUserInteractionEnabled(true);

    auto overlay = std::make_shared<BoxOnly>(Rect{0, 0, 320, 568});
    overlay->AddSubview(std::make_shared<View>(Rect{50, 300, 100, 100}));
    w->AddSubview(overlay);
    EXPECT_EQ(w->HitTest({20, 120}), button.get());  // outside the box: reaches the screen behind
    EXPECT_EQ(w->HitTest({100, 350}), overlay->Subviews()[0].get());
    EXPECT_EQ(w->HitTest({150, 400}), overlay.get());  // the box's edge is inside, and swallowed

    // No cycles: a view cannot become its own descendant.
    button->AddSubview(panel);
    EXPECT_EQ(panel->Superview(), w.get());
}

TEST_F(ViewsTest, ButtonStatesEventsAndWeakTargets) {
    auto b = std::make_shared<Button>(Rect{0, 0, 50, 30});
    b->SetTitle("off");
    b->SetTitle("on", kStateSelected);
    b->SetImage("n.png");
    b->SetImage("s.png", kStateSelected);
    EXPECT_EQ(b->CurrentTitle(), "off");
    b->SetSelected(true);
    EXPECT_EQ(b->CurrentTitle(), "on");
    EXPECT_EQ(b->CurrentImage(), "s.png");
    b->SetEnabled(false);
    EXPECT_EQ(b->CurrentTitle(), "on");  // no disabled title: selected, then normal

    Strings log;
    auto owner = std::make_shared<int>(0);
    b->AddTarget(owner, kTouchDown, [&](Control&) { log.push_back("down"); });
    b->AddTarget(owner, kTouchUpInside, [&](Control& c) {
        log.push_back(std::string("up:") + (c.Highlighted() ? "highlighted" : "plain"));
    });
    b->Tap({1, 1});
    EXPECT_TRUE(log.empty());  // disabled
    b->SetEnabled(true);
    b->Tap({1, 1});
    EXPECT_EQ(log, (Strings{"down", "up:plain"}));
    owner.reset();  // a target that is gone is not called
    b->Tap({1, 1});
    EXPECT_EQ(log.size(), 2u);
}

namespace {
class FieldDelegate : public TextFieldDelegate {
public:
    Strings log;
    bool ShouldChangeCharacters(TextField&, size_t loc, size_t len, const std::string& r) override {
        log.push_back(std::to_string(loc) + "," + std::to_string(len) + ":" + r);
        return r != "x";
    }
    bool ShouldReturn(TextField&) override {
        log.push_back("return");
        return true;
    }
    void DidBeginEditing(TextField&) override { log.push_back("begin"); }
    void DidEndEditing(TextField&) override { log.push_back("end"); }
};
}  // namespace

TEST_F(ViewsTest, TextFieldTypingAsksTheDelegateAndAnnouncesChanges) {
    auto f = std::make_shared<TextField>(Rect{0, 0, 100, 30});
    auto d = std::make_shared<FieldDelegate>();
    f->SetDelegate(d);
    int changed = 0, notified = 0;
    f->AddAction(kEditingChanged, [&](Control&) { changed++; });
    NotificationCenter::Default().AddObserver(this, kTextFieldTextDidChange, [&](const Notification& n) {
        EXPECT_EQ(std::any_cast<View*>(n.object), f.get());
        notified++;
    });
    f->Tap({1, 1});
    EXPECT_TRUE(f->IsFirstResponder());
    f->InsertText("axb\xC3\xA9");  // "x" is refused
    EXPECT_EQ(f->Text(), "ab\xC3\xA9");
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(notified, 3);
    f->DeleteBackward();  // a whole character
    EXPECT_EQ(f->Text(), "ab");
    f->ReturnKey();
    EXPECT_EQ(d->log, (Strings{"begin", "0,0:a", "1,0:x", "1,0:b", "2,0:\xC3\xA9", "2,1:", "return"}));

    f->SetSecureTextEntry(true);
    EXPECT_EQ(f->DisplayText(), "\xE2\x80\xA2\xE2\x80\xA2");
    PValue::Dict dump;
    f->Describe(dump);
    EXPECT_EQ(dump["text"].AsString(), "\xE2\x80\xA2\xE2\x80\xA2");

    auto other = std::make_shared<TextField>(Rect{0, 40, 100, 30});
    other->BecomeFirstResponder();
    EXPECT_FALSE(f->IsFirstResponder());
    EXPECT_EQ(d->log.back(), "end");
    d.reset();  // the delegate is weak
    f->InsertText("z");
    NotificationCenter::Default().RemoveObserver(this);
}

namespace {
class Drawn : public View {
public:
    using View::View;
    int draws = 0, layouts = 0;
    void DrawRect(Rect) override { draws++; }
    void LayoutSubviews() override { layouts++; }
};
}  // namespace

TEST_F(ViewsTest, DrawRectRunsOnceAfterSetNeedsDisplay) {
    auto v = std::make_shared<Drawn>(Rect{0, 0, 10, 10});
    v->SetNeedsDisplay();
    v->SetNeedsDisplay();
    v->SetNeedsLayout();
    EXPECT_EQ(v->draws, 0);
    Clock().RunUntilIdle();
    EXPECT_EQ(v->draws, 1);
    EXPECT_EQ(v->layouts, 1);
    Clock().RunUntilIdle();
    EXPECT_EQ(v->draws, 1);
}

namespace {
class Screen : public ViewController {
public:
    Screen(std::string name, Strings* log) : name_(std::move(name)), log_(log) {}
    void ViewDidLoad() override { log_->push_back(name_ + ".load"); }
    void ViewWillAppear(bool) override { log_->push_back(name_ + ".willAppear"); }
    void ViewDidAppear(bool) override { log_->push_back(name_ + ".didAppear"); }
    void ViewWillDisappear(bool) override { log_->push_back(name_ + ".willDisappear"); }
    void ViewDidDisappear(bool) override { log_->push_back(name_ + ".didDisappear"); }

private:
    std::string name_;
    Strings* log_;
};
}  // namespace

TEST_F(ViewsTest, ControllersLoadLazilyAndPresentWithAppearanceCalls) {
    Strings log;
    auto root = std::make_shared<Screen>("root", &log);
    auto window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
    window->SetRootViewController(root);
    EXPECT_TRUE(log.empty());  // nothing loads before the window shows
    window->MakeKeyAndVisible();
    EXPECT_EQ(Application::Shared().KeyWindow(), window);
    Clock().RunUntilIdle();
    EXPECT_EQ(log, (Strings{"root.load", "root.willAppear", "root.didAppear"}));
    log.clear();

    auto login = std::make_shared<Screen>("login", &log);
    bool presented = false;
    ASSERT_TRUE(root->PresentViewController(login, true, [&] { presented = true; }));
    EXPECT_EQ(log, (Strings{"login.load", "root.willDisappear", "login.willAppear"}));
    EXPECT_FALSE(
        root->PresentViewController(std::make_shared<Screen>("second", &log), false));  // one at a time
    // The covered screen is out of hit testing and of the dump.
    EXPECT_TRUE(root->GetView()->Covered());
    EXPECT_EQ(window->HitTest({10, 10}), login->GetView().get());
    Clock().Advance(kTransitionMs - 1);
    EXPECT_FALSE(presented);
    Clock().Advance(1);
    EXPECT_TRUE(presented);
    EXPECT_EQ(log.back(), "login.didAppear");
    EXPECT_EQ(login->PresentingViewController(), root.get());
    log.clear();

    bool dismissed = false;
    login->DismissViewController(false, [&] { dismissed = true; });  // the presented one dismisses itself
    EXPECT_EQ(log, (Strings{"login.willDisappear", "root.willAppear"}));
    EXPECT_FALSE(root->GetView()->Covered());
    EXPECT_EQ(root->PresentedViewController(), nullptr);
    Clock().RunUntilIdle();
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(log,
              (Strings{"login.willDisappear", "root.willAppear", "login.didDisappear", "root.didAppear"}));

    // A controller that is not in the window presents nothing.
    auto loose = std::make_shared<Screen>("loose", &log);
    EXPECT_FALSE(loose->PresentViewController(std::make_shared<Screen>("x", &log), false));
}

// A screen that closes itself while it appears leaves the screen below it shown.
TEST_F(ViewsTest, AControllerDismissedWhileAppearingCoversNothing) {
    Strings log;
    auto root = std::make_shared<Screen>("root", &log);
    auto window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
    window->SetRootViewController(root);
    window->MakeKeyAndVisible();
    Clock().RunUntilIdle();
    struct Closing : Screen {
        using Screen::Screen;
        void ViewWillAppear(bool animated) override {
            Screen::ViewWillAppear(animated);
            DismissViewController(false);
        }
    };
    auto closing = std::make_shared<Closing>("closing", &log);
    ASSERT_TRUE(root->PresentViewController(closing, false));
    Clock().RunUntilIdle();
    EXPECT_EQ(root->PresentedViewController(), nullptr);
    EXPECT_FALSE(root->GetView()->Covered());
    EXPECT_EQ(window->HitTest({10, 10}), root->GetView().get());
    EXPECT_TRUE(root->IsAppeared());
}

TEST_F(ViewsTest, NavigationControllerPushesAndPopsWithAppearanceCalls) {
    Strings log;
    auto main = std::make_shared<Screen>("main", &log);
    auto nav = std::make_shared<NavigationController>(main);
    auto window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
    window->SetRootViewController(nav);
    window->MakeKeyAndVisible();
    Clock().RunUntilIdle();
    EXPECT_EQ(log, (Strings{"main.load", "main.willAppear", "main.didAppear"}));
    EXPECT_EQ(main->GetNavigationController(), nav.get());
    log.clear();
    auto detail = std::make_shared<Screen>("detail", &log);
    nav->PushViewController(detail, false);
    Clock().RunUntilIdle();
    EXPECT_EQ(log, (Strings{"main.willDisappear", "detail.load", "detail.willAppear", "main.didDisappear",
                            "detail.didAppear"}));
    EXPECT_EQ(window->HitTest({100, 300}), detail->GetView().get());
    log.clear();
    nav->PushViewController(std::make_shared<Screen>("third", &log), false);
    nav->PopToRootViewController(false);
    Clock().RunUntilIdle();
    EXPECT_EQ(nav->ViewControllers().size(), 1u);
    EXPECT_EQ(nav->TopViewController(), main);
    EXPECT_EQ(log.back(), "main.didAppear");
    nav->SetNavigationBarHidden(true);
    EXPECT_TRUE(nav->GetNavigationBar()->Hidden());
}

namespace {
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::string> items;
    int made = 0;
    Strings log;
    double lastEndDragOffset = 0;
    int NumberOfRows(TableView&, int) override { return static_cast<int>(items.size()); }
    std::shared_ptr<TableViewCell> CellForRow(TableView& t, IndexPath p) override {
        auto c = t.DequeueReusableCell("cell");
        c->TextLabel()->SetText(items[static_cast<size_t>(p.row)]);
        return c;
    }
    bool CanEditRow(TableView&, IndexPath p) override { return p.row != 0; }
    void CommitDelete(TableView& t, IndexPath p) override {
        items.erase(items.begin() + p.row);
        t.ReloadData();
    }
    void DidSelectRow(TableView&, IndexPath p) override { log.push_back("select " + std::to_string(p.row)); }
    void DidEndDragging(TableView& t, bool) override { lastEndDragOffset = t.ContentOffset().y; }
};
}  // namespace

TEST_F(ViewsTest, TableBuildsVisibleRowsReusesCellsAndDeletesBySwipe) {
    auto rows = std::make_shared<Rows>();
    for (int i = 0; i < 100; i++) rows->items.push_back("row " + std::to_string(i));
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 440});
    table->RegisterCell("cell", [&](const std::string& id) {
        rows->made++;
        return std::make_shared<TableViewCell>(id);
    });
    table->SetDataSource(rows);
    table->SetDelegate(rows);
    table->ReloadData();
    EXPECT_EQ(table->VisibleRows().size(), 10u);
    EXPECT_EQ(rows->made, 10);
    EXPECT_DOUBLE_EQ(table->ContentHeight(), 4400);
    for (int i = 0; i <= 90; i++) table->SetContentOffset({0, i * 22.0});
    EXPECT_LE(rows->made, 12);  // scrolled cells were reused
    EXPECT_EQ(table->CellForRow({0, 45})->TextLabel()->Text(), "row 45");
    EXPECT_EQ(table->CellForRow({0, 0}), nullptr);  // scrolled out

    table->CellForRow({0, 45})->Tap({5, 5});
    EXPECT_EQ(rows->log, (Strings{"select 45"}));

    table->SetContentOffset({0, 0});
    EXPECT_FALSE(table->SwipeDelete({0, 0}));  // row 0 cannot be edited
    EXPECT_TRUE(table->SwipeDelete({0, 1}));
    EXPECT_EQ(rows->items.size(), 99u);
    EXPECT_EQ(table->CellForRow({0, 1})->TextLabel()->Text(), "row 2");
    EXPECT_FALSE(table->SwipeDelete({0, 500}));

    // A drag past the end: the delegate sees the overshoot, then it springs back.
    table->Drag(table->ContentHeight() - 440 + 90);
    EXPECT_DOUBLE_EQ(rows->lastEndDragOffset, table->ContentHeight() - 440 + 90);
    EXPECT_DOUBLE_EQ(table->ContentOffset().y, table->ContentHeight() - 440);

    auto refresh = std::make_shared<RefreshControl>();
    int pulls = 0;
    refresh->AddAction(kValueChanged, [&](Control&) { pulls++; });
    table->SetRefreshControl(refresh);
    table->Drag(-80);
    EXPECT_EQ(pulls, 1);
    EXPECT_TRUE(refresh->IsRefreshing());
    table->Drag(-80);  // already refreshing
    EXPECT_EQ(pulls, 1);
    refresh->EndRefreshing();
    table->SetScrollEnabled(false);
    table->Drag(-80);
    EXPECT_EQ(pulls, 1);
}

namespace {
class Days : public TableViewDataSource {
public:
    std::vector<Strings> days{{"a", "b"}, {}, {"c"}};
    int NumberOfSections(TableView&) override { return static_cast<int>(days.size()); }
    int NumberOfRows(TableView&, int s) override {
        return static_cast<int>(days[static_cast<size_t>(s)].size());
    }
    std::shared_ptr<TableViewCell> CellForRow(TableView&, IndexPath) override {
        return std::make_shared<TableViewCell>();
    }
    std::string TitleForHeader(TableView&, int s) override {
        return s == 1 ? "" : "day " + std::to_string(s);
    }
};
}  // namespace

TEST_F(ViewsTest, SectionTitlesTakeTheirSpaceAboveTheirRows) {
    auto days = std::make_shared<Days>();
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 440});
    table->SetDataSource(days);
    table->ReloadData();
    EXPECT_DOUBLE_EQ(table->RectForRow({0, 0}).y, kTitledHeaderHeight);
    EXPECT_DOUBLE_EQ(table->RectForRow({2, 0}).y, 2 * kTitledHeaderHeight + 2 * 44);  // section 1: no title
    Strings shown;
    for (auto& v : table->Subviews())
        if (auto* h = dynamic_cast<TableHeaderLabel*>(v.get())) shown.push_back(h->Text());
    EXPECT_EQ(shown, (Strings{"day 0", "day 2"}));
    days->days.pop_back();
    table->ReloadData();  // titles follow the data, none left behind
    shown.clear();
    for (auto& v : table->Subviews())
        if (auto* h = dynamic_cast<TableHeaderLabel*>(v.get())) shown.push_back(h->Text());
    EXPECT_EQ(shown, (Strings{"day 0"}));
}

namespace {
class AlertLog : public AlertViewDelegate {
public:
    Strings log;
    void ClickedButtonAtIndex(AlertView& a, int i) override {
        log.push_back("click " + std::to_string(a.Tag()) + ":" + std::to_string(i));
    }
    void DidDismissWithButtonIndex(AlertView& a, int i) override {
        log.push_back("dismiss " + std::to_string(a.Tag()) + ":" + std::to_string(i));
    }
};
}  // namespace

TEST_F(ViewsTest, AlertsStackAndReportClicksThenDismissal) {
    auto d = std::make_shared<AlertLog>();
    auto a = std::make_shared<AlertView>("warm prompt", "Your_current_connection", d, "Cancel",
                                         Strings{"equipment_connected"});
    a->SetTag(120);
    EXPECT_EQ(a->CancelButtonIndex(), 0);
    EXPECT_EQ(a->ButtonTitle(1), "equipment_connected");
    auto b = std::make_shared<AlertView>("warning", "there is no internet", d, "", Strings{"OK"});
    b->SetTag(7);
    EXPECT_EQ(b->CancelButtonIndex(), -1);
    EXPECT_EQ(b->ButtonTitle(0), "OK");
    a->Show();
    b->Show();
    EXPECT_EQ(TopAlert(), b);
    b->PressButton(0);
    EXPECT_EQ(TopAlert(), a);
    EXPECT_EQ(d->log, (Strings{"click 7:0"}));
    Clock().Advance(kTransitionMs);
    EXPECT_EQ(d->log, (Strings{"click 7:0", "dismiss 7:0"}));
    a->PressButton(5);  // no such button
    EXPECT_TRUE(a->IsVisible());
    auto frames = a->ButtonFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_LT(frames[0].x, frames[1].x);  // two buttons side by side
    a->DismissWithClickedButtonIndex(0, false);
    Clock().RunUntilIdle();
    EXPECT_EQ(d->log.back(), "dismiss 120:0");
    EXPECT_EQ(TopAlert(), nullptr);
}

TEST_F(ViewsTest, ProgressIndicatorMasksAndTimedMessages) {
    ProgressHud& h = ProgressHud::Shared();
    h.Show("Logouting", HudMask::None);
    EXPECT_TRUE(h.IsVisible());
    EXPECT_FALSE(h.BlocksTouches());
    h.Show("", HudMask::Black);
    EXPECT_TRUE(h.BlocksTouches());
    h.Dismiss();
    EXPECT_FALSE(h.IsVisible());

    h.ShowError("NO_picture", 1000);
    Clock().Advance(999);
    EXPECT_TRUE(h.IsVisible());
    EXPECT_EQ(h.GetKind(), HudKind::Error);
    Clock().Advance(1);
    EXPECT_FALSE(h.IsVisible());

    h.ShowSuccess("ok");  // 1.5 s
    Clock().Advance(1000);
    h.Show("busy", HudMask::Clear);  // the old timer must not hide this one
    Clock().Advance(5000);
    EXPECT_TRUE(h.IsVisible());
    EXPECT_EQ(h.Status(), "busy");
    EXPECT_EQ(ProgressHud::DisplayMs(std::string(50, 'x')), 3500);

    // Every timed message is listed after it went, numbered; a progress
    // text is not; the oldest go once more than the list keeps were shown.
    auto statuses = [&] {
        std::vector<std::pair<int64_t, std::string>> out;
        const PValue notices = h.DescribeNotices();
        for (const PValue& n : notices.AsArray())
            out.emplace_back(n.Find("n")->AsInt(),
                             n.Find("kind")->AsString() + " " + n.Find("status")->AsString());
        return out;
    };
    using Shown = std::vector<std::pair<int64_t, std::string>>;
    EXPECT_EQ(statuses(), (Shown{{1, "error NO_picture"}, {2, "success ok"}}));
    for (size_t i = 0; i < ProgressHud::kNoticesKept; ++i) {
        std::string text(1, 's');
        text += std::to_string(i);
        h.ShowSuccess(text, 10);
    }
    Clock().Advance(10);
    const auto kept = statuses();
    ASSERT_EQ(kept.size(), ProgressHud::kNoticesKept);
    EXPECT_EQ(kept.front(), (std::pair<int64_t, std::string>{3, "success s0"}));
    EXPECT_EQ(kept.back().first, int64_t(2 + ProgressHud::kNoticesKept));
}

namespace {
class LifeLog : public ApplicationDelegate {
public:
    Strings log;
    bool DidFinishLaunching(const PValue::Dict&) override {
        log.push_back("launch");
        return true;
    }
    void DidBecomeActive() override { log.push_back("active"); }
    void WillResignActive() override { log.push_back("resign"); }
    void DidEnterBackground() override { log.push_back("background"); }
    void WillEnterForeground() override { log.push_back("foreground"); }
    void DidRegisterForRemoteNotifications(const std::string& t) override { log.push_back("token " + t); }
    void DidFailToRegisterForRemoteNotifications(const std::string&) override {
        log.push_back("token failed");
    }
    void DidReceiveRemoteNotification(const PValue::Dict& p, std::function<void(int)> done) override {
        log.push_back("push " + p.at("aps").Find("alert")->AsString());
        done(0);
    }
};
}  // namespace

TEST_F(ViewsTest, ApplicationLifeCycleCallsTheDelegateThenNotifies) {
    auto d = std::make_shared<LifeLog>();
    Application& app = Application::Shared();
    app.SetDelegate(d);
    for (const char* n :
         {kAppWillResignActive, kAppDidEnterBackground, kAppWillEnterForeground, kAppDidBecomeActive})
        NotificationCenter::Default().AddObserver(
            this, n, [d, n](const Notification&) { d->log.push_back(std::string("n:") + n); });
    app.Launch();
    app.EnterBackground();
    app.EnterBackground();  // already there
    app.EnterForeground();
    EXPECT_EQ(d->log, (Strings{"launch", "active", "n:" + std::string(kAppDidBecomeActive), "resign",
                               "n:" + std::string(kAppWillResignActive), "background",
                               "n:" + std::string(kAppDidEnterBackground), "foreground",
                               "n:" + std::string(kAppWillEnterForeground), "active",
                               "n:" + std::string(kAppDidBecomeActive)}));
    d->log.clear();
    app.RegisterForRemoteNotifications();
    Clock().RunUntilIdle();
    app.SetPushToken(std::string("\x01\x02", 2));
    app.RegisterForRemoteNotifications();
    Clock().RunUntilIdle();
    int result = -1;
    app.DeliverRemoteNotification({{"aps", PValue(PValue::Dict{{"alert", "Motion"}})}},
                                  [&](int r) { result = r; });
    EXPECT_EQ(d->log, (Strings{"token failed", std::string("token \x01\x02", 8), "push Motion"}));
    EXPECT_EQ(result, 0);
    app.SetBadge(3);
    app.OpenURL("https://example.invalid/");
    EXPECT_EQ(app.Badge(), 3);
    EXPECT_EQ(app.OpenedURLs(), (Strings{"https://example.invalid/"}));
    NotificationCenter::Default().RemoveObserver(this);
}

TEST_F(ViewsTest, NetworkFactsChangeOnTheMainLoopAndNotifyForNetworkChanges) {
    NetworkFacts& net = NetworkFacts::Current();
    int changes = 0;
    NotificationCenter::Default().AddObserver(this, kReachabilityChanged,
                                              [&](const Notification&) { changes++; });
    net.Change([](NetFacts& f) { f.ssid = "zvjp_mov_1"; });
    EXPECT_EQ(net.Get().ssid, "");  // not before the loop turns
    Clock().RunUntilIdle();
    EXPECT_EQ(net.Get().ssid, "zvjp_mov_1");
    EXPECT_EQ(changes, 1);
    net.Change([](NetFacts& f) { f.machine = "iPhone8,2"; });
    net.Change([](NetFacts& f) { f.ssid = "zvjp_mov_1"; });  // same value
    Clock().RunUntilIdle();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(net.Get().machine, "iPhone8,2");

    struct Case {
        PValue v;
        bool ok;
    } cases[] = {
        {PValue(
             PValue::Dict{{"ssid", "Home"}, {"dataNetworkType", 3}, {"reachability", 6}, {"hostStatus", 2}}),
         true},
        {PValue(PValue::Dict{{"hostStatus", 3}}), false},
        {PValue(PValue::Dict{{"dataNetworkType", -1}}), false},
        {PValue(PValue::Dict{{"ssid", 5}}), false},
        {PValue(PValue::Dict{{"ssid", std::string(300, 'a')}}), false},
        {PValue(PValue::Dict{{"unknown", 1}}), false},
        {PValue("text"), false},
    };
    for (auto& c : cases) {
        NetFacts f;
        std::string error;
        EXPECT_EQ(NetworkFacts::FromValue(c.v, f, &error), c.ok) << error;
        EXPECT_EQ(error.empty(), c.ok);
    }
    NotificationCenter::Default().RemoveObserver(this);
}

namespace {

// A control that takes touches only on its left half and ends tracking when
// the finger goes above it.
class HalfControl : public Control {
public:
    using Control::Control;
    bool BeginTracking(Point p) override {
        log.push_back("begin");
        return p.x < Bounds().width / 2;
    }
    bool ContinueTracking(Point p) override {
        log.push_back("move");
        return p.y >= 0;
    }
    void EndTracking(Point) override { log.push_back("end"); }
    void CancelTracking() override { log.push_back("cancel"); }
    Strings log;
};

class PageLog : public ScrollViewDelegate {
public:
    void WillBeginDragging(ScrollView&) override { log.push_back("drag"); }
    void DidEndDragging(ScrollView& s, bool) override { log.push_back("lift " + X(s)); }
    void DidEndDecelerating(ScrollView& s) override { log.push_back("rest " + X(s)); }
    void DidEndScrollingAnimation(ScrollView& s) override { log.push_back("animated " + X(s)); }
    static std::string X(ScrollView& s) { return std::to_string(int(s.ContentOffset().x)); }
    Strings log;
};

}  // namespace

TEST_F(ViewsTest, TouchPathsGoToATrackingControlOrOnToThePagedScrollViewBehindIt) {
    auto window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
    auto vc = std::make_shared<ViewController>();
    window->SetRootViewController(vc);
    window->MakeKeyAndVisible();
    auto scroll = std::make_shared<ScrollView>(Rect{0, 100, 320, 200});
    scroll->SetContentSize({960, 0});
    scroll->SetPagingEnabled(true);
    auto pages = std::make_shared<PageLog>();
    scroll->SetDelegate(pages);
    auto control = std::make_shared<HalfControl>(Rect{20, 20, 100, 100});  // window (20..120, 120..220)
    Strings events;
    control->AddAction(kTouchDown, [&](Control&) { events.push_back("down"); });
    control->AddAction(kTouchUpInside, [&](Control&) { events.push_back("up inside"); });
    scroll->AddSubview(control);
    vc->GetView()->AddSubview(scroll);

    // Tracked to the end, lifting inside.
    EXPECT_EQ(DeliverTouchPath({{30, 130}, {60, 150}, {90, 160}}).get(), control.get());
    EXPECT_EQ(control->log, (Strings{"begin", "move", "move", "end"}));
    EXPECT_EQ(events, (Strings{"down", "up inside"}));
    // Tracking that ends early: cancelled, no up-inside.
    control->log.clear();
    events.clear();
    EXPECT_EQ(DeliverTouchPath({{30, 130}, {40, 110}, {50, 140}}).get(), control.get());
    EXPECT_EQ(control->log, (Strings{"begin", "move", "cancel"}));
    EXPECT_EQ(events, (Strings{"down"}));
    EXPECT_FALSE(control->Tracking());

    // Refused on the right half: the scroll view behind it takes the finger
    // and settles on the nearest page once the content comes to rest.
    control->log.clear();
    events.clear();
    EXPECT_EQ(DeliverTouchPath({{100, 130}, {40, 130}, {-80, 135}}).get(), scroll.get());
    EXPECT_EQ(control->log, (Strings{"begin"}));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(scroll->ContentOffset().x, 320);  // 180 moved: nearer page 2
    EXPECT_EQ(scroll->ContentOffset().y, 0);    // no vertical content
    EXPECT_EQ(pages->log, (Strings{"drag", "lift 180"}));
    Clock().Advance(ScrollView::kSettleMs);
    EXPECT_EQ(pages->log, (Strings{"drag", "lift 180", "rest 320"}));
    // A short move stays on the page; the content never leaves its size.
    EXPECT_EQ(DeliverTouchPath({{200, 250}, {300, 250}}).get(), scroll.get());
    EXPECT_EQ(scroll->ContentOffset().x, 320);
    DeliverTouchPath({{300, 250}, {-900, 250}});
    EXPECT_EQ(scroll->ContentOffset().x, 640);
    // A drag while disabled does not move it.
    scroll->SetScrollEnabled(false);
    EXPECT_EQ(DeliverTouchPath({{200, 250}, {300, 250}}), nullptr);
    EXPECT_EQ(scroll->ContentOffset().x, 640);
    // An animated offset reports its end; a drag before that end cancels the report.
    pages->log.clear();
    scroll->SetScrollEnabled(true);
    scroll->SetContentOffset({0, 0}, true);
    EXPECT_EQ(scroll->ContentOffset().x, 0);
    Clock().Advance(ScrollView::kSettleMs);
    scroll->SetContentOffset({320, 0}, true);
    DeliverTouchPath({{200, 250}});
    Clock().Advance(ScrollView::kSettleMs);
    EXPECT_EQ(pages->log, (Strings{"animated 0", "drag", "lift 320", "rest 320"}));
}

namespace {

class TapCounter : public View {
public:
    using View::View;
    void Tap(Point) override { taps++; }
    int taps = 0;
};

class ResponderLog : public TouchResponder {
public:
    bool TouchesBegan(View&, Point p) override { return Add("began", p), true; }
    void TouchesMoved(View&, Point p) override { Add("moved", p); }
    void TouchesEnded(View&, Point p) override { Add("ended", p); }
    void TouchesCancelled(View&, Point p) override { Add("cancelled", p); }
    void Add(const char* what, Point p) {
        log.push_back(std::string(what) + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
    Strings log;
};

}  // namespace

namespace {
// Rows with a button each whose tag is its row, set as the row is built.
class ButtonRows : public TableViewDataSource {
public:
    Strings pressed;
    int NumberOfRows(TableView&, int) override { return 8; }
    std::shared_ptr<TableViewCell> CellForRow(TableView& t, IndexPath p) override {
        auto c = t.DequeueReusableCell("cell");
        const auto& inside = c->ContentView()->Subviews();
        auto b = inside.empty() ? nullptr : std::dynamic_pointer_cast<Button>(inside.front());
        if (!b) {
            b = std::make_shared<Button>(Rect{220, 0, 100, 44});
            b->AddAction(kTouchUpInside, [this](Control& c) { pressed.push_back(std::to_string(c.Tag())); });
            c->ContentView()->AddSubview(b);
        }
        b->SetTag(p.row);
        return c;
    }
};
}  // namespace

// A reload that keeps the rows keeps each row's cell: a finger that went
// down on a row's button before the list reloaded (a download list
// reloading as a download starts) lifts on that same button in that row,
// and its action runs for that row. Before, every reload handed the cells
// out in reverse order: the button had moved to another row when the
// finger lifted, and the tap was lost.
TEST_F(ViewsTest, AReloadKeepsEachRowsCellSoATouchOnItsButtonSurvives) {
    auto window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
    auto vc = std::make_shared<ViewController>();
    window->SetRootViewController(vc);
    window->MakeKeyAndVisible();
    auto rows = std::make_shared<ButtonRows>();
    auto table = std::make_shared<TableView>(Rect{0, 100, 320, 300});
    table->SetRowHeight(44);
    table->RegisterCell("cell", [](const std::string& id) { return std::make_shared<TableViewCell>(id); });
    table->SetDataSource(rows);
    vc->GetView()->AddSubview(table);
    table->ReloadData();
    std::vector<TableViewCell*> before;
    for (int r = 0; r < 7; r++) before.push_back(table->CellForRow({0, r}).get());
    table->ReloadData();
    table->ReloadRows({{0, 1}, {0, 3}});
    for (int r = 0; r < 7; r++)
        EXPECT_EQ(table->CellForRow({0, r}).get(), before[static_cast<size_t>(r)]) << r;

    // Down on row 1's button, a reload (and one of rows 1 and 2), then up.
    const Point onRow1{270, 100 + 44 + 22};
    EXPECT_EQ(DeliverTouch(TouchPhase::Began, {onRow1}).how, "control");
    table->ReloadData();
    table->ReloadRows({{0, 2}, {0, 1}});
    EXPECT_EQ(DeliverTouch(TouchPhase::Ended, {onRow1}).how, "control");
    EXPECT_EQ(rows->pressed, (Strings{"1"}));
}

// Touches in phases: a control hears touch down when the finger goes down
// and touch up inside, outside or cancel when it ends; elsewhere a finger
// that stays put is a tap of the hit view, and one that moves goes, from its
// first point, to the screen that answers its view's touches; two fingers
// go to the pinch recogniser, whose scale is their distance over the first.
TEST_F(ViewsTest, TouchPhasesReachControlsTapsScreensAndThePinch) {
    auto window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
    auto vc = std::make_shared<ViewController>();
    window->SetRootViewController(vc);
    window->MakeKeyAndVisible();
    auto root = vc->GetView();
    auto button = std::make_shared<Button>(Rect{20, 20, 100, 100});
    Strings events;
    for (auto [e, name] : {std::pair{kTouchDown, "down"}, std::pair{kTouchUpInside, "up inside"},
                           std::pair{kTouchUpOutside, "up outside"}, std::pair{kTouchCancel, "cancel"}})
        button->AddAction(e, [&events, name = name](Control&) { events.push_back(name); });
    root->AddSubview(button);
    auto sw = std::make_shared<Switch>(Rect{20, 140, 50, 30});
    root->AddSubview(sw);
    auto area = std::make_shared<TapCounter>(Rect{0, 200, 320, 300});
    root->AddSubview(area);
    auto screen = std::make_shared<ResponderLog>();
    SetTouchResponder(*root, screen);
    using P = TouchPhase;

    struct Step {
        P phase;
        std::vector<Point> points;
        const char* how;
    };
    auto run = [](const std::vector<Step>& steps) {
        for (auto& s : steps) EXPECT_EQ(DeliverTouch(s.phase, s.points).how, s.how);
    };
    // The button: down at once, then up inside or outside, or cancel.
    run({{P::Began, {{30, 30}}, "control"}});
    EXPECT_EQ(events, (Strings{"down"}));
    EXPECT_TRUE(button->Highlighted());
    run({{P::Moved, {{200, 30}}, "control"}, {P::Ended, {{200, 30}}, "control"}});
    run({{P::Began, {{30, 30}}, "control"}, {P::Ended, {{40, 40}}, "control"}});
    run({{P::Began, {{30, 30}}, "control"}, {P::Cancelled, {{30, 30}}, "control"}});
    EXPECT_EQ(events, (Strings{"down", "up outside", "down", "up inside", "down", "cancel"}));
    EXPECT_FALSE(button->Highlighted());
    EXPECT_FALSE(TouchIsDown());
    // A control acting on whole taps gets a tap.
    run({{P::Began, {{30, 150}}, "none"}, {P::Ended, {{31, 151}}, "tap"}});
    EXPECT_TRUE(sw->On());
    // A finger that stays within the tap distance taps the hit view; the
    // screen hears nothing of it.
    run({{P::Began, {{100, 300}}, "none"},
         {P::Moved, {{103, 300}}, "none"},
         {P::Ended, {{103, 302}}, "tap"}});
    EXPECT_EQ(area->taps, 1);
    EXPECT_TRUE(screen->log.empty());
    // One that moves on goes to the screen from where it went down.
    run({{P::Began, {{100, 300}}, "none"},
         {P::Moved, {{100, 340}}, "touches"},
         {P::Ended, {{100, 360}}, "touches"},
         {P::Began, {{10, 400}}, "none"},
         {P::Ended, {{90, 400}}, "touches"},
         {P::Began, {{10, 400}}, "none"},
         {P::Moved, {{10, 450}}, "touches"},
         {P::Cancelled, {{10, 460}}, "touches"}});
    EXPECT_EQ(screen->log, (Strings{"began 100,300", "moved 100,340", "ended 100,360", "began 10,400",
                                    "ended 90,400", "began 10,400", "moved 10,450", "cancelled 10,450"}));
    EXPECT_EQ(area->taps, 1);
    // Phases without a touch down, and a second finger count, take nothing.
    run({{P::Ended, {{1, 1}}, "none"}, {P::Moved, {{1, 1}}, "none"}});

    // Two fingers: the pinch on the view under the first one.
    std::vector<std::pair<GestureState, double>> pinches;
    auto pinch = std::make_shared<PinchGestureRecognizer>([&](GestureRecognizer& g) {
        pinches.emplace_back(g.State(), static_cast<PinchGestureRecognizer&>(g).Scale());
    });
    AddGestureRecognizer(*area, pinch);
    EXPECT_EQ(pinch->GetView(), area.get());
    screen->log.clear();
    run({{P::Began, {{100, 300}, {200, 300}}, "gesture"},
         {P::Moved, {{100, 300}, {200, 300}}, "none"},
         {P::Moved, {{50, 300}, {250, 300}}, "none"},
         {P::Moved, {{75, 300}, {225, 300}}, "none"},
         {P::Moved, {{75, 300}}, "none"},
         {P::Ended, {{60, 300}, {260, 300}}, "gesture"}});
    using G = GestureState;
    EXPECT_EQ(pinches, (std::vector<std::pair<G, double>>{
                           {G::Began, 2}, {G::Changed, 1.5}, {G::Changed, 2}, {G::Ended, 2}}));
    EXPECT_TRUE(screen->log.empty());
    EXPECT_EQ(area->taps, 1);
    // Fingers that never moved apart: no pinch at all.
    pinches.clear();
    run({{P::Began, {{100, 300}, {200, 300}}, "gesture"}, {P::Ended, {{100, 300}, {200, 300}}, "gesture"}});
    EXPECT_TRUE(pinches.empty());
    EXPECT_EQ(pinch->State(), G::Possible);
}

// A scaled view's frame is the box around what it covers; setting the frame
// keeps the scale and places that box.
TEST_F(ViewsTest, FramesOfScaledViews) {
    auto v = std::make_shared<View>(Rect{0, 0, 100, 50});
    v->SetTransform(Transform::Identity().Scaled(2, 2));
    Rect f = v->Frame();
    EXPECT_EQ(f.x, -50);
    EXPECT_EQ(f.y, -25);
    EXPECT_EQ(f.width, 200);
    EXPECT_EQ(f.height, 100);
    v->SetFrame({-1, -30, 200, 100});
    EXPECT_EQ(v->Frame().x, -1);
    EXPECT_EQ(v->Frame().y, -30);
    EXPECT_EQ(v->Bounds().width, 100);
    EXPECT_EQ(v->GetTransform().a, 2);
    // Scales compose: the start's, then the pinch's.
    EXPECT_EQ(Transform::Scale(1.5, 1.5).Scaled(2, 2).a, 3);
}

// A view turned a quarter and then given the screen as its frame lies across
// the screen: its own size the screen's sides swapped, its frame the screen
// (a player turned to landscape this way fills the screen). A moved view's
// frame still places it.
TEST_F(ViewsTest, FramesOfTurnedViews) {
    for (double quarter : {M_PI / 2, -M_PI / 2}) {
        auto v = std::make_shared<View>(Rect{0, 64, 320, 240});
        v->SetTransform(Transform::Rotation(quarter));
        v->SetFrame({0, 0, 320, 568});
        EXPECT_NEAR(v->Bounds().width, 568, 1e-9);
        EXPECT_NEAR(v->Bounds().height, 320, 1e-9);
        const Rect f = v->Frame();
        EXPECT_NEAR(f.x, 0, 1e-9);
        EXPECT_NEAR(f.y, 0, 1e-9);
        EXPECT_NEAR(f.width, 320, 1e-9);
        EXPECT_NEAR(f.height, 568, 1e-9);
    }
    auto moved = std::make_shared<View>(Rect{0, 0, 100, 50});
    moved->SetTransform(Transform::Rotation(M_PI / 2).Concat(Transform::Translation(10, 20)));
    moved->SetFrame({0, 0, 50, 100});
    EXPECT_NEAR(moved->Frame().x, 0, 1e-9);
    EXPECT_NEAR(moved->Frame().y, 0, 1e-9);
    EXPECT_NEAR(moved->Bounds().width, 100, 1e-9);
}

// Tap recognisers count taps in a row; one that requires another to fail
// waits until that one gives up; at most one recognises a tap; long-press
// recognisers take a press.
TEST_F(ViewsTest, TapRecognisersWaitForTheOnesTheyRequireToFail) {
    auto window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
    auto vc = std::make_shared<ViewController>();
    window->SetRootViewController(vc);
    window->MakeKeyAndVisible();
    auto area = std::make_shared<View>(Rect{0, 100, 320, 200});
    auto inner = std::make_shared<Label>(Rect{10, 10, 50, 50});  // not touchable: taps hit the area
    area->AddSubview(inner);
    vc->GetView()->AddSubview(area);
    Strings log;
    auto single = std::make_shared<TapGestureRecognizer>(
        [&](GestureRecognizer& g) { log.push_back(std::string("single ") + GestureStateName(g.State())); });
    auto twice = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { log.push_back("double"); });
    twice->SetNumberOfTapsRequired(2);
    single->RequireGestureRecognizerToFail(twice);
    AddGestureRecognizer(*area, single);
    AddGestureRecognizer(*area, twice);
    const int64_t gap = TapGestureRecognizer::kMultiTapMs;
    auto tap = [&] {
        DeliverTouch(TouchPhase::Began, {{30, 130}});
        return DeliverTouch(TouchPhase::Ended, {{30, 130}});
    };
    EXPECT_EQ(tap().how, "tap");
    EXPECT_TRUE(log.empty());
    Clock().Advance(gap - 1);
    EXPECT_TRUE(log.empty());
    Clock().Advance(1);
    EXPECT_EQ(log, Strings{"single ended"});
    log.clear();
    tap();
    Clock().Advance(gap - 1);
    tap();
    Clock().Advance(3 * gap);
    EXPECT_EQ(log, Strings{"double"});
    // Too slow for a double tap: two single taps.
    log.clear();
    tap();
    Clock().Advance(gap);
    tap();
    Clock().Advance(gap);
    EXPECT_EQ(log, (Strings{"single ended", "single ended"}));
    // A disabled double tap is not waited on; the endpoint's tap (View::Tap) reaches them too.
    log.clear();
    twice->SetEnabled(false);
    area->Tap({30, 30});
    EXPECT_EQ(log, Strings{"single ended"});
    // Two single-tap recognisers of one view: one takes the tap.
    log.clear();
    twice->SetEnabled(true);
    auto other = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { log.push_back("other"); });
    auto plain = std::make_shared<View>(Rect{0, 320, 320, 100});
    vc->GetView()->AddSubview(plain);
    AddGestureRecognizer(*plain, other);
    AddGestureRecognizer(
        *plain, std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { log.push_back("second"); }));
    plain->Tap({5, 5});
    plain->Tap({5, 5});
    EXPECT_EQ(log, (Strings{"other", "other"}));
    // Long press.
    log.clear();
    AddGestureRecognizer(*plain, std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& g) {
        log.push_back(std::string("press ") + GestureStateName(g.State()));
    }));
    EXPECT_EQ(DeliverLongPress({50, 350}).get(), plain.get());
    EXPECT_EQ(log, (Strings{"press began", "press ended"}));
}

class OffsetLog : public ScrollViewDelegate {
public:
    std::vector<double> seen;
    std::function<void(ScrollView&)> onScroll;
    Strings ends;
    void DidScroll(ScrollView& s) override {
        seen.push_back(s.ContentOffset().x);
        if (onScroll) onScroll(s);
    }
    void DidEndDragging(ScrollView&, bool) override { ends.push_back("drag"); }
    void DidEndDecelerating(ScrollView&) override { ends.push_back("decelerate"); }
    void DidEndScrollingAnimation(ScrollView&) override { ends.push_back("animation"); }
};

// An offset set by code is reported like a drag's, once per change (a
// handler that sets it again is not told again); a scroll view asked to
// overshoot follows a drag past its edges by half and comes back on lifting.
TEST_F(ViewsTest, SetOffsetsReportOncePerChangeAndDragsPullPastTheEdges) {
    auto window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
    auto vc = std::make_shared<ViewController>();
    window->SetRootViewController(vc);
    window->MakeKeyAndVisible();
    auto sv = std::make_shared<ScrollView>(Rect{0, 100, 100, 30});
    sv->SetContentSize({300, 30});
    vc->GetView()->AddSubview(sv);
    auto log = std::make_shared<OffsetLog>();
    sv->SetDelegate(log);
    // The handler snaps every offset to a multiple of 50.
    log->onScroll = [](ScrollView& s) { s.SetContentOffset({std::round(s.ContentOffset().x / 50) * 50, 0}); };
    sv->SetContentOffset({70, 0}, true);
    EXPECT_EQ(log->seen, (std::vector<double>{70, 50}));
    Clock().Advance(ScrollView::kSettleMs);
    EXPECT_EQ(log->ends, Strings{"animation"});
    // A handler that keeps changing the offset is cut off.
    log->seen.clear();
    log->onScroll = [](ScrollView& s) { s.SetContentOffset({s.ContentOffset().x + 1, 0}); };
    sv->SetContentOffset({0, 0});
    EXPECT_EQ(log->seen.size(), 8u);
    log->onScroll = nullptr;

    // Without overshooting a drag stays within the content.
    sv->SetContentOffset({0, 0});
    log->seen.clear();
    log->ends.clear();
    sv->DragTo({-40, 0}, 2);
    EXPECT_EQ(sv->ContentOffset().x, 0);
    sv->SetOvershootsWhileDragging(true);
    sv->DragTo({-40, 0}, 2, true);  // held
    EXPECT_EQ(sv->ContentOffset().x, -40);
    sv->TouchesEnded({130, 115});  // where the finger is
    EXPECT_EQ(sv->ContentOffset().x, 0) << "back at the edge";
    sv->DragTo({260, 0}, 4);
    EXPECT_EQ(log->seen.back(), 200);
    EXPECT_EQ(*std::max_element(log->seen.begin(), log->seen.end()), 260);
    Clock().Advance(ScrollView::kSettleMs);
    EXPECT_EQ(log->ends.back(), "decelerate");
    // Without bounces, or along an axis whose content fits, no pull.
    sv->SetBounces(false);
    sv->DragTo({400, 0});
    EXPECT_EQ(*std::max_element(log->seen.begin(), log->seen.end()), 260);
    sv->SetBounces(true);
    sv->DragTo({200, -30}, 1, true);
    EXPECT_EQ(sv->ContentOffset().y, 0);
    sv->TouchesEnded({50, 175});
}

class ZoomDelegate : public ScrollViewDelegate {
public:
    std::shared_ptr<View> target;
    std::vector<double> zooms;
    View* ViewForZooming(ScrollView&) override { return target.get(); }
    void DidZoom(ScrollView& s) override { zooms.push_back(s.ZoomScale()); }
};

// A pinch zooms the delegate's view within the range; set scales are
// clamped; a view without a range or a zoom target does not zoom; the dump
// tells the zoom and the application's idle-timer flag.
TEST_F(ViewsTest, APinchZoomsAScrollViewWithinItsRange) {
    auto window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
    auto vc = std::make_shared<ViewController>();
    window->SetRootViewController(vc);
    window->MakeKeyAndVisible();
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, kScreenWidth, 400});
    auto delegate = std::make_shared<ZoomDelegate>();
    delegate->target = std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, 300});
    scroll->AddSubview(delegate->target);
    scroll->SetDelegate(delegate);
    vc->GetView()->AddSubview(scroll);
    using P = TouchPhase;
    // No range yet: two fingers do nothing.
    EXPECT_EQ(DeliverTouch(P::Began, {{100, 200}, {200, 200}}).how, "none");
    DeliverTouch(P::Ended, {{50, 200}, {250, 200}});
    EXPECT_TRUE(delegate->zooms.empty());
    EXPECT_FALSE(DumpView(*scroll).Find("zoomScale"));

    scroll->SetMinimumZoomScale(0.75);
    scroll->SetMaximumZoomScale(2.5);
    EXPECT_EQ(DeliverTouch(P::Began, {{100, 200}, {200, 200}}).how, "gesture");
    DeliverTouch(P::Moved, {{50, 200}, {250, 200}});  // twice as far apart
    EXPECT_DOUBLE_EQ(scroll->ZoomScale(), 2);
    EXPECT_DOUBLE_EQ(delegate->target->GetTransform().a, 2);
    DeliverTouch(P::Moved, {{0, 200}, {300, 200}});  // 3: held at the maximum
    DeliverTouch(P::Ended, {{0, 200}, {300, 200}});
    EXPECT_DOUBLE_EQ(scroll->ZoomScale(), 2.5);
    // The next pinch starts from the zoom it finds.
    DeliverTouch(P::Began, {{100, 200}, {300, 200}});
    DeliverTouch(P::Moved, {{150, 200}, {250, 200}});  // half: 1.25
    DeliverTouch(P::Ended, {{150, 200}, {250, 200}});
    EXPECT_DOUBLE_EQ(scroll->ZoomScale(), 1.25);
    struct Case {
        double asked, got;
    } cases[] = {{0.5, 0.75}, {1.0, 1.0}, {9, 2.5}};
    for (const Case& c : cases) {
        scroll->SetZoomScale(c.asked);
        EXPECT_DOUBLE_EQ(scroll->ZoomScale(), c.got);
    }
    EXPECT_EQ(delegate->zooms, (std::vector<double>{2, 2.5, 1.25, 0.75, 1.0, 2.5}));
    EXPECT_EQ(DumpView(*scroll).Find("zoomScale")->AsReal(), 2.5);

    EXPECT_FALSE(DumpScreen().Find("app")->Find("idleTimerDisabled")->AsBool());
    Application::Shared().SetIdleTimerDisabled(true);
    EXPECT_TRUE(DumpScreen().Find("app")->Find("idleTimerDisabled")->AsBool());
    Application::Shared().SetIdleTimerDisabled(false);
}

class PressTarget : public View, public LongPressTarget {
public:
    using View::View;
    std::vector<Point> presses;
    int taps = 0;
    void LongPressBegan(Point p) override { presses.push_back(p); }
    void Tap(Point) override { taps++; }
};

// A finger held still for a second is one long press of the target under
// it (no tap when it lifts); a finger lifted sooner taps; one that moves
// away first scrolls or drags, never presses.
TEST_F(ViewsTest, AFingerHeldStillForASecondIsOneLongPress) {
    auto window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
    auto vc = std::make_shared<ViewController>();
    window->SetRootViewController(vc);
    window->MakeKeyAndVisible();
    auto target = std::make_shared<PressTarget>(Rect{0, 100, 300, 300});
    auto inner = std::make_shared<View>(Rect{10, 10, 50, 50});
    target->AddSubview(inner);
    vc->GetView()->AddSubview(target);
    using P = TouchPhase;
    struct Case {
        int64_t holdMs;
        Point moveTo;
        size_t presses;
        int taps;
    } cases[] = {
        {kLongPressMs - 1, {20, 120}, 0, 1},  // lifted before the second: a tap
        {kLongPressMs, {20, 120}, 1, 0},      // held: one press, no tap
        {3 * kLongPressMs, {22, 121}, 1, 0},  // held longer, a small shake: still one
        {kLongPressMs, {80, 200}, 0, 0},      // moved away first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holdMs);
        target->presses.clear();
        target->taps = 0;
        DeliverTouch(P::Began, {{20, 120}});
        DeliverTouch(P::Moved, {c.moveTo});
        Clock().Advance(c.holdMs);
        DeliverTouch(P::Ended, {c.moveTo});
        Clock().Advance(2 * kLongPressMs);
        EXPECT_EQ(target->presses.size(), c.presses);
        if (!target->presses.empty()) {
            EXPECT_EQ(target->presses[0].x, 20);
            EXPECT_EQ(target->presses[0].y, 20);
        }
        EXPECT_EQ(target->taps, c.taps);
    }
}
