// The timed tasks of a socket output with the real SDK against devemu as a
// smart socket on loopback, on a manual clock: the list read and its rows,
// adding (at the end, refused at 10), editing, deleting by a long press, the
// editor's day masks and times, failures of the device and of the call
// itself. The device's stored configuration and the requests it received
// are the oracle.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstring>

#include "SmartFixture.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "app/socket/AddTaskVC.h"
#include "app/socket/SocketProbe.h"
#include "app/socket/TimeTaskCells.h"
#include "app/socket/TimeTaskVC.h"
#include "app/socket/TimedTasks.h"
#include "platform/DatePicker.h"
#include "platform/Dump.h"
#include "support/screen_kit.h"

// Drives the task list and its editor through their own actions and checks the outcome in what the
// cells and alerts show, in the requests the simulated socket logged and in what it stores. A
// typical test stores tasks, opens the list (one read), acts on the list or on the editor opened
// from it, then waits for the write and the read that follows it. The two text tests need no
// device and feed cells and the picker directly. CallTest puts logging functions in front of the
// SDK calls to see their arguments or refuse them. As the clock is manual, waits go through
// helpers that move it on, and the request log grows during a test, so many checks compare counts
// taken before an action.
BRINDLE_PRIVATE_NETNS();

using namespace smart_test;
using devemu::AccessorySim;
using platform::PValue;

