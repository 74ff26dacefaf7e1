// Sharing a device to the square and publishing it, with the real SDK
// against websrv (authorisation, registration, share and publication
// requests with their path text), driven through the control endpoint.
#include <memory>
#include <string>
#include <vector>

#include "SquareFixture.h"
#include "app/albums/AlbumsProbe.h"
#include "app/albums/ShareViewController.h"
#include "platform/RunLoop.h"
#include "sdk/api/KivMsgIds.h"
#include "support/screen_kit.h"

namespace {

using namespace square_test;
using namespace platform;

class ShareTest : public SquareTest {
protected:
    void Start(int loginType) {
        StartSquare(loginType);
        shared.serial = "SHCAM1";
        SquarePlaceLookup() = [](std::function<void(const std::string&)> done) {
            RunLoop::Main().Post([done] { done("Park Road"); });
        };
        ShareViewController::ShareSheet() = [this](const PValue::Dict& items, ViewController&, View* sender) {
            sheets.push_back(items);
            senders.push_back(sender);
        };
    }
    void TearDown() override {
        nav.reset();
        root.reset();
        SquarePlaceLookup() = nullptr;
        ShareViewController::ShareSheet() = nullptr;
        SquareTest::TearDown();
    }
    // |screen| pushed onto a navigation controller over the opener.
    template <class Screen>
    std::shared_ptr<Screen> Push(std::shared_ptr<Screen> screen) {
        root = std::make_shared<ViewController>();
        nav = std::make_shared<NavigationController>(root);
        Present(nav);
        nav->PushViewController(screen, false);
        clock_->RunUntilIdle();
        return screen;
    }
    bool OnTop(const ViewController& vc) const {
        return !nav->ViewControllers().empty() && nav->ViewControllers().back().get() == &vc;
    }
    static std::string Of(const websrv::Entry& e, const char* name) { return Member(e, name); }

    std::shared_ptr<ViewController> root;
    std::shared_ptr<NavigationController> nav;
    std::vector<PValue::Dict> sheets;
    std::vector<View*> senders;
};

TEST_F(ShareTest, SharesWithTheHiddenPlaceEmptyAndOffersTheShareSheet) {
    Start(0);
    auto vc = Push(std::make_shared<Recorded<ShareViewController>>());
    const ShareProbe probe(*vc);
    ASSERT_TRUE(RunUntil([&] { return probe.Place().Text() == "Park Road"; }));
    Type(probe.TitleField(), "my cam");
    Type(probe.Description(), "a&b");
    EXPECT_EQ(probe.DescriptionHint().Text(), "");
    Tap(probe.PlaceButton());  // the place is hidden
    EXPECT_TRUE(probe.Place().Hidden());
    EXPECT_EQ(vc->joinParm(), "mycam&&a%26b");

    struct Case {
        const char* name;
        int scriptedCode;  // 0: the store's own answer
        int result;
    };
    const std::vector<Case> cases = {
        {"registered first", 0, 1},
        {"shared", 0, 0},
        {"already shared", 20001, 2},
        {"refused", 10005, -211005},
    };
    size_t shares = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.scriptedCode) ScriptCode("v928", c.scriptedCode);
        const size_t before = sheets.size();
        // The share's answer waits until the screen has been seen busy: the
        // tap's own round trip runs the main loop, where an early answer
        // would already have ended the progress.
        srv->Hold("v928");
        Tap(probe.ShareButton());
        EXPECT_TRUE(Busy());
        srv->Release("v928");
        ASSERT_TRUE(RunUntilSeen(*vc, EMSG_SYS_SHARE_DEV_VIDEO, ++shares));
        EXPECT_EQ(vc->seen.back().param1, c.result);
        clock_->RunUntilIdle();
        if (c.result < 0) {
            EXPECT_TRUE(ErrorDisplayShown());
            EXPECT_FALSE(Busy());
            EXPECT_EQ(sheets.size(), before);
            CloseAlerts();
            continue;
        }
        EXPECT_FALSE(Busy());
        if (c.result == 1) {
            EXPECT_TRUE(TopShows("after_reboot"));
            EXPECT_EQ(sheets.size(), before) << "the sheet waits a second";
            clock_->Advance(1000);
            EXPECT_EQ(TopAlert(), nullptr);
        }
        ASSERT_EQ(sheets.size(), before + 1);
        EXPECT_EQ(sheets.back()["ZVShareTitleKey"].Bytes(), "设备分享");
        EXPECT_EQ(sheets.back()["ZVShareURLKey"].Bytes(), DeploySettings().appStorePageUrl);
        EXPECT_EQ(sheets.back()["ZVShareContentKey"].Bytes(), probe.ShareUrl());
        EXPECT_EQ(senders.back(), nullptr) << "a phone anchors nothing";
        if (c.result == 0) {
            EXPECT_EQ(probe.ShareUrl(), "http://127.0.0.1/live/SHCAM1");
        }
    }
    const auto posts = srv->Log("v928");
    ASSERT_EQ(posts.size(), 4u);
    for (const auto& p : posts) {
        EXPECT_EQ(Of(p, "title"), "mycam");
        EXPECT_EQ(Of(p, "location"), "");
        EXPECT_EQ(Of(p, "description"), "a%26b");
        EXPECT_EQ(p.args.at(1), "SHCAM1");
    }
    EXPECT_EQ(srv->Log("v931").size(), 1u) << "registered once";
    ExpectAccepted();
}

