// The alarm list screen and the push client's use with the real SDK (its
// answers on the platform's main loop, manual clock) against the emulated
// alarm centre and picture server (alarmsrv), the DNS service (statussrv)
// and the account web service's auth codes (websrv): searches and their
// order, the search errors, the push switch against the link state, alarm
// pictures, the hotspot login and the removal of old pictures. Each program
// runs in a private network namespace.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/shell/AlarmNetManager.h"
#include "app/shell/AlarmSettingViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/ShellProbe.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "netns/NetNs.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XSettings.h"
#include "support/LogLines.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"
#include "support/Wait.h"
#include "support/screen_kit.h"
#include "tests/sdk/cloud/alarm_peers_util.h"

BRINDLE_PRIVATE_NETNS();

namespace {

using platform::IndexPath;
using platform::ProgressHud;

const char kDev[] = "0123456789abcdef";
const char* const kCode = cloud_test::kPmsCode;
const char kToken[] = "<0a1b2c3d 4e5f6071 8293a4b5 c6d7e8f9 01234567 89abcdef fedcba98 76543210>";
constexpr int64_t kWallMs = 1462328430000;  // 2016-05-04 10:20:30 at UTC+8

// The device table of the delegate: one record.
class SharedDouble : public IAppShared {
public:
    SharedDouble() {
        snprintf(dev.Devmac, sizeof dev.Devmac, "%s", kDev);
        snprintf(dev.loginName, sizeof dev.loginName, "admin");
    }
    void UpdateDevicesInfo(const SDBDeviceInfo*, int) override {}
    int GetDeviceCount() const override { return 1; }
    const SDBDeviceInfo* GetDevInfoByDevId(const char* serial) override {
        return std::string(serial) == kDev ? &dev : &none;
    }
    void setPushSerial(const std::string&) override {}
    int GetCurNetModel() override { return 0; }
    SDBDeviceInfo dev{}, none{};
};

std::mutex& PostLock() {
    static std::mutex* m = new std::mutex;  // SDK threads may post until the program ends
    return *m;
}
bool& PlatformUp() {
    static bool up = false;
    return up;
}

class AlarmListTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        setenv("TZ", "CST-8", 1);
        tzset();
        root_ = dir_.Path();
        ASSERT_FALSE(root_.empty());
        LoginShowControl::ResetForTests();
        LoginShowControl::getInstance().setLoginType(0);
        // The platform, then the SDK with its results on the main loop.
        SetSdkMainQueue([](MainQueueJob job) {
            std::lock_guard<std::mutex> g(PostLock());
            if (PlatformUp()) platform::RunLoop::Main().Post(std::move(job));
        });
        SetAppLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> g(logLock_);
            log_.push_back(line);
        });
        clock_ = std::make_shared<platform::ManualClock>(kWallMs);
        platform::PlatformOptions o;
        o.clock = clock_;
        o.sandboxRoot = root_ + "/sandbox";
        o.bundlePath = support::SourcePath("app/bundle");
        o.globalThreads = 1;
        o.languages = {"en"};
        platform_ = std::make_unique<platform::Platform>(o);
        {
            std::lock_guard<std::mutex> g(PostLock());
            PlatformUp() = true;
        }
        SInitParam init{};
        KIV_Init(nullptr, &init, 0, "127.0.0.1", 8765);
        // The peers, the settings pointed at them, the account logged in.
        peers.Start();
        ASSERT_FALSE(HasFatalFailure());
        alarms.SetZeroNumberAnswersAll(true);
        AddDevice(kDev);
        SetAppShared(&shared_);
        window_ = std::make_shared<platform::Window>(
            platform::Rect{0, 0, platform::kScreenWidth, platform::kScreenHeight});
        rootVC_ = std::make_shared<platform::ViewController>();
        window_->SetRootViewController(rootVC_);
        window_->MakeKeyAndVisible();
        clock_->RunUntilIdle();
    }
    void TearDown() override {
        if (!platform_) return;
        screen_.reset();
        rootVC_.reset();
        window_.reset();
        clock_->RunUntilIdle();
        SetAppShared(nullptr);
        {
            std::lock_guard<std::mutex> g(PostLock());
            PlatformUp() = false;
        }
        platform_.reset();
        SetAppLogSink(nullptr);
        peers.Stop();
        // The settings stay as the test left them: the SDK's threads still read
        // them, and each test runs in a process of its own.
        LoginShowControl::ResetForTests();
    }
    void AddDevice(const std::string& serial) { peers.AddDevice(serial); }
    static alarmsrv::Alarm Alarm(const std::string& id, const std::string& time, const std::string& event) {
        alarmsrv::Alarm a;
        a.id = id;
        a.time = time;
        a.event = event;
        return a;
    }
    // The push client started for the account (the answer is not awaited:
    // the client takes its messages in order).
    void StartPushClient(const std::optional<std::string>& token = std::string(kToken)) {
        ASSERT_EQ(AlarmNetManager::getInstance().alarmNetinit(token, std::string(account_test::kUser),
                                                              std::string(account_test::kPassword)),
                  0);
    }
    // Presents a new screen for |serial| and lets it load and appear.
    std::shared_ptr<AlarmSettingViewController> Show(const std::string& serial = kDev) {
        screen_ = AlarmSettingViewController::initWithDevId(
            serial, [this](const std::string& s) { return *shared_.GetDevInfoByDevId(s.c_str()); });
        EXPECT_TRUE(rootVC_->PresentViewController(screen_, false));
        clock_->RunUntilIdle();
        return screen_;
    }
    bool RunUntil(const std::function<bool()>& pred) {
        return clock_->RunUntil(pred, std::chrono::seconds(30));
    }
    // The search answered: the progress indicator gone after |n| queries.
    bool Searched(size_t n) {
        return RunUntil(
            [&] { return alarms.Log("query").size() >= n && !ProgressHud::Shared().IsVisible(); });
    }
    int Rows() { return AlarmSettingProbe(*screen_).Table().NumberOfRows(0); }
    std::shared_ptr<AlarmPushCell> Cell(int row) {
        return std::dynamic_pointer_cast<AlarmPushCell>(
            screen_kit::Find<platform::TableView>(*screen_, AlarmSettingProbe(*screen_).Table())
                ->CellForRow({0, row}));
    }
    // The platform's browser the screen showed last, as laid over the window.
    PhotoBrowser* BrowserView() {
        auto shown = AlarmSettingProbe(*screen_).Browser();
        return shown ? screen_kit::FindIn<PhotoBrowser>(*window_, *shown) : nullptr;
    }
    int LogCount(const std::string& line) {
        std::lock_guard<std::mutex> g(logLock_);
        return static_cast<int>(std::count(log_.begin(), log_.end(), line));
    }
    std::vector<std::string> AlertMessages() {
        std::vector<std::string> out;
        for (const auto& a : platform::VisibleAlerts()) out.push_back(a->Message());
        return out;
    }
    void CloseAlerts() {
        while (auto a = platform::TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        clock_->RunUntilIdle();
    }
    std::string Pictures() { return root_ + "/sandbox/Documents/TempImages"; }
    support::TempDir dir_;
    std::string root_;
    cloud_test::AlarmPeers peers;
    alarmsrv::AlarmSrv& alarms = peers.alarms;
    SharedDouble shared_;
    std::shared_ptr<platform::ManualClock> clock_;
    std::unique_ptr<platform::Platform> platform_;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<platform::ViewController> rootVC_;
    std::shared_ptr<AlarmSettingViewController> screen_;
    std::mutex logLock_;
    std::vector<std::string> log_;
};