namespace {

// Each name serves twice: it is the configuration asked of the device and the member that holds
// the task array in the object the list keeps. The list's types 1, 2 and 3 stand for these names
// in this order.
constexpr const char* kSwitch = "PowerSocket.AutoSwitch";
constexpr const char* kLight = "PowerSocket.AutoLight";
constexpr const char* kUsb = "PowerSocket.AutoUsb";

// Times are hour * 100 + minute, so 830 is 8:30 and 5 is 00:05. In a day mask bit 0 is Monday up
// to bit 6 for Sunday, and bit 7 (0x80) marks a one-time task: 0xC0 is a one-time Sunday.
PValue Task(int on, int off, int dayOn, int dayOff, bool enable = true) {
    return socket_tasks::TaskValue({on, off, dayOn, dayOff, enable});
}

// Every task gets its own start time, so a lost or misplaced row shows up in comparisons. Task 3,
// for instance, runs from 1:03 to 2:03 on Thursday and is disabled, as odd rows are. The day wraps
// after seven tasks, so task 7 is on Monday again.
PValue::Array Tasks(int n) {
    PValue::Array a;
    for (int i = 0; i < n; i++) a.push_back(Task(100 + i, 200 + i, 1 << (i % 7), 1 << (i % 7), i % 2 == 0));
    return a;
}

std::string TS(const char* key) {
    return GUI::GUI_TS(key);
}

// Owns the list under test and gives the tests their waits, their view of the request log and
// their access to the screens. The helpers that use ASSERT return void and a failure there only
// leaves the helper, which is why tests check HasFatalFailure() after OpenList.
class TimeTaskTest : public SmartScreenTest {
protected:
    void SetUp() override {
        SmartScreenTest::SetUp();
        StartAccessory(AccessorySim::Kind::kSocket);
    }
    // The order matters: open alerts are closed first, with button 0, which is Cancel in the
    // delete question, so a leftover question cannot write to the device. The list is then
    // dismissed while its presenter still exists, and released before the base fixture takes its
    // own parts down.
    void TearDown() override {
        // Transitions still running end before the screens go.
        main.Clock().Advance(5000);
        main.RunUntilIdle();
        while (auto a = platform::TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        if (list && list->PresentingViewController()) list->DismissViewController(false);
        list.reset();
        SmartScreenTest::TearDown();
    }
    // Puts the tasks straight into the device without a request from the app. A list that is
    // already open doesn't notice until it reads again.
    void Store(const char* name, const PValue::Array& tasks) {
        emu->SetConfig(name, Extention::dictionaryToJsonWithoutWritingPrettyPrinted(PValue(tasks)));
    }
    // Reads the device's own copy rather than the list's, so it proves that a write arrived and
    // was kept. Text that does not parse gives an empty PValue, which then fails the caller's
    // comparison.
    PValue Stored(const char* name) {
        std::string json;
        EXPECT_TRUE(emu->GetConfig(name, &json));
        auto v = XValue::ToDictionary(json.c_str());
        return v ? *v : PValue();
    }
    // Runs the main loop, moving the clock on while nothing is left to do,
    // until |pred| holds.
    bool Until(const std::function<bool()>& pred) {
        // Gives up after 300 rounds of 100, that is 30000 on the manual clock, twice the 15000
        // time-out the SDK calls are given. An answer that never comes can thus run into its
        // time-out before the wait ends.
        for (int i = 0; i < 300; i++) {
            if (main.RunUntil(pred, 100)) return true;
            main.Clock().Advance(100);
        }
        // One last look, since the clock moved after the last check in the loop.
        return pred();
    }
    bool Idle() {
        return Until([] { return !platform::ProgressHud::Shared().IsVisible(); });
    }
    // Counts the reads since the log was last cleared. Callers take the number before an action
    // and wait for it to grow, as earlier reads stay in the log.
    size_t Reads() {
        size_t n = 0;
        for (auto& s : ConfigRequests()) n += s.msgId == DEVPTL_CONFIG_GET_REQ;
        return n;
    }
    // The editor closed after its write and the list read its tasks again.
    bool SavedAndReread(size_t readsBefore) {
        // All three conditions are needed: the editor closes before the list's read has been
        // answered, and a hidden indicator alone could also mean that nothing has started yet. The
        // count in readsBefore must be taken before Confirm, or the new read could already be part
        // of it.
        return Until([&] {
            return !list->PresentedViewController() && Reads() > readsBefore &&
                   !platform::ProgressHud::Shared().IsVisible();
        });
    }
    // Stores the list in the member before presenting it, so that TearDown can dismiss it even
    // when a check here fails. On return the first read has been answered and its indicator is
    // gone, whether the read succeeded or not.
    void OpenList(int tType) {
        list = std::make_shared<TimeTaskVC>(tType);
        ASSERT_TRUE(root->PresentViewController(list, false));
        ASSERT_TRUE(Idle());
    }
    // The configuration writes the device received, parsed.
    std::vector<PValue> Writes() {
        // Refused writes are in here too, because the log holds what was received and not what was
        // stored. Each body has to parse, as the result is dereferenced directly.
        std::vector<PValue> out;
        for (auto& s : ConfigRequests())
            if (s.msgId == DEVPTL_CONFIG_SET_REQ) out.push_back(*XValue::ToDictionary(s.body.c_str()));
        return out;
    }
    // The editor last opened from the list, its presentation finished.
    std::shared_ptr<AddTaskVC> Editor() {
        // The jump of 1000 lets the presentation's transition end; without it the editor's
        // controls could not yet be relied on to take taps. The result is null when the list
        // opened no editor.
        main.Clock().Advance(1000);
        main.RunUntilIdle();
        auto e = list ? L().Editor() : nullptr;
        if (e) e->GetView();
        return e;
    }
    std::string AlertMessage() {
        auto a = platform::TopAlert();
        return a ? a->Message() : "<no alert>";
    }
    // Button 0 is the one that only closes: Confirm on the notices and Cancel on the delete
    // question. Deleting needs PressButton(1).
    void CloseAlert() {
        if (auto a = platform::TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        main.RunUntilIdle();
    }
    std::shared_ptr<TimeTaskCell> Row(int r) {
        return std::dynamic_pointer_cast<TimeTaskCell>(L().Table().CellForRow({0, r}));
    }
    // Builds a fresh probe on each call, so it follows the member when OpenList replaces the list.
    // The list must exist, which Editor() checks before it calls this.
    TimeTaskProbe L() const { return TimeTaskProbe(*list); }
    // A tap on the list's row |r|.
    void TapRow(int r) { ASSERT_TRUE(screen_kit::SelectRow(*list, L().Table(), r)); }
    // The editor's time picker as it is on the screen.
    platform::DatePicker& Picker(AddTaskVC& e) {
        // Looks the picker up in the editor's views instead of taking the probe's reference,
        // because the editor keeps its picker after closing it and the reference alone would not
        // show that it is on screen.
        auto* p = screen_kit::Find<platform::DatePicker>(e, AddTaskProbe(e).Picker());
        EXPECT_TRUE(p) << "the picker is not shown";
        return *p;
    }
    std::shared_ptr<TimeTaskVC> list;
};

// ---- what a task looks like ----

TEST(TaskTextTest, TimesAndDayMasksShowAsTheRowsShowThem) {
    // The rows drop the leading zero of the hour from 1:00 on but write the hour as 00 below 100,
    // so 59 gives "00:59" and 100 gives "1:00".
    const struct {
        int value;
        const char* text;
    } times[] = {{0, "00:00"},  {5, "00:05"},  {30, "00:30"},   {59, "00:59"},
                 {100, "1:00"}, {830, "8:30"}, {1230, "12:30"}, {2359, "23:59"}};
    api_test::PlatformScope scope;
    TimeTaskCell cell;
    for (auto& t : times) {
        cell.setTask(Task(t.value, t.value, 0, 0));
        EXPECT_EQ(TaskRowProbe(cell).StartTime().Text(), t.text) << t.value;
        EXPECT_EQ(TaskRowProbe(cell).EndTime().Text(), t.text) << t.value;
    }
    // Bit 7 must not appear as a day: 0x83 is 0x80 + 0x02 + 0x01 and shows Monday and Tuesday,
    // while 0xC0 is 0x80 + 0x40 and shows just Sunday. Every day is preceded by a space, the first
    // one too.
    cell.setTask(Task(5, 6, 0x83, 0xC0, false));
    EXPECT_EQ(TaskRowProbe(cell).StartDays().Text(), " " + TS("Monday") + " " + TS("Tuesday"));
    EXPECT_EQ(TaskRowProbe(cell).EndDays().Text(), " " + TS("Sunday"));
    EXPECT_FALSE(TaskRowProbe(cell).Clock()->Selected());
    // "Enable" as a number; a task that is not an object shows zeros.
    cell.setTask(PValue(PValue::Dict{{"Enable", int64_t{1}}, {"TimeStart", int64_t{715}}}));
    EXPECT_TRUE(TaskRowProbe(cell).Clock()->Selected());
    EXPECT_EQ(TaskRowProbe(cell).StartTime().Text(), "7:15");
    // The same cell showed 7:15 just before, so this also proves that a cell used again drops its
    // former task instead of keeping old text.
    cell.setTask(PValue("garbage"));
    EXPECT_EQ(TaskRowProbe(cell).StartTime().Text(), "00:00");
    EXPECT_EQ(TaskRowProbe(cell).StartDays().Text(), "");
    // The rows of the single outputs share the TaskRowCell interface and have to format a task the
    // same way. 0xA0 is the one-time bit plus 0x20, so only Saturday may show.
    for (auto c : {std::shared_ptr<TaskRowCell>(std::make_shared<CZTableViewCell>()),
                   std::shared_ptr<TaskRowCell>(std::make_shared<USBTableViewCell>()),
                   std::shared_ptr<TaskRowCell>(std::make_shared<YEDengTableViewCell>())}) {
        c->setTask(Task(2359, 5, 0x20, 0xA0));
        EXPECT_EQ(TaskRowProbe(*c).StartTime().Text(), "23:59");
        EXPECT_EQ(TaskRowProbe(*c).EndTime().Text(), "00:05");
        EXPECT_EQ(TaskRowProbe(*c).EndDays().Text(), " " + TS("Saturday"));
        EXPECT_EQ(TaskRowProbe(*c).Open().Text(), TS("on"));
    }
}

TEST(TaskTextTest, ThePickerTakesTypedTimesAndDropsInvalidOnes) {
    // Typing counts by digits: the colon in "07:15" and the letters in "x0a8b0c0" are passed over,
    // leaving 0715 and 0800. Two digits are not yet a time, and 2400 and 1260 are out of range, so
    // 12:34 stays. In "99990800" the leading nines give no time and the 0800 after them does.
    const struct {
        const char* typed;
        const char* shown;  // after starting from 12:34
    } cases[] = {{"0715", "07:15"}, {"07:15", "07:15"},    {"2359", "23:59"},
                 {"0000", "00:00"}, {"2400", "12:34"},     {"1260", "12:34"},
                 {"71", "12:34"},   {"x0a8b0c0", "08:00"}, {"99990800", "08:00"}};
    api_test::PlatformScope scope;
    for (auto& c : cases) {
        platform::DatePicker p;
        p.SetTime({12, 34});
        int changed = 0;
        p.AddAction(platform::kValueChanged, [&](platform::Control&) { changed++; });
        p.InsertText(c.typed);
        EXPECT_EQ(platform::DatePicker::Format(p.Time()), c.shown) << c.typed;
        // A dropped entry must not raise the value-changed action either. An accepted one raises
        // it exactly once, not once per digit.
        EXPECT_EQ(changed, std::string(c.shown) == "12:34" ? 0 : 1) << c.typed;
    }
    // Parsing a whole text is stricter than typing: it wants two digits for the hour and a colon,
    // so "7:15" fails here although a row shows times that way.
    EXPECT_FALSE(platform::DatePicker::Parse("7:15"));
    EXPECT_FALSE(platform::DatePicker::Parse("07-15"));
    EXPECT_EQ(platform::DatePicker::Format({8, 5}, false), "0805");
}

// ---- the list ----

TEST_F(TimeTaskTest, EachOutputReadsItsOwnConfigurationAndShowsEveryTask) {
    Store(kUsb, Tasks(11));  // more than an output may hold: still all shown
    const struct {
        int tType;
        const char* name;
        const char* title;
        int rows;
    } outputs[] = {{1, kSwitch, "Time_Task_Power", 1},
                   {2, kLight, "Time_Task_Light", 0},
                   {3, kUsb, "Time_Task_USB", 11}};
    for (auto& o : outputs) {
        // Clears the log for each output, so the single request expected below is the one made by
        // opening this list.
        emu->ClearRequests();
        OpenList(o.tType);
        if (HasFatalFailure()) return;
        auto reqs = ConfigRequests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].msgId, DEVPTL_CONFIG_GET_REQ);
        EXPECT_EQ(reqs[0].name, o.name);
        EXPECT_EQ(L().Rows(), o.rows) << o.name;
        EXPECT_EQ(L().Table().NumberOfRows(0), o.rows);
        EXPECT_NE(platform::ToJson(platform::DumpView(*list->GetView())).find(TS(o.title)), std::string::npos)
            << o.title;
        // The empty list puts its tip up as soon as it has been read, and the tip has to be closed
        // before going back. With at least one row there must be no alert.
        if (o.rows == 0) {
            EXPECT_EQ(AlertMessage(), TS("Timing_Task_Tips"));
            EXPECT_EQ(platform::TopAlert()->Title(), TS("warm prompt"));
            CloseAlert();
        } else {
            EXPECT_EQ(platform::TopAlert(), nullptr);
        }
        ASSERT_TRUE(screen_kit::Back(*list));
        main.RunUntilIdle();
        // The list must be off the screen before the next round, since OpenList overwrites the
        // member and presents the new list on the same root.
        EXPECT_EQ(list->PresentingViewController(), nullptr);
    }
    // The fixture's mains task: 7:30-22:00 Monday to Friday, enabled as 1.
    OpenList(1);
    auto row = Row(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(TaskRowProbe(*row).StartTime().Text(), "7:30");
    EXPECT_EQ(TaskRowProbe(*row).EndTime().Text(), "22:00");
    EXPECT_EQ(TaskRowProbe(*row).StartDays().Text(), " " + TS("Monday") + " " + TS("Tuesday") + " " +
                                                         TS("Wednesday") + " " + TS("Thursday") + " " +
                                                         TS("Friday"));
    EXPECT_TRUE(TaskRowProbe(*row).Clock()->Selected());
}

TEST_F(TimeTaskTest, AFullListRefusesToAddButStillEditsAndNineAppend) {
    Store(kSwitch, Tasks(10));
    OpenList(1);
    if (HasFatalFailure()) return;
    list->addTaskAction();
    EXPECT_EQ(L().Editor(), nullptr);
    ASSERT_TRUE(platform::TopAlert());
    EXPECT_EQ(platform::TopAlert()->Title(), TS("warning"));
    // Despite the wording of the key, the limit met here is ten tasks, and nine still open the
    // editor further down.
    EXPECT_EQ(AlertMessage(), TS("Exist_Three_Task"));
    EXPECT_EQ(platform::TopAlert()->ButtonTitle(0), TS("Confirm"));
    CloseAlert();
    TapRow(4);
    auto e = Editor();
    ASSERT_TRUE(e);
    // CType is the row being edited, or -1 for a new task. CurNum is the number of tasks, which is
    // also the position where a new one goes: 10 here and 9 below.
    EXPECT_EQ(AddTaskProbe(*e).CType(), 4);
    EXPECT_EQ(AddTaskProbe(*e).CurNum(), 10);
    EXPECT_EQ(AddTaskProbe(*e).Config(), L().Config());  // the list's own object
    // Row 4 of Tasks(10) starts at 100 + 4, which shows that the editor loaded the tapped row and
    // not the defaults.
    EXPECT_EQ(AddTaskProbe(*e).StartTime(), 104);
    ASSERT_TRUE(screen_kit::Press(*e, AddTaskProbe(*e).BackButton()));
    main.RunUntilIdle();
    EXPECT_TRUE(Writes().empty());

    // Nine tasks: the new one goes at the end.
    ASSERT_TRUE(screen_kit::Back(*list));
    Store(kSwitch, Tasks(9));
    OpenList(1);
    list->addTaskAction();
    e = Editor();
    ASSERT_TRUE(e);
    EXPECT_EQ(AddTaskProbe(*e).CType(), -1);
    EXPECT_EQ(AddTaskProbe(*e).CurNum(), 9);
    EXPECT_EQ(platform::TopAlert(), nullptr);
}

// The example: a one-time Sunday task added to two.
TEST_F(TimeTaskTest, AddingWritesTheWholeObjectWithTheTaskAtTheEndAndReReads) {
    Store(kSwitch, Tasks(2));
    OpenList(1);
    if (HasFatalFailure()) return;
    // A copy, not a pointer: the read after the write replaces the list's object, and the checks
    // below need the one from before.
    const PValue before = *L().Config();
    list->addTaskAction();
    auto e = Editor();
    ASSERT_TRUE(e);
    // The defaults of a new task: enabled, weekly, 8:30 to 9:30. The switch-off time isn't looked
    // at here but appears as 930 in the written task.
    EXPECT_TRUE(AddTaskProbe(*e).EnableSwitch().On());
    EXPECT_TRUE(AddTaskProbe(*e).Repeat().Selected());
    EXPECT_EQ(AddTaskProbe(*e).OpenTime().TitleForState(platform::kStateNormal), TS("8:30"));
    e->btnOneClicked();
    e->btnDateClicked(*e->DayButton(AddTaskVC::kStartDayTag + 6));
    // Cleared right before Confirm, so that the write is request 0 and the read after it is
    // request 1.
    emu->ClearRequests();
    e->btnConfirmClicked();
    // Checked before the loop runs again, while the write is still under way: touches must be
    // blocked so that a second tap cannot send it twice.
    EXPECT_TRUE(platform::ProgressHud::Shared().BlocksTouches());
    ASSERT_TRUE(Until([&] { return !list->PresentedViewController() && L().Rows() == 3; }));
    // One write, then the list's read.
    auto reqs = ConfigRequests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].msgId, DEVPTL_CONFIG_SET_REQ);
    EXPECT_EQ(reqs[1].msgId, DEVPTL_CONFIG_GET_REQ);
    const PValue written = Writes().at(0);
    EXPECT_NE(reqs[0].body.find("\n"), std::string::npos);  // pretty-printed
    const PValue* arr = written.Find(kSwitch);
    ASSERT_TRUE(arr && arr->type() == PValue::Type::Array);
    ASSERT_EQ(arr->AsArray().size(), 3u);
    EXPECT_EQ(arr->AsArray()[0], before.Find(kSwitch)->AsArray()[0]);
    EXPECT_EQ(arr->AsArray()[1], before.Find(kSwitch)->AsArray()[1]);
    // Sunday is day 6, so "DayStart" is 0x80 + 0x40 = 192. No day was chosen for switching off,
    // yet the one-time bit goes into both masks, which makes "DayStop" 128.
    EXPECT_EQ(arr->AsArray()[2], PValue(PValue::Dict{{"TimeStart", int64_t{830}},
                                                     {"TimeStop", int64_t{930}},
                                                     {"DayStart", int64_t{192}},
                                                     {"DayStop", int64_t{128}},
                                                     {"Enable", true}}));
    // Every other member of the object read goes back as it was.
    for (auto& [k, v] : before.AsDict())
        if (k != kSwitch && k != "SessionID") {
            // The task array was compared above and "SessionID" is left out of the comparison. A
            // member missing from the write counts as an empty value, so the check fails with the
            // member's name instead of dereferencing null.
            EXPECT_EQ(written.Find(k) ? *written.Find(k) : PValue(), v) << k;
        }
    EXPECT_EQ(Stored(kSwitch).AsArray().size(), 3u);
    EXPECT_EQ(TaskRowProbe(*Row(2)).StartTime().Text(), "8:30");
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
}

