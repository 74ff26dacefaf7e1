// The recording calendar with the real SDK: device marks from the emulated
// device's "OPSCalendar" answers (its file store, recordings or pictures),
// cloud marks from the emulated cloud directory's recording days, and the
// hand-back of the chosen day. Each case brings the SDK up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>

#include "DevEmu.h"
#include "ReqSim.h"
#include "SharedDouble.h"
#include "api_sdk_fixture.h"
#include "app/files/CalendarViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/XValue.h"
#include "calendar_kit.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "support/ClockSpeed.h"
#include "support/LogLines.h"
#include "tests/sdk/cloud/cloud_day_util.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;
using namespace platform;

namespace {

constexpr const char* kAddr = "127.0.0.1";

struct YMD {
    int year, month, day;
};

YMD Today() {
    const time_t t = ::time(nullptr);
    struct tm lt {};
    localtime_r(&t, &lt);
    return {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday};
}

// The month before |d|'s.
YMD MonthBefore(const YMD& d) {
    return d.month == 1 ? YMD{d.year - 1, 12, 1} : YMD{d.year, d.month - 1, 1};
}

std::string DayText(const YMD& d, int day, const char* time = "10:00:00") {
    char b[64];
    snprintf(b, sizeof b, "%04d-%02d-%02d %s", d.year, d.month, day, time);
    return b;
}

// Marked days of |c|'s page for (year, month), by the mark pictures.
std::vector<int> MarkedDays(const Calendar& c, int year, int month) {
    const CalendarProbe p(c);
    int page = -1;
    if (year == p.Year()) page = month;
    if (year == p.Year() - 1 && month == 12) page = 0;
    if (year == p.Year() + 1 && month == 1) page = 13;
    std::vector<int> out;
    if (page < 0) return out;
    for (auto& v : p.Page(page).Subviews()) {
        auto* b = dynamic_cast<Button*>(v.get());
        if (b && !b->CurrentBackgroundImage().empty()) out.push_back(atoi(b->CurrentTitle().c_str()));
    }
    return out;
}

struct Opener : CalenderControllerDelegate, CalenderImageDelegate {
    void dateCalenderCOntrollerWithYear(int y, int m, int d) override {
        told.push_back({"video", y, m, d, covered()});
    }
    void dateImageCalenderControllerWithYear(int y, int m, int d) override {
        told.push_back({"image", y, m, d, covered()});
    }
    struct Told {
        std::string who;
        int y, m, d;
        bool calendarStillUp;
        bool operator==(const Told& o) const {
            return who == o.who && y == o.y && m == o.m && d == o.d && calendarStillUp == o.calendarStillUp;
        }
    };
    std::function<bool()> covered;
    std::vector<Told> told;
};

class CalendarScreenTest : public ApiSdkTest {
protected:
    void SetUp() override {
        ApiSdkTest::SetUp();
        LoginShowControl::ResetForTests();
        Start();
        if (HasFatalFailure()) return;
        SetAppShared(&shared);
        devemu::Options o;
        o.port = 0;
        emu = std::make_unique<devemu::DevEmu>(o);
        files = std::make_unique<devemu::ReqSim>(*emu);
        ASSERT_TRUE(emu->Start());
        ASSERT_EQ(KIV_SysInitAsLocal(dir.File("LocailDeviceInfo.txt").c_str()), 0);
        CTestReceiver r;
        WndScope w(KIV_RegWnd(&r));
        SDBDeviceInfo d{};
        snprintf(d.Devmac, sizeof d.Devmac, "%s", kAddr);
        snprintf(d.loginName, sizeof d.loginName, "admin");
        d.nPort = emu->Port();
        ASSERT_EQ(KIV_SysAdd_Device(w.get(), &d, "", "", 1), 0);
        ASSERT_TRUE(RunUntilResult(r, 5004, 1));
        shared.records = {d};
        shared.pushSerial = kAddr;
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
        SetAppLogSink([this](const std::string& line) {
            const std::string answer =
                "CalendarViewController OnKivSDKResult id:" + std::to_string(EMSG_DEV_CMD_EN) + " ";
            if (line.rfind(answer, 0) == 0) ++answers;
        });
    }
    void TearDown() override {
        SetAppLogSink({});
        ProgressHud::Shared().Dismiss();
        screen.reset();
        if (root) root->DismissViewController(false);
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        ApiSdkTest::TearDown();
        if (emu) emu->Stop();
        SetAppShared(nullptr);
        window.reset();
        root.reset();
        files.reset();
        LoginShowControl::ResetForTests();
    }
    void AddFile(const std::string& begin, const std::string& end, bool picture = false) {
        devemu::ReqSim::File f;
        f.begin = begin;
        f.end = end;
        f.picture = picture;
        f.length = 0x1000;
        files->AddFile(f);
    }
    void Open(int type) {
        screen = std::make_shared<CalendarViewController>(
            type,
            [this](bool b) {
                plays.push_back(b);
                EXPECT_EQ(root->PresentedViewController(), screen.get())
                    << "the block runs before the screen goes";
            },
            opener, opener);
        opener->covered = [this] { return root->PresentedViewController() != nullptr; };
        ASSERT_TRUE(root->PresentViewController(screen, true));
        main.Clock().Advance(kTransitionMs + 1);
        ASSERT_TRUE(screen->IsViewLoaded());
        ASSERT_TRUE(CalendarScreenProbe(*screen).Cal());
    }
    // The screen's month calendar as its view tree holds it.
    Calendar& Cal() { return *screen_kit::Find<Calendar>(*screen, *CalendarScreenProbe(*screen).Cal()); }
    // The 1446 requests the device got, as texts.
    std::vector<std::string> CalendarRequests() {
        std::vector<std::string> out;
        for (auto& rec : emu->Requests())
            if (rec.packet.msgId == DEVPTL_CALENDAR_REQ) {
                std::string text = rec.packet.Text();
                while (!text.empty() && text.back() == '\0') text.pop_back();
                out.push_back(text);
            }
        return out;
    }
    // The device got |requests| calendar requests and the screen has taken
    // as many answers.
    bool UntilAnswered(size_t requests) {
        return main.RunUntil(
            [&] {
                return CalendarRequests().size() >= requests && answers >= requests &&
                       !ProgressHud::Shared().IsVisible();
            },
            30000);
    }

