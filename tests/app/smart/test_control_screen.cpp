// The control screen with the real SDK against devemu as a smart socket or
// bulb socket, on a manual clock: the start reads and their order, the
// accessory clock after a hotspot login, the authority reply and its
// bounded retry, the panels' tagged views, the recording counter at
// dismissal. Assertions read what the device received.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <map>

#include "SmartFixture.h"

// Drives the control screen from its opening to its dismissal and checks both the config requests
// the emulated accessory logged and the state the probe P() reads back. A test starts an
// accessory, opens the screen with a device type, runs the loop until a condition holds, and then
// compares. A request in the log proves only that the device received it, so tests that depend on
// the answer also wait for Captured() to leave -1 or for the progress indicator to go. Retries
// need the manual clock to be advanced by hand, and only after the failed answer has come in.
BRINDLE_PRIVATE_NETNS();

using namespace smart_test;
using devemu::AccessorySim;

namespace {

// The pager's pages are one screen width each, so page n, counted from 0, starts at x = n * W.
const double W = platform::kScreenWidth;

// Counts the view itself and its whole subtree, so a tag used twice shows up as 2, which a lookup
// by tag would not reveal.
int Count(platform::View& v, int tag) {
    int n = v.Tag() == tag;
    for (auto& s : v.Subviews()) n += Count(*s, tag);
    return n;
}

TEST_F(SmartScreenTest, StartReadsGoOutInOrderAndAnAuthorityReplyNarrowsThePanel) {
    StartAccessory(AccessorySim::Kind::kSocket);
    // An ASSERT that fails inside StartAccessory returns only from that helper, so the test has to
    // stop itself here.
    if (HasFatalFailure()) return;
    LoginShowControl::getInstance().setLoginType(0);
    Open(1, /*needSetTime=*/true);  // not a hotspot login: no clock
    ASSERT_TRUE(RunUntilRequests(4));
    // Four requests received does not mean four answers handled. Captured() stays -1 until an
    // authority answer is taken, and the panel checks below depend on that answer.
    ASSERT_TRUE(main.RunUntil([&] { return P().Captured() != -1; }, 30000));
    std::vector<std::string> names;
    for (auto& s : ConfigRequests()) {
        EXPECT_EQ(s.msgId, DEVPTL_CONFIG_GET_REQ) << s.name;
        names.push_back(s.name);
    }
    // The whole list is compared, so an extra request, such as a clock write, fails here as well
    // as a wrong order.
    EXPECT_EQ(names, (std::vector<std::string>{"OPPowerSocketGet", "PowerSocket.AutoSwitch",
                                               "PowerSocket.Authority", "PowerSocket.DelaySwitch"}));
    // The opener's wish for a clock is still pending because the login type kept it from being
    // carried out; after a hotspot login it reads false.
    EXPECT_TRUE(P().NeedsClock());
    EXPECT_EQ(P().Ability(), 1);
    EXPECT_EQ(P().Captured(), 1);
    // The camera page starts at 4 * W, so a content width of 4 * W leaves pages 0 to 3 and puts it
    // out of reach.
    EXPECT_EQ(P().Pager()->ContentSize().width, 4 * W);
    EXPECT_TRUE(P().CameraArrow()->Hidden());
    EXPECT_TRUE(P().CameraName()->Hidden());
    EXPECT_TRUE(P().Jump(7)->Hidden());
    EXPECT_FALSE(P().Jump(5)->Hidden());
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    EXPECT_EQ(LoginShowControl::getInstance().getSocketType(), 1);

    // Answers the screen does not own change nothing: a read of another name
    // whose object names the authority, and an accepted write of the
    // authority, asked through the SDK on the screen's handle. A countdown
    // read asked after them comes back after them.
    ASSERT_TRUE(
        main.RunUntil([&] { return P().DelayReply(1).type() == platform::PValue::Type::Dict; }, 30000));
    // Ability is 1 at this point while both decoys below carry 0, so taking either of them would
    // show.
    const int before = P().Ability();
    emu->SetConfig("PowerSocket.Other", R"({"PowerSocket.Authority": {"Ability": 0}})");
    // PeriodOn 7 marks this countdown answer, so that it can be told from the one read at opening.
    emu->SetConfig("PowerSocket.DelaySwitch", R"({"Mode": 0, "Enable": 0, "PeriodOff": 0, "PeriodOn": 7})");
    const std::string serial = P().Serial();
    const std::string refusal =
        R"({"Name": "PowerSocket.Authority", "PowerSocket.Authority": {"Ability": 0}})";
    KIV_DevGetConfigJson(screen->MsgHandle(), serial.c_str(), "PowerSocket.Other", 4096, -1, 15000, 0);
    KIV_DevSetConfigJson(screen->MsgHandle(), serial.c_str(), "PowerSocket.Authority", refusal.c_str(),
                         static_cast<int>(refusal.size()), -1, 15000, 0);
    KIV_DevGetConfigJson(screen->MsgHandle(), serial.c_str(), "PowerSocket.DelaySwitch", 4096, -2, 15000, 0);
    // Waiting for any countdown reply would end at once, since the opening read already left one;
    // only the 7 shows that the later answer was handled.
    ASSERT_TRUE(main.RunUntil(
        [&] {
            const platform::PValue* d = P().DelayReply(1).Find("PowerSocket.DelaySwitch");
            return d && d->Find("PeriodOn") && d->Find("PeriodOn")->AsInt() == 7;
        },
        30000));
    EXPECT_EQ(P().Ability(), before);
}

TEST_F(SmartScreenTest, AHotspotLoginSetsTheAccessoryClockOnceRightAfterTheStateRead) {
    StartAccessory(AccessorySim::Kind::kBulb);
    if (HasFatalFailure()) return;
    LoginShowControl::getInstance().setLoginType(1);
    struct Case {
        const char* zone;
        int minutes;
    } cases[] = {{"GMT+8", -480}, {"GMT-3", 180}, {"GMT", 0}, {"GMT+5:30", -330}};
    // The expected minutes have the opposite sign to the zone: GMT+5:30 is 5 * 60 + 30 = 330,
    // written as -330.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        platform::SetTimeZoneAbbreviationForTests(c.zone);
        // The log has to start empty in each round, because the bodies are picked below by
        // position: 1 is the zone write and 2 the time write.
        emu->ClearRequests();
        Open(3, true);
        // The four opening reads plus the two clock writes.
        ASSERT_TRUE(RunUntilRequests(6));
        EXPECT_FALSE(P().NeedsClock());
        auto seen = ConfigRequests();
        std::vector<std::string> names;
        for (auto& s : seen) names.push_back(s.name);
        EXPECT_EQ(names, (std::vector<std::string>{"OPPowerSocketGet", "System.TimeZone", "System.Time",
                                                   "PowerSocket.AutoSwitch", "PowerSocket.Authority",
                                                   "PowerSocket.DelaySwitch"}));
        const int64_t s = platform::WallMs() / 1000;  // the manual clock stands still
        cJSON* zone = cJSON_Parse(seen[1].body.c_str());
        cJSON* time = cJSON_Parse(seen[2].body.c_str());
        const cJSON* zoneObj = cJSON_GetObjectItemCaseSensitive(zone, "System.TimeZone");
        EXPECT_EQ(seen[1].msgId, DEVPTL_CONFIG_SET_REQ);
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(zoneObj, "FirstUserTimeZone")->valueint, c.minutes);
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(zoneObj, "timeMin")->valueint, 0);
        // The accessory is sent local time as seconds: for GMT+8 the expected value is s + 28800,
        // for GMT-3 it is s - 10800. The number is read as a double because cJSON's valueint is
        // only an int.
        EXPECT_EQ(static_cast<int64_t>(cJSON_GetObjectItemCaseSensitive(time, "System.Time")->valuedouble),
                  s - 60 * c.minutes);
        cJSON_Delete(zone);
        cJSON_Delete(time);
        ASSERT_TRUE(main.RunUntil([&] { return sim->GetClock().timeSet; }, 30000));
        EXPECT_EQ(sim->GetClock().firstUserTimeZone, c.minutes);
        // The old screen is closed and its pending work run before the next round clears the log,
        // so that late requests do not count towards the next screen.
        screen->DismissViewController(false);
        main.RunUntilIdle();
    }
    // Without the opener's flag nothing is written.
    emu->ClearRequests();
    // The login type is still 1 here, so the flag alone makes the difference.
    Open(3, false);
    ASSERT_TRUE(RunUntilRequests(4));
    // The clock writes would go out before the authority read, so once its answer is in, a count
    // of zero is meaningful.
    ASSERT_TRUE(main.RunUntil([&] { return P().Captured() != -1; }, 30000));
    EXPECT_EQ(CountOf("System.TimeZone") + CountOf("System.Time"), 0u);
}