// The editor's day buttons, repeat choice and times, as the written task shows them.
TEST_F(TimeTaskTest, TheEditorsChoicesGiveTheseMasks) {
    Store(kLight, Tasks(1));
    OpenList(2);
    if (HasFatalFailure()) return;
    // The order of these steps is used below: those up to OffSat are day taps, and from OffMon on
    // they belong to the switch-off row. A new day step needs its place in that order and an entry
    // in day[].
    enum Step { Mon, Wed, Fri, Sun, OffMon, OffSat, Once, Weekly, Off };
    // In the fourth case Once drops Monday and Wednesday, and then each tap replaces the day
    // before it: Friday, then Sunday, leaving 0x80 + 0x40 = 0xC0. The two rows are separate, so
    // OffMon and OffSat leave Saturday (0xA0) without touching the start row. One-time is accepted
    // without any day, while weekly needs at least one day in either row.
    const struct {
        const char* what;
        std::vector<Step> steps;
        int dayStart, dayStop;  // -1: refused with "Must_Select_Time"
        bool enable;
    } cases[] = {
        {"nothing chosen", {}, -1, -1, true},
        {"one-time, no day", {Once}, 0x80, 0x80, true},
        {"weekly Monday and Wednesday", {Mon, Wed}, 0x05, 0, true},
        {"one-time clears, then one day per row", {Mon, Wed, Once, Fri, Sun}, 0xC0, 0x80, true},
        {"one-time per row", {Once, Sun, OffMon, OffSat}, 0xC0, 0xA0, true},
        {"tapping weekly again keeps the days", {Mon, Sun, OffSat, Weekly}, 0xC1, 0xA0, true},
        {"a second tap clears a day", {Mon, Mon, OffSat}, 0, 0x20, true},
        {"disabled", {Fri, Off}, 0x10, 0, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        list->addTaskAction();
        auto e = Editor();
        ASSERT_TRUE(e);
        // The log keeps the writes of earlier cases, so this case is judged by how much the count
        // grows.
        const size_t writes = Writes().size();
        for (Step s : c.steps) {
            // Indexed by step: Mon, Wed, Fri, Sun, OffMon, OffSat. The test s <= OffSat keeps the
            // later steps from reading past its six entries.
            const int day[] = {0, 2, 4, 6, 0, 5};
            if (s <= OffSat)
                e->btnDateClicked(
                    *e->DayButton((s >= OffMon ? AddTaskVC::kStopDayTag : AddTaskVC::kStartDayTag) + day[s]));
            else if (s == Once)
                e->btnOneClicked();
            else if (s == Weekly)
                e->btnRepeatClicked();
            else
                ASSERT_TRUE(screen_kit::Tap(*e, AddTaskProbe(*e).EnableSwitch()));
        }
        const size_t reads = Reads();
        e->btnConfirmClicked();
        if (c.dayStart < 0) {
            EXPECT_EQ(AlertMessage(), TS("Must_Select_Time"));
            CloseAlert();
            // The choice is checked before anything is sent, so the refused case leaves the device
            // as it was. That is why it may skip the reset at the end of the loop.
            EXPECT_EQ(Writes().size(), writes);
            ASSERT_TRUE(screen_kit::Press(*e, AddTaskProbe(*e).BackButton()));
            main.RunUntilIdle();
            continue;
        }
        ASSERT_TRUE(SavedAndReread(reads));
        ASSERT_EQ(Writes().size(), writes + 1);
        // The device held one task at index 0, so the new one is at index 1. This depends on the
        // reset that ends each case.
        const PValue t = Writes().back().Find(kLight)->AsArray().at(1);
        EXPECT_EQ(XValue::GetIntValue(&t, "DayStart"), c.dayStart);
        EXPECT_EQ(XValue::GetIntValue(&t, "DayStop"), c.dayStop);
        // "Enable" has to go out as a boolean, though the rows also accept a number when reading.
        EXPECT_EQ(t.Find("Enable")->type(), PValue::Type::Bool);
        EXPECT_EQ(t.Find("Enable")->AsBool(), c.enable);
        // Back to one task for the next case.
        Store(kLight, Tasks(1));
        // Storing alone would leave the open list with two tasks, and the next editor would be
        // given the wrong position and object, so the list reads again first.
        list->getTimeTaskInfo();
        ASSERT_TRUE(Idle());
    }
}

TEST_F(TimeTaskTest, EditingLoadsTheTaskAndReplacesOnlyItsRow) {
    PValue::Array five = Tasks(5);
    // 0x41 is Monday and Sunday without bit 7, and 0x82 is Tuesday with it. The bit in one mask is
    // enough for the editor to show one-time for the whole task, and the days of both rows still
    // load as stored.
    five[3] = Task(2359, 5, 0x41, 0x82, false);  // bit 7 only in "DayStop": one-time shows
    Store(kUsb, five);
    OpenList(3);
    if (HasFatalFailure()) return;
    TapRow(3);
    auto e = Editor();
    ASSERT_TRUE(e);
    EXPECT_EQ(AddTaskProbe(*e).OpenTime().TitleForState(platform::kStateNormal), "23:59");
    EXPECT_EQ(AddTaskProbe(*e).CloseTime().TitleForState(platform::kStateNormal), "00:05");
    EXPECT_FALSE(AddTaskProbe(*e).EnableSwitch().On());
    EXPECT_TRUE(AddTaskProbe(*e).One().Selected());
    EXPECT_FALSE(AddTaskProbe(*e).Repeat().Selected());
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(e->DayButton(AddTaskVC::kStartDayTag + i)->Selected(), i == 0 || i == 6) << i;
        EXPECT_EQ(e->DayButton(AddTaskVC::kStopDayTag + i)->Selected(), i == 1) << i;
    }
    // The switch-on time through the picker: 08:30 typed shows as 08:30.
    e->btnOpenTimeClicked();
    ASSERT_TRUE(AddTaskProbe(*e).PickerView() && AddTaskProbe(*e).PickerView()->Superview());
    Picker(*e).InsertText("0830");
    ASSERT_TRUE(screen_kit::Press(*e, AddTaskProbe(*e).PickerConfirm()));
    EXPECT_EQ(AddTaskProbe(*e).PickerView()->Superview(), nullptr);
    EXPECT_EQ(AddTaskProbe(*e).OpenTime().TitleForState(platform::kStateNormal), "08:30");
    EXPECT_EQ(AddTaskProbe(*e).StartTime(), 830);
    // Midnight as the switch-off time; a cancelled pick changes nothing.
    e->btnCloseTimeClicked();
    Picker(*e).InsertText("0000");
    ASSERT_TRUE(screen_kit::Press(*e, AddTaskProbe(*e).PickerConfirm()));
    EXPECT_EQ(AddTaskProbe(*e).StopTime(), 0);
    e->btnOpenTimeClicked();
    // The picker opens at the midnight left from the switch-off time and not at this button's
    // 08:30.
    EXPECT_EQ(platform::DatePicker::Format(AddTaskProbe(*e).Picker().Time()), "00:00");  // the picker is kept
    Picker(*e).InsertText("1111");
    ASSERT_TRUE(screen_kit::Press(*e, AddTaskProbe(*e).PickerCancel()));
    EXPECT_EQ(AddTaskProbe(*e).StartTime(), 830);
    EXPECT_EQ(AddTaskProbe(*e).PickerView()->Superview(), nullptr);
    const size_t reads = Reads();
    e->btnConfirmClicked();
    ASSERT_TRUE(SavedAndReread(reads));
    ASSERT_EQ(Writes().size(), 1u);
    PValue::Array want = five;
    // The start mask goes from 0x41 to 0xC1 although no day was tapped: one-time was shown on
    // loading, so saving puts bit 7 into both masks. The other four rows have to come back
    // unchanged, which comparing the whole array proves.
    want[3] = Task(830, 0, 0xC1, 0x82, false);
    EXPECT_EQ(*Writes()[0].Find(kUsb), PValue(want));
    EXPECT_EQ(L().Rows(), 5);
    // Row 4 still ends at 200 + 4, so the row after the edited one kept its place, and the
    // midnight end of row 3 shows as "00:00".
    EXPECT_EQ(TaskRowProbe(*Row(4)).EndTime().Text(), "2:04");
    EXPECT_EQ(TaskRowProbe(*Row(3)).EndTime().Text(), "00:00");
}

