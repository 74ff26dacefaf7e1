// The remote-control screen and its control list. The list's kind bits and
// rows by kind from a fixture list; the command and configuration bodies and
// the accessory-list reader; the screen with the real SDK on a manual clock
// against devemu as a smart socket with paired accessories (reads, switch
// writes and their refusal, pairing answers, renaming, deleting) and as a
// sports camera (its remote-control function). The device's request log and
// its accessory table are the oracle.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <fstream>

#include "DevEmu.h"
#include "MediaSim.h"
#include "SmartFixture.h"
#include "SportsSim.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/GUI.h"
#include "app/socket/RemoteControlViewController.h"
#include "app/socket/SocketProbe.h"
#include "app/socket/UIControlFromGeneral.h"
#include "platform/LongPress.h"
#include "platform/Storage.h"
#include "sdk/runtime/XErrors.h"
#include "support/ClockSpeed.h"
#include "support/TreePaths.h"
#include "support/screen_kit.h"

BRINDLE_PRIVATE_NETNS();

using namespace smart_test;
using devemu::AccessorySim;
using platform::PValue;

namespace {

const std::string kFixture = support::SourcePath("tests/app/socket/fixtures/ControlList.plist");
using RC = RemoteControlViewController;

// Puts the fixture list into the bundle (or removes it) and forgets what was loaded.
void UseFixtureList(bool present) {
    // The list is looked for in the main bundle under this name, so the tests swap the real file
    // there instead of passing a path in.
    const std::string path = platform::Bundle::Main().Path() + "/" + UIControlFromGeneral::kFileName;
    platform::MakeDirs(platform::Bundle::Main().Path());
    if (present)
        ASSERT_TRUE(platform::WriteFileAtomically(path, *platform::ReadFile(kFixture)));
    else
        std::remove(path.c_str());
    // A list once loaded is kept, so without this reset a lookup could still answer from the file
    // that was there before. A failed assertion above returns from this helper before reaching it.
    UIControlFromGeneral::getInstance().ResetForTests();
}

// The rows a screen of a launch logged in to a device of |kind| shows.
std::vector<std::string> ShownControls(int kind) {
    // The kind is set in the marks of a context local to this call, and those same marks are
    // handed to each lookup.
    AppContext launch;
    launch.Marks().setLoginDeviceType(kind);
    std::vector<std::string> out;
    // The result follows the order of ControlNames(), so the expected lists in the tests must be
    // written in that order too.
    for (const char* name : RC::ControlNames())
        if (UIControlFromGeneral::getInstance().getUIControlWithString(name, launch.Marks()))
            out.push_back(name);
    return out;
}

TEST(ControlList, KindBits) {
    // Kind k takes bit k - 1, counted modulo 64: 3 gives 1 << 2 = 4, 8 gives 1 << 7 = 128, 64
    // gives bit 63 and 65 wraps round to bit 0. For -1 the sum is -2, which wraps to bit 62. Kind
    // 0 is the exception and shares 1024, bit 10, with kind 11.
    const std::pair<int, uint64_t> cases[] = {
        {-1, uint64_t{1} << 62}, {0, 1024}, {1, 1}, {3, 4}, {8, 128}, {11, 1024},
        {64, uint64_t{1} << 63}, {65, 1}};
    for (auto [kind, bit] : cases) EXPECT_EQ(UIControlFromGeneral::KindBit(kind), bit) << kind;
    // The plain rule has no case for kind 0.
    EXPECT_EQ(UIControlFromGeneral::KindBit(0, false), uint64_t{1} << 63);
}

TEST(ControlList, RowsByKindAndLoading) {
    api_test::PlatformScope main;
    LoginShowControl::ResetForTests();
    UseFixtureList(false);
    EXPECT_TRUE(ShownControls(1).empty()) << "no list: every control hidden";
    UseFixtureList(true);
    UIControlFromGeneral::getInstance().ResetForTests();
    // Missing while nothing is loaded, then there: the next lookup loads it.
    const std::string path = platform::Bundle::Main().Path() + "/" + UIControlFromGeneral::kFileName;
    const std::string bytes = *platform::ReadFile(path);
    std::remove(path.c_str());
    // A failed load must not be remembered: the null answer here is followed by a successful load
    // as soon as the file is back, with no reset in between.
    EXPECT_EQ(UIControlFromGeneral::getInstance().getUIControlDic(), nullptr);
    ASSERT_TRUE(platform::WriteFileAtomically(path, bytes));
    EXPECT_NE(UIControlFromGeneral::getInstance().getUIControlDic(), nullptr);

    // Several kinds share these four rows. Kind 65 has the same bit as kind 1, while 0 and 10
    // reach them through bits 10 and 9.
    const std::vector<std::string> socket = {"important_Reminder", "RemoteAudio", "RemoteControlSwitch",
                                             "AddRemoteControl"};
    const std::pair<int, std::vector<std::string>> cases[] = {
        {0, socket},
        {1, socket},
        {65, socket},
        {10, socket},
        {8,
         {"important_Reminder", "Remote_control_make", "CustomRemote", "RemoteControlSwitch",
          "AddRemoteControl"}},
        {64, {"important_Reminder", "CustomRemote", "RemoteControlSwitch"}},
        {3, {"important_Reminder", "RemoteControlSwitch"}},
    };
    // The fixture's bit masks are checked from outside, through the rows that each kind ends up
    // with.
    for (const auto& c : cases) EXPECT_EQ(ShownControls(c.first), c.second) << "kind " << c.first;
    LoginShowControl& marks = LoginShowControl::getInstance();
    // A name that the list doesn't hold gives null, the same answer as a control hidden for the
    // kind.
    EXPECT_EQ(UIControlFromGeneral::getInstance().getUIControlWithString("NoSuchControl", marks), nullptr);

    // The plain rule: kind 0 is bit 63.
    marks.setLoginDeviceType(0);
    // Under the plain rule kind 0 gets the rows of kind 64, so CustomRemote is shown and
    // RemoteAudio is hidden. That is the reverse of what kind 0 gets above through
    // getUIControlWithString, which makes the two rules easy to tell apart.
    auto& list = UIControlFromGeneral::getInstance();
    EXPECT_NE(list.checkShowPermission(list.getUIControlDic(), "CustomRemote", marks), nullptr);
    EXPECT_EQ(list.checkShowPermission(list.getUIControlDic(), "RemoteAudio", marks), nullptr);
    // A null list hides the control, so a caller may pass on the result of a failed load.
    EXPECT_EQ(list.checkShowPermission(nullptr, "RemoteAudio", marks), nullptr);
    // The marks and the list are shared by the whole process, so both are put back before another
    // test uses them.
    LoginShowControl::ResetForTests();
    UseFixtureList(false);
}

TEST(RemoteBodies, CommandsAndWritesKeepTheirOrderAndEscapeNames) {
    // The whole text is compared, so the order of the members counts as well as their values. An
    // unused argument is still sent, as an empty string.
    EXPECT_EQ(RC::CommandBody("StartAddDev", "q9Remote", ""),
              R"({"Name":"OPConsumerProCmd","SessionID":"0x00000002","OPConsumerProCmd":)"
              R"({"Cmd":"StartAddDev","Arg1":"q9Remote","Arg2":""}})");
    EXPECT_EQ(
        RC::ConfigBody("Consumer.CommDevCfg", "CheckQ9Remote", true, "KeyAudioTip", false),
        R"({"Name":"Consumer.CommDevCfg","Consumer.CommDevCfg":{"CheckQ9Remote":true,"KeyAudioTip":false}})");
    // The name mixes a quote, a backslash, a line break, a three-byte character and a closing
    // brace. It must come back from the parser byte for byte.
    const std::string name = "a\"b\\c\n\xE9\x97\xA8}";
    cJSON* j = cJSON_Parse(RC::CommandBody("ChangeDevName", "7", name).c_str());
    ASSERT_TRUE(j);
    const cJSON* op = cJSON_GetObjectItemCaseSensitive(j, "OPConsumerProCmd");
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(op, "Arg2")->valuestring, name.c_str());
    // Name, SessionID and the command object make three members. A name that broke out of its
    // string would change this count or make the parse fail.
    EXPECT_EQ(cJSON_GetArraySize(j), 3);
    cJSON_Delete(j);
}

