// The custom alert: layout of the box through the platform's view dump,
// touches inside and outside the box, the order of confirm and cancel
// callbacks, the check box and dismissal, on the manual clock.
#include "ShellFixture.h"
#include "app/shell/common/MZ_PRPB_AlertView.h"
#include "platform/Application.h"
#include "platform/Dump.h"
#include "platform/Views.h"

namespace {

using platform::PValue;
using platform::Rect;

constexpr double kW = platform::kScreenWidth;
constexpr double kH = platform::kScreenHeight;
// Width of the alert's box, four fifths of the screen. Expected frames are written in terms of it,
// so they follow the screen size: on a screen 320 wide the box would be 256 wide with a margin of
// 32 on each side.
constexpr double kC = 0.8 * kW;

// Gives x, y, width and height in that order, so index 2 is a width and index 3 a height in the
// tests below. The node must carry a frame; the lookup is dereferenced unchecked.
std::vector<double> FrameOf(const PValue& node) {
    std::vector<double> f;
    for (const PValue& x : node.Find("frame")->AsArray()) f.push_back(x.AsReal());
    return f;
}

// The tolerance absorbs rounding in sums such as (kW - kC) / 2. A wrong size ends this helper
// before it indexes past the end, but the calling test carries on with the failure recorded.
void ExpectFrame(const PValue& node, std::vector<double> want) {
    const std::vector<double> got = FrameOf(node);
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

// Searches depth first, a node before its children, and stops at the first match. The result
// points into the caller's tree, so that tree must outlive it; null means no node of that kind.
const PValue* FindKind(const PValue& node, const std::string& kind) {
    if (node.Find("kind")->AsString() == kind) return &node;
    if (const PValue* c = node.Find("children"))
        for (const PValue& child : c->AsArray())
            if (const PValue* hit = FindKind(child, kind)) return hit;
    return nullptr;
}

// Returns a copy, so the parts stay usable after a temporary such as BoxNode() is gone. A node
// without children gives an empty vector, whose size the tests can check before indexing.
std::vector<PValue> Children(const PValue& node) {
    const PValue* c = node.Find("children");
    return c ? c->AsArray() : std::vector<PValue>{};
}

// Implements both delegate interfaces and writes to the same log as the tests' blocks, so one
// vector shows the relative order of all callbacks. The log is borrowed and must outlive this
// object.
class Recording : public MZ_PRPB_AlertView_Delegate, public MZ_Timer_AlertView_Delegate {
public:
    explicit Recording(std::vector<std::string>* log) : log_(log) {}
    void btnClickedWithBoolValueIfSelected(bool s) override {
        log_->push_back(std::string("delegate ") + B(s));
    }
    void btnClickedWithBoolValueIfSelectedAndOperation(bool s, bool op) override {
        log_->push_back(std::string("cancel ") + B(s) + " " + B(op));
    }
    void btnClickedWithTimerValueIfSelected(bool s) override {
        log_->push_back(std::string("timer ") + B(s));
    }
    static const char* B(bool b) { return b ? "YES" : "NO"; }

private:
    std::vector<std::string>* log_;
};

class CustomAlert : public shell_test::ShellTest {
protected:
    // The base SetUp has to run first: it creates the platform and the scratch folder that
    // LoadLanguage writes to. The button texts differ from their keys, so a title of "Sure" proves
    // that the table was consulted for "OK".
    void SetUp() override {
        ShellTest::SetUp();
        LoadLanguage("OK=Sure\nCancel=Back\nStop_Operation=Stop it\n");
        window_ = std::make_shared<platform::Window>(Rect{0, 0, kW, kH});
        window_->MakeKeyAndVisible();
        // Fills the whole window beneath the alert, so a touch that the alert lets through is
        // counted here wherever it lands.
        behind_ = std::make_shared<platform::Button>(Rect{0, 0, kW, kH});
        behind_->AddAction(platform::kTouchUpInside, [this](platform::Control&) { behindTaps_++; });
        window_->AddSubview(behind_);
    }
    // Shows a configured alert and runs the display pass.
    std::shared_ptr<MZ_PRPB_AlertView> Show(std::optional<std::string> title,
                                            std::optional<std::string> content,
                                            std::optional<std::string> tips, int64_t buttons) {
        // The starting frame is arbitrary. OneButtonBoxFitsTheMessage expects the alert at the
        // window's full size, which shows that displaying it replaces this frame.
        auto a = MZ_PRPB_AlertView::initWithFrame({1, 2, 3, 4});
        a->initWithTitle(std::move(title), std::move(content), std::move(tips), buttons);
        a->myShowInView(*window_);
        clock_->RunUntilIdle();
        return a;
    }
    // Takes a fresh dump on each call, so a test sees the current state, and copies the node
    // because the dump is local. With no alert in the window the result is a None value, which the
    // tests use as the sign of dismissal.
    PValue AlertNode() {
        const PValue dump = platform::DumpView(*window_);
        const PValue* n = FindKind(dump, "MZ_PRPB_AlertView");
        return n ? *n : PValue();
    }
    // The box is the alert's first child. at() throws when there is none, so call this only while
    // an alert is shown and laid out.
    PValue BoxNode() { return Children(AlertNode()).at(0); }
    // A tap at a window point, as the control endpoint makes it.
    void TapAt(double x, double y) {
        // Hit testing picks the view as a real touch would, so overlap counts; Tap then wants the
        // point in that view's own coordinates. A point that hits nothing is ignored.
        platform::View* v = window_->HitTest({x, y});
        if (v) v->Tap(v->ConvertFromWindow({x, y}));
    }

    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<platform::Button> behind_;
    int behindTaps_ = 0;
};

TEST_F(CustomAlert, OneButtonBoxFitsTheMessage) {
    const std::string msg = "A new firmware version is available for this device. Upgrade now?";
    Show(std::string("Upgrade"), msg, std::nullopt, 1);
    const PValue alert = AlertNode();
    ExpectFrame(alert, {0, 0, kW, kH});
    EXPECT_EQ(alert.Find("bg")->AsString(), platform::Color::RGB(224, 224, 224, 0.6).Hex());

    const double h = platform::MeasureText(msg, platform::Font::System(12), kC - 10, 200).height;
    ASSERT_GT(h, 20);  // it wraps
    const PValue box = BoxNode();
    // The height adds up from the parts: 30 for the title, h for the message, a gap of 55 and 40
    // for the button. With h = 45 the box is 170 high and its button starts at 130.
    ExpectFrame(box, {(kW - kC) / 2, (kH - (h + 125)) / 2, kC, h + 125});
    EXPECT_EQ(box.Find("borderColor")->AsString(), platform::Color::RGB(251, 123, 126).Hex());
    EXPECT_EQ(box.Find("radius")->AsReal(), 5);

    auto parts = Children(box);
    ASSERT_EQ(parts.size(), 3u);  // title, message, confirm
    EXPECT_EQ(parts[0].Find("text")->AsString(), "Upgrade");
    ExpectFrame(parts[0], {0, 0, kC, 30});
    EXPECT_EQ(parts[1].Find("text")->AsString(), msg);
    ExpectFrame(parts[1], {5, 30, kC - 10, h});
    EXPECT_EQ(parts[1].Find("lines")->AsInt(), 0);
    EXPECT_EQ(parts[2].Find("kind")->AsString(), "Button");
    EXPECT_EQ(parts[2].Find("title")->AsString(), "Sure");
    ExpectFrame(parts[2], {0, h + 85, kC, 40});
}

TEST_F(CustomAlert, BoxSizes) {
    // No message: 95 high.
    auto a = Show(std::nullopt, std::nullopt, std::nullopt, 1);
    // Not the message formula with h = 0, which would give 125: without a message the buttons
    // start at 55 and are 40 high.
    EXPECT_EQ(FrameOf(BoxNode())[3], 95);
    // The alert has to be gone before the next Show, since AlertNode finds just the first one.
    // Dismissal takes effect without running the clock.
    a->myDismiss();
    EXPECT_TRUE(AlertNode().IsNone());

    // A long message is measured at most 200 high.
    a = Show(std::nullopt, std::string(4000, 'w') + " end", std::nullopt, 1);
    const double h =
        platform::MeasureText(std::string(4000, 'w') + " end", platform::Font::System(12), kC - 10, 200)
            .height;
    EXPECT_LE(h, 200);
    EXPECT_NEAR(FrameOf(BoxNode())[3], h + 125, 1e-9);
    a->myDismiss();

    // Neither one nor two buttons: no buttons, the box keeps its size.
    a = Show(std::string("T"), std::nullopt, std::nullopt, 3);
    auto parts = Children(BoxNode());
    // The title alone is left; a button count of 3 adds neither confirm nor cancel, and the box's
    // width stays 0.
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(FrameOf(BoxNode())[2], 0);
}

// Without a tip the left button takes the "Cancel" text; with one it takes "Stop_Operation". The
// tip's two views come first among the children, which shifts the button indexes by two.
TEST_F(CustomAlert, TwoButtonsNameTheLeftOneByTheTip) {
    auto a = Show(std::nullopt, std::nullopt, std::nullopt, 2);
    auto parts = Children(BoxNode());
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].Find("title")->AsString(), "Back");
    ExpectFrame(parts[0], {0, 55, kC / 2, 40});
    EXPECT_EQ(parts[1].Find("title")->AsString(), "Sure");
    ExpectFrame(parts[1], {kC / 2, 55, kC / 2, 40});
    // Centred on the seam between the buttons: with kC = 256 it runs from 127.5 to 128.5.
    ExpectFrame(parts[2], {kC / 2 - 0.5, 55, 1, 40});  // divider
    EXPECT_EQ(parts[2].Find("bg")->AsString(), platform::Color::White().Hex());
    a->myDismiss();

