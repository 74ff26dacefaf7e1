// The application as a process, in a private network namespace with its
// servers' settings on loopback: the advert covers the window first, then
// the root screen's tabs show in headless Chromium through the control page.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "netns/NetNs.h"
#include "platform/AppProcess.h"
#include "platform/Dump.h"
#include "platform/HttpClient.h"
#include "support/PageScript.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"

BRINDLE_PRIVATE_NETNS();

using namespace platform_test;

namespace {

std::string TokenOf(const std::string& url) {
    size_t t = url.find("token=");
    return t == std::string::npos ? "" : url.substr(t + 6);
}
int PortOf(const std::string& url) {
    return std::atoi(url.c_str() + url.find(':', 7) + 1);
}
// A picture view as large as the window in the dumped view tree.
bool HasAdvert(const platform::PValue& v) {
    const platform::PValue* kind = v.Find("kind");
    const platform::PValue* frame = v.Find("frame");
    if (kind && kind->AsString() == "ImageView" && frame && frame->AsArray().size() == 4 &&
        frame->AsArray()[2].AsReal() == 320 && frame->AsArray()[3].AsReal() == 568)
        return true;
    if (const platform::PValue* c = v.Find("children"))
        for (const platform::PValue& child : c->AsArray())
            if (HasAdvert(child)) return true;
    return false;
}

TEST(BrowserRootTest, TheAdvertThenTheTabsOfTheRootScreen) {
    REQUIRE_PRIVATE_NETNS();
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string dir = tmp.Path();
    const std::string config = dir + "/config.json";
    ASSERT_TRUE(support::WriteFile(config, R"({"settings": {"webServerHost": "127.0.0.1", "webServerPort": 9,
        "upgradeServerHost": "127.0.0.1", "clientMessageServerPort": 9, "logServerHost": "127.0.0.1"}})"));
    AppProcess app(support::BuildPath(BRINDLE_APP),
                   {"--sandbox", dir + "/sandbox", "--port", "0", "--config", config});
    const std::string url = app.WaitForUrl(180000);
    ASSERT_FALSE(url.empty());

    // The advert: a picture view as large as the window, above the tabs,
    // until 3 s after the start check.
    bool advert = false;
    for (int i = 0; i < 200 && !advert; i++) {
        HttpReply tree = Http(PortOf(url), "GET", "/tree", TokenOf(url));
        std::string error;
        auto v = platform::FromJson(tree.body, &error);
        const platform::PValue* window = v ? v->Find("window") : nullptr;
        advert = window && HasAdvert(*window);
    }
    EXPECT_TRUE(advert);

    std::string cmd = support::PageScriptCommand() + "'" + support::SourcePath(BROWSER_SCRIPT) + "' '" + url +
                      "' '" + dir + "/profile'";
    if (const char* shot = std::getenv("BRINDLE_SCREENSHOT")) cmd += std::string(" '") + shot + "'";
    int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(app.Stop(SIGTERM), 0);
}

}  // namespace
