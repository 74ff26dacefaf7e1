// The socket's WeChat QR code against our HTTPS WeChat peer (a test CA made
// by openssl at test time), and the debug screen, the picture screen and
// the compact settings list against devemu as a smart socket. What the
// peers recorded is the oracle.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstdio>

#include "SmartFixture.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/XValue.h"
#include "app/socket/BatteryStatVC.h"
#include "app/socket/DebugVC.h"
#include "app/socket/SocketPictureVC.h"
#include "app/socket/SocketProbe.h"
#include "app/socket/SocketSettingVC.h"
#include "app/socket/TDCodeVC.h"
#include "peers/EventLineProcess.h"
#include "platform/Image.h"
#include "sdk/runtime/XSettings.h"
#include "support/Nginx.h"
#include "support/TreePaths.h"
#include "support/screen_kit.h"

// These tests present socket screens on a test main loop with a hand-driven clock, then check
// three places: the widgets through each screen's probe, the configuration traffic and stored
// state of the simulated device, and the lines printed by the WeChat peer process. The usual order
// is to prepare device state, clear the recorded requests, present the screen, wait for a
// condition, act on it and check. Screens take the WeChat addresses from global deploy settings,
// so the peer has to be running before a QR screen opens. The two plain test suites call static
// text functions and need neither device nor peer.
BRINDLE_PRIVATE_NETNS();

using namespace smart_test;
using devemu::AccessorySim;
using platform::PValue;

namespace {

// Expected messages go through the GUI_TS lookup, so the tests name text keys and do not depend on
// the wording behind them.
std::string TS(const char* key) {
    return GUI::GUI_TS(key);
}

// The fixture owns whatever a test may leave behind: the presented screen, the peer process and
// the changed deploy settings. TearDown undoes them in that order, so the screen is gone before
// the peer it talks to.
class SocketPeripheryTest : public SmartScreenTest {
protected:
    void SetUp() override {
        SmartScreenTest::SetUp();
        StartAccessory(AccessorySim::Kind::kSocket);
        // StartPeer overwrites the global deploy settings, so a copy is taken here and put back in
        // TearDown.
        saved = DeploySettings();
    }
    void TearDown() override {
        // Work timed for the next 5000 on the clock falls due now, so that an alert it raises is
        // dismissed by the loop below and is not left for the next test.
        main.Clock().Advance(5000);
        main.RunUntilIdle();
        while (auto a = platform::TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        // Many tests have closed their screen already, hence the check that it is still presented.
        if (opened && opened->PresentingViewController()) opened->DismissViewController(false);
        opened.reset();
        peer.reset();
        DeploySettings() = saved;
        SmartScreenTest::TearDown();
    }
    template <class T>
    std::shared_ptr<T> Present(std::shared_ptr<T> vc) {
        // Only the latest screen is remembered for TearDown, so a test that presents several
        // closes each one before presenting the next.
        opened = vc;
        // EXPECT is used because an ASSERT expands to a plain return, which does not compile in a
        // function that returns a value.
        EXPECT_TRUE(root->PresentViewController(vc, false));
        main.RunUntilIdle();
        return vc;
    }
    // Waits for real input and for clock-driven timers together: each round gives the loop a limit
    // of 100 to satisfy the condition, then moves the clock by 100. A condition that never holds
    // costs 300 rounds, which is 30000 on the clock. Timers may therefore fire during a wait, so
    // exact delays are tested by advancing the clock directly.
    bool Until(const std::function<bool()>& pred) {
        for (int i = 0; i < 300; i++) {
            if (main.RunUntil(pred, 100)) return true;
            main.Clock().Advance(100);
        }
        return false;
    }
    // Bodies of the configuration writes the device received, with the
    // name they carry ("Name" or "name").
    std::vector<std::pair<std::string, std::string>> Writes() {
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& rec : emu->Requests()) {
            if (rec.packet.msgId != DEVPTL_CONFIG_SET_REQ) continue;
            const std::string text = rec.packet.Text();
            // Text that does not parse gives a null root. The cJSON lookups, the type check and
            // the delete all accept null, so such a write is still listed, with an empty name.
            cJSON* root = cJSON_Parse(text.c_str());
            const cJSON* n = cJSON_GetObjectItemCaseSensitive(root, "Name");
            if (!cJSON_IsString(n)) n = cJSON_GetObjectItemCaseSensitive(root, "name");
            // The name belongs to the cJSON tree, so it is copied into the pair before the tree is
            // deleted.
            out.push_back({cJSON_IsString(n) ? n->valuestring : "", text});
            cJSON_Delete(root);
        }
        return out;
    }
    // Reads what the device holds now and not what was sent to it, which is how a test tells an
    // accepted write from a refused one.
    std::string Stored(const char* name) {
        std::string json;
        emu->GetConfig(name, &json);
        return json;
    }

