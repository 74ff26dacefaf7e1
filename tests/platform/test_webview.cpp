// The headless web view against a real nginx on loopback: loading, the
// delegate's start, finish and fail calls, links and the back history, and
// the shared URL cache (capacity, look-up, the cache-only policy after the
// server is gone).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/PlatformFixture.h"
#include "platform/Storage.h"
#include "platform/WebView.h"
#include "support/Nginx.h"
#include "support/TempDir.h"

namespace {

using namespace platform;

// Keeps the delegate calls in the order they arrive, so one comparison of events covers which
// calls came, how often and in what sequence.
class Recorder : public WebViewDelegate {
public:
    // The address and type are noted before the answer is given, so a refused navigation still
    // appears in asked and types while events stays empty.
    bool ShouldStartLoad(WebView&, const URLRequest& r, WebNavigationType t) override {
        asked.push_back(r.url);
        types.push_back(t);
        return allow;
    }
    void DidStartLoad(WebView&) override { events.push_back("start"); }
    // The title is part of the entry, so "finish Home" also proves which page was on show when the
    // load ended.
    void DidFinishLoad(WebView& w) override { events.push_back("finish " + w.PageTitle()); }
    void DidFailLoad(WebView&, const WebError& e) override {
        events.push_back("fail");
        errors.push_back(e);
    }
    bool allow = true;
    std::vector<std::string> asked, events;
    std::vector<WebNavigationType> types;
    std::vector<WebError> errors;
};

std::string Page(const std::string& title, const std::string& body = "") {
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// Each test gets its own nginx, web view and recorder. The URL cache is shared by the whole
// process, so the fixture empties it on both sides of a test.
class WebViewTest : public platform_test::PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        URLCache::Shared().RemoveAllCachedResponses();
        // Tests change the capacity and the setting outlives them, so each one starts from the
        // default again.
        URLCache::Shared().SetMemoryCapacity(URLCache::kDefaultMemoryCapacity);
        nginx_ = std::make_unique<support::Nginx>(www_.Path(), true);
        ASSERT_TRUE(nginx_->Ok());
        // Pages can only be written once nginx_ exists, because Put takes the document folder from
        // it.
        Put("index.html", Page("Home", "<a href=\"/shop/item.html\">item</a>"));
        Put("shop/item.html", Page("Item"));
        web_ = std::make_shared<WebView>(Rect{0, 64, 320, 440});
        rec_ = std::make_shared<Recorder>();
        web_->SetDelegate(rec_);
    }
    void TearDown() override {
        web_.reset();
        // A test may already have stopped the server itself; resetting an empty unique_ptr does
        // nothing.
        nginx_.reset();
        URLCache::Shared().RemoveAllCachedResponses();
        PlatformTest::TearDown();
    }
    void Put(const std::string& name, const std::string& text) {
        const std::string path = nginx_->Www() + "/" + name;
        // A slash is always found, since path joins the folder and the name with one. For
        // "shop/item.html" the folder part ends in "/shop", which is created before the file is
        // written.
        const size_t slash = path.rfind('/');
        MakeDirs(path.substr(0, slash), 0755);
        ASSERT_TRUE(WriteFileAtomically(path, text));
    }
    // The path must begin with a slash because it follows the port number directly.
    std::string Url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(nginx_->Port()) + path;
    }
    // Waits until the load under way has ended.
    void Settle() {
        // A failed ASSERT leaves only this helper, so the calling test goes on with its own
        // checks. The 20 seconds match the request time-out that Load sets.
        ASSERT_TRUE(Clock().RunUntil([&] { return !web_->IsLoading(); }, std::chrono::seconds(20)));
    }
    // Returns only after the load has ended, well or badly, so callers can read the recorder and
    // the view at once.
    void Load(const std::string& url, URLCachePolicy policy = URLCachePolicy::UseProtocolCachePolicy) {
        URLRequest r;
        r.url = url;
        r.cachePolicy = policy;
        r.timeoutMs = 20000;
        web_->LoadRequest(r);
        Settle();
    }

    support::TempDir www_;
    std::unique_ptr<support::Nginx> nginx_;
    std::shared_ptr<WebView> web_;
    std::shared_ptr<Recorder> rec_;
};

