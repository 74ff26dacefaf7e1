// The application delegate: launch marks and the size class over two
// launches, the language file, push registration, remote alarms and the
// alarm store, and becoming active (the 60 s reconnect rule, the first
// activation, Wi-Fi changes to a network and to a device hotspot).
#include <cstring>
#include <future>

#include "RootFixture.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/LoginSession.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Endpoint.h"
#include "sdk/device/DataCenter.h"
#include "sdk/runtime/XSettings.h"
#include "support/LogLines.h"
#include "tests/platform/HttpClient.h"

using namespace root_test;
using platform::PValue;

namespace {

// SetUp leaves each case with a platform but no delegate, so defaults, network facts or a push
// token set before Launch are what the launch finds. TearDown quits the delegate that is still
// there and drops the platform.
class AppDelegateTest : public RootTest {};

// The payload shape a push arrives in: the text lies under "aps" and "alert", the device's serial
// under "UUID". The alarm store keeps both, as its entries' alert and uuid.
PValue::Dict Alarm(const std::string& text, const std::string& uuid) {
    return PValue::Dict{{"aps", PValue(PValue::Dict{{"alert", PValue(text)}})}, {"UUID", PValue(uuid)}};
}

TEST_F(AppDelegateTest, TwoLaunchesKeepTheMarksAndTheSizeClassOfTheFirst) {
    // The facts are read, altered and put back whole, so only the machine differs. This comes
    // before Launch because the size class is worked out there.
    platform::NetFacts f = platform::NetworkFacts::Current().Get();
    f.machine = "iPhone7,1";  // class 4
    platform::NetworkFacts::Current().Reset(f);
    Launch();
    EXPECT_TRUE(Defaults().BoolForKey("everLaunched"));
    EXPECT_TRUE(Defaults().BoolForKey("firstLaunch"));
    EXPECT_EQ(Defaults().IntegerForKey("iponeVersion"), 4);
    EXPECT_EQ(Delegate().SizeClass(), 4);
    EXPECT_EQ(DeploySettings().appBundleVersion, platform::Bundle::Main().Version());
    // Without this check the equality above would also pass on two empty versions.
    EXPECT_FALSE(DeploySettings().appBundleVersion.empty());
    // Only the delegate and the platform go. The sandbox folder belongs to the fixture, so the
    // next platform finds the defaults this run wrote.
    Quit();
    DropPlatform();

    MakePlatform();
    f = platform::NetworkFacts::Current().Get();
    f.machine = "iPhone6,1";  // class 2, not asked again
    platform::NetworkFacts::Current().Reset(f);
    Launch();
    // The second run sees that the first one took place: "everLaunched" stays set while
    // "firstLaunch" turns false. The stored class 4 wins over the 2 that this machine would give.
    EXPECT_TRUE(Defaults().BoolForKey("everLaunched"));
    EXPECT_FALSE(Defaults().BoolForKey("firstLaunch"));
    EXPECT_EQ(Defaults().IntegerForKey("iponeVersion"), 4);
    EXPECT_EQ(Delegate().SizeClass(), 4);
}

TEST_F(AppDelegateTest, ASecondLaunchStartsWithAFreshContext) {
    Launch();
    // A plain reference, which does not keep the context alive. After Quit the object lives on
    // only through the shared pointer taken further down.
    AppContext& first = delegate_->Context();
    EXPECT_EQ(&Main().Context(), &first) << "the root screen is the launch's";
    // Each value planted from here on differs from its default, so anything carried over into the
    // second launch would show.
    first.Session().SetCredentials(std::string("alice"), std::string("pw-Alice.1"));
    first.Marks().setCurAccountType(2);
    first.Marks().setShowID(7);
    first.Marks().setWifiSSID(std::string("HomeNet"));
    // Leaves a last message behind in this context. The loop that follows dismisses alerts until
    // none is on top, so none of them is still up when the application quits.
    first.Errors().ShowNError(-11307, nullptr, std::nullopt);
    while (platform::TopAlert()) platform::TopAlert()->DismissWithClickedButtonIndex(1, false);
    ASSERT_TRUE(first.Errors().LastMessage());
    // A screen of the first launch keeps its launch's context.
    const std::shared_ptr<AppContext> kept = Main().SharedContext();
    Quit();

    Launch();
    AppContext& second = delegate_->Context();
    // The comparison of addresses means something only because the first context is still held:
    // had it been freed, the new one could have been given the same address.
    ASSERT_NE(&second, kept.get());
    EXPECT_EQ(&Main().Context(), &second);
    EXPECT_FALSE(second.Session().UserName());
    EXPECT_FALSE(second.Session().Password());
    EXPECT_EQ(second.Marks().getCurAccountType(), 0);
    EXPECT_EQ(second.Marks().getShowID(), 0);
    EXPECT_FALSE(second.Marks().getStoredSSID());
    EXPECT_FALSE(second.Errors().LastMessage());
    EXPECT_TRUE(second.Errors().LastDetail().empty());
    // The process-wide accessors reach the running launch.
    EXPECT_EQ(&LoginSession::Current(), &second.Session());
    EXPECT_EQ(&LoginShowControl::getInstance(), &second.Marks());
    EXPECT_EQ(&ShowError::getInstance(), &second.Errors());
    // The first launch's context is its own still.
    EXPECT_EQ(kept->Session().UserName(), std::optional<std::string>("alice"));
    EXPECT_EQ(kept->Marks().getShowID(), 7);
}

TEST_F(AppDelegateTest, TheLanguageFileFollowsTheFirstPreferredLanguage) {
    // Only the first entry decides. English comes out for "en" even with "zh-Hans" second,
    // "zh-Hans-CN" counts as "zh-Hans" despite its region, and "zh-Hant" gets English.
    struct Case {
        std::vector<std::string> languages;
        const char* userName;  // the translation of "UserName" written at launch
    } cases[] = {
        {{"zh-Hans-CN", "en"}, "用户名"},
        {{"zh-Hans"}, "用户名"},
        {{"en", "zh-Hans"}, "User name"},
        {{"zh-Hant"}, "User name"},
    };
    for (const Case& c : cases) {
        // On the first pass there is no delegate to quit, but the platform from SetUp must still
        // go, since the languages are fixed when a platform is made.
        Quit();
        DropPlatform();
        MakePlatform(c.languages);
        Launch();
        EXPECT_TRUE(Logged(c.userName)) << c.languages[0];
        // Asks the translation table itself, which ties the result to this launch: the collected
        // log lines run on from case to case.
        EXPECT_STREQ(KIV_TS("UserName", nullptr), c.userName) << c.languages[0];
    }
}

TEST_F(AppDelegateTest, ThePushTokenIsKeptAsTextAndNeverLogged) {
    // Eight bytes, so the text form has two groups of four: lower-case hex, a space between the
    // groups, angle brackets around the whole.
    const std::string bytes = "\x0a\x1b\x2c\x3d\x4e\x5f\x60\x71";
    // The token and the badge are in place before Launch, because the launch registers for pushes
    // and sets the badge back to 0.
    platform::Application::Shared().SetPushToken(bytes);
    platform::Application::Shared().SetBadge(5);
    Launch();
    EXPECT_EQ(Delegate().CategoryIdentifier(), "alert");
    EXPECT_EQ(delegate_->Context().Session().PushToken(), std::optional<std::string>("<0a1b2c3d 4e5f6071>"));
    EXPECT_EQ(platform::Application::Shared().Badge(), 0);
    EXPECT_TRUE(Logged(",***, 注册成功"));
    // The first group of the token is looked for in every line collected. The registration line
    // checked above carries "***" where the token would be.
    for (const std::string& line : Log()) EXPECT_EQ(line.find("0a1b2c3d"), std::string::npos) << line;
}

TEST_F(AppDelegateTest, ALaunchAlarmIsShownTitledWithItsFirstFourCharacters) {
    // The title is cut by characters, not bytes. Each of these Chinese characters takes three
    // bytes in UTF-8, so four of them are 12 bytes, and a cut after 4 bytes would split the second
    // one. A text shorter than four characters is its own title.
    struct Case {
        std::string text, title;
    } cases[] = {{"门窗传感器报警", "门窗传感"}, {"Motion at door", "Moti"}, {"ab", "ab"}};
    for (const Case& c : cases) {
        Quit();
        Launch({{AppDelegate::kLaunchRemoteNotificationKey, PValue(Alarm(c.text, "SN1"))}});
        auto alert = platform::TopAlert();
        ASSERT_TRUE(alert) << c.text;
        EXPECT_EQ(alert->Title(), c.title);
        EXPECT_EQ(alert->Message(), c.text);
        // An alarm handed over at launch is shown but does not enter the store.
        EXPECT_TRUE(Delegate().Alarms().List().empty());
        // Closes the alert so that the next pass finds its own on top, as the platform stays the
        // same.
        alert->DismissWithClickedButtonIndex(0, false);
    }
}

TEST_F(AppDelegateTest, RemoteAlarmsShowTheirTextAndKeepTheLast64) {
    Launch();
    int completions = 0;
    // The loop is run until idle after each payload, so alarms are handled one by one and in
    // order.
    auto deliver = [&](const PValue::Dict& payload) {
        platform::Application::Shared().DeliverRemoteNotification(payload, [&](int) { completions++; });
        clock_->RunUntilIdle();
    };
    deliver(Alarm("alarm 0", "SN0"));
    // Looked at now, before the following alarms put their own text there.
    ASSERT_TRUE(platform::ProgressHud::Shared().IsVisible());
    EXPECT_EQ(platform::ProgressHud::Shared().Status(), "alarm 0");
    // With "alarm 0" this makes 65 alarms, one more than the store holds, so "alarm 0" drops out
    // and 1 to 64 remain.
    for (int i = 1; i < 65; i++) deliver(Alarm("alarm " + std::to_string(i), "SN" + std::to_string(i)));
    // A payload without "aps" is still completed, hence 1 + 64 + 1 = 66 completions, but it is not
    // stored: "alarm 64" stays last.
    deliver(PValue::Dict{{"UUID", PValue("no alert")}});
    EXPECT_EQ(completions, 66);
    const auto& list = Delegate().Alarms().List();
    ASSERT_EQ(list.size(), 64u);
    EXPECT_EQ(list.front().alert, "alarm 1");
    EXPECT_EQ(list.back().alert, "alarm 64");
    EXPECT_EQ(list.back().uuid, "SN64");
    // The list in memory is also written to the defaults, as archived records in the same order.
    auto stored = platform::UnarchiveRecords(Defaults().ObjectForKey("AlarmData").Bytes());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 64u);
    EXPECT_EQ(AlarmInformation::FromRecord(stored->back()), list.back());
}