    // ---- the WeChat peer ----
    static constexpr const char* kAppId = "wx0123456789abcdef";
    static constexpr const char* kSecret = "0123456789abcdef0123456789abcdef";
    // Certificates and the QR picture, made once per test.
    void MakeWeChatFixtures() {
        ASSERT_TRUE(support::Nginx::TestCertificates(dir.Path()));
        platform::Image qr(29, 29, platform::AlphaMode::Last);
        for (int y = 0; y < 29; y++)
            for (int x = 0; x < 29; x++) {
                // Each pixel is four bytes, so column x starts at byte x * 4 of its row.
                uint8_t* p = qr.MutableRow(y) + x * 4;
                // This draws a checkerboard with cells 3 pixels wide. Pixel (3,0) gives 1 + 0 = 1,
                // which is odd and black; pixel (3,3) gives 1 + 1 = 2, which is even and white.
                const uint8_t v = ((x / 3 + y / 3) % 2) ? 0 : 255;
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        // The reference for the later pixel comparison. PNG is lossless, so the picture decoded
        // from the peer's answer has to match it exactly.
        picture = qr;
        auto png = platform::EncodePng(qr);
        ASSERT_TRUE(png);
        // StartPeer passes this path on the peer's command line, so the fixtures are made before
        // the peer is started.
        FILE* f = std::fopen(dir.File("qr.png").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(png->data(), 1, png->size(), f);
        std::fclose(f);
    }
    // Starts the peer with the values it should expect, then points the deploy settings at it. The
    // expected scene is the phone number followed directly by the device address, the same text
    // the QR screen has to build.
    void StartPeer(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"/usr/bin/python3",
                                         support::SourcePath(WECHAT_PEER),
                                         "--cert",
                                         dir.File("server.pem"),
                                         "--key",
                                         dir.File("server.key"),
                                         "--appid",
                                         kAppId,
                                         "--secret",
                                         kSecret,
                                         "--scene",
                                         std::string("13800000000") + kAddr,
                                         "--picture",
                                         dir.File("qr.png")};
        // Extra arguments come after the defaults. The "refused" case repeats --secret this way
        // and depends on the later value counting.
        args.insert(args.end(), extra.begin(), extra.end());
        peer = std::make_unique<peers::EventLineProcess>(args);
        const std::string port = peer->WaitLine("port ", std::chrono::seconds(30), true);
        ASSERT_FALSE(port.empty());
        const std::string base = "https://127.0.0.1:" + port.substr(5);
        DeploySettings().wechatApiUrl = base;
        // Both addresses lead to the same peer, so a single record holds the whole chain in the
        // order it was asked.
        DeploySettings().wechatPictureUrl = base;
        DeploySettings().wechatAppId = kAppId;
        DeploySettings().wechatAppSecret = kSecret;
        // Lets the client accept the peer's certificate, which comes from the test CA. The
        // "untrusted" case replaces this value after the call.
        DeploySettings().wechatCaFile = dir.File("ca.pem");
    }
    // The requests the peer recorded: {method, target, body, ok, why}.
    std::vector<PValue> PeerRequests() {
        // Parses the peer's whole output afresh on each call, so the list can grow between two
        // calls. Lines without the "req " prefix are passed over, as are lines whose remainder,
        // after those 4 characters, is not a dictionary.
        std::vector<PValue> out;
        for (const std::string& line : peer->Lines())
            if (line.rfind("req ", 0) == 0)
                if (auto v = XValue::ToDictionary(line.c_str() + 4)) out.push_back(*v);
        return out;
    }
    // Looks at visibility alone, so it is also true before the indicator has appeared at all.
    // Waits that need proof of progress pair it with a second condition.
    bool HudIdle() { return !platform::ProgressHud::Shared().IsVisible(); }

    SDeploySettings saved;
    // Shared ownership keeps the screen alive until TearDown, even when the test's own pointer has
    // gone out of scope.
    std::shared_ptr<platform::ViewController> opened;
    std::unique_ptr<peers::EventLineProcess> peer;
    platform::Image picture;
};

// A missing key reads as an empty string, so a check against "" passes for an absent value as well
// as for an empty one.
std::string Str(const PValue& v, const char* key) {
    const PValue* p = v.Find(key);
    return p ? p->AsString() : "";
}

// ---- WeChat QR code ----

TEST_F(SocketPeripheryTest, TheQrChainSendsExactlyThreeRequestsAndShowsThePeersPicture) {
    MakeWeChatFixtures();
    StartPeer();
    std::vector<std::string> appLog;
    // Installed before the screen exists, so that log lines from the whole chain, starting with
    // the first request, are collected.
    SetAppLogSink([&](const std::string& line) { appLog.push_back(line); });
    auto vc = std::make_shared<TDCodeVC>(kAddr);
    Present(vc);
    // The image name is set at the end of the chain, so waiting for it covers all the steps. On
    // failure, the number of peer lines hints at how far the chain got.
    ASSERT_TRUE(Until([&] { return !TDCodeProbe(*vc).Code().Image().empty(); })) << peer->Lines().size();
    EXPECT_TRUE(HudIdle());
    // The peer may send its last answer before it has written the request down.
    Until([&] { return PeerRequests().size() >= 3; });
    // One snapshot serves all the checks below. Its size is asserted first because the entries are
    // then read by index.
    const auto seen = PeerRequests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& s : seen) EXPECT_EQ(Str(s, "why"), "") << Str(s, "target");
    EXPECT_EQ(Str(seen[0], "method"), "GET");
    EXPECT_EQ(Str(seen[0], "target"), std::string("/cgi-bin/token?grant_type=client_credential&appid=") +
                                          kAppId + "&secret=" + kSecret);
    EXPECT_EQ(Str(seen[1], "method"), "POST");
    // The token is "TOKEN-ab+/=1" before encoding. A bare plus sign in a query is commonly read as
    // a space, so the expected target has %2B, %2F and %3D in place of the three special
    // characters.
    EXPECT_EQ(Str(seen[1], "target"), "/cgi-bin/qrcode/create?access_token=TOKEN-ab%2B%2F%3D1");
    EXPECT_EQ(
        Str(seen[1], "body"),
        "{\"action_name\":\"QR_LIMIT_STR_SCENE\",\"action_info\":{\"scene\":{\"scene_str\":\"13800000000"
        "127.0.0.1\"}}}");
    EXPECT_EQ(Str(seen[2], "method"), "GET");
    // rfind with position 0 can match only at the very start, which makes this a prefix test; the
    // rest of the ticket is not compared.
    EXPECT_EQ(Str(seen[2], "target").rfind("/cgi-bin/showqrcode?ticket=gQH47jo", 0), 0u);
    // The picture shown is the peer's, pixel for pixel.
    FILE* f = std::fopen(TDCodeProbe(*vc).Code().Image().c_str(), "rb");
    ASSERT_TRUE(f);
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    // The image name is a file path. Decoding the file compares pixels, so a difference in
    // encoding alone would not matter.
    const auto shown = platform::DecodeImage(bytes);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->Width(), picture.Width());
    // Every fourth pixel in each direction is sampled, positions 0 to 28, giving 8 by 8 = 64
    // points that fall on both black and white cells.
    for (int y = 0; y < picture.Height(); y += 4)
        for (int x = 0; x < picture.Width(); x += 4) EXPECT_EQ(shown->At(x, y), picture.At(x, y));
    // Neither the secret nor the token reaches the log.
    for (const auto& line : appLog) {
        EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
        // Searches for the part of the token before its special characters, so the raw and the
        // percent-encoded form are both found.
        EXPECT_EQ(line.find("TOKEN-ab"), std::string::npos) << line;
    }
    SetAppLogSink(nullptr);
}