TEST_F(SmartScreenTest, AFailedAuthorityReadIsAskedAgainAtMostOnceASecondWhileTheScreenIsOpen) {
    StartAccessory(AccessorySim::Kind::kSocket);
    if (HasFatalFailure()) return;
    // Set before opening, so that the very first read already fails.
    sim->SetFailure("PowerSocket.Authority", AccessorySim::Fail::kRet, 607);
    Open(1);
    ASSERT_TRUE(main.RunUntil([&] { return CountOf("PowerSocket.Authority") == 1; }, 30000));
    // The failed answer arrives; the next ask waits for its second.
    ASSERT_TRUE(main.RunUntil([&] { return !platform::ProgressHud::Shared().IsVisible(); }, 30000));
    main.RunUntilIdle();
    // The clock has not moved since the failure, so running the loop dry must not produce a second
    // ask.
    EXPECT_EQ(CountOf("PowerSocket.Authority"), 1u);
    EXPECT_EQ(P().Captured(), -1);
    // The wait counts from the failed answer; time advanced before that answer arrived would not
    // count towards the retry.
    main.Clock().Advance(IntelligentControlVC::kAuthorityRetryMs);
    ASSERT_TRUE(main.RunUntil([&] { return CountOf("PowerSocket.Authority") == 2; }, 30000));
    // The same request each time.
    std::vector<std::string> bodies;
    for (auto& s : ConfigRequests())
        if (s.name == "PowerSocket.Authority") bodies.push_back(s.body);
    EXPECT_EQ(bodies[0], bodies[1]);

    // The device recovers: the next answer is taken and the asking stops.
    sim->SetFailure("PowerSocket.Authority", AccessorySim::Fail::kNone);
    // 0 differs both from the untouched -1 and from the fixture's usual 1, so Captured() == 0 can
    // come only from the recovered answer.
    sim->SetMember("PowerSocket.Authority", "Ability", "0");
    main.Clock().Advance(IntelligentControlVC::kAuthorityRetryMs);
    ASSERT_TRUE(main.RunUntil([&] { return P().Captured() == 0; }, 30000));
    const size_t asked = CountOf("PowerSocket.Authority");
    // Five intervals leave room for a retry that was not stopped to show itself.
    main.Clock().Advance(5 * IntelligentControlVC::kAuthorityRetryMs);
    main.RunUntilIdle();
    EXPECT_EQ(CountOf("PowerSocket.Authority"), asked);
    EXPECT_EQ(P().Ability(), 0);
}

