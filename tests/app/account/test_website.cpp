// The web site screen against nginx on loopback: the page, back inside the
// page history or closing, the copy from the shared URL cache without
// network (behind the no-network alert), a failed load's alert; the shop and
// forum pages are the same screen with their own addresses.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/account/AccountProbe.h"
#include "app/account/ZVwebsiteVC.h"
#include "app/albums/VideoSquareVC.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Network.h"
#include "platform/PlatformFixture.h"
#include "platform/Storage.h"
#include "sdk/runtime/XSettings.h"
#include "support/Nginx.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"
#include "support/screen_kit.h"

namespace {

using namespace platform;

// Title and body go in unescaped, so callers pass ready HTML. The title is also how a test knows
// which page is showing, so each page of a test needs its own.
std::string Page(const std::string& title, const std::string& body = "") {
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// Each test gets its own nginx over a temporary folder and a key window whose empty root
// controller presents the screen. The settings, the URL cache and the log sink are shared by the
// whole process, so TearDown puts each of them back.
class WebsiteTest : public platform_test::PlatformTest {
protected:
    std::string BundlePath() override { return support::SourcePath("app/bundle"); }
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_EQ(KIV_InitLanguage(support::SourcePath("app/bundle/en.txt").c_str()), 1);
        // Copied before the company address below is overwritten; TearDown assigns the copy back.
        saved_ = DeploySettings();
        // A page cached by an earlier test could otherwise answer a load here without the server
        // being asked.
        URLCache::Shared().RemoveAllCachedResponses();
        nginx_ = std::make_unique<support::Nginx>(www_.Path(), true);
        ASSERT_TRUE(nginx_->Ok());
        Put("site/index.html", Page("Company", "<a href=\"about.html\">about</a>"));
        Put("site/about.html", Page("About us"));
        Put("shop/index.html", Page("Shop"));
        // The address contains nginx's port, so it can be built only after the server object
        // exists.
        DeploySettings().companySiteUrl = Url("/site/index.html");
        window_ = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root_vc_ = std::make_shared<ViewController>();
        window_->SetRootViewController(root_vc_);
        window_->MakeKeyAndVisible();
        // The sink captures this fixture, so TearDown removes it before anything else is taken
        // down.
        SetAppLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> g(logLock_);
            log_.push_back(line);
        });
        Clock().RunUntilIdle();
    }
    void TearDown() override {
        SetAppLogSink(nullptr);
        while (auto a = TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        // The screen is dismissed while its window still exists, and the idle run lets work queued
        // by the dismissal finish before both are released.
        if (root_vc_ && root_vc_->PresentedViewController()) root_vc_->DismissViewController(false);
        Clock().RunUntilIdle();
        window_.reset();
        root_vc_.reset();
        nginx_.reset();
        URLCache::Shared().RemoveAllCachedResponses();
        DeploySettings() = saved_;
        KIV_InitLanguage("");
        PlatformTest::TearDown();
    }
    // The folder is everything before the last slash of the full path: "site/about.html" creates
    // "site" under the document root, then writes the file. A failed ASSERT here leaves only this
    // function; the caller goes on with the test marked as failed.
    void Put(const std::string& name, const std::string& text) {
        const std::string path = nginx_->Www() + "/" + name;
        MakeDirs(path.substr(0, path.rfind('/')), 0755);
        ASSERT_TRUE(WriteFileAtomically(path, text));
    }
    std::string Url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(nginx_->Port()) + path;
    }
    // Reads the current facts, changes one field and applies the whole set, so the other network
    // facts keep their values. The tests use 0 for no network.
    void SetHostStatus(int status) {
        NetFacts f = NetworkFacts::Current().Get();
        f.hostStatus = status;
        NetworkFacts::Current().Apply(f);
    }
    // Without an argument this shows the company page. The screen is presented without animation
    // and queued work is run, but the page may still be loading on return, so callers that need
    // its content wait with Loaded.
    std::shared_ptr<ZVwebsiteVC> Show(std::shared_ptr<ZVwebsiteVC> vc = nullptr) {
        if (!vc) vc = std::make_shared<ZVwebsiteVC>();
        EXPECT_TRUE(root_vc_->PresentViewController(vc, false));
        Clock().RunUntilIdle();
        return vc;
    }
    // Both conditions are needed. Just after a link is followed the old page may still count as
    // loaded, and only the title tells the two apart. The limit of 25 seconds lies above the
    // request's own timeout of 20, so a timed-out load can still report itself first.
    bool Loaded(ZVwebsiteVC& vc, const std::string& title) {
        return Clock().RunUntil(
            [&] {
                return !WebsiteProbe(vc).Web().IsLoading() && WebsiteProbe(vc).Web().PageTitle() == title;
            },
            std::chrono::seconds(25));
    }

    SDeploySettings saved_;
    // Declared before nginx_, so that it is destroyed after the server that reads from it.
    support::TempDir www_;
    std::unique_ptr<support::Nginx> nginx_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<ViewController> root_vc_;
    std::mutex logLock_;
    // Guarded by logLock_ for writing and reading, since lines may come from another thread than
    // the test's.
    std::vector<std::string> log_;
};