TEST_F(SocketPeripheryTest, QrChainFailuresEndWithTheirMessage) {
    MakeWeChatFixtures();
    // Each row breaks the chain at one point and states how far it got. A rejected certificate
    // stops it before any HTTP request, hence 0; a bad answer to the token request stops it after
    // 1. The row's outcome is an indicator text, an alert, or neither, and the three branches
    // below wait for each in its own way.
    const struct {
        const char* what;
        std::vector<std::string> peerArgs;
        bool systemCa;
        size_t requests;
        const char* alert;  // message of the alert, "" none
        const char* hud;    // error text of the indicator, "" none
    } cases[] = {
        {"untrusted", {}, true, 0, "", "connect to server failed"},
        {"not json", {"--token-reply", "@notjson"}, false, 1, "", ""},
        {"error reply",
         {"--token-reply", "{\"errcode\":40013,\"errmsg\":\"invalid appid\"}"},
         false,
         1,
         "Acquisition_of_two_dimensional_code_failure",
         ""},
        // The peer refuses the request (400 with an error text): read as
        // any error reply.
        {"refused", {"--secret", "another"}, false, 1, "Acquisition_of_two_dimensional_code_failure", ""},
    };
    for (const auto& c : cases) {
        StartPeer(c.peerArgs);
        // Has to follow StartPeer, which has just pointed this setting at the test CA.
        if (c.systemCa) DeploySettings().wechatCaFile = "";
        auto vc = std::make_shared<TDCodeVC>(kAddr);
        Present(vc);
        const std::string hud = c.hud;
        if (!hud.empty()) {
            ASSERT_TRUE(Until([&] {
                // The text is compared as well, because visibility alone does not tell an error
                // from ordinary progress.
                return platform::ProgressHud::Shared().IsVisible() &&
                       platform::ProgressHud::Shared().Status() == TS(c.hud);
            })) << c.what;
        } else if (std::string(c.alert).empty()) {
            // The request count matters here: an idle indicator by itself could also mean that the
            // chain has not begun.
            ASSERT_TRUE(Until([&] { return PeerRequests().size() >= c.requests && HudIdle(); })) << c.what;
            EXPECT_FALSE(platform::TopAlert()) << c.what;
        } else {
            // The peer's line about the request comes through its own pipe:
            // the alert may show before it is read.
            ASSERT_TRUE(Until([&] {
                return platform::TopAlert() != nullptr && PeerRequests().size() >= c.requests;
            })) << c.what;
            EXPECT_EQ(platform::TopAlert()->Message(), TS(c.alert));
            EXPECT_TRUE(HudIdle());
        }
        // The waits above accept more requests than expected; this equality is what catches a
        // chain that went on after its failure.
        EXPECT_EQ(PeerRequests().size(), c.requests) << c.what;
        EXPECT_TRUE(TDCodeProbe(*vc).Code().Image().empty());
        while (auto a = platform::TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        ASSERT_TRUE(screen_kit::Back(*vc));
        // The alert and the indicator are shared by all rows, so timers left by this row get 5000
        // on the clock to run out before the next one starts.
        main.Clock().Advance(5000);
        main.RunUntilIdle();
        // Each row has its own peer, so its request count starts from zero.
        peer.reset();
    }
}

// A result that succeeded without data, as the result bridge hands it on.
SWndMsg EmptyResult(int id, const char* name, const char* data) {
    return SWndMsg{-1, id, 0, -1, 0, name, data, 0, nullptr};
}

TEST_F(SocketPeripheryTest, AnAccountReplyWithoutAPhoneAsksNothingAndAnEmptyOneCloses) {
    // The device's answer carries no account array: there is no scene text.
    sim->SetFailure(TDCodeVC::kAccount, AccessorySim::Fail::kEmpty);
    MakeWeChatFixtures();
    // The peer runs although no request is expected. With it reachable, the empty record below
    // means that the screen did not ask, not that it failed to connect.
    StartPeer();
    auto vc = std::make_shared<TDCodeVC>(kAddr);
    Present(vc);
    ASSERT_TRUE(Until([&] { return platform::TopAlert() != nullptr; }));
    EXPECT_EQ(platform::TopAlert()->Message(), TS("Acquisition_of_two_dimensional_code_failure"));
    EXPECT_TRUE(HudIdle());
    EXPECT_TRUE(PeerRequests().empty());
    while (auto a = platform::TopAlert()) a->DismissWithClickedButtonIndex(0, false);
    ASSERT_TRUE(screen_kit::Back(*vc));
    main.RunUntilIdle();
    // The cast gives both list elements the type const char*; with a bare nullptr beside "" the
    // type of the list could not be deduced.
    for (const char* data : {static_cast<const char*>(nullptr), ""}) {
        auto empty = std::make_shared<TDCodeVC>(kAddr);
        Present(empty);
        SWndMsg m = EmptyResult(EMSG_DEV_GET_CONFIG_JSON, TDCodeVC::kAccount, data);
        // The result is handed straight to the screen, so the alert can be checked at once without
        // waiting for the device.
        empty->OnKivSDKResult(&m);
        ASSERT_TRUE(platform::TopAlert());
        EXPECT_EQ(platform::TopAlert()->Message(), TS("Get_Socket_Info_Failed"));
        // Pins the delay of the close at exactly 100: the screen is still presented at 99 and gone
        // one step later.
        main.Clock().Advance(99);
        main.RunUntilIdle();
        EXPECT_TRUE(empty->PresentingViewController());
        main.Clock().Advance(1);
        main.RunUntilIdle();
        EXPECT_FALSE(empty->PresentingViewController());
        while (auto a = platform::TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        main.Clock().Advance(5000);
        main.RunUntilIdle();
    }
}

TEST(TDCodeTexts, SceneBodyEncodingAndUtf8) {
    // The scene is the first account's phone followed by the device id, so "138" and "SN1" give
    // "138SN1", and a second account is ignored. An empty list, another key or a null phone gives
    // "", which means there is nothing to ask for.
    const struct {
        const char* account;
        const char* scene;
    } scenes[] = {
        {"{\"PowerSocket.WechatAccount\":[{\"Phone\":\"138\"}]}", "138SN1"},
        {"{\"PowerSocket.WechatAccount\":[{\"Phone\":\"a b\\\"\"},{\"Phone\":\"x\"}]}", "a b\"SN1"},
        {"{\"PowerSocket.WechatAccount\":[]}", ""},
        {"{\"PowerSocket.WechatRenew\":[{\"Phone\":\"138\"}]}", ""},
        {"{\"PowerSocket.WechatAccount\":[{\"Phone\":null}]}", ""},
    };
    for (const auto& s : scenes) {
        auto d = XValue::ToDictionary(s.account);
        ASSERT_TRUE(d);
        EXPECT_EQ(TDCodeVC::SceneText(d->AsDict(), "SN1"), s.scene) << s.account;
    }
    // The JSON writer escapes what JSON needs; nothing else changes.
    EXPECT_EQ(
        TDCodeVC::CreateBody("a\"b"),
        "{\"action_name\":\"QR_LIMIT_STR_SCENE\",\"action_info\":{\"scene\":{\"scene_str\":\"a\\\"b\"}}}");
    // Letters, digits and - . _ ~ stay as they are; the other characters here become a percent
    // sign with two upper-case hex digits. A space turns into %20 and not into a plus sign.
    EXPECT_EQ(TDCodeVC::PercentEncode("aZ09-._~+/= &%"), "aZ09-._~%2B%2F%3D%20%26%25");
    // The rejected texts are a stray continuation byte at the start, an overlong form of "/", an
    // encoded surrogate and a character cut off after two of its three bytes. A zero byte is
    // valid; that row gives its length because the string would otherwise end at the zero.
    const struct {
        std::string bytes;
        bool utf8;
    } texts[] = {{"{}", true},
                 {"中文", true},
                 {"\x89PNG\r\n\x1a\n", false},
                 {"\xc0\xaf", false},
                 {"\xed\xa0\x80", false},
                 {"\xe4\xb8", false},
                 {std::string("a\0b", 3), true}};
    for (const auto& t : texts) EXPECT_EQ(TDCodeVC::IsUtf8(t.bytes), t.utf8);
    using K = TDCodeVC::ReplyKind;
    // A token wins when a ticket is present too, and a token that is not a string is a failure.
    // Only an object counts as a JSON reply, so the valid array [1,2] is classed as NotJson. Kinds
    // other than Token and Ticket carry an empty value.
    const struct {
        std::string body;
        K kind;
        const char* value;
    } replies[] = {
        {"{\"access_token\":\"T1\",\"expires_in\":7200}", K::Token, "T1"},
        {"{\"ticket\":\"gQ+/=\"}", K::Ticket, "gQ+/="},
        {"{\"access_token\":\"T1\",\"ticket\":\"x\"}", K::Token, "T1"},
        {"{\"errcode\":40013,\"errmsg\":\"invalid appid\"}", K::Failure, ""},
        {"{\"access_token\":7}", K::Failure, ""},
        {"<html>502 Bad Gateway</html>", K::NotJson, ""},
        {"[1,2]", K::NotJson, ""},
        {"", K::NotJson, ""},
        {"\x89PNG\r\n\x1a\n\xff", K::Picture, ""},
    };
    for (const auto& r : replies) {
        const auto got = TDCodeVC::ReadReply(r.body);
        EXPECT_EQ(got.kind, r.kind) << r.body;
        EXPECT_EQ(got.value, r.value) << r.body;
    }
}

// ---- debug screen ----

TEST_F(SocketPeripheryTest, TheDebugReplySelectsExactlyOneChoiceOrNone) {
    // Only the numbers 0 to 3 match a button. Numbers outside that range select nothing, and
    // neither does "2" sent as a string.
    const struct {
        const char* value;
        int selected;  // -1 none
    } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"5", -1}, {"-1", -1}, {"\"2\"", -1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(sim->SetMember(DebugVC::kDebug, "Debug", c.value));
        // Drops earlier traffic, so the wait for a first request below can only be met by the
        // screen about to open.
        emu->ClearRequests();
        auto vc = std::make_shared<DebugVC>(kAddr);
        Present(vc);
        ASSERT_TRUE(Until([&] { return !emu->Requests().empty(); }));
        // The answer has arrived once a later request went after it.
        main.Clock().Advance(200);
        ASSERT_TRUE(Until([&] {
            return DebugProbe(*vc).ModeButton(0).Selected() || DebugProbe(*vc).ModeButton(1).Selected() ||
                   DebugProbe(*vc).ModeButton(2).Selected() || DebugProbe(*vc).ModeButton(3).Selected() ||
                   c.selected < 0;
        }));
        // The condition never holds, so the loop runs for its full limit. Rows that expect no
        // selection pass the wait above at once, and this gives a wrong selection time to show up.
        main.RunUntil([] { return false; }, 300);
        EXPECT_EQ(DebugProbe(*vc).ModeButton(0).Selected(), c.selected == 0) << c.value;
        EXPECT_EQ(DebugProbe(*vc).ModeButton(1).Selected(), c.selected == 1) << c.value;
        EXPECT_EQ(DebugProbe(*vc).ModeButton(2).Selected(), c.selected == 2) << c.value;
        EXPECT_EQ(DebugProbe(*vc).ModeButton(3).Selected(), c.selected == 3) << c.value;
        EXPECT_TRUE(Writes().empty()) << "a read writes nothing";
        ASSERT_TRUE(screen_kit::Back(*vc));
        EXPECT_FALSE(vc->PresentingViewController());
        main.RunUntilIdle();
    }
}

TEST_F(SocketPeripheryTest, AChoiceOrARestartIsWrittenAtOnceAndASuccessCloses) {
    // Every row starts from a device set to 3. The "research" row therefore taps the choice that
    // is already selected and still expects a write.
    const struct {
        const char* what;
        const char* name;
        int debug;  // -1: restart
    } cases[] = {
        {"close", DebugVC::kDebug, 0}, {"research", DebugVC::kDebug, 3}, {"restart", DebugVC::kReboot, -1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(sim->SetMember(DebugVC::kDebug, "Debug", "3"));
        auto vc = std::make_shared<DebugVC>(kAddr);
        Present(vc);
        // The first read has to be finished before the tap, otherwise its late answer could
        // replace the tapped selection.
        ASSERT_TRUE(Until([&] { return DebugProbe(*vc).ModeButton(3).Selected(); }));
        emu->ClearRequests();
        if (c.debug == 0)
            screen_kit::Find(*vc, DebugProbe(*vc).ModeButton(0))->Tap({15, 15});
        else if (c.debug == 3)
            screen_kit::Find(*vc, DebugProbe(*vc).ModeButton(3))->Tap({15, 15});
        else
            screen_kit::Find(*vc, DebugProbe(*vc).RestartButton())->Tap({10, 10});
        if (c.debug >= 0) {
            // The loop has not run since the tap, so the selection seen here comes from the tap
            // itself and not from an answer of the device.
            EXPECT_EQ(DebugProbe(*vc).ModeButton(0).Selected(), c.debug == 0) << "at once";
            EXPECT_EQ(DebugProbe(*vc).ModeButton(3).Selected(), c.debug == 3);
            EXPECT_FALSE(DebugProbe(*vc).ModeButton(1).Selected() ||
                         DebugProbe(*vc).ModeButton(2).Selected());
        }
        ASSERT_TRUE(Until([&] { return !vc->PresentingViewController(); })) << c.what;
        const auto writes = Writes();
        ASSERT_EQ(writes.size(), 1u) << c.what;
        EXPECT_EQ(writes[0].first, c.name);
        cJSON* body = cJSON_Parse(writes[0].second.c_str());
        ASSERT_TRUE(body) << writes[0].second;
        const cJSON* inner = cJSON_GetObjectItemCaseSensitive(body, c.name);
        if (c.debug >= 0) {
            EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(inner, "Debug")->valueint, c.debug);
            // The accepted value is also looked up in the device's own store, which shows that it
            // was applied and not merely received.
            EXPECT_NE(Stored(DebugVC::kDebug).find("\"Debug\":" + std::to_string(c.debug)),
                      std::string::npos);
        } else {
            // A restart has no parameters, yet its name still has to carry an object, an empty
            // one.
            EXPECT_TRUE(cJSON_IsObject(inner) && inner->child == nullptr) << writes[0].second;
        }
        cJSON_Delete(body);
        // The screen's own text: lower-case "name", the fixed session id.
        const std::string text = DebugVC::WriteText(
            c.name, c.debug >= 0 ? PValue(PValue::Dict{{"Debug", c.debug}}) : PValue(PValue::Dict{}));
        cJSON* own = cJSON_Parse(text.c_str());
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(own, "name")), c.name);
        // The lookup must respect case: cJSON's plain lookup ignores it and would return "name"
        // when asked for "Name".
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(own, "Name"), nullptr);
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(own, "SessionID")), "0x3482");
        cJSON_Delete(own);
    }
}

