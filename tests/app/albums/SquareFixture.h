// Fixture of the square screens: the account-screen fixture (platform on a
// manual clock, the real SDK in cloud mode against websrv and infosrv, input
// through the control endpoint) plus the square's web site on websrv, the
// forum and shop sites on nginx, and the square settings pointed at them.
#pragma once

#include <memory>
#include <string>

#include "account/AccountScreenFixture.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/LoginSession.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Storage.h"
#include "platform/WebView.h"
#include "support/Nginx.h"

namespace square_test {

using namespace account_screen_test;

// The title identifies a page for Shows; the body is inserted as raw HTML, which lets the square
// page carry links.
inline std::string Page(const std::string& title, const std::string& body = "") {
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// An app-wide object with no devices. The push serial is the only thing it remembers; device
// updates are dropped.
class SharedDouble : public IAppShared {
public:
    void UpdateDevicesInfo(const SDBDeviceInfo*, int) override {}
    int GetDeviceCount() const override { return 0; }
    // Any id gets the same blank record, not null, even though the device count is 0.
    const SDBDeviceInfo* GetDevInfoByDevId(const char*) override { return &none; }
    void setPushSerial(const std::string& s) override { serial = s; }
    std::string PushSerial() const override { return serial; }
    int GetCurNetModel() override { return 0; }
    std::string serial;
    SDBDeviceInfo none{};
};

// The set-up is in StartSquare and not in SetUp, so each test chooses its login type and must call
// it first.
class SquareTest : public AccountScreenTest {
protected:
    void StartSquare(int loginType) {
        // Must come first: the addresses and pages below need the ports and objects of srv and
        // info.
        StartAll();
        nginx = std::make_unique<support::Nginx>(www_.Path(), true);
        ASSERT_TRUE(nginx->Ok());
        Put("forum/index.html", Page("Forum home"));
        Put("forum/topic.html", Page("Forum topic"));
        Put("shop/index.html", Page("Shop home"));
        Put("shop/item.html", Page("Shop item"));
        SDeploySettings& cfg = DeploySettings();
        site = "http://127.0.0.1:" + std::to_string(srv->Port());
        const std::string n = "http://127.0.0.1:" + std::to_string(nginx->Port());
        cfg.squareSiteUrl = site;
        // A prefix, not a page: the square's link /sq/list.xhtm falls under it, while its link
        // /video/20/SQCAM1 does not.
        cfg.webLinkSquarePrefix = site + "/sq";
        cfg.forumSiteUrl = n + "/forum/index.html";
        cfg.shopUrl = n + "/shop/index.html";
        // Ends before the extension, so topic.html matches and the forum's own index.html does
        // not.
        cfg.webLinkForumPrefix = n + "/forum/topic";
        cfg.webLinkMobilePrefix = n + "/shop/item";
        // The link texts carry host, port and folder but no scheme, unlike the addresses above.
        cfg.squareForumLinkText = "127.0.0.1:" + std::to_string(nginx->Port()) + "/forum";
        cfg.squareShopLinkText = "127.0.0.1:" + std::to_string(nginx->Port()) + "/shop";
        cfg.accountServerHosts = "127.0.0.1";
        cfg.accountServerPort = info->Port();
        // Cached answers would keep requests from reaching the servers and make the hit counts too
        // low.
        platform::URLCache::Shared().RemoveAllCachedResponses();
        srv->SetPage(
            "/nativeApp.xhtm",
            Page("Square", "<a href=\"/video/20/SQCAM1\">live</a><a href=\"/sq/list.xhtm\">list</a>"));
        srv->SetPage("/sq/list.xhtm", Page("Square list"));
        LoginShowControl& l = LoginShowControl::getInstance();
        l.setLoginType(loginType);
        LoginSession::Current().SetCredentials(kUser, kPassword);
        // Hands out the address of a member, so TearDown has to withdraw it before the fixture is
        // destroyed.
        SetAppShared(&shared);
    }
    void TearDown() override {
        SetAppShared(nullptr);
        AccountScreenTest::TearDown();
        // nginx stays up until the base fixture has finished its own teardown.
        nginx.reset();
        platform::URLCache::Shared().RemoveAllCachedResponses();
    }
    // Creates the missing folders first, so "forum/topic.html" needs no separate step. nginx must
    // already be running, as its document root is asked for here.
    void Put(const std::string& name, const std::string& text) {
        const std::string path = nginx->Www() + "/" + name;
        platform::MakeDirs(path.substr(0, path.rfind('/')), 0755);
        ASSERT_TRUE(platform::WriteFileAtomically(path, text));
    }
    std::string Nginx(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(nginx->Port()) + path;
    }
    // Requests websrv served for page |path|.
    size_t PageHits(const std::string& path) { return srv->Log(path).size(); }
    // nginx requests of |path| so far.
    size_t NginxHits(const std::string& path) {
        // Counts over the whole log since nginx started, so a test that wants the requests of one
        // step compares two calls.
        const std::string log = nginx->AccessLog();
        size_t n = 0, at = 0;
        // The closing space ends the path: a count for "/shop" does not include "GET
        // /shop/index.html", and a request with a query string is not counted under its bare path.
        const std::string want = "GET " + path + " ";
        while ((at = log.find(want, at)) != std::string::npos) n++, at += want.size();
        return n;
    }
    // Waits for the end of the load as well as the title, since the page shown before may also
    // have finished loading.
    bool Shows(const platform::WebView& w, const std::string& title) {
        return RunUntil([&] { return !w.IsLoading() && w.PageTitle() == title; });
    }

    // Declared before nginx, so the folder outlives the server that serves it.
    support::TempDir www_;
    std::unique_ptr<support::Nginx> nginx;
    std::string site;
    SharedDouble shared;
};

}  // namespace square_test