TEST_F(AppDelegateTest, TheAlarmStoreSurvivesARestart) {
    // Pushes come in through the control endpoint, as a person's browser sends them.
    std::unique_ptr<platform::ControlEndpoint> endpoint;
    // Called once per run, because the endpoint is taken down before the platform it works on is
    // dropped.
    auto startEndpoint = [&] {
        endpoint = std::make_unique<platform::ControlEndpoint>(platform::EndpointOptions{});
        std::string error;
        ASSERT_TRUE(endpoint->Start(&error)) << error;
    };
    auto push = [&](const std::string& text) {
        // The text goes into the JSON as it is, so it must hold nothing that needs escaping. For
        // "run1-0" the serial becomes "SN-run1-0".
        const std::string body =
            R"({"payload": {"aps": {"alert": ")" + text + R"("}, "UUID": "SN-)" + text + R"("}})";
        // The request blocks until its reply comes, so it runs on a thread of its own while this
        // one keeps the main loop turning.
        auto f = std::async(std::launch::async, [&] {
            return platform_test::Http(endpoint->Port(), "POST", "/push", endpoint->Token(), body);
        });
        // The future is only polled, with a wait of zero, so the loop goes on running between
        // looks. The 30 seconds bound a reply that does not come.
        ASSERT_TRUE(
            clock_->RunUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                             std::chrono::seconds(30)));
        platform_test::HttpReply r = f.get();
        EXPECT_EQ(r.status, 200) << r.body;
        clock_->RunUntilIdle();
    };
    Launch();
    startEndpoint();
    for (int i = 0; i < 64; i++) push("run1-" + std::to_string(i));
    ASSERT_EQ(Delegate().Alarms().List().size(), 64u);
    endpoint.reset();
    Quit();
    DropPlatform();
    MakePlatform();
    Launch();
    startEndpoint();
    // Nothing has been pushed in this run yet, so all 64 come from the defaults.
    ASSERT_EQ(Delegate().Alarms().List().size(), 64u) << "loaded at launch";
    EXPECT_EQ(Delegate().Alarms().List().front().alert, "run1-0");
    // The store is full with the earlier run's alarms, so this one pushes out "run1-0", both in
    // memory and in the defaults.
    push("run2-0");
    const auto& list = Delegate().Alarms().List();
    ASSERT_EQ(list.size(), 64u);
    EXPECT_EQ(list.front().alert, "run1-1") << "the oldest of the earlier run went";
    EXPECT_EQ(list.back().alert, "run2-0");
    EXPECT_EQ(list.back().uuid, "SN-run2-0");
    auto stored = platform::UnarchiveRecords(Defaults().ObjectForKey("AlarmData").Bytes());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 64u);
    EXPECT_EQ(AlarmInformation::FromRecord(stored->front()).alert, "run1-1");
    endpoint.reset();
}