TEST(RemoteBodies, AccessoryLists) {
    struct Case {
        const char* json;
        bool listed;
        std::vector<std::string> names, ids;
    };
    // What counts as listed is an array under ConsumerAlarmDevList: an empty array is a valid list
    // of nothing, while a missing one, or an object in its place, is no list. An entry without
    // DevName keeps its place with an empty name, so that names and ids stay aligned, and the
    // number 5 as DevID becomes the text "5".
    const Case cases[] = {
        {R"({"Consumer.AddedAlarmDev":{"ConsumerAlarmDevList":[{"DevName":"Porch","DevID":"3"},)"
         R"({"DevName":"<b>x</b>","DevID":"9"}]},"Ret":100})",
         true,
         {"Porch", "<b>x</b>"},
         {"3", "9"}},
        {R"({"Consumer.AddedAlarmDev":{"ConsumerAlarmDevList":[{"DevID":5}]}})", true, {""}, {"5"}},
        {R"({"Consumer.AddedAlarmDev":{"ConsumerAlarmDevList":[]}})", true, {}, {}},
        {R"({"Consumer.AddedAlarmDev":{}})", false, {}, {}},
        {R"({"Consumer.AddedAlarmDev":[1]})", false, {}, {}},
        {R"({"Consumer.AddedAlarmDev":{"ConsumerAlarmDevList":{"DevID":"1"}}})", false, {}, {}},
        {R"({"Ret":100})", false, {}, {}},
        {"not json", false, {}, {}},
        {nullptr, false, {}, {}},
    };
    for (const Case& c : cases) {
        // Both vectors start with a stale entry to show that the reader replaces what they held.
        // They must be empty afterwards even when it returns false.
        std::vector<std::string> names{"old"}, ids{"old"};
        EXPECT_EQ(RC::ParseAccessories(c.json, &names, &ids), c.listed) << (c.json ? c.json : "null");
        EXPECT_EQ(names, c.names) << (c.json ? c.json : "null");
        EXPECT_EQ(ids, c.ids) << (c.json ? c.json : "null");
    }
    // Ret counts when it is a JSON number that fits an int. The text "108" and the number 1e30
    // give no value, and neither does a null reply.
    EXPECT_EQ(RC::ReplyRet(R"({"Ret":108})"), 108);
    EXPECT_EQ(RC::ReplyRet(R"({"Ret":"108"})"), std::nullopt);
    EXPECT_EQ(RC::ReplyRet(R"({"Ret":1e30})"), std::nullopt);
    EXPECT_EQ(RC::ReplyRet(nullptr), std::nullopt);
}

