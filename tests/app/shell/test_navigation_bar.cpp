// The custom top bar and the platform bar placed for the system version.
#include <memory>

#include "app/shell/MyNavigationBar.h"
#include "app/shell/ShellProbe.h"
#include "app/shell/common/ShellFixture.h"

namespace {

using platform::Rect;

class NavigationBarTest : public shell_test::ShellTest {
protected:
    // The parent is kept in the fixture so that the bar stays inside a view tree after this
    // returns.
    std::shared_ptr<MyNavigationBar> NewBar() {
        auto bar = std::make_shared<MyNavigationBar>(Rect{0, 0, 320, 64});
        parent_ = std::make_shared<platform::View>(Rect{0, 0, 320, 568});
        parent_->AddSubview(bar);
        return bar;
    }
    std::shared_ptr<platform::View> parent_;
};

TEST_F(NavigationBarTest, DrawsOnlyAfterShowAndKeepsEachViewOnceInOrder) {
    auto bar = NewBar();
    bar->SetPicture(std::make_shared<platform::ImageView>(Rect{0, 0, 320, 64}, "nav_bg.png"));
    bar->SetTitleLabel(std::make_shared<platform::Label>(Rect{60, 20, 200, 44}, "title"));
    bar->SetLeftButton(std::make_shared<platform::Button>(Rect{0, 20, 44, 44}));
    bar->SetRightButton(std::make_shared<platform::Button>(Rect{276, 20, 44, 44}));

    bar->SetNeedsDisplay();  // a redraw before showMyNavBar adds nothing
    clock_->RunUntilIdle();
    EXPECT_FALSE(NavigationBarProbe(*bar).Shown());
    EXPECT_TRUE(bar->Subviews().empty());

    // Showing only asks for a redraw; the views are added when the clock runs. Two calls before
    // one redraw and a third after it must not add a view twice.
    bar->showMyNavBar();
    bar->showMyNavBar();
    clock_->RunUntilIdle();
    bar->showMyNavBar();
    clock_->RunUntilIdle();
    const std::vector<std::shared_ptr<platform::View>> want = {bar->Picture(), bar->TitleLabel(),
                                                               bar->LeftButton(), bar->RightButton()};
    EXPECT_EQ(bar->Subviews(), want);
    EXPECT_EQ(NavigationBarProbe(*bar).Drawn(), want);

    // A replaced view: the old one leaves, the new one takes its place in the order.
    auto oldTitle = bar->TitleLabel();
    // The new title is set last but is expected in second place, so the order follows the views'
    // roles and not the order of the setters. The local pointer keeps the old label alive for the
    // check of its superview.
    bar->SetTitleLabel(std::make_shared<platform::Label>(Rect{60, 20, 200, 44}, "other"));
    // Null takes the button out of the bar at the next redraw.
    bar->SetRightButton(nullptr);
    bar->showMyNavBar();
    clock_->RunUntilIdle();
    const std::vector<std::shared_ptr<platform::View>> now = {bar->Picture(), bar->TitleLabel(),
                                                              bar->LeftButton()};
    EXPECT_EQ(bar->Subviews(), now);
    EXPECT_EQ(oldTitle->Superview(), nullptr);
}

TEST_F(NavigationBarTest, ABarWithoutViewsDrawsNothing) {
    auto bar = NewBar();
    bar->showMyNavBar();
    clock_->RunUntilIdle();
    // Shown tells that showMyNavBar was called, not that there was something to draw.
    EXPECT_TRUE(NavigationBarProbe(*bar).Shown());
    EXPECT_TRUE(bar->Subviews().empty());
    EXPECT_TRUE(NavigationBarProbe(*bar).Drawn().empty());
}

// Below 7.0 the origin goes to 0,0 and the size stays: {15, 20, 320, 44} becomes {0, 0, 320, 44}.
// From 7.0 on the frame is returned unchanged.
TEST_F(NavigationBarTest, FramesMoveUpBelowSystemSeven) {
    const Rect f{15, 20, 320, 44};
    struct Case {
        const char* version;
        Rect want;
    } cases[] = {
        {"6.1", {0, 0, 320, 44}}, {"6.1.3", {0, 0, 320, 44}}, {"7.0", f}, {"9.0", f}, {"10.3", f},
    };
    for (const Case& c : cases) {
        // Versions have to be compared as numbers: as text, "10.3" sorts before "7.0" and its
        // frame would be moved. "6.1.3" checks that a third part does no harm.
        Rect r = JudgeSystemVersion::FrameForSystemVersion(f, c.version);
        EXPECT_EQ(r.x, c.want.x) << c.version;
        EXPECT_EQ(r.y, c.want.y) << c.version;
        EXPECT_EQ(r.width, c.want.width) << c.version;
        EXPECT_EQ(r.height, c.want.height) << c.version;
    }
    auto bar = JudgeSystemVersion::createByJudgeSystemVersionWithIOS7(f);  // the stand-in runs 9.0
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->Frame().x, 15);
    EXPECT_EQ(bar->Frame().y, 20);
}

}  // namespace