TEST_F(SmartScreenTest, AuthorityRetriesEndWhenTheScreenCloses) {
    StartAccessory(AccessorySim::Kind::kSocket);
    if (HasFatalFailure()) return;
    // A refusal and an unreadable answer take the same retry path, so both must stop at closing.
    for (auto fail : {AccessorySim::Fail::kRet, AccessorySim::Fail::kGarbage}) {
        emu->ClearRequests();
        sim->SetFailure("PowerSocket.Authority", fail, -1);
        Open(1);
        // The failed answer came when the indicator went.
        ASSERT_TRUE(main.RunUntil([&] { return !platform::ProgressHud::Shared().IsVisible(); }, 30000));
        main.Clock().Advance(IntelligentControlVC::kAuthorityRetryMs);
        // At least one retry must have gone out before closing, or the checks below would pass
        // without any retrying.
        ASSERT_TRUE(main.RunUntil([&] { return CountOf("PowerSocket.Authority") >= 2; }, 30000))
            << static_cast<int>(fail);
        screen->DismissViewController(false);
        main.RunUntilIdle();
        // Watches the screen without owning it, so that the end of the round can tell whether
        // something else still holds it.
        std::weak_ptr<IntelligentControlVC> weak = screen;
        const size_t asked = CountOf("PowerSocket.Authority");
        main.Clock().Advance(5 * IntelligentControlVC::kAuthorityRetryMs);
        main.RunUntilIdle();
        EXPECT_LE(CountOf("PowerSocket.Authority"), asked + 1);  // one may have been on its way
        const size_t after = CountOf("PowerSocket.Authority");
        // A second stretch of five intervals allows no further request, which tells one late
        // arrival from a retry that goes on.
        main.Clock().Advance(5 * IntelligentControlVC::kAuthorityRetryMs);
        main.RunUntilIdle();
        EXPECT_EQ(CountOf("PowerSocket.Authority"), after);
        screen.reset();
        // With the fixture's pointer dropped, a timer or callback still owning the screen would
        // keep this from expiring.
        EXPECT_TRUE(weak.expired());
    }
}