TEST_F(SocketPeripheryTest, ARefusedWriteKeepsTheDebugScreenAndAnEmptyReadClosesIt) {
    auto vc = std::make_shared<DebugVC>(kAddr);
    Present(vc);
    // No value is set beforehand, so this relies on the simulated device starting in mode 1.
    ASSERT_TRUE(Until([&] { return DebugProbe(*vc).ModeButton(1).Selected(); }));
    // Set only after the read has succeeded, because the failure is registered for the
    // configuration name, which the read uses too.
    sim->SetFailure(DebugVC::kDebug, AccessorySim::Fail::kRet, 103);
    emu->ClearRequests();
    screen_kit::Find(*vc, DebugProbe(*vc).ModeButton(2))->Tap({15, 15});
    ASSERT_TRUE(Until([&] { return Writes().size() == 1; }));
    // Goes well past the delay of 100 seen with an empty read, so a screen that closed late would
    // be noticed.
    main.Clock().Advance(1000);
    main.RunUntil([] { return false; }, 300);
    EXPECT_TRUE(vc->PresentingViewController()) << "a refused write leaves it open";
    // The tapped choice stays selected after the refusal; unlike the motion switch of the settings
    // list, it is not turned back.
    EXPECT_TRUE(DebugProbe(*vc).ModeButton(2).Selected());
    ASSERT_TRUE(screen_kit::Back(*vc));
    main.RunUntilIdle();

    sim->SetFailure(DebugVC::kDebug, AccessorySim::Fail::kNone);
    auto empty = std::make_shared<DebugVC>(kAddr);
    Present(empty);
    SWndMsg m = EmptyResult(EMSG_DEV_GET_CONFIG_JSON, DebugVC::kDebug, "");
    empty->OnKivSDKResult(&m);
    ASSERT_TRUE(platform::TopAlert() != nullptr);
    EXPECT_EQ(platform::TopAlert()->Message(), TS("Get_Socket_Info_Failed"));
    EXPECT_TRUE(empty->PresentingViewController());
    main.Clock().Advance(100);
    main.RunUntilIdle();
    EXPECT_FALSE(empty->PresentingViewController());
}

