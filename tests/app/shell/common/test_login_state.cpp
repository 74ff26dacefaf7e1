// The login state and the network and hotspot tests, on the platform's
// network facts.
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/LoginSession.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "platform/Network.h"
#include "platform/Storage.h"

namespace {

using platform::NetFacts;
using platform::NetworkFacts;

// Fixture for the tests that read the running launch's login marks together with the phone's
// network facts. Each test starts with fresh marks and the phone on the Wi-Fi "home"; SetFacts
// then changes the shared facts, and the getters under test pick the change up at their next call.
// The AppContext tests below do without it where they build contexts of their own.
class LoginStateTest : public shell_test::ShellTest {
protected:
    // The marks are reset after the base is up, so no mark from an earlier test leaks in. "home"
    // matches no device prefix, so a test must name a hotspot itself to get one.
    void SetUp() override {
        ShellTest::SetUp();
        LoginShowControl::ResetForTests();
        SetSsid("home");
    }
    void TearDown() override {
        LoginShowControl::ResetForTests();
        ShellTest::TearDown();
    }
    // Works on a copy and puts the whole set back, so facts the callback leaves alone keep their
    // values and successive calls add up.
    void SetFacts(const std::function<void(NetFacts&)>& change) {
        NetFacts f = NetworkFacts::Current().Get();
        change(f);
        NetworkFacts::Current().Reset(f);
    }
    void SetSsid(const std::string& ssid) {
        SetFacts([&](NetFacts& f) { f.ssid = ssid; });
    }
    // Asks for the instance at each use instead of keeping a reference, since ResetForTests can
    // put another context in place and a kept reference would still mean the old one.
    LoginShowControl& L() { return LoginShowControl::getInstance(); }
};

// Values before any setter has run. Several marks start at -1 rather than 0, because 0 is a value
// a login can set, as setLoginType(0) does further down.
TEST_F(LoginStateTest, StartValues) {
    EXPECT_EQ(L().getLoginType(), -1);
    EXPECT_EQ(L().getViewControllerTag(), -1);
    EXPECT_EQ(L().getPictureOrVideoCapture(), 1);
    EXPECT_EQ(L().getDeviceSceneType(), -1);
    EXPECT_EQ(L().getShowID(), 0);
    EXPECT_EQ(L().getLanguage(), 0);
    EXPECT_EQ(L().getSocketType(), 0);
    EXPECT_EQ(L().getLoginDeviceType(), 0);
    EXPECT_EQ(L().getCurAccountType(), 0);
    EXPECT_FALSE(L().getStoredSSID());
    EXPECT_FALSE(LoginSession::Current().PushToken());
    EXPECT_FALSE(L().getappVersion());
    // AP mark 0: neither on a sports hotspot (needs 1) nor off one (needs 2).
    EXPECT_FALSE(L().checkAPLogin());
    L().setlanguageChange();
    EXPECT_EQ(L().getLanguage(), 1);
}

TEST(AppContextTest, ALogoutLeavesNoUserNameOrPasswordAndKeepsThePhonesPushToken) {
    AppContext context;
    LoginSession& s = context.Session();
    s.SetCredentials(std::string("alice"), std::string("pw-Alice.1"));
    s.SetPushToken(std::string("<0a1b2c3d>"));
    s.Logout();
    EXPECT_FALSE(s.UserName());
    EXPECT_FALSE(s.Password());
    EXPECT_EQ(s.PushToken(), std::optional<std::string>("<0a1b2c3d>"));
    // A new login after the logout is the new one alone.
    s.SetCredentials(std::string("bob"), std::nullopt);
    EXPECT_EQ(s.UserName(), std::optional<std::string>("bob"));
    // SetCredentials replaces both parts: a missing password leaves none, so the one from the
    // first login cannot come back beside the new name.
    EXPECT_FALSE(s.Password());
}

// Neither context is installed. What is written to one must leave the other at its start values,
// which shows that the marks are not process-wide.
TEST(AppContextTest, EachContextKeepsItsOwnLoginMarksAndErrors) {
    AppContext a, b;
    a.Session().SetCredentials(std::string("alice"), std::string("pw-Alice.1"));
    a.Marks().setLoginType(0);
    a.Marks().setCurAccountType(1);
    EXPECT_FALSE(b.Session().UserName());
    EXPECT_EQ(b.Marks().getLoginType(), -1);
    EXPECT_EQ(b.Marks().getCurAccountType(), 0);
    EXPECT_NE(&a.Errors(), &b.Errors());
}

TEST(AppContextTest, OnlyTheRunningLaunchsEndUninstallsIt) {
    auto first = std::make_shared<AppContext>();
    auto second = std::make_shared<AppContext>();
    AppContext::Install(first);
    // The static accessors go through the installed context, so comparing addresses tells which
    // launch they serve.
    EXPECT_EQ(&LoginSession::Current(), &first->Session());
    // A new launch made before the old one has gone: the old one's end
    // leaves the new context running.
    AppContext::Install(second);
    // Uninstall takes effect only when the pointer it gets is the running context; here second is
    // running, so the call changes nothing.
    AppContext::Uninstall(first.get());
    EXPECT_EQ(AppContext::Running(), second);
    EXPECT_EQ(&LoginShowControl::getInstance(), &second->Marks());
    EXPECT_EQ(&ShowError::getInstance(), &second->Errors());
    AppContext::Uninstall(second.get());
    // Without a launch, a context of its own, kept until one comes.
    const std::shared_ptr<AppContext> none = AppContext::Running();
    EXPECT_NE(none, first);
    EXPECT_NE(none, second);
    EXPECT_EQ(AppContext::Running(), none);
    LoginShowControl::ResetForTests();
    EXPECT_NE(AppContext::Running(), none);
}

// These getters change what they read: each call adds one to its own counter and returns the new
// value, so the first call gives 1. The order of the calls below is part of the test.
TEST_F(LoginStateTest, TheThreeCountersRunEachOnItsOwn) {
    EXPECT_EQ(L().getHintoryFreshType(), 1);
    EXPECT_EQ(L().getHintoryFreshType(), 2);
    EXPECT_EQ(L().getloginPromptType(), 1);
    EXPECT_EQ(L().getHintoryFreshType(), 3);
    EXPECT_EQ(L().getloginoutType(), 1);
    EXPECT_EQ(L().getloginPromptType(), 2);
    EXPECT_EQ(L().getloginoutType(), 2);
}

TEST_F(LoginStateTest, WifiNameFollowsTheNetworkUntilOneIsStored) {
    EXPECT_EQ(L().getWifiSSID(), "home");
    SetSsid("NVR_77");
    EXPECT_EQ(L().getWifiSSID(), "NVR_77");
    // The check works on the name's prefix: "NVR_77" is a device hotspot because it starts with
    // "NVR".
    EXPECT_TRUE(DealInternet::checkzvjp(L()));
    L().setWifiSSID("office");
    // The phone moves to a sports hotspot, but the stored "office" wins, so both hotspot checks
    // answer no.
    SetSsid("zvjp_mov_1");
    EXPECT_EQ(L().getWifiSSID(), "office");
    EXPECT_FALSE(DealInternet::checkzvjp(L()));
    EXPECT_FALSE(DealInternet::checkzvjp_mov(L()));
    // Passing no value removes the stored name, and the phone's network, still "zvjp_mov_1",
    // counts again.
    L().setWifiSSID(std::nullopt);
    EXPECT_TRUE(DealInternet::checkzvjp_mov(L()));
    // An empty stored name is still a stored name.
    L().setWifiSSID("");
    EXPECT_EQ(L().getWifiSSID(), "");
}

// A launch's hotspot checks read its own marks, never the running launch's.
TEST_F(LoginStateTest, HotspotChecksReadTheMarksTheyAreGiven) {
    AppContext other;
    // With a stored name these marks no longer depend on the network the phone is on.
    other.Marks().setWifiSSID("zvjp_mov_1");
    other.Marks().setAPLogin(1);
    // Both contexts carry AP mark 1, so the differing answers of checkAPLogin below can come only
    // from their Wi-Fi names.
    L().setAPLogin(1);
    EXPECT_TRUE(DealInternet::checkzvjp(other.Marks()));
    EXPECT_TRUE(DealInternet::checkzvjp_mov(other.Marks()));
    EXPECT_TRUE(other.Marks().checkAPLogin());
    // The running launch follows the phone, on "home".
    EXPECT_FALSE(DealInternet::checkzvjp_mov(L()));
    EXPECT_FALSE(L().checkAPLogin());
    other.Marks().setLoginDeviceType(7);
    // The seventh field, 12345, lies in the range that sets device type 111. The answer is no all
    // the same; the effect shows in the marks passed in, and the running launch's stay at 0.
    EXPECT_FALSE(DealInternet::checkDirectlyLife(std::string("1.2.3.4.5.6.12345"), other.Marks()));
    EXPECT_EQ(other.Marks().getLoginDeviceType(), 111);
    EXPECT_EQ(L().getLoginDeviceType(), 0);
}

// Mark 1 is right only on a sports hotspot ("zvjp_mov_" or "zvjp_spt_"), mark 2 only off one, and
// mark 3 nowhere. "NVR_1" with mark 2 passes because a device hotspot of another kind is not a
// sports one.
TEST_F(LoginStateTest, ApLoginMarkAgainstTheSportsHotspot) {
    struct Case {
        const char* ssid;
        int mark;
        bool want;
    } cases[] = {
        {"zvjp_mov_1", 1, true}, {"zvjp_spt_2", 1, true}, {"zvjp_mov_1", 2, false}, {"zvjp_mov_1", 3, false},
        {"home", 2, true},       {"home", 1, false},      {"NVR_1", 2, true},       {"home", 3, false},
    };
    for (const Case& c : cases) {
        SetSsid(c.ssid);
        L().setAPLogin(c.mark);
        EXPECT_EQ(L().checkAPLogin(), c.want) << c.ssid << " mark " << c.mark;
    }
}

// Names are compared whole: "iPhone7,2" gives 3, while "iPhone7,22" falls to 1 like other names
// outside the table. Both getters must agree.
TEST_F(LoginStateTest, PhoneSizeClassFromTheMachineName) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"iPhone7,2", 3}, {"iPhone8,1", 3}, {"iPhone7,1", 4},  {"iPhone8,2", 4},
        {"iPhone6,1", 2}, {"iPhone6,0", 2}, {"iPhone6,2", 2},  {"iPhone5,1", 1},
        {"iPad4,1", 1},   {"x86_64", 1},    {"iPhone7,22", 1}, {"", 1},
    };
    for (const auto& [machine, want] : cases) {
        // C++17 does not let a lambda capture a structured binding by its own name, so it is bound
        // to a new one; the loops in NetworkReads do the same.
        SetFacts([&m = machine](NetFacts& f) { f.machine = m; });
        EXPECT_EQ(L().getDeviceString(), want) << machine;
        EXPECT_EQ(L().getIponeVersion(), want) << machine;
    }
}