// A request body as the screen wrote it: the session id the SDK adds
// removed, printed without formatting (members keep their order).
std::string Canon(const std::string& text) {
    cJSON* j = cJSON_Parse(text.c_str());
    // A body that doesn't parse comes back as readable text, so the comparison in the test fails
    // and shows what was sent.
    if (!j) return "not json: " + text;
    cJSON_DeleteItemFromObjectCaseSensitive(j, "SessionID");
    char* p = cJSON_PrintUnformatted(j);
    // The text is copied before the buffer is freed, as the printed string belongs to cJSON's
    // allocator.
    std::string out = p;
    cJSON_free(p);
    cJSON_Delete(j);
    return out;
}

// One "OPConsumerProCmd" the device received.
struct Cmd {
    std::string cmd, arg1, arg2;
    bool operator==(const Cmd& o) const { return cmd == o.cmd && arg1 == o.arg1 && arg2 == o.arg2; }
};
// GoogleTest uses this operator to print commands when a comparison fails.
std::ostream& operator<<(std::ostream& o, const Cmd& c) {
    return o << c.cmd << "(" << c.arg1 << "," << c.arg2 << ")";
}

// Fixture for the screen tests. The screen talks to the emulated device through the SDK, and the
// tests drive it by taps found through the probe, then compare the screen with the device's
// request log and accessory table. Time on the main loop stands still unless a test or Until()
// moves it.
class RemoteTest : public SmartScreenTest {
protected:
    void SetUp() override {
        SmartScreenTest::SetUp();
        // Without the list every control is hidden, so it has to be in place before a screen is
        // opened.
        UseFixtureList(true);
    }
    // The emulated device is a socket whatever the kind. The kind changes what the app takes the
    // device for, and with it the rows and the pairing rule.
    void StartSocket(int kind = 1) {
        StartAccessory(AccessorySim::Kind::kSocket);
        LoginShowControl::getInstance().setLoginDeviceType(kind);
    }
    void TearDown() override {
        // Five seconds of manual time let pending timers and answers run out while the screen and
        // the device still exist.
        main.Clock().Advance(5000);
        main.RunUntilIdle();
        while (auto a = platform::TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        // The screen is taken down before the fixture gives up its reference, and before the base
        // class tears down its own part.
        if (remote && remote->PresentingViewController()) remote->DismissViewController(false);
        remote.reset();
        // The maker installed by the sports camera test captures a local variable of that test by
        // reference, so it must not outlive the test.
        ScreenMaker::Install("CustomRemoteViewController", nullptr);
        SmartScreenTest::TearDown();
        media.reset();
        sports.reset();
        UIControlFromGeneral::getInstance().ResetForTests();
    }
    // Runs the main loop, moving the clock on while nothing is left to do.
    bool Until(const std::function<bool()>& pred) {
        // Up to 300 rounds of 100 each move the manual clock by at most 30000, thirty seconds. The
        // clock moves only after a round in which the condition did not come true, so a quick
        // answer costs no manual time.
        for (int i = 0; i < 300; i++) {
            if (main.RunUntil(pred, 100)) return true;
            main.Clock().Advance(100);
        }
        // The clock has moved once more since the last check, so the condition gets a final look.
        return pred();
    }
    size_t Count(int msgId) {
        size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise. The log is not cleared here, so the
        // count covers all requests since the emulator started; tests compare it with an earlier
        // count.
        for (auto& rec : emu->Requests()) n += rec.packet.msgId == msgId;
        return n;
    }
    // Opens the screen and waits for its reads to be answered.
    void Open() {
        remote = std::make_shared<RC>();
        ASSERT_TRUE(root->PresentViewController(remote, false));
        // The receiver settings and the accessory list are read for each kind here; a sports
        // camera has a third read, System.ManageRemote.
        const size_t reads = P().Kind() == DeviceKind::kSportsCamera ? 3 : 2;
        // The log shows that the requests arrived, not that their answers have reached the screen,
        // hence the two further waits below.
        ASSERT_TRUE(Until([&] { return Count(DEVPTL_CONFIG_GET_REQ) >= reads; }));
        // The receiver's answer places the overlay (or shows its error).
        ASSERT_TRUE(Until([&] { return P().Overlay() || platform::TopAlert(); }));
        ASSERT_TRUE(Settled());
    }
    // No request of the screen is left unanswered.
    bool Settled() {
        // The state is judged by the progress display: it is gone, or an alert has come up. The
        // alert has to count too, or a test with a failing read would wait until the rounds run
        // out.
        return Until([&] {
            main.RunUntilIdle();
            return !platform::ProgressHud::Shared().IsVisible() || platform::TopAlert();
        });
    }
    std::vector<Cmd> Commands() {
        std::vector<Cmd> out;
        for (auto& rec : emu->Requests()) {
            // The device's log holds all requests, so those with another message id are passed
            // over.
            if (rec.packet.msgId != RC::kCommandId) continue;
            cJSON* j = cJSON_Parse(rec.packet.Text().c_str());
            const cJSON* op = cJSON_GetObjectItemCaseSensitive(j, "OPConsumerProCmd");
            auto s = [&](const char* k) {
                const cJSON* v = cJSON_GetObjectItemCaseSensitive(op, k);
                // A missing or non-text member is recorded as "?", which keeps it apart from an
                // argument sent as an empty string. cJSON accepts a null object here, so a body
                // that doesn't parse gives three question marks.
                return std::string(cJSON_IsString(v) ? v->valuestring : "?");
            };
            out.push_back({s("Cmd"), s("Arg1"), s("Arg2")});
            cJSON_Delete(j);
        }
        return out;
    }
    // Whole packets are returned, in the order they arrived, so that a test can compare both the
    // number of writes and their exact bodies.
    std::vector<devemu::Packet> Writes() {
        std::vector<devemu::Packet> out;
        for (auto& rec : emu->Requests())
            if (rec.packet.msgId == DEVPTL_CONFIG_SET_REQ) out.push_back(rec.packet);
        return out;
    }
    std::vector<std::string> ReadNames() {
        std::vector<std::string> out;
        for (auto& s : ConfigRequests())
            if (s.msgId == DEVPTL_CONFIG_GET_REQ) out.push_back(s.name);
        return out;
    }
    bool WaitCommands(size_t n) {
        // The number is a total since the emulator started. A caller that has already sent
        // commands must add the old count, as in sent + 1.
        return Until([&] { return Commands().size() >= n; });
    }
    // The device's answer to the last command reached the screen.
    bool CommandAnswered() {
        return Until([&] {
            for (auto& rec : emu->Requests()) (void)rec;
            return !platform::ProgressHud::Shared().IsVisible() || platform::TopAlert() != nullptr;
        });
    }
    // Closes every alert with its "OK" (or its cancel button).
    void CloseAlerts() {
        // Closing one alert may uncover or raise another, so the loop looks again, five times at
        // most.
        for (int i = 0; i < 5; i++) {
            auto a = platform::TopAlert();
            if (!a) return;
            // The cancel button is the fallback for alerts without a button titled "OK" in the
            // current language.
            int ok = a->CancelButtonIndex();
            for (int b = 0; b < a->ButtonCount(); b++)
                if (a->ButtonTitle(b) == GUI::GUI_TS("OK")) ok = b;
            a->PressButton(ok);
            // A second of manual time lets whatever the press has put on the clock run before the
            // next look.
            main.Clock().Advance(1000);
            main.RunUntilIdle();
        }
    }
    std::string TopAlertTitle() {
        auto a = platform::TopAlert();
        return a ? a->Title() : "";
    }
    RemoteControlProbe P() const { return RemoteControlProbe(*remote); }
    // A tap on the switch |s| the probe named, found in the screen.
    void Toggle(const platform::Switch* s) {
        ASSERT_TRUE(s);
        // The probe gives a const pointer, which serves to name the switch. The tap goes to the
        // object found in the screen's own views, so a switch that isn't on the screen fails the
        // test instead of being flipped.
        auto* sw = screen_kit::Find<platform::Switch>(*remote, *s);
        ASSERT_TRUE(sw);
        sw->Tap({1, 1});
    }
    // The pairing button pressed (covered or not, as the screen leaves it).
    void PressAdd() {
        ASSERT_TRUE(P().AddButton());
        ASSERT_TRUE(screen_kit::Press(*remote, *P().AddButton()));
    }
    // The accessory list as it is in the screen.
    platform::TableView& Detail() {
        auto* t = screen_kit::Find<platform::TableView>(*remote, P().DetailTable());
        EXPECT_TRUE(t);
        return *t;
    }
    // Presses "OK" on the rename alert with |text|.
    void Rename(int row, const std::string& text) {
        // Selecting a row is what opens the rename alert.
        ASSERT_TRUE(screen_kit::SelectRow(*remote, P().DetailTable(), row));
        auto a = platform::TopAlert();
        ASSERT_TRUE(a);
        // The tag is checked before typing, so the text can't end up in an error alert that
        // happens to be on top.
        ASSERT_EQ(a->Tag(), RC::kRenameAlertTag);
        a->SetTextFieldText(text);
        a->PressButton(1);
    }
    // Pairs one accessory and waits for it to be listed.
    void PairOne() {
        const size_t before = P().Accessories().size();
        PressAdd();
        ASSERT_TRUE(Until([&] { return P().Accessories().size() == before + 1; }));
    }

    // Made by Open() and released in TearDown(). Helpers that go through P() need it to be set.
    std::shared_ptr<RC> remote;
    // These two stay null except in the sports camera test, which builds its own device.
    std::unique_ptr<devemu::MediaSim> media;
    std::unique_ptr<devemu::SportsSim> sports;
};

TEST_F(RemoteTest, OpeningReadsTheReceiverAndTheListAndShowsThePositionalRows) {
    StartSocket();
    // The accessory is paired before the screen opens, so it is already in the answer to the first
    // list read.
    sim->AddAccessory("11", "Door");
    Open();
    std::vector<std::string> reads = ReadNames();
    // Sorted because the test asks which reads were sent, not in which order.
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, (std::vector<std::string>{"Consumer.AddedAlarmDev", "Consumer.CommDevCfg"}));
    // Four rows for this kind, with pairing as the last, at index 3.
    ASSERT_EQ(P().Table().NumberOfRows(0), 4);
    EXPECT_EQ(remote->PairingRow(), 3);
    EXPECT_TRUE(P().EnableSwitch() && P().EnableSwitch()->On());
    EXPECT_TRUE(P().AudioSwitch() && !P().AudioSwitch()->On());
    // The list has no Remote_control_make row for this kind, so that switch is not created, while
    // the receiver and key sound switches show the device's values.
    EXPECT_FALSE(P().MakeSwitch());
    EXPECT_FALSE(remote->Locked());
    EXPECT_EQ(P().Accessories(), (std::vector<std::string>{"Door"}));
    EXPECT_EQ(P().AccessoryIds(), (std::vector<std::string>{"11"}));
    // With one accessory listed the pairing row is 75 high.
    EXPECT_EQ(P().Table().RectForRow({0, 3}).height, 40 + 35);
    EXPECT_EQ(P().AddImage()->Image(), "remote_add.png");
}