TEST_F(TimeTaskTest, ALongPressAndConfirmDeletesTheRowAndTheLastLeavesAnEmptyList) {
    Store(kSwitch, Tasks(3));
    OpenList(1);
    if (HasFatalFailure()) return;
    // Worked out anew at each call, as the table is loaded again after every delete. The press
    // takes a point and finds the row from it.
    auto rect = [&](int r) { return L().Table().RectForRow({0, r}); };
    // Below the last row: nothing.
    list->longPressGestureAction({10, rect(2).y + rect(2).height + 10});
    EXPECT_EQ(platform::TopAlert(), nullptr);
    // Cancel: nothing.
    list->longPressGestureAction({10, rect(1).y + 5});
    ASSERT_TRUE(platform::TopAlert());
    EXPECT_EQ(AlertMessage(), TS("delete ready"));
    EXPECT_EQ(platform::TopAlert()->ButtonTitle(0), TS("Cancel"));
    CloseAlert();
    EXPECT_TRUE(Writes().empty());
    // Confirm: the array without row 1, then a fresh read.
    list->longPressGestureAction({10, rect(1).y + 5});
    // The row is remembered while the question is open, because the alert's button carries no
    // position.
    EXPECT_EQ(L().Selected(), 1);
    platform::TopAlert()->PressButton(1);
    ASSERT_TRUE(Until([&] { return L().Rows() == 2 && !platform::ProgressHud::Shared().IsVisible(); }));
    PValue::Array want = Tasks(3);
    want.erase(want.begin() + 1);
    ASSERT_EQ(Writes().size(), 1u);
    EXPECT_EQ(*Writes()[0].Find(kSwitch), PValue(want));
    // The former row 2, starting at 102, has moved up to row 1.
    EXPECT_EQ(TaskRowProbe(*Row(1)).StartTime().Text(), "1:02");
    // Down to nothing: [] is written and the empty list shows its tip.
    for (int n = 2; n > 0; n--) {
        // Always presses the top row: the count goes from 2 to 1 to 0, and each round waits for
        // the fresh read so that the next press meets the new rows.
        list->longPressGestureAction({10, rect(0).y + 5});
        platform::TopAlert()->PressButton(1);
        ASSERT_TRUE(
            Until([&] { return L().Rows() == n - 1 && !platform::ProgressHud::Shared().IsVisible(); }));
    }
    EXPECT_EQ(*Writes().back().Find(kSwitch), PValue(PValue::Array{}));
    // An emptied output keeps an empty array on the device; its member isn't dropped.
    EXPECT_EQ(Stored(kSwitch), PValue(PValue::Array{}));
    EXPECT_EQ(AlertMessage(), TS("Timing_Task_Tips"));
}