    support::TempDir dir;
    live_test::SharedDouble shared;
    std::unique_ptr<devemu::DevEmu> emu;
    std::unique_ptr<devemu::ReqSim> files;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<CalendarViewController> screen;
    std::shared_ptr<Opener> opener = std::make_shared<Opener>();
    std::vector<bool> plays;
    std::atomic<size_t> answers{0};  // the answers the screen took
};

// Recordings of today, of a day of the month before and a picture of today:
// the month shown at first marks today only, with the exact request text;
// paging asks for the month before, whose answer marks its day.
TEST_F(CalendarScreenTest, DeviceRecordingsMarkTheirDaysMonthByMonth) {
    const YMD t = Today(), before = MonthBefore(Today());
    AddFile(DayText(t, t.day), DayText(t, t.day, "10:30:00"));
    AddFile(DayText(before, 3), DayText(before, 3, "10:30:00"));
    AddFile(DayText(t, t.day == 1 ? 2 : 1), DayText(t, t.day == 1 ? 2 : 1), true);
    Open(0);
    EXPECT_TRUE(ProgressHud::Shared().BlocksTouches());
    ASSERT_TRUE(UntilAnswered(1));
    // The device gets the text as the device link sends it (its own session).
    const auto first = XValue::ToDictionary(CalendarRequests()[0].c_str());
    EXPECT_EQ(XValue::GetStrValue(first, "Name").AsString(), "OPSCalendar");
    const PValue* op = XValue::GetObjValue(first, "OPSCalendar");
    ASSERT_NE(op, nullptr);
    const PValue::Dict want{{"Event", PValue("*")},
                            {"FileType", PValue("h264")},
                            {"Month", PValue(t.month)},
                            {"Rev", PValue("")},
                            {"Year", PValue(t.year)}};
    EXPECT_EQ(*op, PValue(want));
    EXPECT_LT(CalendarRequests()[0].find("\"Month\""), CalendarRequests()[0].find("\"Year\""));
    Calendar& cal = Cal();
    EXPECT_EQ(MarkedDays(cal, t.year, t.month), (std::vector<int>{t.day}));
    EXPECT_EQ(CalendarProbe(cal).Marks().size(), 1u);

    // Page to the month before.
    ASSERT_TRUE(calendar_kit::PageTo(cal, CalendarProbe(cal).Current() - 1));
    ASSERT_TRUE(UntilAnswered(2));
    EXPECT_EQ(
        XValue::GetIntValue2(XValue::ToDictionary(CalendarRequests()[1].c_str()), "OPSCalendar", "Month"),
        before.month);
    EXPECT_EQ(MarkedDays(cal, before.year, before.month), (std::vector<int>{3}));
}

// An answer that comes after the user paged on is filed under the month it
// was asked for; a refused answer marks nothing and only hides the spinner;
// pictures ask with "jpg" and mark picture days only.
TEST_F(CalendarScreenTest, AnswersGoToTheAskedMonthRefusalsMarkNothing) {
    AddFile("2024-03-05 10:00:00", "2024-03-06 00:10:00");  // runs past midnight
    AddFile("2024-03-20 10:00:00", "2024-03-20 10:00:00", true);
    Open(0);
    ASSERT_TRUE(UntilAnswered(1));
    Calendar& cal = Cal();
    // Ask for March 2024 and show May before the answer is handled (the
    // choices ask for their own months: two requests more).
    ASSERT_TRUE(screen->getCalderPlaybackyear(2024, 3, 0));
    ASSERT_TRUE(calendar_kit::ChooseMonth(cal, 5));
    ASSERT_TRUE(calendar_kit::ChooseYear(cal, 2024));
    ASSERT_EQ(CalendarProbe(cal).Year(), 2024);
    ASSERT_EQ(CalendarProbe(cal).Month(), 5);
    ProgressHud::Shared().Show("", HudMask::Black);
    ASSERT_TRUE(UntilAnswered(4));
    EXPECT_EQ(MarkedDays(cal, 2024, 3), (std::vector<int>{5, 6}));
    EXPECT_TRUE(MarkedDays(cal, 2024, 5).empty());

    // Refused: nothing more marked.
    const size_t marks = CalendarProbe(cal).Marks().size();
    emu->SetRet(DEVPTL_CALENDAR_REQ, 102);
    ProgressHud::Shared().Show("", HudMask::Black);
    screen->getCalderPlaybackyear(2024, 3, 0);
    ASSERT_TRUE(UntilAnswered(5));
    EXPECT_EQ(CalendarProbe(cal).Marks().size(), marks);
    emu->ClearRet(DEVPTL_CALENDAR_REQ);

    // Pictures.
    ProgressHud::Shared().Show("", HudMask::Black);
    screen->getCalderPlaybackyear(2024, 3, 2);
    ASSERT_TRUE(UntilAnswered(6));
    EXPECT_EQ(
        XValue::GetStrValue2(XValue::ToDictionary(CalendarRequests()[5].c_str()), "OPSCalendar", "FileType")
            .AsString(),
        "jpg");
    EXPECT_EQ(MarkedDays(cal, 2024, 3), (std::vector<int>{5, 6, 20}));
    // Another type asks nothing.
    EXPECT_FALSE(screen->getCalderPlaybackyear(2024, 3, 7));
}

// Choosing a day: the block with NO while the screen is still up, then once
// it has gone both delegates (each told once). Cancel tells nobody.
TEST_F(CalendarScreenTest, ChosenDayGoesBackAfterTheScreenAndCancelTellsNobody) {
    Open(0);
    ASSERT_TRUE(UntilAnswered(1));
    const YMD t = Today();
    Button* day = calendar_kit::DayButton(Cal(), t.month, 5);
    ASSERT_NE(day, nullptr);
    day->SendActions(kTouchUpInside);
    EXPECT_EQ(plays, (std::vector<bool>{false}));
    EXPECT_TRUE(opener->told.empty());
    main.Clock().Advance(kTransitionMs + 1);
    main.RunUntilIdle();
    EXPECT_EQ(opener->told, (std::vector<Opener::Told>{{"video", t.year, t.month, 5, false},
                                                       {"image", t.year, t.month, 5, false}}));
    EXPECT_TRUE(CalendarScreenProbe(*screen).DelegateGone());
    EXPECT_TRUE(CalendarScreenProbe(*screen).ImageDelegateGone());

    opener->told.clear();
    plays.clear();
    Open(0);
    ASSERT_TRUE(UntilAnswered(2));
    ASSERT_TRUE(screen_kit::TapIn(Cal(), CalendarProbe(Cal()).CancelButton()));
    main.Clock().Advance(kTransitionMs + 1);
    main.RunUntilIdle();
    EXPECT_EQ(root->PresentedViewController(), nullptr);
    EXPECT_TRUE(opener->told.empty());
    EXPECT_TRUE(plays.empty());
}

// Cloud mode against the emulated cloud services: the recording days of
// three months come in one answer and each marks its own month's page,
// also after paging; paging asks for nothing more.
class CalendarCloudTest : public cloud_test::CloudDayTest {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        SetSdkMainQueue(api_test::PlatformMainQueue());
        InitXBase(5);
        CloudDayTest::SetUp();
        if (HasFatalFailure()) return;
        support::LogLines log;
        SInitParam init{};
        init.nLoginTypeIndex = 5;
        // The peer-to-peer endpoint's set-up without a server (three tries
        // and their pauses on the SDK clock) at a faster clock.
        support::ClockAtLeast fast(20);
        ASSERT_EQ(KIV_Init(nullptr, &init, 0, "", 0), 0);
        ASSERT_TRUE(log.WaitFor("ECMD_START_STARTSERVER", 60000));
        LoginShowControl::ResetForTests();
        shared.pushSerial = cloud_test::kDev;
        SetAppShared(&shared);
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
        ProgressHud::Shared().Dismiss();
        screen.reset();
        if (root) root->DismissViewController(false);
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        if (CDataCenter::Instance()) KIV_UnInit();
        main.RunUntilIdle();
        ResetSdkState();
        SetAppShared(nullptr);
        window.reset();
        root.reset();
        CloudDayTest::TearDown();
    }