TEST_F(RemoteTest, SwitchWritesGoUnderTheResultNameAndARefusalTurnsTheSwitchBack) {
    StartSocket();
    Open();
    // The key sound on: both switches as they stand.
    Toggle(P().AudioSwitch());
    ASSERT_TRUE(Until([&] { return Writes().size() == 1; }));
    ASSERT_TRUE(Settled());
    auto w = Writes();
    // One write carries both settings, so flipping the key sound also sends the receiver's present
    // state, here still true.
    const std::string expect =
        R"({"Name":"Consumer.CommDevCfg","Consumer.CommDevCfg":{"CheckQ9Remote":true,"KeyAudioTip":true}})";
    EXPECT_EQ(Canon(w[0].Text()), expect);
    // The device logs a write before it applies it: wait for it to hold.
    std::string stored;
    const std::string applied = R"({"CheckQ9Remote":true,"KeyAudioTip":true})";
    // The result of the wait is ignored on purpose of the next check: on a timeout the comparison
    // below fails and prints what the device really holds.
    Until([&] { return emu->GetConfig("Consumer.CommDevCfg", &stored) && stored == applied; });
    EXPECT_EQ(stored, applied);

    // The receiver off locks the pairing row before the device answers.
    Toggle(P().EnableSwitch());
    // The main loop has not run since the tap, so the lock can't have come from an answer.
    EXPECT_TRUE(remote->Locked());
    EXPECT_EQ(P().AddImage()->Image(), "remote_unadd.png");
    ASSERT_TRUE(Until([&] { return Writes().size() == 2; }));
    // The accepted answer has time to arrive here and must leave the lock and the switch as they
    // are.
    main.Clock().Advance(1000);
    main.RunUntilIdle();
    EXPECT_TRUE(remote->Locked());
    EXPECT_FALSE(P().EnableSwitch()->On());
    // The press reaches the screen but must not become a command while the receiver is off.
    PressAdd();
    main.RunUntilIdle();
    EXPECT_TRUE(Commands().empty()) << "pairing is locked";

    // Refused: the switch goes back to what the device holds.
    sim->SetFailure("Consumer.CommDevCfg", AccessorySim::Fail::kRet, 102);
    Toggle(P().EnableSwitch());
    // The switch and the lock change at once, before the device has spoken. The refusal then
    // undoes both: the switch returns to off, which is what the device still holds, and the
    // pairing row is locked again.
    EXPECT_TRUE(P().EnableSwitch()->On());
    EXPECT_FALSE(remote->Locked());
    ASSERT_TRUE(Until([&] { return !P().EnableSwitch()->On(); }));
    EXPECT_TRUE(remote->Locked());
    EXPECT_FALSE(platform::TopAlert()) << "a refused write shows nothing";
}