    Show(std::nullopt, std::nullopt, std::string("Do not ask again"), 2);
    parts = Children(BoxNode());
    ASSERT_EQ(parts.size(), 5u);  // check box, tip, cancel, confirm, divider
    EXPECT_EQ(parts[0].Find("backgroundImage")->AsString(), "MZ_Login_Unselected.png");
    ExpectFrame(parts[0], {10, 15, 30, 30});
    EXPECT_EQ(parts[1].Find("text")->AsString(), "Do not ask again");
    ExpectFrame(parts[1], {60, 15, kC - 70, 30});
    EXPECT_EQ(parts[2].Find("title")->AsString(), "Stop it");
    // The tip adds no height, as its row from 15 to 45 fits above the buttons at 55.
    EXPECT_EQ(FrameOf(BoxNode())[3], 95);
}

TEST_F(CustomAlert, TouchesOutsideTheBoxReachTheScreenBehind) {
    auto a = Show(std::nullopt, std::nullopt, std::nullopt, 1);
    // The frame is relative to the alert, which fills the window from its origin, so these numbers
    // serve as window points too.
    const Rect box = a->myContentView()->Frame();
    TapAt(5, 5);  // dimmed area
    EXPECT_EQ(behindTaps_, 1);
    TapAt(box.x - 0.01, box.y + 1);
    EXPECT_EQ(behindTaps_, 2);
    // The box's frame, edges included, belongs to the alert.
    TapAt(box.x, box.y);
    TapAt(box.MaxX(), box.MaxY());
    TapAt(box.x + 10, box.y + 10);  // inside, on no control: swallowed
    EXPECT_EQ(behindTaps_, 2);
    ASSERT_TRUE(a->IsDescendantOf(window_.get()));
}