    api_test::PlatformScope main;
    live_test::SharedDouble shared;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<CalendarViewController> screen;
};

TEST_F(CalendarCloudTest, RecordingDaysOfThreeMonthsMarkTheirPages) {
    srv->AddStream(cloud_test::kDev, "ch01mainNormal", "n", {"2024-03-05", "2024-04-17", "2024-12-31"});
    screen = std::make_shared<CalendarViewController>(1);
    ASSERT_TRUE(root->PresentViewController(screen, false));
    ASSERT_TRUE(CalendarScreenProbe(*screen).Cal());
    EXPECT_TRUE(ProgressHud::Shared().IsVisible());
    ASSERT_TRUE(main.RunUntil([&] { return !ProgressHud::Shared().IsVisible(); }, 30000));
    Calendar& cal = *screen_kit::Find<Calendar>(*screen, *CalendarScreenProbe(*screen).Cal());
    ASSERT_TRUE(calendar_kit::ChooseYear(cal, 2024));
    EXPECT_EQ(MarkedDays(cal, 2024, 3), (std::vector<int>{5}));
    EXPECT_EQ(MarkedDays(cal, 2024, 4), (std::vector<int>{17}));
    EXPECT_EQ(MarkedDays(cal, 2024, 12), (std::vector<int>{31}));
    EXPECT_TRUE(MarkedDays(cal, 2024, 5).empty());
    // Paging into 2025 and back: December 2024 is still marked, and the
    // spinner the page change showed goes at once.
    ASSERT_TRUE(calendar_kit::ChooseMonth(cal, 12));
    ASSERT_TRUE(calendar_kit::PageTo(cal, 13));
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    EXPECT_EQ(CalendarProbe(cal).Year(), 2025);
    EXPECT_EQ(MarkedDays(cal, 2024, 12), (std::vector<int>{31}));
}

}  // namespace