// ---- picture screen ----

TEST_F(SocketPeripheryTest, ThePictureScreenShowsTheOpenersPictureOnBlackOnce) {
    // Only the name given by the opener is compared, so the path does not have to exist, and an
    // empty name is kept in the same way.
    const struct { const char* image; } cases[] = {{"/tmp/socket-picture.jpg"}, {""}};
    for (const auto& c : cases) {
        auto vc = std::make_shared<SocketPictureVC>(c.image);
        Present(vc);
        const double W = platform::kScreenWidth;
        const platform::ImageView& picture = SocketPictureProbe(*vc).Picture();
        EXPECT_EQ(picture.Image(), c.image);
        EXPECT_EQ(picture.Frame().width, W);
        // The doubles are compared exactly, so a height rounded to whole points would fail.
        EXPECT_EQ(picture.Frame().height, 0.7 * W);
        EXPECT_EQ(picture.Center().x, vc->GetView()->Frame().width / 2);
        EXPECT_EQ(vc->GetView()->BackgroundColor(), platform::Color::Black());
        platform::View::RunDisplayPass();
        EXPECT_EQ(picture.Image(), c.image) << "kept after a display pass";
        screen_kit::Find(*vc, SocketPictureProbe(*vc).BackButton())->Tap({40, 20});
        main.RunUntilIdle();
        EXPECT_FALSE(vc->PresentingViewController());
    }
}