TEST_F(TimeTaskTest, DeviceFailuresLeaveTheListAndKeepTheEditorOpen) {
    Store(kSwitch, Tasks(2));
    OpenList(1);
    if (HasFatalFailure()) return;
    const PValue kept = *L().Config();
    // A refused read: the error, the list as it was.
    sim->SetFailure(kSwitch, AccessorySim::Fail::kRet, 103);
    list->getTimeTaskInfo();
    ASSERT_TRUE(Idle());
    // The tag tells a device error from the list's own alerts. With no alert at all the value is
    // 0, so the check fails without dereferencing null.
    EXPECT_EQ(platform::TopAlert() ? platform::TopAlert()->Tag() : 0, ShowError::kErrorAlertTag);
    EXPECT_EQ(AlertMessage(), DealInternet::setLocalizedString("Get_Failed"));
    CloseAlert();
    EXPECT_EQ(L().Rows(), 2);
    EXPECT_EQ(*L().Config(), kept);
    // A successful answer whose data is not JSON changes nothing and shows nothing.
    for (const char* data : {"not json {", "", "[1,"}) {
        // The answer is handed in without a request, so the indicator a real read would show is
        // put up by hand. The list has to take it down even when the data is useless, or the
        // screen would stay blocked.
        platform::ProgressHud::Shared().Show("", platform::HudMask::Black);
        SWndMsg odd{0, EMSG_DEV_GET_CONFIG_JSON, 1, 0, 0, kSwitch, data, 0, nullptr};
        list->OnKivSDKResult(&odd);
        EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
        EXPECT_EQ(L().Rows(), 2);
        EXPECT_EQ(*L().Config(), kept);
        EXPECT_EQ(platform::TopAlert(), nullptr);
    }
    // Answers that are not the list's change nothing either.
    SWndMsg other{
        0,      EMSG_DEV_GET_CONFIG_JSON, 1, 0, 0, "PowerSocket.Other", "{\"PowerSocket.AutoSwitch\":[]}", 0,
        nullptr};
    // Its data holds an empty array under this list's own member, so a list that went by the
    // content and not by the answer's name would drop to 0 rows.
    list->OnKivSDKResult(&other);
    EXPECT_EQ(L().Rows(), 2);
    // The device's own garbage fails the read.
    sim->SetFailure(kSwitch, AccessorySim::Fail::kGarbage);
    list->getTimeTaskInfo();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(L().Rows(), 2);
    CloseAlert();

    // A refused write keeps the editor open with its choices; Confirm writes again.
    sim->SetFailure(kSwitch, AccessorySim::Fail::kRet, 103);
    list->addTaskAction();
    auto e = Editor();
    ASSERT_TRUE(e);
    // The new task is weekly, so it needs a day; without one Confirm would stop at
    // "Must_Select_Time" and never reach the device.
    e->btnDateClicked(*e->DayButton(AddTaskVC::kStartDayTag + 2));
    e->btnConfirmClicked();
    ASSERT_TRUE(Until([&] { return platform::ProgressHud::Shared().GetKind() == platform::HudKind::Error; }));
    EXPECT_EQ(platform::ProgressHud::Shared().Status(), TS("Setup failed"));
    EXPECT_EQ(L().Editor(), e);
    EXPECT_TRUE(e->DayButton(AddTaskVC::kStartDayTag + 2)->Selected());
    sim->SetFailure(kSwitch, AccessorySim::Fail::kNone);
    // Confirms again without choosing anew: the choices must have survived the failure. The
    // refused write was received as well, hence two writes in the log for one added task.
    e->btnConfirmClicked();
    ASSERT_TRUE(Until([&] { return !list->PresentedViewController() && L().Rows() == 3; }));
    EXPECT_EQ(Writes().size(), 2u);
    e.reset();

    // A refused delete: the error, then the list read again (which the
    // device answers: a refused read would put its own error up).
    sim->SetFailure(kSwitch, AccessorySim::Fail::kRet, 103, true);
    // The point lies in the first row, whose delete is refused. The read afterwards brings back
    // the device's state, so all three rows must still be there.
    list->longPressGestureAction({10, 5});
    platform::TopAlert()->PressButton(1);
    ASSERT_TRUE(Until(
        [&] { return platform::TopAlert() && platform::TopAlert()->Tag() == ShowError::kErrorAlertTag; }));
    EXPECT_EQ(AlertMessage(), DealInternet::setLocalizedString("Save Failed"));
    sim->SetFailure(kSwitch, AccessorySim::Fail::kNone);
    ASSERT_TRUE(Until([&] {
        auto r = ConfigRequests();
        return !r.empty() && r.back().msgId == DEVPTL_CONFIG_GET_REQ &&
               !platform::ProgressHud::Shared().IsVisible();
    }));
    EXPECT_EQ(L().Rows(), 3);
}