// Only the first language counts, and it must start with "zh-Hans". A plain "zh" does not qualify,
// nor does Simplified Chinese in second place or an empty list.
TEST_F(LoginStateTest, ChineseMeansSimplifiedChineseFirst) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"zh-Hans"}, true},     {{"zh-Hans-CN"}, true}, {{"zh-Hans-HK", "en"}, true}, {{"zh-Hant"}, false},
        {{"zh-Hant-TW"}, false}, {{"zh"}, false},        {{"en", "zh-Hans"}, false},   {{}, false},
    };
    for (const auto& [langs, want] : cases) {
        platform::PValue::Array a;
        for (const auto& l : langs) a.emplace_back(l);
        platform::UserDefaults::Standard().SetObject("AppleLanguages", platform::PValue(a));
        EXPECT_EQ(LoginShowControl::languageIsChinese(), want) << (langs.empty() ? "none" : langs.front());
    }
}

// No name or an empty one gives -1, while a name that matches nothing gives 0. Matching is
// case-sensitive, and near names must stay apart: "zvjp_bulbsocket_12" is 3, neither the bulb's 2
// nor the socket's 1, and "card9" is not "car_".
TEST_F(LoginStateTest, DeviceKindTable) {
    const std::vector<std::pair<std::optional<std::string>, int>> cases = {
        {std::nullopt, -1},
        {"", -1},
        {"MyHome", 0},
        {"robot_1", 0},
        {"Robot_1", 0},
        {"IPC", 0},
        {"socket_9", 1},
        {"zvjp_socket_9", 1},
        {"zvjp_bulb_1", 2},
        {"zvjp_bulbsocket_12", 3},
        {"car_1", 4},
        {"zvjp_car_1", 4},
        {"Car_1", 0},
        {"card9", 0},
        {"beye_1", 5},
        {"seye_1", 6},
        {"zvjp_robot_1", 7},
        {"zvjp_mov_1", 8},
        {"zvjp_spt_1", 8},
        {"mov_1", 0},
        {"feye_1", 9},
        {"zvjp_fbulb_1", 10},
        {"zvjp_KEV_1", 11},
        {"zvjp_kev_1", 0},
        {"zvjp_musicbox_1", 12},
        {"zvjp_speaker", 13},
        {"zvjp_speakerX", 13},
        {"ROBOT_1", 0},
    };
    for (const auto& [name, want] : cases)
        EXPECT_EQ(DealInternet::getDeviceTypeWithSSID(name), want) << name.value_or("(none)");
}