TEST_F(AppDelegateTest, DevicesReconnectOnlyAfterMoreThanSixtySecondsInTheBackground) {
    Launch();
    support::LogLines sdk;
    auto& app = platform::Application::Shared();
    // Time in the background passes on the manual clock, so a minute away costs no real waiting.
    auto away = [&](int64_t ms) {
        app.EnterBackground();
        clock_->Advance(ms);
        app.EnterForeground();
        clock_->RunUntilIdle();
    };
    auto reconnects = [&] {
        int n = 0;
        // The comparison adds 1 for a line that holds the text and 0 for the others.
        for (const std::string& l : sdk.Lines()) n += l.find("[ReconnectAllDevice]") != std::string::npos;
        return n;
    };
    // Exactly 60 s is still too short; the limit itself does not count as longer.
    away(60000);
    // The data centre takes its messages in order: once it logged this, it
    // has seen whatever the activation posted.
    KIV_SysSetStrAttr(3, "barrier-60");
    ASSERT_TRUE(sdk.WaitFor("barrier-60"));
    EXPECT_EQ(reconnects(), 0);
    away(61000);
    ASSERT_TRUE(sdk.WaitFor("[ReconnectAllDevice]"));
    EXPECT_EQ(reconnects(), 1);
}

TEST_F(AppDelegateTest, WiFiChangesRebuildTheTabsAtOnceOrAfterTheHotspotSettles) {
    // Set before Launch, so that this is the network the launch notes and the later ones are
    // compared with.
    SetNet("HomeNet");
    Launch();
    // Both counters start after the launch, so its own notices are not in them.
    auto active = Count(AppNotification::kBEGOMEACTIVE);
    auto disconnect = Count(AppNotification::kDeviceDisconnect);
    auto& app = platform::Application::Shared();
    // The network changes while the application is in the background, and the loop settles before
    // it returns, so the activation finds the new name already in place.
    auto comeBackOn = [&](const std::string& ssid) {
        app.EnterBackground();
        SetNet(ssid);
        clock_->RunUntilIdle();
        app.EnterForeground();
        clock_->RunUntilIdle();
    };
    // The launch's own activation was the first: the same network changes nothing.
    comeBackOn("HomeNet");
    EXPECT_EQ(*active, 0);

    // Starts from 0 so that the 1 expected after the change is seen to come from the rebuild.
    LoginShowControl::getInstance().setLoginType(0);
    comeBackOn("OfficeNet");
    EXPECT_EQ(*active, 1);
    EXPECT_EQ(LoginShowControl::getInstance().getLoginType(), 1);
    EXPECT_EQ(Delegate().CurrentSSID(), "OfficeNet");

    // The move to "OfficeNet" may have posted this notice too, so only the difference is checked.
    const int disconnects = *disconnect;
    comeBackOn("IPC_123456");
    EXPECT_EQ(*disconnect, disconnects + 1);  // open screens close at once
    EXPECT_EQ(*active, 1);
    // One millisecond short of the settling time nothing is rebuilt yet; the next one brings the
    // second rebuild.
    clock_->Advance(AppDelegate::kHotspotSettleMs - 1);
    EXPECT_EQ(*active, 1);
    clock_->Advance(1);
    EXPECT_EQ(*active, 2);
    EXPECT_EQ(Delegate().CurrentSSID(), "IPC_123456");
}