// The SDK calls as made, and a refusal at once when asked for.
struct CallLog {
    static inline std::vector<std::vector<int>> gets, sets;  // size/length, channel, time-out, seq
    static inline bool refuse = false;
    static int Get(int h, const char* serial, const char* name, int size, int channel, int timeout, int seq) {
        gets.push_back({size, channel, timeout, seq});
        return refuse ? -1 : KIV_DevGetConfigJson(h, serial, name, size, channel, timeout, seq);
    }
    static int Set(int h, const char* serial, const char* name, const char* json, int len, int channel,
                   int timeout, int seq) {
        // The first entry is 1 when the length passed equals the text's length without the closing
        // null, and 0 otherwise. This keeps the expected rows independent of the JSON's size.
        sets.push_back({len == static_cast<int>(std::strlen(json)), channel, timeout, seq});
        return refuse ? -1 : KIV_DevSetConfigJson(h, serial, name, json, len, channel, timeout, seq);
    }
};

class CallTest : public TimeTaskTest {
protected:
    // The logging calls go in before the fixture starts and, in TearDown, come out after it has
    // ended, so every call the screens make in between passes through the log.
    void SetUp() override {
        saved = socket_tasks::Calls();
        socket_tasks::Calls() = {&CallLog::Get, &CallLog::Set};
        TimeTaskTest::SetUp();
    }
    void TearDown() override {
        TimeTaskTest::TearDown();
        socket_tasks::Calls() = saved;
    }
    socket_tasks::ConfigCalls saved{};
};