// ---- compact settings list ----

int Rows(const SocketSettingVC& vc, int section) {
    return SocketSettingProbe(vc).Table().NumberOfRows(section);
}
std::string Title(const SocketSettingVC& vc, int section, int row) {
    auto cell = std::dynamic_pointer_cast<SocketSettingCell>(
        SocketSettingProbe(vc).Table().CellForRow({section, row}));
    // A missing cell or one of another type gives "?", which matches no expected title, so the
    // check fails cleanly instead of following a null pointer.
    return cell ? SocketSettingCellProbe(*cell).Title().Text() : "?";
}
// Asks the table on each call instead of keeping a cell, so that a check after a write sees the
// cell the table shows then. The result may be null.
std::shared_ptr<SocketSettingCell> MotionCell(const SocketSettingVC& vc) {
    return std::dynamic_pointer_cast<SocketSettingCell>(SocketSettingProbe(vc).Table().CellForRow({0, 0}));
}

TEST_F(SocketPeripheryTest, TheCompactListShowsTheMotionSwitchAndWritesItsToggle) {
    // Any number other than 0 turns the switch on, so a stored 2 counts as on. The toggle writes a
    // boolean back, not a number.
    const struct {
        const char* stored;
        bool on;
    } cases[] = {{"0", false}, {"1", true}, {"2", true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(sim->SetMember(SocketSettingVC::kLight, "MotionTurnON", c.stored));
        emu->ClearRequests();
        auto vc = std::make_shared<SocketSettingVC>();
        Present(vc);
        EXPECT_EQ(SocketSettingProbe(*vc).DeviceId(), kAddr) << "from the current device";
        ASSERT_TRUE(Until([&] { return HudIdle(); }));
        ASSERT_EQ(ConfigRequests().size(), 1u);
        EXPECT_EQ(ConfigRequests()[0].name, SocketSettingVC::kLight);
        auto cell = MotionCell(*vc);
        ASSERT_TRUE(cell);
        EXPECT_FALSE(SocketSettingCellProbe(*cell).Switch().Hidden());
        EXPECT_EQ(SocketSettingCellProbe(*cell).Switch().On(), c.on) << c.stored;
        // Other rows carry no switch.
        auto other =
            std::dynamic_pointer_cast<SocketSettingCell>(SocketSettingProbe(*vc).Table().CellForRow({0, 1}));
        ASSERT_TRUE(other);
        EXPECT_TRUE(SocketSettingCellProbe(*other).Switch().Hidden());
        ASSERT_TRUE(screen_kit::Tap(*vc, SocketSettingCellProbe(*cell).Switch()));
        // Waits for the write to arrive and also for the indicator to go, so that the device's
        // answer has been handled before the checks.
        ASSERT_TRUE(Until([&] { return Writes().size() == 1 && HudIdle(); }));
        const auto w = Writes()[0];
        EXPECT_EQ(w.first, SocketSettingVC::kLight);
        const platform::PValue light(SocketSettingProbe(*vc).Light());
        // The session id comes from the earlier read, and the write text checked below has to
        // repeat it.
        const std::string session = light.Find("SessionID") ? light.Find("SessionID")->AsString() : "";
        EXPECT_FALSE(session.empty());
        cJSON* body = cJSON_Parse(w.second.c_str());
        const cJSON* inner = cJSON_GetObjectItemCaseSensitive(body, SocketSettingVC::kLight);
        ASSERT_TRUE(cJSON_IsObject(inner)) << w.second;
        // Other members that the read delivered must not be sent back with the toggle.
        EXPECT_EQ(cJSON_GetArraySize(inner), 1) << "only MotionTurnON: " << w.second;
        EXPECT_TRUE(cJSON_IsBool(cJSON_GetObjectItemCaseSensitive(inner, "MotionTurnON")));
        EXPECT_EQ(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(inner, "MotionTurnON")), !c.on);
        cJSON_Delete(body);
        // Compared as whole text, so the order of the members and the absence of spaces count as
        // well.
        EXPECT_EQ(SocketSettingVC::MotionText(SocketSettingProbe(*vc).Light(), !c.on),
                  std::string("{\"Name\":\"PowerSocket.Light\",\"PowerSocket.Light\":{\"MotionTurnON\":") +
                      (c.on ? "false" : "true") + "},\"SessionID\":\"" + session + "\"}");
        EXPECT_NE(
            Stored(SocketSettingVC::kLight).find(c.on ? "\"MotionTurnON\":false" : "\"MotionTurnON\":true"),
            std::string::npos)
            << Stored(SocketSettingVC::kLight);
        EXPECT_EQ(SocketSettingCellProbe(*MotionCell(*vc)).Switch().On(), !c.on);
        ASSERT_TRUE(screen_kit::Back(*vc));
        main.RunUntilIdle();
    }
}