TEST_F(AppDelegateTest, TheFirstActivationNeverRebuildsWhateverTheNetwork) {
    SetNet("HomeNet");
    delegate_ = std::make_shared<AppDelegate>();
    platform::Application::Shared().SetDelegate(delegate_);
    auto active = Count(AppNotification::kBEGOMEACTIVE);
    // The delegate is called directly instead of through Launch, which would run the activation at
    // once and leave no moment to change the network in between.
    ASSERT_TRUE(delegate_->DidFinishLaunching({}));
    SetNet("OtherNet");
    delegate_->DidBecomeActive();
    clock_->Advance(5000);
    EXPECT_FALSE(Delegate().FirstActivationPending());
    EXPECT_EQ(*active, 0);
    // The name noted at launch stays; the first activation does not take over the new one.
    EXPECT_EQ(Delegate().CurrentSSID(), "HomeNet");
}

TEST_F(AppDelegateTest, TheDeviceTableAnswersCopiesAndAZeroRecordOtherwise) {
    Launch();
    SDBDeviceInfo devs[2]{};
    std::strcpy(devs[0].Devmac, "SN0001");
    std::strcpy(devs[1].Devmac, "SN0002");
    devs[1].nPort = 34567;
    const SDBDeviceInfo zero{};
    // Compares every byte, so a record with any single field filled in does not pass.
    auto isZero = [&](const SDBDeviceInfo* d) { return std::memcmp(d, &zero, sizeof zero) == 0; };
    EXPECT_TRUE(isZero(delegate_->GetDevInfoByDevId("SN0001")));  // empty table
    delegate_->UpdateDevicesInfo(devs, 2);
    // Overwrites the caller's array after the update. "SN0002" is still found below, so the table
    // holds copies and the caller may reuse its memory.
    std::strcpy(devs[1].Devmac, "changed");
    EXPECT_EQ(delegate_->GetDeviceCount(), 2);
    EXPECT_EQ(delegate_->GetDevInfoByDevId("SN0002")->nPort, 34567);
    // A null or unknown serial yields a zeroed record, not a null pointer, so callers can read the
    // fields without a check.
    EXPECT_TRUE(isZero(delegate_->GetDevInfoByDevId(nullptr)));
    EXPECT_TRUE(isZero(delegate_->GetDevInfoByDevId("SN0003")));
    // The push serial also chooses the device that GetCurOptDevInfo answers with.
    delegate_->setPushSerial("SN0001");
    EXPECT_STREQ(delegate_->GetCurOptDevInfo()->Devmac, "SN0001");
    delegate_->UpdateDevicesInfo(devs, 0);
    EXPECT_EQ(delegate_->GetDeviceCount(), 0);
    // A null array with a positive count is treated as no devices.
    delegate_->UpdateDevicesInfo(nullptr, 3);
    EXPECT_EQ(delegate_->GetDeviceCount(), 0);
}

}  // namespace