TEST_F(CallTest, ReadsGoOnChannelMinusTwoAndWritesOnMinusOne) {
    Store(kSwitch, Tasks(1));
    OpenList(1);
    if (HasFatalFailure()) return;
    list->addTaskAction();
    auto e = Editor();
    ASSERT_TRUE(e);
    e->btnOneClicked();
    e->btnConfirmClicked();
    ASSERT_TRUE(Until([&] { return L().Rows() == 2; }));
    list->longPressGestureAction({10, 5});
    platform::TopAlert()->PressButton(1);
    ASSERT_TRUE(Until([&] { return L().Rows() == 1; }));
    const std::vector<int> read{4096, -2, 15000, 0}, write{1, -1, 15000, 0};
    // Three reads: on opening, after the add and after the delete. Each of the two changes makes
    // one write, and its leading 1 means that the length matched.
    EXPECT_EQ(CallLog::gets, (std::vector<std::vector<int>>{read, read, read}));
    EXPECT_EQ(CallLog::sets, (std::vector<std::vector<int>>{write, write}));
}

TEST_F(CallTest, ACallRefusedAtOnceShowsItsErrorAndLeavesNoIndicator) {
    CallLog::refuse = true;
    list = std::make_shared<TimeTaskVC>(1);
    ASSERT_TRUE(root->PresentViewController(list, false));
    // No clock advance and no wait: a call refused at once has no answer to wait for, so the error
    // must already be up and the indicator gone.
    main.RunUntilIdle();
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    ASSERT_TRUE(platform::TopAlert());
    EXPECT_EQ(platform::TopAlert()->Message(), DealInternet::setLocalizedString("Get_Failed"));
    platform::TopAlert()->DismissWithClickedButtonIndex(0, false);
    // The editor's write: the error on the indicator, nothing blocks, the editor stays.
    list->addTaskAction();
    main.Clock().Advance(1000);
    main.RunUntilIdle();
    auto e = L().Editor();
    ASSERT_TRUE(e);
    e->btnOneClicked();
    e->btnConfirmClicked();
    EXPECT_EQ(platform::ProgressHud::Shared().GetKind(), platform::HudKind::Error);
    EXPECT_EQ(platform::ProgressHud::Shared().Status(), GUI::GUI_TS("Setup failed"));
    // An error on the indicator must let touches through, because the user has to reach Confirm or
    // Back in the editor, which stays open.
    EXPECT_FALSE(platform::ProgressHud::Shared().BlocksTouches());
    EXPECT_EQ(list->PresentedViewController(), e.get());
    ASSERT_TRUE(screen_kit::Press(*e, AddTaskProbe(*e).BackButton()));
    main.RunUntilIdle();
    // A delete whose write is refused: its error, no indicator left.
    CallLog::refuse = false;
    Store(kSwitch, Tasks(1));
    list->getTimeTaskInfo();
    ASSERT_TRUE(Until([&] { return L().Rows() == 1 && !platform::ProgressHud::Shared().IsVisible(); }));
    CallLog::refuse = true;
    list->longPressGestureAction({10, 5});
    ASSERT_TRUE(platform::TopAlert());
    // Makes sure that the alert on top is the delete question before its button 1 is pressed.
    ASSERT_EQ(platform::TopAlert()->Tag(), TimeTaskVC::kDeleteAlertTag);
    platform::TopAlert()->PressButton(1);
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    ASSERT_TRUE(platform::TopAlert());
    EXPECT_EQ(platform::TopAlert()->Message(), DealInternet::setLocalizedString("Save Failed"));
    platform::TopAlert()->DismissWithClickedButtonIndex(0, false);
    // An unknown output sends nothing and shows no indicator.
    const size_t gets = CallLog::gets.size();
    auto other = std::make_shared<TimeTaskVC>(4);
    ASSERT_TRUE(list->PresentViewController(other, false));
    main.RunUntilIdle();
    EXPECT_EQ(CallLog::gets.size(), gets);
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    EXPECT_EQ(platform::TopAlert(), nullptr);
}