TEST_F(SocketPeripheryTest, ARefusedMotionWriteTurnsTheSwitchBackButTheRowKeepsTheRequest) {
    ASSERT_TRUE(sim->SetMember(SocketSettingVC::kLight, "MotionTurnON", "0"));
    auto vc = std::make_shared<SocketSettingVC>();
    Present(vc);
    ASSERT_TRUE(Until([&] { return HudIdle(); }));
    // The read uses the same configuration name, so the failure is set only once the list has
    // loaded.
    sim->SetFailure(SocketSettingVC::kLight, AccessorySim::Fail::kRet, 103);
    auto cell = MotionCell(*vc);
    ASSERT_TRUE(screen_kit::Tap(*vc, SocketSettingCellProbe(*cell).Switch()));
    ASSERT_TRUE(Until([&] { return platform::TopAlert() != nullptr; }));
    EXPECT_TRUE(HudIdle());
    auto visible = std::dynamic_pointer_cast<SocketSettingCell>(
        SocketSettingProbe(*vc).Table().CellForRow(platform::IndexPath{0, 0}));
    ASSERT_TRUE(visible);
    EXPECT_FALSE(SocketSettingCellProbe(*visible).Switch().On()) << "turned back";
    // The switch and the row data differ at this point: the switch shows off again, while the row
    // still holds the requested true.
    EXPECT_TRUE(SocketSettingProbe(*vc).Rows()[0][0].at("MotionTurnON").AsBool());
    // The stored value is still the number 0; an accepted toggle would have left a boolean here.
    EXPECT_NE(Stored(SocketSettingVC::kLight).find("\"MotionTurnON\":0"), std::string::npos);
}