TEST_F(AlarmListTest, SearchListsTheRecordsInDeliveryOrderAndPullsSearchAgain) {
    support::LogLines sdkLog;
    alarms.AddAlarm(kDev, Alarm("101", "2016-05-04 08:00:01", "MotionDetect:0"));
    alarms.AddAlarm(kDev, Alarm("102", "2016-05-04 08:00:02", "VideoLoss:0"));
    alarms.AddAlarm(kDev, Alarm("103", "2016-05-04 08:00:03", "MotionDetect:0"));
    StartPushClient();
    Show();
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("Searching_Alarm_Info"));
    ASSERT_TRUE(Searched(1));
    // The day the screen was loaded, from its first to its last second.
    EXPECT_TRUE(sdkLog.WaitFor("[" + std::string(kDev) + "][2016-5-4 0:0:0~2016-5-4 23:59:59][0,0,0]"));
    ASSERT_EQ(Rows(), 4);
    const char* want[] = {"101", "102", "103"};
    for (int r = 1; r <= 3; ++r) {
        auto cell = Cell(r);
        ASSERT_TRUE(cell) << r;
        EXPECT_EQ(cell->Tag(), std::stoi(want[r - 1]));
        EXPECT_EQ(AlarmPushCellProbe(*cell).Title().Text().substr(0, 19),
                  "2016-05-04 08:00:0" + std::to_string(r));
        EXPECT_EQ(AlarmPushCellProbe(*cell).Picture().Image(), "album_list_noimg_en.png") << "picSize 0";
    }
    EXPECT_EQ(AlarmPushCellProbe(*Cell(2)).Title().Text(), "2016-05-04 08:00:02\nVideoLoss\nStart");
    EXPECT_EQ(LogCount("search_result =0"), 1);

    // A pull-up past the end searches again and replaces the list.
    alarms.AddAlarm(kDev, Alarm("104", "2016-05-04 08:00:04", "MotionDetect:0"));
    auto& t = *screen_kit::Find<platform::TableView>(*screen_, AlarmSettingProbe(*screen_).Table());
    t.Drag(t.ContentHeight() - t.Frame().height + 60);
    EXPECT_EQ(alarms.Log("query").size(), 1u) << "not far enough";
    t.Drag(t.ContentHeight() - t.Frame().height + 80);
    ASSERT_TRUE(Searched(2));
    EXPECT_EQ(Rows(), 5);
    EXPECT_EQ(Cell(4)->Tag(), 104);
    // Pulling down refreshes.
    screen_kit::Find<platform::RefreshControl>(*screen_, AlarmSettingProbe(*screen_).Refresh())->Pull();
    ASSERT_TRUE(Searched(3));
    EXPECT_FALSE(AlarmSettingProbe(*screen_).Refresh().IsRefreshing());
    // A refused query (400) shows nothing and keeps the list.
    alarmsrv::Scripted refused;
    refused.errorNum = 400;
    alarms.ScriptCenter(refused);
    screen_kit::Find<platform::RefreshControl>(*screen_, AlarmSettingProbe(*screen_).Refresh())->Pull();
    ASSERT_TRUE(Searched(4));
    EXPECT_TRUE(AlertMessages().empty());
    EXPECT_EQ(Rows(), 5);
}

