// The log console: the log-server settings with their defaults, the
// configuration the SDK's log client receives, the settings screen, and the
// log file shown whole (characters intact across the read blocks) and
// cleared.
#include <memory>
#include <string>

#include "app/shell/ClickPicViewController.h"
#include "app/shell/ShellProbe.h"
#include "app/shell/common/ShellFixture.h"
#include "platform/Application.h"
#include "platform/Storage.h"
#include "sdk/net/XLogClient.h"
#include "sdk/runtime/XSettings.h"
#include "support/LogLines.h"
#include "support/Wait.h"
#include "support/screen_kit.h"

namespace {

using support::SGot;

class LogConsoleTest : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        InitXBase(5);
    }
    platform::UserDefaults& Defaults() { return platform::UserDefaults::Standard(); }
    // The last configuration the log client received.
    SGot Configured(support::LogLines& log, size_t n) {
        // Waits for the client, which gets its configuration as a message. |n| is the total since
        // the recorder was made, not the number since the last call. EXPECT is used because ASSERT
        // cannot stand in a function that returns a value; after a timeout the result is the last
        // configuration seen, or an empty one.
        EXPECT_TRUE(support::WaitUntil(
            [&] { return static_cast<size_t>(log.Recorder().Count(XLOGCLIENT_MSG_CONFIG)) >= n; }));
        auto got = log.Recorder().Got();
        SGot last;
        // Runs to the end without a break, so a later configuration replaces an earlier one.
        for (const SGot& g : got)
            if (g.id == XLOGCLIENT_MSG_CONFIG) last = g;
        return last;
    }
};

TEST_F(LogConsoleTest, MissingOrEmptySettingsGetTheirDefaultsAndTheClientItsValues) {
    support::LogLines log;
    auto console = ClickPicViewController::Instance();
    // The port is stored as empty text while address and type are not set here, so both the empty
    // and the missing form are covered.
    Defaults().SetString("LOG_SERVER_PORT", "");
    console->initLogServer();
    EXPECT_EQ(Defaults().StringForKey("LOG_SERVER_IP"), DeploySettings().logServerHost);
    EXPECT_EQ(Defaults().StringForKey("LOG_SERVER_PORT"), std::optional<std::string>("9911"));
    EXPECT_EQ(Defaults().StringForKey("LOG_SERVER_TYPE"), std::optional<std::string>("3"));
    SGot c = Configured(log, 1);
    // The client gets the port, the type and the console's result handle, in this order.
    EXPECT_EQ(c.param1, 9911);
    EXPECT_EQ(c.param2, 3);
    EXPECT_EQ(c.param3, console->MsgHandle());

    struct Case {
        const char *port, *type;
        int wantPort, wantType;
    } cases[] = {{"7000", "6", 7000, 6}, {"port", "x", 0, 0}, {"12abc", "4", 12, 4}};
    // Starts at 1 for the configuration sent above. Each case then waits for one more, so it
    // cannot pass on the values of the case before.
    size_t n = 1;
    for (const Case& k : cases) {
        Defaults().SetString("LOG_SERVER_PORT", k.port);
        Defaults().SetString("LOG_SERVER_TYPE", k.type);
        console->initLogServer();
        SGot got = Configured(log, ++n);
        // The number is read from the leading digits: "12abc" gives 12, and "port", which has
        // none, gives 0.
        EXPECT_EQ(got.param1, k.wantPort) << k.port;
        EXPECT_EQ(got.param2, k.wantType) << k.type;
        // Only empty or missing settings are replaced; text that is no number stays stored as it
        // was.
        EXPECT_EQ(Defaults().StringForKey("LOG_SERVER_PORT"), std::optional<std::string>(k.port));
    }
}

