// The small views of the settings screens on the platform alone: the
// titled row's geometry, the storage chart as drawn into the recording
// context, the storage row's layout and the password pop-up's hand-over.
#include <gtest/gtest.h>

#include <cmath>

#include "api_test_util.h"
#include "app/settings/ContextView.h"
#include "app/settings/RemoteView.h"
#include "app/settings/SettingsProbe.h"
#include "app/shell/common/GUI.h"
#include "app/socket/SetPasswordView.h"
#include "app/socket/SocketProbe.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "support/screen_kit.h"

using namespace platform;

namespace {

using SV = StorageViewsProbe;

// Shapes are compared as text, so a failure prints both sides readably. %g keeps six significant
// digits, so rounding noise from layout arithmetic drops out: 99.99999999 and 100 both print as
// 100.
std::string T(Rect r) {
    char buf[96];
    snprintf(buf, sizeof buf, "(%g, %g, %g, %g)", r.x, r.y, r.width, r.height);
    return buf;
}
std::string T(Point p) {
    char buf[64];
    snprintf(buf, sizeof buf, "(%g, %g)", p.x, p.y);
    return buf;
}

// Gives each test a platform scope and a visible window. Chart() hangs a view in that window and
// runs the loop, after which Labels(), Ops() and PathPoints() read back what the view holds and
// drew. Frames and recorded points are in the view's own coordinates, so the chart's y of 64 in
// the window appears in no check.
class SettingViewsTest : public ::testing::Test {
protected:
    // Alerts go first, one at a time until none is on top; the loop then works off what dismissing
    // them queued, and the window is released while the platform scope still stands. A test that
    // stops at a failed ASSERT therefore leaves no alert to the next one.
    void TearDown() override {
        while (auto a = TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        main.RunUntilIdle();
        window.reset();
    }
    // The texts of the view's labels, in order.
    static std::vector<std::string> Labels(const View& v) {
        std::vector<std::string> out;
        // Looks at direct subviews only; a label nested deeper would not show up in the list.
        for (auto& s : v.Subviews())
            if (auto l = std::dynamic_pointer_cast<Label>(s)) out.push_back(l->Text());
        return out;
    }
    // Picks recorded drawing steps by kind and by the colour's hex text, in drawing order. The
    // pointers lead into the view's recording, not to copies, so the view must stay alive and must
    // not be drawn again while they are used.
    static std::vector<const PValue::Dict*> Ops(const View& v, const std::string& op,
                                                const std::string& colour) {
        std::vector<const PValue::Dict*> out;
        for (auto& o : v.Drawing()) {
            const auto& d = o.AsDict();
            if (d.at("op").AsString() == op && d.at("color").AsString() == colour) out.push_back(&d);
        }
        return out;
    }
    // Points of a recorded path, closing marks left out.
    static std::vector<Point> PathPoints(const PValue::Dict& d) {
        std::vector<Point> out;
        // An entry of three holds x and y after its first element; entries of another length are
        // passed over.
        for (auto& p : d.at("path").AsArray())
            if (p.AsArray().size() == 3) out.push_back({p.AsArray()[1].AsReal(), p.AsArray()[2].AsReal()});
        return out;
    }
    // The chart of |percent| in a 320-wide view, drawn once it is shown.
    std::shared_ptr<ContextView> Chart(float percent) {
        auto v = std::make_shared<ContextView>(Rect{0, 64, 320, 180}, percent);
        window->AddSubview(v);
        // The drawing is recorded from the loop, so without this run a caller would find no steps
        // to check.
        main.RunUntilIdle();
        return v;
    }
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        window->MakeKeyAndVisible();
    }
    // Declared before the window, so it is set up first and destroyed last.
    api_test::PlatformScope main;
    std::shared_ptr<Window> window;
};

TEST_F(SettingViewsTest, TitledRowPlacesItsTitleAndSeparator) {
    RemoteView row(Rect{0, 100, 320, 50});
    EXPECT_EQ(T(SV::Title(row).Frame()), T(Rect{20, 0, 320, 50}));
    // 48 + 2 reaches the row's height of 50, and 10 + 300 + 10 its width of 320: the line lies on
    // the bottom edge with equal margins. The row's own y of 100 plays no part, as child frames
    // count from the row's corner.
    EXPECT_EQ(T(SV::Separator(row).Frame()), T(Rect{10, 48, 300, 2}));
    EXPECT_EQ(SV::Separator(row).BackgroundColor(), Color::RGB(244, 244, 244));
    EXPECT_EQ(SV::Option(row), nullptr);
}

TEST_F(SettingViewsTest, ChartOfAQuarterDrawsTheLegendTheSectorAndTheScaleText) {
    auto v = Chart(0.25f);
    const std::string pct = ContextView::kPercentSign;
    // The labels are dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(SV::Used(*v) && SV::Free(*v) && SV::Centre(*v));
    EXPECT_EQ(SV::Used(*v)->Text(), GUI::GUI_TS("use") + "25" + pct);
    EXPECT_EQ(SV::Free(*v)->Text(), GUI::GUI_TS("idle") + "75" + pct);
    // The sign is three UTF-8 bytes, not the one-byte ASCII percent sign, so a text built with a
    // plain one would not match.
    EXPECT_EQ(pct, "\xEF\xBC\x85");
    // Both legend labels are centred on their strokes, 55 + 30 / 2 = 70 and 75 + 30 / 2 = 90, and
    // start at x 260, where the strokes end.
    EXPECT_EQ(T(SV::Used(*v)->Frame()), T(Rect{260, 55, 100, 30}));
    EXPECT_EQ(T(SV::Free(*v)->Frame()), T(Rect{260, 75, 100, 30}));
    // The capacity lines reach the screen's edge, not past it.
    EXPECT_EQ(T(SV::PhotoText(*v).Frame()), T(Rect{245, 105, 71, 20}));
    // 245 + 71 = 316 leaves 4 points to the view's right edge at 320. This line starts where the
    // photo line ends, 105 + 20 = 125.
    EXPECT_EQ(T(SV::VideoText(*v).Frame()), T(Rect{245, 125, 71, 20}));
    EXPECT_EQ(SV::PhotoText(*v).Superview(), v.get());
    // A text wider than the room wraps, and the line under it moves down.
    // The owner's texts.
    screen_kit::FindIn<Label>(*v, StorageViewsProbe::PhotoText(*v))->SetText("Can still save 13981 Photos");
    screen_kit::FindIn<Label>(*v, StorageViewsProbe::VideoText(*v))->SetText("Can still record 54min");
    // The frames are worked out again by this call, so it has to follow the new texts. The photo
    // line grows from 20 to 24, which puts the video line at 105 + 24 = 129.
    v->FitLegend();
    EXPECT_EQ(T(SV::PhotoText(*v).Frame()), T(Rect{245, 105, 71, 24}));
    EXPECT_EQ(T(SV::VideoText(*v).Frame()), T(Rect{245, 129, 71, 24}));
    EXPECT_EQ(SV::Centre(*v)->Text(), GUI::GUI_TS("video_memory_scale"));
    // 100 + 120 / 2 = 160 and 60 + 40 / 2 = 80, so the label sits on the disc's centre.
    EXPECT_EQ(T(SV::Centre(*v)->Frame()), T(Rect{100, 60, 120, 40}));

    // Two legend strokes at 70 and 90, 40 long, from x 220.
    auto legend = Ops(*v, "stroke", Color::RGB(246, 187, 58).Hex());
    ASSERT_EQ(legend.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        auto pts = PathPoints(*legend[i]);
        ASSERT_EQ(pts.size(), 2u);
        EXPECT_EQ(T(pts[0]), T(Point{220, i == 0 ? 70.0 : 90.0}));
        EXPECT_EQ(T(pts[1]), T(Point{260, i == 0 ? 70.0 : 90.0}));
    }
    // The disc: centre (160, 80), radius 80, filled blue.
    auto disc = Ops(*v, "fill", Color::RGB(109, 146, 218).Hex());
    ASSERT_EQ(disc.size(), 1u);
    for (Point p : PathPoints(*disc[0])) EXPECT_NEAR(std::hypot(p.x - 160, p.y - 80), 80, 1e-6);
    // The sector: from just above the centre to 3 o'clock, up the arc to
    // 12 o'clock, filled and stroked orange.
    const std::string orange = Color::RGB(241, 147, 77).Hex();
    auto sector = Ops(*v, "fill", orange);
    ASSERT_EQ(sector.size(), 1u);
    ASSERT_EQ(Ops(*v, "stroke", orange).size(), 1u);
    auto pts = PathPoints(*sector[0]);
    // One start point and at least three on the arc; the check also keeps pts[1] and pts.back()
    // inside the vector.
    ASSERT_GE(pts.size(), 4u);
    EXPECT_EQ(T(pts[0]), T(Point{160, 78}));
    EXPECT_NEAR(pts[1].x, 240, 1e-6);
    EXPECT_NEAR(pts[1].y, 80, 1e-6);
    // A share of 0.25 is a turn of 90 degrees, from (240, 80) to (160, 0). y grows downwards, so 0
    // is the top of the disc.
    EXPECT_NEAR(pts.back().x, 160, 1e-6);
    EXPECT_NEAR(pts.back().y, 0, 1e-6);
    // Starts at 1 because point 0 lies 2 from the centre, not on the rim. The y check tells the
    // short way over the top from the 270 degrees round the bottom, which would end at the same
    // point.
    for (size_t i = 1; i < pts.size(); ++i) {
        EXPECT_NEAR(std::hypot(pts[i].x - 160, pts[i].y - 80), 80, 1e-6);
        EXPECT_LE(pts[i].y, 80 + 1e-9) << "the quarter lies above the centre";
    }
    // The white outline.
    EXPECT_EQ(Ops(*v, "stroke", Color::White().Hex()).size(), 1u);
}

TEST_F(SettingViewsTest, ChartEdgesDrawOnlyTheDiscAndTheCentreText) {
    // A share normally runs from 0 to 1; 2 lies outside that range and selects the text for a
    // missing partition. Both 0 and 1 drop the legend, but 1 still fills a sector.
    struct Case {
        float percent;
        const char* centre;
        bool sector;
    } cases[] = {
        {2, "There is no video partition", false},
        {0, "no_videospace", false},
        {1, "memory_full", true},
    };
    for (const Case& c : cases) {
        auto v = Chart(c.percent);
        EXPECT_FALSE(SV::Used(*v)) << c.percent;
        EXPECT_FALSE(SV::Free(*v)) << c.percent;
        // The photo label exists in these cases too but is not added to the view, so its superview
        // is checked and not the label itself.
        EXPECT_EQ(SV::PhotoText(*v).Superview(), nullptr) << c.percent;
        // Compares the whole list, so an extra label fails the case as well as a wrong centre
        // text.
        EXPECT_EQ(Labels(*v), (std::vector<std::string>{GUI::GUI_TS(c.centre)})) << c.percent;
        EXPECT_EQ(Ops(*v, "fill", Color::RGB(109, 146, 218).Hex()).size(), 1u) << c.percent;
        EXPECT_EQ(Ops(*v, "fill", Color::RGB(241, 147, 77).Hex()).size(), c.sector ? 1u : 0u) << c.percent;
        EXPECT_TRUE(Ops(*v, "stroke", Color::RGB(246, 187, 58).Hex()).empty()) << c.percent;
    }
    // A full store: the sector goes round the whole disc.
    auto full = Chart(1);
    auto pts = PathPoints(*Ops(*full, "fill", Color::RGB(241, 147, 77).Hex())[0]);
    // A turn of 360 degrees ends where it began, at 3 o'clock.
    EXPECT_NEAR(pts.back().x, 240, 1e-6);
    EXPECT_NEAR(pts.back().y, 80, 1e-6);
}

TEST_F(SettingViewsTest, ChartPercentagesRoundHalvesAwayFromZero) {
    // Used and free are rounded separately, so they can add up to 101: 0.125 gives 12.5 and 87.5,
    // shown as 13 and 88. 0.125 and 0.375 are exact in binary, which makes these true halves.
    // 0.004 shows as 0 but is not 0, so it still gets the legend.
    struct Case {
        float percent;
        std::string used, free;
    } cases[] = {{0.004f, "0", "100"}, {0.125f, "13", "88"}, {0.375f, "38", "63"}, {0.333f, "33", "67"}};
    for (const Case& c : cases) {
        auto v = Chart(c.percent);
        ASSERT_TRUE(SV::Used(*v) && SV::Free(*v)) << c.percent;
        EXPECT_EQ(SV::Used(*v)->Text(), GUI::GUI_TS("use") + c.used + ContextView::kPercentSign) << c.percent;
        EXPECT_EQ(SV::Free(*v)->Text(), GUI::GUI_TS("idle") + c.free + ContextView::kPercentSign)
            << c.percent;
    }
}

TEST_F(SettingViewsTest, StorageRowLaysOutIconTitleAndValue) {
    MZManageDevCell cell("ManageCell");
    const double w = kScreenWidth;
    EXPECT_EQ(T(SV::Icon(cell).Frame()), T(Rect{20, 10, 30, 30}));
    EXPECT_EQ(T(SV::Title(cell).Frame()), T(Rect{65, 5, w / 2 + 70, 40}));
    // The value ends 10 short of the right edge, w / 2 + w / 2 - 10 = w - 10, and right alignment
    // keeps the end of its text there.
    EXPECT_EQ(T(SV::Value(cell).Frame()), T(Rect{w / 2, 5, w / 2 - 10, 40}));
    EXPECT_EQ(SV::Title(cell).GetFont().size, 18);
    EXPECT_EQ(SV::Value(cell).Alignment(), TextAlignment::Right);
    EXPECT_EQ(SV::Value(cell).TextColor(), Color::RGB(178, 178, 178));
    EXPECT_EQ(SV::Value(cell).Superview(), &cell);
}

TEST_F(SettingViewsTest, PasswordPopUpHandsItsTextsToItsOwner) {
    // The texts are optional so that a cancel, which hands over none, can be told from a confirm
    // with an empty new password.
    struct Call {
        bool confirmed;
        std::optional<std::string> old, next;
    };
    // Empty `calls` means that the block must not run at all, as with two differing entries, where
    // an alert appears instead.
    struct Case {
        const char* name;
        std::string old, next, again;
        bool confirm;
        std::vector<Call> calls;
        bool alert;
    } cases[] = {
        {"confirm", "old1", "new1", "new1", true, {{true, "old1", "new1"}}, false},
        {"confirm with both new entries empty", "old1", "", "", true, {{true, "old1", ""}}, false},
        {"confirm with differing entries", "old1", "new1", "new2", true, {}, true},
        {"cancel", "old1", "new1", "new1", false, {{false, std::nullopt, std::nullopt}}, false},
    };
    auto owner = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    for (const Case& c : cases) {
        // The frame passed in has no effect: the pop-up takes the whole screen below the status
        // bar.
        auto pop = SetPasswordView::initWithFrame(Rect{1, 2, 3, 4});
        EXPECT_EQ(T(pop->Frame()),
                  T(Rect{0, kStatusBarHeight, kScreenWidth, kScreenHeight - kStatusBarHeight}));
        const PasswordPopupProbe shown(*pop);
        for (const platform::TextField* f : {&shown.OldField(), &shown.NewField(), &shown.AgainField()})
            EXPECT_TRUE(f->SecureTextEntry()) << c.name;
        std::vector<Call> got;
        // The block writes into this pass's `got` by reference, so the taps have to happen before
        // the pass ends.
        pop->setSetPasswordBlock(
            [&](bool ok, const std::optional<std::string>& o, const std::optional<std::string>& n) {
                got.push_back({ok, o, n});
            });
        pop->myShowInView(*owner);
        ASSERT_TRUE(screen_kit::TypeIn(*pop, shown.OldField(), c.old));
        ASSERT_TRUE(screen_kit::TypeIn(*pop, shown.NewField(), c.next));
        ASSERT_TRUE(screen_kit::TypeIn(*pop, shown.AgainField(), c.again));
        // find() returns 0 for an empty search text, so this check needs a non-empty old password,
        // which the four cases have.
        EXPECT_EQ(shown.OldField().DisplayText().find(c.old), std::string::npos) << c.name;
        ASSERT_TRUE(screen_kit::TapIn(*pop, c.confirm ? shown.Confirm() : shown.Cancel()));
        // An ASSERT, because the loop below indexes both vectors with one counter.
        ASSERT_EQ(got.size(), c.calls.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].confirmed, c.calls[i].confirmed) << c.name;
            EXPECT_EQ(got[i].old, c.calls[i].old) << c.name;
            EXPECT_EQ(got[i].next, c.calls[i].next) << c.name;
        }
        auto alert = TopAlert();
        EXPECT_EQ(static_cast<bool>(alert), c.alert) << c.name;
        if (alert) {
            EXPECT_EQ(alert->Message(), GUI::GUI_TS("Twice input the new password is not the same"));
            // Closed here, or TopAlert() would still find it in the cancel case that follows,
            // which expects none.
            alert->PressButton(0);
        }
        EXPECT_EQ(pop->Superview(), owner.get()) << "only the owner removes the pop-up: " << c.name;
        // Takes the pop-up out of the owner's view, so the next case starts with an empty owner.
        pop->myDismiss();
        EXPECT_EQ(pop->Superview(), nullptr);
    }
    // Without a block, Cancel does nothing and the pop-up stays.
    auto pop = SetPasswordView::initWithFrame(Rect{});
    pop->myShowInView(*owner);
    ASSERT_TRUE(screen_kit::TapIn(*pop, PasswordPopupProbe(*pop).Cancel()));
    EXPECT_EQ(pop->Superview(), owner.get());
}

}  // namespace
