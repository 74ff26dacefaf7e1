// The video square, its players and the forum and shop pages with the real
// SDK against websrv (account login with site links, square pages, stream
// records), nginx (forum and shop sites, the DSS answer) and GStreamer's
// RTSP server (the shared stream), on a manual clock.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SquareFixture.h"
#include "app/account/AccountProbe.h"
#include "app/albums/AlbumsProbe.h"
#include "app/albums/LiveSqauareVc.h"
#include "app/albums/VideoSquareVC.h"
#include "app/shell/common/LoginSession.h"
#include "platform/Orientation.h"
#include "sdk/api/AccountMsgIds.h"
#include "sdk/runtime/XObjTable.h"
#include "support/GstRtspServer.h"
#include "support/TreePaths.h"
#include "support/screen_kit.h"

BRINDLE_PRIVATE_NETNS();

namespace {

using namespace square_test;
using namespace platform;

constexpr char kSerial[] = "SQCAM1";

// The login's answer with the links of the forum, shop and square sites
// (the SDK takes the "data" text up to its first "," or "}").
std::string LoginLinks(const std::string& forum, const std::string& shop, const std::string& square) {
    return "<a href=\"" + forum + "\">bbs</a> <a href=\"" + shop + "\">mall</a> <a href=\"" + square +
           "\">sq</a>";
}

class VideoSquareTest : public SquareTest {
protected:
    std::shared_ptr<Recorded<VideoSquareVC>> Open() {
        auto vc = std::make_shared<Recorded<VideoSquareVC>>();
        Present(vc);
        return vc;
    }
    // Until the screen's own loads are over: |starts| start-page requests
    // and nothing loading.
    bool Settled(const VideoSquareVC& vc, size_t starts) {
        const VideoSquareProbe probe(vc);
        return RunUntil([&] { return PageHits("/nativeApp.xhtm") >= starts && !probe.Web().IsLoading(); });
    }
};

TEST_F(VideoSquareTest, CloudLoginLoadsTheSquareLinkAndReloadsTheStartPageOnce) {
    StartSquare(0);
    srv->SetLoginData(LoginLinks(Nginx("/forum/topic.html"), "", site + "/sq/list.xhtm"));
    auto vc = Open();
    EXPECT_EQ(URLCache::Shared().MemoryCapacity(), 1048576u);
    ASSERT_TRUE(RunUntilLogged("sys_login", 1));
    ASSERT_TRUE(RunUntilSeen(*vc, EMSG_SYS_GET_DEV_INFO_BY_USER_ZV, 1));
    // The connection's fetch, the first load and the one reload.
    ASSERT_TRUE(Settled(*vc, 3));
    const VideoSquareProbe probe(*vc);
    ASSERT_TRUE(RunUntil([&] { return PageHits("/sq/list.xhtm") == 1 && !probe.Web().IsLoading(); }));
    clock_->RunUntilIdle();
    EXPECT_FALSE(probe.Web().IsLoading());
    EXPECT_EQ(PageHits("/nativeApp.xhtm"), 3u);
    EXPECT_EQ(PageHits("/sq/list.xhtm"), 1u);
    EXPECT_TRUE(probe.CookieLoaded());
    EXPECT_EQ(Member(srv->Log("sys_login")[0], "username"), kUser);
    ExpectAccepted();
    ExpectNotLogged(kPassword);

    // A later opening shows the cached start page without asking first.
    vc->DismissViewController(false);
    Settle();
    auto again = std::make_shared<VideoSquareVC>();
    LoginShowControl::getInstance().setLoginType(2);
    Present(again);
    // Only the reload after the first page goes to the server.
    ASSERT_TRUE(Settled(*again, 4));
    clock_->RunUntilIdle();
    EXPECT_EQ(PageHits("/nativeApp.xhtm"), 4u);
    EXPECT_EQ(VideoSquareProbe(*again).Web().PageTitle(), "Square");
}

TEST_F(VideoSquareTest, FailedLoginEmptyOrForeignSlotFallsBackToTheStartPage) {
    struct Case {
        const char* name;
        std::string loginData;
        const char* password;
    };
    StartSquare(0);
    const std::vector<Case> cases = {
        {"wrong password", LoginLinks("", "", site + "/sq/list.xhtm"), "nope"},
        {"no square link", LoginLinks(Nginx("/forum/topic.html"), "", ""), kPassword},
        {"square link of another site", LoginLinks("", "", "http://127.0.0.1:9/sq/evil"), kPassword},
    };
    size_t logins = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        srv->SetLoginData(c.loginData);
        LoginSession::Current().SetPassword(c.password);
        URLCache::Shared().RemoveAllCachedResponses();
        const size_t before = PageHits("/nativeApp.xhtm");
        auto vc = Open();
        ASSERT_TRUE(RunUntilLogged("sys_login", ++logins));
        ASSERT_TRUE(RunUntilSeen(*vc, EMSG_SYS_GET_DEV_INFO_BY_USER_ZV, 1));
        ASSERT_TRUE(Settled(*vc, before + 3));
        clock_->RunUntilIdle();
        EXPECT_EQ(PageHits("/sq/list.xhtm"), 0u);
        EXPECT_EQ(VideoSquareProbe(*vc).Web().CurrentURL(), site + "/nativeApp.xhtm");
        vc->DismissViewController(false);
        Settle();
    }
}