TEST_F(WebViewTest, LoadsPageFollowsLinkAndGoesBackFromTheCache) {
    Load(Url("/index.html"));
    EXPECT_EQ(rec_->events, (std::vector<std::string>{"start", "finish Home"}));
    EXPECT_EQ(web_->CurrentURL(), Url("/index.html"));
    EXPECT_FALSE(web_->CanGoBack());

    // The leading slash makes the link relative to the server root, not to the folder of the page
    // shown.
    web_->FollowLink("/shop/item.html");
    Settle();
    EXPECT_EQ(web_->PageTitle(), "Item");
    ASSERT_TRUE(web_->CanGoBack());
    EXPECT_EQ(rec_->types.back(), WebNavigationType::LinkClicked);
    // nginx logs a request when it ends, which can be after the view has the page. Waiting here
    // keeps the count further down from running ahead of the log.
    ASSERT_TRUE(nginx_->WaitRequests("GET /shop/item.html", 1)) << nginx_->AccessLog();

    // Back shows the first page from the cache: nginx sees no third request.
    web_->GoBack();
    Settle();
    EXPECT_EQ(web_->PageTitle(), "Home");
    EXPECT_FALSE(web_->CanGoBack());
    EXPECT_TRUE(web_->CanGoForward());
    EXPECT_EQ(rec_->types.back(), WebNavigationType::BackForward);
    // The two are index.html and item.html. Had GoBack asked the server again, a third "GET /"
    // line could appear.
    EXPECT_EQ(nginx_->Requests("GET /").size(), 2u) << nginx_->AccessLog();

    // A new link from an earlier entry drops the forward entries.
    web_->FollowLink("shop/item.html");
    Settle();
    // After going back the history was index and item with index current. The new link replaces
    // the forward item instead of adding to it, so there are two entries and the index is 1.
    EXPECT_EQ(web_->History(), (std::vector<std::string>{Url("/index.html"), Url("/shop/item.html")}));
    EXPECT_EQ(web_->HistoryIndex(), 1);
}

TEST_F(WebViewTest, FailuresReachTheDelegateAndKeepThePage) {
    Load(Url("/index.html"));
    struct Case {
        std::string url;
        int code;
    };
    // One case for each stage that can fail: the server's answer, the address itself and the cache
    // look-up.
    const Case cases[] = {
        {Url("/missing.html"), WebError::kBadServerResponse},
        {"ftp://127.0.0.1/x", WebError::kBadURL},
        {Url("/nothing-cached.html"), WebError::kResourceUnavailable},  // cache-only miss
    };
    for (const Case& c : cases) {
        // The recorder serves all the cases, so it is emptied to judge each one alone. The web
        // view is not renewed, which is why "Home" must survive all three failures.
        rec_->events.clear();
        rec_->errors.clear();
        // The expected code picks the policy. Only the last case forbids the network; with the
        // usual policy its address would reach nginx and fail as a missing page instead.
        Load(c.url, c.code == WebError::kResourceUnavailable ? URLCachePolicy::ReturnCacheDataDontLoad
                                                             : URLCachePolicy::UseProtocolCachePolicy);
        EXPECT_EQ(rec_->events, (std::vector<std::string>{"start", "fail"})) << c.url;
        ASSERT_EQ(rec_->errors.size(), 1u);
        EXPECT_EQ(rec_->errors[0].code, c.code) << c.url;
        EXPECT_FALSE(rec_->errors[0].localizedDescription.empty());
        EXPECT_EQ(web_->PageTitle(), "Home") << "a failed load keeps the shown page";
    }
    // A refused start neither starts nor loads.
    rec_->events.clear();
    // The refusal is checked without Settle, because no load may be under way once FollowLink
    // returns.
    rec_->allow = false;
    web_->FollowLink("/shop/item.html");
    EXPECT_FALSE(web_->IsLoading());
    EXPECT_TRUE(rec_->events.empty());
}

TEST_F(WebViewTest, ConnectionRefusedFails) {
    // The address is built first, since Url reads the port from nginx_, which is empty after the
    // reset.
    const std::string url = Url("/index.html");
    nginx_.reset();  // nothing listens on the port any more
    Load(url);
    ASSERT_EQ(rec_->errors.size(), 1u);
    EXPECT_EQ(rec_->errors[0].code, WebError::kCannotConnect);
}

TEST_F(WebViewTest, CacheOnlyPolicyShowsThePageAfterTheServerIsGone) {
    URLCache::Shared().SetMemoryCapacity(1048576);
    const std::string url = Url("/index.html");
    URLRequest probe{url};
    // The miss before the load shows that the later hit was stored by this load and is not a
    // leftover.
    EXPECT_FALSE(URLCache::Shared().CachedResponseForRequest(probe));
    Load(url);
    ASSERT_TRUE(URLCache::Shared().CachedResponseForRequest(probe));

    nginx_.reset();
    // A new view has no page and no history of its own, so "finish Home" can only come from the
    // shared cache.
    web_ = std::make_shared<WebView>(Rect{0, 64, 320, 440});
    web_->SetDelegate(rec_);
    rec_->events.clear();
    Load(url, URLCachePolicy::ReturnCacheDataDontLoad);
    EXPECT_EQ(rec_->events, (std::vector<std::string>{"start", "finish Home"}));
}