// A missing or non-array member, and positions outside the list.
TEST_F(TimeTaskTest, OddListsAndPositionsAreClampedToTheArray) {
    emu->SetConfig(kSwitch, "7");  // not an array
    OpenList(1);
    if (HasFatalFailure()) return;
    EXPECT_EQ(L().Rows(), 0);
    EXPECT_EQ(AlertMessage(), TS("Timing_Task_Tips"));
    CloseAlert();
    // Past the end: appended.
    auto e = std::make_shared<AddTaskVC>(AddTaskVC::Opening{
        -1, 99, 1, 0, std::make_shared<const PValue>(*L().Config()), [this] { list->getTimeTaskInfo(); }});
    ASSERT_TRUE(list->PresentViewController(e, false));
    main.RunUntilIdle();
    e->btnOneClicked();
    e->btnConfirmClicked();
    ASSERT_TRUE(Until([&] { return L().Rows() == 1; }));
    EXPECT_EQ(*Writes().back().Find(kSwitch), PValue(PValue::Array{Task(830, 930, 0x80, 0x80)}));

    // A row that is not there is not replaced, and nothing is written.
    const size_t writes = Writes().size();
    auto edit = std::make_shared<AddTaskVC>(
        AddTaskVC::Opening{5, 0, 1, 0, std::make_shared<const PValue>(*L().Config()), nullptr});
    ASSERT_TRUE(list->PresentViewController(edit, false));
    main.RunUntilIdle();
    EXPECT_EQ(AddTaskProbe(*edit).StartTime(), 830);  // nothing loaded
    // A day is chosen so that Confirm gets past the "Must_Select_Time" check; the failure that
    // follows is then due to row 5 missing from a list of one.
    edit->btnDateClicked(*edit->DayButton(AddTaskVC::kStartDayTag));
    edit->btnConfirmClicked();
    EXPECT_EQ(platform::ProgressHud::Shared().Status(), TS("Setup failed"));
    main.RunUntilIdle();
    EXPECT_EQ(Writes().size(), writes);
    // A negative insert position goes first.
    ASSERT_TRUE(screen_kit::Press(*edit, AddTaskProbe(*edit).BackButton()));
    main.RunUntilIdle();
    edit = std::make_shared<AddTaskVC>(
        AddTaskVC::Opening{-1, -3, 1, 0, std::make_shared<const PValue>(*L().Config()), nullptr});
    ASSERT_TRUE(list->PresentViewController(edit, false));
    main.RunUntilIdle();
    edit->btnDateClicked(*edit->DayButton(AddTaskVC::kStopDayTag + 6));
    edit->btnConfirmClicked();
    // This editor was given nothing to run after saving, so the list does not read again and the
    // wait has to watch the writes instead of the rows.
    ASSERT_TRUE(Until([&] { return Writes().size() == writes + 1; }));
    // Position -3 becomes 0, so the new task stands before the stored one. Its only day is Sunday
    // in the switch-off row of a weekly task, giving masks 0 and 0x40.
    EXPECT_EQ(*Writes().back().Find(kSwitch),
              PValue(PValue::Array{Task(830, 930, 0, 0x40), Task(830, 930, 0x80, 0x80)}));
}

TEST_F(TimeTaskTest, BackFromTheEditorWritesNothingAndLeavesTheListsObject) {
    Store(kSwitch, Tasks(2));
    OpenList(1);
    if (HasFatalFailure()) return;
    // The editor is handed the list's own object and not a copy, so this snapshot is what shows
    // that changes made in the editor stay there until Confirm.
    const PValue before = *L().Config();
    TapRow(0);
    auto e = Editor();
    ASSERT_TRUE(e);
    e->btnOneClicked();
    e->btnDateClicked(*e->DayButton(AddTaskVC::kStartDayTag + 3));
    ASSERT_TRUE(screen_kit::Press(*e, AddTaskProbe(*e).BackButton()));
    main.RunUntilIdle();
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(*L().Config(), before);
    EXPECT_EQ(list->PresentedViewController(), nullptr);
}

}  // namespace