TEST_F(VideoSquareTest, WithoutCloudLoginNoLoginAndOneReload) {
    StartSquare(2);
    auto vc = Open();
    ASSERT_TRUE(Settled(*vc, 3));
    clock_->RunUntilIdle();
    EXPECT_EQ(PageHits("/nativeApp.xhtm"), 3u);
    EXPECT_TRUE(srv->Log("sys_login").empty());
    EXPECT_TRUE(vc->seen.empty());
    // The indicator stops after 5 s at the latest.
    clock_->Advance(VideoSquareVC::kIndicatorMs);
    EXPECT_FALSE(VideoSquareProbe(*vc).Indicator().IsAnimating());
}

TEST_F(VideoSquareTest, RoutesTappedLinks) {
    StartSquare(2);
    auto vc = Open();
    ASSERT_TRUE(Settled(*vc, 3));
    // The page, found again in the screen's tree, follows links as a tap does.
    auto* web = screen_kit::Find<WebView>(*vc, VideoSquareProbe(*vc).Web());
    ASSERT_NE(web, nullptr);
    struct Case {
        std::string href;
        const char* opens;  // "live", "video", "forum", "shop", "" loads in place, "-" refused
        std::string id, url;
    };
    const std::vector<Case> cases = {
        {"/video/20/" + std::string(kSerial), "live", kSerial, ""},
        {"/video/10/VID7", "video", "VID7", site + "/video/00/VID7"},
        {"/video/30/VID8", "video", "VID8", site + "/video/00/VID8"},
        {Nginx("/forum/topic.html"), "forum", "", ""},
        {Nginx("/shop/item.html"), "shop", "", ""},
        {"/sq/list.xhtm", "", "", ""},
        {"http://127.0.0.1:9/elsewhere", "-", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        const size_t listHits = PageHits("/sq/list.xhtm");
        web->FollowLink(c.href);
        clock_->RunUntilIdle();
        ViewController* shown = vc->PresentedViewController();
        const std::string opens = c.opens;
        if (opens == "live") {
            auto* live = dynamic_cast<LiveSqauareVc*>(shown);
            ASSERT_NE(live, nullptr);
            EXPECT_EQ(LiveSquareProbe(*live).StreamId(), c.id);
        } else if (opens == "video") {
            auto* video = dynamic_cast<OnlinePlayvc*>(shown);
            ASSERT_NE(video, nullptr);
            EXPECT_EQ(OnlinePlayProbe(*video).VideoId(), c.id);
            EXPECT_EQ(OnlinePlayProbe(*video).PageUrl(), c.url);
        } else if (opens == "forum") {
            EXPECT_NE(dynamic_cast<MyWebViewController*>(shown), nullptr);
        } else if (opens == "shop") {
            EXPECT_NE(dynamic_cast<ZVScWebViewController*>(shown), nullptr);
        } else if (opens.empty()) {
            EXPECT_EQ(shown, nullptr);
            ASSERT_TRUE(Shows(*web, "Square list"));
            EXPECT_EQ(PageHits("/sq/list.xhtm"), listHits + 1);
            web->GoBack();
            ASSERT_TRUE(Shows(*web, "Square"));
        } else {
            EXPECT_EQ(shown, nullptr);
            EXPECT_FALSE(web->IsLoading());
            EXPECT_EQ(web->PageTitle(), "Square");
        }
        if (shown) {
            vc->DismissViewController(false);
            Settle();
        }
    }
    // A form submitted to a video link loads in place.
    srv->SetPage("/video/10/FORM", Page("Form answer"));
    web->SubmitForm("/video/10/FORM");
    ASSERT_TRUE(Shows(*web, "Form answer"));
    EXPECT_EQ(vc->PresentedViewController(), nullptr);
}

TEST_F(VideoSquareTest, ALinkOfThePageTappedThroughTheEndpointOpensThePlayer) {
    StartSquare(2);
    auto vc = Open();
    ASSERT_TRUE(Settled(*vc, 3));
    const WebView& web = VideoSquareProbe(*vc).Web();
    auto refused = Call("/link", PValue(PValue::Dict{{"id", Id(web)}, {"href", PValue("/not/on/page")}}));
    EXPECT_EQ(refused.status, 404);
    auto r = Call("/link", PValue(PValue::Dict{{"id", Id(web)}, {"href", PValue("/video/20/SQCAM1")}}));
    ASSERT_EQ(r.status, 200) << r.body;
    clock_->RunUntilIdle();
    auto* live = dynamic_cast<LiveSqauareVc*>(vc->PresentedViewController());
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(LiveSquareProbe(*live).StreamId(), kSerial);
}

// ---- live square player ----

class LivePlayerTest : public SquareTest {
protected:
    void StartStream() {
        StartSquare(0);
        const std::string clip = www_.File("clip.mp4");
        ASSERT_EQ(
            system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 10 -c:v libx264 "
                    "-bf 0 -g 25 -pix_fmt yuv420p " +
                    clip)
                       .c_str()),
            0);
        rtsp = std::make_unique<support::GstRtspServer>(support::SourcePath(RTSP_SERVER_SCRIPT).c_str(), clip,
                                                        "/abc.sdp", "0");
        ASSERT_GT(rtsp->Port(), 0);
        SDeploySettings& cfg = DeploySettings();
        cfg.squareRtspPort = rtsp->Port();
        cfg.dssServerHost = "127.0.0.1";
        cfg.dssServerPort = cfg.squareKeepAlivePort = nginx->Port();
        // The DSS server's answer for the stream: the media server's address.
        Put("live/" + std::string(kSerial) + ".m3u8", "ok http://127.0.0.1:8080/hls/abc.m3u8");
        srv->SetPlayRecord(kSerial,
                           R"({"title":"Garden &amp; gate","description":"Our a&b=c?","reportQuantity":12,)"
                           R"("praiseQuantity":30,"userName":"ann"})",
                           Nginx("/live/" + std::string(kSerial) + ".m3u8"));
        srv->SetPage("/player/mobile/review.jsp", Page("Comments"));
    }
    std::shared_ptr<Recorded<LiveSqauareVc>> Open() {
        auto vc = std::make_shared<Recorded<LiveSqauareVc>>(kSerial);
        Present(vc);
        return vc;
    }
    std::unique_ptr<support::GstRtspServer> rtsp;
};