TEST(URLCacheTest, CapacityEvictsTheOldestAndRefusesLargeBodies) {
    URLCache& c = URLCache::Shared();
    c.RemoveAllCachedResponses();
    // With 40-byte bodies a and b fill 80 of 100 bytes. Storing c would make 120, so a, the
    // oldest, goes and 80 remain. A body of 101 bytes exceeds the whole capacity and is not
    // stored.
    c.SetMemoryCapacity(100);
    c.StoreCachedResponse({"http://h/a"}, {"", 200, std::string(40, 'a')});
    c.StoreCachedResponse({"http://h/b#frag"}, {"", 200, std::string(40, 'b')});
    EXPECT_TRUE(c.CachedResponseForRequest({"http://h/b"}));  // the fragment is not part of the key
    c.StoreCachedResponse({"http://h/c"}, {"", 200, std::string(40, 'c')});
    EXPECT_FALSE(c.CachedResponseForRequest({"http://h/a"}));
    EXPECT_TRUE(c.CachedResponseForRequest({"http://h/c"}));
    EXPECT_EQ(c.CurrentMemoryUsage(), 80u);
    c.StoreCachedResponse({"http://h/d"}, {"", 200, std::string(101, 'd')});
    EXPECT_FALSE(c.CachedResponseForRequest({"http://h/d"}));
    // Lowering the capacity evicts at once: of b and c, 40 bytes each, only the newer c fits.
    c.SetMemoryCapacity(40);
    EXPECT_EQ(c.CurrentMemoryUsage(), 40u);
    EXPECT_TRUE(c.CachedResponseForRequest({"http://h/c"}));
    c.RemoveAllCachedResponses();
    // There is no fixture here to restore the shared cache, so the test puts the default back for
    // those that follow.
    c.SetMemoryCapacity(URLCache::kDefaultMemoryCapacity);
}

TEST(WebViewLinks, Resolve) {
    // The base has a port, a folder and a query. A root link keeps only scheme, host and port, a
    // plain name replaces "page.html?q=1", and a scheme other than http or https gives an empty
    // string.
    const std::string base = "http://h:8/dir/page.html?q=1";
    EXPECT_EQ(WebView::ResolveLink(base, "/x"), "http://h:8/x");
    EXPECT_EQ(WebView::ResolveLink(base, "y.html"), "http://h:8/dir/y.html");
    EXPECT_EQ(WebView::ResolveLink(base, "http://o/z"), "http://o/z");
    EXPECT_EQ(WebView::ResolveLink(base, "https://o/z"), "https://o/z");
    EXPECT_EQ(WebView::ResolveLink(base, "ftp://o/z"), "");
    EXPECT_EQ(WebView::ResolveLink("https://h/a/b.html", "c.html"), "https://h/a/c.html");
}

TEST(WebViewPage, LinksAndScriptValues) {
    // The page mixes quoted and bare attributes, both letter cases, an anchor without href and an
    // abbr tag, whose name merely begins with "a".
    const std::string page =
        "<html><head><title>T</title><script>var click = \"yes\"; count = 42; let q = 'a\\'b';"
        "x.click = 'no'; var other = click;</script></head><body>"
        "<a href=\"/one\">One <b>bold</b></a> <A HREF='two.html'>Two</A> <a name=x>no href</a>"
        "<a href=three>3</a><abbr href=\"/not\">n</abbr></body></html>";
    const auto links = WebView::LinksOf(page);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].href, "/one");
    // Tags inside the link are dropped and their text is kept.
    EXPECT_EQ(links[0].text, "One bold");
    EXPECT_EQ(links[1].href, "two.html");
    EXPECT_EQ(links[2].href, "three");
    struct Case {
        const char* name;
        std::string value;
    };
    // Only a literal assigned to exactly that name counts. The property x.click does not replace
    // click, "other" is set from a variable and stays empty, and "cli" must not match as the start
    // of "click".
    for (const Case& c : std::vector<Case>{{"click", "yes"},
                                           {"count", "42"},
                                           {"q", "a'b"},
                                           {"other", ""},
                                           {"missing", ""},
                                           {"cli", ""},
                                           {"a b", ""},
                                           {"", ""}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebView::ScriptValueOf(page, c.name), c.value);
    }
    std::string many;
    for (int i = 0; i < 100; ++i) many += "<a href=/" + std::to_string(i) + ">x</a>";
    // A hundred links are offered, so the equality holds only if the list is cut off at kMaxLinks.
    EXPECT_EQ(WebView::LinksOf(many).size(), WebView::kMaxLinks);
}

}  // namespace