// Against the device: 100 lists the new accessory; a refusal reaches the
// screen as an error code without the reply (this SDK keeps a refused
// command's text to itself), shown with its code.
TEST_F(RemoteTest, PairingAgainstTheDevice) {
    StartSocket();
    Open();
    // The 100 at the end follows four refusals and shows that none of them keeps a later pairing
    // from working.
    for (int ret : {100, 108, 112, 140, 150, 100}) {
        sim->SetPairing(ret, 0);
        // Both counts are taken before the press, as the log and the device's table grow over the
        // rounds.
        const size_t sent = Commands().size(), listed = sim->Accessories().size();
        PressAdd();
        EXPECT_TRUE(platform::ProgressHud::Shared().IsVisible());
        EXPECT_EQ(platform::ProgressHud::Shared().Status(), GUI::GUI_TS("press_remotecontrol"));
        // No mask, so the rest of the screen stays usable while the user is asked to press the
        // remote; the back button relies on this in a later test.
        EXPECT_EQ(platform::ProgressHud::Shared().Mask(), platform::HudMask::None);
        ASSERT_TRUE(WaitCommands(sent + 1));
        EXPECT_EQ(Commands().back(), (Cmd{"StartAddDev", "q9Remote", ""}));
        // A refusal must leave the list as it was. The first round takes it from 0 to 1, the four
        // refusals keep it at 1, and the last round makes it 2.
        const size_t want = listed + (ret == 100 ? 1 : 0);
        // The command is in the log before its answer is handled, so the wait covers all the
        // effects together: the display gone, the list at its expected length and, for a refusal,
        // the alert up.
        ASSERT_TRUE(Until([&] {
            return !platform::ProgressHud::Shared().IsVisible() && P().Accessories().size() == want &&
                   (ret == 100 || platform::TopAlert());
        })) << ret;
        EXPECT_EQ(sim->Accessories().size(), want) << ret;
        if (ret == 100) {
            EXPECT_FALSE(platform::TopAlert());
        } else {
            EXPECT_EQ(TopAlertTitle(), GUI::GUI_TS("Error_Prompt")) << ret;
            // An alert left open would satisfy the wait of the next refusal before its own answer
            // came, and would fail the check after a 100.
            CloseAlerts();
        }
    }
}