TEST_F(LivePlayerTest, PlaysTheStreamShowsTheRecordAndStopsOnBack) {
    StartStream();
    auto vc = Open();
    const LiveSquareProbe probe(*vc);
    ASSERT_GT(probe.Player(), 0);
    const int player = probe.Player();
    ASSERT_TRUE(RunUntilSeen(*vc, 5026, 1));
    EXPECT_EQ(probe.Title().Text(), "Garden & gate");
    ASSERT_TRUE(Shows(probe.Comments(), "Comments"));
    const auto comments = srv->Log("/player/mobile/review.jsp");
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0].line,
              "GET /player/mobile/review.jsp?style=1&vid=SQCAM1&introduction=Our%20a%26b%3Dc%3F"
              "&praiseQuantity=12&v_u_n=ann HTTP/1.0");
    ASSERT_TRUE(RunUntilSeen(*vc, 5501, 1));
    const auto start =
        std::find_if(vc->seen.begin(), vc->seen.end(), [](const SSeen& s) { return s.id == 5501; });
    EXPECT_EQ(start->param1, 0);
    // Buffering ends: the indicator goes.
    EXPECT_TRUE(probe.Buffering()->isVisible());
    ASSERT_TRUE(RunUntil([&] { return Seen(*vc, 5517) >= 1; }));
    EXPECT_EQ(probe.Buffering(), nullptr);

    // The bar: a tap shows it; full screen turns the picture and back.
    Tap(probe.Picture());
    ASSERT_NE(probe.Bar(), nullptr);
    EXPECT_FALSE(probe.Bar()->Hidden());
    auto* full = dynamic_cast<Button*>(probe.Bar()->Subviews().back().get());
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->CurrentBackgroundImage(), "allScreen.png");
    full->SendActions(kTouchUpInside);
    EXPECT_TRUE(StatusBar::Hidden());
    // Turned a quarter over the whole screen: the picture lies along its long side.
    EXPECT_NEAR(probe.Picture().Bounds().width, kScreenHeight, 1e-6);
    EXPECT_NEAR(probe.Picture().Bounds().height, kScreenWidth, 1e-6);
    EXPECT_NEAR(probe.Picture().Frame().height, kScreenHeight, 1e-6);
    auto* small = dynamic_cast<Button*>(probe.Bar()->Subviews().back().get());
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->CurrentBackgroundImage(), "allScrrenRotate.png");
    small->SendActions(kTouchUpInside);
    EXPECT_FALSE(StatusBar::Hidden());
    EXPECT_TRUE(probe.Bar()->Hidden());
    EXPECT_EQ(dynamic_cast<Button*>(probe.Bar()->Subviews().back().get())->CurrentBackgroundImage(),
              "allScreen.png");
    EXPECT_NEAR(probe.Picture().Frame().y, 64, 1e-6);

    Tap(probe.BackButton());
    EXPECT_EQ(probe.Player(), 0);
    ASSERT_TRUE(RunUntil([&] { return !IsObjValid(player); }));
    Settle();
    EXPECT_FALSE(Presented(*vc));
    ExpectAccepted();
}