// An answer of the push client as the bridge hands it to the screen.
void Answer(AlarmSettingViewController& s, int id, int code, const std::vector<std::string>& records,
            const char* text = "") {
    std::string bytes;
    for (const std::string& r : records) bytes += r + '\0';
    XData* d = bytes.empty() ? nullptr : new XData(bytes.data(), static_cast<int>(bytes.size()));
    XMSG* m = new XMSG(-1, id, code, 0, static_cast<int>(records.size()), d ? d->m_pBuf : nullptr, text, d, 0,
                       s.MsgHandle());
    m->AddRef();
    SWndMsg w{m->sender, m->id, m->param1, m->param2, m->param3, m->szStr, static_cast<const char*>(m->pData),
              m->seq,    m};
    s.OnKivSDKResult(&w);
    m->Release();
}

std::string Record(const std::string& id, const char* type = nullptr) {
    std::string r = R"({"ID":")" + id + R"(","AlarmInfo":{"Event":"MotionDetect","StartTime":"t)" + id +
                    R"(","Status":"Start"},"picSize":"0")";
    if (type) r += std::string(R"(,"Vadezazorezo.PushInfo":{"Type":")") + type + "\"}";
    return r + "}";
}

TEST_F(AlarmListTest, SearchAnswersFillTheListOrShowOneMessage) {
    alarms.AddAlarm(kDev, Alarm("1", "2016-05-04 08:00:01", "MotionDetect:0"));
    Show();
    ASSERT_TRUE(Searched(1));
    AlarmSettingViewController& s = *screen_;
    // A, a notice, B and C: rows 1, 2 and 3 show A, B and C.
    Answer(s, 6003, 0, {Record("11"), Record("99", "Notification"), Record("12", "Other"), Record("13")});
    ASSERT_EQ(Rows(), 4);
    EXPECT_EQ(Cell(1)->Tag(), 11);
    EXPECT_EQ(Cell(2)->Tag(), 12);
    EXPECT_EQ(Cell(3)->Tag(), 13);

    struct Case {
        int code;
        bool emptyList;
        const char* message;  // null: none
    } cases[] = {
        {-201999, true, "No alarm message"},
        {-201110, false, "No alarm message"},
        {-201118, false, "connect to server failed"},
        {-201119, false, "APP type error"},
        {-222400, true, nullptr},
        {EE_NO_CONNECT, true, "query alarm information error"},
        {EE_NO_CONNECT, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Answer(s, 6003, 0, c.emptyList ? std::vector<std::string>{} : std::vector<std::string>{Record("5")});
        const int rows = Rows();
        ProgressHud::Shared().Show("searching");
        Answer(s, 6003, c.code, {}, "detail");
        EXPECT_FALSE(ProgressHud::Shared().IsVisible());
        EXPECT_EQ(Rows(), rows) << "the list stays";
        if (c.message)
            EXPECT_EQ(AlertMessages(), std::vector<std::string>{c.message});
        else
            EXPECT_TRUE(AlertMessages().empty());
        CloseAlerts();
    }
    // Ids the screen does not handle change nothing.
    Answer(s, 6011, -5, {});
    EXPECT_TRUE(AlertMessages().empty());
}

TEST_F(AlarmListTest, TheSwitchFollowsTheLinkStateOfThePushClient) {
    alarms.AddAlarm(kDev, Alarm("1", "2016-05-04 08:00:01", "MotionDetect:0"));
    AlarmNetManager& m = AlarmNetManager::getInstance();
    // Every link and unlink sent reached the centre, the list is searched,
    // no indicator shows and the stored switch equals the link state (the
    // answers came: a row configured again may link once more meanwhile).
    auto settled = [&] {
        return RunUntil([&] {
            const size_t sent =
                static_cast<size_t>(LogCount("link_result =0") + LogCount("UNLink_result =0"));
            return alarms.Log("subscribe").size() + alarms.Log("unsubscribe").size() == sent && Rows() == 2 &&
                   !ProgressHud::Shared().IsVisible() && m.getDevAlarmState(kDev) == KIV_MCIsLinked(kDev);
        });
    };
    // Without a user name nothing is sent; an empty token sends the placeholder.
    EXPECT_EQ(m.alarmNetinit(std::string(kToken), std::nullopt, std::string("x")), -1);
    StartPushClient(std::string());
    EXPECT_EQ(LogCount("init_result =0"), 1);
    ASSERT_EQ(KIV_MCIsLinked(kDev), 0);

    // Stored on, not linked: showing the screen links the device.
    m.setDevAlarmState(kDev, true);
    Show();
    EXPECT_GE(LogCount("link_result =0"), 1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(KIV_MCIsLinked(kDev), 1);
    EXPECT_EQ(alarms.Subscribers(kDev),
              std::set<std::string>{AlarmNetManager::PushTokenDigits(DeploySettings().pushPlaceholderToken)});
    EXPECT_TRUE(AlarmSettingProbe(*screen_).PushSwitch()->On());
    EXPECT_EQ(m.getDevAlarmState(kDev), 1);

    // A flip while the progress indicator shows sends nothing.
    const int links = LogCount("link_result =0");
    ProgressHud::Shared().Show();
    screen_kit::Tap(*screen_, *AlarmSettingProbe(*screen_).PushSwitch());
    EXPECT_EQ(LogCount("UNLink_result =0"), 0);
    EXPECT_EQ(LogCount("link_result =0"), links);
    ProgressHud::Shared().Dismiss();
    // The user switches off: the indicator, then the unlink.
    auto* pushSwitch =
        screen_kit::Find<platform::Switch>(*screen_, *AlarmSettingProbe(*screen_).PushSwitch());
    ASSERT_TRUE(pushSwitch);
    pushSwitch->SetOn(true);
    pushSwitch->Tap({});
    EXPECT_TRUE(ProgressHud::Shared().IsVisible());
    EXPECT_EQ(LogCount("UNLink_result =0"), 1);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(alarms.Subscribers(kDev).empty());
    EXPECT_FALSE(AlarmSettingProbe(*screen_).PushSwitch()->On());
    EXPECT_EQ(m.getDevAlarmState(kDev), 0);

    // On again, then stored off while linked: the next screen unlinks.
    screen_kit::Tap(*screen_, *AlarmSettingProbe(*screen_).PushSwitch());
    ASSERT_TRUE(settled());
    ASSERT_EQ(KIV_MCIsLinked(kDev), 1);
    m.setDevAlarmState(kDev, false);
    screen_->DismissViewController(false);
    clock_->RunUntilIdle();
    const int unlinks = LogCount("UNLink_result =0");
    Show();
    EXPECT_GT(LogCount("UNLink_result =0"), unlinks);
    ASSERT_TRUE(settled());
    EXPECT_EQ(KIV_MCIsLinked(kDev), 0);
    EXPECT_FALSE(AlarmSettingProbe(*screen_).PushSwitch()->On());

    // A refused link shows "Setup failed" and leaves the switch off.
    alarmsrv::Scripted refused;
    refused.errorNum = 404;
    alarms.ScriptCenter(refused);
    screen_kit::Tap(*screen_, *AlarmSettingProbe(*screen_).PushSwitch());
    ASSERT_TRUE(RunUntil([&] { return !AlertMessages().empty(); }));
    EXPECT_EQ(AlertMessages(), std::vector<std::string>{"Setup failed"});
    EXPECT_FALSE(AlarmSettingProbe(*screen_).PushSwitch()->On());
    EXPECT_EQ(m.getDevAlarmState(kDev), 0);
    EXPECT_EQ(KIV_MCIsLinked(kDev), 0);
}

TEST_F(AlarmListTest, PicturesAreFetchedOnceAndShownFullScreen) {
    ASSERT_TRUE(cloud_test::AlarmPictures().ok);
    const std::string full = cloud_test::AlarmPictures().full;
    alarms.SetPictures(full, cloud_test::AlarmPictures().thumb);
    alarms.AddAlarm(kDev, Alarm("4294967297", "2016-05-04 08:00:01", "MotionDetect:2048"));
    alarms.AddAlarm(kDev, Alarm("5", "2016-05-04 08:00:02", "MotionDetect"));
    alarms.AddAlarm(kDev, Alarm("6", "2016-05-04 08:00:03", "MotionDetect:100"));
    StartPushClient();
    Show();
    ASSERT_TRUE(Searched(1));
    ASSERT_EQ(Rows(), 4);
    EXPECT_EQ(AlarmPushCellProbe(*Cell(1)).Picture().Image(), "videoSave.png");

    // A picture to fetch: the indicator, the file under the whole id, the browser.
    screen_kit::SelectRow(*screen_, AlarmSettingProbe(*screen_).Table(), 1);
    ASSERT_TRUE(AlarmSettingProbe(*screen_).Indicator());
    EXPECT_TRUE(AlarmSettingProbe(*screen_).Indicator()->IsAnimating());
    ASSERT_TRUE(RunUntil([&] { return AlarmSettingProbe(*screen_).Browser() != nullptr; }));
    EXPECT_FALSE(AlarmSettingProbe(*screen_).Indicator()->IsAnimating());
    const std::string file = Pictures() + "/" + kDev + "_4294967297.jpg";
    EXPECT_EQ(platform::ReadFile(file), platform::ReadFile(full));
    EXPECT_EQ(AlarmSettingProbe(*screen_).Browser()->Picture(), file);
    EXPECT_EQ(AlarmSettingProbe(*screen_).Browser()->CurrentIndex(), 0);
    EXPECT_EQ(AlarmPushCellProbe(*Cell(1)).Picture().Image(), file) << "the row shows its picture";
    auto picturesLog = alarms.Log("picture");
    ASSERT_EQ(picturesLog.size(), 1u);
    EXPECT_NE(picturesLog[0].line.find(std::string("/download/") + kCode + "/" + kDev + "/4294967297.jpeg "),
              std::string::npos)
        << picturesLog[0].line;

    // Fetched before: shown at once, no request.
    const auto first = AlarmSettingProbe(*screen_).Browser();
    BrowserView()->Tap({});
    screen_kit::SelectRow(*screen_, AlarmSettingProbe(*screen_).Table(), 1);
    ASSERT_TRUE(AlarmSettingProbe(*screen_).Browser());
    ASSERT_NE(AlarmSettingProbe(*screen_).Browser(), first);
    EXPECT_EQ(AlarmSettingProbe(*screen_).Browser()->Picture(), file);
    EXPECT_EQ(AlarmSettingProbe(*screen_).Browser()->SourceView().get(),
              &AlarmPushCellProbe(*Cell(1)).Picture());
    EXPECT_FALSE(AlarmSettingProbe(*screen_).Indicator()->IsAnimating());
    BrowserView()->Tap({});

    // No picture: "NO_picture" for one second, no request.
    screen_kit::SelectRow(*screen_, AlarmSettingProbe(*screen_).Table(), 2);
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("NO_picture"));
    EXPECT_EQ(ProgressHud::Shared().GetKind(), platform::HudKind::Error);
    clock_->Advance(999);
    EXPECT_TRUE(ProgressHud::Shared().IsVisible());
    clock_->Advance(1);
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());

    // A failed download: "Download failed", the placeholder stays.
    alarmsrv::Scripted missing;
    missing.status = 404;
    alarms.ScriptPicture(missing);
    screen_kit::SelectRow(*screen_, AlarmSettingProbe(*screen_).Table(), 3);
    ASSERT_TRUE(RunUntil([&] { return !AlertMessages().empty(); }));
    EXPECT_EQ(AlertMessages(), std::vector<std::string>{"Download failed"});
    EXPECT_EQ(AlarmPushCellProbe(*Cell(3)).Picture().Image(), "videoSave.png");
    EXPECT_EQ(alarms.Log("picture").size(), 2u);
}