TEST_F(ShareTest, InputLimitsAndTheReturnKeyShares) {
    Start(0);
    auto vc = Push(std::make_shared<Recorded<ShareViewController>>());
    const ShareProbe probe(*vc);
    std::string cjk21;
    for (int i = 0; i < 21; ++i) cjk21 += "\xe4\xb8\xad";
    Type(probe.TitleField(), cjk21);
    EXPECT_EQ(probe.TitleField().Text(), cjk21.substr(0, 60));
    EXPECT_TRUE(TopShows("title_is_too_long"));
    CloseAlerts();
    screen_kit::Find<TextField>(*vc, probe.TitleField())->SetText("");
    Type(probe.TitleField(), std::string(40, 'a'));
    EXPECT_EQ(probe.TitleField().Text(), std::string(40, 'a'));
    EXPECT_EQ(TopAlert(), nullptr);
    Type(probe.Description(), "x");
    auto r = Call("/key", PValue(PValue::Dict{{"key", PValue("return")}}));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(probe.Description().Text(), "x") << "no line break";
    ASSERT_TRUE(RunUntilSeen(*vc, EMSG_SYS_SHARE_DEV_VIDEO, 1));
    ASSERT_EQ(srv->Log("v928").size(), 1u);
    EXPECT_EQ(Of(srv->Log("v928")[0], "location"), "ParkRoad");
    EXPECT_EQ(Of(srv->Log("v928")[0], "description"), "x");
}

TEST_F(ShareTest, PublishesAndTellsTheDeviceListOnSuccessOnly) {
    Start(0);
    std::vector<std::string> told;
    auto vc =
        std::make_shared<Recorded<PublicVC>>("PBCAM1", [&told](const std::string& s) { told.push_back(s); });
    const PublicProbe probe(*vc);
    Push(vc);
    ASSERT_TRUE(RunUntil([&] { return probe.Place().Text() == "Park Road"; }));
    Type(probe.TitleView(), "My cam");
    EXPECT_EQ(probe.TitleHint().Text(), "");
    Type(probe.Description(), "line one");
    ASSERT_EQ(Call("/key", PValue(PValue::Dict{{"key", PValue("return")}})).status, 200);
    Type(probe.Description(), "two");
    EXPECT_EQ(probe.Description().Text(), "line one\ntwo");
    Tap(probe.PlaceButton());  // hidden: the place is not sent
    EXPECT_EQ(vc->publicText(), "Mycam&&lineonetwo");

    struct Case {
        const char* name;
        int scriptedCode;
        int result;
        int alertTag;
    };
    const std::vector<Case> cases = {
        {"registered first", 0, 1, PublicVC::kRestartTag},
        {"already public", 20001, 2, PublicVC::kDoneTag},
        {"refused", 10005, -210905, ShowError::kErrorAlertTag},
        {"published", 0, 0, PublicVC::kDoneTag},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.scriptedCode) ScriptCode("v927", c.scriptedCode);
        Tap(probe.PublishButton());
        EXPECT_EQ(ProgressHud::Shared().Mask(), HudMask::Clear);
        ASSERT_TRUE(RunUntilSeen(*vc, EMSG_SYS_PUBLIC_DEV, ++n));
        EXPECT_EQ(vc->seen.back().param1, c.result);
        // Taken a second later; the main loop runs on meanwhile.
        clock_->RunUntilIdle();
        EXPECT_TRUE(Busy());
        EXPECT_EQ(TopAlert(), nullptr);
        clock_->Advance(PublicVC::kResultDelayMs);
        EXPECT_FALSE(Busy());
        ASSERT_NE(TopAlert(), nullptr);
        EXPECT_EQ(TopAlert()->Tag(), c.alertTag);
        const bool done = c.alertTag == PublicVC::kDoneTag;
        if (done) {
            PressAlert(GUI::GUI_TS("OK"));
            EXPECT_EQ(told, std::vector<std::string>{"PBCAM1"});
            EXPECT_FALSE(OnTop(*vc));
            told.clear();
            nav->PushViewController(vc, false);
            clock_->RunUntilIdle();
        } else {
            CloseAlerts();
            EXPECT_TRUE(told.empty());
            EXPECT_TRUE(OnTop(*vc));
        }
    }
    for (const auto& p : srv->Log("v927")) {
        EXPECT_EQ(Of(p, "title"), "Mycam");
        EXPECT_EQ(Of(p, "location"), "");
        EXPECT_EQ(Of(p, "description"), "lineonetwo");
    }
    ExpectAccepted();
}

TEST_F(ShareTest, HotspotLoginRefusesBothScreens) {
    Start(1);
    auto share = Push(std::make_shared<ShareViewController>());
    EXPECT_TRUE(TopShows("The_current_mode_does_not_support_this_feature"));
    clock_->Advance(1000);
    Settle();
    EXPECT_FALSE(OnTop(*share));
    EXPECT_EQ(TopAlert(), nullptr);

    auto pub = std::make_shared<PublicVC>();
    nav->PushViewController(pub, false);
    clock_->RunUntilIdle();
    ASSERT_NE(TopAlert(), nullptr);
    EXPECT_EQ(TopAlert()->Tag(), PublicVC::kModeTag);
    PressAlert(GUI::GUI_TS("OK"));
    EXPECT_FALSE(OnTop(*pub));
    EXPECT_TRUE(srv->Log("v928").empty());
    EXPECT_TRUE(srv->Log("v927").empty());
}

}  // namespace