TEST_F(LivePlayerTest, NoRecordShowsTheNetworkAlertAndAClosedScreenStillStopsItsPlayer) {
    StartStream();
    // The record is no JSON object (the stream's address is still given).
    srv->SetPlayRecord(kSerial, "no record", Nginx("/live/" + std::string(kSerial) + ".m3u8"));
    auto vc = Open();
    const LiveSquareProbe probe(*vc);
    const int player = probe.Player();
    ASSERT_GT(player, 0);
    ASSERT_TRUE(RunUntilSeen(*vc, 5026, 1));
    EXPECT_TRUE(TopShows("EE_NET"));
    EXPECT_EQ(probe.Bar(), nullptr);
    vc->singleTap();  // no bar before a record: nothing happens
    EXPECT_EQ(probe.Bar(), nullptr);
    CloseAlerts();
    // Closed without its back button: the screen's end still stops the player.
    opener_->DismissViewController(false);
    Settle();
    std::weak_ptr<LiveSqauareVc> weak = vc;
    vc.reset();
    clock_->RunUntilIdle();
    EXPECT_TRUE(weak.expired());
    ASSERT_TRUE(RunUntil([&] { return !IsObjValid(player); }));
}

// ---- video page ----

TEST_F(VideoSquareTest, VideoPageShowsThePageAndTheDecodedTitle) {
    StartSquare(0);
    srv->SetPage("/video/00/V1", Page("Player page"));
    srv->SetPlayRecord("V1", R"({"title":"Caf&#233; &lt;1&gt;"})", "");
    auto vc = std::make_shared<Recorded<OnlinePlayvc>>("V1", site + "/video/00/V1");
    const OnlinePlayProbe probe(*vc);
    Present(vc);
    ASSERT_TRUE(Shows(probe.Page(), "Player page"));
    ASSERT_TRUE(RunUntilSeen(*vc, 5026, 1));
    ASSERT_NE(probe.Title(), nullptr);
    EXPECT_EQ(probe.Title()->Text(), "Caf\xc3\xa9 <1>");
    Tap(probe.BackButton());
    Settle();
    EXPECT_FALSE(Presented(*vc));

    // A failed request: the error display, then the network alert.
    websrv::Scripted s;
    s.code = 10003;
    srv->Script("v934", s);
    auto failed = std::make_shared<Recorded<OnlinePlayvc>>("V2", site + "/video/00/V1");
    Present(failed);
    ASSERT_TRUE(RunUntilSeen(*failed, 5026, 1));
    EXPECT_TRUE(TopShows("EE_NET"));
    ASSERT_TRUE(platform::TopAlert());
    platform::TopAlert()->DismissWithClickedButtonIndex(0, false);
    clock_->RunUntilIdle();
    EXPECT_TRUE(ErrorDisplayShown());
}

// ---- forum and shop ----

TEST_F(VideoSquareTest, ForumAndShopLoadTheirLinkOfTheLogin) {
    StartSquare(0);
    srv->SetLoginData(LoginLinks(Nginx("/forum/topic.html"), "", ""));
    auto forum = std::make_shared<Recorded<MyWebViewController>>();
    Present(forum);
    ASSERT_TRUE(RunUntilSeen(*forum, EMSG_SYS_GET_DEV_INFO_BY_USER_ZV, 1));
    ASSERT_TRUE(RunUntil(
        [&] { return NginxHits("/forum/topic.html") == 1 && !WebsiteProbe(*forum).Web().IsLoading(); }));
    clock_->RunUntilIdle();
    // The start page: the connection, the first load (maybe dropped) and one
    // reload after the first finished page, unless the link came first.
    EXPECT_GE(NginxHits("/forum/index.html"), 1u);
    EXPECT_LE(NginxHits("/forum/index.html"), 3u);
    EXPECT_TRUE(SquareSiteProbe(*forum).CookieLoaded());
    forum->RightAction();
    Settle();

    auto shop = std::make_shared<Recorded<ZVScWebViewController>>();
    Present(shop);
    ASSERT_TRUE(RunUntilSeen(*shop, EMSG_SYS_GET_DEV_INFO_BY_USER_ZV, 1));
    ASSERT_TRUE(RunUntil(
        [&] { return !WebsiteProbe(*shop).Web().IsLoading() && SquareSiteProbe(*shop).CookieLoaded(); }));
    clock_->RunUntilIdle();
    EXPECT_EQ(NginxHits("/shop/item.html"), 0u);
    EXPECT_EQ(WebsiteProbe(*shop).Web().CurrentURL(), Nginx("/shop/index.html"));
    EXPECT_EQ(WebsiteProbe(*shop).Web().PageTitle(), "Shop home");
    EXPECT_EQ(shop->Address(), DeploySettings().shopUrl);
}

}  // namespace
