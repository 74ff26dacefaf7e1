// The settings a run's configuration may override: names, kinds and port
// ranges are checked, and a refused entry changes nothing.
#include <gtest/gtest.h>

#include "app/root/AppSettings.h"
#include "platform/Dump.h"
#include "sdk/runtime/XSettings.h"

namespace {

TEST(AppSettingsTest, EntriesAreCheckedAndARefusalChangesNothing) {
    const SDeploySettings before = DeploySettings();
    // Ports run from 1 to 65535, so 0 and 65536 lie just outside, and a port given as text is
    // refused as the wrong kind. The second entry pairs a valid host with an unknown name: the
    // host must not be applied either.
    struct Case {
        const char* json;
        bool ok;
    } cases[] = {
        {R"({"webServerHost": "127.0.0.1", "webServerPort": 8080, "logServerPort": 9911})", true},
        {R"({"webServerHost": "10.0.0.9", "nope": 1})", false},
        {R"({"webServerPort": 0})", false},
        {R"({"webServerPort": 65536})", false},
        {R"({"webServerPort": "80"})", false},
        {R"({"webServerHost": ""})", false},
        {R"({"webServerHost": 5})", false},
        {R"(["webServerHost"])", false},
        {R"({"shareRedirectHost": "127.0.0.1", "weiboShareAppSecret": "0123456789abcdef0123456789abcdef"})",
         true},
        {R"({"wechatShareAppSecret": ""})", false},
    };
    for (const Case& c : cases) {
        std::string error;
        auto v = platform::FromJson(c.json, &error);
        ASSERT_TRUE(v) << c.json;
        // Taken anew for each entry, since accepted ones change the settings for those after them.
        const SDeploySettings prior = DeploySettings();
        EXPECT_EQ(ApplyDeploySettings(*v, &error), c.ok) << c.json;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.json;
            EXPECT_EQ(DeploySettings().webServerHost, prior.webServerHost) << c.json;
            EXPECT_EQ(DeploySettings().webServerPort, prior.webServerPort) << c.json;
        }
    }
    // The values of the first entry outlast all the refusals, and also the later accepted entry,
    // which names neither of them.
    EXPECT_EQ(DeploySettings().webServerHost, "127.0.0.1");
    EXPECT_EQ(DeploySettings().webServerPort, 8080);
    // A setting that no entry names keeps its starting value.
    EXPECT_EQ(DeploySettings().upgradeServerHost, before.upgradeServerHost);
}

}  // namespace