// The reply's Ret decides when the answer carries one.
TEST_F(RemoteTest, PairingRetTable) {
    StartSocket();
    Open();
    struct Case {
        int param1;
        const char* data;
        int tag;          // of the alert shown, 0: none
        const char* key;  // its title
        bool reread;
    };
    // The result code in param1 gives way to a readable Ret: -10005 with Ret 108 shows the timeout
    // alert, while -10005 with no reply or with broken text falls back to the general error. Ret
    // 112 and 607 share one alert. A tag of -1 means that an alert is expected but its tag is not
    // compared.
    const Case cases[] = {
        {1, R"({"Name":"OPConsumerProCmd","Ret":100})", 0, nullptr, true},
        {-10005, R"({"Name":"OPConsumerProCmd","Ret":108})", RC::kTimeoutAlertTag, "Matching the timeout",
         false},
        {-400016, R"({"Ret":112})", RC::kExistsAlertTag, "The remote control already exists", false},
        {EE_FAILED, R"({"Ret":140})", RC::kPairErrorAlertTag, "Pair_Error", false},
        {EE_FAILED, R"({"Ret":607})", RC::kExistsAlertTag, "The remote control already exists", false},
        {-10005, nullptr, -1, "Error_Prompt", false},
        {-10005, "not json", -1, "Error_Prompt", false},
    };
    for (const Case& c : cases) {
        // No pairing has been started, so the display is put up by hand to show that each answer
        // takes it down.
        platform::ProgressHud::Shared().Show(GUI::GUI_TS("press_remotecontrol"));
        const size_t reads = Count(DEVPTL_CONFIG_GET_REQ);
        SWndMsg m{-1, 5131, c.param1, 0, RC::kCommandId, "StartAddDev", c.data, 0, nullptr};
        // The answer is handed straight to the screen, because a refusal through the SDK arrives
        // without its text and so could not reach these cases.
        remote->OnKivSDKResult(&m);
        EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible()) << c.param1;
        if (c.tag == 0) {
            EXPECT_FALSE(platform::TopAlert());
        } else {
            ASSERT_TRUE(platform::TopAlert()) << c.param1;
            EXPECT_EQ(TopAlertTitle(), GUI::GUI_TS(c.key));
            if (c.tag > 0) {
                EXPECT_EQ(platform::TopAlert()->Tag(), c.tag);
            }
        }
        if (c.reread) {
            // A successful pairing reads the list again instead of adding an entry by itself.
            EXPECT_TRUE(Until([&] { return Count(DEVPTL_CONFIG_GET_REQ) == reads + 1; }));
        }
        CloseAlerts();
        main.RunUntilIdle();
        // Counted again once the alerts are closed, so a read set off by closing one, or a second
        // read after a success, would be noticed.
        EXPECT_EQ(Count(DEVPTL_CONFIG_GET_REQ), reads + (c.reread ? 1 : 0));
    }
    // Another command's answer, or one with another protocol id, is not a pairing answer.
    SWndMsg other{-1, 5131, 1, 0, 1450, "StartAddDev", R"({"Ret":108})", 0, nullptr};
    remote->OnKivSDKResult(&other);
    EXPECT_FALSE(platform::TopAlert());
}

TEST_F(RemoteTest, APairingTheSdkGivesUpOnShowsTheErrorWithItsCode) {
    support::ClockSpeed fast(20);
    StartSocket();
    Open();
    // No pairing result is set up here, so the test waits for the alert that ends the attempt
    // instead of for a longer list.
    sim->SetPairing(-1, 0);
    PressAdd();
    ASSERT_TRUE(Until([&] { return platform::TopAlert() != nullptr; }));
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    EXPECT_EQ(TopAlertTitle(), GUI::GUI_TS("Error_Prompt"));
}

TEST_F(RemoteTest, RenameSendsTenCharactersRefusesElevenAndStopsOnEmpty) {
    StartSocket();
    sim->AddAccessory("7", "Remote 7");
    Open();
    // Ten characters of three bytes each go out; the device holds them.
    const std::string ten = "\xE9\x97\xA8\xE5\x89\x8D\"a\\b<i>!";  // 门前"a\b<i>!
    // Two characters of three bytes and eight of one byte make 14 bytes. The name passes because
    // the limit counts characters; a limit of ten bytes would refuse it.
    ASSERT_EQ(platform::CharCount(ten), 10u);
    Rename(0, ten);
    ASSERT_TRUE(WaitCommands(1));
    // The command names the accessory by its id, 7, not by its row, and the name arrives with its
    // quote, backslash and angle brackets intact.
    EXPECT_EQ(Commands()[0], (Cmd{"ChangeDevName", "7", ten}));
    EXPECT_EQ(P().Accessories()[0], ten) << "shown at once";
    ASSERT_TRUE(Until([&] { return sim->Accessories()[0].second == ten; }));

    // One character more makes eleven, which the screen turns down itself with a short error
    // display.
    Rename(0, ten + "x");
    EXPECT_TRUE(platform::ProgressHud::Shared().IsVisible());
    EXPECT_EQ(platform::ProgressHud::Shared().GetKind(), platform::HudKind::Error);
    EXPECT_EQ(platform::ProgressHud::Shared().Status(), GUI::GUI_TS("character is too long"));
    // One millisecond past the second, so the timer that hides the display is due.
    main.Clock().Advance(1001);
    main.RunUntilIdle();
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible()) << "for one second";

    // An empty name is not sent as a rename; what goes out is StopAddDev with two empty arguments.
    Rename(0, "");
    ASSERT_TRUE(WaitCommands(2));
    main.RunUntilIdle();
    // The full log is compared: two commands in all, which also proves that the name of eleven
    // characters was not sent.
    EXPECT_EQ(Commands(), (std::vector<Cmd>{{"ChangeDevName", "7", ten}, {"StopAddDev", "", ""}}));
}

