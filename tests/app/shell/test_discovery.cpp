// The discovery tab: tile pictures by the preferred language (chosen when
// the view is built), the geometry on a 320-point screen, and the screens
// the tiles open through the installed screen makers (a plain titled page
// for a name without one).
#include <memory>
#include <string>
#include <vector>

#include "app/shell/DiscoveryVC.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/ShellProbe.h"
#include "platform/Application.h"
#include "platform/PList.h"
#include "platform/PlatformFixture.h"
#include "support/screen_kit.h"

namespace {

using namespace platform;

// The tab is built by Make and not in SetUp, because each test chooses its languages first and the
// pictures are fixed once the view exists.
class DiscoveryTest : public platform_test::PlatformTest {
protected:
    // The base fixture's hook for the preferred languages. It returns the member, so Make has to
    // assign languages_ before it runs SetUp again.
    std::vector<std::string> Languages() override { return languages_; }
    // Replaces the platform that the base SetUp made with one using the given languages. The old
    // platform goes first, then the languages are set, and the window and tab are created last so
    // that they belong to the new platform. Running the clock until idle finishes the work queued
    // by showing the window.
    void Make(std::vector<std::string> languages) {
        platform_.reset();
        languages_ = std::move(languages);
        PlatformTest::SetUp();
        window_ = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        tab_ = std::make_shared<DiscoveryVC>();
        window_->SetRootViewController(tab_);
        window_->MakeKeyAndVisible();
        Clock().RunUntilIdle();
    }
    // Closes a page still presented and lets the queued work run while the platform exists, then
    // releases tab and window before the base removes the platform. The null checks cover tests
    // that have already released the tab.
    void TearDown() override {
        if (tab_ && tab_->PresentedViewController()) tab_->DismissViewController(false);
        if (platform_) Clock().RunUntilIdle();
        tab_.reset();
        window_.reset();
        PlatformTest::TearDown();
    }
    // This default is what the first SetUp sees, before Make is called.
    std::vector<std::string> languages_{"en"};
    std::shared_ptr<Window> window_;
    std::shared_ptr<DiscoveryVC> tab_;
};

void ExpectCenter(const View& v, double x, double y, const char* what) {
    EXPECT_EQ(v.Center().x, x) << what;
    EXPECT_EQ(v.Center().y, y) << what;
}

TEST_F(DiscoveryTest, TilesAndGeometryOnA320PointScreen) {
    Make({"en"});
    // The tile centres 80 and 240 are the middles of the two halves of a 320-point width; the text
    // picture sits at 160, the middle of the whole.
    ExpectCenter(DiscoveryProbe(*tab_).ForumTile(), 80, 410, "forum");
    ExpectCenter(DiscoveryProbe(*tab_).SiteTile(), 240, 320, "site");
    ExpectCenter(DiscoveryProbe(*tab_).VerificationTile(), 240, 100, "verification");
    ExpectCenter(DiscoveryProbe(*tab_).ShopTile(), 80, 194, "shop");
    ExpectCenter(DiscoveryProbe(*tab_).TextPicture(), 160, 468, "text picture");
    EXPECT_EQ(DiscoveryProbe(*tab_).ShopTile().Frame().width, 130);
    EXPECT_EQ(DiscoveryProbe(*tab_).ForumTile().Frame().width, 100);
    EXPECT_EQ(DiscoveryProbe(*tab_).TextPicture().Frame().width, 216);
    EXPECT_EQ(DiscoveryProbe(*tab_).TextPicture().Frame().height, 25);
    EXPECT_EQ(DiscoveryProbe(*tab_).Background().Image(), "3001.png");
    EXPECT_EQ(DiscoveryProbe(*tab_).Background().Frame().height, kScreenHeight - 44);
    // Order of the views: background, verification, shop, forum, text, site.
    const auto& subs = tab_->GetView()->Subviews();
    // Stops here if there are too few views, since index 5 is read below. The view may hold more
    // than six.
    ASSERT_GE(subs.size(), 6u);
    EXPECT_EQ(subs[0].get(), &DiscoveryProbe(*tab_).Background());
    EXPECT_EQ(subs[5].get(), &DiscoveryProbe(*tab_).SiteTile());
}

TEST_F(DiscoveryTest, PicturesFollowTheLanguageWhenBuilt) {
    struct Case {
        std::vector<std::string> languages;
        std::vector<std::string> pictures;  // verification, shop, forum, site, text
    };
    // Only the first language decides: French with Chinese in second place gets the same pictures
    // as English.
    const Case cases[] = {
        {{"zh-Hans-CN"},
         {"newverfication.png", "newzvsc.png", "newzvmf.png", "newzvoffilial.png", "life.png"}},
        {{"en"}, {"enNewVer.png", "enNewZvsc.png", "enNewZvsq.png", "enNewZvoff.png", "Elife.png"}},
        {{"fr", "zh-Hans"},
         {"enNewVer.png", "enNewZvsc.png", "enNewZvsq.png", "enNewZvoff.png", "Elife.png"}},
    };
    for (const Case& c : cases) {
        // Each case needs a new tab, as an existing one keeps the pictures it was built with.
        Make(c.languages);
        EXPECT_EQ((std::vector<std::string>{DiscoveryProbe(*tab_).VerificationTile().CurrentImage(),
                                            DiscoveryProbe(*tab_).ShopTile().CurrentImage(),
                                            DiscoveryProbe(*tab_).ForumTile().CurrentImage(),
                                            DiscoveryProbe(*tab_).SiteTile().CurrentImage(),
                                            DiscoveryProbe(*tab_).TextPicture().Image()}),
                  c.pictures)
            << c.languages[0];
        // Both are released before the next Make drops the platform they were built on.
        tab_.reset();
        window_.reset();
    }
}

TEST_F(DiscoveryTest, TilesOpenTheirScreens) {
    Make({"en"});
    std::vector<std::string> made;
    // The double's title differs from its registered name. A page titled "site double" therefore
    // came from this maker, while the plain page would carry the name "ZVwebsiteVC".
    ScreenMaker::Install("ZVwebsiteVC", [&made] {
        made.push_back("ZVwebsiteVC");
        auto vc = std::make_shared<ViewController>();
        vc->SetTitle("site double");
        return vc;
    });
    struct Case {
        // Refers to the tab's own button, so the cases are valid only while tab_ lives.
        const Button& tile;
        std::string title;
    };
    // No maker is installed here for the first three names, so their pages show the name itself as
    // the title.
    const Case cases[] = {{DiscoveryProbe(*tab_).VerificationTile(), "VerificationVC"},
                          {DiscoveryProbe(*tab_).ShopTile(), "ZVScWebViewController"},
                          {DiscoveryProbe(*tab_).ForumTile(), "MyWebViewController"},
                          {DiscoveryProbe(*tab_).SiteTile(), "site double"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(screen_kit::Press(*tab_, c.tile)) << c.title;
        // The page counts as presented once the transition time has passed on the test clock.
        Clock().Advance(kTransitionMs);
        ASSERT_NE(tab_->PresentedViewController(), nullptr) << c.title;
        EXPECT_EQ(tab_->PresentedViewController()->Title(), c.title);
        // Dismissed at once so that the next press starts from a tab that presents nothing.
        tab_->DismissViewController(false);
        Clock().RunUntilIdle();
    }
    // Four tiles were pressed, but the maker ran once, for its own name.
    EXPECT_EQ(made, std::vector<std::string>{"ZVwebsiteVC"});
    // The registry outlives the test and the maker refers to the local |made|, so it must be
    // removed before the test returns.
    ScreenMaker::Install("ZVwebsiteVC", nullptr);
    EXPECT_FALSE(ScreenMaker::Has("ZVwebsiteVC"));
}

// A maker that takes an opening gets what the opener handed over, member
// for member; a plain maker serves a name opened with or without one; an
// empty maker removes the name, which then makes the titled stand-in page.
TEST(ScreenRegistry, OpeningsReachTheirMakers) {
    std::vector<ScreenMaker::Opening> seen;
    ScreenMaker::Install("Taking", [&seen](const ScreenMaker::Opening& opening) {
        seen.push_back(opening);
        return std::make_shared<ViewController>();
    });
    int plain = 0;
    ScreenMaker::Install("Plain", [&plain] {
        plain++;
        return std::make_shared<ViewController>();
    });
    // The members are given values that differ from those of an empty opening, so one lost on the
    // way would show up below.
    ScreenMaker::Opening o;
    o.serial = "3f9c2a7b51d04e86";
    o.channel = 2;
    o.deviceType = 3;
    o.source = 1;
    o.name = "Lamp";
    o.setTime = true;
    o.reading = PValue(PValue::Dict{{"Name", "Lamp"}});
    ScreenMaker::Make("Taking", o);
    // Without an opening the maker still gets one, with an empty serial, source 0 and setTime
    // false.
    ScreenMaker::Make("Taking");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].serial, o.serial);
    EXPECT_EQ(seen[0].channel, 2);
    EXPECT_EQ(seen[0].deviceType, 3);
    EXPECT_EQ(seen[0].source, 1);
    EXPECT_EQ(seen[0].name, "Lamp");
    EXPECT_TRUE(seen[0].setTime);
    // Find gives a pointer, so it is checked before the next line reads through it.
    ASSERT_NE(seen[0].reading.Find("Name"), nullptr);
    EXPECT_EQ(seen[0].reading.Find("Name")->AsString(), "Lamp");
    EXPECT_EQ(seen[1].serial, "");
    EXPECT_EQ(seen[1].source, 0);
    EXPECT_FALSE(seen[1].setTime);
    ScreenMaker::Make("Plain", o);
    ScreenMaker::Make("Plain");
    // Both calls count: the plain maker ignores an opening and does not need one.
    EXPECT_EQ(plain, 2);
    for (const char* name : {"Taking", "Plain"}) {
        ScreenMaker::Install(name, nullptr);
        EXPECT_FALSE(ScreenMaker::Has(name));
        auto standIn = ScreenMaker::Make(name, o);
        ASSERT_NE(dynamic_cast<ScreenMaker::StandInPage*>(standIn.get()), nullptr);
        EXPECT_EQ(standIn->Title(), name);
    }
    // Still two: the calls after the removal did not reach the old maker.
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