TEST_F(CustomAlert, ConfirmRunsBlockThenDelegateThenTimerDelegate) {
    std::vector<std::string> log;
    auto rec = std::make_shared<Recording>(&log);
    auto a = MZ_PRPB_AlertView::initWithFrame();
    a->setMyDelegate(rec);
    a->setMyTimerDelegate(rec);
    a->setMyConfirmBtnBlock([&](bool s) { log.push_back(std::string("block ") + Recording::B(s)); });
    a->initWithTitle(std::string("Timer"), std::nullopt, std::string("Repeat"), 2);
    a->myShowInView(*window_);
    clock_->RunUntilIdle();

    // Through the dump's frames: tick the check box, then confirm.
    const Rect box = a->myContentView()->Frame();
    // Centre of the check box: its frame in the box is {10, 15, 30, 30}, which puts the middle at
    // (25, 30).
    TapAt(box.x + 25, box.y + 10 + 5 + 15);
    EXPECT_TRUE(a->btnIfOpen()->Selected());
    EXPECT_EQ(FindKind(BoxNode(), "Button")->Find("backgroundImage")->AsString(), "MZ_Login_Selected.png");
    // Three quarters across is the middle of the right-hand button, and 20 above the bottom is
    // half its height of 40.
    TapAt(box.x + kC * 0.75, box.MaxY() - 20);
    EXPECT_EQ(log, (std::vector<std::string>{"block YES", "delegate YES", "timer YES"}));
    // The timer case dismisses: gone, texts cleared, links cut.
    EXPECT_TRUE(AlertNode().IsNone());
    EXPECT_EQ(a->btnConfirm()->CurrentTitle(), "");
    EXPECT_EQ(a->myTips()->Text(), "");
    EXPECT_FALSE(a->myDelegate());
    EXPECT_FALSE(a->myTimerDelegate());
    EXPECT_EQ(behindTaps_, 0);
}