TEST_F(RemoteTest, AFailedRenameShowsTheErrorAndTheDevicesNameComesBack) {
    StartSocket();
    sim->AddAccessory("7", "Porch");
    Open();
    // This failure is set by the command's name, so the configuration reads still succeed and can
    // bring the old name back.
    sim->SetFailure("ChangeDevName", AccessorySim::Fail::kRet, 102);
    const size_t reads = Count(DEVPTL_CONFIG_GET_REQ);
    Rename(0, "Garden");
    // The new name is shown before the device answers, so a refusal needs a correction.
    EXPECT_EQ(P().Accessories()[0], "Garden");
    // The refusal both raises the alert and starts a new read of the list; the old name returns
    // with that read's answer.
    ASSERT_TRUE(Until([&] { return platform::TopAlert() && Count(DEVPTL_CONFIG_GET_REQ) > reads; }));
    EXPECT_EQ(TopAlertTitle(), GUI::GUI_TS("Error_Prompt"));
    ASSERT_TRUE(Until([&] { return P().Accessories()[0] == "Porch"; }));
}

TEST_F(RemoteTest, DeleteBySwipeAndByLongPressOnlyInsideARow) {
    StartSocket();
    sim->AddAccessory("1", "A");
    sim->AddAccessory("2", "B");
    sim->AddAccessory("3", "C");
    Open();
    ASSERT_EQ(P().Accessories().size(), 3u);
    // Swipe on B.
    ASSERT_TRUE(Detail().SwipeDelete({0, 1}));
    EXPECT_EQ(platform::ProgressHud::Shared().Mask(), platform::HudMask::Clear);
    // B leaves the screen at once. The wait below then covers the device's own table and the end
    // of the progress display.
    EXPECT_EQ(P().Accessories(), (std::vector<std::string>{"A", "C"}));
    ASSERT_TRUE(Until([&] {
        return P().Accessories().size() == 2 && sim->Accessories().size() == 2 &&
               !platform::ProgressHud::Shared().IsVisible();
    }));
    // A long press below the last row, then "OK": nothing goes out.
    const platform::Rect last = P().DetailTable().RectForRow({0, 1});
    // (The list ends with its last row, so no finger reaches that point.)
    remote->longPressToDo({5, last.y + last.height + 2});
    ASSERT_TRUE(platform::TopAlert());
    EXPECT_EQ(platform::TopAlert()->Tag(), RC::kDeleteAlertTag);
    platform::TopAlert()->PressButton(1);
    main.RunUntilIdle();
    // The one command is the earlier swipe, so confirming outside any row has sent nothing.
    EXPECT_EQ(Commands().size(), 1u);
    // A long press on C, then "OK".
    ASSERT_TRUE(screen_kit::LongPress(*remote, P().DetailTable(), {5, last.y + 3}));
    platform::TopAlert()->PressButton(1);
    ASSERT_TRUE(Until([&] { return sim->Accessories().size() == 1 && P().Accessories().size() == 1; }));
    // The ids go out, not the row numbers: C is deleted as 3 although it stood in row 1.
    EXPECT_EQ(Commands(), (std::vector<Cmd>{{"DeleteDev", "2", ""}, {"DeleteDev", "3", ""}}));
    EXPECT_EQ(P().Accessories(), (std::vector<std::string>{"A"}));
}

TEST_F(RemoteTest, AFailedReadIsShownAndLeavingDropsThePairingPrompt) {
    StartSocket();
    sim->SetFailure("Consumer.CommDevCfg", AccessorySim::Fail::kRet, 102);
    // The failure is set before opening, so the receiver's settings don't arrive and Open() goes
    // on because of the alert, without an overlay.
    Open();
    EXPECT_EQ(TopAlertTitle(), GUI::GUI_TS("Error_Prompt"));
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    CloseAlerts();
    // Nothing read, nothing locked: the overlay comes with the first state.
    EXPECT_FALSE(remote->Locked());
    // The long delay keeps the pairing answer outstanding while the screen is left.
    sim->SetPairing(100, 60000);
    PressAdd();
    EXPECT_EQ(platform::ProgressHud::Shared().Status(), GUI::GUI_TS("press_remotecontrol"));
    ASSERT_TRUE(screen_kit::Press(*remote, P().BackButton()));
    // The display is shared by the whole app, so the screen has to take its prompt down on
    // leaving, or it would stay over the next screen.
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    main.Clock().Advance(1000);
    main.RunUntilIdle();
    EXPECT_EQ(root->PresentedViewController(), nullptr);
}

TEST_F(RemoteTest, AFisheyeBulbRefusesPairing) {
    StartSocket(DeviceKind::kFisheyeBulb);
    Open();
    PressAdd();
    // The alert is there straight after the press, before the main loop runs: the kind alone
    // decides, and the device is not asked.
    ASSERT_TRUE(platform::TopAlert());
    EXPECT_EQ(TopAlertTitle(), GUI::GUI_TS("Not_Support_Remotecontrol"));
    main.RunUntilIdle();
    EXPECT_TRUE(Commands().empty());
}