TEST_F(AlarmListTest, OnAHotspotLoginTheAlertComesUpTheSearchStillRunsAndItsButtonCloses) {
    LoginShowControl::getInstance().setLoginType(1);
    Show();
    auto alert = platform::TopAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->Tag(), AlarmSettingViewController::kHotspotAlertTag);
    EXPECT_EQ(alert->Message(), GUI::GUI_TS("The_current_mode_does_not_support_this_feature"));
    ASSERT_TRUE(support::WaitUntil([&] { return alarms.Log("query").size() == 1; }));
    EXPECT_EQ(rootVC_->PresentedViewController(), screen_.get());
    alert->PressButton(0);
    clock_->RunUntilIdle();
    EXPECT_EQ(rootVC_->PresentedViewController(), nullptr);
}

TEST_F(AlarmListTest, LoadingRemovesAlarmPicturesOlderThanSevenDays) {
    ASSERT_TRUE(platform::MakeDirs(Pictures()));
    const std::string jpg = Pictures() + "/SN_1.jpg", png = Pictures() + "/SN_2.png";
    ASSERT_TRUE(platform::WriteFileAtomically(jpg, "x"));
    ASSERT_TRUE(platform::WriteFileAtomically(png, "x"));
    struct Shift {
        int64_t ms = 0;
        void By(int64_t d) {
            XClock::ShiftWallMs(d);
            ms += d;
        }
        ~Shift() { XClock::ShiftWallMs(-ms); }
    } shift;
    // Six days on: the picture stays (the load's removal ran before the
    // global queue went idle).
    shift.By(int64_t{6} * 86400 * 1000);
    Show();
    EXPECT_TRUE(platform::ReadFile(jpg));
    screen_->DismissViewController(false);
    clock_->RunUntilIdle();
    // Eight days on: the picture goes, other files stay.
    shift.By(int64_t{2} * 86400 * 1000);
    Show();
    EXPECT_FALSE(platform::ReadFile(jpg));
    EXPECT_TRUE(platform::ReadFile(png));
}

}  // namespace