// What one accessory kind should show. Positions in addTags are page indexes, so {1, 2, 3} expects
// tag 1 on page 0, tag 2 on page 1 and tag 3 on page 2.
struct PanelCase {
    AccessorySim::Kind kind;
    int dectype;
    double pagesAfterAuthority;
    std::vector<int> dialTags, missingTags, addTags;
    int ability;
};

class PanelTest : public SmartScreenTest {
protected:
    // The layout is checked right after opening; the page count and ability only after the
    // authority answer, which can narrow the pager.
    void Check(const PanelCase& c) {
        StartAccessory(c.kind);
        if (HasFatalFailure()) return;
        Open(c.dectype);
        auto& s = Pager();
        EXPECT_EQ(s.Tag(), 10);
        EXPECT_EQ(s.Frame().y, c.dectype == 1 ? 20 : 0);
        EXPECT_TRUE(s.PagingEnabled());
        for (int tag : c.dialTags) EXPECT_EQ(Count(s, tag), 1) << tag;
        for (int tag : c.missingTags) EXPECT_EQ(Count(s, tag), 0) << tag;
        EXPECT_EQ(s.ViewWithTag(10000), P().Dial(1));
        // Tags are not closed up when a dial is absent: the bulb lacks 10001, yet its other dial
        // keeps 10002 and is still Dial(3).
        EXPECT_EQ(s.ViewWithTag(10002), P().Dial(3));
        if (c.dectype == 1) {
            EXPECT_EQ(s.ViewWithTag(10001), P().Dial(2));
            EXPECT_EQ(P().Jump(4)->Frame().height, 30);
            EXPECT_EQ(P().Jump(1)->Frame().height, 60);
            EXPECT_EQ(P().CameraPage()->Frame().x, 4 * W);  // the camera page
            // These two controls exist from the start but are not in the view tree yet.
            EXPECT_FALSE(P().ScaleButton()->Superview());
            EXPECT_FALSE(P().FullScreenBar()->Superview());
            EXPECT_TRUE(P().UploadButton()->Selected());
            EXPECT_FALSE(P().DeleteButton()->Selected());
        } else {
            // The bulb panel has no second dial at all, whereas its second task table and sensor
            // button exist and are merely left out of the view tree.
            EXPECT_FALSE(P().Dial(2));
            EXPECT_FALSE(P().TaskTable(2)->Superview());
            EXPECT_FALSE(P().ModeButton(3, IntelligentControlVC::Mode::kSensor)->Superview());
            EXPECT_EQ(P().Jump(1)->Tag(), 1);
            EXPECT_EQ(P().Jump(2)->Tag(), 2);
        }
        // The add-task buttons: tag = page, on the page they belong to.
        for (size_t i = 0; i < c.addTags.size(); i++) {
            bool found = false;
            for (auto& v : s.Subviews()) {
                auto* b = dynamic_cast<platform::Button*>(v.get());
                // The tag alone is not enough, since the page-jump buttons use 1 and 2 as well;
                // the image tells an add button from those.
                if (b && b->Tag() == c.addTags[i] && b->CurrentImage() == "tianjia.png") {
                    found = true;
                    // Dividing by the page width gives the page: a button at x = 1.5 * W lies on
                    // page 1.
                    EXPECT_EQ(std::floor(b->Frame().x / W), static_cast<double>(i));
                }
            }
            EXPECT_TRUE(found) << c.addTags[i];
        }
        ASSERT_TRUE(main.RunUntil([&] { return P().Captured() != -1; }, 30000));
        EXPECT_EQ(P().Captured(), c.ability);
        EXPECT_EQ(s.ContentSize().width, c.pagesAfterAuthority * W);
    }
};