TEST_F(LogConsoleTest, SavingStoresWhatWasTypedAndTheSwitchesThenReconfigures) {
    support::LogLines log;
    Defaults().SetString("LOG_SERVER_IP", "10.1.2.3");
    Defaults().SetString("LOG_SERVER_PORT", "7000");
    Defaults().SetString("LOG_SERVER_TYPE", "3");
    auto settings = std::make_shared<ConfigureViewController>();
    // Loading the view fills the fields and switches from the stored settings, so those are
    // written before it and the probe reads after it.
    settings->GetView();
    const LogServerProbe probe(*settings);
    EXPECT_EQ(probe.AddressField().Text(), "10.1.2.3");
    // The type is a sum of switches: phone log and file together make 3, and the server adds 4.
    // With 3 stored, the first two are on and the server is off.
    EXPECT_TRUE(probe.PhoneLogSwitch().On());
    EXPECT_TRUE(probe.FileSwitch().On());
    EXPECT_FALSE(probe.ServerSwitch().On());
    EXPECT_EQ(settings->getMsgType(), 3);

    ASSERT_TRUE(screen_kit::Type(*settings, probe.AddressField(), ""));
    ASSERT_TRUE(screen_kit::Type(*settings, probe.PortField(), "not a port"));
    ASSERT_TRUE(screen_kit::Switch(*settings, probe.PhoneLogSwitch(), false));
    ASSERT_TRUE(screen_kit::Switch(*settings, probe.FileSwitch(), false));
    ASSERT_TRUE(screen_kit::Switch(*settings, probe.ServerSwitch(), true));
    // Saves the fields and switches, then configures the client. With only the server switch on,
    // the stored type becomes 4.
    settings->clickrightbtn();
    // The empty address gets its default back at the configuration; the
    // port is kept as typed.
    EXPECT_EQ(Defaults().StringForKey("LOG_SERVER_IP"), DeploySettings().logServerHost);
    EXPECT_EQ(Defaults().StringForKey("LOG_SERVER_PORT"), std::optional<std::string>("not a port"));
    EXPECT_EQ(Defaults().StringForKey("LOG_SERVER_TYPE"), std::optional<std::string>("4"));
    SGot c = Configured(log, 1);
    // The stored text "not a port" has no leading digits, so the client gets port 0.
    EXPECT_EQ(c.param1, 0);
    EXPECT_EQ(c.param2, 4);

    // Three switches give the eight sums 0 to 7. Each must survive the way into the switches and
    // back, for example 5 as the server plus one other.
    for (int type = 0; type < 8; type++) {
        settings->setMsgType(type);
        EXPECT_EQ(settings->getMsgType(), type);
    }
}

TEST_F(LogConsoleTest, TheConsoleShowsTheWholeFileAndClearDeletesIt) {
    // 5000 bytes whose three-byte characters straddle the 2040-byte blocks.
    std::string text;
    while (text.size() < 5000) text += (text.size() % 7 == 0) ? "报" : "a";
    const std::string path = ClickPicViewController::LogFilePath();
    ASSERT_TRUE(platform::WriteFileAtomically(path, text));
    auto console = ClickPicViewController::Instance();
    // Called directly, without a window: this is the step that reads the file into the text view.
    console->ViewWillAppear(false);
    EXPECT_EQ(LogConsoleProbe(*console).Text().Text(), text);

    console->cancelclick();
    EXPECT_EQ(LogConsoleProbe(*console).Text().Text(), "");
    EXPECT_FALSE(support::FileExists(path));
    // Appearing again reads the file anew, and a missing file shows as empty text.
    console->ViewWillAppear(false);
    EXPECT_EQ(LogConsoleProbe(*console).Text().Text(), "");
    console->cancelclick();  // nothing to delete
}

TEST_F(LogConsoleTest, LogTextKeepsUtf8AndMarksWhatIsNot) {
    struct Case {
        std::string bytes, shown;
    } cases[] = {
        {"plain", "plain"},
        {std::string("a\0b", 3), "ab"},
        {"\xe6\x8a\xa5", "报"},
        {"\x8a\xa5 tail", "\xEF\xBF\xBD\xEF\xBF\xBD tail"},  // a line cut inside a character
        {"end \xe6\x8a", "end \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong form
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    // NULs are dropped, and each byte that is not part of valid UTF-8 becomes its own U+FFFD, the
    // bytes EF BF BD. The cut character E6 8A therefore gives two marks, not one, while the valid
    // four-byte character passes unchanged.
    for (const Case& c : cases) EXPECT_EQ(ClickPicViewController::LogText(c.bytes), c.shown) << c.bytes;
}

}  // namespace