TEST_F(CustomAlert, ConfirmWithAnOrdinaryDelegateStays) {
    std::vector<std::string> log;
    auto rec = std::make_shared<Recording>(&log);
    auto a = MZ_PRPB_AlertView::initWithFrame();
    a->setMyDelegate(rec);
    a->initWithTitle(std::nullopt, std::string("Sure?"), std::nullopt, 1);
    a->myShowInView(*window_);
    clock_->RunUntilIdle();
    a->btnConfirm()->Tap({1, 1});
    EXPECT_EQ(log, (std::vector<std::string>{"delegate NO"}));  // no check box: NO
    EXPECT_FALSE(AlertNode().IsNone());

    // Once dismissed, a late confirm reaches no delegate.
    a->myDismiss();
    // Calls the handler directly, since the dismissed alert can no longer be reached by a touch.
    // The log keeps its single entry.
    a->btnConfirmClicked();
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(CustomAlert, CancelPassesTheCheckBoxAndNo) {
    std::vector<std::string> log;
    auto rec = std::make_shared<Recording>(&log);
    auto a = MZ_PRPB_AlertView::initWithFrame();
    a->setMyDelegate(rec);
    a->setMyCancelBtnBlock([&](bool s) { log.push_back(std::string("block ") + Recording::B(s)); });
    a->initWithTitle(std::nullopt, std::nullopt, std::string("tip"), 2);
    a->myShowInView(*window_);
    clock_->RunUntilIdle();
    a->btnCancel()->Tap({1, 1});
    a->btnIfOpen()->Tap({1, 1});
    a->btnCancel()->Tap({1, 1});
    // The block runs before the delegate on both taps. The first flag follows the check box, NO
    // and then YES, while the second stays NO.
    EXPECT_EQ(log, (std::vector<std::string>{"block NO", "cancel NO NO", "block YES", "cancel YES NO"}));
    EXPECT_FALSE(AlertNode().IsNone());  // cancel never dismisses
}

TEST_F(CustomAlert, EachDisplayLaysOutAgain) {
    auto a = Show(std::string("Once"), std::nullopt, std::nullopt, 1);
    EXPECT_EQ(Children(BoxNode()).size(), 2u);
    // Configuring an alert already on screen is enough for another layout, without a second
    // myShowInView. The omitted button count yields one button, so title and confirm bring the
    // parts from two to four.
    a->initWithTitle(std::string("Twice"), std::nullopt, std::nullopt);
    clock_->RunUntilIdle();
    auto parts = Children(BoxNode());
    ASSERT_EQ(parts.size(), 4u);  // the first layout's parts stay under the new ones
    EXPECT_EQ(parts[2].Find("text")->AsString(), "Twice");
}

}  // namespace