// This list of prefixes is not the device kind table: "card9" and "robot_" count as hotspots here
// but have kind 0 there. "zvjp" needs its underscore. The socket check also accepts the bulb
// names.
TEST_F(LoginStateTest, HotspotAndSocketNames) {
    const std::vector<std::pair<std::string, bool>> hotspots = {
        {"NVR123", true},   {"nvr123", false}, {"zvjp_x", true}, {"Car_1", true},    {"card9", true},
        {"mov_5", true},    {"spt_1", true},   {"KEV_1", true},  {"robot_", true},   {"IPC", true},
        {"DVR", true},      {"beye_1", true},  {"seye_", true},  {"socket_1", true}, {"car_2", true},
        {"Robot_1", false}, {"home", false},   {"", false},      {"zvjp", false},
    };
    for (const auto& [name, want] : hotspots) EXPECT_EQ(DealInternet::checkSSID(name), want) << name;
    const std::vector<std::pair<std::string, bool>> sockets = {
        {"socket_1", true},  {"zvjp_socket_1", true}, {"zvjp_bulb_1", true}, {"zvjp_bulbsocket_1", true},
        {"zvjp_bulb", true}, {"Socket_1", false},     {"zvjp_mov_1", false},
    };
    for (const auto& [name, want] : sockets) EXPECT_EQ(DealInternet::chechSocketID(name), want) << name;
    EXPECT_TRUE(DealInternet::chechTalkStr("07531"));
    EXPECT_FALSE(DealInternet::chechTalkStr("0753"));
}