TEST_F(RemoteTest, SportsCameraRowsByTitleAndItsRemoteFunction) {
    Start();
    // A fatal assertion inside a helper returns from that helper alone, so the test has to stop
    // itself.
    ASSERT_FALSE(HasFatalFailure());
    LoginShowControl::ResetForTests();
    LoginShowControl::getInstance().setLoginDeviceType(DeviceKind::kSportsCamera);
    devemu::Options o;
    // Port 0 lets the system choose a free port, which is read back below when the device is
    // added.
    o.port = 0;
    emu = std::make_unique<devemu::DevEmu>(o);
    media = std::make_unique<devemu::MediaSim>(*emu);
    // Both simulations are attached before the emulator starts, so they are in place for its first
    // request.
    sports = std::make_unique<devemu::SportsSim>(*emu, *media);
    ASSERT_TRUE(emu->Start());
    ASSERT_EQ(KIV_SysInitAsLocal(dir.File("LocailDeviceInfo.txt").c_str()), 0);
    {
        WndScope w(KIV_RegWnd(&r));
        SDBDeviceInfo d{};
        snprintf(d.Devmac, sizeof d.Devmac, "%s", kAddr);
        snprintf(d.loginName, sizeof d.loginName, "admin");
        d.nPort = emu->Port();
        ASSERT_EQ(KIV_SysAdd_Device(w.get(), &d, "", "", 1), 0);
        // The device has to be known to the SDK before the screen sends its reads, so the test
        // waits for the result of adding it.
        ASSERT_TRUE(RunUntilResult(r, 5004, 1));
    }
    shared.serial = kAddr;
    SetAppShared(&shared);
    window = std::make_shared<platform::Window>(
        platform::Rect{0, 0, platform::kScreenWidth, platform::kScreenHeight});
    root = std::make_shared<platform::ViewController>();
    window->SetRootViewController(root);
    window->MakeKeyAndVisible();
    // The switches are given as the numbers 0 and 1, not as true and false; the screen must read
    // them as off and on.
    emu->SetConfig("Consumer.CommDevCfg", R"({"CheckQ9Remote":0,"KeyAudioTip":1})");
    bool customOpened = false;
    // Stands in for the custom-key screen and records that it was asked for.
    ScreenMaker::Install("CustomRemoteViewController", [&] {
        customOpened = true;
        return std::make_shared<platform::ViewController>();
    });
    Open();
    // The function's read is answered last.
    ASSERT_TRUE(Until([&] { return P().MakeSwitch() && P().MakeSwitch()->On(); }));
    const std::vector<std::string> reads = ReadNames();
    EXPECT_NE(std::find(reads.begin(), reads.end(), "System.ManageRemote"), reads.end());
    // This kind has five rows, so pairing moves to index 4. That is why the screen has to find
    // rows by title and not by a fixed position.
    ASSERT_EQ(P().Table().NumberOfRows(0), 5);
    EXPECT_EQ(remote->PairingRow(), 4);
    // There is no key sound row for this kind, which matters for the receiver write further down.
    EXPECT_FALSE(P().AudioSwitch());
    ASSERT_TRUE(P().MakeSwitch() && P().EnableSwitch());
    // Remote function on, receiver off: covered below row 3.
    EXPECT_TRUE(P().MakeSwitch()->On());
    EXPECT_FALSE(P().EnableSwitch()->On());
    EXPECT_TRUE(remote->Locked());
    const platform::Rect row3 = P().Table().RectForRow({0, 3});
    // The overlay starts at the bottom edge of row 3, so it covers the pairing row, index 4, and
    // leaves the receiver switch within reach.
    EXPECT_DOUBLE_EQ(P().Overlay()->Frame().y, row3.y + row3.height);

    // The function off: one write with the low-power mode off; covered below row 2.
    Toggle(P().MakeSwitch());
    ASSERT_TRUE(Until([&] { return Writes().size() == 1; }));
    EXPECT_EQ(
        Canon(Writes()[0].Text()),
        R"({"Name":"System.ManageRemote","System.ManageRemote":{"LowpowerEnable":false,"RemoteEnable":false}})");
    // The overlay moves when the device accepted the write.
    const platform::Rect row2 = P().Table().RectForRow({0, 2});
    // With the function off the overlay starts one row higher and covers the receiver row as well.
    // The wait is needed because it moves on the answer, and the small tolerance allows for
    // rounding in the sum.
    EXPECT_TRUE(Until([&] { return std::abs(P().Overlay()->Frame().y - (row2.y + row2.height)) < 1e-6; }));
    EXPECT_TRUE(remote->Locked());
    // Both on: uncovered; the receiver write carries the key sound off.
    Toggle(P().MakeSwitch());
    Toggle(P().EnableSwitch());
    // The total includes the earlier write: index 0 is the function off, 1 the function on, 2 the
    // receiver on.
    ASSERT_TRUE(Until([&] { return Writes().size() == 3; }));
    ASSERT_TRUE(Until([&] { return !remote->Locked(); }));
    // The device held KeyAudioTip as 1, yet false is sent: the value comes from the key sound
    // switch, and this kind has none.
    EXPECT_EQ(
        Canon(Writes()[2].Text()),
        R"({"Name":"Consumer.CommDevCfg","Consumer.CommDevCfg":{"CheckQ9Remote":true,"KeyAudioTip":false}})");
    EXPECT_EQ(
        Canon(Writes()[1].Text()),
        R"({"Name":"System.ManageRemote","System.ManageRemote":{"LowpowerEnable":false,"RemoteEnable":true}})");

    // The custom-key row opens its screen.
    ASSERT_TRUE(screen_kit::SelectRow(*remote, P().Table(), 2));
    EXPECT_TRUE(customOpened);
}

}  // namespace