TEST_F(PanelTest, TheSocketPanelHasFivePagesAndThreeTaggedDials) {
    // The camera page is built as the fifth page, then ability 1 brings the width down to four.
    Check({AccessorySim::Kind::kSocket, 1, 4, {10000, 10001, 10002}, {}, {1, 2, 3}, 1});
}

TEST_F(PanelTest, TheBulbPanelHasTwoPagesAndNoLightDial) {
    Check({AccessorySim::Kind::kBulb, 3, 2, {10000, 10002}, {10001}, {1, 2}, 0});
}

// Each shown page-jump button turns the pager one page towards its arrow,
// to the page whose name the label beside the button shows.
class JumpTest : public SmartScreenTest {
protected:
    // Finds labels and buttons by their place in the layout, then presses each button and compares
    // the page reached with the name beside it.
    void Check(AccessorySim::Kind kind, int dectype, size_t jumpCount) {
        StartAccessory(kind);
        if (HasFatalFailure()) return;
        Open(dectype);
        // The authority answer hides one jump button, so collecting them earlier could count one
        // too many.
        ASSERT_TRUE(main.RunUntil([&] { return P().Captured() != -1; }, 30000));
        // The panel height from which the rows below are placed. With a status bar of 20 points it
        // equals the screen height; a taller bar takes off the excess.
        const double L = platform::kScreenHeight + 20 - platform::kStatusBarHeight;
        auto& s = Pager();
        auto page = [](const platform::View& v) { return static_cast<int>(std::floor(v.Frame().x / W)); };
        // Compares the place within the page with its middle: at W = 320, x = 600 is page 1 with
        // 280 left over, so it is on the right.
        auto onRight = [&](const platform::View& v) { return v.Frame().x - page(v) * W > W / 2; };
        std::map<int, std::string> names;  // a page's name, under its ring
        std::vector<platform::Label*> neighbours;
        std::vector<platform::Button*> jumps;
        for (auto& v : s.Subviews()) {
            if (auto* l = dynamic_cast<platform::Label*>(v.get())) {
                // Rows are matched by exact coordinates, so moving these labels in the layout
                // means changing these numbers too.
                if (l->Frame().Center().y == L / 2 + 15) names[page(*l)] = l->Text();
                if (l->Frame().y == L / 2 - 115) neighbours.push_back(l);
            }
            auto* b = dynamic_cast<platform::Button*>(v.get());
            if (b && b->Frame().y == L / 2 - 115 && !b->Hidden()) jumps.push_back(b);
        }
        // Without this count, a layout in which no button matched would skip the loop and pass.
        ASSERT_EQ(jumps.size(), jumpCount);
        for (platform::Button* b : jumps) {
            SCOPED_TRACE(b->Tag());
            const int from = page(*b);
            const platform::Label* label = nullptr;
            // A button belongs with the label in the same half of the same page, as a middle page
            // has one pair on each side.
            for (platform::Label* l : neighbours)
                if (page(*l) == from && onRight(*l) == onRight(*b)) label = l;
            ASSERT_TRUE(label);
            // The previous press left the pager on another page, so it is put back on the page of
            // this button.
            s.SetContentOffset({from * W, 0});
            b->SendActions(platform::kTouchUpInside);
            main.RunUntilIdle();
            const int to = static_cast<int>(s.ContentOffset().x / W);
            EXPECT_EQ(to, from + (onRight(*b) ? 1 : -1));
            // Checked first because names[to] would quietly insert an empty name for an unknown
            // page.
            ASSERT_TRUE(names.count(to));
            EXPECT_EQ(label->Text(), names[to]);
        }
    }
};

// The socket's jump to its camera page is hidden while the accessory has the
// authority (the fixture's does).
TEST_F(JumpTest, TheSocketsPageButtonsLeadToTheNeighbourTheyName) {
    // Four reachable pages give 1 + 2 + 2 + 1 = 6 buttons, the end pages having one neighbour
    // each.
    Check(AccessorySim::Kind::kSocket, 1, 6);
}

TEST_F(JumpTest, TheBulbSocketsPageButtonsLeadToTheNeighbourTheyName) {
    // Two pages, each with one button towards the other.
    Check(AccessorySim::Kind::kBulb, 3, 2);
}

}  // namespace