TEST_F(WebsiteTest, LoadsThePageGoesBackInsideItAndClosesOnTheFirstPage) {
    auto vc = Show();
    EXPECT_EQ(WebsiteProbe(*vc).Request().timeoutMs, 20000);
    EXPECT_EQ(WebsiteProbe(*vc).Request().cachePolicy, URLCachePolicy::UseProtocolCachePolicy);
    // 1048576 is 1 MiB (1024 * 1024), read from the shared cache after the screen has been shown.
    EXPECT_EQ(URLCache::Shared().MemoryCapacity(), 1048576u);
    ASSERT_TRUE(Loaded(*vc, "Company"));
    EXPECT_FALSE(WebsiteProbe(*vc).Activity().IsAnimating());
    EXPECT_TRUE(WebsiteProbe(*vc).Activity().Hidden() || !WebsiteProbe(*vc).Activity().IsAnimating());
    EXPECT_EQ(TopAlert(), nullptr) << "the network is there";

    // The relative link resolves against /site/index.html to /site/about.html and gives the page
    // history a second entry, which the next press of the left button goes back from.
    screen_kit::Find<platform::WebView>(*vc, WebsiteProbe(*vc).Web())->FollowLink("about.html");
    ASSERT_TRUE(Loaded(*vc, "About us"));
    screen_kit::Press(*vc, *WebsiteProbe(*vc).NavBar().LeftButton());
    ASSERT_TRUE(Loaded(*vc, "Company"));
    EXPECT_EQ(root_vc_->PresentedViewController(), vc.get()) << "back went one page";

    // The same button now has no earlier page to return to, so it closes the screen.
    screen_kit::Press(*vc, *WebsiteProbe(*vc).NavBar().LeftButton());
    Clock().RunUntilIdle();  // closed without animation: no transition to wait for
    EXPECT_EQ(root_vc_->PresentedViewController(), nullptr);
}

TEST_F(WebsiteTest, WithoutNetworkTheCachedPageShowsBehindTheAlertWhoseButtonCloses) {
    auto first = Show();
    // Waiting for the full load matters: this is what fills the shared cache that the second
    // screen reads from.
    ASSERT_TRUE(Loaded(*first, "Company"));
    // This way of closing runs a transition, so the manual clock has to be moved past it before
    // the root is checked.
    first->RightAction();
    Clock().Advance(kTransitionMs);
    ASSERT_EQ(root_vc_->PresentedViewController(), nullptr);

    nginx_.reset();  // the server is gone
    // Set before the second screen is shown, because its request must already carry the cache-only
    // policy, which never goes to the network.
    SetHostStatus(0);
    Clock().RunUntilIdle();
    auto vc = Show();
    EXPECT_EQ(WebsiteProbe(*vc).Request().cachePolicy, URLCachePolicy::ReturnCacheDataDontLoad);
    Clock().Advance(kTransitionMs);
    ASSERT_TRUE(Loaded(*vc, "Company")) << "the cached copy";
    auto alert = TopAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->Title(), GUI::GUI_TS("warm prompt"));
    EXPECT_EQ(alert->Message(), GUI::GUI_TS("there is no internet"));
    ASSERT_EQ(alert->ButtonCount(), 1);
    EXPECT_EQ(alert->ButtonTitle(0), GUI::GUI_TS("OK"));
    alert->PressButton(0);
    Clock().Advance(kTransitionMs);
    EXPECT_EQ(root_vc_->PresentedViewController(), nullptr);
}

TEST_F(WebsiteTest, AFailedLoadShowsItsDescriptionAsTheAlertTitle) {
    // No such file was put under the document root, so nginx answers 404.
    DeploySettings().companySiteUrl = Url("/site/missing.html");
    auto vc = Show();
    ASSERT_TRUE(Clock().RunUntil([&] { return TopAlert() != nullptr; }, std::chrono::seconds(25)));
    auto alert = TopAlert();
    // Only the code is searched for, which leaves the rest of the description free to change.
    EXPECT_NE(alert->Title().find("404"), std::string::npos) << alert->Title();
    EXPECT_EQ(alert->Message(), "");
    EXPECT_EQ(alert->ButtonTitle(0), GUI::GUI_TS("OK"));
    EXPECT_FALSE(WebsiteProbe(*vc).Activity().IsAnimating());
    alert->PressButton(0);
    Clock().RunUntilIdle();
    EXPECT_EQ(root_vc_->PresentedViewController(), vc.get()) << "this alert does not close the screen";

    // No address: nothing is loaded.
    vc->RightAction();
    Clock().Advance(kTransitionMs);
    auto empty = Show(std::make_shared<ZVwebsiteVC>(""));
    Clock().RunUntilIdle();
    EXPECT_FALSE(WebsiteProbe(*empty).Web().IsLoading());
    // The captured log covers the whole test, so a count of exactly one also shows that the first
    // screen, which had an address, did not write this line.
    std::lock_guard<std::mutex> g(logLock_);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "Nil or empty URL is given"), 1);
}

TEST_F(WebsiteTest, ShopAndForumPagesAreThisScreenWithTheirAddresses) {
    DeploySettings().shopUrl = Url("/shop/index.html");
    // The forum screen is only constructed and asked for its address, never loaded, so a host that
    // does not answer will do. The shop screen is really loaded and needs nginx.
    DeploySettings().forumSiteUrl = "http://forum.example/";
    EXPECT_EQ(MyWebViewController().Address(), "http://forum.example/");
    auto shop = std::make_shared<ZVScWebViewController>();
    Show(shop);
    ASSERT_TRUE(Loaded(*shop, "Shop"));
}

}  // namespace