TEST_F(LoginStateTest, NetworkReads) {
    const std::vector<std::pair<int, std::string>> kinds = {
        {0, "NONE"}, {1, "2G"}, {2, "3G"}, {3, "Unknow"}, {4, "Unknow"}, {5, "WIFI"}, {6, "Unknow"},
    };
    for (const auto& [type, want] : kinds) {
        SetFacts([t = type](NetFacts& f) { f.dataNetworkType = t; });
        EXPECT_EQ(DealInternet::getNetworkStatue(), want) << type;
    }
    // The flags are bits: 2 must be set and 4 must be clear. So 2 and 3 (2+1) pass, while 6 (2+4),
    // 4 and 0 fail.
    const std::vector<std::pair<int, bool>> flags = {
        {0, false}, {2, true}, {6, false}, {4, false}, {3, true}};
    for (const auto& [f, want] : flags) {
        SetFacts([r = f](NetFacts& n) { n.reachability = r; });
        EXPECT_EQ(DealInternet::connectedToNetwork(), want) << f;
    }
    for (const auto& [status, want] : std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {2, true}}) {
        SetFacts([s = status](NetFacts& n) { n.hostStatus = s; });
        EXPECT_EQ(DealInternet::enableToConnectNetwork(), want) << status;
    }

    SetFacts([](NetFacts& f) {
        f.ssid = "zvjp_mov_3";
        f.bssid = "aa:bb:cc:dd:ee:ff";
    });
    EXPECT_EQ(DealInternet::getCurrent_SSID(), "zvjp_mov_3");
    EXPECT_EQ(DealInternet::getCurrent_Mac(), "aa:bb:cc:dd:ee:ff");
    auto info = DealInternet::fetchSSIDInfo();
    // Must be an ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["SSID"].Bytes(), "zvjp_mov_3");
    // Off Wi-Fi the two names read as empty strings, but the info as a whole is absent rather than
    // an empty dictionary.
    SetFacts([](NetFacts& f) {
        f.ssid.clear();
        f.bssid.clear();
    });
    EXPECT_EQ(DealInternet::getCurrent_SSID(), "");
    EXPECT_EQ(DealInternet::getCurrent_Mac(), "");
    EXPECT_FALSE(DealInternet::fetchSSIDInfo());
    // No interface of the host stands for "en0" here.
    SetFacts([](NetFacts& f) { f.wifiInterface = "brindle-none0"; });
    // A failed lookup gives the word "error", not an empty text, so a caller cannot test for
    // emptiness.
    EXPECT_EQ(DealInternet::getCurrent_IP_Address(), "error");
}

// The version is split at the dots and the seventh field read as a number; 10000 to 19999 sets
// type 111. So 9999 and 20000 leave the mark alone, as do "abc" and a version of six fields, and
// an eighth field does no harm.
TEST_F(LoginStateTest, DirectlyLifeFirmwareSetsDeviceType111AndAnswersNo) {
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {std::nullopt, false},
        {"V4.02.R11.00000000.00000.000000", false},  // six fields
        {"V4.02.R11.00000000.00000.0000.0", false},  // seventh 0
        {"V4.02.R11.00000000.00000.0000.20000", false},
        {"V4.02.R11.00000000.00000.0000.9999", false},
        {"V4.02.R11.00000000.00000.0000.10000", true},
        {"V4.02.R11.00000000.00000.0000.19999.1", true},
        {"1.2.3.4.5.6.12345", true},
        {"1.2.3.4.5.6.abc", false},
        {"", false},
    };
    for (const auto& [version, sets] : cases) {
        // Put back to 7 in each round; otherwise a 111 from the row before would hide a row that
        // sets nothing.
        L().setLoginDeviceType(7);
        EXPECT_FALSE(DealInternet::checkDirectlyLife(version, L()));
        EXPECT_EQ(L().getLoginDeviceType(), sets ? 111 : 7) << version.value_or("(none)");
    }
}

}  // namespace