TEST_F(SocketPeripheryTest, TheGeneralGroupFoldsAndUnfoldsThePasswordRowAndRowsOpenTheirScreens) {
    auto vc = std::make_shared<SocketSettingVC>();
    Present(vc);
    ASSERT_TRUE(Until([&] { return HudIdle(); }));
    EXPECT_EQ(SocketSettingProbe(*vc).Table().NumberOfSections(), 3);
    const std::vector<std::string> first = {"夜灯动态感应", "插座微信二维码", "电量统计", "电器功率设置"};
    for (int r = 0; r < 4; r++) EXPECT_EQ(Title(*vc, 0, r), first[static_cast<size_t>(r)]);
    EXPECT_EQ(Title(*vc, 2, 0), "关于设备");
    // The group starts folded, so the first selection yields 2 rows. Going round twice shows that
    // folding leaves nothing behind that disturbs the next unfolding.
    const struct {
        int rows;
        bool expanded;
    } steps[] = {{2, true}, {1, false}, {2, true}, {1, false}};
    for (const auto& s : steps) {
        // SelectRow takes the row first and then the section, which may be omitted for section 0.
        // Rows and Title take the section first.
        ASSERT_TRUE(screen_kit::SelectRow(*vc, SocketSettingProbe(*vc).Table(), 0, 1));
        EXPECT_EQ(Rows(*vc, 1), s.rows);
        EXPECT_EQ(SocketSettingProbe(*vc).Expanded(), s.expanded);
        EXPECT_EQ(Title(*vc, 1, 0), "通用配置");
        // Row 1 of this section exists only while the group is unfolded, so its title is read only
        // then.
        if (s.expanded) {
            EXPECT_EQ(Title(*vc, 1, 1), "密码修改");
        }
        EXPECT_EQ(Rows(*vc, 0), 4);
        EXPECT_EQ(Rows(*vc, 2), 1);
    }
    // The motion row's text does nothing; the QR row opens the QR screen
    // for this socket; the power row shows its pop-up.
    ASSERT_TRUE(screen_kit::SelectRow(*vc, SocketSettingProbe(*vc).Table(), 0));
    EXPECT_FALSE(vc->PresentedViewController());
    ASSERT_TRUE(screen_kit::SelectRow(*vc, SocketSettingProbe(*vc).Table(), 3));
    ASSERT_TRUE(SocketSettingProbe(*vc).PowerView());
    // The pop-up is closed before another row is selected, so that the next step acts on the bare
    // list.
    screen_kit::Find<SetPowerView>(*vc, *SocketSettingProbe(*vc).PowerView())->btnCancelClicked();
    // Holds whether the list has dropped the pop-up or still keeps it detached from any parent
    // view.
    EXPECT_FALSE(SocketSettingProbe(*vc).PowerView() && SocketSettingProbe(*vc).PowerView()->Superview());
    // Comes last because the QR screen covers the list once it is presented.
    ASSERT_TRUE(screen_kit::SelectRow(*vc, SocketSettingProbe(*vc).Table(), 1));
    auto* qr = dynamic_cast<TDCodeVC*>(vc->PresentedViewController());
    ASSERT_TRUE(qr);
    EXPECT_EQ(TDCodeProbe(*qr).DeviceId(), kAddr);
    ASSERT_TRUE(screen_kit::Back(*qr));
    main.RunUntilIdle();
}

TEST(SocketSettingTexts, WritesCarryTheSessionOnlyWhenTheReadGaveOne) {
    PValue::Dict with{{"SessionID", "0x0000001a"}};
    EXPECT_EQ(SocketSettingVC::MotionText(with, true),
              "{\"Name\":\"PowerSocket.Light\",\"PowerSocket.Light\":{\"MotionTurnON\":true},\"SessionID\":"
              "\"0x0000001a\"}");
    EXPECT_EQ(SocketSettingVC::MotionText({}, false),
              "{\"Name\":\"PowerSocket.Light\",\"PowerSocket.Light\":{\"MotionTurnON\":false}}");
    // The power is cut towards zero, not rounded: 12.9 becomes 12 and -3.7 becomes -3. A value too
    // large for an int stops at 2147483647, since a plain conversion of 1e12 would be undefined in
    // C++.
    const struct {
        double power;
        int sent;
    } powers[] = {{12.9, 12}, {-3.7, -3}, {0, 0}, {1e12, 2147483647}};
    for (const auto& p : powers) {
        const std::string t = SocketSettingVC::PowerText({}, p.power);
        auto d = XValue::ToDictionary(t.c_str());
        ASSERT_TRUE(d) << t;
        EXPECT_EQ(XValue::GetIntValue2(d, "PowerSocket.WorkRecord", "DevicePower"), p.sent) << t;
        EXPECT_FALSE(d->Find("SessionID"));
    }
}

}  // namespace
