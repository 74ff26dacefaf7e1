// What the square screens read and build: link slots of the login answer,
// link routing and the allowed sites, stream records, the comment page's
// address and the share and publication texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/albums/SquareLinks.h"
#include "sdk/runtime/XSettings.h"

using namespace square;
using platform::PValue;

namespace {

class SquareLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = DeploySettings();
        SDeploySettings& cfg = DeploySettings();
        cfg.squareSiteUrl = "http://sq.test:8081";
        cfg.forumSiteUrl = "http://forum.test/";
        cfg.shopUrl = "https://shop.test/";
        cfg.webLinkSquarePrefix = "http://m-sq.test";
        cfg.webLinkForumPrefix = "http://bbs.test";
        cfg.webLinkMobilePrefix = "http://m.test";
        cfg.squareForumLinkText = "forum.test";
        cfg.squareShopLinkText = "shop.test";
    }
    void TearDown() override { DeploySettings() = saved_; }
    SDeploySettings saved_;
};

TEST_F(SquareLinksTest, RoutesLinks) {
    struct Case {
        std::string url;
        Route route;
        std::string id, videoUrl;
    };
    const std::vector<Case> cases = {
        {"http://sq.test:8081/video/20/SER1", Route::Live, "SER1", ""},
        {"http://sq.test:8081/video/20/video/10/SER2", Route::Live, "SER2", ""},
        {"http://sq.test:8081/video/20/", Route::Live, "", ""},
        {"http://sq.test:8081/video/10/V9", Route::Video, "V9", "http://sq.test:8081/video/00/V9"},
        {"http://sq.test:8081/video/30/V8", Route::Video, "V8", "http://sq.test:8081/video/00/V8"},
        {"http://forum.test/thread/1", Route::Forum, "", ""},
        {"http://x.test/go?to=shop.test", Route::Shop, "", ""},
        {"http://sq.test:8081/nativeApp.xhtm", Route::Load, "", ""},
        {"http://m-sq.test/p?a=1", Route::Load, "", ""},
        {"https://shop.test/cart", Route::Shop, "", ""},
        {"http://sq.test/other", Route::Refuse, "", ""},
        {"http://evil.test/video/20/SER1", Route::Refuse, "SER1", ""},
        {"http://evil.test/video/10/V", Route::Refuse, "V", "http://evil.test/video/00/V"},
        {"javascript:alert('/video/20/x')", Route::Refuse, "", ""},
        {"file:///etc/passwd", Route::Refuse, "", ""},
        {"http://sq.test:8081@evil.test/", Route::Refuse, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const RouteResult r = RouteLink(c.url);
        EXPECT_EQ(r.route, c.route);
        EXPECT_EQ(r.id, c.id);
        EXPECT_EQ(r.videoUrl, c.videoUrl);
    }
}

TEST_F(SquareLinksTest, DecodesPercentEscapes) {
    EXPECT_EQ(PercentDecoded("a%2Fb%20c%e4%b8%ad"), "a/b c\xe4\xb8\xad");
    EXPECT_EQ(PercentDecoded("100%"), "100%");
    EXPECT_EQ(PercentDecoded("%zz%4"), "%zz%4");
}

TEST(SquareLinkSlots, ReadsEachSlotUpToItsEnd) {
    std::string data(kLinkSlotBytes * kLinkSlots, '\0');
    data.replace(0, 5, "forum");
    data.replace(kLinkSlotBytes, 4, "shop");
    data.replace(2 * kLinkSlotBytes, kLinkSlotBytes, std::string(kLinkSlotBytes, 'q'));  // no NUL
    EXPECT_EQ(LinkSlot(data.data(), data.size(), kForumSlot), "forum");
    EXPECT_EQ(LinkSlot(data.data(), data.size(), kShopSlot), "shop");
    EXPECT_EQ(LinkSlot(data.data(), data.size(), kSquareSlot), std::string(511, 'q'));
    EXPECT_EQ(LinkSlot(data.data(), data.size(), kMainSiteSlot), "");
    EXPECT_EQ(LinkSlot(data.data(), 2 * kLinkSlotBytes, kSquareSlot), "") << "short data";
    EXPECT_EQ(LinkSlot(nullptr, 0, kForumSlot), "");
    EXPECT_EQ(LinkSlot(data.data(), data.size(), 4), "");
}

TEST(SquareRecord, UnwrapsTheDataText) {
    struct Case {
        const char* reply;
        bool ok;
        std::string title;
    };
    const std::vector<Case> cases = {
        {R"({"code":10001,"data":"[{\"title\":\"A &amp; B\"}]"})", true, "A & B"},
        {R"({"data":"x{\"title\":\"T\"}y"})", true, "T"},
        {R"({"data":"[]"})", false, ""},
        {R"({"data":"["})", false, ""},
        {R"({"data":{"title":"T"}})", false, ""},
        {R"({"url":""})", false, ""},
        {R"([1,2])", false, ""},
        {"not json", false, ""},
        {"", false, ""},
        {nullptr, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply ? c.reply : "null");
        auto r = StreamRecord(c.reply);
        ASSERT_EQ(r.has_value(), c.ok);
        if (r) {
            EXPECT_EQ(RecordText(*r, "title"), c.title);
        }
    }
}

TEST_F(SquareLinksTest, CommentPageCarriesTheReportCountAndEscapesEachValue) {
    auto record = StreamRecord(
        R"({"data":"[{\"description\":\"a&b=c?d &lt;e&gt;\",\"reportQuantity\":12,\"praiseQuantity\":30,\"userName\":\"zo\u00eb\"}]"})");
    ASSERT_TRUE(record);
    EXPECT_EQ(CommentPageUrl("SER 1", *record),
              "http://sq.test:8081/player/mobile/review.jsp?style=1&vid=SER%201"
              "&introduction=a%26b%3Dc%3Fd%20%3Ce%3E&praiseQuantity=12&v_u_n=zo%C3%AB");
    auto bare = StreamRecord(R"({"data":"[{}]"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(
        CommentPageUrl("S", *bare),
        "http://sq.test:8081/player/mobile/review.jsp?style=1&vid=S&introduction=&praiseQuantity=&v_u_n=");
}

TEST(SquareTexts, ShareAndPublicTexts) {
    struct Case {
        std::string title, place, description, share, pub;
    };
    const std::vector<Case> cases = {
        {"my cam", "Park Road", "a&b", "mycam&ParkRoad&a%26b", "mycam&ParkRoad&a%26b"},
        {"", "", "x", "&&x", "&&x"},
        {"a/b?c#d%e", "", "line\nbreak here", "a%2Fb%3Fc%23d%25e&&line\nbreakhere",
         "a%2Fb%3Fc%23d%25e&&linebreakhere"},
        {"\xe4\xb8\xad \xe6\x96\x87", "", "", "\xe4\xb8\xad\xe6\x96\x87&&", "\xe4\xb8\xad\xe6\x96\x87&&"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(ShareText(c.title, c.place, c.description), c.share);
        EXPECT_EQ(PublicText(c.title, c.place, c.description), c.pub);
    }
    // The share text is cut to 1023 bytes, never inside a character.
    const std::string cjk = "\xe4\xb8\xad";
    std::string longText;
    for (int i = 0; i < 400; ++i) longText += cjk;
    const std::string cut = ShareText(longText, "", "");
    EXPECT_EQ(cut.size(), 1023u);
    EXPECT_EQ(cut, longText.substr(0, 1023));
    const std::string cut2 = ShareText("a" + longText, "", "");
    EXPECT_EQ(cut2.size(), 1021u);
    EXPECT_EQ(PublicText(longText, "", "").size(), longText.size() + 2) << "not cut";
}

}  // namespace
